// Test entry point. Each test program makes the application object its layer
// runs under in the program (KVX_TEST_APPLICATION, set by tests/CMakeLists.txt):
// Qt Core for the platform, a plain widget application for the layers below
// the GUI part (the support libraries they load show windows), the
// framework's widget application, with its exception handler, for the GUI
// part and the forms, and the same with the browser's scheme registered for
// the controls and above. Widget tests, queued messages and the GUI-thread
// helpers all have an event loop; on the offscreen platform unless a
// screenshot run has a display.
#include "common/app_exceptions.h"
#include "platform/shared_library.h"

#if KVX_TEST_APPLICATION >= 2
#include "core/session_language.h"
#endif
#if KVX_TEST_APPLICATION >= 4
#include "controls/web_browser.h"
#endif
#if KVX_TEST_APPLICATION >= 3
#include "gui/kvx_application.h"
#elif KVX_TEST_APPLICATION == 2
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <QTemporaryDir>

#include <utility>
#if KVX_TEST_APPLICATION >= 2
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#endif
#include <gtest/gtest.h>

namespace {

// The test program is the running module, as the program's module is when
// the program runs.
void TestProgramAnchor() {}

#if KVX_TEST_APPLICATION >= 2
// Qt keeps the modifiers of a key press it checks for shortcuts as the
// keyboard's state until a key release clears them: a test that typed Ctrl+X
// would leave Ctrl held for the tests after it (a grid then skips its user
// columns, a form its stored layout). Each test starts with the keys let go,
// as a user's next action does.
class TKeysLetGo : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
        if (held == Qt::NoModifier)
            return;
        QWidget keyboard;
        for (const auto& [modifier, key] : {std::pair{Qt::ControlModifier, Qt::Key_Control}, std::pair{Qt::ShiftModifier, Qt::Key_Shift},
                                            std::pair{Qt::AltModifier, Qt::Key_Alt}, std::pair{Qt::MetaModifier, Qt::Key_Meta}})
            if (held.testFlag(modifier))
                QTest::keyRelease(&keyboard, key, Qt::NoModifier);
    }
};
#endif

} // namespace

int main(int argc, char** argv)
{
    kvx::SharedLibrary::SetHostModule(reinterpret_cast<const void*>(&TestProgramAnchor));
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
#if KVX_TEST_APPLICATION >= 4
    // The browser's scheme must be known before the application exists.
    kvx::RegisterWebBrowserSchemes();
#endif
#if KVX_TEST_APPLICATION >= 3
    kvx::KvxApplication app(argc, argv);
#elif KVX_TEST_APPLICATION == 2
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
#if KVX_TEST_APPLICATION >= 2
    // The screenshots show a Turkish session as the program starts one: its
    // formats, its locale and Qt's own words in Turkish.
    if (!qEnvironmentVariableIsEmpty("KVX_SCREENSHOT_RUN"))
        kvx::ApplySessionLanguage(std::uint8_t(0));
#endif
    // An exception that escapes a slot, timer or queued call fails the test.
    kvxtest::InstallFailingExceptionHandler();
    ::testing::InitGoogleTest(&argc, argv);
#if KVX_TEST_APPLICATION >= 2
    ::testing::UnitTest::GetInstance()->listeners().Append(new TKeysLetGo);
#endif
    return RUN_ALL_TESTS();
}
