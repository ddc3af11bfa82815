/*
 * Runs TKvxBackgroundWorker from the thread that owns it and checks what the owner and the work
 * see of each other. The fixture supplies a session, headless mode and a named worker; a test sets
 * its handlers, then calls Execute and lets WaitFor or an event loop dispatch the work's reports
 * and its completion on the owner's thread. Handlers write lines to FEvents and error boxes land
 * in FHeadlessLog, so the order of lines is the evidence. Handlers are set before Execute because
 * the work may start at once on its own thread.
 */
#include "app/background_worker.h"

#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "platform/app_exception_hook.h"
#include "platform/headless_mode.h"

#include <QEventLoop>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>

using namespace kvx;

namespace {

// A thread-safe list of what happened, in order.
class TEventLog {
public:
    // Lines come from the work's thread as well as the owner's, for example in a log the work
    // fills and the test reads afterwards.
    void Add(const QString& line)
    {
        std::lock_guard guard(FLock);
        FLines << line;
    }
    // The copy is made under the lock, so a caller can index or compare it while another thread is
    // still adding.
    QStringList Lines() const
    {
        std::lock_guard guard(FLock);
        return FLines;
    }
    // Lines() takes the lock here. FLock is not recursive, so this must not be called while
    // holding it.
    bool Contains(const QString& line) const { return Lines().contains(line); }

private:
    mutable std::mutex FLock;
    QStringList FLines;
};

class BackgroundWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The session comes before any Execute: a worker without a current session refuses to
        // start unless SetBasisCreate(true) was called.
        FSession = TBasisClass::Create(TKovaraProgram::kpSarnit);
        SetHeadless(true);
        // The sink captures this fixture, so the old one is kept and put back before the fixture
        // is gone.
        FOldSink = SetHeadlessLogSinkForTests([this](const QString& line) { FHeadlessLog.Add(line); });
        FWorker = std::make_unique<TKvxBackgroundWorker>();
        // The name is part of the messages the tests compare, so changing it here breaks those
        // expectations.
        FWorker->SetName(QStringLiteral("bgwCariGuncelleme"));
        // The flag and the state are recorded at the moment of completion: "complete 0 working=0"
        // means not cancelled, and the worker already counts as idle inside its own completion
        // handler. Some tests replace this handler.
        FWorker->OnWorkComplete = [this](TKvxBackgroundWorker& w, bool cancelled) {
            FEvents.Add(QStringLiteral("complete %1 working=%2").arg(int(cancelled)).arg(int(w.IsWorking())));
        };
    }
    void TearDown() override
    {
        // The worker goes first. Destroying a working one waits for its work and writes to the
        // headless log, so the sink, the headless mode and the session must still be in place.
        FWorker.reset();
        SetHeadlessLogSinkForTests(FOldSink);
        ResetHeadless();
        FSession.reset();
        SetCurrentBasisClass(nullptr);
    }

    std::unique_ptr<TBasisClass> FSession;
    std::unique_ptr<TKvxBackgroundWorker> FWorker;
    HeadlessLogSink FOldSink;
    TEventLog FHeadlessLog;
    TEventLog FEvents;
};

TEST_F(BackgroundWorkerTest, IdleWorkerWaitsForNothingAndIgnoresCancel)
{
    // With no run started there is no completion to wait for, so this must return at once instead
    // of hanging.
    FWorker->WaitFor();
    // Cancelling an idle worker must leave no request behind, otherwise the next run would begin
    // with a cancellation pending.
    FWorker->Cancel();
    EXPECT_FALSE(FWorker->IsWorking());
    EXPECT_FALSE(FWorker->CancellationPending());
    EXPECT_EQ(FWorker->ThreadID(), nullptr);
    EXPECT_TRUE(FEvents.Lines().isEmpty());
}

TEST_F(BackgroundWorkerTest, ExecuteWhileWorkingRaisesAndTheRunGoesOn)
{
    std::promise<void> release;
    // A std::function needs a callable that can be copied, which a lambda holding a plain
    // std::future is not; a shared_future can be captured by value.
    std::shared_future<void> released = release.get_future().share();
    // The work blocks until the test releases it, so the checks below meet a running worker
    // whatever the timing of the threads.
    FWorker->OnWork = [released](TKvxBackgroundWorker&) { released.wait(); };

    FWorker->Execute();
    EXPECT_TRUE(FWorker->IsWorking());
    try {
        FWorker->Execute();
        // ADD_FAILURE records the failure and carries on, so the work is still released and waited
        // for below.
        ADD_FAILURE() << "a second Execute must raise";
    } catch (const EBackgroundWorker& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The background worker named 'bgwCariGuncelleme' is already running"));
    }
    EXPECT_TRUE(FWorker->IsWorking());
    // The release has to precede WaitFor, or the owner would wait for work that is itself waiting
    // for the owner.
    release.set_value();
    FWorker->WaitFor();
    // A single completion line shows that the refused Execute neither started a second run nor
    // disturbed the first.
    EXPECT_EQ(FEvents.Lines(), QStringList{QStringLiteral("complete 0 working=0")});
}

TEST_F(BackgroundWorkerTest, WorkOnlyOperationsRaiseOnAnyOtherThread)
{
    // Each name is the text expected in the message and the lambda beside it makes that call, so
    // an operation added here is checked in both states without further code.
    const std::vector<std::pair<QString, std::function<void(TKvxBackgroundWorker&)>>> operations = {
        {QStringLiteral("ReportProgress"), [](TKvxBackgroundWorker& w) { w.ReportProgress(1); }},
        {QStringLiteral("ReportProgressWait"), [](TKvxBackgroundWorker& w) { w.ReportProgressWait(1); }},
        {QStringLiteral("ReportFeedback"), [](TKvxBackgroundWorker& w) { w.ReportFeedback(1, 2); }},
        {QStringLiteral("ReportFeedbackWait"), [](TKvxBackgroundWorker& w) { w.ReportFeedbackWait(1, 2); }},
        {QStringLiteral("Synchronize"), [](TKvxBackgroundWorker& w) { w.Synchronize([] {}); }},
        {QStringLiteral("AcceptCancellation"), [](TKvxBackgroundWorker& w) { w.AcceptCancellation(); }},
    };
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    FWorker->OnWork = [released](TKvxBackgroundWorker&) { released.wait(); };

    // Idle, then working: the owner's thread is never the work's thread.
    for (const bool working : {false, true}) {
        // The first pass finds the worker idle. The second starts the work, which stays blocked on
        // the future, so the calls are made while a run is really in progress.
        if (working)
            FWorker->Execute();
        for (const auto& [name, call] : operations) {
            SCOPED_TRACE(name.toStdString() + (working ? " while working" : " while idle"));
            try {
                call(*FWorker);
                ADD_FAILURE() << "must raise";
            } catch (const EBackgroundWorker& e) {
                // For the entry "Synchronize" the message must name
                // 'bgwCariGuncelleme.Synchronize': the worker's name, a dot and the operation.
                EXPECT_EQ(e.Message(),
                          QStringLiteral("You must call 'bgwCariGuncelleme.%1' only inside the OnWork event handler")
                              .arg(name));
            }
        }
    }
    // The refused AcceptCancellation must not have marked the run, which then completes with 0
    // below.
    EXPECT_FALSE(FWorker->IsCancelled());
    release.set_value();
    FWorker->WaitFor();
    EXPECT_EQ(FEvents.Lines(), QStringList{QStringLiteral("complete 0 working=0")});
}

TEST_F(BackgroundWorkerTest, FailingWorkIsShownThenCompletesCancelled)
{
    // One failure is the worker's own exception type and the other a plain standard one. The texts
    // in shown have the same order, so index i pairs a failure with its box.
    const std::vector<std::function<void()>> failures = {
        [] { throw EBackgroundWorker(QStringLiteral("5 : Efatura Cari Güncellemesi Yapılamadı! bağlantı yok")); },
        [] { throw std::runtime_error("disk full"); },
    };
    const QStringList shown = {QStringLiteral("Error: 5 : Efatura Cari Güncellemesi Yapılamadı! bağlantı yok"),
                               QStringLiteral("Error: disk full")};
    for (std::size_t i = 0; i < failures.size(); ++i) {
        SCOPED_TRACE(shown[int(i)].toStdString());
        // The index is copied while the list is captured by reference; that holds because WaitFor
        // ends the run inside the same turn of the loop.
        FWorker->OnWork = [&, i](TKvxBackgroundWorker&) { failures[i](); };
        FWorker->OnWorkComplete = [&](TKvxBackgroundWorker& w, bool cancelled) {
            // The box came first.
            FEvents.Add(QStringLiteral("complete %1 working=%2 shown=%3")
                            .arg(int(cancelled))
                            .arg(int(w.IsWorking()))
                            .arg(int(FHeadlessLog.Contains(shown[int(i)]))));
        };
        FWorker->Execute();
        FWorker->WaitFor();
        // FEvents keeps growing over both turns, hence last(). The values say that failed work
        // counts as cancelled, the worker is idle, and the box was logged before the completion
        // handler ran.
        EXPECT_EQ(FEvents.Lines().last(), QStringLiteral("complete 1 working=0 shown=1"));
        EXPECT_TRUE(FWorker->IsCancelled());
    }
}

TEST_F(BackgroundWorkerTest, ReportsArriveInOrderOnTheOwnerThreadBeforeCompletion)
{
    // Taken on the test's thread, so a handler writes owner=1 only when it runs on this same
    // thread.
    QThread* const owner = QThread::currentThread();
    FWorker->OnWorkProgress = [&](TKvxBackgroundWorker& w, int percent) {
        FEvents.Add(QStringLiteral("progress %1 owner=%2 working=%3")
                        .arg(percent)
                        .arg(int(QThread::currentThread() == owner))
                        .arg(int(w.IsWorking())));
    };
    FWorker->OnWorkFeedback = [&](TKvxBackgroundWorker&, int id, int value) {
        FEvents.Add(QStringLiteral("feedback %1=%2 owner=%3").arg(id).arg(value).arg(int(QThread::currentThread() == owner)));
    };
    TEventLog seenByWork;
    FWorker->OnWork = [&](TKvxBackgroundWorker& w) {
        // These two reports are not waited for. They must still be handled before the waited
        // report behind them, which is why that one finds them ahead of it in FEvents.
        w.ReportProgress(10);
        w.ReportFeedback(7, -70);
        // A waited report returns only once the owner has handled it.
        w.ReportProgressWait(20);
        // The work is the only source of events and is still at this point, so the last line can
        // only be the report it has just waited for.
        seenByWork.Add(FEvents.Lines().last());
        w.ReportFeedbackWait(8, 80);
        seenByWork.Add(FEvents.Lines().last());
        w.Synchronize([&] { FEvents.Add(QStringLiteral("sync owner=%1").arg(int(QThread::currentThread() == owner))); });
        seenByWork.Add(FEvents.Lines().last());
        // An empty function must be accepted and leave no trace: in the expected list "progress
        // 100" directly follows "sync owner=1".
        w.Synchronize({});
        // Nobody waits for this last report, yet it has to reach the owner before the completion
        // does.
        w.ReportProgress(100);
    };

    FWorker->Execute();
    FWorker->WaitFor();

    EXPECT_EQ(FEvents.Lines(), (QStringList{
                                   QStringLiteral("progress 10 owner=1 working=1"),
                                   QStringLiteral("feedback 7=-70 owner=1"),
                                   QStringLiteral("progress 20 owner=1 working=1"),
                                   QStringLiteral("feedback 8=80 owner=1"),
                                   QStringLiteral("sync owner=1"),
                                   QStringLiteral("progress 100 owner=1 working=1"),
                                   QStringLiteral("complete 0 working=0"),
                               }));
    EXPECT_EQ(seenByWork.Lines(), (QStringList{QStringLiteral("progress 20 owner=1 working=1"),
                                               QStringLiteral("feedback 8=80 owner=1"),
                                               QStringLiteral("sync owner=1")}));
}

TEST_F(BackgroundWorkerTest, RaisingHandlersStillReleaseTheWaitingWork)
{
    TEventLog handled;
    // Replaces the handler for the whole process and captures a local log, so the old one has to
    // be restored before the test ends.
    const ExceptionHandler old = SetExceptionHandler([&](const Exception& e) { handled.Add(e.Message()); });
    FWorker->OnWorkProgress = [](TKvxBackgroundWorker&, int) { throw Exception(QStringLiteral("progress failed")); };
    FWorker->OnWorkFeedback = [](TKvxBackgroundWorker&, int, int) { throw Exception(QStringLiteral("feedback failed")); };
    FWorker->OnWork = [](TKvxBackgroundWorker& w) {
        // Each of these three calls blocks the work until the owner has finished. If an exception
        // skipped the release, the work would stay here and WaitFor would never return.
        w.ReportProgressWait(1);
        w.ReportFeedbackWait(1, 1);
        w.Synchronize([] { throw Exception(QStringLiteral("sync failed")); });
    };
    FWorker->Execute();
    FWorker->WaitFor();
    SetExceptionHandler(old);

    EXPECT_EQ(handled.Lines(), (QStringList{QStringLiteral("progress failed"), QStringLiteral("feedback failed"),
                                            QStringLiteral("sync failed")}));
    // The work itself did not fail.
    EXPECT_EQ(FEvents.Lines(), QStringList{QStringLiteral("complete 0 working=0")});
}

TEST_F(BackgroundWorkerTest, CancellationCountsOnlyWhenTheWorkAcceptsIt)
{
    struct TCase {
        bool Cancel;
        bool Accept;
        bool Cancelled;
    };
    // In turn: no request, so the work has nothing to accept; a request the work ignores, which
    // completes as not cancelled; a request the work accepts, the only case that ends with
    // IsCancelled true.
    for (const TCase c : {TCase{false, true, false}, TCase{true, false, false}, TCase{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << "cancel " << c.Cancel << " accept " << c.Accept);
        bool pendingSeen = false;
        // Starts as true so that the later check for false proves the work read it after
        // accepting.
        bool pendingAfterAccept = true;
        FWorker->OnWorkProgress = [&](TKvxBackgroundWorker& w, int) {
            if (c.Cancel)
                w.Cancel();
        };
        FWorker->OnWork = [&](TKvxBackgroundWorker& w) {
            // The waited report makes the owner run the progress handler, and with it Cancel,
            // before the next line. Without the wait, CancellationPending could be read too early.
            w.ReportProgressWait(50);
            pendingSeen = w.CancellationPending();
            if (pendingSeen && c.Accept) {
                w.AcceptCancellation();
                pendingAfterAccept = w.CancellationPending();
            }
        };
        FWorker->Execute();
        FWorker->WaitFor();
        EXPECT_EQ(pendingSeen, c.Cancel);
        if (c.Cancel && c.Accept) {
            EXPECT_FALSE(pendingAfterAccept);
        }
        EXPECT_EQ(FWorker->IsCancelled(), c.Cancelled);
        EXPECT_EQ(FEvents.Lines().last(), QStringLiteral("complete %1 working=0").arg(int(c.Cancelled)));
    }
}

TEST_F(BackgroundWorkerTest, WaitForDispatchesOnlyTheWorkersWindow)
{
    int otherHandled = 0;
    auto other = AllocateHWnd([&](UINT, WPARAM, LPARAM) -> LRESULT {
        ++otherHandled;
        return 0;
    });
    // Posted before the run, so the message lies in the other window's queue for the whole of
    // WaitFor. If posting fails the rest proves nothing, hence ASSERT.
    ASSERT_TRUE(PostMessage(other->Handle(), WM_USER + 1, 0, 0));
    FWorker->OnWork = [](TKvxBackgroundWorker& w) { w.ReportProgress(1); };
    FWorker->Execute();
    FWorker->WaitFor();
    EXPECT_FALSE(FWorker->IsWorking());
    EXPECT_EQ(otherHandled, 0);
    // Dispatching the other window by hand finds its one message, which shows that WaitFor left it
    // queued and did not drop it.
    EXPECT_EQ(ProcessWindowMessages(other->Handle()), 1);
    EXPECT_EQ(otherHandled, 1);
}

TEST_F(BackgroundWorkerTest, TheEventLoopDeliversAndTheWorkerCanRunAgainFromItsCompletion)
{
    int runs = 0;
    QEventLoop loop;
    FWorker->OnWork = [&](TKvxBackgroundWorker& w) {
        ++runs;
        w.ReportProgress(runs);
    };
    FWorker->OnWorkProgress = [&](TKvxBackgroundWorker&, int percent) {
        FEvents.Add(QStringLiteral("progress %1").arg(percent));
    };
    FWorker->OnWorkComplete = [&](TKvxBackgroundWorker& w, bool cancelled) {
        FEvents.Add(QStringLiteral("complete %1").arg(int(cancelled)));
        try {
            // After the first run the count is 1, so the worker is started again and the loop
            // keeps going; after the second it is 2 and the loop is left. This needs the worker to
            // be idle already when its completion is called.
            if (runs < 2) {
                w.Execute();
                return;
            }
        } catch (const EBackgroundWorker& e) {
            // If the restart is refused, the message spoils the comparison below and the loop
            // still ends, so the test fails instead of hanging.
            FEvents.Add(e.Message());
        }
        loop.quit();
    };
    FWorker->Execute();
    loop.exec();
    EXPECT_EQ(FEvents.Lines(), (QStringList{QStringLiteral("progress 1"), QStringLiteral("complete 0"),
                                            QStringLiteral("progress 2"), QStringLiteral("complete 0")}));
}

TEST_F(BackgroundWorkerTest, WorkRunsInTheCreatorsSession)
{
    TBasisClass* seen = nullptr;
    Qt::HANDLE workThread = nullptr;
    Qt::HANDLE reported = nullptr;
    FWorker->OnWork = [&](TKvxBackgroundWorker& w) {
        seen = CurrentBasisClass();
        workThread = QThread::currentThreadId();
        reported = w.ThreadID();
    };
    FWorker->Execute();
    FWorker->WaitFor();
    // The session belongs to the creating thread, yet the work finds the same object as its
    // current one on a different thread.
    EXPECT_EQ(seen, FSession.get());
    EXPECT_NE(workThread, QThread::currentThreadId());
    EXPECT_EQ(reported, workThread);
    // The thread ID is there only for the duration of a run: inside the work it matched the work's
    // thread, and now it is null again.
    EXPECT_EQ(FWorker->ThreadID(), nullptr);
}

TEST_F(BackgroundWorkerTest, WithoutASessionOnlyTheBasisContextStarts)
{
    // Only the current session is cleared; FSession still owns the object.
    SetCurrentBasisClass(nullptr);
    bool ran = false;
    // Starts with a non-null value, so a null at the end must have been written by the work.
    TBasisClass* seen = FSession.get();
    FWorker->OnWork = [&](TKvxBackgroundWorker&) {
        ran = true;
        seen = CurrentBasisClass();
    };
    EXPECT_THROW(FWorker->Execute(), Exception);
    // A refused start must leave the worker idle, since the same object is executed again below.
    EXPECT_FALSE(FWorker->IsWorking());
    EXPECT_EQ(FWorker->ThreadID(), nullptr);
    EXPECT_FALSE(ran);

    FWorker->SetBasisCreate(true);
    FWorker->Execute();
    FWorker->WaitFor();
    EXPECT_TRUE(ran);
    EXPECT_EQ(seen, nullptr);
    // One line for two calls of Execute: the refused one reported no completion.
    EXPECT_EQ(FEvents.Lines(), QStringList{QStringLiteral("complete 0 working=0")});
}

TEST_F(BackgroundWorkerTest, DestroyingAWorkingWorkerWaitsForTheWorkAndLogsTheMistake)
{
    std::promise<void> started;
    bool finished = false;
    int progressHandled = 0;
    FWorker->OnWorkProgress = [&](TKvxBackgroundWorker&, int) { ++progressHandled; };
    FWorker->OnWork = [&](TKvxBackgroundWorker& w) {
        // Tells the test that the work is running, so the destruction cannot come before the run
        // has begun.
        started.set_value();
        // Nobody dispatches: only the destruction can release this wait.
        w.ReportProgressWait(1);
        // Released from its report, the work goes on until it sees a cancellation. No one here
        // calls Cancel, so the destruction has to request it or this loop would never end.
        while (!w.CancellationPending())
            QThread::yieldCurrentThread();
        finished = true;
    };
    FWorker->Execute();
    started.get_future().wait();
    EXPECT_NO_THROW(FWorker.reset());

    EXPECT_TRUE(finished);
    // The pending report is discarded and, as the next line shows, the completion too: handlers
    // are not called from a worker being destroyed.
    EXPECT_EQ(progressHandled, 0);
    EXPECT_TRUE(FEvents.Lines().isEmpty());
    EXPECT_TRUE(FHeadlessLog.Contains(QStringLiteral("Before closing the application, 'bgwCariGuncelleme' must be stopped")));
}

} // namespace
