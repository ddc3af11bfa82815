// Test entry point: the program's widget application on the offscreen
// platform, so that tests of widgets, queued messages and the GUI-thread
// helpers all have an event loop, with the GUI part and the exception handler
// connected to it as the program connects them.
#include "controls/web_browser.h"
#include "core/session_language.h"
#include "gui/kvx_application.h"
#include "platform/shared_library.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The test program is the running module, as the program's module is when
// the program runs.
void TestProgramAnchor() {}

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
    // The browser's scheme must be known before the application exists.
    kvx::RegisterWebBrowserSchemes();
    kvx::KvxApplication app(argc, argv);
    // The screenshots show a Turkish session as the program starts one: its
    // formats, its locale and Qt's own words in Turkish.
    if (!qEnvironmentVariableIsEmpty("KVX_SCREENSHOT_RUN"))
        kvx::ApplySessionLanguage(std::uint8_t(0));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
