#include "platform/app_exception_hook.h"
#include "platform/gui_hooks.h"
#include "platform/gui_thread.h"
#include "platform/headless_mode.h"
#include "platform/message_box.h"

#include "common/ui_test_helpers.h"

#include <QCoreApplication>
#include <QObject>

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <future>

using namespace kvx;
using kvx::test::HeadlessLog;
using kvx::test::OnOtherThreadPumping;

namespace {

KVX_DECLARE_EXCEPTION(ETestWarning, Exception)

// Takes the GUI part's hooks away for the duration of a test, as in a program
// that has none: the state of every tool built without kvx_gui.
class WithoutGuiPart : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSavedHooks = SetWidgetHooks({});
        FSavedUnattended = qgetenv("KOVARA_UNATTENDED");
        qunsetenv("KOVARA_UNATTENDED");
        FPreviousSink = SetHeadlessLogSinkForTests([this](const QString& line) { Lines << line; });
    }
    void TearDown() override
    {
        SetHeadlessLogSinkForTests(FPreviousSink);
        ResetHeadless();
        if (FSavedUnattended.isNull())
            qunsetenv("KOVARA_UNATTENDED");
        else
            qputenv("KOVARA_UNATTENDED", FSavedUnattended);
        SetWidgetHooks(std::move(FSavedHooks));
    }
    QStringList Lines;

private:
    TWidgetHooks FSavedHooks;
    QByteArray FSavedUnattended;
    HeadlessLogSink FPreviousSink;
};

} // namespace

TEST_F(WithoutGuiPart, TheRunIsHeadlessAndBoxesGoToTheLog)
{
    ResetHeadless();
    EXPECT_TRUE(IsHeadless());   // although this test program has a QApplication
    EXPECT_EQ(ShowConfirmation(QStringLiteral("Silinsin mi?"), QStringLiteral("Kovara"), MB_YESNO | MB_DEFBUTTON2),
              IDNO);
    // A run told it is not headless still has nothing to show a box with.
    SetHeadless(false);
    EXPECT_EQ(MessageBox(QStringLiteral("Kaydedilsin mi?"), {}, MB_OKCANCEL | MB_ICONQUESTION), IDOK);
    EXPECT_EQ(Lines, (QStringList{QStringLiteral("Confirmation [Kovara]: Silinsin mi? -> No"),
                                  QStringLiteral("Confirmation: Kaydedilsin mi?")}));
}

TEST_F(WithoutGuiPart, NoControlHasTheFocusAndEveryControlIsReady)
{
    QObject control;
    EXPECT_FALSE(FocusedControlText().isValid());
    EXPECT_TRUE(PrepareControlForText(&control));
}

TEST_F(HeadlessLog, UnhandledExceptionsReachTheLogThroughTheDefaultHandler)
{
    const ExceptionHandler installed = SetExceptionHandler({});
    const auto restore = qScopeGuard([&] { SetExceptionHandler(installed); });
    EXPECT_FALSE(NotifyGuarded([]() -> bool { throw ETestWarning(QStringLiteral("Kayıt bulunamadı")); }));
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_EQ(Lines[0], QStringLiteral("Error: Kayıt bulunamadı"));
}

TEST(ExceptionHook, HandlerReceivesEveryKindOfException)
{
    QStringList seen;
    const ExceptionHandler previous = SetExceptionHandler([&](const Exception& e) {
        seen << e.ClassName() + QStringLiteral(": ") + e.Message();
    });
    EXPECT_TRUE(NotifyGuarded([] { return true; }));
    EXPECT_FALSE(NotifyGuarded([]() -> bool { throw ETestWarning(QStringLiteral("uyarı")); }));
    EXPECT_FALSE(NotifyGuarded([]() -> bool { throw std::runtime_error("std failure"); }));
    EXPECT_FALSE(NotifyGuarded([]() -> bool { throw 42; }));
    // A handler that fails itself does not take the process down.
    SetExceptionHandler([](const Exception&) { throw std::logic_error("handler broken"); });
    EXPECT_FALSE(NotifyGuarded([]() -> bool { throw Exception(QStringLiteral("x")); }));
    SetExceptionHandler(previous);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("ETestWarning: uyarı"), QStringLiteral("Exception: std failure"),
                                 QStringLiteral("Exception: Unknown exception")}));
}

TEST(GuiThread, BlockingCallsRethrowAndQueuedCallsReportTheirExceptions)
{
    EXPECT_TRUE(IsGuiThread());
    OnOtherThreadPumping([] {
        EXPECT_FALSE(IsGuiThread());
        EXPECT_THROW(RunOnGuiThread([] { throw ETestWarning(QStringLiteral("GUI failure")); }), ETestWarning);
    });

    QStringList seen;
    const ExceptionHandler previous = SetExceptionHandler([&](const Exception& e) { seen << e.Message(); });
    bool ran = false;
    std::async(std::launch::async, [&] {
        PostToGuiThread([&] { ran = IsGuiThread(); });
        PostToGuiThread([] { throw Exception(QStringLiteral("queued failure")); });
    }).get();
    EXPECT_FALSE(ran);   // queued, not run
    QCoreApplication::processEvents();
    SetExceptionHandler(previous);
    EXPECT_TRUE(ran);
    EXPECT_EQ(seen, QStringList{QStringLiteral("queued failure")});
}
