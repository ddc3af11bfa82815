#include "platform/auto_intf_object.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <array>

namespace kvx {

namespace {

// The failing status a Qt accessor reported during the current name-based call.
thread_local HRESULT tlsDispatchStatus = S_OK;

// Converts V to type T in place; an empty value becomes T's default value.
bool ConvertTo(QVariant& v, QMetaType t)
{
    if (t.id() == QMetaType::QVariant)
        return true;
    if (v.metaType() == t)
        return true;
    if (!v.isValid() || v.isNull()) {
        v = QVariant(t);
        return true;
    }
    return v.convert(t);
}

} // namespace

TAutoIntfObject::TAutoIntfObject() = default;

TAutoIntfObject::TAutoIntfObject(const TTypeLibraryPtr& lib, const QUuid& dispIntf)
{
    InitAutoIntf(lib, dispIntf);
}

TAutoIntfObject::~TAutoIntfObject() = default;

void TAutoIntfObject::InitAutoIntf(const TTypeLibraryPtr& lib, const QUuid& dispIntf)
{
    std::shared_ptr<const TTypeInfo> info = lib ? lib->FindInterface(dispIntf) : nullptr;
    if (!info)
        throw EOleSysError(StatusText(TYPE_E_ELEMENTNOTFOUND), TYPE_E_ELEMENTNOTFOUND);
    FTypeLib = lib;
    FTypeInfo = std::move(info);
    FDispIntfIID = dispIntf;
}

void* TAutoIntfObject::GetInterface(const QUuid& iid)
{
    if (iid == IDispatch::IID())
        return static_cast<IDispatch*>(this);
    if (iid == ISupportErrorInfo::IID())
        return static_cast<ISupportErrorInfo*>(this);
    return TInterfacedObject::GetInterface(iid);
}

HRESULT TAutoIntfObject::GetTypeInfoCount(std::uint32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = FTypeInfo ? 1 : 0;
    return S_OK;
}

HRESULT TAutoIntfObject::GetTypeInfo(std::uint32_t index, std::shared_ptr<const TTypeInfo>* info)
{
    if (!info)
        return E_POINTER;
    info->reset();
    if (!FTypeInfo || index != 0)
        return TYPE_E_ELEMENTNOTFOUND;
    *info = FTypeInfo;
    return S_OK;
}

HRESULT TAutoIntfObject::GetIDsOfNames(const QStringList& names, QList<DISPID>* ids)
{
    if (!ids)
        return E_POINTER;
    ids->clear();
    HRESULT hr = S_OK;
    for (const QString& n : names) {
        const DISPID id = FTypeInfo ? FTypeInfo->IdOfName(n) : DISPID_UNKNOWN;
        if (id == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
        ids->append(id);
    }
    return hr;
}

HRESULT TAutoIntfObject::Invoke(DISPID id, std::uint16_t flags, const QVariantList& args, QVariant* result)
{
    if (result)
        *result = QVariant();
    if (!FTypeInfo)
        return DISP_E_MEMBERNOTFOUND;
    const QString name = FTypeInfo->NameOfId(id);
    if (name.isEmpty())
        return DISP_E_MEMBERNOTFOUND;
    const HRESULT outer = std::exchange(tlsDispatchStatus, S_OK);
    ClearErrorInfo();
    HRESULT hr;
    try {
        hr = InvokeByName(name, flags, args, result);
    } catch (...) {
        hr = HandleSafeCallException(std::current_exception(), FDispIntfIID);
    }
    if (Succeeded(hr) && Failed(tlsDispatchStatus)) {
        hr = tlsDispatchStatus;
        if (result)
            *result = QVariant();
    }
    tlsDispatchStatus = outer;
    return hr;
}

HRESULT TAutoIntfObject::InvokeByName(const QString& name, std::uint16_t flags, const QVariantList& args,
                                      QVariant* result)
{
    const QMetaObject* mo = metaObject();
    const QByteArray n = name.toLatin1();
    const int pi = mo->indexOfProperty(n.constData());
    if (flags & DISPATCH_PROPERTYPUT) {
        if (args.isEmpty())
            return DISP_E_BADPARAMCOUNT;
        if (args.size() == 1 && pi >= 0) {
            const QMetaProperty p = mo->property(pi);
            if (!p.isWritable())
                return DISP_E_MEMBERNOTFOUND;
            QVariant v = args.first();
            if (!ConvertTo(v, p.metaType()))
                return DISP_E_TYPEMISMATCH;
            p.write(this, v);
            return S_OK;
        }
        return CallMethod("Set" + n, args, nullptr);
    }
    if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) {
        if (args.isEmpty() && pi >= 0) {
            const QMetaProperty p = mo->property(pi);
            if (!p.isReadable())
                return DISP_E_MEMBERNOTFOUND;
            const QVariant v = p.read(this);
            if (result)
                *result = v;
            return S_OK;
        }
        return CallMethod(n, args, result);
    }
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT TAutoIntfObject::CallMethod(const QByteArray& name, const QVariantList& args, QVariant* result)
{
    const QMetaObject* mo = metaObject();
    bool nameSeen = false;
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.name() != name)
            continue;
        nameSeen = true;
        if (m.parameterCount() != args.size())
            continue;
        if (args.size() > 10)
            return DISP_E_BADPARAMCOUNT;
        // QGenericArgument keeps bare pointers: the values and the type
        // names must outlive the call.
        std::array<QVariant, 10> storage;
        std::array<QByteArray, 10> typeNames;
        std::array<QGenericArgument, 10> gargs;
        for (int a = 0; a < args.size(); ++a) {
            QVariant v = args[a];
            const QMetaType t = m.parameterMetaType(a);
            if (t.id() == QMetaType::QVariant) {
                storage[a] = QVariant::fromValue(v);
            } else {
                if (!ConvertTo(v, t))
                    return DISP_E_TYPEMISMATCH;
                storage[a] = v;
            }
            typeNames[a] = m.parameterTypeName(a);
            gargs[a] = QGenericArgument(typeNames[a].constData(), storage[a].constData());
        }
        bool ok;
        if (m.returnMetaType().id() == QMetaType::Void) {
            ok = m.invoke(this, Qt::DirectConnection, gargs[0], gargs[1], gargs[2], gargs[3], gargs[4], gargs[5],
                          gargs[6], gargs[7], gargs[8], gargs[9]);
        } else {
            QVariant ret(m.returnMetaType());
            ok = m.invoke(this, Qt::DirectConnection, QGenericReturnArgument(m.typeName(), ret.data()), gargs[0],
                          gargs[1], gargs[2], gargs[3], gargs[4], gargs[5], gargs[6], gargs[7], gargs[8], gargs[9]);
            if (ok && result)
                *result = m.returnMetaType().id() == QMetaType::QVariant ? ret.value<QVariant>() : ret;
        }
        return ok ? S_OK : DISP_E_MEMBERNOTFOUND;
    }
    return nameSeen ? DISP_E_BADPARAMCOUNT : DISP_E_MEMBERNOTFOUND;
}

HRESULT TAutoIntfObject::InterfaceSupportsErrorInfo(const QUuid& iid)
{
    return !FDispIntfIID.isNull() && iid == FDispIntfIID ? S_OK : S_FALSE;
}

void TAutoIntfObject::DispatchResult(HRESULT hr)
{
    if (Failed(hr) && Succeeded(tlsDispatchStatus))
        tlsDispatchStatus = hr;
}

} // namespace kvx
