// What every data change shares: the table, view or CTE it writes and the
// base table behind it (a view or CTE over one base table); for UPDATE and
// DELETE, the rows to change as a query with its FROM clause, WHERE, TOP and
// SET ROWCOUNT.
#include "platform/sqlengine/compile/compiler_internal.h"

#include "platform/sqlengine/common/error_catalogue.h"

#include <functional>

namespace kvx::standin {

namespace {

// A view or CTE no data change writes through: one that groups or is
// DISTINCT fails as on the server; one of several tables, of another view or
// CTE or of a set operation, which the server may write through, is refused.
[[noreturn]] void NotWrittenThrough(const QString& name, bool grouped)
{
    if (grouped)
        RaiseCatalogued(4403, {name});
    RefuseForm(QStringLiteral("a data change through a view or CTE of more than one table, of another view or CTE, or of a set "
                              "operation (%1)").arg(name));
}

} // namespace

// The table, view or CTE an INSERT, UPDATE or DELETE writes, as a source
// whose row id and columns lead to the base table.
TSource TCompiler::TargetSource(const TNameParts& name, const QString& alias)
{
    TSource s;
    s.Aliased = !alias.isEmpty();
    s.Exposed = s.Aliased ? alias : name.last();
    s.SqlAlias = NewAlias();
    if (name.size() == 1)
        for (auto it = FCtes.rbegin(); it != FCtes.rend(); ++it) {
            if (!SameName(it->Name, name[0]))
                continue;
            if (!it->Updatable)
                NotWrittenThrough(it->Name, it->Grouped);
            s.BaseTable = it->Updatable->Base;
            s.BaseColumns = it->Updatable->BaseColumns;
            s.RowIdSql = QuoteIdent(s.SqlAlias) + QStringLiteral(".kvx_rid");
            s.Ref = TObjectRef{s.BaseTable->Schema, it->SqlName, it->Name};
            for (size_t i = 0; i < it->Columns.size(); ++i) {
                TSourceColumn c;
                c.Name = it->Columns[i].Name;
                c.Type = it->Columns[i].Type;
                c.CollationId = it->Columns[i].CollationId;
                c.Sql = QuoteIdent(s.SqlAlias) + u'.' + QuoteIdent(QStringLiteral("c%1").arg(i + 1));
                c.Cte = it->Use;
                c.CteColumn = static_cast<int>(i);
                s.Columns.push_back(c);
            }
            FTargetSql = QuoteIdent(it->SqlName) + QStringLiteral(" AS ") + QuoteIdent(s.SqlAlias);
            return s;
        }
    s.Ref = Catalog().ResolveExisting(name);
    TTableInfo* table = Catalog().Find(s.Ref);
    if (!table) {
        Defer();
        InvalidObject(name);
    }
    s.Table = table;
    if (!table->IsView) {
        s.BaseTable = table;
        s.RowIdSql = QuoteIdent(s.SqlAlias) + QStringLiteral(".rowid");
        for (const TColumnInfo& c : table->Columns) {
            s.Columns.push_back(ColumnOfInfo(c, s.SqlAlias));
            s.BaseColumns.push_back(c.Name);
        }
        FTargetSql = table->Quoted() + QStringLiteral(" AS ") + QuoteIdent(s.SqlAlias);
        return s;
    }
    const TCQuery body = ViewBody(*table, true);
    if (!body.Updatable)
        NotWrittenThrough(table->Name, body.Grouped);
    if (table->CheckOption && body.Updatable->Top)
        RefuseForm(QStringLiteral("a data change through a view with TOP and CHECK OPTION"));
    s.BaseTable = body.Updatable->Base;
    s.BaseColumns = body.Updatable->BaseColumns;
    s.CheckOption = table->CheckOption;
    s.BasePredicate = body.Updatable->CheckSql;
    s.RowIdSql = QuoteIdent(s.SqlAlias) + QStringLiteral(".kvx_rid");
    for (size_t i = 0; i < body.Columns.size(); ++i) {
        TSourceColumn c;
        c.Name = i < table->Columns.size() ? table->Columns[i].Name : body.Columns[i].Name;
        c.Type = body.Columns[i].Type;
        c.NotNull = body.Columns[i].NotNull;
        c.CollationId = body.Columns[i].CollationId;
        c.Sql = QuoteIdent(s.SqlAlias) + u'.' + QuoteIdent(QStringLiteral("c%1").arg(i + 1));
        s.Columns.push_back(c);
    }
    FTargetSql = u'(' + body.Sql + QStringLiteral(") AS ") + QuoteIdent(s.SqlAlias);
    return s;
}

// The base column a target's column writes; raises for a computed one (4406).
QString TCompiler::BaseColumnOf(const TSource& target, const QString& column, const TTableInfo*& info)
{
    for (size_t i = 0; i < target.Columns.size(); ++i)
        if (SameName(target.Columns[i].Name, column)) {
            const QString base = i < target.BaseColumns.size() ? target.BaseColumns[i] : QString();
            if (base.isEmpty())
                RaiseCatalogued(4406, {target.Exposed});
            info = target.BaseTable;
            return base;
        }
    RaiseCatalogued(207, {column});
}

void TCompiler::SetTarget(TPlan& plan, const TSource& target)
{
    plan.Kind = TPlanKind::Dml;
    plan.Target.Schema = target.BaseTable->Schema;
    plan.Target.Table = target.BaseTable->Name;
    plan.Target.HasTriggers = !target.BaseTable->Triggers.empty();
    plan.Target.HasIdentity = target.BaseTable->Identity >= 0;
    if (plan.Target.HasTriggers)
        plan.CacheableByShape = false;
}

// UPDATE and DELETE read the rows to change as a query: the FROM clause (or
// the target alone), WHERE, TOP and SET ROWCOUNT; the target's row ids lead
// to the base table's rows.
void TCompiler::ChangedRows(const TSourcePtr& targetNode, const std::vector<TSourcePtr>& from, const TExpr* where,
                            const TExpr* top, TScope& scope, TSource*& target, TSqlText& sql)
{
    const TNameParts& name = targetNode->Name;
    TSqlText fromSql;
    if (from.empty()) {
        scope.Sources.push_back(TargetSource(name, QString()));
        fromSql = FTargetSql;
    } else {
        FTargetNode = TargetInFrom(from, name);
        TSqlList parts;
        for (const TSourcePtr& src : from)
            parts << FromItemForTarget(*src, name, scope);
        fromSql = parts.Join(", ");
        if (!FTargetFound) {
            // The target is not in the FROM clause: it joins it by the WHERE.
            scope.Sources.insert(scope.Sources.begin(), TargetSource(name, QString()));
            fromSql = FTargetSql + ", " + fromSql;
        }
    }
    target = &scope.Sources[static_cast<size_t>(FTargetIndex < 0 ? 0 : FTargetIndex)];
    if (!FTargetFound)
        target = &scope.Sources[0];
    sql = " FROM " + fromSql;
    FRowsWhere.Clear();
    if (where) {
        scope.Clause = QStringLiteral("WHERE");
        FRowsWhere = Predicate(*where, scope).Sql;
        sql += QStringLiteral(" WHERE ") + FRowsWhere;
    }
    TSqlText limit;
    if (top)
        limit = TopRows(*top);
    if (FCtx.RowCountActive) {
        const TSqlText rc = SessionValue(TSessionValue::RowCountLimit, TSqlType::Of(TSqlKind::BigInt)).Sql;
        limit = limit.IsEmpty() ? rc : SqlCall("KVX_MINLIMIT", {limit, rc});
    }
    if (!limit.IsEmpty())
        sql += QStringLiteral(" LIMIT ") + limit;
}

// The FROM item an UPDATE / DELETE target names: the item with that alias;
// else the one reference to the table without an alias; else the one
// reference to it with an alias (several are ambiguous, 8154); else none.
const TTableSource* TCompiler::TargetInFrom(const std::vector<TSourcePtr>& from, const TNameParts& target)
{
    std::vector<const TTableSource*> named;
    std::function<void(const TTableSource&)> walk = [&](const TTableSource& src) {
        if (src.SourceKind == TTableSource::Kind::Join) {
            walk(*src.Left);
            walk(*src.Right);
        } else if (src.SourceKind == TTableSource::Kind::Named) {
            named.push_back(&src);
        }
    };
    for (const TSourcePtr& src : from)
        walk(*src);
    if (target.size() == 1)
        for (const TTableSource* src : named)
            if (!src->Alias.isEmpty() && SameName(src->Alias, target[0]))
                return src;
    const QString schema = Catalog().Resolve(target).Schema;
    const auto sameTable = [&](const TTableSource* src) {
        return SameName(src->Name.last(), target.last()) && SameName(Catalog().Resolve(src->Name).Schema, schema);
    };
    for (const TTableSource* src : named)
        if (src->Alias.isEmpty() && sameTable(src))
            return src;
    const TTableSource* aliased = nullptr;
    for (const TTableSource* src : named) {
        if (src->Alias.isEmpty() || !sameTable(src))
            continue;
        if (aliased)
            RaiseCatalogued(8154, {target.join(u'.')});
        aliased = src;
    }
    return aliased;
}

TSqlText TCompiler::FromItemForTarget(const TTableSource& src, const TNameParts& target, TScope& scope)
{
    if (&src == FTargetNode) {
        FTargetFound = true;
        FTargetIndex = static_cast<int>(scope.Sources.size());
        scope.Sources.push_back(TargetSource(src.Name, src.Alias));
        return FTargetSql;
    }
    if (src.SourceKind == TTableSource::Kind::Join)
        return JoinSql(src, scope, [&](const TTableSource& side) { return FromItemForTarget(side, target, scope); });
    return Source(src, scope);
}

// The common start of UPDATE and DELETE: the WITH clause (a CTE the
// statement writes through exposes its row ids), the rows to change and the target.
TSource TCompiler::ChangeTarget(TPlan& plan, const TSourcePtr& targetNode, const std::vector<TSourcePtr>& from,
                                const TExpr* where, const TExpr* top, TScope& scope, TSqlText& with, TSqlText& rowsSql)
{
    FExposeCte = targetNode->Name.size() == 1 ? targetNode->Name[0] : QString();
    with = WithSql(WithClause(Statement().With));
    FExposeCte.clear();
    TSource* target = nullptr;
    ChangedRows(targetNode, from, where, top, scope, target, rowsSql);
    const TSource copy = *target;
    SetTarget(plan, copy);
    return copy;
}

} // namespace kvx::standin
