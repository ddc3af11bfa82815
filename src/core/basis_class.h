#pragma once
// The session and settings object of a thread (TBasisClass).
//
// Most settings live in an automation object (ISLBasisClass): the session's own
// TWDSLGlobal when the program runs alone, or the host's object when a hosting
// application attaches one. The session object is a typed facade over it plus
// values of its own (folders, Windows names, formats, handles, colours). A
// failing automation call raises its error as an exception (OleCheck).
//
// Flag characters: a character property over a boolean reads 'E' for true and
// 'H' for false; writing stores true exactly for 'E' (lower-case 'e' is false).
//
// Creation: TBasisClass::Create<T>(product line) builds the object and then runs
// the constructor's work with the descendant's overrides in effect (factory
// operation CreateSLObject, AddTableNames, AfterInitialize ...), which a C++
// constructor could not do. Creation makes the new session the current session
// object of the calling thread. The creator owns the object (std::unique_ptr);
// the IBasisClass interface it implements does not own it.
//
// Set-up from the registry, the command line, the Windows names and the
// database key file, and the database-password derivation, are installed by the
// set-up code through TBasisClass::Hooks(); it fills the values that are
// read-only to everyone else through the "filled by the set-up" setters.
#include "core/custom_prm_intf.h"
#include "core/internal_objects.h"
#include "core/kovara_types.h"
#include "core/sl_basis_class_intf.h"
#include "platform/automation.h"
#include "platform/tdatetime.h"
#include "core/core_export.h"

#include <QChar>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kvx {

class TMuhRec;
class TReportList;
class TIslemHesKodlari;
class TVELQORPrgObj;
class TBasisClass;

// The SQL literal of a variant: empty and null give empty text; 8-, 16- and
// 32-bit integers their decimal text; texts in single quotes with inner quotes
// doubled; anything else empty text.
KVX_CORE_EXPORT QString VarToSQLLiteral(const QVariant& v);

// 'E' for true, 'H' for false; and back: true exactly for 'E'.
inline QChar BoolToEH(bool b) { return b ? QLatin1Char('E') : QLatin1Char('H'); }
inline bool EHToBool(QChar c) { return c == QLatin1Char('E'); }

// Module-executor values, packed as the family stores them.
#pragma pack(push, 1)
struct TKPMInternal {
    std::int16_t KPMModNo = 0;
    bool KPMActive = false;
    std::int32_t KPMModHandle = 0;
    std::int16_t KPMExecModNo = 0;
    std::int16_t KPMExecProgNo = 0;
    bool CanRunKPM = false;
    std::int32_t ExecutorHandle = 0;
};
#pragma pack(pop)
static_assert(sizeof(TKPMInternal) == 16);

// Copy of the database key file: ten fields of 38 one-byte characters, each
// preceded by its length byte; field i (a product line's number) at 39 * i.
struct TKvxDBKeys {
    static constexpr int FieldCount = 10;
    static constexpr int FieldSize = 39;
    std::array<std::uint8_t, FieldCount * FieldSize> Bytes{};
    // Field i as stored (its length byte decides, at most 38 bytes).
    QByteArray Field(int i) const;
};
static_assert(sizeof(TKvxDBKeys) == 390);

// A named input parameter that goes with a session-initialisation instruction set.
struct TSessInitParam {
    QString Name;
    QVariant Value;
};
using TSessInitParams = std::optional<QList<TSessInitParam>>; // nullopt: no parameters

struct IBasisClass40 : virtual IUnknown {
    KVX_INTERFACE_ID("{16AE14C4-3928-4985-8457-CEF7F17B89F5}")
};

struct IBasisClass : virtual IBasisClass40 {
    KVX_INTERFACE_ID("{9A5F5589-FC39-47DA-89C0-CB4458EC14EB}")
    virtual QString GetSessInitPckInstructionSet(TSessInitParams& sessInitPckInstParams) = 0;
};

// The places where session set-up plugs in. Install them once at start-up,
// before the first session object is created.
struct TBasisClassHooks {
    enum class TSetupStep {
        RegistryAndCommandLine, // registry keys and Name=Value overrides
        WindowsNames,           // terminal-server flag, login and computer name
        DatabaseKeys            // key file and database password
    };
    // Runs each step of the set-up at its place; nothing when empty.
    std::function<void(TBasisClass& session, TSetupStep step)> Setup;
    // The password to log in with (CalcNPDBPassWord); empty: the given password.
    std::function<QString(const TBasisClass& session, TDataBaseType dbType, TKovaraProgram prg,
                          const QString& userName, const QString& password)>
        DBPassword;
};

class KVX_CORE_EXPORT TBasisClass : public virtual IBasisClass {
protected:
    // Only TBasisClass::Create can make this key, so every session object is
    // built through Create (descendants take the key in their constructor and
    // pass it on).
    class TCreateKey {
        TCreateKey() = default;
        friend class TBasisClass;
    };

public:
    explicit TBasisClass(TCreateKey);
    ~TBasisClass() override;
    TBasisClass(const TBasisClass&) = delete;
    TBasisClass& operator=(const TBasisClass&) = delete;

    // Standalone: creates the own automation object (CreateSLObject), runs the set-up.
    template <class T = TBasisClass>
    static std::unique_ptr<T> Create(TKovaraProgram prg)
    {
        std::unique_ptr<T> s(new T(TCreateKey{}));
        s->Construct(prg, ISLBasisClassPtr(), false);
        return s;
    }
    // Hosted: uses the host's automation object, runs the set-up, then AfterHostAttach.
    template <class T = TBasisClass>
    static std::unique_ptr<T> Create(TKovaraProgram prg, const ISLBasisClassPtr& hostSLBasisClass)
    {
        std::unique_ptr<T> s(new T(TCreateKey{}));
        s->Construct(prg, hostSLBasisClass, true);
        return s;
    }

    static TBasisClassHooks& Hooks();

    // IUnknown: the interface does not own the session object.
    HRESULT QueryInterface(const QUuid& iid, void** obj) override;
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }

    // ---- Virtual operations (slot order of the family's classes) -----------------------
    virtual void FillIslemHesKodlari();
    virtual void AddTableNames();
    virtual ISLBasisClassPtr CreateSLObject();
    virtual void AfterInitialize();
    virtual void AfterHostAttach();
    virtual void SetSLBasisClass(const ISLBasisClassPtr& slBasisClass);
    virtual QString GetOwnTblWhrFN();
    virtual bool Ver302();
    virtual void* GetKDSValPtr();
    virtual void FillVELQORPrograms();
    // True when the machine registry key "Software\Kovara\9.0\KvxFile" exists.
    virtual bool CheckVELQOR(bool objCheck);
    virtual void ChangeLookUpDefinition(QObject* lookUp);
    virtual void InternalOpenMasterCard(const QString& cardCode);
    virtual QString GetSGProviderClassName();
    QString GetSessInitPckInstructionSet(TSessInitParams& sessInitPckInstParams) override;

    // ---- Operations -------------------------------------------------------------------
    // " (" + TblWhrFN + " = " + SQL literal of TblWhrFNValue + ") "
    QString WhereXValue();
    // TblWhrFNValue as plain text / as SQL literal.
    QString GetValue();
    QString GetValueState();
    QString Value() { return GetValue(); }
    QString ValueState() { return GetValueState(); }
    bool ScriptDesignSystem();
    // The query-information XML the database layer sends with executed statements.
    QString GetExecutedSQLInfo(bool logTutulacak);
    QString ExecutedSQLInfo(bool logTutulacak) { return GetExecutedSQLInfo(logTutulacak); }
    QString CalcDBPassword(TDataBaseType dbType, const QString& userName, const QString& password) const;
    QString CalcNPDBPassWord(TDataBaseType dbType, TKovaraProgram prg, const QString& userName,
                             const QString& password) const;
    void DoRightToLeft();
    std::int32_t GetVELQORPaketNo() const { return static_cast<std::int32_t>(FKovaraProgram) + 5000; }
    std::int32_t VELQORPaketNo() const { return GetVELQORPaketNo(); }
    void PrepareReportList();
    void LockModProgNumbers() { FKovaraNoKilit = true; }
    void UnLockModProgNumbers() { FKovaraNoKilit = false; }

    // ---- Properties kept by the session object ---------------------------------------------
    TKovaraProgram KovaraPrg() const { return FKovaraProgram; }
    const QString& KovaraKey() const { return FKovaraKey; }
    const QString& FormInfoKey() const { return FFormInfoKey; }
    const QString& RootProgDir() const { return FRootProgDir; }
    const QString& Prog_Dir() const { return FProg_Dir; }
    const QString& LoginName() const { return FLoginName; }
    const QString& ClientName() const { return FClientName; }
    bool IsTerminalServer() const { return FIsTerminalServer; }
    bool KovaraDebug() const { return FKovaraDebug; }
    bool RightToLeft() const { return FRightToLeft; }
    void SetRightToLeft(bool v) { FRightToLeft = v; }
    const QString& FormatDate() const { return FFormatDate; }
    QChar FormatFloat() const { return FFormatFloat; }
    QStringList& KovaraTableNames() { return FKovaraTableNames; }
    QStringList& DefaultDBValues() { return FDefaultDBValues; }
    const QString& ApplicationHandle() const { return FApplicationHandle; }
    void SetApplicationHandle(const QString& v) { FApplicationHandle = v; }
    std::uint32_t ApplicationInstance() const { return FApplicationInstance; }
    void SetApplicationInstance(std::uint32_t v) { FApplicationInstance = v; }
    quintptr MainFormHandle() const { return FMainFormHandle; }
    void SetMainFormHandle(quintptr v) { FMainFormHandle = v; }
    // The version the company's database is approved for; by default the
    // version of this build. Features of later versions ask for it.
    struct TOnayliVer {
        std::uint16_t Major = KVX_FILE_VERSION_MAJOR;
        std::uint16_t Minor = KVX_FILE_VERSION_MINOR;
        std::uint16_t Release = KVX_FILE_VERSION_RELEASE;
    };
    const TOnayliVer& OnayliVer() const { return FOnayliVer; }
    void SetOnayliVer(const TOnayliVer& v) { FOnayliVer = v; }
    std::int32_t FocusColor() const { return FFocusColor; }
    void SetFocusColor(std::int32_t v) { FFocusColor = v; }
    std::int32_t FormColor() const { return FFormColor; }
    void SetFormColor(std::int32_t v) { FFormColor = v; }
    QChar EnterSupport() const { return BoolToEH(FEnterSupport); }
    void SetEnterSupport(QChar v) { FEnterSupport = EHToBool(v); }
    bool MessageBeep() const { return FMessageBeep; }
    void SetMessageBeep(bool v) { FMessageBeep = v; }
    bool PrivateProg() const { return FPrivateProg; }
    void SetPrivateProg(bool v) { FPrivateProg = v; }
    bool GVZSesSistemiAcik() const { return FGVZSesSistemiAcik; }
    void SetGVZSesSistemiAcik(bool v) { FGVZSesSistemiAcik = v; }
    bool GeocodeSystem() const { return FGeocodeSystem; }
    void SetGeocodeSystem(bool v) { FGeocodeSystem = v; }
    TLookUpType LookUpType() const { return FLookUpType; }
    void SetLookUpType(TLookUpType v) { FLookUpType = v; }
    const QString& ServiceID() const { return FServiceId; }
    void SetServiceID(const QString& v) { FServiceId = v; }
    TDateTime Internal_Ent_Kayit_Tar() const { return FInternal_Ent_Kayit_Tar; }
    void SetInternal_Ent_Kayit_Tar(TDateTime v) { FInternal_Ent_Kayit_Tar = v; }
    const TKvxDBKeys& KvxDBKeys() const { return FKvxDBKeys; }
    const TKPMInternal& KPMInternal() const { return FKPMInternal; }
    bool KPMActive() const { return FKPMInternal.KPMActive; }
    void SetKPMActive(bool v) { FKPMInternal.KPMActive = v; }
    std::int16_t KPMModNo() const { return FKPMInternal.KPMModNo; }
    void SetKPMModNo(std::int16_t v) { FKPMInternal.KPMModNo = v; }
    std::int32_t KPMModHandle() const { return FKPMInternal.KPMModHandle; }
    void SetKPMModHandle(std::int32_t v) { FKPMInternal.KPMModHandle = v; }
    std::int16_t KPMExecModNo() const { return FKPMInternal.KPMExecModNo; }
    void SetKPMExecModNo(std::int16_t v) { FKPMInternal.KPMExecModNo = v; }
    std::int16_t KPMExecProgNo() const { return FKPMInternal.KPMExecProgNo; }
    void SetKPMExecProgNo(std::int16_t v) { FKPMInternal.KPMExecProgNo = v; }
    bool CanRunKPM() const { return FKPMInternal.CanRunKPM; }
    void SetCanRunKPM(bool v) { FKPMInternal.CanRunKPM = v; }
    std::int32_t KMPExecutorHandle() const { return FKPMInternal.ExecutorHandle; }
    void SetKMPExecutorHandle(std::int32_t v) { FKPMInternal.ExecutorHandle = v; }

    // Hooks: a program's name by number (Handled = true takes OutMes); the entry
    // date's day count changed by DeltaDate.
    using TOnProgName = std::function<void(std::int32_t progNo, QString& outMes, bool& handled)>;
    using TOnAutoEntTarDegis = std::function<void(std::int32_t deltaDate)>;
    const TOnProgName& OnProgName() const { return FOnProgName; }
    void SetOnProgName(TOnProgName v) { FOnProgName = std::move(v); }
    const TOnAutoEntTarDegis& OnAutoEntTarDegis() const { return FOnAutoEntTarDegis; }
    void SetOnAutoEntTarDegis(TOnAutoEntTarDegis v) { FOnAutoEntTarDegis = std::move(v); }

    // Filled by the session set-up.
    void SetRootProgDir(const QString& v) { FRootProgDir = v; }
    void SetProg_Dir(const QString& v) { FProg_Dir = v; }
    void SetLoginName(const QString& v) { FLoginName = v; }
    void SetClientName(const QString& v) { FClientName = v; }
    void SetIsTerminalServer(bool v) { FIsTerminalServer = v; }
    void SetKovaraDebug(bool v) { FKovaraDebug = v; }
    void SetFormatDate(const QString& v) { FFormatDate = v; }
    void SetFormatFloat(QChar v) { FFormatFloat = v; }
    void SetKvxDBKeys(const TKvxDBKeys& v) { FKvxDBKeys = v; }

    bool SLGlobalActive() const { return FSLGlobalActive; }
    TMuhRec& Muh_Ozel() const { return *FMuhRec; }
    const ISLBasisClassPtr& SLBasisClass() const { return FSLBasisClass; }

    // ---- Properties kept by the automation object --------------------------------------------
    TDataBaseType DataBaseType() const;
    void SetDataBaseType(TDataBaseType v);
    QString DataBaseName() const;
    // On Oracle the name becomes the database user, with its password.
    void SetDataBaseName(const QString& v);
    QString DB_UserName() const;
    void SetDB_UserName(const QString& v);
    QString DB_PassWord() const;
    void SetDB_PassWord(const QString& v);
    QString DB_HostName() const;
    void SetDB_HostName(const QString& v);
    QString ServerName() const;
    void SetServerName(const QString& v);
    QString DBSecurityKey() const;
    void SetDBSecurityKey(const QString& v);
    QString DBKvxSecurityKey() const;
    void SetDBKvxSecurityKey(const QString& v);
    bool AutoTranslateChar() const;
    void SetAutoTranslateChar(bool v);
    std::int32_t Kovara_User() const;
    void SetKovara_User(std::int32_t v);
    QString Kovara_User_Name() const;
    void SetKovara_User_Name(const QString& v);
    std::int32_t Kovara_UserGrp() const;
    void SetKovara_UserGrp(std::int32_t v);
    TDateTime KvxUser_tKilit_Bas() const;
    void SetKvxUser_tKilit_Bas(TDateTime v);
    TDateTime KvxUser_TKilit_Bit() const;
    void SetKvxUser_TKilit_Bit(TDateTime v);
    bool AdminMi() const;
    void SetAdminMi(bool v);
    std::uint8_t Kovara_Dil() const;
    void SetKovara_Dil(std::uint8_t v);
    TKovaraCulture KovaraCulture() const;
    void SetKovaraCulture(TKovaraCulture v);
    TKovaraAppEnv KovaraAppEnv() const;
    void SetKovaraAppEnv(TKovaraAppEnv v);
    TKovaraApplicationType KovaraApplicationType() const;
    void SetKovaraApplicationType(TKovaraApplicationType v);
    std::uint16_t KovaraPrgId() const;
    void SetKovaraPrgId(std::uint16_t v);
    QString SLAppName() const;
    QString CustomerId() const;
    void SetCustomerId(const QString& v);
    QString Sirk_Adi() const;
    void SetSirk_Adi(const QString& v);
    std::uint16_t SirketYili() const;
    void SetSirketYili(std::uint16_t v);
    QString TamSayiParaBr() const;
    void SetTamSayiParaBr(const QString& v);
    QString OndalikParaBr() const;
    void SetOndalikParaBr(const QString& v);
    QChar Log_Tutulacak() const;
    void SetLog_Tutulacak(QChar v);
    QChar OldLogRec() const;
    void SetOldLogRec(QChar v);
    bool RapLogYazilsin() const;
    void SetRapLogYazilsin(bool v);
    QChar Otomatik_Islem_Tipi() const;
    void SetOtomatik_Islem_Tipi(QChar v);
    QChar Proje_Uygulamasi() const;
    void SetProje_Uygulamasi(QChar v);
    // The member's character code, unchanged both ways.
    QChar Dovizli_Muhasebe() const;
    void SetDovizli_Muhasebe(QChar v);
    QChar EPosta_Uygulamasi() const;
    void SetEPosta_Uygulamasi(QChar v);
    QString SMTPServerName() const;
    void SetSMTPServerName(const QString& v);
    QString SMTPUserName() const;
    void SetSMTPUserName(const QString& v);
    QString SMTPUserPassword() const;
    void SetSMTPUserPassword(const QString& v);
    QChar LimitsizUser() const;
    void SetLimitsizUser(QChar v);
    QChar OzelMaliyet() const;
    void SetOzelMaliyet(QChar v);
    QChar KurFarkiIsle() const;
    void SetKurFarkiIsle(QChar v);
    QChar KulHakDevir() const;
    void SetKulHakDevir(QChar v);
    QChar YetkiTalepSistemi() const;
    void SetYetkiTalepSistemi(QChar v);
    QString YetkiTalepKullanici() const;
    void SetYetkiTalepKullanici(const QString& v);
    // -1 reads 'H'; another value the first character of its decimal text.
    // Writing a character below blank or 'H'/'h' stores -1; a digit its value;
    // anything else raises EConvertError.
    QChar IleriGuvenlikSistemi() const;
    void SetIleriGuvenlikSistemi(QChar v);
    bool WorkPlaceVarMi() const;
    void SetWorkPlaceVarMi(bool v);
    bool KFDVarMi() const;
    void SetKFDVarMi(bool v);
    bool VELQORVarMi() const;
    void SetVELQORVarMi(bool v);
    bool ScriptSystemEnabled() const;
    void SetScriptSystemEnabled(bool v);
    bool KovaraSMSAcik() const;
    void SetKovaraSMSAcik(bool v);
    bool IslTipBazHesKodDegisim() const;
    void SetIslTipBazHesKodDegisim(bool v);
    std::uint8_t DokumanSistemi() const;
    void SetDokumanSistemi(std::uint8_t v);
    QVariant TblWhrFNValue() const;
    void SetTblWhrFNValue(const QVariant& v);
    // The class's own restriction column when not blank, else the automation object's.
    QString TblWhrFN();
    ICustomPrmPtr PrgParam() const;
    // Scope of the calling thread first, then IKPSData, then the own field.
    std::int16_t Kovara_Modul() const;
    void SetKovara_Modul(std::int32_t v);
    std::int16_t Kovara_Program() const;
    void SetKovara_Program(std::int32_t v);
    QString Kovara_Menu_Baslik() const;
    void SetKovara_Menu_Baslik(const QString& v);
    bool MuhEnteg() const;
    void SetMuhEnteg(bool v);
    bool MuhCevrimIci() const;
    void SetMuhCevrimIci(bool v);
    bool MuhTersKayit() const;
    void SetMuhTersKayit(bool v);
    bool Supports502Integration() const;

    // ---- Derived properties -----------------------------------------------------------------
    QString OrtakProgDir() const { return FRootProgDir + QStringLiteral("Ortak/"); }
    QString Ortak64ProgDir() const { return FRootProgDir + QStringLiteral("Ortak/"); }
    QString DBGuvenlikDir() const { return FRootProgDir + QStringLiteral("VTGuvenlik/"); }
    QString KetsDocPlaceDir() const { return FRootProgDir + QStringLiteral("DocPlace/"); }
    QString YardimProgDir() const { return FRootProgDir + QStringLiteral("Yardim/"); }
    QString DilProgDir() const { return FRootProgDir + QStringLiteral("Diller/"); }
    TOperatingSystem OperatingSystem() const { return TOperatingSystem::osWindows; }
    bool SatBazGuvenlik() const;
    bool KolBazGuenlik() const;
    bool YTLSirket() const { return SirketYili() > 2004; }
    TDateTime Ent_Kayit_Tar();
    void SetEnt_Kayit_Tar(TDateTime v);
    TReportList* ReportList() const;
    TVELQORPrgObj* VELQORProgramObj() const;
    TIslemHesKodlari* IslemHesapKodlari() const;

private:
    // The values as read through the session's data object kps (null: none).
    std::int16_t Kovara_Modul(const IPtr<IKPSData>& kps) const;
    std::int16_t Kovara_Program(const IPtr<IKPSData>& kps) const;
    QString Kovara_Menu_Baslik(const IPtr<IKPSData>& kps) const;

protected:
    // The constructor's work, run by Create after the object exists.
    void Construct(TKovaraProgram prg, const ISLBasisClassPtr& host, bool hosted);
    void Initialize(TKovaraProgram prg);
    void RunSetupStep(TBasisClassHooks::TSetupStep step);

    // The internal object registered under Key (class name in capitals), or
    // null. Internal objects live in the session's own registry and die with the
    // session; nothing in the custom program parameters can name one.
    TInternalObject* InternalObject(const QString& key) const;
    void RegisterInternalObject(const QString& key, std::unique_ptr<TInternalObject> obj);

    TKvxDBKeys FKvxDBKeys;
    TKPMInternal FKPMInternal;
    bool FGVZSesSistemiAcik = false;
    bool FGeocodeSystem = false;
    bool FIsTerminalServer = false;
    bool FKovaraDebug = false;
    QString FClientName;
    QString FLoginName;
    QString FKovara_Menu_Baslik;
    QString FFormInfoKey;
    QString FFormatDate;
    QChar FFormatFloat = QLatin1Char('.');
    QString FRootProgDir;
    QString FProg_Dir;
    TDateTime FInternal_Ent_Kayit_Tar;
    std::int32_t FFocusColor = 0;
    TOnayliVer FOnayliVer;
    std::int32_t FFormColor = 0;
    bool FEnterSupport = false;
    bool FMessageBeep = false;
    QString FKovaraKey;
    QStringList FKovaraTableNames;
    QStringList FDefaultDBValues;
    TLookUpType FLookUpType = TLookUpType::lutDefault;
    bool FRightToLeft = false;
    QString FServiceId;
    TKovaraProgram FKovaraProgram = TKovaraProgram::kpSarnit;
    QString FApplicationHandle;
    std::uint32_t FApplicationInstance = 0;
    quintptr FMainFormHandle = 0;
    bool FPrivateProg = false;
    bool FKovaraNoKilit = false;
    std::int16_t FKovara_Modul = 0;
    std::int16_t FKovara_Program = 0;
    TOnProgName FOnProgName;
    TOnAutoEntTarDegis FOnAutoEntTarDegis;
    std::unique_ptr<TMuhRec> FMuhRec;
    bool FSLGlobalActive = false;
    ISLBasisClassPtr FSLBasisClass;
    TInternalObjectRegistry FInternalObjects;
    // The statement information goes with every statement a query object
    // runs; it is built again only when a value in it changed.
    QMutex FSQLInfoLock;
    QStringList FSQLInfoValues;
    std::array<std::int32_t, 3> FSQLInfoNumbers{};   // module, program and user of FSQLInfoValues
    QString FSQLInfo;
};

// The registry key of a product line ("Software\Kovara\9.0\Murvex" ...; empty
// for the spare lines and kpKovara).
QString KovaraKeyOf(TKovaraProgram prg);

// The 24 framework tables kept in the family's common database.
const QStringList& FrameworkTableNames();

} // namespace kvx
