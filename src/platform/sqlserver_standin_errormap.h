#pragma once
// SQLite's errors as SQL Server's error records (platform/sqlserver_standin.h
// lists the numbers).
#include "platform/sqlserver_standin_catalog.h"
#include "platform/sqlserver_standin_functions.h"

struct sqlite3;

namespace kvx {
class EDBClientError;
}

namespace kvx::standin {

EDBClientError MapSqliteError(sqlite3* db, int rc, TCatalog& catalog, const TStandinState& state);

} // namespace kvx::standin
