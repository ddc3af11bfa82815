#include "reporting/drafts/rapor_taslak_engine.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "core/user_rights.h"
#include "database/routine_data_access.h"
#include "database/sql_text_analysis.h"
#include "database/transaction_helpers.h"
#include "database/xquery.h"
#include "reporting/drafts/draft_texts.h"
#include "reporting/drafts/rapfordata_blob.h"

#include <QBuffer>
#include <QDebug>

namespace kvx::reporting {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

TBasisClass& Session()
{
    TBasisClass* s = CurrentBasisClass();
    if (!s)
        throw Exception(QStringLiteral("No session"));
    return *s;
}

bool IsMainLine() { return Session().KovaraPrg() == TKovaraProgram::kpSarnit; }
QString Flag(bool Value) { return Value ? QStringLiteral("E") : QStringLiteral("H"); }
bool FlagOf(const QString& Text) { return CompareDBText(Text, QStringLiteral("E")) == 0; }
QString Num(std::int64_t Value) { return QString::number(Value); }
QString RapForDataTable() { return QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("RAPFORDATA")); }
QString UserNo() { return Num(Session().Kovara_User()); }

// Module and program tables of a product line; empty for lines that have none.
std::pair<QString, QString> ModuleTables(TKovaraProgram Line)
{
    switch (Line) {
    case TKovaraProgram::kpSarnit: return {QStringLiteral("MODUL"), QStringLiteral("PROGRAM")};
    case TKovaraProgram::kpHovanta: return {QStringLiteral("HMODUL"), QStringLiteral("HPROGRAM")};
    case TKovaraProgram::kpJelvora: return {QStringLiteral("JMODUL"), QStringLiteral("JPROGRAM")};
    case TKovaraProgram::kpVELQOR: return {QStringLiteral("VELQORMODUL"), QStringLiteral("VELQORPROGRAM")};
    default: return {};
    }
}

// The module whose texts name the modules and programs of a product line; -1 for none.
std::int32_t UserTextModule(TKovaraProgram Line)
{
    switch (Line) {
    case TKovaraProgram::kpSarnit: return ModulNumber(TKovaraModul::kmKullanici);
    case TKovaraProgram::kpHovanta: return ModulNumber(TKovaraModul::kHovantaKul);
    case TKovaraProgram::kpJelvora: return ModulNumber(TKovaraModul::kJelvoraKul);
    case TKovaraProgram::kpUlvadra: return ModulNumber(TKovaraModul::kUlvadraKul);
    case TKovaraProgram::kpVELQOR: return ModulNumber(TKovaraModul::kVelqorKullanici);
    default: return -1;
    }
}

// A generated insert or update of one row through the framework's query.
// Select: the row (or no row with "1 = 2"); Table: the write target.
struct TRowWriter {
    TXQuery Q{nullptr, true};
    TRowWriter(const QString& Table, const QString& Sequence, const QString& Key, const QString& Select)
    {
        Q.SetRightChecking(false);
        Q.SetGetLastRecordId(true);
        Q.SetTableName(Table);
        Q.SetSequenceName(Sequence);
        Q.SetMasterFields({Key});
        Q.SetSQLText(Select);
        Q.Open();
        if (Q.Eof())
            Q.Insert();
    }
    void Set(const char* Field, const QVariant& Value) { Q.FieldByName(QString::fromLatin1(Field))->SetValue(Value); }
};

class TDbUserDirectory final : public IDraftUserDirectory {
public:
    QString UserName(std::int32_t UserNo) override
    {
        return First(QStringLiteral("SELECT KULLANICI_ADI FROM REHKULLANP WHERE KULLANICI_NO=") + Num(UserNo));
    }
    std::int32_t SSOUserId(std::int32_t UserNo) override
    {
        const QString id = First(QStringLiteral("SELECT SSOUSERID FROM REHKULLANP WHERE KULLANICI_NO=") + Num(UserNo));
        return id.isEmpty() ? -1 : id.toInt();
    }
    std::vector<std::int32_t> AllSSOUserIds() override
    {
        return Ids(QStringLiteral("SELECT SSOUSERID FROM REHKULLANP WHERE SSOUSERID IS NOT NULL ORDER BY KULLANICI_NO"));
    }
    std::vector<std::int32_t> GroupSSOUserIds(std::int32_t GroupNo) override
    {
        return Ids(QStringLiteral("SELECT DISTINCT R.KULLANICI_NO, R.SSOUSERID FROM REHKULLANP R INNER JOIN TBLKULLANP K "
                                  "ON K.KULLANICI_NO=R.KULLANICI_NO WHERE K.GRUPKODU=")
                   + Num(GroupNo) + QStringLiteral(" AND R.SSOUSERID IS NOT NULL ORDER BY R.KULLANICI_NO"));
    }

private:
    static QString First(const QString& SQL)
    {
        TXQuery q(nullptr);
        return q.RecSQL(SQL) ? q.Field(0)->AsString() : QString();
    }
    static std::vector<std::int32_t> Ids(const QString& SQL)
    {
        std::vector<std::int32_t> out;
        TXQuery q(nullptr);
        q.RecSQL(SQL);
        for (; !q.Eof(); q.Next())
            out.push_back(q.FieldByName(QStringLiteral("SSOUSERID"))->AsInteger());
        return out;
    }
};

std::function<std::unique_ptr<IDraftUserDirectory>()>& DirectoryFactory()
{
    static std::function<std::unique_ptr<IDraftUserDirectory>()> factory;
    return factory;
}

} // namespace

std::unique_ptr<IDraftUserDirectory> NewDraftUserDirectory()
{
    if (DirectoryFactory())
        return DirectoryFactory()();
    return std::make_unique<TDbUserDirectory>();
}

void SetDraftUserDirectoryFactoryForTests(std::function<std::unique_ptr<IDraftUserDirectory>()> Factory)
{
    DirectoryFactory() = std::move(Factory);
}

// ---- The draft ---------------------------------------------------------------------------

TRaporTaslakBilgi::TRaporTaslakBilgi(TRaporTaslakTipi pRaporTaslakTipi) : RaporTaslakTipi(pRaporTaslakTipi)
{
    TBasisClass& s = Session();
    RapForDataPrgno = s.KovaraPrgId();
    RapForDataSirket = GetRapForDataSirket();
    RapForDataSube = s.GetValue();
    RapForDataKulno = s.Kovara_User();
    RapForDataTarih = TDateTime::Now();
    RapForDataYtl1 = s.YTLSirket();
    KullaniciNo = s.Kovara_User();
    ModulNo = s.Kovara_Modul();
    ProgramNo = s.Kovara_Program();
}

TRaporTaslakBilgi::~TRaporTaslakBilgi() = default;

QByteArray& TRaporTaslakBilgi::RapForDataOnSorgu()
{
    if (!fRapForDataOnSorgu) {
        fRapForDataOnSorgu.emplace();
        if (RapForDataSirano > 0) {
            try {
                TXQuery q(nullptr);
                RapForDataBlob(QStringLiteral("SIRANO=") + Num(RapForDataSirano), QStringLiteral("ONSORGU"), q,
                               *fRapForDataOnSorgu, false, nullptr, false);
            } catch (const std::exception& e) {
                qWarning().noquote() << "report draft: query-screen values not read:" << ExceptionMessage(e);
            }
        }
    }
    return *fRapForDataOnSorgu;
}

TUserDefinedReportFieldsManager* TRaporTaslakBilgi::UserDefinedReportFieldsManager()
{
    if (!IsMainLine())
        return nullptr;
    if (!fUserDefinedReportFieldsManager) {
        try {
            QBuffer text;
            text.open(QIODevice::ReadWrite);
            if (Inckeyno > 0)
                ReadWriteBlobField(QStringLiteral("SELECT * FROM RAPORTASLAK WHERE INCKEYNO = ") + Num(Inckeyno),
                                   QStringLiteral("CUSTOMCOLUMN"), &text, 0);
            fUserDefinedReportFieldsManager =
                TUserDefinedReportFieldsManager::Deserialize(QString::fromLatin1(text.data()), true);
        } catch (const std::exception&) {
            fUserDefinedReportFieldsManager.reset();
        }
        if (!fUserDefinedReportFieldsManager)
            fUserDefinedReportFieldsManager = std::make_unique<TUserDefinedReportFieldsManager>();
        fUserDefinedReportFieldsManager->OnSaveItem = [this](TUserDefinedReportFieldsManager*) { WriteCustomColumns(); };
        fUserDefinedReportFieldsManager->OnDeleteItem = [this](TUserDefinedReportFieldsManager*) {
            TXQuery q(nullptr);
            q.SetRightChecking(false);
            q.Execute(QStringLiteral("UPDATE RAPORTASLAK set CUSTOMCOLUMN=NULL") + kCrLf + QStringLiteral("WHERE INCKEYNO = ")
                      + Num(Inckeyno));
        };
    }
    return fUserDefinedReportFieldsManager.get();
}

void TRaporTaslakBilgi::WriteCustomColumns()
{
    if (!fUserDefinedReportFieldsManager || Inckeyno <= 0)
        return;
    QBuffer text;
    text.setData(fUserDefinedReportFieldsManager->Serialize(true).toLatin1());
    text.open(QIODevice::ReadOnly);
    ReadWriteBlobField(QStringLiteral("SELECT * FROM RAPORTASLAK WHERE INCKEYNO = ") + Num(Inckeyno),
                       QStringLiteral("CUSTOMCOLUMN"), &text, 1);
}

QString TRaporTaslakBilgi::VarsayilanTaslakEkr() const { return DraftText(VarsayilanTaslak ? 1558 : 1559); }

QString TRaporTaslakBilgi::YetkilendirmeTipiEkr() const
{
    switch (YetkilendirmeTipi) {
    case TRaporTaslakYetkilendirmeTipi::tytBanaOzel: return DraftText(6471, TKovaraModul::kmRapor);
    case TRaporTaslakYetkilendirmeTipi::tytTumKullanicilar: return DraftText(5699);
    case TRaporTaslakYetkilendirmeTipi::tytGrupBazinda: return DraftText(6472, TKovaraModul::kmRapor);
    case TRaporTaslakYetkilendirmeTipi::tytKullaniciBazinda: return DraftText(6473, TKovaraModul::kmRapor);
    }
    return QString();
}

bool TRaporTaslakBilgi::YetkilendirmeTipiListelimi() const
{
    return YetkilendirmeTipi == TRaporTaslakYetkilendirmeTipi::tytGrupBazinda
        || YetkilendirmeTipi == TRaporTaslakYetkilendirmeTipi::tytKullaniciBazinda;
}

std::int32_t TRaporTaslakBilgi::MenuProgramNumber() const
{
    if (!ModulRaporunaEkle)
        return -1;
    if (ModulRaporunaEklenecekProgNo >= 7000)
        return ModulRaporunaEklenecekProgNo;
    TXQuery q(nullptr);
    if (!q.RecSQL(QStringLiteral("SELECT MAX(") + IsNullExpr(QStringLiteral("RAPORUNA_EKLENEN_PROGNO"), ftInteger)
                  + QStringLiteral(")+1 AS YENI_PROGNO FROM RAPORTASLAK ") + NoLockHint()))
        return -1;
    const int next = q.FieldByName(QStringLiteral("YENI_PROGNO"))->AsInteger();
    return next > 6999 ? next : 7000;
}

bool TRaporTaslakBilgi::SaveDefinitionRow()
{
    try {
        const QString table = RapForDataTable();
        const QString select = QStringLiteral("SELECT SIRANO, PRGNO, SIRKET, SUBE, RAPNO, KULNO, TARIH, ACIKLAMA, YTL1, YTL2 FROM ")
                             + table + (RapForDataSirano == 0 ? QStringLiteral(" WHERE 1 = 2")
                                                              : QStringLiteral(" WHERE SIRANO = ") + Num(RapForDataSirano));
        TRowWriter w(table, QStringLiteral("RAPORFORDATA_SEQ"), QStringLiteral("SIRANO"), select);
        w.Set("PRGNO", RapForDataPrgno);
        w.Set("SIRKET", RapForDataSirket);
        w.Set("SUBE", RapForDataSube);
        w.Set("RAPNO", RapForDataRapno);
        w.Set("KULNO", RapForDataKulno);
        w.Q.FieldByName(QStringLiteral("TARIH"))->SetAsDateTime(RapForDataTarih);
        w.Set("ACIKLAMA", RapForDataAciklama);
        w.Set("YTL1", Flag(RapForDataYtl1));
        w.Set("YTL2", Flag(RapForDataYtl2));
        const bool inserting = w.Q.State() == TDataSetState::dsInsert;
        w.Q.Post();
        if (inserting)
            RapForDataSirano = w.Q.LastRecordId();
        QByteArray copy = RapForDataOnSorgu();
        RapForDataBlob(QStringLiteral("SIRANO=") + Num(RapForDataSirano), QStringLiteral("ONSORGU"), w.Q, copy, true,
                       nullptr, true);
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "report draft: definition row not saved:" << ExceptionMessage(e);
        return false;
    }
}

bool TRaporTaslakBilgi::SaveDraftRow()
{
    try {
        const bool main = IsMainLine();
        const std::int32_t menuProgram = MenuProgramNumber();
        const QString select = QStringLiteral("SELECT * FROM RAPORTASLAK WHERE ")
                             + (Inckeyno == 0 ? QStringLiteral("1 = 2") : QStringLiteral("INCKEYNO = ") + Num(Inckeyno));
        TRowWriter w(QStringLiteral("TBLRAPORTASLAK"), QStringLiteral("TBLRAPORTASLAK_SEQ"), QStringLiteral("INCKEYNO"), select);
        if (main)
            w.Q.DefDBValExceptions() << QStringLiteral("SUBE_KODU");
        w.Set("KULNO", KullaniciNo);
        w.Set("RAPFORDATA_SIRANO", RapForDataSirano);
        w.Set("YETKI_TIPI", static_cast<int>(YetkilendirmeTipi));
        w.Set("MODUL_NO", ModulNo);
        w.Set("PROGRAM_NO", ProgramNo);
        w.Set("TASLAK_TIPI", static_cast<int>(RaporTaslakTipi));
        w.Set("MODUL_RAPORUNA_EKLE", Flag(ModulRaporunaEkle));
        w.Set("RAPORUNA_EKLENEN_MODULNO", ModulRaporunaEklenecekModulNo);
        w.Set("RAPORUNA_EKLENEN_PROGNO", menuProgram);
        w.Set("S_YEDEK1", GrupAciklama);
        if (DinamikTarih)
            w.Set("DINAMIKTARIH", DinamikTarih->Serialize());
        w.Set("I_YEDEK1", WebQuilletRaportId);
        if (main) {
            w.Set("RAPVIEWTYPE", static_cast<int>(RaporViewType));
            w.Set("SUBE_KODU", SubelerOrtak ? -1 : Session().GetValue().toInt());
        }
        if (VarsayilanTaslak) {
            TXQuery clear(nullptr);
            clear.SetRightChecking(false);
            clear.Execute(TRaporTaslakEngine::ClearDefaultMarksStatement(*this));
        }
        const bool inserting = w.Q.State() == TDataSetState::dsInsert;
        w.Q.Post();
        if (inserting)
            Inckeyno = w.Q.LastRecordId();
        // The number stays with the draft: its menu entry keeps its place.
        ModulRaporunaEklenecekProgNo = menuProgram;
        if (Layout && RaporViewType != TRaporViewType::rvtSheet) {
            QBuffer layout(&*Layout);
            layout.open(QIODevice::ReadWrite);
            ReadWriteBlobField(QStringLiteral("SELECT * FROM RAPORTASLAK WHERE INCKEYNO = ") + Num(Inckeyno),
                               RaporViewType == TRaporViewType::rvtGrid ? QStringLiteral("GRIDLAYOUT")
                                                                        : QStringLiteral("PIVOTLAYOUT"),
                               &layout, 1);
        }
        WriteCustomColumns();
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "report draft: draft row not saved:" << ExceptionMessage(e);
        return false;
    }
}

bool TRaporTaslakBilgi::SaveAuthorised()
{
    if (!YetkilendirmeTipiListelimi())
        return true;
    // Only the owner or an administrator decides who may use the draft.
    TBasisClass& s = Session();
    if (!s.AdminMi() && KullaniciNo != s.Kovara_User())
        return true;
    try {
        TXQuery del(nullptr);
        del.SetRightChecking(false);
        del.Execute(QStringLiteral("DELETE FROM RAPORTASLAKYETKILILER WHERE RAPORTASLAKBILGI_ID = ") + Num(Inckeyno));
        for (const QString& entry : YetkiliKullanicilar) {
            TRowWriter w(QStringLiteral("TBLRAPORTASLAKYETKILILER"), QStringLiteral("TBLRAPORTASLAKYETKILILER_SEQ"),
                         QStringLiteral("INCKEYNO"), QStringLiteral("SELECT * FROM RAPORTASLAKYETKILILER WHERE 1 = 2"));
            w.Set("RAPORTASLAKBILGI_ID", Inckeyno);
            w.Set("YETKILI", entry);
            w.Q.Post();
        }
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "report draft: authorised users not saved:" << ExceptionMessage(e);
        return false;
    }
}

bool TRaporTaslakBilgi::SaveDefaultMark()
{
    try {
        TXQuery del(nullptr);
        del.SetRightChecking(false);
        del.Execute(QStringLiteral("DELETE FROM RAPORTASLAKVARSAYILAN WHERE RAPORTASLAKBILGI_ID = ") + Num(Inckeyno)
                    + QStringLiteral(" AND KULNO=") + UserNo());
        if (VarsayilanTaslak) {
            TRowWriter w(QStringLiteral("TBLRAPORTASLAKVARSAYILAN"), QStringLiteral("TBLRAPORTASLAKVARSAYILAN_SEQ"),
                         QStringLiteral("INCKEYNO"), QStringLiteral("SELECT * FROM RAPORTASLAKVARSAYILAN WHERE 1 = 2"));
            w.Set("RAPORTASLAKBILGI_ID", Inckeyno);
            w.Set("KULNO", Session().Kovara_User());
            w.Set("VARSAYILAN", QStringLiteral("E"));
            w.Q.Post();
        }
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "report draft: default mark not saved:" << ExceptionMessage(e);
        return false;
    }
}

bool TRaporTaslakBilgi::SaveToDB()
{
    return SaveDefinitionRow() && SaveDraftRow() && SaveAuthorised() && SaveDefaultMark();
}

bool TRaporTaslakBilgi::DeleteFromDB()
{
    try {
        TXQuery q(nullptr);
        q.Execute(QStringLiteral("DELETE FROM RAPORTASLAK WHERE INCKEYNO=") + Num(Inckeyno));
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "report draft: not deleted:" << ExceptionMessage(e);
        return false;
    }
}

std::unique_ptr<TRaporTaslakBilgi> TRaporTaslakBilgi::Clone() const
{
    auto c = std::make_unique<TRaporTaslakBilgi>(RaporTaslakTipi);
    c->YetkilendirmeTipi = YetkilendirmeTipi;
    c->VarsayilanTaslak = VarsayilanTaslak;
    c->YetkiliKullanicilar = YetkiliKullanicilar;
    c->Inckeyno = Inckeyno;
    c->RapForDataSirano = RapForDataSirano;
    c->RapForDataPrgno = RapForDataPrgno;
    c->RapForDataSirket = RapForDataSirket;
    c->RapForDataSube = RapForDataSube;
    c->RapForDataRapno = RapForDataRapno;
    c->RapForDataKulno = RapForDataKulno;
    c->RapForDataTarih = RapForDataTarih;
    c->RapForDataAciklama = RapForDataAciklama;
    c->RapForDataYtl1 = RapForDataYtl1;
    c->RapForDataYtl2 = RapForDataYtl2;
    c->RapForDataYtl3 = RapForDataYtl3;
    c->RapForDataYtl4 = RapForDataYtl4;
    c->KullaniciNo = KullaniciNo;
    c->ModulNo = ModulNo;
    c->ProgramNo = ProgramNo;
    c->ModulAd = ModulAd;
    c->ProgramAd = ProgramAd;
    c->KullaniciAdi = KullaniciAdi;
    c->ModulRaporunaEkle = ModulRaporunaEkle;
    c->ModulRaporunaEklenecekModulNo = ModulRaporunaEklenecekModulNo;
    c->ModulRaporunaEklenecekProgNo = ModulRaporunaEklenecekProgNo;
    c->GrupAciklama = GrupAciklama;
    c->SubelerOrtak = SubelerOrtak;
    c->RaporViewType = RaporViewType;
    c->fRapForDataOnSorgu = fRapForDataOnSorgu;
    if (DinamikTarih)
        c->DinamikTarih = DinamikTarih->Clone();
    return c;
}

void TRaporTaslakBilgi::LoadLayout()
{
    Layout.reset();
    if (RaporViewType == TRaporViewType::rvtSheet)
        return;
    try {
        QBuffer layout;
        layout.open(QIODevice::ReadWrite);
        if (ReadWriteBlobField(QStringLiteral("SELECT * FROM RAPORTASLAK WHERE INCKEYNO = ") + Num(Inckeyno),
                               RaporViewType == TRaporViewType::rvtGrid ? QStringLiteral("GRIDLAYOUT")
                                                                        : QStringLiteral("PIVOTLAYOUT"),
                               &layout, 0))
            Layout = layout.data();
    } catch (const std::exception&) {
        Layout.reset();
    }
}

void TRaporTaslakBilgi::ReadFromRow(TXQuery& Q, IDraftUserDirectory* Users)
{
    auto S = [&](const char* f) { return Q.FieldByName(QString::fromLatin1(f))->AsString(); };
    auto I = [&](const char* f) { return Q.FieldByName(QString::fromLatin1(f))->AsInteger(); };
    const TKovaraProgram line = Session().KovaraPrg();
    KullaniciNo = I("RAPORTASLAK_KULNO");
    YetkilendirmeTipi = static_cast<TRaporTaslakYetkilendirmeTipi>(I("YETKI_TIPI"));
    VarsayilanTaslak = FlagOf(S("VARSAYILAN"));
    Inckeyno = I("INCKEYNO");
    SubelerOrtak = line == TKovaraProgram::kpSarnit && I("SUBE_KODU") == -1;
    ModulNo = I("MODUL_NO");
    ProgramNo = I("PROGRAM_NO");
    ModulAd.clear();
    ProgramAd.clear();
    try {
        const std::int32_t textModule = UserTextModule(line);
        if (textModule >= 0) {
            ModulAd = S("MODUL_AD").isEmpty() ? QString() : GetMessageText(I("MODUL_AD"), textModule);
            ProgramAd = S("PROGRAM_AD").isEmpty() ? QString() : GetMessageText(I("PROGRAM_AD"), textModule);
        }
    } catch (const std::exception&) {
        ModulAd.clear();
        ProgramAd.clear();
    }
    RapForDataSirano = I("SIRANO");
    RapForDataPrgno = I("PRGNO");
    RapForDataSirket = S("SIRKET");
    RapForDataSube = S("SUBE");
    RapForDataRapno = S("RAPNO");
    RapForDataKulno = I("KULNO");
    RapForDataTarih = Q.FieldByName(QStringLiteral("TARIH"))->AsDateTime();
    RapForDataAciklama = S("ACIKLAMA");
    RapForDataYtl1 = FlagOf(S("YTL1"));
    RapForDataYtl2 = FlagOf(S("YTL2"));
    RapForDataYtl3 = FlagOf(S("YTL3"));
    RapForDataYtl4 = FlagOf(S("YTL4"));
    ModulRaporunaEkle = FlagOf(S("MODUL_RAPORUNA_EKLE"));
    ModulRaporunaEklenecekModulNo = I("RAPORUNA_EKLENEN_MODULNO");
    ModulRaporunaEklenecekProgNo = I("RAPORUNA_EKLENEN_PROGNO");
    GrupAciklama = S("S_YEDEK1");
    WebQuilletRaportId = I("I_YEDEK1");
    RaporViewType = line == TKovaraProgram::kpSarnit ? static_cast<TRaporViewType>(I("RAPVIEWTYPE")) : TRaporViewType::rvtSheet;
    const QString dates = S("DINAMIKTARIH");
    DinamikTarih = dates.isEmpty() ? nullptr : TRaporTaslakDinamikTarihList::Deserialize(dates);
    LoadLayout();
    KullaniciAdi = Users ? Users->UserName(KullaniciNo) : QString();
}

// ---- The engine --------------------------------------------------------------------------

QString TRaporTaslakEngine::AccessCondition()
{
    TBasisClass& s = Session();
    if (s.AdminMi())
        return QString();
    const QString u = Num(s.Kovara_User()), g = Num(s.Kovara_UserGrp());
    return QStringLiteral(" AND (RT.KULNO=") + u + QStringLiteral(" OR (RT.YETKI_TIPI=1) OR (RT.YETKI_TIPI=3 AND RTY.YETKILI=")
         + u + QStringLiteral(") OR (RT.YETKI_TIPI=2 AND RTY.YETKILI=") + g + QStringLiteral("))");
}

QString TRaporTaslakEngine::DraftStatement(const QString& Condition)
{
    const TKovaraProgram line = Session().KovaraPrg();
    const auto [modul, program] = ModuleTables(line);
    QStringList l;
    l << QStringLiteral("SELECT RT.KULNO RAPORTASLAK_KULNO, RT.INCKEYNO,RT.YETKI_TIPI,") + GetIsNullFunctionName()
             + QStringLiteral("(RTV.VARSAYILAN,") + SQLQuotedStr(QStringLiteral("H"))
             + QStringLiteral(") VARSAYILAN,RFD.SIRANO,RT.MODUL_NO,RT.PROGRAM_NO,RT.TASLAK_TIPI")
      << QStringLiteral(" ,RT.MODUL_RAPORUNA_EKLE,RT.RAPORUNA_EKLENEN_MODULNO,RT.RAPORUNA_EKLENEN_PROGNO")
      << QStringLiteral(" ,RFD.SIRANO,RFD.PRGNO,RFD.SIRKET,RFD.SUBE,RFD.RAPNO,RFD.KULNO,RFD.TARIH,RFD.ACIKLAMA,"
                        "RFD.YTL1,RFD.YTL2,RFD.YTL3,RFD.YTL4")
      << QStringLiteral(" ,RTY.YETKILI,RT.S_YEDEK1,RT.I_YEDEK1")
      // Lines without module tables have no names to show.
      << (modul.isEmpty() ? QStringLiteral(" ,NULL MODUL_AD,NULL PROGRAM_AD,RT.DINAMIKTARIH")
                          : QStringLiteral(" ,M.MODUL_AD,P.PROGRAM_AD,RT.DINAMIKTARIH"));
    if (line == TKovaraProgram::kpSarnit)
        l << QStringLiteral(",RT.SUBE_KODU,RT.RAPVIEWTYPE");
    l << QStringLiteral("FROM RAPORTASLAK RT")
      << QStringLiteral(" INNER JOIN ") + RapForDataTable() + QStringLiteral(" RFD ON RFD.SIRANO = RT.RAPFORDATA_SIRANO")
      << QStringLiteral(" LEFT JOIN RAPORTASLAKYETKILILER RTY ON RTY.RAPORTASLAKBILGI_ID=RT.INCKEYNO ")
      << QStringLiteral(" LEFT JOIN RAPORTASLAKVARSAYILAN RTV ON RTV.RAPORTASLAKBILGI_ID=RT.INCKEYNO AND RTV.KULNO=") + UserNo();
    if (!modul.isEmpty())
        l << QStringLiteral("\tLEFT JOIN ") + QualifiedTableName(QStringLiteral("KOVARA"), modul)
                 + QStringLiteral(" M ON RT.MODUL_NO=M.MODUL_NO")
          << QStringLiteral("\tLEFT JOIN ") + QualifiedTableName(QStringLiteral("KOVARA"), program)
                 + QStringLiteral(" P ON RT.MODUL_NO=P.MODUL_NO AND RT.PROGRAM_NO=P.PROGRAM_NO");
    if (!Condition.isEmpty())
        l << QStringLiteral("WHERE ") + Condition;
    l << QStringLiteral(" ORDER BY RT.RAPFORDATA_SIRANO");
    return l.join(kCrLf);
}

QString TRaporTaslakEngine::ClearDefaultMarksStatement(const TRaporTaslakBilgi& Draft)
{
    const QString u = UserNo();
    const QString sameReport = Draft.RaporTaslakTipi == TRaporTaslakTipi::rttRaporModulu
                                 ? QStringLiteral("RT.MODUL_NO=") + Num(Draft.ModulNo) + QStringLiteral(" AND RT.PROGRAM_NO=")
                                       + Num(Draft.ProgramNo)
                                 : QStringLiteral("RFD.RAPNO=") + SQLQuotedStr(Draft.RapForDataRapno);
    return QStringList{QStringLiteral("DELETE FROM RAPORTASLAKVARSAYILAN WHERE KULNO=") + u
                           + QStringLiteral(" AND RAPORTASLAKBILGI_ID IN ("),
                       QStringLiteral(" SELECT RT.INCKEYNO FROM RAPORTASLAK RT"),
                       QStringLiteral(" INNER JOIN RAPORTASLAKVARSAYILAN RTV ON RTV.RAPORTASLAKBILGI_ID=RT.INCKEYNO AND RTV.KULNO=") + u,
                       QStringLiteral(" INNER JOIN ") + RapForDataTable() + QStringLiteral(" RFD ON RFD.SIRANO = RT.RAPFORDATA_SIRANO"),
                       QStringLiteral("WHERE RT.TASLAK_TIPI =") + Num(static_cast<int>(Draft.RaporTaslakTipi))
                           + QStringLiteral(" AND RTV.VARSAYILAN=") + SQLQuotedStr(QStringLiteral("E"))
                           + QStringLiteral(" AND ") + sameReport,
                       QStringLiteral(")")}
        .join(kCrLf);
}

namespace {

// Walks the rows of the draft statement: a new draft at every new SIRANO,
// the authorised entry of every row added to it.
template <class OnDraft>
void WalkDrafts(TXQuery& Q, IDraftUserDirectory* Users, OnDraft&& onDraft)
{
    TRaporTaslakBilgi* current = nullptr;
    int lastSirano = 0;
    for (bool first = true; !Q.Eof(); Q.Next(), first = false) {
        const int sirano = Q.FieldByName(QStringLiteral("SIRANO"))->AsInteger();
        if (first || sirano != lastSirano) {
            auto draft = std::make_unique<TRaporTaslakBilgi>(
                static_cast<TRaporTaslakTipi>(Q.FieldByName(QStringLiteral("TASLAK_TIPI"))->AsInteger()));
            draft->ReadFromRow(Q, Users);
            current = onDraft(std::move(draft));
            if (!current)
                return;
        }
        lastSirano = sirano;
        const QString entry = Q.FieldByName(QStringLiteral("YETKILI"))->AsString();
        if (current->YetkilendirmeTipiListelimi() && !entry.isEmpty() && !current->YetkiliKullanicilar.contains(entry))
            current->YetkiliKullanicilar << entry;
    }
}

// The whole authorised list of a draft (the access condition of a fill
// keeps only the rows that name the reader).
QStringList AuthorisedEntries(std::int32_t Inckeyno)
{
    QStringList entries;
    TXQuery q(nullptr);
    q.RecSQL(QStringLiteral("SELECT YETKILI FROM RAPORTASLAKYETKILILER WHERE RAPORTASLAKBILGI_ID = ") + Num(Inckeyno)
             + QStringLiteral(" ORDER BY INCKEYNO"));
    for (; !q.Eof(); q.Next()) {
        const QString entry = q.FieldByName(QStringLiteral("YETKILI"))->AsString();
        if (!entry.isEmpty())
            entries << entry;
    }
    return entries;
}

} // namespace

void TRaporTaslakEngine::Fill(const QString& Condition)
{
    fUserRaporTaslakBilgiList.clear();
    const std::unique_ptr<IDraftUserDirectory> users = NewDraftUserDirectory();
    TXQuery q(nullptr);
    q.RecSQL(DraftStatement(Condition + AccessCondition()));
    WalkDrafts(q, users.get(), [this](std::unique_ptr<TRaporTaslakBilgi> d) {
        fUserRaporTaslakBilgiList.push_back(std::move(d));
        return fUserRaporTaslakBilgiList.back().get();
    });
    for (const auto& d : fUserRaporTaslakBilgiList) {
        if (d->YetkilendirmeTipiListelimi())
            d->YetkiliKullanicilar = AuthorisedEntries(d->Inckeyno);
    }
}

void TRaporTaslakEngine::FillUserRaporTaslakBilgiListForModulRaporlari(const QString& RaporUniqueId)
{
    Fill(QStringLiteral("RT.TASLAK_TIPI=0 AND RFD.RAPNO=") + SQLQuotedStr(RaporUniqueId));
}

void TRaporTaslakEngine::FillUserRaporTaslakBilgiListForRaporModulu() { Fill(QStringLiteral("RT.TASLAK_TIPI=1")); }

void TRaporTaslakEngine::FillUserRaporTaslakBilgiListForJustModulNoProgNo(std::int32_t ModulNo, std::int32_t ProgNo,
                                                                          bool OnlyModul)
{
    Fill(QStringLiteral("RT.MODUL_NO=") + Num(ModulNo)
         + (OnlyModul ? QString() : QStringLiteral(" AND RT.PROGRAM_NO=") + Num(ProgNo)));
}

namespace {
std::unique_ptr<TRaporTaslakBilgi> FindOne(const QString& Condition)
{
    try {
        std::unique_ptr<TRaporTaslakBilgi> found;
        const std::unique_ptr<IDraftUserDirectory> users = NewDraftUserDirectory();
        TXQuery q(nullptr);
        q.RecSQL(TRaporTaslakEngine::DraftStatement(Condition));
        WalkDrafts(q, users.get(), [&](std::unique_ptr<TRaporTaslakBilgi> d) -> TRaporTaslakBilgi* {
            if (found)
                return nullptr;
            found = std::move(d);
            return found.get();
        });
        return found;
    } catch (const std::exception&) {
        return nullptr;
    }
}
} // namespace

std::unique_ptr<TRaporTaslakBilgi> TRaporTaslakEngine::FindRaporTaslakBilgi(std::int32_t RapForDataSirano)
{
    return FindOne(QStringLiteral("RT.RAPFORDATA_SIRANO=") + Num(RapForDataSirano));
}

std::unique_ptr<TRaporTaslakSecimResult> RaporTaslakSecimResultFromDB(std::int32_t Sirano)
{
    auto r = std::make_unique<TRaporTaslakSecimResult>();
    r->SecimResultTipi = TRaporTaslakSecimResultTipi::srtFromDatabase;
    r->RaporTaslakBilgi = FindOne(QStringLiteral("RFD.SIRANO=") + Num(Sirano));
    return r;
}

std::unique_ptr<TRaporTaslakBilgiKayitResult> TRaporTaslakEngine::Save(TRaporTaslakBilgi& Draft)
{
    auto result = std::make_unique<TRaporTaslakBilgiKayitResult>();
    const std::int32_t menuProgram = Draft.ModulRaporunaEklenecekProgNo;
    const bool transaction = KvxTransaction && LoggedBeginTrans();
    auto fail = [&](TTaslakBilgiKayitResultMessageReasonType reason, const QString& text) {
        result->KayitResultType = TRaporTaslakBilgiKayitResultType::krtNotOK;
        result->MessageReasonType = reason;
        result->MessageString = text;
        // The number was not stored: give it back, so the next save asks again.
        Draft.ModulRaporunaEklenecekProgNo = menuProgram;
        if (transaction)
            LoggedRollbackTrans();
    };
    try {
        if (!Draft.SaveToDB()) {
            fail(TTaslakBilgiKayitResultMessageReasonType::rmrtUnsuccessfulDBOpr, DraftText(607, TKovaraModul::kmMakBkm));
            return result;
        }
        if (transaction)
            LoggedCommitTrans();
    } catch (const std::exception& e) {
        fail(TTaslakBilgiKayitResultMessageReasonType::rmrtError,
             DraftText(606, TKovaraModul::kmMakBkm) + kCrLf + ExceptionMessage(e));
        return result;
    }
    if (Draft.VarsayilanTaslak) {
        for (const auto& other : fUserRaporTaslakBilgiList) {
            if (other.get() == &Draft || other->RaporTaslakTipi != Draft.RaporTaslakTipi)
                continue;
            const bool same = Draft.RaporTaslakTipi == TRaporTaslakTipi::rttModulRaporlari
                                ? other->RapForDataRapno == Draft.RapForDataRapno
                                : other->ModulNo == Draft.ModulNo && other->ProgramNo == Draft.ProgramNo;
            if (same)
                other->VarsayilanTaslak = false;
        }
    }
    return result;
}

std::unique_ptr<TRaporTaslakBilgiKayitResult> TRaporTaslakEngine::RaporTaslakBilgiKaydet(TRaporTaslakBilgi& Draft)
{
    return Save(Draft);
}

std::unique_ptr<TRaporTaslakBilgiKayitResult> TRaporTaslakEngine::RaporTaslakBilgiKaydet(std::unique_ptr<TRaporTaslakBilgi> Draft)
{
    auto result = Save(*Draft);
    const bool listed = std::any_of(fUserRaporTaslakBilgiList.begin(), fUserRaporTaslakBilgiList.end(),
                                    [&](const auto& d) { return d.get() == Draft.get(); });
    if (result->KayitResultType == TRaporTaslakBilgiKayitResultType::krtOk && !listed)
        fUserRaporTaslakBilgiList.push_back(std::move(Draft));
    return result;
}

std::unique_ptr<TRaporTaslakBilgiKayitResult> TRaporTaslakEngine::RaporTaslakBilgiSil(TRaporTaslakBilgi& Draft,
                                                                                     std::unique_ptr<TRaporTaslakBilgi>* Removed)
{
    auto result = std::make_unique<TRaporTaslakBilgiKayitResult>();
    auto refuse = [&](TTaslakBilgiKayitResultMessageReasonType reason, const QString& text) {
        result->KayitResultType = TRaporTaslakBilgiKayitResultType::krtNotOK;
        result->MessageReasonType = reason;
        result->MessageString = text;
        return std::move(result);
    };
    QString message;
    bool allowed = false;
    try {
        allowed = CheckProgramRightEx(static_cast<std::int16_t>(Draft.ModulNo), static_cast<std::int16_t>(Draft.ProgramNo),
                                      2, TDateTime(TDateTime::EmptyDate), false, message);
    } catch (const std::exception& e) {
        // A right that cannot be read is not granted.
        message = ExceptionMessage(e);
    }
    if (!allowed)
        return refuse(TTaslakBilgiKayitResultMessageReasonType::rmrtEksikYetki, message);
    TBasisClass& s = Session();
    if (!s.AdminMi() && Draft.KullaniciNo != s.Kovara_User())
        return refuse(TTaslakBilgiKayitResultMessageReasonType::rmrtEksikYetki, DraftText(6470, TKovaraModul::kmRapor));
    const bool transaction = KvxTransaction && LoggedBeginTrans();
    try {
        if (!Draft.DeleteFromDB()) {
            if (transaction)
                LoggedRollbackTrans();
            return refuse(TTaslakBilgiKayitResultMessageReasonType::rmrtUnsuccessfulDBOpr,
                          DraftText(607, TKovaraModul::kmMakBkm));
        }
        if (transaction)
            LoggedCommitTrans();
    } catch (const std::exception& e) {
        if (transaction)
            LoggedRollbackTrans();
        return refuse(TTaslakBilgiKayitResultMessageReasonType::rmrtError, DraftText(6166) + kCrLf + ExceptionMessage(e));
    }
    const auto it = std::find_if(fUserRaporTaslakBilgiList.begin(), fUserRaporTaslakBilgiList.end(),
                                 [&](const auto& d) { return d.get() == &Draft; });
    if (it != fUserRaporTaslakBilgiList.end()) {
        std::unique_ptr<TRaporTaslakBilgi> taken = std::move(*it);
        fUserRaporTaslakBilgiList.erase(it);
        if (Removed)
            *Removed = std::move(taken);
    }
    return result;
}

std::unique_ptr<TRaporTaslakBilgiKayitResult> TRaporTaslakEngine::TumRaporTaslakBilgileriniSil()
{
    for (int i = int(fUserRaporTaslakBilgiList.size()) - 1; i >= 0; --i) {
        if (i < int(fUserRaporTaslakBilgiList.size()))
            RaporTaslakBilgiSil(*fUserRaporTaslakBilgiList[size_t(i)]);
    }
    return std::make_unique<TRaporTaslakBilgiKayitResult>();
}

} // namespace kvx::reporting
