// The string grid over the data view: cells that create what they need,
// typed writes, display rules, check boxes, the row view and the popup.
#include "controls/str_grid2.h"

#include "common/shown_decimals.h"
#include "core/sql_dialect.h"
#include "forms/form_test_env.h"
#include "platform/format_settings.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>

using namespace kvx;

namespace {

// Flattens a menu into its captions, with "-" for a separator, so that one list comparison checks
// items, order and separators together.
QStringList Captions(const QMenu& menu)
{
    QStringList out;
    for (QAction* a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

TEST(StrGrid2, WritingACellCreatesTheRecordsAndColumnsItNeeds)
{
    TStrGrid2 grid;
    // The column comes first, then the record. Writing (3, 5) needs columns 0 to 3 and records 0
    // to 5, hence the counts 4 and 6 below.
    grid.SetCells(3, 5, QStringLiteral("x"));
    EXPECT_EQ(grid.RowCount(), 6);
    EXPECT_EQ(grid.ColCount(), 4);
    EXPECT_EQ(grid.Cells(3, 5), QStringLiteral("x"));
    EXPECT_EQ(grid.Cells(3, 4), QString());
    EXPECT_EQ(grid.Cells(9, 9), QString()); // outside: empty, nothing made
    EXPECT_EQ(grid.RowCount(), 6);
    EXPECT_TRUE(grid.DataView()->isColumnHidden(0)); // the fixed column, while not enabled
    EXPECT_EQ(grid.Model().Column(0).Width, 2);
    // The expected name of column 1 ends in 3, so a column made on demand cannot be looked up as
    // "Col" plus its own index.
    EXPECT_EQ(grid.Model().Column(1).Name, QStringLiteral("Col3"));

    // A negative record still creates the columns up to 6, which makes seven, but adds no record
    // and drops the text.
    grid.SetCells(6, -1, QStringLiteral("nothing"));
    EXPECT_EQ(grid.ColCount(), 7);
    EXPECT_EQ(grid.RowCount(), 6);

    // Neither call adds a record here: the count stays at the six that the first cell write made.
    grid.SetRowCount(10);
    grid.AddNewLine();
    EXPECT_EQ(grid.RowCount(), 6);
}

TEST(StrGrid2, FixedColsIsClampedToZeroOrOne)
{
    // Each pair is the given count and the stored one: 5 comes down to 1, -1 goes up to 0.
    const std::pair<int, int> cases[] = {{5, 1}, {-1, 0}, {0, 0}, {1, 1}};
    for (const auto& [given, stored] : cases) {
        // A new grid per case, so that a value left by the case before cannot pass for the result.
        TStrGrid2 grid;
        grid.SetFixedCols(given);
        EXPECT_EQ(grid.FixedCols(), stored) << given;
    }
}

TEST(StrGrid2, TypedWritesConvertTheTextToTheColumnsType)
{
    TDateTime date;
    // The date goes through its text once, so the expected values rest on a date that the current
    // date format can express. If it cannot be read back, the test stops here.
    ASSERT_TRUE(TryStrToDate(DateToStr(TDateTime(45366.0)), date));
    const QString dateText = DateToStr(date);
    struct TCase {
        int FieldType;
        QString Text;
        QString Stored;    // Cells afterwards
        QString Shown;     // the display text
        bool RightAligned;
        TGridValueType Type;
    };
    // The separators come from the format settings, so the expectations hold under any locale.
    // With "." for thousands and "," for decimals the input is "12.345,5", the stored text
    // "12345,5" and the shown one "12.345,50".
    const QString decimal(FormatSettings().DecimalSeparator);
    const QString thousands = QStringLiteral("12") + FormatSettings().ThousandSeparator + QStringLiteral("345") + decimal
                            + QStringLiteral("5");
    const QString shownAmount = thousands + QStringLiteral("0");
    const QString plain = QStringLiteral("12345") + decimal + QStringLiteral("5");
    // A refused text behaves differently by type: a bad integer keeps "before" as the value but
    // shows "4x2", while a bad date both keeps and shows "before".
    const TCase cases[] = {
        // The cell text stays plain (it feeds SQL lists); only the display groups.
        {ftFloat, thousands, plain, shownAmount, true, TGridValueType::Float},
        {ftInteger, QStringLiteral("42"), QStringLiteral("42"), QStringLiteral("42"), true, TGridValueType::Integer},
        // Refused: the value stays, the text is shown in its place.
        {ftInteger, QStringLiteral("4x2"), QStringLiteral("before"), QStringLiteral("4x2"), true, TGridValueType::Integer},
        {ftDate, dateText, DateToDBText(date), DateToDBText(date), false, TGridValueType::DateTime},
        {ftDate, QStringLiteral("not a date"), QStringLiteral("before"), QStringLiteral("before"), false,
         TGridValueType::DateTime},
        {ftString, QStringLiteral("metin"), QStringLiteral("metin"), QStringLiteral("metin"), false, TGridValueType::String},
    };
    for (const TCase& c : cases) {
        TStrGrid2 grid;
        // The cell starts with a known text, so that a refused write (the text stays) differs from
        // one that empties the cell.
        grid.SetCells(1, 0, QStringLiteral("before"));
        grid.WriteTypedCell(1, 0, c.FieldType, c.Text);
        EXPECT_EQ(grid.Cells(1, 0), c.Stored) << c.FieldType << " " << c.Text.toStdString();
        // DisplayText takes the record first and the column second, the reverse of Cells.
        EXPECT_EQ(grid.DisplayText(0, 1), c.Shown) << c.FieldType << " " << c.Text.toStdString();
        // Alignment and value type follow the field type even when the text is refused: "4x2"
        // still leaves a right-aligned integer column.
        EXPECT_EQ(grid.Model().Column(1).RightAligned, c.RightAligned) << c.FieldType;
        EXPECT_EQ(grid.Model().Column(1).ValueType, c.Type) << c.FieldType;
    }
}

TEST(StrGrid2, AFloatingColumnShowsTheSameDecimalsOnEveryRow)
{
    struct TCase {
        std::vector<double> Values;
        int Decimals;
    };
    // The column takes the most decimals that one of its values needs, but at least two once a
    // value has a fraction. So 299974.5 gives 2, and 0.125 gives 3, which shows 1.5 with three
    // decimals as well.
    const TCase cases[] = {
        {{47120, 3250.75, 1500}, 2},   // whole amounts beside cents get the cents too
        {{299973, 299974.5}, 2},
        {{1.5, 0.125, 2}, 3},          // more decimals than an amount's: none is rounded
        {{-350, 100.25, 550.5}, 2},
    };
    for (const TCase& c : cases) {
        TStrGrid2 grid;
        for (int r = 0; r < static_cast<int>(c.Values.size()); ++r)
            grid.WriteTypedCell(1, r, ftFloat, FloatToStr(c.Values[static_cast<std::size_t>(r)]));
        // The texts are read only after every row is written, because a later value can change how
        // the earlier rows are shown.
        QStringList shown;
        for (int r = 0; r < grid.RowCount(); ++r) {
            shown << grid.DisplayText(r, 1);
            EXPECT_EQ(shown.back(), DisplayNumber(c.Values[static_cast<std::size_t>(r)], c.Decimals));
        }
        // The comparison above goes value by value. This one looks at the shown texts alone and
        // asks that they share a single number of decimals.
        EXPECT_EQ(kvxtest::ShownDecimals(shown), std::set<int>{c.Decimals}) << shown.join(u' ').toStdString();
    }
    // A value with more decimals written later moves the whole column along.
    TStrGrid2 grid;
    grid.WriteTypedCell(1, 0, ftFloat, FloatToStr(12.5));
    EXPECT_EQ(grid.DisplayText(0, 1), DisplayNumber(12.5, 2));
    // 0.3333 needs four decimals, so row 0 now shows 12.5 with four instead of two although nobody
    // wrote to it again.
    grid.WriteTypedCell(1, 1, ftFloat, FloatToStr(0.3333));
    EXPECT_EQ(grid.DisplayText(0, 1), DisplayNumber(12.5, 4));
    EXPECT_EQ(kvxtest::ShownDecimals({grid.DisplayText(0, 1), grid.DisplayText(1, 1)}), std::set<int>{4});
    // A column of whole numbers stays ungrouped and without decimals.
    grid.WriteTypedCell(2, 0, ftInteger, QStringLiteral("1000"));
    EXPECT_EQ(grid.DisplayText(0, 2), QStringLiteral("1000"));
}

// The tests on this fixture run with a session. Without one a text reference has no text to
// resolve to.
class StrGrid2Session : public test::FormSession {};

TEST_F(StrGrid2Session, TextReferencesResolveWhenShown)
{
    // A reference is the prefix at the very start of the text, then a module and a number parted
    // by a comma, with blanks allowed around both. Without a comma the module shown is T3.
    // Whatever does not resolve is shown as it was written.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("__@@##__23,1466"), QStringLiteral("T255/1466")},
        {QStringLiteral("__@@##__ 1 , 12"), QStringLiteral("T1/12")},
        {QStringLiteral("__@@##__1466"), QStringLiteral("T3/1466")},
        {QStringLiteral("__@@##__abc"), QStringLiteral("__@@##__abc")},
        {QStringLiteral("__@@##__9999,5"), QStringLiteral("__@@##__9999,5")}, // no such module
        {QStringLiteral("x__@@##__5"), QStringLiteral("x__@@##__5")},
    };
    TStrGrid2 grid;
    for (const auto& [text, shown] : cases) {
        grid.SetCells(1, 0, text);
        EXPECT_EQ(grid.DisplayText(0, 1), shown) << text.toStdString();
        // Resolving happens for display only; the cell keeps the reference itself.
        EXPECT_EQ(grid.Cells(1, 0), text);
    }
}

TEST_F(StrGrid2Session, CalcColumnsShowNumbersByTheirDisplayKind)
{
    TStrGrid2 grid;
    TStrColumn2& item = grid.StrColumns().Add();
    item.SetKDSType(TKDSType::kdstTutar);
    // KDSVal is indexed by the display kind. The 2 stored here for kdstTutar is the same 2 that
    // FormatNumberText gets in the last expectation.
    item.KDSVal[static_cast<std::size_t>(TKDSType::kdstTutar)] = 2;
    grid.SetCells(1, 0, FloatToStr(1234.5));
    // The column was made by a plain cell write, so the test ties it to its item by hand. The tag
    // is a bare pointer, so the item has to stay in place while the column is displayed.
    grid.Model().Column(1).Tag = &item;
    EXPECT_EQ(grid.DisplayText(0, 1), FloatToStr(1234.5)); // a text column shows the text
    // Only the editor kind changes. The cell text is the same as before, so the new display comes
    // from the column and not from the value.
    grid.Model().Column(1).Editor = TGridEditorKind::Calc;
    EXPECT_EQ(grid.DisplayText(0, 1), FormatNumberText(2, false, 1234.5));
}

// A shown grid with three records: check boxes in column 1 and texts in column 2. The check box
// cells are never written here, so they start as null.
struct TCheckGrid {
    TCheckGrid()
    {
        TStrColumn2& check = grid.StrColumns().Add();
        check.SetCustomColType(ctCheckBox);
        check.SetDataField(QStringLiteral("SEC"));
        // The check box column is made before the texts are written, which puts it in column 1 and
        // leaves column 2 for the values.
        grid.EnsureCell(0, 1, 0, &check);
        // The apostrophe in the first value is there for the quoting test further down.
        const QStringList values{QStringLiteral("A'B"), QStringLiteral("B"), QStringLiteral("C")};
        for (int r = 0; r < values.size(); ++r)
            grid.SetCells(2, r, values[r]);
        grid.show();
    }
    // Makes one cell current, which the double click and the copy key then act on. The item is the
    // grid column, counted with the fixed column.
    void Focus(int record, int item)
    {
        grid.Model().Flush(); // the view learns of new records at the next event loop turn
        grid.DataView()->setCurrentIndex(grid.IndexOfRecord(record, item));
    }
    TStrGrid2 grid;
};

TEST(StrGrid2, DoubleClickTogglesACheckBoxCellFromNull)
{
    TCheckGrid f;
    EXPECT_EQ(f.grid.Model().Column(1).Name, QStringLiteral("chk1_SEC"));
    EXPECT_TRUE(f.grid.Model().Value(0, 1).isNull());
    f.Focus(0, 1);
    // Null counts as unchecked: the first double click gives "True", the second "False", and the
    // cell does not go back to null.
    f.grid.ViewDblClick();
    EXPECT_EQ(f.grid.Cells(1, 0), QStringLiteral("True"));
    f.grid.ViewDblClick();
    EXPECT_EQ(f.grid.Cells(1, 0), QStringLiteral("False"));
    f.Focus(0, 2);
    f.grid.ViewDblClick(); // a text column is left alone
    EXPECT_EQ(f.grid.Cells(2, 0), QStringLiteral("A'B"));
}

TEST(StrGrid2, CtrlCCopiesTheFocusedValueAlsoOfACheckBox)
{
    TCheckGrid f;
    f.grid.CheckRowValue(true, 1, 1);
    // Both cells are in record 1. The check box copies its value as a word, the text column its
    // text.
    const std::pair<int, QString> cases[] = {{1, QStringLiteral("True")}, {2, QStringLiteral("B")}};
    for (const auto& [item, copied] : cases) {
        f.Focus(1, item);
        // The event carries character 3 as its text, as a real Ctrl+C does, and goes straight to
        // the data view, so the test does not depend on which window has the keyboard.
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QString(QChar(3)));
        QCoreApplication::sendEvent(f.grid.DataView(), &copy);
        EXPECT_EQ(QApplication::clipboard()->text(), copied);
    }
}

TEST(StrGrid2, CheckedValuesComeQuotedInRecordOrder)
{
    TCheckGrid f;
    // Record 2 is checked before record 0, yet the list below comes as 0, 2: it follows the
    // records and not the order of checking.
    f.grid.CheckRowValue(true, 1, 2);
    f.grid.CheckRowValue(true, 1, 0);
    const TCheckedValueList quoted = f.grid.GetCheckedValueList(1, 2, true);
    // Each value is quoted by itself, with an inner apostrophe doubled, so A'B becomes 'A''B'.
    // Objects holds the record number of each value at the same position.
    EXPECT_EQ(quoted.DelimitedText(), QStringLiteral("'A''B','C'"));
    EXPECT_EQ(quoted.Objects, (QList<int>{0, 2}));
    EXPECT_EQ(f.grid.GetCheckedValueList(1, 2, false).Strings, (QStringList{QStringLiteral("A'B"), QStringLiteral("C")}));
    f.grid.CheckAllValue(false, 1);
    EXPECT_TRUE(f.grid.GetCheckedValueList(1, 2, true).Strings.isEmpty());
}

TEST(StrGrid2, TheRowViewReadsWritesAndSearchesOneRecord)
{
    TStrGrid2 grid;
    // Even an empty text creates what it needs: five columns and four records, so that record 2
    // exists for the row view.
    grid.SetCells(4, 3, QString());
    auto row = grid.Rows(2);
    // Add writes at LastCol and moves it on: the first text goes into column 1, the second into
    // column 2, and LastCol ends at 3. SetStrings names its own column and leaves LastCol alone.
    grid.LastCol = 1;
    row->Add(QStringLiteral("aynı"));
    row->Add(QStringLiteral("öteki"));
    row->SetStrings(4, QStringLiteral("aynı"));
    EXPECT_EQ(grid.LastCol, 3);
    // The text stands in columns 1 and 4, and the search answers with the last of them.
    EXPECT_EQ(row->IndexOf(QStringLiteral("aynı")), 4);
    EXPECT_EQ(row->IndexOf(QStringLiteral("yok")), -1);
    EXPECT_EQ((*row)[2], QStringLiteral("öteki"));
    row->SetText(QStringLiteral("a\nb")); // no maximum column count: nothing written
    EXPECT_EQ(grid.Cells(0, 2), QString());
    // Both columns holding the text have to be emptied, or the search below would still find one.
    row->Clear();
    EXPECT_EQ(row->IndexOf(QStringLiteral("aynı")), -1);
    EXPECT_EQ(grid.Rows(2)->Objects(1), nullptr);
}

TEST(StrGrid2, ThePopupGoesIntoTheOwnMenuOrIntoTheScreensOnce)
{
    {
        TStrGrid2 grid;
        grid.SetGonderEnable(false); // the own popup takes the send item anyway
        grid.GridContextPopup();
        ASSERT_NE(grid.PopupMenu(), nullptr);
        // The first caption is empty because the send item takes its text from the session and
        // there is none here. The own popup gets its items without separators.
        EXPECT_EQ(Captions(*grid.PopupMenu()),
                  (QStringList{QString(), QStringLiteral("Gruplama"), QStringLiteral("Görünüm Ayarları "),
                               QStringLiteral("Kolonları Sığdır"), QStringLiteral("Filtre Satırı")}));
        grid.GridContextPopup(); // the second time finds every item there
        EXPECT_EQ(grid.PopupMenu()->actions().size(), 5);
    }
    struct TCase {
        bool Gonder;
        bool SaveLayout;
        QStringList Expected;
    };
    // In a menu that belongs to the screen each added item follows a separator. With both switches
    // off the send item and the layout item stay out together with their separators.
    const TCase cases[] = {
        {true, true,
         {QStringLiteral("Gruplama"), QStringLiteral("-"), QString(), QStringLiteral("-"),
          QStringLiteral("Görünüm Ayarları "), QStringLiteral("-"), QStringLiteral("Kolonları Sığdır"),
          QStringLiteral("-"), QStringLiteral("Filtre Satırı")}},
        {false, false,
         {QStringLiteral("Gruplama"), QStringLiteral("-"), QStringLiteral("Kolonları Sığdır"), QStringLiteral("-"),
          QStringLiteral("Filtre Satırı")}},
    };
    for (const TCase& c : cases) {
        // The menu is declared before the grid that points to it, so it is destroyed after the
        // grid.
        QMenu screen;
        screen.addAction(QStringLiteral("Gruplama")); // the screen's own item of that caption stays alone
        TStrGrid2 grid;
        grid.SetGonderEnable(c.Gonder);
        grid.SetSaveLayoutEnable(c.SaveLayout);
        grid.SetPopupMenu(&screen);
        grid.GridContextPopup();
        EXPECT_EQ(Captions(screen), c.Expected);
        // Equal captions cannot tell the two grouping items apart, so this compares the actions:
        // the first one is still the screen's.
        EXPECT_NE(screen.actions().first(), grid.MenuGridProperty());
    }
}

TEST(StrGrid2, GroupingBoxAndFilterRowSwitchAndCheckTheirItems)
{
    TStrGrid2 grid;
    // Writing record 2 first makes three records, and record 1 stays empty, so the filter has
    // something blank to drop as well.
    grid.SetCells(2, 2, QStringLiteral("elma"));
    grid.SetCells(2, 0, QStringLiteral("armut"));
    grid.show();
    // The call switches the box over each time: on here, off again at the end of the test. The
    // item's check mark follows.
    grid.SetGrouping(grid.MenuGridProperty());
    EXPECT_TRUE(grid.GroupingBoxVisible());
    EXPECT_TRUE(grid.MenuGridProperty()->isChecked());
    grid.SwitchFilterRow(grid.FilterRowItem());
    EXPECT_TRUE(grid.FilterRowVisible());
    EXPECT_TRUE(grid.FilterRowItem()->isChecked());
    // The filter row names its edits by grid column, so "Filter2" belongs to the column that holds
    // the fruit.
    auto* edit = grid.FilterRow()->findChild<QLineEdit*>(QStringLiteral("Filter2"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("ELM"));
    // FilteredCells counts only the records that pass, so record 2 is now number 0. "ELM" finds
    // "elma" whatever the case, and the filter works at once, without a turn of the event loop.
    EXPECT_EQ(grid.FilteredCells(2, 0), QStringLiteral("elma"));
    EXPECT_EQ(grid.FilteredCells(2, 1), QString());
    grid.SetGrouping(grid.MenuGridProperty());
    EXPECT_FALSE(grid.MenuGridProperty()->isChecked());
}

TEST(StrGrid2, WithoutASessionTheLayoutKeyHasEmptyDatabaseAndUser)
{
    TStrGrid2 grid;
    grid.setObjectName(QStringLiteral("grdListe"));
    // The object name is part of both keys, so renaming a grid changes the keys of its layout.
    EXPECT_EQ(grid.GetLayoutKey(), QStringLiteral("KCXGRIDVIEW__grdListe__0_-1_-1"));
    EXPECT_EQ(grid.GetLayoutInfoKey(), QStringLiteral("KCXGRIDVIEW_INFO__grdListe__0_-1_-1"));
}

TEST(StrGrid2, ThePlainTextExportWritesTheShownCellsUnderATxtName)
{
    QTemporaryDir dir;
    TStrGrid2 grid;
    grid.StrColumns().Add().SetTitle(QStringLiteral("Kod"));
    grid.StrColumns().Add().SetTitle(QStringLiteral("Ünvan"));
    grid.SetSaveLayoutEnable(false);
    // InitGrid2 makes the grid columns from the items: items 0 and 1 become columns 1 and 2, after
    // the fixed column.
    grid.InitGrid2();
    grid.SetCells(1, 0, QStringLiteral("C1"));
    grid.SetCells(2, 0, QStringLiteral("A.Ş."));
    grid.SetCells(1, 1, QStringLiteral("C2"));
    const QString name = dir.filePath(QStringLiteral("liste"));
    // The answer is the name as given, although the file itself gets ".txt" added.
    EXPECT_EQ(grid.ExportToFile(name), name);
    QFile file(name + QStringLiteral(".txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is UTF-8 with tabs between cells and a CR LF pair after every line. The hidden
    // fixed column is left out, so no line starts with a tab, and an empty last cell still has the
    // tab before it.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("Kod\tÜnvan\r\nC1\tA.Ş.\r\nC2\t\r\n"));
    // A folder that does not exist is not created: the export fails with an empty name.
    EXPECT_EQ(grid.ExportToFile(dir.filePath(QStringLiteral("no/such/folder/x.txt"))), QString());
}

TEST(StrGrid2, ColumnRightsFindTheItemByItsGridColumn)
{
    TStrGrid2 grid;
    for (int i = 0; i < 2; ++i)
        grid.StrColumns().Add().SetTitle(QStringLiteral("K%1").arg(i));
    grid.SetSaveLayoutEnable(false);
    grid.InitGrid2();
    // The message carries a packed record: the column as four bytes from offset 55, then one byte
    // for enabled and one for visible. Offset 55 is not aligned for an integer, hence the memcpy.
    std::array<std::uint8_t, 64> record{};
    const std::int32_t column = 2; // item 1
    std::memcpy(record.data() + 55, &column, sizeof(column));
    record[59] = 1;
    record[60] = 0;
    // The message passes the address of a local buffer, so it has to be handled before the call
    // returns. The answer is 1.
    EXPECT_EQ(SendMessage(grid.Handle(), WM_KVX_COLUMN_RIGHTS, reinterpret_cast<WPARAM>(record.data()), 0), 1);
    // Hiding shows in three places that must agree: the item, the model's column and the view.
    EXPECT_FALSE(grid.StrColumns()[1].ColVisible());
    EXPECT_TRUE(grid.Model().Column(2).HiddenFromCustomization);
    EXPECT_TRUE(grid.DataView()->isColumnHidden(2));
    record[60] = 1;
    grid.ColumnRightsMessage(reinterpret_cast<WPARAM>(record.data()));
    EXPECT_FALSE(grid.DataView()->isColumnHidden(2)); // shown again at the default width
    EXPECT_EQ(grid.ColWidths(2), grid.DefaultColWidth());
}

} // namespace
