#include "forms/kvx_action_manager.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace kvx {

namespace {

void AppendActionItems(const QList<QAction*>& Actions, QList<QAction*>& Out)
{
    for (QAction* a : Actions) {
        if (a->isSeparator())
            continue;
        if (const QMenu* sub = a->menu())
            AppendActionItems(sub->actions(), Out);
        Out.append(a);
    }
}

} // namespace

QList<QWidget*> TKvxActionManager::ActionBars() const
{
    QList<QWidget*> out;
    for (const auto& bar : FActionBars) {
        if (bar)
            out.append(bar);
    }
    return out;
}

QList<QAction*> TKvxActionManager::FirstBarItems() const
{
    QList<QAction*> out;
    const QList<QWidget*> bars = ActionBars();
    if (!bars.isEmpty())
        AppendActionItems(bars.first()->actions(), out);
    return out;
}

} // namespace kvx
