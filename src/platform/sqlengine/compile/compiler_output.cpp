// OUTPUT of a data change: its rows to the client, or into a table or a
// table variable.
#include "platform/sqlengine/compile/compiler_internal.h"

#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/storage/error_map.h"

namespace kvx::standin {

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

} // namespace kvx::standin
