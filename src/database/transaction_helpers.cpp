#include "database/transaction_helpers.h"

#include "database/xquery_links.h"
#include "platform/dbclient.h"

namespace kvx {

namespace {

TDBConnection* ConnectionFor(TDBConnection* Connection)
{
    return Connection ? Connection : FindSessionPooledConnection();
}

} // namespace

bool LoggedBeginTrans(TDBConnection* Connection)
{
    TDBConnection* c = ConnectionFor(Connection);
    if (!c)
        return false;
    if (!c->Connected())
        c->Open();
    try {
        c->BeginTrans();
    } catch (const EDBClientError& e) {
        RaiseDBClientFailure(e);
    }
    return true;
}

bool LoggedCommitTrans(TDBConnection* Connection)
{
    TDBConnection* c = ConnectionFor(Connection);
    if (!c)
        return false;
    try {
        c->CommitTrans();
    } catch (const EDBClientError& e) {
        RaiseDBClientFailure(e);
    }
    return true;
}

bool LoggedRollbackTrans(TDBConnection* Connection)
{
    TDBConnection* c = ConnectionFor(Connection);
    if (!c)
        return false;
    try {
        c->RollbackTrans();
    } catch (const std::exception&) {
        // Nothing to roll back, or the connection is gone: the caller is
        // already on its failure path.
    }
    return true;
}

} // namespace kvx
