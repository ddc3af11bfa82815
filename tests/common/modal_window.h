#pragma once
// Working a modal window that a call brings up, from inside the window's own
// event loop.
#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace kvxtest {

// Runs Show; the first modal window that comes up while it runs is handed to
// Drive, once drawn on screen, and Drive must close it. Returns whether one
// came up.
template <class Show, class Drive>
bool WorkModalWindow(Show&& show, Drive&& drive)
{
    bool seen = false;
    // Handed over once drawn on screen, not as soon as it is the modal
    // window: on a busy display this timer can run before the window's
    // controls are shown. The wait is bounded; a window never drawn is
    // handed over as it is, and the test's checks say what is missing.
    const QDeadlineTimer drawnAtLatest(20000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || seen)
            return;
        const bool drawn = window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
        if (!drawn && !drawnAtLatest.hasExpired())
            return;
        seen = true;
        poll.stop();
        drive(*window);
    });
    poll.start(10);
    show();
    return seen;
}

} // namespace kvxtest
