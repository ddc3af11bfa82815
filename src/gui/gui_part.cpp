#include "gui/gui_part.h"

#include "gui/kvx_application.h"
#include "gui/message_box_widget.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDesktopServices>
#include <QImage>
#include <QUrl>
#include <QWidget>

namespace kvx {

namespace {

QVariant FocusWidgetText()
{
    const QWidget* focused = QApplication::focusWidget();
    return focused ? focused->property("text") : QVariant();
}

bool PrepareWidgetForText(QObject* control)
{
    auto* w = qobject_cast<QWidget*>(control);
    if (w && (!w->isEnabled() || !w->isVisible()))
        return false;
    if (w)
        TrySetFocus(w);
    return true;
}

// Our own window only, drawn by itself: a copy of the screen would also
// take whatever other program's window lies over it.
QByteArray ActiveWindowJpeg()
{
    QWidget* window = QApplication::activeWindow();
    if (!window)
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!window->grab().toImage().save(&buffer, "JPEG", 90))
        return QByteArray();
    return bytes;
}

bool IsRightToLeft()
{
    return QGuiApplication::isRightToLeft();
}

void SetRightToLeft(bool rightToLeft)
{
    QGuiApplication::setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

bool ControlKeyDown()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

// One level: a new shape replaces the one set before instead of stacking.
bool gOverrideCursorSet = false;

void SetOverrideCursor(int shape)
{
    if (shape < 0) {
        if (gOverrideCursorSet)
            QGuiApplication::restoreOverrideCursor();
        gOverrideCursorSet = false;
    } else if (gOverrideCursorSet) {
        QGuiApplication::changeOverrideCursor(QCursor(Qt::CursorShape(shape)));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(Qt::CursorShape(shape)));
        gOverrideCursorSet = true;
    }
}

} // namespace

TWidgetHooks GuiPartWidgetHooks()
{
    return TWidgetHooks{ShowMessageBoxWidget, FocusWidgetText, PrepareWidgetForText, ActiveWindowJpeg,
                        IsRightToLeft,        SetRightToLeft,  &QDesktopServices::openUrl, ControlKeyDown,
                        SetOverrideCursor};
}

TGuiPart::TGuiPart()
{
    // A right-to-left direction the layers below chose before the
    // application's widgets were connected.
    const bool rightToLeft = ApplicationIsRightToLeft();
    FPrevious = SetWidgetHooks(GuiPartWidgetHooks());
    if (rightToLeft)
        SetRightToLeft(true);
}

TGuiPart::~TGuiPart()
{
    SetWidgetHooks(std::move(FPrevious));
}

void InstallWidgetApplicationFactory()
{
    SetWidgetApplicationFactory([](int& argc, char** argv) -> std::unique_ptr<QCoreApplication> {
        return std::make_unique<KvxApplication>(argc, argv);
    });
}

bool TrySetFocus(QWidget* Control)
{
    if (!Control || !Control->isVisible() || !Control->isEnabled() || Control->focusPolicy() == Qt::NoFocus)
        return false;
    Control->setFocus();
    return true;
}

} // namespace kvx
