#include "help_address.h"

#include "exception_dialog.h"
#include "ui_dialogs.h"

#include "platform/exception.h"
#include "platform/registry.h"

#include <QDesktopServices>
#include <QUrl>

namespace kvx::ui {

QString HelpAddress(int ModuleNo, int ProgramNo)
{
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (!reg.OpenKeyReadOnly(QStringLiteral("Software\\Kovara\\9.0")))
        return {};
    QString address = reg.ReadString(QStringLiteral("YardimAdresi")).trimmed();
    address.replace(QStringLiteral("{MODUL}"), QString::number(ModuleNo));
    address.replace(QStringLiteral("{PROGRAM}"), QString::number(ProgramNo));
    return address;
}

void ShowHelp(int ModuleNo, int ProgramNo)
{
    RequireGuiThread();
    const QString address = HelpAddress(ModuleNo, ProgramNo);
    if (address.isEmpty()) {
        ShowFrameworkMessage(UiWord("Bu kurulumda yardım adresi tanımlanmamış; sistem yöneticinize başvurun.",
                                    "No help address is set up in this installation; ask your system administrator."),
                             64);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromUserInput(address)))
        throw Exception(UiWord("Yardım açılamadı: %1", "The help could not be opened: %1").arg(address));
}

} // namespace kvx::ui
