// ODBC back end of the database client: unixODBC's wide-character calls, so
// that texts travel as UTF-16 both ways (a SQL Server through FreeTDS, Oracle's
// driver, or any other Unicode driver).
#include "platform/dbclient_backend.h"
#include "platform/exact_numbers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvx {

using dbclient_detail::IBatch;
using dbclient_detail::TResult;

namespace {

// Runs SQL through an ODBC driver and hands the results back as Qt values. CreateOdbcBackend makes
// a TOdbcBackend: Open connects under one environment shared by the process, and Execute binds the
// parameters, runs the text and returns a TOdbcBatch. The caller walks that batch with NextResult
// and, for a result that has columns, reads the rows with FetchRow. The batch owns the statement
// handle and the parameter buffers but frees the handle through the backend, so it must be gone
// before the backend is. Failed calls become EDBClientError, built from the driver's diagnostic
// records.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC must use 16-bit SQLWCHAR");

// The pointer looks into the string's own storage, so the string must stay alive and unchanged
// while ODBC uses it. The cast rests on the 16-bit assertion above.
const SQLWCHAR* W(const QString& s) { return reinterpret_cast<const SQLWCHAR*>(s.utf16()); }
QString FromW(const SQLWCHAR* p, qsizetype chars) { return QString::fromUtf16(reinterpret_cast<const char16_t*>(p), chars); }

SQLHENV SharedEnvironment()
{
    // Made on the first call and kept for the life of the process; C++ lets one thread run the
    // initializer while others wait. If the allocation fails the null handle is kept too, and
    // every later Open raises IM004.
    static SQLHENV env = [] {
        SQLHENV e = SQL_NULL_HENV;
        if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e) == SQL_SUCCESS ||
            e != SQL_NULL_HENV) {
            // ODBC wants the version declared before a connection handle is allocated from the
            // environment; otherwise that allocation fails with a sequence error.
            SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        }
        return e;
    }();
    return env;
}

// SQL_NO_DATA counts as not Ok here, so callers for whom it is a normal end must test it apart.
bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// "[unixODBC][Driver]Message" -> "Message".
QString StripVendorPrefixes(QString m)
{
    // Anchored at the start, so brackets inside the message stay: "[a][b]Column [x] is unknown"
    // becomes "Column [x] is unknown".
    static const QRegularExpression prefix(QStringLiteral("^(\\[[^\\]]*\\])+"));
    return m.remove(prefix).trimmed();
}

// Collects every record the handle holds, counting from 1 until the driver has no more. Call it
// before the handle is freed or used for another ODBC call, since either loses the records. The
// list may come back empty, which is why several callers add an error of their own.
TDBErrors Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const QString& source)
{
    TDBErrors errors;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR msg[2048];
        SQLSMALLINT len = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, msg, 2048, &len);
        if (!Ok(rc))
            break;
        TDBError e;
        e.SQLState = FromW(state, 5);
        e.NativeError = native;
        // The driver reports the full length even when it had to cut the message, so the length is
        // held to the 2047 characters that fit beside the terminator.
        e.Description = StripVendorPrefixes(FromW(msg, std::min<int>(len, 2047)));
        e.Source = source;
        errors << e;
    }
    return errors;
}

// FreeTDS says why a connection was refused only in its log: "Unable to
// connect to data source" is all its error records tell of a server that
// offers no encryption, a certificate the settings do not trust or one that
// does not name the host. The connection is tried once more, in a child
// process that writes the log to a private folder, and the reasons are taken
// from it. The child's log holds that one attempt (the password is not
// logged); it is removed at once.
QString FreeTdsConnectCause(const QString& cs, int timeoutSeconds)
{
    // The probe relies on FreeTDS's own connection settings, so a string that does not mention
    // FreeTDS is left alone and gives no cause.
    if (!cs.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive))
        return QString();
    // mkdtemp replaces the six X's in place, so the name has to be a writable byte array; the
    // folder it makes is open to the current user alone.
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/kovara-tds-XXXXXX"));
    if (!::mkdtemp(folder.data()))
        return QString();
    const QByteArray log = folder + "/connect.log";
    // The arg call works on the literal alone, not on the joined text, so a percent sign in the
    // connection string is left as it is.
    const QString probe = cs + QStringLiteral(";DumpFile={%1};DebugFlags=0x26").arg(QFile::decodeName(log));
    // Made before the fork, so that the child need not build strings on a heap whose lock another
    // thread may have held at that moment.
    const SQLWCHAR* probeText = W(probe);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child makes an environment of its own instead of using the shared one, whose locks
        // may have been copied in a held state.
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        if (Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
            SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            if (Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
                if (timeoutSeconds > 0)
                    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds)), 0);
                // The return code is not looked at: the attempt is made for the log it leaves
                // behind, which the parent reads.
                SQLDriverConnectW(dbc, nullptr, const_cast<SQLWCHAR*>(probeText), SQL_NTS, nullptr, 0, nullptr,
                                  SQL_DRIVER_NOPROMPT);
            }
        }
        ::_exit(0);
    }
    // If the fork failed there is no log either: the text below stays empty, nothing matches and
    // an empty cause is returned.
    if (child > 0) {
        // The child may hang where another thread held a lock when it forked.
        for (qint64 waited = 0; ::waitpid(child, nullptr, WNOHANG) == 0; waited += 50) {
            // The limit is the login time-out plus five seconds, in milliseconds: 30 gives 35000,
            // and no time-out gives 15 * 1000 + 5000 = 20000. A child killed here is waited for
            // once more, so that it does not stay behind as a zombie.
            if (waited > qint64(timeoutSeconds > 0 ? timeoutSeconds : 15) * 1000 + 5000) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
                break;
            }
            ::usleep(50 * 1000);
        }
    }
    QFile file(QFile::decodeName(log));
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    // The log goes first because rmdir removes an empty folder only.
    file.remove();
    ::rmdir(folder.constData());

    QStringList causes;
    static const QRegularExpression status(QStringLiteral("Certificate status: (\\d+)"));
    // Several flags may be set at once and each adds its cause. A status of 1090 is 0x442, which
    // holds 0x400 and 0x40, so both the unknown signer and the expiry are reported.
    if (const QRegularExpressionMatch m = status.match(text); m.hasMatch()) {
        // GnuTLS's verification flags.
        const unsigned flags = m.captured(1).toUInt();
        if (flags & 0x40)
            causes << QStringLiteral("the server's certificate is not signed by an authority of the certificate file");
        if (flags & 0x80)
            causes << QStringLiteral("the certificate's signer is not a certificate authority");
        if (flags & 0x400)
            causes << QStringLiteral("the server's certificate has expired");
        if (flags & 0x200)
            causes << QStringLiteral("the server's certificate is not valid yet");
        if (flags & 0x20)
            causes << QStringLiteral("the server's certificate is revoked");
    }
    if (text.contains(QLatin1String("Certificate hostname does not match")))
        causes << QStringLiteral("the server's certificate does not carry the host name the connection names");
    static const QRegularExpression handshake(QStringLiteral("handshake failed: ([^\\n]*)"));
    // The general handshake message is used just when nothing more exact was found above, so that
    // one failure is not told twice.
    if (const QRegularExpressionMatch m = handshake.match(text); m.hasMatch() && causes.isEmpty())
        causes << QStringLiteral("the encryption handshake failed: ") + m.captured(1).trimmed();
    if (text.contains(QLatin1String("detected crypt flag 2"))
        && cs.contains(QLatin1String("Encryption=require"), Qt::CaseInsensitive))
        causes << QStringLiteral("the server offers no encryption, which the connection requires");
    return causes.isEmpty() ? QString() : QStringLiteral("FreeTDS: ") + causes.join(QStringLiteral("; "));
}

// Maps an ODBC column type to the client's field type. outSize is set for types whose length
// matters and stays 0 for the rest, and NextResult uses that to decide whether the declared type
// gets a length in brackets.
TFieldType FieldTypeOfSql(SQLSMALLINT t, SQLULEN size, SQLSMALLINT digits, int& outSize)
{
    outSize = 0;
    switch (t) {
    case SQL_CHAR: outSize = int(size); return ftFixedChar;
    case SQL_VARCHAR:
        // A size of 0 is how a driver may report a column without a limit, so it is treated like
        // one above 8000: as a memo with no size. The wide and binary cases below follow the same
        // pattern, with 4000 and 8000.
        if (size == 0 || size > 8000)
            return ftMemo;
        outSize = int(size);
        return ftString;
    case SQL_LONGVARCHAR: return ftMemo;
    case SQL_WCHAR: outSize = int(size); return ftFixedWideChar;
    case SQL_WVARCHAR:
        if (size == 0 || size > 4000)
            return ftWideMemo;
        outSize = int(size);
        return ftWideString;
    case SQL_WLONGVARCHAR: return ftWideMemo;
    case SQL_INTEGER: return ftInteger;
    case SQL_SMALLINT: return ftSmallint;
    case SQL_TINYINT: return ftWord;
    case SQL_BIGINT: return ftLargeint;
    case SQL_BIT: return ftBoolean;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: return ftFloat;
    // DECIMAL(10,2) becomes ftBCD, while DECIMAL(19,4) has too many digits and DECIMAL(12,6) too
    // many decimals, so both become ftFMTBcd.
    case SQL_DECIMAL: case SQL_NUMERIC: return (size > 15 || digits > 4) ? ftFMTBcd : ftBCD;
    case SQL_TYPE_TIMESTAMP: case SQL_DATETIME: return ftDateTime;
    case SQL_TYPE_DATE: return ftDate;
    case SQL_TYPE_TIME: return ftTime;
    case SQL_GUID: outSize = 38; return ftGuid;
    case SQL_BINARY: outSize = int(size); return ftBytes;
    case SQL_VARBINARY:
        if (size == 0 || size > 8000)
            return ftBlob;
        outSize = int(size);
        return ftVarBytes;
    case SQL_LONGVARBINARY: return ftBlob;
    // An unknown type is read as text. The 255 describes the field but does not cut its values,
    // since ReadColumn fetches text to its end.
    default: outSize = 255; return ftString;
    }
}

class TOdbcBackend;

// Parameter buffers live as long as the statement runs.
struct TBoundParam {
    QString Text;
    QByteArray Bytes;
    qint64 Int = 0;
    double Dbl = 0;
    unsigned char Bit = 0;
    SQL_TIMESTAMP_STRUCT Ts{};
    SQL_DATE_STRUCT Date{};
    SQL_TIME_STRUCT Time{};
    // Length in bytes of a text or binary value, or SQL_NULL_DATA. The driver reads it through a
    // pointer when the statement runs, so it has to live as long as the buffers do.
    SQLLEN Ind = 0;
};

// One executed statement and the results still to be read from it. It takes over the handle and
// the buffers from Execute; the handle is freed by Finish or, failing that, by the destructor.
class TOdbcBatch final : public IBatch {
public:
    TOdbcBatch(TOdbcBackend& b, SQLHSTMT stmt, std::vector<std::unique_ptr<TBoundParam>> params, SQLRETURN execRc)
        : B(b), FStmt(stmt), FParams(std::move(params)), FExecRc(execRc)
    {
    }
    ~TOdbcBatch() override;
    bool NextResult(TResult& h) override;
    bool FetchRow(QVariantList& row) override;
    // ODBC tells of a further result only by moving to it, which would drop the current one, so
    // the batch does not claim to know.
    bool MoreStatementsKnown() const override { return false; }
    // Walks the remaining results so that an error in a later statement of the batch still reaches
    // the caller. If NextResult throws, the handle stays until the destructor frees it. The result
    // is reset each round because NextResult fills in just the members its kind of result needs.
    void Finish() override
    {
        TResult h;
        while (NextResult(h))
            h = TResult();
        FreeStatement();
    }

private:
    [[noreturn]] void Fail();
    QVariant ReadColumn(SQLUSMALLINT c, TFieldType type);
    bool ReadParts(SQLUSMALLINT c, SQLSMALLINT cType, void* buf, SQLLEN size, SQLLEN room,
                   const std::function<void(SQLLEN)>& take);
    void FreeStatement();
    TOdbcBackend& B;
    SQLHSTMT FStmt;
    // The destructor's body frees the statement before the members go, so the handle never
    // outlives the buffers it points to.
    std::vector<std::unique_ptr<TBoundParam>> FParams;
    // What SQLExecDirectW returned, kept for the first NextResult, which must tell SQL_NO_DATA
    // from an ordinary success.
    SQLRETURN FExecRc;
    // Execution already stands on the first result, so the first NextResult must not call
    // SQLMoreResults, or that result would be skipped.
    bool FFirst = true;
    bool FDone = false;
    QList<TDBFieldDef> FFields;
};

// One ODBC connection with its transaction depth and its list of live statements. The connection
// and the transactions belong to the owner thread; Interrupt is the call meant to come from
// another.
class TOdbcBackend final : public dbclient_detail::IConnectionBackend {
public:
    ~TOdbcBackend() override { Close(); }

    void Open(const QString& cs, int timeout) override
    {
        SQLHENV env = SharedEnvironment();
        if (env == SQL_NULL_HENV)
            throw EDBClientError::ClientError(QStringLiteral("The ODBC environment cannot be created."), QStringLiteral("IM004"));
        if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &FDbc)))
            throw EDBClientError(Diagnostics(SQL_HANDLE_ENV, env, ClientErrorSource));
        // The login time-out has to be set before connecting; a value of 0 leaves the driver's own
        // default in place.
        if (timeout > 0)
            SQLSetConnectAttrW(FDbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0);
        SQLWCHAR out[1024];
        SQLSMALLINT outLen = 0;
        const SQLRETURN rc = SQLDriverConnectW(FDbc, nullptr, const_cast<SQLWCHAR*>(W(cs)), SQL_NTS, out, 1024, &outLen,
                                               SQL_DRIVER_NOPROMPT);
        if (!Ok(rc)) {
            // The records hang on the connection handle, so they are read before it is freed.
            TDBErrors e = Diagnostics(SQL_HANDLE_DBC, FDbc, ClientErrorSource);
            SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
            FDbc = SQL_NULL_HDBC;
            if (e.isEmpty())
                e << TDBError{QStringLiteral("The connection failed."), ClientErrorSource, QStringLiteral("08001"), 0};
            // A server's own message (a refused login) needs no further cause.
            const bool onlyUnreached = std::all_of(e.cbegin(), e.cend(), [](const TDBError& r) {
                return r.SQLState.startsWith(u"08") || r.SQLState.startsWith(u"01") || r.SQLState == u"S1000";
            });
            // The cause is put in front, so that a caller showing just the first error shows the
            // reason and not the general refusal.
            if (onlyUnreached)
                if (const QString cause = FreeTdsConnectCause(cs, timeout); !cause.isEmpty())
                    e.prepend(TDBError{cause, ClientErrorSource, QStringLiteral("08001"), 0});
            throw EDBClientError(e);
        }
        FConnected = true;
        // Both names can be asked for only once the connection stands. They choose the dialect and
        // the source named in later errors: a fixed one for SQL Server, otherwise the server's
        // name or, if that is empty, the driver's.
        FDbms = InfoText(SQL_DBMS_NAME);
        FDriver = InfoText(SQL_DRIVER_NAME);
        if (FDbms.contains(QStringLiteral("SQL Server"), Qt::CaseInsensitive))
            FDialect = TDataBaseType::dtMsSQL;
        else if (FDbms.contains(QStringLiteral("Oracle"), Qt::CaseInsensitive))
            FDialect = TDataBaseType::dtOracle;
        else
            FDialect = TDataBaseType::dtReserved;
        FSource = FDialect == TDataBaseType::dtMsSQL ? SqlServerErrorSource : (FDbms.isEmpty() ? FDriver : FDbms);
    }

    void Close() override
    {
        // May be called repeatedly: the null handle makes a second call do nothing, so the
        // destructor can follow an explicit Close. ODBC refuses to free a connection handle that
        // is still connected, hence the disconnect first.
        if (FDbc != SQL_NULL_HDBC) {
            if (FConnected)
                SQLDisconnect(FDbc);
            SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
            FDbc = SQL_NULL_HDBC;
        }
        FConnected = false;
    }

    bool Connected() const override { return FConnected; }
    bool IsEmbedded() const override { return false; }
    TDataBaseType Dialect() const override { return FDialect; }
    QString DBMSName() const override { return FDbms; }
    const QString& Source() const { return FSource; }

    // With paramCheck the named parameters are turned into question marks and looked up by name;
    // without it the text goes out as it is and the parameters are bound in list order. Until the
    // batch is made nothing else owns the statement, so each error path here frees it before
    // throwing.
    std::unique_ptr<IBatch> Execute(const QString& sql, const TDBParameters* params, bool paramCheck, int timeout) override
    {
        SQLHSTMT stmt = AllocStatement();
        if (timeout > 0)
            SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0);
        QString text = sql;
        QList<const TDBParameter*> order;
        if (paramCheck) {
            QStringList occ;
            text = dbclient_detail::ReplaceNamedParameters(sql, occ, [](int, const QString&) { return QStringLiteral("?"); });
            // ODBC markers are positional, so each entry of the list gets its own binding; a name
            // that is listed twice is bound twice, from the same parameter.
            for (const QString& name : occ) {
                const TDBParameter* p = params ? params->FindParam(name) : nullptr;
                if (!p) {
                    FreeStatement(stmt);
                    throw EDBClientError::ClientError(
                        QStringLiteral("No value given for one or more required parameters (%1).").arg(name), QStringLiteral("07002"));
                }
                order << p;
            }
        } else if (params) {
            for (int i = 0; i < params->Count(); ++i)
                order << &(*params)[i];
        }
        // Each buffer is allocated on its own because SQLBindParameter keeps raw addresses, which
        // would go stale if the structures themselves moved when the vector grew.
        std::vector<std::unique_ptr<TBoundParam>> bound;
        for (int i = 0; i < order.size(); ++i) {
            auto bp = std::make_unique<TBoundParam>();
            const QVariant v = dbclient_detail::NormalizedParameterValue(*order[i]);
            const SQLRETURN rc = Bind(stmt, SQLUSMALLINT(i + 1), *order[i], v, *bp);
            if (!Ok(rc)) {
                TDBErrors e = Diagnostics(SQL_HANDLE_STMT, stmt, FSource);
                FreeStatement(stmt);
                throw EDBClientError(e);
            }
            bound.push_back(std::move(bp));
        }
        const SQLRETURN rc = SQLExecDirectW(stmt, const_cast<SQLWCHAR*>(W(text)), SQL_NTS);
        // SQL_NO_DATA is what an UPDATE or DELETE that touched no row returns. It is no error, and
        // is passed on for NextResult to deal with.
        if (!Ok(rc) && rc != SQL_NO_DATA) {
            TDBErrors e = Diagnostics(SQL_HANDLE_STMT, stmt, FSource);
            FreeStatement(stmt);
            if (e.isEmpty())
                e << TDBError{QStringLiteral("The statement failed."), FSource, QStringLiteral("HY000"), 0};
            throw EDBClientError(e);
        }
        return std::make_unique<TOdbcBatch>(*this, stmt, std::move(bound), rc);
    }

    int BeginTrans() override
    {
        // Only the outermost call leaves autocommit; deeper ones just raise the count. The count
        // goes up after the check, so a failed switch leaves no transaction recorded.
        if (FTranCount == 0)
            Check(SQLSetConnectAttrW(FDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
        return ++FTranCount;
    }
    void CommitTrans() override
    {
        if (FTranCount == 0)
            throw EDBClientError::ClientError(QStringLiteral("No transaction is active."), QStringLiteral("25000"));
        // After two BeginTrans calls the first commit lowers the count from 2 to 1 and sends
        // nothing; the second reaches 0 and commits. The count is already 0 if EndTransaction
        // throws.
        if (--FTranCount == 0)
            EndTransaction(SQL_COMMIT);
    }
    void RollbackTrans() override
    {
        if (FTranCount == 0)
            throw EDBClientError::ClientError(QStringLiteral("No transaction is active."), QStringLiteral("25000"));
        // A rollback ends all levels at once: from a depth of 3 the count drops straight to 0, and
        // a further commit by an outer level raises 25000.
        FTranCount = 0;
        EndTransaction(SQL_ROLLBACK);
    }
    bool InTransaction() const override { return FTranCount > 0; }

private:
    // Ends the outermost transaction and puts the connection back into
    // autocommit whatever happened: a pooled connection left in manual-commit
    // mode would hold every later statement of its next user in a transaction
    // that nobody commits. The first failure is raised afterwards.
    void EndTransaction(SQLSMALLINT completion)
    {
        TDBErrors errors;
        // Must run right after the failed call, since the next ODBC call on the connection
        // replaces its records. The given text stands in when the driver left none.
        const auto record = [&](const char* what) {
            const TDBErrors e = Diagnostics(SQL_HANDLE_DBC, FDbc, FSource);
            errors << (e.isEmpty() ? TDBErrors{TDBError{QString::fromLatin1(what), FSource, QStringLiteral("HY000"), 0}} : e);
        };
        const bool ended = Ok(SQLEndTran(SQL_HANDLE_DBC, FDbc, completion));
        if (!ended) {
            record(completion == SQL_COMMIT ? "The transaction could not be committed."
                                            : "The transaction could not be rolled back.");
            // Switching autocommit on commits an open transaction, so what a
            // failed commit left open is rolled back first.
            if (completion == SQL_COMMIT)
                SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
        }
        if (!Ok(SQLSetConnectAttrW(FDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0))) {
            if (ended) {
                // The transaction has ended as asked: a failure here must not
                // turn a commit into one the caller takes as not made. The
                // connection, stuck outside autocommit, is closed instead, so
                // that no later statement runs in a transaction nobody ends.
                Close();
                return;
            }
            record("Autocommit could not be switched back on.");
        }
        if (!errors.isEmpty())
            throw EDBClientError(errors);
    }

    void Check(SQLRETURN rc)
    {
        if (!Ok(rc))
            throw EDBClientError(Diagnostics(SQL_HANDLE_DBC, FDbc, FSource));
    }

    QString InfoText(SQLUSMALLINT what)
    {
        // SQLGetInfoW counts in bytes, both for the buffer and for the returned length: 20 bytes
        // are 10 characters. The last place is left for the terminator.
        SQLWCHAR buf[256] = {};
        SQLSMALLINT len = 0;
        if (!Ok(SQLGetInfoW(FDbc, what, buf, sizeof(buf), &len)))
            return {};
        return FromW(buf, std::min<int>(len / int(sizeof(SQLWCHAR)), 255));
    }

    // Copies the value into the buffer structure and binds that, because the driver reads the data
    // when the statement runs, after this call has returned. The value's own type picks the SQL
    // type; the parameter's declared type matters just for 64-bit integers.
    static SQLRETURN Bind(SQLHSTMT stmt, SQLUSMALLINT n, const TDBParameter& p, const QVariant& v, TBoundParam& b)
    {
        const SQLSMALLINT io = p.Direction == TParameterDirection::pdOutput ? SQL_PARAM_OUTPUT
                               : p.Direction == TParameterDirection::pdInputOutput ? SQL_PARAM_INPUT_OUTPUT
                                                                                    : SQL_PARAM_INPUT;
        // A null needs no data, just the indicator; it is bound as a wide text of size 1 because
        // ODBC still wants some type and size.
        if (!v.isValid()) {
            b.Ind = SQL_NULL_DATA;
            return SQLBindParameter(stmt, n, io, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, nullptr, 0, &b.Ind);
        }
        switch (v.typeId()) {
        case QMetaType::Bool:
            b.Bit = v.toBool() ? 1 : 0;
            return SQLBindParameter(stmt, n, io, SQL_C_BIT, SQL_BIT, 1, 0, &b.Bit, 0, nullptr);
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        case QMetaType::Short: case QMetaType::UShort:
            b.Int = v.toLongLong();
            // The buffer is 64 bits wide either way; only the type told to the server changes. 5
            // goes as INTEGER, unless the parameter is declared ftLargeint, and 3000000000 goes as
            // BIGINT.
            if (b.Int >= -2147483648LL && b.Int <= 2147483647LL && p.DataType != ftLargeint)
                return SQLBindParameter(stmt, n, io, SQL_C_SBIGINT, SQL_INTEGER, 10, 0, &b.Int, 0, nullptr);
            return SQLBindParameter(stmt, n, io, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &b.Int, 0, nullptr);
        case QMetaType::Double: case QMetaType::Float:
            b.Dbl = v.toDouble();
            return SQLBindParameter(stmt, n, io, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &b.Dbl, 0, nullptr);
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            b.Ts.year = SQLSMALLINT(dt.date().year());
            b.Ts.month = SQLUSMALLINT(dt.date().month());
            b.Ts.day = SQLUSMALLINT(dt.date().day());
            b.Ts.hour = SQLUSMALLINT(dt.time().hour());
            b.Ts.minute = SQLUSMALLINT(dt.time().minute());
            b.Ts.second = SQLUSMALLINT(dt.time().second());
            // The fraction counts nanoseconds, so 250 milliseconds become 250000000. The size 23
            // with 3 decimals is the length of "yyyy-mm-dd hh:mm:ss.fff".
            b.Ts.fraction = SQLUINTEGER(dt.time().msec()) * 1000000u;
            return SQLBindParameter(stmt, n, io, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &b.Ts, 0, nullptr);
        }
        case QMetaType::QDate: {
            const QDate d = v.toDate();
            b.Date = {SQLSMALLINT(d.year()), SQLUSMALLINT(d.month()), SQLUSMALLINT(d.day())};
            return SQLBindParameter(stmt, n, io, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &b.Date, 0, nullptr);
        }
        case QMetaType::QTime: {
            const QTime t = v.toTime();
            b.Time = {SQLUSMALLINT(t.hour()), SQLUSMALLINT(t.minute()), SQLUSMALLINT(t.second())};
            return SQLBindParameter(stmt, n, io, SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, &b.Time, 0, nullptr);
        }
        case QMetaType::QByteArray:
            b.Bytes = v.toByteArray();
            b.Ind = b.Bytes.size();
            // Drivers may refuse a column size of 0, so an empty value is declared with size 1
            // while the indicator still gives its true length of 0.
            return SQLBindParameter(stmt, n, io, SQL_C_BINARY, SQL_VARBINARY, SQLULEN(std::max<qsizetype>(1, b.Bytes.size())), 0,
                                    b.Bytes.data(), b.Ind, &b.Ind);
        default:
            b.Text = v.toString();
            // The indicator counts bytes and the column size counts UTF-16 units: "abc" has 6 and
            // 3. Above 4000 units the long type is used, as an ordinary wide text column ends
            // there.
            b.Ind = SQLLEN(b.Text.size() * 2);
            return SQLBindParameter(stmt, n, io, SQL_C_WCHAR, b.Text.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                                    SQLULEN(std::max<qsizetype>(1, b.Text.size())), 0,
                                    reinterpret_cast<SQLPOINTER>(const_cast<ushort*>(b.Text.utf16())), b.Ind, &b.Ind);
        }
    }

    // Statements are allocated and freed by the owner thread; Interrupt may
    // come from another, so the live statements are kept under a lock.
    SQLHSTMT AllocStatement()
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, FDbc, &stmt)))
            throw EDBClientError(Diagnostics(SQL_HANDLE_DBC, FDbc, FSource));
        const std::lock_guard<std::mutex> lock(FStatementsLock);
        FStatements.push_back(stmt);
        return stmt;
    }

public:
    void FreeStatement(SQLHSTMT stmt)
    {
        // Removing the handle from the list and freeing it happen under one lock, so Interrupt can
        // never cancel a handle that has just been freed.
        const std::lock_guard<std::mutex> lock(FStatementsLock);
        std::erase(FStatements, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    void Interrupt() override
    {
        // Holding the lock keeps each handle alive while it is cancelled. The thread running the
        // statement then gets its error from its own ODBC call.
        const std::lock_guard<std::mutex> lock(FStatementsLock);
        for (SQLHSTMT stmt : FStatements)
            SQLCancel(stmt);
    }

private:
    std::mutex FStatementsLock;
    std::vector<SQLHSTMT> FStatements;
    SQLHDBC FDbc = SQL_NULL_HDBC;
    bool FConnected = false;
    QString FDbms, FDriver, FSource;
    TDataBaseType FDialect = TDataBaseType::dtReserved;
    // Nesting depth, not a number of server transactions: the server sees one, from the step up
    // from 0 until the count is back at 0.
    int FTranCount = 0;
};

TOdbcBatch::~TOdbcBatch() { FreeStatement(); }

void TOdbcBatch::FreeStatement()
{
    // Clearing the handle makes a second call harmless, as when the destructor follows Finish, and
    // makes NextResult and FetchRow return false from then on.
    if (FStmt) {
        B.FreeStatement(FStmt);
        FStmt = nullptr;
    }
}

void TOdbcBatch::Fail()
{
    // Throws in every case. After an error other than those listed below FDone stays false, so the
    // caller may go on to the results of the batch's later statements.
    TDBErrors e = Diagnostics(SQL_HANDLE_STMT, FStmt, B.Source());
    if (e.isEmpty())
        e << TDBError{QStringLiteral("The statement failed."), B.Source(), QStringLiteral("HY000"), 0};
    // A lost link, a cancel, a time-out or a call out of sequence ends the
    // batch: a walk that goes on after a statement's error must not ask for
    // more results for ever.
    if (std::any_of(e.cbegin(), e.cend(), [](const TDBError& r) {
            return r.SQLState.startsWith(u"08") || r.SQLState == u"HY008" || r.SQLState == u"HYT00" || r.SQLState == u"HY010";
        }))
        FDone = true;
    throw EDBClientError(e);
}

// Moves to the next result worth reporting: one with columns, or one with a row count. Results
// with neither are passed over, and false means the batch has ended. Moving on drops whatever rows
// of the current result were not fetched.
bool TOdbcBatch::NextResult(TResult& h)
{
    while (!FDone && FStmt) {
        if (!FFirst) {
            const SQLRETURN rc = SQLMoreResults(FStmt);
            if (rc == SQL_NO_DATA) {
                FDone = true;
                return false;
            }
            if (!Ok(rc))
                Fail();
        }
        FFirst = false;
        // The first statement touched no row and left nothing to describe, so the code is reset
        // and the loop goes straight to the next result.
        if (FExecRc == SQL_NO_DATA) {
            FExecRc = SQL_SUCCESS;
            continue;
        }
        SQLSMALLINT cols = 0;
        if (!Ok(SQLNumResultCols(FStmt, &cols)))
            Fail();
        if (cols > 0) {
            FFields.clear();
            for (SQLUSMALLINT c = 1; c <= cols; ++c) {
                // SQLDescribeColW takes and returns its name length in characters, unlike
                // SQLColAttributeW below, which counts bytes; hence the division there and none
                // here.
                SQLWCHAR name[256];
                SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                if (!Ok(SQLDescribeColW(FStmt, c, name, 256, &nameLen, &type, &size, &digits, &nullable)))
                    Fail();
                TDBFieldDef f;
                f.Name = FromW(name, std::min<int>(nameLen, 255));
                int outSize = 0;
                f.DataType = FieldTypeOfSql(type, size, digits, outSize);
                f.Size = outSize;
                f.Precision = (type == SQL_DECIMAL || type == SQL_NUMERIC) ? int(size) : 0;
                f.Scale = (type == SQL_DECIMAL || type == SQL_NUMERIC) ? digits : 0;
                f.Required = nullable == SQL_NO_NULLS;
                // Preset to 0 and the call's result ignored, so a driver that cannot tell leaves
                // the column as not counted up by the server.
                SQLLEN autoUnique = 0;
                SQLColAttributeW(FStmt, c, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique);
                f.AutoIncrement = autoUnique == SQL_TRUE;
                if (f.AutoIncrement && (f.DataType == ftInteger || f.DataType == ftLargeint))
                    f.DataType = ftAutoInc;
                SQLWCHAR tname[128];
                SQLSMALLINT tlen = 0;
                if (Ok(SQLColAttributeW(FStmt, c, SQL_DESC_TYPE_NAME, tname, sizeof(tname), &tlen, nullptr)))
                    f.DeclaredType = FromW(tname, std::min<int>(tlen / int(sizeof(SQLWCHAR)), 127));
                // A "varchar" column of size 50 reads "varchar(50)". Types without a size keep the
                // bare name, and so does a GUID, whose size is set by FieldTypeOfSql and is no
                // part of its declaration.
                if (outSize > 0 && f.DataType != ftGuid)
                    f.DeclaredType += QStringLiteral("(%1)").arg(outSize);
                FFields << f;
            }
            h.HasColumns = true;
            h.Fields = FFields;
            return true;
        }
        // Starts at -1 so that a failed call looks like an unknown count. Both are skipped,
        // whereas a count of 0 is reported as a result.
        SQLLEN count = -1;
        SQLRowCount(FStmt, &count);
        if (count >= 0) {
            h.HasColumns = false;
            h.RowsAffected = count;
            return true;
        }
    }
    return false;
}

bool TOdbcBatch::FetchRow(QVariantList& row)
{
    if (FDone || !FStmt || FFields.isEmpty())
        return false;
    const SQLRETURN rc = SQLFetch(FStmt);
    if (rc == SQL_NO_DATA)
        return false;
    if (!Ok(rc))
        Fail();
    row.clear();
    // Columns are read once each and from left to right, because many drivers let SQLGetData go
    // forward only.
    for (int i = 0; i < FFields.size(); ++i) {
        const TDBFieldDef& f = FFields[i];
        if (IsDecimalFieldType(f.DataType) && f.Precision > kDecimalDoubleDigits) {
            // More digits than a double keeps: the exact number's text, as
            // the embedded database writes it ("1234.5600", not ".5"); a text
            // with more decimals than the field says stays as it came.
            const QVariant text = ReadColumn(SQLUSMALLINT(i + 1), ftWideString);
            const QString digits = text.toString().trimmed();
            const qsizetype point = digits.indexOf(u'.');
            standin::TUnits units = 0;
            // With a scale of 4, "1.23456" has 7 - 1 - 1 = 5 decimals and stays as it came, since
            // fitting it to the field would lose a digit. A text without a point passes the test,
            // and a NULL goes to the other branch as an invalid value.
            if (text.isValid() && (point < 0 || digits.size() - point - 1 <= f.Scale) &&
                standin::ParseUnits(digits, f.Scale, units) == standin::TParseResult::Ok)
                row << standin::UnitsText(units, f.Scale);
            else
                row << text;
            continue;
        }
        row << ReadColumn(SQLUSMALLINT(i + 1), f.DataType);
    }
    return true;
}

// Reads one column of the current row, converted by the driver to the C type that suits the field.
// A NULL comes back as an invalid QVariant, which sets it apart from 0 or an empty text.
QVariant TOdbcBatch::ReadColumn(SQLUSMALLINT c, TFieldType type)
{
    SQLLEN ind = 0;
    // One value of a fixed size in the given C type; false when it is NULL.
    const auto get = [&](SQLSMALLINT cType, auto& v, SQLLEN size) {
        if (!Ok(SQLGetData(FStmt, c, cType, &v, size, &ind)))
            Fail();
        return ind != SQL_NULL_DATA;
    };
    switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: {
        // All integer types are fetched as 64 bits and narrowed afterwards; just ftLargeint keeps
        // the full width.
        SQLBIGINT v = 0;
        if (!get(SQL_C_SBIGINT, v, 0))
            return {};
        return type == ftLargeint ? QVariant(qlonglong(v)) : QVariant(int(v));
    }
    case ftBoolean: {
        unsigned char v = 0;
        return get(SQL_C_BIT, v, 0) ? QVariant(v != 0) : QVariant();
    }
    case ftFloat: case ftBCD: case ftFMTBcd: case ftCurrency: {
        double v = 0;
        return get(SQL_C_DOUBLE, v, 0) ? QVariant(v) : QVariant();
    }
    case ftDateTime: case ftDate: case ftTime: {
        // Dates and times are fetched as full timestamps too and the needed half is taken, so one
        // path serves all three and a time keeps its milliseconds. The fraction is in nanoseconds:
        // 250000000 gives 250.
        SQL_TIMESTAMP_STRUCT ts{};
        if (!get(SQL_C_TYPE_TIMESTAMP, ts, sizeof(ts)))
            return {};
        const QDateTime dt(QDate(ts.year, ts.month, ts.day),
                           QTime(ts.hour, ts.minute, ts.second, int(ts.fraction / 1000000u)));
        if (type == ftDate)
            return dt.date();
        if (type == ftTime)
            return dt.time();
        return dt;
    }
    case ftBlob: case ftBytes: case ftVarBytes: {
        QByteArray all;
        char buf[8192];
        if (!ReadParts(c, SQL_C_BINARY, buf, sizeof(buf), sizeof(buf), [&](SQLLEN got) { all.append(buf, got); }))
            return {};
        return all;
    }
    default: {
        // Each part ends with a terminating character that is not the text's.
        QString all;
        SQLWCHAR buf[4096];
        const auto take = [&](SQLLEN bytes) { all += FromW(buf, bytes / SQLLEN(sizeof(SQLWCHAR))); };
        // Room is one character less than the buffer, as the driver ends each part with a
        // terminator: 8192 bytes hold 8190 of text.
        if (!ReadParts(c, SQL_C_WCHAR, buf, sizeof(buf), SQLLEN(sizeof(buf) - sizeof(SQLWCHAR)), take))
            return {};
        return all;
    }
    }
}

// A value of any length, read in parts of at most room bytes into buf, each
// handed to take; false when the value is NULL.
bool TOdbcBatch::ReadParts(SQLUSMALLINT c, SQLSMALLINT cType, void* buf, SQLLEN size, SQLLEN room,
                           const std::function<void(SQLLEN)>& take)
{
    for (;;) {
        // Each call goes on where the last one stopped. The indicator tells what was left before
        // the call, not what was delivered: for 10000 bytes of binary data and a room of 8192, the
        // first part reports 10000 and is taken as 8192, the second reports 1808 and ends with
        // SQL_SUCCESS.
        SQLLEN ind = 0;
        const SQLRETURN r = SQLGetData(FStmt, c, cType, buf, size, &ind);
        // Reached when an earlier part already delivered the last of the value, so what was taken
        // so far is complete.
        if (r == SQL_NO_DATA)
            return true;
        if (!Ok(r))
            Fail();
        if (ind == SQL_NULL_DATA)
            return false;
        take(ind == SQL_NO_TOTAL || ind > room ? room : ind);
        if (r == SQL_SUCCESS)
            return true;
    }
}
} // namespace

namespace dbclient_detail {
// The single way in from outside: the classes above sit in an unnamed namespace, and callers see
// just the interface. The backend starts unconnected, and Open must come before Execute.
std::unique_ptr<IConnectionBackend> CreateOdbcBackend() { return std::make_unique<TOdbcBackend>(); }
} // namespace dbclient_detail

} // namespace kvx
