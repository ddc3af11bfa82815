// DELETE: the rows its FROM, WHERE and TOP choose, deleted from the base
// table by row id, or straight from the table when nothing stands between.
#include "platform/sqlengine/compile/compiler_internal.h"

#include <QScopeGuard>

namespace kvx::standin {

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
