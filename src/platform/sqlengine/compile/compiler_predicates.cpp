// Search conditions and subqueries: WHERE, ON and WHEN conditions, LIKE,
// BETWEEN, IN and NOT IN, ANY / ALL / SOME, scalar subqueries.
#include "platform/sqlengine/compile/compiler_internal.h"

#include "platform/sqlengine/common/error_catalogue.h"

namespace kvx::standin {

void TCompiler::MembershipOnly(const TQuery& query)
{
    FMembershipOnly = query.QueryKind == TQuery::Kind::Select && query.With.empty();
}

// A subquery that stands for one value or one list of values has one column.
TCQuery TCompiler::OneColumnSubquery(const TQuery& query, TScope& scope)
{
    TCQuery q = Query(query, &scope, false, false);
    if (q.Columns.size() != 1)
        RaiseCatalogued(116);
    return q;
}

TCExpr TCompiler::ScalarSubquery(const TExpr& e, TScope& scope)
{
    TCQuery q = OneColumnSubquery(*e.Query, scope);
    TCExpr r;
    r.Type = q.Columns[0].Type;
    r.Grouped = true;
    if (r.Type.IsText())
        r.Collation = TColl::Default;
    if (q.SingleRow) {
        r.Sql = u'(' + q.Sql + u')';
        return r;
    }
    // More than one row is an error (512), never the first of them.
    r.Sql = "(SELECT CASE WHEN COUNT(*) > 1 THEN KVX_RAISE(512) ELSE MAX(kvx_s.c1) END FROM (" + q.Sql + ") AS kvx_s)";
    return r;
}

TCExpr TCompiler::Predicate(const TExpr& e, TScope& scope)
{
    TCExpr r;
    r.Type = TSqlType::Of(TSqlKind::Bit);
    switch (e.Kind) {
    case TExprKind::Compare: return Comparison(Expr(*e.Args[0], scope), Expr(*e.Args[1], scope), e.Op);
    case TExprKind::And:
    case TExprKind::Or: {
        TSqlList parts;
        r.Grouped = r.Constant = true;
        for (const TExprPtr& a : e.Args) {
            TCExpr c = Predicate(*a, scope);
            parts << c.Sql;
            r.Grouped = r.Grouped && c.Grouped;
            r.Constant = r.Constant && c.Constant;
            r.HasAggregate = r.HasAggregate || c.HasAggregate;
            if (r.Ungrouped.isEmpty())
                r.Ungrouped = c.Ungrouped;
        }
        // Joined as a balanced tree: SQLite's own tree for a flat list of n
        // terms is n deep, and it takes 1000 at most.
        const TSqlText op = e.Kind == TExprKind::And ? " AND " : " OR ";
        constexpr qsizetype kPerGroup = 8;
        while (parts.Size() > kPerGroup) {
            TSqlList next;
            for (qsizetype i = 0; i < parts.Size(); i += kPerGroup)
                next << u'(' + parts.Mid(i, kPerGroup).Join(op) + u')';
            parts = std::move(next);
        }
        r.Sql = u'(' + parts.Join(op) + u')';
        return r;
    }
    case TExprKind::Not: {
        TCExpr c = Predicate(*e.Args[0], scope);
        c.Sql = FormatSql("(NOT %1)", {c.Sql});
        return c;
    }
    case TExprKind::IsNull: {
        TCExpr c = Expr(*e.Args[0], scope);
        c.Sql = FormatSql("(%1 %2)", {c.Sql, e.Negated ? QStringLiteral("IS NOT NULL") : QStringLiteral("IS NULL")});
        c.Type = r.Type;
        c.Slot = -1;
        return c;
    }
    case TExprKind::Exists: {
        MembershipOnly(*e.Query);
        TCQuery q = Query(*e.Query, &scope, false, false);
        r.Sql = FormatSql("(EXISTS (%1))", {q.Sql});
        r.Grouped = true;
        return r;
    }
    case TExprKind::Like: return LikeExpr(e, scope);
    case TExprKind::Between: return BetweenExpr(e, scope);
    case TExprKind::InList:
    case TExprKind::InQuery: return InExpr(e, scope);
    case TExprKind::Quantified: return QuantifiedExpr(e, scope);
    default:
        RaiseCatalogued(4145, {Tokens().Source().mid(e.Pos, 20).section(u' ', 0, 0)});
    }
}

TCExpr TCompiler::LikeExpr(const TExpr& e, TScope& scope)
{
    const TSqlType text = TSqlType::Of(TSqlKind::NVarChar, kMaxLength);
    TCExpr value = Expr(*e.Args[0], scope), pattern = Expr(*e.Args[1], scope);
    if (!value.Type.IsText())
        value = Convert(value, text, TConvertMode::Cast);
    if (!pattern.Type.IsText())
        pattern = Convert(pattern, text, TConvertMode::Cast);
    const TCollationId collation = CommonCollation(value, pattern, "like");
    // Trailing blanks of the text count when any argument is Unicode.
    bool unicode = value.Type.IsUnicode() || pattern.Type.IsUnicode();
    TSqlText escape = "NULL";
    if (e.Args.size() > 2) {
        const TCExpr given = Expr(*e.Args[2], scope);
        unicode = unicode || given.Type.IsUnicode();
        escape = Convert(given, text, TConvertMode::Cast).Sql;
    }
    TCExpr r;
    r.Type = TSqlType::Of(TSqlKind::Bit);
    r.Grouped = value.Grouped && pattern.Grouped;
    r.Ungrouped = !value.Ungrouped.isEmpty() ? value.Ungrouped : pattern.Ungrouped;
    r.HasAggregate = value.HasAggregate || pattern.HasAggregate;
    r.Sql = FormatSql("(%1KVX_LIKE(%2, %3, %4, %5, %6))", {e.Negated ? QStringLiteral("NOT ") : QString(), value.Sql, pattern.Sql,
                                                            escape, QString::number(collation),
                                                            unicode ? QStringLiteral("1") : QStringLiteral("0")});
    return r;
}

TCExpr TCompiler::BetweenExpr(const TExpr& e, TScope& scope)
{
    TCExpr x = Expr(*e.Args[0], scope), lo = Expr(*e.Args[1], scope), hi = Expr(*e.Args[2], scope);
    QString collate;
    if (x.Type.IsNumeric() && lo.Type.IsNumeric() && hi.Type.IsNumeric()) {
        if (!MeetAsNumbers({&x, &lo, &hi})) {
            TCExpr r = Comparison(x, lo, opGe);
            const TCExpr upper = Comparison(x, hi, opLe);
            r.Sql = FormatSql("(%1(%2 AND %3))", {e.Negated ? QStringLiteral("NOT ") : QString(), r.Sql, upper.Sql});
            r.Grouped = r.Grouped && upper.Grouped;
            r.HasAggregate = r.HasAggregate || upper.HasAggregate;
            return r;
        }
    } else {
        const TSqlType common = CommonType(CommonType(x.Type, lo.Type, "between"), hi.Type, "between");
        x = Convert(x, common, TConvertMode::Cast);
        lo = Convert(lo, common, TConvertMode::Cast);
        hi = Convert(hi, common, TConvertMode::Cast);
        if (common.IsText())
            collate = Collated(x, lo);
    }
    TCExpr r;
    r.Type = TSqlType::Of(TSqlKind::Bit);
    r.Grouped = x.Grouped && lo.Grouped && hi.Grouped;
    r.Ungrouped = !x.Ungrouped.isEmpty() ? x.Ungrouped : !lo.Ungrouped.isEmpty() ? lo.Ungrouped : hi.Ungrouped;
    r.HasAggregate = x.HasAggregate || lo.HasAggregate || hi.HasAggregate;
    r.Sql = FormatSql("((%1%2) %3BETWEEN %4 AND %5)", {x.Sql, collate, e.Negated ? QStringLiteral("NOT ") : QString(), lo.Sql, hi.Sql});
    return r;
}

TCExpr TCompiler::InExpr(const TExpr& e, TScope& scope)
{
    TCExpr x = Expr(*e.Args[0], scope);
    TCExpr r;
    r.Type = TSqlType::Of(TSqlKind::Bit);
    r.Grouped = x.Grouped;
    r.Ungrouped = x.Ungrouped;
    r.HasAggregate = x.HasAggregate;
    const QString op = e.Negated ? QStringLiteral(" NOT IN ") : QStringLiteral(" IN ");
    if (e.Kind == TExprKind::InQuery) {
        MembershipOnly(*e.Query);
        const int outerBefore = FOuterReferences;
        TCQuery q = OneColumnSubquery(*e.Query, scope);
        const bool correlated = FOuterReferences != outerBefore;
        // The subquery's column, read as it is unless a conversion is written around it.
        const TSourceColumn column{};
        TCExpr item;
        item.Type = q.Columns[0].Type;
        item.Sql = QStringLiteral("kvx_s.c1");
        item.SourceColumn = &column;
        item.Collation = q.Columns[0].Collation;
        item.CollationId = q.Columns[0].CollationId;
        QString collate;
        if (x.Type.IsNumeric() && item.Type.IsNumeric()) {
            if (!MeetAsNumbers({&x, &item})) {
                // Past 38 digits: x = ANY (...), compared exactly.
                TCExpr any = Comparison(x, item, opEq);
                const TSqlText rows = FormatSql("SELECT 1 FROM (%1) AS kvx_s WHERE ", {q.Sql});
                r.Sql = FormatSql("(%1(EXISTS (%2%3) OR (CASE WHEN EXISTS (%2(%3) IS NULL) THEN NULL ELSE 0 END) = 1))",
                                  {e.Negated ? QStringLiteral("NOT ") : QString(), rows, any.Sql});
                return r;
            }
        } else {
            const TSqlType common = CommonType(x.Type, item.Type, "equal to");
            x = Convert(x, common, TConvertMode::Cast);
            item = Convert(item, common, TConvertMode::Cast);
            if (common.IsText())
                collate = Collated(x, item);
        }
        const bool plain = item.SourceColumn == &column;
        if (e.Negated && &e == FDeleteCondition && plain && !correlated && !collate.isEmpty()) {
            if (TSqlText absent = AbsentValuesSql(x, q, collate, scope); !absent.IsEmpty()) {
                r.Sql = std::move(absent);
                return r;
            }
        }
        TSqlText inner = plain ? q.Sql : FormatSql("SELECT %1 FROM (%2) AS kvx_s", {item.Sql, q.Sql});
        // SQLite keeps the values as a temporary B-tree: values that come in
        // its order are appended page after page, values in any other order
        // (an unindexed table's) rewrite its pages over and over once it
        // outgrows the cache. A table's own index still serves in its place.
        // The unary plus keeps SQLite from reading a whole index in order, and
        // the table row by row beside it, to spare sorting the few values a
        // WHERE leaves.
        if (!q.HasOrderBy && !q.HasTop && !q.MergeOrdered)
            inner += (q.IsCompound || !plain ? QStringLiteral(" ORDER BY 1") : QStringLiteral(" ORDER BY +c1")) + collate;
        r.Sql = FormatSql("((%1%2)%3(%4))", {x.Sql, collate, op, inner});
        return r;
    }
    std::vector<TCExpr> items;
    TSqlType common = x.Type;
    bool numeric = x.Type.IsNumeric();
    for (size_t i = 1; i < e.Args.size(); ++i) {
        items.push_back(Expr(*e.Args[i], scope));
        numeric = numeric && (items.back().Type.IsNumeric() || items.back().Type.IsNull());
        common = CommonType(common, items.back().Type, "equal to");
    }
    QString collate;
    TSqlList sqls;
    if (numeric) {
        std::vector<TCExpr*> all{&x};
        for (TCExpr& item : items)
            all.push_back(&item);
        if (!MeetAsNumbers(all)) {
            // Past 38 digits: one exact comparison per item.
            for (const TCExpr& item : items) {
                sqls << u'(' + ExactComparisonSql(x, item) + " = 0)";
                r.Grouped = r.Grouped && item.Grouped;
                r.HasAggregate = r.HasAggregate || item.HasAggregate;
            }
            r.Sql = FormatSql("(%1(%2))", {e.Negated ? QStringLiteral("NOT ") : QString(), sqls.Join(" OR ")});
            return r;
        }
    } else {
        x = Convert(x, common, TConvertMode::Cast);
    }
    for (TCExpr& item : items) {
        if (!numeric)
            item = Convert(item, common, TConvertMode::Cast);
        if (common.IsText() && collate.isEmpty())
            collate = Collated(x, item);
        sqls << item.Sql;
        r.Grouped = r.Grouped && item.Grouped;
        r.HasAggregate = r.HasAggregate || item.HasAggregate;
    }
    r.Sql = FormatSql("((%1%2)%3(%4))", {x.Sql, collate, op, sqls.Join(", ")});
    return r;
}

// DELETE ... WHERE column NOT IN (S), S not correlated, deletes the rows
// whose value is one of the column's values that S lacks. SQLite finds those
// values by reading the table's values and S's side by side, both in the
// collation's order (a merge, through the indexes that hold them so), then
// the rows of each. Asked row by row, each row searches S's values from the
// top, at a cost that grows with the table. Only for a NOT NULL column: when
// S is empty, NOT IN deletes the NULL rows too. A NULL in S makes NOT IN
// false or unknown for every row, and nothing is deleted.
TSqlText TCompiler::AbsentValuesSql(const TCExpr& x, const TCQuery& q, const QString& collate, const TScope& scope)
{
    if (!x.SourceColumn || !x.NotNull)
        return {};
    const TSource* table = nullptr;
    for (const TSource& src : scope.Sources)
        for (const TSourceColumn& c : src.Columns)
            if (&c == x.SourceColumn)
                table = &src;
    if (!table || !table->Table || table->Table->IsView)
        return {};
    const TSqlText values = q.IsCompound || q.HasOrderBy || q.HasTop ? FormatSql("SELECT kvx_s.c1 FROM (%1) AS kvx_s", {q.Sql}) : q.Sql;
    // SQLite merges the two only under an ORDER BY without COLLATE; both
    // sides are then ordered and compared in the first side's collation.
    TSqlText sql = FormatSql("((%1%2) IN (SELECT (%1%2) FROM %3 AS %4 EXCEPT %5 ORDER BY 1))",
                             {x.Sql, collate, table->Table->Quoted(), QuoteIdent(table->SqlAlias), values});
    if (!q.Columns[0].NotNull)
        sql = FormatSql("(%1 AND NOT EXISTS (SELECT 1 FROM (%2) AS kvx_s WHERE kvx_s.c1 IS NULL))", {sql, q.Sql});
    return sql;
}

// x op ALL (S) is false when a row of S makes the comparison false, else
// unknown when one makes it unknown, else true (so true for an empty S);
// ANY / SOME is true when a row makes it true, else unknown when one makes
// it unknown, else false. The unknown arm is a comparison of NULL with 1.
TCExpr TCompiler::QuantifiedExpr(const TExpr& e, TScope& scope)
{
    const TCExpr x = Expr(*e.Args[0], scope);
    const TCQuery q = OneColumnSubquery(*e.Query, scope);
    TCExpr item;
    item.Type = q.Columns[0].Type;
    item.Sql = QStringLiteral("kvx_s.c1");
    item.Collation = q.Columns[0].Collation;
    item.CollationId = q.Columns[0].CollationId;
    TCExpr r = Comparison(x, item, e.Op);
    const TSqlText rows = FormatSql("SELECT 1 FROM (%1) AS kvx_s WHERE ", {q.Sql});
    const TSqlText unknown = FormatSql("(CASE WHEN EXISTS (%1(%2) IS NULL) THEN NULL ELSE %3 END) = 1",
                                       {rows, r.Sql, e.Name == u"ALL" ? QStringLiteral("1") : QStringLiteral("0")});
    r.Sql = e.Name == u"ALL" ? FormatSql("(NOT EXISTS (%1NOT (%2)) AND %3)", {rows, r.Sql, unknown})
                             : FormatSql("(EXISTS (%1%2) OR %3)", {rows, r.Sql, unknown});
    r.Constant = false;
    r.Grouped = x.Grouped;
    r.Slot = -1;
    return r;
}

} // namespace kvx::standin
