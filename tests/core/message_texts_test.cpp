/*
 * Checks how a message number becomes a text and how captions are built on top of that. A number
 * and module are resolved to a position in the module table, and the text then comes from the
 * message library in the installation or, if one is set, from a host's global object. Module and
 * program captions first run a query for a text number, look that text up and cache the result.
 * The thread's current session, the host global, the caption query, the cache and the loaded
 * libraries all outlive a single call, so the fixture resets them after each test.
 */
#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/thread_contexts.h"
#include "platform/rtl_exceptions.h"
#include "support_dll_test_env.h"

#include "common/sl_global_stub.h"

#include <thread>

using namespace kvx;
using namespace kvx::test;

namespace {

// A hosting application's global that answers texts itself.
struct THostTexts : TSLGlobalStub {
    // Gives 300 characters, more than the 255 a caller keeps, so that the cut is visible. Number
    // 13 stands for a host that fails.
    HRESULT GetMessageText(std::int32_t number, std::int32_t moduleNumber, QString* text) override
    {
        // Recorded before the failure check, so a refused request is listed too.
        Asked << QStringLiteral("%1/%2").arg(number).arg(moduleNumber);
        if (number == 13)
            return E_FAIL;
        *text = QString(300, QLatin1Char('h'));
        return S_OK;
    }
    QStringList Asked;
};

// Gives each test a session rooted in its own installation. The message library is not put there
// by default, because some tests need it absent or replaced.
class MessageTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        session->SetRootProgDir(inst.Root());
        // The spelling differs from the file that PutMessageDll writes. The warning for a missing
        // library uses this one, while errors from a loaded library show the name as it is on
        // disk.
        messageDll = inst.Ortak() + QStringLiteral("Yermali.DLL");
    }
    void TearDown() override
    {
        SetCurrentSLGlobal(nullptr);
        SetCaptionQuery(nullptr);
        ClearCaptionCache();
        session.reset();
        UnloadAllSupportDlls();
    }
    void PutMessageDll() { inst.Put(MessageDllFile(), inst.Ortak(), QStringLiteral("yermali.dll")); }
    // The calls are recorded by the library itself, and its handle exists only after a lookup has
    // loaded it; putting the file in place is not enough.
    QStringList Calls() { return RecordedCalls(GenelDLLHandle(gdMessageDLL)); }

    TInstallation inst;
    std::unique_ptr<TBasisClass> session;
    QString messageDll;
};

} // namespace

TEST_F(MessageTexts, ModuleAndNumberRules)
{
    PutMessageDll();
    // Module 255 is at position 23 of the module table, module 1 at 1, module 4 at 2.
    EXPECT_EQ(GetMessageText(-6834), QStringLiteral("T23/0/6834"));
    // Answers read "T", module position, language, number. The number -6834 is thus the same
    // request as 6834 in module 255.
    EXPECT_EQ(GetMessageText(6834, 255), QStringLiteral("T23/0/6834"));
    EXPECT_EQ(GetMessageText(-6834, 4), QStringLiteral("T23/0/6834")) << "a negative number ignores the module";
    // Module 48 is treated as module 1, so both calls give position 1.
    EXPECT_EQ(GetMessageText(10, 48), QStringLiteral("T1/0/10"));
    EXPECT_EQ(GetMessageText(10, 1), QStringLiteral("T1/0/10"));

    session->SetKovara_Modul(4);
    session->SetKovara_Dil(3);
    // With no module given, the session's own is used: module 4 is at position 2, and language 3
    // is the middle part.
    EXPECT_EQ(GetMessageText(7), QStringLiteral("T2/3/7"));
    EXPECT_EQ(GetCurrentMessageText(7), QStringLiteral("T2/3/7"));

    // The library got the thread's context and the module's language cell.
    EXPECT_EQ(Calls().last(), QStringLiteral("GetMessage 2 3 7 cell=1 ctx=1 main=1"));

    // -2147483648 has no positive counterpart in 32 bits, where the maximum is 2147483647, so
    // turning the sign raises instead of wrapping.
    EXPECT_THROW(GetMessageText(std::numeric_limits<std::int32_t>::min()), EIntOverflow);
    try {
        GetMessageText(5, 77);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("77 numaralı modul bulunamadı"));
    }
    EXPECT_THROW(GetMessageText(5, 70000), Exception);
}

// Module 77, which raises when the full library is present, passes here because the module is
// checked only when there is an entry point to call.
TEST_F(MessageTexts, LibraryWithoutTheEntryPointGivesEmptyTextsWithoutError)
{
    inst.Put(PlainDllFile(), inst.Ortak(), QStringLiteral("Yermali.DLL"));
    EXPECT_EQ(GetMessageText(6834, 1), QString());
    EXPECT_EQ(GetMessageText(6834, 77), QString()) << "nothing is called, so nothing is checked";
}

TEST_F(MessageTexts, MissingLibraryRaisesTheWarning)
{
    try {
        GetMessageText(1, 1);
        ADD_FAILURE();
    } catch (const EKovaraWarning& e) {
        EXPECT_EQ(e.Message(), messageDll + QStringLiteral(" dosyası okunamadı "));
    }
}

TEST_F(MessageTexts, FailuresInsideTheLibraryNameItAndReleaseTheLock)
{
    PutMessageDll();
    // This line is appended to the message of an exception raised inside the library.
    const QString nameLine = QStringLiteral("\r\nDLLName=") + inst.Ortak() + QStringLiteral("yermali.dll");
    try {
        GetMessageText(900001, 1);
        ADD_FAILURE();
    } catch (const EKovaraWarning& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Metin bulunamadı") + nameLine);
        EXPECT_EQ(e.HelpContext(), 0);
    }
    try {
        GetMessageText(900002, 1);
        ADD_FAILURE();
    } catch (const Exception& e) {
        // The handler also accepts derived classes, so the class name is compared to make sure
        // that this is not a warning. Unlike the warning above, it carries a help context.
        EXPECT_EQ(e.ClassName(), QStringLiteral("Exception"));
        EXPECT_EQ(e.Message(), QStringLiteral("Metin dosyası bozuk") + nameLine);
        EXPECT_NE(e.HelpContext(), 0);
    }
    EXPECT_THROW(GetMessageText(900003, 1), EAbort);

    bool lockFree = false;
    // The attempt must come from another thread: if this thread still held the lock, trying it
    // again here would not give a reliable answer.
    std::thread other([&] {
        std::unique_lock lock(DLLTableLock(), std::try_to_lock);
        lockFree = lock.owns_lock();
    });
    // Joining first makes the worker's write to lockFree visible to the check below.
    other.join();
    EXPECT_TRUE(lockFree);
}

TEST_F(MessageTexts, AHostAnswersTextsCutTo255)
{
    // The test keeps its own reference so that it can read Asked after the lookups.
    IPtr<THostTexts> host(new THostTexts);
    SetCurrentSLGlobal(ISLGlobalPtr(host.get()));
    EXPECT_EQ(GetMessageText(-6834), QString(255, QLatin1Char('h')));
    EXPECT_EQ(GetMessageText(12, 48), QString(255, QLatin1Char('h')));
    // The host receives the resolved request: -6834 arrives as 6834 in module 255, and module 48
    // arrives as 1.
    EXPECT_EQ(host->Asked, QStringList({QStringLiteral("6834/255"), QStringLiteral("12/1")}));
    EXPECT_THROW(GetMessageText(13, 1), EOleSysError);
    EXPECT_EQ(GenelDLLHandle(gdMessageDLL), nullptr) << "the message library is not needed";
}

TEST_F(MessageTexts, WithoutASessionOnTheThreadNothingIsLookedUp)
{
    // The library is in place, so the exception comes from the worker thread having no session;
    // the one made in SetUp belongs to the test's thread.
    PutMessageDll();
    std::thread worker([] { EXPECT_THROW(GetMessageText(1, 1), Exception); });
    worker.join();
}

TEST_F(MessageTexts, Captions)
{
    PutMessageDll();
    EXPECT_EQ(GetProductLineCaption(TKovaraProgram::kpSarnit), QStringLiteral("T23/0/84"));
    EXPECT_EQ(GetProductLineCaption(TKovaraProgram::kpYedek3), QStringLiteral("T23/0/199"));
    EXPECT_EQ(GetProductLineCaption(TKovaraProgram::kpKovara), QString());

    QList<QStringList> opened;
    QStringList columns;
    // Stands in for the database: 99 has no row, 98 has a value that is not a number, and anything
    // else gives text number 120. Only the first SQL line is examined, so the program query is
    // judged by its module number.
    SetCaptionQuery([&](const QStringList& sql, const QString& column) -> std::optional<QString> {
        opened << sql;
        columns << column;
        if (sql.first().endsWith(QLatin1String("= 99")))
            return std::nullopt;
        if (sql.first().endsWith(QLatin1String("= 98")))
            return QStringLiteral("FATURA");
        return QStringLiteral("120");
    });

    // The table holds the number of a text of module 0 (position 0).
    EXPECT_EQ(GetModulCaption(5), QStringLiteral("T0/0/120"));
    EXPECT_EQ(GetModulCaption(5), QStringLiteral("T0/0/120"));
    EXPECT_EQ(opened, QList<QStringList>({{QStringLiteral("select * from modul where modul_no = 5")}}))
        << "the second answer comes from the cache";
    EXPECT_EQ(GetProgramCaption(5, 7), QStringLiteral("T0/0/120"));
    EXPECT_EQ(opened.last(), QStringList({QStringLiteral("select * from program where modul_no = 5"),
                                          QStringLiteral(" and program_no = 7")}));
    EXPECT_EQ(columns, QStringList({QStringLiteral("modul_ad"), QStringLiteral("program_ad")}));

    // Without a row nothing is cached.
    EXPECT_EQ(GetModulCaption(99), QString());
    EXPECT_EQ(GetModulCaption(99), QString());
    // One query for module 5, one for the program and two for module 99 make four; the repeated
    // lookup of 99 had to ask again.
    EXPECT_EQ(opened.size(), 4);
    EXPECT_THROW(GetModulCaption(98), EConvertError);

    // Each product line reads its own tables and has its own cache entries.
    auto jelvora = TBasisClass::Create(TKovaraProgram::kpJelvora);
    jelvora->SetRootProgDir(inst.Root());
    // Module 5 is already cached for the first session's product line, yet a query runs here.
    // Creating jelvora also made it the thread's current session.
    EXPECT_EQ(GetModulCaption(5), QStringLiteral("T0/0/120"));
    EXPECT_EQ(opened.last(), QStringList({QStringLiteral("select * from JModul where modul_no = 5")}));
    GetProgramCaption(5, 7);
    EXPECT_EQ(opened.last().first(), QStringLiteral("select * from Jprogram where modul_no = 5"));
    jelvora.reset();
    // The current session has just been destroyed, so the fixture's one must be made current again
    // before the next lookup.
    SetCurrentBasisClass(session.get());

    SetCaptionQuery(nullptr);
    EXPECT_EQ(GetModulCaption(5), QStringLiteral("T0/0/120")) << "cached";
    // Module 5 can still be answered from the cache without a query, but module 6 was never looked
    // up and needs one.
    EXPECT_THROW(GetModulCaption(6), Exception) << "no query installed";
}
