#include "forms/form_hooks.h"

#include <QMetaProperty>
#include <QObject>
#include <QPointer>

namespace kvx {

namespace {

thread_local IFormDataModule* tlsDataModule = nullptr;

TFormHooks& Hooks()
{
    static TFormHooks hooks;
    return hooks;
}

// Name-based access to one object's Qt properties. Each property is its own
// id (its index in the meta-object), so a name that the object lacks fails
// with DISP_E_UNKNOWNNAME, as a late-bound call on a real wrapper does.
class TQObjectDispatch final : public TInterfacedObject, public virtual IDispatch {
public:
    explicit TQObjectDispatch(QObject* obj) : FObject(obj) {}

    HRESULT GetTypeInfoCount(std::uint32_t* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, std::shared_ptr<const TTypeInfo>*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const QStringList& names, QList<DISPID>* ids) override
    {
        HRESULT hr = S_OK;
        ids->clear();
        for (const QString& name : names) {
            const DISPID id = Find(name);
            if (id == DISPID_UNKNOWN)
                hr = DISP_E_UNKNOWNNAME;
            ids->append(id);
        }
        return hr;
    }
    HRESULT Invoke(DISPID id, std::uint16_t flags, const QVariantList& args, QVariant* result) override
    {
        if (!FObject)
            return E_UNEXPECTED;
        const QMetaObject* meta = FObject->metaObject();
        if (id < 0 || id >= meta->propertyCount())
            return DISP_E_MEMBERNOTFOUND;
        const QMetaProperty property = meta->property(id);
        if (flags & DISPATCH_PROPERTYPUT) {
            if (args.isEmpty())
                return DISP_E_BADPARAMCOUNT;
            return property.write(FObject, args.last()) ? S_OK : DISP_E_TYPEMISMATCH;
        }
        if (result)
            *result = property.read(FObject);
        return S_OK;
    }

protected:
    void* GetInterface(const QUuid& iid) override
    {
        if (iid == IDispatch::IID())
            return static_cast<IDispatch*>(this);
        return TInterfacedObject::GetInterface(iid);
    }

private:
    DISPID Find(const QString& name) const
    {
        if (!FObject)
            return DISPID_UNKNOWN;
        const QMetaObject* meta = FObject->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            if (QString::fromLatin1(meta->property(i).name()).compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return DISPID_UNKNOWN;
    }

    QPointer<QObject> FObject;
};

} // namespace

IFormDataModule* CurrentBaseDataModule() { return tlsDataModule; }
void SetCurrentBaseDataModule(IFormDataModule* DataModule) { tlsDataModule = DataModule; }

IFormDataModule* GetBasGFrm(QObject* Control)
{
    if (Control) {
        if (auto* dm = dynamic_cast<IFormDataModule*>(Control->parent()))
            return dm;
    }
    return CurrentBaseDataModule();
}

TFormHooks SetFormHooks(TFormHooks NewHooks) { return std::exchange(Hooks(), std::move(NewHooks)); }
const TFormHooks& FormHooks() { return Hooks(); }

IDispatchPtr WrapQObjectProperties(QObject* Obj)
{
    if (!Obj)
        return {};
    return IDispatchPtr(new TQObjectDispatch(Obj));
}

} // namespace kvx
