// Names of a query: the FROM clause (tables, views, derived tables, CTEs,
// VALUES, joins), column references and what a view's definition makes of
// its columns.
#include "platform/sqlengine/compile/compiler_internal.h"

#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/parse/parser.h"

namespace kvx::standin {

namespace {

// The source a qualifier (alias, table, schema.table, db..table) names in one scope.
const TSource* SourceOfQualifier(const TScope& scope, const TNameParts& qualifier, TCatalog& catalog)
{
    const TSource* hit = nullptr;
    for (const TSource& s : scope.Sources) {
        // A single-part qualifier needs only the exposed name to match. With more parts, an
        // aliased source or one without a table is passed over, so dbo.a doesn't find a table
        // written as T AS a.
        if (!SameName(s.Exposed, qualifier.last()))
            continue;
        if (qualifier.size() > 1) {
            if (s.Aliased || !s.Table)
                continue;
            // A qualifier that can't be resolved counts as no match here, which lets BindColumn go
            // on to outer scopes and raise its own error.
            try {
                const TObjectRef ref = catalog.Resolve(qualifier);
                if (!SameName(ref.Schema, s.Ref.Schema))
                    continue;
            } catch (...) {
                continue;
            }
        }
        hit = &s;
    }
    return hit;
}

} // namespace

// Describes a catalogue column as a source column; an empty alias gives the bare quoted name. Info
// keeps the address of the catalogue entry, and SelectInto compares that address to recognise an
// identity column.
TSourceColumn ColumnOfInfo(const TColumnInfo& c, const QString& alias)
{
    TSourceColumn col;
    col.Name = c.Name;
    col.Type = c.Type;
    col.NotNull = c.NotNull;
    col.CollationId = c.CollationId;
    col.Info = &c;
    col.Sql = alias.isEmpty() ? QuoteIdent(c.Name) : QuoteIdent(alias) + u'.' + QuoteIdent(c.Name);
    // Such a column holds 64-bit integers, so each read converts from bigint to the declared type.
    if (c.WideIdentity())
        col.Sql = SqlCall(fn::Convert, {col.Sql, QString::number(TSqlType::Of(TSqlKind::BigInt).Packed()),
                                        QString::number(c.Type.Packed()), QStringLiteral("0"), QStringLiteral("0")})
                      .InlineText();
    return col;
}

// Searches the scope itself and then its outer scopes, and sets outer when the match lies beyond
// the first one. The result refers to an element inside a scope's sources, so it is valid only
// while those vectors are not changed.
const TSourceColumn& TCompiler::BindColumn(const TExpr& e, const TScope& scope, bool& outer)
{
    const QString& name = e.Parts.last();
    const TNameParts qualifier = e.Parts.mid(0, e.Parts.size() - 1);
    outer = false;
    for (const TScope* s = &scope; s; s = s->Outer, outer = true) {
        const TSourceColumn* found = nullptr;
        if (qualifier.isEmpty()) {
            for (const TSource& src : s->Sources)
                for (const TSourceColumn& c : src.Columns)
                    if (SameName(c.Name, name)) {
                        // An unqualified name must be unique among all sources of one scope,
                        // otherwise 209 is raised. A match in an inner scope hides those further
                        // out, because the search stops at the first scope that has one.
                        if (found)
                            RaiseCatalogued(209, {name});
                        found = &c;
                    }
        } else if (const TSource* src = SourceOfQualifier(*s, qualifier, Catalog())) {
            for (const TSourceColumn& c : src->Columns)
                if (SameName(c.Name, name)) {
                    if (found)
                        RaiseCatalogued(209, {name});
                    found = &c;
                }
            // Once the qualifier names a source, the search ends there: a missing column raises
            // 207 even if an outer scope has a source of the same name.
            if (!found)
                RaiseCatalogued(207, {name});
        }
        if (found)
            return *found;
    }
    // Reached when no scope matched. An unknown qualifier raises 4104 with the full name, an
    // unknown bare column 207.
    if (!qualifier.isEmpty())
        RaiseCatalogued(4104, {e.Parts.join(u'.')});
    RaiseCatalogued(207, {name});
}

TCExpr TCompiler::ColumnRef(const TExpr& e, TScope& scope)
{
    bool outer = false;
    const TSourceColumn& found = BindColumn(e, scope, outer);
    TCExpr r;
    // ColumnSql is used instead of the Sql field because it also records that a CTE column is
    // read.
    r.Sql = ColumnSql(found);
    r.Type = found.Type;
    r.NotNull = found.NotNull;
    r.CollationId = found.CollationId;
    r.Collation = found.Type.IsText() ? TColl::Implicit : TColl::None;
    r.Column = found.Info;
    r.SourceColumn = &found;
    r.ColumnName = e.Parts.last();
    // An outer reference is a constant to this query; its own query checks its grouping.
    r.Constant = outer;
    FOuterReferences += outer ? 1 : 0;
    // A column is acceptable in a grouped query if it is an outer reference, stands inside an
    // aggregate or is one of the GROUP BY columns. The last test compares addresses, so two
    // columns of equal name from different sources are kept apart.
    r.Grouped = outer || !scope.Aggregating || scope.InAggregate ||
                std::find(scope.GroupColumns.begin(), scope.GroupColumns.end(), &found) != scope.GroupColumns.end();
    // The name is stored rather than raised, which leaves the decision to whoever uses the
    // expression.
    if (!r.Grouped)
        r.Ungrouped = e.Parts.join(u'.');
    return r;
}

// Compiles the comma-separated FROM items in order; Source adds each one's columns to the scope as
// it goes.
void TCompiler::AddSources(const std::vector<TSourcePtr>& from, TScope& scope, TSqlText& sql)
{
    TSqlList parts;
    for (const TSourcePtr& src : from)
        parts << Source(*src, scope);
    sql = parts.Join(", ");
    // Runs after all sources are known, so it also covers those inside joins. FROM T, T raises
    // 1013, while the same table name from two schemas passes. Derived tables have no schema, so
    // for them equal aliases are enough.
    for (size_t i = 0; i < scope.Sources.size(); ++i)
        for (size_t j = i + 1; j < scope.Sources.size(); ++j)
            if (SameName(scope.Sources[i].Exposed, scope.Sources[j].Exposed) &&
                SameName(scope.Sources[i].Ref.Schema, scope.Sources[j].Ref.Schema))
                RaiseCatalogued(1013, {scope.Sources[i].Exposed, scope.Sources[j].Exposed});
}

// A join of two sources, each compiled by side(): an outer join makes the
// columns of its optional side nullable.
TSqlText TCompiler::JoinSql(const TTableSource& src, TScope& scope, const std::function<TSqlText(const TTableSource&)>& side)
{
    const TSqlText left = side(*src.Left);
    // Sources added from this index on belong to the right side; a nested join can add several.
    const size_t before = scope.Sources.size();
    const TSqlText right = side(*src.Right);
    // Indexed by the value of TJoinType, so the order of these strings must follow that enum.
    static const char* const joins[] = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN ", " CROSS JOIN "};
    TSqlText sql = left + joins[static_cast<int>(src.Join)] + right;
    const auto nullable = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            for (TSourceColumn& c : scope.Sources[i].Columns)
                c.NotNull = false;
    };
    if (src.Join == TJoinType::Left || src.Join == TJoinType::Full)
        nullable(before, scope.Sources.size());
    if (src.Join == TJoinType::Right || src.Join == TJoinType::Full)
        nullable(0, before);
    if (src.On) {
        // The clause name is put back afterwards, since joins nest and the caller may be compiling
        // another clause.
        const QString clause = scope.Clause;
        scope.Clause = QStringLiteral("ON");
        sql += " ON " + Predicate(*src.On, scope).Sql;
        scope.Clause = clause;
    }
    return sql;
}

// Returns the FROM text of one source and adds that source to the scope. A join adds nothing
// itself; its two sides do so through the recursive call.
TSqlText TCompiler::Source(const TTableSource& src, TScope& scope)
{
    switch (src.SourceKind) {
    case TTableSource::Kind::Join: return JoinSql(src, scope, [&](const TTableSource& side) { return Source(side, scope); });
    case TTableSource::Kind::Derived: {
        TScope inner;
        inner.Outer = scope.Outer;
        // The subquery gets the outer scope, not this one, so it can't see the other sources of
        // the same FROM.
        const TCQuery q = Query(*src.Query, scope.Outer, false, true);
        TSource s = DerivedSource(q, src.Alias, src.ColumnAliases);
        const TSqlText sql = u'(' + q.Sql + ") AS " + QuoteIdent(s.SqlAlias);
        scope.Sources.push_back(std::move(s));
        return sql;
    }
    case TTableSource::Kind::Values: return ValuesSource(src, scope);
    case TTableSource::Kind::Named: {
        TSource s = NamedSource(src, scope);
        // For a CTE or a trigger's inserted and deleted, NamedSource leaves Table null and passes
        // the complete FROM text in RowIdSql. It must be taken out here, before the next line
        // gives that field its lasting meaning.
        QString sql = s.Table ? s.Table->Quoted() + QStringLiteral(" AS ") + QuoteIdent(s.SqlAlias) : s.RowIdSql;
        // Only a real table has a rowid to offer; views, CTEs and trigger tables get an empty
        // text.
        s.RowIdSql = s.Table && !s.Table->IsView ? QuoteIdent(s.SqlAlias) + QStringLiteral(".rowid") : QString();
        scope.Sources.push_back(std::move(s));
        return sql;
    }
    }
    return {};
}

// Call this only when the two counts differ, as it raises in either case. Three columns with two
// listed names give 8158, two columns with three names 8159.
void RaiseColumnListMismatch(const QString& name, int columns, int listed)
{
    if (columns > listed)
        RaiseCatalogued(8158, {name});
    RaiseCatalogued(8159, {name});
}

// Turns the output columns of a compiled query into a source under a new alias. It only describes
// the source: the caller writes the FROM text with SqlAlias and adds it to the scope.
TSource TCompiler::DerivedSource(const TCQuery& q, const QString& alias, const QStringList& columnAliases)
{
    TSource s;
    s.Exposed = alias;
    s.Aliased = true;
    s.SqlAlias = NewAlias();
    if (!columnAliases.isEmpty() && columnAliases.size() != static_cast<int>(q.Columns.size()))
        RaiseColumnListMismatch(alias, static_cast<int>(q.Columns.size()), static_cast<int>(columnAliases.size()));
    for (size_t i = 0; i < q.Columns.size(); ++i) {
        const TOutColumn& o = q.Columns[i];
        TSourceColumn c;
        c.Name = columnAliases.isEmpty() ? o.Name : columnAliases[static_cast<int>(i)];
        // Columns of a derived table need a name, from the alias list or from the query. The
        // position in error 8155 counts from one.
        if (c.Name.isEmpty())
            RaiseCatalogued(8155, {i + 1, alias});
        for (const TSourceColumn& other : s.Columns)
            if (SameName(other.Name, c.Name))
                RaiseCatalogued(8156, {c.Name, alias});
        c.Type = o.Type;
        c.NotNull = o.NotNull;
        c.CollationId = o.CollationId;
        // Keeping the catalogue entry lets a column selected through a derived table still be
        // traced to its table.
        c.Info = o.Info;
        // The SQL name is positional, so it doesn't depend on the names the statement gave: the
        // third column is c3 even when it is called Total.
        c.Sql = QuoteIdent(s.SqlAlias) + u'.' + QuoteIdent(QStringLiteral("c%1").arg(i + 1));
        s.Columns.push_back(c);
    }
    return s;
}

// Works in two passes: the first compiles all cells and settles a common type per column, the
// second converts the cells to it. Converting during the first pass would miss types that come
// from later rows. The first row sets the width, so at least one row is required.
TSqlText TCompiler::ValuesSource(const TTableSource& src, TScope& scope)
{
    const size_t width = src.Rows.front().size();
    std::vector<std::vector<TCExpr>> rows;
    std::vector<TSqlType> types(width);
    // The cells see outer scopes but no source of this FROM.
    TScope empty;
    empty.Outer = scope.Outer;
    for (const auto& row : src.Rows) {
        if (row.size() != width)
            RaiseCatalogued(10709);
        rows.emplace_back();
        for (size_t i = 0; i < width; ++i) {
            rows.back().push_back(Expr(*row[i], empty));
            // The type starts out empty and is widened row by row, so it is final only after the
            // last row.
            types[i] = UnionType(types[i], rows.back().back().Type);
        }
    }
    TSqlList lines;
    for (auto& row : rows) {
        TSqlList cells;
        for (size_t i = 0; i < width; ++i)
            cells << Convert(row[i], types[i], TConvertMode::Cast).Sql;
        lines << u'(' + cells.Join(", ") + u')';
    }
    TCQuery q;
    QStringList items;
    for (size_t i = 0; i < width; ++i) {
        TOutColumn o;
        o.Name = src.ColumnAliases.value(static_cast<int>(i));
        o.Type = types[i];
        q.Columns.push_back(o);
        // SQLite calls the columns of VALUES column1, column2 and so on. They are renamed to the
        // c1, c2 that DerivedSource expects; both placeholders take the same number.
        items << QStringLiteral("column%1 AS c%1").arg(i + 1);
    }
    q.Sql = "SELECT " + items.join(QStringLiteral(", ")) + " FROM (VALUES " + lines.Join(", ") + u')';
    if (src.ColumnAliases.isEmpty())
        RaiseCatalogued(8155, {1, src.Alias});
    TSource s = DerivedSource(q, src.Alias, src.ColumnAliases);
    const TSqlText sql = u'(' + q.Sql + ") AS " + QuoteIdent(s.SqlAlias);
    scope.Sources.push_back(std::move(s));
    return sql;
}

// Looks a name up in a fixed order: the statement's CTEs, then a trigger's inserted and deleted,
// then the catalogue. A CTE therefore hides a table of the same name, but only for a name without
// a schema.
TSource TCompiler::NamedSource(const TTableSource& src, TScope&)
{
    TSource s;
    s.Aliased = !src.Alias.isEmpty();
    s.Exposed = s.Aliased ? src.Alias : src.Name.last();
    s.SqlAlias = NewAlias();
    // A CTE of the statement, innermost first.
    if (src.Name.size() == 1)
        for (auto it = FCtes.rbegin(); it != FCtes.rend(); ++it) {
            if (!SameName(it->Name, src.Name[0]))
                continue;
            s.RowIdSql = QuoteIdent(it->SqlName) + QStringLiteral(" AS ") + QuoteIdent(s.SqlAlias);
            // True only inside the body of the CTE being compiled, since WithClause clears
            // FRecursion.Cte afterwards. The alias and the number of self-references are noted for
            // the recursion.
            if (it->SqlName == FRecursion.Cte) {
                FRecursion.Ref = QuoteIdent(s.SqlAlias);
                ++FRecursion.References;
            }
            for (size_t i = 0; i < it->Columns.size(); ++i) {
                TSourceColumn c;
                c.Name = it->Columns[i].Name;
                c.Type = it->Columns[i].Type;
                c.NotNull = it->Columns[i].NotNull;
                c.CollationId = it->Columns[i].CollationId;
                c.Sql = QuoteIdent(s.SqlAlias) + u'.' + QuoteIdent(QStringLiteral("c%1").arg(i + 1));
                // These two link the column to its usage record, which ColumnSql needs to mark it
                // as read.
                c.Cte = it->Use;
                c.CteColumn = static_cast<int>(i);
                s.Columns.push_back(c);
            }
            return s;
        }
    // inserted / deleted in a trigger's body.
    if (FCtx.InTrigger && src.Name.size() == 1 &&
        (IsWord(src.Name[0], "inserted") || IsWord(src.Name[0], "deleted"))) {
        // Both have the columns of the trigger's table, so that table supplies names and types
        // while the rows come from a temp table.
        TTableInfo* table = Catalog().Find(TObjectRef{FCtx.TriggerSchema, FCtx.TriggerTable, FCtx.TriggerTable});
        if (!table)
            InvalidObject(src.Name);
        const QString temp = IsWord(src.Name[0], "inserted") ? FCtx.InsertedTable : FCtx.DeletedTable;
        s.RowIdSql = QStringLiteral("temp.") + QuoteIdent(temp) + QStringLiteral(" AS ") + QuoteIdent(s.SqlAlias);
        for (const TColumnInfo& c : table->Columns)
            s.Columns.push_back(ColumnOfInfo(c, s.SqlAlias));
        FPlan->CacheableByShape = false;
        return s;
    }
    s.Ref = Catalog().ResolveExisting(src.Name);
    TTableInfo* table = Catalog().Find(s.Ref);
    if (!table) {
        // Defer has to come before InvalidObject, because the code after this block relies on a
        // table having been found.
        Defer();
        InvalidObject(src.Name);
    }
    // A view's column types are filled in by compiling its body on first use. This must happen
    // before the columns are copied below.
    if (table->IsView && !table->ViewBound)
        ViewBody(*table, false);
    s.Table = table;
    FSchemasRead.insert(table->Schema);
    for (const TColumnInfo& c : table->Columns)
        s.Columns.push_back(ColumnOfInfo(c, s.SqlAlias));
    return s;
}

// Gives the SQL of a column and, for a CTE column, records the read. Code that bypasses it could
// leave the column replaced by NULL.
const QString& TCompiler::ColumnSql(const TSourceColumn& c)
{
    if (c.Cte >= 0) {
        std::vector<char>& read = FCteUse[static_cast<size_t>(c.Cte)].Read;
        // Read grows on demand and may stay shorter than the column list; an index beyond its end
        // means unread.
        if (read.size() <= static_cast<size_t>(c.CteColumn))
            read.resize(static_cast<size_t>(c.CteColumn) + 1);
        read[static_cast<size_t>(c.CteColumn)] = 1;
        const TCteColumnUse& use = FCteUse[static_cast<size_t>(c.Cte)];
        // The CTE's text has already been written with NULL in this place. FLateRead reports that,
        // and ViewBody compiles the body again because of it.
        FLateRead = FLateRead || (use.Written && static_cast<size_t>(c.CteColumn) < use.LeftOut.size() &&
                                  use.LeftOut[static_cast<size_t>(c.CteColumn)]);
    }
    return c.Sql;
}

// Lists, per CTE, the columns that can be left out: those never read whose expression binds no
// values. The result is empty if there are none, and a CTE that isn't prunable has an empty row,
// so readers must check both sizes.
std::vector<std::vector<char>> TCompiler::UnreadCteColumns() const
{
    std::vector<std::vector<char>> unread(FCteUse.size());
    bool any = false;
    for (size_t k = 0; k < FCteUse.size(); ++k) {
        const TCteColumnUse& use = FCteUse[k];
        if (!use.Prunable)
            continue;
        unread[k].resize(use.BindsValues.size());
        for (size_t i = 0; i < use.BindsValues.size(); ++i) {
            unread[k][i] = !use.BindsValues[i] && (i >= use.Read.size() || !use.Read[i]);
            any = any || unread[k][i];
        }
    }
    if (!any)
        unread.clear();
    return unread;
}

// Writes the WITH text from the parts WithClause gathered. Call it after everything that reads the
// CTEs has been compiled, as the reads decide what is left out.
TSqlText TCompiler::WithSql(const TWithClause& with)
{
    if (with.Parts.empty())
        return {};
    TSqlList parts;
    for (const TWithClause::TPart& part : with.Parts) {
        if (part.Body < 0) {
            parts << part.Head + part.Sql + u')';
            continue;
        }
        const size_t k = static_cast<size_t>(part.Body);
        TCteColumnUse& use = FCteUse[k];
        use.LeftOut.assign(use.BindsValues.size(), 0);
        TSqlList items = use.Items;
        for (size_t i = 0; i < use.BindsValues.size(); ++i) {
            // In a repeated compilation the choice comes from the first one's complete list,
            // because the reads seen so far may again be incomplete. Otherwise it comes from the
            // reads themselves: with three columns that bind no values and only the second read,
            // the first and third become NULL.
            use.LeftOut[i] = FLeftOutKnown ? k < FLeftOut.size() && i < FLeftOut[k].size() && FLeftOut[k][i]
                                           : !use.BindsValues[i] && (i >= use.Read.size() || !use.Read[i]);
            if (use.LeftOut[i])
                items[static_cast<qsizetype>(i)] = QStringLiteral("NULL AS ") + OutName(static_cast<int>(i));
        }
        // From here on, a read of a left-out column is noticed by ColumnSql.
        use.Written = true;
        parts << part.Head + "SELECT " + items.Join(", ") + use.Rest + u')';
    }
    // SQLite accepts RECURSIVE for ordinary CTEs too, so one form serves both.
    return "WITH RECURSIVE " + parts.Join(", ") + u' ';
}

TWithClause TCompiler::WithClause(const std::vector<TCte>& with)
{
    // The statement's OPTION (MAXRECURSION n) ends its query, after the CTEs it bounds.
    // An INSERT's hint ends its source query; an UPDATE's or DELETE's ends the statement.
    const TStatement& st = Statement();
    const int limit = FRecursion.Limit;
    // Compared by address: only the statement's own WITH sets the limit, while a nested one keeps
    // the limit in force. A negative value means no hint and gives 100; an explicit 0 stays 0. The
    // former limit returns at the end.
    if (&with == &st.With) {
        const int given = st.Query                       ? st.Query->MaxRecursion
                          : st.Insert && st.Insert->Query ? st.Insert->Query->MaxRecursion
                                                          : st.MaxRecursion;
        FRecursion.Limit = given >= 0 ? given : 100;
    }
    TWithClause clause;
    for (const TCte& cte : with) {
        TCteBinding b;
        b.Name = cte.Name;
        b.SqlName = QStringLiteral("kvx_cte%1").arg(FCtes.size() + 1);
        b.Ast = &cte;
        b.Use = static_cast<int>(FCteUse.size());
        FCteUse.emplace_back();
        // A recursive CTE reads itself: its anchor (the first term) gives the columns.
        const TQuery* anchor = cte.Query.get();
        // Follows the left branches down to the first plain SELECT. For A UNION ALL B UNION ALL C,
        // grouped from the left, that is A.
        while (anchor->QueryKind != TQuery::Kind::Select)
            anchor = anchor->Left.get();
        bool recursive = false;
        // Any body that isn't a single SELECT is handled as recursive, whether or not it names
        // itself.
        if (anchor != cte.Query.get()) {
            // The anchor is compiled here just for its columns; its text is dropped and produced
            // again with the whole body.
            const TCQuery a = Query(*anchor, nullptr, false, true);
            b.Columns = a.Columns;
            // Listed names must be in place before the body is compiled, as the recursive term
            // refers to the columns by them. A wrong count is tolerated here and raised further
            // down.
            for (size_t i = 0; i < b.Columns.size() && i < static_cast<size_t>(cte.Columns.size()); ++i)
                b.Columns[i].Name = cte.Columns[static_cast<int>(i)];
            // A provisional binding that lets the body find its own name. It is removed after the
            // body, and the final one is added at the end of the loop.
            FCtes.push_back(b);
            recursive = true;
        }
        FExposeRowId = !FExposeCte.isEmpty() && SameName(FExposeCte, cte.Name) && !recursive;
        if (recursive) {
            FRecursion.Cte = b.SqlName;
            FRecursion.Name = cte.Name;
            FRecursion.Anchor = b.Columns;
            FRecursion.Pending = true;
        }
        // SQLite carries every column of a CTE through its sorts (a window's
        // partitions, say) whether or not the statement reads it; SQL Server
        // computes only what is read. A plain SELECT's unread columns become
        // NULL: the rows stay the same in number and order.
        const TQuery& body = *cte.Query;
        // Replacing a column by NULL must not change the rows. DISTINCT would merge different
        // ones, and the order behind ORDER BY, OFFSET or TOP may depend on the column, so such
        // bodies are left whole.
        if (!recursive && body.QueryKind == TQuery::Kind::Select && body.With.empty() && body.OrderBy.empty() && !body.Offset &&
            !body.Core->Distinct && !body.Core->Top) {
            FPrunableCte = b.Use;
            FCteUse[static_cast<size_t>(b.Use)].Prunable = true;
        }
        // Copied because FPrunableCte is reset after the query, while the choice between Body and
        // Sql below still needs the index.
        const int prunable = FPrunableCte;
        const TCQuery q = Query(body, nullptr, false, true);
        FPrunableCte = -1;
        FExposeRowId = false;
        FRecursion.Cte.clear();
        FRecursion.Pending = false;
        if (recursive)
            FCtes.pop_back();
        b.Columns = q.Columns;
        b.Updatable = q.Updatable;
        b.Grouped = q.Grouped;
        if (!cte.Columns.isEmpty()) {
            if (cte.Columns.size() != static_cast<int>(q.Columns.size()))
                RaiseColumnListMismatch(cte.Name, static_cast<int>(q.Columns.size()), static_cast<int>(cte.Columns.size()));
            for (size_t i = 0; i < b.Columns.size(); ++i)
                b.Columns[i].Name = cte.Columns[static_cast<int>(i)];
        }
        for (size_t i = 0; i < b.Columns.size(); ++i) {
            if (b.Columns[i].Name.isEmpty())
                RaiseCatalogued(8155, {i + 1, cte.Name});
            for (size_t k = 0; k < i; ++k)
                if (SameName(b.Columns[k].Name, b.Columns[i].Name))
                    RaiseCatalogued(8156, {b.Columns[i].Name, cte.Name});
        }
        TWithClause::TPart part;
        part.Head = QuoteIdent(b.SqlName) + QStringLiteral(" AS (");
        // With recorded items the text is left open for WithSql to assemble; without them the
        // compiled text is used as it stands.
        if (prunable >= 0 && !FCteUse[static_cast<size_t>(prunable)].Items.IsEmpty())
            part.Body = prunable;
        else
            part.Sql = q.Sql;
        clause.Parts.push_back(std::move(part));
        // Added after its body is compiled, so later CTEs can read this one but a non-recursive
        // CTE can't read itself.
        FCtes.push_back(b);
    }
    FRecursion.Limit = limit;
    return clause;
}

// Compiles a view outside any statement, with no variables and no deferral, and returns its text
// with the values written in. It also fills in the view's column types if they weren't bound yet.
QString CompileViewQuery(TCatalog& catalog, TTableInfo& view)
{
    std::vector<TVariableInfo> none;
    TCompileContext ctx;
    ctx.Catalog = &catalog;
    ctx.Variables = &none;
    ctx.AllowDeferral = false;
    TCompiler compiler(ctx);
    TPlan scratch;
    compiler.FPlan = &scratch;
    return compiler.ViewBody(view, false).Sql.InlineText();
}

TCQuery TCompiler::ViewBody(TTableInfo& view, bool exposeRowId)
{
    // A view's T-SQL definition, read back and compiled as the query it is.
    const TBatch def = ParseBatch(view.ViewDefinition, false);
    if (def.Statements.size() != 1 || def.Statements[0]->Kind != TStmtKind::CreateView)
        RaiseCatalogued(4413, {view.Name});
    // The copy keeps the caller's settings but points to the tokens and statement of the parsed
    // definition, so def must live as long as the compilers that use it.
    TCompileContext ctx = FCtx;
    ctx.Tokens = def.Tokens.get();
    ctx.Statement = def.Statements[0].get();
    ctx.AllowDeferral = false;
    const TCreateView& cv = *def.Statements[0]->CreateView;
    TPlan scratch;
    // The body reads its own CTEs: compiled again when a reference read a
    // column its text had left out.
    std::vector<std::vector<char>> unread;
    bool late = false;
    const auto compile = [&](bool again) {
        TCompiler inner(ctx);
        inner.FPlan = &scratch;
        inner.FInline = true;
        inner.FExposeRowId = exposeRowId;
        // The first pass has nothing to go by; the second receives the list of unread columns and
        // follows it.
        inner.FLeftOut = again ? unread : std::vector<std::vector<char>>();
        inner.FLeftOutKnown = again;
        TCQuery q = inner.Query(*cv.Query, nullptr, false, true);
        late = inner.FLateRead;
        // Taken while inner still exists and after its whole query is compiled, when the reads are
        // complete.
        if (late && !again)
            unread = inner.UnreadCteColumns();
        return q;
    };
    TCQuery q = compile(false);
    if (late)
        q = compile(true);
    // Its marks would stand for the values of the compiler that wrote it; a
    // view's values are written inline, so it has none.
    q.Sql = q.Sql.InlineText();
    if (q.Updatable)
        q.Updatable->CheckSql = q.Updatable->CheckSql.InlineText();
    // Names listed in CREATE VIEW replace those of the query from the left; columns beyond the
    // list keep their own.
    for (size_t i = 0; i < q.Columns.size() && i < static_cast<size_t>(cv.Columns.size()); ++i)
        q.Columns[i].Name = cv.Columns[static_cast<int>(i)];
    // The catalogue entry is filled once. Later calls, such as those that expose the rowid, return
    // the query without touching the stored types.
    if (!view.ViewBound) {
        for (size_t i = 0; i < q.Columns.size() && i < view.Columns.size(); ++i) {
            view.Columns[i].Type = q.Columns[i].Type;
            view.Columns[i].NotNull = q.Columns[i].NotNull;
            view.Columns[i].CollationId = q.Columns[i].CollationId;
        }
        view.ViewBound = true;
    }
    return q;
}

} // namespace kvx::standin
