#include "platform/gui_thread.h"

#include "platform/app_exception_hook.h"
#include "platform/messages.h"

#include <QCoreApplication>
#include <QThread>

namespace kvx {

bool IsGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

bool RunOnGuiThread(const std::function<void()>& call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() == QThread::currentThread()) {
        call();
        return true;
    }
    return detail::CallOnThread(app->thread(), call);
}

void PostToGuiThread(std::function<void()> call)
{
    auto guarded = [call = std::move(call)] {
        try {
            call();
        } catch (...) {
            HandleException(std::current_exception());
        }
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        guarded();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(guarded), Qt::QueuedConnection);
}

} // namespace kvx
