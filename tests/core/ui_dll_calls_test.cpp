/*
 * Checks the calls that go out to the user interface library, such as message boxes, help, date
 * conversion and rights requests. The fixture sets up an installation folder and a session rooted
 * in it; each test then puts in a full library, one without the entry points, or none. The full
 * library records its calls, and tests compare that record with what they asked for. Covered are
 * the arguments passed, the fallback when something is absent, the way exceptions come back, the
 * move to the GUI thread and the unattended mode, which must not touch the library.
 */
#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "platform/headless_mode.h"
#include "platform/rtl_exceptions.h"
#include "support_dll_test_env.h"

#include <QApplication>
#include <QCoreApplication>

#include <atomic>
#include <thread>

using namespace kvx;
using namespace kvx::test;

namespace {

// A form bridge with no behaviour of its own, used to see that a form reaches the library.
struct TFormBridge : TInterfacedObject, virtual IKovaraDataBridge {
protected:
    // The cast matters: the interface is a separate base, so its address may differ from that of
    // the object. Other ids go on to the base class.
    void* GetInterface(const QUuid& iid) override
    {
        if (iid == IKovaraDataBridge::IID())
            return static_cast<IKovaraDataBridge*>(this);
        return TInterfacedObject::GetInterface(iid);
    }
};

class UiDllCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Unattended mode would log the boxes instead of calling the library, so it is switched
        // off explicitly.
        SetHeadless(false);
        session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        session->SetRootProgDir(inst.Root());
        // The path as the program spells it in its messages. It is set even when no library has
        // been put there.
        uiDll = inst.Ortak() + QStringLiteral("ZuvosDLL.DLL");
    }
    void TearDown() override
    {
        ResetHeadless();
        // The help file is an application-wide setting; a leftover would appear in the calls that
        // expect an empty help entry.
        SetApplicationHelpFile(QString());
        session.reset();
        UnloadAllSupportDlls();
    }
    // Stored under a different letter case than uiDll, so loading it also shows that the file is
    // found regardless of case. Returns the path of the stored file, which the error texts are
    // compared with.
    QString PutUiDll() { return inst.Put(UiDllFile(), inst.Ortak(), QStringLiteral("zuvosDLL.dll")); }
    // Reads the record from the library that is loaded at the time, so it is called after the
    // calls under test.
    QStringList Calls() { return RecordedCalls(GenelDLLHandle(gdUserInterfaceDLL)); }

    TInstallation inst;
    std::unique_ptr<TBasisClass> session;
    QString uiDll;
};

} // namespace

TEST_F(UiDllCalls, WithoutTheLibraryEveryBoxRaisesTheWarning)
{
    for (int type : {mtQuestion, mtError, mtInformation}) {
        try {
            ShowMesaj(QStringLiteral("Kaydedilsin mi?"), type);
            ADD_FAILURE();
        } catch (const EKovaraWarning& e) {
            // The blank at the end belongs to the message.
            EXPECT_EQ(e.Message(), uiDll + QStringLiteral(" dosyası okunamadı "));
        }
    }
    // The path is worked out from the root directory and does not depend on the file being there.
    EXPECT_EQ(GetSarnitDBDLLPath(), inst.Root() + QStringLiteral("TEMELSET/sarnitdb.DLL"));
}

TEST_F(UiDllCalls, MissingEntryPoints)
{
    // This library loads but offers none of the expected functions, a different case from a
    // missing file.
    inst.Put(PlainDllFile(), inst.Ortak(), QStringLiteral("ZuvosDLL.DLL"));
    // The box answers -1, so a caller testing for yes does not go ahead with a deletion nobody
    // confirmed.
    EXPECT_EQ(ShowMesaj(QStringLiteral("Silinsin mi?"), mtQuestion), -1) << "not yes";
    EXPECT_EQ(CallStrDateToStrFarsi(QStringLiteral("01.02.2024")), QStringLiteral("01.02.2024"));
    QString description = QStringLiteral("önceki");
    std::int32_t kind = 2;
    // Without the function the result is false and both in-out arguments keep their values.
    EXPECT_FALSE(GetForeignDescription(nullptr, QStringLiteral("ORA-00001"), description, kind));
    EXPECT_EQ(description, QStringLiteral("önceki"));
    EXPECT_EQ(kind, 2);
    EXPECT_FALSE(CallShowRequestRight(5, 3));
    EXPECT_NO_THROW(CallEntegreTarihi());
    EXPECT_NO_THROW(ApplyThemeSettings(nullptr));
    EXPECT_NO_THROW(CallSelectGridComponent(nullptr));
    EXPECT_NO_THROW(CallTriggerSpeedButton(nullptr));
    EXPECT_NO_THROW(ShowKayitDetay(QStringLiteral("x")));
    EXPECT_NO_THROW(CallShowKovaraException(nullptr, nullptr, Exception(QStringLiteral("x"))));
    try {
        // A date has no neutral fallback, so this conversion raises, while the opposite direction
        // above returns its text unchanged.
        CallStrFarsiToDate(QStringLiteral("1402/11/12"));
        ADD_FAILURE();
    } catch (const EKovaraWarning& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Geçersiz ") + uiDll + QStringLiteral(" uygulaması"));
    }
    try {
        // Help raises as well, with its own message that names the library without its path.
        ProxyShowKovaraHelp(kvx_help_info{}, nullptr, -1, -1);
        ADD_FAILURE();
    } catch (const EKovaraWarning& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("ZuvosDLL.DLL dosyasından yardım sistemi fonksiyonu alınamadı"));
    }
}

TEST_F(UiDllCalls, TheBoxGetsTheCallersHelpFileOnlyWithType100)
{
    PutUiDll();
    SetApplicationHelpFile(QStringLiteral("/opt/kovara/Yardim/genel.chm"));
    // The question brings its own help file, but the record below shows the application's: the
    // caller's file counts for type 100 alone.
    EXPECT_EQ(ShowMesaj(QStringLiteral("Devam edilsin mi?"), mtQuestion, QStringLiteral("ozel.chm")), mrYes);
    EXPECT_EQ(ShowMesaj(QStringLiteral("Bilgi"), mtCallerHelpFile, QStringLiteral("ozel.chm")), 1);
    EXPECT_EQ(ShowMesaj(QStringLiteral("Hata"), mtError), 1);
    EXPECT_EQ(Calls(), QStringList({
        QStringLiteral("ShowKvxMesaj help=/opt/kovara/Yardim/genel.chm text=Devam edilsin mi? type=1 ctx=1 main=1"),
        QStringLiteral("ShowKvxMesaj help=ozel.chm text=Bilgi type=100 ctx=1 main=1"),
        QStringLiteral("ShowKvxMesaj help=/opt/kovara/Yardim/genel.chm text=Hata type=2 ctx=1 main=1"),
    }));
}

TEST_F(UiDllCalls, ABoxAskedForOnAWorkerThreadIsShownOnTheGuiThread)
{
    PutUiDll();
    // Atomic because it is polled from the GUI thread while the worker runs. The plain variables
    // answer and failure are read after the join.
    std::atomic<bool> done{false};
    int answer = 0;
    QString failure;
    TBasisClass* s = session.get();
    std::thread worker([&] {
        // The current session is kept per thread, so the worker must set it for itself.
        SetCurrentBasisClass(s);
        try {
            answer = ShowMesaj(QStringLiteral("İşçiden soru"), mtQuestion);
        } catch (const Exception& e) {
            // An exception leaving a std::thread function would end the whole program, so it is
            // kept as text and checked later.
            failure = e.Message();
        }
        SetCurrentBasisClass(nullptr);
        done = true;
    });
    // The worker waits for its answer while this thread shows the box, so events must be processed
    // here. Joining straight away would leave both threads waiting for each other.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(answer, mrYes);
    EXPECT_EQ(Calls(), QStringList({QStringLiteral(
                           "ShowKvxMesaj help= text=İşçiden soru type=1 ctx=1 main=1")}));
}

TEST_F(UiDllCalls, FailuresInsideTheLibraryComeBackNamingIt)
{
    const QString loaded = PutUiDll();
    try {
        // The prefix makes the test library throw. The warning keeps its class on the way back and
        // gains a second line with the path of the library.
        ShowMesaj(QStringLiteral("!warning:Kayıt kilitli"), mtError);
        ADD_FAILURE();
    } catch (const EKovaraWarning& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Kayıt kilitli\r\nDLLName=") + loaded);
    }
    try {
        CallStrFarsiToDate(QStringLiteral("!error:Tarih hatalı"));
        ADD_FAILURE();
    } catch (const Exception& e) {
        // A general error arrives as a plain Exception, with the same added line and a help
        // context that is not 0.
        EXPECT_EQ(e.ClassName(), QStringLiteral("Exception"));
        EXPECT_EQ(e.Message(), QStringLiteral("Tarih hatalı\r\nDLLName=") + loaded);
        EXPECT_NE(e.HelpContext(), 0);
    }
    // An abort stays an EAbort, so callers can still treat it as a silent cancel.
    EXPECT_THROW(ShowMesaj(QStringLiteral("!abort"), mtError), EAbort);
}

TEST_F(UiDllCalls, EachCallPassesItsArguments)
{
    PutUiDll();
    IPtr<TFormBridge> bridge(new TFormBridge);
    const IKovaraDataBridgePtr form(bridge.get());

    CallEntegreTarihi();
    CallSelectGridComponent(form);
    ApplyThemeSettings(nullptr);
    CallTriggerSpeedButton(form);
    kvx_help_info help{};
    help.size = sizeof help;
    help.context_id = 4711;
    QObject activeForm;
    ProxyShowKovaraHelp(help, &activeForm, 85, 1);
    EXPECT_EQ(CallStrFarsiToDate(QStringLiteral("1402/11/12")).Value(), 45000.5);
    EXPECT_EQ(CallStrDateToStrFarsi(QStringLiteral("01.02.2024")), QStringLiteral("F:01.02.2024"));
    CallShowKovaraException(nullptr, &activeForm, EConvertError(QStringLiteral("'x' geçersiz"), 12));
    ShowKayitDetay(QStringLiteral("KAYITYAPANKUL=ALI"));
    // Goes in and comes out: the record shows "eski" as input, and the answer wraps it as
    // desc(eski).
    QString description = QStringLiteral("eski");
    std::int32_t kind = 0;
    // Just an address to pass along; the record notes that a connection was set.
    int connection = 0;
    EXPECT_TRUE(GetForeignDescription(&connection, QStringLiteral("ORA-00001"), description, kind));
    EXPECT_EQ(description, QStringLiteral("desc(eski):ORA-00001"));
    EXPECT_EQ(kind, 3);
    EXPECT_TRUE(CallShowRequestRight(5, 3));
    // The refusal comes from the library itself, as the record holds both requests.
    EXPECT_FALSE(CallShowRequestRight(6, 3));

    // The list is compared whole, so order and number of the calls count as well as their
    // arguments.
    EXPECT_EQ(Calls(), QStringList({
        QStringLiteral("EntegreTarihi ctx=1 main=1"),
        QStringLiteral("SelectGridComponent form=set ctx=1 main=1"),
        QStringLiteral("SetKovaraThemeSettings form=null ctx=1 main=1"),
        QStringLiteral("TriggerSpeedButton form=set ctx=1 main=1"),
        QStringLiteral("ShowKovaraHelp context_id=4711 form=set module=85 program=1 ctx=1 main=1"),
        QStringLiteral("StrFarsiToDate 1402/11/12 ctx=1 main=1"),
        QStringLiteral("StrDateToStrFarsi 01.02.2024 ctx=1 main=1"),
        QStringLiteral("ShowKovaraException EConvertError 'x' geçersiz help=12 form=null sender=set ctx=1 main=1"),
        QStringLiteral("KayitDetayGoster KAYITYAPANKUL=ALI ctx=1 main=1"),
        QStringLiteral("ForeignDescription ORA-00001 in=eski kind=0 connection=set ctx=1 main=1"),
        QStringLiteral("ShowRequestRight module=5 program=3 ctx=1 main=1"),
        QStringLiteral("ShowRequestRight module=6 program=3 ctx=1 main=1"),
    }));
}

TEST_F(UiDllCalls, AnUnattendedRunNeverOpensAWindowOrABox)
{
    SetHeadless(true);
    QStringList logged;
    // Collects the log lines. The earlier sink is put back before the asserts at the end, since a
    // failing ASSERT leaves the test at once and the sink refers to a local list.
    const HeadlessLogSink previous = SetHeadlessLogSinkForTests([&](const QString& line) { logged << line; });
    const int windowsBefore = QApplication::topLevelWidgets().size();

    // No user-interface library at all: nothing fails for want of it.
    EXPECT_EQ(ShowMesaj(QStringLiteral("Güncelleme tamamlandı"), mtInformation2), 1);
    // An unattended question is answered with 7, logged as No, so nothing is deleted without a
    // person agreeing.
    EXPECT_EQ(ShowMesaj(QStringLiteral("Kayıtlar silinsin mi?"), mtQuestion), 7) << "unattended: no";
    CallShowKovaraException(nullptr, nullptr, EKovaraWarning(QStringLiteral("Efatura Cari Güncellemesi Yapılamadı! ")));
    EXPECT_FALSE(CallShowRequestRight(5, 3));
    EXPECT_NO_THROW(ShowKayitDetay(QStringLiteral("x")));
    EXPECT_NO_THROW(ProxyShowKovaraHelp(kvx_help_info{}, nullptr, -1, -1));
    EXPECT_NO_THROW(CallEntegreTarihi());

    // With the library present it is not even loaded.
    PutUiDll();
    EXPECT_EQ(ShowMesaj(QStringLiteral("Bilgi"), mtError), 1);
    ApplyThemeSettings(nullptr);
    // A null handle shows that neither the box nor the theme call loaded the library.
    EXPECT_EQ(GenelDLLHandle(gdUserInterfaceDLL), nullptr);

    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    SetHeadlessLogSinkForTests(previous);
    // Three boxes and one exception make four lines; the rights request, record details, help,
    // date and theme calls log nothing.
    ASSERT_EQ(logged.size(), 4);
    EXPECT_EQ(logged[0], QStringLiteral("Information: Güncelleme tamamlandı"));
    EXPECT_EQ(logged[1], QStringLiteral("Confirmation: Kayıtlar silinsin mi? -> No"));
    EXPECT_EQ(logged[2], QStringLiteral("EKovaraWarning: Efatura Cari Güncellemesi Yapılamadı! "));
    EXPECT_EQ(logged[3], QStringLiteral("Error: Bilgi"));
}
