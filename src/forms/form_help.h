#pragma once
// The help of the screen in front (the answer to a help request: F1 that no
// control used). The family's user-interface library shows the help page of
// a module and program.
#include <kovara/kvx_ui_dll.h>

namespace kvx {

// Only with a session. The active window's help: a base form's own module
// and program (on the VELQOR line the ones its form data names under
// "VELQORMdlNo" and "VELQORPrgNo", which must be there), any other window
// with -1 and -1, and without an active window no form and -1, -1. Failures
// of the library come back as it reported them.
void ShowFormHelp(const kvx_help_info& HelpInfo);

} // namespace kvx
