#pragma once
// The windows of the user-interface library. Each is modal and shown on the
// calling thread, which must be the widget application's GUI thread
// (RequireGuiThread).
#include "platform/messages.h"

#include <QString>

#include <functional>

namespace kvx::ui {

// Exception unless the calling thread is the GUI thread of a running widget
// application.
void RequireGuiThread();

// The message box's buttons, icon and default button for a type code of the
// framework: 1 a yes/no question (no is the default, so that Enter or closing
// the box never confirms by accident), 2 an error, 32, 64 and 100 information,
// any other code a plain box.
UINT BoxFlagsOf(int TypeCode);

// The framework's message box; returns the answer (6 yes, 7 no, 1 OK).
int ShowFrameworkMessage(const QString& Text, int TypeCode);

// The exception dialog (exception_dialog.h).
void ShowExceptionDialog(const QString& ClassName, const QString& Message, int HelpContext);

// The current record's audit details, as the framework wrote them.
void ShowRecordDetails(const QString& Details);

// The right-request dialog (right_request_dialog.h); on "send" Record gets
// the user's note and writes the request, and the user is told it was sent.
// False when the user dropped the request. What Record raises passes on.
bool AskForRight(int ModuleNo, int ProgramNo, const std::function<void(const QString& Note)>& Record);

} // namespace kvx::ui
