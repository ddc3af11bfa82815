// ROLLUP, CUBE and GROUPING SETS: the rows of FROM and WHERE are read once,
// into a materialized table, and each grouping set groups them; the groupings
// are one UNION ALL. Outside aggregates a grouping expression a set leaves
// out is NULL, and GROUPING() and GROUPING_ID() are the set's constants.
#include "platform/sqlengine/compile/compiler_internal.h"

#include "platform/sqlengine/common/error_catalogue.h"

#include <algorithm>

namespace kvx::standin {

// Compiles a select block with several grouping sets into a single SQLite query. GroupingSets
// points copies of the source columns at one materialized table, then compiles the select list,
// HAVING and ORDER BY expressions once per set, each time in a fresh scope that names the set.
// While such a scope is bound, GroupingSetExpr decides what an expression becomes under that set.
// The materialized body is written last, because only then is it known which source columns the
// groupings read. An outer SELECT drops the hidden sort columns and applies the order and limit.
std::optional<TCExpr> TCompiler::GroupingSetExpr(const TExpr& e, TScope& scope)
{
    if (e.Query || e.Kind == TExprKind::Literal)
        return std::nullopt;
    // Both pointers must be set: the caller may only ask with a scope bound for a grouping set.
    const std::vector<TExprPtr>& bases = *scope.GroupingBases;
    const std::vector<int>& set = *scope.GroupingSet;
    // 0: grouped by the set, 1: left out, -1: no grouping expression.
    const auto which = [&](const TExpr& x) {
        int found = -1;
        // The search goes on past a base the set leaves out, since the same expression may be
        // listed twice. With bases a, a and set {1}, the first match gives 1 and the second gives
        // 0, so a counts as grouped.
        for (size_t i = 0; i < bases.size() && found != 0; ++i)
            if (SameBound(*bases[i], x, scope))
                found = std::find(set.begin(), set.end(), static_cast<int>(i)) != set.end() ? 0 : 1;
        return found;
    };
    if (e.Kind == TExprKind::Function && !e.Over && (e.Name == u"GROUPING" || e.Name == u"GROUPING_ID")) {
        if (e.Args.empty() || (e.Name == u"GROUPING" && e.Args.size() != 1))
            RaiseCatalogued(174, {e.Name, 1});
        int value = 0;
        for (const TExprPtr& a : e.Args) {
            const int bit = which(*a);
            if (bit < 0)
                RaiseCatalogued(8161, {e.Name});
            // The first argument ends up as the highest bit. GROUPING_ID(a, b) is 1 where only b
            // is left out, 2 where only a is, and 3 where both are.
            value = value * 2 + bit;
        }
        TCExpr r;
        // Not a bare number, which SQLite's ORDER BY would read as a column position.
        r.Sql = QStringLiteral("CAST(%1 AS INTEGER)").arg(value);   // a number: no mark
        r.Type = TSqlType::Of(e.Name == u"GROUPING" ? TSqlKind::TinyInt : TSqlKind::Int);
        r.Constant = r.Grouped = r.NotNull = true;
        return r;
    }
    const int bit = which(e);
    if (bit == 1) {
        TCExpr r;
        r.Sql = QStringLiteral("NULL");
        // Marked as grouped so that the HAVING and ORDER BY checks accept it; NotNull stays false.
        r.Constant = r.Grouped = true;
        // A column left out keeps its name.
        if (e.Kind == TExprKind::Column)
            r.ColumnName = e.Parts.last();
        return r;
    }
    if (bit == 0) {
        // Raised around the nested call so that the expression and its operands are bound as they
        // are, not matched against the set again.
        ++scope.GroupingKept;
        TCExpr r = Expr(e, scope);
        --scope.GroupingKept;
        return r;
    }
    return std::nullopt;
}

TCQuery TCompiler::GroupingSets(const TSelectCore& core, const TQuery& q, const TScope& scope, const TSqlText& from,
                                const TSqlText& where, bool topLevel)
{
    // Refused before any compiler state is touched.
    if (core.Top || core.Distinct || !core.Into.isEmpty())
        RefuseForm(QStringLiteral("TOP, DISTINCT or INTO with ROLLUP, CUBE or GROUPING SETS"));
    if (!q.OrderBy.empty() && !topLevel && !q.Offset)
        RaiseCatalogued(1033);
    // The groupings read the source's columns from the rows read once.
    const QString rows = QStringLiteral("kvx_rows_") + NewAlias();
    const QString alias = NewAlias();
    const int use = static_cast<int>(FCteUse.size());
    FCteUse.emplace_back();
    TScope read;
    // Only the outer scope and the sources are taken over. The sources are copies, so redirecting
    // their columns leaves the originals fit for writing the materialized body.
    read.Outer = scope.Outer;
    read.Sources = scope.Sources;
    std::vector<const TSourceColumn*> originals;
    for (size_t s = 0; s < read.Sources.size(); ++s)
        for (size_t i = 0; i < read.Sources[s].Columns.size(); ++i) {
            TSourceColumn& c = read.Sources[s].Columns[i];
            c.Cte = use;
            // Columns are numbered across all sources: after a first source of three columns, the
            // second source's first column has index 3 and is written c4.
            c.CteColumn = static_cast<int>(originals.size());
            c.Sql = QuoteIdent(alias) + u'.' + OutName(c.CteColumn);
            originals.push_back(&scope.Sources[s].Columns[i]);
        }
    // An ORDER BY item names a column of the result or its position, or is
    // an expression each grouping computes as a hidden column.
    std::vector<int> direct(q.OrderBy.size(), -1);
    size_t visible = 0;
    TCQuery all;
    for (size_t k = 0; k < core.GroupingSets.size(); ++k) {
        const std::vector<int>& set = core.GroupingSets[k];
        // Each set starts from a clean copy, so nothing bound for one grouping carries over to the
        // next.
        TScope branch = read;
        branch.Aggregating = true;
        branch.GroupingBases = &core.GroupBy;
        branch.GroupingSet = &set;
        branch.Clause = QStringLiteral("GROUP BY");
        TSqlList group;
        for (int i : set)
            group << GroupingKey(*core.GroupBy[static_cast<size_t>(i)], branch);
        // Set only after the grouping keys are bound, which keeps aggregates out of GROUP BY.
        branch.AggregatesAllowed = true;
        branch.Clause = QStringLiteral("select list");
        TCQuery b;
        TSqlList items;
        SelectList(core, false, -1, branch, b, items);
        TSqlText having;
        if (core.Having) {
            branch.Clause = QStringLiteral("HAVING");
            const TCExpr h = Predicate(*core.Having, branch);
            if (!h.Grouped)
                RaiseCatalogued(8121, {h.Ungrouped});
            having = h.Sql;
        }
        branch.Clause = QStringLiteral("ORDER BY");
        // Names and positions are resolved once, against the first grouping, as every grouping has
        // the same select list.
        if (k == 0) {
            visible = b.Columns.size();
            for (size_t i = 0; i < q.OrderBy.size(); ++i) {
                const TExpr& e = *q.OrderBy[i].Expr;
                CheckOrderItemNotConstant(e, Statement().Literals, i + 1);
                if (e.Kind == TExprKind::Literal && Statement().Literals[static_cast<size_t>(e.Literal)].Kind == TTok::Integer) {
                    // Positions count from 1, so ORDER BY 2 gives index 1. Text that does not fit
                    // an int converts to 0, becomes -1 and is refused with 108.
                    const int column = Tokens().TextOf(Statement().Literals[static_cast<size_t>(e.Literal)].Token).toInt() - 1;
                    MarkStructural(e.Literal);
                    if (column < 0 || column >= static_cast<int>(visible))
                        RaiseCatalogued(108, {column + 1});
                    direct[i] = column;
                } else if (e.Kind == TExprKind::Column && e.Parts.size() == 1) {
                    for (size_t j = 0; j < visible; ++j)
                        if (b.Columns[j].Named && SameName(b.Columns[j].Name, e.Parts[0])) {
                            // Two items sharing the name are ambiguous unless they are bound the
                            // same; SELECT a, a ... ORDER BY a sorts by the first.
                            if (direct[i] >= 0 && !SameItem(b.Columns[static_cast<size_t>(direct[i])], b.Columns[j], branch))
                                RaiseCatalogued(209, {e.Parts[0]});
                            if (direct[i] < 0)
                                direct[i] = static_cast<int>(j);
                        }
                }
            }
        }
        // Runs for every set, because an expression such as GROUPING(a) differs between them. Each
        // grouping appends its hidden columns in the same order, which keeps the members of the
        // UNION ALL aligned.
        for (size_t i = 0; i < q.OrderBy.size(); ++i) {
            if (direct[i] >= 0)
                continue;
            const TCExpr c = Expr(*q.OrderBy[i].Expr, branch);
            if (!c.Grouped)
                RaiseCatalogued(8127, {c.Ungrouped});
            TOutColumn hidden;
            hidden.Type = c.Type;
            hidden.NotNull = c.NotNull;
            hidden.Collation = c.Collation;
            hidden.CollationId = c.CollationId;
            // The name must be taken before the push_back below: with two visible columns the
            // first hidden one is c3.
            items << c.Sql + QStringLiteral(" AS ") + OutName(static_cast<int>(b.Columns.size()));
            b.Columns.push_back(hidden);
        }
        b.Sql = "SELECT " + items.Join(", ") + " FROM " + QuoteIdent(rows) + " AS " + QuoteIdent(alias) +
                (group.IsEmpty() ? TSqlText() : " GROUP BY " + group.Join(", ")) + (having.IsEmpty() ? TSqlText() : " HAVING " + having);
        all = k == 0 ? std::move(b) : CombineMembers(std::move(all), std::move(b), TQuery::Kind::UnionAll);
    }
    // The rows, with the columns the groupings read.
    const TCteColumnUse& reads = FCteUse[static_cast<size_t>(use)];
    QStringList columns;
    // Original columns are written through ColumnSql only if a grouping read them, so an enclosing
    // CTE's column is not marked as read needlessly. Read may be shorter than the column list.
    for (size_t i = 0; i < originals.size(); ++i)
        if (i < reads.Read.size() && reads.Read[i])
            columns << ColumnSql(*originals[i]) + QStringLiteral(" AS ") + OutName(static_cast<int>(i));
    // COUNT(*) alone reads no column, yet the rows must still be there to count. OutName starts at
    // c1, so c0 clashes with nothing.
    if (columns.isEmpty())
        columns << QStringLiteral("NULL AS c0");
    const TSqlText body = "SELECT " + columns.join(QStringLiteral(", ")) + (from.IsEmpty() ? TSqlText() : " FROM " + from) +
                          (where.IsEmpty() ? TSqlText() : " WHERE " + where);
    TCQuery r;
    QStringList out;
    for (size_t i = 0; i < visible; ++i) {
        const QString column = QStringLiteral("kvx_g.") + OutName(static_cast<int>(i));
        r.Columns.push_back(all.Columns[i]);
        r.Columns.back().Sql = column;
        out << column + QStringLiteral(" AS ") + OutName(static_cast<int>(i));
    }
    // MATERIALIZED keeps SQLite from expanding the body into each grouping and reading the source
    // again.
    r.Sql = "SELECT " + out.join(QStringLiteral(", ")) + " FROM (WITH " + QuoteIdent(rows) + " AS MATERIALIZED (" + body + ") " +
            all.Sql + ") AS kvx_g";
    if (!q.OrderBy.empty()) {
        QStringList terms;
        size_t hidden = visible;
        for (size_t i = 0; i < q.OrderBy.size(); ++i) {
            // Hidden columns are taken in the order the loop above appended them, so both loops
            // must skip the same items.
            const size_t column = direct[i] >= 0 ? static_cast<size_t>(direct[i]) : hidden++;
            const TOutColumn& c = all.Columns[column];
            terms << QStringLiteral("kvx_g.") + OutName(static_cast<int>(column)) +
                         (c.Type.IsText() ? CollateClause(EffectiveCollationOf(c)) : QString()) +
                         (q.OrderBy[i].Desc ? QStringLiteral(" DESC") : QString());
        }
        r.Sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
        r.HasOrderBy = true;
    }
    // No core is passed, as TOP was refused at the start.
    r.Sql += LimitClause(q, nullptr, topLevel, r.HasOrderBy);
    return r;
}

} // namespace kvx::standin
