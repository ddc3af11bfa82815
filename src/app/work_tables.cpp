#include "app/work_tables.h"

#include "core/database_dialect.h"
#include "core/sql_dialect.h"
#include "core/sql_session_values.h"
#include "core/debug_log.h"
#include "database/xquery.h"
#include "platform/dbclient.h"
#include "platform/sqlengine/embedded_database.h"

#include <sqlite3.h>


namespace kvx {

QString EFatWorkTable()
{
    return QualifiedTableName(kCommonDatabase, WorkTableEFatCari);
}

QString EFatPartyTable()
{
    return QualifiedTableName(kCommonDatabase, PartyTableEFatCari);
}

// ---- Statement texts --------------------------------------------------------------

QString CreateCommonTableSQL(const QString& TableName, const QStringList& SqlServerColumns,
                             const QStringList& OracleColumns)
{
    if (CurrentDialect().GuardsObjectsInStatements())
        return (QStringList{QStringLiteral("IF OBJECT_ID('KOVARA..") + TableName + QStringLiteral("') is null"),
                            QStringLiteral("CREATE TABLE KOVARA..") + TableName + u'('}
                + SqlServerColumns + QStringList{QStringLiteral(")")})
            .join(SqlLineBreak);
    return CurrentDialect().DdlStatement(
        (QStringList{QStringLiteral("CREATE TABLE KOVARA.") + TableName + u'('} + OracleColumns
         + QStringList{QStringLiteral(")")})
            .join(SqlLineBreak));
}

QString EnsureWorkTableSQL(const QString& TableName)
{
    return CreateCommonTableSQL(TableName,
                                {QStringLiteral("IDENTIFIER VARCHAR(15),"), QStringLiteral("ALIAS VARCHAR(200),"),
                                 QStringLiteral("TITLE VARCHAR(200),"), QStringLiteral("EFATTYPE VARCHAR(15),"),
                                 QStringLiteral("TARIH DATETIME NULL,"), QStringLiteral("PROFILEID tinyint,"),
                                 QStringLiteral("AKTIF CHAR(1)")},
                                {QStringLiteral("CONSTRAINT ") + TableName + QStringLiteral("_PKEY PRIMARY KEY(")
                                     + QStringLiteral("\"IDENTIFIER\",\"ALIAS\"") + QStringLiteral("),"),
                                 QStringLiteral("IDENTIFIER VARCHAR2(15),"), QStringLiteral("ALIAS VARCHAR2(200),"),
                                 QStringLiteral("TITLE VARCHAR2(200),"), QStringLiteral("EFATTYPE VARCHAR2(15),"),
                                 QStringLiteral("TARIH DATE NULL,"), QStringLiteral("PROFILEID SMALLINT,"),
                                 QStringLiteral("AKTIF CHAR(1)")});
}

QString WorkTableExistsSQL(const QString& TableName)
{
    return QStringLiteral("SELECT TABLE_NAME FROM ALL_TABLES WHERE TABLE_NAME= ") + SQLQuotedStr(TableName)
           + QStringLiteral(" AND OWNER=") + SQLQuotedStr(kCommonDatabase);
}

QString DropTableIfExistsSQL(const QString& TableName)
{
    if (CurrentDialect().GuardsObjectsInStatements())
        return QStringLiteral("IF OBJECT_ID('KOVARA..") + TableName + QStringLiteral("') is not null") + SqlLineBreak
               + QStringLiteral("DROP TABLE KOVARA..") + TableName;
    return CurrentDialect().DdlStatement(QStringLiteral("DROP TABLE KOVARA.") + TableName);
}

QString SnapshotWorkTableSQL()
{
    const QString snapshot = QualifiedTableName(kCommonDatabase, WorkTableSnapshot);
    if (CurrentDialect().GuardsObjectsInStatements())
        return QStringLiteral("SELECT * INTO ") + snapshot + QStringLiteral(" FROM ") + EFatWorkTable();
    return CurrentDialect().DdlStatement(QStringLiteral("CREATE TABLE ") + snapshot + QStringLiteral(" AS SELECT * FROM ")
                         + EFatWorkTable());
}

QString DropEFatWorkTableSQL()
{
    return CurrentDialect().DdlStatement(QStringLiteral("DROP TABLE ") + EFatWorkTable());
}

QString SelectEFatWorkTableSQL()
{
    return QStringLiteral("SELECT * FROM ") + EFatWorkTable();
}

QString WorkTableKeyCountSQL()
{
    return QStringLiteral("SELECT count(*) FROM all_constraints WHERE CONSTRAINT_NAME = ")
           + SQLQuotedStr(WorkTableEFatCari + QStringLiteral("_PKEY")) + QStringLiteral(" and Owner=")
           + SQLQuotedStr(kCommonDatabase) + QStringLiteral(" and constraint_type=") + SQLQuotedStr(QStringLiteral("P"))
           + QStringLiteral(" and table_name=") + SQLQuotedStr(WorkTableEFatCari);
}

QString WorkTableCountSQL()
{
    return QStringLiteral("SELECT count(TABLE_NAME) FROM ALL_TABLES WHERE TABLE_NAME= ")
           + SQLQuotedStr(WorkTableEFatCari) + QStringLiteral(" AND OWNER=") + SQLQuotedStr(kCommonDatabase);
}

QStringList WorkTableKeyRepairSQL()
{
    return {CurrentDialect().DdlStatement(QStringLiteral("DROP TABLE ") + EFatWorkTable()),
            CurrentDialect().DdlStatement(QStringLiteral("DROP TABLE ") + QualifiedTableName(kCommonDatabase, WorkTableEIrsCari))};
}

QString WorkTableDedupSQL()
{
    return CurrentDialect().DeleteRepeatedWorkRowsSQL(EFatWorkTable());
}

// ---- Operations -------------------------------------------------------------------

std::int64_t CountRows(TXQuery& Query, const QString& CountSQL)
{
    const bool found = Query.RecSQL(CountSQL);
    const std::int64_t n = found ? Query.Field(0)->AsLargeInt() : 0;
    Query.Close();
    return n;
}

void ExecuteExact(TXQuery& Query, const QString& Text)
{
    // One line holding the whole text: the query's line splitting would turn
    // the bare CRs of an Oracle block into line breaks of its own.
    Query.SetSQL(QStringList{Text});
    Query.Execute();
}

void EnsureCommonTable(const QString& TableName, const QString& CreateSQL)
{
    TXQuery query;
    if (CurrentDialect().GuardsObjectsInStatements() || !query.RecSQL(WorkTableExistsSQL(TableName)))
        ExecuteExact(query, CreateSQL);
}

void EnsureWorkTable(const QString& TableName)
{
    EnsureCommonTable(TableName, EnsureWorkTableSQL(TableName));
}

void DropTableIfExists(const QString& TableName)
{
    TXQuery query;
    if (CurrentDialect().GuardsObjectsInStatements()) {
        ExecuteExact(query, DropTableIfExistsSQL(TableName));
        return;
    }
    if (query.RecSQL(WorkTableExistsSQL(TableName)))
        ExecuteExact(query, DropTableIfExistsSQL(TableName));
}

void SnapshotWorkTable(TXQuery& Query)
{
    DropTableIfExists(WorkTableSnapshot);
    ExecuteExact(Query, SnapshotWorkTableSQL());
}

void RepairWorkTableWithoutAktif(TXQuery& Query)
{
    try {
        Query.Close();
        Query.SetSQL(QStringList{SelectEFatWorkTableSQL()});
        Query.Open();
        if (!Query.FindField(QStringLiteral("AKTIF"))) {
            Query.Close();
            ExecuteExact(Query, DropEFatWorkTableSQL());
            EnsureWorkTable(WorkTableEFatCari);
        }
    } catch (...) {
        Query.Close();
        throw;
    }
    Query.Close();
}

void RepairWorkTablesWithoutKey(TXQuery& Query)
{
    if (!CurrentDialect().KeysWorkTablesByConstraint())
        return;
    if (!Query.RecSQL(WorkTableKeyCountSQL()) || Query.Field(0)->AsInteger() != 0)
        return;
    if (!Query.RecSQL(WorkTableCountSQL()) || Query.Field(0)->AsInteger() == 0)
        return;
    for (const QString& sql : WorkTableKeyRepairSQL())
        ExecuteExact(Query, sql);
}

void RemoveWorkTableDuplicates(TXQuery& Query)
{
    const QString sql = WorkTableDedupSQL();
    if (!sql.isEmpty())
        ExecuteExact(Query, sql);
}

namespace {

// A page setting of the embedded database. These are SQLite's own settings,
// not statements of the company's SQL, so they go to SQLite directly rather
// than through the SQL Server dialect the connection speaks.
bool ReadPageSetting(sqlite3* Db, const QString& Schema, const char* Name, qint64& Value)
{
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = QStringLiteral("PRAGMA %1.%2").arg(Schema, QLatin1String(Name)).toUtf8();
    if (sqlite3_prepare_v2(Db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    if (found)
        Value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return found;
}

void SetPageSetting(sqlite3* Db, const QString& Schema, const char* Name, qint64 Value)
{
    const QByteArray sql = QStringLiteral("PRAGMA %1.%2 = %3").arg(Schema, QLatin1String(Name)).arg(Value).toUtf8();
    if (sqlite3_exec(Db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        WriteDebugLog(QStringLiteral("efatcari"), QStringLiteral("The setting %1 of %2 stays as it was: %3")
                                                      .arg(QLatin1String(Name), Schema, QString::fromUtf8(sqlite3_errmsg(Db))));
}

} // namespace

TEmbeddedPageAccess::TEmbeddedPageAccess(TDBConnection& Connection) : FConnection(Connection)
{
    sqlite3* db = Connection.IsEmbedded() ? EmbeddedHandle(Connection) : nullptr;
    if (!db)
        return;
    // A negative cache size is in KB. 4 MB holds the upper levels of the
    // party table's and the work table's trees and the pages a statement
    // changes, and SQLite sizes its sorts' runs by the main cache.
    constexpr qint64 kCacheKb = 4 * 1024;
    for (const QString& schema : {QStringLiteral("main"), QStringLiteral("KOVARA"), QStringLiteral("temp")}) {
        qint64 before = 0;
        if (!ReadPageSetting(db, schema, "cache_size", before))
            continue;
        FRestore.emplace_back(schema, before);
        SetPageSetting(db, schema, "cache_size", -kCacheKb);
    }
}

TEmbeddedPageAccess::~TEmbeddedPageAccess()
{
    sqlite3* db = FRestore.empty() ? nullptr : EmbeddedHandle(FConnection);
    if (!db)
        return;
    for (const auto& [schema, value] : FRestore)
        SetPageSetting(db, schema, "cache_size", value);
}

} // namespace kvx
