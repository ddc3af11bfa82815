#pragma once
// The compiler of the embedded database: resolves a statement's names
// against the catalog, types every expression by SQL Server's rules
// (precedence, implicit conversions, collation, padding, NULLs) and writes
// the SQLite statements that give SQL Server's answer. Literals, variables,
// parameters and session values (@@ROWCOUNT, SCOPE_IDENTITY(), GETDATE() ...)
// become bound values, so that a compiled statement serves every statement of
// its shape. Whatever it cannot translate faithfully it refuses (40517),
// naming the construct.
#include "platform/dbclient.h"
#include "platform/sqlengine/parse/ast.h"
#include "platform/sqlengine/compile/catalog.h"
#include "platform/sqlengine/values/values.h"

#include <QByteArray>
#include <QHash>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3_stmt;

namespace kvx::standin {

// Values of the session a statement reads when it runs.
enum class TSessionValue : std::uint8_t {
    RowCount, Identity, ScopeIdentity, TranCount, Spid, Error, Now, UtcNow, RowCountLimit, DateFirst, Version,
    ServerName, Language, ErrorMessage, ErrorNumber, ErrorSeverity, ErrorState, XactState, DatabaseName, HostName,
    AppName, UserName, NestLevel, ErrorProcedure,
};

// Where the value bound to one "?" of a compiled statement comes from.
struct TSlot {
    enum class Source : std::uint8_t { Literal, Variable, Param, Session, Constant };
    Source From = Source::Constant;
    int Index = 0;                 // literal or variable number, or TSessionValue
    QString Name;                  // parameter name (upper case, without ':')
    TSqlType Type;                 // the source's type
    bool Negate = false;           // a literal written with a minus sign
    bool Convert = false;          // converted when bound
    // A variable the statement assigns row by row (SELECT @s = @s + x FROM t):
    // bound as a pointer and read through KVX_VAR as each row is made, so a
    // row sees what the rows before it assigned.
    bool Live = false;
    TSqlType To;
    TConvertMode Mode = TConvertMode::Cast;
    int Style = 0;
    TValue Constant;
};

// One SQLite statement of a compiled T-SQL statement.
struct TSqlPart {
    QByteArray Sql;
    std::vector<TSlot> Slots;      // the k-th "?" of Sql is Slots[k - 1]
    bool Returns = false;          // its rows are rows of the statement's OUTPUT (RETURNING)
    mutable sqlite3_stmt* Stmt = nullptr;   // prepared on first use, finalized with the part

    TSqlPart() = default;
    TSqlPart(TSqlPart&& o) noexcept : Sql(std::move(o.Sql)), Slots(std::move(o.Slots)), Returns(o.Returns), Stmt(o.Stmt)
    {
        o.Stmt = nullptr;
    }
    TSqlPart& operator=(TSqlPart&& o) noexcept;
    TSqlPart(const TSqlPart&) = delete;
    TSqlPart& operator=(const TSqlPart&) = delete;
    ~TSqlPart();
};

struct TResultColumn {
    QString Name;                  // empty for an expression without a name
    TSqlType Type;
    bool Required = false;
    bool AutoIncrement = false;
};

struct TVariableInfo {
    QString Name;                  // as declared (@x)
    TSqlType Type;
};

// What a compiled statement does when it runs.
enum class TPlanKind : std::uint8_t {
    Query,          // Parts[0] returns Columns
    Dml,            // Parts run in order; the last counts rows (and returns OUTPUT rows when Columns is set)
    Assign,         // Parts[0] gives one value per Variables entry (SET @x = / SELECT @x = ... FROM)
    Ddl,            // Parts run in order; Meta holds the catalog's changes
    SelectInto,     // Parts: CREATE TABLE, INSERT ... SELECT
    Condition,      // If / While: Parts[0] gives 1 or 0
    Evaluate,       // Exec / Print / Raiserror / Throw / SetOption / Return: Parts[0] gives the argument values
    Other,          // done by the executor from the statement itself (transactions, blocks ...)
    Deferred,       // compiled when it runs: an object it names does not exist yet
};

struct TMetaChange {
    bool Drop = false;
    QString Schema, Object, Kind, Name, Value;
};

struct TDmlTarget {
    QString Schema, Table;         // the base table written
    bool Insert = false, Update = false, Delete = false;
    bool HasTriggers = false;
    bool HasIdentity = false;
    bool ExplicitIdentity = false; // an INSERT that names the identity column (needs IDENTITY_INSERT ON)
    bool ColumnList = true;        // an INSERT with a column list
    bool Returning = false;        // the last part returns rows (OUTPUT, or the check of a view's CHECK OPTION)
    bool WritesKey = false;        // an UPDATE that writes a column of a unique key
    QStringList UpdatedColumns;    // UPDATE(column) in a trigger
};

struct TPlan {
    TPlanKind Kind = TPlanKind::Other;
    std::vector<TSqlPart> Parts;
    std::vector<TResultColumn> Columns;
    std::vector<int> Variables;            // Assign: the variables set, in order of Parts[0]'s columns
    std::vector<TSqlType> VariableTypes;
    std::vector<TMetaChange> Meta;         // Ddl
    TDmlTarget Target;                     // Dml
    // Dml with OUTPUT ... INTO: the insert of each returned row, each of its
    // slots standing for the row's column number Index.
    TSqlPart OutputInto;
    // An UPDATE of key columns, as SQL Server checks keys at the statement's
    // end: when the rows collide on the way, the statement runs again as
    // these parts (the rows and their new values into temp.kvx_rekey, their
    // keys moved to values no row has, the new values written).
    std::vector<TSqlPart> KeyMove;
    bool UsesRowCount = false;             // compiled for SET ROWCOUNT n > 0
    int Epoch = 0;                         // the schema it was compiled against
    mutable QList<TDBFieldDef> Fields;     // Columns as the client reads them (made on first use)
    bool SchemaChange = false;             // forgets compiled statements after running
    bool CacheableByShape = true;          // names no variable and no temp object
    std::vector<std::pair<int, QString>> StructuralLiterals;   // literals whose text is part of the plan
    // Assign and Evaluate whose every value is a bound value or NULL, passed
    // through SQLite unchanged: per value, the number of its slot in
    // Parts[0] (1 for the first), 0 for NULL. Empty otherwise.
    std::vector<int> PassThrough;
};

using TPlanPtr = std::shared_ptr<TPlan>;

// What the compiler needs of the session.
struct TCompileContext {
    TCatalog* Catalog = nullptr;
    const TTokenList* Tokens = nullptr;
    const TStatement* Statement = nullptr;
    std::vector<TVariableInfo>* Variables = nullptr;    // of the batch
    const QSet<QString>* TableVariables = nullptr;      // the table variables the batch declares (NameKey)
    QHash<QString, TSqlType>* ParamTypes = nullptr;     // client parameters by name
    bool RowCountActive = false;                        // SET ROWCOUNT n > 0 now
    QString IdentityInsertTable;                        // SET IDENTITY_INSERT ... ON now ("SCHEMA.TABLE")
    bool AllowDeferral = true;                          // false when the statement runs
    bool InTrigger = false;
    QString TriggerTable;                               // inserted / deleted belong to it
    QString TriggerSchema;
    QString InsertedTable, DeletedTable;                // their temp tables
};

// Compiles one simple statement (not IF / WHILE / BEGIN ... END, whose parts
// the executor compiles one by one). Raises EDBClientError with the error
// SQL Server gives at compile time; a statement that names an object that
// does not exist yet comes back Deferred.
TPlanPtr CompileStatement(const TCompileContext& ctx);

// Declares a batch's variables in order of appearance (DECLARE), so that a
// use before its declaration fails as on SQL Server (137).
int DeclareVariable(std::vector<TVariableInfo>& vars, const QString& name, const TSqlType& type);
int FindVariable(const std::vector<TVariableInfo>& vars, const QString& name);

// The SQLite query a view's T-SQL definition compiles to now (its columns
// in order), for a view written again.
QString CompileViewQuery(TCatalog& catalog, TTableInfo& view);

// The literal of a statement as a value of its own type.
TValue LiteralValue(const TTokenList& tokens, const TLiteral& literal);
TSqlType LiteralType(const TTokenList& tokens, const TLiteral& literal);

} // namespace kvx::standin
