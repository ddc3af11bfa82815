#pragma once
// Internals of the compiler (platform/sqlengine/compile/compiler.h), shared
// by its source files: compiled expressions, name scopes and the compiler
// object that walks one statement.
#include "platform/sqlengine/compile/compiler.h"
#include "platform/sqlengine/compile/sql_text.h"

#include <QSet>

#include <deque>
#include <optional>

namespace kvx::standin {

// How a text expression compares (SQL Server's collation precedence).
enum class TColl : std::uint8_t {
    None,          // not a text
    Default,       // literal, variable, function of those: the database's collation
    Implicit,      // a column: its own collation
    Conflicting,   // built of two columns of different collations: none a comparison can use
    Explicit,      // COLLATE ...
};

// The collation a text of the label compares under.
inline TCollationId EffectiveCollation(TColl label, TCollationId id) { return label >= TColl::Implicit ? id : kDatabaseCollation; }
template <class T>
TCollationId EffectiveCollationOf(const T& x)
{
    return EffectiveCollation(x.Collation, x.CollationId);
}

struct TSourceColumn;

struct TCExpr {
    TSqlText Sql;
    TSqlType Type;
    TColl Collation = TColl::None;
    TCollationId CollationId = kDatabaseCollation;     // meant when Collation is Implicit or Explicit
    bool Constant = false;          // no column, no subquery
    bool HasAggregate = false;      // an aggregate at this query level
    bool Grouped = false;           // a GROUP BY expression, an aggregate or built only of those
    bool NotNull = false;
    // An integer literal (a minus sign included): its digits. Where it meets
    // a decimal it is the decimal of those digits (3 is decimal(1,0)), not
    // int's decimal(10,0).
    int LiteralDigits = 0;
    int Slot = -1;                  // the expression is exactly this bound slot
    QString Ungrouped;              // a column neither grouped nor aggregated (aggregating queries)
    const TColumnInfo* Column = nullptr;   // a plain column reference
    QString ColumnName;             // its name as written
    // The column of a source the expression is, read as it is (no conversion
    // written around it): the binding of a column reference.
    const TSourceColumn* SourceColumn = nullptr;
};

struct TSourceColumn {
    QString Name;
    TSqlType Type;
    bool NotNull = false;
    TCollationId CollationId = kDatabaseCollation;
    const TColumnInfo* Info = nullptr;
    QString Sql;                    // how the column is written ("t1"."KOD"): see TCompiler::ColumnSql
    int Cte = -1;                   // a CTE's column: the CTE's place in TCompiler::FCteUse
    int CteColumn = -1;             // and the column's place in the CTE
};

struct TSource {
    QString Exposed;                // the alias, or the table's name as written
    bool Aliased = false;
    TObjectRef Ref;                 // base tables and views
    TTableInfo* Table = nullptr;    // base tables and views
    QString SqlAlias;               // the alias the SQLite text uses
    QString RowIdSql;               // how the row id of its base table is written (updatable sources)
    TTableInfo* BaseTable = nullptr;   // the base table under a view or CTE, when updatable
    std::vector<TSourceColumn> Columns;
    std::vector<QString> BaseColumns;  // per column: the base table's column it is, or empty
    TSqlText BasePredicate;          // a view's WHERE over the base table (check option)
    bool CheckOption = false;
};

struct TScope {
    TScope* Outer = nullptr;
    std::vector<TSource> Sources;
    bool Aggregating = false;       // GROUP BY, or aggregates in the select list / HAVING
    std::vector<const TSourceColumn*> GroupColumns;   // the GROUP BY expressions that are columns, as bound
    std::vector<const TExpr*> GroupBy;   // the GROUP BY expressions as written
    bool AggregatesAllowed = false; // select list, HAVING, ORDER BY
    bool InAggregate = false;       // inside an aggregate's argument
    QString Clause;                 // for messages ("WHERE", "ON" ...)
    // The grouping set of ROLLUP, CUBE or GROUPING SETS (or of GROUPING() in
    // a plain GROUP BY) the query is bound for: outside aggregates, a
    // grouping expression the set leaves out is NULL, GROUPING() and
    // GROUPING_ID() are the set's constants.
    const std::vector<TExprPtr>* GroupingBases = nullptr;   // every grouping expression
    const std::vector<int>* GroupingSet = nullptr;          // those the set groups by
    int GroupingKept = 0;           // inside an expression the set groups by: bound as it is
};

// A column of a compiled query.
struct TOutColumn {
    QString Name;
    bool Named = false;
    TSqlType Type;
    bool NotNull = false;
    TCollationId CollationId = kDatabaseCollation;
    TColl Collation = TColl::None;
    const TColumnInfo* Info = nullptr;
    TSqlText Sql;                   // how the select list writes it
    // What the item is bound to (ORDER BY and view matching, while its select
    // block is compiled): its expression, and the source column when it is
    // one (a column or *).
    const TExpr* Expr = nullptr;
    const TSourceColumn* SourceColumn = nullptr;
    int SameAs = -1;                // the first item of its name bound the same (compound ORDER BY)
};

// What writing through a view or CTE reaches: its one base table.
struct TUpdatable {
    TTableInfo* Base = nullptr;
    QString BaseAlias;              // the base table's alias inside the body
    std::vector<QString> BaseColumns;   // per output column: the base column it is, or empty
    TSqlText CheckSql;              // the body's WHERE over the base row's columns (unqualified)
    bool Top = false;               // the body's TOP picks the rows
};

// A word of the language that reads like a name (inserted, deleted):
// compared as keywords are, without regard to case, whatever the collation.
inline bool IsWord(const QString& s, const char* word) { return s.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; }

// The SQL name of a query's column i (c1, c2 ...).
inline QString OutName(int i) { return QStringLiteral("c%1").arg(i + 1); }

// A table's column as a column of a source; alias empty: the name alone.
TSourceColumn ColumnOfInfo(const TColumnInfo& c, const QString& alias);

struct TCQuery {
    TSqlText Sql;
    std::vector<TOutColumn> Columns;
    bool HasOrderBy = false;
    bool HasTop = false;
    bool SingleRow = false;         // at most one row whatever the data (aggregates without GROUP BY, TOP 1)
    bool IsCompound = false;
    bool MergeOrdered = false;      // ends with an ORDER BY of its own for SQLite's merge, none of the query's
    int Terms = 1;                  // SELECTs of the compound chain its SQL ends with
    std::shared_ptr<TUpdatable> Updatable;   // with FExposeRowId: the body ends with the column kvx_rid
    bool Grouped = false;           // with FExposeRowId: no change goes through its grouping or DISTINCT (4403)
};

// A common table expression visible to the query being compiled.
struct TCteBinding {
    QString Name;
    QString SqlName;
    std::vector<TOutColumn> Columns;
    const TCte* Ast = nullptr;
    std::shared_ptr<TUpdatable> Updatable;
    bool Grouped = false;           // see TCQuery::Grouped
    int Use = -1;                   // its place in TCompiler::FCteUse
};

// What a statement makes of the columns of one of its CTEs.
struct TCteColumnUse {
    bool Prunable = false;          // a plain SELECT: a column nothing reads may be left out
    std::vector<char> Read;         // per column: a reference of the statement reads it
    std::vector<char> BindsValues;  // per column: its item binds values (kept: they are bound anyway)
    // A prunable body as it is written: SELECT items... rest.
    TSqlList Items;
    TSqlText Rest;
    bool Written = false;           // its text was written, leaving out LeftOut
    std::vector<char> LeftOut;
};

// A WITH clause compiled: each CTE's text, a prunable body written once the
// statement's references to it are compiled (TCompiler::WithSql).
struct TWithClause {
    struct TPart {
        QString Head;               // "name" AS (
        int Body = -1;              // a prunable body's place in TCompiler::FCteUse, or -1
        TSqlText Sql;               // the body otherwise
    };
    std::vector<TPart> Parts;
};

// The value a counted identity takes for each row inserted (KVX_IDENTITY_NEXT;
// compiler_insert.cpp).
QString IdentityNextSql(const TTableInfo& base);


class TCompiler {
public:
    explicit TCompiler(const TCompileContext& ctx);

    TPlanPtr Compile();

    // --- expressions (compiler_expressions.cpp; search conditions and subqueries: compiler_predicates.cpp)
    TCExpr Expr(const TExpr& e, TScope& scope);
    TCExpr BoundExpr(TSlot slot);
    TCExpr VariableExpr(const TExpr& e);
    TCExpr ParamExpr(const TExpr& e);
    TCExpr ExprOfKind(const TExpr& e, TScope& scope);
    TCExpr Predicate(const TExpr& e, TScope& scope);   // a search condition (WHERE, ON, WHEN)
    TCExpr Convert(TCExpr e, const TSqlType& to, TConvertMode mode, int style = 0);
    // The SQL of a comparison under the collation both sides meet in.
    QString Collated(const TCExpr& a, const TCExpr& b, const char* operation = "equal to");
    // The collation two texts meet in (468 when they cannot).
    TCollationId CommonCollation(const TCExpr& a, const TCExpr& b, const char* operation);
    static QString CollateClause(TCollationId collation);
    // The collation label of a text joined from a and b.
    void JoinCollations(TCExpr& joined, const TCExpr& a, const TCExpr& b);
    // The collation a COLLATE clause names (448 when none, refused when not built).
    TCollationId CollationByName(const QString& name);
    TCExpr ColumnRef(const TExpr& e, TScope& scope);
    // How a source column is written where it is read (a CTE's column is then read).
    const QString& ColumnSql(const TSourceColumn& c);
    // The source column a column reference binds to in scope (errors as
    // SQL Server gives them); outer: found in an enclosing query's scope.
    const TSourceColumn& BindColumn(const TExpr& e, const TScope& scope, bool& outer);
    // Two expressions of one scope bound the same (GROUP BY, ORDER BY and
    // window key matching): the same tree, columns by what they bind to,
    // literals by their text (then part of the compiled statement).
    bool SameBound(const TExpr& a, const TExpr& b, const TScope& scope);
    // Two items of one select list bound the same.
    bool SameItem(const TOutColumn& a, const TOutColumn& b, const TScope& scope);
    TCExpr ArithmeticOf(TCExpr a, TCExpr b, TOp op);
    TCExpr BinaryChain(const TExpr& e, TScope& scope);
    // One step of a fold of numbers: the operator and the types of its operands and result.
    struct TFoldStep {
        TOp Op;
        TSqlType Left, Right, Result;
    };
    static TSqlText FoldSql(const TSqlText& start, const TSqlList& operands, const std::vector<TFoldStep>& steps);
    // start || operands... in groups SQLite's parser takes, cut to cutTo characters (0: not cut).
    static TSqlText JoinedTextSql(const TSqlText& start, const TSqlList& operands, int cutTo);
    void MatchGroup(const TExpr& e, TCExpr& r, const TScope& scope);
    TSqlText ArithmeticSql(TOp op, const TCExpr& a, const TCExpr& b, const TSqlType& result);
    TCExpr Comparison(TCExpr a, TCExpr b, TOp op);
    // Numbers about to be compared brought to one stored form (compiler_numbers.cpp);
    // false when that would take more than 38 digits: ExactComparisonSql then
    // compares them (-1, 0, 1).
    bool MeetAsNumbers(const std::vector<TCExpr*>& operands);
    static TSqlText ExactComparisonSql(const TCExpr& a, const TCExpr& b);
    TCExpr SystemVariable(const TExpr& e);
    TCExpr UnaryExpr(const TExpr& e, TScope& scope);
    TCExpr CastExpr(const TExpr& e, TScope& scope);
    TCExpr CaseExpr(const TExpr& e, TScope& scope);
    TCExpr ScalarSubquery(const TExpr& e, TScope& scope);
    // Marks query, the subquery of an IN, NOT IN or EXISTS, as one whose
    // DISTINCT may be left out (a plain SELECT block: no compound, no WITH).
    void MembershipOnly(const TQuery& query);
    TCQuery OneColumnSubquery(const TQuery& query, TScope& scope);
    TCExpr LikeExpr(const TExpr& e, TScope& scope);
    TCExpr BetweenExpr(const TExpr& e, TScope& scope);
    TCExpr InExpr(const TExpr& e, TScope& scope);
    TSqlText AbsentValuesSql(const TCExpr& x, const TCQuery& q, const QString& collate, const TScope& scope);
    TCExpr QuantifiedExpr(const TExpr& e, TScope& scope);
    TCExpr VariableValue(const TCExpr& value, const TSqlType& type);
    // A value written into a column, as an assignment converts it (and as
    // the column stores it: see TColumnInfo::WideIdentity).
    TCExpr IntoColumn(const TCExpr& value, const TColumnInfo& col);
    TCExpr Function(const TExpr& e, TScope& scope);   // compiler_calls.cpp
    TCExpr Aggregate(const TExpr& e, TScope& scope);
    struct TAggregateCall;
    // windowed: the aggregate of a window, whose operand in a grouped query
    // is read at the level of the groups (SUM(SUM(v)) OVER ()).
    TAggregateCall BindAggregate(const TExpr& e, TScope& scope, bool windowed = false);
    // The SQL of a bound aggregate; over: a window's OVER clause, or empty.
    static TSqlText AggregateSql(const TAggregateCall& a, const TSqlText& over);
    TCExpr Window(const TExpr& e, TScope& scope);
    TCExpr SessionValue(TSessionValue v, const TSqlType& type);
    TCExpr LiteralExpr(int literal);
    TCExpr TextConstant(const QString& text);
    TCExpr IntConstant(qint64 v);

    // --- queries (compiler_queries.cpp)
    TCQuery Query(const TQuery& q, TScope* outer, bool topLevel, bool needNames);
    TCQuery SelectBlock(const TSelectCore& core, const TQuery& q, TScope* outer, bool topLevel, bool needNames);
    // A GROUP BY expression bound as one the query is grouped by, and its SQL.
    TSqlText GroupingKey(const TExpr& g, TScope& scope);
    void AddSources(const std::vector<TSourcePtr>& from, TScope& scope, TSqlText& sql);
    TSqlText JoinSql(const TTableSource& src, TScope& scope, const std::function<TSqlText(const TTableSource&)>& side);
    TSqlText Source(const TTableSource& src, TScope& scope);
    TSource NamedSource(const TTableSource& src, TScope& scope);
    TSqlText ValuesSource(const TTableSource& src, TScope& scope);
    TWithClause WithClause(const std::vector<TCte>& with);
    // The text of a WITH clause (empty without CTEs): a prunable CTE's
    // columns no reference compiled so far reads are written as NULL.
    TSqlText WithSql(const TWithClause& with);
    // The terms of an ORDER BY; scope: the select block's, or null for a
    // compound's ORDER BY (its columns by name or position).
    TSqlText OrderBy(const std::vector<TOrderItem>& items, TScope* scope, const std::vector<TOutColumn>& cols, bool distinct);
    TSqlText LimitClause(const TQuery& q, const TSelectCore* core, bool topLevel, bool hasOrder);
    // TOP's row count, checked when the statement runs (1014 below 0).
    TSqlText TopRows(const TExpr& top);
    void SelectList(const TSelectCore& core, bool distinct, int prunableCte, TScope& scope, TCQuery& r, TSqlList& items);
    void ExposeRowId(const TSelectCore& core, TScope& scope, TCQuery& r, TSqlList& items);
    void CheckAssignmentOrder(const TSelectCore& core, const TSelectItem& item, const std::vector<int>& reads);
    TSqlText TopPercentOrTies(const TSelectCore& core, const TQuery& q, const TSqlList& items, const TSqlText& tail,
                              const TSqlText& orderTerms, TCQuery& r, bool topLevel);
    TCQuery Compound(const TQuery& q, TScope* outer, bool topLevel);
    TCQuery CompoundStep(const TQuery& q, TCQuery left, TScope* outer, bool topLevel);
    TCQuery CombineMembers(TCQuery left, TCQuery right, TQuery::Kind kind);
    // --- grouping sets (compiler_grouping.cpp)
    // A select block of more than one grouping set, its FROM and WHERE bound in scope.
    TCQuery GroupingSets(const TSelectCore& core, const TQuery& q, const TScope& scope, const TSqlText& from, const TSqlText& where,
                         bool topLevel);
    // An expression as the grouping set of scope makes it, if it does.
    std::optional<TCExpr> GroupingSetExpr(const TExpr& e, TScope& scope);
    TCQuery ViewBody(TTableInfo& view, bool exposeRowId);
    TSource DerivedSource(const TCQuery& q, const QString& alias, const QStringList& columnAliases);

    // --- statements (compiler_select.cpp, compiler_schema.cpp; a data change
    // in a file of its own: compiler_insert.cpp, compiler_update.cpp,
    // compiler_delete.cpp, with compiler_output.cpp for OUTPUT and
    // compiler_targets.cpp for what they share)
    void Select(TPlan& plan);
    void AssignSelect(TPlan& plan);
    void SelectInto(TPlan& plan, const TSelectCore& core);
    // A part of the statement; returning: its RETURNING clause (OutputClause),
    // whose rows are the statement's OUTPUT, in every part it is written into.
    void AddPart(TPlan& plan, const TSqlText& sql, const TSqlText& returning = {});
    // The SQLite statement of sql, its marks bound to the values they stand for.
    TSqlPart PartOf(const TSqlText& sql) const;
    // The target of a data change (compiler_targets.cpp).
    TSource TargetSource(const TNameParts& name, const QString& alias);
    QString BaseColumnOf(const TSource& target, const QString& column, const TTableInfo*& info);
    void SetTarget(TPlan& plan, const TSource& target);
    void ChangedRows(const TSourcePtr& targetNode, const std::vector<TSourcePtr>& from, const TExpr* where, const TExpr* top,
                     TScope& scope, TSource*& target, TSqlText& sql);
    const TTableSource* TargetInFrom(const std::vector<TSourcePtr>& from, const TNameParts& target);
    TSqlText FromItemForTarget(const TTableSource& src, const TNameParts& target, TScope& scope);
    TSource ChangeTarget(TPlan& plan, const TSourcePtr& targetNode, const std::vector<TSourcePtr>& from, const TExpr* where,
                         const TExpr* top, TScope& scope, TSqlText& with, TSqlText& rowsSql);
    // OUTPUT (compiler_output.cpp).
    TSqlText OutputClause(const TOutputClause* output, const TSource& target, bool inserted, bool deleted, TPlan& plan);
    void OutputInto(const TOutputClause& output, TPlan& plan);
    // INSERT (compiler_insert.cpp).
    void Insert(TPlan& plan);
    std::vector<TSqlType> ValuesTypes(const TInsert& ins, size_t width);
    void InsertValues(TPlan& plan, const TInsert& ins, const TTableInfo& base, const std::vector<int>& columns,
                      const TSqlText& head, const TSqlText& returning);
    // " ORDER BY" and the positions of the table's key among the inserted columns, or nothing.
    QString KeyOrder(const TTableInfo& base, const std::vector<int>& columns);
    void InsertQuery(TPlan& plan, const TQuery& query, const TTableInfo& base, const std::vector<int>& columns,
                     const TSqlText& head, const TSqlText& returning);
    // UPDATE (compiler_update.cpp).
    void Update(TPlan& plan);
    void KeyMoveParts(TPlan& plan, const TTableInfo& base, const TSource& target, const std::vector<int>& written,
                      const TSqlText& with, const TSqlList& values, const TSqlText& rowsSql, bool output);
    // DELETE (compiler_delete.cpp).
    void Delete(TPlan& plan);
    void Assign(TPlan& plan);
    void Evaluate(TPlan& plan, const std::vector<const TExpr*>& values);
    void CreateTable(TPlan& plan);
    void CreateIndex(TPlan& plan);
    void CreateView(TPlan& plan);
    void CreateTrigger(TPlan& plan);
    void AlterTable(TPlan& plan);
    TSource OwnColumns(const std::vector<TColumnDef>& defs);
    // Definitions the database keeps compile with their values inline: their
    // text holds no marks (TSqlText::InlineText).
    QString ColumnDefinition(const TColumnDef& col, const TSource& own, const QString& table, bool identityKey,
                             std::vector<TMetaChange>& meta, const QString& schema);
    QString ReferencedTable(const TNameParts& name, const QString& schema);
    // A column as a key over it sees it (Nullable: it takes NULL and is no identity or primary key).
    struct TKeyColumn {
        QString Name;
        TSqlType Type;
        TCollationId Collation = kDatabaseCollation;
        bool Nullable = true;
        // A PRIMARY KEY may not take it: declared NULL, or (added later) allowing NULL.
        bool NullDeclared = false;
    };
    void KeyDefinition(const TTableConstraint& key, const std::vector<TKeyColumn>& columns, int identity, bool creating,
                       const TObjectRef& ref, QStringList& defs, QStringList& indexes, std::vector<TMetaChange>& meta,
                       bool& primaryDone);

    // --- slots and helpers (compiler.cpp)
    int AddSlot(TSlot slot);
    static TSqlText SlotSql(int slot) { return TSqlText::Mark(slot); }
    QString NewAlias();
    void MarkStructural(int literal);
    const TTokenList& Tokens() const { return *FCtx.Tokens; }
    const TStatement& Statement() const { return *FCtx.Statement; }
    TCatalog& Catalog() const { return *FCtx.Catalog; }
    // The table a DML or DDL statement names, or Deferred when it does not exist.
    TTableInfo* RequireTable(const TNameParts& name, bool forWrite);
    // Compiling stops (the plan is Deferred) when the statement may wait for its objects.
    void Defer();
    [[noreturn]] void InvalidObject(const TNameParts& name);

    // The select block compiled is the one of SELECT @a = e, ...: every item
    // assigns (the block is otherwise a query like any other).
    bool FAssignItems = false;
    // The variables a SELECT @a = e, ... assigns, and whether reading one of
    // them now reads its value of the row before (the assigning select list).
    std::vector<int> FAssignedVariables;
    bool FLiveReads = false;
    bool FReadLive = false;   // a live read was compiled
    std::vector<int>* FVariableReads = nullptr;   // when set: the variables the expressions compiled read
    int FGivenIdentityAt = -1;   // an INSERT's place of a value given to an identity that is not the row id
    // Bound values go inline as SQL literals (view, default and check definitions).
    bool FInline = false;
    // Inside a branch SQL Server may not evaluate (CASE, IIF, COALESCE ...):
    // conversions stay in the SQL instead of happening when values are bound.
    int FConditional = 0;
    std::vector<TSlot> FSlots;
    TPlan* FPlan = nullptr;
    std::vector<TCteBinding> FCtes;   // visible CTEs, innermost last
    // The next select block compiled also gives its base table's row id
    // (kvx_rid) and how its columns map to that table: a view or CTE written to.
    bool FExposeRowId = false;
    // Set while the next SELECT block compiled is the whole subquery of an
    // IN, NOT IN or EXISTS: only which values it gives counts there, not how
    // often, so its DISTINCT is left out (SQLite would otherwise sort the rows
    // once for the DISTINCT and again for the membership test).
    bool FMembershipOnly = false;
    // Set while the next select block compiled is the first of a compound
    // whose ORDER BY names its columns: its items learn which are bound the same.
    bool FSameItems = false;
    // The databases the named tables and views the statement reads are in.
    QSet<QString> FSchemasRead;
    // Set while the next SELECT block compiled is the body of a CTE whose
    // columns no reference reads may be left out: its place in FCteUse.
    int FPrunableCte = -1;
    // SQLite carries every column of a CTE through its sorts whether or not
    // the statement reads it: a CTE's text is written once the references of
    // its query are compiled, the columns none reads as NULL. A reference
    // compiled after that to a column left out (a statement's WITH written
    // early) has the statement compiled again, with FLeftOut the columns
    // the whole statement leaves unread.
    std::deque<TCteColumnUse> FCteUse;
    std::vector<std::vector<char>> FLeftOut;
    bool FLeftOutKnown = false;       // compiled again: FLeftOut says what is left out
    bool FLateRead = false;
    // The columns of plain-SELECT CTEs the compiled statement never reads
    // (empty when there are none).
    std::vector<std::vector<char>> UnreadCteColumns() const;
    // A recursive CTE carries its recursion level as a last column, kvx_level,
    // beyond the columns its readers see: 0 from the anchor, one more than the
    // row read from the CTE in the recursive member, checked against the limit.
    struct {
        QString Cte;          // the SQL name of the CTE being compiled
        QString Ref;          // the alias its recursive member reads it under
        int Limit = 100;      // OPTION (MAXRECURSION n) of the statement; 0: none
        bool Pending = false; // the next select block is one of its members
        QString Name;         // its name as written, and its columns as its anchor gives them
        std::vector<TOutColumn> Anchor;
        int References = 0;   // the references to it compiled so far
    } FRecursion;
    QString FExposeCte;               // the CTE of the statement that is written to
    TSqlText FTargetSql;              // the FROM item of the last TargetSource
    TSqlText FRowsWhere;              // the search condition of the rows ChangedRows reads (empty: all)
    bool FTargetFound = false;        // UPDATE / DELETE: the target is one of the FROM items
    const TTableSource* FTargetNode = nullptr;   // the FROM item the target names
    const TExpr* FDeleteCondition = nullptr;     // a DELETE's whole WHERE over its one table
    int FOuterReferences = 0;         // column references bound in an enclosing query's scope
    int FTargetIndex = -1;
    const TCompileContext& FCtx;

private:
    int FAliasCounter = 0;
};

// The same expression written twice (GROUP BY matching): the same tree, names
// compared as SQL Server compares them, literals by their text.
bool SameExpression(const TExpr& a, const TExpr& b, const TTokenList& tokens, const std::vector<TLiteral>& literals);

// 2705 for two column names of a table that are one name; refused when
// SQLite and the database would not tell them apart alike.
void CheckColumnNames(const QStringList& names, const QString& table);

// 8133: every result of a CASE (or IIF) is the NULL constant.
[[noreturn]] void RaiseAllNullCase();
// An expression or one of its operands, walked without recursion, that
// passes the test (a subquery's own expressions are not its operands).
bool AnyOperand(const TExpr* e, const std::function<bool(const TExpr&)>& test);
// A windowed function (OVER) among an expression's operands.
bool ContainsWindow(const TExpr* e);
// A subquery (scalar, EXISTS, IN, ANY / ALL) among an expression's operands.
bool ContainsSubquery(const TExpr* e);
// 408 / 1008: an ORDER BY item (at 1-based position) that is a constant
// other than a column position, or a variable.
void CheckOrderItemNotConstant(const TExpr& e, const std::vector<TLiteral>& literals, size_t position);
// 8158 / 8159: a query of more / fewer columns than the column list names.
[[noreturn]] void RaiseColumnListMismatch(const QString& name, int columns, int listed);

// The arithmetic operator of a compound assignment (+= -> +).
TOp CompoundOperator(TOp op);
// SQL literal of a value (inline mode).
QString SqlLiteralOf(const TValue& v);
// Names of the KVX_ functions the compiled SQL calls.
namespace fn {
inline constexpr const char* Convert = "KVX_CONV";
inline constexpr const char* Arith = "KVX_ARITH";
} // namespace fn

} // namespace kvx::standin
