// The SQL grid: asynchronous fetch that shows the first rows before the end,
// the form-ready gate, changes of the source query applied in place, the
// source's navigation, and a failed open.
#include "controls/kovara_grid2.h"
#include "controls_test_env.h"
#include "kovara_grid_test_env.h"

#include "core/kovara_warning.h"
#include "core/ui_dll_calls.h"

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
    OpenSource(source);
    auto grid = MakeGrid(&source);
    grid->SetAsyncBinding(false);
    grid->SetActive(true);
    const int kod = grid->ColumnIndexByFieldName(QStringLiteral("KOD"));
    ASSERT_GE(kod, 0);
    struct Case {
        bool Partial;
        bool WidthKept;
    } const cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Partial);
        grid->SetPartialDataLoading(c.Partial);
        // No page count is ever set, so the flag never reads as on.
        EXPECT_FALSE(grid->PartialDataLoading());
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
        EXPECT_EQ(model.index(999, tutar).data().toString(), QStringLiteral("1.500"));
    }
}

TEST_F(KovaraGrid2, ChangesThroughTheSourceQueryReachTheGridWithoutANewFetch)
{
    CreateRows(5);
    TXQuery source(nullptr, true);
    OpenSource(source);
    auto grid = MakeGrid(&source);
    grid->SetAsyncBinding(false);
    grid->SetActive(true);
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
    OpenSource(source);
    auto grid = MakeGrid(&source);
    grid->SetAsyncBinding(false);
    grid->SetActive(true);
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

} // namespace

// Closing a grid during a long query interrupts the statement: Cancel does not
// wait for the query, which here has no time limit of its own.
TEST_F(KovaraGrid2, CancellingAFetchInterruptsItsRunningStatement)
{
    TDBConnection connection(EmbeddedConnectionString(Env.DataDir(), QStringLiteral("TESTCO")));
    connection.SetCommandTimeout(0);
    TKovaraFetchQuery query;
    query.SetConnection(&connection);
    query.SetSQL(QStringLiteral(
        "WITH R(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM R WHERE X < 2000000000) SELECT COUNT(*) FROM R"));
    bool completed = false;
    query.OnFetchComplete = [&](const QString&) { completed = true; };
    query.OpenAsync();
    WaitFor([] { return false; }, 300);   // the worker is inside the statement by now
    query.Cancel();
    EXPECT_FALSE(query.Fetching());
    QCoreApplication::processEvents();
    EXPECT_FALSE(completed);
}
