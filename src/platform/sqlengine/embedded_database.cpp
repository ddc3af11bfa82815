#include "platform/sqlengine/embedded_database.h"

#include "platform/dbclient_backend.h"
#include "platform/dbclient_sqlite.h"
#include "platform/sqlengine/plan_cache.h"
#include "platform/sqlengine/collation.h"
#include "platform/sqlengine/decimal_upgrade.h"
#include "platform/sqlengine/error_map.h"
#include "platform/sqlengine/errors.h"
#include "platform/sqlengine/identity_reservations.h"
#include "platform/sqlengine/storage_errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace kvx {

using dbclient_detail::IBatch;
using dbclient_detail::TResult;
using namespace standin;

QString EmbeddedConnectionString(const QString& dataDir, const QString& database, bool create)
{
    return QStringLiteral("Driver=KovaraEmbedded;DataDir={%1};Database=%2").arg(dataDir, database) +
           (create ? QStringLiteral(";Create=1") : QString());
}

void CheckEmbeddedDatabaseName(const QString& name)
{
    static const QRegularExpression ok(QStringLiteral("^[\\p{L}\\p{N}_][\\p{L}\\p{N}_ \\-]*$"));
    if (name.size() > 128 || !ok.match(name).hasMatch())
        throw EDBClientError(TDBErrors{TDBError{QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed.").arg(name),
                                                SqlServerErrorSource, QStringLiteral("42000"), 4060}});
}

namespace {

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
        throw EDBClientError(TDBErrors{TDBError{QStringLiteral("Could not connect because the maximum number of '%1' user "
                                                               "connections has already been reached.").arg(span),
                                                SqlServerErrorSource, QStringLiteral("08004"), 17809}});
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

TSpidPool& SpidPool()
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

class TStandinBackend final : public dbclient_detail::IConnectionBackend, public IStandinSession {
public:
    ~TStandinBackend() override { Close(); }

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
        const int rc = sqlite3_step(stmt);
        FDeadline = 0;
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
        // Naming a broken foreign key runs the failed statement once more and
        // undoes it; what that run wrote to the identity values goes back too.
        sqlite3_stmt* failed = std::exchange(FFailedStep, nullptr);
        const qint64 identity = FState.LastIdentity, scope = FScopeSlot ? *FScopeSlot : 0;
        const sqlite3_int64 rowid = FDb ? sqlite3_last_insert_rowid(FDb) : 0;
        EDBClientError e = DeadlockVictim(rc) ? ServerError(1205, QStringLiteral("40001"), DeadlockText())
                                              : MapSqliteError(FDb, rc, *FCatalog, FState, failed);
        FState.LastIdentity = identity;
        if (FScopeSlot)
            *FScopeSlot = scope;
        if (FDb)
            sqlite3_set_last_insert_rowid(FDb, rowid);
        if (FState.TranCount > 0 && !FTranPending && FDb && sqlite3_get_autocommit(FDb)) {
            TranEnded();   // the error ended the transaction
            KeepIdentities();
            ReleaseReservations();
        }
        // The failed statement was undone, and with it the identity values it took.
        const int primary = rc & 0xFF;
        if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED)
            KeepIdentities();
        return e;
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
            throw ServerError(3902, QStringLiteral("25000"),
                              QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."));
        // A COMMIT that failed but committed every file it wrote has ended
        // the transaction as a successful one does.
        if (FState.TranCount == 1 && !sqlite3_get_autocommit(FDb) && CommitFiles())
            FState.TranCount = 1;
        --FState.TranCount;
        if (FState.TranCount == 0) {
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
    }
    void TranRollback(const QString& name) override;
    void RollbackNative(qsizetype savepoint);
    bool CommitFiles();
    void MarkCommit(const QByteArray& Schema, const QString& Mark);
    TEmbeddedFailedCommit FailedCommit() const { return FFailedCommit; }
    bool DeclareTableVariable(const QString& name, const void* owner, const void* declaration) override;
    void EndTableVariables(const void* owner) override;
    // What a table variable holds, kept through a rollback.
    struct TKeptTable {
        QString Name;
        QStringList Definition;   // CREATE TABLE and its indexes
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
            throw ServerError(628, QStringLiteral("25000"),
                              QStringLiteral("Cannot issue SAVE TRANSACTION when there is no active transaction."));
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
    QString DeadlockText() const
    {
        return QStringLiteral("Transaction (Process ID %1) was deadlocked on lock resources with another process and has been "
                              "chosen as the deadlock victim. Rerun the transaction.").arg(FState.Spid);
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
            throw ServerError(2741, QStringLiteral("42000"), QStringLiteral("SET DATEFORMAT date order '%1' is invalid.").arg(format));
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
    void SetTimeout(int seconds)
    {
        FTimeoutSeconds = seconds;
        const int busy = FState.LockTimeoutMs >= 0 ? FState.LockTimeoutMs : (seconds > 0 ? seconds * 1000 : 600000);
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
    QHash<QByteArray, qint64> FIdentitySteps;   // "db.table": increment of an identity the engine counts (last value in FIdentityTaken)
    // What the connection knows of a table's statistics ("db.table").
    struct TTableStatistics {
        bool Looked = false;     // sqlite_stat1 read once
        bool Measured = false;   // it holds the table
        qint64 Rows = 0;         // the rows it counted
        qint64 Changed = 0;      // rows changed since
    };
    QHash<QByteArray, TTableStatistics> FStatistics;
    bool FKeepingIdentities = false;
    bool FTranSavepoint = false;                // the open transaction began at savepoint kvx_tran
    bool FTranPending = false;                  // BEGIN TRAN ran, SQLite's transaction begins at the first write
    int FUserVersion[2] = {0, 0};               // of main and KOVARA, as opened: the no-change write of a lock
    QStringList FSavepoints;                    // SAVE TRAN names, oldest first: savepoint kvx_save_<n> is the n-th
    qint64* FScopeSlot = nullptr;
    int FTriggerDepth = 0;
    int FEpoch = 1;
    unsigned int FDataVersion[2] = {0, 0};
    int FSchemaVersion[2] = {-1, -1};
    QElapsedTimer FClock;
    qint64 FDeadline = 0;
    sqlite3_stmt* FFailedStep = nullptr;   // the statement whose last step failed, until Error() reads it
    TEmbeddedFailedCommit FFailedCommit;   // of the last COMMIT, when it failed
    int FTimeoutSeconds = 30;
};

void TStandinBackend::Open(const QString& cs, int)
{
    const auto keys = dbclient_detail::ParseConnectionString(cs);
    const QString dir = keys.value(QStringLiteral("DATADIR"));
    const QString database = keys.value(QStringLiteral("DATABASE"));
    if (dir.isEmpty())
        throw EDBClientError::ClientError(QStringLiteral("The connection string names no DataDir."), QStringLiteral("08001"));
    CheckEmbeddedDatabaseName(database);
    const bool create = keys.value(QStringLiteral("CREATE")) == u"1";
    if (create && !QDir().mkpath(dir))
        throw ServerError(4060, QStringLiteral("42000"), QStringLiteral("Cannot create the data folder \"%1\".").arg(dir));
    FState.DataDir = dir;
    FState.CompanyDatabase = database;
    const bool commonOnly = database.compare(QStringLiteral("KOVARA"), Qt::CaseInsensitive) == 0;
    FState.CommonSchema = commonOnly ? QStringLiteral("main") : QStringLiteral("KOVARA");
    if (const QString format = keys.value(QStringLiteral("DATEFORMAT")); !format.isEmpty())
        SetDateFormat(format);
    FState.HostName = QHostInfo::localHostName();
    FState.HostProcess = static_cast<qint64>(::getpid());
    FState.AppName = keys.value(QStringLiteral("APP"), keys.value(QStringLiteral("APPLICATION NAME")));
    SpidPool().Give(std::exchange(FState.Spid, 0));
    FState.Spid = SpidPool().Take();
    // A database that does not exist is an error at once: a mistyped name
    // must not leave an empty database behind.
    const QString file = QDir(dir).filePath(database + QStringLiteral(".sqlite"));
    const QString common = QDir(dir).filePath(QStringLiteral("KOVARA.sqlite"));
    // Nor is a file that is empty or no database made into one: SQLite
    // would write a new database into it at the first statement.
    if (!create)
        for (const auto& [name, path] : {std::pair{database, file}, std::pair{QStringLiteral("KOVARA"), common}}) {
            if (!QFileInfo(path).isFile())
                throw ServerError(4060, QStringLiteral("42000"),
                                  QStringLiteral("Cannot open database \"%1\" requested by the login: database not found (%2). "
                                                 "The login failed.").arg(name, QDir::toNativeSeparators(path)));
            if (auto unusable = UnusableDatabaseFile(name, path))
                throw *unusable;
        }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        const int error = db ? sqlite3_system_errno(db) : 0;
        sqlite3_close_v2(db);
        if (auto storage = OpenFailure(database, file, error, msg))
            throw *storage;
        throw ServerError(4060, QStringLiteral("42000"),
                          QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed. (%2)").arg(database, msg));
    }
    FDb = db;
    FCatalog = std::make_unique<TCatalog>(FDb, database, FState.CommonSchema);
    FReservations = std::make_unique<TIdentityReservations>(dir);
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_progress_handler(FDb, 1000, &TStandinBackend::Progress, this);
    RegisterStandinFunctions(FDb, &FState);
    sqlite3_update_hook(FDb, &TStandinBackend::RowChanged, this);
    sqlite3_create_function_v2(FDb, "KVX_IDENTITY_NEXT", 7, SQLITE_UTF8, this, &TStandinBackend::IdentityNext, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(FDb, "KVX_IDENTITY_GIVEN", 1, SQLITE_UTF8, this, &TStandinBackend::IdentityGivenValue, nullptr, nullptr,
                               nullptr);
    // Wait for other connections' locks from the very first statement:
    // switching to WAL and attaching the common database need them too.
    sqlite3_busy_timeout(FDb, 30000);
    try {
        // A new database file takes pages of 16 KB; a file made earlier keeps
        // its own. A transaction's every read that misses the cache searches
        // the write-ahead log's index, one block per 4,096 pages written, so a
        // large page means a quarter of the reads, a quarter of the log's
        // entries to search, and fewer levels in a large table's tree. It
        // must be set before the file's first page is written, which the
        // switch to WAL does.
        const QString pageSize = QString::number(kNewDatabasePageSize);
        ExecNative(QStringLiteral("PRAGMA page_size=") + pageSize);
        ExecNative(QStringLiteral("PRAGMA journal_mode=WAL"));
        ExecNative(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // A deleted row's bytes are zeroed in the page that held it, which is
        // written anyway; a page freed whole is left as it is until it is used
        // again. Some builds of SQLite zero freed pages too, which writes
        // every page of an emptied table or a dropped index through the log
        // once more: seconds for a large work table, emptied at every run.
        // Set here, the attached common database takes it too.
        ExecNative(QStringLiteral("PRAGMA secure_delete=FAST"));
        ExecNative(QStringLiteral("PRAGMA foreign_keys=ON"));
        // Statistics from a sample of each index: enough to tell a small
        // table from a big one, in about a millisecond whatever the size.
        ExecNative(QStringLiteral("PRAGMA analysis_limit=1000"));
        if (!commonOnly) {
            ExecNative(QStringLiteral("ATTACH DATABASE ?1 AS KOVARA"), {common});
            ExecNative(QStringLiteral("PRAGMA KOVARA.page_size=") + pageSize);
            ExecNative(QStringLiteral("PRAGMA KOVARA.journal_mode=WAL"));
            ExecNative(QStringLiteral("PRAGMA KOVARA.synchronous=NORMAL"));
        }
        for (const char* schema : {"main", "KOVARA"})
            if ((!commonOnly || qstrcmp(schema, "main") == 0) &&
                (ReorderOlderIndexes(FDb, QLatin1String(schema)) != SQLITE_OK ||
                 ConvertOlderDecimals(FDb, *FCatalog, FState, QLatin1String(schema)) != SQLITE_OK))
                throw Error(sqlite3_errcode(FDb));
    } catch (...) {
        Close();
        throw;
    }
    for (int i = 0; i < (commonOnly ? 1 : 2); ++i) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(FDb, i == 0 ? "PRAGMA main.user_version" : "PRAGMA KOVARA.user_version", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW)
            FUserVersion[i] = sqlite3_column_int(q, 0);
        sqlite3_finalize(q);
    }
    NoticeOtherConnections();
}

// The statements of the engine's own bookkeeping (identity counters,
// KVX_META) run again and again, an identity counted row by row: they are
// prepared once. One still running (a nested use) is not shared.
sqlite3_stmt* TStandinBackend::KeptNative(const QString& sql, int& rc)
{
    rc = SQLITE_OK;
    if (sqlite3_stmt* kept = FKeptNative.value(sql); kept && !sqlite3_stmt_busy(kept)) {
        sqlite3_clear_bindings(kept);
        return kept;
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray u = sql.toUtf8();
    rc = sqlite3_prepare_v3(FDb, u.constData(), static_cast<int>(u.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (FKeptNative.contains(sql))
        return stmt;   // the kept one is running: this one is finalized after use
    if (FKeptNative.size() >= 64)
        ForgetKeptNative();
    FKeptNative.insert(sql, stmt);
    return stmt;
}

void TStandinBackend::ForgetKeptNative()
{
    for (sqlite3_stmt* stmt : std::as_const(FKeptNative))
        sqlite3_finalize(stmt);
    FKeptNative.clear();
}

qint64 TStandinBackend::ExecNative(const QString& sql, const QVariantList& values)
{
    int rc = SQLITE_OK;
    sqlite3_stmt* stmt = KeptNative(sql, rc);
    if (!stmt) {
        FFailedStep = nullptr;
        throw Error(rc);
    }
    const bool kept = FKeptNative.value(sql) == stmt;
    const auto done = qScopeGuard([&] { kept ? static_cast<void>(sqlite3_reset(stmt)) : static_cast<void>(sqlite3_finalize(stmt)); });
    for (int k = 1; k <= sqlite3_bind_parameter_count(stmt); ++k)
        if (k - 1 < values.size())
            sqlite_detail::BindValue(stmt, k, values[k - 1]);
    while ((rc = Step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw Error(rc);
    return sqlite3_changes64(FDb);
}

// Table variables are not part of the transaction: what they hold (and the
// table itself, when the transaction declared it) outlives a rollback.
void TStandinBackend::TranRollback(const QString& name)
{
    if (FState.TranCount == 0)
        throw ServerError(3903, QStringLiteral("25000"),
                          QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."));
    // The latest savepoint of the name, else the transaction of that name;
    // an inner BEGIN's name is neither.
    const QString key = name.left(kTranNameLength);
    const qsizetype savepoint = name.isEmpty() ? -1 : FSavepoints.lastIndexOf(key);
    if (!name.isEmpty() && savepoint < 0 && key != FState.TranName)
        throw ServerError(6401, QStringLiteral("25000"),
                          QStringLiteral("Cannot roll back %1. No transaction or savepoint of that name was found.").arg(name));
    if (FTableVariables.isEmpty())
        return RollbackNative(savepoint);
    const std::vector<TKeptTable> kept = KeepTableVariables();
    RollbackNative(savepoint);
    RestoreTableVariables(kept);
}

std::vector<QVariantList> TStandinBackend::ReadRows(const QString& sql, const QVariantList& values)
{
    std::vector<QVariantList> rows;
    sqlite3_stmt* q = nullptr;
    const QByteArray u = sql.toUtf8();
    if (sqlite3_prepare_v2(FDb, u.constData(), static_cast<int>(u.size()), &q, nullptr) != SQLITE_OK) {
        sqlite3_finalize(q);
        return rows;
    }
    for (int k = 0; k < values.size(); ++k)
        sqlite_detail::BindValue(q, k + 1, values[k]);
    while (sqlite3_step(q) == SQLITE_ROW) {
        QVariantList row;
        for (int c = 0; c < sqlite3_column_count(q); ++c) {
            switch (sqlite3_column_type(q, c)) {
            case SQLITE_INTEGER: row << QVariant(static_cast<qlonglong>(sqlite3_column_int64(q, c))); break;
            case SQLITE_FLOAT: row << QVariant(sqlite3_column_double(q, c)); break;
            case SQLITE_TEXT:
                row << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, c)), sqlite3_column_bytes(q, c)));
                break;
            case SQLITE_BLOB:
                row << QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(q, c)), sqlite3_column_bytes(q, c)));
                break;
            default: row << QVariant(); break;
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(q);
    return rows;
}

std::vector<TStandinBackend::TKeptTable> TStandinBackend::KeepTableVariables()
{
    std::vector<TKeptTable> kept;
    for (auto it = FTableVariables.cbegin(); it != FTableVariables.cend(); ++it) {
        TKeptTable t;
        const auto definition = ReadRows(QStringLiteral("SELECT name, sql FROM temp.sqlite_master WHERE tbl_name = ?1 COLLATE %1 "
                                                        "AND sql IS NOT NULL ORDER BY type DESC").arg(QLatin1String(NameCollationSql())), {it.key()});
        if (definition.empty())
            continue;
        t.Name = definition.front().value(0).toString();
        for (const QVariantList& d : definition)
            t.Definition << d.value(1).toString();
        t.Meta = ReadRows(QStringLiteral("SELECT OBJECT, KIND, NAME, VALUE FROM temp.KVX_META WHERE OBJECT = ?1 COLLATE %1").arg(QLatin1String(NameCollationSql())),
                          {t.Name});
        const auto seq = ReadRows(QStringLiteral("SELECT seq FROM temp.sqlite_sequence WHERE name = ?1"), {t.Name});
        if (!seq.empty())
            t.Sequence = seq.front().value(0);
        t.Rows = ReadRows(QStringLiteral("SELECT * FROM temp.") + QuoteIdent(t.Name), {});
        kept.push_back(std::move(t));
    }
    return kept;
}

void TStandinBackend::RestoreTableVariables(const std::vector<TKeptTable>& kept)
{
    bool schema = false;
    for (const TKeptTable& t : kept) {
        const QString table = QStringLiteral("temp.") + QuoteIdent(t.Name);
        if (ReadRows(QStringLiteral("SELECT 1 FROM temp.sqlite_master WHERE name = ?1"), {t.Name}).empty()) {
            SchemaChanged();
            for (const QString& ddl : t.Definition)
                ExecNative(QString(ddl).replace(QRegularExpression(QStringLiteral("^CREATE (UNIQUE )?(TABLE|INDEX) ")),
                                                QStringLiteral("CREATE \\1\\2 temp.")));
            schema = true;
        }
        FCatalog->EnsureMeta(QStringLiteral("temp"));
        ExecNative(QStringLiteral("DELETE FROM temp.KVX_META WHERE OBJECT = ?1 COLLATE %1").arg(QLatin1String(NameCollationSql())), {t.Name});
        for (const QVariantList& m : t.Meta)
            ExecNative(QStringLiteral("INSERT INTO temp.KVX_META (OBJECT, KIND, NAME, VALUE) VALUES (?1, ?2, ?3, ?4)"), m);
        ExecNative(QStringLiteral("DELETE FROM ") + table);
        if (!t.Rows.empty()) {
            QStringList marks;
            for (qsizetype i = 0; i < t.Rows.front().size(); ++i)
                marks << QStringLiteral("?%1").arg(i + 1);
            const QString insert = QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(table, marks.join(u','));
            for (const QVariantList& row : t.Rows)
                ExecNative(insert, row);
        }
        if (t.Sequence.isValid() &&
            ExecNative(QStringLiteral("UPDATE temp.sqlite_sequence SET seq = ?1 WHERE name = ?2"), {t.Sequence, t.Name}) == 0)
            ExecNative(QStringLiteral("INSERT INTO temp.sqlite_sequence (name, seq) VALUES (?2, ?1)"), {t.Sequence, t.Name});
    }
    if (schema)
        SchemaChanged();
}

bool TStandinBackend::DeclareTableVariable(const QString& name, const void* owner, const void* declaration)
{
    const QString key = name.toUpper();
    const auto it = FTableVariables.constFind(key);
    if (it != FTableVariables.cend()) {
        if (it.value() == std::pair{owner, declaration})
            return false;
        if (it.value().first == owner)
            RaiseServerError(134, "42000", QStringLiteral("The variable name '%1' has already been declared. Variable names must be "
                                                          "unique within a query batch or stored procedure.").arg(name));
        RefuseForm(QStringLiteral("a table variable named as one of the calling batch (%1)").arg(name));
    }
    // A table left by a batch whose drop a rollback undid.
    if (!ReadRows(QStringLiteral("SELECT 1 FROM temp.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE %1").arg(QLatin1String(NameCollationSql())), {name})
             .empty()) {
        ExecNative(QStringLiteral("DROP TABLE temp.") + QuoteIdent(name));
        FCatalog->DropMeta(QStringLiteral("temp"), name);
        SchemaChanged();
    }
    FTableVariables.insert(key, std::pair{owner, declaration});
    return true;
}

void TStandinBackend::EndTableVariables(const void* owner)
{
    for (auto it = FTableVariables.begin(); it != FTableVariables.end();) {
        if (it.value().first != owner) {
            ++it;
            continue;
        }
        const QString name = it.key();
        it = FTableVariables.erase(it);
        try {
            const auto found = ReadRows(QStringLiteral("SELECT name FROM temp.sqlite_master WHERE type = 'table' AND name = ?1 "
                                                       "COLLATE %1").arg(QLatin1String(NameCollationSql())), {name});
            if (found.empty())
                continue;
            ExecNative(QStringLiteral("DROP TABLE temp.") + QuoteIdent(found.front().value(0).toString()));
            FCatalog->DropMeta(QStringLiteral("temp"), found.front().value(0).toString());
            ForgetIdentity(QStringLiteral("temp"), found.front().value(0).toString());
            SchemaChanged();
        } catch (const EDBClientError&) {
            // The next declaration of the name drops what is left.
        }
    }
}

// Back to the savepoint of that place in FSavepoints (it stays, the later
// ones go), or with -1 the whole transaction.
void TStandinBackend::RollbackNative(qsizetype savepoint)
{
    if (savepoint >= 0) {
        ExecNative(QStringLiteral("ROLLBACK TO kvx_save_%1").arg(savepoint + 1));
        FState.CaptureReady.clear();
        FSavepoints.resize(savepoint + 1);
        KeepIdentities();
        return;
    }
    const bool atSavepoint = FTranSavepoint;
    TranEnded();
    if (sqlite3_get_autocommit(FDb)) {
        ReleaseReservations();
        return;
    }
    if (atSavepoint && !FIdentityTaken.isEmpty()) {
        // Undo the work but write the identity values back before the lock
        // goes, so that no other connection takes them in between.
        try {
            ExecNative(QStringLiteral("ROLLBACK TO kvx_tran"));
            KeepIdentities();
            ExecNative(QStringLiteral("COMMIT"));
            FIdentityTaken.clear();
            ReleaseReservations();
            return;
        } catch (const EDBClientError&) {
            // The plain rollback below ends it.
        }
    }
    if (!sqlite3_get_autocommit(FDb))
        ExecNative(QStringLiteral("ROLLBACK"));
    KeepIdentities();
    ReleaseReservations();
}

// The files a transaction wrote commit one after the other: a write-ahead
// log has no commit across files, so a COMMIT that fails may have committed
// some of them. When it writes more than one file, each gets a mark of this
// commit first, read back after a failure. A failed COMMIT that committed
// every file is no failure (true: the transaction has ended as committed);
// otherwise its error is raised, the transaction ended or still open as
// SQLite left it, and FailedCommit() says which files committed.
bool TStandinBackend::CommitFiles()
{
    FFailedCommit = {};
    QList<QByteArray> written;
    for (const char* schema : {"main", "KOVARA"})
        if (sqlite3_txn_state(FDb, schema) == SQLITE_TXN_WRITE)
            written << QByteArray(schema);
    const QString mark = QString::number(QRandomGenerator::global()->generate64());
    if (written.size() > 1)
        for (const QByteArray& schema : written)
            MarkCommit(schema, mark);
    FFailedStep = nullptr;
    const int rc = sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        return false;
    const bool open = !sqlite3_get_autocommit(FDb);
    const EDBClientError error = Error(rc);
    const auto name = [&](const QByteArray& schema) {
        return schema == "main" ? FState.CompanyDatabase : QString::fromLatin1(schema);
    };
    for (const QByteArray& schema : written) {
        if (open || written.size() == 1) {
            // Nothing of a transaction still open is in; a single file whose
            // COMMIT failed did not commit.
            FFailedCommit.NotCommitted << name(schema);
            continue;
        }
        int read = SQLITE_BUSY;
        QString found;
        for (int attempt = 0; attempt < 50 && (read & 0xFF) == SQLITE_BUSY; ++attempt) {
            sqlite3_stmt* q = nullptr;
            const QByteArray sql = "SELECT VALUE FROM \"" + schema + "\".KVX_META WHERE OBJECT = '' AND KIND = 'COMMIT MARK'";
            read = sqlite3_prepare_v2(FDb, sql.constData(), -1, &q, nullptr);
            if (read == SQLITE_OK) {
                read = sqlite3_step(q);
                if (read == SQLITE_ROW)
                    found = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
            } else if (read == SQLITE_ERROR) {
                read = SQLITE_DONE;   // no table of marks yet: it was made in the transaction that failed
            }
            sqlite3_finalize(q);
            if ((read & 0xFF) == SQLITE_BUSY)
                sqlite3_sleep(10);
        }
        if (read != SQLITE_ROW && read != SQLITE_DONE)
            FFailedCommit.Unknown << name(schema);
        else if (found == mark)
            FFailedCommit.Committed << name(schema);
        else
            FFailedCommit.NotCommitted << name(schema);
    }
    if (!open && FFailedCommit.NotCommitted.isEmpty() && FFailedCommit.Unknown.isEmpty()) {
        FFailedCommit = {};
        return true;
    }
    if (FFailedCommit.Committed.isEmpty() && FFailedCommit.Unknown.isEmpty())
        throw error;
    TDBErrors records = error.Errors();
    if (!records.isEmpty())
        records.first().Description += FFailedCommit.Unknown.isEmpty()
                                           ? QStringLiteral(" The transaction was committed in database '%1' only.")
                                                 .arg(FFailedCommit.Committed.join(QStringLiteral("', '")))
                                           : QStringLiteral(" Whether the transaction was committed in database '%1' "
                                                            "cannot be told.")
                                                 .arg(FFailedCommit.Unknown.join(QStringLiteral("', '")));
    throw EDBClientError(records);
}

void TStandinBackend::MarkCommit(const QByteArray& Schema, const QString& Mark)
{
    const QString schema = QString::fromLatin1(Schema);
    FCatalog->EnsureMeta(schema);
    if (ExecNative(QStringLiteral("UPDATE %1.KVX_META SET VALUE = ?1 WHERE OBJECT = '' AND KIND = 'COMMIT MARK'")
                       .arg(QuoteIdent(schema)),
                   {Mark}) == 0)
        ExecNative(QStringLiteral("INSERT INTO %1.KVX_META (OBJECT, KIND, VALUE) VALUES ('', 'COMMIT MARK', ?1)")
                       .arg(QuoteIdent(schema)),
                   {Mark});
}

// A write that changes nothing takes the file's write lock; a wait of its own
// replaces the session's for that one write.
int TStandinBackend::TakeWriteLock(const QString& schema, qint64 timeoutMs)
{
    if (timeoutMs >= 0)
        sqlite3_busy_timeout(FDb, static_cast<int>(std::min<qint64>(timeoutMs, INT_MAX)));
    // The write comes first, without reading the file in this transaction:
    // a transaction that has read a file cannot wait for its write lock.
    EnsureWriteTransaction();
    const QByteArray db = QuoteIdent(schema).toUtf8();
    const int version = FUserVersion[schema == u"main" ? 0 : 1];
    int rc = sqlite3_exec(FDb, ("PRAGMA " + db + ".user_version = " + QByteArray::number(version)).constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        rc = sqlite3_extended_errcode(FDb);
    SetTimeout(FTimeoutSeconds);
    // A lock another connection holds is the caller's answer; a failure of
    // the storage is no answer about the lock.
    if (rc != SQLITE_OK && (rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED)
        throw Error(rc);
    return rc;
}

// The highest identity values handed out go back into sqlite_sequence, where
// a rollback took them from.
void TStandinBackend::KeepIdentities()
{
    if (FIdentityTaken.isEmpty() || FKeepingIdentities || !FDb)
        return;
    FKeepingIdentities = true;
    for (auto it = FIdentityTaken.cbegin(); it != FIdentityTaken.cend(); ++it) {
        const qsizetype dot = it.key().indexOf('.');
        const QString db = QuoteIdent(QString::fromUtf8(it.key().left(dot)));
        const QString table = QString::fromUtf8(it.key().mid(dot + 1));
        try {
            if (FIdentitySteps.contains(it.key())) {
                KeepCounted(it.key(), it.value());
                continue;
            }
            if (ExecNative(QStringLiteral("UPDATE %1.sqlite_sequence SET seq = ?1 WHERE name = ?2 AND seq < ?1").arg(db),
                           {it.value(), table}) == 0)
                ExecNative(QStringLiteral("INSERT INTO %1.sqlite_sequence (name, seq) SELECT ?2, ?1 WHERE NOT EXISTS (SELECT 1 FROM "
                                          "%1.sqlite_sequence WHERE name = ?2) AND EXISTS (SELECT 1 FROM %1.sqlite_master WHERE "
                                          "type = 'table' AND name = ?2)").arg(db),
                           {it.value(), table});
        } catch (const EDBClientError&) {
            // The statement's own error is the one to report.
        }
    }
    FKeepingIdentities = false;
}

void TStandinBackend::IdentityUsedByFailure(const QString& schema, const QString& table)
{
    const QByteArray key = schema.toUtf8() + '.' + table.toUtf8();
    if (FIdentitySteps.contains(key)) {
        // The counter handed the failed rows their values already.
        KeepIdentities();
        return;
    }
    qint64 high = FIdentityTaken.value(key);
    sqlite3_stmt* q = nullptr;
    const QByteArray sql = QStringLiteral("SELECT seq FROM %1.sqlite_sequence WHERE name = ?1").arg(QuoteIdent(schema)).toUtf8();
    if (sqlite3_prepare_v2(FDb, sql.constData(), -1, &q, nullptr) == SQLITE_OK) {
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(q, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(q) == SQLITE_ROW)
            high = std::max<qint64>(high, sqlite3_column_int64(q, 0));
    }
    sqlite3_finalize(q);
    FIdentityTaken[key] = high + 1;
    KeepIdentities();
}

// Row inserts of tables with an IDENTITY column set @@IDENTITY and the
// SCOPE_IDENTITY() of the scope running now.
void TStandinBackend::RowChanged(void* self, int op, const char* db, const char* table, sqlite3_int64 rowid)
{
    if (op != SQLITE_INSERT)
        return;
    auto* b = static_cast<TStandinBackend*>(self);
    // Inserts come in runs into one table: the table of the last row is
    // known without building its key again.
    TLastInsertTable& last = b->FLastInsertTable;
    if (!last.Known || qstrcmp(last.Db.constData(), db) != 0 || qstrcmp(last.Table.constData(), table) != 0) {
        const QByteArray key = QByteArray(db) + '.' + table;
        auto it = b->FIdentityTables.constFind(key);
        if (it == b->FIdentityTables.constEnd()) {
            int autoinc = 0;
            const bool ok =
                sqlite3_table_column_metadata(b->FDb, db, table, "rowid", nullptr, nullptr, nullptr, nullptr, &autoinc) == SQLITE_OK;
            it = b->FIdentityTables.insert(key, ok && autoinc);
        }
        last = TLastInsertTable{true, *it, QByteArray(db), QByteArray(table), key};
    }
    if (!last.Identity)
        return;
    if (!b->FIdentitySteps.contains(last.Key)) {
        qint64& taken = b->FIdentityTaken[last.Key];
        taken = std::max<qint64>(taken, rowid);
        if (rowid > last.ReservedTo && b->FTranSavepoint && b->FState.TranCount > 0)
            last.ReservedTo = b->Reserve(QString::fromUtf8(db), QString::fromUtf8(table), rowid, 1);
    }
    b->FState.LastIdentity = rowid;
    if (b->FScopeSlot)
        *b->FScopeSlot = rowid;
}

// The counter of an identity SQLite's row id cannot give: the value handed
// out last, a row of KVX_META that the statement taking a value writes, so
// that the value and the rows commit together and the rollback of a user's
// transaction (which takes the row back) is followed by writing it again.
namespace {

QString CounterRead(const QString& schema)
{
    return QStringLiteral("SELECT CAST(VALUE AS INTEGER) FROM %1.KVX_META WHERE OBJECT = ?1 COLLATE %2 AND KIND = 'IDENTITY_AT'")
        .arg(QuoteIdent(schema), QLatin1String(NameCollationSql()));
}

} // namespace

bool TStandinBackend::KeepCounted(const QByteArray& key, qint64 value)
{
    const qsizetype dot = key.indexOf('.');
    const QString schema = QString::fromUtf8(key.left(dot)), table = QString::fromUtf8(key.mid(dot + 1));
    const qint64 step = FIdentitySteps.value(key, 1);
    const QString db = QuoteIdent(schema);
    if (ExecNative(QStringLiteral("UPDATE %1.KVX_META SET VALUE = ?1 WHERE OBJECT = ?2 COLLATE %2 AND KIND = 'IDENTITY_AT' AND "
                                  "CAST(VALUE AS INTEGER) %3 ?1").arg(db, QLatin1String(NameCollationSql()), step > 0 ? QStringLiteral("<") : QStringLiteral(">")),
                   {value, table}) > 0)
        return true;
    return ExecNative(QStringLiteral("INSERT INTO %1.KVX_META (OBJECT, KIND, VALUE) SELECT ?2, 'IDENTITY_AT', ?1 WHERE NOT EXISTS "
                                     "(SELECT 1 FROM %1.KVX_META WHERE OBJECT = ?2 COLLATE %2 AND KIND = 'IDENTITY_AT') AND "
                                     "EXISTS (SELECT 1 FROM %1.sqlite_master WHERE type = 'table' AND name = ?2 COLLATE %2)").arg(db, QLatin1String(NameCollationSql())),
                      {value, table}) > 0;
}

void TStandinBackend::TakeCounted(const QByteArray& key, qint64 step, qint64 value)
{
    FIdentitySteps[key] = step;
    FIdentityTaken[key] = value;
    KeepCounted(key, value);
}

// The row count sqlite_stat1 holds for a table, -1 without one (or without
// sqlite_stat1: nothing measured yet).
qint64 TStandinBackend::MeasuredRows(const QString& schema, const QString& table)
{
    const auto rows = ReadRows(QStringLiteral("SELECT stat FROM %1.sqlite_stat1 WHERE tbl = ?1 COLLATE %2 LIMIT 1")
                                   .arg(QuoteIdent(schema), QLatin1String(NameCollationSql())),
                               {table});
    return rows.empty() ? -1 : rows.front().value(0).toString().section(u' ', 0, 0).toLongLong();
}

// SQLite orders joins and subqueries by statistics it has only after
// ANALYZE; without them every table counts as a million rows, and a join may
// walk a big table to look a small one up. As SQL Server keeps statistics by
// itself, a table is measured once a write transaction has changed it: a
// table never measured at its first change, then after 500 rows and a fifth
// of the rows measured. It happens inside the transaction that holds the
// file's write lock, so nothing waits, and only between statements; a failure
// to measure leaves the plans as they were and fails nothing.
void TStandinBackend::RowsChanged(const QString& schema, const QString& table, qint64 rows)
{
    if (rows <= 0 || table.isEmpty() || schema.isEmpty())
        return;
    TTableStatistics& s = FStatistics[schema.toUtf8() + '.' + table.toUtf8().toUpper()];
    if (!s.Looked) {
        s.Looked = true;
        s.Rows = MeasuredRows(schema, table);
        s.Measured = s.Rows >= 0;
    }
    s.Changed += rows;
    if (s.Measured && s.Changed < 500 + s.Rows / 5)
        return;
    if (sqlite3_txn_state(FDb, schema.toUtf8().constData()) != SQLITE_TXN_WRITE)
        return;
    for (sqlite3_stmt* p = sqlite3_next_stmt(FDb, nullptr); p; p = sqlite3_next_stmt(FDb, p))
        if (sqlite3_stmt_busy(p))
            return;
    s.Changed = 0;
    const QByteArray sql = (QStringLiteral("ANALYZE ") + QuoteIdent(schema) + u'.' + QuoteIdent(table)).toUtf8();
    if (sqlite3_exec(FDb, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    s.Rows = MeasuredRows(schema, table);
    s.Measured = s.Rows >= 0;   // an empty table leaves no row: measured again at its next change
}

void TStandinBackend::IdentityGiven(const QString& schema, const QString& table)
{
    const TTableInfo* info = FCatalog->Find(TObjectRef{schema, table, table});
    if (!info || !info->IdentityCounted())
        return;
    const QByteArray key = schema.toUtf8() + '.' + table.toUtf8();
    const qint64 step = info->IdentityIncrement;
    sqlite3_stmt* q = nullptr;
    const QByteArray sql = QStringLiteral("SELECT %1(%2) FROM %3")
                               .arg(step > 0 ? QStringLiteral("MAX") : QStringLiteral("MIN"),
                                    QuoteIdent(info->Columns[static_cast<size_t>(info->Identity)].Name), info->Quoted())
                               .toUtf8();
    bool found = false;
    qint64 edge = 0;
    if (sqlite3_prepare_v2(FDb, sql.constData(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW &&
        sqlite3_column_type(q, 0) != SQLITE_NULL) {
        found = true;
        edge = sqlite3_column_int64(q, 0);
    }
    sqlite3_finalize(q);
    FIdentitySteps[key] = step;
    if (found && KeepCounted(key, edge))
        FIdentityTaken[key] = edge;
}

// KVX_IDENTITY_NEXT(schema, table, seed, increment, lowest, highest, type):
// the next value of a counted identity, or 8115 past the column's type.
void TStandinBackend::IdentityNext(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* b = static_cast<TStandinBackend*>(sqlite3_user_data(ctx));
    try {
        const QString schema = TextArg(argv[0]), table = TextArg(argv[1]);
        const qint64 seed = sqlite3_value_int64(argv[2]), step = sqlite3_value_int64(argv[3]);
        const QByteArray key = schema.toUtf8() + '.' + table.toUtf8();
        qint64 next = seed;
        bool overflow = false;
        {
            const QString sql = CounterRead(schema);
            int rc = SQLITE_OK;
            if (sqlite3_stmt* q = b->KeptNative(sql, rc)) {
                const bool kept = b->FKeptNative.value(sql) == q;
                const QByteArray name = table.toUtf8();
                sqlite3_bind_text(q, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(q) == SQLITE_ROW)
                    overflow = __builtin_add_overflow(sqlite3_column_int64(q, 0), step, &next);
                kept ? static_cast<void>(sqlite3_reset(q)) : static_cast<void>(sqlite3_finalize(q));
            }
        }
        if (overflow || next < sqlite3_value_int64(argv[4]) || next > sqlite3_value_int64(argv[5]))
            return ResultServerError(ctx, "22003", 8115, QStringLiteral("Arithmetic overflow error converting IDENTITY to data type %1.")
                                                             .arg(TextArg(argv[6])));
        b->TakeCounted(key, step, next);
        b->Reserve(schema, table, next, step);
        b->IdentityTaken(next);
        sqlite3_result_int64(ctx, next);
    } catch (...) {
        ResultException(ctx);
    }
}

void TStandinBackend::AdoptLeftIdentities(const QString& schema)
{
    // Once in a transaction: while it holds the file no other can take its values.
    if (FState.TranCount > 0 && FTranSavepoint) {
        if (FAdoptedIn.contains(schema))
            return;
        FAdoptedIn << schema;
    }
    const QString file = FileOf(schema);
    if (file.isEmpty())
        return;
    const std::vector<TIdentityReservations::TLeft> left = FReservations->Adopt(file);
    if (left.empty())
        return;
    for (const TIdentityReservations::TLeft& l : left) {
        const TTableInfo* info = FCatalog->Find(TObjectRef{schema, l.Table, l.Table});
        if (!info || info->Identity < 0)
            continue;
        const QByteArray key = schema.toUtf8() + '.' + info->Name.toUtf8();
        if (info->IdentityCounted())
            FIdentitySteps[key] = info->IdentityIncrement;
        const bool down = info->IdentityCounted() && info->IdentityIncrement < 0;
        const auto it = FIdentityTaken.find(key);
        if (it == FIdentityTaken.end())
            FIdentityTaken.insert(key, l.Farthest);
        else
            *it = down ? std::min(*it, l.Farthest) : std::max(*it, l.Farthest);
    }
    // Written now; a rollback of the transaction writes them again.
    KeepIdentities();
}

// KVX_IDENTITY_GIVEN(value): a value given to an identity the database
// counts (IDENTITY_INSERT ON), which @@IDENTITY and SCOPE_IDENTITY() report.
void TStandinBackend::IdentityGivenValue(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* b = static_cast<TStandinBackend*>(sqlite3_user_data(ctx));
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        b->IdentityTaken(sqlite3_value_int64(argv[0]));
    sqlite3_result_value(ctx, argv[0]);
}

std::unique_ptr<IBatch> TStandinBackend::Execute(const QString& sql, const TDBParameters* params, bool paramCheck, int timeout)
{
    SetTimeout(timeout);
    NoticeOtherConnections();
    FReservations->Notice();
    if (FState.TranCount == 0 && sqlite3_get_autocommit(FDb))
        FIdentityTaken.clear();   // committed: what was handed out is in sqlite_sequence
    const bool hasParams = params && params->Count() > 0;
    QStringList positional;
    if (!paramCheck && hasParams)
        for (int i = 0; i < params->Count(); ++i)
            positional << QStringLiteral("?%1").arg(i + 1);
    TBoundParams bound = BindClientParameters(params, paramCheck, positional);
    TCompiledBatchPtr batch = CompileBatch(sql, paramCheck, bound);
    if (batch->Ast.Statements.empty())
        return std::make_unique<TEmptyBatch>();
    auto runner = std::make_unique<TBatchRunner>(*this, std::move(batch), std::move(bound));
    runner->SetOutermost();
    return runner;
}

} // namespace

namespace dbclient_detail {
std::unique_ptr<IConnectionBackend> CreateEmbeddedBackend() { return std::make_unique<TStandinBackend>(); }
} // namespace dbclient_detail

TStandinState* EmbeddedState(const TDBConnection& connection)
{
    auto* b = dynamic_cast<TStandinBackend*>(connection.Backend());
    return b ? &b->State() : nullptr;
}

void SetEmbeddedDateFormat(TDBConnection& connection, const QString& dateFormat)
{
    if (auto* b = dynamic_cast<TStandinBackend*>(connection.Backend()))
        b->SetDateFormat(dateFormat);
}

TEmbeddedFailedCommit EmbeddedFailedCommit(const TDBConnection& connection)
{
    auto* b = dynamic_cast<TStandinBackend*>(connection.Backend());
    return b ? b->FailedCommit() : TEmbeddedFailedCommit();
}

sqlite3* EmbeddedHandle(const TDBConnection& connection)
{
    auto* b = dynamic_cast<TStandinBackend*>(connection.Backend());
    return b ? b->Db() : nullptr;
}

qint64 EmbeddedLoadTextRows(TDBConnection& connection, const QString& table, const QStringList& columns, int width,
                            const TLoadRowSource& next, const TTextLoadOptions& options)
{
    auto* b = dynamic_cast<TStandinBackend*>(connection.Backend());
    return b ? b->LoadTextRows(table.split(u'.'), columns, width, next, options) : -1;
}

} // namespace kvx
