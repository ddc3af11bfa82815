// SELECT statements: a query's result, SELECT ... INTO a new table and the
// assignment of variables.
#include "platform/sqlengine/compile/compiler_internal.h"

#include "platform/sqlengine/common/error_catalogue.h"

namespace kvx::standin {

namespace {

// Compiles a SELECT statement into one of three plan kinds: a plain query, an assignment of
// variables, or a new table filled from the query. Select makes the choice and hands the other two
// forms to AssignSelect and SelectInto. All three compile the WITH clause first, then the query,
// and only then write the WITH text, because that text depends on which CTE columns the query
// read. Each also cuts FCtes back to its former size, so the statement's CTE names don't outlive
// it. ResultOf describes a query column to the caller, reporting an untyped one as int.
TResultColumn ResultOf(const TOutColumn& c)
{
    TResultColumn r;
    r.Name = c.Name;
    r.Type = c.Type.IsNull() ? TSqlType::Of(TSqlKind::Int) : c.Type;
    r.Required = c.Info && c.NotNull;
    r.AutoIncrement = c.Info && c.Info->Identity;
    return r;
}

} // namespace

void TCompiler::Select(TPlan& plan)
{
    const TStatement& st = Statement();
    const TQuery& q = *st.Query;
    if (q.QueryKind == TQuery::Kind::Select) {
        // One assigning item is enough to make the whole statement an assignment. Core is looked
        // at only for a plain SELECT, so a UNION goes straight on to the query plan.
        for (const TSelectItem& item : q.Core->Items)
            if (!item.Assign.isEmpty())
                return AssignSelect(plan);
        if (!q.Core->Into.isEmpty())
            return SelectInto(plan, *q.Core);
    }
    plan.Kind = TPlanKind::Query;
    const size_t ctes = FCtes.size();
    const TWithClause withClause = WithClause(st.With);
    const TCQuery r = Query(q, nullptr, true, true);
    // Must follow Query: compiling the query marks the CTE columns it reads, and WithSql writes
    // the unmarked ones of a prunable CTE as NULL.
    const TSqlText with = WithSql(withClause);
    FCtes.resize(ctes);
    for (const TOutColumn& c : r.Columns)
        plan.Columns.push_back(ResultOf(c));
    AddPart(plan, with + r.Sql);
}

void TCompiler::AssignSelect(TPlan& plan)
{
    // SELECT @a = e1, @b = e2 FROM ...: the query as any other (grouping,
    // ORDER BY, TOP), the executor keeps the values of its last row.
    plan.Kind = TPlanKind::Assign;
    plan.CacheableByShape = false;
    const TStatement& st = Statement();
    const TSelectCore& core = *st.Query->Core;
    for (const TSelectItem& item : core.Items) {
        // Variables and VariableTypes stay parallel to the select list. An item without a variable
        // gets -1 and an empty type, while an undeclared variable raises 137.
        const int index = item.Assign.isEmpty() ? -1 : FindVariable(*FCtx.Variables, item.Assign);
        if (!item.Assign.isEmpty() && index < 0)
            RaiseCatalogued(137, {item.Assign});
        plan.Variables.push_back(index);
        plan.VariableTypes.push_back(index < 0 ? TSqlType() : (*FCtx.Variables)[static_cast<size_t>(index)].Type);
    }
    // Filled before the query is compiled and cleared after the items are built, so the list
    // covers just the compilation of this statement.
    for (const int index : plan.Variables)
        if (index >= 0)
            FAssignedVariables.push_back(index);
    FReadLive = false;
    const size_t ctes = FCtes.size();
    const TWithClause withClause = WithClause(st.With);
    FAssignItems = true;
    const TCQuery r = Query(*st.Query, nullptr, true, true);
    const TSqlText with = WithSql(withClause);
    FAssignItems = false;
    FCtes.resize(ctes);
    TSqlList items;
    TScope scope;
    for (size_t i = 0; i < core.Items.size(); ++i) {
        const TSelectItem& item = core.Items[i];
        TCExpr value;
        // The outer SELECT addresses the inner query's outputs by position: the second item is
        // kvx_q.c2.
        value.Sql = QStringLiteral("kvx_q.c%1").arg(i + 1);
        value.Type = r.Columns[i].Type;
        value.NotNull = r.Columns[i].NotNull;
        value.Collation = r.Columns[i].Collation;
        value.CollationId = r.Columns[i].CollationId;
        // A compound assignment such as @b += y is rewritten as @b + kvx_q.c2, with the variable's
        // own value as the left operand. FLiveReads is on just while that operation is compiled.
        if (item.AssignOp != opEq) {
            TExpr self;
            self.Kind = TExprKind::Variable;
            self.Name = item.Assign;
            FLiveReads = true;
            value = ArithmeticOf(Expr(self, scope), value, CompoundOperator(item.AssignOp));
            FLiveReads = false;
        }
        items << VariableValue(value, plan.VariableTypes[i]).Sql;
    }
    FAssignedVariables.clear();
    // The rows of an ORDER BY are made before they are sorted: a row would
    // not see what the rows sorted before it assigned.
    if (std::exchange(FReadLive, false) && !st.Query->OrderBy.empty())
        RefuseForm(QStringLiteral("ORDER BY in a SELECT that reads a variable it assigns"));
    AddPart(plan, with + "SELECT " + items.Join(", ") + " FROM (" + r.Sql + ") AS kvx_q");
}

void TCompiler::SelectInto(TPlan& plan, const TSelectCore& core)
{
    plan.Kind = TPlanKind::SelectInto;
    plan.SchemaChange = true;
    plan.CacheableByShape = false;
    const TObjectRef ref = Catalog().ResolveNew(core.Into);
    // An existing object of that name raises 2714 before the source query is compiled.
    if (Catalog().Find(ref))
        RaiseCatalogued(2714, {ref.Name});
    const size_t ctes = FCtes.size();
    const TWithClause withClause = WithClause(Statement().With);
    const TCQuery q = Query(*Statement().Query, nullptr, true, true);
    const TSqlText with = WithSql(withClause);
    FCtes.resize(ctes);
    // An identity column selected as it is, once, from one table (no join,
    // no UNION) stays an identity of the same seed and increment.
    const TTableInfo* from = nullptr;
    // The identity can be carried over only when FROM is a single named source; anything else
    // leaves from null and identity at -1.
    if (Statement().Query->QueryKind == TQuery::Kind::Select && core.From.size() == 1 &&
        core.From[0]->SourceKind == TTableSource::Kind::Named)
        from = Catalog().Find(Catalog().ResolveExisting(core.From[0]->Name));
    int identity = -1;
    if (from && from->Identity >= 0)
        for (size_t i = 0; i < q.Columns.size(); ++i)
            if (q.Columns[i].Info == &from->Columns[static_cast<size_t>(from->Identity)])
                identity = identity == -1 ? static_cast<int>(i) : -2;
    QStringList defs, names;
    for (const TOutColumn& c : q.Columns) {
        // A table column needs a name, so an unnamed expression raises 1038.
        if (c.Name.isEmpty())
            RaiseCatalogued(1038);
        names << c.Name;
    }
    CheckColumnNames(names, ref.Name);
    for (size_t i = 0; i < q.Columns.size(); ++i) {
        const TOutColumn& c = q.Columns[i];
        const TSqlType type = c.Type.IsNull() ? TSqlType::Of(TSqlKind::Int) : c.Type;
        if (static_cast<int>(i) == identity) {
            // Not a key of the new table: a column of its own, counted by the database.
            defs << QuoteIdent(c.Name) + u' ' + type.Declared() + QStringLiteral(" NOT NULL");
            // The type, seed and increment are joined with bars; seed 10 and increment 5 end the
            // text with |10|5.
            plan.Meta.push_back(TMetaChange{false, ref.Schema, ref.Name, QStringLiteral("IDENTITY"), c.Name,
                                            type.Declared() + QStringLiteral("|%1|%2").arg(from->IdentitySeed).arg(from->IdentityIncrement)});
            continue;
        }
        QString def = QuoteIdent(c.Name) + u' ' + type.Declared();
        if (type.IsText())
            def += CollateClause(c.CollationId);
        if (c.NotNull)
            def += QStringLiteral(" NOT NULL");
        defs << def;
    }
    TSqlPart create;
    create.Sql = (QStringLiteral("CREATE TABLE ") + QuoteIdent(ref.Schema) + u'.' + QuoteIdent(ref.Name) + QStringLiteral(" (") +
                  defs.join(QStringLiteral(", ")) + u')')
                     .toUtf8();
    // The CREATE TABLE part has to precede the INSERT, which writes into the table it makes.
    plan.Parts.push_back(std::move(create));
    TSqlText rows = q.Sql;
    if (identity >= 0 && WideDecimal(q.Columns[static_cast<size_t>(identity)].Type)) {
        // The identity keeps 64-bit integers (TColumnInfo::WideIdentity).
        TSqlList items;
        // Only the identity column is cast to bigint; the others pass through by position, so the
        // order still matches the new table's columns.
        for (size_t i = 0; i < q.Columns.size(); ++i) {
            TCExpr c;
            c.Sql = QStringLiteral("kvx_i.c%1").arg(i + 1);
            c.Type = q.Columns[i].Type;
            items << (static_cast<int>(i) == identity ? Convert(c, TSqlType::Of(TSqlKind::BigInt), TConvertMode::Cast).Sql : c.Sql);
        }
        rows = "SELECT " + items.Join(", ") + " FROM (" + q.Sql + ") AS kvx_i";
    }
    AddPart(plan, with + "INSERT INTO " + QuoteIdent(ref.Schema) + u'.' + QuoteIdent(ref.Name) + u' ' + rows);
    plan.Target.Schema = ref.Schema;
    plan.Target.Table = ref.Name;
    plan.Target.Insert = true;
}

} // namespace kvx::standin
