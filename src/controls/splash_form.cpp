#include "controls/splash_form.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace kvx {

TFormSplash::TFormSplash(QWidget* Parent) : QWidget(Parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormSplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Yükleniyor..."));
    setFixedSize(128, 128);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(14);
    setFont(f);
    // A window without a frame shows its caption on its face.
    auto* caption = new QLabel(windowTitle(), this);
    caption->setObjectName(QStringLiteral("lblCaption"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
}

void TFormSplash::SetLocation(const QWidget* Control)
{
    const QPoint origin = Control->mapToGlobal(QPoint(0, 0));
    const QPoint inParent = parentWidget() && !isWindow() ? parentWidget()->mapFromGlobal(origin) : origin;
    move(inParent.x() + (Control->width() - width()) / 2, inParent.y() + (Control->height() - height()) / 2);
}

void TFormSplash::keyPressEvent(QKeyEvent* e)
{
    e->accept();
    FormKeyPress();
}

void TFormSplash::mousePressEvent(QMouseEvent* e)
{
    FDragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
    e->accept();
}

void TFormSplash::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton)
        move(e->globalPosition().toPoint() - FDragOffset);
    e->accept();
}

} // namespace kvx
