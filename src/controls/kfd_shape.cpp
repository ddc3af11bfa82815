#include "controls/kfd_shape.h"

#include <QPainter>

namespace kvx {

TKFDShape::TKFDShape(QWidget* Parent) : QFrame(Parent)
{
    setObjectName(QStringLiteral("KFDShape"));
    resize(160, 70);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Never erases its background: what lies below shows through.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void TKFDShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(128, 0, 0), 2));
    p.setBrush(QBrush(Qt::red, Qt::DiagCrossPattern));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

} // namespace kvx
