// The link wizard's record step: the pick list of our lookup library
// (<build>/Ortak/VujoDB.DLL) over the picked screen's table, with the
// caption and column headers the screen's lookup definition names.
#include "forms/link_wizard.h"

#include "app/program_startup.h"

#include "common/catalog_texts.h"
#include "common/modal_window.h"
#include "common/screenshot.h"
#include "core/support_dll_test_env.h"
#include "core/thread_contexts.h"
#include "database/business_area_test_env.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QLineEdit>
#include <QTableView>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;

namespace {

class LinkWizardScreenshot : public BusinessAreaTestBase {
protected:
    void SetUp() override
    {
        Inst.Put(QStringLiteral(KVX_BINARY_DIR "/Ortak/VujoDB.DLL"), Inst.Ortak(), QStringLiteral("VujoDB.DLL"));
        // The library reads its rows through the program's query object.
        InstallProgramServices();
        SetCurrentSLGlobal(ISLGlobalPtr(new kvxtest::TCatalogHost));
        PreviousSelector = SetLinkFormSelector([](TKvxLinkInfo& Info) {
            Info = {QStringLiteral("Cari Hesap Kartı"), ActCasabit};
        });
        S().SetTblWhrFNValue(1);
        Exec(QStringLiteral("CREATE TABLE CASABIT (CARI_KOD VARCHAR(35), CARI_ISIM VARCHAR(100), "
                            "SUBE_KODU SMALLINT, ISLETME_KODU SMALLINT)"));
        for (const char* row : {"'120.01', 'Anadolu Gıda A.Ş.'", "'120.02', 'Boğaziçi Lojistik Ltd. Şti.'",
                                "'120.03', 'Çukurova Tekstil'", "'120.04', 'İzmir Kırtasiye Pazarlama'"})
            Exec(QStringLiteral("INSERT INTO CASABIT VALUES (%1, 1, 1)").arg(QString::fromUtf8(row)));
    }
    void TearDown() override
    {
        SetLinkFormSelector(PreviousSelector);
        UninstallProgramServices();
        SetCurrentSLGlobal(nullptr);
        UnloadAllSupportDlls();
    }

    TLinkFormSelector PreviousSelector;
};

} // namespace

TEST_F(LinkWizardScreenshot, TheRecordStepListsThePickedScreensRecords)
{
    QStringList headers;
    std::unique_ptr<TKvxFormLink> link;
    const bool shown = kvxtest::WorkModalWindow([&] { link = TKvxFormlinkFactory::ShowLinkWizard(); },
                                                [&](QWidget& window) {
        auto* rows = window.findChild<QTableView*>(QStringLiteral("grdRows"));
        ASSERT_NE(rows, nullptr);
        const QAbstractItemModel* model = rows->model();
        for (int c = 0; c < model->columnCount(); ++c)
            headers << model->headerData(c, Qt::Horizontal).toString();
        rows->setCurrentIndex(model->index(1, 0));
        kvxtest::SaveScreenshot(window, QStringLiteral("link_wizard_lookup"));
        kvxtest::ExpectControlsShownWhole(window, {QStringLiteral("edtSearch"), QStringLiteral("grdRows"),
                                                   QStringLiteral("btnOk"), QStringLiteral("btnCancel")});
        EXPECT_EQ(window.windowTitle(), kvxtest::CatalogText(5, 306));
        EXPECT_EQ(model->rowCount(), 4) << "restriction: " << S().WhereXValue().toStdString();
        window.findChild<QAbstractButton*>(QStringLiteral("btnOk"))->click();
    });
    ASSERT_TRUE(shown) << "no pick list came up";
    EXPECT_EQ(headers, (QStringList{kvxtest::CatalogText(5, 305), kvxtest::CatalogText(5, 307)}));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->Description, QStringLiteral("120.02 - Cari Hesap Kartı"));
}
