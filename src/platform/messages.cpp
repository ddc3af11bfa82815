#include "platform/messages.h"

#include "platform/app_exception_hook.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kvx {

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A message sent from another thread (or a call queued with CallOnThread),
// waiting in the owner thread's inbox.
struct SentRequest {
    HWND target = 0;                               // 0 for a call
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    const std::function<void()>* call = nullptr;   // the caller waits, so it stays valid
    LRESULT result = 0;
    std::exception_ptr error;
    bool ran = false;
    bool done = false;
};

struct PostedMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

struct Window {
    HWND handle = 0;
    QThread* owner = nullptr;
    // Shared so that a handler running while its window is destroyed stays alive.
    std::shared_ptr<MessageHandler> handler;
    std::deque<PostedMessage> posted;
};

// What one thread receives: sent messages, and the object its wake-up events
// are posted to (it lives in that thread).
struct Inbox {
    QObject* receiver = nullptr;
    std::deque<std::shared_ptr<SentRequest>> sent;
};

struct Registry {
    std::mutex lock;
    std::condition_variable changed;   // any enqueue, completion or destruction
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::unordered_map<QThread*, Inbox> inboxes;
    HWND next = 0x10000;
};

// Never destroyed: windows may be released by objects that outlive every
// ordinary static, and there is nothing to flush at exit.
Registry& Reg()
{
    static Registry* r = new Registry;
    return *r;
}

class WakeEvent final : public QEvent {
public:
    explicit WakeEvent(HWND window) : QEvent(kWakeEvent), Window(window) {}
    const HWND Window;
};

int DeliverSent();
bool DeliverPosted(HWND window);

class Receiver final : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != kWakeEvent)
            return QObject::event(e);
        // Sent messages first, as a waiting thread is blocked on them.
        DeliverSent();
        if (const HWND w = static_cast<WakeEvent*>(e)->Window)
            DeliverPosted(w);
        return true;
    }
};

LRESULT InvokeHandler(const std::shared_ptr<MessageHandler>& handler, UINT msg, WPARAM w, LPARAM l)
{
    try {
        return (*handler)(msg, w, l);
    } catch (...) {
        HandleException(std::current_exception());
        return 0;
    }
}

// Completes requests without running them (their window or thread is gone).
void Abandon(std::deque<std::shared_ptr<SentRequest>>& requests, HWND onlyFor)
{
    for (auto it = requests.begin(); it != requests.end();) {
        if (onlyFor == 0 || (*it)->target == onlyFor) {
            (*it)->done = true;
            it = requests.erase(it);
        } else {
            ++it;
        }
    }
}

bool HasSentFor(Registry& r, QThread* thread)
{
    const auto it = r.inboxes.find(thread);
    return it != r.inboxes.end() && !it->second.sent.empty();
}

// Handles every message other threads have sent to this thread's windows.
int DeliverSent()
{
    Registry& r = Reg();
    QThread* self = QThread::currentThread();
    int count = 0;
    for (;;) {
        std::shared_ptr<SentRequest> req;
        std::shared_ptr<MessageHandler> handler;
        {
            std::lock_guard guard(r.lock);
            const auto in = r.inboxes.find(self);
            if (in == r.inboxes.end() || in->second.sent.empty())
                break;
            req = in->second.sent.front();
            in->second.sent.pop_front();
            if (req->target != 0) {
                const auto w = r.windows.find(req->target);
                if (w == r.windows.end()) {
                    req->done = true;
                    r.changed.notify_all();
                    continue;
                }
                handler = w->second->handler;
            }
        }
        LRESULT result = 0;
        std::exception_ptr error;
        if (req->call) {
            try {
                (*req->call)();
            } catch (...) {
                error = std::current_exception();
            }
        } else {
            result = InvokeHandler(handler, req->msg, req->wParam, req->lParam);
        }
        ++count;
        std::lock_guard guard(r.lock);
        req->result = result;
        req->error = error;
        req->ran = true;
        req->done = true;
        r.changed.notify_all();
    }
    return count;
}

// Handles the oldest posted message of one window; false when there is none.
bool DeliverPosted(HWND window)
{
    Registry& r = Reg();
    PostedMessage m{};
    std::shared_ptr<MessageHandler> handler;
    {
        std::lock_guard guard(r.lock);
        const auto w = r.windows.find(window);
        if (w == r.windows.end() || w->second->posted.empty() || w->second->owner != QThread::currentThread())
            return false;
        m = w->second->posted.front();
        w->second->posted.pop_front();
        handler = w->second->handler;
    }
    InvokeHandler(handler, m.msg, m.wParam, m.lParam);
    return true;
}

// Waits (the lock held on entry and exit) until the request is done, meanwhile
// handling what other threads send to this thread.
void WaitDone(std::unique_lock<std::mutex>& lock, const std::shared_ptr<SentRequest>& req)
{
    Registry& r = Reg();
    QThread* self = QThread::currentThread();
    while (!req->done) {
        if (HasSentFor(r, self)) {
            lock.unlock();
            DeliverSent();
            lock.lock();
            continue;
        }
        r.changed.wait(lock);
    }
}

// Destroys what a thread still owns when it ends.
void ThreadEnded(QThread* thread)
{
    Registry& r = Reg();
    QObject* receiver = nullptr;
    std::vector<std::shared_ptr<Window>> released;
    {
        std::lock_guard guard(r.lock);
        for (auto it = r.windows.begin(); it != r.windows.end();) {
            if (it->second->owner == thread) {
                released.push_back(it->second);
                it = r.windows.erase(it);
            } else {
                ++it;
            }
        }
        const auto in = r.inboxes.find(thread);
        if (in != r.inboxes.end()) {
            Abandon(in->second.sent, 0);
            receiver = in->second.receiver;
            r.inboxes.erase(in);
        }
        r.changed.notify_all();
    }
    released.clear();
    delete receiver;
}

struct ThreadGuard {
    QThread* thread;
    ~ThreadGuard() { ThreadEnded(thread); }
};
thread_local std::unique_ptr<ThreadGuard> tThreadGuard;

} // namespace

MessageWindow::MessageWindow(MessageHandler handler)
{
    Registry& r = Reg();
    QThread* self = QThread::currentThread();
    if (!tThreadGuard)
        tThreadGuard = std::make_unique<ThreadGuard>(ThreadGuard{self});
    auto window = std::make_shared<Window>();
    window->owner = self;
    window->handler = std::make_shared<MessageHandler>(std::move(handler));
    std::lock_guard guard(r.lock);
    Inbox& inbox = r.inboxes[self];
    if (!inbox.receiver)
        inbox.receiver = new Receiver;
    window->handle = r.next++;
    FHandle = window->handle;
    r.windows.emplace(FHandle, std::move(window));
}

MessageWindow::~MessageWindow()
{
    Registry& r = Reg();
    std::shared_ptr<Window> released;
    {
        std::lock_guard guard(r.lock);
        const auto it = r.windows.find(FHandle);
        if (it == r.windows.end())
            return;
        released = it->second;
        r.windows.erase(it);
        const auto in = r.inboxes.find(released->owner);
        if (in != r.inboxes.end())
            Abandon(in->second.sent, FHandle);
        r.changed.notify_all();
    }
    // The handler (and what it captured) goes here, outside the lock.
}

std::unique_ptr<MessageWindow> AllocateHWnd(MessageHandler handler)
{
    return std::make_unique<MessageWindow>(std::move(handler));
}

bool IsWindow(HWND window)
{
    if (window == 0)
        return false;
    Registry& r = Reg();
    std::lock_guard guard(r.lock);
    return r.windows.count(window) != 0;
}

bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (window == 0)
        return false;
    Registry& r = Reg();
    std::lock_guard guard(r.lock);
    const auto w = r.windows.find(window);
    if (w == r.windows.end())
        return false;
    const auto in = r.inboxes.find(w->second->owner);
    if (in == r.inboxes.end() || !in->second.receiver)
        return false;
    w->second->posted.push_back({msg, wParam, lParam});
    QCoreApplication::postEvent(in->second.receiver, new WakeEvent(window));
    r.changed.notify_all();
    return true;
}

LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (window == 0)
        return 0;
    Registry& r = Reg();
    QThread* self = QThread::currentThread();
    std::unique_lock lock(r.lock);
    const auto w = r.windows.find(window);
    if (w == r.windows.end())
        return 0;
    if (w->second->owner == self) {
        const std::shared_ptr<MessageHandler> handler = w->second->handler;
        lock.unlock();
        return InvokeHandler(handler, msg, wParam, lParam);
    }
    const auto in = r.inboxes.find(w->second->owner);
    if (in == r.inboxes.end() || !in->second.receiver)
        return 0;
    auto req = std::make_shared<SentRequest>();
    req->target = window;
    req->msg = msg;
    req->wParam = wParam;
    req->lParam = lParam;
    in->second.sent.push_back(req);
    QCoreApplication::postEvent(in->second.receiver, new WakeEvent(0));
    r.changed.notify_all();
    WaitDone(lock, req);
    return req->result;
}

LRESULT SendCopyData(HWND window, HWND sender, std::uintptr_t kind, const void* data, std::uint32_t size)
{
    COPYDATASTRUCT cds;
    cds.dwData = kind;
    cds.cbData = size;
    cds.lpData = data;
    return SendMessage(window, WM_COPYDATA, sender, reinterpret_cast<LPARAM>(&cds));
}

int ProcessWindowMessages(HWND window, bool wait)
{
    Registry& r = Reg();
    QThread* self = QThread::currentThread();
    std::size_t pending = 0;
    {
        std::lock_guard guard(r.lock);
        const auto w = r.windows.find(window);
        if (w == r.windows.end() || w->second->owner != self)
            return 0;
        pending = w->second->posted.size();
    }
    int count = DeliverSent();
    // Only what was queued on entry: a handler that posts to its own window
    // must not keep this call from returning.
    for (std::size_t i = 0; i < pending && DeliverPosted(window); ++i)
        ++count;
    if (count > 0 || !wait)
        return count;
    {
        std::unique_lock lock(r.lock);
        r.changed.wait(lock, [&] {
            const auto w = r.windows.find(window);
            return w == r.windows.end() || !w->second->posted.empty() || HasSentFor(r, self);
        });
    }
    count += DeliverSent();
    if (DeliverPosted(window))
        ++count;
    return count;
}

namespace detail {

bool CallOnThread(QThread* thread, const std::function<void()>& call)
{
    if (thread == QThread::currentThread()) {
        call();
        return true;
    }
    Registry& r = Reg();
    std::unique_lock lock(r.lock);
    QCoreApplication* app = QCoreApplication::instance();
    auto in = r.inboxes.find(thread);
    QObject* receiver = in != r.inboxes.end() ? in->second.receiver : nullptr;
    const bool appThread = app && app->thread() == thread;
    if (!receiver && !appThread)
        return false;
    if (in == r.inboxes.end())
        in = r.inboxes.emplace(thread, Inbox{}).first;
    auto req = std::make_shared<SentRequest>();
    req->call = &call;
    in->second.sent.push_back(req);
    if (receiver)
        QCoreApplication::postEvent(receiver, new WakeEvent(0));
    else
        QMetaObject::invokeMethod(app, [] { DeliverSent(); }, Qt::QueuedConnection);
    r.changed.notify_all();
    WaitDone(lock, req);
    lock.unlock();
    if (req->error)
        std::rethrow_exception(req->error);
    return req->ran;
}

} // namespace detail

} // namespace kvx
