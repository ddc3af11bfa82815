// UPDATE, and its run again when the rows collide on a unique key on the way
// but not at the statement's end.
#include "platform/sqlengine/compile/compiler_internal.h"

#include "platform/sqlengine/common/error_catalogue.h"

#include <algorithm>

namespace kvx::standin {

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

} // namespace kvx::standin
