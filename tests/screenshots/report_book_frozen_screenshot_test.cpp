// The report book with frozen panes, scrolled: the title row and the code
// column stay in place, with dark lines where the frozen part ends.
#include "reporting/reportbook/rapor_book.h"
#include "reporting/reportbook/sheet_view.h"

#include "common/screenshot.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <QTableView>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::reportbook;

namespace {

// A title row over forty parties with twelve monthly totals.
void FillMonthlyReport(TRaporBookDevX& b)
{
    b.SetSheetName(1, QStringLiteral("Aylık Satış"));
    b.SetNumberFormat(QStringLiteral("#,##0.00"));
    b.SetTextRC(1, 1, QStringLiteral("Cari Kodu"));
    for (int m = 1; m <= 12; ++m)
        b.SetTextRC(1, m + 1, QLocale().standaloneMonthName(m));
    for (int r = 2; r <= 41; ++r) {
        b.SetTextRC(r, 1, QStringLiteral("C%1").arg(r - 1, 4, 10, QLatin1Char('0')));
        for (int m = 1; m <= 12; ++m)
            b.SetNumberRC(r, m + 1, 1000.5 * r + 37.25 * m);
    }
    b.SetSelection(1, 1, 1, 13);
    b.SetFontBold(true);
    b.SetColWidthAuto(0, 0, 0, 0, 0); // every column as wide as its widest text
    b.EndUpdate();
}

} // namespace

TEST(ReportBookFrozenScreenshot, TitleRowAndCodeColumnStayWhileTheRestScrolls)
{
    QWidget form;
    form.setObjectName(QStringLiteral("ReportForm"));
    form.setWindowTitle(QStringLiteral("Aylık satış raporu"));
    form.resize(640, 320);
    TRaporBookDevX book(&form);
    FillMonthlyReport(book);
    book.SetActiveCell(2, 2);   // below the titles, right of the codes
    book.FreezePanel(true);
    form.show();

    QTableView* grid = book.Book()->Grid();
    auto* rows = grid->findChild<QTableView*>(QStringLiteral("FrozenRows"));
    auto* columns = grid->findChild<QTableView*>(QStringLiteral("FrozenColumns"));
    auto* corner = grid->findChild<QTableView*>(QStringLiteral("FrozenCorner"));
    ASSERT_TRUE(rows && columns && corner);
    grid->verticalScrollBar()->setValue(10);
    grid->horizontalScrollBar()->setValue(3);

    // The frozen row still shows the titles, the frozen column the codes of
    // the rows the grid scrolled to.
    const QModelIndex title = rows->indexAt(QPoint(rows->verticalHeader()->width() + 2, 2));
    EXPECT_EQ(title.row(), 0);
    EXPECT_EQ(columns->verticalScrollBar()->value(), grid->verticalScrollBar()->value());
    EXPECT_EQ(rows->horizontalScrollBar()->value(), grid->horizontalScrollBar()->value());
    const QModelIndex code = columns->indexAt(QPoint(2, columns->horizontalHeader()->height() + 30));
    EXPECT_EQ(code.column(), 0);
    EXPECT_GE(code.row(), 10);
    EXPECT_EQ(corner->indexAt(QPoint(2, 2)), grid->model()->index(0, 0));
    EXPECT_EQ(corner->height(), grid->rowHeight(0));
    EXPECT_EQ(corner->width(), grid->columnWidth(0));

    kvxtest::SaveScreenshot(form, QStringLiteral("report_book_frozen_panes"));
    kvxtest::ExpectControlsShownWhole(*grid, {QStringLiteral("FrozenRows"), QStringLiteral("FrozenColumns"),
                                             QStringLiteral("FrozenCorner"), QStringLiteral("FreezeRowLine"),
                                             QStringLiteral("FreezeColumnLine")});

    book.FreezePanel(false);
    for (const char* name : {"FrozenRows", "FrozenColumns", "FrozenCorner", "FreezeRowLine", "FreezeColumnLine"})
        EXPECT_FALSE(grid->findChild<QWidget*>(QString::fromLatin1(name))->isVisible()) << name;
}
