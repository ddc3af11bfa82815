#pragma once
// SQLite's errors as SQL Server's error records (platform/sqlengine/embedded_database.h
// lists the numbers).
#include "platform/sqlengine/compile/catalog.h"
#include "platform/sqlengine/functions/functions.h"

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace kvx {
class EDBClientError;
}

namespace kvx::standin {

// failed: the statement whose step failed, when a step failed. A foreign-key
// conflict names its key only with it: the statement runs once more inside a
// savepoint that is undone (see ForeignKeyConflict), so the caller keeps
// @@IDENTITY and the last row id itself.
EDBClientError MapSqliteError(sqlite3* db, int rc, TCatalog& catalog, const TStandinState& state,
                              sqlite3_stmt* failed = nullptr);

// A constraint on either side of a table's foreign keys by its name (empty:
// none): a table OUTPUT ... INTO cannot write.
QString ForeignKeyTouching(TCatalog& catalog, const QString& schema, const QString& table);
// The rows of a database that break a foreign key, and after a change to
// Table made with the keys checked at its end the conflict of a row that
// breaks one now and did not Before, as 547 names it.
QStringList ForeignKeyBreaks(sqlite3* db, const QString& schema);
std::optional<EDBClientError> ForeignKeyBroken(TCatalog& catalog, const QString& schema, const QString& table, const QStringList& before,
                                               const TStandinState& state, const QString& verb);

} // namespace kvx::standin
