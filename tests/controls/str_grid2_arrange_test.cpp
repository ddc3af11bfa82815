// The string grid's rows as a user arranges them, through the shown widget:
// a click on a header sorts, a header dropped on the grouping box groups (in
// levels, with expand and collapse), the header's menu, the filter row's
// operators, the saved layout that keeps all of it, the custom drawing of a
// cell and the grids' own prompts.
#include "controls/controls_test_env.h"
#include "controls/grid_layout_store.h"
#include "controls/str_grid2.h"
#include "forms/grid_strings.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

using namespace kvx;

namespace {

// Layouts kept in memory, as the database key/value store keeps them.
class TMemoryLayoutStore : public IGridLayoutStore {
public:
    explicit TMemoryLayoutStore(std::map<QString, QString>& Values) : FValues(Values) {}
    void OpenKey(const QString& Key, bool) override { FKey = Key; }
    QString ReadString(const QString& Name) override { return FValues[FKey + u'|' + Name]; }
    void WriteString(const QString& Name, const QString& Value) override { FValues[FKey + u'|' + Name] = Value; }

private:
    std::map<QString, QString>& FValues;
    QString FKey;
};

enum { kCity = 1, kName = 2, kAmount = 3, kYear = 4 };

class StrGrid2Arrange : public ::testing::Test {
protected:
    void SetUp() override
    {
        Window.resize(700, 360);
        auto* layout = new QVBoxLayout(&Window);
        layout->addWidget(&Grid);
        Grid.setObjectName(QStringLiteral("grdCari"));
        Grid.SetSaveLayoutEnable(false);
        for (const char* title : {"Şehir", "Ad", "Tutar", "Yıl"})
            Grid.StrColumns().Add().SetTitle(QString::fromUtf8(title));
        Grid.InitGrid2();
        struct Row {
            const char* City;
            const char* Name;
            const char* Amount;
            int Year;
        };
        const Row rows[] = {{"İzmir", "Ömer", "10", 2024},     {"Ankara", "Işık", "2,5", 2023},
                            {"izmir", "Cem", "100", 2024},     {"Ankara", "çağla", "7", 2024},
                            {"Ankara", "Ali", "1.250,5", 2024}};
        for (int r = 0; r < 5; ++r) {
            Grid.SetCells(kCity, r, QString::fromUtf8(rows[r].City));
            Grid.SetCells(kName, r, QString::fromUtf8(rows[r].Name));
            Grid.WriteTypedCell(kAmount, r, ftFloat, QString::fromLatin1(rows[r].Amount));
            Grid.WriteTypedCell(kYear, r, ftInteger, QString::number(rows[r].Year));
        }
        test::ShowActive(Window);
        Grid.Model().Flush();
    }
    void TearDown() override { SetGridLayoutStoreFactory({}); }

    QStringList Column(int Item) const
    {
        QStringList out;
        for (int r = 0; r < Grid.ShownRowCount(); ++r) {
            const int record = Grid.RecordOfRow(r);
            out << (record < 0 ? QStringLiteral("#") : Grid.Cells(Item, record));
        }
        return out;
    }
    void ClickHeader(int Item, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
    {
        QHeaderView* header = Grid.DataView()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Modifiers,
                          QPoint(header->sectionViewportPosition(Item) + 6, header->height() / 2));
    }
    void DropOnGroupingBox(const QMimeData* Mime, QWidget* Target, QPoint At = QPoint(4, 4))
    {
        QDragEnterEvent enter(At, Qt::MoveAction, Mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(At, Qt::MoveAction, Mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Target, &drop);
    }
    QAction* HeaderMenuItem(int Item, const char* Name)
    {
        Grid.DataView()->ShowHeaderMenu(Item, Window.mapToGlobal(QPoint(20, 20)));
        QMenu* menu = Grid.DataView()->HeaderMenu();
        return menu ? menu->findChild<QAction*>(QLatin1String(Name)) : nullptr;
    }

    test::TurkishSettings Turkish;
    QWidget Window;
    TStrGrid2 Grid;
};

TEST_F(StrGrid2Arrange, AHeaderClickSortsTurkishTextsAndNumbersByValueAndAgainTheOtherWay)
{
    ClickHeader(kName);
    EXPECT_EQ(Column(kName), QStringList({"Ali", "Cem", "çağla", "Işık", "Ömer"}));
    QHeaderView* header = Grid.DataView()->horizontalHeader();
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), kName);
    ClickHeader(kName);
    EXPECT_EQ(Column(kName), QStringList({"Ömer", "Işık", "çağla", "Cem", "Ali"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Numbers by value, not by text.
    ClickHeader(kAmount);
    EXPECT_EQ(Column(kAmount), QStringList({"2,5", "7", "10", "100", "1250,5"}));
    // Shift adds a column; equal years then by amount.
    ClickHeader(kYear);
    ClickHeader(kAmount, Qt::ShiftModifier);
    EXPECT_EQ(Column(kName), QStringList({"Işık", "çağla", "Ömer", "Cem", "Ali"}));
    // Ctrl takes a column out of the sorting.
    ClickHeader(kYear, Qt::ControlModifier);
    ASSERT_EQ(Grid.SortKeys().size(), 1u);
    EXPECT_EQ(Grid.SortKeys().front().Column, kAmount);
}

TEST_F(StrGrid2Arrange, HeadersDroppedOnTheGroupingBoxGroupInLevelsThatOpenAndClose)
{
    Grid.SetGrouping(Grid.MenuGridProperty());
    ASSERT_TRUE(Grid.GroupingBoxVisible());
    EXPECT_EQ(Grid.GroupingBox()->Prompt(), QStringLiteral("Gruplamak istediğiniz kolonun başlığını buraya sürükleyin"));
    const void* owner = static_cast<IGridViewOwner*>(&Grid);
    std::unique_ptr<QMimeData> city(NewGridColumnMime(owner, kCity));
    DropOnGroupingBox(city.get(), Grid.GroupingBox());
    ASSERT_EQ(Grid.GroupKeys().size(), 1u);
    EXPECT_TRUE(Grid.DataView()->isColumnHidden(kCity));   // shown in the group rows instead
    // Two cities ("İzmir" and "izmir" are one), collapsed, with their counts.
    ASSERT_EQ(Grid.ShownRowCount(), 2);
    EXPECT_EQ(Grid.GroupRowCaption(0), QStringLiteral("Şehir : Ankara  (3 kayıt)"));
    EXPECT_EQ(Grid.GroupRowCaption(1), QStringLiteral("Şehir : İzmir  (2 kayıt)"));

    // The year below the city, dropped after the city's chip.
    std::unique_ptr<QMimeData> year(NewGridColumnMime(owner, kYear));
    Grid.GroupingBox()->layout()->activate();
    QWidget* chip = Grid.GroupingBox()->findChild<QWidget*>(QStringLiteral("GroupChip0"));
    ASSERT_NE(chip, nullptr);
    DropOnGroupingBox(year.get(), Grid.GroupingBox(), chip->geometry().topRight() + QPoint(30, 2));
    ASSERT_EQ(Grid.GroupKeys().size(), 2u);
    EXPECT_EQ(Grid.GroupKeys()[1].Column, kYear);

    // A click on Ankara's sign opens it onto its years.
    TGridTableView* view = Grid.DataView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->ExpandSignRect(0).center());
    EXPECT_EQ(Column(kName), QStringList({"#", "#", "#", "#"}));
    // Right opens the year under the cursor, Left closes it again.
    view->setCurrentIndex(Grid.Model().index(2, kName));
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(Column(kName), QStringList({"#", "#", "#", "çağla", "Ali", "#"}));
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(Grid.ShownRowCount(), 4);
    // A double click on a group row turns it over.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(Grid.Model().index(1, kAmount)).center());
    EXPECT_EQ(Column(kName), QStringList({"#", "#", "Işık", "#", "#"}));

    // The chip's "×" removes its level; the city goes back into the table.
    QTest::mouseClick(Grid.GroupingBox()->findChild<QToolButton*>(QStringLiteral("GroupChipRemove0")), Qt::LeftButton);
    ASSERT_EQ(Grid.GroupKeys().size(), 1u);
    EXPECT_EQ(Grid.GroupKeys()[0].Column, kYear);
    EXPECT_FALSE(Grid.DataView()->isColumnHidden(kCity));
    // A chip dropped back onto the header removes the grouping.
    std::unique_ptr<QMimeData> level(NewGridGroupLevelMime(owner, 0));
    DropOnGroupingBox(level.get(), Grid.DataView()->horizontalHeader()->viewport());
    EXPECT_TRUE(Grid.GroupKeys().empty());
    EXPECT_EQ(Grid.ShownRowCount(), 5);
}

TEST_F(StrGrid2Arrange, TheHeaderMenuSortsGroupsExpandsAndHidesColumns)
{
    QAction* group = HeaderMenuItem(kCity, "mnHeaderGroup");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(), QStringLiteral("Bu Kolona Göre Grupla"));
    group->trigger();
    EXPECT_TRUE(Grid.GroupingBoxVisible());   // the grouping can be undone from the box
    ASSERT_EQ(Grid.ShownRowCount(), 2);
    HeaderMenuItem(kName, "mnHeaderExpandAll")->trigger();
    EXPECT_EQ(Grid.ShownRowCount(), 7);
    HeaderMenuItem(kName, "mnHeaderSortDesc")->trigger();
    EXPECT_EQ(Column(kName), QStringList({"#", "Işık", "çağla", "Ali", "#", "Ömer", "Cem"}));
    // The grouped column's own menu sorts its groups.
    Grid.DataView()->ShowHeaderMenu(kCity, QPoint());
    Grid.DataView()->HeaderMenu()->findChild<QAction*>(QStringLiteral("mnHeaderSortDesc"))->trigger();
    EXPECT_EQ(Column(kName).first(2), QStringList({"#", "Ömer"}));
    HeaderMenuItem(kName, "mnHeaderClearGrouping")->trigger();
    EXPECT_EQ(Grid.ShownRowCount(), 5);
    // The column chooser hides a column.
    Grid.DataView()->ShowHeaderMenu(kName, QPoint());
    QMenu* columns = Grid.DataView()->HeaderMenu()->findChild<QAction*>(QStringLiteral("mnHeaderColumns"))->menu();
    ASSERT_NE(columns, nullptr);
    columns->actions().at(kYear - 1)->trigger();
    EXPECT_TRUE(Grid.DataView()->isColumnHidden(kYear));
}

TEST_F(StrGrid2Arrange, TheFilterRowsOperatorsComeFromItsButton)
{
    Grid.SwitchFilterRow(Grid.FilterRowItem());
    QToolButton* op = Grid.FilterRow()->OperatorButton(kAmount);
    ASSERT_NE(op, nullptr);
    QStringList names;
    QAction* greater = nullptr;
    for (QAction* a : op->menu()->actions()) {
        names << a->text();
        if (a->data().toInt() == static_cast<int>(TGridFilterOperator::Greater))
            greater = a;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("büyüktür")));
    ASSERT_NE(greater, nullptr);
    greater->trigger();
    QTest::keyClicks(Grid.FilterRow()->Edit(kAmount), QStringLiteral("9"));
    EXPECT_EQ(Column(kName), QStringList({"Ömer", "Cem", "Ali"}));
    EXPECT_EQ(op->text(), QStringLiteral(">"));
    // The text filter ignores case the Turkish way.
    Grid.FilterRow()->Edit(kCity)->setText(QStringLiteral("İZ"));
    EXPECT_EQ(Column(kName), QStringList({"Ömer", "Cem"}));
}

TEST_F(StrGrid2Arrange, TheSavedLayoutKeepsSortingGroupingAndFilterOperators)
{
    std::map<QString, QString> stored;
    SetGridLayoutStoreFactory([&] { return std::make_unique<TMemoryLayoutStore>(stored); });
    Grid.SortByColumn(kName, true);
    Grid.GroupByColumn(kYear, -1);
    Grid.SetColumnFilter(kAmount, {TGridFilterOperator::GreaterOrEqual, QStringLiteral("7")});
    Grid.SaveLayoutGrid();

    TStrGrid2 other;
    other.setObjectName(QStringLiteral("grdCari"));
    other.SetSaveLayoutEnable(false);
    for (int i = 0; i < 4; ++i)
        other.StrColumns().Add();
    other.InitGrid2();
    for (int r = 0; r < 5; ++r)
        for (int item = kCity; item <= kYear; ++item)
            other.WriteTypedCell(item, r, item == kAmount ? ftFloat : item == kYear ? ftInteger : ftString,
                                 Grid.Cells(item, r));
    other.LoadLayoutGrid();
    ASSERT_EQ(other.GroupKeys().size(), 1u);
    EXPECT_EQ(other.GroupKeys()[0].Column, kYear);
    ASSERT_EQ(other.SortKeys().size(), 1u);
    EXPECT_TRUE(other.SortKeys()[0].Descending);
    EXPECT_EQ(other.ColumnFilter(kAmount).Operator, TGridFilterOperator::GreaterOrEqual);
    EXPECT_TRUE(other.GroupingBoxVisible());
    other.ExpandAll(true);
    // Only 2024 has amounts of 7 and more (2,5 is filtered out): its row and four records.
    EXPECT_EQ(other.ShownRowCount(), 1 + 4);
    EXPECT_EQ(other.Cells(kName, other.RecordOfRow(1)), QStringLiteral("Ömer"));
}

TEST_F(StrGrid2Arrange, CustomDrawingChangesACellsColourAndText)
{
    QList<int> seen;
    Grid.OnCustomDrawCell = [&](TStrGrid2&, QPainter&, TGridCellDraw& Cell, bool&) {
        seen << Cell.Record;
        if (Cell.Record == 1 && Cell.Column == kName) {
            Cell.Background = QColor(0xE0, 0x20, 0x20);
            Cell.Foreground = Qt::white;
            Cell.Text = QStringLiteral("IŞIK!");
            Cell.Font.setBold(true);
        }
    };
    Grid.DataView()->viewport()->repaint();
    EXPECT_TRUE(seen.contains(1));
    const QRect cell = Grid.DataView()->visualRect(Grid.IndexOfRecord(1, kName));
    const QImage shown = Grid.DataView()->viewport()->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(cell.right() - 2, cell.center().y())), QColor(0xE0, 0x20, 0x20));
    // A selected cell gets the selection colour unless the drawing changes it.
    bool selected = false;
    Grid.OnCustomDrawCell = [&](TStrGrid2&, QPainter&, TGridCellDraw& Cell, bool&) {
        if (Cell.Selected) {
            selected = true;
            EXPECT_EQ(Cell.Background, QColor(0xA4, 0xA0, 0xA0));
        }
    };
    Grid.DataView()->setCurrentIndex(Grid.IndexOfRecord(0, kName));
    Grid.DataView()->viewport()->repaint();
    EXPECT_TRUE(selected);
}

TEST_F(StrGrid2Arrange, BestFitRightAfterWritingMeasuresTheNewRecordsToo)
{
    // Records written in one burst reach the view only at the next event
    // loop turn; a best fit called before that must still see them.
    const QString longName = QStringLiteral("Karşıyaka Endüstriyel Tekstil Sanayi A.Ş.");
    Grid.SetCells(kName, 5, longName);
    Grid.ApplyBestFitColumns(false);
    const QFontMetrics metrics(Grid.DataView()->font());
    EXPECT_GE(Grid.DataView()->columnWidth(kName), metrics.horizontalAdvance(longName));
}

TEST_F(StrGrid2Arrange, TheGridsPromptsComeFromTheComponentPacksTexts)
{
    TStrGrid2 empty;
    EXPECT_EQ(empty.EmptyText(), QStringLiteral("<Gösterilecek kayıt yok>"));
    SetGridTextForTests(TGridTextGroup::Grid, QStringLiteral("<No data to display>"), QStringLiteral("(boş)"));
    EXPECT_EQ(empty.EmptyText(), QStringLiteral("(boş)"));
    ResetGridTexts();
    // The grouped export writes the group rows above their records.
    QTemporaryDir dir;
    Grid.GroupByColumn(kYear, -1);
    const QString name = dir.filePath(QStringLiteral("liste.txt"));
    ASSERT_EQ(Grid.ExportToFile(name), name);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.at(1), QStringLiteral("Yıl : 2023  (1 kayıt)"));
    EXPECT_TRUE(lines.at(2).contains(QStringLiteral("Işık")));
    EXPECT_EQ(lines.at(3), QStringLiteral("Yıl : 2024  (4 kayıt)"));
}

TEST(GridHeaderSortSign, AnAscendingSortPointsUpAndADescendingOneDown)
{
    TStrGrid2 grid;
    QHeaderView* header = grid.DataView()->horizontalHeader();
    const auto draw = [&](QStyle* Style, QStyleOptionHeader::SortIndicator Sign) {
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionHeader option;
        option.initFrom(header);
        option.rect = image.rect();
        option.sortIndicator = Sign;
        Style->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &option, &painter, header);
        return image;
    };
    // Qt passes an ascending sort to the style as SortDown, a descending one as SortUp.
    QStyle* plain = QApplication::style();
    ASSERT_NE(draw(plain, QStyleOptionHeader::SortUp), draw(plain, QStyleOptionHeader::SortDown)) << "no sign drawn";
    EXPECT_EQ(draw(header->style(), QStyleOptionHeader::SortDown), draw(plain, QStyleOptionHeader::SortUp));
    EXPECT_EQ(draw(header->style(), QStyleOptionHeader::SortUp), draw(plain, QStyleOptionHeader::SortDown));
}

} // namespace
