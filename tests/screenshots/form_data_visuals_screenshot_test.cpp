// The selection grid in which a user picks which of a screen's data visuals
// to see.
#include "reporting/dashboard_test_env.h"

#include "automation/registry/grid_layout_registry.h"
#include "common/screenshot.h"
#include "controls/grid_layout_store.h"
#include "controls/kvx_grid_box.h"
#include "forms/kvx_form.h"
#include "reporting/dashboard/form_data_visuals.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;

TEST_F(DashboardTest, FormDataVisualsSelectionGrid)
{
    InstallGridLayoutRegistry();
    const int source = AddSalesSource(true);
    for (const char* title : {"Bölge cirosu", "Ciro ve hedef"}) {
        Exec(QStringLiteral("INSERT INTO FORMGORSEL (FORMNAME, GORSELID, ISLETME_KODU, SUBE_KODU) "
                            "VALUES ('frmCariKart', %1, 1, 1)")
                 .arg(AddVisual(VisualDef{5, QString::fromUtf8(title)}, source)));
    }
    std::unique_ptr<TKvxForm> screen(TBasisKvxForm::CreateForm<TKvxForm>(nullptr, 0, 0));
    screen->setObjectName(QStringLiteral("frmCariKart"));
    bool shown = false;
    TFormDataVisualsUi ui;
    ui.ShowMessage = [](const QString&, int) { return 7; };   // the existing visuals
    ui.ChooseVisuals = [&](TKvxGridBoxParams& Params) {
        std::unique_ptr<TfrmKvxGridBox> form(TBasisKvxForm::CreateForm<TfrmKvxGridBox>(&Params));
        form->LoadInitialRows();
        form->show();
        kvxtest::SaveScreenshot(*form, QStringLiteral("form_data_visuals_selection"));
        kvxtest::ExpectControlsShownWhole(*form, {QStringLiteral("Grd"), QStringLiteral("btnTumunuSec"),
                                                  QStringLiteral("btnTumunuKaldir"), QStringLiteral("btnTamam"),
                                                  QStringLiteral("btnVazgec")});
        EXPECT_EQ(form->Grid()->RowCount(), 2);
        shown = true;
    };
    ui.ShowVisuals = [](TBasisKvxForm&, std::unique_ptr<TFilterDict>) {};
    const auto restore = qScopeGuard([old = SetFormDataVisualsUiForTests(ui)] {
        SetFormDataVisualsUiForTests(old);
        SetGridLayoutStoreFactory({});
    });
    ShowFormDataVisuals(*screen);
    EXPECT_TRUE(shown);
}
