#include "controls/kvx_label.h"

#include <QScopeGuard>

namespace kvx {

TKvxLabel::TKvxLabel(QWidget* Parent) : QLabel(Parent), fKvxFormLink(std::make_unique<TKvxFormLink>()) {}
TKvxLabel::~TKvxLabel() = default;

void TKvxLabel::SetCaption(const QString& Caption)
{
    const Qt::LayoutDirection previous = layoutDirection();
    const bool inherited = !testAttribute(Qt::WA_SetLayoutDirection);
    const auto restore = qScopeGuard([&] {
        if (inherited)
            unsetLayoutDirection();
        else
            setLayoutDirection(previous);
    });
    setLayoutDirection(Qt::LeftToRight);
    setText(Caption);
}

void TKvxLabel::enterEvent(QEnterEvent* e)
{
    QLabel::enterEvent(e);
    if (!FKvxLinkEnabled)
        return;
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

void TKvxLabel::leaveEvent(QEvent* e)
{
    QLabel::leaveEvent(e);
    if (!FKvxLinkEnabled)
        return;
    unsetCursor();
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
}

void TKvxLabel::mouseDoubleClickEvent(QMouseEvent* e)
{
    QLabel::mouseDoubleClickEvent(e);
    if (!FKvxLinkEnabled || !FonKvxlinkExecute)
        return;
    FonKvxlinkExecute(this);
    fKvxFormLink->LinkExecute();
}

} // namespace kvx
