#include "core/session_aux_records.h"

#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "platform/rtl_exceptions.h"
#include "platform/shared_library.h"

#include <kovara/kvx_velqor_exec.h>

namespace kvx {

TMuhRec::TMuhRec(ISLBasisClassPtr slBasisClass) : FSLBasisClass(std::move(slBasisClass)) {}

TMuhRec::~TMuhRec() = default;

IPtr<IAccountRecord> TMuhRec::Record() const
{
    IPtr<IAccountRecord> rec;
    ClearErrorInfo();
    OleCheck(FSLBasisClass->Get_AccountRecord(&rec));
    if (!rec)
        throw EOleSysError(StatusText(E_POINTER), E_POINTER);
    return rec;
}

QChar TMuhRec::Hes_Sev_Sab() const
{
    WordBool v = VARIANT_FALSE;
    OleCheck(Record()->Get_FixAccCodeLevel(&v));
    return v ? QLatin1Char('E') : QLatin1Char('H');
}

void TMuhRec::SetHes_Sev_Sab(QChar value)
{
    OleCheck(Record()->Set_FixAccCodeLevel(ToWordBool(value == QLatin1Char('E'))));
}

std::uint8_t TMuhRec::Hs_Sev() const
{
    std::uint8_t v = 0;
    OleCheck(Record()->Get_AccCodeLevelCount(&v));
    return v;
}

void TMuhRec::SetHs_Sev(std::uint8_t value) { OleCheck(Record()->Set_AccCodeLevelCount(value)); }

std::uint8_t TMuhRec::Seviyeler(std::uint8_t index) const
{
    std::uint8_t v = 0;
    OleCheck(Record()->Get_Levels(index, &v));
    return v;
}

void TMuhRec::SetSeviyeler(std::uint8_t index, std::uint8_t value) { OleCheck(Record()->Set_Levels(index, value)); }

// ---- Account-code replacements ---------------------------------------------------------------

TIslemHesKodlari::TIslemHesKodlari() = default;
TIslemHesKodlari::~TIslemHesKodlari() = default;

void TIslemHesKodlari::Add(const TIslemHesKodRec& rec) { FList.push_back(std::make_unique<TIslemHesKodRec>(rec)); }

void TIslemHesKodlari::Clear() { FList.clear(); }

TIslemHesKodRec* TIslemHesKodlari::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw ListIndexError(index);
    return FList[static_cast<std::size_t>(index)].get();
}

// ---- VELQOR programs -----------------------------------------------------------------------------

TVELQORPrgObj::TVELQORPrgObj(std::int32_t paketNo) : FVELQORModulNo(paketNo) {}
TVELQORPrgObj::~TVELQORPrgObj() = default;

void TVELQORPrgObj::Add(const TVELQORProgramlari& rec)
{
    FList.push_back(std::make_unique<TVELQORProgramlari>(rec));
}

void TVELQORPrgObj::Clear() { FList.clear(); }

TVELQORProgramlari* TVELQORPrgObj::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw ListIndexError(index);
    return FList[static_cast<std::size_t>(index)].get();
}

IDispatchPtr TVELQORPrgObj::OpenKernel()
{
    TBasisClass* session = CurrentBasisClass();
    const QString path =
        (session ? session->OrtakProgDir() : QString()) + QStringLiteral(KVX_VELQOR_EXEC_DLL_NAME);
    const QString unreadable = path + QStringLiteral(" dosyası okunamadı");
    const bool loadedHere = FRefCount == 0 && !FDLLHandle;
    if (loadedHere) {
        FDLLHandle = LoadDLL(path);
        if (!FDLLHandle)
            throw EKovaraWarning(unreadable);
    }
    // A library without a kernel is as unusable as a missing one; the use
    // count only grows for a kernel actually handed out.
    const auto dropLoad = [&] {
        if (loadedHere && FDLLHandle) {
            UnloadGenelDLL(FDLLHandle);
            FDLLHandle = nullptr;
        }
    };
    const auto currentKernel =
        reinterpret_cast<kvx_current_kernel_fn>(ResolveInModule(FDLLHandle, KVX_CURRENT_KERNEL_ENTRY));
    if (!currentKernel) {
        dropLoad();
        throw EKovaraWarning(unreadable);
    }
    void* kernel = nullptr;
    try {
        CallSupportDLL(FDLLHandle, [&] { return currentKernel(&kernel); });
    } catch (...) {
        dropLoad();
        throw;
    }
    ++FRefCount;
    return IDispatchPtr::Attach(static_cast<IDispatch*>(kernel));
}

void TVELQORPrgObj::CloseKernel(IDispatchPtr& kernel)
{
    kernel = nullptr;
    if (FRefCount <= 0)
        return;
    --FRefCount;
    if (FRefCount == 0 && FDLLHandle) {
        UnloadGenelDLL(FDLLHandle);
        FDLLHandle = nullptr;
    }
}

QVariant TVELQORPrgObj::NewCurrentCompany(const IDispatchPtr& kernel) const
{
    return DispCall(kernel, QStringLiteral("GetCompany"),
                    {VELQORSirketAdi.ToString(), OrtakKulAdi.ToString(), OrtakKulSifre.ToString()});
}

} // namespace kvx
