#include "core/tssl_global.h"

namespace kvx {

TTSSLGlobal::TTSSLGlobal() = default;

TTSSLGlobal::~TTSSLGlobal()
{
    FCAIntegration.reset();
    FCompany_CheckIntegration.reset();
    FCompany_PNIntegration.reset();
    FCustomer_CheckIntegration.reset();
    FCustomer_PNIntegration.reset();
    FInventoryIntegration.reset();
    FInvoiceIntegration.reset();
}

void* TTSSLGlobal::GetInterface(const QUuid& iid)
{
    if (iid == IGV::IID())
        return static_cast<IGV*>(this);
    return TWDSLGlobal::GetInterface(iid);
}

HRESULT TTSSLGlobal::Get_TblWhrFN(QString* value)
{
    if (!value)
        return E_POINTER;
    *value = QStringLiteral("SUBE_KODU");
    return S_OK;
}

#define KVX_TS_IMPL_RW(Name, Type)                                                         \
    HRESULT TTSSLGlobal::Get_##Name(Type* value)                                            \
    {                                                                                       \
        if (!value)                                                                         \
            return E_POINTER;                                                               \
        *value = F##Name;                                                                   \
        return S_OK;                                                                        \
    }                                                                                       \
    HRESULT TTSSLGlobal::Set_##Name(const Type& value)                                      \
    {                                                                                       \
        F##Name = value;                                                                    \
        return S_OK;                                                                        \
    }

#define KVX_TS_IMPL_RO(Name, Intf, Class)                                                  \
    HRESULT TTSSLGlobal::Get_##Name(::kvx::IPtr<Intf>* value)                               \
    {                                                                                       \
        if (!value)                                                                         \
            return E_POINTER;                                                               \
        value->reset();                                                                     \
        return SafeCall([&] {                                                               \
            if (!F##Name)                                                                   \
                F##Name = ::kvx::IPtr<Intf>(new Class());                                   \
            *value = F##Name;                                                               \
        });                                                                                 \
    }

#define KVX_TS_IMPL_INDEXED(Name, Type)                                                    \
    HRESULT TTSSLGlobal::Get_##Name(std::int32_t index, Type* value)                        \
    {                                                                                       \
        if (!value)                                                                         \
            return E_POINTER;                                                               \
        *value = Type{};                                                                    \
        return SafeCall([&] {                                                               \
            CheckSequenceIndex(index, 1, int(F##Name.size()));                              \
            *value = F##Name[index - 1];                                                    \
        });                                                                                 \
    }                                                                                       \
    HRESULT TTSSLGlobal::Set_##Name(std::int32_t index, const Type& value)                  \
    {                                                                                       \
        return SafeCall([&] {                                                               \
            CheckSequenceIndex(index, 1, int(F##Name.size()));                              \
            F##Name[index - 1] = value;                                                     \
        });                                                                                 \
    }

#define KVX_TS_IMPL_NONE(Name, Type)

KVX_IGV_MEMBERS(KVX_TS_IMPL_RW, KVX_TS_IMPL_NONE, KVX_TS_IMPL_RO, KVX_TS_IMPL_INDEXED)

HRESULT TTSSLGlobal::Get_PrintAccountingVoucher(QString* value)
{
    if (!value)
        return E_POINTER;
    *value = FPrintAccountingVoucher;
    return S_OK;
}

HRESULT TTSSLGlobal::Set_PrintAccountingVoucher(const QString& value)
{
    FPrintAccountingVoucher = value;
    return S_OK;
}

} // namespace kvx
