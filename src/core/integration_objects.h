#pragma once
// The accounting-integration settings objects of the main business area: plain
// stores behind the interfaces of core/integration_intf.h, created by the
// business-area automation object (TTSSLGlobal) on first use and shared by
// every holder. They carry no type information, so they are reached through
// direct interface calls only; name-based calls on them fail.
//
// Every value starts at zero, false or empty text. TIntegration keeps its
// switch as a one-byte boolean (a written non-zero value reads back as -1);
// the booleans of the other objects keep the 16-bit value as written.
#include "core/basis_auto_intf.h"
#include "core/integration_intf.h"

#include <array>

namespace kvx {

#define KVX_INTG_OVERRIDE(Name, Type)                                                       \
    HRESULT Get_##Name(Type* value) override;                                               \
    HRESULT Set_##Name(const Type& value) override;
#define KVX_INTG_OVERRIDE_INDEXED(Name, Type, Store, Count)                                 \
    HRESULT Get_##Name(std::int8_t index, Type* value) override;                            \
    HRESULT Set_##Name(std::int8_t index, const Type& value) override;
#define KVX_INTG_FIELD(Name, Type) Type F##Name{};
#define KVX_INTG_FIELD_INDEXED(Name, Type, Store, Count) std::array<Store, Count> F##Name{};

class TIntegration : public TBasisAutoIntfObject, public virtual IIntegration {
    Q_OBJECT
public:
    TIntegration();
    KVX_IINTEGRATION_MEMBERS(KVX_INTG_OVERRIDE)

protected:
    ~TIntegration() override;
    void* GetInterface(const QUuid& iid) override;

private:
    QString FAccCode;
    bool FIntegrated = false;
};

class TCAIntegration : public TBasisAutoIntfObject, public virtual ICAIntegration {
    Q_OBJECT
public:
    TCAIntegration();
    KVX_ICAINTEGRATION_MEMBERS(KVX_INTG_OVERRIDE)

protected:
    ~TCAIntegration() override;
    void* GetInterface(const QUuid& iid) override;

private:
    KVX_ICAINTEGRATION_MEMBERS(KVX_INTG_FIELD)
};

class TInventoryIntegration : public TBasisAutoIntfObject, public virtual IInventoryIntegration {
    Q_OBJECT
public:
    TInventoryIntegration();
    KVX_IINVENTORYINTEGRATION_MEMBERS(KVX_INTG_OVERRIDE)

protected:
    ~TInventoryIntegration() override;
    void* GetInterface(const QUuid& iid) override;

private:
    KVX_IINVENTORYINTEGRATION_MEMBERS(KVX_INTG_FIELD)
};

class TInvoiceIntegration : public TBasisAutoIntfObject, public virtual IInvoiceIntegration {
    Q_OBJECT
public:
    TInvoiceIntegration();
    KVX_IINVOICEINTEGRATION_MEMBERS(KVX_INTG_OVERRIDE, KVX_INTG_OVERRIDE_INDEXED)

protected:
    ~TInvoiceIntegration() override;
    void* GetInterface(const QUuid& iid) override;

private:
    KVX_IINVOICEINTEGRATION_MEMBERS(KVX_INTG_FIELD, KVX_INTG_FIELD_INDEXED)
};

} // namespace kvx
