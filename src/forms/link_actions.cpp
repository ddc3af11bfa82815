#include "forms/link_actions.h"

#include "core/host_files.h"
#include "database/main_business_area_session.h"
#include "database/routine_data_access.h"
#include "database/xquery.h"
#include "platform/exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

namespace kvx {

namespace {

struct TRecipeKey {
    const char* Name = nullptr;      // null ends the list
    const char* PropName = nullptr;  // null: the control's value property
    int ValueIndex = 0;
};

// An action's target and its fixed key controls. Actions whose entries depend
// on more than the position of a value finish their link in ApplyRecipe.
struct TRecipe {
    TKvxLinkAction Action;
    int Modul;
    int Program;
    TRecipeKey Keys[8];
};

// clang-format off
constexpr TRecipe kRecipes[] = {
    {ActNone, -1, -1, {}},
    {ActStsabit, 4, 16, {{"STOK_KODUDB", nullptr, 0}}},
    {ActSthar, 4, 18, {{"STOK_KODU", nullptr, 0}}},
    {ActLocalDepo, 4, 70, {{"DEPO", nullptr, 0}}},
    {ActCasabit, 5, 2, {{"CARI_KOD", nullptr, 0}}},
    {ActCahar, 5, 9, {{"CARI_KODU", nullptr, 0}}},
    {ActSatFat, 1, 1, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActAlisFat, 1, 2, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActSatIrs, 1, 3, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActAlisIrs, 1, 4, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActSSip, 1, 8, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActMSip, 1, 7, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActRecete, 16, 1, {{"STOK_KODU", nullptr, 0}, {"MamYapKod", nullptr, 1}}},
    {ActUretSonFis, 16, 2, {{"rapor_no", nullptr, 0}}},
    {ActIsEmriUstIEKapali, 16, 12, {{"IsEmriNo", nullptr, 0}}},
    {ActIsEmriUstIEAcik, 16, 12, {{"txtUstIsemri", nullptr, 0}}},
    {ActUretOpKodu, 16, 51, {{"OpKodu", nullptr, 0}}},
    {ActUretIstKodu, 16, 48, {{"ISTKODU", nullptr, 0}}},
    {ActUretPlanRevNo, 16, 35, {{"RevNo", nullptr, 0}}},
    {ActUrunGrubu, 16, 57, {{"txtGrupKodu", nullptr, 0}}},
    {ActMuplan, 12, 2, {{"HESAP_KODU", nullptr, 0}}},
    {ActProje, 12, 234, {{"PROJE_KODU", nullptr, 0}}},
    {ActReferans, 12, 6, {{"grup_kod", nullptr, 0}}},
    {ActDepoKodu, 4, 70, {{"DEPO", nullptr, 0}}},
    {ActPlasiyer, 5, 6, {{"grup_kod", nullptr, 0}}},
    {ActStokKod1, 4, 24, {{"grup_kod", nullptr, 0}}},
    {ActStokKod2, 4, 26, {{"grup_kod", nullptr, 0}}},
    {ActStokKod3, 4, 328, {{"grup_kod", nullptr, 0}}},
    {ActStokKod4, 4, 329, {{"grup_kod", nullptr, 0}}},
    {ActStokKod5, 4, 330, {{"grup_kod", nullptr, 0}}},
    {ActYapilandirma, 4, 341, {{"dbYapKod", nullptr, 0}}},
    {ActStokGrupKod, 4, 22, {{"grup_kod", nullptr, 0}}},
    {ActCariKod1, 5, 4, {{"grup_kod", nullptr, 0}}},
    {ActCariKod2, 5, 5, {{"grup_kod", nullptr, 0}}},
    {ActCariKod3, 5, 89, {{"grup_kod", nullptr, 0}}},
    {ActCariGrupKod, 5, 3, {{"grup_kod", nullptr, 0}}},
    {ActDAT, 1, 11, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActAmbarCikis, 1, 75, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActAmbarGiris, 1, 12, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActGenelDekont, 11, 2, {{"Seri", nullptr, 0}, {"DekontNo", nullptr, 1}}},
    {ActMustahsil, 21, 1, {{"FisNo", nullptr, 0}}},
    {ActAsorti, 4, 346, {{"neasortikod", nullptr, 0}}},
    {ActMuhDetayKod, 4, 20, {{"MUH_DETAYKOD", nullptr, 0}}},
    {ActFiyatGrup, 4, 319, {{"FGrup", nullptr, 0}}},
    {ActMuhasebeGrupKod, 12, 3, {{"grup_kod", nullptr, 0}}},
    {ActYevmiyeFis, 12, 4, {{"yilkodu", nullptr, 0}, {"aykodu", nullptr, 1}, {"MAS_FISNO", nullptr, 2}}},
    {ActMasrafMer, 1, 18, {{"masraf_kodu", nullptr, 0}}},
    {ActNakliye, 1, 64, {{"NakliyeNo", nullptr, 0}}},
    {ActNakliyeArac, 1, 66, {{"AracKodu", nullptr, 0}}},
    {ActDovizIsim, 18, 1, {{"dov_sira", nullptr, 0}}},
    {ActIlce, 22, 26, {{"dbneIlce", nullptr, 0}, {"SehirKodu", nullptr, 1}}},
    {ActIl, 22, 8, {{"SehirKodu", nullptr, 0}}},
    {ActSMMDekont, 11, 14, {{"Seri", nullptr, 0}, {"Dekont_no", nullptr, 1}}},
    {ActMsenDevir, 7, 2, {{"sc_no", nullptr, 0}}},
    {ActMcekDevir, 9, 2, {{"sc_no", nullptr, 0}}},
    {ActBsenDevir, 8, 2, {{"sc_no", nullptr, 0}}},
    {ActBcekDevir, 10, 2, {{"sc_no", nullptr, 0}}},
    {ActBankaMusHavaleEft, 37, 13, {{"RGTip", nullptr, 0}, {"KvxHesKodu", nullptr, 1}, {"ReferansNo", nullptr, 2}}},
    {ActKasaKayit, 6, 2, {}},
    {ActAlIrsTopFat, 1, 6, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActTcmbBankaKay, 37, 5, {{"bankakodu", nullptr, 0}}},
    {ActTcmbSubeKay, 37, 6, {{"bankakodu", nullptr, 0}, {"subekodu", nullptr, 1}}},
    {ActBaglantiKay, 5, 59, {{"baglantino", nullptr, 0}}},
    {ActCariAltKod, 5, 66, {{"carianakod", nullptr, 0}, {"tip", nullptr, 1}, {"carialtkod", nullptr, 2}}},
    {ActGenelGiderCariHesapFatura, 11, 12, {{"Seri", nullptr, 0}, {"Dekont_no", nullptr, 1}}},
    {ActSevkEmri, 1, 59, {{"dbNo", nullptr, 0}}},
    {ActYuklemeEmri, 1, 60, {{"dbNo", nullptr, 0}}},
    {ActBankaHesapKayitlari, 37, 9, {{"KvxHesKodu", nullptr, 0}}},
    {ActAlTemMektup, 5, 80, {{"KayitNo", nullptr, 0}}},
    {ActAlTalep, 40, 1, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActAlTeklif, 40, 2, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActSatTalep, 40, 3, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActSatTeklif, 40, 4, {{"NUMARA", nullptr, 0}, {"CARIKOD", nullptr, 1}}},
    {ActDinDepoHucre, 33, 1, {{"HucreKodu", nullptr, 0}}},
    {ActDinDepoGrup, 33, 3, {{"HucreGrKodu", nullptr, 0}}},
    {ActDinDepoHacim, 33, 2, {{"HacimKod", nullptr, 0}}},
    {ActIhrDosya, 48, 2, {{"txtDosyaNo2", nullptr, 0}}},
    {ActIthDosya, 48, 23, {{"txtDosyaNo2", nullptr, 0}}},
    {ActGumrukKodu, 48, 15, {{"txtKod", nullptr, 0}}},
    {ActBnkSabit, 37, 7, {{"KvxBankaKodu", nullptr, 0}}},
    {ActBnkSubeSabit, 37, 8, {{"KvxBankaKodu", nullptr, 0}, {"KvxSubeKodu", nullptr, 1}}},
    {ActBnkHesHareket, 37, 10, {{"KvxHesKodu", nullptr, 0}}},
    {ActBnkTemTip, 37, 25, {{"TemTipi", nullptr, 0}}},
    {ActBnkGKSSabit, 37, 11, {{"GKSNo", nullptr, 0}}},
    {ActVBnkTemSabit, 37, 12, {{"KayitNo", nullptr, 0}}},
    {ActBnkHesArasHavaleEft, 37, 14, {{"RGTip", nullptr, 0}, {"KvxHesKodu", nullptr, 1}, {"ReferansNo", nullptr, 2}}},
    {ActBnkHesArasVirman, 37, 15, {{"RGTip", nullptr, 0}, {"KvxHesKodu", nullptr, 1}, {"ReferansNo", nullptr, 2}}},
    {ActFaizlemeKapatma, 37, 19, {{"KvxHesKodu", nullptr, 0}, {"ReferansNo", nullptr, 1}, {"VadeTarih", nullptr, 2}}},
    {ActTeminatMektubuKomisyon, 37, 20, {{"KayitNo", nullptr, 0}}},
    {ActVadeliHesapAma, 37, 17, {{"ReferansNo", nullptr, 0}}},
    {ActSpotKrediAma, 37, 18, {{"ReferansNo", nullptr, 0}}},
    {ActUzunOrtaVadeliKrediAma, 37, 48, {{"ReferansNo", nullptr, 0}}},
    {ActTaksitliKrediAma, 37, 49, {{"ReferansNo", nullptr, 0}}},
    {ActSeriKodu, 11, 1, {{"grup_kod", nullptr, 0}}},
    {ActSiraNo, 11, 30, {{"Tarih", nullptr, 1}, {"sirano", nullptr, 0}}},
    {ActSozlesmeKodu, 11, 29, {{"dbSozKodu", nullptr, 0}}},
    {ActIsAkisYoluKodu, 38, 1, {{"IsKodu", nullptr, 0}}},
    {ActIsTipTanimlama, 13, 3, {{"grup_kod", nullptr, 0}}},
    {ActHizliTahsilat, 6, 15, {{"BelgeNo", nullptr, 0}}},
    {ActKalKontKodu, 35, 38, {{"neJelvoraKod", nullptr, 0}, {"neDepartman", nullptr, 1}, {"nedKKBelgeNo", nullptr, 2}}},
    {ActKalKontAriza, 35, 7, {{"dbArkod", nullptr, 0}}},
    {ActKalKontJelvora, 35, 25, {{"SICILNO", nullptr, 0}, {"ISYERI", nullptr, 1}, {"ISIM", nullptr, 2}}},
    {ActKalKontDepartman, 35, 2, {{"dbbolumkodu", nullptr, 0}}},
    {ActKalKontOlcum, 35, 4, {{"dbkod", nullptr, 0}}},
    {ActUAKAriza, 34, 1, {{"dbArkod", nullptr, 0}}},
    {ActUAKAktivite, 34, 2, {{"dbAktKod", nullptr, 0}}},
    {ActUAKJelvora, 34, 14, {{"SICILNO", nullptr, 0}, {"ISYERI", nullptr, 1}, {"ISIM", nullptr, 2}}},
    {ActUAK, 34, 3, {{"neIsEmri", nullptr, 0}}},
    {ActMrpMakine, 30, 12, {{"SIRKETKODU", nullptr, 0}, {"DEMIR_KODU", nullptr, 1}, {"DEMIR_ISMI", nullptr, 2}}},
    {ActIUCMakine, 30, 45, {{"txtSirketKodu", nullptr, 0}, {"txtDemirKodu", nullptr, 1}}},
    {ActIUCMakineGrp, 30, 51, {{"grup_kod", nullptr, 0}}},
    {ActIUCKaynak, 30, 48, {{"cbKaynakTipi", nullptr, 0}, {"txtKaynakKodu", nullptr, 1}, {"txtSirketKodu", nullptr, 2}}},
    {ActIUCKaynakGrp, 30, 52, {{"grup_kod", nullptr, 0}}},
    {ActIUCOperasyon, 30, 47, {{"txtOpKodu", nullptr, 0}}},
    {ActIUCOperasyonGrp, 30, 50, {{"grup_kod", nullptr, 0}}},
    {ActIUCVardiyaPlani, 30, 49, {{"FrVardiyaPlanlama1.txtVardiyaPlanNo", nullptr, 0}}},
    {ActIUCRota, 30, 46, {{"txtRotaKodu", nullptr, 0}}},
    {ActMamulAna, 28, 1, {{"ANAKOD", nullptr, 0}}},
    {ActMamulGrup, 28, 2, {{"GRUPKOD", nullptr, 0}}},
    {ActKasaTanimlama, 6, 1, {{"ks_kod", nullptr, 0}}},
    {ActKalKontProsesGiris, 35, 40, {{"txtVirtualCombo", nullptr, 0}, {"txtKod", nullptr, 1}}},
    {ActUakUsk, 34, 5, {{"emirno__1", nullptr, 0}, {"emirno__2", nullptr, 0}}},
    {ActKamyonSabit, 31, 3, {{"Plaka", nullptr, 0}}},
    {ActIHRMasrafDekont, 48, 11, {{"txtDenkontNo", nullptr, 0}}},
    {ActITHMasrafDekont, 48, 32, {{"txtDenkontNo", nullptr, 0}}},
    {ActMasrafKod, 48, 10, {{"txtKod", nullptr, 0}}},
    {ActMakBkmOtonomBakimEmri, 43, 26, {{"EDT_BelgeNo", nullptr, 0}}},
    {ActMakBkmBakimIslemKodu, 43, 9, {{"EDT_Kodu", nullptr, 0}}},
    {ActLogRaporu, 27, 3, {{"TarihBas__1", "Date", 0}, {"TarihBit__1", "Date", 1}, {"cbDetayBas", "Checked", 2}, {"neModul__1", nullptr, 3}, {"neProgram__1", nullptr, 4}}},
    {ActFireTanim, 16, 98, {{"FIRE_KOD", nullptr, 0}}},
    {ActFIFORapor, 4, 168, {{"Stok_kodu_edit", nullptr, 0}}},
    {ActFiktif, -1, -1, {}},
    {ActOzellikTanim, 4, 339, {{"dbOzKod", nullptr, 0}}},
    {ActDinDepoHucreToplama, 33, 6, {}},
    {ActLogWSettings, 0, 29, {}},
    {ActCariRiskGirisi, 5, 82, {{"dbCariKod", nullptr, 0}}},
    {ActSUsk, 16, 15, {{"rapor_no", nullptr, 0}}},
    {ActTUsk, 16, 37, {{"Rapor_No", nullptr, 0}}},
    {ActMamulParcalama, 16, 92, {{"Rapor_No", nullptr, 0}}},
    {ActJelvoraTanimlama, 30, 13, {{"ISYERI", nullptr, 0}, {"SICILNO", nullptr, 1}}},
    {ActMakBkmTalimatSablonlari, 43, 1, {{"EDT_BakimKodu", nullptr, 0}}},
    {ActMakBkmBakimEmirleri, 43, 4, {{"EDT_BelgeNo", nullptr, 0}}},
    {ActMakBkmTalepKayitlari, 43, 22, {{"edt_entrycode", nullptr, 0}}},
    {ActBankaSozlesmeTanimlari, 37, 42, {{"SozKod", nullptr, 0}}},
    {ActMcekAlindi, 9, 3, {{"SC_NO", nullptr, 0}}},
    {ActMsenAlindi, 7, 3, {{"SC_NO", nullptr, 0}}},
    {ActBelgeBazindaLogRaporu, 27, 99, {{"TarihBas__1", "Date", 0}, {"TarihBit__1", "Date", 1}, {"cbDetayBas", "Checked", 2}, {"neModul__1", nullptr, 3}, {"neProgram__1", nullptr, 4}, {"cbRaporTipi", nullptr, 5}}},
    {ActIletisimIzinKayitlari, 22, 67, {{"txtVirtualKayitTipi", nullptr, 0}, {"txtKod", nullptr, 1}}},
    {ActKisiselVeriYonet, 22, 62, {{"NeKayTip", nullptr, 0}, {"neCariKod", nullptr, 1}}},
    {ActFiyatListeKod, 4, 354, {{"neFiyatListeKod", nullptr, 0}}},
    {ActEfaturaStok, 4, 16, {{"StokKodu", nullptr, 0}, {"StokAdi", nullptr, 1}, {"OlcuBr1", nullptr, 2}, {"Fiyat", nullptr, 3}, {"Kdv", nullptr, 4}, {"DovFiyat", nullptr, 5}, {"DovizTip", nullptr, 6}, {"DepoKodu", nullptr, 7}}},
    {ActStokBarkodKayitlari, 4, 28, {{"STOK_KODU", nullptr, 0}}},
    {ActStokHarDok, 4, 158, {{"Stok_kodu_edit", nullptr, 0}}},
    {ActSerbestMalAmbRap, 4, 164, {{"Stok_kodu_edit", nullptr, 0}}},
    {ActCariBankaKayitlari, 5, 83, {{"CariKodu", nullptr, 0}}},
    {ActCariIrtibat, 5, 63, {{"CARI_KOD", nullptr, 0}}},
    {ActCariHarDok, 5, 15, {{"Cari_Edit__1", nullptr, 0}, {"Cari_Edit__2", nullptr, 1}}},
    {ActGenelBorcAlacak, 5, 18, {{"Cari_Edit__1", nullptr, 0}, {"Cari_Edit__2", nullptr, 1}}},
    {ActTarihAraliYas, 5, 22, {{"Cari_Edit__1", nullptr, 0}, {"Cari_Edit__2", nullptr, 1}}},
    {ActPoliceTanim, 5, 127, {{"PoliceNo", nullptr, 0}, {"YenilemeNo", nullptr, 1}, {"CARI_KODU", nullptr, 2}}},
    {ActStokSayimGirisi, 4, 360, {{"txtSayimKodu", nullptr, 0}}},
    {ActStokSayimIsleme, 4, 361, {{"txtIslemNo", nullptr, 0}}},
    {ActMasrafTip, 22, 73, {{"dbnTipKodu", nullptr, 0}}},
    {ActMasrafNeden, 22, 74, {{"dbnNedenKodu", nullptr, 0}}},
    {ActMasrafForm, 22, 75, {{"neMasrafNo", nullptr, 0}}},
    {ActDovizKur, 18, 2, {{"Tarih", nullptr, 0}}},
    {ActPerfGosterge, 22, 94, {{"GOSTERGE_KODU", nullptr, 0}}},
    {ActOzelHesapKap, 5, 14, {{"CariKod_Edit1", nullptr, 0}}},
    {ActHovantaDetayKod, 202, 1, {{"detay_kodu", nullptr, 0}}},
    {ActReceteListesi, 16, 24, {{"Stok_kodu_edit", nullptr, 0}}},
    {ActUSKReceteKarsilastirma, 16, 104, {{"BelgeTarih", "Date", 0}, {"BelgeTarih__2", "Date", 1}, {"Rapor_no", nullptr, 2}, {"Rapor_No__1", nullptr, 3}}},
    {ActHovantaBilgiKarti, 201, 1, {{"demir_kodu", nullptr, 0}}},
    {ActHovantaSatis, 201, 13, {{"Satis_No", nullptr, 0}}},
    {ActHizliOdeme, 6, 17, {{"BelgeNo", nullptr, 0}}},
};
// clang-format on
static_assert(std::size(kRecipes) == LinkActionCount);

constexpr bool RecipesInEnumOrder()
{
    for (std::size_t i = 0; i < std::size(kRecipes); ++i) {
        if (kRecipes[i].Action != static_cast<int>(i))
            return false;
    }
    return true;
}
static_assert(RecipesInEnumOrder());

// Actions that share their target with another action (or have none) and so
// do not name the screen in LinkActionByProgram.
constexpr TKvxLinkAction kWithoutProgramKey[] = {
    ActLocalDepo,       ActIsEmriUstIEAcik,    ActFiktif,          ActOzellikTanim,  ActKisiselVeriYonet,
    ActEfaturaStok,     ActPoliceTanim,        ActStokSayimGirisi, ActStokSayimIsleme, ActMasrafTip,
    ActMasrafNeden,     ActMasrafForm,         ActPerfGosterge,    ActOzelHesapKap,  ActHovantaDetayKod,
    ActReceteListesi,   ActUSKReceteKarsilastirma, ActHovantaBilgiKarti, ActHovantaSatis};

QHash<QString, TKvxLinkAction> BuildLinkActionTable()
{
    QHash<QString, TKvxLinkAction> table;
    auto add = [&table](const QString& key, TKvxLinkAction action) {
        if (table.contains(key))
            throw Exception(QStringLiteral("The link action table names the screen %1 twice").arg(key));
        table.insert(key, action);
    };
    for (const TRecipe& recipe : kRecipes) {
        if (std::find(std::begin(kWithoutProgramKey), std::end(kWithoutProgramKey), recipe.Action)
            == std::end(kWithoutProgramKey))
            add(LinkProgramKey(recipe.Modul, recipe.Program), recipe.Action);
    }
    // The bank account screen is also reached under a second program number.
    add(QStringLiteral("37#59"), ActBankaHesapKayitlari);
    return table;
}

// The production parameters decide which key the work order screen takes;
// ActNone for every other screen.
TKvxLinkAction GetBuiltInLinkAction(int AModulNo, int AProgramNo)
{
    if (AModulNo != 16 || AProgramNo != 12)
        return ActNone;
    const TG_VClass* area = CurrentGVClass();
    TXQuery* parameters = GetCachedPrmQuery(TKvxModulPrm::PRM_URETIM, nullptr, false, area ? area->Kovara_Sube() : -1);
    const bool parentOrders = parameters && !parameters->Eof()
                              && parameters->FieldByName(QStringLiteral("USTISEMRIKULLANIMI"))->AsString()
                                     == QLatin1String("E");
    return parentOrders ? ActIsEmriUstIEAcik : ActIsEmriUstIEKapali;
}

QString LinkValue(const QStringList& Values, int Index) { return Index < Values.size() ? Values.at(Index) : QString(); }

void AddEntry(TKvxFormLink& Link, const QString& Name, const QString& Value, const QString& PropName = QString())
{
    TKvxFormLinkControl& entry = Link.Add();
    entry.CtrlName = Name;
    entry.CtrlValue = Value;
    entry.CtrlPropName = PropName;
}

// The log reports take up to six record keys after their fixed values; a key
// is passed on only when the caller gave it.
void AddLogKeys(TKvxFormLink& Link, const QStringList& Values, int FirstKeyIndex)
{
    for (int k = 1; k <= 6; ++k) {
        const int index = FirstKeyIndex + k - 1;
        if (index < Values.size() && !Values.at(index).isEmpty())
            AddEntry(Link, QStringLiteral("txtKey") + QString::number(k), Values.at(index));
    }
}

void ApplyRecipe(const TRecipe& Recipe, TKvxFormLink& Link, const QStringList& Values)
{
    Link.ModulNo = Recipe.Modul;
    Link.ProgramNo = Recipe.Program;
    for (const TRecipeKey& key : Recipe.Keys) {
        if (!key.Name)
            break;
        AddEntry(Link, QString::fromLatin1(key.Name), LinkValue(Values, key.ValueIndex),
                 key.PropName ? QString::fromLatin1(key.PropName) : QString());
    }
    switch (Recipe.Action) {
    case ActDepoKodu:
        // "0" is the warehouse field's "none", not a warehouse code.
        if (LinkValue(Values, 0) == QLatin1String("0"))
            Link.GetLinkControl(0).CtrlValue.clear();
        break;
    case ActKasaKayit:
        if (IsApprovedVersionAtLeast(9, 0, 18, false)) {
            AddEntry(Link, QStringLiteral("tarih_maskedit"), LinkValue(Values, 0));
            AddEntry(Link, QStringLiteral("IO"), LinkValue(Values, 1));
            AddEntry(Link, QStringLiteral("TIP"), LinkValue(Values, 2));
            AddEntry(Link, QStringLiteral("ZAMAN"), LinkValue(Values, 3));
        } else {
            AddEntry(Link, QStringLiteral("cfisno"), LinkValue(Values, 0));
        }
        break;
    case ActLogRaporu:
        AddLogKeys(Link, Values, 5);
        break;
    case ActBelgeBazindaLogRaporu:
        AddLogKeys(Link, Values, 6);
        break;
    case ActFiktif:
        for (const QString& value : Values)
            AddEntry(Link, QString(), value);
        break;
    case ActDinDepoHucreToplama:
        AddEntry(Link, QString(), QString());
        break;
    default:
        break;
    }
}

} // namespace

void ClearLinkInfo(TKvxLinkInfo& Info)
{
    Info.ActionType = ActNone;
    Info.LinkDesc.clear();
}

QString LinkProgramKey(int AModulNo, int AProgramNo)
{
    return QString::number(AModulNo) + u'#' + QString::number(AProgramNo);
}

const QHash<QString, TKvxLinkAction>& LinkActionByProgram()
{
    static const QHash<QString, TKvxLinkAction> table = BuildLinkActionTable();
    return table;
}

TKvxLinkAction TKvxFormlinkFactory::GetLinkAction(int AModulNo, int AProgramNo)
{
    const TKvxLinkAction builtIn = GetBuiltInLinkAction(AModulNo, AProgramNo);
    if (builtIn != ActNone)
        return builtIn;
    return LinkActionByProgram().value(LinkProgramKey(AModulNo, AProgramNo), ActNone);
}

std::unique_ptr<TKvxFormLink> TKvxFormlinkFactory::GetKvxLink(TKvxLinkAction AnAction, const QStringList& AValue,
                                                              TOnKvxLinkBeforeExecute ALinkBeforeExecute)
{
    auto link = std::make_unique<TKvxFormLink>();
    link->OnLinkBeforeExecute = std::move(ALinkBeforeExecute);
    if (AnAction >= 0 && AnAction < LinkActionCount)
        ApplyRecipe(kRecipes[AnAction], *link, AValue);
    return link;
}

std::unique_ptr<TKvxFormLink> TKvxFormlinkFactory::GetKvxCustomLink(int AModulNo, int AProgramNo, const QString& AData)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(AData.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return nullptr;
    auto link = std::make_unique<TKvxFormLink>();
    link->ModulNo = AModulNo;
    link->ProgramNo = AProgramNo;
    for (const QJsonValue& element : document.object().value(QStringLiteral("Data")).toArray()) {
        const QJsonObject entry = element.toObject();
        AddEntry(*link, entry.value(QStringLiteral("CtrlName")).toString(),
                 entry.value(QStringLiteral("CtrlValue")).toString());
    }
    return link;
}

void TKvxFormlinkFactory::CopyLink(const TKvxFormLink& ASourceLink, TKvxFormLink& ATargetLink)
{
    if (&ASourceLink == &ATargetLink)
        return;
    ATargetLink.Clear();
    ATargetLink.ModulNo = ASourceLink.ModulNo;
    ATargetLink.ProgramNo = ASourceLink.ProgramNo;
    ATargetLink.RaporHint = ASourceLink.RaporHint;
    for (int i = 0; i < ASourceLink.Count(); ++i) {
        const TKvxFormLinkControl& source = ASourceLink.GetLinkControl(i);
        TKvxFormLinkControl& target = ATargetLink.Add();
        target.CtrlName = source.CtrlName;
        target.CtrlValue = source.CtrlValue;
        target.CtrlPropName = source.CtrlPropName;
        target.RefCtrlName = source.RefCtrlName;
    }
}

} // namespace kvx
