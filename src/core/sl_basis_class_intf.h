#pragma once
// The session automation interfaces: ISLBasisClass (the settings a session keeps
// in its automation object), IKPSData (module, program and menu caption of the
// running program), IIntegration5_0_2 (accounting-integration switches) and
// IAccountRecord (the company's account-code structure).
//
// Every operation returns a status (S_OK or a failure) and delivers its value
// through an out pointer. A property has a Get_ operation and, unless it is
// read-only, a Set_ operation. Value types: boolean = WordBool (true = -1),
// text = QString, integer = 32-bit, date-time = double (days since 1899-12-30),
// variant = QVariant, enumerations as their kvx enum types.
#include "core/custom_prm_intf.h"
#include "core/kovara_types.h"
#include "platform/automation.h"

#include <QString>
#include <QVariant>

#include <cstdint>

namespace kvx {

// The type library of these interfaces: file "SLWDBridge.tlb", version 5.0.
inline const QUuid& LIBID_SLWDBridge()
{
    static const QUuid id(QStringLiteral("{4809672E-C265-4046-9F5B-140B0E7CD6E9}"));
    return id;
}
inline constexpr int SLWDBridgeMajorVersion = 5;
inline constexpr int SLWDBridgeMinorVersion = 0;

struct IAccountRecord : virtual IDispatch {
    KVX_INTERFACE_ID("{3A8BA879-5869-4BC4-B053-A8D3F9F3243E}")
    virtual HRESULT Get_FixAccCodeLevel(WordBool* value) = 0;
    virtual HRESULT Set_FixAccCodeLevel(const WordBool& value) = 0;
    virtual HRESULT Get_AccCodeLevelCount(std::uint8_t* value) = 0;
    virtual HRESULT Set_AccCodeLevelCount(const std::uint8_t& value) = 0;
    // Index 1 to 10; another index fails.
    virtual HRESULT Get_Levels(std::int32_t index, std::uint8_t* value) = 0;
    virtual HRESULT Set_Levels(std::int32_t index, const std::uint8_t& value) = 0;
};

struct ISkyLoom : virtual IDispatch {
    KVX_INTERFACE_ID("{130B5186-B204-487D-9DC9-23484C96C294}")
};

// The members of ISLBasisClass in declaration order, for the code that
// declares, implements and dispatches them:
//   F(Name, Type, DispatchType)  a stored property, read/write
//   B(Name)                       a boolean kept as one byte (written non-zero reads -1)
//   S(Name, Type, DispatchType)  a read/write property with behaviour of its own
//   R(Name, Type, DispatchType)  a read-only property with behaviour of its own
#define KVX_ISLBASISCLASS_MEMBERS(F, B, S, R)                                               \
    F(DataBaseType, ::kvx::TDataBaseType, int)                                              \
    F(DBUserName, QString, QString)                                                         \
    F(DBPassword, QString, QString)                                                         \
    F(TblWhrFNValue, QVariant, QVariant)                                                    \
    F(KovaraUser, std::int32_t, int)                                                        \
    F(KovaraUserName, QString, QString)                                                     \
    F(KovaraUserTKilitBas, double, double)                                                  \
    F(KovaraUserTKilitBit, double, double)                                                  \
    F(KovaraDil, std::int32_t, int)                                                         \
    F(LogActive, ::kvx::WordBool, bool)                                                     \
    F(CompanyName, QString, QString)                                                        \
    R(AccountRecord, ::kvx::IPtr<::kvx::IAccountRecord>, ::kvx::IDispatchPtr)               \
    F(AutoOpTypeSupport, ::kvx::WordBool, bool)                                             \
    F(ProjectSupport, ::kvx::WordBool, bool)                                                \
    F(FXAccountingSupport, std::uint8_t, int)                                               \
    F(EMailSupport, ::kvx::WordBool, bool)                                                  \
    F(SMTPServerName, QString, QString)                                                     \
    F(SMTPUserName, QString, QString)                                                       \
    F(SMTPUserPassword, QString, QString)                                                   \
    F(InternetAdminUser, ::kvx::WordBool, bool)                                             \
    F(PrivateCosting, ::kvx::WordBool, bool)                                                \
    F(FXRatioProcessing, ::kvx::WordBool, bool)                                             \
    F(ServerName, QString, QString)                                                         \
    F(DBKovaraSecurityKey, QString, QString)                                                \
    F(CustomerId, QString, QString)                                                         \
    F(DBSecurityKey, QString, QString)                                                      \
    F(ReportLoggingActive, ::kvx::WordBool, bool)                                           \
    B(AdminMi)                                                                              \
    F(AdvancedSecuritySystem, std::int16_t, int)                                            \
    F(LoggingOldRecord, ::kvx::WordBool, bool)                                              \
    F(KovaraUserGroupId, std::int32_t, int)                                                 \
    F(WorkPlaceSystem, ::kvx::WordBool, bool)                                               \
    F(KFDSystem, ::kvx::WordBool, bool)                                                     \
    F(RightToLeftSupport, ::kvx::WordBool, bool)                                            \
    F(FiscalYear, std::uint32_t, uint)                                                      \
    F(Currency, QString, QString)                                                           \
    F(DecimalCurrency, QString, QString)                                                    \
    F(ChangeAccCodePerOpType, ::kvx::WordBool, bool)                                        \
    F(DBHostName, QString, QString)                                                         \
    F(DBCharConversion, ::kvx::WordBool, bool)                                              \
    F(ScriptingSystem, ::kvx::WordBool, bool)                                               \
    F(SMSSystem, ::kvx::WordBool, bool)                                                     \
    F(ApplicationEnv, ::kvx::TKovaraAppEnv, int)                                            \
    F(DataBaseName, QString, QString)                                                       \
    F(KovaraCulture, ::kvx::TKovaraCulture, int)                                            \
    F(KovaraPrgId, std::int32_t, int)                                                       \
    S(TblWhrFN, QString, QString)                                                           \
    R(CustomParams, ::kvx::IPtr<::kvx::ICustomPrm>, ::kvx::IDispatchPtr)                    \
    F(VELQORExist, ::kvx::WordBool, bool)                                                   \
    S(SLAppName, QString, QString)                                                          \
    F(DocumentationSystem, std::uint8_t, int)                                               \
    B(UserRightTrans)                                                                       \
    B(RightReqSys)                                                                          \
    F(RightReqUser, QString, QString)                                                       \
    F(KovaraApplicationType, ::kvx::TKovaraApplicationType, int)

#define KVX_SLBC_DECLARE_RW(Name, Type, Disp)                                                \
    virtual HRESULT Get_##Name(Type* value) = 0;                                              \
    virtual HRESULT Set_##Name(const Type& value) = 0;
#define KVX_SLBC_DECLARE_B(Name) KVX_SLBC_DECLARE_RW(Name, ::kvx::WordBool, bool)
#define KVX_SLBC_DECLARE_RO(Name, Type, Disp) virtual HRESULT Get_##Name(Type* value) = 0;

struct ISLBasisClass : virtual ISkyLoom {
    KVX_INTERFACE_ID("{8BB15F6F-040D-4031-8967-89449C9A6092}")
    KVX_ISLBASISCLASS_MEMBERS(KVX_SLBC_DECLARE_RW, KVX_SLBC_DECLARE_B, KVX_SLBC_DECLARE_RW, KVX_SLBC_DECLARE_RO)
};

using ISLBasisClassPtr = IPtr<ISLBasisClass>;

struct IKPSData : virtual ISkyLoom {
    KVX_INTERFACE_ID("{CE8388FE-2B2E-4F66-9A2B-1074233E4710}")
    virtual HRESULT Get_ModuleId(std::int32_t* value) = 0;
    virtual HRESULT Set_ModuleId(const std::int32_t& value) = 0;
    virtual HRESULT Get_ProgramId(std::int32_t* value) = 0;
    virtual HRESULT Set_ProgramId(const std::int32_t& value) = 0;
    virtual HRESULT Get_MenuCaption(QString* value) = 0;
    virtual HRESULT Set_MenuCaption(const QString& value) = 0;
};

struct IIntegration5_0_2 : virtual ISkyLoom {
    KVX_INTERFACE_ID("{554EB450-CB91-417E-9108-DC8E9AC9B1F1}")
    virtual HRESULT Get_AccountIntegration(WordBool* value) = 0;
    virtual HRESULT Set_AccountIntegration(const WordBool& value) = 0;
    virtual HRESULT Get_AccountOnline(WordBool* value) = 0;
    virtual HRESULT Set_AccountOnline(const WordBool& value) = 0;
    virtual HRESULT Get_AccountReverseRecord(WordBool* value) = 0;
    virtual HRESULT Set_AccountReverseRecord(const WordBool& value) = 0;
};

} // namespace kvx
