#include "core/kovara_warning.h"
#include "core/support_dll_slots.h"
#include "platform/rtl_exceptions.h"
#include "support_dll_test_env.h"

#include "common/thrown_message.h"

#include "platform/gui_hooks.h"

#include <dlfcn.h>

#include <memory>
#include <stdexcept>

using namespace kvx;
using namespace kvx::test;

namespace {

class SupportDllSlots : public ::testing::Test {
protected:
    void TearDown() override { UnloadAllSupportDlls(); }

    TInstallation inst;
};

} // namespace

TEST_F(SupportDllSlots, UnloadableFileRaisesTheWarningAndTheSlotIsTriedAgainLater)
{
    // Nothing has been put at this path yet, so the first lookup has to fail. The blank at the end
    // of the expected message is part of the text.
    const QString path = inst.Ortak() + QStringLiteral("ZuvosDLL.DLL");
    const auto w = kvxtest::Raised<EKovaraWarning>([&] { GetDLLProc(gdUserInterfaceDLL, path, "ShowKvxMesaj"); });
    EXPECT_EQ(w->Message(), path + QStringLiteral(" dosyası okunamadı "));
    EXPECT_EQ(GenelDLLHandle(gdUserInterfaceDLL), nullptr);

    // A file that is not a library fails the same way.
    QFile junk(path);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    EXPECT_THROW(GetDLLProc(gdUserInterfaceDLL, path, "ShowKvxMesaj"), EKovaraWarning);
    // Put removes a file of exactly the target name. On a case-sensitive file system the junk
    // would therefore stay beside zuvosdll.dll, and the next lookup could find the wrong file.
    QFile::remove(path);

    // Found without regard to case once it is there.
    inst.Put(UiDllFile(), inst.Ortak(), QStringLiteral("zuvosdll.dll"));
    EXPECT_NE(GetDLLProc(gdUserInterfaceDLL, path, "ShowKvxMesaj"), nullptr);
    // A missing entry point in a loaded library gives nullptr, whereas slot number 20 raises an
    // Exception even though the path can be loaded.
    EXPECT_EQ(GetDLLProc(gdUserInterfaceDLL, path, "NoSuchEntryPoint"), nullptr);
    EXPECT_THROW(GetDLLProc(20, path, "ShowKvxMesaj"), Exception);
}

TEST_F(SupportDllSlots, TheFirstCallerOfASlotDecidesItsFile)
{
    const QString ui = inst.Put(UiDllFile(), inst.Ortak(), QStringLiteral("ZuvosDLL.DLL"));
    const QString plain = inst.Put(PlainDllFile(), inst.Ortak(), QStringLiteral("Other.DLL"));
    ASSERT_NE(GetDLLProc(gdUserInterfaceDLL, ui, "ShowKvxMesaj"), nullptr);
    // The slot already holds the first library, so the second path is ignored: a name of the first
    // one is found and KvxStandInEcho is not.
    EXPECT_NE(GetDLLProc(gdUserInterfaceDLL, plain, "ShowKvxMesaj"), nullptr);
    EXPECT_EQ(GetDLLProc(gdUserInterfaceDLL, plain, "KvxStandInEcho"), nullptr);
    EXPECT_EQ(ModuleFileName(GenelDLLHandle(gdUserInterfaceDLL)), ui);
}

TEST_F(SupportDllSlots, TheCurrentGeneralSlotIsAnsweredByTheRunningModule)
{
    const QString ui = inst.Put(UiDllFile(), inst.Ortak(), QStringLiteral("ZuvosDLL.DLL"));
    // This file is never created, so a lookup that succeeds with its path must have been answered
    // without loading it.
    const QString missing = inst.Ortak() + QStringLiteral("Missing.DLL");

    EXPECT_EQ(CurrentGenelDLL(), gdRunningModule);
    EXPECT_EQ(GetDLLProc(gdRunningModule, missing, "SetCurrentGenelDLL"), reinterpret_cast<void*>(&SetCurrentGenelDLL));

    // Moves the special role from slot 17 to gdLookupDLL. The ui file exists and exports
    // ShowKvxMesaj, yet the lookup gives nullptr because the path is not used for the current
    // slot. The setting outlives the test; UnloadAllSupportDlls puts gdRunningModule back.
    SetCurrentGenelDLL(gdLookupDLL);
    EXPECT_EQ(GetDLLProc(gdLookupDLL, ui, "ShowKvxMesaj"), nullptr) << "looked up in the running module";
    EXPECT_EQ(GetDLLProc(gdLookupDLL, missing, "IsKovaraAppRTL"), reinterpret_cast<void*>(&IsKovaraAppRTL));
    // Slot 17 is now an ordinary slot.
    EXPECT_NE(GetDLLProc(gdRunningModule, ui, "ShowKvxMesaj"), nullptr);
    EXPECT_EQ(ModuleFileName(GenelDLLHandle(gdRunningModule)), ui);
}

// A free function, so that its address can also serve dladdr below as a piece of code inside the
// test program. It expects left-to-right on entry and restores it, since the direction belongs to
// the whole application.
static void ExpectRtlExportFollowsTheApplication()
{
    EXPECT_EQ(IsKovaraAppRTL(), 0);
    SetApplicationRightToLeft(true);
    EXPECT_NE(IsKovaraAppRTL(), 0);
    SetApplicationRightToLeft(false);
}

TEST_F(SupportDllSlots, ExportsForTheLauncher)
{
    ExpectRtlExportFollowsTheApplication();

    // The launcher's side of the identification rule: the address at which
    // the running module (here the test program, which holds this code) is
    // loaded.
    Dl_info info{};
    // dladdr reports failure with 0, and info.dli_fbase may be read only after it succeeded.
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(&ExpectRtlExportFollowsTheApplication), &info), 0);
    // The address travels as a double, which holds whole numbers up to 2^53 exactly, so a load
    // address below that compares without rounding.
    EXPECT_EQ(GetCallerIndetifier(), static_cast<double>(reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
    EXPECT_NE(GetCallerIndetifier(), 0.0);
}

TEST_F(SupportDllSlots, ALibraryThatRefusesStaysInItsSlotAndTheTraceSaysSo)
{
    const QString message = inst.Put(MessageDllFile(), inst.Ortak(), QStringLiteral("Yermali.DLL"));
    const QString ui = inst.Put(UiDllFile(), inst.Ortak(), QStringLiteral("ZuvosDLL.DLL"));
    // The results are dropped because these lookups serve to load the two libraries into their
    // slots.
    GetDLLProc(gdMessageDLL, message, "GetMessage");
    GetDLLProc(gdUserInterfaceDLL, ui, "ShowKvxMesaj");
    void* refusing = GenelDLLHandle(gdMessageDLL);
    SetCanUnload(refusing, false);

    TTraceCapture trace;
    // One refusal makes the total result false but does not stop the run: slot 2 is still emptied
    // after slot 0 has refused.
    EXPECT_FALSE(UnloadAllGenelDLLs());
    EXPECT_EQ(GenelDLLHandle(gdMessageDLL), refusing);
    EXPECT_EQ(GenelDLLHandle(gdUserInterfaceDLL), nullptr);
    // The number after GenelDLL is the slot and the last one is that slot's own result: slot 0
    // gives 0 and slot 2 gives 1. Slot 1 is empty and leaves no line.
    EXPECT_EQ(trace.Lines(QStringLiteral("GenelDLL")),
              QStringList({QStringLiteral("GenelDLL : Kapaniyor..") + message, QStringLiteral("GenelDLL 0 : Kapandi 0"),
                           QStringLiteral("GenelDLL : Kapaniyor..") + ui, QStringLiteral("GenelDLL 2 : Kapandi 1")}));
    // The library was told the unloading thread's context before it was asked.
    EXPECT_EQ(RecordedCalls(refusing),
              QStringList({QStringLiteral("SeIDataGlobal ctx=1 main=1"), QStringLiteral("KovaraDLLCanUnLoad 0")}));

    // Once the library agrees, the slot that kept its handle can be emptied on its own, and a
    // further full run over empty slots reports success.
    SetCanUnload(refusing, true);
    EXPECT_TRUE(UnloadGenelDLLSlot(gdMessageDLL));
    EXPECT_EQ(GenelDLLHandle(gdMessageDLL), nullptr);
    EXPECT_TRUE(UnloadAllGenelDLLs()) << "unloading twice is harmless";
}

TEST_F(SupportDllSlots, AfterTheFirstRefusingLanguageLibraryEveryLaterLineSaysZero)
{
    // Three copies under different names load as three modules with separate state, so the refusal
    // set below touches just Dil7.DLL.
    void* freed = LoadDLL(inst.Put(MessageDllFile(), inst.Ortak(), QStringLiteral("Dil3.DLL")));
    void* refusing = LoadDLL(inst.Put(MessageDllFile(), inst.Ortak(), QStringLiteral("Dil7.DLL")));
    void* freedLater = LoadDLL(inst.Put(MessageDllFile(), inst.Ortak(), QStringLiteral("Dil9.DLL")));
    ASSERT_TRUE(freed && refusing && freedLater);
    SetCanUnload(refusing, false);
    {
        // The cells are reached directly, so the table lock is held for the writes. The inner
        // scope releases it before UnloadDilDLLs runs.
        std::lock_guard lock(DLLTableLock());
        DilDLLCell(3) = freed;
        DilDLLCell(7) = refusing;
        DilDLLCell(9) = freedLater;
    }

    TTraceCapture trace;
    EXPECT_FALSE(UnloadDilDLLs());
    // The last number is the result so far, not that of the cell. Cell 9 is freed, as the check
    // below shows, but its line says 0 because cell 7 refused before it. The general slots report
    // each slot by itself.
    EXPECT_EQ(trace.Lines(QStringLiteral("DilDLL")),
              QStringList({QStringLiteral("DilDLL 3 : Kapandi 1"), QStringLiteral("DilDLL 7 : Kapandi 0"),
                           QStringLiteral("DilDLL 9 : Kapandi 0")}));
    std::lock_guard lock(DLLTableLock());
    EXPECT_EQ(DilDLLCell(3), nullptr);
    EXPECT_EQ(DilDLLCell(7), refusing);
    EXPECT_EQ(DilDLLCell(9), nullptr);
    EXPECT_THROW(DilDLLCell(95), EListError);
}

TEST_F(SupportDllSlots, ExceptionsOutOfALibraryNameItUnlessSilent)
{
    const QString ui = inst.Put(UiDllFile(), inst.Ortak(), QStringLiteral("ZuvosDLL.DLL"));
    GetDLLProc(gdUserInterfaceDLL, ui, "ShowKvxMesaj");
    void* handle = GenelDLLHandle(gdUserInterfaceDLL);
    const QString nameLine = QStringLiteral("\r\nDLLName=") + ui;

    // A warning keeps its class and a help context of 0, and gains just the line with the
    // library's path.
    const auto warning =
        kvxtest::Raised<Exception>([&] { RaiseDLLException(EKovaraWarning(QStringLiteral("Kayıt kilitli")), handle); });
    EXPECT_EQ(warning->ClassName(), QStringLiteral("EKovaraWarning"));
    EXPECT_EQ(warning->Message(), QStringLiteral("Kayıt kilitli") + nameLine);
    EXPECT_EQ(warning->HelpContext(), 0);
    EXPECT_THROW(RaiseDLLException(EAbort(), handle), EAbort);
    // Held by pointer to keep the real class: the EConvertError must come out as a plain
    // Exception, with its help context 7 replaced by the one derived from the library's handle.
    const std::shared_ptr<Exception> others[] = {std::make_shared<Exception>(QStringLiteral("Bozuk")),
                                                 std::make_shared<EConvertError>(QStringLiteral("Bozuk"), 7)};
    for (const auto& original : others) {
        SCOPED_TRACE(original->ClassName().toStdString());
        const auto e = kvxtest::Raised<Exception>([&] { RaiseDLLException(*original, handle); });
        EXPECT_EQ(e->ClassName(), QStringLiteral("Exception"));
        EXPECT_EQ(e->Message(), QStringLiteral("Bozuk") + nameLine);
        EXPECT_EQ(e->HelpContext(), DLLHelpContext(handle));
        EXPECT_NE(e->HelpContext(), 0);
    }
    // A descendant of the warning is not a warning to the caller.
    KVX_DECLARE_EXCEPTION(EOwnWarning, EKovaraWarning)
    EXPECT_EQ(kvxtest::Raised<Exception>([&] { RaiseDLLException(EOwnWarning(QStringLiteral("x")), handle); })->ClassName(),
              QStringLiteral("Exception"));
}

TEST_F(SupportDllSlots, AStatusFailureBecomesTheExceptionTheLibraryMeant)
{
    const QString plain = inst.Put(PlainDllFile(), inst.Ortak(), QStringLiteral("KvxStandIn.dll"));
    // Loads the library into its slot, which gives the handle that the calls below need.
    GetDLLProc(gdScriptDLL, plain, "KvxStandInFail");
    void* handle = GenelDLLHandle(gdScriptDLL);
    using FailFn = kvx_status (*)(kvx_status, kvx_text);
    const auto fail = reinterpret_cast<FailFn>(ResolveInModule(handle, "KvxStandInFail"));
    ASSERT_NE(fail, nullptr);
    auto call = [&](kvx_status status, const QString& text) {
        CallSupportDLL(handle, [&] { return fail(status, Utf16Arg(text)); });
    };

    // A truncated text is a success status and must not raise.
    EXPECT_NO_THROW(call(KVX_S_TRUNCATED, QString()));
    try {
        call(KVX_E_WARNING, QStringLiteral("Dönem kapalı"));
        ADD_FAILURE();
    } catch (const EKovaraWarning& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Dönem kapalı\r\nDLLName=") + plain);
    }
    EXPECT_THROW(call(KVX_E_ABORT, QString()), EAbort);
    // The handler for Exception would accept a descendant too, so the class name is checked to
    // prove that a general failure arrives as the base class.
    try {
        call(KVX_E_FAIL, QStringLiteral("Çöktü"));
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.ClassName(), QStringLiteral("Exception"));
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Çöktü\r\nDLLName=")));
    }
    // An exception thrown across the boundary against the rules is handled the same way.
    const auto boom =
        kvxtest::Raised<Exception>([&] { CallSupportDLL(handle, []() -> kvx_status { throw std::runtime_error("boom"); }); });
    EXPECT_EQ(boom->Message(), QStringLiteral("boom\r\nDLLName=") + plain);
    EXPECT_NE(boom->HelpContext(), 0);
}
