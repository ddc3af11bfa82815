/*
 * Gives callers outside the engine their way into the embedded SQLite database. A static
 * initializer registers the backend maker, through which opening an embedded connection string can
 * create a TStandinBackend. The accessors then cast a connection's backend to that type and work
 * on its live state; with another kind of backend they change nothing and return a null, default
 * or -1 result.
 */
#include "platform/sqlengine/embedded_database.h"

#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/connection/standin_backend.h"
#include "platform/sqlengine/storage/storage_errors.h"

#include <QRegularExpression>

namespace kvx {

using namespace standin;

QString EmbeddedConnectionString(const QString& dataDir, const QString& database, bool create)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside dataDir stays plain
    // text.
    return QStringLiteral("Driver=KovaraEmbedded;DataDir={%1};Database=%2").arg(dataDir, database) +
           (create ? QStringLiteral(";Create=1") : QString());
}

void CheckEmbeddedDatabaseName(const QString& name)
{
    static const QRegularExpression ok(QStringLiteral("^[\\p{L}\\p{N}_][\\p{L}\\p{N}_ \\-]*$"));
    // An empty name fails too, as the first class needs one character: "Test 2-a" passes, "-a" and
    // "a;b" raise 4060.
    if (name.size() > 128 || !ok.match(name).hasMatch())
        standin::RaiseCatalogued(4060, {name});
}

namespace {
// Loading the engine's library makes embedded connection strings open.
std::unique_ptr<dbclient_detail::IConnectionBackend> MakeEmbeddedBackend() { return std::make_unique<TStandinBackend>(); }
[[maybe_unused]] const bool gBackendMakerSet = (dbclient_detail::SetEmbeddedBackendMaker(&MakeEmbeddedBackend), true);
} // namespace

TStandinState* EmbeddedState(const TDBConnection& connection)
{
    auto* b = dynamic_cast<TStandinBackend*>(connection.Backend());
    return b ? &b->State() : nullptr;
}

void SetEmbeddedDateFormat(TDBConnection& connection, const QString& dateFormat)
{
    // A blank format leaves the order as it was; an unknown one raises 2741.
    if (auto* b = dynamic_cast<TStandinBackend*>(connection.Backend()))
        b->SetDateFormat(dateFormat);
}

TEmbeddedFailedCommit EmbeddedFailedCommit(const TDBConnection& connection)
{
    auto* b = dynamic_cast<TStandinBackend*>(connection.Backend());
    return b ? b->FailedCommit() : TEmbeddedFailedCommit();
}

QString EmbeddedWriteLockHolder(const TDBConnection& connection)
{
    auto* b = dynamic_cast<TStandinBackend*>(connection.Backend());
    return b ? WriteLockHolder(b->Db(), b->State()) : QString();
}

sqlite3* EmbeddedHandle(const TDBConnection& connection)
{
    auto* b = dynamic_cast<TStandinBackend*>(connection.Backend());
    // The backend keeps ownership: its Close() closes this handle, so callers must not.
    return b ? b->Db() : nullptr;
}

qint64 EmbeddedLoadTextRows(TDBConnection& connection, const QString& table, const QStringList& columns, int width,
                            const TLoadRowSource& next, const TTextLoadOptions& options)
{
    auto* b = dynamic_cast<TStandinBackend*>(connection.Backend());
    return b ? b->LoadTextRows(table.split(u'.'), columns, width, next, options) : -1;
}

} // namespace kvx
