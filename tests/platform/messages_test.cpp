#include "platform/app_exception_hook.h"
#include "platform/gui_thread.h"
#include "platform/host_window.h"
#include "platform/messages.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace kvx;

namespace {

struct Recorded {
    UINT msg;
    WPARAM w;
    LPARAM l;
    bool operator==(const Recorded&) const = default;
};

// A window on the calling thread that records what it receives.
struct RecordingWindow {
    std::vector<Recorded> got;
    std::unique_ptr<MessageWindow> window = AllocateHWnd([this](UINT m, WPARAM w, LPARAM l) {
        got.push_back({m, w, l});
        return static_cast<LRESULT>(w + 1);
    });
    HWND Handle() const { return window->Handle(); }
};

// A window owned by a thread of its own that dispatches until told to stop
// (message kQuit) and answers wParam * 2.
constexpr UINT kQuit = WM_USER + 99;
class WindowThread {
public:
    explicit WindowThread(std::function<LRESULT(UINT, WPARAM, LPARAM)> extra = {})
    {
        std::promise<HWND> handle;
        FThread = std::thread([this, &handle, extra] {
            bool stop = false;
            MessageWindow w([&](UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                if (m == kQuit) {
                    stop = true;
                    return 0;
                }
                OwnerSeen = QThread::currentThread();
                return extra ? extra(m, wp, lp) : static_cast<LRESULT>(wp * 2);
            });
            handle.set_value(w.Handle());
            while (!stop)
                ProcessWindowMessages(w.Handle(), true);
        });
        Handle = handle.get_future().get();
    }
    ~WindowThread()
    {
        PostMessage(Handle, kQuit, 0, 0);
        FThread.join();
    }
    HWND Handle = 0;
    std::atomic<QThread*> OwnerSeen{nullptr};

private:
    std::thread FThread;
};

} // namespace

TEST(Messages, PostedMessagesArriveInOrderOnlyWhenTheOwnerDispatches)
{
    RecordingWindow rec;
    ASSERT_TRUE(IsWindow(rec.Handle()));
    EXPECT_TRUE(PostMessage(rec.Handle(), 3007, 0, 1));
    std::thread other([&] {
        for (WPARAM i = 1; i <= 50; ++i)
            PostMessage(rec.Handle(), 3007, i, 1);
    });
    other.join();
    EXPECT_TRUE(rec.got.empty());   // nothing runs before the owner dispatches
    QCoreApplication::processEvents();
    ASSERT_EQ(rec.got.size(), 51u);
    for (WPARAM i = 0; i <= 50; ++i)
        EXPECT_EQ(rec.got[i], (Recorded{3007, i, 1}));
}

TEST(Messages, SendMessageOnTheOwnerThreadIsADirectCall)
{
    RecordingWindow rec;
    EXPECT_EQ(SendMessage(rec.Handle(), 1042, 41, 0), 42);
    ASSERT_EQ(rec.got.size(), 1u);
    EXPECT_EQ(SendMessage(0, 1042, 1, 0), 0);
    EXPECT_FALSE(PostMessage(0, 1042, 1, 0));
    EXPECT_FALSE(IsWindow(0));
}

TEST(Messages, SendMessageAcrossThreadsRunsOnTheOwnerAndReturnsItsResult)
{
    WindowThread owner;
    std::vector<std::future<LRESULT>> results;
    for (int i = 1; i <= 4; ++i)
        results.push_back(std::async(std::launch::async, [&, i] { return SendMessage(owner.Handle, 1525, i, 0); }));
    EXPECT_EQ(SendMessage(owner.Handle, 1525, 21, 0), 42);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(results[i - 1].get(), i * 2);
    EXPECT_NE(owner.OwnerSeen.load(), QThread::currentThread());
    EXPECT_NE(owner.OwnerSeen.load(), nullptr);
}

TEST(Messages, ThreadsSendingToEachOtherDoNotDeadlock)
{
    RecordingWindow mine;
    // The other thread's handler sends back to this thread's window while
    // this thread is still waiting for its own send to finish.
    WindowThread other([&](UINT, WPARAM w, LPARAM) { return SendMessage(mine.Handle(), 3013, w, 0) * 10; });
    EXPECT_EQ(SendMessage(other.Handle, 1529, 4, 0), 50);
    ASSERT_EQ(mine.got.size(), 1u);
    EXPECT_EQ(mine.got[0], (Recorded{3013, 4, 0}));
}

TEST(Messages, DestroyedWindowDropsItsMessagesAndAnswersZero)
{
    std::vector<Recorded> got;
    auto window = AllocateHWnd([&](UINT m, WPARAM w, LPARAM l) {
        got.push_back({m, w, l});
        return LRESULT(7);
    });
    const HWND h = window->Handle();
    PostMessage(h, 1527, 10, 0);
    PostMessage(h, 1527, 20, 0);
    window.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, 1527, 30, 0));
    EXPECT_EQ(SendMessage(h, 1527, 30, 0), 0);

    // A new window never gets the old handle.
    RecordingWindow next;
    EXPECT_NE(next.Handle(), h);
    QCoreApplication::processEvents();
    EXPECT_TRUE(next.got.empty());
}

TEST(Messages, WindowsOfAnEndedThreadAreGoneAndWaitingSendersReleased)
{
    std::promise<HWND> handle;
    std::promise<void> release;
    std::unique_ptr<MessageWindow> outlives;
    std::thread owner([&] {
        // The thread ends without dispatching and without destroying its window.
        outlives = AllocateHWnd([](UINT, WPARAM, LPARAM) { return LRESULT(5); });
        handle.set_value(outlives->Handle());
        release.get_future().wait();
    });
    const HWND h = handle.get_future().get();
    auto sender = std::async(std::launch::async, [h] { return SendMessage(h, 1530, 0, 0); });
    release.set_value();
    owner.join();
    EXPECT_EQ(sender.get(), 0);
    EXPECT_FALSE(IsWindow(h));
}

TEST(Messages, ProcessWindowMessagesHandlesOnlyThatWindowsPostedMessages)
{
    RecordingWindow a;
    RecordingWindow b;
    PostMessage(a.Handle(), 1, 0, 0);
    PostMessage(b.Handle(), 2, 0, 0);
    PostMessage(a.Handle(), 3, 0, 0);
    EXPECT_EQ(ProcessWindowMessages(a.Handle()), 2);
    EXPECT_EQ(a.got, (std::vector<Recorded>{{1, 0, 0}, {3, 0, 0}}));
    EXPECT_TRUE(b.got.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(b.got, (std::vector<Recorded>{{2, 0, 0}}));
    EXPECT_EQ(a.got.size(), 2u);   // the stale wake-ups of a deliver nothing twice

    // Another thread cannot dispatch a window it does not own.
    PostMessage(a.Handle(), 4, 0, 0);
    std::async(std::launch::async, [&] { EXPECT_EQ(ProcessWindowMessages(a.Handle()), 0); }).get();
    EXPECT_EQ(a.got.size(), 2u);
    QCoreApplication::processEvents();
}

TEST(Messages, CallsToTheGuiThreadRunWhileItDispatchesOneWindow)
{
    // The pattern of a background worker: the GUI thread waits on its private
    // window while the worker asks for a call on the GUI thread, then reports.
    bool finished = false;
    auto window = AllocateHWnd([&](UINT m, WPARAM, LPARAM) {
        if (m == 1530)
            finished = true;
        return LRESULT(0);
    });
    QThread* ranOn = nullptr;
    std::thread worker([&, h = window->Handle()] {
        RunOnGuiThread([&] { ranOn = QThread::currentThread(); });
        PostMessage(h, 1530, 0, 0);
    });
    while (!finished)
        ProcessWindowMessages(window->Handle(), true);
    worker.join();
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(Messages, ExceptionsInHandlersGoToTheApplicationHandler)
{
    std::vector<QString> seen;
    const ExceptionHandler previous = SetExceptionHandler([&](const Exception& e) { seen.push_back(e.Message()); });
    auto window = AllocateHWnd([](UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == 1)
            throw Exception(QStringLiteral("handler failed"));
        throw std::runtime_error("plain failure");
    });
    EXPECT_EQ(SendMessage(window->Handle(), 1, 0, 0), 0);
    PostMessage(window->Handle(), 2, 0, 0);
    QCoreApplication::processEvents();
    SetExceptionHandler(previous);
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("handler failed"), QStringLiteral("plain failure")}));
}

TEST(HostWindow, NullWithoutALauncherAndRecordsWhenInstalled)
{
    EXPECT_EQ(HostWindowHandle(), 0u);
    EXPECT_EQ(SendMessage(HostWindowHandle(), 3107, 1, 2), 0);
    EXPECT_EQ(HostWindow()->HandleMessage(3107, 1, 2), 0);

    struct Launcher : IHostWindow {
        std::vector<Recorded> got;
        QByteArray copied;
        LRESULT HandleMessage(UINT m, WPARAM w, LPARAM l) override
        {
            got.push_back({m, w, l});
            if (m == WM_COPYDATA) {
                const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
                copied = QByteArray::number(qulonglong(cds->dwData)) + ':' +
                         QByteArray(static_cast<const char*>(cds->lpData), cds->cbData);
            }
            return m == 3107 ? 1 : 0;
        }
    };
    auto launcher = std::make_shared<Launcher>();
    InstallHostWindowForTests(launcher);
    const HWND host = HostWindowHandle();
    ASSERT_NE(host, 0u);
    EXPECT_EQ(SendMessage(host, 3107, 11, 12), 1);
    PostMessage(host, 3007, 8, 1);
    EXPECT_EQ(SendCopyData(host, 77, 1116, "web", 3), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(launcher->copied, QByteArray("1116:web"));
    ASSERT_EQ(launcher->got.size(), 3u);
    EXPECT_EQ(launcher->got[0], (Recorded{3107, 11, 12}));
    EXPECT_EQ(launcher->got[1].w, 77u);   // the copy-data message names its sender
    EXPECT_EQ(launcher->got[2], (Recorded{3007, 8, 1}));

    InstallHostWindowForTests(nullptr);
    EXPECT_EQ(HostWindowHandle(), 0u);
    EXPECT_FALSE(IsWindow(host));
}
