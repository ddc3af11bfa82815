#pragma once
// What a compiled plan is: the SQLite statements a T-SQL statement compiles
// to, with where each bound value comes from, and a batch with the plans of
// its statements. The compiler and the cache of compiled batches make them;
// the executor runs them.
#include "platform/dbclient.h"
#include "platform/sqlengine/parse/ast.h"
#include "platform/sqlengine/values/values.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <memory>
#include <unordered_map>
#include <utility>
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

// Client parameters of one execution: values by upper-case name. A command
// has a few parameters: they are found by comparing names, which costs less
// than hashing them for every execution.
struct TBoundParams {
    std::vector<std::pair<QString, TValue>> Values;
    std::vector<TSqlType> ValueTypes;       // the type of each value, in the same order
    QHash<QString, TSqlType> Types;         // by name, filled by FillTypes() for a compile
    // sp_executesql's parameters: variables its batch has before its first
    // statement, the first of the batch's variables in this order.
    std::vector<TVariableInfo> Declared;

    const TValue* Find(const QString& name) const
    {
        for (const auto& [n, v] : Values)
            if (n == name)
                return &v;
        return nullptr;
    }
    void Set(const QString& name, const TSqlType& type, TValue value)
    {
        for (size_t i = 0; i < Values.size(); ++i)
            if (Values[i].first == name) {
                Values[i].second = std::move(value);
                ValueTypes[i] = type;
                return;
            }
        Values.emplace_back(name, std::move(value));
        ValueTypes.push_back(type);
    }
    void FillTypes()
    {
        if (!Types.isEmpty())
            return;
        for (size_t i = 0; i < Values.size(); ++i)
            Types.insert(Values[i].first, ValueTypes[i]);
    }
};

// A batch after parsing and compiling, kept for the next batch of the same text.
struct TCompiledBatch {
    TBatch Ast;
    std::vector<TVariableInfo> Variables;
    QHash<const TStatement*, TPlanPtr> Plans;
    std::vector<int> VariableOrder;   // unused slots keep batch layouts stable
    QSet<QString> TableVariables;     // DECLARE @name TABLE of this batch (upper case)
    bool IsTriggerBody = false;
    // Inserts of literal rows the general road takes: their statement tree.
    std::unordered_map<const TStatement*, TStatementPtr> GeneralForms;
    // A batch too long to be kept for reuse (a generated script) holds only
    // the tokens of each statement of its top level between compiling and
    // running it: a statement is parsed and compiled once more when it runs
    // and let go once it has run, so a batch of 300,000 statements needs
    // memory for their tokens, not for their trees and plans. Empty for a
    // batch kept whole (Ast.Statements then holds every statement).
    std::vector<std::pair<int, int>> StreamedRanges;
    bool Streamed() const { return !StreamedRanges.empty(); }
};
using TCompiledBatchPtr = std::shared_ptr<TCompiledBatch>;

// A statement of a streamed batch's top level: parsed from its tokens when
// it is not there (the statement about to run; plan_cache.cpp).
const TStatement& StreamedStatement(TCompiledBatch& batch, size_t index);
// Lets a statement of a streamed batch's top level go, with the plans of the
// statements it holds; a statement that declares a table variable stays (the
// session knows the declaration by its address).
void ForgetStreamedStatement(TCompiledBatch& batch, size_t index);

} // namespace kvx::standin
