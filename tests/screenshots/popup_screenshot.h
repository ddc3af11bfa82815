#pragma once
// A window with a pop-up of its own (a drop-down list, a menu) open over it:
// the virtual display draws each as a window of its own, so the shot puts
// the pop-up where it opened over the window's picture.
#include "common/screenshot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace kvxtest {

inline QString SaveWindowWithPopup(QWidget& Window, QWidget& Popup, const QString& Name)
{
    // Both drawn (a pop-up paints after it is shown).
    QElapsedTimer drawn;
    drawn.start();
    while (drawn.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QImage window = Window.grab().toImage();
    const QImage popup = Popup.grab().toImage();
    const QPoint at = Popup.mapToGlobal(QPoint(0, 0)) - Window.mapToGlobal(QPoint(0, 0));
    QImage shot(std::max(window.width(), at.x() + popup.width()), std::max(window.height(), at.y() + popup.height()),
                QImage::Format_ARGB32_Premultiplied);
    shot.fill(QColor(0x80, 0x80, 0x80));
    {
        QPainter painter(&shot);
        painter.drawImage(0, 0, window);
        painter.drawImage(at, popup);
    }
    return SaveScreenImage(shot, Window.windowTitle(), Name);
}

} // namespace kvxtest
