#include "core/integration_objects.h"

#include "platform/rtl_exceptions.h"

#include <cmath>
#include <limits>

namespace kvx {

void CheckSequenceIndex(int index, int low, int count)
{
    if (index < low || index >= low + count)
        throw Exception(SequenceIndexMessage());
}

namespace {

template <class Store, class Type>
Store StoreAs(const Type& value)
{
    return static_cast<Store>(value);
}

// Single precision: a finite value beyond its range cannot be kept.
template <>
float StoreAs<float, double>(const double& value)
{
    if (std::isfinite(value) && std::fabs(value) > double(std::numeric_limits<float>::max()))
        throw EOverflow(QStringLiteral("Floating point overflow"));
    return static_cast<float>(value);
}

} // namespace

// ---- Field access shared by the classes ------------------------------------------------

#define KVX_INTG_IMPL(Class, Name, Type)                                                   \
    HRESULT Class::Get_##Name(Type* value)                                                  \
    {                                                                                       \
        if (!value)                                                                         \
            return E_POINTER;                                                               \
        *value = F##Name;                                                                   \
        return S_OK;                                                                        \
    }                                                                                       \
    HRESULT Class::Set_##Name(const Type& value)                                            \
    {                                                                                       \
        F##Name = value;                                                                    \
        return S_OK;                                                                        \
    }

#define KVX_INTG_IMPL_INDEXED(Class, Name, Type, Store, Count)                             \
    HRESULT Class::Get_##Name(std::int8_t index, Type* value)                               \
    {                                                                                       \
        if (!value)                                                                         \
            return E_POINTER;                                                               \
        *value = Type{};                                                                    \
        return SafeCall([&] {                                                               \
            CheckSequenceIndex(index, 1, Count);                                            \
            *value = static_cast<Type>(F##Name[index - 1]);                                 \
        });                                                                                 \
    }                                                                                       \
    HRESULT Class::Set_##Name(std::int8_t index, const Type& value)                         \
    {                                                                                       \
        return SafeCall([&] {                                                               \
            CheckSequenceIndex(index, 1, Count);                                            \
            F##Name[index - 1] = StoreAs<Store, Type>(value);                               \
        });                                                                                 \
    }

// ---- TIntegration -----------------------------------------------------------------------

TIntegration::TIntegration() = default;
TIntegration::~TIntegration() = default;

void* TIntegration::GetInterface(const QUuid& iid)
{
    if (iid == IIntegration::IID())
        return static_cast<IIntegration*>(this);
    return TBasisAutoIntfObject::GetInterface(iid);
}

HRESULT TIntegration::Get_Integrated(WordBool* value)
{
    if (!value)
        return E_POINTER;
    *value = ToWordBool(FIntegrated);
    return S_OK;
}

HRESULT TIntegration::Set_Integrated(const WordBool& value)
{
    FIntegrated = value != 0;
    return S_OK;
}

KVX_INTG_IMPL(TIntegration, AccCode, QString)

// ---- TCAIntegration ---------------------------------------------------------------------

TCAIntegration::TCAIntegration() = default;
TCAIntegration::~TCAIntegration() = default;

void* TCAIntegration::GetInterface(const QUuid& iid)
{
    if (iid == ICAIntegration::IID())
        return static_cast<ICAIntegration*>(this);
    return TBasisAutoIntfObject::GetInterface(iid);
}

#define KVX_CA_IMPL(Name, Type) KVX_INTG_IMPL(TCAIntegration, Name, Type)
KVX_ICAINTEGRATION_MEMBERS(KVX_CA_IMPL)

// ---- TInventoryIntegration -------------------------------------------------------------

TInventoryIntegration::TInventoryIntegration() = default;
TInventoryIntegration::~TInventoryIntegration() = default;

void* TInventoryIntegration::GetInterface(const QUuid& iid)
{
    if (iid == IInventoryIntegration::IID())
        return static_cast<IInventoryIntegration*>(this);
    return TBasisAutoIntfObject::GetInterface(iid);
}

#define KVX_INVENTORY_IMPL(Name, Type) KVX_INTG_IMPL(TInventoryIntegration, Name, Type)
KVX_IINVENTORYINTEGRATION_MEMBERS(KVX_INVENTORY_IMPL)

// ---- TInvoiceIntegration ---------------------------------------------------------------

TInvoiceIntegration::TInvoiceIntegration() = default;
TInvoiceIntegration::~TInvoiceIntegration() = default;

void* TInvoiceIntegration::GetInterface(const QUuid& iid)
{
    if (iid == IInvoiceIntegration::IID())
        return static_cast<IInvoiceIntegration*>(this);
    return TBasisAutoIntfObject::GetInterface(iid);
}

#define KVX_INVOICE_IMPL(Name, Type) KVX_INTG_IMPL(TInvoiceIntegration, Name, Type)
#define KVX_INVOICE_IMPL_INDEXED(Name, Type, Store, Count)                                 \
    KVX_INTG_IMPL_INDEXED(TInvoiceIntegration, Name, Type, Store, Count)
KVX_IINVOICEINTEGRATION_MEMBERS(KVX_INVOICE_IMPL, KVX_INVOICE_IMPL_INDEXED)

} // namespace kvx
