#include "common/screenshot.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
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

// Pop-ups kept open while a shot is taken. Qt closes every pop-up when this
// program stops being the active one, as it does when a window of another
// program on the same display takes the focus; one closed so is opened
// again where it was. One that deletes itself on closing is kept meanwhile,
// so that such a closing cannot delete it under the shot.
class TShotPopups {
public:
    explicit TShotPopups(const QList<QWidget*>& Popups)
    {
        for (QWidget* popup : Popups) {
            FPopups.append({popup, popup->pos(), popup->testAttribute(Qt::WA_DeleteOnClose)});
            popup->setAttribute(Qt::WA_DeleteOnClose, false);
        }
    }
    ~TShotPopups()
    {
        for (const TKept& kept : FPopups) {
            if (!kept.Popup || !kept.DeletesItself)
                continue;
            kept.Popup->setAttribute(Qt::WA_DeleteOnClose, true);
            if (!kept.Popup->isVisible())
                kept.Popup->deleteLater(); // as its closing would have
        }
    }
    TShotPopups(const TShotPopups&) = delete;
    TShotPopups& operator=(const TShotPopups&) = delete;

    void Reopen()
    {
        for (const TKept& kept : FPopups) {
            if (!kept.Popup || kept.Popup->isVisible())
                continue;
            if (auto* menu = qobject_cast<QMenu*>(kept.Popup.data())) {
                menu->popup(kept.At);
            } else {
                kept.Popup->move(kept.At);
                kept.Popup->show();
            }
        }
    }
    bool AllOnScreen() const
    {
        return std::all_of(FPopups.begin(), FPopups.end(),
                           [](const TKept& kept) { return kept.Popup && IsOnScreen(*kept.Popup); });
    }
    // The pop-ups still there, in the order given (a submenu after its menu).
    QList<QWidget*> Shown() const
    {
        QList<QWidget*> out;
        for (const TKept& kept : FPopups)
            if (kept.Popup)
                out << kept.Popup.data();
        return out;
    }

private:
    struct TKept {
        QPointer<QWidget> Popup;
        QPoint At;
        bool DeletesItself;
    };
    QList<TKept> FPopups;
};

// Waits, for a bounded time, until the window and its pop-ups are shown and
// drawn, opening again a pop-up that closed meanwhile.
void WaitUntilOnScreen(const QWidget& Window, TShotPopups& Popups)
{
    const QDeadlineTimer exposed(10000);
    for (;;) {
        Popups.Reopen();
        if ((IsOnScreen(Window) && Popups.AllOnScreen()) || exposed.hasExpired())
            return;
        PumpEvents(20);
    }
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

QString SaveWindowWithPopups(QWidget& Window, const QList<QWidget*>& Popups, const QString& Name)
{
    TShotPopups popups(Popups);
    if (!Window.isVisible())
        Window.show();
    WaitUntilOnScreen(Window, popups);
    const QImage image = SteadyGrab([&] {
        popups.Reopen();
        // In the window's coordinates; a pop-up may reach past its edges.
        const QList<QWidget*> shown = popups.Shown();
        QRect all = Window.rect();
        for (const QWidget* popup : shown)
            all |= QRect(Window.mapFromGlobal(popup->pos()), popup->size());
        QImage shot(all.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(QColor(0x80, 0x80, 0x80));
        QPainter painter(&shot);
        painter.drawImage(-all.topLeft(), Window.grab().toImage());
        for (QWidget* popup : shown)
            painter.drawImage(Window.mapFromGlobal(popup->pos()) - all.topLeft(), popup->grab().toImage());
        return shot;
    });
    WaitUntilOnScreen(Window, popups);
    EXPECT_TRUE(popups.AllOnScreen()) << Name.toStdString() << ": a pop-up did not come up";
    return SaveScreenImage(image, Window.window()->windowTitle(), Name);
}

QString SaveScreenshot(QWidget& Window, const QString& Name)
{
    const bool popup = Window.isWindow() && Window.windowType() == Qt::Popup;
    TShotPopups popups(popup ? QList<QWidget*>{&Window} : QList<QWidget*>{});
    if (!Window.isVisible() && !popup)
        Window.show();
    Window.raise();
    WaitUntilOnScreen(Window, popups);
    const QImage last = SteadyGrab([&] {
        popups.Reopen();
        return Window.grab().toImage();
    });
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
