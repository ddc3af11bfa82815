// Test entry point: a QApplication on the offscreen platform, so that tests of
// widgets, queued messages and the GUI-thread helpers all have an event loop,
// with the GUI part connected to it as the program connects it.
#include "gui/gui_part.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Screenshot tests draw on the X display when there is one.
    const bool onDisplay = !qEnvironmentVariableIsEmpty("KVX_SCREENSHOT_RUN") && !qEnvironmentVariableIsEmpty("DISPLAY");
    if (onDisplay)
        qputenv("QT_QPA_PLATFORM", "xcb");
    else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never let a test touch the real user or machine registry hives.
    QTemporaryDir registryDir;
    if (qEnvironmentVariableIsEmpty("KOVARA_REGISTRY_DIR"))
        qputenv("KOVARA_REGISTRY_DIR", registryDir.path().toUtf8());
    QApplication app(argc, argv);
    kvx::TGuiPart gui;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
