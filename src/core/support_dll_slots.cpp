#include "core/support_dll_slots.h"

#include "core/debug_log.h"
#include "core/kovara_hash.h"
#include "core/kovara_warning.h"
#include "platform/automation.h"
#include "platform/gui_hooks.h"
#include "platform/rtl_exceptions.h"
#include "platform/shared_library.h"

#include <kovara/kvx_module_host.h>


#include <dlfcn.h>

#include <atomic>

namespace kvx {

namespace {

std::atomic<std::uint8_t> gCurrentGenelDLL{gdRunningModule};
std::array<TModuleHandle, GenelDLLSlotCount> gGenelDLLs{};
std::array<TModuleHandle, DilDLLCount> gDilDLLs{};

void CheckSlot(std::uint8_t slot)
{
    if (slot >= GenelDLLSlotCount)
        throw Exception(QStringLiteral("Support-library slot %1 does not exist").arg(slot));
}

// The running module, opened once and kept for the life of the process.
TModuleHandle RunningModuleHandle()
{
    static const TModuleHandle handle = [] {
        SharedLibrary self;
        self.LoadThisModule();
        return self.Release();
    }();
    return handle;
}

bool UnloadSlotLocked(std::uint8_t slot)
{
    TModuleHandle& cell = gGenelDLLs[slot];
    if (!cell)
        return true;
    WriteDebugLog(QStringLiteral("GenelDLL"), QStringLiteral("Kapaniyor..") + ModuleFileName(cell));
    const bool unloaded = UnloadGenelDLL(cell);
    if (unloaded)
        cell = nullptr;
    WriteDebugLog(QStringLiteral("GenelDLL ") + QString::number(slot),
                  QStringLiteral("Kapandi ") + QString::number(unloaded ? 1 : 0));
    return unloaded;
}

} // namespace

std::recursive_mutex& DLLTableLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::uint8_t CurrentGenelDLL() { return gCurrentGenelDLL.load(); }

void* GetGenelDLLProc(std::uint8_t Slot, const QString& DLLPath, const char* ProcName)
{
    CheckSlot(Slot);
    if (Slot == gCurrentGenelDLL.load())
        return ResolveInModule(RunningModuleHandle(), ProcName);

    std::lock_guard lock(DLLTableLock());
    TModuleHandle& cell = gGenelDLLs[Slot];
    if (!cell) {
        cell = LoadDLL(DLLPath);
        if (!cell)
            RaiseWarning(DLLPath + QStringLiteral(" dosyası okunamadı "));
    }
    return ResolveInModule(cell, ProcName);
}

TModuleHandle GenelDLLHandle(std::uint8_t Slot)
{
    CheckSlot(Slot);
    if (Slot == gCurrentGenelDLL.load())
        return RunningModuleHandle();
    std::lock_guard lock(DLLTableLock());
    return gGenelDLLs[Slot];
}

TModuleHandle LoadDLL(const QString& FileName, QString* Error)
{
    SharedLibrary lib;
    if (!lib.Load(FileName)) {
        if (Error)
            *Error = lib.ErrorString();
        return nullptr;
    }
    return lib.Release();
}

bool UnloadGenelDLL(TModuleHandle Handle)
{
    if (!Handle)
        return false;
    if (const auto setContext = reinterpret_cast<kvx_set_data_global_fn>(
            ResolveInModule(Handle, KVX_SET_DATA_GLOBAL_ENTRY))) {
        const TDLLContext context;
        setContext(context.Get());
    }
    if (const auto canUnload = reinterpret_cast<kvx_can_unload_fn>(ResolveInModule(Handle, KVX_CAN_UNLOAD_ENTRY)))
        if (!canUnload())
            return false;
    return UnloadModule(Handle);
}

bool UnloadGenelDLLSlot(std::uint8_t Slot)
{
    CheckSlot(Slot);
    std::lock_guard lock(DLLTableLock());
    return UnloadSlotLocked(Slot);
}

bool UnloadAllGenelDLLs()
{
    std::lock_guard lock(DLLTableLock());
    bool all = true;
    // Slot 19 is never loaded by the framework.
    for (std::uint8_t slot = 0; slot < GenelDLLSlotCount - 1; ++slot)
        all = UnloadSlotLocked(slot) && all;
    return all;
}

TModuleHandle& DilDLLCell(int Index)
{
    if (Index < 0 || Index >= DilDLLCount)
        throw ListIndexError(Index);
    return gDilDLLs[static_cast<std::size_t>(Index)];
}

bool UnloadDilDLLs()
{
    bool result = true;
    for (int i = 0; i < DilDLLCount; ++i) {
        TModuleHandle& cell = gDilDLLs[static_cast<std::size_t>(i)];
        if (!cell)
            continue;
        if (UnloadGenelDLL(cell))
            cell = nullptr;
        else
            result = false;
        WriteDebugLog(QStringLiteral("DilDLL ") + QString::number(i),
                      QStringLiteral("Kapandi ") + QString::number(result ? 1 : 0));
    }
    return result;
}

int DLLHelpContext(TModuleHandle Handle)
{
    // Folds the handle into the positive integers; 0 stays reserved for "no library".
    const auto v = reinterpret_cast<std::uintptr_t>(Handle);
    const auto folded = static_cast<std::uint32_t>(v ^ (static_cast<std::uint64_t>(v) >> 32)) & 0x7FFFFFFFu;
    return Handle ? static_cast<int>(folded ? folded : 1u) : 0;
}

void TranslateDLLException(const Exception& E, TModuleHandle Handle)
{
    const QString suffix = QStringLiteral("\r\nDLLName=") + ModuleFileName(Handle).left(256);
    if (E.ClassName() == QLatin1String("EKovaraWarning"))
        throw EKovaraWarning(E.Message() + suffix);
    if (E.ClassName() == QLatin1String("EAbort"))
        throw EAbort();
    throw Exception(E.Message() + suffix, DLLHelpContext(Handle));
}

void CheckDLLStatus(kvx_status Status, TModuleHandle Handle)
{
    if (KVX_SUCCEEDED(Status))
        return;
    QString text = ModuleLastErrorText(Handle);
    if (text.isEmpty())
        text = StatusText(Status);
    if (Status == KVX_E_WARNING)
        RaiseDLLException(EKovaraWarning(text), Handle);
    if (Status == KVX_E_ABORT)
        RaiseDLLException(EAbort(text), Handle);
    RaiseDLLException(Exception(text), Handle);
}

QString GetThisModuleFileName() { return SharedLibrary::ThisModuleFileName().left(260); }

void InitializeDLLHandler()
{
    // The launcher's own export, not this module's (which the global scope
    // would also find when this module was loaded with global symbols).
    void* program = dlopen(nullptr, RTLD_NOW);
    if (!program)
        return;
    const auto hostRtl = reinterpret_cast<kvx_is_app_rtl_fn>(dlsym(program, "IsKovaraAppRTL"));
    dlclose(program);
    if (hostRtl && hostRtl != &IsKovaraAppRTL && hostRtl())
        SetApplicationRightToLeft(true);
}

void FinalizeDLLHandler()
{
    KovaraHashObj().CloseDLL();
    UnloadDilDLLs();
    UnloadAllGenelDLLs();
    WriteDebugLog(QStringLiteral("Kovara.Core.DllHandle"), QStringLiteral("Finally-sonu"));
}

} // namespace kvx

// ---- Exports for a launcher ------------------------------------------------------------

KVX_EXPORT void SetCurrentGenelDLL(uint8_t slot)
{
    kvx::gCurrentGenelDLL.store(slot);
}

KVX_EXPORT kvx_bool IsKovaraAppRTL(void)
{
    return kvx::ApplicationIsRightToLeft() ? 1 : 0;
}

KVX_EXPORT double GetCallerIndetifier(void)
{
    return static_cast<double>(reinterpret_cast<std::uintptr_t>(kvx::SharedLibrary::ThisModuleBase()));
}
