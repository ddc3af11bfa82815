// The SQL grid: asynchronous fetch that shows the first rows before the end,
// the form-ready gate, changes of the source query applied in place, the
// source's navigation, a failed open, the detail level, partial loading and
// the right on the user-column wizard's menu item.
#include "controls/kovara_grid2.h"
#include "controls_test_env.h"
#include "kovara_grid_test_env.h"

#include "common/host_query_rights.h"
#include "common/modal_window.h"
#include "controls/grid_column_ext.h"
#include "core/kovara_warning.h"
#include "core/module_table.h"
#include "core/session_rows_query.h"
#include "core/ui_dll_calls.h"
#include "core/user_rights.h"

#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

using namespace kvx;

namespace {

class KovaraGrid2 : public test::GridTableTestBase {
protected:
    void SetUp() override
    {
        TPostRightProvider p;
        p.HasProgramRight = [](int) { return true; };
        p.ModulProgramNameStr = [] { return QStringLiteral("Grid"); };
        SetPostRightProvider(p);
    }
    void TearDown() override { SetPostRightProvider({}); }

    // A grid over the table's ID, KOD and TUTAR, described columns, keyed by ID.
    std::unique_ptr<TKovaraGrid2> MakeGrid(TXQuery* Source)
    {
        auto grid = std::make_unique<TKovaraGrid2>();
        grid->SetCustomColumnsEnabled(false);
        grid->SetSaveLayoutEnable(false);
        for (const char* f : {"ID", "KOD", "TUTAR"}) {
            TStrColumn2& c = grid->StrColumns().Add();
            c.SetTitle(QString::fromLatin1(f));
            c.SetDataField(QStringLiteral("G.") + QString::fromLatin1(f));
        }
        grid->SetSourceQuery(Source);
        grid->SetSQL({QStringLiteral("SELECT G.ID, G.KOD, G.TUTAR FROM TBLGRIDROW G ORDER BY G.ID")});
        return grid;
    }
    void OpenSource(TXQuery& q)
    {
        q.SetTableName(QStringLiteral("TBLGRIDROW"));
        q.SetMasterFields({QStringLiteral("ID")});
        q.SetSQLText(QStringLiteral("SELECT * FROM TBLGRIDROW"));
        q.Open();
    }
    bool Fetched(TKovaraGrid2& g) { return WaitFor([&] { return !g.FetchQuery().Fetching(); }); }
    // A grid over the opened source, filled before this returns.
    std::unique_ptr<TKovaraGrid2> MakeBoundGrid(TXQuery& Source)
    {
        OpenSource(Source);
        auto grid = MakeGrid(&Source);
        grid->SetAsyncBinding(false);
        grid->SetActive(true);
        return grid;
    }
};

TEST_F(KovaraGrid2, AnAsynchronousFetchShowsTheFirstRowsBeforeItEnds)
{
    CreateRows(3000);
    TXQuery source;
    OpenSource(source);
    auto grid = MakeGrid(&source);
    int rowsAtFirstScroll = -1;
    grid->OnAfterScroll = [&](TKovaraGrid2& g) {
        if (rowsAtFirstScroll < 0)
            rowsAtFirstScroll = g.DataView()->model()->rowCount();
    };
    bool completed = false;
    grid->OnFetchComplete = [&](TKovaraGrid2&) { completed = true; };
    grid->SetActive(true);
    EXPECT_EQ(grid->RowCount(), 0);   // nothing before the event loop runs
    ASSERT_TRUE(WaitFor([&] { return completed; }));
    EXPECT_EQ(rowsAtFirstScroll, TKovaraFetchQuery::kFirstChunk);
    EXPECT_EQ(grid->RowCount(), 3000);
    EXPECT_EQ(grid->Cells(1, 2999), QStringLiteral("3000"));
    EXPECT_EQ(grid->Cells(2, 0), QStringLiteral("K0001"));   // bound through the alias
    EXPECT_FALSE(grid->AsyncBinding() && grid->FetchQuery().Fetching());
}

TEST_F(KovaraGrid2, ClosingDuringAFetchStopsItAndJoinsTheThread)
{
    CreateRows(3000);
    auto grid = MakeGrid(nullptr);
    grid->SetActive(true);
    ASSERT_TRUE(WaitFor([&] { return grid->RowCount() > 0; }));
    grid->SetActive(false);
    EXPECT_FALSE(grid->FetchQuery().Fetching());
    grid.reset();   // no delivery may reach the destroyed grid
    QCoreApplication::processEvents();
}

TEST_F(KovaraGrid2, WithPartialLoadingOnARefetchKeepsTheWidthsTheUserGave)
{
    CreateRows(5);
    TXQuery source(nullptr, true);
    auto grid = MakeBoundGrid(source);
    const int kod = grid->ColumnIndexByFieldName(QStringLiteral("KOD"));
    ASSERT_GE(kod, 0);
    struct Case {
        bool Partial;
        bool WidthKept;
    } const cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Partial);
        grid->SetPartialDataLoading(c.Partial);
        EXPECT_EQ(grid->PartialDataLoading(), c.Partial);
        grid->DataView()->setColumnWidth(kod, 333);
        grid->Refresh();
        ASSERT_EQ(grid->RowCount(), 5);
        EXPECT_EQ(grid->DataView()->columnWidth(kod) == 333, c.WidthKept);
    }
}

TEST_F(KovaraGrid2, DescribedNumberColumnsLineUpRightInTheSessionsFormat)
{
    test::TurkishSettings turkish;
    CreateRows(1000);
    for (const bool kodRight : {false, true}) {
        SCOPED_TRACE(kodRight);
        auto grid = MakeGrid(nullptr);
        // Right is a designed choice a text column may make; left is the default.
        if (kodRight)
            grid->StrColumns().Items(1).SetAlignment(TAlignment::taRightJustify);
        grid->SetAsyncBinding(false);
        grid->SetActive(true);
        ASSERT_EQ(grid->RowCount(), 1000);
        const QAbstractItemModel& model = *grid->DataView()->model();
        const auto alignedRight = [&](const char* Field) {
            const int col = grid->ColumnIndexByFieldName(QString::fromLatin1(Field));
            const int align = model.index(999, col).data(Qt::TextAlignmentRole).toInt();
            return (align & Qt::AlignRight) != 0;
        };
        EXPECT_TRUE(alignedRight("ID"));
        EXPECT_TRUE(alignedRight("TUTAR"));
        EXPECT_EQ(alignedRight("KOD"), kodRight);
        const int tutar = grid->ColumnIndexByFieldName(QStringLiteral("TUTAR"));
        // Amounts (ID * 1,5) with the same two decimals on every row.
        EXPECT_EQ(model.index(999, tutar).data().toString(), QStringLiteral("1.500,00"));
        EXPECT_EQ(model.index(998, tutar).data().toString(), QStringLiteral("1.498,50"));
        const int id = grid->ColumnIndexByFieldName(QStringLiteral("ID"));
        EXPECT_EQ(model.index(999, id).data().toString(), QStringLiteral("1000"));
    }
}

TEST_F(KovaraGrid2, ChangesThroughTheSourceQueryReachTheGridWithoutANewFetch)
{
    CreateRows(5);
    TXQuery source(nullptr, true);
    auto grid = MakeBoundGrid(source);
    ASSERT_EQ(grid->RowCount(), 5);
    int fetches = 0;
    grid->OnFetchComplete = [&](TKovaraGrid2&) { ++fetches; };

    ASSERT_TRUE(source.FindKey({QStringLiteral("3")}));
    source.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("YENI"));
    source.Post();
    EXPECT_EQ(grid->Cells(2, 2), QStringLiteral("YENI"));

    source.Insert();
    source.FieldByName(QStringLiteral("ID"))->SetAsInteger(6);
    source.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("K6"));
    source.Post();
    ASSERT_EQ(grid->RowCount(), 6);
    EXPECT_EQ(grid->Cells(2, 5), QStringLiteral("K6"));

    ASSERT_TRUE(source.FindKey({QStringLiteral("2")}));
    source.Delete();
    EXPECT_EQ(grid->RowCount(), 5);
    EXPECT_EQ(grid->Cells(1, 1), QStringLiteral("3"));
    EXPECT_EQ(fetches, 0);

    // A change whose key is not shown changes nothing.
    grid->ApplyDataChange(QStringLiteral("99"), QStringLiteral("KOD:X"), 2);
    grid->ApplyDataChange(QStringLiteral("99"), QString(), 3);
    EXPECT_EQ(grid->RowCount(), 5);
}

TEST_F(KovaraGrid2, TheSourcesMovesSelectRowsAndTheEndsKeepTheCurrentRow)
{
    CreateRows(4);
    TXQuery source;
    auto grid = MakeBoundGrid(source);
    struct Case {
        int From;
        TFetchOperation Code;
        int To;
    };
    const Case cases[] = {{0, TFetchOperation::foNext, 1}, {3, TFetchOperation::foNext, 3},
                          {0, TFetchOperation::foPrior, 0}, {2, TFetchOperation::foPrior, 1},
                          {2, TFetchOperation::foLast, 3},  {2, TFetchOperation::foFirst, 0},
                          {2, TFetchOperation::foColDesc, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.From * 10 + int(c.Code));
        grid->DataView()->setCurrentIndex(grid->Model().index(c.From, 1));
        grid->SourceNavigate(c.Code);
        EXPECT_EQ(grid->FocusedRow(), c.To);
    }
    // A move positions the source on the row's key.
    grid->DataView()->setCurrentIndex(grid->Model().index(0, 1));
    grid->SourceNavigate(TFetchOperation::foNext);
    EXPECT_EQ(source.FieldByName(QStringLiteral("ID"))->AsInteger(), 2);
}

TEST_F(KovaraGrid2, AFailedOpenLeavesTheGridClosed)
{
    TKovaraGrid2 grid;
    grid.SetCustomColumnsEnabled(false);
    grid.SetSaveLayoutEnable(false);
    grid.SetAsyncBinding(false);
    grid.SetSQL({QStringLiteral("SELECT * FROM NOSUCHTABLE")});
    EXPECT_THROW(grid.SetActive(true), EKovaraWarning);
    EXPECT_FALSE(grid.Active());
}

TEST_F(KovaraGrid2, AnEmptySqlOrTheSameTextChangesNothing)
{
    CreateRows(2);
    auto grid = MakeGrid(nullptr);
    grid->SetSQL({});
    grid->SetActive(true);
    EXPECT_FALSE(grid->Active());
    grid->SetSQL({QStringLiteral("SELECT ID FROM TBLGRIDROW")});
    grid->SetAsyncBinding(false);
    grid->SetActive(true);
    grid->SetSQL({QStringLiteral("SELECT ID FROM TBLGRIDROW")});
    EXPECT_TRUE(grid->Active());
    grid->SetSQL({QStringLiteral("SELECT KOD FROM TBLGRIDROW")});
    EXPECT_FALSE(grid->Active());
}

TEST_F(KovaraGrid2, DataLoadingSwitchedOffLoadsNothing)
{
    CreateRows(3);
    auto grid = MakeGrid(nullptr);
    grid->SetAsyncBinding(false);
    grid->SetDataLoadEnable(false);
    grid->SetActive(true);
    EXPECT_EQ(grid->RowCount(), 0);
}

// Master rows 1..4 of TBLGRIDROW with detail rows keyed on their ID: two
// under 2, one under 3, none under 1 and 4, one for a master not shown.
class KovaraGrid2Detail : public KovaraGrid2 {
protected:
    std::unique_ptr<TKovaraGrid2> MakeMasterDetail()
    {
        CreateRows(4);
        Exec(QStringLiteral("CREATE TABLE TBLGRIDDETAIL (SATIR INT, MASTERID INT, ACIKLAMA VARCHAR(20), MIKTAR FLOAT)"));
        Exec(QStringLiteral("INSERT INTO TBLGRIDDETAIL VALUES (1, 2, 'iki-a', 1.5), (2, 2, 'iki-b', 2), "
                            "(3, 3, 'üç', 4), (4, 9, 'yok', 0)"));
        auto grid = MakeGrid(nullptr);
        for (const char* f : {"ACIKLAMA", "MIKTAR"}) {
            TStrColumn2& c = grid->StrColumns().Add();
            c.SetTitle(QString::fromLatin1(f).toLower());
            c.SetDataField(QString::fromLatin1(f));
            c.SetLevel(1);
        }
        grid->MD_DetailSQL = QStringLiteral("SELECT SATIR, MASTERID, ACIKLAMA, MIKTAR FROM TBLGRIDDETAIL ORDER BY SATIR");
        grid->MD_DetailKeyFieldNames = QStringLiteral("MASTERID");
        grid->MD_MasterKeyFieldNames = QStringLiteral("G.ID");
        grid->SetAsyncBinding(false);
        grid->resize(500, 400);
        grid->show();
        grid->SetActive(true);
        return grid;
    }
    static void ClickSign(TKovaraGrid2& g, int Row)
    {
        const QRect r = g.DataView()->visualRect(g.Model().index(Row, 0));
        QTest::mouseClick(g.DataView()->viewport(), Qt::LeftButton, {}, QPoint(r.center().x(), r.top() + 5));
    }
};

TEST_F(KovaraGrid2Detail, ClickingAMasterRowsSignShowsItsDetailRowsUnderIt)
{
    auto grid = MakeMasterDetail();
    ASSERT_EQ(grid->RowCount(), 4);
    // The detail columns are no master columns.
    EXPECT_EQ(grid->ColumnIndexByFieldName(QStringLiteral("ACIKLAMA")), -1);
    EXPECT_EQ(grid->DetailRecordCount(0), 0);
    EXPECT_EQ(grid->DetailRecordCount(1), 2);
    EXPECT_EQ(grid->DetailRecordCount(2), 1);

    ClickSign(*grid, 1);
    ASSERT_EQ(grid->ExpandedMasterRecord(), 1);
    TStrGrid2* detail = grid->DetailDataView();
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->isVisible());
    ASSERT_EQ(detail->RowCount(), 2);
    EXPECT_EQ(detail->Cells(1, 0), QStringLiteral("iki-a"));
    EXPECT_EQ(detail->Cells(1, 1), QStringLiteral("iki-b"));
    EXPECT_EQ(detail->Model().Column(1).Caption, QStringLiteral("aciklama"));
    // It lies under its master row, which makes room for it: the next master row starts below it.
    QTableView* master = grid->DataView();
    const int base = master->verticalHeader()->defaultSectionSize();
    EXPECT_EQ(detail->geometry().top(), master->rowViewportPosition(1) + base);
    EXPECT_GE(master->rowViewportPosition(2), detail->geometry().bottom());

    ClickSign(*grid, 0);   // a master row without detail rows
    EXPECT_EQ(grid->ExpandedMasterRecord(), 1);
    ClickSign(*grid, 1);   // again: collapses
    EXPECT_EQ(grid->ExpandedMasterRecord(), -1);
    EXPECT_FALSE(detail->isVisible());
    EXPECT_EQ(master->rowHeight(1), base);

    // + and - on the focused row.
    master->setCurrentIndex(grid->Model().index(2, 1));
    QTest::keyClick(master, Qt::Key_Plus);
    ASSERT_EQ(grid->ExpandedMasterRecord(), 2);
    ASSERT_EQ(detail->RowCount(), 1);
    EXPECT_EQ(detail->Cells(1, 0), QStringLiteral("üç"));
    EXPECT_EQ(detail->Cells(2, 0), QStringLiteral("4"));

    // Sorted the other way the master row moves, and its detail rows go with it.
    grid->SortByColumn(grid->ColumnIndexByFieldName(QStringLiteral("ID")), true);
    const int row = grid->RowOfRecord(2);
    ASSERT_EQ(row, 1);
    EXPECT_EQ(detail->geometry().top(), master->rowViewportPosition(row) + base);
    QTest::keyClick(master, Qt::Key_Minus);
    EXPECT_EQ(grid->ExpandedMasterRecord(), -1);
}

TEST_F(KovaraGrid2Detail, AMasterKeyTheColumnsDoNotShowIsReadHidden)
{
    CreateRows(3);
    Exec(QStringLiteral("CREATE TABLE TBLGRIDDETAIL (MASTERID INT, ACIKLAMA VARCHAR(20))"));
    Exec(QStringLiteral("INSERT INTO TBLGRIDDETAIL VALUES (3, 'x')"));
    auto grid = std::make_unique<TKovaraGrid2>();
    grid->SetCustomColumnsEnabled(false);
    grid->SetSaveLayoutEnable(false);
    grid->SetAsyncBinding(false);
    TStrColumn2& kod = grid->StrColumns().Add();
    kod.SetTitle(QStringLiteral("Kod"));
    kod.SetDataField(QStringLiteral("KOD"));
    grid->SetSQL({QStringLiteral("SELECT ID, KOD FROM TBLGRIDROW ORDER BY ID")});
    grid->MD_DetailSQL = QStringLiteral("SELECT MASTERID, ACIKLAMA FROM TBLGRIDDETAIL");
    grid->MD_DetailKeyFieldNames = QStringLiteral("MASTERID");
    grid->MD_MasterKeyFieldNames = QStringLiteral("ID");
    grid->SetActive(true);
    const int id = grid->ColumnIndexByFieldName(QStringLiteral("ID"));
    ASSERT_GT(id, 0);
    EXPECT_TRUE(grid->DataView()->isColumnHidden(id));
    EXPECT_EQ(grid->DetailRecordCount(2), 1);
    // Without detail items the detail view shows every detail field.
    ASSERT_TRUE(grid->ExpandMasterRecord(2, true));
    EXPECT_EQ(grid->DetailDataView()->ColCount(), 3);   // the fixed column and the two fields
}

class KovaraGrid2Partial : public KovaraGrid2 {
protected:
    std::unique_ptr<TKovaraGrid2> MakePartial(int Rows)
    {
        CreateRows(Rows);
        auto grid = MakeGrid(nullptr);
        grid->SetAsyncBinding(false);
        grid->SetPartialDataLoading(true);
        grid->resize(400, 300);
        grid->show();
        grid->SetActive(true);
        return grid;
    }
    // Every record's ID, in record order.
    static QStringList Ids(TKovaraGrid2& g)
    {
        QStringList ids;
        for (int r = 0; r < g.RowCount(); ++r)
            ids << g.Cells(1, r);
        return ids;
    }
    static QStringList Expected(int Count)
    {
        QStringList ids;
        for (int i = 1; i <= Count; ++i)
            ids << QString::number(i);
        return ids;
    }
};

TEST_F(KovaraGrid2Partial, ScrollingToTheEndReadsTheNextPartWithoutLosingOrRepeatingRows)
{
    auto grid = MakePartial(120);
    EXPECT_TRUE(grid->PartialDataLoading());
    ASSERT_EQ(grid->RowCount(), grid->PageSize());
    QScrollBar* bar = grid->DataView()->verticalScrollBar();
    for (int expected : {100, 120}) {
        SCOPED_TRACE(expected);
        ASSERT_TRUE(WaitFor([&] { return bar->maximum() > 0; }));   // the view laid out its rows
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        ASSERT_TRUE(WaitFor([&] { return grid->RowCount() == expected; }, 5000)) << grid->RowCount();
        EXPECT_EQ(Ids(*grid), Expected(expected));
    }
    // The last part did not come full: there is nothing more to read.
    int fetches = 0;
    grid->OnFetchComplete = [&](TKovaraGrid2&) { ++fetches; };
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(grid->RowCount(), 120);
}

TEST_F(KovaraGrid2Partial, CtrlEndOnTheLastRowReadGrowsThePartAndKeepsTheFocusThere)
{
    auto grid = MakePartial(75);
    ASSERT_EQ(grid->RowCount(), 50);
    grid->DataView()->setCurrentIndex(grid->Model().index(0, 1));
    QTest::keyClick(grid->DataView(), Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return grid->RowCount() == 75; }, 5000)) << grid->RowCount();
    EXPECT_EQ(grid->RecordOfRow(grid->FocusedRow()), 49);
    EXPECT_EQ(Ids(*grid), Expected(75));
    // Switched off, a refresh reads everything again.
    grid->SetPartialDataLoading(false);
    EXPECT_FALSE(grid->PartialDataLoading());
}

TEST_F(KovaraGrid2, TheUserColumnItemOpensTheWizardOnlyForAUserWithTheQueryRight)
{
    CreateRows(2);
    Env.Session->SetAdminMi(false);
    // The user keeps no date window for any program.
    SetSessionRowsQuery([](const QString&, const QStringList&, bool) { return TSessionRows{}; });
    auto noRows = qScopeGuard([] { SetSessionRowsQuery(nullptr); });
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right);
        QList<QPair<int, int>> granted;
        if (right)
            granted.append({ModulNumber(TKovaraModul::kmYardimci), kUserColumnProgram});
        SetCurrentSLGlobal(ISLGlobalPtr(new test::THostQueryRights<test::TTextCatalogue>(granted)));
        TKovaraGrid2 grid;
        grid.setObjectName(QStringLiteral("GrdRows"));
        grid.SetSaveLayoutEnable(false);
        grid.SetAsyncBinding(false);
        grid.SetSQL({QStringLiteral("SELECT ID, KOD FROM TBLGRIDROW")});
        grid.resize(300, 200);
        grid.show();
        grid.SetActive(true);
        ASSERT_NE(grid.ColumnExtManager(), nullptr);
        // The user right-clicks the rows.
        QWidget* viewport = grid.DataView()->viewport();
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 10), viewport->mapToGlobal(QPoint(20, 10)));
        QCoreApplication::sendEvent(viewport, &click);
        QMenu* menu = grid.PopupMenu();
        ASSERT_NE(menu, nullptr);
        QAction* item = menu->findChild<QAction*>(QStringLiteral("mnInternalCustomizationItem"));
        if (!item)
            for (QAction* a : menu->actions())
                if (a->objectName() == QStringLiteral("mnInternalCustomizationItem"))
                    item = a;
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->isEnabled(), right);
        ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }, 2000));
        QString opened;
        kvxtest::WorkModalWindow(
            [&] {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
                WaitFor([] { return false; }, 100);
            },
            [&](QWidget& w) {
                opened = w.objectName();
                w.close();
            });
        EXPECT_EQ(opened == QStringLiteral("GridCustomColWizard"), right) << opened.toStdString();
        menu->hide();
    }
    SetCurrentSLGlobal(ISLGlobalPtr(new test::TTextCatalogue));
}

} // namespace

namespace {

// Every connection opened while it is installed tells, from inside SQLite's
// first step of a statement, that a statement reading the recursive row
// source R has begun: an interrupt from then on reaches that statement.
std::atomic<bool> RecursiveStatementRunning{false};

// A count that runs for minutes unless it is interrupted.
const QString kEndlessCount = QStringLiteral(
    "WITH R(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM R WHERE X < 2000000000) SELECT COUNT(*) FROM R "
    "OPTION (MAXRECURSION 0)");

int TraceStatementStart(unsigned, void*, void* Statement, void*)
{
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(Statement)); sql && std::strstr(sql, "WITH "))
        RecursiveStatementRunning = true;
    return 0;
}

int InstallStatementTrace(sqlite3* Db, const char**, const sqlite3_api_routines*)
{
    sqlite3_trace_v2(Db, SQLITE_TRACE_STMT, &TraceStatementStart, nullptr);
    return SQLITE_OK;
}

// A fetch of the endless count on a connection of its own, which has no time
// limit: only a cancel ends it.
class KovaraGrid2Fetch : public KovaraGrid2 {
protected:
    KovaraGrid2Fetch()
    {
        Connection.SetCommandTimeout(0);
        Query.SetConnection(&Connection);
        Query.SetSQL(kEndlessCount);
        Query.OnFetchComplete = [this](const QString&) { Completed = true; };
    }

    // After the cancel the fetch has ended and never reports itself complete.
    void ExpectEndedUncompleted()
    {
        EXPECT_FALSE(Query.Fetching());
        QCoreApplication::processEvents();
        EXPECT_FALSE(Completed);
    }

    TDBConnection Connection{EmbeddedConnectionString(Env.DataDir(), QStringLiteral("TESTCO"))};
    TKovaraFetchQuery Query;
    bool Completed = false;
};

} // namespace

// Closing a grid during a long query interrupts the statement: Cancel does not
// wait for the query.
TEST_F(KovaraGrid2Fetch, CancellingAFetchInterruptsItsRunningStatement)
{
    RecursiveStatementRunning = false;
    using TEntry = void (*)();
    const auto entry = reinterpret_cast<TEntry>(&InstallStatementTrace);
    ASSERT_EQ(sqlite3_auto_extension(entry), SQLITE_OK);
    const auto uninstall = qScopeGuard([entry] { sqlite3_cancel_auto_extension(entry); });
    Query.OpenAsync();
    ASSERT_TRUE(WaitFor([] { return RecursiveStatementRunning.load(); }, 30000))
        << "the worker never started the statement";
    Query.Cancel();
    ExpectEndedUncompleted();
}

namespace {

// Holds the fetch worker after its connection can be interrupted and before
// its statement starts, until the cancel has interrupted it: the cancel sets
// its flag and interrupts under the lock, so once the worker has taken the
// lock after the flag, the interrupt has come, before any statement ran.
std::atomic<bool> WorkerHeld{false};

void HoldWorkerUntilInterrupted(const std::atomic<bool>& Cancelled, std::mutex& Lock)
{
    WorkerHeld = true;
    QDeadlineTimer bound(10000);
    while (!Cancelled && !bound.hasExpired())
        std::this_thread::yield();
    const std::lock_guard<std::mutex> lock(Lock);
}

} // namespace

// An interrupt that comes between the worker's connecting and its statement's
// start reaches no statement; the cancel must still end the fetch rather
// than wait for the whole query.
TEST_F(KovaraGrid2Fetch, CancellingAFetchBeforeItsStatementStartsStillEndsIt)
{
    WorkerHeld = false;
    TKovaraFetchQuery::OnConnectionRegistered = &HoldWorkerUntilInterrupted;
    const auto unhook = qScopeGuard([] { TKovaraFetchQuery::OnConnectionRegistered = nullptr; });
    Query.OpenAsync();
    ASSERT_TRUE(WaitFor([] { return WorkerHeld.load(); }, 30000)) << "the worker never connected";
    // A cancel that waits for the count would hang the run: it fails instead.
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(doneLock);
        if (!doneChanged.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
            std::fprintf(stderr, "Cancel still waits for the statement after 10 s\n");
            std::_Exit(1);
        }
    });
    Query.Cancel();
    {
        const std::lock_guard<std::mutex> lock(doneLock);
        done = true;
    }
    doneChanged.notify_all();
    watchdog.join();
    ExpectEndedUncompleted();
}

// A row that fails after the rows before it were read ends the fetch with
// the database's error; the rows read stay, every column as long as their
// count and each value beside its own row's others.
TEST_F(KovaraGrid2, AFetchThatFailsOnALaterRowKeepsTheRowsBeforeItWhole)
{
    CreateRows(600);
    TDBConnection connection{EmbeddedConnectionString(Env.DataDir(), QStringLiteral("TESTCO"))};
    connection.Open();
    TKovaraFetchQuery query;
    query.SetConnection(&connection);
    query.SetSQL(QStringLiteral("SELECT ID, KOD, TUTAR, 1 / (400 - ID) AS Q FROM TBLGRIDROW ORDER BY ID"));
    QString error;
    bool completed = false;
    query.OnFetchComplete = [&](const QString& Error) {
        error = Error;
        completed = true;
    };
    query.OpenAsync();
    ASSERT_TRUE(WaitFor([&] { return completed; }));
    EXPECT_FALSE(error.isEmpty());
    const TFetchColumns& rows = query.Rows();
    EXPECT_EQ(rows.Rows, query.RecordCount());
    EXPECT_GE(rows.Rows, 398);
    EXPECT_LT(rows.Rows, 400);
    ASSERT_EQ(rows.Fields.size(), 4u);
    for (const TGridColumnStore& field : rows.Fields)
        EXPECT_EQ(field.Count(), rows.Rows);
    const int last = rows.Rows - 1;
    EXPECT_EQ(rows.Fields[0].Get(last), QVariant(qlonglong(last + 1)));
    EXPECT_EQ(rows.Fields[1].Get(last), QVariant(QStringLiteral("K%1").arg(last + 1, 4, 10, QLatin1Char('0'))));
    EXPECT_EQ(rows.Fields[2].Get(last), QVariant((last + 1) * 1.5));
    EXPECT_THROW(query.OpenSync(), EDBClientError);
}

// A fetch of many chunks refills the columns of the chunks delivered before:
// whatever those held (texts long and short, a text kept on its own, NULLs,
// numbers, a column still without a kind), every row comes out as it was
// stored, as a grid that takes each chunk's columns over keeps them.
TEST_F(KovaraGrid2, AFetchOfManyChunksGivesEveryRowAsStoredWhateverTheChunksBeforeHeld)
{
    const int count = 2 * TKovaraFetchQuery::kMaxChunk + 777;
    const int longRow = TKovaraFetchQuery::kMaxChunk + 100;
    const int typedFrom = TKovaraFetchQuery::kMaxChunk + 1000;
    Exec(QStringLiteral("CREATE TABLE TBLCHUNKROW (ID INT NOT NULL PRIMARY KEY, T NVARCHAR(MAX) NULL, N FLOAT NULL, "
                        "X VARCHAR(20) NULL)"));
    const auto text = [&](int i) -> QVariant {
        if (i % 7 == 0)
            return QVariant();
        if (i == longRow)
            return QString(1200 * 1024, QChar(u'ş'));
        return QStringLiteral("Çağ %1 ").arg(i).repeated((i * 37) % 40);
    };
    const auto number = [](int i) { return i % 5 == 0 ? QVariant() : QVariant(i * 0.5); };
    const auto late = [&](int i) { return i < typedFrom ? QVariant() : QVariant(QStringLiteral("x%1").arg(i)); };
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((Env.DataDir() + QStringLiteral("/TESTCO.sqlite")).toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO TBLCHUNKROW (ID, T, N, X) VALUES (?, ?, ?, ?)", -1, &ins, nullptr);
    for (int i = 1; i <= count; ++i) {
        sqlite3_bind_int(ins, 1, i);
        const QVariant t = text(i), n = number(i), x = late(i);
        const QByteArray tb = t.toString().toUtf8(), xb = x.toString().toUtf8();
        t.isNull() ? sqlite3_bind_null(ins, 2) : sqlite3_bind_text(ins, 2, tb.constData(), int(tb.size()), SQLITE_TRANSIENT);
        n.isNull() ? sqlite3_bind_null(ins, 3) : sqlite3_bind_double(ins, 3, n.toDouble());
        x.isNull() ? sqlite3_bind_null(ins, 4) : sqlite3_bind_text(ins, 4, xb.constData(), int(xb.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    TDBConnection connection{EmbeddedConnectionString(Env.DataDir(), QStringLiteral("TESTCO"))};
    connection.Open();
    TKovaraFetchQuery query;
    query.SetConnection(&connection);
    query.SetSQL(QStringLiteral("SELECT ID, T, N, X FROM TBLCHUNKROW ORDER BY ID"));
    query.KeepRows = false;
    std::vector<TGridColumnStore> kept(4);
    int chunks = 0;
    query.OnRowsArrived = [&](int, TFetchColumns& Rows) {
        ++chunks;
        for (std::size_t i = 0; i < kept.size(); ++i)
            kept[i].AppendColumn(std::move(Rows.Fields[i]));
    };
    bool completed = false;
    QString error;
    query.OnFetchComplete = [&](const QString& Error) {
        error = Error;
        completed = true;
    };
    query.OpenAsync();
    ASSERT_TRUE(WaitFor([&] { return completed; }));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_GE(chunks, 4);
    for (const TGridColumnStore& field : kept)
        ASSERT_EQ(field.Count(), count);
    int wrong = 0;
    for (int r = 0; r < count && wrong < 5; ++r) {
        const int i = r + 1;
        const QVariant t = kept[1].Get(r), n = kept[2].Get(r), x = kept[3].Get(r);
        const bool same = kept[0].Get(r) == QVariant(qlonglong(i)) && t.isNull() == text(i).isNull()
                       && t.toString() == text(i).toString() && n.isNull() == number(i).isNull()
                       && n.toDouble() == number(i).toDouble() && x.isNull() == late(i).isNull()
                       && x.toString() == late(i).toString();
        if (!same) {
            ++wrong;
            ADD_FAILURE() << "row " << i << ": " << t.toString().left(40).toStdString() << " | " << n.toString().toStdString()
                          << " | " << x.toString().toStdString();
        }
    }
}
