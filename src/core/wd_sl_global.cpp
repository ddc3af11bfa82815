#include "core/wd_sl_global.h"

#include "core/custom_prm.h"
#include "platform/rtl_exceptions.h"

namespace kvx {

// ---- TAccountRecord ------------------------------------------------------------------

TAccountRecord::TAccountRecord()
    : TBasisAutoIntfObject(QStringLiteral("SLWdBridge.tlb"), LIBID_SLWDBridge(), IAccountRecord::IID())
{
}

TAccountRecord::~TAccountRecord() = default;

void* TAccountRecord::GetInterface(const QUuid& iid)
{
    if (iid == IAccountRecord::IID())
        return static_cast<IAccountRecord*>(this);
    return TBasisAutoIntfObject::GetInterface(iid);
}

HRESULT TAccountRecord::Get_FixAccCodeLevel(WordBool* value)
{
    if (!value)
        return E_POINTER;
    *value = ToWordBool(FFixAccCodeLevel);
    return S_OK;
}

HRESULT TAccountRecord::Set_FixAccCodeLevel(const WordBool& value)
{
    FFixAccCodeLevel = value != 0;
    return S_OK;
}

HRESULT TAccountRecord::Get_AccCodeLevelCount(std::uint8_t* value)
{
    if (!value)
        return E_POINTER;
    *value = FAccCodeLevelCount;
    return S_OK;
}

HRESULT TAccountRecord::Set_AccCodeLevelCount(const std::uint8_t& value)
{
    FAccCodeLevelCount = value;
    return S_OK;
}

HRESULT TAccountRecord::Get_Levels(std::int32_t index, std::uint8_t* value)
{
    if (!value)
        return E_POINTER;
    *value = 0;
    return SafeCall([&] {
        if (index < 1 || index > int(FLevels.size()))
            throw ListIndexError(index);
        *value = FLevels[index - 1];
    });
}

HRESULT TAccountRecord::Set_Levels(std::int32_t index, const std::uint8_t& value)
{
    return SafeCall([&] {
        if (index < 1 || index > int(FLevels.size()))
            throw ListIndexError(index);
        FLevels[index - 1] = value;
    });
}

int TAccountRecord::Levels(int index)
{
    std::uint8_t v = 0;
    DispatchResult(Get_Levels(index, &v));
    return v;
}

void TAccountRecord::SetLevels(int index, int value)
{
    DispatchResult(Set_Levels(index, static_cast<std::uint8_t>(value)));
}

bool TAccountRecord::disp_GetFixAccCodeLevel() { return FFixAccCodeLevel; }
void TAccountRecord::disp_SetFixAccCodeLevel(bool v) { FFixAccCodeLevel = v; }
int TAccountRecord::disp_GetAccCodeLevelCount() { return FAccCodeLevelCount; }
void TAccountRecord::disp_SetAccCodeLevelCount(int v) { FAccCodeLevelCount = static_cast<std::uint8_t>(v); }

// ---- TWDSLGlobal -------------------------------------------------------------------------

TWDSLGlobal::TWDSLGlobal()
    : TBasisAutoIntfObject(QStringLiteral("SLWDBridge.tlb"), LIBID_SLWDBridge(), ISLBasisClass::IID())
{
    FAccountRecord = new TAccountRecord();
    fCustomParams = new TCustomPrm();
}

TWDSLGlobal::~TWDSLGlobal()
{
    FAccountRecord.reset();
    fCustomParams.reset();
}

void* TWDSLGlobal::GetInterface(const QUuid& iid)
{
    if (iid == ISLBasisClass::IID())
        return static_cast<ISLBasisClass*>(this);
    if (iid == IKPSData::IID())
        return static_cast<IKPSData*>(this);
    if (iid == IIntegration5_0_2::IID())
        return static_cast<IIntegration5_0_2*>(this);
    return TBasisAutoIntfObject::GetInterface(iid);
}

#define KVX_WD_IMPL_RW(Name, Type, Disp)                                                     \
    HRESULT TWDSLGlobal::Get_##Name(Type* value)                                              \
    {                                                                                         \
        if (!value)                                                                           \
            return E_POINTER;                                                                 \
        *value = F##Name;                                                                     \
        return S_OK;                                                                          \
    }                                                                                         \
    HRESULT TWDSLGlobal::Set_##Name(const Type& value)                                        \
    {                                                                                         \
        F##Name = value;                                                                      \
        return S_OK;                                                                          \
    }
#define KVX_WD_IMPL_B(Name)                                                                  \
    HRESULT TWDSLGlobal::Get_##Name(WordBool* value)                                          \
    {                                                                                         \
        if (!value)                                                                           \
            return E_POINTER;                                                                 \
        *value = ToWordBool(F##Name);                                                         \
        return S_OK;                                                                          \
    }                                                                                         \
    HRESULT TWDSLGlobal::Set_##Name(const WordBool& value)                                    \
    {                                                                                         \
        F##Name = value != 0;                                                                 \
        return S_OK;                                                                          \
    }
#define KVX_WD_IMPL_NONE(Name, Type, Disp)

KVX_ISLBASISCLASS_MEMBERS(KVX_WD_IMPL_RW, KVX_WD_IMPL_B, KVX_WD_IMPL_NONE, KVX_WD_IMPL_NONE)

KVX_WD_IMPL_B(AccountIntegration)
KVX_WD_IMPL_B(AccountOnline)
KVX_WD_IMPL_B(AccountReverseRecord)

HRESULT TWDSLGlobal::Get_AccountRecord(IPtr<IAccountRecord>* value)
{
    if (!value)
        return E_POINTER;
    *value = FAccountRecord;
    return S_OK;
}

HRESULT TWDSLGlobal::Get_CustomParams(IPtr<ICustomPrm>* value)
{
    if (!value)
        return E_POINTER;
    *value = fCustomParams;
    return S_OK;
}

HRESULT TWDSLGlobal::Get_TblWhrFN(QString* value)
{
    if (!value)
        return E_POINTER;
    *value = QString();
    return S_OK;
}

HRESULT TWDSLGlobal::Set_TblWhrFN(const QString&)
{
    return SafeCall([] { throw Exception(QStringLiteral("Invalid property for WaveDusk - SkyLoom bridge")); });
}

HRESULT TWDSLGlobal::Get_SLAppName(QString* value)
{
    if (!value)
        return E_POINTER;
    *value = QString();
    return S_OK;
}

HRESULT TWDSLGlobal::Set_SLAppName(const QString&) { return S_OK; }

HRESULT TWDSLGlobal::Get_ModuleId(std::int32_t* value)
{
    if (!value)
        return E_POINTER;
    *value = FModuleId;
    return S_OK;
}

HRESULT TWDSLGlobal::Set_ModuleId(const std::int32_t& value)
{
    FModuleId = value;
    return S_OK;
}

HRESULT TWDSLGlobal::Get_ProgramId(std::int32_t* value)
{
    if (!value)
        return E_POINTER;
    *value = FProgramId;
    return S_OK;
}

HRESULT TWDSLGlobal::Set_ProgramId(const std::int32_t& value)
{
    FProgramId = value;
    return S_OK;
}

HRESULT TWDSLGlobal::Get_MenuCaption(QString* value)
{
    if (!value)
        return E_POINTER;
    *value = FMenuCaption;
    return S_OK;
}

HRESULT TWDSLGlobal::Set_MenuCaption(const QString& value)
{
    FMenuCaption = value;
    return S_OK;
}

} // namespace kvx
