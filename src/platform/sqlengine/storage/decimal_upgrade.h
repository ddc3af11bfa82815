#pragma once
// Database files made before decimals were exact kept decimal, numeric and
// money values as doubles (exact to 15 significant digits, a whole value as
// an integer). Such a file is converted once, in one transaction, when a
// connection first opens it: every value becomes the units of its column's
// type (exact_numbers.h), the CHECK constraints of those tables read the
// columns as the doubles they were written against, their DEFAULTs give the
// units, and the views are compiled again from their T-SQL definitions.
// The file's user_version then says it is done.
//
// Files made before the names of FOREIGN KEY and CHECK constraints were kept
// in KVX_META get them the same way, once: the names in each table's
// definition are recorded as creating the table records them.
#include "platform/sqlengine/values/types.h"

#include <QHash>
#include <QString>

#include <functional>

struct sqlite3;

namespace kvx::standin {

class TCatalog;
struct TStandinState;

// The user_version of a file whose decimals are exact (1: its indexes are
// ordered by the collation weights, see ReorderOlderIndexes).
inline constexpr int kExactDecimalsVersion = 2;
// The user_version of a file whose tables' constraint names are in KVX_META.
inline constexpr int kConstraintNamesVersion = 3;

// Converts a schema's file when its user_version is older; SQLite's result code.
int ConvertOlderDecimals(sqlite3* db, TCatalog& catalog, TStandinState& state, const QString& schema);

// Records the constraint names of a schema's file when its user_version is
// older (after ConvertOlderDecimals); SQLite's result code. A file that may
// not be written is left as it is.
int RecordOlderConstraintNames(sqlite3* db, TCatalog& catalog, TStandinState& state, const QString& schema);

// The CREATE TABLE text of such a table once its decimal columns (upper-case
// names) keep units: every reference to them inside a CHECK reads
// KVX_LEGACY(column, type), and each of their DEFAULT (...) expressions is
// replaced by what defaultOf gives for it.
QString LegacyTableSql(const QString& sql, const QHash<QString, TSqlType>& decimals,
                       const std::function<QString(const QString& expression, const TSqlType& type)>& defaultOf);

} // namespace kvx::standin
