#include "controls/grid_desktop_rules.h"

#include "controls/kovara_look.h"
#include "controls/str_grid.h"
#include "controls/str_grid2.h"
#include "forms/basis_kvx_form.h"
#include "forms/form_components.h"
#include "forms/form_defaults.h"

#include <QLocale>

namespace kvx {

namespace {

void ApplyStringGrid2Rules(TStrGrid2& Grid, TBasisKvxForm& Form)
{
    Grid.SetSkin(QString::fromLatin1(GreySkinName));
    const QString font = FormDefaults().DefaultFontName;
    for (int i = 0; i < Grid.StrColumns().Count(); ++i) {
        TStrColumn2& column = Grid.StrColumns().Items(i);
        column.Font().setFamily(font);
        QString title = column.Title();
        if (Form.ForceToUpperCase())
            title = QLocale().toUpper(title);
        title += QStringLiteral("   ");
        column.SetTitle(title);
        column.SetWidth(static_cast<std::int16_t>(Form.GetColWithForDeskTop(title, column.Width())));
    }
    Grid.SetColumnFontFamily(font);
}

} // namespace

void ApplyGridDesktopRules(QObject* Control, const QString& ClassName, TBasisKvxForm& Form)
{
    if (ClassName == QLatin1String("TKovaraCxGrid"))
        return;   // its filter compares without regard to case already
    if (ClassName == QLatin1String("TStrGrid2") || ClassName == QLatin1String("TKovaraGrid2")) {
        if (auto* grid = qobject_cast<TStrGrid2*>(Control))
            ApplyStringGrid2Rules(*grid, Form);
        return;
    }
    if (auto* grid = qobject_cast<TStrGrid*>(Control); grid && InheritsFromClassOf(Control, QStringLiteral("TStrGrid")))
        grid->ApplyBestFit();
}

} // namespace kvx
