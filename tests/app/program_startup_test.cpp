// What the program's start-up connects: observed inside a real run of the
// program's entry on an embedded company, not through hooks of the test.
#include "route_test_env.h"

#include "app/program_main.h"
#include "app/program_startup.h"
#include "core/custom_prm.h"
#include "core/message_texts.h"
#include "core/sql_dialect.h"
#include "database/db_texts.h"
#include "database/query_cache.h"
#include "database/routine_data_access.h"
#include "database/xquery.h"
#include "platform/automation.h"

#include <QPointer>

#include <exception>

using namespace kvx;

namespace {

// The machine settings of an installation: its root folder, the database
// type of the main product line and the embedded data folder.
class InstalledSettings {
public:
    InstalledSettings(const QString& root, const QString& dataDir)
    {
        TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite);
        EXPECT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Kovara\\9.0"), true));
        reg.WriteString(QStringLiteral("KokDizin"), root);
        reg.CloseKey();
        EXPECT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Kovara\\9.0\\Murvex"), true));
        reg.WriteString(QStringLiteral("VeriTabaniTipi"), QStringLiteral("MSSQL"));
        UnloadGenelDLLSlot(gdConnectionSettingsDLL);
        test::ClearDbxcSettings();
        test::SetDbxcSetting(QStringLiteral("VeriDizini"), dataDir);
    }
    ~InstalledSettings()
    {
        test::ClearDbxcSettings();
        TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite);
        reg.DeleteKey(QStringLiteral("\\Software\\Kovara\\9.0\\Murvex"));
        if (reg.OpenKey(QStringLiteral("\\Software\\Kovara\\9.0"), false))
            reg.DeleteValue(QStringLiteral("KokDizin"));
    }
};

// The text of a call, or the failure's message after "raised: ".
template <class F>
QString Outcome(F&& f)
{
    try {
        return f();
    } catch (const std::exception& e) {
        return QStringLiteral("raised: ") + ExceptionMessage(e);
    }
}

TEST(ProgramStartUp, TheRunHasProgramParametersTextsAndCaptionsFromTheDatabase)
{
    test::RouteInstallation install;
    QTemporaryDir data;
    const QString dataDir = data.path() + u'/';
    InstalledSettings settings(install.Root(), dataDir);
    CreateEmbeddedCompanyDatabase(dataDir, QStringLiteral("TESTCO"));
    {
        TDBConnection c(EmbeddedConnectionString(dataDir, QStringLiteral("TESTCO")));
        c.Open();
        // A parameter of the product line and company, a cell that refers to
        // a text, and a module whose caption is a text number.
        c.Execute(QStringLiteral("INSERT INTO KOVARA..PRGOZELPRM (PAKETNO, SIRKET_KODU, GRUPKOD, ANAHTAR, DEGER) "
                                 "VALUES (0, 'TESTCO', 'EFATURA', 'PASIFMUKELLEFGUNCELLE', '1')"));
        c.Execute(QStringLiteral("CREATE TABLE TXTREF (T VARCHAR(50))"));
        c.Execute(QStringLiteral("INSERT INTO TXTREF (T) VALUES ('__@@##__1893')"));
        c.Execute(QStringLiteral("INSERT INTO KOVARA..MODUL (MODUL_NO, MODUL_AD) VALUES (5, 5589)"));
    }
    ClearCaptionCache();

    // What the run sees, read while it runs (in place of the component route).
    bool reloaded = false;
    QString referenced, expectedText, caption, expectedCaption;
    QPointer<TXQuery> cached;
    bool cachedLoaded = false;
    TRouteRunner previous = SetRouteBRunnerForTests([&] {
        TBasisClass* session = CurrentBasisClass();
        ASSERT_NE(session, nullptr);
        ClearErrorInfo();
        OleCheck(session->PrgParam()->LoadPrgItems());
        reloaded = HasCustomPrgParam(QStringLiteral("EFATURA"), QStringLiteral("PASIFMUKELLEFGUNCELLE"));
        referenced = Outcome([] {
            TXQuery query;
            query.RecSQL(QStringLiteral("SELECT T FROM TXTREF"));
            return query.Field(0)->AsString();
        });
        expectedText = Outcome([] { return GetCurrentMessageText(1893); });
        caption = Outcome([] { return GetModulCaption(5); });
        expectedCaption = Outcome([] { return GetMessageText(5589, 0); });
        // A parameter table read through the process's query cache, which
        // the program's end empties while the session is still there.
        cached = GetCachedPrmQuery(TKvxModulPrm::PRM_GENEL, nullptr, false, -1);
        cachedLoaded = cached && cached->Active();
    });
    SetHeadless(true);
    const int code = RunProgramOnApplication({"SILENT", "TESTCO", "3"});
    ResetHeadless();
    SetRouteBRunnerForTests(std::move(previous));
    ClearCaptionCache();

    EXPECT_EQ(code, ecSuccess);
    EXPECT_TRUE(reloaded) << "the session's program parameters were not loaded from PRGOZELPRM";
    EXPECT_FALSE(expectedText.isEmpty() || expectedText.startsWith(QStringLiteral("raised: ")))
        << expectedText.toStdString();
    EXPECT_EQ(referenced, expectedText);
    EXPECT_FALSE(expectedCaption.isEmpty() || expectedCaption.startsWith(QStringLiteral("raised: ")))
        << expectedCaption.toStdString();
    EXPECT_EQ(caption, expectedCaption);
    EXPECT_TRUE(cachedLoaded) << "the general parameters were not read through the cache";
    EXPECT_TRUE(cached.isNull()) << "the cached parameter query outlived the program's end";
}

// After the run the layers are left as they were before it.
TEST(ProgramStartUp, TheEndOfTheProgramEmptiesTheSeamsAgain)
{
    InstallProgramServices();
    // The query object's writes ask the user's rights of the running program.
    const TPostRightProvider rights = SetPostRightProvider({});
    EXPECT_TRUE(rights.HasProgramRight && rights.ModulProgramNameStr && rights.ProgramDateLock
                && rights.DelegatedDateLock);
    SetPostRightProvider(rights);
    UninstallProgramServices();
    EXPECT_FALSE(SetPostRightProvider({}).HasProgramRight);
    EXPECT_FALSE(PrgItemsOpener());
    EXPECT_THROW(DBModuleText(1, 5), Exception);
}

} // namespace
