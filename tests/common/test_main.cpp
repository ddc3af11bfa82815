// Test entry point: a QApplication on the offscreen platform, so that tests of
// widgets, queued messages and the GUI-thread helpers all have an event loop.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                   : qgetenv("QT_QPA_PLATFORM"));
    // Never let a test touch the real user or machine registry hives.
    QTemporaryDir registryDir;
    if (qEnvironmentVariableIsEmpty("KOVARA_REGISTRY_DIR"))
        qputenv("KOVARA_REGISTRY_DIR", registryDir.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
