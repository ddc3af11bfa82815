// The common-query grid: paging one window at a time, following a source
// query, key values for every visible row, the quick search's statement and
// a failed open.
#include "controls/kovara_grid.h"
#include "common/shown_decimals.h"
#include "platform/display_format.h"
#include "kovara_grid_test_env.h"

#include "core/kovara_warning.h"
#include "core/sql_dialect.h"

#include <QScrollBar>
#include <QtTest/QTest>

using namespace kvx;

namespace {

// Each test that reads TBLGRIDROW calls CreateRows first, since both OpenGrid and OpenSource
// select from that table and only CreateRows makes it. Row n holds ID n, KOD 'K' plus n padded to
// four digits, and TUTAR n * 1.5, so an expected cell can be worked out from its record number
// alone.
class KovaraGrid : public test::GridTableTestBase {
protected:
    // A grid of Rows data rows over the table, opened.
    std::unique_ptr<TKovaraGrid> OpenGrid(int Rows, TXQuery* Source = nullptr)
    {
        auto grid = std::make_unique<TKovaraGrid>();
        grid->WMSizeEnabled = false;
        // Column 0 carries the row sign, and ID, KOD and TUTAR follow in columns 1 to 3, which is
        // why the tests read KOD through column 2.
        grid->SetColCount(4);
        // The extra row is the heading: OpenGrid(10) makes 11 grid rows, with data in rows 1 to
        // 10.
        grid->SetRowCount(Rows + 1);
        // The grid gets a bare pointer here, so tests declare the source before the grid; locals
        // are destroyed in reverse order and the query outlives the grid.
        if (Source)
            grid->SetSourceQuery(Source);
        grid->SetSQL({QStringLiteral("SELECT ID, KOD, TUTAR FROM TBLGRIDROW ORDER BY ID")});
        grid->SetActive(true);
        return grid;
    }
    // The screen's query on the table, keyed by ID.
    static void OpenSource(TXQuery& q)
    {
        q.SetTableName(QStringLiteral("TBLGRIDROW"));
        q.SetMasterFields({QStringLiteral("ID")});
        q.SetSQLText(QStringLiteral("SELECT * FROM TBLGRIDROW"));
        q.Open();
    }
    // Starting at FixedRows leaves the heading out, so list index 0 is the first data row. Rows
    // without a record still give an entry.
    static QStringList Column(const TKovaraGrid& g, int Col)
    {
        QStringList out;
        for (int r = g.FixedRows(); r < g.RowCount(); ++r)
            out << g.Cells(Col, r);
        return out;
    }
};

TEST_F(KovaraGrid, PagesThroughAThousandRowsTenAtATimeAndKeepsTheLastPageFull)
{
    CreateRows(1000);
    auto grid = OpenGrid(10);
    EXPECT_EQ(grid->ScrollIndicator(), 0);
    EXPECT_EQ(grid->Cells(2, 1), QStringLiteral("K0001"));
    EXPECT_EQ(grid->Cells(2, 10), QStringLiteral("K0010"));
    EXPECT_TRUE(grid->MultiPage());

    grid->RetrieveData(TGridOperation::goPageDown);
    EXPECT_EQ(grid->Cells(2, 1), QStringLiteral("K0011"));
    // 500 stands for a page between the two ends; 0 and 1000 are kept for the beginning and the
    // end.
    EXPECT_EQ(grid->ScrollIndicator(), 500);
    // The window is on records 11 to 20, so 98 more pages reach 991 to 1000 and the remaining 22
    // calls run against the end. They must neither empty the window nor shorten the last page.
    for (int i = 0; i < 120; ++i)
        grid->RetrieveData(TGridOperation::goPageDown);
    EXPECT_EQ(Column(*grid, 2).first(), QStringLiteral("K0991"));
    EXPECT_EQ(Column(*grid, 2).last(), QStringLiteral("K1000"));
    EXPECT_EQ(grid->ScrollIndicator(), 1000);

    grid->SetRow(10);
    grid->RetrieveData(TGridOperation::goLineDown);   // at the end: the last page again
    EXPECT_EQ(grid->Cells(2, 10), QStringLiteral("K1000"));
    // With the current row on the first data row, a line up has to scroll: the window moves back
    // one record, from 991-1000 to 990-999. The page up after it counts from there and starts at
    // 980.
    grid->SetRow(1);
    grid->RetrieveData(TGridOperation::goLineUp);
    EXPECT_EQ(grid->Cells(2, 1), QStringLiteral("K0990"));
    EXPECT_EQ(grid->Cells(2, 10), QStringLiteral("K0999"));
    grid->RetrieveData(TGridOperation::goPageUp);
    EXPECT_EQ(grid->Cells(2, 1), QStringLiteral("K0980"));

    grid->RetrieveData(TGridOperation::goTop);
    grid->RetrieveData(TGridOperation::goPageDown);
    grid->RetrieveData(TGridOperation::goPageUp);
    grid->RetrieveData(TGridOperation::goPageUp);   // the beginning reloads the first page
    EXPECT_EQ(Column(*grid, 2).first(), QStringLiteral("K0001"));
    EXPECT_EQ(grid->ScrollIndicator(), 0);

    grid->RetrieveData(TGridOperation::goBottom);
    EXPECT_EQ(Column(*grid, 2), (QStringList{"K0991", "K0992", "K0993", "K0994", "K0995", "K0996", "K0997", "K0998",
                                             "K0999", "K1000"}));
    // Amounts with the same decimals on every row of the page, on the right;
    // a record number with its digits alone.
    EXPECT_EQ(grid->Cells(3, 10), DisplayNumber(1500.0, 2));
    // Record 999 gives 999 * 1.5 = 1498.5 and record 1000 gives a whole 1500, so the page mixes
    // both kinds and the single-element set below proves that they share one format.
    EXPECT_EQ(grid->Cells(3, 9), DisplayNumber(1498.5, 2));
    EXPECT_EQ(kvxtest::ShownDecimals(Column(*grid, 3)), std::set<int>{2});
    EXPECT_EQ(grid->Cells(1, 10), QStringLiteral("1000"));
    EXPECT_EQ(grid->CellLook(3, 10).Alignment, TAlignment::taRightJustify);
    EXPECT_EQ(grid->CellLook(2, 10).Alignment, TAlignment::taLeftJustify);
}

TEST_F(KovaraGrid, AResultThatFitsOnOnePageStopsPaging)
{
    CreateRows(4);
    auto grid = OpenGrid(10);
    EXPECT_FALSE(grid->MultiPage());
    EXPECT_EQ(grid->ScrollIndicator(), 0);
    grid->RetrieveData(TGridOperation::goPageDown);
    // The fifth entry is the first row past the data. It must be blank, and the page down must
    // have left the four records where they were.
    EXPECT_EQ(Column(*grid, 2).mid(0, 5), (QStringList{"K0001", "K0002", "K0003", "K0004", ""}));
}

TEST_F(KovaraGrid, KeepsKeyValuesForEveryRowOfATallWindow)
{
    CreateRows(300);
    TXQuery source;
    OpenSource(source);
    auto grid = OpenGrid(150, &source);
    // RowKeyValues counts data rows from zero, so index 149 is record 150. The key value is
    // followed by character 27, even when the key has a single field.
    EXPECT_EQ(grid->RowKeyValues(149), QStringLiteral("150") + QChar(27));
    EXPECT_EQ(grid->RowKeyValues(120), QStringLiteral("121") + QChar(27));
}

TEST_F(KovaraGrid, FollowsASourcePositionedOnARecordOffThePage)
{
    CreateRows(1000);
    TXQuery source;
    OpenSource(source);
    auto grid = OpenGrid(10, &source);
    // An ASSERT, because every later expectation depends on the source standing on record 537, far
    // outside the first page of 1 to 10.
    ASSERT_TRUE(source.FindKey({QStringLiteral("537")}));
    grid->SourceRetrieveData(TFetchOperation::foNext, false);
    EXPECT_EQ(grid->Cells(2, 1), QStringLiteral("K0537"));
    EXPECT_EQ(grid->LocateSourceRecordRow(), 1);
    EXPECT_EQ(grid->Cells(0, 1), grid->CurrentRowSign());

    // A double click on a row positions the source on its record.
    grid->PositionSourceOnRow(4);
    // The page starts at record 537 in row 1, so row 4 is 537 + 3 = 540.
    EXPECT_EQ(source.FieldByName(QStringLiteral("ID"))->AsInteger(), 540);
}

TEST_F(KovaraGrid, AFailedOpenLeavesTheGridClosed)
{
    TKovaraGrid grid;
    grid.SetSQL({QStringLiteral("SELECT * FROM NOSUCHTABLE")});
    EXPECT_THROW(grid.SetActive(true), EKovaraWarning);
    EXPECT_FALSE(grid.Active());
}

// A plain TEST without the fixture: QuickSearchSQL only builds text, so no session or table is
// needed.
TEST(KovaraGridQuickSearch, OrdersByTheSearchedFieldAndTakesOneRowInEachDialect)
{
    struct Case {
        TDataBaseType Dialect;
        TFieldType Type;
        const char* Text;
        const char* Sql;
    };
    // A number searches with >= and takes the first row in order, which is the nearest value at or
    // above the one typed. A string searches anywhere in the field with LIKE, its quote doubled to
    // stay inside the literal. Oracle needs the ordered statement nested, because ROWNUM is given
    // out before ORDER BY is applied at the same level.
    const Case cases[] = {
        {TDataBaseType::dtMsSQL, ftInteger, "42",
         "Select \r\nTop 1\r\nID\r\n From TBLX\r\n Where ID>=42\r\nAnd (SUBE_KODU=1)\r\n Order By ID"},
        {TDataBaseType::dtOracle, ftInteger, "42",
         "Select * From (\r\nSelect \r\nID\r\n From TBLX\r\n Where ID>=42\r\nAnd (SUBE_KODU=1)\r\n Order By ID\r\n) "
         "Where ROWNUM <= 1"},
        {TDataBaseType::dtMsSQL, ftString, "ab'c",
         "Select \r\nTop 1\r\nID\r\n From TBLX\r\n Where ID LIKE '%ab''c%'\r\nAnd (SUBE_KODU=1)\r\n Order By ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(QuickSearchSQL(c.Dialect, {QStringLiteral("ID")}, QStringLiteral("TBLX"), QStringLiteral("ID"), c.Type,
                                 QString::fromUtf8(c.Text), QStringLiteral("SUBE_KODU=1")),
                  QString::fromUtf8(c.Sql));
    }
    // Letters over a number column, and a type that cannot be searched: no search.
    EXPECT_EQ(QuickSearchSQL(TDataBaseType::dtMsSQL, {}, QStringLiteral("T"), QStringLiteral("ID"), ftInteger,
                             QStringLiteral("abc"), QString()),
              QString());
    // The text "1" would pass as a number, so here the field type alone rules the search out.
    EXPECT_EQ(QuickSearchSQL(TDataBaseType::dtMsSQL, {}, QStringLiteral("T"), QStringLiteral("B"), ftBlob,
                             QStringLiteral("1"), QString()),
              QString());
}

TEST_F(KovaraGrid, ItsIndicatorBarPagesTheGridAndShowsWhereThePageStands)
{
    CreateRows(100);
    auto grid = OpenGrid(10);
    grid->resize(360, 240);
    grid->show();
    // The click below is aimed by the bar's width and height, so the window has to be on screen
    // and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    QScrollBar* bar = grid->IndicatorBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 1000);
    // The arrow below: one row on (the current row moves within the page);
    // a page on.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 4));
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_EQ(grid->Cells(2, 1), QStringLiteral("K0001"));
    // The bar's value is read only after pending events have run, here and at the later checks.
    QCoreApplication::processEvents();
    // The first page is still showing, yet the value has left 0 because the current row moved.
    EXPECT_EQ(bar->value(), 500);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(grid->Cells(2, 1), QStringLiteral("K0011"));
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(grid->Cells(2, 10), QStringLiteral("K0100"));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 1000);
    // The thumb let go in the upper half: a page back; at the top: the first page.
    bar->setSliderDown(true);
    // 300 lies below the middle value of 500, so letting go pages back once, from 91-100 to 81-90.
    bar->setSliderPosition(300);
    bar->setSliderDown(false);
    EXPECT_EQ(grid->Cells(2, 1), QStringLiteral("K0081"));
    bar->setSliderDown(true);
    // One more page back would show K0071; K0001 proves that the top position jumps to the
    // beginning.
    bar->setSliderPosition(0);
    bar->setSliderDown(false);
    EXPECT_EQ(grid->Cells(2, 1), QStringLiteral("K0001"));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
}

} // namespace
