#pragma once
// A host global (Texts: the text catalogue a test reads) that also keeps the
// user's rights, as a hosting application does: the query right, and no
// other, on the granted (module, program) pairs; no rights anywhere else.
#include "core/user_rights.h"

#include <QList>
#include <QPair>
#include <QUuid>

#include <utility>

namespace kvx::test {

template <class Texts>
struct THostQueryRights : Texts, virtual ISLRightsHost, virtual ISLRights {
    struct TItem : TInterfacedObject, virtual ISLRightsItem {
        HRESULT Get_Query(WordBool* v) override { return *v = VARIANT_TRUE, S_OK; }
        HRESULT Get_Insert(WordBool* v) override { return *v = VARIANT_FALSE, S_OK; }
        HRESULT Get_Delete(WordBool* v) override { return *v = VARIANT_FALSE, S_OK; }
        HRESULT Get_Update(WordBool* v) override { return *v = VARIANT_FALSE, S_OK; }
        void* GetInterface(const QUuid& iid) override
        {
            return iid == ISLRightsItem::IID() ? static_cast<ISLRightsItem*>(this) : TInterfacedObject::GetInterface(iid);
        }
    };
    explicit THostQueryRights(QList<QPair<int, int>> GrantedPrograms) : Granted(std::move(GrantedPrograms)) {}
    HRESULT GetRights(ISLRightsPtr* r) override { return *r = ISLRightsPtr(this), S_OK; }
    HRESULT FindItem(std::int32_t Module, std::int32_t Program, ISLRightsItemPtr* item) override
    {
        *item = Granted.contains(qMakePair(int(Module), int(Program))) ? ISLRightsItemPtr(new TItem) : nullptr;
        return S_OK;
    }
    void* GetInterface(const QUuid& iid) override
    {
        if (iid == ISLRightsHost::IID())
            return static_cast<ISLRightsHost*>(this);
        if (iid == ISLRights::IID())
            return static_cast<ISLRights*>(this);
        return Texts::GetInterface(iid);
    }
    QList<QPair<int, int>> Granted;
};

} // namespace kvx::test
