#include "app/einvoice_component.h"

#include "app/update_texts.h"

#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "database/connection_params.h"
#include "platform/shared_library.h"
#include "platform/utf16_text.h"

#include <kovara/kvx_einvoice.h>

#include <exception>
#include <memory>
#include <mutex>

namespace kvx {

const QUuid& CLASS_CoMorvanta()
{
    static const QUuid id(QStringLiteral(KVX_EINVOICE_CLASS_ID));
    return id;
}

const QUuid& IID__Morvanta() { return _Morvanta::IID(); }

namespace {

struct TComponentEntries {
    kvx_einvoice_create_fn Create = nullptr;
    kvx_einvoice_set_branch_code_fn SetBranchCode = nullptr;
    kvx_einvoice_set_caller_code_fn SetCallerCode = nullptr;
    kvx_einvoice_set_company_identifier_fn SetCompanyIdentifier = nullptr;
    kvx_einvoice_fill_fn Fill = nullptr;
    kvx_einvoice_free_fn Free = nullptr;
};

// One component of the loaded library. The library stays loaded while the
// object lives; the component is freed before the library is unloaded.
class TEInvoiceComponent final : public TInterfacedObject, public _Morvanta {
public:
    TEInvoiceComponent(SharedLibrary library, const TComponentEntries& entries, kvx_einvoice_component* component)
        : FLibrary(std::move(library)), FEntries(entries), FComponent(component) {}

    HRESULT Set_BranchCode(std::int16_t Value) override
    {
        return Call([&] { return FEntries.SetBranchCode(FComponent, Value); });
    }
    HRESULT Set_CallerCode(std::int32_t Value) override
    {
        return Call([&] { return FEntries.SetCallerCode(FComponent, Value); });
    }
    HRESULT Set_CompanyIdentifier(const QString& Value) override
    {
        return Call([&] { return FEntries.SetCompanyIdentifier(FComponent, Utf16Arg(Value)); });
    }
    HRESULT FillPartyWorkTables() override
    {
        return Call([&] { return FEntries.Fill(FComponent); });
    }

protected:
    ~TEInvoiceComponent() override
    {
        if (FComponent)
            FEntries.Free(FComponent);
        FLibrary.Unload();
    }

    void* GetInterface(const QUuid& iid) override
    {
        if (iid == _Morvanta::IID())
            return static_cast<_Morvanta*>(this);
        return TInterfacedObject::GetInterface(iid);
    }

private:
    // A failing status keeps the library's text as the thread's error
    // information; the library promises to throw nothing, but a C++ exception
    // out of it must still not pass this point.
    template <class F>
    HRESULT Call(F&& f) noexcept
    {
        ClearErrorInfo();
        kvx_status status = KVX_E_UNEXPECTED;
        try {
            status = f();
        } catch (...) {
            return HandleSafeCallException(std::current_exception(), _Morvanta::IID());
        }
        if (KVX_FAILED(status))
            RecordFailure(status);
        return static_cast<HRESULT>(status);
    }

    void RecordFailure(kvx_status status) noexcept
    {
        try {
            TErrorInfo info;
            info.Description = FLibrary.LastErrorText();
            if (info.Description.isEmpty())
                info.Description = StatusText(static_cast<HRESULT>(status));
            info.Source = EInvoiceComponentLibraryName;
            info.InterfaceId = _Morvanta::IID();
            SetErrorInfo(info);
        } catch (...) {
            // Without error information OleCheck raises the status's own text.
        }
    }

    SharedLibrary FLibrary;
    TComponentEntries FEntries;
    kvx_einvoice_component* FComponent;
};

template <class Fn>
Fn Entry(const SharedLibrary& library, const char* name)
{
    auto fn = library.ResolveAs<Fn>(name);
    if (!fn)
        throw Exception(QStringLiteral("%1 is not an e-invoice component: it has no entry point %2")
                            .arg(library.FileName(), QString::fromLatin1(name)));
    return fn;
}

QString SessionCommonFolder()
{
    TBasisClass* session = CurrentBasisClass();
    if (!session)
        throw Exception(UpdateText(8095, "E-fatura bileşeni, çağıran iş parçacığında bir oturum ister."));
    return session->Ortak64ProgDir();
}

// The connection string the connection-settings library makes for the
// session's key. It may hold the password: it goes to the component only.
QString SessionConnectionString(TDataBaseType& dbType)
{
    TConnKey key;
    GetSessionConnKey(key);
    dbType = key.DataBaseType();
    return CreateADOConnection(false, key)->ConnectionString();
}

IPtr<IUnknown> CreateEInvoiceComponent()
{
    const QString folder = SessionCommonFolder();
    const QString path = FindLibraryFile(folder, EInvoiceComponentLibraryName);
    if (path.isEmpty())
        throw Exception(UpdateText(8096, "E-fatura bileşeni kurulu değil: %1, %2 klasöründe bulunamadı.")
                            .arg(EInvoiceComponentLibraryName, folder));
    SharedLibrary library;
    if (!library.Load(path))
        throw Exception(UpdateText(8097, "E-fatura bileşeni %1 yüklenemedi: %2")
                            .arg(path, library.ErrorString()));
    TComponentEntries e;
    e.Create = Entry<kvx_einvoice_create_fn>(library, KVX_EINVOICE_CREATE_ENTRY);
    e.SetBranchCode = Entry<kvx_einvoice_set_branch_code_fn>(library, KVX_EINVOICE_SET_BRANCH_CODE_ENTRY);
    e.SetCallerCode = Entry<kvx_einvoice_set_caller_code_fn>(library, KVX_EINVOICE_SET_CALLER_CODE_ENTRY);
    e.SetCompanyIdentifier =
        Entry<kvx_einvoice_set_company_identifier_fn>(library, KVX_EINVOICE_SET_COMPANY_IDENTIFIER_ENTRY);
    e.Fill = Entry<kvx_einvoice_fill_fn>(library, KVX_EINVOICE_FILL_ENTRY);
    e.Free = Entry<kvx_einvoice_free_fn>(library, KVX_EINVOICE_FREE_ENTRY);

    TDataBaseType dbType = TDataBaseType::dtMsSQL;
    const QString connectionString = SessionConnectionString(dbType);
    kvx_einvoice_component* component = nullptr;
    const kvx_status status =
        e.Create(static_cast<std::uint8_t>(dbType), Utf16Arg(connectionString), &component);
    if (KVX_FAILED(status) || !component) {
        QString text = library.LastErrorText();
        if (text.isEmpty())
            text = StatusText(static_cast<HRESULT>(KVX_FAILED(status) ? status : KVX_E_UNEXPECTED));
        throw EOleSysError(text, KVX_FAILED(status) ? status : KVX_E_UNEXPECTED);
    }
    return IPtr<IUnknown>(static_cast<_Morvanta*>(new TEInvoiceComponent(std::move(library), e, component)));
}

} // namespace

QString FindEInvoiceComponentLibrary()
{
    return FindLibraryFile(SessionCommonFolder(), EInvoiceComponentLibraryName);
}

void RegisterEInvoiceComponentFactory()
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterComObjectFactory(QString(), CLASS_CoMorvanta(), &CreateEInvoiceComponent); });
}

} // namespace kvx
