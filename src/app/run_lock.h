#pragma once
// Serialises the runs of the e-invoice party update on one database.
//
// Every company of a server (or of an embedded data folder) shares the work
// tables of the common database KOVARA. Two runs at once would empty and fill
// the same TMPEFATCARI, and the second run's merge would then take the first
// run's half-loaded list for the whole list. A route therefore holds a run
// lock on its work tables from the moment it empties them until its merge is
// committed:
//
//   - embedded database: one write transaction, begun with the write lock
//     taken at once (BEGIN IMMEDIATE). The lock and the run's work are the
//     same transaction: transactions the route begins inside it nest into it,
//     Release() commits everything, and a rollback anywhere inside ends the
//     lock together with the work, so the run must end then.
//   - SQL Server: an exclusive application lock per work table, owned by the
//     session (sp_getapplock in the database KOVARA, resource
//     "KOVARA..<table>"), released with sp_releaseapplock. It is independent
//     of transactions: the route begins and commits its own.
//   - Oracle: an exclusive DBMS_LOCK lock per work table, named
//     "KOVARA.<table>", not released on commit. DBMS_LOCK.ALLOCATE_UNIQUE
//     commits the session's open work, so take the lock before the route's
//     transaction begins and release it after that has ended.
//
// A second run waits for the lock at most WaitSeconds (by default the
// connection's command time-out, 300 seconds when that is 0) and then fails
// with ERunLockBusy, whose message says that another update is running. On
// the embedded database a holder that the system's table of locks shows
// (another program writing the file, a connection in exclusive locking mode)
// is told instead as the database's lock time-out (1222) that names the file
// and the process. What the lock statements sent goes to the debug log only.
//
//     TRunLock lock(QueryConnection(query), {WorkTableEFatCari});
//     ... empty, load and merge ...
//     lock.Release();      // leaving without it abandons (rolls back on the embedded database)
#include "core/kovara_types.h"
#include "platform/exception.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace kvx {

class TDBConnection;

// The lock is held by another run and the wait is over. A run's lock file
// names itself and, when the system's table of locks shows it, the process
// that held it when the wait ran out (its program and user, as then).
class ERunLockBusy : public Exception {
public:
    explicit ERunLockBusy(QString Message, QString LockFile = QString(), qint64 HolderPid = 0,
                          QString HolderProgram = QString(), QString HolderUser = QString())
        : Exception(std::move(Message)), FLockFile(std::move(LockFile)), FHolderPid(HolderPid),
          FHolderProgram(std::move(HolderProgram)), FHolderUser(std::move(HolderUser))
    {
    }
    const QString& LockFile() const { return FLockFile; }
    qint64 HolderPid() const { return FHolderPid; }   // 0: not known
    const QString& HolderProgram() const { return FHolderProgram; }
    const QString& HolderUser() const { return FHolderUser; }
    QString ClassName() const override { return QStringLiteral("ERunLockBusy"); }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception* Clone() const override { return new ERunLockBusy(*this); }

private:
    QString FLockFile;
    qint64 FHolderPid;
    QString FHolderProgram;
    QString FHolderUser;
};

// Its message, in the session's language.
QString RunLockBusyText();

// Seconds to wait without a command time-out.
inline constexpr int DefaultRunLockWaitSeconds = 300;

class TRunLock {
public:
    // Takes the lock on the named work tables of KOVARA (taken in name
    // order, so that runs locking several tables cannot deadlock). WaitSeconds
    // below 0: RunLockWaitSeconds of the connection.
    TRunLock(TDBConnection& Connection, QStringList WorkTables, int WaitSeconds = -1);
    // Abandons the lock when Release() was not called: on the embedded
    // database the run's transaction is rolled back. Never raises (a failure
    // goes to the debug log).
    ~TRunLock();
    TRunLock(const TRunLock&) = delete;
    TRunLock& operator=(const TRunLock&) = delete;

    // Ends the hold after the run succeeded: on the embedded database commits
    // the run's transaction (its errors are raised), on a server releases the
    // locks.
    void Release();
    bool Held() const { return FHeld; }

private:
    void Abandon() noexcept;
    void ReleaseServerLocks();

    TDBConnection& FConnection;
    QStringList FWorkTables;
    bool FEmbedded = false;
    bool FHeld = false;
};

class TWorkTableFileLock;

// A route's whole hold on its work tables. On a server it is the run lock
// above. On the embedded database it is first a lock file per table (see
// work_table_file_lock.h), which also keeps out the other route, whose
// component writes through a connection of its own; a route that writes
// through this connection alone holds the run lock (its write transaction)
// too. Both are waited for within one command time-out.
class TWorkTablesHold {
public:
    enum class TWriters { ThisConnection, OtherConnections };

    TWorkTablesHold(TDBConnection& Connection, const QStringList& WorkTables, TWriters Writers);
    ~TWorkTablesHold();
    TWorkTablesHold(const TWorkTablesHold&) = delete;
    TWorkTablesHold& operator=(const TWorkTablesHold&) = delete;

    // After the run succeeded (see TRunLock::Release).
    void Release();

private:
    std::unique_ptr<TWorkTableFileLock> FFileLock;
    std::unique_ptr<TRunLock> FRunLock;
};

// The wait for a connection whose command time-out is CommandTimeout seconds.
int RunLockWaitSeconds(int CommandTimeout);

// ---- Statement texts ------------------------------------------------------------------

// SQL Server: one batch that asks for the application lock and selects the
// answer of sp_getapplock as LOCKRESULT (0 or 1 granted, -1 timed out).
// Oracle: a PL/SQL block that raises ORA-20101 when the wait is over.
QString RunLockAcquireSQL(TDataBaseType Dialect, const QString& WorkTable, int WaitSeconds);
QString RunLockReleaseSQL(TDataBaseType Dialect, const QString& WorkTable);

} // namespace kvx
