#pragma once
// platform/sqlengine/ is the embedded database's engine, a library of its own
// (libkvx_sqlengine) with a folder per phase:
//   parse/      the lexer and the parser: a batch's statement tree (ast.h);
//   compile/    the catalogue, the compiler (names, types, the SQLite text)
//               and the cache of compiled batches;
//   execute/    the executor, the family's stored procedures, bulk loads;
//   functions/  what compiled statements call inside SQLite, by family;
//   values/     types, values and conversions, dates, collations;
//   storage/    the connection on the SQLite files, its transactions and the
//               commit across files, identity values, storage errors;
//   common/     the errors every phase raises.
// The rest of the system includes only:
//   embedded_database.h      this header: connections to an embedded database;
//   storage/schema_scripts.h creating a company database from the scripts of db/;
//   values/collation.h       the letter weights the grids sort with;
//   values/date_values.h     the stored form of dates.
// Every other header here is the engine's own (its tests reach in too).
// Helpers of one file stay in that file's unnamed namespace.
//
// The embedded company database: SQLite files standing in for the SQL Server
// databases of a company. The connection string
//     Driver=KovaraEmbedded;DataDir=<folder>;Database=<NAME>[;DateFormat=<order or format>][;Create=1]
// opens <folder>/<NAME>.sqlite (the company database, schema main) with
// <folder>/KOVARA.sqlite (the family's common database) attached as schema
// KOVARA. A missing file fails at once (42000/4060, "database not found")
// unless Create=1 asks for it to be made (CreateEmbeddedCompanyDatabase,
// kvx-makedb). Database=KOVARA opens the common
// database alone. Files use WAL and a busy time-out so that the program and a
// reader can share them; foreign keys are on. A COMMIT is on the disk when it
// returns (the log synced), and one of a transaction that wrote both files
// goes through a commit record, so that it is whole in both or in neither
// after any failure, kill or power cut (docs/embedded-database.md).
//
// The connection presents as SQL Server (dtMsSQL): every statement is the
// T-SQL text the system builds. At this one point a batch is parsed into a
// statement tree (platform/sqlengine/parse/parser.h), names are resolved
// against the database's catalogue, SQL Server's typing, conversion,
// collation, padding, NULL and identity rules are applied, and the whole
// batch is compiled into SQLite statements with bound literals before any of
// it runs (platform/sqlengine/compile/compiler.h). Compiled batches are kept
// by their shape (the text without its literals), so a statement sent again
// with other values is prepared once. The procedural parts (DECLARE, SET, IF,
// WHILE, transactions, XACT_ABORT, TRY/CATCH) run in the executor
// (platform/sqlengine/execute/executor.h); the family's stored procedures run
// in C++ (platform/sqlengine/execute/procedures.h). SQLite errors come back with
// SQL Server's SQL states and native numbers: a duplicate key 23000/2627
// (2601 for a unique index made by CREATE INDEX), a foreign-key conflict
// 23000/547, NULL into NOT NULL 23000/515, a text longer than its VARCHAR(n)
// 22001/8152, an unknown table 42S02/208 (3701 when dropped), an unknown
// column 42S22/207, an existing object 42S01/2714, a syntax error 42000/102,
// a lock time-out HYT00/1222, a transaction that cannot wait for a lock
// (it read the file since its first write) 40001/1205, a command time-out
// HYT00/0.
//
// Date literals are read in the connection's date order (SET DATEFORMAT, or
// the session's format through SetEmbeddedDateFormat); one that does not read
// as a date in that order fails, never becomes another date: 22007/242 when
// its numbers make no datetime (31/12 read month first), 22007/241 otherwise.
//
// What the parser does not take it refuses before anything runs, naming the
// construct (42000/40517 "... is not supported by the embedded database"):
// the list is in docs/embedded-database.md ("What the embedded database refuses").
#include "platform/dbclient.h"
#include "platform/sqlengine/sqlengine_export.h"
#include "platform/sqlengine/functions/functions.h"

#include <functional>
#include <string_view>
#include <vector>

struct sqlite3;

namespace kvx {

// "Driver=KovaraEmbedded;DataDir={<dataDir>};Database=<database>"; with
// create, ";Create=1": the files (and the folder) are made when missing.
KVX_SQLENGINE_EXPORT QString EmbeddedConnectionString(const QString& dataDir, const QString& database, bool create = false);

// The page size of a database file the embedded database makes; a file made
// earlier keeps the size it has.
inline constexpr int kNewDatabasePageSize = 16384;

// A database name is a file name of the data folder: letters, digits, '_',
// '-' and blanks (no path parts). Raises EDBClientError otherwise.
void CheckEmbeddedDatabaseName(const QString& name);

// State and handle of an open embedded connection (nullptr for other
// connections): for the database's own tests and tools.
standin::TStandinState* EmbeddedState(const TDBConnection& connection);

// Tells an embedded connection the date format the session writes date
// literals in ("mm/dd/yyyy", "dd.mm.yyyy", "yyyy-mm-dd" ..., or an order such
// as DMY): the connection reads them in that order from then on, as SQL
// Server does after SET DATEFORMAT. Raises EDBClientError (2741) for a format
// that does not show day, month and year as numbers; an empty format changes
// nothing. No effect on other connections.
KVX_SQLENGINE_EXPORT void SetEmbeddedDateFormat(TDBConnection& connection, const QString& dateFormat);
KVX_SQLENGINE_EXPORT sqlite3* EmbeddedHandle(const TDBConnection& connection);

// After a failed COMMIT of an embedded connection: the databases whose part
// committed, those whose part did not, and those of which that cannot be told
// (a log's write or sync failed and could not be settled). A transaction that
// wrote both files is committed in both or in neither, so both are in one
// list (committed: a part not yet in the other file is completed when a
// connection next opens or starts a batch); a COMMIT that the commit record
// completed does not fail. Empty lists after a COMMIT that did not fail.
struct TEmbeddedFailedCommit {
    QStringList Committed, NotCommitted, Unknown;
};
KVX_SQLENGINE_EXPORT TEmbeddedFailedCommit EmbeddedFailedCommit(const TDBConnection& connection);

struct TTextLoadOptions {
    // An empty value is NULL, as an empty field of a data file is; false: only
    // a missing value is NULL and an empty one is the empty text, as '' is.
    bool EmptyIsNull = true;
    // When set: the rows loaded (or, sorting, read) so far, kept current
    // while the load runs; after a failure, the rows before the failing one
    // in Next's order, so that the failure can name the row it stopped at.
    qint64* Loaded = nullptr;
    // The rows may be stored in the order of the table's key (its primary
    // key, else its first unique index, else its first index, when those are
    // texts of the load) instead of Next's: each index is then written from
    // left to right rather than at random places, and a later read through
    // the key finds the rows side by side. They are sorted in runs of a few MB
    // in memory and a temporary file (TMPDIR), and go in once Next gave the
    // last; a table with an identity keeps Next's order.
    bool StoreInKeyOrder = false;
    // With StoreInKeyOrder: the columns that tell rows apart. When they are
    // the leading columns of the key the rows are stored in the order of, a
    // row equal in all of them (under their collations, NULL equal to NULL)
    // to the row stored before it is left out: of each group the first in
    // key order stays, as DELETE of every row after the first of its group
    // would leave it. Empty: every row is stored.
    QStringList DistinctBy;
    // When set: the rows DistinctBy left out, or -1 when the rows were not
    // told apart (no such key order, or DistinctBy empty): the caller then
    // removes the repeated rows itself.
    qint64* Repeated = nullptr;
};

// One value of a row the bulk road loads: a text as its UTF-8 bytes, which
// stay the caller's (they need to live only until the next row is asked
// for), or NULL.
struct TLoadValue {
    const char* Data = nullptr;   // nullptr: NULL
    qsizetype Size = 0;

    static TLoadValue Null() { return {}; }
    static TLoadValue Text(const char* data, qsizetype size) { return {data ? data : "", size}; }
    static TLoadValue Text(std::string_view text) { return Text(text.data(), static_cast<qsizetype>(text.size())); }
    bool IsNull() const { return Data == nullptr; }
};

// Gives the next row's values (the vector is the road's own, kept from row
// to row: resize it to the row's width); false after the last row.
using TLoadRowSource = std::function<bool(std::vector<TLoadValue>& values)>;

// Loads rows of text values into a table of an embedded connection in the
// open transaction, as INSERTs of those texts as string literals would (each
// value converted to its column's type, an empty value NULL unless Options
// say otherwise), without writing and reading statement text: the bulk
// loader's road. The texts go from the caller's bytes to the statement's
// bound values without a text object of their own where the column takes
// them as they are; the source runs on the calling thread, row by row, and
// may read ahead on threads of its own. Table is a name of one, two or
// three parts ("KOVARA..T"); Columns the target columns (empty: every column
// but the identity); each row Next gives holds Width values. Returns the
// rows loaded, or -1 before reading a row when the connection is not
// embedded or the table takes its rows only through statements (a view,
// T-SQL triggers, SET ROWCOUNT, IDENTITY_INSERT not matching the columns, a
// doomed transaction). The load is one statement: it raises the error an
// INSERT would give, or what Next raised, and then none of its rows stays.
KVX_SQLENGINE_EXPORT qint64 EmbeddedLoadTextRows(TDBConnection& connection, const QString& table, const QStringList& columns, int width,
                            const TLoadRowSource& next, const TTextLoadOptions& options = {});

// Who keeps a database file of an embedded connection locked for writing,
// as the engine ends a lock time-out's text: " The database '<name>' (file
// '<path>') is being written by process <pid> (<program>, user <name>).";
// empty when no other process is seen holding one (or the connection is not
// embedded). For a wait that ends without an error of the database (an
// application lock that answers it timed out).
KVX_SQLENGINE_EXPORT QString EmbeddedWriteLockHolder(const TDBConnection& connection);

// Removes the temporary files that sorted loads of runs since killed left in
// the folder the loads write to (SQLite's temporary folder, TMPDIR): a run
// calls it at its start. Returns how many went.
KVX_SQLENGINE_EXPORT int RemoveLoadFilesOfEndedRuns();

} // namespace kvx
