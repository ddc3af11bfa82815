#include "core/basis_class.h"

#include "core/database_dialect.h"
#include "core/kovara_hash.h"
#include "core/report_list.h"
#include "core/session_aux_records.h"
#include "core/thread_contexts.h"
#include "core/wd_sl_global.h"
#include "platform/gui_hooks.h"
#include "platform/shared_library.h"
#include "platform/registry.h"
#include "platform/rtl_exceptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace kvx {

namespace {

const QString kEntryDateKey = QStringLiteral("{$INTERNALENTKEY}");

ISLBasisClass* Checked(const ISLBasisClassPtr& sl)
{
    if (!sl)
        throw EOleSysError(StatusText(E_POINTER), E_POINTER);
    ClearErrorInfo();
    return sl.get();
}

template <class T>
T SLGet(const ISLBasisClassPtr& sl, HRESULT (ISLBasisClass::*get)(T*))
{
    T v{};
    OleCheck((Checked(sl)->*get)(&v));
    return v;
}

template <class T>
void SLSet(const ISLBasisClassPtr& sl, HRESULT (ISLBasisClass::*set)(const T&), const T& v)
{
    OleCheck((Checked(sl)->*set)(v));
}

// The file name of the running module (the program or its shared module).
QString SessionModuleFileName()
{
    // The same for the whole run once known; it goes with every statement.
    static const QString kept = [] {
        const QString path = SharedLibrary::ThisModuleFileName();
        return QFileInfo(path).fileName();
    }();
    if (!kept.isEmpty())
        return kept;
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// A CDATA section cannot hold "]]>": it is split across two sections. The
// element is added to Out: the information goes with every statement a
// query object runs, so it is built in one buffer.
void AppendXmlInfoElement(QString& Out, QStringView name, const QString& value)
{
    QStringView v = QStringView(value).trimmed();
    if (v.isEmpty())
        v = u" ";
    Out.append(u'<').append(name).append(QStringView(u"><![CDATA["));
    if (v.contains(u']') && v.contains(u"]]>"))
        Out.append(v.toString().replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>")));
    else
        Out.append(v);
    Out.append(QStringView(u"]]></")).append(name).append(u'>');
}

QString VarToText(const QVariant& v, bool quoted)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.metaType().id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QString::number(v.toLongLong());
    case QMetaType::QString: {
        if (!quoted)
            return v.toString();
        QString s = v.toString();
        s.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + s + QLatin1Char('\'');
    }
    default:
        return QString();
    }
}

} // namespace

QString VarToSQLLiteral(const QVariant& v) { return VarToText(v, true); }

QByteArray TKvxDBKeys::Field(int i) const
{
    if (i < 0 || i >= FieldCount)
        return QByteArray();
    const std::uint8_t* f = Bytes.data() + i * FieldSize;
    const int len = qMin<int>(f[0], FieldSize - 1);
    return QByteArray(reinterpret_cast<const char*>(f + 1), len);
}

QString KovaraKeyOf(TKovaraProgram prg)
{
    switch (prg) {
    case TKovaraProgram::kpSarnit: return QStringLiteral("Software\\Kovara\\9.0\\Murvex");
    case TKovaraProgram::kpHovanta: return QStringLiteral("Software\\Kovara\\9.0\\Hovanta");
    case TKovaraProgram::kpJelvora: return QStringLiteral("Software\\Kovara\\9.0\\Jelvora");
    case TKovaraProgram::kpUlvadra: return QStringLiteral("Software\\Kovara\\9.0\\Ulvadra");
    case TKovaraProgram::kpBresko: return QStringLiteral("Software\\Kovara\\9.0\\Bresko");
    case TKovaraProgram::kpVELQOR: return QStringLiteral("Software\\Kovara\\9.0\\KvxFile");
    default: return QString();
    }
}

const QStringList& FrameworkTableNames()
{
    static const QStringList names{
        QStringLiteral("DOVIZ"),       QStringLiteral("KUR"),           QStringLiteral("MODUL"),
        QStringLiteral("TABLO"),       QStringLiteral("KVXTBLS"),       QStringLiteral("KVXFLDS"),
        QStringLiteral("KVXYAPI"),     QStringLiteral("RAPSVDIR"),      QStringLiteral("OZELREHBER"),
        QStringLiteral("FATALAN"),     QStringLiteral("TAKVIMMAS"),     QStringLiteral("TAKVIMTRA"),
        QStringLiteral("KOVARAJOB"),   QStringLiteral("KVXSQLMAKRO"),   QStringLiteral("EMAILBASLIK"),
        QStringLiteral("ULKESABIT"),   QStringLiteral("SEHIRSABIT"),    QStringLiteral("ILCESABIT"),
        QStringLiteral("PRGOZELPRM"),  QStringLiteral("YTLDOVIZ"),      QStringLiteral("VELQORNESNELERI"),
        QStringLiteral("KOVARAREGISTRY"), QStringLiteral("SSOUSER"),    QStringLiteral("TBLRESTSERVICEPORTS")};
    return names;
}

// ---- Life cycle ---------------------------------------------------------------------------

TBasisClassHooks& TBasisClass::Hooks()
{
    static TBasisClassHooks hooks;
    return hooks;
}

TBasisClass::TBasisClass(TCreateKey) {}

TBasisClass::~TBasisClass()
{
    // The own automation object forgets the restriction value; a host's keeps its values.
    if (!FSLGlobalActive && FSLBasisClass) {
        try {
            SetTblWhrFNValue(QVariant());
        } catch (...) {
        }
    }
    FMuhRec.reset();
    FKovaraTableNames.clear();
    FDefaultDBValues.clear();
    FSLBasisClass.reset();
    if (CurrentBasisClass() == this)
        SetCurrentBasisClass(nullptr);
}

void TBasisClass::Construct(TKovaraProgram prg, const ISLBasisClassPtr& host, bool hosted)
{
    if (hosted) {
        if (!host)
            throw Exception(QStringLiteral("The host gave no session automation object"));
        SetSLBasisClass(host);
        FSLGlobalActive = true;
        Initialize(prg);
        AfterHostAttach();
    } else {
        SetSLBasisClass(CreateSLObject());
        FSLGlobalActive = false;
        Initialize(prg);
    }
}

void TBasisClass::Initialize(TKovaraProgram prg)
{
    FKovaraTableNames.clear();
    FDefaultDBValues.clear();
    FMuhRec = std::make_unique<TMuhRec>(FSLBasisClass);
    FOnProgName = nullptr;
    FOnAutoEntTarDegis = nullptr;

    FMainFormHandle = 0;
    FApplicationHandle = QStringLiteral("0");
    FApplicationInstance = 0;

    FFocusColor = static_cast<std::int32_t>(0xFF000002u); // system colour: active caption
    FFormColor = static_cast<std::int32_t>(0xFF00000Fu);  // system colour: button face
    FGVZSesSistemiAcik = false;

    FKovaraProgram = prg;
    FKovaraKey = KovaraKeyOf(prg);
    FFormInfoKey = FKovaraKey + QStringLiteral("\\FormInfo");

    if (!FSLGlobalActive) {
        SetKovaraCulture(TKovaraCulture::kcTurkey);
        SetKovaraAppEnv(TKovaraAppEnv::kaeWindows);
        SetScriptSystemEnabled(false);
    }
    SetKovaraApplicationType(TKovaraApplicationType::katDefaultApp);
    FKPMInternal.KPMModNo = 0;
    FKPMInternal.KPMModHandle = 0;
    FKPMInternal.KPMActive = false;

    SetCurrentBasisClass(this);

    FKovaraTableNames = FrameworkTableNames();
    AddTableNames();

    RunSetupStep(TBasisClassHooks::TSetupStep::RegistryAndCommandLine);
    if (!FSLGlobalActive)
        SetTblWhrFNValue(QVariant());
    RunSetupStep(TBasisClassHooks::TSetupStep::WindowsNames);
    RunSetupStep(TBasisClassHooks::TSetupStep::DatabaseKeys);

    if (FRightToLeft)
        DoRightToLeft();
    AfterInitialize();
}

void TBasisClass::RunSetupStep(TBasisClassHooks::TSetupStep step)
{
    if (const auto& setup = Hooks().Setup)
        setup(*this, step);
}

HRESULT TBasisClass::QueryInterface(const QUuid& iid, void** obj)
{
    if (!obj)
        return E_POINTER;
    if (iid == IBasisClass::IID() || iid == IBasisClass40::IID() || iid == IUnknown::IID()) {
        *obj = static_cast<IBasisClass*>(this);
        return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
}

// ---- Virtual operations ---------------------------------------------------------------------

void TBasisClass::FillIslemHesKodlari()
{
    if (!IslemHesapKodlari())
        RegisterInternalObject(QStringLiteral("TISLEMHESKODLARI"), std::make_unique<TIslemHesKodlari>());
}

void TBasisClass::AddTableNames() {}

ISLBasisClassPtr TBasisClass::CreateSLObject() { return ISLBasisClassPtr(new TWDSLGlobal()); }

void TBasisClass::AfterInitialize() {}

void TBasisClass::AfterHostAttach() {}

void TBasisClass::SetSLBasisClass(const ISLBasisClassPtr& slBasisClass) { FSLBasisClass = slBasisClass; }

QString TBasisClass::GetOwnTblWhrFN() { return QString(); }

bool TBasisClass::Ver302() { return true; }

void* TBasisClass::GetKDSValPtr() { return nullptr; }

void TBasisClass::FillVELQORPrograms()
{
    if (!VELQORProgramObj())
        RegisterInternalObject(QStringLiteral("TVELQORPRGOBJ"), std::make_unique<TVELQORPrgObj>(GetVELQORPaketNo()));
}

bool TBasisClass::CheckVELQOR(bool)
{
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    return reg.KeyExists(QStringLiteral("Software\\Kovara\\9.0\\KvxFile"));
}

void TBasisClass::ChangeLookUpDefinition(QObject*) {}

void TBasisClass::InternalOpenMasterCard(const QString&) {}

QString TBasisClass::GetSGProviderClassName() { return QStringLiteral("TBasisSGProvider"); }

QString TBasisClass::GetSessInitPckInstructionSet(TSessInitParams& sessInitPckInstParams)
{
    sessInitPckInstParams.reset();
    return QString();
}

// ---- Operations --------------------------------------------------------------------------------

QString TBasisClass::WhereXValue()
{
    return QStringLiteral(" (") + TblWhrFN() + QStringLiteral(" = ") + VarToSQLLiteral(TblWhrFNValue())
         + QStringLiteral(") ");
}

QString TBasisClass::GetValue() { return VarToText(TblWhrFNValue(), false); }

QString TBasisClass::GetValueState() { return VarToSQLLiteral(TblWhrFNValue()); }

bool TBasisClass::ScriptDesignSystem() { return AdminMi() && ScriptSystemEnabled(); }

QString TBasisClass::GetExecutedSQLInfo(bool logTutulacak)
{
    static const QStringView names[] = {u"MNo", u"PNo", u"NKul", u"LName", u"PCName", u"Log", u"OldLogRec", u"ExPrgName", u"FrmCap"};
    // The session's data object is asked for once, not once for each value.
    const IPtr<IKPSData> kps = FSLBasisClass.As<IKPSData>();
    const std::int16_t modul = Kovara_Modul(kps);
    const std::int16_t program = Kovara_Program(kps);
    const std::int32_t user = Kovara_User();
    const QChar log = BoolToEH(logTutulacak);
    const QChar oldLogRec = OldLogRec();
    {
        // Asked before every write: the kept text is checked against the
        // values without writing them out again.
        const QMutexLocker lock(&FSQLInfoLock);   // a session's queries may run on more than one thread
        const QStringList& v = FSQLInfoValues;
        // The numbers are compared as the numbers they were written from.
        const std::array<std::int32_t, 3>& n = FSQLInfoNumbers;
        if (!FSQLInfo.isEmpty() && v.size() == 9 && n[0] == modul && n[1] == program && n[2] == user
            && v[3] == LoginName() && v[4] == ClientName() && v[5] == log
            && v[6] == oldLogRec && v[7] == SessionModuleFileName() && v[8] == Kovara_Menu_Baslik(kps))
            return FSQLInfo;
    }
    const QStringList values = {QString::number(modul), QString::number(program), QString::number(user), LoginName(),
                                ClientName(), QString(log), QString(oldLogRec), SessionModuleFileName(),
                                Kovara_Menu_Baslik(kps)};
    const QMutexLocker lock(&FSQLInfoLock);
    QString info;
    info.reserve(512);
    info.append(QStringView(u"<?xml version=\"1.0\" encoding=\"iso-8859-9\"?><KvxQInfo>"));
    for (qsizetype i = 0; i < values.size(); ++i)
        AppendXmlInfoElement(info, names[i], values[i]);
    info.append(QStringView(u"</KvxQInfo>\r\n"));
    FSQLInfoValues = values;
    FSQLInfoNumbers = {modul, program, user};
    FSQLInfo = info;
    return info;
}

QString TBasisClass::CalcDBPassword(TDataBaseType dbType, const QString& userName, const QString& password) const
{
    return CalcNPDBPassWord(dbType, FKovaraProgram, userName, password);
}

QString TBasisClass::CalcNPDBPassWord(TDataBaseType dbType, TKovaraProgram prg, const QString& userName,
                                      const QString& password) const
{
    if (const auto& derive = Hooks().DBPassword)
        return derive(*this, dbType, prg, userName, password);
    return password;
}

void TBasisClass::DoRightToLeft()
{
    SetApplicationRightToLeft(true);
}

void TBasisClass::PrepareReportList()
{
    if (!ReportList())
        RegisterInternalObject(QStringLiteral("TREPORTLIST"), std::make_unique<TReportList>());
}

// ---- Internal objects --------------------------------------------------------------------------

TInternalObject* TBasisClass::InternalObject(const QString& key) const { return FInternalObjects.Find(key); }

void TBasisClass::RegisterInternalObject(const QString& key, std::unique_ptr<TInternalObject> obj)
{
    FInternalObjects.Adopt(key, std::move(obj));
}

TReportList* TBasisClass::ReportList() const
{
    return dynamic_cast<TReportList*>(InternalObject(QStringLiteral("TREPORTLIST")));
}

TVELQORPrgObj* TBasisClass::VELQORProgramObj() const
{
    return dynamic_cast<TVELQORPrgObj*>(InternalObject(QStringLiteral("TVELQORPRGOBJ")));
}

TIslemHesKodlari* TBasisClass::IslemHesapKodlari() const
{
    return dynamic_cast<TIslemHesKodlari*>(InternalObject(QStringLiteral("TISLEMHESKODLARI")));
}

// ---- Entry date ----------------------------------------------------------------------------------

namespace {
QString DayCountText(TDateTime d)
{
    return QString::number(static_cast<qint64>(std::trunc(TDateTime::Today().Value() - d.Value())));
}
} // namespace

void TBasisClass::SetEnt_Kayit_Tar(TDateTime v)
{
    const ICustomPrmPtr prm = PrgParam();
    if (!prm)
        throw EOleSysError(StatusText(E_POINTER), E_POINTER);
    ClearErrorInfo();
    OleCheck(prm->Set_Value(kEntryDateKey, DayCountText(v)));
    FInternal_Ent_Kayit_Tar = v;
}

TDateTime TBasisClass::Ent_Kayit_Tar()
{
    if (FOnAutoEntTarDegis) {
        // Detached while it runs, so that the hook can read the entry date itself.
        TOnAutoEntTarDegis hook = std::move(FOnAutoEntTarDegis);
        FOnAutoEntTarDegis = nullptr;
        struct TReattach {
            TOnAutoEntTarDegis& Slot;
            TOnAutoEntTarDegis& Hook;
            ~TReattach() { Slot = std::move(Hook); }
        } reattach{FOnAutoEntTarDegis, hook};

        QString stored;
        if (const ICustomPrmPtr prm = PrgParam()) {
            ClearErrorInfo();
            OleCheck(prm->Get_Value(kEntryDateKey, &stored));
        }
        const QString current = DayCountText(FInternal_Ent_Kayit_Tar);
        // Without a stored count (the date was never written) there is nothing to compare.
        if (!stored.isEmpty() && stored != current)
            hook(StrToInt(stored) - StrToInt(current));
    }
    return FInternal_Ent_Kayit_Tar;
}

// ---- Pass-through properties ----------------------------------------------------------------------

#define KVX_PASS_VALUE(Prop, Member, PropT, MemberT)                                         \
    PropT TBasisClass::Prop() const                                                           \
    {                                                                                         \
        return static_cast<PropT>(SLGet<MemberT>(FSLBasisClass, &ISLBasisClass::Get_##Member)); \
    }                                                                                         \
    void TBasisClass::Set##Prop(PropT v)                                                      \
    {                                                                                         \
        SLSet<MemberT>(FSLBasisClass, &ISLBasisClass::Set_##Member, static_cast<MemberT>(v));  \
    }
#define KVX_PASS_TEXT(Prop, Member)                                                          \
    QString TBasisClass::Prop() const { return SLGet<QString>(FSLBasisClass, &ISLBasisClass::Get_##Member); } \
    void TBasisClass::Set##Prop(const QString& v) { SLSet<QString>(FSLBasisClass, &ISLBasisClass::Set_##Member, v); }
#define KVX_PASS_BOOL(Prop, Member)                                                          \
    bool TBasisClass::Prop() const                                                            \
    {                                                                                         \
        return FromWordBool(SLGet<WordBool>(FSLBasisClass, &ISLBasisClass::Get_##Member));    \
    }                                                                                         \
    void TBasisClass::Set##Prop(bool v)                                                       \
    {                                                                                         \
        SLSet<WordBool>(FSLBasisClass, &ISLBasisClass::Set_##Member, ToWordBool(v));          \
    }
#define KVX_PASS_EH(Prop, Member)                                                            \
    QChar TBasisClass::Prop() const                                                           \
    {                                                                                         \
        return BoolToEH(FromWordBool(SLGet<WordBool>(FSLBasisClass, &ISLBasisClass::Get_##Member))); \
    }                                                                                         \
    void TBasisClass::Set##Prop(QChar v)                                                      \
    {                                                                                         \
        SLSet<WordBool>(FSLBasisClass, &ISLBasisClass::Set_##Member, ToWordBool(EHToBool(v))); \
    }

KVX_PASS_VALUE(DataBaseType, DataBaseType, TDataBaseType, TDataBaseType)
KVX_PASS_TEXT(DB_UserName, DBUserName)
KVX_PASS_TEXT(DB_PassWord, DBPassword)
KVX_PASS_TEXT(DB_HostName, DBHostName)
KVX_PASS_TEXT(ServerName, ServerName)
KVX_PASS_TEXT(DBSecurityKey, DBSecurityKey)
KVX_PASS_TEXT(DBKvxSecurityKey, DBKovaraSecurityKey)
KVX_PASS_BOOL(AutoTranslateChar, DBCharConversion)
KVX_PASS_VALUE(Kovara_User, KovaraUser, std::int32_t, std::int32_t)
KVX_PASS_TEXT(Kovara_User_Name, KovaraUserName)
KVX_PASS_VALUE(Kovara_UserGrp, KovaraUserGroupId, std::int32_t, std::int32_t)
KVX_PASS_BOOL(AdminMi, AdminMi)
KVX_PASS_VALUE(Kovara_Dil, KovaraDil, std::uint8_t, std::int32_t)
KVX_PASS_VALUE(KovaraCulture, KovaraCulture, TKovaraCulture, TKovaraCulture)
KVX_PASS_VALUE(KovaraAppEnv, ApplicationEnv, TKovaraAppEnv, TKovaraAppEnv)
KVX_PASS_VALUE(KovaraApplicationType, KovaraApplicationType, TKovaraApplicationType, TKovaraApplicationType)
KVX_PASS_VALUE(KovaraPrgId, KovaraPrgId, std::uint16_t, std::int32_t)
KVX_PASS_TEXT(CustomerId, CustomerId)
KVX_PASS_TEXT(Sirk_Adi, CompanyName)
KVX_PASS_VALUE(SirketYili, FiscalYear, std::uint16_t, std::uint32_t)
KVX_PASS_TEXT(TamSayiParaBr, Currency)
KVX_PASS_TEXT(OndalikParaBr, DecimalCurrency)
KVX_PASS_EH(Log_Tutulacak, LogActive)
KVX_PASS_EH(OldLogRec, LoggingOldRecord)
KVX_PASS_BOOL(RapLogYazilsin, ReportLoggingActive)
KVX_PASS_EH(Otomatik_Islem_Tipi, AutoOpTypeSupport)
KVX_PASS_EH(Proje_Uygulamasi, ProjectSupport)
KVX_PASS_EH(EPosta_Uygulamasi, EMailSupport)
KVX_PASS_TEXT(SMTPServerName, SMTPServerName)
KVX_PASS_TEXT(SMTPUserName, SMTPUserName)
KVX_PASS_TEXT(SMTPUserPassword, SMTPUserPassword)
KVX_PASS_EH(LimitsizUser, InternetAdminUser)
KVX_PASS_EH(OzelMaliyet, PrivateCosting)
KVX_PASS_EH(KurFarkiIsle, FXRatioProcessing)
KVX_PASS_EH(KulHakDevir, UserRightTrans)
KVX_PASS_EH(YetkiTalepSistemi, RightReqSys)
KVX_PASS_TEXT(YetkiTalepKullanici, RightReqUser)
KVX_PASS_BOOL(WorkPlaceVarMi, WorkPlaceSystem)
KVX_PASS_BOOL(KFDVarMi, KFDSystem)
KVX_PASS_BOOL(VELQORVarMi, VELQORExist)
KVX_PASS_BOOL(ScriptSystemEnabled, ScriptingSystem)
KVX_PASS_BOOL(KovaraSMSAcik, SMSSystem)
KVX_PASS_BOOL(IslTipBazHesKodDegisim, ChangeAccCodePerOpType)
KVX_PASS_VALUE(DokumanSistemi, DocumentationSystem, std::uint8_t, std::uint8_t)

TDateTime TBasisClass::KvxUser_tKilit_Bas() const
{
    return TDateTime(SLGet<double>(FSLBasisClass, &ISLBasisClass::Get_KovaraUserTKilitBas));
}
void TBasisClass::SetKvxUser_tKilit_Bas(TDateTime v)
{
    SLSet<double>(FSLBasisClass, &ISLBasisClass::Set_KovaraUserTKilitBas, v.Value());
}
TDateTime TBasisClass::KvxUser_TKilit_Bit() const
{
    return TDateTime(SLGet<double>(FSLBasisClass, &ISLBasisClass::Get_KovaraUserTKilitBit));
}
void TBasisClass::SetKvxUser_TKilit_Bit(TDateTime v)
{
    SLSet<double>(FSLBasisClass, &ISLBasisClass::Set_KovaraUserTKilitBit, v.Value());
}

QString TBasisClass::DataBaseName() const { return SLGet<QString>(FSLBasisClass, &ISLBasisClass::Get_DataBaseName); }

void TBasisClass::SetDataBaseName(const QString& v)
{
    if (DialectOf(DataBaseType()).CompaniesAreSchemas()) {
        // The company's schema is the login.
        SetDB_UserName(v);
        SetDB_PassWord(CalcDBPassword(TDataBaseType::dtOracle, v, DBPasswordSettings().CompanySchemaPassword));
        return;
    }
    SLSet<QString>(FSLBasisClass, &ISLBasisClass::Set_DataBaseName, v);
}

QString TBasisClass::SLAppName() const { return SLGet<QString>(FSLBasisClass, &ISLBasisClass::Get_SLAppName); }

QChar TBasisClass::Dovizli_Muhasebe() const
{
    return QChar(static_cast<char16_t>(SLGet<std::uint8_t>(FSLBasisClass, &ISLBasisClass::Get_FXAccountingSupport)));
}

void TBasisClass::SetDovizli_Muhasebe(QChar v)
{
    SLSet<std::uint8_t>(FSLBasisClass, &ISLBasisClass::Set_FXAccountingSupport, static_cast<std::uint8_t>(v.unicode()));
}

QChar TBasisClass::IleriGuvenlikSistemi() const
{
    const std::int16_t v = SLGet<std::int16_t>(FSLBasisClass, &ISLBasisClass::Get_AdvancedSecuritySystem);
    if (v == -1)
        return QLatin1Char('H');
    return QString::number(v).at(0).toUpper();
}

void TBasisClass::SetIleriGuvenlikSistemi(QChar v)
{
    std::int16_t stored;
    if (v.unicode() < u' ' || v == QLatin1Char('H') || v == QLatin1Char('h'))
        stored = -1;
    else
        stored = static_cast<std::int16_t>(StrToInt(QString(v)));
    SLSet<std::int16_t>(FSLBasisClass, &ISLBasisClass::Set_AdvancedSecuritySystem, stored);
}

bool TBasisClass::SatBazGuvenlik() const
{
    const QChar c = IleriGuvenlikSistemi();
    return c == QLatin1Char('1') || c == QLatin1Char('3');
}

bool TBasisClass::KolBazGuenlik() const
{
    const QChar c = IleriGuvenlikSistemi();
    return c == QLatin1Char('2') || c == QLatin1Char('3');
}

QVariant TBasisClass::TblWhrFNValue() const
{
    return SLGet<QVariant>(FSLBasisClass, &ISLBasisClass::Get_TblWhrFNValue);
}

void TBasisClass::SetTblWhrFNValue(const QVariant& v)
{
    SLSet<QVariant>(FSLBasisClass, &ISLBasisClass::Set_TblWhrFNValue, v);
}

QString TBasisClass::TblWhrFN()
{
    const QString own = GetOwnTblWhrFN();
    if (!own.trimmed().isEmpty())
        return own;
    return SLGet<QString>(FSLBasisClass, &ISLBasisClass::Get_TblWhrFN);
}

ICustomPrmPtr TBasisClass::PrgParam() const
{
    return SLGet<ICustomPrmPtr>(FSLBasisClass, &ISLBasisClass::Get_CustomParams);
}

// ---- Module, program and menu caption --------------------------------------------------------------

std::int16_t TBasisClass::Kovara_Modul() const
{
    return Kovara_Modul(KPSGlobal::HasScope() ? IPtr<IKPSData>() : FSLBasisClass.As<IKPSData>());
}

std::int16_t TBasisClass::Kovara_Modul(const IPtr<IKPSData>& kps) const
{
    if (KPSGlobal::HasScope())
        return static_cast<std::int16_t>(KPSGlobal::CurrentModuleId());
    if (kps) {
        std::int32_t v = 0;
        ClearErrorInfo();
        OleCheck(kps->Get_ModuleId(&v));
        return static_cast<std::int16_t>(v);
    }
    return FKovara_Modul;
}

void TBasisClass::SetKovara_Modul(std::int32_t v)
{
    if (FKovaraNoKilit)
        return;
    if (const IPtr<IKPSData> kps = FSLBasisClass.As<IKPSData>()) {
        ClearErrorInfo();
        OleCheck(kps->Set_ModuleId(v));
        return;
    }
    FKovara_Modul = static_cast<std::int16_t>(v);
}

std::int16_t TBasisClass::Kovara_Program() const
{
    return Kovara_Program(KPSGlobal::HasScope() ? IPtr<IKPSData>() : FSLBasisClass.As<IKPSData>());
}

std::int16_t TBasisClass::Kovara_Program(const IPtr<IKPSData>& kps) const
{
    if (KPSGlobal::HasScope())
        return static_cast<std::int16_t>(KPSGlobal::CurrentProgramId());
    if (kps) {
        std::int32_t v = 0;
        ClearErrorInfo();
        OleCheck(kps->Get_ProgramId(&v));
        return static_cast<std::int16_t>(v);
    }
    return FKovara_Program;
}

void TBasisClass::SetKovara_Program(std::int32_t v)
{
    if (FKovaraNoKilit)
        return;
    if (const IPtr<IKPSData> kps = FSLBasisClass.As<IKPSData>()) {
        ClearErrorInfo();
        OleCheck(kps->Set_ProgramId(v));
        return;
    }
    FKovara_Program = static_cast<std::int16_t>(v);
}

QString TBasisClass::Kovara_Menu_Baslik() const { return Kovara_Menu_Baslik(FSLBasisClass.As<IKPSData>()); }

QString TBasisClass::Kovara_Menu_Baslik(const IPtr<IKPSData>& kps) const
{
    if (kps) {
        QString v;
        ClearErrorInfo();
        OleCheck(kps->Get_MenuCaption(&v));
        return v;
    }
    return FKovara_Menu_Baslik;
}

void TBasisClass::SetKovara_Menu_Baslik(const QString& v)
{
    if (const IPtr<IKPSData> kps = FSLBasisClass.As<IKPSData>()) {
        ClearErrorInfo();
        OleCheck(kps->Set_MenuCaption(v));
        return;
    }
    FKovara_Menu_Baslik = v;
}

// ---- Accounting-integration switches ------------------------------------------------------------------

#define KVX_PASS_INTEGRATION(Prop, Member)                                                   \
    bool TBasisClass::Prop() const                                                            \
    {                                                                                         \
        const IPtr<IIntegration5_0_2> i = FSLBasisClass.As<IIntegration5_0_2>();              \
        if (!i)                                                                               \
            return false;                                                                     \
        WordBool v = VARIANT_FALSE;                                                           \
        ClearErrorInfo();                                                                     \
        OleCheck(i->Get_##Member(&v));                                                        \
        return FromWordBool(v);                                                               \
    }                                                                                         \
    void TBasisClass::Set##Prop(bool v)                                                       \
    {                                                                                         \
        if (const IPtr<IIntegration5_0_2> i = FSLBasisClass.As<IIntegration5_0_2>()) {        \
            ClearErrorInfo();                                                                 \
            OleCheck(i->Set_##Member(ToWordBool(v)));                                         \
        }                                                                                     \
    }

KVX_PASS_INTEGRATION(MuhEnteg, AccountIntegration)
KVX_PASS_INTEGRATION(MuhCevrimIci, AccountOnline)
KVX_PASS_INTEGRATION(MuhTersKayit, AccountReverseRecord)

bool TBasisClass::Supports502Integration() const { return bool(FSLBasisClass.As<IIntegration5_0_2>()); }

} // namespace kvx
