#pragma once
// What the embedded database knows about its objects: tables, their columns
// with SQL Server's types, identity columns, keys, views with their T-SQL
// definitions and T-SQL triggers. SQLite's own schema holds tables, indexes
// and the SQLite form of views; what SQLite cannot hold (the type of an
// identity column, a view's T-SQL text and check option, triggers, constraint
// names) lives in the table KVX_META of the same database file.
//
// Names: [database.][schema.]object. The database KOVARA is the family's
// common database (schema KOVARA, or main when the session's database is
// KOVARA itself), the session's database and an empty part are main, tempdb
// and names beginning with '#' are the connection's temp schema. The schema
// part may be empty or dbo.
#include "platform/sqlengine/values/collation.h"
#include "platform/sqlengine/values/types.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

struct sqlite3;

namespace kvx::standin {

struct TColumnInfo {
    QString Name;
    TSqlType Type;
    bool NotNull = false;
    bool Identity = false;
    bool HasDefault = false;
    QString DefaultSql;           // SQLite's text of the default, as the table holds it
    QString DefaultName;          // the name its CONSTRAINT gave the default, or empty
    TCollationId CollationId = kDatabaseCollation;
    bool RowId = false;           // the table's INTEGER PRIMARY KEY

    // An identity keeps its values as 64-bit integers whatever its type: one
    // declared decimal or numeric of more than 18 digits, whose values are
    // otherwise 16 bytes, is read and written through a conversion.
    bool WideIdentity() const { return Identity && Type.Kind == TSqlKind::Decimal && Type.Precision > 18; }
};

struct TKeyInfo {
    QString Name;
    bool Primary = false;
    QStringList Columns;
    QString SqliteIndex;          // the SQLite index that enforces it ("(rowid)", "(primary)": the table's own key)
    bool Index = false;           // made by CREATE UNIQUE INDEX, not a PRIMARY KEY or UNIQUE constraint
    bool OwnIndex = true;         // SqliteIndex names an index of its own, not the table's row id or primary key
};

// A FOREIGN KEY of the table by its name and its columns (as the constraint
// names them): SQLite knows a key only by its columns and its parent.
struct TForeignKeyInfo {
    QString Name;
    QStringList Columns;
};

struct TTriggerInfo {
    QString Name;
    bool OnInsert = false, OnUpdate = false, OnDelete = false;
    QString Definition;           // CREATE TRIGGER ... as written
};

struct TTableInfo {
    QString Schema;               // main, KOVARA, temp
    QString Name;                 // as stored
    bool IsView = false;
    std::vector<TColumnInfo> Columns;
    int Identity = -1;            // index of the identity column
    qint64 IdentitySeed = 1, IdentityIncrement = 1;
    std::vector<TKeyInfo> Keys;
    std::vector<TForeignKeyInfo> ForeignKeys;
    QStringList Checks;           // names of its CHECK constraints, in the order of the definition
    std::vector<TTriggerInfo> Triggers;
    QString ViewDefinition;       // CREATE VIEW ... as written
    bool CheckOption = false;
    bool ViewBound = false;       // the view's columns carry the types of its definition

    int IndexOf(const QString& column) const;
    QString Quoted() const;       // "schema"."name"
    bool HasTriggerFor(bool insert, bool update, bool del) const;
    // The identity's values come from the engine's own counter, not SQLite's
    // row id: its step or seed is one the row id cannot take, or it is not
    // the table's key (stored as a column of its own, it may repeat a value).
    bool IdentityCounted() const
    {
        return Identity >= 0 && (IdentityCountedFor(IdentitySeed, IdentityIncrement) || !Columns[static_cast<size_t>(Identity)].RowId);
    }
    // SQLite's row id counts up by one from 1: other seeds and increments need the counter.
    static bool IdentityCountedFor(qint64 seed, qint64 increment) { return increment != 1 || seed < 1; }
};

struct TObjectRef {
    QString Schema;
    QString Name;
    QString Written;              // the name as written, for messages
};

class TCatalog {
public:
    TCatalog(sqlite3* db, const QString& companyDatabase, const QString& commonSchema);

    // Raises 208 for a database or schema part that names nothing here.
    TObjectRef Resolve(const TNameParts& parts) const;
    // Resolve for the name of an object being created (CREATE TABLE / VIEW,
    // SELECT ... INTO): a name of SQLite's or the database's own tables is refused.
    TObjectRef ResolveNew(const TNameParts& parts) const;
    // The table or view, or nullptr. Cached until Forget().
    TTableInfo* Find(const TObjectRef& ref);
    TTableInfo* Find(const TNameParts& parts) { return Find(ResolveExisting(parts)); }
    // Resolve for a name that must exist: a one-part name the company
    // database lacks reaches the common database's object of that name, as
    // the company databases of the family reach the common tables unqualified.
    TObjectRef ResolveExisting(const TNameParts& parts);
    // The object of an index name (SQLite's own), for error messages.
    QString TableOfIndex(const QString& schema, const QString& sqliteIndex);
    // What keeps a column of a table from being dropped, as SQL Server names
    // it: its keys and indexes, FOREIGN KEYs, CHECK constraints and its
    // DEFAULT. Kind is "index" for an index, "object" for a constraint.
    struct TColumnDependent {
        QString Kind, Name;
    };
    std::vector<TColumnDependent> ColumnDependents(const TTableInfo& table, const QString& column);
    // After a change of the schema (DDL, or a statement SQLite had to prepare again).
    void Forget();

    // KVX_META rows of a database: object, kind, name, value.
    void EnsureMeta(const QString& schema);
    void PutMeta(const QString& schema, const QString& object, const QString& kind, const QString& name, const QString& value);
    void DropMeta(const QString& schema, const QString& object, const QString& kind = QString(), const QString& name = QString());

    // While a batch compiles: the table variables it declares (upper case),
    // the only ones its names reach (1087 for another); nullptr: any.
    void SetTableVariablesInScope(const QSet<QString>* names) { FTableVariables = names; }
    const QSet<QString>* TableVariablesInScope() const { return FTableVariables; }

    const QString& CompanyDatabase() const { return FCompany; }
    const QString& CommonSchema() const { return FCommonSchema; }
    sqlite3* Db() const { return FDb; }

private:
    std::unique_ptr<TTableInfo> Load(const TObjectRef& ref);
    void LoadMeta(TTableInfo& info);

    sqlite3* FDb;
    QString FCompany;
    QString FCommonSchema;
    QHash<QString, std::shared_ptr<TTableInfo>> FTables;   // "SCHEMA.NAME" upper
    QHash<QString, bool> FHasMeta;
    const QSet<QString>* FTableVariables = nullptr;
};

// Tables of SQLite's own (sqlite_master, sqlite_sequence, sqlite_stat1 ...)
// and of the database's own bookkeeping (KVX_META, the temporary tables of
// triggers ...) are no objects of T-SQL: no name finds them and none may be
// given to a new object. As a condition on the column "name" of
// sqlite_master, for SQL text.
inline constexpr const char* kNotInternalNameSql =
    "name NOT LIKE 'KVX\\_%' ESCAPE '\\' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";
bool IsInternalName(const QString& name);
// Refuses two names of one kind (what: "the columns") that SQLite and the
// database would not tell apart alike (KIT and kit are two columns on the
// server and one in SQLite; KIT and kıt the other way round).
void CheckDistinctNames(const QString& a, const QString& b, const QString& what);

// Names of tables, views, columns, keys, aliases, variables and temporary
// tables compare as SQL Server compares them in these databases: under the
// database's collation (Turkish_CI_AS, which the server's and tempdb's
// collation is too), without case but with accents, I the capital of ı and
// İ of i (so kit and KİT are one name, KIT and kıt another); blanks at the
// end do not count. Keywords and built-in function names are no names.
bool SameName(const QString& a, const QString& b);

// The form a refusal names for an object of SQL Server's own catalog (its
// catalog views, the objects of its master, msdb and model databases), or
// empty for any other name; parts: [database.][schema.]object as written.
QString ServerCatalogForm(const QStringList& parts);
// The same for SQL Server's system tables of old (sysobjects ...), which a
// table of the database may be named like: asked only once no object of the
// database has the name.
QString ServerSystemTableForm(const QStringList& parts);
// A text that is the same for every two names SameName takes as one (the key
// of a table of names).
QString NameKey(const QString& name);
// The SQLite collation that compares names so, for SQL text ("name = ?1 COLLATE ...").
const char* NameCollationSql();

// "name" with quotes doubled, for SQLite text.
QString QuoteIdent(const QString& name);
// 'text' with quotes doubled.
QString QuoteText(const QString& text);

} // namespace kvx::standin
