// The visualisation editor with one attached visual, on its visuals tab and
// on the tab of that visual's restrictions.
#include "reporting/dashboard_test_env.h"

#include "common/screenshot.h"
#include "controls/kovara_grid2.h"
#include "controls/kvx_combo_box.h"
#include "reporting/dashboard/data_vis_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>

#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;

TEST_F(DashboardTest, DataVisFormWithOneAttachedVisual)
{
    Env.Session->SetAdminMi(true);
    const int visual = AddVisual(VisualDef{5, QStringLiteral("Satış tablosu")}, AddSalesSource(true));
    Exec(QStringLiteral("INSERT INTO TBLISLETMELER (ISLETME_KODU, ADI) VALUES (1, 'Örnek Ticaret A.Ş.')"));
    Exec(QStringLiteral("INSERT INTO TBLSUBELER (SUBE_KODU, ISLETME_KODU, UNVAN) VALUES (1, 1, 'Merkez Şube')"));
    Exec(QStringLiteral("INSERT INTO FORMGORSEL (FORMNAME, GORSELID, ISLETME_KODU, SUBE_KODU) "
                        "VALUES ('frmCariKart', %1, 1, 1)")
             .arg(visual));
    Exec(QStringLiteral("INSERT INTO FORMGORSELKISIT (FORMGORSELID, SAHA, OPERATOR, KAYNAK, KISITDEGERI) "
                        "VALUES (%1, 'Bölge', 'EQ', 0, 'edtCari')")
             .arg(LastId(QStringLiteral("FORMGORSEL"))));
    // The screen's field, named for the user by its label.
    QWidget screen;
    screen.setObjectName(QStringLiteral("frmCariKart"));
    auto* cari = new QLineEdit(&screen);
    cari->setObjectName(QStringLiteral("edtCari"));
    (new QLabel(QStringLiteral("&Cari Kodu:"), &screen))->setBuddy(cari);
    std::unique_ptr<TfrmDataVis> form(
        TfrmDataVis::FormYarat(&screen, {QStringLiteral("edtCari|ABC")}, 0, 0));
    form->show();
    // The grid fetches on its own thread: wait for the row, however slow the run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->grdMain->RowCount() > 0; }, 20000))
        << "the attached visual's row never came";
    // The first row is current: its code and name are in the edits, the panel
    // names its company and branch, and its restrictions can be edited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->edtGorsel->text().isEmpty(); }, 20000));
    EXPECT_TRUE(form->KisitTabVisible());
    EXPECT_EQ(form->edtGorsel->text(), QStringLiteral("G"));
    EXPECT_EQ(form->edtGorselAdi->text(), QStringLiteral("Satış tablosu"));
    const QStringList names = {
        form->findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^IsletmeAck"))).value(0)->text(),
        form->findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^SubeAck"))).value(0)->text()};
    EXPECT_EQ(names, (QStringList{QStringLiteral("Örnek Ticaret A.Ş."), QStringLiteral("Merkez Şube")}));
    kvxtest::ExpectControlsShownWhole(*form, {QStringLiteral("btnNew"), QStringLiteral("btnDel"),
                                              QStringLiteral("btnPost"), QStringLiteral("edtGorsel"),
                                              QStringLiteral("RehberBtn1"), QStringLiteral("edtGorselAdi"),
                                              QStringLiteral("SubeIsl"), QStringLiteral("grdMain")});
    kvxtest::SaveScreenshot(*form, QStringLiteral("data_vis_form"));
    // The attached visual's code and name are looked up for its row.
    ASSERT_EQ(form->grdMain->RowCount(), 1);
    EXPECT_EQ(form->grdMain->Cells(4, 0), QStringLiteral("Satış tablosu"));

    auto* pages = form->findChild<QTabWidget*>(QStringLiteral("pgMain"));
    ASSERT_NE(pages, nullptr);
    pages->setCurrentWidget(form->findChild<QWidget*>(QStringLiteral("tsKisit")));
    auto* restrictions = form->findChild<TKovaraGrid2*>(QStringLiteral("grdKisit"));
    ASSERT_NE(restrictions, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return restrictions->RowCount() > 0; }, 20000))
        << "the visual's restriction never came";
    kvxtest::ExpectControlsShownWhole(*form, {QStringLiteral("cmbSahalar"), QStringLiteral("cmbOperator"),
                                              QStringLiteral("cmbDeger"), QStringLiteral("grdKisit"),
                                              QStringLiteral("btnTest")});
    kvxtest::SaveScreenshot(*form, QStringLiteral("data_vis_form_restrictions"));
    EXPECT_EQ(form->findChild<TKvxComboBox*>(QStringLiteral("cmbDeger"))->currentText(), QStringLiteral("Cari Kodu"));
    EXPECT_EQ(restrictions->Cells(restrictions->ColumnIndexByFieldName(QStringLiteral("KISITDEGERI")) + 1, 0),
              QStringLiteral("Cari Kodu"));
}
