// Statements that change data: INSERT, UPDATE and DELETE, also through views
// and CTEs over one base table, with OUTPUT, TOP and SET ROWCOUNT; the target
// they write and what it leads to in the base table.
#include "platform/sqlengine/compile/compiler_internal.h"

#include "platform/sqlengine/storage/error_map.h"
#include "platform/sqlengine/common/error_catalogue.h"

#include <QScopeGuard>

#include <algorithm>
#include <climits>
#include <functional>

namespace kvx::standin {

namespace {

// Rows of a VALUES list per SQLite statement: bound values stay well under
// SQLite's limit of 32766.
constexpr int kMaxValuesPerStatement = 30000;

// The range of an identity column's type, for 8115 when the counter passes it.
void IdentityRange(const TSqlType& t, qint64& lowest, qint64& highest)
{
    switch (t.Kind) {
    case TSqlKind::TinyInt: lowest = 0, highest = 255; return;
    case TSqlKind::SmallInt: lowest = -32768, highest = 32767; return;
    case TSqlKind::Int: lowest = INT_MIN, highest = INT_MAX; return;
    case TSqlKind::Decimal:
        if (t.Precision < 19) {
            highest = 1;
            for (int i = 0; i < t.Precision; ++i)
                highest *= 10;
            lowest = -(--highest);
            return;
        }
        [[fallthrough]];
    default: lowest = LLONG_MIN, highest = LLONG_MAX; return;
    }
}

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

// OUTPUT as SQLite's RETURNING: inserted reads the row as written; the
// deleted row of a DELETE is the row as it was, that of an UPDATE the values
// its WHERE kept (KVX_OLD_PUT) before the row changed.
TSqlText TCompiler::OutputClause(const TOutputClause* output, const TSource& target, bool inserted, bool deleted, TPlan& plan)
{
    TSqlList returning;
    if (target.CheckOption && !target.BasePredicate.IsEmpty())
        returning << SqlCall("KVX_CHECKOPTION", {target.BasePredicate});
    if (output) {
        if (!returning.IsEmpty())
            RefuseForm(QStringLiteral("OUTPUT through a view WITH CHECK OPTION"));
        if (output->Into.isEmpty() && !target.BaseTable->Triggers.empty())
            RaiseCatalogued(334, {target.BaseTable->Name});
        TScope scope;
        for (const bool isNew : {true, false}) {
            if (isNew ? !inserted : !deleted)
                continue;
            TSource row;
            row.Exposed = isNew ? QStringLiteral("inserted") : QStringLiteral("deleted");
            row.Aliased = true;
            std::vector<TSourceColumn> baseRow;
            for (size_t i = 0; i < target.BaseTable->Columns.size(); ++i) {
                TSourceColumn c = ColumnOfInfo(target.BaseTable->Columns[i], QString());
                if (!isNew && inserted)
                    c.Sql = QStringLiteral("KVX_OLD_GET(rowid, %1)").arg(i);
                baseRow.push_back(c);
            }
            if (target.Table == target.BaseTable) {
                row.Columns = std::move(baseRow);
            } else {
                // Through a view or CTE the rows have its columns, by its
                // names; one that is no base column (an expression) has no
                // value written and is left out.
                for (size_t j = 0; j < target.Columns.size() && j < target.BaseColumns.size(); ++j) {
                    for (size_t i = 0; i < baseRow.size(); ++i) {
                        if (target.BaseColumns[j].isEmpty() || !SameName(baseRow[i].Name, target.BaseColumns[j]))
                            continue;
                        TSourceColumn c = baseRow[i];
                        c.Name = target.Columns[j].Name;
                        row.Columns.push_back(c);
                        break;
                    }
                }
            }
            scope.Sources.push_back(row);
        }
        for (const TSelectItem& item : output->Items) {
            const QString qualifier = !item.StarQualifier.isEmpty() ? item.StarQualifier.last()
                                      : item.Expr && item.Expr->Kind == TExprKind::Column && item.Expr->Parts.size() == 2
                                          ? item.Expr->Parts[0]
                                          : QString();
            const TSource* source = &scope.Sources.front();
            if (!qualifier.isEmpty()) {
                source = nullptr;
                for (const TSource& s : scope.Sources)
                    if (SameName(qualifier, s.Exposed))
                        source = &s;
                if (!source)
                    RaiseCataloguedWithText(4104, QStringLiteral("The multi-part identifier could not be bound."));
            }
            if (item.Star) {
                for (const TSourceColumn& c : source->Columns) {
                    returning << ColumnSql(c);
                    TResultColumn rc;
                    rc.Name = c.Name;
                    rc.Type = c.Type;
                    plan.Columns.push_back(rc);
                }
                continue;
            }
            const TCExpr c = Expr(*item.Expr, scope);
            returning << c.Sql;
            TResultColumn rc;
            rc.Name = item.HasAlias ? item.Alias : c.ColumnName;
            rc.Type = c.Type;
            plan.Columns.push_back(rc);
        }
        if (!output->Into.isEmpty())
            OutputInto(*output, plan);
    }
    if (returning.IsEmpty())
        return {};
    plan.Target.Returning = true;
    return " RETURNING " + returning.Join(", ");
}

// OUTPUT ... INTO a table or table variable: each returned row is inserted
// there (converted as an INSERT converts) instead of going to the client.
void TCompiler::OutputInto(const TOutputClause& output, TPlan& plan)
{
    const TObjectRef ref = Catalog().ResolveExisting(output.Into);
    const TTableInfo* into = Catalog().Find(ref);
    if (!into) {
        Defer();
        InvalidObject(output.Into);
    }
    // The rows go in beside the statement's own: nothing may fire or check
    // on them that could fail the statement after it changed its table.
    if (into->IsView)
        RaiseCatalogued(330, {output.Into.join(u'.')});
    if (!into->Triggers.empty())
        RaiseCatalogued(331, {output.Into.join(u'.')});
    if (const QString key = ForeignKeyTouching(Catalog(), into->Schema, into->Name); !key.isEmpty())
        RaiseCatalogued(332, {output.Into.join(u'.'), key});
    if (const QString check = into->Checks.value(0); !check.isEmpty())
        RaiseCatalogued(333, {output.Into.join(u'.'), check});
    std::vector<int> columns;
    if (output.IntoColumns.isEmpty()) {
        for (int i = 0; i < static_cast<int>(into->Columns.size()); ++i)
            if (i != into->Identity)
                columns.push_back(i);
    } else {
        for (const QString& name : output.IntoColumns) {
            const int i = into->IndexOf(name);
            if (i < 0)
                RaiseCatalogued(207, {name});
            if (i == into->Identity)
                RaiseCatalogued(544, {into->Name});
            columns.push_back(i);
        }
    }
    if (columns.size() != plan.Columns.size())
        RaiseCatalogued(213);
    QStringList names;
    TSqlList values;
    if (into->IdentityCounted()) {
        names << QuoteIdent(into->Columns[static_cast<size_t>(into->Identity)].Name);
        values << IdentityNextSql(*into);
    }
    // Each mark stands for a column of the returned row: the mark's number
    // is the column's place (a conversion may write it more than once).
    for (size_t k = 0; k < columns.size(); ++k) {
        const TColumnInfo& col = into->Columns[static_cast<size_t>(columns[k])];
        TCExpr v;
        v.Sql = TSqlText::Mark(static_cast<int>(k));
        v.Type = plan.Columns[k].Type;
        names << QuoteIdent(col.Name);
        values << IntoColumn(v, col).Sql;
    }
    const TSqlText insert = "INSERT INTO " + into->Quoted() + " (" + names.join(QStringLiteral(", ")) + ") VALUES (" +
                            values.Join(", ") + u')';
    plan.OutputInto.Sql = insert.Text().toUtf8();
    for (const int column : insert.Slots()) {
        TSlot slot;
        slot.Index = column;
        plan.OutputInto.Slots.push_back(slot);
    }
    plan.Columns.clear();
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

QString IdentityNextSql(const TTableInfo& base)
{
    const TSqlType type = base.Columns[static_cast<size_t>(base.Identity)].Type;
    qint64 lowest = 0, highest = 0;
    IdentityRange(type, lowest, highest);
    return QStringLiteral("KVX_IDENTITY_NEXT(%1, %2, %3, %4, %5, %6, %7)")
        .arg(QuoteText(base.Schema), QuoteText(base.Name), QString::number(base.IdentitySeed), QString::number(base.IdentityIncrement),
             QString::number(lowest), QString::number(highest), QuoteText(type.Declared()));
}


void TCompiler::Insert(TPlan& plan)
{
    const TStatement& st = Statement();
    const TInsert& ins = *st.Insert;
    const size_t ctes = FCtes.size();
    // Written now: a reference compiled later to a column it leaves out has
    // the statement compiled again. A CTE written through leads to its table.
    FExposeCte = ins.Target->Name.size() == 1 ? ins.Target->Name[0] : QString();
    const TSqlText with = WithSql(WithClause(st.With));
    FExposeCte.clear();
    const TSource target = TargetSource(ins.Target->Name, QString());
    SetTarget(plan, target);
    plan.Target.Insert = true;
    const TTableInfo* base = target.BaseTable;
    if (ins.Top)
        RefuseForm(QStringLiteral("INSERT TOP"));
    // The columns written, as the base table's columns.
    std::vector<int> columns;
    if (ins.Columns.isEmpty()) {
        plan.Target.ColumnList = false;
        if (base->Identity >= 0 && FCtx.IdentityInsertTable == base->Schema.toUpper() + u'.' + base->Name.toUpper())
            RaiseIdentityNeedsColumnList(base->Name);
        for (size_t i = 0; i < target.Columns.size(); ++i) {
            const QString b = i < target.BaseColumns.size() ? target.BaseColumns[i] : QString();
            const int index = b.isEmpty() ? -1 : base->IndexOf(b);
            if (index >= 0 && index != base->Identity)
                columns.push_back(index);
        }
    } else {
        for (const QString& name : ins.Columns) {
            const TTableInfo* info = nullptr;
            const int index = base->IndexOf(BaseColumnOf(target, name, info));
            for (int c : columns)
                if (c == index)
                    RaiseCatalogued(264, {name, QStringLiteral("INSERT")});
            if (index == base->Identity)
                plan.Target.ExplicitIdentity = true;
            columns.push_back(index);
        }
    }
    QStringList names;
    for (int c : columns)
        names << QuoteIdent(base->Columns[static_cast<size_t>(c)].Name);
    // A value given to an identity stored apart from the row id is reported
    // by @@IDENTITY as it goes in (the row id's are seen as rows go in).
    FGivenIdentityAt = -1;
    if (plan.Target.ExplicitIdentity && !base->Columns[static_cast<size_t>(base->Identity)].RowId)
        FGivenIdentityAt = static_cast<int>(std::find(columns.begin(), columns.end(), base->Identity) - columns.begin());
    // A counted identity takes its values row by row, ahead of the rows' own columns.
    const bool counted = base->IdentityCounted() && !plan.Target.ExplicitIdentity;
    if (counted)
        names.prepend(QuoteIdent(base->Columns[static_cast<size_t>(base->Identity)].Name));
    TSqlText head = with + "INSERT INTO " + base->Quoted() +
                   (names.isEmpty() ? QString() : QStringLiteral(" (") + names.join(QStringLiteral(", ")) + u')');
    TSqlText returning = OutputClause(ins.Output.get(), target, true, false, plan);
    if (counted && ins.From == TInsert::Source::DefaultValues) {
        AddPart(plan, with + "INSERT INTO " + base->Quoted() + " (" + names.first() + ") VALUES (" + IdentityNextSql(*base) + u')',
                returning);
        FCtes.resize(ctes);
        return;
    }
    if (counted) {
        head += QStringLiteral(" SELECT ") + IdentityNextSql(*base) + QStringLiteral(", * FROM (");
        returning = ") AS kvx_g" + returning;
    }
    if (ins.From == TInsert::Source::DefaultValues) {
        AddPart(plan, with + "INSERT INTO " + base->Quoted() + " DEFAULT VALUES", returning);
    } else if (ins.From == TInsert::Source::Query) {
        InsertQuery(plan, *ins.Query, *base, columns, head, returning);
    } else {
        InsertValues(plan, ins, *base, columns, head, returning);
    }
    FCtes.resize(ctes);
}

// The type each column of a VALUES list of several rows has, as UNION ALL
// gives it: every value is converted to it before it goes to its column.
std::vector<TSqlType> TCompiler::ValuesTypes(const TInsert& ins, size_t width)
{
    std::vector<TSqlType> common(width);
    if (ins.Rows.size() < 2)
        return common;
    const size_t slotCount = FSlots.size();
    TScope scope;
    for (const auto& row : ins.Rows)
        for (size_t i = 0; i < width && i < row.size(); ++i) {
            if (row[i]->Kind == TExprKind::Default)
                continue;
            const TSqlType t = Expr(*row[i], scope).Type;
            if (!t.IsNull() && !common[i].IsNull())
                CommonType(common[i], t, "UNION");
            common[i] = common[i].IsNull() ? t : t.IsNull() ? common[i] : UnionType(common[i], t);
        }
    FSlots.resize(slotCount);
    return common;
}

void TCompiler::InsertValues(TPlan& plan, const TInsert& ins, const TTableInfo& base, const std::vector<int>& columns,
                             const TSqlText& head, const TSqlText& returning)
{
    const size_t width = columns.size();
    for (const auto& row : ins.Rows)
        if (row.size() != width) {
            if (row.size() > width)
                RaiseCatalogued(110);
            RaiseCatalogued(109);
        }
    const std::vector<TSqlType> common = ValuesTypes(ins, width);
    // SET ROWCOUNT n stops after n rows: the rows are one query with a limit.
    const bool limited = FCtx.RowCountActive && ins.Rows.size() > 1;
    const int rowsPerPart = limited ? static_cast<int>(ins.Rows.size())
                                    : std::max<int>(1, kMaxValuesPerStatement / std::max<int>(1, static_cast<int>(width)));
    TSqlList rows;
    TScope scope;
    for (size_t r = 0; r < ins.Rows.size(); ++r) {
        TSqlList cells;
        for (size_t i = 0; i < width; ++i) {
            const TColumnInfo& col = base.Columns[static_cast<size_t>(columns[i])];
            const TExpr& cell = *ins.Rows[r][i];
            if (cell.Kind == TExprKind::Default) {
                cells << (col.HasDefault ? col.DefaultSql : QStringLiteral("NULL"));
                continue;
            }
            const TCExpr value = Expr(cell, scope);
            const TSqlText sql = IntoColumn(common[i].IsNull() ? value : Convert(value, common[i], TConvertMode::Cast), col).Sql;
            cells << (static_cast<int>(i) == FGivenIdentityAt ? SqlCall("KVX_IDENTITY_GIVEN", {sql}) : sql);
        }
        rows << u'(' + cells.Join(", ") + u')';
        if (rows.Size() < rowsPerPart && r + 1 < ins.Rows.size())
            continue;
        const TSqlText values = "VALUES " + rows.Join(", ");
        if (limited)
            AddPart(plan, head + " SELECT * FROM (" + values + ") LIMIT " +
                              SessionValue(TSessionValue::RowCountLimit, TSqlType::Of(TSqlKind::BigInt)).Sql,
                    returning);
        else
            AddPart(plan, head + u' ' + values, returning);
        rows.Clear();
    }
}

// Rows inserted in the order of the table's key go into its indexes page
// after page; in the order they come (a list in random order, say) each
// lands on a page of its own, and the index is rewritten many times over.
// The set of rows is the same either way. Where the order could be seen
// (identity values, triggers, OUTPUT) the rows come as they are.
QString TCompiler::KeyOrder(const TTableInfo& base, const std::vector<int>& columns)
{
    if (base.Identity >= 0 || base.HasTriggerFor(true, false, false) || base.Keys.empty())
        return {};
    const auto key = std::find_if(base.Keys.begin(), base.Keys.end(), [](const TKeyInfo& k) { return k.Primary; });
    QStringList positions;
    for (const QString& name : (key != base.Keys.end() ? *key : base.Keys.front()).Columns) {
        const int index = base.IndexOf(name);
        const auto at = std::find(columns.begin(), columns.end(), index);
        if (index < 0 || at == columns.end())
            return {};
        positions << QString::number(at - columns.begin() + 1);
    }
    return QStringLiteral(" ORDER BY ") + positions.join(QStringLiteral(", "));
}

void TCompiler::InsertQuery(TPlan& plan, const TQuery& query, const TTableInfo& base, const std::vector<int>& columns,
                            const TSqlText& head, const TSqlText& returning)
{
    const TCQuery q = Query(query, nullptr, true, true);
    if (q.Columns.size() != columns.size()) {
        if (q.Columns.size() < columns.size())
            RaiseCatalogued(120);
        RaiseCatalogued(121);
    }
    TSqlList items;
    bool convert = FGivenIdentityAt >= 0 && FGivenIdentityAt < static_cast<int>(columns.size());
    // The query's columns, read as they are unless a conversion is written around them.
    const TSourceColumn column{};
    for (size_t i = 0; i < columns.size(); ++i) {
        TCExpr c;
        c.Sql = QStringLiteral("kvx_i.c%1").arg(i + 1);
        c.Type = q.Columns[i].Type;
        c.SourceColumn = &column;
        TCExpr converted = IntoColumn(c, base.Columns[static_cast<size_t>(columns[i])]);
        if (static_cast<int>(i) == FGivenIdentityAt)
            converted.Sql = SqlCall("KVX_IDENTITY_GIVEN", {converted.Sql});
        convert = convert || converted.SourceColumn != &column;
        items << converted.Sql;
    }
    TSqlText source = q.Sql;
    if (convert)
        source = "SELECT " + items.Join(", ") + " FROM (" + q.Sql + ") AS kvx_i";
    else if (q.IsCompound || q.HasOrderBy)
        source = "SELECT * FROM (" + q.Sql + ") AS kvx_i";
    if (FCtx.RowCountActive)
        source += QStringLiteral(" LIMIT ") + SessionValue(TSessionValue::RowCountLimit, TSqlType::Of(TSqlKind::BigInt)).Sql;
    else if (returning.IsEmpty() && !q.HasOrderBy && !q.HasTop)
        source += KeyOrder(base, columns);
    AddPart(plan, head + u' ' + source, returning);
}

void TCompiler::AddPart(TPlan& plan, const TSqlText& sql, const TSqlText& returning)
{
    TSqlPart part = PartOf(sql + returning);
    part.Returns = plan.Target.Returning && !returning.IsEmpty();
    plan.Parts.push_back(std::move(part));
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

void TCompiler::Update(TPlan& plan)
{
    const TUpdate& upd = *Statement().Update;
    const size_t ctes = FCtes.size();
    TScope scope;
    TSqlText with, rowsSql;
    const TSource targetCopy = ChangeTarget(plan, upd.Target, upd.From, upd.Where.get(), upd.Top.get(), scope, with, rowsSql);
    plan.Target.Update = true;
    const TTableInfo* base = targetCopy.BaseTable;
    QStringList sets;
    TSqlList values;
    std::vector<int> written;
    for (const TSetClause& set : upd.Sets) {
        if (!set.Variable.isEmpty())
            RefuseForm(QStringLiteral("SET @variable in an UPDATE"));
        if (set.Column.size() > 1 && !SameName(set.Column[set.Column.size() - 2], targetCopy.Exposed) &&
            !SameName(set.Column[set.Column.size() - 2], upd.Target->Name.last()))
            RaiseCatalogued(4104, {set.Column.join(u'.')});
        const TTableInfo* info = nullptr;
        const QString column = BaseColumnOf(targetCopy, set.Column.last(), info);
        const int index = base->IndexOf(column);
        if (std::find(written.begin(), written.end(), index) != written.end())
            RaiseCatalogued(264, {column, QStringLiteral("UPDATE")});
        if (index == base->Identity)
            RaiseCatalogued(8102, {column});
        written.push_back(index);
        plan.Target.UpdatedColumns << column;
        const TColumnInfo& col = base->Columns[static_cast<size_t>(index)];
        scope.Clause = QStringLiteral("SET");
        TCExpr value;
        if (set.Value->Kind == TExprKind::Default) {
            value.Sql = col.HasDefault ? col.DefaultSql : QStringLiteral("NULL");
            value.Type = col.Type;
        } else {
            value = Expr(*set.Value, scope);
        }
        if (set.Op != opEq) {
            TCExpr self;
            for (const TSourceColumn& c : targetCopy.Columns)
                if (SameName(c.Name, set.Column.last())) {
                    self.Sql = ColumnSql(c);
                    self.Type = c.Type;
                }
            value = ArithmeticOf(self, value, CompoundOperator(set.Op));
        }
        values << IntoColumn(value, col).Sql;
        sets << QuoteIdent(column);
    }
    const TSqlText returning = OutputClause(upd.Output.get(), targetCopy, true, true, plan);
    const bool direct = upd.From.empty() && !upd.Top && !FCtx.RowCountActive && targetCopy.Table == base;
    // OUTPUT deleted.*: the WHERE keeps each row's values before it changes.
    const auto keepOld = [&](const QString& qualifier) {
        QStringList args{qualifier + QStringLiteral("rowid")};
        for (const TColumnInfo& c : base->Columns)
            args << qualifier + QuoteIdent(c.Name);
        return QStringLiteral("KVX_OLD_PUT(") + args.join(QStringLiteral(", ")) + u')';
    };
    if (upd.Output) {
        TSqlPart clear;
        clear.Sql = "SELECT KVX_OLD_CLEAR()";
        plan.Parts.push_back(std::move(clear));
    }
    KeyMoveParts(plan, *base, targetCopy, written, with, values, rowsSql, upd.Output != nullptr);
    TSqlList assignments;
    if (direct) {
        // UPDATE T SET ... WHERE ...: SQLite updates the rows in place.
        for (int i = 0; i < sets.size(); ++i)
            assignments << sets[i] + " = " + values[i];
        TSqlText where = FRowsWhere.IsEmpty() ? TSqlText() : " WHERE " + FRowsWhere;
        if (upd.Output)
            where = FRowsWhere.IsEmpty() ? " WHERE " + keepOld(QString()) : " WHERE (" + FRowsWhere + ") AND " + keepOld(QString());
        AddPart(plan, with + "UPDATE " + FTargetSql + " SET " + assignments.Join(", ") + where, returning);
    } else {
        // The new values come from the join of the FROM clause, row by row of the target.
        TSqlList items{targetCopy.RowIdSql + QStringLiteral(" AS kvx_rid")};
        for (int i = 0; i < sets.size(); ++i) {
            items << values[i] + QStringLiteral(" AS kvx_v%1").arg(i + 1);
            assignments << sets[i] + QStringLiteral(" = kvx_s.kvx_v%1").arg(i + 1);
        }
        AddPart(plan, with + "UPDATE " + base->Quoted() + " AS kvx_u SET " + assignments.Join(", ") + " FROM (SELECT " +
                          items.Join(", ") + rowsSql + ") AS kvx_s WHERE kvx_u.rowid = kvx_s.kvx_rid" +
                          (upd.Output ? QStringLiteral(" AND ") + keepOld(QStringLiteral("kvx_u.")) : QString()),
                returning);
    }
    FCtes.resize(ctes);
}

// SQLite checks a unique key row by row, SQL Server at the end of the
// statement: UPDATE k SET id = id + 1 collides with the next row on the way
// and not at the end. The parts that run such an UPDATE again: the rows and
// their new values first, then one column of each key the UPDATE writes set
// to a blob of the row id (no value of a column is such a blob, and no two
// rows share one), then the new values. A key that still collides then
// collides at the end too.
void TCompiler::KeyMoveParts(TPlan& plan, const TTableInfo& base, const TSource& target, const std::vector<int>& written,
                             const TSqlText& with, const TSqlList& values, const TSqlText& rowsSql, bool output)
{
    QStringList moved;
    for (const TKeyInfo& k : base.Keys) {
        for (const QString& column : k.Columns) {
            const int index = base.IndexOf(column);
            if (std::find(written.begin(), written.end(), index) == written.end())
                continue;
            const QString name = QuoteIdent(base.Columns[static_cast<size_t>(index)].Name);
            if (!moved.contains(name))
                moved << name;
            break;
        }
    }
    plan.Target.WritesKey = !moved.isEmpty();
    // OUTPUT's rows come from the one statement that changes them.
    if (moved.isEmpty() || output)
        return;
    TSqlList items{target.RowIdSql + QStringLiteral(" AS kvx_rid")};
    QStringList assignments;
    for (int i = 0; i < values.Size(); ++i) {
        items << values[i] + QStringLiteral(" AS kvx_v%1").arg(i + 1);
        assignments << QuoteIdent(base.Columns[static_cast<size_t>(written[static_cast<size_t>(i)])].Name) +
                           QStringLiteral(" = kvx_s.kvx_v%1").arg(i + 1);
    }
    QStringList moves;
    for (const QString& name : moved)
        moves << name + QStringLiteral(" = CAST('kvx' || rowid AS BLOB)");
    plan.KeyMove.push_back(PartOf("CREATE TEMP TABLE kvx_rekey AS " + with + "SELECT " + items.Join(", ") + rowsSql));
    TSqlPart move;
    move.Sql = (QStringLiteral("UPDATE ") + base.Quoted() + QStringLiteral(" SET ") + moves.join(QStringLiteral(", ")) +
                QStringLiteral(" WHERE rowid IN (SELECT kvx_rid FROM temp.kvx_rekey)"))
                   .toUtf8();
    plan.KeyMove.push_back(std::move(move));
    TSqlPart apply;
    apply.Sql = (QStringLiteral("UPDATE ") + base.Quoted() + QStringLiteral(" AS kvx_u SET ") + assignments.join(QStringLiteral(", ")) +
                 QStringLiteral(" FROM temp.kvx_rekey AS kvx_s WHERE kvx_u.rowid = kvx_s.kvx_rid"))
                    .toUtf8();
    plan.KeyMove.push_back(std::move(apply));
}

void TCompiler::Delete(TPlan& plan)
{
    const TDelete& del = *Statement().Delete;
    const size_t ctes = FCtes.size();
    TScope scope;
    TSqlText with, rowsSql;
    FDeleteCondition = del.From.empty() && !del.Top ? del.Where.get() : nullptr;
    const auto conditionDone = qScopeGuard([this] { FDeleteCondition = nullptr; });
    const TSource targetCopy = ChangeTarget(plan, del.Target, del.From, del.Where.get(), del.Top.get(), scope, with, rowsSql);
    plan.Target.Delete = true;
    const TTableInfo* base = targetCopy.BaseTable;
    const TSqlText returning = OutputClause(del.Output.get(), targetCopy, false, true, plan);
    const bool direct = del.From.empty() && !del.Top && !FCtx.RowCountActive && targetCopy.Table == base;
    if (direct) {
        AddPart(plan, with + "DELETE FROM " + FTargetSql + (FRowsWhere.IsEmpty() ? TSqlText() : " WHERE " + FRowsWhere), returning);
    } else {
        AddPart(plan, with + "DELETE FROM " + base->Quoted() + " WHERE rowid IN (SELECT " + targetCopy.RowIdSql + rowsSql + u')',
                returning);
    }
    FCtes.resize(ctes);
}

} // namespace kvx::standin
