// Queries: select blocks with grouping checks, DISTINCT and ORDER BY under
// the collation, TOP (PERCENT, WITH TIES), OFFSET / FETCH, SET ROWCOUNT and
// the set operations.
#include "platform/sqlengine/compile/compiler_internal.h"

#include "platform/sqlengine/common/error_catalogue.h"

#include <utility>

namespace kvx::standin {

namespace {

bool IsAggregateName(const QString& name)
{
    static const QSet<QString> names = {QStringLiteral("COUNT"), QStringLiteral("COUNT_BIG"), QStringLiteral("SUM"),
                                        QStringLiteral("AVG"), QStringLiteral("MIN"), QStringLiteral("MAX"),
                                        QStringLiteral("STRING_AGG"), QStringLiteral("STDEV"), QStringLiteral("STDEVP"),
                                        QStringLiteral("VAR"), QStringLiteral("VARP"), QStringLiteral("GROUPING"),
                                        QStringLiteral("CHECKSUM_AGG")};
    return names.contains(name);
}

// An aggregate at this query level (not in a subquery, not windowed).
bool ContainsAggregate(const TExpr* e)
{
    return AnyOperand(e, [](const TExpr& n) { return n.Kind == TExprKind::Function && !n.Over && IsAggregateName(n.Name); });
}

// TOP ... PERCENT / WITH TIES counts its rows by windows over the ORDER BY
// terms, which cannot themselves be windows: an ORDER BY term that is one,
// or a name or position that may stand for a selected one.
bool OrdersByWindow(const TSelectCore& core, const TQuery& q)
{
    QStringList windowAliases;
    bool windowSelected = false;
    for (const TSelectItem& item : core.Items)
        if (ContainsWindow(item.Expr.get())) {
            windowSelected = true;
            windowAliases << item.Alias;
        }
    for (const TOrderItem& o : q.OrderBy) {
        if (!o.Expr)
            continue;
        if (ContainsWindow(o.Expr.get()) || (windowSelected && o.Expr->Kind == TExprKind::Literal))
            return true;
        if (o.Expr->Kind == TExprKind::Column && o.Expr->Parts.size() == 1 &&
            windowAliases.contains(o.Expr->Parts[0], Qt::CaseInsensitive))
            return true;
    }
    return false;
}

constexpr int kMaxCompoundTerms = 400;

// text, ntext and image are neither compared nor sorted: not grouped or
// ordered by (306), not made distinct (421).
void CheckSortable(const TSqlType& t)
{
    if (t.IsLob())
        RaiseCatalogued(306);
}

void CheckDistinct(const std::vector<TOutColumn>& columns)
{
    for (const TOutColumn& c : columns)
        if (c.Type.IsLob())
            RaiseCatalogued(421, {c.Type.Name()});
}

bool HasOuterJoin(const TTableSource& s)
{
    if (s.SourceKind != TTableSource::Kind::Join)
        return false;
    return s.Join == TJoinType::Left || s.Join == TJoinType::Right || s.Join == TJoinType::Full || HasOuterJoin(*s.Left) ||
           HasOuterJoin(*s.Right);
}

// What the recursive member of a recursive CTE (a select block that reads
// it) may not hold: the server's checks, made before it runs.
void CheckRecursiveMember(const TSelectCore& core, const TQuery& q, bool aggregating, int references, const QString& cte)
{
    const auto refuse = [&cte](TErrorNumber number, const char* what) {
        RaiseCatalogued(number, {QLatin1String(what), cte});
    };
    if (references > 1)
        RaiseCatalogued(253, {cte});
    if (core.Distinct)
        refuse(460, "DISTINCT operator is");
    if (core.Top || q.Offset)
        refuse(461, "The TOP or OFFSET operator is");
    if (aggregating)
        refuse(467, "GROUP BY, HAVING, or aggregate functions are");
    if (std::any_of(core.From.begin(), core.From.end(), [](const TSourcePtr& s) { return HasOuterJoin(*s); }))
        refuse(462, "Outer join is");
}

// Column names: the same column when the names agree and the qualifiers
// written agree where both are written (t.v and v name one column once bound).
bool SameColumn(const TNameParts& a, const TNameParts& b)
{
    if (a.isEmpty() || b.isEmpty() || !SameName(a.last(), b.last()))
        return false;
    for (qsizetype i = 2; i <= std::min(a.size(), b.size()); ++i)
        if (!SameName(a[a.size() - i], b[b.size() - i]))
            return false;
    return true;
}

bool SameType(const TTypeName& a, const TTypeName& b)
{
    return a.Name == b.Name && a.ArgCount == b.ArgCount && a.Args[0] == b.Args[0] && a.Args[1] == b.Args[1] && a.Max == b.Max;
}

} // namespace

namespace {

// The same tree: nodes alike, literals of the same text, columns as sameColumns says.
template <class TSameColumns>
bool SameTree(const TExpr& a, const TExpr& b, const TTokenList& tokens, const std::vector<TLiteral>& literals,
              const TSameColumns& sameColumns)
{
    // Subqueries and windows never match a grouping expression here.
    if (a.Kind != b.Kind || a.Op != b.Op || a.Negated != b.Negated || a.Distinct != b.Distinct || a.Star != b.Star ||
        a.Simple != b.Simple || a.HasElse != b.HasElse || a.Try != b.Try || a.Args.size() != b.Args.size() || a.Query ||
        b.Query || a.Over || b.Over || !SameName(a.Name, b.Name) || !SameType(a.Type, b.Type))
        return false;
    if (a.Kind == TExprKind::Column && !sameColumns(a, b))
        return false;
    if (a.Kind == TExprKind::Literal) {
        const TLiteral& la = literals[static_cast<size_t>(a.Literal)];
        const TLiteral& lb = literals[static_cast<size_t>(b.Literal)];
        if (la.Kind != lb.Kind || tokens.TextOf(la.Token) != tokens.TextOf(lb.Token))
            return false;
    }
    for (size_t i = 0; i < a.Args.size(); ++i)
        if (!SameTree(*a.Args[i], *b.Args[i], tokens, literals, sameColumns))
            return false;
    return true;
}

} // namespace

bool SameExpression(const TExpr& a, const TExpr& b, const TTokenList& tokens, const std::vector<TLiteral>& literals)
{
    return SameTree(a, b, tokens, literals, [](const TExpr& x, const TExpr& y) { return SameColumn(x.Parts, y.Parts); });
}

bool TCompiler::SameBound(const TExpr& a, const TExpr& b, const TScope& scope)
{
    const auto sameColumns = [&](const TExpr& x, const TExpr& y) {
        if (!SameName(x.Parts.last(), y.Parts.last()))
            return false;
        bool outer = false;
        return &BindColumn(x, scope, outer) == &BindColumn(y, scope, outer);
    };
    if (!SameTree(a, b, Tokens(), Statement().Literals, sameColumns))
        return false;
    // The match read the literals of both: they are part of the compiled
    // statement, which serves no statement that differs in them.
    for (const TExpr* root : {&a, &b}) {
        std::vector<const TExpr*> pending{root};
        while (!pending.empty()) {
            const TExpr* n = pending.back();
            pending.pop_back();
            if (n->Kind == TExprKind::Literal)
                MarkStructural(n->Literal);
            for (const TExprPtr& arg : n->Args)
                pending.push_back(arg.get());
        }
    }
    return true;
}

bool TCompiler::SameItem(const TOutColumn& a, const TOutColumn& b, const TScope& scope)
{
    if (a.Expr && b.Expr)
        return SameBound(*a.Expr, *b.Expr, scope);
    return a.SourceColumn && a.SourceColumn == b.SourceColumn;
}

TCQuery TCompiler::Query(const TQuery& q, TScope* outer, bool topLevel, bool needNames)
{
    const size_t ctes = FCtes.size();
    const int limit = FRecursion.Limit;
    if (!q.With.empty())
        FRecursion.Limit = q.MaxRecursion >= 0 ? q.MaxRecursion : 100;
    const TWithClause with = WithClause(q.With);
    FRecursion.Limit = limit;
    TCQuery r = q.QueryKind == TQuery::Kind::Select ? SelectBlock(*q.Core, q, outer, topLevel, needNames)
                                                    : Compound(q, outer, topLevel);
    FCtes.resize(ctes);
    r.Sql = WithSql(with) + r.Sql;
    return r;
}

TSqlText TCompiler::TopRows(const TExpr& top)
{
    TScope empty;
    return SqlCall("KVX_PAGEROWS", {Convert(Expr(top, empty), TSqlType::Of(TSqlKind::BigInt), TConvertMode::Cast).Sql, "2"});
}

TSqlText TCompiler::LimitClause(const TQuery& q, const TSelectCore* core, bool topLevel, bool hasOrder)
{
    TSqlText limit, offset;
    TScope empty;
    if (core && core->Top && !core->TopPercent && !core->TopWithTies) {
        if (q.Offset)
            RaiseCatalogued(10741);
        limit = TopRows(*core->Top);
    }
    if (q.Offset) {
        if (!hasOrder)
            RaiseSyntaxError(QStringLiteral("OFFSET"));
        offset = SqlCall("KVX_PAGEROWS", {Convert(Expr(*q.Offset, empty), TSqlType::Of(TSqlKind::BigInt), TConvertMode::Cast).Sql, "0"});
        if (q.Fetch)
            limit = SqlCall("KVX_PAGEROWS", {Convert(Expr(*q.Fetch, empty), TSqlType::Of(TSqlKind::BigInt), TConvertMode::Cast).Sql, "1"});
    }
    if (topLevel && FCtx.RowCountActive && Statement().Kind != TStmtKind::Insert) {
        const TCExpr rc = SessionValue(TSessionValue::RowCountLimit, TSqlType::Of(TSqlKind::BigInt));
        limit = limit.IsEmpty() ? rc.Sql : SqlCall("KVX_MINLIMIT", {limit, rc.Sql});
    }
    if (limit.IsEmpty() && offset.IsEmpty())
        return {};
    return " LIMIT " + (limit.IsEmpty() ? TSqlText("-1") : limit) + (offset.IsEmpty() ? TSqlText() : " OFFSET " + offset);
}

TSqlText TCompiler::GroupingKey(const TExpr& g, TScope& scope)
{
    if (ContainsSubquery(&g))
        RaiseCatalogued(144);
    if (!AnyOperand(&g, [](const TExpr& n) { return n.Kind == TExprKind::Column; }))
        RaiseCatalogued(164);
    const TCExpr c = Expr(g, scope);
    CheckSortable(c.Type);
    if (c.HasAggregate)
        RaiseCatalogued(144);
    if (c.SourceColumn && g.Kind == TExprKind::Column)
        scope.GroupColumns.push_back(c.SourceColumn);
    scope.GroupBy.push_back(&g);
    return c.Sql + (c.Type.IsText() ? CollateClause(EffectiveCollationOf(c)) : QString());
}

TCQuery TCompiler::SelectBlock(const TSelectCore& core, const TQuery& q, TScope* outer, bool topLevel, bool needNames)
{
    const bool exposeRowId = FExposeRowId;
    FExposeRowId = false;
    // A TOP or an ORDER BY picks rows by their position among distinct ones.
    const bool distinct = core.Distinct && !(std::exchange(FMembershipOnly, false) && !core.Top && q.OrderBy.empty() && !q.Offset);
    const int prunableCte = std::exchange(FPrunableCte, -1);
    const bool levelled = std::exchange(FRecursion.Pending, false);
    if (levelled)
        FRecursion.Ref.clear();
    const int referencesBefore = FRecursion.References;
    const bool sameItems = std::exchange(FSameItems, false);
    // Only this block's own items assign, not those of its subqueries.
    const bool assignItems = std::exchange(FAssignItems, false);
    TScope scope;
    scope.Outer = outer;
    TSqlText from;
    if (!core.From.empty())
        AddSources(core.From, scope, from);
    const int directReferences = FRecursion.References - referencesBefore;
    TSqlText where;
    if (core.Where) {
        scope.Clause = QStringLiteral("WHERE");
        where = Predicate(*core.Where, scope).Sql;
    }
    if (!core.GroupingSets.empty() &&
        std::any_of(core.Items.begin(), core.Items.end(), [](const TSelectItem& item) { return item.Star; }))
        RefuseForm(QStringLiteral("* with ROLLUP, CUBE, GROUPING SETS or GROUPING()"));
    if (core.GroupingSets.size() > 1)
        return GroupingSets(core, q, scope, from, where, topLevel);
    // One grouping set (GROUPING() of a plain GROUP BY, say) groups the query itself.
    const std::vector<int>* groupingSet = core.GroupingSets.empty() ? nullptr : &core.GroupingSets.front();
    if (groupingSet) {
        scope.GroupingBases = &core.GroupBy;
        scope.GroupingSet = groupingSet;
    }
    bool aggregating = !core.GroupBy.empty() || ContainsAggregate(core.Having.get());
    for (const TSelectItem& item : core.Items)
        aggregating = aggregating || ContainsAggregate(item.Expr.get());
    for (const TOrderItem& o : q.OrderBy)
        aggregating = aggregating || (q.QueryKind == TQuery::Kind::Select && ContainsAggregate(o.Expr.get()));
    // HAVING without GROUP BY makes the whole query one group, aggregate or
    // not; SQLite takes a HAVING only where the query aggregates already.
    if (core.Having && !aggregating)
        RefuseForm(QStringLiteral("HAVING without GROUP BY or an aggregate"));
    if (levelled && directReferences > 0)
        CheckRecursiveMember(core, q, aggregating, directReferences, FRecursion.Name);
    TSqlList group;
    scope.Clause = QStringLiteral("GROUP BY");
    for (size_t i = 0; i < core.GroupBy.size(); ++i) {
        if (groupingSet && std::find(groupingSet->begin(), groupingSet->end(), static_cast<int>(i)) == groupingSet->end())
            continue;
        group << GroupingKey(*core.GroupBy[i], scope);
    }
    scope.Aggregating = aggregating;
    scope.AggregatesAllowed = true;
    scope.Clause = QStringLiteral("select list");
    TCQuery r;
    TSqlList items;
    FAssignItems = assignItems;
    const bool liveReads = std::exchange(FLiveReads, FLiveReads || assignItems);
    SelectList(core, distinct, prunableCte, scope, r, items);
    FLiveReads = liveReads;
    if (core.Distinct)
        CheckDistinct(r.Columns);
    if (sameItems)
        for (size_t i = 0; i < r.Columns.size(); ++i)
            for (size_t j = 0; j < i && r.Columns[i].Named; ++j)
                if (r.Columns[j].Named && SameName(r.Columns[j].Name, r.Columns[i].Name) && SameItem(r.Columns[j], r.Columns[i], scope)) {
                    r.Columns[i].SameAs = r.Columns[j].SameAs;
                    break;
                }
    if (levelled)
        items << (FRecursion.Ref.isEmpty() ? QStringLiteral("0")
                                           : QStringLiteral("KVX_RECURSION(%1.kvx_level + 1, %2)").arg(FRecursion.Ref, QString::number(FRecursion.Limit))) +
                     QStringLiteral(" AS kvx_level");
    TSqlText having;
    if (core.Having) {
        scope.Clause = QStringLiteral("HAVING");
        const TCExpr h = Predicate(*core.Having, scope);
        if (scope.Aggregating && !h.Grouped)
            RaiseCatalogued(8121, {h.Ungrouped});
        having = h.Sql;
    }
    if (!q.OrderBy.empty() && !topLevel && !core.Top && !q.Offset)
        RaiseCatalogued(1033);
    scope.Clause = QStringLiteral("ORDER BY");
    const TSqlText orderTerms = q.OrderBy.empty() ? TSqlText() : OrderBy(q.OrderBy, &scope, r.Columns, core.Distinct);
    if (exposeRowId)
        ExposeRowId(core, scope, r, items);
    TSqlText tail;
    if (!from.IsEmpty())
        tail += " FROM " + from;
    if (!where.IsEmpty())
        tail += " WHERE " + where;
    if (!group.IsEmpty())
        tail += " GROUP BY " + group.Join(", ");
    if (!having.IsEmpty())
        tail += " HAVING " + having;
    r.HasOrderBy = !q.OrderBy.empty();
    r.HasTop = core.Top != nullptr;
    r.SingleRow = (aggregating && core.GroupBy.empty() && !core.Having) || (core.From.empty() && !core.Where);
    if (core.Top && (core.TopPercent || core.TopWithTies)) {
        r.Sql = TopPercentOrTies(core, q, items, tail, orderTerms, r, topLevel);
        return r;
    }
    if (core.Top && core.Top->Kind == TExprKind::Literal && !core.TopPercent &&
        Tokens().TextOf(Statement().Literals[static_cast<size_t>(core.Top->Literal)].Token) == u"1") {
        r.SingleRow = true;
        MarkStructural(core.Top->Literal);
    }
    const TSqlText rest = tail + (r.HasOrderBy ? " ORDER BY " + orderTerms : TSqlText()) + LimitClause(q, &core, topLevel, r.HasOrderBy);
    r.Sql = "SELECT " + TSqlText(distinct ? QStringLiteral("DISTINCT ") : QString()) + items.Join(", ") + rest;
    if (prunableCte >= 0 && !distinct) {
        // Written again by WithSql once the references to the CTE are compiled.
        FCteUse[static_cast<size_t>(prunableCte)].Items = items;
        FCteUse[static_cast<size_t>(prunableCte)].Rest = rest;
    }
    if (levelled && FRecursion.References - referencesBefore > directReferences)
        RaiseCatalogued(465);
    Q_UNUSED(needNames);
    return r;
}

void TCompiler::SelectList(const TSelectCore& core, bool distinct, int prunableCte, TScope& scope, TCQuery& r, TSqlList& items)
{
    const auto add = [&](TOutColumn col, const TSqlText& sql, bool bindsValues) {
        const QString collate = distinct && col.Type.IsText() ? CollateClause(EffectiveCollationOf(col))
                                                                   : QString();
        const size_t at = r.Columns.size();
        const QString out = OutName(static_cast<int>(at));
        // An item that binds values stays: they are bound whether or not it is read.
        if (prunableCte >= 0)
            FCteUse[static_cast<size_t>(prunableCte)].BindsValues.push_back(bindsValues);
        items << sql + collate + QStringLiteral(" AS ") + out;
        col.Sql = sql;
        col.SameAs = static_cast<int>(r.Columns.size());
        r.Columns.push_back(std::move(col));
    };
    const bool assignItems = std::exchange(FAssignItems, false);
    for (const TSelectItem& item : core.Items) {
        if (item.Assign.isEmpty() == assignItems || (assignItems && item.Star))
            RaiseCatalogued(141);
        if (item.Star) {
            if (scope.Sources.empty())
                RaiseCatalogued(263);
            bool any = false;
            for (const TSource& src : scope.Sources) {
                if (!item.StarQualifier.isEmpty() && !SameName(src.Exposed, item.StarQualifier.last()))
                    continue;
                any = true;
                for (const TSourceColumn& c : src.Columns) {
                    if (scope.Aggregating && std::find(scope.GroupColumns.begin(), scope.GroupColumns.end(), &c) == scope.GroupColumns.end())
                        RaiseCatalogued(8120, {QStringLiteral("%1.%2").arg(src.Exposed, c.Name)});
                    TOutColumn col;
                    col.Name = c.Name;
                    col.Named = true;
                    col.Type = c.Type;
                    col.NotNull = c.NotNull;
                    col.CollationId = c.CollationId;
                    col.Collation = c.Type.IsText() ? TColl::Implicit : TColl::None;
                    col.Info = c.Info;
                    col.SourceColumn = &c;
                    add(col, ColumnSql(c), false);
                }
            }
            if (!any)
                RaiseCatalogued(4104, {item.StarQualifier.join(u'.')});
            continue;
        }
        std::vector<int> reads;
        std::vector<int>* const outerReads = assignItems ? std::exchange(FVariableReads, &reads) : FVariableReads;
        const size_t slotsBefore = FSlots.size();
        const TCExpr c = Expr(*item.Expr, scope);
        if (assignItems) {
            FVariableReads = outerReads;
            CheckAssignmentOrder(core, item, reads);
        }
        if (scope.Aggregating && !c.Grouped)
            RaiseCatalogued(8120, {c.Ungrouped});
        TOutColumn col;
        col.Name = item.HasAlias ? item.Alias : c.ColumnName;
        col.Named = item.HasAlias || !c.ColumnName.isEmpty();
        col.Type = c.Type;   // a NULL takes its type from the other members of a UNION (int alone)
        col.NotNull = c.NotNull;
        col.CollationId = c.CollationId;
        col.Collation = c.Collation;
        col.Info = c.Column;
        col.Expr = item.Expr.get();
        col.SourceColumn = item.Expr->Kind == TExprKind::Column ? c.SourceColumn : nullptr;
        if (!col.Named)
            col.Name.clear();
        add(col, c.Sql, FSlots.size() != slotsBefore);
    }
}

// SELECT @a = @a + 1, @b = @a: SQL Server does not define the order in which
// the items of one row assign, so an item that reads a variable another item
// assigns has no answer to give.
void TCompiler::CheckAssignmentOrder(const TSelectCore& core, const TSelectItem& item, const std::vector<int>& reads)
{
    for (const TSelectItem& other : core.Items) {
        if (&other == &item)
            continue;
        const int assigned = FindVariable(*FCtx.Variables, other.Assign);
        if (assigned >= 0 && std::find(reads.begin(), reads.end(), assigned) != reads.end())
            RefuseForm(QStringLiteral("a SELECT item that reads a variable another item of the SELECT assigns (%1)").arg(other.Assign));
    }
}

void TCompiler::ExposeRowId(const TSelectCore& core, TScope& scope, TCQuery& r, TSqlList& items)
{
    // A view or CTE written to: one base table, no grouping or DISTINCT. Its
    // TOP (with its ORDER BY) picks the rows the statement writes, as the
    // body's rows are those its row ids lead to.
    r.Grouped = core.Distinct || scope.Aggregating;
    if (scope.Sources.size() != 1 || !scope.Sources[0].Table || scope.Sources[0].Table->IsView || r.Grouped)
        return;
    if (core.Top && (core.TopPercent || core.TopWithTies))
        RefuseForm(QStringLiteral("a data change through a view or CTE with TOP ... PERCENT or WITH TIES"));
    const TSource& base = scope.Sources[0];
    auto u = std::make_shared<TUpdatable>();
    u->Base = base.Table;
    u->Top = core.Top != nullptr;
    u->BaseAlias = base.SqlAlias;
    for (const TOutColumn& c : r.Columns) {
        const bool ofBase = c.SourceColumn && c.SourceColumn->Info &&
                            std::any_of(base.Columns.begin(), base.Columns.end(), [&](const TSourceColumn& b) { return &b == c.SourceColumn; });
        u->BaseColumns.push_back(ofBase ? c.SourceColumn->Info->Name : QString());
    }
    if (core.Where && FInline) {
        // A view's WHERE again, over the base row's columns as they are named
        // in it (its check option); a view's values are written inline.
        TScope plain = scope;
        for (TSourceColumn& c : plain.Sources[0].Columns)
            if (c.Info)
                c.Sql = ColumnOfInfo(*c.Info, QString()).Sql;
        u->CheckSql = Predicate(*core.Where, plain).Sql;
    }
    items << base.RowIdSql + QStringLiteral(" AS kvx_rid");
    r.Updatable = u;
}

TSqlText TCompiler::OrderBy(const std::vector<TOrderItem>& items, TScope* scope, const std::vector<TOutColumn>& cols, bool distinct)
{
    const bool compound = scope == nullptr;
    // Two items of one name are one column when they are bound the same.
    const auto sameItems = [&](size_t a, size_t b) {
        if (!compound)
            return SameItem(cols[a], cols[b], *scope);
        const auto first = [&](size_t i) { return cols[i].SameAs < 0 ? static_cast<int>(i) : cols[i].SameAs; };
        return first(a) == first(b);
    };
    TSqlList terms;
    for (const TOrderItem& item : items) {
        const TExpr& e = *item.Expr;
        CheckOrderItemNotConstant(e, Statement().Literals, static_cast<size_t>(&item - items.data()) + 1);
        for (const TOrderItem* before = items.data(); before != &item; ++before)
            if (e.Kind == TExprKind::Column && before->Expr->Kind == TExprKind::Column &&
                SameExpression(*before->Expr, e, Tokens(), Statement().Literals))
                RaiseCatalogued(169);
        int column = -1;
        if (e.Kind == TExprKind::Literal && Statement().Literals[static_cast<size_t>(e.Literal)].Kind == TTok::Integer) {
            column = Tokens().TextOf(Statement().Literals[static_cast<size_t>(e.Literal)].Token).toInt() - 1;
            MarkStructural(e.Literal);
            if (column < 0 || column >= static_cast<int>(cols.size()))
                RaiseCatalogued(108, {column + 1});
        } else if (e.Kind == TExprKind::Column && e.Parts.size() == 1) {
            for (size_t i = 0; i < cols.size(); ++i)
                if (cols[i].Named && SameName(cols[i].Name, e.Parts[0])) {
                    if (column >= 0 && !sameItems(static_cast<size_t>(column), i))
                        RaiseCatalogued(209, {e.Parts[0]});
                    if (column < 0)
                        column = static_cast<int>(i);
                }
        }
        TSqlText sql;
        bool text = false;
        TCollationId cs = kDatabaseCollation;
        if (column >= 0) {
            CheckSortable(cols[static_cast<size_t>(column)].Type);
            sql = compound ? TSqlText(OutName(column)) : cols[static_cast<size_t>(column)].Sql;
            text = cols[static_cast<size_t>(column)].Type.IsText();
            cs = EffectiveCollationOf(cols[static_cast<size_t>(column)]);
        } else {
            if (compound)
                RaiseCatalogued(104);
            const TCExpr c = Expr(e, *scope);
            CheckSortable(c.Type);
            if (scope->Aggregating && !c.Grouped)
                RaiseCatalogued(8127, {c.Ungrouped});
            const auto listed = [&](const TOutColumn& col) {
                return col.Expr ? SameBound(e, *col.Expr, *scope)
                                : e.Kind == TExprKind::Column && col.SourceColumn && col.SourceColumn == c.SourceColumn;
            };
            if (distinct && std::none_of(cols.begin(), cols.end(), listed))
                RaiseCatalogued(145);
            sql = c.Sql;
            text = c.Type.IsText();
            cs = EffectiveCollationOf(c);
        }
        terms << sql + (text ? CollateClause(cs) : QString()) + (item.Desc ? QStringLiteral(" DESC") : QString());
    }
    return terms.Join(", ");
}

TSqlText TCompiler::TopPercentOrTies(const TSelectCore& core, const TQuery& q, const TSqlList& items, const TSqlText& tail,
                                     const TSqlText& orderTerms, TCQuery& r, bool topLevel)
{
    if (core.TopWithTies && q.OrderBy.empty())
        RaiseCatalogued(1062);
    if (core.Distinct)
        RefuseForm(QStringLiteral("SELECT DISTINCT TOP ... PERCENT / WITH TIES"));
    if (OrdersByWindow(core, q))
        RefuseForm(QStringLiteral("TOP ... PERCENT / WITH TIES ordered by a window function"));
    TScope empty;
    const TCExpr n = Convert(Expr(*core.Top, empty), TSqlType::Of(core.TopPercent ? TSqlKind::Float : TSqlKind::BigInt),
                             TConvertMode::Cast);
    // Row numbers, ranks and the count come from the query's own ORDER BY
    // terms, computed beside its columns.
    const TSqlText over = q.OrderBy.empty() ? TSqlText() : "ORDER BY " + orderTerms;
    const TSqlText windows = ", ROW_NUMBER() OVER (" + over + ") AS kvx_rn, RANK() OVER (" + over + ") AS kvx_rk, COUNT(*) OVER () AS kvx_cnt";
    QStringList cols;
    for (size_t i = 0; i < r.Columns.size(); ++i)
        cols << OutName(static_cast<int>(i));
    const TSqlText percent = SqlCall("KVX_PAGEROWS", {n.Sql, "3"});
    const TSqlText bound = core.TopPercent ? "KVX_MATH(20, kvx_cnt * " + percent + " / 100.0, NULL)" : TopRows(*core.Top);
    const TSqlText cond = (core.TopWithTies ? "kvx_rk <= " : "kvx_rn <= ") + bound;
    return "SELECT " + cols.join(QStringLiteral(", ")) + " FROM (SELECT " + items.Join(", ") + windows + tail + ") WHERE " + cond +
           " ORDER BY kvx_rn" + LimitClause(q, nullptr, topLevel, true);
}

TCQuery TCompiler::Compound(const TQuery& q, TScope* outer, bool topLevel)
{
    // A generated chain of thousands of UNION ALL terms is a left-deep tree as
    // deep as it is long: its operators are compiled in a loop from the
    // leftmost term on. A term with a WITH of its own is a query by itself.
    std::vector<const TQuery*> spine{&q};
    for (const TQuery* t = q.Left.get(); t->QueryKind != TQuery::Kind::Select && t->With.empty(); t = t->Left.get())
        spine.push_back(t);
    const bool levelled = FRecursion.Pending;
    FSameItems = !q.OrderBy.empty();
    TCQuery left = Query(*spine.back()->Left, outer, false, true);
    FSameItems = false;
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        FRecursion.Pending = levelled;
        left = CompoundStep(**it, std::move(left), outer, topLevel && *it == &q);
    }
    // Without an ORDER BY SQLite computes EXCEPT and INTERSECT by writing one
    // side into a temporary B-tree and looking every row of the other up in
    // it; with one over all the columns it reads both sides in that order and
    // merges them, through the indexes that hold them so (one pass over each,
    // no tree). A query inside another promises no order, so it is given that
    // one; the columns keep the collations the set operation compares in.
    // SQLite drops the ORDER BY of a subquery that is part of a join, or
    // under an ORDER BY of its own, unless it has a LIMIT: it gets one that
    // limits nothing.
    const bool setOperation = q.QueryKind == TQuery::Kind::Except || q.QueryKind == TQuery::Kind::Intersect;
    if (setOperation && !topLevel && q.OrderBy.empty() && !q.Offset && !levelled) {
        QStringList positions;
        for (size_t i = 0; i < left.Columns.size(); ++i)
            positions << QString::number(i + 1);
        left.Sql += " ORDER BY " + positions.join(QStringLiteral(", ")) + " LIMIT -1";
        left.MergeOrdered = true;
    }
    return left;
}

TCQuery TCompiler::CompoundStep(const TQuery& q, TCQuery left, TScope* outer, bool topLevel)
{
    const bool member = FRecursion.Pending;
    TCQuery right = Query(*q.Right, outer, false, true);
    if (member && !FRecursion.Ref.isEmpty() && q.QueryKind != TQuery::Kind::UnionAll)
        RaiseCatalogued(252, {FRecursion.Name});
    // A recursive member gives each column in the anchor's very type.
    if (member && !FRecursion.Ref.isEmpty())
        for (size_t i = 0; i < right.Columns.size() && i < FRecursion.Anchor.size(); ++i)
            if (right.Columns[i].Type != FRecursion.Anchor[i].Type && !FRecursion.Anchor[i].Type.IsNull())
                RaiseCatalogued(240, {FRecursion.Anchor[i].Name, FRecursion.Name});
    FRecursion.Pending = false;
    TCQuery r = CombineMembers(std::move(left), std::move(right), q.QueryKind);
    if (!q.OrderBy.empty() && !topLevel && !q.Offset)
        RaiseCatalogued(1033);
    if (!q.OrderBy.empty()) {
        r.Sql += " ORDER BY " + OrderBy(q.OrderBy, nullptr, r.Columns, false);
        r.HasOrderBy = true;
    }
    r.Sql += LimitClause(q, nullptr, topLevel, r.HasOrderBy);
    return r;
}

// Two queries as one of the set operations: their columns meet in one type each.
TCQuery TCompiler::CombineMembers(TCQuery left, TCQuery right, TQuery::Kind kind)
{
    if (left.Columns.size() != right.Columns.size())
        RaiseCatalogued(205);
    const bool dedup = kind != TQuery::Kind::UnionAll;
    TCQuery r;
    if (dedup) {
        CheckDistinct(left.Columns);
        CheckDistinct(right.Columns);
    }
    bool convertLeft = false, convertRight = false;
    for (size_t i = 0; i < left.Columns.size(); ++i) {
        TOutColumn col = left.Columns[i];
        if (!left.Columns[i].Type.IsNull() && !right.Columns[i].Type.IsNull())
            CommonType(left.Columns[i].Type, right.Columns[i].Type, "UNION");
        col.Type = UnionType(left.Columns[i].Type, right.Columns[i].Type);
        col.NotNull = left.Columns[i].NotNull && right.Columns[i].NotNull;
        col.Info = nullptr;
        col.Expr = nullptr;
        col.SourceColumn = nullptr;
        col.Sql = OutName(static_cast<int>(i));
        convertLeft = convertLeft || !StorageUnchanged(left.Columns[i].Type, col.Type, TConvertMode::Cast) ||
                      (dedup && col.Type.IsText());
        convertRight = convertRight || !StorageUnchanged(right.Columns[i].Type, col.Type, TConvertMode::Cast) ||
                       (dedup && col.Type.IsText());
        r.Columns.push_back(col);
    }
    const auto member = [&](const TCQuery& side, bool convert, bool compoundOk) -> TSqlText {
        if (!convert && (compoundOk || (!side.HasOrderBy && !side.HasTop && !side.IsCompound)))
            return side.Sql;
        TSqlList items;
        for (size_t i = 0; i < side.Columns.size(); ++i) {
            TCExpr c;
            c.Sql = QStringLiteral("kvx_m.") + OutName(static_cast<int>(i));
            c.Type = side.Columns[i].Type;
            c = Convert(c, r.Columns[i].Type, TConvertMode::Cast);
            const bool text = r.Columns[i].Type.IsText();
            items << c.Sql + (text && dedup ? CollateClause(false) : QString()) + QStringLiteral(" AS ") + OutName(static_cast<int>(i));
        }
        return "SELECT " + items.Join(", ") + " FROM (" + side.Sql + ") AS kvx_m";
    };
    static const char* const ops[] = {"", " UNION ", " UNION ALL ", " EXCEPT ", " INTERSECT "};
    // SQLite takes up to 500 SELECTs in one compound: a longer chain goes on from a subquery.
    const bool leftChains = left.IsCompound && !left.HasOrderBy && !left.MergeOrdered && !convertLeft && left.Terms < kMaxCompoundTerms;
    r.Sql = member(left, convertLeft || (left.IsCompound && !leftChains), leftChains) + ops[static_cast<int>(kind)] +
            member(right, convertRight, false);
    r.IsCompound = true;
    r.Terms = leftChains ? left.Terms + 1 : 2;
    return r;
}

} // namespace kvx::standin
