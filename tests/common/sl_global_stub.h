#pragma once
// A hosting application's global for tests: every operation answers E_NOTIMPL
// until a test overrides the ones it needs.
#include "core/sl_global_intf.h"

namespace kvx::test {

struct TSLGlobalStub : TInterfacedObject, virtual ISLGlobal {
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, std::shared_ptr<const TTypeInfo>*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const QStringList&, QList<DISPID>*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, std::uint16_t, const QVariantList&, QVariant*) override { return E_NOTIMPL; }
    HRESULT GetMessageText(std::int32_t, std::int32_t, QString*) override { return E_NOTIMPL; }

protected:
    void* GetInterface(const QUuid& iid) override
    {
        if (iid == ISLGlobal::IID() || iid == IDispatch::IID())
            return static_cast<ISLGlobal*>(this);
        return TInterfacedObject::GetInterface(iid);
    }
};

} // namespace kvx::test
