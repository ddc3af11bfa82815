#include "common/screenshot.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kvxtest {

namespace {

void PumpEvents(int Milliseconds)
{
    const QDeadlineTimer until(Milliseconds);
    while (!until.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// The window's title drawn above its client area, as a window manager would
// frame it (the virtual display has none), so that the title is seen too.
QImage WithTitleBar(const QImage& Client, const QString& WindowTitle)
{
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int barHeight = metrics.height() + 10;
    QImage framed(Client.width(), Client.height() + barHeight, QImage::Format_ARGB32_Premultiplied);
    framed.setDevicePixelRatio(Client.devicePixelRatio());
    framed.fill(QColor(0x3c, 0x3c, 0x3c));
    QPainter painter(&framed);
    painter.drawImage(QPoint(0, barHeight), Client);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRect text(8, 0, Client.width() - 16, barHeight);
    const QString title = WindowTitle.isEmpty() ? QStringLiteral("(başlıksız)") : WindowTitle;
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(title, Qt::ElideRight, text.width()));
    return framed;
}

QString ScreenshotPath(const QString& Name)
{
    const QString folder = QStringLiteral(KVX_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + u'/' + Name + QStringLiteral(".png");
}

} // namespace

QString SaveScreenImage(const QImage& Image, const QString& WindowTitle, const QString& Name)
{
    const QString path = ScreenshotPath(Name);
    EXPECT_FALSE(Image.isNull()) << "nothing was drawn for " << Name.toStdString();
    EXPECT_TRUE(WithTitleBar(Image, WindowTitle).save(path)) << "cannot write " << path.toStdString();
    return path;
}

namespace {

bool IsOnScreen(const QWidget& Window)
{
    return Window.isVisible() && Window.windowHandle() && Window.windowHandle()->isExposed();
}

// Waits, for a bounded time, until the windows are shown and drawn.
void WaitUntilOnScreen(const QList<QWidget*>& Windows)
{
    const QDeadlineTimer exposed(5000);
    while (!exposed.hasExpired() && !std::all_of(Windows.begin(), Windows.end(), [](QWidget* w) { return IsOnScreen(*w); }))
        PumpEvents(20);
}

// The image once two grabs in a row are equal (the first grab after drawing
// can be half-painted), or the last one after a bounded number of tries.
QImage SteadyGrab(const std::function<QImage()>& Grab)
{
    QImage last;
    for (int tries = 0; tries < 50; ++tries) {
        PumpEvents(40);
        const QImage now = Grab();
        if (!now.isNull() && now == last)
            break;
        last = now;
    }
    return last;
}

} // namespace

QString SaveWindowWithMenus(QWidget& Window, const QList<QMenu*>& Menus, const QString& Name)
{
    if (!Window.isVisible())
        Window.show();
    QList<QWidget*> windows{&Window};
    for (QMenu* menu : Menus)
        windows << menu;
    WaitUntilOnScreen(windows);
    for (const QMenu* menu : Menus)
        EXPECT_TRUE(IsOnScreen(*menu)) << Name.toStdString() << ": a menu did not come up";
    const QImage image = SteadyGrab([&] {
        // In the window's coordinates; a menu may reach past its edges.
        QRect all = Window.rect();
        for (const QMenu* menu : Menus)
            all |= QRect(Window.mapFromGlobal(menu->pos()), menu->size());
        QImage shot(all.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(QColor(0x80, 0x80, 0x80));
        QPainter painter(&shot);
        painter.drawImage(-all.topLeft(), Window.grab().toImage());
        for (QMenu* menu : Menus)
            painter.drawImage(Window.mapFromGlobal(menu->pos()) - all.topLeft(), menu->grab().toImage());
        return shot;
    });
    return SaveScreenImage(image, Window.window()->windowTitle(), Name);
}

QString SaveScreenshot(QWidget& Window, const QString& Name)
{
    if (!Window.isVisible())
        Window.show();
    Window.raise();
    WaitUntilOnScreen({&Window});
    const QImage last = SteadyGrab([&] { return Window.grab().toImage(); });
    const QString path = ScreenshotPath(Name);
    EXPECT_FALSE(last.isNull()) << "nothing was drawn for " << Name.toStdString();
    // A window of its own gets its title bar; a control shown on its own does not.
    const QImage shown = !last.isNull() && Window.isWindow() ? WithTitleBar(last, Window.windowTitle()) : last;
    EXPECT_TRUE(shown.save(path)) << "cannot write " << path.toStdString();
    return path;
}

void ExpectControlsShownWhole(const QWidget& Window, const QStringList& ObjectNames)
{
    const QRect inside = Window.rect();
    for (const QString& name : ObjectNames) {
        const QWidget* control = Window.findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << "no control named " << name.toStdString();
        EXPECT_TRUE(control->isVisible()) << name.toStdString() << " is hidden";
        const QRect where(control->mapTo(&Window, QPoint(0, 0)), control->size());
        EXPECT_TRUE(inside.contains(where)) << name.toStdString() << " is cut off by the window's edge";
        EXPECT_GT(where.width(), 0) << name.toStdString();
        EXPECT_GT(where.height(), 0) << name.toStdString();
    }
}

} // namespace kvxtest
