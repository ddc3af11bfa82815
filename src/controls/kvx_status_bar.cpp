#include "controls/kvx_status_bar.h"

namespace kvx {

void TKvxStatusBar::FlipChildren(bool AllLevels)
{
    const Qt::LayoutDirection flipped =
        layoutDirection() == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft;
    if (AllLevels) {
        setLayoutDirection(flipped);
    } else {
        // Only the bar's own arrangement; its children keep theirs.
        const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QList<Qt::LayoutDirection> kept;
        for (QWidget* w : children)
            kept.append(w->layoutDirection());
        setLayoutDirection(flipped);
        for (int i = 0; i < children.size(); ++i)
            children[i]->setLayoutDirection(kept[i]);
    }
    fisFlipped = !fisFlipped;
}

} // namespace kvx
