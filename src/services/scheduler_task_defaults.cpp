#include "services/scheduler_task_defaults.h"

#include "core/lookup_dll_calls.h"
#include "core/sql_dialect.h"
#include "platform/format_settings.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace kvx {

namespace {

using VT = TScheduleTaskParamValueType;
using KM = TKovaraModul;

constexpr VT s = VT::valstring;
constexpr VT i = VT::valinteger;
constexpr VT b = VT::valBoolean;
constexpr VT dt = VT::valdatetime;
constexpr VT d = VT::valDate;
constexpr VT t = VT::valTime;

// ---- How a row is described ---------------------------------------------------------------

// Computed defaults; a plain text default is written as the text.
enum class TDef : std::uint8_t {
    Literal, Empty, Today, CurrentMonth, CurrentYear, FiscalYear, YearStart, YearEnd, TimeOfDay,
    // "True"/"False" (capitalised): the company's program parameters hold
    // EFATURA / SATIRDA_ISKONTO_DIKKATE_ALMA.
    LineDiscountParam
};
constexpr TDef Dash = TDef::Empty;

struct TDefault {
    TDefault(const char* Text) : Kind(TDef::Literal), Text(Text) {}
    TDefault(TDef K = TDef::Empty) : Kind(K) {}
    TDef Kind;
    const char* Text = "";
};

// A caption: a text of the type's module (or of the module named), optionally
// followed by " + " and a second text of the same module and by a literal
// suffix; or a literal alone.
struct TCap {
    TCap(int N = 0) : Number(N) {}
    int Number = 0;
    std::optional<KM> Module;
    int Second = 0;
    const char* Suffix = "";

    TCap Then(const char* S) const { TCap c = *this; c.Suffix = S; return c; }
};
TCap In(KM Module, int N) { TCap c(N); c.Module = Module; return c; }
TCap Common(int N) { return In(KM::kmKovara, N); }
TCap Lit(const char* Text) { TCap c(0); c.Suffix = Text; return c; }
TCap Pair(int First, int Second) { TCap c(First); c.Second = Second; return c; }

enum class TRule : std::uint8_t {
    Always, Disabled, MultiPlant, Flexible, HeadOffice, HeadOfficeWithBranches, ProjectsOn, ParentWorkOrders,
    StockCostMethod, DeliveryParty
};

enum class TLook : std::uint8_t {
    None, Stock, Account, Supplier, MainAccount, Project, InvoiceDocument, DespatchDocument, ProducerReceipt,
    DesignEInvoice, DesignEArchive, DesignEDespatch, DesignProducerReceipt, CentralBank, CentralBankBranch,
    BankAccount, PlanRevision,
    // In the e-document family: the document or design lookup of the type.
    FamilyDocument, FamilyDesign
};

struct TChoice {
    int Value;
    TCap Caption;
};

struct TRow {
    QString Key;
    VT Type = VT::valstring;
    TDefault Default;
    TCap Caption;
    TRule Rule = TRule::Always;
    std::vector<TChoice> Choices;
    const char* SharesChoicesOf = nullptr;   // key of an earlier row of the set
    TLook Lookup = TLook::None;
    int LookupInstance = 1;                  // rows naming the same lookup and instance share it
    const char* Control = "";
    const char* Property = "";
    const char* FilterKey = nullptr;         // key of an earlier row of the set
    const char* FilterField = "";

    TRow&& With(TRule R) && { Rule = R; return std::move(*this); }
    TRow&& Offers(std::vector<TChoice> C) && { Choices = std::move(C); return std::move(*this); }
    TRow&& SharesChoices(const char* K) && { SharesChoicesOf = K; return std::move(*this); }
    TRow&& Looks(TLook L, int Instance = 1) && { Lookup = L; LookupInstance = Instance; return std::move(*this); }
    TRow&& Binds(const char* C, const char* P) && { Control = C; Property = P; return std::move(*this); }
    TRow&& Filters(const char* K, const char* F) && { FilterKey = K; FilterField = F; return std::move(*this); }
};

TRow R(const char* Key, VT Type, TDefault Default, TCap Caption)
{
    TRow row;
    row.Key = QString::fromUtf8(Key);
    row.Type = Type;
    row.Default = Default;
    row.Caption = Caption;
    return row;
}

struct TTypeSet {
    std::vector<int> Types;
    KM Module;        // of captions that name no module
    std::vector<TRow> Rows;
};

// ---- The sets -------------------------------------------------------------------------------

std::vector<TTypeSet> PlainSets()
{
    using enum TRule;
    using enum TLook;
    std::vector<TTypeSet> sets;
    sets.push_back({{1}, KM::kmUretim, {
        R("MrpParam.BaslangicTarihi", dt, TDef::Today, 355),
        R("MrpParam.BitisTarihi", dt, TDef::Today, 356),
        R("MrpParam.PlanlamaTipi", i, "0", 1593).Offers({{0, 315}, {1, 314}}),
        R("MrpParam.BazTarihi", dt, TDef::Today, 314),
        R("MrpParam.BaslangicOncesiSipTarih", dt, TDef::Today, 1092),
        R("MrpParam.UrunTipi", i, "1", 4126).Offers({{0, 316}, {1, 317}, {2, Pair(316, 317)}, {3, 1554}}),
        R("MrpParam.Aciklama", s, Dash, 152),
        R("MrpParam.SadeceOnayliSiparisler", b, "false", 1733),
        R("MrpParam.SiparisBazindaAyrim", b, "true", 999).With(Disabled),
        R("MrpParam.BaslangicSiparisNo", s, Dash, 1791),
        R("MrpParam.BitisSiparisNo", s, Dash, 5066),
        R("MrpParam.FabrikaKodu", s, "00000", 2880).With(MultiPlant),
        R("MrpParam.Siparis", i, "0", 1269).Offers({{0, 1267}, {1, 1268}, {2, 137}}),
        R("MrpParam.SiparisRevizyonTutSaha", i, "0", 5067),
    }});
    sets.push_back({{2}, KM::kmUretim, {
        R("MRP.BASTAR", dt, TDef::Today, 355),
        R("MRP.BITTAR", dt, TDef::Today, 356),
        R("MRP.MinStokBak", b, "false", 879),
        R("MRP.BakKont", b, "false", 880),
        R("MRP.MamKont", b, "false", 881),
        R("MRP.IsEmriKont", b, "false", 906),
        R("MRP.SipKont", b, "false", 907),
        R("MRP.TalepKontrol", b, "false", 2097),
        R("MRP.GnlYapKodDestek", b, "false", 5068).With(Flexible),
        R("MRP.YapKodKontrol", b, "false", 5069).With(Flexible),
        R("MRP.EslesenMevcutBelgeMiktarArttir", b, "false", 2243),
        R("MRP.IleriTarihliBelgelerledeEsles", b, "false", 2990),
        R("MRP.IsEmriRecetesiKontrolEdilsin", b, "false", 3177),
        R("MRP.BaslangicTarihindenOncekiBelgelerDahilEdilsin", b, "false", 3307),
        R("MRP.PlanliSiparisIcinIsEmriAcilmasin", b, "false", 3736),
        R("MRP.BelgeEslesmedeKumulasyonKontrol", b, "false", 4798),
        R("MRP.KapasiteKullanimlariKontrolEdilsin", b, "false", 4196),
        R("MRP.KapasiteDengelemeYapilsin", b, "true", 5070),
        R("MRP.KapasiteIhtiyaclariBolunsun", i, "3", 5071).Offers({{0, 4088}, {1, 4089}, {2, 4090}, {3, Common(1559)}}),
        R("MRP.VardiyaPlanNo", s, Dash, 5072),
        R("MRP.FazlaMesaiKullanilsin", b, "true", 5073),
        R("MRP.FabrikaKodu", s, "00000", 2880).With(MultiPlant),
        R("MRP.Detayli", b, "true", Lit("Detaylı")).With(Disabled),
        R("MRP.IsEmrHaricNoBas", s, Dash, 5077).With(Disabled),
        R("MRP.IsEmrHaricNoBit", s, Dash, 5078).With(Disabled),
    }});
    sets.push_back({{3}, KM::kmStok, {
        R("Stokmaliyet.BasTarih", dt, TDef::Today, In(KM::kmUretim, 355)),
        R("Stokmaliyet.BitTarih", dt, TDef::Today, In(KM::kmUretim, 356)),
        R("Stokmaliyet.YillikIslemYapilacak", b, "true", 1796),
        R("Stokmaliyet.SubelerDahil", b, "false", 956),
        R("Stokmaliyet.SubeBazMaliyetHesapla", b, "false", 1788),
        R("Stokmaliyet.MaliyetMerkezSubeKodu", i, "0", 1789),
        R("Stokmaliyet.DonguSayisi", i, "1", 1790),
        R("Stokmaliyet.SatIadeDonemORtFiyDegerlen", b, "false", 1389),
        R("Stokmaliyet.EkMaliyetDagitim", b, "true", 2547),
        R("Stokmaliyet.SerbestDagitimlarDahilEdilmesin", b, "false", 2622),
        R("Stokmaliyet.YapKodBazindaMaliyet", b, "false", 2705).With(Flexible),
        R("Stokmaliyet.TurKisitlamasi", i, "0", 2979).Offers({{0, 1504}, {1, 1505}, {2, 1506}}),
    }});
    sets.push_back({{4}, KM::kmMaliyetM, {
        R("MaliyetMuhasebesi.AyKodu", i, TDef::CurrentMonth, Common(2092)),
        R("MaliyetMuhasebesi.YilKodu", i, TDef::CurrentYear, Common(2093)),
        R("MaliyetMuhasebesi.YillikIslemYapilacak", b, "false", 1145),
        R("MaliyetMuhasebesi.HazirlikYapilacak", b, "true", 786),
        R("MaliyetMuhasebesi.MahsupOlusturulacak", b, "false", 787),
        R("MaliyetMuhasebesi.FarkMahsupOlusturulacak", b, "false", 1146),
        R("MaliyetMuhasebesi.FarkMahsupAyKodu", i, "1", 1677),
        // An integer parameter with a fractional default, as the host expects it.
        R("MaliyetMuhasebesi.PaylastirmaHasTutar", i, "0.000001", 1147),
        R("MaliyetMuhasebesi.GenelSafhaSayisi", i, "5", 1104),
    }});
    sets.push_back({{5}, KM::kmDekont, {
        R("Doviz.DovizTarihi", dt, TDef::Today, 1313),
        R("Doviz.GununTarihiniKullan", b, "true", Common(6293)),
    }});
    sets.push_back({{6}, KM::kmStok, {
        R("StokHareketKontrol.BaslangicStokKodu", s, Dash, 2980).Binds("STOK_KODU__1", "Text").Looks(Stock),
        R("StokHareketKontrol.BitisStokKodu", s, Dash, 2981).Binds("STOK_KODU__2", "Text").Looks(Stock),
    }});
    sets.push_back({{7}, KM::kmUretim, {
        R("Iup.IsEmriTeslimTarihiAralikAlt", dt, TDef::Today, 5074).Binds("dtpIsemriTesTarBas", "DateTime"),
        R("Iup.IsEmriTeslimTarihiAralikUst", dt, TDef::Today, 5075).Binds("dtpIsemriTesTarBit", "DateTime"),
        R("Iup.BaslangicTarihi", d, TDef::Today, 5148),
        R("Iup.BaslangicSaati", t, TDef::TimeOfDay, 5149),
        R("Iup.ModelAdi", s, "Varsayılan Model", 3784).Binds("cbb1", "Value"),
        R("Iup.FabrikaKodu", s, "00000", 2880).With(MultiPlant).Binds("PlantControl", "lPlantCode.Text"),
        R("Iup.TamamiTransferEdilmisIslerGetirilsin", b, "false", 2878).Binds("chkRezerveGetir", "Checked"),
        R("Iup.UAKKaydiBulunanIslerGetirilsin", b, "false", 3345).Binds("chkUAKliIsemriGetir", "Checked"),
        R("Iup.SqlKisit", s, Dash, In(KM::kmStok, 2855)).Binds("vwkstInv", "FullData"),
        R("Iup.IsEmriKaynagiTipi", i, "0", 5144).Offers({{0, 5145}, {2, 4766}}),
        R("Iup.MrpSonucGuncelle", b, "false", 5147),
    }});
    // Type 25 takes the first two rows (see SetFor).
    sets.push_back({{8, 26, 25}, KM::kmUretim, {
        R("EBelge.BasTarih", dt, TDef::Today, 355).Binds("dtFatBegin", ""),
        R("EBelge.BitTarih", dt, TDef::Today, 356).Binds("dtFatEnd", ""),
        R("EBelge.BelgeBoxType", i, "2", Lit("Tip")).With(Disabled),
        R("EBelge.TumSubeler", b, "false", In(KM::kmFatura, 1262)).Binds("chbTumSubeler", ""),
    }});
    sets.push_back({{11}, KM::kmKovara, {
        R("CariHareketKontrol.CariKod", s, Dash, 618).Binds("CariKodControl", "Text").Looks(Account),
    }});
    sets.push_back({{12}, KM::kmKovara, {
        R("DbIndexMaintance.TableName", s, Dash, 6398),
        R("DbIndexMaintance.UpdateStats", b, "true", 6399),
    }});
    sets.push_back({{14}, KM::kmKovara, {
        R("YevmiyeKontrol.SubeDahil", b, "false", 1951),
        R("YevmiyeKontrol.YilKodu", i, TDef::FiscalYear, In(KM::kmMuhasebe, 1428)),
    }});
    sets.push_back({{15}, KM::kmKovara, {
        R("VersionCheck.Download", b, "false", 6372),
    }});
    sets.push_back({{16}, KM::kmBanka, {
        R("BankaKodGunc.BankaAnaKodu", s, Dash, 130).Looks(CentralBank),
        R("BankaKodGunc.BankaSubeKodu", s, Dash, 134).Looks(CentralBankBranch)
            .Filters("BankaKodGunc.BankaAnaKodu", "BANKAKODU"),
    }});
    sets.push_back({{18}, KM::kmYardimci, {
        R("KVKKAnonimlestirme.KayitTipi", i, "2", 1378).Offers({{0, 1683}, {1, 805}, {2, 1104}}),
        R("KVKKAnonimlestirme.Kod", s, Dash, Common(55)),
        R("KVKKAnonimlestirme.Kilitlensin", b, "false", 1686).Binds("cbKilit", "Checked"),
    }});
    sets.push_back({{19}, KM::kmStok, {
        R("stkmal.StokKodu", s, Dash, Common(241)).Binds("STOK_KODU__1", "Text").Looks(Stock),
        R("stkmal.GrupKodu", s, Dash, 521),
        R("stkmal.Tarih1", dt, TDef::YearStart, Common(2677)),
        R("stkmal.Tarih2", dt, TDef::YearEnd, Common(2208)),
        R("stkmal.SubelerDahilEdilsin", b, "false", 917),
        R("stkmal.KOD1", s, Dash, Lit("Kod-1")),
        R("stkmal.KOD2", s, Dash, Lit("Kod-2")),
    }});
    sets.push_back({{20}, KM::kmUretim, {
        R("SipPrm.FabrikaKodu", s, "00000", 2880).With(MultiPlant),
        R("SipPrm.Oturum", s, Dash, 2369),
        R("SipPrm.SaticiKoduKisit", s, Dash, 5151).Looks(Supplier),
        R("SipPrm.SaticiIleriKisit", s, Dash, 5150),
        R("SipPrm.IhtiyaclarinTumSaticilariGetirilsin", b, "false", 1933),
        R("SipPrm.SaticiKoduBosIhtiyaclar", i, "0", 1885).Offers({{0, 1883}, {1, 1884}, {2, 1885}}),
        R("SipPrm.MrpIleriKisit", s, Dash, 2186),
        R("SipPrm.StokIleriKisit", s, Dash, 3645),
        R("SipPrm.SiparisBaslangicNo", s, Dash, 1791),
        R("SipPrm.SiparisKayitTarihi", d, TDef::Today, 1793),
        R("SipPrm.SiparisleriBildirimTarihineAc", b, "false", 3298),
        R("SipPrm.StokKodu", s, Dash, 65).Looks(Stock),
        R("SipPrm.YapKod", s, Dash, 1054),
        R("SipPrm.SaticiKodu", s, Dash, 357).Looks(Supplier, 2),
        R("SipPrm.StokDepoKullan", b, "false", 1764),
        R("SipPrm.StokDepoKodu", i, "0", 4616),
        R("SipPrm.MevcutMrpYedeklensin", b, "false", 3861),
        R("SipPrm.GruplamaSecenegi", i, "0", 3302).Offers({{0, 934}, {1, 315}, {2, 1663}, {3, 1665}, {4, 3303}}),
        R("SipPrm.GrupDetaySure", i, "0", 989),
        R("SipPrm.GrupDetaySureTipi", i, "0", 735).Offers({{0, 716}, {1, 592}, {2, 706}}),
    }});
    sets.push_back({{21}, KM::kmUretim, {
        R("IsEmPrm.FabrikaKodu", s, "00000", 2880).With(MultiPlant),
        R("IsEmPrm.Oturum", s, Dash, 2369),
        R("IsEmPrm.StokKodu", s, Dash, 65).Looks(Stock),
        R("IsEmPrm.StokIleriKisit", s, Dash, 3645),
        R("IsEmPrm.YapKod", s, Dash, 1054),
        R("IsEmPrm.MrpIleriKisit", s, Dash, 2186),
        R("IsEmPrm.IsEmriSeriKodu", s, "I", 1091),
        R("IsEmPrm.FasonSeriKodu", s, "F", 3053),
        R("IsEmPrm.KayitTarihi", d, TDef::Today, 1835),
        R("IsEmPrm.ReceteSaklansin", b, "false", 1476),
        R("IsEmPrm.GirisDepoKodu", i, "0", 894),
        R("IsEmPrm.GirisIcinStokDepoKullan", b, "false", 3313),
        R("IsEmPrm.CikisDepoKodu", i, "0", 895),
        R("IsEmPrm.CikisIcinStokDepoKullan", b, "false", 3312),
        R("IsEmPrm.MevcutMrpYedeklensin", b, "false", 3861),
        R("IsEmPrm.IhtiyacCikarilmayanBelgelerKapatilsin", b, "false", 4842),
        R("IsEmPrm.IsEmriGruplamaSecenegi", i, "0", 4961).With(ParentWorkOrders)
            .Offers({{0, 934}, {1, 4962}, {2, 4963}, {3, 4964}, {4, 4965}, {5, 4966}}),
    }});
    sets.push_back({{22}, KM::kmMuhasebe, {
        R("MuhasebeDovizCevrim.YilKodu", i, TDef::CurrentYear, 1428),
        R("MuhasebeDovizCevrim.AyKoduBas", i, TDef::CurrentMonth, 578),
        R("MuhasebeDovizCevrim.AyKoduBit", i, TDef::CurrentMonth, 579),
        R("MuhasebeDovizCevrim.BazTarihi", d, TDef::Today, 423),
        R("MuhasebeDovizCevrim.SubelerDahil", b, "false", 1368),
    }});
    sets.push_back({{24}, KM::kmRapor, {
        R("AcikReceteAnalizi.BaslangicMamul", s, Dash, 1763).Looks(Stock),
        R("AcikReceteAnalizi.BitisMamul", s, Dash, 1764).Looks(Stock),
        R("AcikReceteAnalizi.RevizyonNo", s, Dash, 4061).Looks(PlanRevision),
        R("AcikReceteAnalizi.BilesenSirasi", i, "0", In(KM::kmUretim, 1593)).Offers({{0, 4872}, {1, 4873}}),
    }});
    sets.push_back({{38}, KM::kmStok, {
        R("prmMal.BaslangicTarihi", dt, TDef::Today, In(KM::kmUretim, 355)),
        R("prmMal.BitisTarihi", dt, TDef::Today, In(KM::kmUretim, 356)),
        R("prmMal.SatIadeIgnore", b, "false", 1389).With(StockCostMethod),
        R("prmMal.SubeDahil", b, "false", 956).With(HeadOfficeWithBranches),
        R("prmMal.SafhaAdedi", s, "1", 1499),
        R("prmMal.StokKodu", s, Dash, Common(241)).Binds("", "Text").Looks(Stock),
        R("prmMal.GrupKodu", s, Dash, 521),
        R("prmMal.KOD1", s, Dash, Lit("Kod-1")),
        R("prmMal.KOD2", s, Dash, Lit("Kod-2")),
        R("prmMal.KOD3", s, Dash, Lit("Kod-3")),
        R("prmMal.KOD4", s, Dash, Lit("Kod-4")),
        R("prmMal.KOD5", s, Dash, Lit("Kod-5")),
    }});
    const std::vector<TChoice> accountTypes = {{0, 2296}, {1, 2297}, {2, 2298}, {3, 2299}, {4, 2300}};
    sets.push_back({{39}, KM::kmFatura, {
        R("prmMuh.Ay", s, "01", Common(2092)),
        R("prmMuh.Yil", s, TDef::CurrentYear, Common(2093)),
        R("prmMuh.Gun", i, "1", Common(780)),
        R("prmMuh.Aciklama", s, Dash, Common(201)),
        R("prmMuh.GrupKod1", s, Dash, Common(244).Then("-1")),
        R("prmMuh.GrupKod2", s, Dash, Common(244).Then("-2")),
        R("prmMuh.FisNo1", s, Dash, Common(1353).Then("-1")),
        R("prmMuh.FisNo2", s, Dash, Common(1353).Then("-2")),
        R("prmMuh.KirilimliAktar", b, "false", 1914),
        R("prmMuh.SubelerDahil", b, "false", 1262).With(HeadOfficeWithBranches),
        R("prmMuh.MamParDahil", b, "false", 4294),
        R("prmMuh.HesapTipi", i, "0", 2295).Offers(accountTypes),
        R("prmMuh.TurKisit", i, "2", 2600).Offers({{0, 4443}, {1, 4444}, {2, 1175}}),
    }});
    sets.push_back({{40}, KM::kmFatura, {
        R("prmMuh.Yil", s, TDef::CurrentYear, Common(2093)),
        R("prmMuh.Ay", s, "01", Common(2092)),
        R("prmMuh.TurKisit", i, "2", 2600).Offers({{0, 4443}, {1, 4444}, {2, 1175}}),
        R("prmMuh.MuhTipi", i, "0", Lit("Muhasebeleştirme Tipi")).Offers({{0, 2537}, {1, 2536}}),
        R("prmMuh.MuhtelifTipHarDahEt", b, "false", 2535),
        R("prmMuh.EntBilMerkezdeOlus", b, "false", 2302),
        R("prmMuh.FarkTransferMuhKodu", s, Dash, 2534),
        R("prmMuh.CikisHesapTipi", i, "0", 2301).Offers(accountTypes),
        R("prmMuh.AlisHesapTipi", i, "0", 3241).SharesChoices("prmMuh.CikisHesapTipi"),
    }});
    sets.push_back({{41}, KM::kmBanka, {
        R("prmBnkHarKont.BnkHesKod", s, Dash, 449).Binds("", "Text").Looks(BankAccount),
    }});
    sets.push_back({{42}, KM::kmYardimci, {
        R("prmGosterge.GostergeKodu", s, Dash, 2130),
    }});
    return sets;
}

// The e-document family (types 29 to 36): rows by the part of the key after
// the type's prefix; each type lists the rows it takes, in order.
std::vector<TRow> FamilyRows()
{
    using enum TRule;
    using enum TLook;
    return {
        R("ApiAratabloMu", b, "false", 5374),
        R("EFatBelgeTip", i, "0", 1257).Offers({{0, 544}, {1, Common(4983)}}),
        R("DisTicaretModulunden", b, "false", 4350),
        R("BasBelgeNo", s, Dash, Common(6844)).Looks(FamilyDocument),
        R("BitBelgeNo", s, Dash, Common(6845)).Looks(FamilyDocument),
        R("BasTarihi", dt, TDef::Today, Common(2677)),
        R("BitTarihi", dt, TDef::Today, Common(2208)),
        R("BasCariKod", s, Dash, Common(6846)).Looks(MainAccount),
        R("BitCariKod", s, Dash, Common(6847)).Looks(MainAccount),
        R("BasProjeKodu", s, Dash, Common(6848)).With(ProjectsOn).Looks(TLook::Project),
        R("BitProjeKodu", s, Dash, Common(6849)).With(ProjectsOn).Looks(TLook::Project),
        R("SubelerDahil", b, "false", 1262).With(HeadOffice),
        R("SatirdaIskDikkatAlma", b, TDef::LineDiscountParam, 4351),
        R("SiparisBas", b, "false", 4353),
        R("BedelsizIhracat", b, "false", 4355),
        R("KalemlerKumule", b, "false", 4864),
        R("TeslimCari", b, "false", 4311).With(DeliveryParty),
        R("DizaynNo", s, Dash, 5375).Looks(FamilyDesign),
        R("DovizliDegerBas", b, "true", 5376),
        R("EIrsBelgeTip", i, "0", 1257).Offers({{0, 4828}, {1, 5064}, {2, 5065}, {3, 4829}, {4, 5047}, {5, 4830}}),
        R("FaturalanmisIrsaliyeler", b, "false", 5155),
        R("FiyatBilgiBas", b, "false", 4870),
        R("GonderimSekliEPosta", b, "false", 4312),
        R("InternetTipliFatura", b, "false", 4313),
        R("EMustBelgeTip", i, "0", 1257)
            .Offers({{0, Common(779)}, {1, In(KM::kmMustahsilF, 600)}, {2, In(KM::kmMustahsilF, 601)},
                     {3, In(KM::kmMustahsilF, 602)}}),
    };
}

struct TFamilyType {
    int Type;
    const char* Prefix;
    TLook Document;
    TLook Design;
    bool LiteralLineDiscount;   // SatirdaIskDikkatAlma defaults to "false" as written
    QStringList Rows;
};

std::vector<TFamilyType> FamilyTypes()
{
    using enum TLook;
    const QStringList invoice31 = {"ApiAratabloMu", "EFatBelgeTip", "DisTicaretModulunden", "BasBelgeNo", "BitBelgeNo",
        "BasTarihi", "BitTarihi", "BasCariKod", "BitCariKod", "BasProjeKodu", "BitProjeKodu", "SubelerDahil",
        "SatirdaIskDikkatAlma", "SiparisBas", "BedelsizIhracat", "KalemlerKumule", "TeslimCari", "DizaynNo",
        "DovizliDegerBas"};
    return {
        {31, "eInvPrm.", InvoiceDocument, DesignEInvoice, false, invoice31},
        {32, "eInvPrm.", InvoiceDocument, DesignEInvoice, false,
         {"ApiAratabloMu", "EFatBelgeTip", "DisTicaretModulunden", "BasBelgeNo", "BitBelgeNo", "BasTarihi",
          "BitTarihi", "BasCariKod", "BitCariKod", "BasProjeKodu", "BitProjeKodu", "SubelerDahil", "TeslimCari"}},
        {33, "eDisPrm.", DespatchDocument, DesignEDespatch, false,
         {"ApiAratabloMu", "EIrsBelgeTip", "FaturalanmisIrsaliyeler", "BasBelgeNo", "BitBelgeNo", "BasTarihi",
          "BitTarihi", "BasCariKod", "BitCariKod", "BasProjeKodu", "BitProjeKodu", "SubelerDahil", "SiparisBas",
          "FiyatBilgiBas", "KalemlerKumule", "TeslimCari", "DizaynNo", "DovizliDegerBas"}},
        {34, "eDisPrm.", DespatchDocument, DesignEDespatch, false,
         {"ApiAratabloMu", "EIrsBelgeTip", "FaturalanmisIrsaliyeler", "BasBelgeNo", "BitBelgeNo", "BasTarihi",
          "BitTarihi", "BasCariKod", "BitCariKod", "BasProjeKodu", "BitProjeKodu", "SubelerDahil", "TeslimCari"}},
        {29, "eArPrm.", InvoiceDocument, DesignEArchive, true,
         {"ApiAratabloMu", "GonderimSekliEPosta", "InternetTipliFatura", "BasBelgeNo", "BitBelgeNo", "BasTarihi",
          "BitTarihi", "BasCariKod", "BitCariKod", "BasProjeKodu", "BitProjeKodu", "SubelerDahil", "KalemlerKumule",
          "SatirdaIskDikkatAlma", "TeslimCari", "DizaynNo", "DovizliDegerBas"}},
        {30, "eArPrm.", InvoiceDocument, DesignEArchive, true,
         {"ApiAratabloMu", "InternetTipliFatura", "BasBelgeNo", "BitBelgeNo", "BasTarihi", "BitTarihi", "BasCariKod",
          "BitCariKod", "BasProjeKodu", "BitProjeKodu", "TeslimCari"}},
        {35, "eProPrm.", ProducerReceipt, DesignProducerReceipt, false,
         {"BasBelgeNo", "BitBelgeNo", "BasTarihi", "BitTarihi", "BasCariKod", "BitCariKod", "BasProjeKodu",
          "BitProjeKodu", "SubelerDahil", "EMustBelgeTip", "KalemlerKumule", "DizaynNo", "DovizliDegerBas"}},
        {36, "eProPrm.", ProducerReceipt, DesignProducerReceipt, false,
         {"BasBelgeNo", "BitBelgeNo", "BasTarihi", "BitTarihi", "BasCariKod", "BitCariKod", "BasProjeKodu",
          "BitProjeKodu", "EMustBelgeTip", "SubelerDahil"}},
    };
}

// Every type's rows, the family expanded.
const std::map<int, TTypeSet>& DefaultSets()
{
    static const std::map<int, TTypeSet> sets = [] {
        std::map<int, TTypeSet> all;
        for (const TTypeSet& set : PlainSets()) {
            for (int type : set.Types) {
                TTypeSet one{{type}, set.Module, set.Rows};
                if (type == 25)
                    one.Rows.resize(2);
                all.emplace(type, std::move(one));
            }
        }
        const std::vector<TRow> family = FamilyRows();
        for (const TFamilyType& f : FamilyTypes()) {
            TTypeSet set{{f.Type}, KM::kmFatura, {}};
            for (const QString& name : f.Rows) {
                const auto it = std::find_if(family.begin(), family.end(), [&](const TRow& r) { return r.Key == name; });
                Q_ASSERT(it != family.end());
                TRow row = *it;
                row.Key = QLatin1StringView(f.Prefix) + name;
                if (row.Lookup == TLook::FamilyDocument)
                    row.Lookup = f.Document;
                if (row.Lookup == TLook::FamilyDesign)
                    row.Lookup = f.Design;
                if (name == u"SatirdaIskDikkatAlma" && f.LiteralLineDiscount)
                    row.Default = TDefault("false");
                set.Rows.push_back(std::move(row));
            }
            all.emplace(f.Type, std::move(set));
        }
        return all;
    }();
    return sets;
}

// ---- Making the parameters ----------------------------------------------------------------

QString CaptionText(const TCap& C, KM TypeModule, ITaskDefaultsSource& Source)
{
    if (C.Number == 0)
        return QString::fromUtf8(C.Suffix);
    const KM module = C.Module.value_or(TypeModule);
    QString text = Source.Text(module, C.Number);
    if (C.Second != 0)
        text += QStringLiteral(" + ") + Source.Text(module, C.Second);
    return text + QString::fromUtf8(C.Suffix);
}

QString DefaultText(const TDefault& D, ITaskDefaultsSource& Source)
{
    switch (D.Kind) {
    case TDef::Literal: return QString::fromUtf8(D.Text);
    case TDef::Empty: return QString();
    case TDef::Today: return DateToStr(TDateTime(std::floor(Source.Now().Value())));
    case TDef::CurrentMonth: return QString::number(Source.Now().ToDate().month());
    case TDef::CurrentYear: return QString::number(Source.Now().ToDate().year());
    case TDef::FiscalYear: return QString::number(Source.FiscalYear());
    case TDef::YearStart: return DateToStr(TDateTime::FromDate(QDate(Source.Now().ToDate().year(), 1, 1)));
    case TDef::YearEnd: return DateToStr(TDateTime::FromDate(QDate(Source.Now().ToDate().year(), 12, 31)));
    case TDef::TimeOfDay: return TimeToStr(Source.Now()).left(5);
    case TDef::LineDiscountParam:
        return Source.HasProgramParam(QStringLiteral("EFATURA"), QStringLiteral("SATIRDA_ISKONTO_DIKKATE_ALMA"))
                   ? QStringLiteral("True")
                   : QStringLiteral("False");
    }
    return QString();
}

bool RowEnabled(TRule Rule, ITaskDefaultsSource& Source)
{
    switch (Rule) {
    case TRule::Always: return true;
    case TRule::Disabled: return false;
    case TRule::MultiPlant: return Source.HasOtherPlants();
    case TRule::Flexible: return Source.FlexibleStructure();
    case TRule::HeadOffice: return Source.HeadOffice();
    case TRule::HeadOfficeWithBranches: return Source.BranchCount() != 0 && Source.HeadOffice();
    case TRule::ProjectsOn: return Source.ProjectsOn();
    case TRule::ParentWorkOrders: return Source.ParentWorkOrders();
    case TRule::StockCostMethod: {
        const QChar method = Source.StockCostMethod();
        return method != u'F' && method != u'L';
    }
    // The invoice module's parameters that would enable it are never loaded here.
    case TRule::DeliveryParty: return false;
    }
    return true;
}

struct TLookupColumnDef {
    const char* Field;
    TCap Caption;
};

std::shared_ptr<TLookUpParam> MakeLookup(const char* Table, const std::vector<TLookupColumnDef>& Columns,
                                         const QString& Restriction, ITaskDefaultsSource& Source)
{
    auto lookup = std::make_shared<TLookUpParam>();
    lookup->TableName = QString::fromLatin1(Table);
    for (const TLookupColumnDef& c : Columns)
        lookup->AddLookUpColumn(QString::fromLatin1(c.Field), CaptionText(c.Caption, KM::kmKovara, Source), QString());
    lookup->Restriction = Restriction;
    return lookup;
}

QString Quoted(const char* Text) { return SQLQuotedStr(QString::fromLatin1(Text)); }

std::shared_ptr<TLookUpParam> NewLookup(TLook Kind, ITaskDefaultsSource& Source)
{
    const std::vector<TLookupColumnDef> document = {{"FATIRS_NO", In(KM::kmFatura, 1047)},
        {"CARI_KODU", In(KM::kmFatura, 943)}, {"CARI_ISIM", In(KM::kmFatura, 1122)},
        {"TARIH ", In(KM::kmFatura, 503)}, {"ACIKLAMA", In(KM::kmFatura, 731)}};
    const std::vector<TLookupColumnDef> design = {{"DIZAYNNO", In(KM::kmFatura, 5375)}, {"DZNADI", Common(1882)},
                                                  {"DZNACIK", Common(6836)}};
    const auto designType = [&](const QString& Condition) {
        return MakeLookup("DIZAYNSABITREHBER", design, Condition, Source);
    };
    switch (Kind) {
    case TLook::Stock:
        return MakeLookup("STSABIT", {{"STOK_KODU", Common(241)}, {"STOK_ADI", Common(242)}}, {}, Source);
    case TLook::Account:
        return MakeLookup("CASABIT", {{"CARI_KOD", Common(243)}, {"CARI_ISIM", Common(618)}}, {}, Source);
    case TLook::Supplier:
        return MakeLookup("CASABIT", {{"CARI_KOD", In(KM::kmUretim, 368)}, {"CARI_ISIM", In(KM::kmUretim, 369)}}, {},
                          Source);
    case TLook::MainAccount:
        return MakeLookup("CARIANA", {{"CARI_KOD", Common(618)}, {"CARI_ISIM", Common(243)}}, {}, Source);
    case TLook::Project:
        return MakeLookup("PROJE", {{"PROJE_KODU", Common(1851)}, {"PROJE_ACIKLAMA", Common(1852)}},
                          QStringLiteral("TUR = ") + Quoted("M"), Source);
    case TLook::InvoiceDocument:
        return MakeLookup("FATREHBER", document,
                          QStringLiteral("FTIRSIP=") + Quoted("1") + QStringLiteral(" AND ") + Source.BranchCondition(),
                          Source);
    case TLook::DespatchDocument:
        return MakeLookup("FATREHBER", document,
                          QStringLiteral("EBELGE=") + Quoted("1") + QStringLiteral(" and FTIRSIP in (") + Quoted("3")
                              + u',' + Quoted("8") + QStringLiteral(") AND ") + Source.BranchCondition(),
                          Source);
    case TLook::ProducerReceipt:
        return MakeLookup("MUSTAHSI", {document.begin(), document.begin() + 4},
                          QStringLiteral("EBELGE=") + Quoted("1"), Source);
    case TLook::DesignEInvoice: return designType(QStringLiteral("DIZAYNTIPI=") + Quoted("99"));
    case TLook::DesignEDespatch: return designType(QStringLiteral("DIZAYNTIPI=") + Quoted("104"));
    case TLook::DesignProducerReceipt: return designType(QStringLiteral("DIZAYNTIPI=") + Quoted("105"));
    case TLook::DesignEArchive:
        return designType(QStringLiteral("DIZAYNTIPI BETWEEN ") + Quoted("100") + QStringLiteral(" AND ")
                          + Quoted("101"));
    case TLook::CentralBank:
        return MakeLookup("TCMBANASABIT", {{"BANKAKODU", In(KM::kmBanka, 130)}, {"BANKAADI", In(KM::kmBanka, 131)}},
                          QStringLiteral("BANKAKODU<>") + Quoted("*****"), Source);
    case TLook::CentralBankBranch:
        return MakeLookup("TCMBSUBESABITOTR",
                          {{"SUBEKODU", In(KM::kmBanka, 134)}, {"SUBEADI", In(KM::kmBanka, 135)},
                           {"BANKAKODU", In(KM::kmBanka, 130)}, {"BANKAADI", In(KM::kmBanka, 136)},
                           {"DURUMACIK", In(KM::kmBanka, 137)}},
                          QStringLiteral("SUBEKODU<>") + Quoted("*****"), Source);
    case TLook::BankAccount: return MakeLookup("BNKHESSABITOTR", {{"KVXHESKODU", In(KM::kmBanka, 449)}}, {}, Source);
    case TLook::PlanRevision:
        return MakeLookup("PLANLANAN_BILDEG",
                          {{"REVIZYONNO", In(KM::kmRapor, 4061)}, {"PLANLANAN_TARIH", In(KM::kmRapor, 4085)}}, {},
                          Source);
    case TLook::None:
    case TLook::FamilyDocument:
    case TLook::FamilyDesign: break;
    }
    return nullptr;
}

} // namespace

// ---- Lookups --------------------------------------------------------------------------------

TJsonValue TLookUpColumn::ToJson() const
{
    return TJsonValue::Object()
        .Insert("Fieldname", Fieldname)
        .Insert("FieldnameAlias", FFieldnameAlias)
        .Insert("Caption", Caption);
}

void TLookUpParam::AddLookUpColumn(const QString& Afieldname, const QString& ACaption, const QString& pFieldNameAlias)
{
    auto column = std::make_shared<TLookUpColumn>();
    column->Fieldname = Afieldname;
    column->Caption = ACaption;
    column->SetFieldnameAlias(pFieldNameAlias);
    ColumnList.push_back(std::move(column));
}

QString TLookUpParam::InvokeAsRehber(const QString& pRestrict)
{
    TRehberForTable lookup;
    lookup.TableName = TableName;
    lookup.Columns.resize(LookupShortColumnCount);   // empty text columns where the list has fewer
    for (std::size_t k = 0; k < lookup.Columns.size() && k < ColumnList.size(); ++k)
        lookup.Columns[k] = TLookupColumn{ColumnList[k]->FieldnameAlias(), ColumnList[k]->Caption, ftString};
    if (!pRestrict.isEmpty())
        Restriction = Restriction.isEmpty() ? pRestrict : Restriction + QStringLiteral(" AND ") + pRestrict;
    lookup.Restriction = Restriction;
    SetLookupResultText(QString());
    ShowRehberForTable(lookup);
    return LookupResultText();
}

TJsonValue TLookUpParam::ToJson() const
{
    TJsonValue columns = TJsonValue::Array();
    for (const auto& c : ColumnList)
        columns.Append(c->ToJson());
    return TJsonValue::Object()
        .Insert("TableName", TableName)
        .Insert("ColumnList", std::move(columns))
        .Insert("Restriction", Restriction);
}

// ---- Default sets ---------------------------------------------------------------------------

std::shared_ptr<TScheduleTaskParam> AddDefaultParam(TScheduleTaskParams& Params, const QString& Key,
                                                    const QString& Value, const QString& ControlName,
                                                    const QString& ControlPropName,
                                                    TScheduleTaskParamValueType ValueType,
                                                    const QString& Description, bool Enabled,
                                                    std::shared_ptr<const TParamDefaultValues> DefaultValues,
                                                    std::shared_ptr<TLookUpParam> LookupParam,
                                                    std::shared_ptr<TScheduleTaskParam> FilterParam,
                                                    const QString& FilterFieldName)
{
    auto p = std::make_shared<TScheduleTaskParam>();
    p->KEY = Key;
    p->VALUE = Value;
    p->VCLControlName = ControlName;
    p->VCLControlPropName = ControlPropName;
    p->ValueType = ValueType;
    p->Description = Description;
    p->ENABLED = Enabled;
    p->DefaultValues = std::move(DefaultValues);
    p->LookupParam = std::move(LookupParam);
    p->FilterParam = std::move(FilterParam);
    p->FilterFieldName = FilterFieldName;
    Params.push_back(p);
    return p;
}

void SetDefaultParams(std::uint8_t PredefinedTaskType, TScheduleTaskParams& Params, ITaskDefaultsSource& Source)
{
    const auto& sets = DefaultSets();
    const auto set = sets.find(PredefinedTaskType);
    if (set == sets.end())
        return;
    std::map<std::pair<TLook, int>, std::shared_ptr<TLookUpParam>> lookups;
    std::map<QString, std::shared_ptr<const TParamDefaultValues>> choiceLists;
    std::map<QString, std::shared_ptr<TScheduleTaskParam>> made;
    for (const TRow& row : set->second.Rows) {
        const QString value = DefaultText(row.Default, Source);
        const bool enabled = RowEnabled(row.Rule, Source);
        const QString caption = CaptionText(row.Caption, set->second.Module, Source);

        std::shared_ptr<const TParamDefaultValues> choices;
        if (row.SharesChoicesOf) {
            choices = choiceLists.at(QString::fromLatin1(row.SharesChoicesOf));
        } else if (!row.Choices.empty()) {
            auto list = std::make_shared<TParamDefaultValues>();
            for (const TChoice& c : row.Choices)
                list->push_back({QString::number(c.Value), CaptionText(c.Caption, set->second.Module, Source)});
            choices = std::move(list);
        }
        std::shared_ptr<TLookUpParam> lookup;
        if (row.Lookup != TLook::None) {
            auto& shared = lookups[{row.Lookup, row.LookupInstance}];
            if (!shared)
                shared = NewLookup(row.Lookup, Source);
            lookup = shared;
        }
        std::shared_ptr<TScheduleTaskParam> filter;
        if (row.FilterKey)
            filter = made.at(QString::fromLatin1(row.FilterKey));

        made[row.Key] = AddDefaultParam(Params, row.Key, value, QString::fromLatin1(row.Control),
                                        QString::fromLatin1(row.Property), row.Type, caption, enabled, choices,
                                        std::move(lookup), std::move(filter), QString::fromLatin1(row.FilterField));
        choiceLists[row.Key] = std::move(choices);
    }
}

void TScheduleTaskSettings::SetDefaultParams(std::uint8_t PredefinedTaskType, TScheduleTaskParams& Params)
{
    const std::unique_ptr<ITaskDefaultsSource> source = SessionTaskDefaultsSource();
    kvx::SetDefaultParams(PredefinedTaskType, Params, *source);
}

} // namespace kvx
