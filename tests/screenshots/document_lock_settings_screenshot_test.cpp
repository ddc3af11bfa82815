// The lock settings of a record: open to the selected users, two of them
// authorised.
#include "controls/document_lock_settings.h"

#include "automation/automation_test_env.h"

#include "common/screenshot.h"

using namespace kvx;
using namespace kvx::test;

namespace {

class TDocumentScreen : public TBasisKvxForm {
public:
    TDocumentScreen() : TBasisKvxForm(nullptr, 3, 7) { SetCaption(QStringLiteral("Satış Faturası")); }
    QStringList GetLogKeyData() override { return {QStringLiteral("F-1")}; }
};

using DocumentLockScreenshot = CompanyDatabaseTest<TBranchSession>;

} // namespace

TEST_F(DocumentLockScreenshot, SelectedUsers)
{
    Env.Session->SetKovara_Modul(3);
    Env.Session->SetKovara_Program(7);
    for (const auto& [no, name, full] : std::initializer_list<std::tuple<int, const char*, const char*>>{
             {5, "ali", "Ali Veli"}, {6, "zeki", "Zeki Er"}, {7, "ece", "Ece Yıldız"}}) {
        Exec(QStringLiteral("INSERT INTO KULLANP (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ADMINMI) VALUES (%1, 1, '%2', 'E')")
                 .arg(no)
                 .arg(QString::fromUtf8(name)));
        Exec(QStringLiteral("INSERT INTO REHKULLANP (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ISIM_SOYAD, GRUP_KODU, GRUP_ISIM) "
                            "VALUES (%1, 1, '%2', '%3', 'G1', 'Muhasebe')")
                 .arg(no)
                 .arg(QString::fromUtf8(name), QString::fromUtf8(full)));
    }
    std::unique_ptr<TDocumentScreen> screen(TBasisKvxForm::CreateForm<TDocumentScreen>());
    {
        TBelgeKilitlemeAyarlarEngine engine(QStringLiteral("F-1"), 3, 7, true);
        engine.KilitDurumu = TBelgeKilitDurumu::bkdSeciliKullanicilaraAcik;
        engine.PrepareKullaniciSecimList({QStringLiteral("zeki")});
        engine.LockOrUnLockData();
    }
    std::unique_ptr<TFrmBelgeKilitlemeAyarlari> form(TFrmBelgeKilitlemeAyarlari::AlterCreate(screen.get(), 7, 3));
    form->SetCanDoSaveFormLayout(false);
    EXPECT_EQ(form->Engine().KilitDurumu, TBelgeKilitDurumu::bkdSeciliKullanicilaraAcik);
    EXPECT_TRUE(form->cxgrdBelgeKilitlemeAyarlari->isEnabled());
    kvxtest::SaveScreenshot(*form, QStringLiteral("document_lock_settings"));
    kvxtest::ExpectControlsShownWhole(*form, {"rgKilitDurumu", "rgKilitlenecekIslemler", "cxgrdBelgeKilitlemeAyarlari",
                                              "btnOk", "btnIptal"});
}
