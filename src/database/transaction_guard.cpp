#include "database/transaction_guard.h"

#include "core/debug_log.h"
#include "database/transaction_helpers.h"
#include "database/xquery.h"
#include "platform/dbclient.h"

namespace kvx {

TTransactionGuard::TTransactionGuard(TDBConnection& Connection) : FConnection(Connection)
{
    LoggedBeginTrans(&FConnection);
    FActive = true;
}

TTransactionGuard::~TTransactionGuard()
{
    if (!FActive)
        return;
    try {
        // A rollback further in has ended every level already.
        if (FConnection.InTransaction())
            FConnection.RollbackTrans();
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("Transaction"), QStringLiteral("The rollback failed: ") + ExceptionMessage(e));
    } catch (...) {
        WriteDebugLog(QStringLiteral("Transaction"), QStringLiteral("The rollback failed"));
    }
}

void TTransactionGuard::Commit()
{
    LoggedCommitTrans(&FConnection);
    FActive = false;
}

TDBConnection& QueryConnection(TXQuery& Query)
{
    if (!Query.DataBase())
        Query.OpenForTestConnection();
    Query.Close();
    if (!Query.DataBase())
        throw Exception(QStringLiteral("The query has no database connection"));
    return *Query.DataBase();
}

} // namespace kvx
