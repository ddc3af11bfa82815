#include "platform/automation.h"

#include "platform/rtl_exceptions.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>

namespace kvx {

QString StatusText(HRESULT hr)
{
    switch (static_cast<std::uint32_t>(hr)) {
    case 0x8000FFFFu: return QStringLiteral("Catastrophic failure");
    case 0x80004001u: return QStringLiteral("Not implemented");
    case 0x80004002u: return QStringLiteral("No such interface supported");
    case 0x80004003u: return QStringLiteral("Invalid pointer");
    case 0x80004004u: return QStringLiteral("Operation aborted");
    case 0x80004005u: return QStringLiteral("Unspecified error");
    case 0x80070005u: return QStringLiteral("Access is denied");
    case 0x8007000Eu: return QStringLiteral("Not enough memory resources are available to complete this operation");
    case 0x80070057u: return QStringLiteral("The parameter is incorrect");
    case 0x80020003u: return QStringLiteral("Member not found");
    case 0x80020005u: return QStringLiteral("Type mismatch");
    case 0x80020006u: return QStringLiteral("Unknown name");
    case 0x80020009u: return QStringLiteral("Exception occurred");
    case 0x8002000Eu: return QStringLiteral("Invalid number of parameters");
    case 0x8002801Du: return QStringLiteral("Library not registered");
    case 0x8002802Bu: return QStringLiteral("Element not found");
    case 0x80029C4Au: return QStringLiteral("Error loading type library/DLL");
    case 0x80030002u: return QStringLiteral("The file could not be found");
    case 0x800401F3u: return QStringLiteral("Invalid class string");
    case 0x80040154u: return QStringLiteral("Class not registered");
    default:
        return QStringLiteral("OLE error %1").arg(static_cast<std::uint32_t>(hr), 8, 16, QLatin1Char('0')).toUpper();
    }
}

// ---- TInterfacedObject ------------------------------------------------------------

HRESULT TInterfacedObject::QueryInterface(const QUuid& iid, void** obj)
{
    if (!obj)
        return E_POINTER;
    void* p = GetInterface(iid);
    *obj = p;
    if (!p)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

std::uint32_t TInterfacedObject::AddRef() { return static_cast<std::uint32_t>(++FRefCount); }

std::uint32_t TInterfacedObject::Release()
{
    const std::int32_t n = --FRefCount;
    if (n == 0)
        delete this;
    return static_cast<std::uint32_t>(n);
}

void* TInterfacedObject::GetInterface(const QUuid& iid)
{
    if (iid == IUnknown::IID())
        return static_cast<IUnknown*>(this);
    return nullptr;
}

// ---- Error information ----------------------------------------------------------

namespace {
thread_local std::optional<TErrorInfo> tlsErrorInfo;
}

void SetErrorInfo(const TErrorInfo& info) { tlsErrorInfo = info; }

std::optional<TErrorInfo> GetErrorInfo()
{
    std::optional<TErrorInfo> r;
    r.swap(tlsErrorInfo);
    return r;
}

std::optional<TErrorInfo> PeekErrorInfo() { return tlsErrorInfo; }

void ClearErrorInfo() { tlsErrorInfo.reset(); }

HRESULT HandleSafeCallException(std::exception_ptr ex, const QUuid& interfaceId) noexcept
{
    TErrorInfo info;
    info.InterfaceId = interfaceId;
    HRESULT hr = E_UNEXPECTED;
    try {
        try {
            std::rethrow_exception(ex);
        } catch (const EAbort& e) {
            hr = E_SILENT_ABORT;
            info.Description = e.Message();
            info.HelpContext = e.HelpContext();
        } catch (const EOleException& e) {
            hr = e.ErrorCode() < 0 ? e.ErrorCode() : E_UNEXPECTED;
            info.Description = e.Message();
            info.HelpContext = e.HelpContext();
            info.Source = e.Source();
            info.HelpFile = e.HelpFile();
        } catch (const EOSError& e) {
            hr = e.ErrorCode() < 0 ? e.ErrorCode() : E_UNEXPECTED;
            info.Description = e.Message();
            info.HelpContext = e.HelpContext();
        } catch (const Exception& e) {
            info.Description = e.Message();
            info.HelpContext = e.HelpContext();
        } catch (const std::exception& e) {
            info.Description = QString::fromLocal8Bit(e.what());
        } catch (...) {
            info.Description = QStringLiteral("Unknown exception");
        }
        SetErrorInfo(info);
    } catch (...) {
        // Out of memory while recording: the status alone has to do.
    }
    return hr;
}

HRESULT OleCheck(HRESULT hr)
{
    if (Succeeded(hr))
        return hr;
    if (std::optional<TErrorInfo> info = GetErrorInfo(); info && !info->Description.isEmpty())
        throw EOleException(info->Description, hr, info->Source, info->HelpFile, info->HelpContext);
    throw EOleSysError(StatusText(hr), hr);
}

// ---- Late binding helpers ----------------------------------------------------------

namespace {

DISPID IdOf(const IDispatchPtr& obj, const QString& name)
{
    if (!obj)
        throw EOleSysError(StatusText(E_POINTER), E_POINTER);
    QList<DISPID> ids;
    ClearErrorInfo();
    OleCheck(obj->GetIDsOfNames(QStringList{name}, &ids));
    return ids.value(0, DISPID_UNKNOWN);
}

} // namespace

QVariant DispGetProperty(const IDispatchPtr& obj, const QString& name, const QVariantList& index)
{
    const DISPID id = IdOf(obj, name);
    QVariant result;
    ClearErrorInfo();
    OleCheck(obj->Invoke(id, DISPATCH_PROPERTYGET, index, &result));
    return result;
}

void DispSetProperty(const IDispatchPtr& obj, const QString& name, const QVariant& value, const QVariantList& index)
{
    const DISPID id = IdOf(obj, name);
    QVariantList args = index;
    args << value;
    ClearErrorInfo();
    OleCheck(obj->Invoke(id, DISPATCH_PROPERTYPUT, args, nullptr));
}

QVariant DispCall(const IDispatchPtr& obj, const QString& name, const QVariantList& args)
{
    const DISPID id = IdOf(obj, name);
    QVariant result;
    ClearErrorInfo();
    OleCheck(obj->Invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, &result));
    return result;
}

// ---- Factory table ---------------------------------------------------------------

namespace {

struct FactoryEntry {
    QString ProgId;
    TComObjectCreator Creator;
};

struct FactoryTable {
    QMutex Mutex;
    std::map<QUuid, FactoryEntry> ByClass;
};

FactoryTable& Factories()
{
    static FactoryTable* table = new FactoryTable();
    return *table;
}

} // namespace

void RegisterComObjectFactory(const QString& progId, const QUuid& classId, TComObjectCreator creator)
{
    FactoryTable& t = Factories();
    QMutexLocker lock(&t.Mutex);
    t.ByClass[classId] = FactoryEntry{progId, std::move(creator)};
}

void UnregisterComObjectFactory(const QUuid& classId)
{
    FactoryTable& t = Factories();
    QMutexLocker lock(&t.Mutex);
    t.ByClass.erase(classId);
}

HRESULT CLSIDFromProgID(const QString& progId, QUuid* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = QUuid();
    FactoryTable& t = Factories();
    QMutexLocker lock(&t.Mutex);
    for (const auto& [id, entry] : t.ByClass) {
        if (!entry.ProgId.isEmpty() && entry.ProgId.compare(progId, Qt::CaseInsensitive) == 0) {
            *classId = id;
            return S_OK;
        }
    }
    return CO_E_CLASSSTRING;
}

HRESULT CoCreateInstance(const QUuid& classId, const QUuid& iid, void** obj)
{
    if (!obj)
        return E_POINTER;
    *obj = nullptr;
    TComObjectCreator creator;
    {
        FactoryTable& t = Factories();
        QMutexLocker lock(&t.Mutex);
        auto it = t.ByClass.find(classId);
        if (it == t.ByClass.end())
            return REGDB_E_CLASSNOTREG;
        creator = it->second.Creator;
    }
    IPtr<IUnknown> unk;
    const HRESULT hr = SafeCall(IUnknown::IID(), [&] { unk = creator(); });
    if (Failed(hr))
        return hr;
    if (!unk)
        return E_UNEXPECTED;
    return unk->QueryInterface(iid, obj);
}

IPtr<IUnknown> CreateComObject(const QUuid& classId)
{
    void* out = nullptr;
    OleCheck(CoCreateInstance(classId, IUnknown::IID(), &out));
    return IPtr<IUnknown>::Attach(static_cast<IUnknown*>(out));
}

IDispatchPtr CreateOleObject(const QString& progId)
{
    QUuid classId;
    ClearErrorInfo();
    OleCheck(CLSIDFromProgID(progId, &classId));
    void* out = nullptr;
    OleCheck(CoCreateInstance(classId, IDispatch::IID(), &out));
    return IDispatchPtr::Attach(static_cast<IDispatch*>(out));
}

} // namespace kvx
