// TStrGrid2 against a company database: the user's saved layout in the
// key/value store, and the spreadsheet export read back by another reader.
#include "automation/automation_test_env.h"
#include "automation/registry/grid_layout_registry.h"
#include "common/scoped_env.h"
#include "common/sl_global_stub.h"
#include "controls/grid_layout_store.h"
#include "controls/str_grid2.h"
#include "core/host_files.h"
#include "core/session_rows_query.h"
#include "database/routine_data_access.h"
#include "platform/format_settings.h"
#include "platform/headless_mode.h"

#include <QDir>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUrl>

using namespace kvx;

namespace {

// Each message comes back as its own address, so number 5653 of module 255 reads T255/5653 and a
// test can tell which message was asked for without a message table.
struct TTexts : test::TSLGlobalStub {
    HRESULT GetMessageText(std::int32_t number, std::int32_t moduleNumber, QString* text) override
    {
        *text = QStringLiteral("T%1/%2").arg(moduleNumber).arg(number);
        return S_OK;
    }
};

// Counts the layout hooks, and what the store holds when the delete's hook runs.
class TCountingGrid : public TStrGrid2 {
public:
    std::function<void()> OnAfterDelete;
    int Loads = 0;

protected:
    void AfterLoadLayout() override { ++Loads; }
    void AfterDeleteLayout() override
    {
        if (OnAfterDelete)
            OnAfterDelete();
    }
};

class StrGrid2Store : public test::AutomationTest {
protected:
    void SetUp() override
    {
        // The registry and the session come before any grid, because a grid's layout key is made
        // from the session's user, module and program.
        InstallGridLayoutRegistry();
        Env.Session->SetKovara_User_Name(QStringLiteral("ayse"));
        Env.Session->SetKovara_Modul(3);
        Env.Session->SetKovara_Program(7);
        SetCurrentSLGlobal(ISLGlobalPtr(new TTexts));
    }
    void TearDown() override
    {
        // These hooks are set through free functions and would outlive the test. An opener left
        // behind would still refer to local variables of a test that has ended.
        SetCurrentSLGlobal(nullptr);
        SetGridLayoutStoreFactory({});
        SetDocumentOpenerForTests({});
        ResetHeadless();
        SetHeadlessLogSinkForTests({});
    }
    // A grid "grdCari" of three described columns and two records.
    static void Build(TStrGrid2& grid, int columns = 3)
    {
        // The name is part of the layout key and the column count decides whether a saved layout
        // fits, so both are set before InitGrid2. By the time Build returns, the layout hook has
        // run once.
        grid.setObjectName(QStringLiteral("grdCari"));
        for (int i = 0; i < columns; ++i)
            grid.StrColumns().Add().SetTitle(QStringLiteral("Kolon%1").arg(i));
        grid.InitGrid2();
        grid.SetCells(1, 1, QStringLiteral("x"));
    }
    QString StoredKey(const QString& user) const
    {
        // The store's row has its key in capitals, while GetLayoutKey keeps the case: grdCari_ayse
        // there is GRDCARI_AYSE here. Module 3 and program 7 are fixed, so this only finds layouts
        // saved under the fixture's own session values.
        return QStringLiteral("KCXGRIDVIEW_DEMO_GRDCARI_%1_0_3_7").arg(user.toUpper());
    }
    int StoredRows(const QString& key)
    {
        return Rows(QStringLiteral("SELECT COUNT(*) FROM KOVARAREGISTRY WHERE REGNAME = '%1'").arg(key),
                    QStringLiteral("KOVARA"))
            .value(0)
            .toInt();
    }
};

TEST_F(StrGrid2Store, ASavedLayoutIsRestoredIgnoredForOtherColumnsAndForgotten)
{
    {
        // This grid is gone before the next one is built, so whatever the next one shows can only
        // have come from the store.
        TStrGrid2 grid;
        Build(grid);
        EXPECT_EQ(grid.GetLayoutKey(), QStringLiteral("KCXGRIDVIEW_DEMO_grdCari_ayse_0_3_7"));
        grid.SetColWidths(2, 140);
        // Nothing has been moved yet, so column 3 still stands at visual position 3. It goes to
        // position 1, which the restored grid must report for it.
        grid.DataView()->horizontalHeader()->moveSection(3, 1);
        grid.SetGrouping(nullptr);
        grid.SaveLayoutGrid();
    }
    EXPECT_EQ(StoredRows(StoredKey(QStringLiteral("ayse"))), 1);

    TCountingGrid same;
    Build(same);
    EXPECT_EQ(same.Loads, 1);
    EXPECT_EQ(same.ColWidths(2), 140);
    EXPECT_EQ(same.DataView()->horizontalHeader()->visualIndex(3), 1);
    EXPECT_TRUE(same.GroupingBoxVisible());
    EXPECT_TRUE(same.AutoBestAlreadyDone());

    // One column more since the layout was saved: the grid keeps its own.
    TCountingGrid wider;
    Build(wider, 4);
    // The hook runs even when the layout is not applied, so the count alone proves nothing. The
    // default width and the hidden grouping box show that the saved layout was ignored.
    EXPECT_EQ(wider.Loads, 1);
    EXPECT_EQ(wider.ColWidths(2), wider.DefaultColWidth());
    EXPECT_FALSE(wider.GroupingBoxVisible());
    EXPECT_FALSE(wider.AutoBestAlreadyDone());

    // "Standart Görünüm": the row is gone before the hook runs.
    int rowsSeenByHook = -1;
    // The count is taken inside the hook, while the delete is still under way. Starting from -1
    // keeps a hook that never ran apart from one that found 0 rows.
    same.OnAfterDelete = [&] { rowsSeenByHook = StoredRows(StoredKey(QStringLiteral("ayse"))); };
    // The entry is taken by position, so its text is checked before it is triggered. Another order
    // of the menu then shows up as a wrong message number.
    QAction* forget = same.LayoutItem()->menu()->actions().at(1);
    EXPECT_EQ(forget->text(), QStringLiteral("T255/5653"));
    forget->trigger();
    EXPECT_EQ(rowsSeenByHook, 0);
    TStrGrid2 reopened;
    Build(reopened);
    EXPECT_EQ(reopened.ColWidths(2), reopened.DefaultColWidth());
}

TEST_F(StrGrid2Store, UsersProgramsAndModulesKeepTheirOwnLayouts)
{
    struct TCase {
        QString User;
        int Module, Program;
    };
    // Each later case differs from the first in one value only: the user, the module or the
    // program. A key that left out one of them would make two cases share a layout.
    const TCase cases[] = {{QStringLiteral("ayse"), 3, 7}, {QStringLiteral("veli"), 3, 7}, {QStringLiteral("ayse"), 4, 7},
                           {QStringLiteral("ayse"), 3, 8}};
    const auto enter = [&](const TCase& c) {
        Env.Session->SetKovara_User_Name(c.User);
        Env.Session->SetKovara_Modul(c.Module);
        Env.Session->SetKovara_Program(c.Program);
    };
    QSet<QString> keys;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        enter(cases[i]);
        TStrGrid2 grid;
        Build(grid);
        // The widths run from 100 to 103, and all are saved before any is read back. If the key
        // left out the module, the first case would find 102, saved by the third, instead of its
        // own 100.
        grid.SetColWidths(1, 100 + i);
        grid.SaveLayoutGrid();
        keys.insert(grid.GetLayoutKey());
    }
    EXPECT_EQ(keys.size(), 4);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        enter(cases[i]);
        TStrGrid2 grid;
        Build(grid);
        EXPECT_EQ(grid.ColWidths(1), 100 + i) << cases[i].User.toStdString();
    }
}

// Every cell of the first sheet, as openpyxl reads it: row lists of
// strings, numbers and Booleans.
QJsonArray ReadBack(const QString& file)
{
    // With -c, Python puts the file name in sys.argv[1]. json.dumps writes letters such as Ş as
    // ASCII escapes, so the console's encoding can't change them.
    const QString script = QStringLiteral(
        "import json, sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
        "print(json.dumps([[c for c in row] for row in ws.iter_rows(values_only=True)]))\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file});
    // Neither check ends the test. If Python fails without printing anything, the result is an
    // empty array and the caller's comparison fails too.
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

TEST_F(StrGrid2Store, TheSpreadsheetHoldsEveryShownCell)
{
    TStrGrid2 grid;
    grid.setObjectName(QStringLiteral("grdCari"));
    grid.SetSaveLayoutEnable(false);
    TStrColumn2& kod = grid.StrColumns().Add();
    kod.SetTitle(QStringLiteral("Kod"));
    grid.StrColumns().Add().SetTitle(QStringLiteral("Ünvan"));
    grid.StrColumns().Add().SetTitle(QStringLiteral("Tutar"));
    TStrColumn2& check = grid.StrColumns().Add();
    check.SetTitle(QStringLiteral("Seç"));
    check.SetCustomColType(ctCheckBox);
    grid.InitGrid2();
    // The described columns take 1 to 4, so this one is 5. Column 4 is hidden later, which leaves
    // 1, 2, 3 and 5 for the sheet, with "Seç" as a heading only once.
    grid.EnsureCell(-1, 5, 0, &check); // a check-box column after the described ones
    grid.Model().Column(5).Caption = QStringLiteral("Seç");
    struct TRow {
        QString Kod, Unvan;
        double Tutar;
        bool Sec;
    };
    // The rows cover quotes, a cell that stands for a message, a negative number and a line break.
    // The message cell must come out as T255/1466 and the CR LF as a single LF. The fractions are
    // exact in binary, so they can be compared for equality.
    const TRow rows[] = {{QStringLiteral("C1"), QStringLiteral("Şirket \"A\" Ltd."), 1250.75, true},
                         {QStringLiteral("C2"), QStringLiteral("__@@##__23,1466"), -3, false},
                         {QStringLiteral("C3"), QStringLiteral("İki\r\nsatır"), 0.125, true}};
    for (int r = 0; r < int(std::size(rows)); ++r) {
        grid.SetCells(1, r, rows[r].Kod);
        grid.SetCells(2, r, rows[r].Unvan);
        // The amount goes in as text with a float field type, and the sheet must hold it as a
        // number, not as a string.
        grid.WriteTypedCell(3, r, ftFloat, FloatToStr(rows[r].Tutar));
        grid.CheckRowValue(rows[r].Sec, 5, r);
    }
    grid.DataView()->setColumnHidden(4, true); // the unused described column is not exported

    QUrl opened;
    // Standing in for the real opener, this keeps the address of the exported file and reports
    // success.
    SetDocumentOpenerForTests([&](const QUrl& url) {
        opened = url;
        return true;
    });
    int exports = 0;
    grid.OnBeforeExport = [&](TStrGrid2&) { ++exports; };
    grid.SendIt(nullptr);
    EXPECT_EQ(exports, 1);
    ASSERT_TRUE(opened.isLocalFile());
    const QString file = opened.toLocalFile();
    EXPECT_TRUE(file.endsWith(QStringLiteral("}.xlsx"))) << file.toStdString();
    EXPECT_TRUE(file.startsWith(GetWorkTempFolder() + QLatin1Char('{')));

    const QJsonArray got = ReadBack(file);
    // Removed before the comparison, so the file does not stay behind when the cells differ.
    QFile::remove(file);
    const QJsonArray expected{
        QJsonArray{QStringLiteral("Kod"), QStringLiteral("Ünvan"), QStringLiteral("Tutar"), QStringLiteral("Seç")},
        QJsonArray{QStringLiteral("C1"), QStringLiteral("Şirket \"A\" Ltd."), 1250.75, true},
        QJsonArray{QStringLiteral("C2"), QStringLiteral("T255/1466"), -3, false},
        QJsonArray{QStringLiteral("C3"), QStringLiteral("İki\nsatır"), 0.125, true}};
    EXPECT_EQ(got, expected) << QJsonDocument(got).toJson().toStdString();
}

// A user of the main product line who is no administrator and holds no
// export right for the program (no rights row at all).
class StrGrid2NoExportRight : public ::testing::Test {
protected:
    StrGrid2NoExportRight()
    {
        CreateEmbeddedCompanyDatabase(Env.DataDir(), QStringLiteral("DEMO"));
        Env.Session->SetDataBaseName(QStringLiteral("DEMO"));
        Env.Session->SetAdminMi(false);
        Env.Session->SetKovara_User(5);
        Env.Session->SetTblWhrFNValue(1);
        Env.Session->SetKovara_Modul(3);
        Env.Session->SetKovara_Program(7);
        Env.Session->SetLog_Tutulacak(QLatin1Char('H'));
        InstallSessionRowsQuery();
        SetCurrentSLGlobal(ISLGlobalPtr(new TTexts));
    }
    ~StrGrid2NoExportRight() override
    {
        SetCurrentSLGlobal(nullptr);
        SetSessionRowsQuery(nullptr);
        SetDocumentOpenerForTests({});
        ResetHeadless();
        SetHeadlessLogSinkForTests({});
    }
    // Root is declared first because Env is built from its path. Members are destroyed in reverse
    // order, so Env goes before Root.
    test::AutomationRoot Root;
    test::ConnectionTestEnv<test::TBranchSession> Env{Root.Path()};
};

TEST_F(StrGrid2NoExportRight, TheUserIsToldAndNothingIsWritten)
{
    TStrGrid2 grid;
    // The grid has something to export, so an empty work folder can't be put down to an empty
    // grid.
    grid.SetCells(1, 0, QStringLiteral("x"));
    QStringList said;
    SetHeadless(true);
    SetHeadlessLogSinkForTests([&](const QString& line) { said << line; });
    bool opened = false;
    SetDocumentOpenerForTests([&](const QUrl&) { return opened = true; });
    int exports = 0;
    grid.OnBeforeExport = [&](TStrGrid2&) { ++exports; };
    // A work folder of this test's own: other tests export into the shared one.
    QTemporaryDir work;
    const kvxtest::ScopedEnv tmpDir("TMPDIR", work.path());
    // Without this check, an export to some other folder would leave this one empty and the test
    // would pass wrongly.
    ASSERT_EQ(QDir::cleanPath(GetWorkTempFolder()), QDir::cleanPath(work.path()));
    grid.SendIt(nullptr);
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(opened);
    // The refusal comes before the export hook, so a handler must not count on being called for
    // each attempt.
    EXPECT_EQ(exports, 0);
    EXPECT_TRUE(said.join(QLatin1Char('\n')).contains(QStringLiteral("T255/7032"))) << said.join(QLatin1Char('\n')).toStdString();
}

} // namespace
