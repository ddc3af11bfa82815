// The report book's contract: index conventions, last column of a row,
// sheets, selection, row heights, fonts, formats, clipboard, formulas and
// the control's localised texts.
#include "reporting/reportbook/number_format.h"
#include "reporting/reportbook/rapor_book.h"
#include "reporting/reportbook/sheet_formula.h"
#include "reporting/reportbook/sheet_view.h"
#include "reporting/reportbook/spreadsheet_texts.h"

#include "common/shown_decimals.h"
#include "common/thrown_message.h"
#include "reporting/report_book_fixture.h"
#include "platform/format_settings.h"

#include <QApplication>
#include <QClipboard>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::reportbook;
using kvxtest::TBookOnForm;

namespace {


// What an operation could change: cells, sheets, selection, settings.
QString Snapshot(TRaporBookDevX& b)
{
    // The state is flattened into one string, so a caller compares before and after with a single
    // equality check, and a failure prints both states in full.
    QStringList parts;
    // Counting starts at 1 because row or column 0 addresses the same cell as 1 here; starting at
    // 0 would read the first cell more than once.
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c)
            parts << b.GetTextRC(r, c);
    // The four outputs start at 0 so that a call which leaves one of them alone still gives the
    // same string each time.
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    b.GetSelection(0, r1, c1, r2, c2);
    parts << QString::number(b.GetNumSheets()) << QString::number(b.GetSheet())
          << QStringLiteral("%1,%2,%3,%4").arg(r1).arg(c1).arg(r2).arg(c2) << b.GetPrintHeader()
          << QString::number(b.GetLastRow()) << QString::number(b.GetLastCol()) << QString::number(b.GetColWidth(0))
          << b.GetNumberFormat() << QString::number(b.GetScaleFactor());
    // The sheet counts from 0, unlike GetTextRC above, so 0 to 2 covers the same nine cells.
    const TSheet& s = *b.Book()->ActiveSheet();
    // A cell that does not exist adds no parts. An operation that merely creates an empty cell
    // therefore still changes the snapshot, by its two extra parts, although the text read above
    // stays empty.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (const TSheetCell* cell = s.FindCell(r, c))
                parts << QString::number(cell->Style) << QString::number(s.RowHeight(r));
    return parts.join(u'|');
}

} // namespace

TEST(ReportBook, EdgeCasesOfTheContract)
{
    // Each case pairs the trace name printed on failure with a function that gets its own new
    // book, so no case depends on the cells, sheets or selection left by another.
    struct Case {
        const char* Name;
        std::function<void(TBookOnForm&)> Run;
    };
    const Case cases[] = {
        {"the default cell format reads back the book's defaults",
         [](TBookOnForm&) {
             const auto f = TCellFormat::DefaultCellFormat();
             EXPECT_EQ(f->GetAlignHorizontal(), 1);
             EXPECT_EQ(f->GetWordWrap(), 0);
             EXPECT_EQ(f->GetAlignVertical(), 3);
             EXPECT_EQ(f->GetFontName(), QStringLiteral("Arial"));
             EXPECT_EQ(f->GetFontCharSet(), 162);
             EXPECT_EQ(f->GetFontSize(), 10);
             // The flags are or-ed together, so the result is 0 if none of the four is set; a
             // failure does not tell which one was.
             EXPECT_EQ(f->GetFontBold() | f->GetFontItalic() | f->GetFontUnderline() | f->GetFontStrikeout(), 0);
             EXPECT_EQ(f->GetFontColor(), 0u);
             EXPECT_EQ(f->GetPatternStyle(), 0);
             EXPECT_EQ(f->GetPatternFG(), 0u);
             // 16777215 is 0xFFFFFF, so the default background is white while the pattern
             // foreground above is 0, black.
             EXPECT_EQ(f->GetPatternBG(), 16777215u);
             // -1 is VARIANT_TRUE, the COM form of true; comparing such a flag with 1 would fail.
             EXPECT_EQ(f->GetProtectionLocked(), -1);
             EXPECT_EQ(f->GetProtectionHidden(), 0);
             EXPECT_TRUE(f->GetValidationText().isEmpty());
         }},
        {"releasing the last interface reference leaves the book alive",
         [](TBookOnForm& b) {
             // The book is a plain member of the fixture and dies with it. If the last _Release
             // deleted it, the write below would touch a dead object and the fixture would destroy
             // it a second time. The -1 shows that no count is kept.
             IRaporBook* intf = &b.Book;
             intf->_AddRef();
             EXPECT_EQ(intf->_Release(), -1);
             intf->SetTextRC(1, 1, QStringLiteral("alive"));
             EXPECT_EQ(b.Book.GetTextRC(1, 1), QStringLiteral("alive"));
         }},
        {"operations without effect change nothing and raise nothing",
         [](TBookOnForm& b) {
             // Two filled cells and a selection give the snapshot something to lose; on an empty
             // book a call that clears or moves things could pass unnoticed.
             b.Book.SetTextRC(1, 1, QStringLiteral("a"));
             b.Book.SetNumberRC(2, 2, 7);
             b.Book.SetSelection(1, 1, 2, 2);
             const QString before = Snapshot(b.Book);
             IRaporBook& i = b.Book;
             // Positions below zero and far outside the filled cells must neither raise nor create
             // cells, as either would show in the test.
             i.SetBorder(-1, 9, 9, 9, 9, 9, 1, 2, 3, 4, 5);
             i.SetRowHeightAuto(-5, -5, 99999, 99999, -1);
             i.RemoveRowPageBreak(-3);
             i.SetRowText(-1, QStringLiteral("x"));
             // Despite its name this call leaves the text in place: "a" and 7 are both part of the
             // snapshot compared below.
             i.EditClear(12345);
             i.ResetAllCellFormat();
             i.SetTitle(QStringLiteral("t"));
             i.SetHAlign(-7);
             i.SetVAlign(99);
             // The snapshot contains GetPrintHeader, so "h" must not turn up there. The header
             // text comes from the separate left, center and right setters instead.
             i.SetPrintHeader(QStringLiteral("h"));
             // The sheet count stays at 1. A book gets more sheets through AddSheet or SetSheet,
             // not through this setter.
             i.SetNumSheets(40);
             i.SetScaleFactor(300);
             i.SetReservedInt1(1), i.SetReservedInt2(2), i.SetReservedInt3(3), i.SetReservedInt4(4);
             i.SetReservedInt5(5), i.SetReservedInt6(6), i.SetReservedFloat1(1.5), i.SetReservedFloat2(-2.5);
             EXPECT_EQ(Snapshot(b.Book), before);
             EXPECT_FALSE(i.GetIsClassic());
         }},
        {"row and column 0 and 1 address the same first cell; formula positions are 0-based",
         [](TBookOnForm& b) {
             b.Book.SetTextRC(1, 1, QStringLiteral("one"));
             EXPECT_EQ(b.Book.GetTextRC(0, 0), QStringLiteral("one"));
             b.Book.SetTextRC(0, 0, QStringLiteral("zero"));
             EXPECT_EQ(b.Book.GetTextRC(1, 1), QStringLiteral("zero"));
             // Position 1,1 is 0-based here and means B2, the cell GetTextRC calls 2,2. The
             // formula is given without an equals sign and read back with one, and B2 then shows
             // the text of A1, "zero".
             b.Book.SetFormulaRC(1, 1, QStringLiteral("A1"));
             EXPECT_EQ(b.Book.GetFormulaRC(1, 1), QStringLiteral("=A1"));
             EXPECT_EQ(b.Book.GetTextRC(2, 2), QStringLiteral("zero"));
         }},
        {"the last column of a row only grows, and a row never written gives 1",
         [](TBookOnForm& b) {
             b.Book.SetTextRC(5, 3, QStringLiteral("x"));
             EXPECT_EQ(b.Book.GetLastColOfRow(5), 3);
             // Writing to column 2 after column 3 must not lower the result: the row keeps the
             // highest column written so far, and column 4 below raises it.
             b.Book.SetTextRC(5, 2, QStringLiteral("y"));
             EXPECT_EQ(b.Book.GetLastColOfRow(5), 3);
             EXPECT_EQ(b.Book.GetLastColOfRow(6), 1);
             b.Book.SetNumberRC(5, 4, 1.5);
             EXPECT_EQ(b.Book.GetLastColOfRow(5), 4);
         }},
        {"the last row is a position, the last column a count, and clearing takes all of both",
         [](TBookOnForm& b) {
             for (int r = 1; r <= 10; ++r)
                 for (int c = 1; c <= 5; ++c)
                     b.Book.SetTextRC(r, c, QStringLiteral("%1.%2").arg(r).arg(c));
             // Ten rows give 9 and five columns give 5. A loop over 0-based rows must therefore
             // include GetLastRow, while one over 0-based columns must stop before GetLastCol.
             EXPECT_EQ(b.Book.GetLastRow(), 9);
             EXPECT_EQ(b.Book.GetLastCol(), 5);
             // With zeros throughout, the call empties the whole filled area, not just the first
             // cell that 0,0 addresses elsewhere.
             b.Book.ClearRange(0, 0, 0, 0, 0);
             for (int r = 1; r <= 10; ++r)
                 for (int c = 1; c <= 5; ++c)
                     EXPECT_TRUE(b.Book.GetTextRC(r, c).isEmpty()) << r << ',' << c;
         }},
        {"SetSheet grows by count, activates by 0-based position and ignores the current count",
         [](TBookOnForm& b) {
             // A new book has one sheet, so asking for 3 adds two. The active sheet is then the
             // last one, which GetSheet, counting from 1, reports as 3.
             b.Book.SetSheet(3);
             EXPECT_EQ(b.Book.GetNumSheets(), 3);
             EXPECT_EQ(b.Book.GetSheet(), 3);
             // 3 now equals the count and is no valid 0-based position, as those run from 0 to 2.
             // The call adds nothing and the active sheet stays.
             b.Book.SetSheet(3);
             EXPECT_EQ(b.Book.GetNumSheets(), 3);
             EXPECT_EQ(b.Book.GetSheet(), 3);
             // Position 0 comes back from GetSheet as 1, so a value read from GetSheet must be
             // lowered by one before it is passed to SetSheet.
             b.Book.SetSheet(0);
             EXPECT_EQ(b.Book.GetSheet(), 1);
         }},
        {"a selection whose top-left cell was never made reports 1 for its first row and column",
         [](TBookOnForm& b) {
             b.Book.SetTextRC(6, 6, QStringLiteral("x"));
             // The selection starts at row 4, column 3, where no cell was made, since the one
             // write went to 6,6. The start is reported as 1,1, so a caller cannot take it as the
             // real corner without making that cell first.
             b.Book.SetSelection(4, 3, 6, 6);
             int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
             b.Book.GetSelection(0, r1, c1, r2, c2);
             EXPECT_EQ(r1, 1);
             EXPECT_EQ(c1, 1);
         }},
        {"row heights scale by whole steps of ten",
         [](TBookOnForm& b) {
             b.Book.SetTextRC(2, 1, QStringLiteral("x"));
             // SetRowHeight counts rows from 1 and RowHeight from 0, so both lines concern the
             // second row. Doubling the input from 300 to 600 triples the height from 20 to 60:
             // the scale is not proportional, and other heights cannot be worked out by a simple
             // ratio.
             b.Book.SetRowHeight(2, 2, 300, 0);
             EXPECT_EQ(b.Sheet().RowHeight(1), 20);
             b.Book.SetRowHeight(2, 2, 600, 0);
             EXPECT_EQ(b.Sheet().RowHeight(1), 60);
         }},
        {"a copy leaves no byte-order mark in the clipboard",
         [](TBookOnForm& b) {
             // The mark stands at the start of one cell and in the middle of the other, so
             // stripping it from the start of the copied text alone would not be enough.
             b.Book.SetTextRC(1, 1, QStringLiteral("\uFEFFKod"));
             b.Book.SetTextRC(1, 2, QStringLiteral("Tu\uFEFFtar"));
             b.Book.SetSelection(1, 1, 1, 2);
             b.Book.EditCopy();
             // Cells of a row are joined by a tab, with no line end after the last row. The
             // clipboard belongs to the application, so the copied text outlives this book.
             EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Kod\tTutar"));
         }},
        {"a formula that does not parse raises and leaves the cell as it was",
         [](TBookOnForm& b) {
             b.Book.SetTextRC(1, 1, QStringLiteral("kept"));
             // The bracket is left open, so parsing fails. It has to fail before the cell is
             // touched, because 0,0 is the very cell holding "kept".
             EXPECT_EQ(kvxtest::ThrownMessage<EInvalidFormula>([&] { b.Book.SetFormulaRC(0, 0, QStringLiteral("SUM(A1")); }),
                       QStringLiteral("Invalid Formulas"));
             EXPECT_EQ(b.Book.GetTextRC(1, 1), QStringLiteral("kept"));
             b.Book.SetFormulaRC(0, 0, QString()); // an empty formula does nothing
             EXPECT_EQ(b.Book.GetTextRC(1, 1), QStringLiteral("kept"));
         }},
        {"a page break switches fit-to-page on and the next break is one row further",
         [](TBookOnForm& b) {
             // Fit-to-page is switched off first, so that the true value below can come only from
             // the page break call.
             b.Book.SetPrintScaleFitToPage(false);
             EXPECT_EQ(b.Book.NextRowPageBreak(20), 21);
             EXPECT_TRUE(b.Book.GetPrintScaleFitToPage());
             // The stored break is the returned 21, not the 20 passed in.
             EXPECT_EQ(b.Book.PageBreaks(), std::vector<int>{21});
         }},
        {"hiding reaches only rows and columns that exist, by 0-based position",
         [](TBookOnForm& b) {
             // This one write makes the row and column at 0-based position 1, the only ones within
             // the 0 to 5 ranges below.
             b.Book.SetTextRC(2, 2, QStringLiteral("x"));
             b.Book.SetRowHidden(0, 5, VARIANT_TRUE);
             b.Book.SetColHidden(0, 5, VARIANT_TRUE);
             EXPECT_TRUE(b.Sheet().RowHidden(1));
             EXPECT_TRUE(b.Sheet().ColumnHidden(1));
             // Hiding must not create what it passes over; rows and columns 0 and 3 lie inside the
             // range and still do not exist afterwards.
             EXPECT_FALSE(b.Sheet().ExistsRow(0) || b.Sheet().ExistsRow(3));
             EXPECT_FALSE(b.Sheet().ExistsColumn(0) || b.Sheet().ExistsColumn(3));
             // Rows and columns keep separate hidden flags, so showing row 1 leaves column 1
             // hidden.
             b.Book.SetRowHidden(1, 1, VARIANT_FALSE);
             EXPECT_FALSE(b.Sheet().RowHidden(1));
             EXPECT_TRUE(b.Sheet().ColumnHidden(1));
         }},
        {"alignment is written 1-based and read back from the selected cells",
         [](TBookOnForm& b) {
             b.Book.SetTextRC(1, 1, QStringLiteral("a"));
             b.Book.SetTextRC(1, 2, QStringLiteral("b"));
             b.Book.SetSelection(1, 1, 1, 2);
             b.Book.SetAlignment(3, true, 2, 90);
             EXPECT_EQ(b.Sheet().StyleOf(*b.Sheet().FindCell(0, 1)).HorzAlign, THorzAlign::Center);
             // The first and third outputs start at 0 and must be replaced, while orientation and
             // wrap start at unlikely values that must survive. Callers have to initialise those
             // two themselves, even though SetAlignment was given true and 90.
             std::int16_t h = 0, v = 0, orientation = 7;
             WordBool wrap = 5;
             b.Book.GetAlignment(h, wrap, v, orientation);
             EXPECT_EQ(h, 3);
             EXPECT_EQ(v, 2);
             EXPECT_EQ(wrap, 5); // word wrap and orientation are not written
             EXPECT_EQ(orientation, 7);
         }},
        {"each print setter stores its own setting",
         [](TBookOnForm& b) {
             // The two page counts differ, so setters that stored into each other's field would be
             // caught.
             b.Book.SetPrintScaleFitHPages(2);
             b.Book.SetPrintScaleFitVPages(5);
             b.Book.SetPrintHeaderLeft(QStringLiteral("L"));
             b.Book.SetPrintHeaderCenter(QStringLiteral("C"));
             b.Book.SetPrintHeaderRight(QStringLiteral("R"));
             EXPECT_EQ(b.Book.GetPrintScaleFitHPages(), 2);
             EXPECT_EQ(b.Book.GetPrintScaleFitVPages(), 5);
             // The header is read as left, center and right joined in that order with nothing
             // between them.
             EXPECT_EQ(b.Book.GetPrintHeader(), QStringLiteral("LCR"));
         }},
    };
    for (const Case& c : cases) {
        // The trace adds the case name to a failure. The checks in the cases do not abort the
        // test, so one failed expectation still lets the later cases run.
        SCOPED_TRACE(c.Name);
        TBookOnForm b;
        c.Run(b);
    }
}

TEST(ReportBook, NewBookStartsWithOneSheetInsideAnUpdateAndReportDefaults)
{
    TBookOnForm b;
    EXPECT_EQ(b.Book.GetNumSheets(), 1);
    // The new sheet is left inside an open update, which whoever finishes the book has to end.
    EXPECT_EQ(b.Sheet().UpdateCount(), 1);
    // This is one below the largest 32-bit int, so adding 1 to the highest row does not overflow.
    EXPECT_EQ(b.Book.GetMaxRow(), 2147483646);
    EXPECT_EQ(b.Book.GetMaxCol(), 255);
    // No company settings: an amount's two decimals.
    EXPECT_EQ(b.Book.GetNumberFormat(), QStringLiteral("#,###,0.00"));
    EXPECT_EQ(b.Book.GetDefaultFontName(), QStringLiteral("Verdana"));
    EXPECT_EQ(b.Book.GetControl()->objectName(), QStringLiteral("RaporBook"));
    // The control is a child of the fixture's widget. The fixture declares that widget before the
    // book, so it is built first and destroyed last.
    EXPECT_EQ(b.Book.GetControl()->parent(), &b.Owner);
    EXPECT_FALSE(b.Book.GetAllowDelete() || b.Book.GetAllowDesigner() || b.Book.GetAllowInCellEditing());
    // AddSheet ends the first sheet's update and starts one on the new sheet.
    b.Book.AddSheet();
    EXPECT_EQ(b.Book.Book()->Book().Sheet(0).UpdateCount(), 0);
    // Sheet() looks up the active sheet on each call, so this reads the added sheet, while
    // Sheet(0) above is the first one.
    EXPECT_EQ(b.Sheet().UpdateCount(), 1);
}

TEST(ReportBook, NumbersAndTheFormulasBesideThemShowOneNumberOfDecimalsDownAColumn)
{
    TBookOnForm b;
    // Debit, credit and their balance: whole, half and quarter amounts.
    const double rows[][2] = {{1250.5, 1600.5}, {2501, 2400.75}, {3751.5, 3201}};
    for (int r = 0; r < 3; ++r) {
        // Numbers are placed from 1 and formulas from 0, so r + 1 here and r below mean the same
        // row. Column 2 of the formula call is the third column, C. For r = 0 the formula is
        // A1-B1, or 1250.5 - 1600.5 = -350.
        b.Book.SetNumberRC(r + 1, 1, rows[r][0]);
        b.Book.SetNumberRC(r + 1, 2, rows[r][1]);
        b.Book.SetFormulaRC(r, 2, QStringLiteral("A%1-B%1").arg(r + 1));
    }
    // The set holds the distinct decimal counts in a column, so one cell shown differently would
    // add a second element. In the third column -350, 100.25 and 550.5 must all show two decimals.
    for (int c = 0; c < 3; ++c) {
        QStringList shown;
        for (int r = 0; r < 3; ++r)
            shown << TSheetTableModel::DisplayText(b.Sheet(), r, c, true);
        SCOPED_TRACE(shown.join(u' ').toStdString());
        EXPECT_EQ(kvxtest::ShownDecimals(shown), std::set<int>{2});
    }
    // The expected text is built with the book's own format, so the check does not depend on which
    // separators are in force.
    EXPECT_EQ(TSheetTableModel::DisplayText(b.Sheet(), 0, 2, true), FormatNumber(-350, b.Book.GetNumberFormat()));
}

TEST(ReportBook, WritesReachTheCellValueEventWithOneBasedPositions)
{
    // The format settings are shared by the whole program. Fixing the decimal separator makes the
    // text "12.5" certain, and the reset at the end keeps the change from later tests.
    TFormatSettings settings = FormatSettings();
    settings.DecimalSeparator = u'.';
    SetFormatSettings(settings);
    TBookOnForm b;
    QStringList seen;
    // The handler gets the column before the row, the reverse of the setters' order; the strings
    // collected here put the row first again.
    b.Book.SetOnSetCellValue([&](QObject* sender, int col, int row, const QString& value) {
        EXPECT_EQ(sender, &b.Book);
        seen << QStringLiteral("%1,%2=%3").arg(row).arg(col).arg(value);
    });
    // Row 0 is reported as 1: the position is brought to its 1-based form before the handler sees
    // it.
    b.Book.SetTextRC(0, 3, QStringLiteral("a"));
    b.Book.SetNumberRC(4, 2, 12.5);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("1,3=a"), QStringLiteral("4,2=12.5")}));
    ResetFormatSettings();
}

TEST(ReportBookFonts, SettingOneFontAttributeKeepsEachCellsSizeColourAndFill)
{
    TBookOnForm b;
    TSheet& s = b.Sheet();
    b.Book.SetTextRC(1, 1, QStringLiteral("big"));
    b.Book.SetTextRC(1, 2, QStringLiteral("small"));
    // The two cells get different sizes, colours and fills. A font setter that copied the first
    // cell's style to the whole selection would then spoil the second cell, and the other way
    // round.
    s.ChangeStyle(0, 0, [](TCellStyle& st) { st.FontSize = 16; st.FontColor = 0x0000FF; });
    s.ChangeStyle(0, 1, [](TCellStyle& st) {
        st.FontSize = 8;
        st.FontCharSet = 1;
        st.FillStyle = 3;
        st.FillBG = 0x00FFFF;
    });
    // The font setters take no position and work on the selected cells, so both cells must be
    // selected before the loop.
    b.Book.SetSelection(1, 1, 1, 2);
    struct Attribute {
        const char* Name;
        std::function<void()> Set;
        std::function<bool(const TCellStyle&)> IsSet;
    };
    const Attribute attributes[] = {
        {"bold", [&] { b.Book.SetFontBold(true); }, [](const TCellStyle& st) { return st.Bold; }},
        {"italic", [&] { b.Book.SetFontItalic(true); }, [](const TCellStyle& st) { return st.Italic; }},
        {"underline", [&] { b.Book.SetFontUnderline(true); }, [](const TCellStyle& st) { return st.Underline; }},
        {"strike-out", [&] { b.Book.SetFontStrikeout(true); }, [](const TCellStyle& st) { return st.Strikeout; }},
    };
    for (const Attribute& a : attributes) {
        SCOPED_TRACE(a.Name);
        a.Set();
        // The styles are fetched again after each setter, so the checks see what the cells have
        // now. Attributes set in earlier rounds stay on while the next one is applied.
        const TCellStyle& big = s.StyleOf(*s.FindCell(0, 0));
        const TCellStyle& small = s.StyleOf(*s.FindCell(0, 1));
        EXPECT_TRUE(a.IsSet(big));
        EXPECT_TRUE(a.IsSet(small));
        EXPECT_EQ(big.FontSize, 16);
        EXPECT_EQ(big.FontColor, 0x0000FFu);
        EXPECT_EQ(small.FontSize, 8);
        // The second cell was given no font colour, so the first cell's 0x0000FF must not have
        // spread to it.
        EXPECT_EQ(small.FontColor, 0u);
        EXPECT_EQ(small.FillStyle, 3);
        EXPECT_EQ(small.FillBG, 0x00FFFFu);
    }
    // A colour change replaces the colour across the selection but must still leave size and fill
    // to each cell.
    b.Book.SetFontColor(0x00FF00);
    EXPECT_EQ(s.StyleOf(*s.FindCell(0, 0)).FontColor, 0x00FF00u);
    EXPECT_EQ(s.StyleOf(*s.FindCell(0, 1)).FontSize, 8);
    EXPECT_EQ(s.StyleOf(*s.FindCell(0, 1)).FillBG, 0x00FFFFu);
}

TEST(ReportBook, CellFormatGoesToEverySelectedCellAndComesFromTheFirst)
{
    TBookOnForm b;
    b.Book.SetTextRC(1, 1, QStringLiteral("a"));
    b.Book.SetTextRC(2, 1, QStringLiteral("b"));
    EXPECT_EQ(b.Book.GetCellFormat(), nullptr); // nothing selected
    b.Book.SetSelection(1, 1, 2, 1);
    // Starting from the default format matters: SetCellFormat writes more than the three values
    // changed here. Bottom alignment and character set 162, checked below, come from the defaults.
    auto f = TCellFormat::DefaultCellFormat();
    f->SetFontBold(VARIANT_TRUE);
    f->SetAlignHorizontal(3);
    f->SetPatternBG(0x00FF00);
    b.Book.SetCellFormat(f.get());
    for (int r = 0; r < 2; ++r) {
        const TCellStyle& st = b.Sheet().StyleOf(*b.Sheet().FindCell(r, 0));
        EXPECT_TRUE(st.Bold);
        EXPECT_EQ(st.HorzAlign, THorzAlign::Center);
        EXPECT_EQ(st.VertAlign, TVertAlign::Bottom);
        EXPECT_EQ(st.FillBG, 0x00FF00u);
        EXPECT_EQ(st.FontCharSet, 162);
    }
    const auto back = b.Book.GetCellFormat();
    // Null is a regular result when nothing is selected, so the test stops here rather than use
    // the pointer in the lines below.
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetFontBold(), VARIANT_TRUE);
    EXPECT_EQ(back->GetFontCharSet(), 162);
    EXPECT_EQ(back->GetAlignHorizontal(), 0); // alignment and fill are not read back
    // Green was written, yet 0 comes back, not even the default white. A format read this way is
    // no full copy of the cell's look, and applying it elsewhere would lose alignment and fill.
    EXPECT_EQ(back->GetPatternBG(), 0u);
}

TEST(ReportBook, InsertRowMovesRowsDownFromTheSelection)
{
    TBookOnForm b;
    for (int r = 1; r <= 3; ++r)
        b.Book.SetTextRC(r, 1, QString::number(r));
    b.Book.SetSelection(2, 1, 3, 1); // 0-based rows 1 and 2 exist: two rows go in at row 1
    // The number of new rows follows the height of the selection. Old row 2 moves by two to row 4
    // and old row 3 to row 5, while row 1 above the selection stays.
    b.Book.InsertRow();
    EXPECT_EQ(b.Book.GetTextRC(1, 1), QStringLiteral("1"));
    EXPECT_TRUE(b.Book.GetTextRC(2, 1).isEmpty());
    EXPECT_TRUE(b.Book.GetTextRC(3, 1).isEmpty());
    EXPECT_EQ(b.Book.GetTextRC(4, 1), QStringLiteral("2"));
    EXPECT_EQ(b.Book.GetTextRC(5, 1), QStringLiteral("3"));
}

TEST(SpreadSheetTexts, LocalisationFollowsTheSessionLanguage)
{
    struct Case {
        int Language;
        QString SheetName;
        QString ShiftOff;
        QString Print;
        QString Copy;
        QString FindTitle;   // the book's own dialogs read in the session's language too
    };
    // The lookup returns its own number as text, so an expected value such as T28 shows exactly
    // which text number was asked for.
    const auto text = [](int n) { return QStringLiteral("T%1").arg(n); };
    // Language 1 keeps the built-in texts, where a key reads back as itself; language 2 replaces
    // them, in one case with an empty text. "Sheet2" carries the number given to NewSheetName,
    // while "T14252" does not.
    const Case cases[] = {
        {1, QStringLiteral("Sheet2"), ShiftOffSheetText, PrintDialogText, QStringLiteral("&Copy"),
         QStringLiteral("Find and Replace")},
        {2, QStringLiteral("T14252"), QString(), QStringLiteral("Ok"), QStringLiteral("T28"), QStringLiteral("T7301")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Language);
        // The texts are shared by all books, so the overrides of one language must be dropped
        // before the next case begins.
        ResetSpreadSheetTexts();
        LocalizeSpreadSheetStrings(c.Language, text);
        EXPECT_EQ(NewSheetName(2), c.SheetName);
        EXPECT_EQ(SpreadSheetText(ShiftOffSheetText), c.ShiftOff);
        EXPECT_EQ(SpreadSheetText(PrintDialogText), c.Print);
        EXPECT_EQ(SpreadSheetText(QStringLiteral("&Copy")), c.Copy);
        EXPECT_EQ(SpreadSheetText(QStringLiteral("Find and Replace")), c.FindTitle);
        // A second book repeats the overrides with the same result.
        LocalizeSpreadSheetStrings(c.Language, text);
        EXPECT_EQ(NewSheetName(2), c.SheetName);
        TBookOnForm b;
        b.Book.AddSheet();
        // Sheet position 1 is the second sheet, and so it must bear the name NewSheetName gives
        // for 2.
        EXPECT_EQ(b.Book.GetSheetName(1), c.SheetName);
    }
    // Without this last reset the texts of language 2 would stay in force for tests that run later
    // in the same process.
    ResetSpreadSheetTexts();
}
