#pragma once
// The connection of the embedded database (internal to connection/): one SQLite
// handle on the company file with the common file attached, the session
// state the compiler and the executor read, its transactions, identity
// values and table statistics. Its members are defined by concern:
// connection.cpp (opening, native statements, statistics), transactions.cpp
// (rollback, savepoints, table variables, write locks), identities.cpp
// (identity values and their counters); embedded_database.cpp holds what the
// rest of the system calls. The commit of a transaction that wrote both files
// is a unit of its own (cross_file_commit.h), which the connection owns.
#include "platform/dbclient_backend.h"
#include "platform/time_limits.h"
#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/compile/plan_cache.h"
#include "platform/sqlengine/embedded_database.h"
#include "platform/sqlengine/execute/executor.h"
#include "platform/sqlengine/execute/load_rows.h"
#include "platform/sqlengine/storage/commit_record.h"
#include "platform/sqlengine/storage/cross_file_commit.h"
#include "platform/sqlengine/storage/error_map.h"
#include "platform/sqlengine/storage/identity_reservations.h"
#include "platform/sqlengine/values/date_values.h"

#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kvx::standin {

using dbclient_detail::IBatch;
using dbclient_detail::TResult;

// Session ids as SQL Server gives them: smallints from 51 on (1 to 50 are
// the server's own), none held by two open connections of this process. A
// process starts its search at a place of its own, so that the connections
// of several processes on one database seldom share an id.
class TSpidPool {
public:
    int Take()
    {
        const std::lock_guard lock(FMutex);
        const int span = kLast - kFirst + 1;
        const int start = static_cast<int>(::getpid() % span);
        for (int k = 0; k < span; ++k) {
            const int spid = kFirst + (start + k) % span;
            if (!FUsed[static_cast<size_t>(spid)]) {
                FUsed[static_cast<size_t>(spid)] = true;
                return spid;
            }
        }
        RaiseCatalogued(17809, {span});
    }
    void Give(int spid)
    {
        const std::lock_guard lock(FMutex);
        if (spid >= kFirst && spid <= kLast)
            FUsed[static_cast<size_t>(spid)] = false;
    }

private:
    static constexpr int kFirst = 51, kLast = 32767;
    std::mutex FMutex;
    std::vector<bool> FUsed = std::vector<bool>(kLast + 1, false);
};

inline TSpidPool& SpidPool()
{
    static TSpidPool pool;
    return pool;
}

// A batch that has no statements to run (only white space or comments).
class TEmptyBatch final : public IBatch {
public:
    bool NextResult(TResult&) override { return false; }
    bool FetchRow(QVariantList&) override { return false; }
    bool MoreStatementsKnown() const override { return false; }
    void Finish() override {}
};

class TStandinBackend final : public dbclient_detail::IConnectionBackend, public IStandinSession, private ICommitConnection {
public:
    ~TStandinBackend() override { Close(); }

    void SetCommandTimeout(int seconds) override { FTimeoutSeconds = seconds; }
    void Open(const QString& cs, int) override;
    void Close() override
    {
        // A transaction left open ends as a rollback, whose identity values stay used.
        if (FDb && FState.TranCount > 0) {
            try {
                TranRollback(QString());
            } catch (const EDBClientError&) {
                // Closing the file rolls back what is left.
            }
        }
        FBatches.Clear();
        FRowsPlans.clear();
        FCatalog.reset();
        SpidPool().Give(std::exchange(FState.Spid, 0));
        FReservations.reset();
        FCommit.Close();
        ForgetKeptNative();
        if (FDb) {
            sqlite3_close_v2(FDb);
            FDb = nullptr;
        }
    }
    bool Connected() const override { return FDb != nullptr; }
    // SQLite lets another thread interrupt a running statement; it then
    // fails with SQLITE_INTERRUPT.
    void Interrupt() override
    {
        if (FDb)
            sqlite3_interrupt(FDb);
    }
    bool IsEmbedded() const override { return true; }
    TDataBaseType Dialect() const override { return TDataBaseType::dtMsSQL; }
    QString DBMSName() const override { return QStringLiteral("Microsoft SQL Server"); }

    std::unique_ptr<IBatch> Execute(const QString& sql, const TDBParameters* params, bool paramCheck, int timeout) override;
    const QString* SessionQueryInfo() const override { return FDb ? &FState.QueryInfo : nullptr; }

    int BeginTrans() override
    {
        TranBegin(QString());
        return FState.TranCount;
    }
    void CommitTrans() override { TranCommit(); }
    void RollbackTrans() override { TranRollback(QString()); }
    bool InTransaction() const override { return FState.TranCount > 0; }

    // --- IStandinSession
    sqlite3* Db() const override { return FDb; }
    TStandinState& State() override { return FState; }
    TCatalog& Catalog() override { return *FCatalog; }
    int Step(sqlite3_stmt* stmt) override
    {
        StartDeadline();
        int rc = sqlite3_step(stmt);
        FDeadline = 0;
        if (FReservationFailure && (rc == SQLITE_ROW || rc == SQLITE_DONE))
            rc = DropUnrecordedValues(stmt);
        FFailedStep = rc == SQLITE_ROW || rc == SQLITE_DONE ? nullptr : stmt;
        return rc;
    }
    sqlite3_stmt* Prepared(const TSqlPart& part) override
    {
        if (part.Stmt) {
            sqlite3_reset(part.Stmt);
            sqlite3_clear_bindings(part.Stmt);
            return part.Stmt;
        }
        sqlite3_stmt* stmt = nullptr;
        // SQLite codes a constant expression once and looks every new one up
        // among those coded before: a statement of many bound values (an OR
        // of thousands of comparisons) would prepare in quadratic time. Such
        // a statement is prepared without that step; its values are then
        // read where they are used, which costs little.
        constexpr size_t kManyValues = 2000;
        constexpr int kFactorOutConst = 0x0008;   // SQLite's optimization bit of that step
        const bool many = part.Slots.size() > kManyValues;
        if (many)
            sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, FDb, kFactorOutConst);
        const int rc = sqlite3_prepare_v3(FDb, part.Sql.constData(), static_cast<int>(part.Sql.size()), SQLITE_PREPARE_PERSISTENT,
                                          &stmt, nullptr);
        if (many)
            sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, FDb, 0);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            FFailedStep = nullptr;
            throw Error(rc);
        }
        part.Stmt = stmt;
        return stmt;
    }
    EDBClientError Error(int rc) override
    {
        EDBClientError e = MappedError(rc);
        AfterError(rc);
        return e;
    }
    // SQLite's failure Rc as SQL Server's error.
    EDBClientError MappedError(int rc) override
    {
        sqlite3_stmt* failed = std::exchange(FFailedStep, nullptr);
        if (auto own = std::exchange(FReservationFailure, std::nullopt))
            return *own;
        if (rc == SQLITE_CONSTRAINT_COMMITHOOK)
            if (auto vetoed = FCommit.TakeVetoError())
                return *vetoed;
        // Naming a broken foreign key runs the failed statement once more and
        // undoes it; what that run wrote to the identity values goes back too.
        const qint64 identity = FState.LastIdentity, scope = FScopeSlot ? *FScopeSlot : 0;
        const sqlite3_int64 rowid = FDb ? sqlite3_last_insert_rowid(FDb) : 0;
        EDBClientError e = DeadlockVictim(rc) ? CataloguedError(1205, {FState.Spid})
                                              : MapSqliteError(FDb, rc, *FCatalog, FState, failed);
        FState.LastIdentity = identity;
        if (FScopeSlot)
            *FScopeSlot = scope;
        if (FDb)
            sqlite3_set_last_insert_rowid(FDb, rowid);
        return e;
    }
    // What a failure of Rc leaves of the transaction and its identity values.
    void AfterError(int rc) override
    {
        if (FState.TranCount > 0 && !FTranPending && FDb && sqlite3_get_autocommit(FDb)) {
            TranEnded();   // the error ended the transaction
            KeepIdentities();
            ReleaseReservations();
        }
        // The failed statement was undone, and with it the identity values it took.
        const int primary = rc & 0xFF;
        if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED)
            KeepIdentities();
        if (primary == SQLITE_IOERR && FState.TranCount == 0 && FDb && sqlite3_get_autocommit(FDb))
            FCommit.SettleLogs();
    }
    void ExecNative(const QString& sql) override
    {
        FFailedStep = nullptr;
        char* err = nullptr;
        const int rc = sqlite3_exec(FDb, sql.toUtf8().constData(), nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc != SQLITE_OK)
            throw Error(rc);
    }
    qint64 ExecNative(const QString& sql, const QVariantList& values) override;
    sqlite3_stmt* KeptNative(const QString& sql, int& rc);
    void ForgetKeptNative();
    // A transaction begins in SQLite at its first write, each database file
    // locked for writing when the transaction first writes to it: readers and
    // the writers of other files go on, and the reads before the first write
    // see what is committed, as under READ COMMITTED. Its savepoint lets a
    // rollback keep the identity values used.
    void TranBegin(const QString& name) override
    {
        if (FState.TranCount == 0) {
            if (sqlite3_get_autocommit(FDb))
                FTranPending = true;
            FState.TranName = name.left(kTranNameLength);   // the names of nested BEGINs count for nothing
        }
        ++FState.TranCount;
    }
    void EnsureWriteTransaction() override
    {
        if (!FTranPending || FState.TranCount == 0)
            return;
        ExecNative(QStringLiteral("SAVEPOINT kvx_tran"));
        FTranSavepoint = true;
        FTranPending = false;
    }
    void TranCommit() override
    {
        if (FState.TranCount == 0)
            RaiseCatalogued(3902);
        // A COMMIT that failed but that the commit record completed has ended
        // the transaction as a successful one does (its failure may have
        // ended the count already).
        if (FState.TranCount == 1 && !sqlite3_get_autocommit(FDb))
            FCommit.Commit("COMMIT", true);
        FState.TranCount = std::max(FState.TranCount - 1, 0);
        if (FState.TranCount == 0) {
            FSchemaUncommitted = false;
            TranEnded();
            FIdentityTaken.clear();
            ReleaseReservations();
        }
        FState.Doomed = false;
    }
    // The values the transaction took are in the counters now.
    void ReleaseReservations()
    {
        FLastInsertTable.ReservedTo = std::numeric_limits<qint64>::min();
        if (FReservations)
            FReservations->Release();
    }
    // The database file of a schema, as the reservations name it (temp: none).
    QString FileOf(const QString& schema) const
    {
        if (schema == u"main")
            return (FState.CommonSchema == u"main" ? QStringLiteral("KOVARA") : FState.CompanyDatabase).toUpper() + QStringLiteral(".sqlite");
        return schema == u"KOVARA" ? QStringLiteral("KOVARA.sqlite") : QString();
    }
    // A value of an identity taken inside the user's transaction is
    // reserved; the reservation reaches the value returned.
    qint64 Reserve(const QString& schema, const QString& table, qint64 value, qint64 step)
    {
        if (!FReservations || !FTranSavepoint || FState.TranCount == 0)
            return value;
        if (const QString file = FileOf(schema); !file.isEmpty())
            return FReservations->Taken(file, table, value, step);
        return std::numeric_limits<qint64>::max();   // a temporary table's values end with the connection
    }
    void AdoptLeftIdentities(const QString& schema) override;
    // What the session keeps of a transaction goes with it.
    void TranEnded()
    {
        FAdoptedIn.clear();
        FState.CaptureReady.clear();   // a rollback takes the capture tables made in the transaction
        FState.TranCount = 0;
        FState.TranName.clear();
        FState.Doomed = false;
        FTranSavepoint = false;
        FTranPending = false;
        FSavepoints.clear();
        // The statements still running have no savepoint of their own now.
        std::fill(FStatements.begin(), FStatements.end(), -1);
    }
    void TranRollback(const QString& name) override;
    void RollbackNative(qsizetype savepoint);
    void OpenStatement() override
    {
        ExecNative(QStringLiteral("SAVEPOINT kvx_statement"));
        FStatements.push_back(FSavepoints.size());
    }
    void ReleaseStatement() override
    {
        const qsizetype opened = FStatements.empty() ? 0 : FStatements.back();
        if (!FStatements.empty())
            FStatements.pop_back();
        if (opened < 0 || sqlite3_get_autocommit(FDb))
            return;
        if (FTranSavepoint)
            ExecNative(QStringLiteral("RELEASE kvx_statement"));   // inside the transaction: a statement's end
        else
            FCommit.Commit("RELEASE kvx_statement", false);
        FSchemaUncommitted = FSchemaUncommitted && !sqlite3_get_autocommit(FDb);
    }
    void RollbackStatement() override
    {
        if (FStatements.empty() || FStatements.back() < 0 || sqlite3_get_autocommit(FDb)) {
            if (!FStatements.empty())
                FStatements.pop_back();
            return;
        }
        try {
            ExecNative(QStringLiteral("ROLLBACK TO kvx_statement"));
        } catch (...) {
            FStatements.pop_back();
            throw;
        }
        FState.CaptureReady.clear();   // the rollback may have taken the capture tables made in it
        KeepIdentities();
        ReleaseStatement();
        SchemaRolledBack();
    }
    TEmbeddedFailedCommit FailedCommit() const { return FCommit.FailedCommit(); }
    bool DeclareTableVariable(const QString& name, const void* owner, const void* declaration) override;
    void TableVariableDefined(const QString& name, const TPlan& plan) override;
    void EndTableVariables(const void* owner) override;
    // What a table variable holds, kept through a rollback.
    struct TKeptTable {
        QString Name;
        QList<QByteArray> Definition;   // the statements of its DECLARE: CREATE TABLE and its indexes
        std::vector<QVariantList> Meta, Rows;
        QVariant Sequence;
    };
    std::vector<TKeptTable> KeepTableVariables();
    void RestoreTableVariables(const std::vector<TKeptTable>& kept);
    std::vector<QVariantList> ReadRows(const QString& sql, const QVariantList& values);
    qint64 MeasuredRows(const QString& schema, const QString& table);
    void TranSave(const QString& name) override
    {
        EnsureWriteTransaction();
        if (FState.TranCount == 0)
            RaiseCatalogued(628);
        // SQLite's savepoint names ignore case; each savepoint has one of its own.
        ExecNative(QStringLiteral("SAVEPOINT kvx_save_%1").arg(FSavepoints.size() + 1));
        FSavepoints << name.left(kTranNameLength);
    }
    void SchemaChanged() override
    {
        ++FEpoch;
        FCatalog->Forget();
        FIdentityTables.clear();   // a table of the same name may now have an identity, or none
        FIdentitySteps.clear();
        FLastInsertTable = TLastInsertTable();
        FStatistics.clear();
        FLastStatistics = TLastStatistics();
        FSchemaUncommitted = !sqlite3_get_autocommit(FDb);
    }
    // A rollback that undoes a schema change: statements compiled against
    // the schema it undid are compiled again.
    void SchemaRolledBack()
    {
        if (FSchemaUncommitted)
            SchemaChanged();
    }
    void KeepIdentities() override;
    // SQLite does not wait for a write lock while the transaction holds a
    // read of that file, and a transaction that read before another
    // connection committed cannot write it any more: waiting could not end
    // either, so one side gives way.
    bool DeadlockVictim(int rc) const
    {
        if (rc == SQLITE_BUSY_SNAPSHOT || sqlite3_extended_errcode(FDb) == SQLITE_BUSY_SNAPSHOT)
            return true;
        if ((rc & 0xFF) != SQLITE_BUSY)
            return false;
        for (const char* schema : {"main", "KOVARA", "temp"})
            if (sqlite3_txn_state(FDb, schema) == SQLITE_TXN_READ)
                return true;
        return false;
    }
    void StatementDone() override
    {
        if (!FIdentityTaken.isEmpty() && FState.TranCount == 0 && sqlite3_get_autocommit(FDb)) {
            if (FReservations && FReservations->Held()) {
                KeepIdentities();   // the counters past what an adopted reservation held, for good
                ReleaseReservations();
            }
            FIdentityTaken.clear();
        }
    }
    int TakeWriteLock(const QString& schema, qint64 timeoutMs) override;
    void IdentityUsedByFailure(const QString& schema, const QString& table) override;
    void IdentityGiven(const QString& schema, const QString& table) override;
    void RowsChanged(const QString& schema, const QString& table, qint64 rows) override;
    void ForgetIdentity(const QString& schema, const QString& table) override
    {
        FIdentityTaken.remove(schema.toUtf8() + '.' + table.toUtf8());
        FIdentitySteps.remove(schema.toUtf8() + '.' + table.toUtf8());
    }
    int SchemaEpoch() const override { return FEpoch; }
    TCompiledBatchPtr CompileBatch(const QString& text, bool named, const TBoundParams& params) override
    {
        return FBatches.Get(text, named, params, *FCatalog, FEpoch, FState.RowCount > 0, FState.IdentityInsertTable);
    }
    TCompiledBatchPtr TriggerBody(const QString& definition, int depth) override
    {
        return FBatches.GetTriggerBody(definition, depth);
    }
    void SetScopeIdentity(qint64* slot) override { FScopeSlot = slot; }
    qint64* ScopeIdentity() const override { return FScopeSlot; }
    int TriggerDepth() const override { return FTriggerDepth; }
    void SetTriggerDepth(int depth) override { FTriggerDepth = depth; }
    std::shared_ptr<TRowsPlan>& RowsPlan(const QString& key) override
    {
        if (FRowsPlans.size() > 256 && !FRowsPlans.contains(key))
            FRowsPlans.clear();
        return FRowsPlans[key];
    }

    // The order date literals are read in, from a SET DATEFORMAT order (MDY,
    // DMY ...) or a date format text of the session ("dd.mm.yyyy").
    void SetDateFormat(const QString& format)
    {
        if (format.trimmed().isEmpty())
            return;   // nothing known: the order stays
        const QString upper = format.trimmed().toUpper();
        const QString order = IsDateOrder(upper) ? upper : DateOrderOfFormat(format);
        if (order.isEmpty())
            RaiseCatalogued(2741, {format});
        FState.DateOrder = order;
    }

    const TBatchCache& Batches() const { return FBatches; }

    qint64 LoadTextRows(const QStringList& target, const QStringList& columns, int width, const TLoadRowSource& next,
                        const TTextLoadOptions& options)
    {
        NoticeOtherConnections();
        // The load is a scope of its own: its rows' identities go to @@IDENTITY
        // and to no batch's SCOPE_IDENTITY() (a batch that ran before may be gone).
        qint64 scope = 0;
        FScopeSlot = &scope;
        const auto leave = qScopeGuard([this] { FScopeSlot = nullptr; });
        return standin::LoadTextRows(*this, target, columns, width, next, options);
    }

private:
    // --- ICommitConnection
    int ExecEnding(const char* Sql) override
    {
        FFailedStep = nullptr;
        return sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr);
    }
    int LockWaitMs() const override { return FState.LockTimeoutMs >= 0 ? FState.LockTimeoutMs : std::max(FTimeoutSeconds, 1) * 1000; }

    int DropUnrecordedValues(sqlite3_stmt* stmt);

    // A lock is waited for as long as the session's SET LOCK_TIMEOUT says,
    // else the statement's time-out, else 600 s. A time-out of more seconds
    // than an int of milliseconds holds (about 24.8 days) waits that long:
    // wrapped round, it would not wait at all.
    void SetTimeout(int seconds)
    {
        FTimeoutSeconds = seconds;
        constexpr int kWithoutTimeoutMs = 600000;
        const int busy = FState.LockTimeoutMs >= 0 ? FState.LockTimeoutMs
                                                   : (seconds > 0 ? TimeoutMilliseconds(seconds) : kWithoutTimeoutMs);
        sqlite3_busy_timeout(FDb, busy);
    }
    // Another connection may have changed the schema since this one last
    // looked: only a commit of another connection changes the data version,
    // and only then the schema version is read.
    void NoticeOtherConnections()
    {
        for (int i = 0; i < 2; ++i) {
            const char* schema = i == 0 ? "main" : "KOVARA";
            if (i == 1 && FState.CommonSchema != u"KOVARA")
                continue;
            unsigned int version = 0;
            if (sqlite3_file_control(FDb, schema, SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK || version == FDataVersion[i])
                continue;
            FDataVersion[i] = version;
            sqlite3_stmt* stmt = nullptr;
            const QByteArray sql = QByteArray("PRAGMA ") + schema + ".schema_version";
            int schemaVersion = -1;
            if (sqlite3_prepare_v2(FDb, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
                schemaVersion = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
            if (schemaVersion != FSchemaVersion[i]) {
                FSchemaVersion[i] = schemaVersion;
                SchemaChanged();
            }
        }
    }
    static void RowChanged(void* self, int op, const char* db, const char* table, sqlite3_int64 rowid);
    static void IdentityNext(sqlite3_context* ctx, int argc, sqlite3_value** argv);
    static void IdentityGivenValue(sqlite3_context* ctx, int argc, sqlite3_value** argv);
    // A row of a counted identity took this value (its row id is not the value).
    void IdentityTaken(qint64 value)
    {
        FState.LastIdentity = value;
        if (FScopeSlot)
            *FScopeSlot = value;
    }
    // Hands out the counted identity value, written to the counter inside the statement.
    void TakeCounted(const QByteArray& key, qint64 step, qint64 value);
    bool KeepCounted(const QByteArray& key, qint64 value);
    static int Progress(void* self)
    {
        auto* b = static_cast<TStandinBackend*>(self);
        return (b->FDeadline > 0 && b->FClock.elapsed() > b->FDeadline) ? 1 : 0;
    }
    void StartDeadline()
    {
        if (!FClock.isValid())
            FClock.start();
        FDeadline = FTimeoutSeconds > 0 ? FClock.elapsed() + qint64(FTimeoutSeconds) * 1000 : 0;
    }

    sqlite3* FDb = nullptr;
    TStandinState FState;
    std::unique_ptr<TCatalog> FCatalog;
    std::unique_ptr<TIdentityReservations> FReservations;
    QStringList FAdoptedIn;                      // schemas whose left reservations this transaction took over
    TBatchCache FBatches;
    QHash<QString, std::shared_ptr<TRowsPlan>> FRowsPlans;
    QHash<QString, sqlite3_stmt*> FKeptNative;   // by text: see KeptNative
    QHash<QByteArray, bool> FIdentityTables;
    struct TLastInsertTable {
        bool Known = false;
        bool Identity = false;
        QByteArray Db, Table, Key;
        qint64 ReservedTo = std::numeric_limits<qint64>::min();   // this transaction's reservation of the table reaches that far
    };
    TLastInsertTable FLastInsertTable;        // forgotten with FIdentityTables
    QHash<QByteArray, qint64> FIdentityTaken;   // "db.table": the highest identity handed out (a counted one: the last), not yet known committed
    QHash<QString, std::pair<const void*, const void*>> FTableVariables;   // upper-case name: the batch and its DECLARE
    QHash<QString, QList<QByteArray>> FTableVariableDefinitions;           // upper-case name: the statements of its DECLARE
    QHash<QByteArray, qint64> FIdentitySteps;   // "db.table": increment of an identity the engine counts (last value in FIdentityTaken)
    // What the connection knows of a table's statistics ("db.table").
    struct TTableStatistics {
        bool Looked = false;     // sqlite_stat1 read once
        bool Measured = false;   // it holds the table
        qint64 Rows = 0;         // the rows it counted
        qint64 Changed = 0;      // rows changed since
    };
    QHash<QByteArray, TTableStatistics> FStatistics;
    // The table whose statistics a statement counted last, as it was named:
    // rows written one statement at a time find its entry without a key.
    // Only RowsChanged adds entries, and it sets this again when it does.
    struct TLastStatistics {
        QString Schema, Table;
        TTableStatistics* Stats = nullptr;
    };
    TLastStatistics FLastStatistics;
    bool FKeepingIdentities = false;
    bool FTranSavepoint = false;                // the open transaction began at savepoint kvx_tran
    bool FTranPending = false;                  // BEGIN TRAN ran, SQLite's transaction begins at the first write
    int FUserVersion[2] = {0, 0};               // of main and KOVARA, as opened: the no-change write of a lock
    QStringList FSavepoints;                    // SAVE TRAN names, oldest first: savepoint kvx_save_<n> is the n-th
    // The savepoints kvx_statement of the statements running, oldest first:
    // how many SAVE TRAN savepoints there were when each was made (-1: the
    // transaction that held it has ended).
    std::vector<qsizetype> FStatements;
    bool FSchemaUncommitted = false;            // a schema change inside the open SQLite transaction
    qint64* FScopeSlot = nullptr;
    int FTriggerDepth = 0;
    int FEpoch = 1;
    unsigned int FDataVersion[2] = {0, 0};
    int FSchemaVersion[2] = {-1, -1};
    QElapsedTimer FClock;
    qint64 FDeadline = 0;
    sqlite3_stmt* FFailedStep = nullptr;   // the statement whose last step failed, until Error() reads it
    int FTimeoutSeconds = 30;
    TCrossFileCommit FCommit{*this};   // the commit of a transaction that wrote both files
    std::optional<EDBClientError> FReservationFailure;   // a value taken that could not be recorded
};

} // namespace kvx::standin
