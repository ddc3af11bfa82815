#include "ui_dialogs.h"

#include "exception_dialog.h"
#include "right_request_dialog.h"
#include "gui/message_box_widget.h"
#include "platform/exception.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QThread>

namespace kvx::ui {

void RequireGuiThread()
{
    const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        throw Exception(QStringLiteral("The user-interface library shows windows only in a widget application"));
    if (QThread::currentThread() != app->thread())
        throw Exception(QStringLiteral("The user-interface library shows windows only on the application's GUI thread"));
}

UINT BoxFlagsOf(int TypeCode)
{
    switch (TypeCode) {
    case 1: return MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
    case 2: return MB_OK | MB_ICONERROR;
    case 32:
    case 64:
    case 100: return MB_OK | MB_ICONINFORMATION;
    default: return MB_OK;
    }
}

int ShowFrameworkMessage(const QString& Text, int TypeCode)
{
    RequireGuiThread();
    return ShowMessageBoxWidget(Displayed(Text), QString(), BoxFlagsOf(TypeCode));
}

void ShowExceptionDialog(const QString& ClassName, const QString& Message, int HelpContext)
{
    RequireGuiThread();
    TExceptionDialog dialog(ClassName, Message, HelpContext);
    dialog.exec();
}

bool AskForRight(int ModuleNo, int ProgramNo, const std::function<void(const QString& Note)>& Record)
{
    RequireGuiThread();
    TRightRequestDialog dialog(ModuleNo, ProgramNo, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Record(dialog.Note());
    ShowMessageBoxWidget(UiWord("Yetki talebiniz iletildi.", "Your request has been sent."), QString(),
                         MB_OK | MB_ICONINFORMATION);
    return true;
}

void ShowRecordDetails(const QString& Details)
{
    RequireGuiThread();
    ShowMessageBoxWidget(Displayed(Details), UiWord("Kayıt Ayrıntıları", "Record details"), MB_OK | MB_ICONINFORMATION);
}

} // namespace kvx::ui
