#pragma once
// The functions the embedded database's compiled statements call inside
// SQLite (KVX_CONV, KVX_ARITH, KVX_LIKE, the string, number and date
// functions of SQL Server ...), and the per-connection state they and the
// executor share.
#include "platform/sqlengine/parse/ast.h"
#include "platform/sqlengine/values/collation.h"
#include "platform/sqlengine/values/date_values.h"
#include "platform/sqlengine/common/error_catalogue.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <limits>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace kvx::standin {

// @@IDENTITY and SCOPE_IDENTITY() before any identity was handed out: an
// identity of any seed and increment can be 0 or negative.
inline constexpr qint64 kNoIdentity = std::numeric_limits<qint64>::min();

// Per-connection state the functions and the statement runner share.
struct TStandinState {
    QString CompanyDatabase;
    QString CommonSchema = QStringLiteral("KOVARA");
    QString DataDir;
    int Spid = 0;
    int TranCount = 0;
    QString TranName;                            // of the outermost BEGIN TRAN, its first 32 characters
    QString DateOrder = QStringLiteral("MDY");   // SET DATEFORMAT
    int DateFirst = 7;                           // SET DATEFIRST (us_english: Sunday)
    int RowCount = 0;                            // SET ROWCOUNT
    int LockTimeoutMs = -1;                      // SET LOCK_TIMEOUT
    bool NoCount = false;                        // SET NOCOUNT
    bool XactAbort = false;                      // SET XACT_ABORT
    QMap<QString, QVariant> SessionContext;      // sp_set_session_context
    QString QueryInfo;                           // KSP_SETQUERYINFO
    QString HostName;
    qint64 HostProcess = 0;                      // the client's process id (HOST_ID())
    QString AppName;
    qint64 LastIdentity = kNoIdentity;           // @@IDENTITY
    int ProcedureDepth = 0;                      // > 0 while a stored procedure runs
    QString IdentityInsertTable;                 // SET IDENTITY_INSERT <table> ON ("SCHEMA.TABLE")
    qint64 LastRowCount = 0;                     // @@ROWCOUNT
    int LastError = 0;                           // @@ERROR
    bool Doomed = false;                         // the open transaction can only be rolled back (XACT_STATE() -1)
    bool ErrorLeftLevel = false;                 // the error being handled came out of a trigger, procedure or EXEC
    bool ErrorAbortedTransaction = false;        // ... and ended that batch and its transaction
    bool ErrorEndedBatch = false;                // ... or ended the whole batch with the callers' (THROW)
    QString ErrorProcedure;                      // ... and the trigger or procedure it came from (ERROR_PROCEDURE())
    QString Verb;                                // of the statement running (INSERT, UPDATE ...), for messages
    QSet<QString> CaptureReady;                  // tables whose T-SQL triggers see their rows ("SCHEMA.TABLE@epoch")
    QHash<qint64, QVariantList> OldRows;         // an UPDATE's rows before it changed them, by row id (OUTPUT deleted.*)
    bool LegacyDecimals = false;                 // conversions give decimals as doubles (a file's older DEFAULTs read once)
};

// Registers the collations and functions on a connection; state must outlive it.
void RegisterStandinFunctions(sqlite3* db, TStandinState* state);

// Helpers of the function files.
struct TFunctionDef {
    const char* Name;
    int Args;
    bool Deterministic;
    void (*Fn)(sqlite3_context*, int, sqlite3_value**);
};
void RegisterFunctionTable(sqlite3* db, TStandinState* state, const TFunctionDef* defs, int count);
TStandinState* StateOf(sqlite3_context* ctx);
// An error raised inside a function: the executor turns it back into SQL Server's record.
void ResultServerError(sqlite3_context* ctx, const char* state, int native, const QString& text);
// The same for an error of the catalogue, by its number and arguments.
void ResultCatalogued(sqlite3_context* ctx, TErrorNumber number, std::initializer_list<TErrorArg> args = {});
void ResultException(sqlite3_context* ctx);   // the current EDBClientError
QString TextArg(sqlite3_value* v);
// The collation a compiled statement passes to a function comparing texts.
TCollationId CollationArg(sqlite3_value* v);
void ResultText(sqlite3_context* ctx, const QString& s);

void RegisterTextFunctions(sqlite3* db, TStandinState* state);
void RegisterNumberFunctions(sqlite3* db, TStandinState* state);
void RegisterDateFunctions(sqlite3* db, TStandinState* state);
void RegisterSchemaFunctions(sqlite3* db, TStandinState* state);
void RegisterRowFunctions(sqlite3* db, TStandinState* state);

} // namespace kvx::standin
