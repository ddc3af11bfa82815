// The program's module: what the executable and a launcher call.
#include "app/program_main.h"
#include "app_window/desktop_theme.h"
#include "app_window/efatcari_form.h"
#include "automation/query/workplace_workflow_services.h"
#include "automation/registry/grid_layout_registry.h"
#include "controls/controls_install.h"
#include "controls/link_form_selection.h"
#include "controls/sibling_dll_callers.h"
#include "controls/web_browser.h"
#include "gui/gui_part.h"
#include "services/email.h"

#include <QApplication>

#include <kovara/kvx_abi.h>

namespace {

// Loaded by a launcher that runs its own widget application, the module
// gives its windows the family's look through the library notification; run
// as the program, the look comes once the session knows its root folder.
const bool gLookOnLoad = [] {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        kvx::InitializeDesktopTheme(true);
    return true;
}();

} // namespace

// Runs the program with its command line; returns the exit status.
KVX_EXPORT int KvxRunEFatCari(int argc, char** argv)
{
    try {
        // A run with windows gets the widget application of the GUI part.
        kvx::InstallWidgetApplicationFactory();
        kvx::SetDesktopThemeRunner([] { kvx::InitializeDesktopTheme(false); });
        kvx::SetUpdateWindowRunner(&kvx::ShowUpdateWindow);
        kvx::InstallGridLayoutRegistry();
        kvx::InstallKovaraControls();
        kvx::InstallSiblingDllCallers();
        kvx::InstallLinkFormSelection();
        kvx::InstallWorkplaceWorkflowServices();
        kvx::RegisterWebBrowserSchemes();  // before the application object exists
        const int status = kvx::RunProgram(argc, argv);
        kvx::ShowEMailResults();
        return status;
    } catch (...) {
        // Nothing may leave the module; RunProgram reports its own failures.
        return kvx::ecFailed;
    }
}
