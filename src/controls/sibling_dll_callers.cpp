#include "controls/sibling_dll_callers.h"

#include "core/basis_class.h"
#include "core/host_files.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "forms/form_hooks.h"
#include "platform/shared_library.h"

#include <kovara/kvx_grid_dlls.h>

#include <QWidget>

#include <array>

namespace kvx {

namespace {

QString SharedProgramFolder()
{
    const TBasisClass* session = CurrentBasisClass();
    return session ? session->OrtakProgDir() : QString();
}

// The hourglass while a library works, and a library loaded for one call,
// released however the call ends.
class TOneCallLibrary {
public:
    explicit TOneCallLibrary(const QString& Path) : FHandle(LoadDLL(Path)) { SetScreenCursor(crHourGlass); }
    ~TOneCallLibrary()
    {
        if (FHandle)
            UnloadGenelDLL(FHandle);
        SetScreenCursor(crDefault);
    }
    TOneCallLibrary(const TOneCallLibrary&) = delete;
    TOneCallLibrary& operator=(const TOneCallLibrary&) = delete;

    TModuleHandle Handle() const { return FHandle; }
    template <typename Fn>
    Fn Proc(const char* Name) const
    {
        return reinterpret_cast<Fn>(ResolveInModule(FHandle, Name));
    }

private:
    TModuleHandle FHandle;
};

template <typename Fn, typename Call>
bool CallChart(const char* Export, Call&& Invoke)
{
    TOneCallLibrary library(SharedProgramFolder() + QStringLiteral(KVX_CHART_DLL_NAME));
    if (!library.Handle())
        throw EKovaraWarning(QStringLiteral("%1 %2").arg(QStringLiteral("KvxChart.dll"), GetMessageText(2570, 255)));
    const Fn proc = library.Proc<Fn>(Export);
    if (!proc)
        throw Exception(QStringLiteral("%1 %2 %3")
                            .arg(QStringLiteral("KvxChart.DLL: "), QString::fromLatin1(Export),
                                 GetMessageText(2493, 255)));
    const TDLLContext context;
    kvx_bool result = 0;
    CallSupportDLL(library.Handle(), [&] { return Invoke(proc, context.Get(), &result); });
    return result != 0;
}

// An entry point of the business-area library; null when it lacks it.
template <typename Fn>
Fn BusinessAreaProc(const char* Name)
{
    return GetDLLProcAs<Fn>(gdBusinessAreaDLL, GetSarnitDBDLLPath(), Name);
}

template <typename Call>
void CallBusinessArea(Call&& Invoke)
{
    CallSupportDLL(GenelDLLHandle(gdBusinessAreaDLL), std::forward<Call>(Invoke));
}

} // namespace

bool ChartDLLCaller::LoadChartFunction()
{
    return CallChart<kvx_prep_chart_by_clipboard_fn>(
        "PrepChartByClipboard", [](auto proc, kvx_data_global context, kvx_bool* result) { return proc(context, result); });
}

bool ChartDLLCaller::LoadChartFunction(void* ReportBook)
{
    return CallChart<kvx_prep_chart_by_object_fn>(
        "PrepChartByReport",
        [&](auto proc, kvx_data_global context, kvx_bool* result) { return proc(ReportBook, context, result); });
}

bool ChartDLLCaller::LoadChartFunction(QWidget* Grid)
{
    return CallChart<kvx_prep_chart_by_object_fn>(
        "PrepChartByGrid", [&](auto proc, kvx_data_global context, kvx_bool* result) {
            return proc(static_cast<void*>(Grid), context, result);
        });
}

void CallOfficeExport(QWidget* Grid, std::int32_t Kind)
{
    TOneCallLibrary library(SharedProgramFolder() + QStringLiteral(KVX_OFFICE_EXPORT_DLL_NAME));
    if (!library.Handle())
        return;
    const auto proc = library.Proc<kvx_grid_aktar_fn>("GridAktar");
    if (!proc)
        throw Exception(QStringLiteral("Vonkale.DLL içinde GridAktar fonksiyonu bulanamadı"));
    const TDLLContext context;
    CallSupportDLL(library.Handle(), [&] { return proc(context.Get(), static_cast<void*>(Grid), Kind); });
}

void SendToSmartGrid(QWidget* Grid)
{
    const auto proc = BusinessAreaProc<kvx_show_smart_grid_fn>("ShowSmartGrid");
    if (!proc)
        return;
    const TDLLContext context;
    CallBusinessArea([&] { return proc(context.Get(), static_cast<void*>(Grid)); });
}

void CallShowCAltkodRehber(const QString& Text, std::int16_t /*IgnoredModule*/)
{
    if (Text.size() > KVX_CALTKOD_TEXT_CAPACITY - 1)
        return;
    const auto proc = BusinessAreaProc<kvx_show_caltkod_rehber_fn>("ShowCAltkodRehber");
    if (!proc)
        return;
    std::array<kvx_char16, KVX_CALTKOD_TEXT_CAPACITY> buffer{};
    std::copy(Text.utf16(), Text.utf16() + Text.size(), buffer.begin());
    const TBasisClass* session = CurrentBasisClass();
    const std::int16_t module = session ? session->Kovara_Modul() : std::int16_t(-1);
    const TDLLContext context;
    CallBusinessArea([&] { return proc(context.Get(), module, buffer.data()); });
}

void CallShowF2Rehber(QString& Buffer)
{
    const auto proc = BusinessAreaProc<kvx_show_f2_rehber_fn>("ShowF2_Rehber");
    if (!proc)
        return;
    std::array<kvx_char16, KVX_F2_REHBER_CAPACITY> buffer{};
    const qsizetype n = std::min<qsizetype>(Buffer.size(), KVX_F2_REHBER_CAPACITY - 1);
    std::copy(Buffer.utf16(), Buffer.utf16() + n, buffer.begin());
    const TDLLContext context;
    CallBusinessArea([&] { return proc(buffer.data(), context.Get()); });
    buffer.back() = 0; // whatever the library wrote, the text ends inside the buffer
    Buffer = QString::fromUtf16(buffer.data());
}

void CallShowKarekodBarkod(QObject* Form)
{
    const auto proc = BusinessAreaProc<kvx_show_karekod_barkod_fn>("ShowKarekodBarkod");
    if (!proc)
        return;
    const TDLLContext context;
    CallBusinessArea([&] { return proc(context.Get(), static_cast<void*>(Form)); });
}

void InstallSiblingDllCallers()
{
    TFormHooks hooks = FormHooks();
    hooks.ShowCAltkodRehber = [](std::int16_t Module, const QString& Text) { CallShowCAltkodRehber(Text, Module); };
    hooks.ShowF2Rehber = [] {
        QString chosen;
        CallShowF2Rehber(chosen);
        return chosen;
    };
    SetFormHooks(std::move(hooks));
}

} // namespace kvx
