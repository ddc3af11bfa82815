#include "gui/kvx_application.h"

#include "platform/app_exception_hook.h"

namespace kvx {

KvxApplication::KvxApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KvxApplication::notify(QObject* receiver, QEvent* event)
{
    return NotifyGuarded([&] { return QApplication::notify(receiver, event); });
}

} // namespace kvx
