#include "core/custom_prm_store.h"

#include <QMutex>

namespace kvx {

namespace {

QMutex& FactoryMutex()
{
    static QMutex m;
    return m;
}

TCustomPrmFactory& Factory()
{
    static TCustomPrmFactory f;
    return f;
}

} // namespace

void SetCustomPrmFactory(TCustomPrmFactory factory)
{
    QMutexLocker lock(&FactoryMutex());
    Factory() = std::move(factory);
}

ICustomPrmPtr NewCustomPrm()
{
    TCustomPrmFactory f;
    {
        QMutexLocker lock(&FactoryMutex());
        f = Factory();
    }
    if (f)
        return f();
    return ICustomPrmPtr(new TMemoryCustomPrm());
}

TMemoryCustomPrm::TMemoryCustomPrm() = default;

TMemoryCustomPrm::~TMemoryCustomPrm() { Clear(); }

void* TMemoryCustomPrm::GetInterface(const QUuid& iid)
{
    if (iid == ICustomPrm::IID())
        return static_cast<ICustomPrm*>(this);
    return TAutoIntfObject::GetInterface(iid);
}

void TMemoryCustomPrm::Clear()
{
    FEntries.clear();
    FIndex.clear();
    FOwned.clear();
}

HRESULT TMemoryCustomPrm::FindGrpVal(const QString& grpName, const QString& keyName, WordBool* result)
{
    if (!result)
        return E_POINTER;
    *result = ToWordBool(FIndex.contains(ParamRecKey(grpName, keyName)));
    return S_OK;
}

HRESULT TMemoryCustomPrm::GrpStrValue(const QString& grpName, const QString& keyName, QString* result)
{
    return Get_Value(ParamRecKey(grpName, keyName), result);
}

HRESULT TMemoryCustomPrm::AddPrgItem(const QString& grpName, const QString& keyName, const QString& value)
{
    return SafeCall([&] {
        const QString rec = ParamRecKey(grpName, keyName);
        if (FIndex.contains(rec))
            return;
        FIndex.insert(rec, FEntries.size());
        FEntries.append(TEntry{grpName, keyName, value});
    });
}

HRESULT TMemoryCustomPrm::Get_Value(const QString& recKey, QString* result)
{
    if (!result)
        return E_POINTER;
    const auto it = FIndex.constFind(recKey);
    *result = it == FIndex.constEnd() ? QString() : FEntries[*it].Value;
    return S_OK;
}

HRESULT TMemoryCustomPrm::Set_Value(const QString& recKey, const QString& value)
{
    return SafeCall([&] {
        const auto it = FIndex.constFind(recKey);
        if (it != FIndex.constEnd()) {
            FEntries[*it].Value = value;
            return;
        }
        FIndex.insert(recKey, FEntries.size());
        FEntries.append(TEntry{QString(), QString(), value});
    });
}

HRESULT TMemoryCustomPrm::AdoptInternalObject(const QString& keyName, TInternalObject* obj)
{
    if (!obj)
        return E_POINTER;
    return SafeCall([&] {
        std::unique_ptr<TInternalObject> owned(obj);
        const QString value = QString::number(reinterpret_cast<quintptr>(obj));
        const QString rec = ParamRecKey(InternalObjGroup(), keyName);
        const auto it = FIndex.constFind(rec);
        if (it != FIndex.constEnd()) {
            FEntries[*it].Value = value;
        } else {
            FIndex.insert(rec, FEntries.size());
            FEntries.append(TEntry{InternalObjGroup(), keyName, value});
        }
        FOwned[reinterpret_cast<quintptr>(obj)] = std::move(owned);
    });
}

HRESULT TMemoryCustomPrm::FindInternalObject(quintptr identity, TInternalObject** obj)
{
    if (!obj)
        return E_POINTER;
    const auto it = FOwned.find(identity);
    *obj = it == FOwned.end() ? nullptr : it->second.get();
    return S_OK;
}

} // namespace kvx
