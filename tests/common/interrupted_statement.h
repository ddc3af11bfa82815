#pragma once
// Runs a statement while another thread keeps interrupting its connection,
// as a grid closed during its query does; the interrupting thread is joined
// before this returns, whatever the statement did.
#include "platform/dbclient.h"

#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kvxtest {

inline void RunWhileInterrupted(kvx::TDBConnection& Connection, const std::function<void()>& Statement)
{
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done) {
            Connection.Interrupt();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto join = qScopeGuard([&] {
        done = true;
        interrupter.join();
    });
    Statement();
}

} // namespace kvxtest
