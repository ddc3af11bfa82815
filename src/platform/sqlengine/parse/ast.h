#pragma once
// The statement tree of a T-SQL batch, as the parser builds it and the
// binder reads it. Names keep their spelling (without delimiters); literal
// values stay in the token list and are referred to by index, so that a
// statement of the same shape with other values shares one compiled form.
#include "platform/sqlengine/parse/lexer.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kvx::standin {

// Of a transaction or savepoint name only the first 32 characters count.
inline constexpr int kTranNameLength = 32;

struct TExpr;
struct TQuery;
struct TStatement;
struct TTableSource;
using TExprPtr = std::unique_ptr<TExpr>;
using TQueryPtr = std::unique_ptr<TQuery>;
using TStatementPtr = std::unique_ptr<TStatement>;
using TSourcePtr = std::unique_ptr<TTableSource>;
using TNameParts = QStringList;   // server.database.schema.object, the parts written

// A literal of a statement: its token in the batch's token list.
struct TLiteral {
    TTok Kind = TTok::End;
    int Token = -1;
};

// A type as written: VARCHAR(10), DECIMAL(18, 2), NVARCHAR(MAX), INT.
struct TTypeName {
    QString Name;        // upper case; empty when none
    int Args[2] = {-1, -1};
    int ArgCount = 0;
    bool Max = false;
    int Pos = -1;
    bool IsSet() const { return !Name.isEmpty(); }
};

enum class TExprKind : std::uint8_t {
    Literal,      // Literal: index into the statement's literals
    Null,
    Default,      // DEFAULT in VALUES or SET
    Column,       // Parts
    Variable,     // Name (@x)
    SysVariable,  // Name (@@X, upper)
    Param,        // Name (":Name" without ':', "?n" as written)
    Unary,        // Op (opMinus, opPlus, opTilde), Args[0]
    Binary,       // Op (+ - * / % & | ^), Args[0..1]
    Compare,      // Op (= <> < > <= >= !< !>), Args[0..1]
    And,          // Args (two or more)
    Or,
    Not,          // Args[0]
    Like,         // Args: expr, pattern[, escape]; Negated
    Between,      // Args: expr, low, high; Negated
    InList,       // Args: expr, items...; Negated
    InQuery,      // Args[0], Query; Negated
    IsNull,       // Args[0]; Negated (IS NOT NULL)
    Exists,       // Query
    Case,         // Simple: Args[0] is the operand; then WHEN/THEN pairs; HasElse: last is ELSE
    Function,     // Name (upper), Args; Distinct, Star (COUNT(*)), Over
    Cast,         // Args[0], Type; Try (TRY_CAST)
    Convert,      // Type, Args: expr[, style]; Try (TRY_CONVERT)
    Subquery,     // Query (scalar)
    Collate,      // Args[0], Name (collation)
    Quantified,   // Op compare, Args[0], Query; Name "ALL" / "ANY"
};

struct TOrderItem {
    TExprPtr Expr;
    bool Desc = false;
};

// One end of a window frame: UNBOUNDED PRECEDING, n PRECEDING, CURRENT ROW,
// n FOLLOWING or UNBOUNDED FOLLOWING, in the order they stand in a partition.
struct TFrameBound {
    enum class Kind : std::uint8_t { UnboundedPreceding, Preceding, CurrentRow, Following, UnboundedFollowing };
    Kind BoundKind = Kind::CurrentRow;
    qint64 Rows = 0;   // n of n PRECEDING / n FOLLOWING
};

struct TOverClause {
    std::vector<TExprPtr> PartitionBy;
    std::vector<TOrderItem> OrderBy;
    bool HasFrame = false;   // ROWS or RANGE
    bool Range = false;
    TFrameBound Start, End;
};

struct TExpr {
    TExprKind Kind = TExprKind::Null;
    int Pos = 0;            // source position, for messages
    TOp Op = opNone;
    bool Negated = false;   // NOT LIKE / NOT BETWEEN / NOT IN / IS NOT NULL
    bool Distinct = false;  // aggregate DISTINCT
    bool Star = false;      // COUNT(*)
    bool Simple = false;    // simple CASE; TRIM(characters FROM string)
    bool HasElse = false;   // CASE ... ELSE
    bool Try = false;       // TRY_CAST / TRY_CONVERT
    int Literal = -1;
    QString Name;
    TNameParts Parts;
    std::vector<TExprPtr> Args;
    TQueryPtr Query;
    TTypeName Type;
    std::unique_ptr<TOverClause> Over;

    TExpr() = default;
    TExpr(TExpr&&) = default;
    TExpr& operator=(TExpr&&) = default;
    // Without recursion along the operands: a chain of thousands of
    // operators (a + b + c ...) is as deep as it is long.
    ~TExpr();
};

struct TSelectItem {
    TExprPtr Expr;            // null for * and t.*
    bool Star = false;
    TNameParts StarQualifier;
    QString Alias;
    bool HasAlias = false;
    QString Assign;           // SELECT @v = expr: the variable
    TOp AssignOp = opEq;
    QString Text;             // the expression as written (for messages)
    int Pos = 0;
};

enum class TJoinType : std::uint8_t { Inner, Left, Right, Full, Cross };

struct TTableSource {
    enum class Kind : std::uint8_t { Named, Derived, Join, Values };
    Kind SourceKind = Kind::Named;
    int Pos = 0;
    TNameParts Name;                   // Named
    QString Alias;
    QStringList ColumnAliases;         // Derived / Values: alias (c1, c2)
    TQueryPtr Query;                   // Derived
    std::vector<std::vector<TExprPtr>> Rows;   // Values
    TJoinType Join = TJoinType::Inner; // Join
    TSourcePtr Left, Right;
    TExprPtr On;
};

struct TSelectCore {
    bool Distinct = false;
    TExprPtr Top;
    bool TopPercent = false;
    bool TopWithTies = false;
    std::vector<TSelectItem> Items;
    TNameParts Into;
    std::vector<TSourcePtr> From;
    TExprPtr Where;
    std::vector<TExprPtr> GroupBy;
    // ROLLUP, CUBE, GROUPING SETS: the sets, as indexes into GroupBy (the
    // query is read as the UNION ALL of one grouping per set).
    std::vector<std::vector<int>> GroupingSets;
    TExprPtr Having;
};

struct TCte {
    QString Name;
    QStringList Columns;
    TQueryPtr Query;
    int Pos = 0;
};

struct TQuery {
    enum class Kind : std::uint8_t { Select, Union, UnionAll, Except, Intersect };
    Kind QueryKind = Kind::Select;
    int Pos = 0;
    std::unique_ptr<TSelectCore> Core;   // Select
    TQueryPtr Left, Right;               // set operations
    std::vector<TOrderItem> OrderBy;
    TExprPtr Offset, Fetch;
    std::vector<TCte> With;
    int MaxRecursion = -1;               // OPTION (MAXRECURSION n); -1: not given

    TQuery() = default;
    TQuery(TQuery&&) = default;
    TQuery& operator=(TQuery&&) = default;
    // Without recursion along the terms: a generated chain of thousands of
    // UNION ALL terms is as deep as it is long.
    ~TQuery();
};

// --- statements -------------------------------------------------------------

struct TOutputClause {
    std::vector<TSelectItem> Items;
    TNameParts Into;
    QStringList IntoColumns;
};

struct TSetClause {
    TNameParts Column;    // empty for a variable
    QString Variable;
    TOp Op = opEq;        // = or a compound operator (+= ...)
    TExprPtr Value;
    int Pos = 0;
};

struct TInsert {
    TSourcePtr Target;
    QStringList Columns;
    enum class Source : std::uint8_t { Values, Query, DefaultValues, Exec } From = Source::Values;
    std::vector<std::vector<TExprPtr>> Rows;
    TQueryPtr Query;
    TExprPtr Top;
    std::unique_ptr<TOutputClause> Output;
};

struct TUpdate {
    TSourcePtr Target;
    TExprPtr Top;
    std::vector<TSetClause> Sets;
    std::vector<TSourcePtr> From;
    TExprPtr Where;
    std::unique_ptr<TOutputClause> Output;
};

struct TDelete {
    TSourcePtr Target;
    TExprPtr Top;
    std::vector<TSourcePtr> From;
    TExprPtr Where;
    std::unique_ptr<TOutputClause> Output;
};

enum class TRefAction : std::uint8_t { NoAction, Cascade, SetNull, SetDefault };

struct TColumnDef {
    QString Name;
    TTypeName Type;
    int Pos = 0;
    bool NullSpecified = false;
    bool Nullable = true;
    bool Identity = false;
    qint64 Seed = 1, Increment = 1;
    TExprPtr Default;
    int DefaultFirst = -1, DefaultEnd = -1;   // tokens of the DEFAULT expression
    bool WithValues = false;                  // DEFAULT ... WITH VALUES
    QString DefaultName;                      // the name the default's CONSTRAINT gave, or empty
    QString Collation;
    bool PrimaryKey = false, Unique = false;
    QString PrimaryKeyName, UniqueName;
    std::vector<TExprPtr> Checks;
    std::vector<std::pair<int, int>> CheckTokens;
    QStringList CheckNames;         // per check: the name its CONSTRAINT gave, or empty
    TNameParts RefTable;
    QString RefColumn;
    QString RefName;                // the name the reference's CONSTRAINT gave, or empty
    TRefAction OnDelete = TRefAction::NoAction, OnUpdate = TRefAction::NoAction;
};

struct TTableConstraint {
    enum class Kind : std::uint8_t { PrimaryKey, Unique, ForeignKey, Check, Default } ConstraintKind = Kind::Check;
    QString Name;
    QStringList Columns;
    TNameParts RefTable;
    QStringList RefColumns;
    TRefAction OnDelete = TRefAction::NoAction, OnUpdate = TRefAction::NoAction;
    TExprPtr Expr;                 // CHECK condition or DEFAULT value
    int ExprFirst = -1, ExprEnd = -1;
    QString ForColumn;             // DEFAULT ... FOR column
    int Pos = 0;
};

struct TCreateTable {
    TNameParts Name;
    bool TableVariable = false;   // DECLARE @name TABLE (...): a table of the batch, named by the variable
    std::vector<TColumnDef> Columns;
    std::vector<TTableConstraint> Constraints;
};

struct TAlterTable {
    TNameParts Name;
    enum class Action : std::uint8_t { AddColumns, AddConstraints, DropColumns, DropConstraints, AlterColumn } What =
        Action::AddColumns;
    std::vector<TColumnDef> Columns;
    std::vector<TTableConstraint> Constraints;
    QStringList Names;
    bool IfExists = false;
};

struct TCreateIndex {
    bool Unique = false;
    QString Name;
    TNameParts Table;
    QStringList Columns;
    std::vector<bool> Desc;
    TExprPtr Where;
};

struct TCreateView {
    TNameParts Name;
    QStringList Columns;
    TQueryPtr Query;
    bool CheckOption = false;
    QString Definition;   // the text from CREATE on, as written
};

struct TCreateTrigger {
    TNameParts Name;
    TNameParts Table;
    bool InsteadOf = false;
    bool OnInsert = false, OnUpdate = false, OnDelete = false;
    std::vector<TStatementPtr> Body;
    QString Definition;   // the text from CREATE on, as written
};

struct TDrop {
    enum class Object : std::uint8_t { Table, View, Index, Trigger } What = Object::Table;
    bool IfExists = false;
    std::vector<TNameParts> Names;
    std::vector<TNameParts> OnTables;   // DROP INDEX ix ON t
};

struct TDeclareVar {
    QString Name;
    TTypeName Type;
    TExprPtr Init;
};

struct TSetOption {
    QString Option;            // upper: ROWCOUNT, DATEFORMAT, IDENTITY_INSERT, TRANSACTION ISOLATION LEVEL ...
    QStringList Options;       // SET ANSI_NULLS, QUOTED_IDENTIFIER ON: every option named
    QString Value;             // upper: ON, OFF, DMY, READ COMMITTED ...
    TExprPtr ValueExpr;        // a number, text or variable value
    TNameParts Table;          // IDENTITY_INSERT
};

struct TExecArg {
    QString Name;     // @name = ..., empty for a positional argument
    TExprPtr Value;   // null for DEFAULT
    bool Output = false;
};

struct TExec {
    TNameParts Procedure;
    QString ReturnVariable;
    std::vector<TExecArg> Args;
    std::vector<TExprPtr> Strings;   // EXEC ('...' + ...): the parts
};

// INSERT [INTO] T [(c1, c2 ...)] VALUES (literals), ... or SELECT literals UNION ALL SELECT literals ...:
// the form in which the system loads many rows, read without building expressions.
struct TLiteralRows {
    TNameParts Target;
    QStringList Columns;
    int Width = 0;
    struct TValueToken {
        int Token = -1;           // -1 for NULL
        bool Negative = false;
    };
    std::vector<TValueToken> Values;   // row after row
    int Rows() const { return Width > 0 ? static_cast<int>(Values.size()) / Width : 0; }
};

enum class TStmtKind : std::uint8_t {
    Select, Insert, Update, Delete, Truncate, CreateTable, AlterTable, CreateIndex, CreateView, CreateTrigger, Drop,
    Declare, SetVariable, SetOption, If, While, Block, TryCatch, Break, Continue, Return, BeginTran, CommitTran,
    RollbackTran, SaveTran, Exec, Print, Raiserror, Throw, Use, Dbcc, Empty, LiteralRows,
};

struct TStatement {
    TStmtKind Kind = TStmtKind::Empty;
    int FirstToken = 0, EndToken = 0;   // tokens [FirstToken, EndToken)
    int Pos = 0;
    std::vector<TLiteral> Literals;     // of this statement, not of the statements it holds
    std::vector<TCte> With;             // Select / Insert / Update / Delete
    TQueryPtr Query;                    // Select
    int MaxRecursion = -1;              // Update / Delete: OPTION (MAXRECURSION n); -1: not given
    std::unique_ptr<TInsert> Insert;
    std::unique_ptr<TLiteralRows> Rows;   // LiteralRows
    std::unique_ptr<TUpdate> Update;
    std::unique_ptr<TDelete> Delete;
    std::unique_ptr<TCreateTable> CreateTable;
    std::unique_ptr<TAlterTable> AlterTable;
    std::unique_ptr<TCreateIndex> CreateIndex;
    std::unique_ptr<TCreateView> CreateView;
    std::unique_ptr<TCreateTrigger> CreateTrigger;
    std::unique_ptr<TDrop> Drop;
    std::vector<TDeclareVar> Declare;
    std::unique_ptr<TSetClause> SetVariable;
    std::unique_ptr<TSetOption> SetOption;
    std::unique_ptr<TExec> Exec;
    TNameParts Target;                  // Truncate, Use (database), Dbcc (command); Raiserror: its WITH options
    QString Name;                       // transaction or savepoint name
    TExprPtr Condition;                 // If / While; Return value; Print value
    std::vector<TExprPtr> Args;         // Raiserror / Throw / Dbcc arguments
    std::vector<TStatementPtr> Body;    // Block; If: Then [, Else]; While: body; TryCatch: try, catch
};

struct TBatch {
    std::unique_ptr<TTokenList> Tokens;
    std::vector<TStatementPtr> Statements;
};

// Children of a statement that are statements themselves.
inline bool HoldsStatements(TStmtKind k)
{
    return k == TStmtKind::If || k == TStmtKind::While || k == TStmtKind::Block || k == TStmtKind::TryCatch;
}

} // namespace kvx::standin
