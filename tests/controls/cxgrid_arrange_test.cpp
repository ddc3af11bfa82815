// The component grid's rows as a user arranges them, through the shown
// widget: a click on a header sorts, the header's menu groups (group rows
// read 0 through Cells), the grouping box undoes it, the saved layout keeps
// it, a column's custom drawing reaches the screen and Delete asks first.
#include "controls/controls_test_env.h"
#include "controls/cxgrid.h"
#include "controls/grid_helper.h"
#include "forms/grid_strings.h"
#include "platform/headless_mode.h"

#include <QHeaderView>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

using namespace kvx;

namespace {

class CxGridArrange : public ::testing::Test {
protected:
    void SetUp() override
    {
        Window.resize(600, 300);
        auto* layout = new QVBoxLayout(&Window);
        Grid = new TKovaraCxGrid(&Window);
        Grid->setObjectName(QStringLiteral("grdStok"));
        Grid->SetLayoutFromRegistry(false);
        layout->addWidget(Grid);
        TKovaraCxGridTableView* view = Grid->View();
        for (const char* caption : {"Stok", "Grup", "Miktar"}) {
            TKovaraCxGridColumn* c = view->CreateColumn();
            c->Caption = QString::fromUtf8(caption);
        }
        view->Columns(2)->ValueType = TCxValueType::Integer;
        const std::tuple<const char*, const char*, int> rows[] = {
            {"Şeker", "Gıda", 40}, {"Çay", "Gıda", 5}, {"Kalem", "Kırtasiye", 300}, {"Ilık su", "Gıda", 12}};
        int r = 0;
        for (const auto& [stock, group, amount] : rows) {
            Grid->SetCells(0, r, QString::fromUtf8(stock));
            Grid->SetCells(1, r, QString::fromUtf8(group));
            Grid->SetCells(2, r, amount);
            ++r;
        }
        test::ShowActive(Window);
    }
    QStringList Column(int Index) const
    {
        QStringList out;
        for (int r = 0; r < Grid->RowCount(); ++r)
            out << Grid->Cells(Index, r).toString();
        return out;
    }
    QAction* HeaderMenuItem(int Column, const char* Name)
    {
        Grid->Table()->ShowHeaderMenu(Column, QPoint());
        return Grid->Table()->HeaderMenu()->findChild<QAction*>(QLatin1String(Name));
    }

    test::TurkishSettings Turkish;
    QWidget Window;
    TKovaraCxGrid* Grid = nullptr;
};

TEST_F(CxGridArrange, AHeaderClickSortsAndAgainTheOtherWay)
{
    QHeaderView* header = Grid->Table()->horizontalHeader();
    const QPoint stock(header->sectionViewportPosition(0) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, stock);
    EXPECT_EQ(Column(0), QStringList({"Çay", "Ilık su", "Kalem", "Şeker"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, stock);
    EXPECT_EQ(Column(0), QStringList({"Şeker", "Kalem", "Ilık su", "Çay"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Integers by value.
    Grid->SortByColumn(2, false);
    EXPECT_EQ(Column(2), QStringList({"5", "12", "40", "300"}));
    // The record behind a row stays the record: SetCells addresses records.
    Grid->SetCells(0, 0, QStringLiteral("Toz şeker"));
    EXPECT_EQ(Grid->Cells(0, 2).toString(), QStringLiteral("Toz şeker"));
}

TEST_F(CxGridArrange, TheHeaderMenuGroupsAndTheBoxUndoesIt)
{
    QAction* group = HeaderMenuItem(1, "mnHeaderGroup");
    ASSERT_NE(group, nullptr);
    group->trigger();
    EXPECT_TRUE(Grid->View()->GroupByBox);
    EXPECT_TRUE(Grid->GroupByBoxWidget()->isVisible());
    EXPECT_TRUE(Grid->Table()->isColumnHidden(1));
    // Two groups, collapsed; a group row reads 0.
    ASSERT_EQ(Grid->RowCount(), 2);
    EXPECT_EQ(Grid->Cells(0, 0), QVariant(0));
    TGridGroupRowInfo info;
    ASSERT_TRUE(Grid->GroupRowInfo(0, info));
    EXPECT_EQ(info.Caption, QStringLiteral("Grup : Gıda  (3 kayıt)"));
    // A click on the sign opens the group.
    QTest::mouseClick(Grid->Table()->viewport(), Qt::LeftButton, {}, Grid->Table()->ExpandSignRect(0).center());
    EXPECT_EQ(Column(0), QStringList({"0", "Şeker", "Çay", "Ilık su", "0"}));
    EXPECT_EQ(Grid->DataController()->RecordIndexOfRow(2), 1);
    // The selection grid's filter still filters within the groups.
    Grid->DataController()->SetFilterText(0, QStringLiteral("ı"));
    EXPECT_EQ(Column(0), QStringList({"0", "Ilık su"}));
    Grid->DataController()->SetFilterText(0, QString());
    // The layout keeps the grouping.
    const QString layout = GridLayoutText(*Grid, QStringLiteral("v"));
    QTest::mouseClick(Grid->GroupByBoxWidget()->findChild<QToolButton*>(QStringLiteral("GroupChipRemove0")),
                      Qt::LeftButton);
    EXPECT_EQ(Grid->RowCount(), 4);
    EXPECT_FALSE(Grid->Table()->isColumnHidden(1));
    ASSERT_TRUE(ApplyGridLayoutText(*Grid, layout));
    EXPECT_EQ(Grid->DataController()->GroupKeys().size(), 1u);
    EXPECT_EQ(Grid->RowCount(), 5);   // Gıda as it was left, open
}

TEST_F(CxGridArrange, AColumnsCustomDrawingReachesTheScreen)
{
    TKovaraCxGridColumn* amount = Grid->View()->Columns(2);
    amount->OnCustomDrawCell = [](QPainter&, TGridCellDraw& Cell, bool&) {
        if (Cell.Record == 2) {
            Cell.Background = QColor(0x20, 0xA0, 0x40);
            Cell.Text = QStringLiteral("çok");
        }
    };
    Grid->Table()->viewport()->repaint();
    const QRect cell = Grid->Table()->visualRect(Grid->DataController()->index(2, 2));
    const QImage shown = Grid->Table()->viewport()->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(cell.left() + 2, cell.center().y())), QColor(0x20, 0xA0, 0x40));
}

TEST_F(CxGridArrange, DeleteAsksFirstInTheUsersLanguage)
{
    QStringList asked;
    SetHeadless(true);   // the question goes to the log and is answered "no"
    const HeadlessLogSink sink = SetHeadlessLogSinkForTests([&](const QString& Line) { asked << Line; });
    Grid->View()->Deleting = true;
    Grid->View()->DeletingConfirmation = true;
    Grid->Table()->setCurrentIndex(Grid->DataController()->index(1, 0));
    QTest::keyClick(Grid->Table(), Qt::Key_Delete);
    EXPECT_EQ(Grid->RowCount(), 4);
    EXPECT_TRUE(asked.join(u'\n').contains(QStringLiteral("Kayıt silinsin mi?")));
    Grid->View()->DeletingConfirmation = false;
    QTest::keyClick(Grid->Table(), Qt::Key_Delete);
    EXPECT_EQ(Column(0), QStringList({"Şeker", "Kalem", "Ilık su"}));
    SetHeadlessLogSinkForTests(sink);
    ResetHeadless();
}

} // namespace
