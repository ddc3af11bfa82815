#pragma once
// The work tables of the e-invoice party update, in the family's common
// database KOVARA: TMPEFATCARI (e-invoice users, both routes), TMPEIRSCARI
// (e-despatch users) and LOGEFATCARI (a copy of TMPEFATCARI that the
// component route keeps). The party tables TBLEFATCARI and TBLEIRSCARI belong
// to the family's schema and are never created here.
//
// Layout, columns in this order (SQL Server / Oracle):
//   IDENTIFIER VARCHAR(15) / VARCHAR2(15)     tax identifier
//   ALIAS      VARCHAR(200) / VARCHAR2(200)   e-document address; several per identifier
//   TITLE      VARCHAR(200) / VARCHAR2(200)
//   EFATTYPE   VARCHAR(15) / VARCHAR2(15)
//   TARIH      DATETIME NULL / DATE NULL      registration date
//   PROFILEID  tinyint / SMALLINT             1 is carried over from the party table
//   AKTIF      CHAR(1)                        'E' active, 'H' passive
// On Oracle the table has a primary key <table>_PKEY on (IDENTIFIER, ALIAS);
// on SQL Server it has no key.
//
// The dialect is the calling thread's session's database type. Where the
// texts spell the table name out, SQL Server takes "KOVARA..T" and every
// other type the Oracle form; where they use QualifiedTableName, its rules
// apply. The *SQL functions give the exact statement texts; the others run
// them. Nothing here catches a database error: it reaches the calling route.
//
// Statements are sent exactly as built (one SQL "line" that may hold line
// breaks): the Oracle blocks keep their bare CR separators.
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#include <cstdint>

namespace kvx {

// The family's common database (the schema on Oracle) that holds the
// update's work and party tables.
inline const QString kCommonDatabase = QStringLiteral("KOVARA");

class TXQuery;

inline const QString WorkTableEFatCari = QStringLiteral("TMPEFATCARI");
inline const QString WorkTableEIrsCari = QStringLiteral("TMPEIRSCARI");
inline const QString WorkTableSnapshot = QStringLiteral("LOGEFATCARI");
inline const QString PartyTableEFatCari = QStringLiteral("TBLEFATCARI");
inline const QString PartyTableEIrsCari = QStringLiteral("TBLEIRSCARI");

// TMPEFATCARI and TBLEFATCARI as the session's dialect names them.
QString EFatWorkTable();
QString EFatPartyTable();

// The number in the first column of the first row a SELECT answers (0
// without a row); the query is closed after.
std::int64_t CountRows(TXQuery& Query, const QString& CountSQL);

// Line break between the lines of one statement.
inline const QString SqlLineBreak = QStringLiteral("\r\n");


// ---- Statement texts --------------------------------------------------------------

// The CREATE TABLE of one of KOVARA's tables of the update, its column lines
// given for each dialect: on SQL Server guarded by "IF OBJECT_ID(...) is
// null" (one statement, run unconditionally), on other types a wrapped block
// (run only when WorkTableExistsSQL finds no row).
QString CreateCommonTableSQL(const QString& TableName, const QStringList& SqlServerColumns,
                             const QStringList& OracleColumns);
// SQL Server: the guarded CREATE TABLE (one statement, run unconditionally).
// Other types: the wrapped CREATE TABLE with its primary key, run only when
// WorkTableExistsSQL finds no row.
QString EnsureWorkTableSQL(const QString& TableName);
// "SELECT TABLE_NAME FROM ALL_TABLES WHERE TABLE_NAME= 'T' AND OWNER='KOVARA'".
QString WorkTableExistsSQL(const QString& TableName);
// SQL Server: the guarded DROP TABLE. Other types: the wrapped DROP TABLE, run
// only when WorkTableExistsSQL finds a row.
QString DropTableIfExistsSQL(const QString& TableName);
// SQL Server: SELECT * INTO LOGEFATCARI; other types: CREATE TABLE ... AS SELECT.
QString SnapshotWorkTableSQL();
// "DROP TABLE " + qualified TMPEFATCARI, wrapped on Oracle only.
QString DropEFatWorkTableSQL();
// "SELECT * FROM " + qualified TMPEFATCARI (the AKTIF check opens it).
QString SelectEFatWorkTableSQL();
// The Oracle key check and the table count it is followed by.
QString WorkTableKeyCountSQL();
QString WorkTableCountSQL();
// The two wrapped DROP TABLEs of the key repair (TMPEFATCARI, TMPEIRSCARI).
QStringList WorkTableKeyRepairSQL();
// The de-duplication statement of TMPEFATCARI: seven lines on SQL Server, a
// wrapped block of four lines on Oracle, empty for other types.
QString WorkTableDedupSQL();

// ---- Operations -------------------------------------------------------------------

// Creates KOVARA's table TableName with the layout above when it does not
// exist (own query).
void EnsureWorkTable(const QString& TableName);
// Runs CreateSQL (CreateCommonTableSQL's) on SQL Server, elsewhere only when
// KOVARA has no table TableName (own query).
void EnsureCommonTable(const QString& TableName, const QString& CreateSQL);
// Drops KOVARA's table TableName when it exists (own query).
void DropTableIfExists(const QString& TableName);
// Replaces LOGEFATCARI by a copy of TMPEFATCARI.
void SnapshotWorkTable(TXQuery& Query);
// A TMPEFATCARI of an older layout (no column AKTIF) is dropped and created
// again; the query is closed in every case.
void RepairWorkTableWithoutAktif(TXQuery& Query);
// Oracle only: a TMPEFATCARI without its key TMPEFATCARI_PKEY makes both
// work tables go, so that ensuring them creates them with the key.
void RepairWorkTablesWithoutKey(TXQuery& Query);
// Removes duplicate users (same IDENTIFIER and ALIAS) from TMPEFATCARI;
// nothing for database types other than SQL Server and Oracle.
void RemoveWorkTableDuplicates(TXQuery& Query);

// Runs Text on Query as one statement, exactly as given.
void ExecuteExact(TXQuery& Query, const QString& Text);

class TDBConnection;

// For the length of a route's load and merge on the embedded database: the
// page caches are sized to the work but bounded. The caches (and the sorts
// SQLite sizes by the main cache) are the program's own memory, so they stay
// a few MB each and a run's private memory stays bounded whatever the list's
// size. The files are read through the caches, not through a memory map:
// inside a write transaction SQLite looks every mapped page up in the
// write-ahead log first, cached or not, and the log holds every page the
// transaction changed, hundreds of MB for a long list; through the cache,
// only a page that is not in the cache is looked up. The settings are put
// back as they were. Nothing happens on a server.
class TEmbeddedPageAccess {
public:
    explicit TEmbeddedPageAccess(TDBConnection& Connection);
    ~TEmbeddedPageAccess();
    TEmbeddedPageAccess(const TEmbeddedPageAccess&) = delete;
    TEmbeddedPageAccess& operator=(const TEmbeddedPageAccess&) = delete;

private:
    TDBConnection& FConnection;
    // Each schema's cache size before.
    std::vector<std::pair<QString, qint64>> FRestore;
};

} // namespace kvx
