#include "app/run_lock.h"

#include "core/debug_log.h"
#include "core/sql_dialect.h"
#include "database/connection_params.h"
#include "database/transaction_helpers.h"
#include "platform/dbclient.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace kvx {

namespace {

const QString kCategory = QStringLiteral("RunLock");

// SQL Server's number for "Lock request time out period exceeded"; the
// embedded database reports a busy write lock with it too.
constexpr int kLockTimeoutError = 1222;
// The error the Oracle block raises when the wait is over.
constexpr int kOracleBusyError = 20101;

bool HasNativeError(const EDBClientError& e, int Native)
{
    const TDBErrors& errors = e.Errors();
    return std::any_of(errors.begin(), errors.end(), [&](const TDBError& r) { return std::abs(r.NativeError) == Native; });
}

QString OracleLockName(const QString& WorkTable)
{
    return QStringLiteral("KOVARA.") + WorkTable;
}

QString OracleLockBlock(const QString& WorkTable, const QStringList& Body)
{
    QStringList lines{QStringLiteral("DECLARE"), QStringLiteral("  H VARCHAR2(128);"), QStringLiteral("  R INTEGER;"),
                      QStringLiteral("BEGIN"),
                      QStringLiteral("  DBMS_LOCK.ALLOCATE_UNIQUE(") + SQLQuotedStr(OracleLockName(WorkTable))
                          + QStringLiteral(", H);")};
    lines << Body << QStringLiteral("END;");
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

int RunLockWaitSeconds(int CommandTimeout)
{
    return CommandTimeout > 0 ? CommandTimeout : DefaultRunLockWaitSeconds;
}

QString RunLockAcquireSQL(TDataBaseType Dialect, const QString& WorkTable, int WaitSeconds)
{
    if (Dialect == TDataBaseType::dtOracle)
        return OracleLockBlock(
            WorkTable,
            {QStringLiteral("  R := DBMS_LOCK.REQUEST(H, DBMS_LOCK.X_MODE, %1, FALSE);").arg(WaitSeconds),
             QStringLiteral("  IF R = 1 THEN RAISE_APPLICATION_ERROR(-%1, 'The run lock is held by another session'); "
                            "END IF;")
                 .arg(kOracleBusyError),
             QStringLiteral("  IF R NOT IN (0, 4) THEN RAISE_APPLICATION_ERROR(-20102, 'DBMS_LOCK.REQUEST answered ' || R); "
                            "END IF;")});
    return QStringList{QStringLiteral("DECLARE @R int"),
                       QStringLiteral("EXEC @R = KOVARA.dbo.sp_getapplock @Resource = ")
                           + SQLQuotedStr(QStringLiteral("KOVARA..") + WorkTable)
                           + QStringLiteral(", @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = ")
                           + QString::number(qint64(WaitSeconds) * 1000),
                       QStringLiteral("SELECT @R AS LOCKRESULT")}
        .join(QStringLiteral("\r\n"));
}

QString RunLockReleaseSQL(TDataBaseType Dialect, const QString& WorkTable)
{
    if (Dialect == TDataBaseType::dtOracle)
        return OracleLockBlock(WorkTable, {QStringLiteral("  R := DBMS_LOCK.RELEASE(H);")});
    return QStringLiteral("EXEC KOVARA.dbo.sp_releaseapplock @Resource = ")
           + SQLQuotedStr(QStringLiteral("KOVARA..") + WorkTable) + QStringLiteral(", @LockOwner = 'Session'");
}

TRunLock::TRunLock(TDBConnection& Connection, QStringList WorkTables, int WaitSeconds)
    : FConnection(Connection), FWorkTables(std::move(WorkTables)), FEmbedded(Connection.IsEmbedded())
{
    FWorkTables.sort();
    FWorkTables.removeDuplicates();
    const int wait = WaitSeconds >= 0 ? WaitSeconds : RunLockWaitSeconds(Connection.CommandTimeout());
    const TDataBaseType dialect = Connection.Dialect();

    if (FEmbedded) {
        // The write lock is waited for as long as the lock time-out allows;
        // the usual waiting comes back once it is taken (or not).
        auto setWait = [&](qint64 ms) {
            const QString sql = QStringLiteral("SET LOCK_TIMEOUT ") + QString::number(ms);
            WriteDebugLog(kCategory, sql);
            FConnection.Execute(sql);
        };
        try {
            setWait(qint64(wait) * 1000);
            WriteDebugLog(kCategory, QStringLiteral("BEGIN TRANSACTION (write lock)"));
            FConnection.BeginTrans();
        } catch (const EDBClientError& e) {
            try {
                setWait(-1);
            } catch (const std::exception&) {
                // The failure to report is the one above.
            }
            if (HasNativeError(e, kLockTimeoutError))
                throw ERunLockBusy(RunLockBusyText);
            RaiseADOErrors(e, dialect);
        }
        try {
            setWait(-1);
        } catch (...) {
            Abandon();
            throw;
        }
        FHeld = true;
        return;
    }

    // The wait is bounded by the lock request itself: the statement must not
    // time out before it.
    const int statementTimeout = wait + 30;
    int taken = 0;
    try {
        for (const QString& table : FWorkTables) {
            const QString sql = RunLockAcquireSQL(dialect, table, wait);
            WriteDebugLog(kCategory, sql);
            TDBCommand command(&FConnection);
            command.SetCommandText(sql);
            command.SetCommandTimeout(statementTimeout);
            command.SetParamCheck(false);
            if (dialect == TDataBaseType::dtOracle) {
                command.ExecuteNoRecords();
            } else {
                const auto rs = command.Execute();
                const int answer = rs && rs->Active() && !rs->Eof() ? rs->Value(0).toInt() : -999;
                if (answer == -1)
                    throw ERunLockBusy(RunLockBusyText);
                if (answer < 0)
                    throw Exception(QStringLiteral("The run lock on the work table %1 could not be taken "
                                                   "(sp_getapplock answered %2)")
                                        .arg(table)
                                        .arg(answer));
            }
            ++taken;
        }
    } catch (const EDBClientError& e) {
        FWorkTables = FWorkTables.mid(0, taken);
        Abandon();
        if (HasNativeError(e, kOracleBusyError) || HasNativeError(e, kLockTimeoutError))
            throw ERunLockBusy(RunLockBusyText);
        RaiseADOErrors(e, dialect);
    } catch (...) {
        FWorkTables = FWorkTables.mid(0, taken);
        Abandon();
        throw;
    }
    FHeld = true;
}

TRunLock::~TRunLock()
{
    if (FHeld)
        Abandon();
}

void TRunLock::Release()
{
    if (!FHeld)
        return;
    if (FEmbedded) {
        WriteDebugLog(kCategory, QStringLiteral("COMMIT TRANSACTION (write lock)"));
        LoggedCommitTrans(&FConnection);
    } else {
        ReleaseServerLocks();
    }
    FHeld = false;
}

void TRunLock::ReleaseServerLocks()
{
    // Every lock is given back even when one release fails; the first
    // failure is raised afterwards.
    const TDataBaseType dialect = FConnection.Dialect();
    std::optional<EDBClientError> failure;
    for (qsizetype i = FWorkTables.size() - 1; i >= 0; --i) {
        const QString sql = RunLockReleaseSQL(dialect, FWorkTables[i]);
        WriteDebugLog(kCategory, sql);
        try {
            TDBCommand command(&FConnection);
            command.SetCommandText(sql);
            command.SetParamCheck(false);
            command.ExecuteNoRecords();
        } catch (const EDBClientError& e) {
            if (!failure)
                failure = e;
        }
    }
    if (failure)
        RaiseADOErrors(*failure, dialect);
}

void TRunLock::Abandon() noexcept
{
    FHeld = false;
    try {
        if (!FEmbedded) {
            ReleaseServerLocks();
        } else if (FConnection.InTransaction()) {
            WriteDebugLog(kCategory, QStringLiteral("ROLLBACK TRANSACTION (write lock)"));
            FConnection.RollbackTrans();
        }
    } catch (const std::exception& e) {
        try {
            WriteDebugLog(kCategory, QStringLiteral("The run lock could not be given back: ") + ExceptionMessage(e));
        } catch (...) {
        }
    } catch (...) {
    }
}

} // namespace kvx
