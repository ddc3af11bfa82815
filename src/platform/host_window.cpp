#include "platform/host_window.h"

#include <mutex>

namespace kvx {

namespace {

struct HostState {
    std::mutex lock;
    std::shared_ptr<IHostWindow> host;
    std::unique_ptr<MessageWindow> window;
};

HostState& State()
{
    static HostState s;
    return s;
}

} // namespace

void InstallHostWindowForTests(std::shared_ptr<IHostWindow> host)
{
    std::unique_ptr<MessageWindow> window;
    if (host) {
        window = AllocateHWnd([host](UINT msg, WPARAM w, LPARAM l) { return host->HandleMessage(msg, w, l); });
    }
    HostState& s = State();
    {
        std::lock_guard guard(s.lock);
        std::swap(s.window, window);
        s.host = std::move(host);
    }
    // The previous window is destroyed here, outside the lock.
}

HWND HostWindowHandle()
{
    HostState& s = State();
    std::lock_guard guard(s.lock);
    return s.window ? s.window->Handle() : 0;
}

std::shared_ptr<IHostWindow> HostWindow()
{
    HostState& s = State();
    std::lock_guard guard(s.lock);
    if (s.host)
        return s.host;
    static const std::shared_ptr<IHostWindow> null = std::make_shared<NullHostWindow>();
    return null;
}

} // namespace kvx
