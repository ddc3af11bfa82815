#pragma once
// The desktop look's rules for the grids of a form. The base form runs them
// for each grid when it shows under the desktop look (its class-table rules
// of the desktop look); InstallKovaraControls installs them as the form
// hook ApplyGridDesktopRules.
//
// - the component grid ("TKovaraCxGrid"): its filter compares without regard
//   to case (the grids' filters always do);
// - the string grids over the component grid ("TStrGrid2", "TKovaraGrid2"):
//   the grey skin; every column in the default font, its title upper-cased
//   when the form forces upper case, followed by three blanks, and at least
//   as wide as the form asks for that title (GetColWithForDeskTop);
// - any classic string grid (TStrGrid and descendants): its best fit.
// Other classes are left alone.
#include <QString>

class QObject;

namespace kvx {

class TBasisKvxForm;

void ApplyGridDesktopRules(QObject* Control, const QString& ClassName, TBasisKvxForm& Form);

} // namespace kvx
