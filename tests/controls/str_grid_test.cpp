// The classic string grid: column descriptions, refused columns and the keys
// that step over them, row marks by key, lines, the painting rules and the
// "send" menu.
#include "controls/str_grid.h"

#include "core/kovara_warning.h"
#include "forms/form_hooks.h"
#include "forms/form_test_env.h"

#include <QAction>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QtTest/QTest>

using namespace kvx;

namespace {

// A grid of 4 columns (one fixed) and 6 rows (one fixed) described by three
// columns, filled with "r<row>c<col>".
struct TFilledGrid {
    // The three items describe grid columns 1 to 3, so item i belongs to grid column i + 1 and the
    // fixed column 0 has none.
    TFilledGrid()
    {
        Grid.resize(400, 200);
        for (int i = 0; i < 3; ++i)
            Grid.StrColumns().Add();
        Grid.SetColCount(4);
        Grid.SetRowCount(6);
        // The filling starts at row 1, since row 0 holds the titles that come from the items.
        for (int r = 1; r < 6; ++r)
            for (int c = 0; c < 4; ++c)
                Grid.SetCells(c, r, QStringLiteral("r%1c%2").arg(r).arg(c));
    }
    TStrGrid Grid;
};

// Styled drawing for the length of a test: a desktop style and a session.
struct TStyledDrawing {
    TStyledDrawing() : Session(TBasisClass::Create(TKovaraProgram::kpSarnit))
    {
        // It starts from a copy of the current hooks and replaces only the style name, so the
        // other hooks go on working.
        TFormHooks hooks = FormHooks();
        hooks.ActiveStyleName = [] { return QStringLiteral("Kovara_RED"); };
        Previous = SetFormHooks(hooks);
    }
    // The body runs before the members are destroyed, so the old hooks are back in place while the
    // session still exists.
    ~TStyledDrawing() { SetFormHooks(Previous); }
    std::unique_ptr<TBasisClass> Session;
    TFormHooks Previous;
};

void Key(QWidget& target, int key)
{
    // The press goes directly to the widget, so the grid needs neither focus nor a shown window.
    // No release follows.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
}

TEST(StrGrid, ColumnsKeepTheirDefaultsAndAssignCopiesTheLookOnly)
{
    TStrGrid grid;
    // The default width is set before the column is added, because the column takes its width from
    // it: 70.
    grid.SetDefaultColWidth(70);
    TStrColumn& a = grid.StrColumns().Add();
    EXPECT_EQ(a.Title(), QStringLiteral("Column0"));
    EXPECT_EQ(a.Width(), 70);
    EXPECT_EQ(a.Alignment(), TAlignment::taLeftJustify);
    EXPECT_EQ(a.Color(), gridcolors::clWindow);
    EXPECT_TRUE(a.ColVisible() && a.ColEnabled() && a.DrawOddColor());
    EXPECT_FALSE(a.ColMaxWidth() || a.DrawGradient() || a.Extended());
    EXPECT_EQ(a.KDSType(), TKDSType::kdstNone);

    TStrColumn& b = grid.StrColumns().Add();
    b.SetTitle(QStringLiteral("Tutar"));
    b.SetWidth(90);
    b.SetAlignment(TAlignment::taRightJustify);
    b.SetKDSType(TKDSType::kdstTutar);
    b.SetDrawGradient(true);
    b.SetDataField(QStringLiteral("TUTAR"));
    // Enabled state, data field and tag are set away from their defaults on purpose, so that the
    // checks after Assign can tell that they were not copied.
    b.SetColEnabled(false);
    b.Tag = 7;
    a.Assign(b);
    EXPECT_EQ(a.Title(), QStringLiteral("Tutar"));
    EXPECT_EQ(a.Width(), 90);
    EXPECT_EQ(a.Alignment(), TAlignment::taRightJustify);
    EXPECT_EQ(a.KDSType(), TKDSType::kdstTutar);
    EXPECT_TRUE(a.DrawGradient());
    EXPECT_EQ(a.DataField(), QString());
    EXPECT_TRUE(a.ColEnabled());
    EXPECT_EQ(a.Tag, 0);
}

TEST(StrGrid, AHiddenColumnCannotBeCurrentAndComesBackAtTheDefaultWidth)
{
    TFilledGrid f;
    TStrGrid& grid = f.Grid;
    grid.SetDefaultColWidth(55);
    grid.StrColumns()[1].SetColVisible(false); // grid column 2
    EXPECT_EQ(grid.StrColumns()[1].Width(), -1);
    EXPECT_EQ(grid.ColWidths(2), -1);
    grid.SetCol(1);
    // Moving to the hidden column is refused without an exception: the current column stays 1,
    // while LastProcessCol still records the column that was tried.
    grid.SetCol(2);
    EXPECT_EQ(grid.Col(), 1);
    EXPECT_EQ(grid.LastProcessCol(), 2);
    grid.StrColumns()[1].SetWidth(80); // a hidden column keeps -1
    EXPECT_EQ(grid.ColWidths(2), -1);
    // The 80 set while the column was hidden is not remembered; the column comes back with the
    // default 55.
    grid.StrColumns()[1].SetColVisible(true);
    EXPECT_EQ(grid.StrColumns()[1].Width(), 55);
    EXPECT_EQ(grid.ColWidths(2), 55);
}

TEST(StrGrid, LeftAndRightStepOverDisabledAndHiddenColumns)
{
    struct TCase {
        int Start;
        int Key;
        int Expected;
    };
    // Grid columns 1..5 described; 2 disabled, 3 hidden.
    const TCase cases[] = {
        {1, Qt::Key_Right, 4}, {4, Qt::Key_Left, 1}, {4, Qt::Key_Right, 5}, {5, Qt::Key_Right, 5}, {1, Qt::Key_Left, 1},
    };
    for (const TCase& c : cases) {
        TStrGrid grid;
        for (int i = 0; i < 5; ++i)
            grid.StrColumns().Add();
        grid.SetColCount(6);
        // Item 1 is grid column 2, and item 2 below is grid column 3.
        grid.StrColumns()[1].SetColEnabled(false);
        grid.StrColumns()[2].SetColVisible(false);
        grid.SetCol(c.Start);
        Key(grid, c.Key);
        EXPECT_EQ(grid.Col(), c.Expected) << "from " << c.Start << " key " << c.Key;
    }
}

TEST(StrGrid, RowsAreMarkedByTheirKey)
{
    TFilledGrid f;
    TStrGrid& grid = f.Grid;
    // The second argument is what to do: 0 marks the row, 1 clears its mark, 2 only asks. For 0
    // and 1 the answer says whether anything changed, for 2 whether the row is marked.
    EXPECT_FALSE(grid.SetRowColor(0, 1)); // nothing to clear
    // Rows 2 and 4 hold the same texts from column 1 on; column 0 differs.
    for (int c = 1; c < 4; ++c)
        grid.SetCells(c, 4, grid.Cells(c, 2));
    // The key joins the texts of the row from the first column after the fixed one. Equal texts
    // give equal keys, so rows 2 and 4 share one mark.
    EXPECT_EQ(grid.RowKey(2), QStringLiteral("r2c1r2c2r2c3"));
    // The title row has no key.
    EXPECT_EQ(grid.RowKey(0), QString());

    EXPECT_TRUE(grid.SetRowColor(2, 0));
    EXPECT_FALSE(grid.SetRowColor(4, 0)); // already marked through row 2
    EXPECT_TRUE(grid.SetRowColor(4, 2));
    EXPECT_FALSE(grid.SetRowColor(3, 2));
    // The mark follows the content, not the row number.
    grid.SetCells(1, 2, QStringLiteral("changed"));
    EXPECT_FALSE(grid.SetRowColor(2, 2));
    // Row 4 still holds the old texts, so the mark set through row 2 is found and cleared here.
    EXPECT_TRUE(grid.SetRowColor(4, 1));
    EXPECT_FALSE(grid.SetRowColor(4, 2));

    // Now the fixed column is part of the key too, which tells apart rows that differ only there.
    grid.SetHashFromFixedCol(true);
    EXPECT_EQ(grid.RowKey(3), QStringLiteral("r3c0r3c1r3c2r3c3"));
    grid.SetRowColor(3, 0);
    grid.SetRowColor(5, 0);
    // Row 0 with action 1 clears all marks at once, those of rows 3 and 5 alike.
    EXPECT_TRUE(grid.SetRowColor(0, 1));
    EXPECT_FALSE(grid.SetRowColor(3, 2) || grid.SetRowColor(5, 2));
}

TEST(StrGrid, LinesAreClearedAddedAndRemoved)
{
    TFilledGrid f;
    TStrGrid& grid = f.Grid;
    grid.SetRowCount(500);
    // What remains is the title row and one empty data row: 2 rows in all, of which DataRowCount
    // counts 1.
    grid.ClearAllLines();
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.DataRowCount(), 1);
    EXPECT_EQ(grid.Cells(1, 1), QString());
    EXPECT_EQ(grid.Cells(1, 0), QStringLiteral("Column0")); // titles stay

    // Three data rows make four rows with the titles.
    grid.SetDataRowCount(3);
    for (int r = 1; r < 4; ++r)
        grid.SetCells(1, r, QString::number(r));
    grid.SetRow(2);
    // The rows below move up: "3" goes from row 3 to row 2.
    grid.RemoveActiveLine();
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Cells(1, 2), QStringLiteral("3"));
    grid.RemoveActiveLine();
    grid.RemoveActiveLine(); // the last data row is emptied, not removed
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cells(1, 1), QString());
    // Unlike the grid over the data view, this one does add an empty row: 2 becomes 3.
    grid.AddNewLine();
    EXPECT_EQ(grid.RowCount(), 3);
}

TEST(StrGrid, CellLookFollowsRowsColumnsAndMarks)
{
    TFilledGrid f;
    TStrGrid& grid = f.Grid;
    grid.StrColumns()[0].SetColor(QColor(Qt::yellow));
    grid.SetRowColor(3, 0);
    struct TCase {
        int Col, Row;
        QColor Brush, Font;
    };
    // The title look wins over a mark, as (0, 3) lies in the marked row. The row colour wins over
    // the column's yellow in row 2. A mark changes only the font colour, so (2, 3) keeps the
    // window colour behind it.
    const TCase cases[] = {
        {0, 3, grid.TitleBrushColor(), grid.TitleFontColor()}, // fixed column
        {1, 0, grid.TitleBrushColor(), grid.TitleFontColor()}, // fixed row
        {1, 1, QColor(Qt::yellow), gridcolors::clWindowText},  // the column's colour on odd rows
        {1, 2, grid.OddRowColor(), gridcolors::clWindowText},  // even rows
        {2, 3, gridcolors::clWindow, grid.SelectedRowColor()}, // a marked row
    };
    for (const TCase& c : cases) {
        const TStrGrid::TCellLook look = grid.CellLook(c.Col, c.Row);
        EXPECT_EQ(look.Brush, c.Brush) << c.Col << "," << c.Row;
        EXPECT_EQ(look.FontColor, c.Font) << c.Col << "," << c.Row;
    }
}

// Whether any dark pixel lies in the top and in the bottom quarter of a cell
// (a single line, centred, touches neither).
std::pair<bool, bool> InkInHalves(TStrGrid& grid, const QString& text)
{
    grid.SetCells(1, 1, text);
    // The image is white, and the callers give the column a white colour, so dark pixels can come
    // only from what is drawn on top.
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter has a scope of its own so that it has finished before the pixels are read.
        QPainter p(&image);
        grid.DrawCell(p, image.rect(), 1, 1);
    }
    bool upper = false, lower = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                // With a height of 40 the top band is rows 0 to 10 and the bottom band rows 29 to
                // 39.
                if (y < image.height() / 4 + 1)
                    upper = true;
                if (y >= image.height() * 3 / 4 - 1)
                    lower = true;
            }
    return {upper, lower};
}

TEST(StrGrid, ACellWithALineBreakIsDrawnOnTwoLines)
{
    TFilledGrid classic;
    classic.Grid.StrColumns()[0].SetColor(Qt::white);
    EXPECT_EQ(InkInHalves(classic.Grid, QStringLiteral("Birinci\r\nİkinci")), std::make_pair(true, true));
    EXPECT_EQ(InkInHalves(classic.Grid, QStringLiteral("Tek")), std::make_pair(false, false));
    {
        // The styled drawing is declared before the grid, so it is in force when the grid is made
        // and outlives it.
        TStyledDrawing styled;
        TFilledGrid f;
        f.Grid.StrColumns()[0].SetColor(Qt::white);
        EXPECT_EQ(InkInHalves(f.Grid, QStringLiteral("Birinci\r\nİkinci")), std::make_pair(true, true));
    }
    // The classic split happens at the first pair only.
    const QString text = QStringLiteral("Bir\r\nİki\r\nÜç");
    // Only the stored text is checked here: both line breaks survive the write, whatever the
    // painting makes of them.
    classic.Grid.SetCells(1, 1, text);
    EXPECT_EQ(classic.Grid.Cells(1, 1), text);
}

TEST(StrGrid, ColumnsNeverGrowBeyondMostOfTheGrid)
{
    TFilledGrid f;
    TStrGrid& grid = f.Grid;
    grid.resize(200, 150);
    grid.show();
    // This column grows to fit its text, and eighty wide letters need far more than the grid has.
    // Both ways to a wide column, by its text and by a set width, end at the same limit.
    grid.StrColumns()[0].SetColMaxWidth(true);
    grid.SetCells(1, 1, QString(80, QLatin1Char('W')));
    grid.SetColWidths(3, 300); // its left edge shows, so it is painted
    // The limit is applied while cells are painted, so the test has to paint. The second round
    // catches cells that the first one moved.
    grid.viewport()->repaint();
    QCoreApplication::processEvents();
    grid.viewport()->repaint();
    QCoreApplication::processEvents();
    // 170 is the limit for a grid 200 wide. It holds for the column that grew by itself and for
    // the one set to 300.
    EXPECT_EQ(grid.ColWidths(1), 170);
    EXPECT_EQ(grid.ColWidths(3), 170);
}

TEST(StrGrid, TheSendMenuGoesIntoTheGridsOwnPopupOrOnceIntoTheScreens)
{
    TStrGrid own;
    // Without a popup of its own the grid makes one when it is loaded and puts the send item in as
    // its only entry.
    own.Loaded();
    ASSERT_NE(own.PopupMenu(), nullptr);
    ASSERT_EQ(own.PopupMenu()->actions().size(), 1);
    QMenu* send = own.MenuItem()->menu();
    ASSERT_NE(send, nullptr);
    QStringList items;
    for (QAction* a : send->actions())
        items << QStringLiteral("%1=%2").arg(a->text()).arg(a->data().toInt());
    // Caption and number are checked as one text, so the order counts as well. The number is what
    // each entry carries as its data.
    EXPECT_EQ(items, (QStringList{QStringLiteral("Excel=1"), QStringLiteral("Word=2"), QStringLiteral("Calculator=3"),
                                  QStringLiteral("Writer=4"), QStringLiteral("Grafik Hazırla=5"),
                                  QStringLiteral("Akıllı Gride Gönder=6")}));

    // This menu is declared before the grid that uses it, so it outlives the grid.
    QMenu screen;
    screen.addAction(QStringLiteral("Sil"));
    TStrGrid withScreenMenu;
    withScreenMenu.SetPopupMenu(&screen);
    withScreenMenu.Loaded();
    EXPECT_EQ(screen.actions().size(), 3); // a separator, then the send item

    QMenu holding;
    holding.addAction(QString()); // captioned like the send item (no session: empty caption)
    TStrGrid withItem;
    withItem.SetPopupMenu(&holding);
    // An item with the same caption counts as the send item already being there, so neither a
    // second one nor a separator is added.
    withItem.Loaded();
    EXPECT_EQ(holding.actions().size(), 1);
}

TEST(StrGrid, StyledDrawingLeavesOutTheOfficeItemsButExcel)
{
    // The style has to be on before the grid exists, since the send menu is read right after
    // construction, without a call to Loaded.
    TStyledDrawing styled;
    TStrGrid grid;
    QStringList tags;
    for (QAction* a : grid.MenuItem()->menu()->actions())
        tags << a->data().toString();
    // Entries 2, 3 and 4 are gone, and the others keep their numbers instead of closing the gap.
    EXPECT_EQ(tags, (QStringList{QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("6")}));
}

TEST(StrGrid, ColumnRightsHideAndDisableAColumnAndAnswerOne)
{
    TFilledGrid f;
    TStrGrid& grid = f.Grid;
    std::array<std::uint8_t, 64> record{};
    // The record has the layout used for the grid over the data view, but the column counts
    // differently: 1 is the item number here, so grid column 2 is the one hidden, while the other
    // grid expects 2 for the same item.
    const std::int32_t column = 1;
    std::memcpy(record.data() + 55, &column, sizeof(column));
    record[59] = 0; // disabled
    record[60] = 0; // hidden
    EXPECT_EQ(SendMessage(grid.Handle(), WM_KVX_COLUMN_RIGHTS, reinterpret_cast<WPARAM>(record.data()), 0), 1);
    EXPECT_FALSE(grid.StrColumns()[1].ColVisible());
    EXPECT_FALSE(grid.StrColumns()[1].ColEnabled());
    EXPECT_EQ(grid.ColWidths(2), -1);

    // There are only three items, so 9 finds none and the grid answers with a warning.
    const std::int32_t missing = 9;
    std::memcpy(record.data() + 55, &missing, sizeof(missing));
    try {
        // The handler is called directly, so the exception reaches the catch below without passing
        // through the message call.
        grid.ColumnRightsMessage(reinterpret_cast<WPARAM>(record.data()));
        // Reached only if nothing was thrown; without it a missing warning would go unnoticed.
        ADD_FAILURE() << "no warning";
    } catch (const EKovaraWarning& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Form bazı güvenlik hatası\r\n"))) << e.Message().toStdString();
    }
}

TEST(StrGrid, QuickSearchMovesToTheFirstRowHoldingTheText)
{
    TFilledGrid f;
    TStrGrid& grid = f.Grid;
    // The edit can report itself visible only while the grid around it is shown.
    grid.show();
    // A position beyond the last column opens no edit.
    EXPECT_FALSE(grid.ShowKvxEdit(5000));
    ASSERT_TRUE(grid.ShowKvxEdit(64 + 70)); // inside grid column 2
    EXPECT_TRUE(grid.KvxEdit()->isVisible());
    grid.KvxEdit()->setText(QStringLiteral("r4c2"));
    // Setting the text does not move anything yet; the search runs when the edit is left. Calling
    // the handler stands for that, and afterwards the edit is hidden again.
    grid.KvxEdit()->OnExit(grid.KvxEdit());
    EXPECT_EQ(grid.Row(), 4);
    EXPECT_EQ(grid.Col(), 2);
    EXPECT_FALSE(grid.KvxEdit()->isVisible());
}

class StrGridSession : public test::FormSession {};

TEST_F(StrGridSession, RowZeroFollowsTheTitlesAndTheMenuTakesItsText)
{
    TFilledGrid f;
    // Item 2 writes its title into row 0 of grid column 3.
    f.Grid.StrColumns()[2].SetTitle(QStringLiteral("Tutar&"));
    EXPECT_EQ(f.Grid.Cells(3, 0), QStringLiteral("Tutar&")); // no text reference: unchanged
    // With a session the send item has a caption; without one it is empty, as the popup test
    // relies on.
    EXPECT_EQ(f.Grid.MenuItem()->text(), QStringLiteral("T255/1466"));
}

TEST(StrGrid, ColumnsResizeByDraggingTheirLineInTheTitleRowAndADoubleClickFitsThem)
{
    TFilledGrid f;
    f.Grid.SetCells(2, 3, QStringLiteral("a much longer text than the column shows"));
    f.Grid.show();
    // The positions below come from the real layout, so the window has to be on the screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Grid));
    QWidget* viewport = f.Grid.viewport();
    const int y = f.Grid.rowViewportPosition(0) + f.Grid.rowHeight(0) / 2;
    // The line to drag is the right edge of column 1, taken at half the height of the title row.
    const int line = f.Grid.columnViewportPosition(1) + f.Grid.columnWidth(1);
    EXPECT_EQ(f.Grid.ColumnDividerAt(QPoint(line, y)), 1);
    EXPECT_EQ(f.Grid.ColumnDividerAt(QPoint(line, f.Grid.rowViewportPosition(2) + 2)), -1);   // data rows: no sizing
    const int before = f.Grid.ColWidths(1);
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(line, y));
    QTest::mouseMove(viewport, QPoint(line + 45, y));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(line + 45, y));
    // The width grows by exactly the distance between press and release, 45 pixels.
    EXPECT_EQ(f.Grid.ColWidths(1), before + 45);
    EXPECT_EQ(f.Grid.Row(), 1);   // the drag moved no current cell
    // A double click on column 2's line fits it to its widest text.
    const int line2 = f.Grid.columnViewportPosition(2) + f.Grid.columnWidth(2);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(line2, y));
    // Item 1 describes grid column 2, and the text is measured in that item's own font.
    const int wanted = QFontMetrics(f.Grid.StrColumns().Items(1).Font())
                           .horizontalAdvance(QStringLiteral("a much longer text than the column shows"));
    EXPECT_GE(f.Grid.ColWidths(2), wanted);
    // Up to 12 pixels of margin are accepted, so the test does not depend on the exact padding.
    EXPECT_LE(f.Grid.ColWidths(2), wanted + 12);
}

TEST(StrGrid, FixedCountsStayBelowTheTableSizeAndFewerColumnsShrinkThem)
{
    struct Case {
        bool Rows;
        int Count;
        const char* Refusal;   // nullptr: accepted
    };
    // With 4 columns and 6 rows the largest accepted counts are 3 and 5, which leaves one free
    // column or row. A negative count is refused with a different message from one that is too
    // large.
    const Case cases[] = {{false, 3, nullptr},
                          {false, 4, "Fixed column count must be less than column count"},
                          {false, -1, "Grid index out of range"},
                          {true, 5, nullptr},
                          {true, 6, "Fixed row count must be less than row count"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Count) + (c.Rows ? " rows" : " columns"));
        TFilledGrid f;
        QString message;
        try {
            c.Rows ? f.Grid.SetFixedRows(c.Count) : f.Grid.SetFixedCols(c.Count);
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, c.Refusal ? QString::fromLatin1(c.Refusal) : QString());
        // A refused count changes nothing: the grid still has the one fixed column or row it
        // started with.
        EXPECT_EQ(c.Rows ? f.Grid.FixedRows() : f.Grid.FixedCols(), c.Refusal ? 1 : c.Count);
    }
    TFilledGrid f;
    f.Grid.SetFixedCols(3);
    // Fewer columns are not refused because of the three fixed ones. The fixed count drops to 2 -
    // 1 = 1 instead, so one free column remains.
    f.Grid.SetColCount(2);
    EXPECT_EQ(f.Grid.FixedCols(), 1);
}

} // namespace
