#include "database/connection_params.h"

#include "core/database_dialect.h"
#include "core/kovara_warning.h"
#include "core/support_dll_slots.h"

#include "core/basis_class.h"
#include "core/command_switches.h"
#include "core/debug_log.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "platform/format_settings.h"
#include "platform/rtl_exceptions.h"
#include "platform/shared_library.h"
#include "platform/utf16_text.h"

#include <kovara/kvx_dbxc.h>

#include <QCryptographicHash>
#include <QElapsedTimer>

#include <map>
#include <mutex>

namespace kvx {

namespace {

const QString CrLf = QStringLiteral("\r\n");

TBasisClass& RequireSession()
{
    TBasisClass* s = CurrentBasisClass();
    if (!s)
        throw EKovaraDataBaseException(QStringLiteral("No session on this thread for the database connection."));
    return *s;
}

// ---- The settings library ----------------------------------------------------------

QString LibraryPathOf(const TBasisClass& session) { return session.Ortak64ProgDir() + ConnectionLibraryName; }

// An entry point of the connection-settings library, loaded into its slot of
// the support-library table; null when the library or the entry cannot be had.
template <typename Fn>
Fn SettingsLibraryEntry(const QString& path, const char* name)
{
    try {
        return GetDLLProcAs<Fn>(gdConnectionSettingsDLL, path, name);
    } catch (const EKovaraWarning&) {
        return nullptr;   // the file cannot be loaded: the caller says what that means
    }
}

// Raises what the library reported for a failed call, with its name added.
void CheckSettingsLibraryStatus(kvx_status status)
{
    CheckDLLStatus(status, GenelDLLHandle(gdConnectionSettingsDLL));
}

[[noreturn]] void RaiseLibraryLimit(const QString& what)
{
    RaiseDLLException(EKovaraDataBaseException(what), GenelDLLHandle(gdConnectionSettingsDLL));
}

template <typename E>
E EnumInRange(int32_t v, E first, E last, E fallback)
{
    return v >= static_cast<int32_t>(first) && v <= static_cast<int32_t>(last) ? static_cast<E>(v) : fallback;
}

void ApplyConnectionSettings(kvx_get_kovara_dbx_fn entry,
                             const QString& options, TDBConnection& connection, const TConnKey& key)
{
    const QString dbName = key.Param.DBName.ToString();
    const QString host = key.Param.DBHostName.ToString();
    const QString user = key.Param.DBUserName.ToString();
    const QString app = key.Param.APPName.ToString();

    std::int32_t capacity = 1024;
    for (;;) {
        Utf16Buffer connStr(capacity), defaultDb(capacity), provider(capacity);
        kvx_dbx_settings s{};
        s.connection_string = connStr.Data();
        s.connection_string_capacity = connStr.Capacity();
        s.default_database = defaultDb.Data();
        s.default_database_capacity = defaultDb.Capacity();
        s.provider = provider.Data();
        s.provider_capacity = provider.Capacity();
        const kvx_status st = entry(key.Param.DBType, Utf16Arg(options), Utf16Arg(dbName), Utf16Arg(host),
                                    Utf16Arg(user), Utf16Arg(key.PassWord), Utf16Arg(app), &s);
        CheckSettingsLibraryStatus(st);
        if (st == KVX_S_TRUNCATED) {
            if (capacity >= (1 << 16))
                RaiseLibraryLimit(QStringLiteral("The connection settings are too long."));
            capacity *= 4;
            continue;
        }
        connection.SetAttributes(s.attributes);
        connection.SetCommandTimeout(s.command_timeout < 0 ? 0 : s.command_timeout);
        connection.SetConnectionString(connStr.Text());
        connection.SetConnectionTimeout(s.connection_timeout < 0 ? 0 : s.connection_timeout);
        connection.SetConnectOptions(EnumInRange(s.connect_options, TConnectOption::coConnectUnspecified,
                                                 TConnectOption::coAsyncConnect,
                                                 TConnectOption::coConnectUnspecified));
        connection.SetCursorLocation(EnumInRange(s.cursor_location, TCursorLocation::clUseServer,
                                                 TCursorLocation::clUseClient, TCursorLocation::clUseClient));
        connection.SetDefaultDatabase(defaultDb.Text());
        connection.SetIsolationLevel(EnumInRange(s.isolation_level, TIsolationLevel::ilUnspecified,
                                                 TIsolationLevel::ilIsolated, TIsolationLevel::ilCursorStability));
        connection.SetKeepConnection(s.keep_connection != 0);
        connection.SetLoginPrompt(s.login_prompt != 0);
        connection.SetMode(EnumInRange(s.mode, TConnectMode::cmUnknown, TConnectMode::cmShareDenyNone,
                                       TConnectMode::cmUnknown));
        connection.SetProvider(provider.Text());
        return;
    }
}

// ---- Trace ------------------------------------------------------------------------------

QString PlainValueText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString();
}

// Times one statement and writes its trace line when a switch asks for it.
class TStatementTrace {
public:
    TStatementTrace() : FOn(IsDebugMode() || IsProfilerEnabled())
    {
        if (!FOn)
            return;
        FMem = WorkingSet();
        FTimer.start();
    }

    // The parameters' text is built only when the trace is on: it is read
    // for every statement run.
    void Write(const QString& marker, const TDBCommand& command, QString (*paramsText)(const TDBCommand&)) const
    {
        if (!FOn)
            return;
        const QString& statement = command.CommandText();
        const QString params = paramsText(command);
        const double kb = static_cast<double>(WorkingSet()) / 1024.0 - static_cast<double>(FMem) / 1024.0;
        const double seconds = static_cast<double>(FTimer.elapsed()) / 1000.0;
        WriteDebugLog(QStringLiteral("KSQL"),
                      QStringLiteral("[Mem-KB]") + FloatToStr(kb) + QLatin1Char(' ') + QStringLiteral("[Dur-s]")
                          + FloatToStr(seconds) + CrLf + marker + statement,
                      params);
    }

private:
    static std::int64_t WorkingSet()
    {
        try {
            return GetProcessWorkingSetSize();
        } catch (const Exception&) {
            return 0;
        }
    }

    bool FOn;
    std::int64_t FMem = 0;
    QElapsedTimer FTimer;
};

TDataBaseType DialectOf(const TDBCommand& c)
{
    return c.Connection() ? c.Connection()->Dialect() : TDataBaseType::dtMsSQL;
}

// Runs op with the trace; a client failure becomes the framework's error.
template <typename Op>
auto Traced(TDBCommand& command, const QString& marker, QString (*paramsText)(const TDBCommand&), Op op)
{
    TStatementTrace trace;
    try {
        auto result = op();
        trace.Write(marker, command, paramsText);
        return result;
    } catch (const EDBClientError& e) {
        trace.Write(marker, command, paramsText);
        RaiseADOErrors(e, DialectOf(command));
    } catch (...) {
        trace.Write(marker, command, paramsText);
        throw;
    }
}

} // namespace

// ---- The connection key ----------------------------------------------------------------

TPassWordDigest PassWordDigest(const QString& PassWord)
{
    const QByteArray bytes(reinterpret_cast<const char*>(PassWord.utf16()), PassWord.size() * 2);
    const QByteArray h = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    TPassWordDigest d{};
    std::copy(h.cbegin(), h.cbegin() + static_cast<qsizetype>(d.size()), d.begin());
    return d;
}

void FillConnParam(TDataBaseType DBType, const QString& DBName, const QString& DBHostName, const QString& DBUserName,
                   const QString& DBPassWord, const QString& APPName, TConnParam& Param)
{
    ZeroFill(Param);
    Param.DBType = static_cast<std::uint8_t>(DBType);
    Param.DBName.Set(DBName);
    Param.DBHostName.Set(DBHostName);
    Param.DBUserName.Set(DBUserName);
    Param.DBPassWord.Set(DBPassWord);
    Param.APPName.Set(APPName);
}

void FillConnKey(TDataBaseType DBType, const QString& DBName, const QString& DBHostName, const QString& DBUserName,
                 const QString& DBPassWord, const QString& APPName, TConnKey& Key)
{
    FillConnParam(DBType, DBName, DBHostName, DBUserName, DBPassWord, APPName, Key.Param);
    Key.PassWordDigest = PassWordDigest(DBPassWord);
    Key.PassWord = DBPassWord;
}

void GetSessionConnParam(TConnParam& Param)
{
    const TBasisClass& s = RequireSession();
    FillConnParam(s.DataBaseType(), s.DataBaseName(), s.DB_HostName(), s.DB_UserName(), s.DB_PassWord(),
                  QString::number(s.MainFormHandle()), Param);
}

void GetSessionConnKey(TConnKey& Key)
{
    const TBasisClass& s = RequireSession();
    FillConnKey(s.DataBaseType(), s.DataBaseName(), s.DB_HostName(), s.DB_UserName(), s.DB_PassWord(),
                QString::number(s.MainFormHandle()), Key);
}

// ---- Connection set-up --------------------------------------------------------------------

QString ConnectionLibraryPath()
{
    const QString path = LibraryPathOf(RequireSession());
    const QString found = FindLibraryPath(path);
    return found.isEmpty() ? path : found;
}

void ConfigureConnection(const QString& Options, bool IsBlob, TDBConnection& Connection, const TConnKey& Key)
{
    const TBasisClass& s = RequireSession();
    const QString path = LibraryPathOf(s);
    const auto entry = SettingsLibraryEntry<kvx_get_kovara_dbx_fn>(path, KVX_DBX_GET_SETTINGS_ENTRY);
    if (!entry)
        throw EKovaraDataBaseException(s.Ortak64ProgDir() + ConnectionLibraryName + QStringLiteral(" is invalid!..."));
    QString options = Options;
    if (s.AutoTranslateChar())
        options += QStringLiteral(KVX_DBX_OPTION_DONTCONVERT);
    if (IsBlob)
        options += QStringLiteral(KVX_DBX_OPTION_BLOB);
    ApplyConnectionSettings(entry, options, Connection, Key);
}

void ConfigureConnection(bool IsBlob, TDBConnection& Connection, const TConnKey& Key)
{
    ConfigureConnection(QString(), IsBlob, Connection, Key);
}

std::unique_ptr<TDBConnection> CreateADOConnection(bool IsBlob, const TConnKey& Key)
{
    auto c = std::make_unique<TDBConnection>();
    ConfigureConnection(IsBlob, *c, Key);
    return c;
}

void GetSessionInitSQL(TDataBaseType DBType, const QString& SessionId, const QString& PackageInstructionSet,
                       TKovaraProgram ProductLine, QString& InstructionSet)
{
    const auto entry =
        SettingsLibraryEntry<kvx_get_sess_init_fn>(LibraryPathOf(RequireSession()), KVX_DBX_SESSION_INIT_ENTRY);
    if (!entry) {
        InstructionSet.clear();
        return;
    }
    std::int32_t capacity = std::max<std::int32_t>(4096, static_cast<std::int32_t>(InstructionSet.size()) + 1);
    for (;;) {
        Utf16Buffer buffer(capacity);
        CopyToUtf16Buffer(InstructionSet, buffer.Data(), buffer.Capacity());
        const kvx_status st = entry(static_cast<std::uint8_t>(DBType), Utf16Arg(SessionId),
                                    Utf16Arg(PackageInstructionSet), static_cast<std::uint8_t>(ProductLine),
                                    buffer.Data(), buffer.Capacity());
        CheckSettingsLibraryStatus(st);
        if (st == KVX_S_TRUNCATED && capacity < (1 << 22)) {
            capacity *= 4;
            continue;
        }
        if (st == KVX_S_TRUNCATED)
            RaiseLibraryLimit(QStringLiteral("The session-initialisation SQL is too long."));
        InstructionSet = buffer.Text();
        return;
    }
}

// ---- SQL text -----------------------------------------------------------------------------

QString UpperCaseOutsideQuotes(const QString& SQL)
{
    if (SQL.isEmpty() || SQL.contains(QStringLiteral("sp_helpfile")))
        return SQL;
    QString out = SQL;
    bool inQuotes = false;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == u'\'')
            inQuotes = !inQuotes;
        else if (!inQuotes && u >= u'a' && u <= u'z')
            c = QChar(static_cast<char16_t>(u - (u'a' - u'A')));
    }
    return out;
}

// ---- Traced open and execute ----------------------------------------------------------------

void SetADOQueryConnection(TDBCommand& Query, TDBConnection* Connection)
{
    Query.SetConnection(Connection);
    if (Connection)
        Query.SetCommandTimeout(Connection->CommandTimeout());
}

std::unique_ptr<TDBCommand> CreateADOQuery(TDBConnection* Connection)
{
    auto q = std::make_unique<TDBCommand>();
    SetADOQueryConnection(*q, Connection);
    return q;
}

std::unique_ptr<TDBRecordset> OpenADOQuery(TDBCommand& Query)
{
    return Traced(Query, QStringLiteral("[SQL]"), &ADOQueryParamsText, [&] {
        const TCursorLocation loc =
            Query.Connection() ? Query.Connection()->CursorLocation() : TCursorLocation::clUseClient;
        return Query.Execute(loc);
    });
}

qint64 ExecADOQuery(TDBCommand& Query)
{
    return Traced(Query, QStringLiteral("[Exec]"), &ADOQueryParamsText, [&] { return Query.ExecuteNoRecords(); });
}

std::unique_ptr<TDBRecordset> ExecADOCommand(TDBCommand& Command)
{
    return Traced(Command, QStringLiteral("[SQL]"), &ADOCommandParamsText, [&] {
        const TCursorLocation loc =
            Command.Connection() ? Command.Connection()->CursorLocation() : TCursorLocation::clUseClient;
        return Command.Execute(loc);
    });
}

bool ADORecSQL(TDBCommand& Query, const QString& SQL, std::unique_ptr<TDBRecordset>* Recordset)
{
    Query.SetCommandText(SQL);
    std::unique_ptr<TDBRecordset> rs = OpenADOQuery(Query);
    bool any = false;
    try {
        any = rs && rs->Active() && !rs->Eof();
    } catch (const EDBClientError& e) {
        RaiseADOErrors(e, DialectOf(Query));
    }
    if (Recordset)
        *Recordset = std::move(rs);
    return any;
}

QString ADOQueryParamsText(const TDBCommand& Query)
{
    QString out;
    const TDBParameters& ps = Query.Parameters();
    for (int i = 0; i < ps.Count(); ++i)
        out += PlainValueText(ps[i].Value) + CrLf;
    return out;
}

QString ADOCommandParamsText(const TDBCommand& Command)
{
    QString out;
    const TDBParameters& ps = Command.Parameters();
    for (int i = 0; i < ps.Count(); ++i) {
        const QVariant& v = ps[i].Value;
        const bool readable = !v.isValid() || v.isNull() || v.canConvert<QString>();
        out += (readable ? SQLQuotedStr(PlainValueText(v)) : QStringLiteral("'NULL'")) + CrLf;
    }
    return out;
}

// ---- Client errors ----------------------------------------------------------------------

QString ADOErrorsText(const TDBErrors& Errors, TDataBaseType DBType)
{
    const QString server = DialectOf(DBType).ErrorSourcePrefix();
    QString out;
    for (const TDBError& e : Errors) {
        if (e.Source == ClientErrorSource)
            out += e.Description + QStringLiteral("(KovaraADO)");
        else
            out += e.Description + QLatin1Char('(') + server + e.SQLState + QLatin1Char(',')
                 + QString::number(e.NativeError) + QLatin1Char(')');
        out += CrLf;
    }
    return out;
}

void RaiseADOErrors(const Exception& Error, const TDBErrors& Errors, TDataBaseType DBType)
{
    if (Errors.isEmpty())
        throw EKovaraDataBaseException(Error.Message());
    throw EKovaraADOLayerException(ADOErrorsText(Errors, DBType));
}

void RaiseADOErrors(const EDBClientError& Error, TDataBaseType DBType)
{
    RaiseADOErrors(Error, Error.Errors(), DBType);
}

} // namespace kvx
