#include "gui/kvx_application.h"

#include "gui/exception_engine_gui.h"
#include "platform/app_exception_hook.h"

namespace kvx {

KvxApplication::KvxApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    InstallExpEngine(*this);
}

bool KvxApplication::notify(QObject* receiver, QEvent* event)
{
    return NotifyGuarded([&] { return QApplication::notify(receiver, event); }, receiver);
}

} // namespace kvx
