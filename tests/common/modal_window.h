#pragma once
// Working a modal window that a call brings up, from inside the window's own
// event loop.
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace kvxtest {

// Runs Show; the first modal window that comes up while it runs is handed to
// Drive, which must close it. Returns whether one came up.
template <class Show, class Drive>
bool WorkModalWindow(Show&& show, Drive&& drive)
{
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || seen)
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
