// The program's module: what the executable and a launcher call.
#include "app/program_main.h"
#include "gui/gui_part.h"

#include <kovara/kvx_abi.h>

// Runs the program with its command line; returns the exit status.
KVX_EXPORT int KvxRunEFatCari(int argc, char** argv)
{
    try {
        // A run with windows gets the widget application of the GUI part.
        kvx::InstallWidgetApplicationFactory();
        return kvx::RunProgram(argc, argv);
    } catch (...) {
        // Nothing may leave the module; RunProgram reports its own failures.
        return kvx::ecFailed;
    }
}
