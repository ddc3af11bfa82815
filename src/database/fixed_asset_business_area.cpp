#include "database/fixed_asset_business_area.h"

#include "core/database_dialect.h"
#include "core/session_aux_records.h"
#include "core/sql_dialect.h"
#include "database/company_switch.h"
#include "database/sql_text_analysis.h"
#include "database/xquery.h"
#include "platform/fixed_record.h"
#include "platform/registry.h"

#include <QScopeGuard>

#include <memory>

namespace kvx {

namespace {

thread_local THG_VClass* tlsHGVClass = nullptr;

// The kernel and the company shared by every living client of the process.
struct TSharedKernel {
    IKernelPtr Kernel;
    ISirketPtr Sirket;
    int Count = 0;
};
TSharedKernel gShared;

struct THGVSGProviderRegistration {
    THGVSGProviderRegistration()
    {
        RegisterSGProviderClass(QStringLiteral("THGVSGProvider"), std::make_shared<const THGVSGProvider>());
    }
    ~THGVSGProviderRegistration() { UnRegisterSGProviderClass(QStringLiteral("THGVSGProvider")); }
};
const THGVSGProviderRegistration gHGVSGProviderRegistration;

// Runs one automation call with the thread's error information cleared
// first, so that a failure raises with the description the callee recorded.
template <class F>
void CheckFixedAssetCall(F&& call)
{
    ClearErrorInfo();
    OleCheck(std::forward<F>(call)());
}

void OpenSharedKernel(const QString& DBName, const QString& DBUserName, const QString& DBPassword)
{
    QString regUser, regPassword;
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (reg.OpenKeyReadOnly(QStringLiteral("Software\\Kovara\\9.0\\Murvex"))) {
        regUser = reg.ReadString(QStringLiteral("VeriTabaniKullanicisi"));
        regPassword = reg.ReadString(QStringLiteral("VeriTabaniSifresi"));
    }
    const IKernelPtr kernel = CreateComObject(CoKernelClassId()).As<IKernel>();
    if (!kernel)
        throw EOleSysError(StatusText(E_NOINTERFACE), E_NOINTERFACE);
    const TBasisClass* session = CurrentBasisClass();
    const bool sqlServer = !session || DialectOf(session->DataBaseType()).SpeaksTransactSql();
    ISirketPtr company;
    CheckFixedAssetCall([&] {
        return kernel->OpenCompany(sqlServer ? 0 : 1, DBName, regUser, regPassword, DBUserName, DBPassword, 0, &company);
    });
    gShared.Kernel = kernel;
    gShared.Sirket = company;
}

// Rows of the mapping table through the kernel's record set or a query:
// Open(sql) -> row found; then Text(name), Int(name), Next(), AtEnd().
class TMappingSource {
public:
    virtual ~TMappingSource() = default;
    // LockFree: a query reads without taking locks (the kernel reads as it does).
    virtual bool Open(const QString& sql, bool lockFree) = 0;
    virtual bool AtEnd() = 0;
    virtual void Next() = 0;
    virtual QString Text(const QString& name) = 0;
    virtual int Int(const QString& name) = 0;
};

class TKernelSource final : public TMappingSource {
public:
    TKernelSource(const QString& db, const QString& user, const QString& password) : FClient(db, user, password, false) {}
    ~TKernelSource() override
    {
        if (FClient.Query)
            FClient.Query->Close();
    }
    bool Open(const QString& sql, bool) override
    {
        CheckFixedAssetCall([&] { return FClient.Query->OpenSQL(sql); });
        return !AtEnd();
    }
    bool AtEnd() override
    {
        WordBool eof = VARIANT_TRUE;
        CheckFixedAssetCall([&] { return FClient.Query->Get_Eof(&eof); });
        return FromWordBool(eof);
    }
    void Next() override { CheckFixedAssetCall([&] { return FClient.Query->Next(); }); }
    QString Text(const QString& name) override
    {
        QString v;
        CheckFixedAssetCall([&] { return FClient.Query->FieldText(name, &v); });
        return v;
    }
    int Int(const QString& name) override
    {
        std::int32_t v = 0;
        CheckFixedAssetCall([&] { return FClient.Query->FieldInt(name, &v); });
        return v;
    }

private:
    THovantaTravixObj FClient;
};

class TQuerySource final : public TMappingSource {
public:
    TQuerySource(TDataBaseType type, const QString& db, const QString& user, const QString& password)
    {
        SwitchMultiLogin(FQuery, TKovaraProgram::kpSarnit, type, db, user, password);
    }
    ~TQuerySource() override { FQuery.Close(); }
    bool Open(const QString& sql, bool lockFree) override { return FQuery.RecSQL(lockFree ? SQLWithNoLock(sql) : sql); }
    bool AtEnd() override { return FQuery.Eof(); }
    void Next() override { FQuery.Next(); }
    QString Text(const QString& name) override { return FQuery.FieldByName(name)->AsString(); }
    int Int(const QString& name) override { return FQuery.FieldByName(name)->AsInteger(); }

private:
    TXQuery FQuery;
};

// Only the mapping rows of the company and branch apply; "-1" rows apply to all.
QString MappingFilter(int company, bool headOffice, bool holding, int branch)
{
    QString filter;
    if (!holding)
        filter = QStringLiteral("  WHERE ( ISLETME_KODU IN (-1,%1) ) ").arg(company);
    if (!headOffice && !holding)
        filter += (filter.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND "))
                + QStringLiteral(" (SUBE_KODU IN (-1,%1) )").arg(branch);
    return filter;
}

IDataGlobalPtr HGVDataGlobal()
{
    THG_VClass* s = CurrentHGVClass();
    return MakeDataGlobal(s, CurrentRecordTree(), s ? s->MainFormHandle() : 0, CurrentSLGlobal());
}

} // namespace

THG_VClass* CurrentHGVClass() { return tlsHGVClass; }
void SetCurrentHGVClass(THG_VClass* session) { tlsHGVClass = session; }

const QUuid& CoKernelClassId()
{
    static const QUuid id(QStringLiteral("{7A0C5E93-1D84-4B2F-9E61-C3B8D02F4A57}"));
    return id;
}

// ---- Kernel client ----------------------------------------------------------------------------------

THovantaTravixObj::THovantaTravixObj(const QString& DBName, const QString& DBUserName, const QString& DBPassword,
                                     bool MoreQuery)
    : FMoreQuery(MoreQuery)
{
    const bool opens = gShared.Count == 0;
    if (opens)
        OpenSharedKernel(DBName, DBUserName, DBPassword);
    // A client that fails half-way leaves no kernel open behind it.
    auto undo = qScopeGuard([&] {
        if (opens) {
            gShared.Sirket = nullptr;
            if (gShared.Kernel)
                gShared.Kernel->Finish();
            gShared.Kernel = nullptr;
        }
    });
    CheckFixedAssetCall([&] { return gShared.Kernel->NewRecordSet(gShared.Sirket.get(), &Query); });
    if (FMoreQuery) {
        CheckFixedAssetCall([&] { return gShared.Kernel->NewCari(gShared.Sirket.get(), &Cari); });
        CheckFixedAssetCall([&] { return gShared.Kernel->NewRecordSet(gShared.Sirket.get(), &Casabit_q); });
        CheckFixedAssetCall([&] { return gShared.Kernel->NewRecordSet(gShared.Sirket.get(), &MuPlan_q); });
    }
    undo.dismiss();
    ++gShared.Count;
}

THovantaTravixObj::~THovantaTravixObj()
{
    Query = nullptr;
    Casabit_q = nullptr;
    MuPlan_q = nullptr;
    Cari = nullptr;
    if (--gShared.Count > 0)
        return;
    gShared.Sirket = nullptr;
    if (gShared.Kernel)
        gShared.Kernel->Finish(); // a kernel that cannot finish is released all the same
    gShared.Kernel = nullptr;
}

IKernel* THovantaTravixObj::Kernel() { return gShared.Kernel.get(); }
ISirket* THovantaTravixObj::Sirket() { return gShared.Sirket.get(); }
int THovantaTravixObj::LivingObjects() { return gShared.Count; }

QString THovantaTravixObj::rehberAc(const QString& TableName, const std::array<TLookupField, 5>& Fields,
                                    const QString& FormCaption, const QString& Restriction, std::int32_t RetType,
                                    const QString& MasterFields)
{
    QVariantList args{TableName};
    for (const TLookupField& f : Fields)
        args << f.FieldName << f.DispName << f.FieldType;
    args << FormCaption << Restriction << RetType << MasterFields;
    QString chosen;
    CheckFixedAssetCall([&] { return gShared.Sirket->Lookup(args, &chosen); });
    return chosen;
}

bool THovantaTravixObj::EntegrasyonEskiKayitlar(const QString& EntRefkey, const QString& EvetHayir)
{
    CheckFixedAssetCall([&] { return gShared.Sirket->OldIntegrationRecords(-1, EntRefkey, EvetHayir, -1, -1); });
    return true;
}

QString THovantaTravixObj::KvxDateToDBStr(std::int32_t whichdate)
{
    QString text;
    CheckFixedAssetCall([&] { return gShared.Sirket->DateToDBText(whichdate, &text); });
    return text;
}

void THovantaTravixObj::AddAccountRecordToList(IAccountIntegration& AccountIntegration, const Enteg_rec& r)
{
    IPtr<IAccountIntegrationRecord> rec;
    CheckFixedAssetCall([&] { return AccountIntegration.NewRecord(&rec); });
    const auto ch = [](char16_t c) { return QString(QChar(c)); };
    const QVariantList values{0,
                              r.MGecDK.ToString(),
                              r.Ks_Kod.ToString(),
                              r.Tarih,
                              r.Kod.ToString(),
                              r.Aciklama.ToString(),
                              r.Miktar,
                              r.Tutar,
                              r.Kull_Id,
                              r.EvrakTarihi,
                              r.MuhRefKod.ToString(),
                              r.RefKod.ToString(),
                              r.EntegrefKey.ToString(),
                              r.KayitTipi,
                              r.Doviz_Tipi,
                              r.DovTut,
                              ch(r.Update_kodu),
                              r.modulchoice.ToString(),
                              ch(r.yontem),
                              r.yedek.ToString(),
                              r.proje_kodu.ToString(),
                              r.yedek1.ToString(),
                              r.VadeGunu,
                              ch(r.Yedek5),
                              r.Yedek9};
    for (const QVariant& v : values)
        CheckFixedAssetCall([&] { return rec->AddValue(v); });
}

// ---- Session object -----------------------------------------------------------------------------------

THG_VClass::THG_VClass(TCreateKey key) : TBasisClass(key) {}

THG_VClass::~THG_VClass()
{
    if (CurrentHGVClass() == this)
        SetCurrentHGVClass(nullptr);
}

QString THG_VClass::GetOwnTblWhrFN() { return QStringLiteral("Sirket_Kodu"); }
QString THG_VClass::GetSGProviderClassName() { return QStringLiteral("THGVSGProvider"); }

void THG_VClass::SetSirket_Kodu(const QString& v)
{
    if (v == FSirket_Kodu)
        return;
    FSirket_Kodu = v;
    SetTblWhrFNValue(QVariant(v));
}

void THG_VClass::FillIslemHesKodlari(TDataBaseType DBType, const QString& DBName, int SarnitSube,
                                     const QString& DBPassword, const QString& DBUserName)
{
    FillIslemHesKodlari();
    TIslemHesKodlari* list = IslemHesapKodlari();
    list->Clear();
    std::unique_ptr<TMappingSource> source;
    if (HasCustomPrgParam(QStringLiteral("ENTEGRASYON"), QStringLiteral("TRAVIX")))
        source = std::make_unique<TKernelSource>(DBName, DBUserName, DBPassword);
    else
        source = std::make_unique<TQuerySource>(DBType, DBName, DBUserName, DBPassword);

    int company = -1;
    bool headOffice = false, holding = false;
    if (source->Open(QStringLiteral(" SELECT ISLETME_KODU, MERKEZMI FROM TBLSUBELER  WHERE SUBE_KODU = ")
                     + QString::number(SarnitSube),
                     true)) {
        company = source->Int(QStringLiteral("ISLETME_KODU"));
        headOffice = source->Text(QStringLiteral("MERKEZMI")) == u"E";
        holding = company == 0;
    }
    if (!source->Open(QStringLiteral("SELECT * FROM TBLHESKODESLES ") + MappingFilter(company, headOffice, holding, SarnitSube), false))
        return;
    for (; !source->AtEnd(); source->Next()) {
        TIslemHesKodRec rec;
        ZeroFill(rec);
        rec.IslemTipi.Set(source->Text(QStringLiteral("ISLEMTIPI")));
        rec.KaynakMuhKod.Set(source->Text(QStringLiteral("KAYNAKHESKOD")));
        rec.HedefMuhKod.Set(source->Text(QStringLiteral("HEDEFHESKOD")));
        list->Add(rec);
    }
}

// ---- Stack globals ------------------------------------------------------------------------------------

THGVStackGlobal::THGVStackGlobal(const IDataGlobalPtr& dataGlobal)
    : TBasisStackGlobal(dataGlobal),
      FHGVClass(dataGlobal ? dynamic_cast<THG_VClass*>(dataGlobal->BasisClass()) : nullptr)
{
}

THGVStackGlobal::~THGVStackGlobal() = default;

void THGVStackGlobal::Activate()
{
    TBasisStackGlobal::Activate();
    SetCurrentHGVClass(FHGVClass);
}

void THGVStackGlobal::ApplyDataGlobal(const IDataGlobalPtr& dataGlobal)
{
    TBasisStackGlobal::ApplyDataGlobal(dataGlobal);
    SetCurrentHGVClass(dynamic_cast<THG_VClass*>(dataGlobal->BasisClass()));
}

IStackGlobalPtr THGVSGProvider::GetCurrentStackGlobal() const { return IStackGlobalPtr(new THGVStackGlobal(HGVDataGlobal())); }

IStackGlobalPtr THGVSGProvider::GetStackGlobal(const IDataGlobalPtr& dataGlobal) const
{
    return IStackGlobalPtr(new THGVStackGlobal(dataGlobal));
}

} // namespace kvx
