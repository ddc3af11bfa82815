// INSERT: of VALUES rows, of a query's rows or of DEFAULT VALUES, with the
// identity values it hands out.
#include "platform/sqlengine/compile/compiler_internal.h"

#include "platform/sqlengine/common/error_catalogue.h"

#include <algorithm>
#include <climits>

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

} // namespace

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

} // namespace kvx::standin
