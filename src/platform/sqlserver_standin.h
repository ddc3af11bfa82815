#pragma once
// The embedded company database: SQLite files standing in for the SQL Server
// databases of a company. The connection string
//     Driver=KovaraEmbedded;DataDir=<folder>;Database=<NAME>[;DateFormat=mdy|dmy|ymd]
// opens <folder>/<NAME>.sqlite (the company database, schema main) with
// <folder>/KOVARA.sqlite (the family's common database) attached as schema
// KOVARA; a missing file is created empty. Database=KOVARA opens the common
// database alone. Files use WAL and a busy time-out so that the program and a
// reader can share them; foreign keys are on.
//
// The connection presents as SQL Server (dtMsSQL): every statement is the
// T-SQL text the system builds, turned into SQLite by the rewrite rules of
// platform/sqlserver_standin_rules.h at this one point; the family's stored
// procedures run in C++ (platform/sqlserver_standin_procs.h). SQLite errors
// come back with SQL Server's SQL states and native numbers: a duplicate key
// 23000/2627 (2601 for a unique index made by CREATE INDEX), a foreign-key
// conflict 23000/547, NULL into NOT NULL 23000/515, a text longer than its
// VARCHAR(n) 22001/8152, an unknown table 42S02/208 (3701 when dropped), an
// unknown column 42S22/207, an existing object 42S01/2714, a syntax error
// 42000/102, a lock time-out HYT00/1222, a command time-out HYT00/0.
//
// Known differences from a real server: text literals compared with each other
// (no column involved) compare binary; CHAR(n) values are not padded; SET
// ROWCOUNT limits SELECTs only; "+" adds numbers only (texts join with "||").
#include "platform/dbclient.h"
#include "platform/sqlserver_standin_functions.h"

struct sqlite3;

namespace kvx {

// "Driver=KovaraEmbedded;DataDir={<dataDir>};Database=<database>".
QString EmbeddedConnectionString(const QString& dataDir, const QString& database);

// A database name is a file name of the data folder: letters, digits, '_',
// '-' and blanks (no path parts). Raises EDBClientError otherwise.
void CheckEmbeddedDatabaseName(const QString& name);

// State and handle of an open embedded connection (nullptr for other
// connections): for the database's own tests and tools.
standin::TStandinState* EmbeddedState(const TDBConnection& connection);
sqlite3* EmbeddedHandle(const TDBConnection& connection);

} // namespace kvx
