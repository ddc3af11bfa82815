#include "database/transaction_helpers.h"

#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "database/connection_pool.h"
#include "platform/dbclient.h"

namespace kvx {

namespace {

TDBConnection* ConnectionFor(TDBConnection* Connection)
{
    if (Connection)
        return Connection;
    if (!CurrentBasisClass())
        return nullptr;
    TConnKey key;
    GetSessionConnKey(key);
    int index = -1;
    return FindDataBaseFromLogged(key, index);
}

} // namespace

bool LoggedBeginTrans(TDBConnection* Connection)
{
    TDBConnection* c = ConnectionFor(Connection);
    if (!c)
        return false;
    try {
        c->BeginTrans();
    } catch (const EDBClientError& e) {
        RaiseADOErrors(e, c->Dialect());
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
        RaiseADOErrors(e, c->Dialect());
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
