#include "database/main_business_area_session.h"

#include "core/ciphers.h"
#include "core/database_dialect.h"
#include "core/kovara_warning.h"
#include "core/module_table.h"
#include "core/session_aux_records.h"
#include "core/sql_dialect.h"
#include "core/support_dll_slots.h"
#include "core/text_scrambler.h"
#include "core/tssl_global.h"
#include "database/bridge_command.h"
#include "database/program_parameters.h"
#include "database/sql_text_analysis.h"
#include "database/velqor_objects.h"
#include "database/xquery.h"
#include "platform/codepage_1254.h"
#include "platform/gui_hooks.h"
#include "platform/rtl_exceptions.h"

#include <kovara/kvx_business_area_dll.h>

#include <QFileInfo>

#include <cmath>
#include <cstring>

namespace kvx {

namespace {

template <class T>
T GVGet(IGV* gv, HRESULT (IGV::*get)(T*))
{
    T v{};
    ClearErrorInfo();
    OleCheck((gv->*get)(&v));
    return v;
}

template <class T>
void GVSet(IGV* gv, HRESULT (IGV::*set)(const T&), const T& v)
{
    ClearErrorInfo();
    OleCheck((gv->*set)(v));
}

QChar CodeCharOf(std::uint8_t code) { return code < 0x20 ? QLatin1Char(' ') : QChar(char16_t(code)); }
std::uint8_t CodeOfChar(QChar c) { return static_cast<std::uint8_t>(c.unicode() & 0xFF); }

// A value that goes into SQL text as a number: its decimal text when it is a
// whole number, else the quoted text (which a real code never needs, and
// which keeps any other text from changing the statement).
QString NumberOrQuoted(const QString& text)
{
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    return ok ? QString::number(n) : SQLQuotedStr(text);
}

// The columns of the current row of a query, with the defaults a missing row
// gives (empty text, 0).
class TRowReader {
public:
    TRowReader(TXQuery& q, bool found) : FQ(q), FFound(found) {}
    bool Found() const { return FFound; }
    bool Has(const QString& name) const { return FQ.FindField(name) || FQ.FindField(name.toUpper()); }
    QString Text(const QString& name) const { return FFound ? FQ.FieldByName(name)->AsString() : QString(); }
    int Int(const QString& name) const { return FFound ? FQ.FieldByName(name)->AsInteger() : 0; }
    double Float(const QString& name) const { return FFound ? FQ.FieldByName(name)->AsFloat() : 0.0; }
    // First character of the column's text, Default when it is empty.
    QChar First(const QString& name, QChar def) const
    {
        const QString t = Text(name);
        return t.isEmpty() ? def : t.at(0);
    }
    bool FirstIsE(const QString& name) const { return First(name, QLatin1Char('H')) == QLatin1Char('E'); }

private:
    TXQuery& FQ;
    bool FFound;
};

const QChar kH = QLatin1Char('H');
const QChar kBlank = QLatin1Char(' ');

// Runs Sql on Q through the no-lock rewriting; true when a row came back.
bool RecSQLNoLock(TXQuery& q, const QString& sql) { return q.RecSQL(SQLWithNoLock(sql)); }

// The stored VELQOR password: texts enciphered by the family carry the marker
// "#VELQOR#" in front of the cipher text.
QString VELQORPasswordCode(const QString& text, bool encode, std::uint32_t key, bool force)
{
    static const QString marker = QStringLiteral("#VELQOR#");
    if (text.trimmed().isEmpty())
        return text;
    if (encode)
        return marker + FromCp1254(CodeText(ToCp1254(text), true, key));
    if (text.startsWith(marker))
        return FromCp1254(CodeText(ToCp1254(text.mid(marker.size())), false, key));
    return force ? FromCp1254(CodeText(ToCp1254(text), false, key)) : text;
}

// The business area's stack-global provider is known by name for as long as
// the program runs.
struct TGVSGProviderRegistration {
    TGVSGProviderRegistration()
    {
        RegisterSGProviderClass(QStringLiteral("TGVSGProvider"), std::make_shared<const TGVSGProvider>());
    }
    ~TGVSGProviderRegistration() { UnRegisterSGProviderClass(QStringLiteral("TGVSGProvider")); }
};
const TGVSGProviderRegistration gGVSGProviderRegistration;

// The data global of the calling thread as the business area hands it out:
// the business-area session object, the record tree, the session's main
// window and the bridge global.
IDataGlobalPtr GVDataGlobal()
{
    TG_VClass* gv = CurrentGVClass();
    return MakeDataGlobal(gv, CurrentRecordTree(), gv ? gv->MainFormHandle() : 0, CurrentSLGlobal());
}

// The entry point Proc of the business-area library in slot 5 (loaded from
// Path by its first user); null when the library or the entry point is
// missing.
void* BusinessAreaProc(const QString& path, const char* proc)
{
    try {
        return GetDLLProc(gdBusinessAreaDLL, path, proc);
    } catch (const EKovaraWarning&) {
        return nullptr; // the library could not be loaded
    }
}


// The company's parameter row (TBLPARAM) into the session; a missing row
// gives every property its empty value.
void ApplyParameterRow(TG_VClass& s, const TRowReader& r)
{
    s.SetSirketYili(static_cast<std::uint16_t>(r.Int(QStringLiteral("KVXSIRKETYILI"))));
    s.SetLocal_Depo(r.First(QStringLiteral("Local_Depo"), kH));
    s.SetPromosyon(r.First(QStringLiteral("Promosyon"), kH));
    s.SetFiat_Sistemi(r.First(QStringLiteral("Fiat_sistemi"), kH));
    s.Muh_Ozel().SetHes_Sev_Sab(r.First(QStringLiteral("hes_sev_sab"), kH));
    s.Muh_Ozel().SetHs_Sev(static_cast<std::uint8_t>(r.Int(QStringLiteral("hs_sev"))));
    for (std::uint8_t i = 1; i <= 8; ++i)
        s.Muh_Ozel().SetSeviyeler(i, static_cast<std::uint8_t>(r.Int(QStringLiteral("Seviyeler%1").arg(i))));
    s.SetBirden_Fazla_Kasa(r.First(QStringLiteral("Birden_fazla_kasa"), kH));
    s.SetPlasiyer_Var(r.First(QStringLiteral("plasiyer_var"), kH));
    s.SetDoviz_Takibi(r.First(QStringLiteral("Doviz_takibi"), kH));
    s.SetCRapKod(r.First(QStringLiteral("Crapkod"), kH));
    s.SetMh_Hes_Ent(r.First(QStringLiteral("mh_hes_Ent"), kH));
    s.SetFirma_Dov_Tipi(static_cast<std::uint8_t>(r.Int(QStringLiteral("Firma_dov_tipi"))));
    s.SetDoviz_Cevrim(static_cast<std::uint8_t>(r.Int(QStringLiteral("Doviz_cevrim"))));
    s.SetDokumanSistemi(static_cast<std::uint8_t>(r.Int(QStringLiteral("DOKUMAN"))));
    s.Setaliadeisk_mbaz(r.First(QStringLiteral("yedek18"), kBlank));
    s.Setsatiadeisk_mbaz(r.Int(QStringLiteral("yedek25")) == 1 ? QLatin1Char('E') : kH);
    const auto firstOfInt = [&](const char* column) {
        const QString t = QString::number(r.Int(QLatin1String(column)));
        return t.isEmpty() ? kBlank : t.at(0);
    };
    s.Setaliadeisk_hangi_satkod(firstOfInt("yedek21"));
    s.Setsatiadeisk_hangi_satkod(firstOfInt("yedek22"));
    s.SetalOtv_hangi_satkod(firstOfInt("yedek23"));
    s.SetSatOtv_hangi_satkod(firstOfInt("yedek24"));
    s.SetAlIadeOTVKod(r.Text(QStringLiteral("YEDEK3")));
    s.SetSatIadeOTVKod(r.Text(QStringLiteral("YEDEK4")));
    s.SetScriptSystemEnabled(r.Has(QStringLiteral("SCRIPTSYSTEM")) && r.Text(QStringLiteral("SCRIPTSYSTEM")) == u"E");
    s.SetCanRunKPM(r.FirstIsE(QStringLiteral("YEDEK60")) && s.KovaraCulture() != TKovaraCulture::kcIran);
    s.SetYuvarlamaBazi(r.Found() ? r.Int(QStringLiteral("yedek33")) : -1);
    s.SetIslTipBazHesKodDegisim(r.Text(QStringLiteral("IslTipBazHesKodDegisim")) == u"E");
    if (s.IslTipBazHesKodDegisim())
        s.FillIslemHesKodlari();
    s.SetAlOTVKod(r.Text(QStringLiteral("YEDEK1")));
    s.SetSatOTVKod(r.Text(QStringLiteral("YEDEK2")));
    s.Setkf_ent_borckod(r.Text(QStringLiteral("kf_ent_borckod")));
    s.Setkf_ent_alackod(r.Text(QStringLiteral("kf_ent_alackod")));
    s.Setuser_sor(r.First(QStringLiteral("user_sor"), kH));
    s.SetOtomatik_Islem_Tipi(r.First(QStringLiteral("otomatik_islem_tipi"), kH));
    s.SetFocusColor(r.Int(QStringLiteral("YEDEK31")));
    const int formColor = r.Int(QStringLiteral("Yedek32"));
    s.SetFormColor(formColor != 0 ? formColor : -16777201);
    const auto upperLetter = [](QChar c) {
        return c >= QLatin1Char('a') && c <= QLatin1Char('z') ? QChar(char16_t(c.unicode() - 32)) : c;
    };
    s.SetProje_Uygulamasi(upperLetter(r.First(QStringLiteral("yedek11"), kH)));
    s.SetSeri_Takibi(upperLetter(r.First(QStringLiteral("yedek12"), kH)));
    s.SetKarma_Koli_Uygulamasi(r.First(QStringLiteral("yedek16"), kH));
    s.SetOzelHesapProjeKont(r.First(QStringLiteral("yedek17"), kH));
    s.SetEPosta_Uygulamasi(r.First(QStringLiteral("EPOSTAVAR"), kH));
    s.SetMessageBeep(r.FirstIsE(QStringLiteral("YEDEK18")));
    s.SetOzHesGostermesin(r.FirstIsE(QStringLiteral("YEDEK19")));
    s.SetBankaEntegre(r.FirstIsE(QStringLiteral("YEDEK20")));
    s.SetSMTPServerName(r.Text(QStringLiteral("SMTPSNAME")));
    s.SetSMTPUserName(r.Text(QStringLiteral("SMTPUNAME")));
    s.SetSMTPUserPassword(r.Text(QStringLiteral("SMTPUPWD")));
    s.SetEnterSupport(r.First(QStringLiteral("Yedek14"), kH));
    s.SetKurFarkiIsle(r.First(QStringLiteral("yedek15"), kH));
    s.SetDetay_Fiyat_Listesi(r.First(QStringLiteral("DETAYLI_FIAT_LISTESI"), kH));
    s.SetIleriGuvenlikSistemi(r.First(QStringLiteral("IleriGuvenlikSistemi"), kH).toUpper());
    s.SetWorkPlaceVarMi(r.First(QStringLiteral("WorkPlaceVarmi"), kH).toUpper() == QLatin1Char('E'));
    s.SetVELQORVarMi(r.Int(QStringLiteral("Yedek34")) == 1);
    s.SetKFDVarMi(r.First(QStringLiteral("FORMBAZIGUVENLIK"), kH).toUpper() == QLatin1Char('E'));
    switch (r.First(QStringLiteral("HIZLIREHBERKULLAN"), kH).unicode()) {
    case u'D': s.SetLookUpType(TLookUpType::lutLikeDOS); break;
    case u'E': s.SetLookUpType(TLookUpType::lutNoSort); break;
    case u'H': s.SetLookUpType(TLookUpType::lutDefault); break;
    default: break;
    }
    s.SetTamSayiParaBr(r.Text(QStringLiteral("Yedek6")));
    s.SetOndalikParaBr(r.Text(QStringLiteral("Yedek7")));
    if (s.TamSayiParaBr().trimmed().isEmpty()) {
        s.SetTamSayiParaBr(QStringLiteral("TL"));
        s.SetOndalikParaBr(s.YTLSirket() ? QStringLiteral("Kr") : QString());
    }
    if (r.Has(QStringLiteral("MUHENTEG")) && r.Has(QStringLiteral("MUHCEVRIMICI")) && r.Has(QStringLiteral("MUHTERSKAYIT"))) {
        s.SetMuhEnteg(r.Int(QStringLiteral("MUHENTEG")) == 1);
        s.SetMuhCevrimIci(r.Int(QStringLiteral("MUHCEVRIMICI")) == 1);
        s.SetMuhTersKayit(r.Int(QStringLiteral("MUHTERSKAYIT")) == 1);
        s.SetMuhFisBas(r.First(QStringLiteral("FISBAS"), kH));
    } else {
        s.SetMuhEnteg(false);
        s.SetMuhCevrimIci(false);
        s.SetMuhTersKayit(false);
    }
    s.SetKulHakDevir(r.First(QStringLiteral("KULHAKDEVIR"), kH));
    s.SetYetkiTalepSistemi(r.First(QStringLiteral("YETKITALEPSIS"), kH));
    s.SetYetkiTalepKullanici(r.Text(QStringLiteral("YETKITALEPKULLAN")));
}

// The integration switches and account codes of the same row.
void ApplyIntegrationParameters(TG_VClass& s, const TRowReader& r)
{
    s.Ent_Ms().Setmsen_ent(r.First(QStringLiteral("msen_ent"), kH));
    s.Ent_Ms().Setmsen_hes_kod(r.Text(QStringLiteral("msen_hes_kod")));
    s.Ent_Mc().Setmcek_ent(r.First(QStringLiteral("mcek_ent"), kH));
    s.Ent_Mc().Setmcek_hes_kod(r.Text(QStringLiteral("mcek_hes_kod")));
    s.Ent_Bs().Setbsen_ent(r.First(QStringLiteral("bsen_ent"), kH));
    s.Ent_Bs().Setbsen_hes_kod(r.Text(QStringLiteral("bsen_hes_kod")));
    s.Ent_Bc().Setbcek_ent(r.First(QStringLiteral("bcek_ent"), kH));
    s.Ent_Bc().Setbcek_hes_kod(r.Text(QStringLiteral("bcek_hes_kod")));
    s.Ent_C().Setmuh_mustd(r.First(QStringLiteral("muh_mustd"), kH));
    s.Ent_C().Setmuh_satd(r.First(QStringLiteral("muh_satd"), kH));
    s.Ent_C().Setmust_hes_kod(r.Text(QStringLiteral("must_hes_kod")));
    s.Ent_C().Setsat_hes_kod(r.Text(QStringLiteral("sat_hes_kod")));
    s.Ent_S().Setalis_hes_det(r.First(QStringLiteral("alis_hes_det"), kH));
    s.Ent_S().Setalis_hes_kod(r.Text(QStringLiteral("alis_hes_kod")));
    s.Ent_S().Setiadeal_hes_kod(r.Text(QStringLiteral("iadeal_hes_kod")));
    s.Ent_S().Setsatis_hes_det(r.First(QStringLiteral("satis_hes_det"), kH));
    s.Ent_S().Setsatis_hes_kod(r.Text(QStringLiteral("satis_hes_kod")));
    s.Ent_S().Setiadesat_hes_kod(r.Text(QStringLiteral("iadesat_hes_kod")));
    s.Ent_S().Setsat_hes_kod1(r.Text(QStringLiteral("sat_hes_kod1")));
    s.Ent_S().Setsat_hes_kod2(r.Text(QStringLiteral("sat_hes_kod2")));
    s.Ent_S().Setsat_hes_kod3(r.Text(QStringLiteral("sat_hes_kod3")));
    TFatura_entegre& f = s.Ent_F();
    f.Setsatis_fatura_ent(r.First(QStringLiteral("satis_fatura_ent"), kH));
    f.Setalis_fatura_ent(r.First(QStringLiteral("alis_fatura_ent"), kH));
    f.Setdepo_trans_ent(r.First(QStringLiteral("depo_trans_ent"), kH));
    f.Setokod1_satmuhkodd(r.First(QStringLiteral("okod1_satmuhkodd"), kH));
    f.Setsatis_kod_adeti(static_cast<std::int8_t>(r.Int(QStringLiteral("satis_kod_adedi"))));
    for (int i = 1; i <= 4; ++i) {
        f.SetCodeValue(i, r.First(QStringLiteral("kodun_degeri_%1").arg(i), kBlank));
        f.SetSalesCode(i, r.First(QStringLiteral("satis_kodu_%1").arg(i), kBlank));
    }
    f.Setsat_isk_ent(r.First(QStringLiteral("sat_isk_ent"), kH));
    f.Setalis_isk_ent(r.First(QStringLiteral("alis_isk_ent"), kH));
    f.Setozelkod2degisim(r.First(QStringLiteral("ozelkod2degisim"), kH));
    f.Setozelkod2degeri(r.First(QStringLiteral("ozelkod2degeri"), kBlank));
    for (int i = 1; i <= 2; ++i) {
        f.SetPurchaseCostCode(i, r.Text(QStringLiteral("alism_hes_kod_%1").arg(i)));
        f.SetSalesCostCode(i, r.Text(QStringLiteral("satism_hes_kod_%1").arg(i)));
    }
    f.Setmik_muha_gecsin(r.First(QStringLiteral("mik_muha_gecsin"), kH));
    f.Setsat_isk_al_degis(r.First(QStringLiteral("sat_isk_al_degis"), kH));
    f.Setbirden_fazla_kdv(r.First(QStringLiteral("birden_fazla_kdv"), kH));
    f.Setkac_kdv(static_cast<std::int8_t>(r.Int(QStringLiteral("kac_kdv"))));
    for (int i = 1; i <= 7; ++i) {
        s.SetKdvOranArr(i, r.Float(QStringLiteral("kdv_oran_%1").arg(i)));
        f.SetDiscountedVATAccCode(i, r.Text(QStringLiteral("ind_kdv_hes_kod_%1").arg(i)));
        f.SetPromiseVATAccCode(i, r.Text(QStringLiteral("tahed_kdv_hes_kod_%1").arg(i)));
    }
    f.Setiadekdvind_1(r.Text(QStringLiteral("iadekdvind_1")));
    f.Setiadekdvind_2(r.Text(QStringLiteral("iadekdvind_2")));
    f.Setiadekdvind_3(r.Text(QStringLiteral("iadekdvind_3")));
    f.Setiadekdvind_4(r.Text(QStringLiteral("iadekdvind_4")));
    f.Setiadekdvind_5(r.Text(QStringLiteral("iadekdvind_5")));
    f.Setiadekdvind_6(r.Text(QStringLiteral("iadekdvind_6")));
    f.Setiadekdvind_7(r.Text(QStringLiteral("iadekdvind_7")));
    f.Setiadekdvode_1(r.Text(QStringLiteral("iadekdvode_1")));
    f.Setiadekdvode_2(r.Text(QStringLiteral("iadekdvode_2")));
    f.Setiadekdvode_3(r.Text(QStringLiteral("iadekdvode_3")));
    f.Setiadekdvode_4(r.Text(QStringLiteral("iadekdvode_4")));
    f.Setiadekdvode_5(r.Text(QStringLiteral("iadekdvode_5")));
    f.Setiadekdvode_6(r.Text(QStringLiteral("iadekdvode_6")));
    f.Setiadekdvode_7(r.Text(QStringLiteral("iadekdvode_7")));
    f.Setkod2_kdv(r.First(QStringLiteral("OZELKOD2BAZKDV"), kH));
    f.Setmalbazinda_iskonto(r.First(QStringLiteral("malbazinda_iskonto"), kH));
    f.Sethangi_iskonto(r.First(QStringLiteral("hangi_iskonto"), kBlank));
    f.Setalisk_mbaz(r.First(QStringLiteral("alisk_mbaz"), kBlank));
    f.Setsatisk_mbaz(r.First(QStringLiteral("satisk_mbaz"), kBlank));
    f.Setalisk_hangi_satkod(r.First(QStringLiteral("alisk_hangi_satkod"), kBlank));
    f.Setsatisk_hangi_satkod(r.First(QStringLiteral("satisk_hangi_satkod"), kBlank));
    f.Sethangi_miktar(r.First(QStringLiteral("hangi_miktar"), kBlank));
    f.SetmalBazKdv(r.First(QStringLiteral("malBazKdv"), kBlank));
    f.Setyuvarlamakodu(r.Text(QStringLiteral("YUVARLAMA_KODU")));
    f.Setalacakyuvarlamakodu(r.Text(QStringLiteral("YUVARLAMA_KODU_ALACAK")));
}

// The accounting parameters of the business (TBLMUHAPRM).
void ApplyAccountingParameters(TG_VClass& s, TXQuery& paramQ)
{
    const bool row = RecSQLNoLock(paramQ, QStringLiteral("SELECT DOVIZLI_MUHASEBE, REF, YEDEK4,YEDEK8 FROM TBLMUHAPRM WHERE ")
                                              + s.WhrIsletmeVal());
    const TRowReader m(paramQ, row);
    s.SetSubeliMuhasebe(m.FirstIsE(QStringLiteral("YEDEK4")));
    QChar fx = m.First(QStringLiteral("DOVIZLI_MUHASEBE"), QLatin1Char('T'));
    const QString y8 = m.Text(QStringLiteral("YEDEK8"));
    const bool ieb = fx == u'I' || fx == u'E' || fx == u'B';
    if (ieb && y8 == QString(fx))
        fx = QLatin1Char('T');
    else if ((fx == u'I' || fx == u'E') && y8 == u"H")
        fx = QLatin1Char('I');
    else if (fx == u'B' && (y8 == u"I" || y8 == u"E"))
        fx = QLatin1Char('I');
    else if (fx == u'N')
        fx = QLatin1Char('F');
    s.SetDovizli_Muhasebe(fx);
    s.SetRefKullanim(m.FirstIsE(QStringLiteral("REF")));
}

// The party parameters; an unreadable value is the normal usage.
void ApplyPartyParameters(TG_VClass& s, TXQuery& paramQ)
{
    const bool row = RecSQLNoLock(paramQ, QStringLiteral("SELECT C_YEDEK1 FROM TBLCARIPARAM WHERE ") + s.WhrIsletmeVal());
    TCariKulTipi type = TCariKulTipi::CktNormal;
    try {
        if (!row)
            throw EConvertError(QStringLiteral("no party parameters"));
        const int v = paramQ.FieldByName(QStringLiteral("C_Yedek1"))->AsInteger();
        if (v >= 0 && v <= static_cast<int>(TCariKulTipi::CktSubeli))
            type = static_cast<TCariKulTipi>(v);
    } catch (const std::exception&) {
        type = TCariKulTipi::CktNormal;
    }
    s.SetCariKulTipi(type);
}

// The inventory parameters of the business (TBLSTOKPARAM).
void ApplyInventoryParameters(TG_VClass& s, TXQuery& paramQ)
{
    const bool row = RecSQLNoLock(paramQ, QStringLiteral("SELECT OZEL_MALIYET, C_YEDEK2, C_YEDEK5 ESNEKYAP, C_YEDEK6, "
                                                         "C_YEDEK7, C_YEDEK8 ESNACIKTIP FROM TBLSTOKPARAM WHERE ")
                                              + s.WhrIsletmeVal());
    const TRowReader stock(paramQ, row);
    s.SetEsnekYapVarMi(stock.FirstIsE(QStringLiteral("ESNEKYAP")));
    s.SetEsnekAcikTipi(stock.First(QStringLiteral("ESNACIKTIP"), QLatin1Char('Y')));
    s.SetOzelMaliyet(stock.First(QStringLiteral("OZEL_MALIYET"), kH));
    s.SetSubeDahilMaliyetSis(stock.FirstIsE(QStringLiteral("C_YEDEK2")));
    s.SetC_Yedek6(stock.Text(QStringLiteral("C_YEDEK6")));
    s.SetC_Yedek7(stock.Text(QStringLiteral("C_YEDEK7")));
}

// The log parameters of the branch (TBLLOGPARAM).
void ApplyLogParameters(TG_VClass& s, TXQuery& paramQ)
{
    const bool row = RecSQLNoLock(
        paramQ, QStringLiteral("SELECT LOGTUTULSUN, RAPLOGAYAZILSIN, DUZELTESKITUT FROM TBLLOGPARAM WHERE ") + s.WhereXValue());
    const TRowReader l(paramQ, row);
    s.SetLog_Tutulacak(l.Text(QStringLiteral("LOGTUTULSUN")) == u"1" ? QLatin1Char('E') : kH);
    s.SetOldLogRec(l.Text(QStringLiteral("DUZELTESKITUT")) == u"1" ? QLatin1Char('E') : kH);
    s.SetRapLogYazilsin(l.First(QStringLiteral("RAPLOGAYAZILSIN"), QLatin1Char('0')) == QLatin1Char('1'));
}

// The account codes of the invoice discounts; this step never fails the load.
void ApplyInvoiceDiscountAccounts(TG_VClass& s, TXQuery& paramQ)
{
    try {
        if (s.Ent_F().ozelkod2degisim() != QLatin1Char('E')) {
            if (RecSQLNoLock(paramQ, QStringLiteral("select * from TBLFATUISK where ") + s.WhereXValue()
                                         + QStringLiteral(" and ozelkod2degeri Is Null"))) {
                s.Ent_F().Setozelkod2degeri(kBlank);
                for (int i = 1; i <= 5; ++i) {
                    s.Ent_F().SetPurchaseAccCode(i, paramQ.FieldByName(QStringLiteral("ALIS_HES_KOD_%1").arg(i))->AsString());
                    s.Ent_F().SetSalesDiscountAccCode(
                        i, paramQ.FieldByName(QStringLiteral("VERISK_HES_KOD_%1").arg(i))->AsString());
                }
            }
        }
    } catch (const std::exception&) {
    }
}

} // namespace

// ---- Life cycle ------------------------------------------------------------------------------

TG_VClass::TG_VClass(TCreateKey key) : TBasisClass(key) {}

TG_VClass::~TG_VClass()
{
    FEnt_F.reset();
    FEnt_S.reset();
    FEnt_C.reset();
    FEnt_Bc.reset();
    FEnt_Bs.reset();
    FEnt_Mc.reset();
    FEnt_Ms.reset();
    FSubelerListesi.clear();
    if (CurrentGVClass() == this)
        SetCurrentGVClass(nullptr);
}

IGV* TG_VClass::GV() const
{
    if (!FSLGV)
        throw EOleSysError(StatusText(E_NOINTERFACE), E_NOINTERFACE);
    return FSLGV.get();
}

// ---- Virtual operations ------------------------------------------------------------------------

void TG_VClass::FillIslemHesKodlari()
{
    TBasisClass::FillIslemHesKodlari();
    TIslemHesKodlari* list = IslemHesapKodlari();
    list->Clear();

    TXQuery q;
    QString filter;
    if (!HoldingMi())
        filter = QStringLiteral("  WHERE ( ISLETME_KODU IN (-1,") + QString::number(Isletme_Kodu())
               + QStringLiteral(") ) ");
    if (!MerkezMi() && !HoldingMi()) {
        filter += filter.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        filter += QStringLiteral(" (SUBE_KODU IN (-1,") + QString::number(Kovara_Sube()) + QStringLiteral(") )");
    }
    if (!q.RecSQL(QStringLiteral("SELECT * FROM TBLHESKODESLES ") + filter))
        return;
    while (!q.Eof()) {
        TIslemHesKodRec rec;
        ZeroFill(rec);
        rec.IslemTipi.Set(q.FieldByName(QStringLiteral("ISLEMTIPI"))->AsString());
        rec.KaynakMuhKod.Set(q.FieldByName(QStringLiteral("KAYNAKHESKOD"))->AsString());
        rec.HedefMuhKod.Set(q.FieldByName(QStringLiteral("HEDEFHESKOD"))->AsString());
        list->Add(rec);
        q.Next();
    }
}

void TG_VClass::AddTableNames()
{
    TBasisClass::AddTableNames();
    TBasisClass* current = CurrentBasisClass();
    QStringList& names = (current ? current : this)->KovaraTableNames();
    names << QStringLiteral("PROGRAM") << QStringLiteral("SIRKETLER30");
}

ISLBasisClassPtr TG_VClass::CreateSLObject() { return ISLBasisClassPtr(new TTSSLGlobal()); }

void TG_VClass::AfterInitialize()
{
    TBasisClass::AfterInitialize();
    FSubelerListesi.clear();
}

void TG_VClass::AfterHostAttach()
{
    TBasisClass::AfterHostAttach();
    SetEnt_Kayit_Tar(TDateTime::Today());
}

void TG_VClass::SetSLBasisClass(const ISLBasisClassPtr& slBasisClass)
{
    TBasisClass::SetSLBasisClass(slBasisClass);
    FSLGV = slBasisClass.As<IGV>();
    IInvoiceIntegrationPtr invoice;
    IInventoryIntegrationPtr inventory;
    ICAIntegrationPtr party;
    IIntegrationPtr companyCheque, companyNote, customerCheque, customerNote;
    if (FSLGV) {
        invoice = GVGet(FSLGV.get(), &IGV::Get_InvoiceIntegration);
        inventory = GVGet(FSLGV.get(), &IGV::Get_InventoryIntegration);
        party = GVGet(FSLGV.get(), &IGV::Get_CAIntegration);
        companyCheque = GVGet(FSLGV.get(), &IGV::Get_Company_CheckIntegration);
        companyNote = GVGet(FSLGV.get(), &IGV::Get_Company_PNIntegration);
        customerCheque = GVGet(FSLGV.get(), &IGV::Get_Customer_CheckIntegration);
        customerNote = GVGet(FSLGV.get(), &IGV::Get_Customer_PNIntegration);
    }
    FEnt_F = std::make_unique<TFatura_entegre>(invoice);
    FEnt_S = std::make_unique<TStok_entegre>(inventory);
    FEnt_C = std::make_unique<TCari_entegre>(party);
    FEnt_Bc = std::make_unique<TBCekEnt>(companyCheque);
    FEnt_Bs = std::make_unique<TBSenEnt>(companyNote);
    FEnt_Mc = std::make_unique<TMCekEnt>(customerCheque);
    FEnt_Ms = std::make_unique<TMSenEnt>(customerNote);
}

void TG_VClass::FillVELQORPrograms()
{
    TBasisClass::FillVELQORPrograms();
    TVELQORPrgObj* programs = VELQORProgramObj();
    programs->Clear();

    TXQuery q;
    const QString company = QString::number(Isletme_Kodu());
    const QString branch = QString::number(Kovara_Sube());
    q.SetSQL({QStringLiteral("SELECT * FROM VELQORBAGLANTI"),
              QStringLiteral("WHERE (ISLETME_KODU = ") + company + QStringLiteral(" And ") + QStringLiteral(" SUBE_KODU = ")
                  + branch + QStringLiteral(") Or ") + QStringLiteral("(ISLETME_KODU = ") + company
                  + QStringLiteral(" And SUBE_KODU = -1) Or ") + QStringLiteral("(ISLETME_KODU = -1 And SUBE_KODU = -1) ")
                  + QStringLiteral("ORDER BY ISLETME_KODU DESC, SUBE_KODU DESC")});
    q.Open();
    if (!q.Found())
        return;

    const QString stored = ReadVELQORConnection(q, *programs, *this, NumberOrQuoted(GetValue()));
    programs->OrtakKulSifre.Set(VELQORPasswordCode(stored, false, 0, false));

    ReadVELQORObjects(q, *programs, GetVELQORPaketNo(), true);
}

bool TG_VClass::CheckVELQOR(bool objCheck) { return BusinessAreaVELQORCheck(*this, objCheck); }

void TG_VClass::ChangeLookUpDefinition(QObject* lookUp)
{
    TBasisClass::ChangeLookUpDefinition(lookUp);
    const auto change = reinterpret_cast<kvx_change_lookup_fn>(
        BusinessAreaProc(Prog_Dir() + QStringLiteral("SarnitDB.DLL"), KVX_CHANGE_LOOKUP_ENTRY));
    if (!change)
        return;
    const IDataGlobalPtr context = GVDataGlobal();
    CallSupportDLL(GenelDLLHandle(gdBusinessAreaDLL),
                   [&] { return change(static_cast<void*>(context.get()), static_cast<void*>(lookUp)); });
}

void TG_VClass::InternalOpenMasterCard(const QString& cardCode)
{
    TBasisClass::InternalOpenMasterCard(cardCode);
    OpenSabitKart(cardCode);
}

QString TG_VClass::GetSGProviderClassName() { return QStringLiteral("TGVSGProvider"); }

QString TG_VClass::GetSessInitPckInstructionSet(TSessInitParams& sessInitPckInstParams)
{
    return TBasisClass::GetSessInitPckInstructionSet(sessInitPckInstParams);
}

// ---- Session registration ------------------------------------------------------------------------

QString TG_VClass::SessionRegistrationStatement(bool guncelle)
{
    TBasisClass* current = CurrentBasisClass();
    TBasisClass& cur = current ? *current : *this;
    const TDatabaseDialect& dialect = DialectOf(DataBaseType());
    if (!guncelle)
        return dialect.ProcedureStatement(QStringLiteral("KSP_KVXSESSIL"), QString());

    QString scrambledName = cur.Kovara_User_Name();
    ScrambleTextWithDefaults(scrambledName, true, false);
    const int subeliMuhasebe = SubeliMuhasebe() ? 1 : 0;
    QString name = QStringLiteral("KSP_WDKVXSESGUNCELLE");
    if (cur.Kovara_UserGrp() == -999)
        name += QStringLiteral("_EX");

    TSessionCheckValues check;
    check.Hosted = HasSLGlobal();
    check.HostApplicationHandleText = ApplicationHandle();
    check.DataBaseType = DataBaseType();
    check.ExeFileName = QFileInfo(GetThisModuleFileName()).fileName();
    check.MainWindowHandle = MainFormHandle();

    const QStringList args{
        QString::number(Kovara_User()),
        SQLQuotedStr(dialect.ScramblesSessionUserName() ? scrambledName : Kovara_User_Name()),
        QString::number(Isletme_Kodu()),
        QString::number(Kovara_Sube()),
        SQLQuotedStr(QString(BoolToEH(MerkezMi()))),
        SQLQuotedStr(QString(Log_Tutulacak())),
        SQLQuotedStr(QString(IleriGuvenlikSistemi())),
        QString::number(cur.Kovara_UserGrp()),
        SQLQuotedStr(QString(BoolToEH(cur.WorkPlaceVarMi()))),
        QString::number(static_cast<int>(CariKulTipi())),
        QString::number(subeliMuhasebe),
        SQLQuotedStr(QString(BoolToEH(EsnekYapVarMi()))),
        SQLQuotedStr(BuildSessionCheckText(check)),
    };
    return dialect.ProcedureStatement(name, args.join(QLatin1Char(',')));
}

void TG_VClass::KvxSessionAyarla(bool guncelle)
{
    const IBridgeCommandPtr command = TBridgeCommand::GetNewBridgeCommand();
    const QString statement = SessionRegistrationStatement(guncelle);
    ClearErrorInfo();
    OleCheck(command->Set_CommandText(statement));
    ClearErrorInfo();
    OleCheck(command->Execute());
}

// ---- Company parameters ------------------------------------------------------------------------------

QString TG_VClass::WhrIsletmeVal()
{
    return QStringLiteral(" (ISLETME_KODU = ") + QString::number(Isletme_Kodu()) + QStringLiteral(" ) ");
}

void TG_VClass::ParamDoldur(TXQuery& paramQ)
{
    // The default values of new rows, the custom program parameters.
    DefaultDBValues() = QStringList{QStringLiteral("SUBE_KODU=") + QString::number(Kovara_Sube()),
                                    QStringLiteral("ISLETME_KODU=") + QString::number(Isletme_Kodu())};
    if (const ICustomPrmPtr prm = PrgParam()) {
        ClearErrorInfo();
        OleCheck(prm->LoadPrgItems());
    }

    // The company's parameter row with the company's fiscal year.
    const QString companyName =
        DialectOf(DataBaseType()).CompanyOwnerName(DataBaseName(), DB_UserName()).trimmed().toUpper();
    const bool found = paramQ.RecSQL(
        QStringLiteral("Select PRM.*, SIRK.SIRKETYILI KVXSIRKETYILI From TBLPARAM PRM ") + NoLockHint()
        + QStringLiteral("LEFT OUTER JOIN ") + QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("SIRKETLER30"))
        + QStringLiteral(" SIRK ON (SIRK.SIRKET = ") + SQLQuotedStr(companyName) + QStringLiteral(" ) ")
        + QStringLiteral(" where ") + WhereXValue());
    const TRowReader r(paramQ, found);
    ApplyParameterRow(*this, r);
    ApplyIntegrationParameters(*this, r);

    ApplyAccountingParameters(*this, paramQ);
    ApplyPartyParameters(*this, paramQ);
    ApplyInventoryParameters(*this, paramQ);
    ApplyLogParameters(*this, paramQ);
    SetKovara_Modul(ModulNumber(TKovaraModul::kmAMenu));
    ApplyInvoiceDiscountAccounts(*this, paramQ);
    ReadActiveBranches(paramQ);

    {
        KvxPrgParams sms(PrgIds::piSMS);
        SetKovaraSMSAcik(sms.GetParam(QStringLiteral("SMSACIK")) == u"E");
    }
    AfterHostAttach();
}

void TG_VClass::ReadActiveBranches(TXQuery& paramQ)
{
    FSubelerListesi.clear();
    RecSQLNoLock(paramQ, QStringLiteral(" SELECT SUBE_KODU, MERKEZMI FROM TBLSUBELER  Where SUBE_KODU > -1 AND ")
                             + IsNullExpr(QStringLiteral("AKTIF"), ftString) + QStringLiteral("=") + QStringLiteral("'E'")
                             + QStringLiteral(" AND ISLETME_KODU = ") + QString::number(Isletme_Kodu()));
    while (paramQ.Found() && !paramQ.Eof()) {
        // Codes are kept as numbers, whatever the column holds.
        const int code = paramQ.FieldByName(QStringLiteral("SUBE_KODU"))->AsInteger();
        if (paramQ.FieldByName(QStringLiteral("MERKEZMI"))->AsString() == u"E")
            SetMerkezKodu(static_cast<std::int16_t>(code));
        else
            FSubelerListesi << QString::number(code);
        paramQ.Next();
    }

    // The automation object keeps the list; the session reads it back.
    GVSet<QString>(GV(), &IGV::Set_BranchIDs, FSubelerListesi.join(QLatin1Char('{')));
    const QString ids = GVGet(GV(), &IGV::Get_BranchIDs);
    FSubelerListesi = ids.isEmpty() ? QStringList() : ids.split(QLatin1Char('{'));
}

// ---- Company and branch ------------------------------------------------------------------------

std::int16_t TG_VClass::Kovara_Sube() const
{
    const QVariant v = TblWhrFNValue();
    if (!v.isValid() || v.isNull())
        return 0;
    if (v.typeId() == QMetaType::QString)
        return static_cast<std::int16_t>(StrToInt(v.toString().trimmed()));
    return static_cast<std::int16_t>(v.toInt());
}

void TG_VClass::SetKovara_Sube(std::int16_t v) { SetTblWhrFNValue(QVariant::fromValue<std::int16_t>(v)); }

std::int16_t TG_VClass::Isletme_Kodu() const { return static_cast<std::int16_t>(GVGet(GV(), &IGV::Get_EntityCode)); }
void TG_VClass::SetIsletme_Kodu(std::int16_t v) { GVSet<std::int32_t>(GV(), &IGV::Set_EntityCode, v); }
QString TG_VClass::Isletme_Adi() const { return GVGet(GV(), &IGV::Get_EntityTitle); }
void TG_VClass::SetIsletme_Adi(const QString& v) { GVSet(GV(), &IGV::Set_EntityTitle, v); }
bool TG_VClass::MerkezMi() const { return FromWordBool(GVGet(GV(), &IGV::Get_IsHeadQuarter)); }
void TG_VClass::SetMerkezMi(bool v) { GVSet(GV(), &IGV::Set_IsHeadQuarter, ToWordBool(v)); }
std::int16_t TG_VClass::MerkezKodu() const { return static_cast<std::int16_t>(GVGet(GV(), &IGV::Get_HeadQuarterCode)); }
void TG_VClass::SetMerkezKodu(std::int16_t v) { GVSet<std::int32_t>(GV(), &IGV::Set_HeadQuarterCode, v); }

int TG_VClass::Sube_Kodu(int index) const
{
    if (index < 0 || index >= FSubelerListesi.size())
        throw ListIndexError(index);
    return StrToInt(FSubelerListesi.at(index).trimmed());
}

// ---- Company parameters --------------------------------------------------------------------------

#define KVX_GV_FLAG(Prop, Member)                                                                    \
    QChar TG_VClass::Prop() const { return BoolToEH(FromWordBool(GVGet(GV(), &IGV::Get_##Member))); } \
    void TG_VClass::Set##Prop(QChar v) { GVSet(GV(), &IGV::Set_##Member, ToWordBool(EHToBool(v))); }
#define KVX_GV_BOOL(Prop, Member)                                                                    \
    bool TG_VClass::Prop() const { return FromWordBool(GVGet(GV(), &IGV::Get_##Member)); }           \
    void TG_VClass::Set##Prop(bool v) { GVSet(GV(), &IGV::Set_##Member, ToWordBool(v)); }
#define KVX_GV_VALUE(Prop, Member, Type)                                                             \
    Type TG_VClass::Prop() const { return GVGet(GV(), &IGV::Get_##Member); }                         \
    void TG_VClass::Set##Prop(Type v) { GVSet<Type>(GV(), &IGV::Set_##Member, v); }
#define KVX_GV_TEXT(Prop, Member)                                                                    \
    QString TG_VClass::Prop() const { return GVGet(GV(), &IGV::Get_##Member); }                      \
    void TG_VClass::Set##Prop(const QString& v) { GVSet(GV(), &IGV::Set_##Member, v); }
#define KVX_GV_CODE(Prop, Member)                                                                    \
    QChar TG_VClass::Prop() const { return CodeCharOf(GVGet(GV(), &IGV::Get_##Member)); }            \
    void TG_VClass::Set##Prop(QChar v) { GVSet<std::uint8_t>(GV(), &IGV::Set_##Member, CodeOfChar(v)); }

KVX_GV_VALUE(YuvarlamaBazi, RoundScale, std::int32_t)
KVX_GV_BOOL(CokluSirket, MultipleCompany)
KVX_GV_FLAG(Local_Depo, LocalWarehouse)
KVX_GV_FLAG(Promosyon, Promotion)
KVX_GV_FLAG(Fiat_Sistemi, PriceSystem)
KVX_GV_FLAG(Birden_Fazla_Kasa, MultipleCash)
KVX_GV_VALUE(Firma_Dov_Tipi, FirmFXType, std::uint8_t)
KVX_GV_FLAG(Plasiyer_Var, SalesmanSystem)
KVX_GV_FLAG(Doviz_Takibi, FXSystem)
KVX_GV_VALUE(Doviz_Cevrim, FXRatio, std::uint8_t)
KVX_GV_FLAG(CRapKod, CustomerReportCode)
KVX_GV_FLAG(Mh_Hes_Ent, IntegratedAccountSystem)
KVX_GV_TEXT(kf_ent_borckod, FXIntegrationDebitCode)
KVX_GV_TEXT(kf_ent_alackod, FXIntegrationCreditCode)
KVX_GV_FLAG(user_sor, AskUserIdOnIntegration)
KVX_GV_FLAG(Seri_Takibi, SerialIDSystem)
KVX_GV_FLAG(Karma_Koli_Uygulamasi, MixPackSystem)
KVX_GV_FLAG(OzelHesapProjeKont, PrivateAccClosingByProject)
KVX_GV_BOOL(OzHesGostermesin, PrivateAccFormNotShow)
KVX_GV_BOOL(SubeDahilMaliyetSis, BranchIncludedCostingSystem)
KVX_GV_BOOL(SubeliMuhasebe, BranchSupportAccounting)
KVX_GV_BOOL(RefKullanim, RefCodeSupport)
KVX_GV_VALUE(CariKulTipi, CAUsageType, TCariKulTipi)
KVX_GV_TEXT(AlOTVKod, PurchaseOTVCode)
KVX_GV_TEXT(SatOTVKod, SalesOTVCode)
KVX_GV_TEXT(AlIadeOTVKod, PurchRetOTVCode)
KVX_GV_TEXT(SatIadeOTVKod, SalesRetOTVCode)
KVX_GV_CODE(alOtv_hangi_satkod, PurchOTVSalesCodeId)
KVX_GV_CODE(SatOtv_hangi_satkod, SalesOTVSalesCodeId)
KVX_GV_CODE(aliadeisk_hangi_satkod, PurchaseRetDiscountSalesCodeId)
KVX_GV_CODE(satiadeisk_hangi_satkod, SalesRetDiscountSalesCodeId)
KVX_GV_FLAG(aliadeisk_mbaz, PurchaseRetDiscountPerItem)
KVX_GV_FLAG(satiadeisk_mbaz, SalesRetDiscountPerItem)
KVX_GV_BOOL(BankaEntegre, BankIntegrated)
KVX_GV_BOOL(EsnekYapVarMi, VariantConfiguratorSystem)
KVX_GV_TEXT(C_Yedek6, InventoryCASystemType_CBck6)
KVX_GV_TEXT(C_Yedek7, InventoryCASystemType_CBck7)
KVX_GV_FLAG(Detay_Fiyat_Listesi, DetailedPriceList)

QString TG_VClass::ResHesKod(int index) const
{
    QString v;
    ClearErrorInfo();
    OleCheck(GV()->Get_ReferenceCode(index, &v));
    return v;
}

void TG_VClass::SetResHesKod(int index, const QString& v)
{
    ClearErrorInfo();
    OleCheck(GV()->Set_ReferenceCode(index, v));
}

QChar TG_VClass::EsnekAcikTipi() const
{
    switch (GVGet(GV(), &IGV::Get_VariantConfDescType)) {
    case 0: return QLatin1Char('K');
    case 1: return QLatin1Char('A');
    default: return QLatin1Char('Y');
    }
}

void TG_VClass::SetEsnekAcikTipi(QChar v)
{
    const std::int32_t stored = v == QLatin1Char('A') ? 1 : v == QLatin1Char('K') ? 0 : 2;
    GVSet(GV(), &IGV::Set_VariantConfDescType, stored);
}

TCSKulTip TG_VClass::CSKulTip() const
{
    const auto firstIsE = [](const QString& t) { return !t.isEmpty() && t.at(0) == QLatin1Char('E'); };
    const bool c6 = firstIsE(C_Yedek6());
    const bool c7 = firstIsE(C_Yedek7());
    if (c6)
        return c7 ? TCSKulTip::csTarihVar : TCSKulTip::csTSVar;
    return c7 ? TCSKulTip::csTSYok : TCSKulTip::csSubeVar;
}

void TG_VClass::SetCSKulTip(TCSKulTip v) { GVSet(GV(), &IGV::Set_InventoryCASystemType, v); }

QChar TG_VClass::MuhFisBas() const
{
    const QString t = GVGet(GV(), &IGV::Get_PrintAccountingVoucher);
    return t.isEmpty() ? QLatin1Char('H') : t.at(0);
}

void TG_VClass::SetMuhFisBas(QChar v) { GVSet(GV(), &IGV::Set_PrintAccountingVoucher, QString(v)); }

double TG_VClass::KdvOranArr(int index) const
{
    const IInvoiceIntegrationPtr invoice = Ent_F().InvoiceIntegration();
    if (!invoice)
        throw EOleSysError(StatusText(E_POINTER), E_POINTER);
    double v = 0;
    ClearErrorInfo();
    OleCheck(invoice->Get_VATRatio(detail::SequenceIndex(index), &v));
    // Two decimals, the last one rounded half up on the fraction's digits.
    const double whole = std::trunc(v);
    const double cents = std::trunc((v - whole) * 100.0 + 0.5);
    return (whole * 100.0 + cents) / 100.0;
}

void TG_VClass::SetKdvOranArr(int index, double v)
{
    const IInvoiceIntegrationPtr invoice = Ent_F().InvoiceIntegration();
    if (!invoice)
        throw EOleSysError(StatusText(E_POINTER), E_POINTER);
    ClearErrorInfo();
    OleCheck(invoice->Set_VATRatio(detail::SequenceIndex(index), v));
}

// ---- Stack globals --------------------------------------------------------------------------------

TGVStackGlobal::TGVStackGlobal(const IDataGlobalPtr& dataGlobal)
    : TBasisStackGlobal(dataGlobal),
      FGVClass(dataGlobal ? dynamic_cast<TG_VClass*>(dataGlobal->BasisClass()) : nullptr)
{
}

TGVStackGlobal::~TGVStackGlobal() = default;

void TGVStackGlobal::Activate()
{
    TBasisStackGlobal::Activate();
    SetCurrentGVClass(FGVClass);
}

void TGVStackGlobal::ApplyDataGlobal(const IDataGlobalPtr& dataGlobal)
{
    TBasisStackGlobal::ApplyDataGlobal(dataGlobal);
    SetCurrentGVClass(dynamic_cast<TG_VClass*>(dataGlobal->BasisClass()));
}

IStackGlobalPtr TGVSGProvider::GetCurrentStackGlobal() const { return IStackGlobalPtr(new TGVStackGlobal(GVDataGlobal())); }

IStackGlobalPtr TGVSGProvider::GetStackGlobal(const IDataGlobalPtr& dataGlobal) const
{
    return IStackGlobalPtr(new TGVStackGlobal(dataGlobal));
}

// ---- Master-data cards -----------------------------------------------------------------------------

bool OpenSabitKart(const QString& code)
{
    QString c = code.trimmed();
    if (c.isEmpty()) {
        // The focused control's text, for any control that has one.
        const QVariant text = FocusedControlText();
        if (text.typeId() == QMetaType::QString)
            c = text.toString().trimmed();
    }
    if (c.isEmpty())
        return false;
    TBasisClass* session = CurrentBasisClass();
    const QString path = (session ? session->RootProgDir() : QString()) + QStringLiteral("TEMELSET/")
                       + QStringLiteral(KVX_BUSINESS_AREA_DLL_NAME);
    const auto open = reinterpret_cast<kvx_open_master_card_fn>(BusinessAreaProc(path, KVX_OPEN_MASTER_CARD_ENTRY));
    if (!open)
        return false;
    const TDLLContext context;
    const std::u16string text = c.toStdU16String();
    CallSupportDLL(GenelDLLHandle(gdBusinessAreaDLL), [&] { return open(context.Get(), text.c_str()); });
    return true;
}

} // namespace kvx
