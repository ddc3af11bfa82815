#pragma once
// The session automation object: TWDSLGlobal implements ISLBasisClass (with
// IKPSData and IIntegration5_0_2) as a plain settings store, bound to the
// dispatch interface ISLBasisClass of "SLWDBridge.tlb", so a script engine reads
// and changes the same settings by name. TAccountRecord is its account-code
// structure (IAccountRecord). A session object that runs alone creates one
// TWDSLGlobal and keeps it for its whole life.
#include "core/basis_auto_intf.h"
#include "core/sl_basis_class_intf.h"

#include <array>

namespace kvx {

class TAccountRecord : public TBasisAutoIntfObject, public virtual IAccountRecord {
    Q_OBJECT
    Q_PROPERTY(bool FixAccCodeLevel READ disp_GetFixAccCodeLevel WRITE disp_SetFixAccCodeLevel)
    Q_PROPERTY(int AccCodeLevelCount READ disp_GetAccCodeLevelCount WRITE disp_SetAccCodeLevelCount)
public:
    TAccountRecord();

    HRESULT Get_FixAccCodeLevel(WordBool* value) override;
    HRESULT Set_FixAccCodeLevel(const WordBool& value) override;
    HRESULT Get_AccCodeLevelCount(std::uint8_t* value) override;
    HRESULT Set_AccCodeLevelCount(const std::uint8_t& value) override;
    HRESULT Get_Levels(std::int32_t index, std::uint8_t* value) override;
    HRESULT Set_Levels(std::int32_t index, const std::uint8_t& value) override;

    // Name-based access to the indexed member.
    Q_INVOKABLE int Levels(int index);
    Q_INVOKABLE void SetLevels(int index, int value);

protected:
    ~TAccountRecord() override;
    void* GetInterface(const QUuid& iid) override;

private:
    bool disp_GetFixAccCodeLevel();
    void disp_SetFixAccCodeLevel(bool v);
    int disp_GetAccCodeLevelCount();
    void disp_SetAccCodeLevelCount(int v);

    std::uint8_t FAccCodeLevelCount = 0;
    bool FFixAccCodeLevel = false;
    std::array<std::uint8_t, 10> FLevels{}; // levels 1 to 10
};

#define KVX_WD_OVERRIDE_RW(Name, Type, Disp)                                                 \
    HRESULT Get_##Name(Type* value) override;                                                 \
    HRESULT Set_##Name(const Type& value) override;
#define KVX_WD_OVERRIDE_B(Name) KVX_WD_OVERRIDE_RW(Name, ::kvx::WordBool, bool)
#define KVX_WD_OVERRIDE_RO(Name, Type, Disp) HRESULT Get_##Name(Type* value) override;

#define KVX_WD_FIELD(Name, Type, Disp) Type F##Name{};
#define KVX_WD_FIELD_B(Name) bool F##Name = false;
#define KVX_WD_NOFIELD(Name, Type, Disp)

#define KVX_WD_DISP_RW(Name, Type, Disp)                                                     \
    Disp disp_Get##Name()                                                                     \
    {                                                                                         \
        Type v{};                                                                             \
        DispatchResult(Get_##Name(&v));                                                       \
        return DispCast<Disp>(v);                                                             \
    }                                                                                         \
    void disp_Set##Name(const Disp& v) { DispatchResult(Set_##Name(DispCast<Type>(v))); }
#define KVX_WD_DISP_B(Name) KVX_WD_DISP_RW(Name, ::kvx::WordBool, bool)
#define KVX_WD_DISP_RO(Name, Type, Disp)                                                     \
    Disp disp_Get##Name()                                                                     \
    {                                                                                         \
        Type v{};                                                                             \
        DispatchResult(Get_##Name(&v));                                                       \
        return DispCast<Disp>(v);                                                             \
    }

class TWDSLGlobal : public TBasisAutoIntfObject,
                    public virtual ISLBasisClass,
                    public virtual IKPSData,
                    public virtual IIntegration5_0_2 {
    Q_OBJECT
    Q_PROPERTY(int DataBaseType READ disp_GetDataBaseType WRITE disp_SetDataBaseType)
    Q_PROPERTY(QString DBUserName READ disp_GetDBUserName WRITE disp_SetDBUserName)
    Q_PROPERTY(QString DBPassword READ disp_GetDBPassword WRITE disp_SetDBPassword)
    Q_PROPERTY(QVariant TblWhrFNValue READ disp_GetTblWhrFNValue WRITE disp_SetTblWhrFNValue)
    Q_PROPERTY(int KovaraUser READ disp_GetKovaraUser WRITE disp_SetKovaraUser)
    Q_PROPERTY(QString KovaraUserName READ disp_GetKovaraUserName WRITE disp_SetKovaraUserName)
    Q_PROPERTY(double KovaraUserTKilitBas READ disp_GetKovaraUserTKilitBas WRITE disp_SetKovaraUserTKilitBas)
    Q_PROPERTY(double KovaraUserTKilitBit READ disp_GetKovaraUserTKilitBit WRITE disp_SetKovaraUserTKilitBit)
    Q_PROPERTY(int KovaraDil READ disp_GetKovaraDil WRITE disp_SetKovaraDil)
    Q_PROPERTY(bool LogActive READ disp_GetLogActive WRITE disp_SetLogActive)
    Q_PROPERTY(QString CompanyName READ disp_GetCompanyName WRITE disp_SetCompanyName)
    Q_PROPERTY(kvx::IDispatchPtr AccountRecord READ disp_GetAccountRecord)
    Q_PROPERTY(bool AutoOpTypeSupport READ disp_GetAutoOpTypeSupport WRITE disp_SetAutoOpTypeSupport)
    Q_PROPERTY(bool ProjectSupport READ disp_GetProjectSupport WRITE disp_SetProjectSupport)
    Q_PROPERTY(int FXAccountingSupport READ disp_GetFXAccountingSupport WRITE disp_SetFXAccountingSupport)
    Q_PROPERTY(bool EMailSupport READ disp_GetEMailSupport WRITE disp_SetEMailSupport)
    Q_PROPERTY(QString SMTPServerName READ disp_GetSMTPServerName WRITE disp_SetSMTPServerName)
    Q_PROPERTY(QString SMTPUserName READ disp_GetSMTPUserName WRITE disp_SetSMTPUserName)
    Q_PROPERTY(QString SMTPUserPassword READ disp_GetSMTPUserPassword WRITE disp_SetSMTPUserPassword)
    Q_PROPERTY(bool InternetAdminUser READ disp_GetInternetAdminUser WRITE disp_SetInternetAdminUser)
    Q_PROPERTY(bool PrivateCosting READ disp_GetPrivateCosting WRITE disp_SetPrivateCosting)
    Q_PROPERTY(bool FXRatioProcessing READ disp_GetFXRatioProcessing WRITE disp_SetFXRatioProcessing)
    Q_PROPERTY(QString ServerName READ disp_GetServerName WRITE disp_SetServerName)
    Q_PROPERTY(QString DBKovaraSecurityKey READ disp_GetDBKovaraSecurityKey WRITE disp_SetDBKovaraSecurityKey)
    Q_PROPERTY(QString CustomerId READ disp_GetCustomerId WRITE disp_SetCustomerId)
    Q_PROPERTY(QString DBSecurityKey READ disp_GetDBSecurityKey WRITE disp_SetDBSecurityKey)
    Q_PROPERTY(bool ReportLoggingActive READ disp_GetReportLoggingActive WRITE disp_SetReportLoggingActive)
    Q_PROPERTY(bool AdminMi READ disp_GetAdminMi WRITE disp_SetAdminMi)
    Q_PROPERTY(int AdvancedSecuritySystem READ disp_GetAdvancedSecuritySystem WRITE disp_SetAdvancedSecuritySystem)
    Q_PROPERTY(bool LoggingOldRecord READ disp_GetLoggingOldRecord WRITE disp_SetLoggingOldRecord)
    Q_PROPERTY(int KovaraUserGroupId READ disp_GetKovaraUserGroupId WRITE disp_SetKovaraUserGroupId)
    Q_PROPERTY(bool WorkPlaceSystem READ disp_GetWorkPlaceSystem WRITE disp_SetWorkPlaceSystem)
    Q_PROPERTY(bool KFDSystem READ disp_GetKFDSystem WRITE disp_SetKFDSystem)
    Q_PROPERTY(bool RightToLeftSupport READ disp_GetRightToLeftSupport WRITE disp_SetRightToLeftSupport)
    Q_PROPERTY(uint FiscalYear READ disp_GetFiscalYear WRITE disp_SetFiscalYear)
    Q_PROPERTY(QString Currency READ disp_GetCurrency WRITE disp_SetCurrency)
    Q_PROPERTY(QString DecimalCurrency READ disp_GetDecimalCurrency WRITE disp_SetDecimalCurrency)
    Q_PROPERTY(bool ChangeAccCodePerOpType READ disp_GetChangeAccCodePerOpType WRITE disp_SetChangeAccCodePerOpType)
    Q_PROPERTY(QString DBHostName READ disp_GetDBHostName WRITE disp_SetDBHostName)
    Q_PROPERTY(bool DBCharConversion READ disp_GetDBCharConversion WRITE disp_SetDBCharConversion)
    Q_PROPERTY(bool ScriptingSystem READ disp_GetScriptingSystem WRITE disp_SetScriptingSystem)
    Q_PROPERTY(bool SMSSystem READ disp_GetSMSSystem WRITE disp_SetSMSSystem)
    Q_PROPERTY(int ApplicationEnv READ disp_GetApplicationEnv WRITE disp_SetApplicationEnv)
    Q_PROPERTY(QString DataBaseName READ disp_GetDataBaseName WRITE disp_SetDataBaseName)
    Q_PROPERTY(int KovaraCulture READ disp_GetKovaraCulture WRITE disp_SetKovaraCulture)
    Q_PROPERTY(int KovaraPrgId READ disp_GetKovaraPrgId WRITE disp_SetKovaraPrgId)
    Q_PROPERTY(QString TblWhrFN READ disp_GetTblWhrFN WRITE disp_SetTblWhrFN)
    Q_PROPERTY(kvx::IDispatchPtr CustomParams READ disp_GetCustomParams)
    Q_PROPERTY(bool VELQORExist READ disp_GetVELQORExist WRITE disp_SetVELQORExist)
    Q_PROPERTY(QString SLAppName READ disp_GetSLAppName WRITE disp_SetSLAppName)
    Q_PROPERTY(int DocumentationSystem READ disp_GetDocumentationSystem WRITE disp_SetDocumentationSystem)
    Q_PROPERTY(bool UserRightTrans READ disp_GetUserRightTrans WRITE disp_SetUserRightTrans)
    Q_PROPERTY(bool RightReqSys READ disp_GetRightReqSys WRITE disp_SetRightReqSys)
    Q_PROPERTY(QString RightReqUser READ disp_GetRightReqUser WRITE disp_SetRightReqUser)
    Q_PROPERTY(int KovaraApplicationType READ disp_GetKovaraApplicationType WRITE disp_SetKovaraApplicationType)

public:
    TWDSLGlobal();

    KVX_ISLBASISCLASS_MEMBERS(KVX_WD_OVERRIDE_RW, KVX_WD_OVERRIDE_B, KVX_WD_OVERRIDE_RW, KVX_WD_OVERRIDE_RO)

    HRESULT Get_ModuleId(std::int32_t* value) override;
    HRESULT Set_ModuleId(const std::int32_t& value) override;
    HRESULT Get_ProgramId(std::int32_t* value) override;
    HRESULT Set_ProgramId(const std::int32_t& value) override;
    HRESULT Get_MenuCaption(QString* value) override;
    HRESULT Set_MenuCaption(const QString& value) override;

    HRESULT Get_AccountIntegration(WordBool* value) override;
    HRESULT Set_AccountIntegration(const WordBool& value) override;
    HRESULT Get_AccountOnline(WordBool* value) override;
    HRESULT Set_AccountOnline(const WordBool& value) override;
    HRESULT Get_AccountReverseRecord(WordBool* value) override;
    HRESULT Set_AccountReverseRecord(const WordBool& value) override;

protected:
    ~TWDSLGlobal() override;
    // Answers ISLBasisClass, IKPSData and IIntegration5_0_2 (not ISkyLoom).
    void* GetInterface(const QUuid& iid) override;

    // Served only by the business area's descendant.
    QString FPrintAccountingVoucher;

private:
    KVX_ISLBASISCLASS_MEMBERS(KVX_WD_DISP_RW, KVX_WD_DISP_B, KVX_WD_DISP_RW, KVX_WD_DISP_RO)

    KVX_ISLBASISCLASS_MEMBERS(KVX_WD_FIELD, KVX_WD_FIELD_B, KVX_WD_NOFIELD, KVX_WD_NOFIELD)
    IPtr<IAccountRecord> FAccountRecord;
    IPtr<ICustomPrm> fCustomParams;
    std::int32_t FModuleId = 0;
    std::int32_t FProgramId = 0;
    QString FMenuCaption;
    bool FAccountIntegration = false;
    bool FAccountOnline = false;
    bool FAccountReverseRecord = false;
};

} // namespace kvx
