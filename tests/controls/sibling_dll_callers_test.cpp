// The calls into the chart, office-export and business-area libraries, with
// stand-ins that log what they were given.
#include "controls/sibling_dll_callers.h"
#include "controls/str_grid.h"

#include "core/kovara_warning.h"
#include "forms/form_hooks.h"
#include "forms/form_test_env.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryFile>

using namespace kvx;

namespace {

// KVX_BINARY_DIR has to be a string literal, as it is joined to the path at compile time.
QString GridStandIn(const char* name)
{
    return QStringLiteral(KVX_BINARY_DIR "/tests/fixtures/support_dlls_grid/") + QString::fromLatin1(name);
}

class SiblingDlls : public test::FormSession {
protected:
    void SetUp() override
    {
        test::FormSession::SetUp();
        // A temporary file gets its name only when opened, so this comes before the name is passed
        // on.
        ASSERT_TRUE(FLog.open());
        qputenv("KVX_GRID_DLL_LOG", FLog.fileName().toLocal8Bit());
    }
    void TearDown() override
    {
        qunsetenv("KVX_GRID_DLL_LOG");
        test::FormSession::TearDown();
    }
    // The log is not emptied between reads, so later expectations in a test include the earlier
    // calls. EXPECT is used because ASSERT cannot return from a function with a result.
    QStringList Calls()
    {
        QFile f(FLog.fileName());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // This library belongs in TEMELSET under the root, unlike the chart and export libraries,
    // which go to Ortak().
    void InstallBusinessArea()
    {
        QDir(inst.Root()).mkpath(QStringLiteral("TEMELSET"));
        inst.Put(GridStandIn("sarnitdb.DLL"), inst.Root() + QStringLiteral("TEMELSET/"), QStringLiteral("sarnitdb.DLL"));
    }
    QTemporaryFile FLog;
};

TEST_F(SiblingDlls, ChartsNeedTheLibraryAndItsEntryPoint)
{
    TStrGrid grid;
    try {
        // The argument's type picks the entry point: a widget goes to PrepChartByGrid, no argument
        // to PrepChartByClipboard and a void pointer to PrepChartByReport.
        ChartDLLCaller::LoadChartFunction(static_cast<QWidget*>(&grid));
        ADD_FAILURE() << "no warning without the library";
    } catch (const EKovaraWarning& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("KvxChart.dll T255/2570"));
    }
    // The same call now succeeds, so a failed load must not be remembered.
    inst.Put(GridStandIn("KvxChart.DLL"), inst.Ortak(), QStringLiteral("KvxChart.DLL"));
    EXPECT_TRUE(ChartDLLCaller::LoadChartFunction(static_cast<QWidget*>(&grid)));
    EXPECT_TRUE(ChartDLLCaller::LoadChartFunction());
    int book = 0;
    try {
        ChartDLLCaller::LoadChartFunction(static_cast<void*>(&book));
        ADD_FAILURE() << "no failure without the entry point";
    } catch (const EKovaraWarning&) {
        ADD_FAILURE() << "a missing entry point is an error, not a warning";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("KvxChart.DLL:  PrepChartByReport T255/2493"));
    }
    EXPECT_EQ(Calls(), (QStringList{QStringLiteral("PrepChartByGrid ctx=1 object=1"),
                                    QStringLiteral("PrepChartByClipboard ctx=1 object=1")}));
    // The grid's chart item goes the same way.
    grid.MenuItem()->menu()->actions().at(4)->trigger();
    // The two direct calls above plus the one from the menu.
    EXPECT_EQ(Calls().size(), 3);
}

// The kind passed is the item's position plus one: item 1 sends kind 2, item 0 sends kind 1. A
// missing library is passed over in silence, but a library without GridAktar raises an error.
TEST_F(SiblingDlls, TheOfficeExportIsSilentWithoutTheLibraryAndPassesTheItemsKind)
{
    TStrGrid grid;
    QMenu* send = grid.MenuItem()->menu();
    send->actions().at(1)->trigger(); // "Word", no library: nothing
    EXPECT_TRUE(Calls().isEmpty());
    inst.Put(GridStandIn("Vonkale.DLL"), inst.Ortak(), QStringLiteral("Vonkale.DLL"));
    send->actions().at(1)->trigger();
    send->actions().at(0)->trigger();
    EXPECT_EQ(Calls(), (QStringList{QStringLiteral("GridAktar kind=2 ctx=1 object=1"),
                                    QStringLiteral("GridAktar kind=1 ctx=1 object=1")}));
    // Takes the place of the working library under the same name, so the next call has to look the
    // entry point up again.
    inst.Put(test::PlainDllFile(), inst.Ortak(), QStringLiteral("Vonkale.DLL"));
    try {
        CallOfficeExport(&grid, 1);
        ADD_FAILURE() << "no failure without the entry point";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Vonkale.DLL içinde GridAktar fonksiyonu bulanamadı"));
    }
}

TEST_F(SiblingDlls, BusinessAreaCallsPassTheirArgumentsAndRaiseWhatTheLibraryReports)
{
    InstallBusinessArea();
    // These 17 characters must leave no line in the log, which is why the expected list starts
    // with the second call.
    CallShowCAltkodRehber(QString(17, QLatin1Char('A')), 99); // too long: nothing
    CallShowCAltkodRehber(QStringLiteral("120.01.ŞUBE"), 99);
    // Goes in and comes back through the same variable: the library logs "önce" and the caller is
    // left with "120.01".
    QString f2 = QStringLiteral("önce");
    CallShowF2Rehber(f2);
    EXPECT_EQ(f2, QStringLiteral("120.01"));
    TStrGrid grid;
    SendToSmartGrid(&grid);
    QObject form;
    CallShowKarekodBarkod(&form);
    EXPECT_EQ(Calls(), (QStringList{QStringLiteral("ShowCAltkodRehber module=3 text=120.01.ŞUBE ctx=1 object=1"),
                                    QStringLiteral("ShowF2_Rehber in=önce ctx=1 object=1"),
                                    QStringLiteral("ShowSmartGrid ctx=1 object=1"),
                                    QStringLiteral("ShowKarekodBarkod ctx=1 object=1")}));
    try {
        CallShowCAltkodRehber(QStringLiteral("!warning:Yok"));
        ADD_FAILURE() << "the library's warning was lost";
    } catch (const EKovaraWarning& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Yok"))) << e.Message().toStdString();
    }
}

TEST_F(SiblingDlls, TheFormsLookupsGoThroughTheLibraryOnceInstalled)
{
    InstallBusinessArea();
    // The hooks are shared by the whole process, so a copy is kept and put back once both lookups
    // are done.
    const TFormHooks previous = FormHooks();
    InstallSiblingDllCallers();
    FormHooks().ShowCAltkodRehber(3, QStringLiteral("320"));
    const QString chosen = FormHooks().ShowF2Rehber();
    SetFormHooks(previous);
    EXPECT_EQ(chosen, QStringLiteral("120.01"));
    EXPECT_EQ(Calls().size(), 2);
}

} // namespace
