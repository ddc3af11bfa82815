#include "platform/app_exception_hook.h"
#include "platform/gui_thread.h"
#include "platform/headless_mode.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace kvx;

namespace {

KVX_DECLARE_EXCEPTION(ETestWarning, Exception)

// Collects headless log lines for the duration of a test.
class HeadlessLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHeadless(true);
        FPrevious = SetHeadlessLogSink([this](const QString& line) { Lines << line; });
    }
    void TearDown() override
    {
        SetHeadlessLogSink(FPrevious);
        ResetHeadless();
    }
    QStringList Lines;

private:
    HeadlessLogSink FPrevious;
};

// Runs `f` on another thread while this (GUI) thread keeps dispatching events,
// as a GUI thread does while a worker needs it.
template <typename F>
auto OnOtherThreadPumping(F f)
{
    auto result = std::async(std::launch::async, std::move(f));
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return result.get();
}

} // namespace

TEST_F(HeadlessLog, BoxesShowNothingAndReturnTheDefaultAnswer)
{
    const int widgetsBefore = QApplication::allWidgets().size();
    struct Case {
        UINT flags;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONINFORMATION, IDOK},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON3, IDOK},   // no third button: the first
        {MB_RETRYCANCEL, IDRETRY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageBox(QStringLiteral("Devam edilsin mi?"), QStringLiteral("Kovara"), c.flags), c.answer);
    EXPECT_EQ(ShowConfirmation(QStringLiteral("Silinsin mi?"), {}, MB_YESNO | MB_DEFBUTTON2), IDNO);
    // From another thread too: nothing is marshalled, nothing is created.
    std::async(std::launch::async, [] { ShowError(QStringLiteral("Dosya okunamadı")); }).get();
    EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore);

    ASSERT_EQ(Lines.size(), 8);
    EXPECT_EQ(Lines[2], QStringLiteral("Confirmation [Kovara]: Devam edilsin mi? -> No"));
    EXPECT_EQ(Lines[6], QStringLiteral("Confirmation: Silinsin mi? -> No"));
    EXPECT_EQ(Lines[7], QStringLiteral("Error: Dosya okunamadı"));
}

TEST_F(HeadlessLog, UnhandledExceptionsReachTheLogThroughTheDefaultHandler)
{
    EXPECT_FALSE(NotifyGuarded([]() -> bool { throw ETestWarning(QStringLiteral("Kayıt bulunamadı")); }));
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_EQ(Lines[0], QStringLiteral("Error: Kayıt bulunamadı"));
}

TEST(Headless, AutomaticRuleFollowsTheUnattendedVariable)
{
    ResetHeadless();
    const QByteArray saved = qgetenv("KOVARA_UNATTENDED");
    qunsetenv("KOVARA_UNATTENDED");
    EXPECT_FALSE(IsHeadless());   // a QApplication on the offscreen platform still shows widgets
    qputenv("KOVARA_UNATTENDED", "TRUE");
    EXPECT_TRUE(IsHeadless());
    SetHeadless(false);           // an explicit choice wins
    EXPECT_FALSE(IsHeadless());
    ResetHeadless();
    qputenv("KOVARA_UNATTENDED", "0");
    EXPECT_FALSE(IsHeadless());
    if (saved.isNull())
        qunsetenv("KOVARA_UNATTENDED");
    else
        qputenv("KOVARA_UNATTENDED", saved);
}

TEST(MessageBoxes, ShownOnTheGuiThreadForACallerOnAnotherThread)
{
    SetHeadless(false);
    // Answers the box the moment it is up, from the GUI thread.
    QThread* shownOn = nullptr;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shownOn = box->thread();
            EXPECT_EQ(box->text(), QStringLiteral("Kaydedilsin mi?"));
            box->button(QMessageBox::No)->click();
        }
    });
    clicker.start(0);
    const int answer = OnOtherThreadPumping([] {
        return MessageBox(QStringLiteral("Kaydedilsin mi?"), QStringLiteral("Kovara"), MB_YESNOCANCEL | MB_ICONQUESTION);
    });
    clicker.stop();
    ResetHeadless();
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(shownOn, QCoreApplication::instance()->thread());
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
