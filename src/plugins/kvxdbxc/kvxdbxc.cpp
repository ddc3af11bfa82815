// Entry points of the connection-settings library "KvxDBXC.DLL"
// (kovara/kvx_dbxc.h). What they decide is in dbxc_settings.h.
//
// The option markers "{DONTCONVERT}" and "{ORACLEBLOBCONNECTION}" are accepted
// and change nothing here: the database client passes texts as UTF-16 to every
// driver, and a large-value connection needs no settings of its own. The
// session id and the product line do not change the instruction set either.
#include "dbxc_settings.h"

#include "platform/exception.h"
#include "platform/registry.h"
#include "platform/utf16_text.h"

#include <kovara/kvx_dbxc.h>

namespace {

thread_local QString tLastError;

// The platform code linked into this library caches the registry hives it
// read; the cache goes when the library is unloaded, not with the process.
struct ReleaseAtUnload {
    ~ReleaseAtUnload() { kvx::ReleaseRegistryHives(); }
} gReleaseAtUnload;

kvx_status Fail(const QString& message, kvx_status status = KVX_E_FAIL)
{
    tLastError = message;
    return status;
}

bool BufferOk(const kvx_char16* buffer, int32_t capacity) { return buffer && capacity > 0; }

// Runs body, turning every exception into a failure status with its text.
template <typename Body>
kvx_status Guarded(Body body) noexcept
{
    try {
        tLastError.clear();
        return body();
    } catch (const kvx::dbxc::DbxcError& e) {
        return Fail(e.Message);
    } catch (const kvx::Exception& e) {
        return Fail(e.Message());
    } catch (const std::exception& e) {
        return Fail(QString::fromLocal8Bit(e.what()), KVX_E_UNEXPECTED);
    } catch (...) {
        return Fail(QStringLiteral("Unexpected failure in the connection-settings library."), KVX_E_UNEXPECTED);
    }
}

} // namespace

KVX_EXPORT kvx_status GetKovaraDBX(uint8_t db_type, kvx_text options, kvx_text db_name, kvx_text host, kvx_text user,
                                   kvx_text password, kvx_text app_name, kvx_dbx_settings* settings)
{
    return Guarded([&]() -> kvx_status {
        (void)options;
        if (!settings || !BufferOk(settings->connection_string, settings->connection_string_capacity)
            || !BufferOk(settings->default_database, settings->default_database_capacity)
            || !BufferOk(settings->provider, settings->provider_capacity))
            return Fail(QStringLiteral("GetKovaraDBX: the settings buffers are missing."), KVX_E_INVALIDARG);

        kvx::dbxc::TDbxcKey key;
        key.DBType = db_type;
        key.DBName = kvx::FromUtf16(db_name).trimmed();
        key.Host = kvx::FromUtf16(host);
        key.User = kvx::FromUtf16(user).trimmed();
        key.PassWord = kvx::FromUtf16(password);
        key.AppName = kvx::FromUtf16(app_name).trimmed();
        const kvx::dbxc::TDbxcSettings s = kvx::dbxc::ReadSettings();
        const kvx::dbxc::TDbxcConnection c = kvx::dbxc::ConnectionFor(key, s);

        settings->attributes = 0;
        settings->command_timeout = s.CommandTimeout;
        settings->connection_timeout = s.ConnectionTimeout;
        settings->connect_options = KVX_DBX_CONNECT_UNSPECIFIED;
        settings->cursor_location = KVX_DBX_CURSOR_CLIENT;
        settings->isolation_level = KVX_DBX_ISO_READ_COMMITTED;
        settings->keep_connection = 1;
        settings->login_prompt = 0;
        settings->mode = KVX_DBX_MODE_UNKNOWN;
        kvx_status st = KVX_S_OK;
        const auto put = [&st](const QString& text, kvx_char16* buffer, int32_t capacity) {
            if (kvx::CopyToUtf16Buffer(text, buffer, capacity) == KVX_S_TRUNCATED)
                st = KVX_S_TRUNCATED;
        };
        put(c.ConnectionString, settings->connection_string, settings->connection_string_capacity);
        put(c.DefaultDatabase, settings->default_database, settings->default_database_capacity);
        put(c.Provider, settings->provider, settings->provider_capacity);
        return st;
    });
}

KVX_EXPORT kvx_status GetSessInitInstructionSet(uint8_t db_type, kvx_text session_id, kvx_text package_instruction_set,
                                                uint8_t product_line, kvx_char16* instruction_set, int32_t capacity)
{
    return Guarded([&]() -> kvx_status {
        (void)session_id;
        (void)product_line;
        if (!BufferOk(instruction_set, capacity))
            return Fail(QStringLiteral("GetSessInitInstructionSet: the buffer is missing."), KVX_E_INVALIDARG);
        const QString caller = kvx::FromUtf16(instruction_set, capacity);
        const QString sql =
            kvx::dbxc::SessionInitSQL(db_type, kvx::FromUtf16(package_instruction_set), caller);
        return kvx::CopyToUtf16Buffer(sql, instruction_set, capacity);
    });
}

KVX_EXPORT kvx_status KvxGetLastErrorText(kvx_char16* buffer, int32_t capacity)
{
    try {
        return kvx::CopyToUtf16Buffer(tLastError, buffer, capacity);
    } catch (...) {
        return KVX_E_UNEXPECTED;
    }
}
