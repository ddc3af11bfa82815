// The business area's company parameters: the parameter row and its sister
// tables, the branch list, the account-code mapping, the VELQOR programs and
// the program parameters of TBLPRGPRM.
#include "business_area_test_env.h"

#include "core/ciphers.h"
#include "core/session_aux_records.h"
#include "core/sql_dialect.h"
#include "core/text_scrambler.h"
#include "database/program_parameters.h"
#include "platform/codepage_1254.h"

using namespace kvx;
using namespace kvx::test;

namespace {

class CompanyParameters : public BusinessAreaTestBase {
protected:
    void SetUp() override
    {
        Exec(QStringLiteral("INSERT INTO TBLISLETMELER (ISLETME_KODU, ADI) VALUES (2, 'Firma')"));
        Exec(QStringLiteral("INSERT INTO TBLISLETMELER (ISLETME_KODU, ADI) VALUES (3, 'Diğer')"));
        Exec(QStringLiteral("INSERT INTO TBLSUBELER (SUBE_KODU, ISLETME_KODU, MERKEZMI, AKTIF) VALUES (5, 2, 'E', 'E')"));
        Exec(QStringLiteral("INSERT INTO TBLSUBELER (SUBE_KODU, ISLETME_KODU, MERKEZMI, AKTIF) VALUES (6, 2, 'H', 'E')"));
        Exec(QStringLiteral("INSERT INTO TBLSUBELER (SUBE_KODU, ISLETME_KODU, MERKEZMI, AKTIF) VALUES (7, 2, 'H', 'H')"));
        Exec(QStringLiteral("INSERT INTO TBLSUBELER (SUBE_KODU, ISLETME_KODU, MERKEZMI, AKTIF) VALUES (8, 3, 'H', 'E')"));
        Exec(QStringLiteral("INSERT INTO KOVARA..SIRKETLER30 (SIRKET, SIRKETYILI) VALUES ('TESTCO', 2024)"));
        S().SetIsletme_Kodu(2);
        S().SetKovara_Sube(6);
        S().SetMerkezMi(false);
    }
    void Load()
    {
        TXQuery q;
        S().ParamDoldur(q);
    }
};

TEST_F(CompanyParameters, ParameterRowAndSisterTablesMapIntoTheSession)
{
    Exec(QStringLiteral(
        "INSERT INTO TBLPARAM (SUBE_KODU, ISLETME_KODU, LOCAL_DEPO, HES_SEV_SAB, HS_SEV, SEVIYELER1, SEVIYELER2, "
        "SEVIYELER8, FIRMA_DOV_TIPI, DOKUMAN, YEDEK18, YEDEK25, YEDEK21, YEDEK3, YEDEK33, YEDEK11, YEDEK31, YEDEK32, "
        "HIZLIREHBERKULLAN, SCRIPTSYSTEM, ILERIGUVENLIKSISTEMI, WORKPLACEVARMI, YEDEK34, ISLTIPBAZHESKODDEGISIM, "
        "MUHENTEG, MUHCEVRIMICI, MUHTERSKAYIT, FISBAS, SMTPUPWD, YETKITALEPKULLAN, "
        "MSEN_ENT, MSEN_HES_KOD, MUH_SATD, SAT_HES_KOD, SAT_HES_KOD2, SATIS_FATURA_ENT, SATIS_KOD_ADEDI, SATIS_KODU_2, "
        "ALISM_HES_KOD_2, KDV_ORAN_1, KDV_ORAN_7, TAHED_KDV_HES_KOD_7, IADEKDVODE_3, OZELKOD2BAZKDV, ALISK_MBAZ, "
        "HANGI_MIKTAR, YUVARLAMA_KODU_ALACAK) VALUES "
        "(6, 2, 'E', 'E', 3, 4, 2, 9, 2, 1, 'E', 1, 3, 'ÖTV-İADE', 2, 'e', 255, 0, 'D', 'E', '1', 'e', 1, 'H', "
        "1, 0, 1, 'E', 'gizli', 'AYŞE', "
        "'E', '121', 'E', '600', '601.02', 'E', 3, '2', '153.2', 18.125, 8, '191.7', '391.3', 'E', 'E', '1', '659')"));
    Exec(QStringLiteral("INSERT INTO TBLMUHAPRM (ISLETME_KODU, DOVIZLI_MUHASEBE, REF, YEDEK4, YEDEK8) VALUES (2, 'B', 'E', 'E', 'E')"));
    Exec(QStringLiteral("INSERT INTO TBLCARIPARAM (ISLETME_KODU, C_YEDEK1) VALUES (2, '1')"));
    Exec(QStringLiteral("INSERT INTO TBLSTOKPARAM (ISLETME_KODU, OZEL_MALIYET, C_YEDEK2, C_YEDEK5, C_YEDEK6, C_YEDEK8) "
                        "VALUES (2, 'E', 'E', 'E', 'E', 'A')"));
    Exec(QStringLiteral("INSERT INTO TBLLOGPARAM (SUBE_KODU, LOGTUTULSUN, RAPLOGAYAZILSIN, DUZELTESKITUT) VALUES (6, '1', '1', '0')"));
    Exec(QStringLiteral("INSERT INTO TBLPRGPRM (PRGID, SUBE_KODU, ANAHTAR, DEGER) VALUES (0, 6, 'SMSACIK', 'E')"));
    Exec(QStringLiteral("INSERT INTO TBLFATUISK (SUBE_KODU, ALIS_HES_KOD_1, VERISK_HES_KOD_5) VALUES (6, '153.01', '611.05')"));
    Load();

    EXPECT_TRUE(S().ParamLoaded());
    EXPECT_EQ(S().YuvarlamaBazi(), 2);
    EXPECT_EQ(S().DefaultDBValues(), (QStringList{QStringLiteral("SUBE_KODU=6"), QStringLiteral("ISLETME_KODU=2")}));
    EXPECT_EQ(S().SirketYili(), 2024);
    EXPECT_EQ(S().Local_Depo(), QLatin1Char('E'));
    EXPECT_EQ(S().Promosyon(), QLatin1Char('H'));           // NULL: the default character
    EXPECT_EQ(S().Muh_Ozel().Hes_Sev_Sab(), QLatin1Char('E'));
    EXPECT_EQ(S().Muh_Ozel().Hs_Sev(), 3);
    EXPECT_EQ(S().Muh_Ozel().Seviyeler(1), 4);
    EXPECT_EQ(S().Muh_Ozel().Seviyeler(8), 9);
    EXPECT_EQ(S().Firma_Dov_Tipi(), 2);
    EXPECT_EQ(S().DokumanSistemi(), 1);
    EXPECT_EQ(S().aliadeisk_mbaz(), QLatin1Char('E'));
    EXPECT_EQ(S().satiadeisk_mbaz(), QLatin1Char('E'));     // YEDEK25 = 1
    EXPECT_EQ(S().aliadeisk_hangi_satkod(), QLatin1Char('3'));
    EXPECT_EQ(S().alOtv_hangi_satkod(), QLatin1Char('0'));  // NULL reads 0
    EXPECT_EQ(S().AlIadeOTVKod(), QStringLiteral("ÖTV-İADE"));
    EXPECT_TRUE(S().MessageBeep());                          // YEDEK18 'E'
    EXPECT_EQ(S().Proje_Uygulamasi(), QLatin1Char('E'));    // 'e' raised
    EXPECT_EQ(S().FocusColor(), 255);
    EXPECT_EQ(S().FormColor(), -16777201);                  // 0: the button face
    EXPECT_EQ(S().LookUpType(), TLookUpType::lutLikeDOS);
    EXPECT_TRUE(S().ScriptSystemEnabled());
    EXPECT_EQ(S().IleriGuvenlikSistemi(), QLatin1Char('1'));
    EXPECT_TRUE(S().WorkPlaceVarMi());
    EXPECT_TRUE(S().VELQORVarMi());
    EXPECT_FALSE(S().IslTipBazHesKodDegisim());
    EXPECT_EQ(S().TamSayiParaBr(), QStringLiteral("TL"));   // none stored
    EXPECT_EQ(S().OndalikParaBr(), QStringLiteral("Kr"));   // fiscal year after 2004
    EXPECT_EQ(S().SMTPUserPassword(), QStringLiteral("gizli"));
    EXPECT_EQ(S().YetkiTalepKullanici(), QStringLiteral("AYŞE"));
    EXPECT_EQ(S().MuhFisBas(), QLatin1Char('E'));

    EXPECT_EQ(S().Ent_Ms().msen_ent(), QLatin1Char('E'));
    EXPECT_EQ(S().Ent_Ms().msen_hes_kod(), QStringLiteral("121"));
    EXPECT_EQ(S().Ent_Mc().mcek_ent(), QLatin1Char('H'));
    EXPECT_EQ(S().Ent_C().muh_satd(), QLatin1Char('E'));
    EXPECT_EQ(S().Ent_C().sat_hes_kod(), QStringLiteral("600"));
    EXPECT_EQ(S().Ent_S().sat_hes_kod2(), QStringLiteral("601.02"));
    EXPECT_EQ(S().Ent_F().satis_fatura_ent(), QLatin1Char('E'));
    EXPECT_EQ(S().Ent_F().satis_kod_adeti(), 3);
    EXPECT_EQ(S().Ent_F().SalesCode(2), QLatin1Char('2'));
    EXPECT_EQ(S().Ent_F().SalesCode(1), QLatin1Char(' '));
    EXPECT_EQ(S().Ent_F().PurchaseCostCode(2), QStringLiteral("153.2"));
    EXPECT_DOUBLE_EQ(S().KdvOranArr(1), 18.13);
    EXPECT_DOUBLE_EQ(S().KdvOranArr(7), 8.0);
    EXPECT_EQ(S().Ent_F().PromiseVATAccCode(7), QStringLiteral("191.7"));
    EXPECT_EQ(S().Ent_F().iadekdvode_3(), QStringLiteral("391.3"));
    EXPECT_EQ(S().Ent_F().kod2_kdv(), QLatin1Char('E'));
    EXPECT_EQ(S().Ent_F().alisk_mbaz(), QLatin1Char('E'));
    EXPECT_EQ(S().Ent_F().hangi_miktar(), QLatin1Char('1'));
    EXPECT_EQ(S().Ent_F().alacakyuvarlamakodu(), QStringLiteral("659"));
    // The discount account codes of the branch, read while code 2 does not
    // change them.
    EXPECT_EQ(S().Ent_F().ozelkod2degeri(), QLatin1Char(' '));
    EXPECT_EQ(S().Ent_F().PurchaseAccCode(1), QStringLiteral("153.01"));
    EXPECT_EQ(S().Ent_F().SalesDiscountAccCode(5), QStringLiteral("611.05"));

    // Sister tables.
    EXPECT_TRUE(S().SubeliMuhasebe());
    EXPECT_EQ(S().Dovizli_Muhasebe(), QLatin1Char('I'));    // 'B' with "E"
    EXPECT_TRUE(S().RefKullanim());
    EXPECT_EQ(S().CariKulTipi(), TCariKulTipi::CktIsletmeSube);
    EXPECT_TRUE(S().EsnekYapVarMi());
    EXPECT_EQ(S().EsnekAcikTipi(), QLatin1Char('A'));
    EXPECT_EQ(S().OzelMaliyet(), QLatin1Char('E'));
    EXPECT_TRUE(S().SubeDahilMaliyetSis());
    EXPECT_EQ(S().CSKulTip(), TCSKulTip::csTSVar);
    EXPECT_EQ(S().Log_Tutulacak(), QLatin1Char('E'));
    EXPECT_EQ(S().OldLogRec(), QLatin1Char('H'));
    EXPECT_TRUE(S().RapLogYazilsin());
    EXPECT_EQ(S().Kovara_Modul(), 100);
    EXPECT_TRUE(S().KovaraSMSAcik());
    EXPECT_EQ(S().Ent_Kayit_Tar().Value(), TDateTime::Today().Value());

    // Branches: the active ones of the company; the head office by its mark.
    EXPECT_EQ(S().MerkezKodu(), 5);
    EXPECT_EQ(S().SubelerListesi(), QStringList{QStringLiteral("6")});
    EXPECT_EQ(S().Sube_Sayisi(), 1);
    EXPECT_EQ(S().Sube_Kodu(0), 6);
}

TEST_F(CompanyParameters, MissingRowsGiveDefaultsAndNoLoadedMark)
{
    Load();
    EXPECT_EQ(S().YuvarlamaBazi(), -1);
    EXPECT_FALSE(S().ParamLoaded());
    EXPECT_EQ(S().Local_Depo(), QLatin1Char('H'));
    EXPECT_EQ(S().satiadeisk_mbaz(), QLatin1Char('H'));
    EXPECT_EQ(S().Muh_Ozel().Hs_Sev(), 0);
    EXPECT_EQ(S().Dovizli_Muhasebe(), QLatin1Char('T'));
    EXPECT_EQ(S().CariKulTipi(), TCariKulTipi::CktNormal);
    EXPECT_EQ(S().EsnekAcikTipi(), QLatin1Char('Y'));
    EXPECT_EQ(S().Log_Tutulacak(), QLatin1Char('H'));
    EXPECT_FALSE(S().KovaraSMSAcik());
    EXPECT_EQ(S().SubelerListesi(), QStringList{QStringLiteral("6")});

    // A row that appears later is loaded by the next call.
    Exec(QStringLiteral("INSERT INTO TBLPARAM (SUBE_KODU, YEDEK33) VALUES (6, 0)"));
    Load();
    EXPECT_TRUE(S().ParamLoaded());
    EXPECT_EQ(S().YuvarlamaBazi(), 0);
}

TEST_F(CompanyParameters, ForeignCurrencyAccountingIsReconciledWithItsSpareColumn)
{
    Exec(QStringLiteral("INSERT INTO TBLMUHAPRM (ISLETME_KODU) VALUES (2)"));
    struct {
        const char* stored;
        const char* yedek8;
        char expected;
    } const cases[] = {{"B", "B", 'T'}, {"I", "I", 'T'}, {"E", "H", 'I'}, {"B", "E", 'I'},
                       {"B", "I", 'I'}, {"N", "X", 'F'}, {"B", "H", 'B'}, {"T", "E", 'T'}};
    for (const auto& c : cases) {
        Exec(QStringLiteral("UPDATE TBLMUHAPRM SET DOVIZLI_MUHASEBE = '%1', YEDEK8 = '%2'").arg(c.stored, c.yedek8));
        Load();
        EXPECT_EQ(S().Dovizli_Muhasebe(), QLatin1Char(c.expected)) << c.stored << " with " << c.yedek8;
    }
}

TEST_F(CompanyParameters, UnreadablePartyUsageTypeIsNormal)
{
    Exec(QStringLiteral("INSERT INTO TBLCARIPARAM (ISLETME_KODU, C_YEDEK1) VALUES (2, 'x')"));
    S().SetCariKulTipi(TCariKulTipi::CktSubeli);
    Load();
    EXPECT_EQ(S().CariKulTipi(), TCariKulTipi::CktNormal);
}

// ---- Account-code mapping ------------------------------------------------------------------

TEST_F(CompanyParameters, AccountCodeMappingIsRestrictedByCompanyAndBranch)
{
    const char* rows[] = {"-1, -1, 'SAT', '600', '600.01'", "2, -1, 'ALI', '153', '153.01'",
                          "2, 6, 'IAD', '610', '610.06'", "2, 7, 'IAD', '610', '610.07'",
                          "3, -1, 'SAT', '600', '600.03'"};
    for (const char* r : rows)
        Exec(QStringLiteral("INSERT INTO TBLHESKODESLES (ISLETME_KODU, SUBE_KODU, ISLEMTIPI, KAYNAKHESKOD, HEDEFHESKOD) "
                            "VALUES (%1)").arg(QLatin1String(r)));
    struct {
        std::int16_t company;
        bool headOffice;
        QStringList targets;
    } const cases[] = {
        {0, true, {"600.01", "153.01", "610.06", "610.07", "600.03"}}, // holding: every row
        {2, true, {"600.01", "153.01", "610.06", "610.07"}},           // head office of company 2
        {2, false, {"600.01", "153.01", "610.06"}},                    // branch 6 of company 2
    };
    for (const auto& c : cases) {
        S().SetIsletme_Kodu(c.company);
        S().SetMerkezMi(c.headOffice);
        S().FillIslemHesKodlari();
        const TIslemHesKodlari* list = S().IslemHesapKodlari();
        ASSERT_NE(list, nullptr);
        QStringList targets;
        for (int i = 0; i < list->Count(); ++i)
            targets << list->Items(i)->HedefMuhKod.ToString();
        targets.sort();
        QStringList expected = c.targets;
        expected.sort();
        EXPECT_EQ(targets, expected) << c.company << (c.headOffice ? " head office" : " branch");
    }
    EXPECT_EQ(S().IslemHesapKodlari()->Items(0)->IslemTipi.ToString(), QStringLiteral("SAT"));

    // The parameter row's switch loads the table at once.
    S().IslemHesapKodlari()->Clear();
    Exec(QStringLiteral("INSERT INTO TBLPARAM (SUBE_KODU, ISLTIPBAZHESKODDEGISIM) VALUES (6, 'E')"));
    Load();
    EXPECT_TRUE(S().IslTipBazHesKodDegisim());
    EXPECT_EQ(S().IslemHesapKodlari()->Count(), 3);
}

// ---- VELQOR programs ------------------------------------------------------------------------

TEST_F(CompanyParameters, VELQORProgramsOfTheMostSpecificConnection)
{
    S().SetKovara_User(7);
    S().SetKovara_User_Name(QStringLiteral("AHMET"));
    Exec(QStringLiteral("INSERT INTO VELQORBAGLANTI (ISLETME_KODU, SUBE_KODU, VELQORSIRKETADI, ORTAKBAG) VALUES (-1, -1, 'GENEL', 0)"));
    Exec(QStringLiteral("INSERT INTO VELQORBAGLANTI (ISLETME_KODU, SUBE_KODU, VELQORSIRKETADI, ORTAKBAG) VALUES (2, -1, 'FIRMA', 0)"));
    Exec(QStringLiteral("INSERT INTO VELQORBAGLANTI (ISLETME_KODU, SUBE_KODU, VELQORSIRKETADI, ORTAKBAG) VALUES (2, 6, 'SUBE6', 0)"));
    const QString cipher = QStringLiteral("#VELQOR#") + FromCp1254(CodeText(ToCp1254(QStringLiteral("gizli")), true));
    Exec(QStringLiteral("INSERT INTO TBLKULLANP (KULLANICI_NO, SUBE_KODU, SIFRE) VALUES (7, 6, %1)").arg(SQLQuotedStr(cipher)));
    Exec(QStringLiteral("INSERT INTO TBLKULLANP (KULLANICI_NO, SUBE_KODU, SIFRE) VALUES (7, 5, 'baska')"));
    const int paket = S().GetVELQORPaketNo();
    for (const QString& r : {QStringLiteral("%1, 'SUBE6', 20, 'e', 'EKR20', 'Yirmi', 'Grup', 85, 4"),
                             QStringLiteral("%1, 'SUBE6', 10, 'R', 'REH10', 'On', 'Grup', 86, 0"),
                             QStringLiteral("%1, 'FIRMA', 30, 'E', 'EKR30', 'Otuz', 'Grup', 85, 0"),
                             QStringLiteral("%1, 'SUBE6', 40, 'E', 'EKR40', 'Başka paket', 'Grup', 85, 0")})
        Exec(QStringLiteral("INSERT INTO KOVARA..VELQORNESNELERI (PAKETNO, VELQORSIRKET, PROGNO, NESNETIPI, NESNEKOD, "
                            "BASLIK, GRUPADI, KULLANILACAKMODNO, I_YEDEK1) VALUES (") + r.arg(r.contains(QStringLiteral("Başka")) ? paket + 1 : paket) + u')');

    S().FillVELQORPrograms();
    const TVELQORPrgObj* p = S().VELQORProgramObj();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->VELQORSirketAdi.ToString(), QStringLiteral("SUBE6"));
    EXPECT_FALSE(p->OrtakBaglanti);
    EXPECT_EQ(p->OrtakKulAdi.ToString(), QStringLiteral("AHMET"));
    EXPECT_EQ(p->OrtakKulSifre.ToString(), QStringLiteral("gizli"));
    ASSERT_EQ(p->Count(), 2);
    EXPECT_EQ(p->Items(0)->ProgNo, 10);
    EXPECT_EQ(p->Items(0)->NesneTipi, TVELQORNesneTipi::nntRehber);
    EXPECT_EQ(p->Items(1)->ProgNo, 20);
    EXPECT_EQ(p->Items(1)->NesneTipi, TVELQORNesneTipi::nntEkran); // 'e' upper-cased
    EXPECT_EQ(p->Items(1)->NesneKod.ToString(), QStringLiteral("EKR20"));
    EXPECT_EQ(p->Items(1)->Baslik.ToString(), QStringLiteral("Yirmi"));
    EXPECT_EQ(p->Items(1)->ModulNo, 85);
    EXPECT_EQ(p->Items(1)->I_YEDEK1, 4);

    // A shared connection: its own user (stored scrambled) and a plain password.
    QString user = QStringLiteral("PAYLASIM");
    ScrambleTextWithDefaults(user, true, false);
    Exec(QStringLiteral("UPDATE VELQORBAGLANTI SET ORTAKBAG = 1, VELQORKULADI = %1, VELQORKULSIFRE = 'duz' "
                        "WHERE SUBE_KODU = 6").arg(SQLQuotedStr(user)));
    S().FillVELQORPrograms();
    EXPECT_TRUE(p->OrtakBaglanti);
    EXPECT_EQ(p->OrtakKulAdi.ToString(), QStringLiteral("PAYLASIM"));
    EXPECT_EQ(p->OrtakKulSifre.ToString(), QStringLiteral("duz"));
    EXPECT_EQ(p->Count(), 2);

    // No connection row: an empty list.
    Exec(QStringLiteral("DELETE FROM VELQORBAGLANTI"));
    S().FillVELQORPrograms();
    EXPECT_EQ(p->Count(), 0);
}

// ---- Program parameters --------------------------------------------------------------------------

TEST_F(CompanyParameters, ProgramParametersKeepOneRowPerKey)
{
    {
        KvxPrgParams sms(PrgIds::piSMS);
        EXPECT_EQ(sms.GetParam(QStringLiteral("GONDEREN")), QString());
        sms.SaveParam(QStringLiteral("GONDEREN"), QStringLiteral("ilk"));
        sms.SaveParam(QStringLiteral("GONDEREN"), QStringLiteral(" O'Neil & Şürekâsı "));
        EXPECT_EQ(sms.GetParam(QStringLiteral("GONDEREN")), QStringLiteral(" O'Neil & Şürekâsı "));
    }
    EXPECT_EQ(Rows(QStringLiteral("SELECT PRGID, SUBE_KODU, DEGER FROM TBLPRGPRM WHERE ANAHTAR = 'GONDEREN'")),
              QStringList{QStringLiteral("0|6| O'Neil & Şürekâsı ")});
    EXPECT_EQ(KvxPrgParams(PrgIds::piSMS).GetParam(QStringLiteral("GONDEREN")), QStringLiteral(" O'Neil & Şürekâsı "));

    // Company-wide settings carry branch -1 whatever the session's branch.
    KvxPrgParams dev(PrgIds::piDev);
    dev.SaveParam(QStringLiteral("SURUM"), QStringLiteral("1"));
    dev.SaveParam(QStringLiteral("SURUM"), QStringLiteral("2"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT PRGID, SUBE_KODU, DEGER FROM TBLPRGPRM WHERE ANAHTAR = 'SURUM'")),
              QStringList{QStringLiteral("1|-1|2")});

    // A key of another branch is not the session's; PRGID tells the programs apart.
    Exec(QStringLiteral("INSERT INTO TBLPRGPRM (PRGID, SUBE_KODU, ANAHTAR, DEGER) VALUES (0, 9, 'UZAK', 'x')"));
    Exec(QStringLiteral("INSERT INTO TBLPRGPRM (PRGID, SUBE_KODU, ANAHTAR, DEGER) VALUES (1, 9, 'UZAK2', 'y')"));
    EXPECT_EQ(KvxPrgParams(PrgIds::piSMS).GetParam(QStringLiteral("UZAK")), QString());
    EXPECT_EQ(KvxPrgParams(PrgIds::piDev).GetParam(QStringLiteral("UZAK")), QString());
    EXPECT_EQ(KvxPrgParams(PrgIds::piDev).GetParam(QStringLiteral("UZAK2")), QStringLiteral("y"));
}

} // namespace
