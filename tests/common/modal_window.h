#pragma once
// Working a modal window that a call brings up, from inside the window's own
// event loop.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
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

// Chooses Path in a file dialog as the user would: Qt's selectFile leaves
// the name edit alone while it has the focus, which it may have whenever
// the window is active, and the dialog then stays open on accept.
inline void ChooseFile(QFileDialog& dialog, const QString& path)
{
    const QFileInfo info(path);
    dialog.setDirectory(info.absolutePath());
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(info.fileName());
    else
        dialog.selectFile(path);
}

} // namespace kvxtest
