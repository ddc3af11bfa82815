// The visualisation editor with one attached visual, on its visuals tab.
#include "reporting/dashboard_test_env.h"

#include "common/screenshot.h"
#include "controls/kovara_grid2.h"
#include "reporting/dashboard/data_vis_form.h"

#include <QLineEdit>
#include <QTabWidget>

#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;

TEST_F(DashboardTest, DataVisFormWithOneAttachedVisual)
{
    Env.Session->SetAdminMi(true);
    const int visual = AddVisual(VisualDef{5, QStringLiteral("Satış tablosu")}, AddSalesSource());
    Exec(QStringLiteral("INSERT INTO FORMGORSEL (FORMNAME, GORSELID, ISLETME_KODU, SUBE_KODU) "
                        "VALUES ('frmCariKart', %1, -1, -1)")
             .arg(visual));
    QObject screen;
    screen.setObjectName(QStringLiteral("frmCariKart"));
    std::unique_ptr<TfrmDataVis> form(
        TfrmDataVis::FormYarat(&screen, {QStringLiteral("edtCari|ABC")}, 0, 0));
    form->show();
    // The grid fetches on its own thread: wait for the row, however slow the run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->grdMain->RowCount() > 0; }, 20000))
        << "the attached visual's row never came";
    kvxtest::ExpectControlsShownWhole(*form, {QStringLiteral("btnNew"), QStringLiteral("btnDel"),
                                              QStringLiteral("btnPost"), QStringLiteral("edtGorsel"),
                                              QStringLiteral("RehberBtn1"), QStringLiteral("edtGorselAdi"),
                                              QStringLiteral("SubeIsl"), QStringLiteral("grdMain")});
    kvxtest::SaveScreenshot(*form, QStringLiteral("data_vis_form"));
    // The attached visual's code and name are looked up for its row.
    ASSERT_EQ(form->grdMain->RowCount(), 1);
    EXPECT_EQ(form->grdMain->Cells(4, 0), QStringLiteral("Satış tablosu"));
}
