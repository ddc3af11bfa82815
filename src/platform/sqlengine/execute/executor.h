#pragma once
// The executor of the embedded database: runs a compiled batch statement by
// statement as SQL Server runs it. The whole batch compiles before anything
// runs (a syntax or name error anywhere runs nothing); control flow (IF,
// WHILE, BEGIN ... END, TRY ... CATCH, RETURN), variables, transactions,
// SET options, stored procedures and T-SQL triggers run here; every data
// statement runs as the SQLite statements its plan holds, with bound values.
//
// Every statement is all or nothing. Errors reach as far as on SQL Server
// with XACT_ABORT OFF: a constraint violation undoes its statement and the
// batch goes on (the client gets the error when the batch has run); a
// conversion error ends the batch and rolls the transaction back; a compile
// error found when a statement runs ends the batch. With XACT_ABORT ON (and
// always inside a trigger) every error but RAISERROR's ends the batch and
// rolls back. Inside TRY an error that would roll back leaves the transaction
// doomed (XACT_STATE() -1: reads and ROLLBACK only, 3998 at the batch's end);
// a name-resolution error passes the CATCH of its own level, and a refusal
// passes every CATCH.
#include "platform/dbclient_backend.h"
#include "platform/sqlengine/compile/compiler.h"
#include "platform/sqlengine/compile/plan.h"
#include "platform/sqlengine/embedded_database.h"
#include "platform/sqlengine/functions/functions.h"
#include "platform/sqlengine/parse/parser.h"

#include <QHash>
#include <QSet>

#include <functional>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace kvx::standin {

// An insert of literal rows into one table: the columns the values go to and
// the prepared INSERT of one row (executor_literal_rows.cpp).
struct TRowsPlan {
    int Epoch = 0;
    bool Usable = false;              // false: the general road takes the statement
    QString Schema, Table, TableKey;
    std::vector<int> Columns;
    std::vector<TSqlType> Types;
    bool HasIdentity = false;
    bool ExplicitIdentity = false;
    QByteArray Head;                  // INSERT INTO "t" ("a","b") VALUES
    TSqlPart Insert;                  // Head and the marks of one row
};

// Resets a statement on every way out of the scope that steps it: a
// statement left running keeps its transaction open and its database file
// locked for writing, whatever became of the T-SQL statement it served.
class TResetOnExit {
public:
    explicit TResetOnExit(sqlite3_stmt* stmt) : FStmt(stmt) {}
    ~TResetOnExit();
    TResetOnExit(const TResetOnExit&) = delete;
    TResetOnExit& operator=(const TResetOnExit&) = delete;

private:
    sqlite3_stmt* FStmt;
};

// What the executor needs of its connection.
class IStandinSession {
public:
    virtual ~IStandinSession() = default;
    virtual sqlite3* Db() const = 0;
    virtual TStandinState& State() = 0;
    virtual TCatalog& Catalog() = 0;
    // Step with the command time-out; SQLite's own result code.
    virtual int Step(sqlite3_stmt* stmt) = 0;
    // The prepared statement of a part (prepared on first use, kept with it).
    virtual sqlite3_stmt* Prepared(const TSqlPart& part) = 0;
    // The SQL Server error of SQLite's last error on this connection.
    virtual EDBClientError Error(int rc) = 0;
    // Runs SQLite text without values; raises the mapped error.
    virtual void ExecNative(const QString& sql) = 0;
    // A statement's savepoint kvx_statement, which makes it all or nothing.
    virtual void OpenStatement() = 0;
    // Ends the latest statement's savepoint: outside a transaction that is
    // the statement's commit, which commits both files as one when it wrote
    // both. A savepoint the transaction's end took is not released again.
    virtual void ReleaseStatement() = 0;
    // Undoes what the latest statement did and ends its savepoint.
    virtual void RollbackStatement() = 0;
    virtual qint64 ExecNative(const QString& sql, const QVariantList& values) = 0;
    // BEGIN TRAN [name]: the outermost transaction's name is kept.
    virtual void TranBegin(const QString& name) = 0;
    virtual void TranCommit() = 0;
    // ROLLBACK TRAN [name]: the whole transaction (no name, or the outermost
    // BEGIN's name), or back to the latest savepoint of that name; names are
    // compared by their exact letters. Another name raises 6401 and leaves
    // the transaction as it was.
    virtual void TranRollback(const QString& name) = 0;
    virtual void TranSave(const QString& name) = 0;
    // A schema change: compiled statements are compiled again before they run.
    virtual void SchemaChanged() = 0;
    virtual int SchemaEpoch() const = 0;
    // Compiles (or finds compiled) a batch text.
    virtual TCompiledBatchPtr CompileBatch(const QString& text, bool namedParameters, const TBoundParams& params) = 0;
    // The body of a trigger from its definition, for one nesting depth.
    virtual TCompiledBatchPtr TriggerBody(const QString& definition, int depth) = 0;
    // Identity values are never handed out twice, whatever is rolled back:
    // the highest values handed out are written back after a rollback.
    virtual void KeepIdentities() = 0;
    // The open transaction begins in SQLite before its first write.
    virtual void EnsureWriteTransaction() = 0;
    // A statement ended well: outside a transaction what it took is committed.
    virtual void StatementDone() = 0;
    // Before identity values of the file of Schema are handed out: the
    // counters move past what a killed process may have handed out.
    virtual void AdoptLeftIdentities(const QString& schema) = 0;
    // A failed insert of generated identity values used up one more value.
    virtual void IdentityUsedByFailure(const QString& schema, const QString& table) = 0;
    // DECLARE @name TABLE of a batch (owner): false when this declaration ran
    // already (in a loop), 134 for a second declaration of the name; the
    // table of a batch that ended without dropping it goes first.
    virtual bool DeclareTableVariable(const QString& name, const void* owner, const void* declaration) = 0;
    // Its table was made by the plan: made again from the plan's statements
    // when a rollback takes it.
    virtual void TableVariableDefined(const QString& name, const TPlan& plan) = 0;
    // The batch's table variables end with it.
    virtual void EndTableVariables(const void* owner) = 0;
    // A statement changed rows of a table: its statistics may be due.
    virtual void RowsChanged(const QString& schema, const QString& table, qint64 rows) = 0;
    // Values given under IDENTITY_INSERT ON move a counted identity past them.
    virtual void IdentityGiven(const QString& schema, const QString& table) = 0;
    // The table's identity starts again (dropped or truncated).
    virtual void ForgetIdentity(const QString& schema, const QString& table) = 0;
    // The write lock of one database file for the open transaction (sp_getapplock).
    virtual int TakeWriteLock(const QString& schema, qint64 timeoutMs) = 0;
    // The identity slot of the scope running now (SCOPE_IDENTITY()).
    virtual void SetScopeIdentity(qint64* slot) = 0;
    virtual qint64* ScopeIdentity() const = 0;
    virtual int TriggerDepth() const = 0;
    virtual void SetTriggerDepth(int depth) = 0;
    // The plan of inserts of literal rows of one target and shape, kept by the session.
    virtual std::shared_ptr<TRowsPlan>& RowsPlan(const QString& key) = 0;
};

class TBatchRunner final : public dbclient_detail::IBatch {
public:
    TBatchRunner(IStandinSession& session, TCompiledBatchPtr batch, TBoundParams params, bool discardResults = false);
    ~TBatchRunner() override;

    bool NextResult(dbclient_detail::TResult& header) override;
    bool FetchRow(QVariantList& row) override;
    bool FetchRowInto(TDBRowSink& sink) override;
    bool MoreStatementsKnown() const override;
    void Finish() override;
    void ReportEveryResult() override { FEveryResult = true; }

    // The client's own batch: its end is where a transaction left doomed is rolled back.
    void SetOutermost() { FOutermost = true; }

    // A trigger's body: inserted / deleted read these temp tables.
    void SetTriggerContext(const QString& schema, const QString& table, const QString& insertedTable, const QString& deletedTable,
                           qint64 rowCount, const QStringList& updatedColumns);

    // The nesting level @@NESTLEVEL gives in this batch: 0 for the client's
    // own, one more in a trigger or an EXEC of a text, two more in
    // sp_executesql; past 32 the batch is not run (217).
    void SetNestLevel(int level);
    // The trigger this batch is the body of, as ERROR_PROCEDURE() names an
    // error raised in it ("dbo.name").
    void SetScopeName(const QString& name) { FScopeName = name; }
    // sp_executesql: its parameters, the batch's first variables, take these values.
    void SetParameterValues(const std::vector<TValue>& values);
    const TValue& VariableValue(size_t index) const { return FVariables[index]; }
    // The batch ran to its end: no error ended it (an error it went on
    // after may still be raised to the caller).
    bool RanToEnd() const { return !FEndedByError; }

private:
    struct TFrame {
        const TStatementPtr* Begin = nullptr;
        size_t Count = 0;
        size_t Next = 0;
        const TStatement* Loop = nullptr;        // WHILE: evaluated again at the end
        const TStatement* TryCatch = nullptr;    // TRY block: where an error goes
        // A CATCH block: the error it handles is the one ERROR_NUMBER() ...
        // give inside it; after it, the error handled around it (none at
        // the outermost).
        bool Catch = false;
        std::optional<EDBClientError> OuterCaught;
        QString OuterProcedure;
    };
    // Takes the last frame off, ending the CATCH block it may be.
    void PopFrame();

    bool Advance(dbclient_detail::TResult& header);
    bool RunStatement(const TStatement& st, dbclient_detail::TResult& header);
    bool RunPlan(const TStatement& st, const TPlan& plan, dbclient_detail::TResult& header);
    void HandleError(const EDBClientError& e);
    // The every-result walk: the error the batch goes on after, raised now.
    void RaiseInPlace();
    // The every-result walk: a message of PRINT or RAISERROR, a result of its own.
    void AddMessage(const TStatement& st, const QString& text, int native, int severity, int state);
    // The line of the batch's text that source position Pos is on.
    int LineOf(int pos);
    // Steps the statement being read past the row just read; true (that row
    // stands) unless an error raises.
    bool StepPastRow();
    [[noreturn]] void LeaveLevel(const EDBClientError& e, bool abortsTransaction = false, bool endsBatch = false);
    void CheckDoomed(const TStatement& st, const TPlan* plan);
    void CloseCurrent();
    void DrainCurrent();
    void DropTemporaryTables();
    bool RunLiteralRows(const TStatement& st, dbclient_detail::TResult& header);
    std::shared_ptr<TRowsPlan> RowsPlanOf(const TStatement& st);
    TStatement* GeneralFormOf(const TStatement& st);
    TPlanPtr PlanOf(const TStatement& st);
    bool Condition(const TStatement& st);
    void PushList(const std::vector<TStatementPtr>& list, size_t from, size_t count);
    void LoopControl(bool breakLoop);

    // Binding and stepping (executor_binding.cpp).
    void Bind(sqlite3_stmt* stmt, const TSqlPart& part, const TStatement& st);
    // Position: the slot's place among its part's slots (a hint where its
    // parameter's value may stand; any other place is looked through).
    TValue SlotValue(const TSlot& slot, const TStatement& st, size_t position = SIZE_MAX);
    // The client's value of a parameter slot; raises when none was given.
    const TValue& ParamValue(const TSlot& slot, size_t position) const;
    TValue SessionValueOf(TSessionValue v);
    void StepAll(sqlite3_stmt* stmt);
    std::vector<TValue> EvaluateRow(const TStatement& st, const TPlan& plan);
    QList<TDBFieldDef> FieldsOf(const TPlan& plan) const;
    // The field types and engine types of the rows a result gives, and one value of its row.
    void SetColumnTypes(const TPlan& plan, const QList<TDBFieldDef>& fields);
    QVariant ColumnValue(sqlite3_stmt* stmt, int i) const;
    bool StartQuery(sqlite3_stmt* stmt, const TPlan& plan, dbclient_detail::TResult& header);

    // Statements (executor_statements.cpp).
    bool RunDml(const TStatement& st, const TPlan& plan, dbclient_detail::TResult& header);
    bool Affected(qint64 changes, dbclient_detail::TResult& header);
    void MoveKeys(const TStatement& st, const TPlan& plan, qint64& changes);
    void RunParts(const TStatement& st, const TPlan& plan, qint64& changes);
    void RunDdl(const TStatement& st, const TPlan& plan);
    bool RunSelectInto(const TStatement& st, const TPlan& plan, dbclient_detail::TResult& header);
    void RunAssign(const TStatement& st, const TPlan& plan);
    void RunOther(const TStatement& st, const TPlan& plan);
    void RunSetOption(const TStatement& st, const TPlan& plan);
    void RunTransaction(const TStatement& st);
    void RunDrop(const TStatement& st);
    void RunTruncate(const TStatement& st);
    void RunDbcc(const TStatement& st, const TPlan& plan);
    void SetIdentityInsert(const TNameParts& table, bool on);
    void DropIndex(const TNameParts& name, const TNameParts& onTable, bool ifExists);
    void DropTrigger(const TNameParts& name, bool ifExists);
    bool RunExec(const TStatement& st, const TPlan& plan, dbclient_detail::TResult& header);
    // sp_executesql (executor_dynamic.cpp): the text runs as a batch of its
    // own whose parameters are its first variables; OUTPUT ones are copied
    // back into the caller's variables when it has run.
    void RunExecuteSql(const TExec& exec, const TPlan& plan, const std::vector<TValue>& values);
    TCompiledBatchPtr CompileNestedBatch(const QString& text, const TBoundParams& params);
    void CopyNestedOutputs();
    void CheckNestedTranCount();
    void RunRaiserror(const TStatement& st, const TPlan& plan);
    void CheckIdentityInsert(const TPlan& plan);
    void InsertOutputRow(const TPlan& plan, sqlite3_stmt* row);
    void FireTriggers(const TPlan& plan, qint64 changes);
    void PrepareCapture(const TPlan& plan);
    // Runs Body as one statement: all of it or, on failure, none of it.
    void AsOneStatement(bool needed, const std::function<void()>& body);
    // Runs Body as an INSERT into the table: @@IDENTITY is this statement's.
    void AsInsert(const QString& schema, const QString& table, bool generatesIdentity, const std::function<void()>& body);

    IStandinSession& S;
    TCompiledBatchPtr FBatch;
    TBoundParams FParams;
    bool FDiscard;
    std::vector<TValue> FVariables;
    std::vector<TFrame> FFrames;
    qint64 FScopeIdentity = kNoIdentity;
    std::optional<EDBClientError> FPending;       // the first error of statements the batch went on after
    std::optional<EDBClientError> FCaught;        // the error a CATCH block handles
    sqlite3_stmt* FCurrent = nullptr;             // the query whose rows are read
    bool FHasRow = false;
    bool FCurrentOwned = false;
    QList<TFieldType> FTypes;
    std::vector<TSqlType> FColumnTypes;           // of the rows read: decimals are read by their type's scale
    QList<TDBFieldDef> FFields;
    qint64 FRowsRead = 0;
    qint64 FNow = 0;                              // GETDATE() of the running statement (ms since epoch)
    std::unique_ptr<TBatchRunner> FNested;        // EXEC ('...'): its results are this batch's
    int FNestedTranCount = 0;                     // @@TRANCOUNT when FNested began
    // sp_executesql's OUTPUT parameters: the nested batch's variable, this
    // batch's variable it goes to, and the parameter's type.
    struct TOutputCopy {
        size_t From = 0;
        size_t To = 0;
        TSqlType Type;
    };
    std::vector<TOutputCopy> FNestedOutputs;
    int FNestLevel = 0;
    QString FScopeName;                           // the trigger this batch is the body of
    QString FCaughtProcedure;                     // ERROR_PROCEDURE() of the error a CATCH block handles
    QString FPendingProcedure;                    // ... and of the first error the batch went on after
    bool FEndedByError = false;
    // Lists, not deques: an empty one costs nothing to make, and a runner
    // is made for every batch while few of them buffer rows.
    QList<QVariantList> FBuffered;                // OUTPUT rows of a data change
    // The result sets of the triggers the running data change fired: the
    // caller gets them before the change's own result, which waits here.
    struct TBufferedResult {
        dbclient_detail::TResult Header;
        QList<QVariantList> Rows;
    };
    QList<TBufferedResult> FTriggerResults;
    std::optional<TBufferedResult> FHeldResult;
    // The next of those results, if any is waiting.
    bool NextBufferedResult(dbclient_detail::TResult& header);
    bool FBufferedActive = false;
    bool FForceBatchAbort = false;                // THROW ends the batch whatever its number
    bool FFromRaiserror = false;                  // RAISERROR's error: XACT_ABORT does not widen it
    int FErrorAfterStatement = 0;                 // @@ERROR after a statement that succeeds (RAISERROR WITH SETERROR)
    bool FOwnRowsCollided = false;                // a data change's own SQLite statement failed on a unique key
    bool FOutermost = false;                      // the client's batch, not a trigger, procedure or EXEC inside it
    bool FDone = false;
    bool FEveryResult = false;                    // see IBatch::ReportEveryResult
    const TStatement* FRunning = nullptr;         // the statement run last, whose line an error names
    TDBErrors FMessages;                          // of the statement running, for the every-result walk
    int FLinePos = 0, FLine = 1;                  // LineOf's last position and its line
    // Trigger body context.
    QString FTriggerSchema, FTriggerTable, FInsertedTable, FDeletedTable;
    QStringList FUpdatedColumns;
    QStringList FTemporaryTables;                 // made by this scope (not the client's batch): dropped at its end
};

// Runs Body as one statement: all it changed, or on failure none of it
// (a savepoint; outside a transaction, a transaction of its own).
void AsOneStatement(IStandinSession& session, const std::function<void()>& body);

// Rows of text values loaded into a table as INSERTs of string literals load
// them (see EmbeddedLoadTextRows); -1 when the table takes statements only
// (executor_literal_rows.cpp).
qint64 LoadTextRows(IStandinSession& session, const QStringList& target, const QStringList& columns, int width,
                    const TLoadRowSource& next, const TTextLoadOptions& options);

// Named parameters of a client command, as the batch binds them.
TBoundParams BindClientParameters(const TDBParameters* params, bool named, const QStringList& positionalNames);

} // namespace kvx::standin
