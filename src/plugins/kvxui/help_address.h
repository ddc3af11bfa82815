#pragma once
// The help of a screen, opened by the desktop (its browser, or whatever it
// opens the address with).
//
// The address is an installation setting: machine hive, key
// "Software\Kovara\9.0", value "YardimAdresi", in which "{MODUL}" and
// "{PROGRAM}" stand for the screen's module and program numbers (-1 when no
// screen of the framework is in front), e.g.
// "https://yardim.example/kovara?modul={MODUL}&program={PROGRAM}" or a local
// "file:///opt/kovara/yardim/{MODUL}_{PROGRAM}.html".
#include <QString>

namespace kvx::ui {

// The address for the screen; empty when the installation sets none.
QString HelpAddress(int ModuleNo, int ProgramNo);

// Opens HelpAddress on the GUI thread. Without an address the user is told
// that none is set up; an address the desktop cannot open raises
// kvx::Exception naming it.
void ShowHelp(int ModuleNo, int ProgramNo);

} // namespace kvx::ui
