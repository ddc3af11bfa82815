#pragma once
// What a back end of the database client provides (internal to the client and
// its back ends; callers use platform/dbclient.h).
#include "platform/dbclient.h"
#include "platform/platform_export.h"

#include <QMap>
#include <QStringList>

namespace kvx::dbclient_detail {

// One result of a batch: rows and columns, or only a count of rows affected.
struct TResult {
    bool HasColumns = false;
    QList<TDBFieldDef> Fields;
    std::vector<QVariantList> Rows;
    qint64 RowsAffected = -1;
    bool RowsCounted = true;   // false: the session counts no rows for the client (SET NOCOUNT ON)
    TDBErrors Messages;        // PRINT and RAISERROR of severity 10 or less (see ReportEveryResult)
    TDBErrors Errors;          // the client's own: a statement's error, kept in its place
};

// A running command text. Statements run in order as results are asked for.
class KVX_PLATFORM_EXPORT IBatch {
public:
    virtual ~IBatch() = default;
    // Runs statements up to the next that produces a result (columns, or a
    // count of affected rows; header.Rows stays empty). False when the batch
    // is done. Rows of a previous result not yet fetched are skipped.
    virtual bool NextResult(TResult& header) = 0;
    // Next row of the current result with columns; false at its end.
    virtual bool FetchRow(QVariantList& row) = 0;
    // The same, handing the values to sink (see TDBRowSink); by default
    // through FetchRow.
    virtual bool FetchRowInto(TDBRowSink& sink);
    // True when it is known that statements follow the current one.
    virtual bool MoreStatementsKnown() const = 0;
    // Runs whatever remains, discarding rows.
    virtual void Finish() = 0;
    // Asked before the first result, for ODBC's walk of a batch
    // (SQLMoreResults): NextResult raises a statement's error where it
    // happened (a row that failed included) and the call after it goes on
    // with the statements that follow; PRINT and RAISERROR of severity 10 or
    // less come as results of their own that hold their message. Without
    // it, a batch that goes on after an error drops the results after it
    // and raises the error at its end. A back end whose driver walks a
    // batch that way already does nothing here.
    virtual void ReportEveryResult() {}
};

class IConnectionBackend {
public:
    virtual ~IConnectionBackend() = default;
    // The connection's command time-out (seconds, 0: no limit), given before
    // Open: an embedded database waits for other connections' locks while it
    // opens, and no longer than a command would.
    virtual void SetCommandTimeout(int /*seconds*/) {}
    virtual void Open(const QString& connectionString, int connectTimeoutSeconds) = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;
    virtual bool IsEmbedded() const = 0;
    virtual TDataBaseType Dialect() const = 0;
    virtual QString DBMSName() const = 0;
    // sql is the command text as the caller gave it; params are bound by name
    // (paramCheck) and timeoutSeconds 0 means no limit.
    virtual std::unique_ptr<IBatch> Execute(const QString& sql, const TDBParameters* params, bool paramCheck,
                                            int timeoutSeconds) = 0;
    // The query information the session keeps for its log (what
    // KSP_SETQUERYINFO last set), or null where the client cannot know it:
    // a server keeps it where the client does not see it.
    virtual const QString* SessionQueryInfo() const { return nullptr; }
    virtual int BeginTrans() = 0;
    virtual void CommitTrans() = 0;
    virtual void RollbackTrans() = 0;
    virtual bool InTransaction() const = 0;
    // Stops the statement running on the connection; called from another
    // thread than the one running it, while the connection stays open. The
    // running call fails (the statement was cancelled).
    virtual void Interrupt() = 0;
};

// Hands the values of a row read as QVariants to sink, each in its form.
// A row into a sink; a decimal the row holds as its exact text goes as the
// nearest double (fields: the result's, to tell decimals by).
KVX_PLATFORM_EXPORT void HandRow(const QVariantList& row, TDBRowSink& sink, const QList<TDBFieldDef>& fields = {});

// The embedded database's engine is a library above this one
// (platform/sqlengine/): when it is loaded it hands over the maker of its
// connections. Without it an embedded connection string fails to open.
using TBackendMaker = std::unique_ptr<IConnectionBackend> (*)();
KVX_PLATFORM_EXPORT void SetEmbeddedBackendMaker(TBackendMaker maker);
std::unique_ptr<IConnectionBackend> CreateEmbeddedBackend();
std::unique_ptr<IConnectionBackend> CreateOdbcBackend();

// "Key=Value;Key={Va;lue}" -> upper-cased keys and their values.
KVX_PLATFORM_EXPORT QMap<QString, QString> ParseConnectionString(const QString& s);

// Named parameters of a command text. Placeholder(k, name) gives the text put
// in place of the k-th occurrence (0-based) of a parameter; the names of the
// occurrences come back in order.
QString ReplaceNamedParameters(const QString& sql, QStringList& occurrences,
                               const std::function<QString(int, const QString&)>& placeholder);

// The value of a parameter made ready for binding: NULL (invalid), or a value
// of the parameter's type converted from what the caller put in.
KVX_PLATFORM_EXPORT QVariant NormalizedParameterValue(const TDBParameter& p);

} // namespace kvx::dbclient_detail
