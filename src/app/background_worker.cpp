#include "app/background_worker.h"

#include "app/update_texts.h"

#include "platform/headless_mode.h"
#include "platform/message_box.h"

#include <cstdio>
#include <exception>

namespace kvx {

namespace {

// Shows a failure of the work the way the run time shows an unhandled
// exception: an error box on the GUI thread, a log line in a headless run.
void ShowWorkFailure(const QString& text) noexcept
{
    try {
        ShowError(text);
    } catch (...) {
        // The box itself failed (the GUI is going away): keep the text.
        try {
            WriteHeadlessLog(QStringLiteral("Error: ") + text);
        } catch (...) {
        }
    }
}

} // namespace

// ---- TKvxBackgroundWorker ---------------------------------------------------------------

TKvxBackgroundWorker::TKvxBackgroundWorker(QObject* owner) : QObject(owner) {}

TKvxBackgroundWorker::~TKvxBackgroundWorker()
{
    // Stopping the thread in the middle of the work could leave a statement or
    // a transaction half done, and an exception from a destructor ends the
    // process; so the work is asked to stop and waited for instead.
    try {
        if (IsWorking()) {
            WriteHeadlessLog(QStringLiteral("Before closing the application, '%1' must be stopped").arg(Name()));
            StopWhileDestroying();
        }
        ReleaseWorkerResources();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Background worker clean-up failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Background worker clean-up failed\n");
    }
}

void TKvxBackgroundWorker::Execute()
{
    if (IsWorking())
        throw EBackgroundWorker(QStringLiteral("The background worker named '%1' is already running").arg(Name()));
    FCancelled = false;
    FCancellationPending = false;
    {
        std::lock_guard guard(FSignalLock);
        FSyncSignal = FFeedbackSignal = FProgressSignal = false;
        FClosing = false;
        FCompletionArrived = false;
    }
    try {
        FOwnerThread = QThread::currentThread();
        FWindow = AllocateHWnd([this](UINT msg, WPARAM wParam, LPARAM lParam) {
            return WorkerWindowProc(msg, wParam, lParam);
        });
        FWindowHandle = FWindow->Handle();
        FThread = TKvxBackgroundWorkerThread::CreateWorker(this, FBasisCreate);
        FWorkThread = FThread.get();
        FThread->StartWorker(FPriority);
    } catch (...) {
        ReleaseWorkerResources();
        throw;
    }
}

void TKvxBackgroundWorker::Cancel()
{
    if (IsWorking())
        FCancellationPending = true;
}

void TKvxBackgroundWorker::WaitFor()
{
    if (!IsWorking())
        return;
    if (QThread::currentThread() == FOwnerThread.load()) {
        while (IsWorking())
            ProcessWindowMessages(FWindowHandle.load(), true);
        return;
    }
    // Only the owner thread can dispatch the window; any other thread waits
    // for the owner to have handled the completion.
    std::unique_lock lock(FSignalLock);
    FSignalChanged.wait(lock, [this] { return !IsWorking(); });
}

void TKvxBackgroundWorker::CheckWorkerThread(const char* operation) const
{
    if (QThread::currentThread() != FWorkThread.load())
        throw EBackgroundWorker(QStringLiteral("You must call '%1.%2' only inside the OnWork event handler")
                                    .arg(Name(), QLatin1String(operation)));
}

void TKvxBackgroundWorker::ReportProgress(int PercentDone)
{
    CheckWorkerThread("ReportProgress");
    PostMessage(FWindowHandle.load(), WM_WORK_PROGRESS, WPARAM(PercentDone), 0);
}

void TKvxBackgroundWorker::ReportProgressWait(int PercentDone)
{
    CheckWorkerThread("ReportProgressWait");
    PostAndWait(WM_WORK_PROGRESS_WAIT, WPARAM(PercentDone), 0, FProgressSignal);
}

void TKvxBackgroundWorker::ReportFeedback(int FeedbackID, int FeedbackValue)
{
    CheckWorkerThread("ReportFeedback");
    PostMessage(FWindowHandle.load(), WM_WORK_FEEDBACK, WPARAM(FeedbackID), LPARAM(FeedbackValue));
}

void TKvxBackgroundWorker::ReportFeedbackWait(int FeedbackID, int FeedbackValue)
{
    CheckWorkerThread("ReportFeedbackWait");
    PostAndWait(WM_WORK_FEEDBACK_WAIT, WPARAM(FeedbackID), LPARAM(FeedbackValue), FFeedbackSignal);
}

void TKvxBackgroundWorker::Synchronize(const std::function<void()>& Method)
{
    CheckWorkerThread("Synchronize");
    // The address stays valid: this call returns only after the owner thread
    // has handled the message (or the worker is being destroyed, which never
    // calls it).
    PostAndWait(WM_WORK_SYNCHRONIZE, reinterpret_cast<WPARAM>(&Method), 0, FSyncSignal);
}

void TKvxBackgroundWorker::AcceptCancellation()
{
    CheckWorkerThread("AcceptCancellation");
    FCancelled = true;
    FCancellationPending = false;
}

void TKvxBackgroundWorker::PostAndWait(UINT msg, WPARAM wParam, LPARAM lParam, bool& done)
{
    {
        std::lock_guard guard(FSignalLock);
        done = false;
    }
    if (!PostMessage(FWindowHandle.load(), msg, wParam, lParam))
        return;
    std::unique_lock lock(FSignalLock);
    FSignalChanged.wait(lock, [&] { return done || FClosing; });
}

void TKvxBackgroundWorker::SetSignal(bool& done)
{
    {
        std::lock_guard guard(FSignalLock);
        done = true;
    }
    FSignalChanged.notify_all();
}

void TKvxBackgroundWorker::DoWork()
{
    if (OnWork)
        OnWork(*this);
}

void TKvxBackgroundWorker::DoWorkComplete(bool Cancelled)
{
    if (OnWorkComplete)
        OnWorkComplete(*this, Cancelled);
}

void TKvxBackgroundWorker::DoWorkProgress(int PercentDone)
{
    if (OnWorkProgress)
        OnWorkProgress(*this, PercentDone);
}

void TKvxBackgroundWorker::DoWorkFeedback(int FeedbackID, int FeedbackValue)
{
    if (OnWorkFeedback)
        OnWorkFeedback(*this, FeedbackID, FeedbackValue);
}

LRESULT TKvxBackgroundWorker::WorkerWindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Releases the waiting work also when the handler raises; the failure
    // itself goes on to the application's exception handler.
    struct TSignalOnExit {
        TKvxBackgroundWorker* Worker;
        bool& Done;
        ~TSignalOnExit() { Worker->SetSignal(Done); }
    };
    // Set and read only on this (the owner) thread once working.
    const bool closing = FClosing;
    switch (msg) {
    case WM_WORK_FEEDBACK:
        if (!closing)
            DoWorkFeedback(int(wParam), int(lParam));
        return 0;
    case WM_WORK_FEEDBACK_WAIT: {
        TSignalOnExit signal{this, FFeedbackSignal};
        if (!closing)
            DoWorkFeedback(int(wParam), int(lParam));
        return 0;
    }
    case WM_WORK_PROGRESS:
        if (!closing)
            DoWorkProgress(int(wParam));
        return 0;
    case WM_WORK_PROGRESS_WAIT: {
        TSignalOnExit signal{this, FProgressSignal};
        if (!closing)
            DoWorkProgress(int(wParam));
        return 0;
    }
    case WM_WORK_SYNCHRONIZE: {
        TSignalOnExit signal{this, FSyncSignal};
        const auto* method = reinterpret_cast<const std::function<void()>*>(wParam);
        if (!closing && method && *method)
            (*method)();
        return 0;
    }
    case WM_WORK_COMPLETE:
        if (closing) {
            // The destructor releases everything once it sees this.
            std::lock_guard guard(FSignalLock);
            FCompletionArrived = true;
            return 0;
        }
        ReleaseWorkerResources();
        DoWorkComplete(wParam != 0);
        return 0;
    default:
        return 0;
    }
}

void TKvxBackgroundWorker::ReleaseWorkerResources()
{
    FThread.reset(); // waits for the thread to end
    FWorkThread = nullptr;
    FThreadID = nullptr;
    // Destroying the window drops what is still queued for it; the handler
    // running now (the completion) stays alive until it returns.
    FWindow.reset();
    {
        std::lock_guard guard(FSignalLock);
        FWindowHandle = 0;
    }
    FSignalChanged.notify_all();
}

void TKvxBackgroundWorker::StopWhileDestroying()
{
    FCancellationPending = true;
    {
        std::lock_guard guard(FSignalLock);
        FClosing = true;
    }
    FSignalChanged.notify_all();
    if (QThread::currentThread() != FOwnerThread.load())
        return; // ReleaseWorkerResources waits for the thread
    // Dispatch while waiting: the work may be waiting for this thread, for
    // example to show its error box, and its queued reports are dropped here.
    const HWND window = FWindowHandle.load();
    for (;;) {
        {
            std::lock_guard guard(FSignalLock);
            if (FCompletionArrived)
                break;
        }
        if (!FThread || FThread->isFinished())
            break;
        ProcessWindowMessages(window, true);
    }
}

// ---- TKvxBackgroundWorkerThread ---------------------------------------------------------------

std::unique_ptr<TKvxBackgroundWorkerThread> TKvxBackgroundWorkerThread::CreateWorker(TKvxBackgroundWorker* AOwner,
                                                                                     bool ABasisCreate)
{
    if (ABasisCreate)
        return std::make_unique<TKvxBackgroundWorkerThread>(TCoreThread::BasisCreate, AOwner);
    return std::make_unique<TKvxBackgroundWorkerThread>(AOwner);
}

TKvxBackgroundWorkerThread::TKvxBackgroundWorkerThread(TKvxBackgroundWorker* AOwner) : fOwner(AOwner) {}

TKvxBackgroundWorkerThread::TKvxBackgroundWorkerThread(TBasisCreateTag tag, TKvxBackgroundWorker* AOwner)
    : TCoreThread(tag), fOwner(AOwner)
{
}

TKvxBackgroundWorkerThread::~TKvxBackgroundWorkerThread()
{
    // The thread body still reads this object's members after posting the
    // completion, so it must end before they go.
    wait();
}

void TKvxBackgroundWorkerThread::StartWorker(QThread::Priority priority)
{
    start(priority);
    if (!isRunning() && !isFinished())
        throw Exception(UpdateText(8098, "İş parçacığı oluşturulamadı."));
    FRunning.acquire();
}

void TKvxBackgroundWorkerThread::run()
{
    fOwner->FThreadID = QThread::currentThreadId();
    FRunning.release();
    TCoreThread::run();
    if (!FCompletionPosted) {
        // Entering the creator's context failed, so the work never ran: the
        // owner still hears of the end, as of a failed work.
        fOwner->FCancelled = true;
        fOwner->FCancellationPending = false;
        if (const Exception* failure = FatalException())
            ShowWorkFailure(failure->Message());
        PostCompletion();
    }
}

void TKvxBackgroundWorkerThread::InternalIPSExecute()
{
    TCoreThread::InternalIPSExecute();
    try {
        fOwner->DoWork();
    } catch (...) {
        fOwner->FCancelled = true;
        fOwner->FCancellationPending = false;
        ShowWorkFailure(ExceptionMessage(std::current_exception()));
    }
    PostCompletion();
}

void TKvxBackgroundWorkerThread::PostCompletion()
{
    // After this post the owner may free the worker at any moment: nothing of
    // it is touched any more.
    const HWND window = fOwner->FWindowHandle.load();
    const WPARAM cancelled = fOwner->IsCancelled() ? 1 : 0;
    FCompletionPosted = true;
    PostMessage(window, TKvxBackgroundWorker::WM_WORK_COMPLETE, cancelled, 0);
}

} // namespace kvx
