#include "core/ui_dll_calls.h"

#include "core/basis_class.h"
#include "core/exception_engine.h"
#include "core/kovara_warning.h"
#include "core/support_dll_slots.h"
#include "core/thread_contexts.h"
#include "platform/gui_thread.h"
#include "platform/headless_mode.h"
#include "platform/message_box.h"
#include "platform/utf16_text.h"

#include <QFileInfo>

#include <mutex>

namespace kvx {

namespace {

constexpr int kTextCapacity = 4096;

std::mutex gHelpFileMutex;
QString gHelpFile;

TBasisClass& UiSession()
{
    TBasisClass* session = CurrentBasisClass();
    if (!session)
        throw Exception(QStringLiteral("No session object on this thread: the user-interface library cannot be found"));
    return *session;
}

template <typename Fn>
Fn UiEntry(const char* name)
{
    return GetDLLProcAs<Fn>(gdUserInterfaceDLL, GetZuvosDLLPath(), name);
}

TModuleHandle UiHandle() { return GenelDLLHandle(gdUserInterfaceDLL); }

// The box an unattended run logs instead: a question answers "no".
UINT HeadlessBoxFlags(int typeCode)
{
    switch (typeCode) {
    case mtQuestion: return MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
    case mtError: return MB_OK | MB_ICONERROR;
    case mtInformation:
    case mtInformation2: return MB_OK | MB_ICONINFORMATION;
    default: return MB_OK;
    }
}

// The family's database-update program unloads the library after every box.
bool IsDatabaseUpdateProgram()
{
    const QString path = GetThisModuleFileName();
    return path.contains(QLatin1String("Tolvedra.exe")) || QFileInfo(path).fileName() == QLatin1String("Tolvedra");
}

// Runs a call that shows something on the GUI thread. False when the GUI
// thread no longer dispatches (the application is going away).
bool RunDialog(const std::function<void()>& call) { return RunOnGuiThread(call); }

// A dialog call with the thread's context and form: nothing when missing.
void CallFormEntry(const char* name, const IKovaraDataBridgePtr& form)
{
    if (IsHeadless())
        return;
    const auto entry = UiEntry<kvx_context_form_fn>(name);
    if (!entry)
        return;
    const TModuleHandle handle = UiHandle();
    const TDLLContext context;
    RunDialog([&] {
        CallSupportDLL(handle, [&] { return entry(context.Get(), static_cast<kvx_form>(form.get())); });
    });
}

// The library's way to record the request the user made in its dialog.
kvx_status WriteRightRequest(kvx_data_global, int32_t ModuleNo, int16_t ProgramNo, kvx_text Note, kvx_char16* Error,
                             int32_t ErrorCapacity) noexcept
{
    try {
        try {
            RecordRightRequest(static_cast<std::int16_t>(ModuleNo), ProgramNo, FromUtf16(Note));
            return KVX_S_OK;
        } catch (const std::exception& e) {
            CopyToUtf16Buffer(ExceptionMessage(e), Error, ErrorCapacity);
            return KVX_E_FAIL;
        }
    } catch (...) {
        return KVX_E_UNEXPECTED;
    }
}

} // namespace

QString GetZuvosDLLPath() { return UiSession().Ortak64ProgDir() + QStringLiteral(KVX_UI_DLL_NAME); }

QString GetSarnitDBDLLPath() { return UiSession().RootProgDir() + QStringLiteral("TEMELSET/sarnitdb.DLL"); }

QString ApplicationHelpFile()
{
    std::lock_guard lock(gHelpFileMutex);
    return gHelpFile;
}

void SetApplicationHelpFile(const QString& HelpFile)
{
    std::lock_guard lock(gHelpFileMutex);
    gHelpFile = HelpFile;
}

int ShowMesaj(const QString& Text, int TypeCode, const QString& HelpFile)
{
    return CallShowMesaj(TypeCode == mtCallerHelpFile ? HelpFile : ApplicationHelpFile(), Text, TypeCode);
}

int CallShowMesaj(const QString& HelpFile, const QString& Text, int TypeCode)
{
    if (IsHeadless())
        return MessageBox(Text, QString(), HeadlessBoxFlags(TypeCode));
    const auto show = UiEntry<kvx_show_mesaj_fn>(KVX_SHOW_MESAJ_ENTRY);
    if (!show)
        return -1;
    const TModuleHandle handle = UiHandle();
    const TDLLContext context;
    std::int32_t button = -1;
    const bool shown = RunDialog([&] {
        CallSupportDLL(handle, [&] {
            return show(Utf16Arg(HelpFile), Utf16Arg(Text), TypeCode, context.Get(), &button);
        });
    });
    if (!shown)
        return MessageBox(Text, QString(), HeadlessBoxFlags(TypeCode));
    if (IsDatabaseUpdateProgram())
        UnloadGenelDLLSlot(gdUserInterfaceDLL);
    return button;
}

void CallEntegreTarihi()
{
    if (IsHeadless())
        return;
    const auto entry = UiEntry<kvx_context_fn>(KVX_ENTEGRE_TARIHI_ENTRY);
    if (!entry)
        return;
    const TModuleHandle handle = UiHandle();
    const TDLLContext context;
    RunDialog([&] { CallSupportDLL(handle, [&] { return entry(context.Get()); }); });
}

void CallSelectGridComponent(const IKovaraDataBridgePtr& Form)
{
    CallFormEntry(KVX_SELECT_GRID_COMPONENT_ENTRY, Form);
}

void ApplyThemeSettings(const IKovaraDataBridgePtr& Form) { CallFormEntry(KVX_THEME_SETTINGS_ENTRY, Form); }

void CallTriggerSpeedButton(const IKovaraDataBridgePtr& Form)
{
    CallFormEntry(KVX_TRIGGER_SPEED_BUTTON_ENTRY, Form);
}

void ProxyShowKovaraHelp(const kvx_help_info& HelpInfo, QObject* Form, std::int32_t ModuleNo,
                         std::int32_t ProgramNo)
{
    if (IsHeadless())
        return;
    const auto entry = UiEntry<kvx_show_help_fn>(KVX_SHOW_HELP_ENTRY);
    if (!entry)
        RaiseWarning(QStringLiteral("ZuvosDLL.DLL dosyasından yardım sistemi fonksiyonu alınamadı"));
    const TModuleHandle handle = UiHandle();
    const TDLLContext context;
    RunDialog([&] {
        CallSupportDLL(handle, [&] {
            return entry(context.Get(), &HelpInfo, static_cast<kvx_form>(Form), ModuleNo, ProgramNo);
        });
    });
}

TDateTime CallStrFarsiToDate(const QString& FarsiDate)
{
    const auto entry = UiEntry<kvx_farsi_to_date_fn>(KVX_FARSI_TO_DATE_ENTRY);
    if (!entry)
        RaiseWarning(QStringLiteral("Geçersiz ") + GetZuvosDLLPath() + QStringLiteral(" uygulaması"));
    const TDLLContext context;
    double date = 0.0;
    CallSupportDLL(UiHandle(), [&] { return entry(context.Get(), Utf16Arg(FarsiDate), &date); });
    return TDateTime(date);
}

QString CallStrDateToStrFarsi(const QString& NormalDate)
{
    const auto entry = UiEntry<kvx_date_to_farsi_fn>(KVX_DATE_TO_FARSI_ENTRY);
    if (!entry)
        return NormalDate;
    const TDLLContext context;
    Utf16Buffer farsi(256);
    CallSupportDLL(UiHandle(),
                   [&] { return entry(context.Get(), Utf16Arg(NormalDate), farsi.Data(), farsi.Capacity()); });
    return farsi.Text();
}

void CallShowKovaraException(QObject* Form, QObject* Sender, const Exception& E)
{
    if (IsHeadless()) {
        WriteHeadlessLog(E.ClassName() + QStringLiteral(": ") + E.Message());
        return;
    }
    const auto entry = UiEntry<kvx_show_exception_fn>(KVX_SHOW_EXCEPTION_ENTRY);
    if (!entry)
        return;
    const TModuleHandle handle = UiHandle();
    const TDLLContext context;
    const QString className = E.ClassName();
    const QString message = E.Message();
    RunDialog([&] {
        CallSupportDLL(handle, [&] {
            return entry(context.Get(), static_cast<kvx_form>(Form), static_cast<void*>(Sender),
                         Utf16Arg(className), Utf16Arg(message), E.HelpContext());
        });
    });
}

void ShowKayitDetay(const QString& Details)
{
    if (IsHeadless())
        return;
    const auto entry = UiEntry<kvx_text_fn>(KVX_RECORD_DETAIL_ENTRY);
    if (!entry)
        return;
    const TModuleHandle handle = UiHandle();
    const TDLLContext context;
    RunDialog([&] { CallSupportDLL(handle, [&] { return entry(context.Get(), Utf16Arg(Details)); }); });
}

bool GetForeignDescription(void* Connection, const QString& ErrorMessage, QString& Description,
                           std::int32_t& Kind)
{
    const auto entry = UiEntry<kvx_foreign_description_fn>(KVX_FOREIGN_DESCRIPTION_ENTRY);
    if (!entry)
        return false;
    const TDLLContext context;
    Utf16Buffer description(kTextCapacity);
    CopyToUtf16Buffer(Description, description.Data(), description.Capacity());
    std::int32_t kind = Kind;
    kvx_bool result = 0;
    CallSupportDLL(UiHandle(), [&] {
        return entry(context.Get(), Connection, Utf16Arg(ErrorMessage), description.Data(), description.Capacity(),
                     &kind, &result);
    });
    Description = description.Text();
    Kind = kind;
    return result != 0;
}

bool CallShowRequestRight(std::int32_t ModuleNo, std::int16_t ProgramNo)
{
    if (IsHeadless())
        return false;
    const auto entry = UiEntry<kvx_request_right_fn>(KVX_REQUEST_RIGHT_ENTRY);
    if (!entry)
        return false;
    if (const auto setWriter = UiEntry<kvx_set_right_request_writer_fn>(KVX_SET_RIGHT_REQUEST_WRITER_ENTRY))
        CallSupportDLL(UiHandle(), [&] { return setWriter(&WriteRightRequest); });
    const TModuleHandle handle = UiHandle();
    const TDLLContext context;
    kvx_bool result = 0;
    RunDialog([&] { CallSupportDLL(handle, [&] { return entry(context.Get(), ModuleNo, ProgramNo, &result); }); });
    return result != 0;
}

} // namespace kvx
