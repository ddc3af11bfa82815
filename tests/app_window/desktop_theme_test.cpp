// The desktop look: where it comes from, what turns it off, and that a look
// registered already (by a launcher) is left alone.
#include "app_window/desktop_theme.h"

#include "common/sl_global_stub.h"
#include "controls/controls_install.h"
#include "controls/str_grid.h"
#include "controls/str_grid2.h"
#include "core/basis_class.h"
#include "core/command_switches.h"
#include "core/thread_contexts.h"
#include "forms/basis_kvx_form.h"
#include "forms/form_defaults.h"
#include "forms/form_hooks.h"
#include "platform/registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvx;

namespace {

const QString kFileSheet = QStringLiteral("/* style: Kovara_Red */\nQWidget#themeProbe { background-color: #a01010; }\n");

class DesktopThemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        FSession = TBasisClass::Create(TKovaraProgram::kpSarnit);
        FSession->SetRootProgDir(FRoot.path() + u'/');
        ASSERT_TRUE(QDir().mkpath(FRoot.filePath(QStringLiteral("Temalar/Desktop"))));
        StyleManager::Reset();
        ResetCommandLineParams();
    }
    void TearDown() override
    {
        StyleManager::Reset();
        ResetCommandLineParams();
        SetLibraryNotificationCallback(nullptr);
        FSession.reset();
        SetCurrentBasisClass(nullptr);
    }

    QString DesktopFile(const QString& name) const { return FRoot.filePath(QStringLiteral("Temalar/Desktop/") + name); }
    void WriteStyleFile(const QString& name = QStringLiteral("Kovara_RED.vsf"))
    {
        QFile f(DesktopFile(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kFileSheet.toUtf8());
    }
    // One of the two theme libraries the build makes for these tests.
    void InstallLibrary(const char* variant, const QString& name = QStringLiteral("KovaraStyle.DLL"))
    {
        const QString built = QStringLiteral(KVX_BINARY_DIR "/tests/fixtures/theme_library/%1/KovaraStyle.DLL")
                                  .arg(QString::fromLatin1(variant));
        ASSERT_TRUE(QFile::copy(built, DesktopFile(name))) << built.toStdString();
    }
    static QString ActiveSheet() { return qApp->styleSheet(); }

    QTemporaryDir FRoot;
    std::unique_ptr<TBasisClass> FSession;
};

TEST_F(DesktopThemeTest, TheStyleFileGivesTheLookWhenThereIsNoThemeLibrary)
{
    WriteStyleFile(QStringLiteral("kovara_red.VSF")); // letter case of the installed name aside
    ApplyDesktopTheme();
    EXPECT_EQ(StyleManager::ActiveStyleName(), QStringLiteral("Kovara_Red"));
    EXPECT_EQ(ActiveSheet(), kFileSheet);
}

TEST_F(DesktopThemeTest, TheThemeLibraryWinsOverTheStyleFile)
{
    WriteStyleFile();
    InstallLibrary("with_style");
    ApplyDesktopTheme();
    EXPECT_EQ(StyleManager::ActiveStyleName(), QStringLiteral("Kovara_Red"));
    EXPECT_TRUE(ActiveSheet().contains(QStringLiteral("#102030"))) << ActiveSheet().toStdString();
}

TEST_F(DesktopThemeTest, ALibraryWithoutTheChosenStyleChangesNothingAndTheFileIsNotTried)
{
    WriteStyleFile();
    InstallLibrary("other_style");
    ApplyDesktopTheme();
    EXPECT_FALSE(StyleManager::IsStyleRegistered(QStringLiteral("Kovara_Red")));
    EXPECT_TRUE(ActiveSheet().isEmpty());
}

TEST_F(DesktopThemeTest, NothingIsLoadedWithNoThemeOnTheCommandLine)
{
    WriteStyleFile();
    InstallLibrary("with_style");
    for (const char* sw : {"NOTHEME", "/notheme", "-NoTheme"}) {
        SetCommandLineParams({QStringLiteral("SILENT"), QString::fromLatin1(sw)});
        ApplyDesktopTheme();
        EXPECT_TRUE(StyleManager::StyleNames().isEmpty()) << sw;
        EXPECT_TRUE(ActiveSheet().isEmpty()) << sw;
    }
}

TEST_F(DesktopThemeTest, ALookRegisteredAlreadyUnderTheNameIsLeftAsItIs)
{
    WriteStyleFile();
    InstallLibrary("with_style");
    ASSERT_TRUE(StyleManager::RegisterStyle(QStringLiteral("KOVARA_RED"), QStringLiteral("/* launcher's */")));
    ApplyDesktopTheme();
    EXPECT_TRUE(StyleManager::ActiveStyleName().isEmpty());
    EXPECT_TRUE(ActiveSheet().isEmpty());
}

TEST_F(DesktopThemeTest, TheUsersThemeChoiceFallsBackToTheFirstEntry)
{
    // Every entry of the table names the one look; what matters is that no
    // stored value, of whatever type or range, breaks the start-up.
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Kovara\\9.0"), true));
    EXPECT_EQ(GetThemeStyleName(), QStringLiteral("Kovara_Red")); // value missing
    for (int choice : {7, -1, 3, 0}) {
        reg.WriteInteger(QStringLiteral("KovaraTheme"), choice);
        EXPECT_EQ(GetThemeStyleName(), QStringLiteral("Kovara_Red")) << choice;
    }
    reg.WriteString(QStringLiteral("KovaraTheme"), QStringLiteral("two"));
    EXPECT_EQ(GetThemeStyleName(), QStringLiteral("Kovara_Red"));
    reg.DeleteValue(QStringLiteral("KovaraTheme"));
}

TEST_F(DesktopThemeTest, WithoutASessionTheThemeFolderIsUnderTheMachinesRootFolder)
{
    SetCurrentBasisClass(nullptr);
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Kovara\\9.0"), true));
    reg.WriteString(QStringLiteral("KokDizin"), QStringLiteral("/opt/kovara/"));
    EXPECT_EQ(GetThemeFolder(), QStringLiteral("/opt/kovara/Temalar/"));
    reg.DeleteValue(QStringLiteral("KokDizin"));
    SetCurrentBasisClass(FSession.get());
    EXPECT_EQ(GetThemeFolder(), FRoot.path() + QStringLiteral("/Temalar/"));
}

std::vector<int>& LauncherReasons()
{
    static std::vector<int> reasons;
    return reasons;
}

TEST_F(DesktopThemeTest, AsALibraryTheLookIsAppliedAtOnceAndTheLaunchersCallbackKeepsItsNotifications)
{
    WriteStyleFile();
    LauncherReasons().clear();
    SetLibraryNotificationCallback([](int reason) { LauncherReasons().push_back(reason); });
    InitializeDesktopTheme(true);
    EXPECT_EQ(StyleManager::ActiveStyleName(), QStringLiteral("Kovara_Red"));
    ASSERT_EQ(LibraryNotificationCallback(), &ThemeLibraryCallback);

    // A process attach applies the look again (a launcher may have cleared
    // it); every non-negative reason reaches the launcher's callback.
    StyleManager::Reset();
    for (int reason : {1, 2, -1, 0})
        LibraryNotificationCallback()(reason);
    EXPECT_EQ(StyleManager::ActiveStyleName(), QStringLiteral("Kovara_Red"));
    EXPECT_EQ(LauncherReasons(), (std::vector<int>{1, 1, 2, 0}));
}

// What the program's start-up connects (program_module: the controls'
// install, then the desktop theme's runner): a form shown afterwards gets
// the desktop fonts and its grids the desktop rules, with no hook of a test.
// Texts by number as a host gives them.
struct TNumberedTexts : test::TSLGlobalStub {
    HRESULT GetMessageText(std::int32_t Number, std::int32_t Module, QString* Text) override
    {
        *Text = QStringLiteral("T%1/%2").arg(Module).arg(Number);
        return S_OK;
    }
};

TEST_F(DesktopThemeTest, TheProgramsStartUpTurnsTheDesktopLookAndTheGridRulesOn)
{
    const TFormHooks saved = FormHooks();
    SetCurrentSLGlobal(ISLGlobalPtr(new TNumberedTexts));
    // The installation's libraries (the grids ask the lookup library for
    // their number display).
    ASSERT_TRUE(QFile::link(QStringLiteral(KVX_BINARY_DIR "/Ortak"), FRoot.filePath(QStringLiteral("Ortak"))));
    WriteStyleFile();
    InstallKovaraControls();
    InitializeDesktopTheme(false);
    ASSERT_TRUE(FormHooks().ActiveStyleName);
    EXPECT_EQ(FormHooks().ActiveStyleName(), QStringLiteral("Kovara_Red"));
    ASSERT_TRUE(FormHooks().ApplyGridDesktopRules);

    TBasisKvxForm form(nullptr, 3, 7);
    form.resize(500, 300);
    auto* grid = new TStrGrid2(&form);
    grid->setObjectName(QStringLiteral("grdCari"));
    grid->SetSaveLayoutEnable(false);
    grid->StrColumns().Add().SetTitle(QStringLiteral("Ünvan"));
    grid->StrColumns().Items(0).SetWidth(20);
    auto* classic = new TStrGrid(&form);
    classic->setObjectName(QStringLiteral("grdSatir"));
    classic->SetCells(1, 0, QStringLiteral("Uzun bir kolon başlığı"));
    classic->SetColWidths(1, 10);
    form.AfterConstruction();
    form.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.DesktopTemaEnabled());
    EXPECT_EQ(form.font().family(), FormDefaults().DesktopFontName);
    // The string grid over the component grid: grey skin, default font,
    // titles followed by three blanks and as wide as the form asks.
    EXPECT_EQ(grid->Skin(), QStringLiteral("Kovara_Gri"));
    EXPECT_EQ(grid->StrColumns().Items(0).Title(), QStringLiteral("Ünvan   "));
    EXPECT_GE(grid->StrColumns().Items(0).Width(), QFontMetrics(form.font()).horizontalAdvance(QStringLiteral("Ünvan   ")) + 40);
    EXPECT_EQ(grid->DataView()->font().family(), FormDefaults().DefaultFontName);
    // The classic grid: its best fit gives the title room.
    EXPECT_GT(classic->ColWidths(1), 10);
    form.close();
    SetFormHooks(saved);
    SetCurrentSLGlobal(nullptr);
}

TEST_F(DesktopThemeTest, WithoutALookTheFormsSeeNoDesktopTheme)
{
    const TFormHooks saved = FormHooks();
    SetCommandLineParams({QStringLiteral("NOTHEME")});
    WriteStyleFile();
    InitializeDesktopTheme(false);
    EXPECT_EQ(FormHooks().ActiveStyleName(), QStringLiteral("Windows"));
    SetFormHooks(saved);
}

} // namespace
