// The dialogs of report drafts: the user-defined columns wizard (key page
// and result page), the web report schedule dialog and its folder picker,
// each in the common texts it takes by Tag.
#include "reporting/drafts/rapor_taslak_engine.h"
#include "reporting/drafts/user_defined_columns_wizard.h"
#include "reporting/drafts/web_quillet_dialogs.h"

#include "common/catalog_texts.h"
#include "common/modal_window.h"
#include "common/screenshot.h"
#include "dialog_session.h"
#include "core/basis_class.h"
#include "forms/input_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::reporting;

namespace {

QString Common(int Number) { return kvxtest::CatalogText(255, Number); }

std::unique_ptr<TUserDefinedReportFieldsManager> SampleManager()
{
    auto m = std::make_unique<TUserDefinedReportFieldsManager>();
    m->SetQueryText(QStringLiteral("SELECT B.BAKIYE, B.RISK FROM TBLANAHTARSAHALAR A\n"
                                   "LEFT OUTER JOIN TBLCASABIT B ON (B.CARI_KOD=A.#ANAHTAR1)"));
    auto k1 = std::make_unique<TUserDefinedKeyField>();
    k1->SetId(1);
    k1->SetColumnUsedQuery(1);
    k1->SetValuationType(TValuationType::vCellValue);
    auto k2 = std::make_unique<TUserDefinedKeyField>();
    k2->SetId(2);
    k2->SetColumnUsedQuery(1);
    k2->SetValuationType(TValuationType::vUpForward);
    k2->SetSearchValue(QStringLiteral("Grup"));
    k2->SetReturnValueColumn(2);
    m->UserDefinedKeyFieldList().push_back(std::move(k1));
    m->UserDefinedKeyFieldList().push_back(std::move(k2));
    for (const char* name : {"BAKIYE", "RISK"}) {
        auto f = std::make_unique<TResultField>();
        f->SetId(int(m->ResultFields().size()));
        f->SetFieldName(QString::fromLatin1(name));
        f->SetCaption(QString::fromLatin1(name).toLower());
        m->ResultFields().push_back(std::move(f));
    }
    return m;
}

} // namespace

TEST(ReportDraftsScreenshot, UserDefinedColumnsWizard)
{
    const kvxtest::TDialogSession session;
    auto m = SampleManager();
    TfrmRaporUserDefinedColumnsWizard wizard(*m);
    EXPECT_EQ(wizard.cxGridAnahtar->rowCount(), 2);
    kvxtest::SaveScreenshot(wizard, QStringLiteral("user_columns_wizard_keys"));
    EXPECT_EQ(wizard.windowTitle(), Common(7206));
    EXPECT_EQ(wizard.lblSorgudaKulKol->text(), Common(7181));
    EXPECT_EQ(wizard.cxGridAnahtar->horizontalHeaderItem(0)->text(), Common(7181));
    kvxtest::ExpectControlsShownWhole(wizard, {QStringLiteral("cbSorgudaKulKol"), QStringLiteral("cbDegerTip"),
                                               QStringLiteral("cxGridAnahtar"), QStringLiteral("btnBack"),
                                               QStringLiteral("btnNext")});
    wizard.PageControl->setCurrentIndex(1);
    kvxtest::SaveScreenshot(wizard, QStringLiteral("user_columns_wizard_query"));
    EXPECT_TRUE(wizard.MemoSQL->toPlainText().contains(QStringLiteral("TBLANAHTARSAHALAR A")));
    // The sample query joins the key column by the name it has on this database.
    const auto* sample = wizard.findChild<QLabel*>(QStringLiteral("StaticText1"));
    ASSERT_NE(sample, nullptr);
    EXPECT_TRUE(sample->text().endsWith(
        QStringLiteral("B ON (B.CARI_KOD = A.%1ANAHTAR1)").arg(TUserDefinedReportFieldsManager::ColumnPrefix())))
        << sample->text().toStdString();
    kvxtest::ExpectControlsShownWhole(wizard, {QStringLiteral("MemoSQL"), QStringLiteral("StaticText1")});
    wizard.PageControl->setCurrentIndex(2);
    wizard.cxGridCol->setCurrentCell(0, 0);
    EXPECT_EQ(wizard.edSorguSaha->text(), QStringLiteral("BAKIYE"));
    EXPECT_EQ(wizard.PageControl->tabText(2), Common(7186));
    EXPECT_EQ(wizard.chkBasimRule->text(), Common(7193));
    kvxtest::SaveScreenshot(wizard, QStringLiteral("user_columns_wizard_results"));
    kvxtest::ExpectControlsShownWhole(wizard, {QStringLiteral("edSorguSaha"), QStringLiteral("edColCaption"),
                                               QStringLiteral("cbKdsType"), QStringLiteral("GrpBasimRule"),
                                               QStringLiteral("cxGridCol"), QStringLiteral("btnNext")});
    EXPECT_FALSE(wizard.btnBack->isVisible());
}

TEST(ReportDraftsScreenshot, WebReportScheduleAndFolderPicker)
{
    const kvxtest::TDialogSession session;
    TWebQuilletClient client(QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("AYSE"), QString(),
                             QStringLiteral("TRTR"), QStringLiteral("DEMO"), QString());
    TWebQuilletReportObject report;
    report.FName = QStringLiteral("Aylık satış özeti");
    TRaporTaslakBilgi draft(TRaporTaslakTipi::rttModulRaporlari);
    draft.RapForDataAciklama = QStringLiteral("Satış raporu taslağı");
    TWebQuiletScheduleForm form(client, report, draft);
    form.cbSiklik->setCurrentIndex(1);
    form.SetSelectedWeekDays({1, 3, 5});
    form.SetFolder(6, QStringLiteral("Satış / Aylık"));
    kvxtest::SaveScreenshot(form, QStringLiteral("web_report_schedule"));
    kvxtest::ExpectControlsShownWhole(form, {QStringLiteral("edAciklama"), QStringLiteral("edWebRaporAdi"),
                                             QStringLiteral("edKlasor"), QStringLiteral("cbSiklik"),
                                             QStringLiteral("btnGunler"), QStringLiteral("edBaslangic"),
                                             QStringLiteral("btnKaydet"), QStringLiteral("btnIptal")});
    EXPECT_FALSE(form.pnlGunluk->isVisible());
    EXPECT_EQ(form.windowTitle(), Common(7004));
    EXPECT_EQ(form.lblKlasor->text(), Common(7002));
    EXPECT_EQ(form.btnIptal->text(), Common(1313));

    // Saving: the weekly schedule with its days, then the repeat schedule
    // with an empty interval.
    ASSERT_TRUE(form.SaveToReportObject());
    EXPECT_EQ(report.FFolderId, 6);
    EXPECT_EQ(report.FScheduledTasks.at(0)->FSelectedDays, (std::vector<std::int32_t>{1, 3, 5}));
    form.cbSiklik->setCurrentIndex(0);
    form.cbGunluk->setCurrentIndex(1);
    ASSERT_TRUE(form.SaveToReportObject());
    EXPECT_EQ(report.FScheduledTasks.at(0)->FSelectedDays, (std::vector<std::int32_t>{5, 6, 7}));
    form.cbSiklik->setCurrentIndex(3);
    form.edTekrar->clear();
    ASSERT_TRUE(form.SaveToReportObject());
    EXPECT_EQ(report.FScheduledTasks.size(), 1u);
    EXPECT_EQ(report.FScheduledTasks.at(0)->FRecurringInterval, 1);
    TWebQuilletReportObject fresh;
    TWebQuiletScheduleForm monthly(client, fresh, draft);
    monthly.cbSiklik->setCurrentIndex(2);
    EXPECT_FALSE(monthly.SaveToReportObject()) << "no month picked";

    TfrmQuilletFolder picker{TfrmQuilletFolder::TAlterCreate{}};
    EXPECT_FALSE(picker.CanDoSaveFormLayout());
    picker.SetFolders({{5, 1, 0, QStringLiteral("Aylık")}, {1, -1, 2, QStringLiteral("Satış")},
                       {7, -1, 0, QStringLiteral("Finans")}});
    picker.SelectFolder(5);
    kvxtest::SaveScreenshot(picker, QStringLiteral("web_report_folders"));
    kvxtest::ExpectControlsShownWhole(picker, {QStringLiteral("tlFolders"), QStringLiteral("btnSelect"),
                                               QStringLiteral("btnCancel"), QStringLiteral("btnNew")});
    EXPECT_EQ(picker.Tree()->topLevelItemCount(), 2) << "a parent listed after its child still holds it";
    EXPECT_EQ(picker.windowTitle(), Common(7007));
    EXPECT_EQ(picker.findChild<QPushButton*>(QStringLiteral("btnSelect"))->text(), Common(3867));
    std::vector<std::pair<int, QString>> added;
    picker.OnAddFolder = [&](TfrmQuilletFolder*, std::int32_t parent, const QString& name) { added.emplace_back(parent, name); };
    picker.AddFolderNamed(QStringLiteral("Yeni"));
    picker.Tree()->setCurrentItem(nullptr);
    picker.AddFolderNamed(QStringLiteral("Kök"));
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].first, 5);
    EXPECT_EQ(added[1].first, -1);
    // "New" asks in the framework's input box, captioned by common text
    // 7002; a cancelled box adds nothing.
    for (const bool confirm : {true, false})
        kvxtest::WorkModalWindow([&] { picker.findChild<QPushButton*>(QStringLiteral("btnNew"))->click(); },
                                 [&](QWidget& w) {
                                     auto* box = qobject_cast<TfrmInputBox*>(&w);
                                     ASSERT_NE(box, nullptr);
                                     EXPECT_EQ(box->Caption(), Common(7002));
                                     box->edtString->setText(QStringLiteral("Arşiv"));
                                     (confirm ? box->btnTamam : box->btnIptal)->click();
                                 });
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[2].second, QStringLiteral("Arşiv"));
    picker.SelectFolder(5);
    picker.SelectCurrent();
    EXPECT_EQ(picker.SelectedFolderId, 5);
    EXPECT_EQ(picker.SelectedForlder, QStringLiteral("Aylık"));
}
