// The component grid: list and query views, their cells, check boxes stored
// as "E"/"H", the grid's record access and the KDS display format.
#include "automation/automation_test_env.h"
#include "common/shown_decimals.h"
#include "common/memory_grid_layout_store.h"
#include "controls/cxgrid.h"
#include "controls/grid_layout_store.h"

#include <QApplication>
#include <QClipboard>
#include <QTableView>
#include <QtTest/QTest>

using namespace kvx;

namespace {

class TStockItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString STOK_KODU MEMBER Code)
    Q_PROPERTY(int Miktar MEMBER Amount)
    Q_PROPERTY(double Fiyat MEMBER Price)
    Q_PROPERTY(QStringList Notes MEMBER Notes)
    Q_PROPERTY(kvx::PStringRecord Memo MEMBER Memo)
    Q_PROPERTY(QString ReadOnlyText READ ReadOnlyText)
public:
    TStockItem(QString code, int amount) : Code(std::move(code)), Amount(amount) {}
    QString ReadOnlyText() const { return QStringLiteral("fixed"); }
    QString Code;
    int Amount = 0;
    double Price = 0;
    QStringList Notes{QStringLiteral("first"), QStringLiteral("second")};
    PStringRecord Memo = nullptr;
};

TKovaraCxGridColumn* AddColumn(TKovaraCxGridTableView* view, const QString& prop, TKovara_GridColumType type,
                               const QString& field = QString())
{
    TKovaraCxGridColumn* c = view->CreateColumn();
    c->Name = prop.isEmpty() ? field : prop;
    c->KovaraOptions().DataPropName = prop;
    c->KovaraOptions().DataFieldName = field;
    c->KovaraOptions().GridColumnType = type;
    c->KovaraOptions().EnableEditing = true;
    return c;
}

TEST(CxGridListView, CellsGoThroughTheObjectsPropertiesWhateverTheirCase)
{
    TStockItem a(QStringLiteral("A1"), 3), b(QStringLiteral("B2"), 7);
    TStringRecord memo{QStringLiteral("memo text")};
    b.Memo = &memo;
    TObjectList list{&a, &b};
    TKovaraCxGrid grid;
    auto* view = grid.UseView<TKovaraCxGridListView>();
    AddColumn(view, QStringLiteral("stok_kodu"), TKovara_GridColumType::CtypeString);
    AddColumn(view, QStringLiteral("MIKTAR"), TKovara_GridColumType::CtypeInt);
    TKovaraCxGridColumn* notes = AddColumn(view, QStringLiteral("notes"), TKovara_GridColumType::CtypeString);
    AddColumn(view, QStringLiteral("memo"), TKovara_GridColumType::CtypeString);
    AddColumn(view, QStringLiteral("NoSuchProperty"), TKovara_GridColumType::CtypeString);
    AddColumn(view, QStringLiteral("readonlytext"), TKovara_GridColumType::CtypeString);
    grid.SetLayoutFromRegistry(false);
    grid.Loaded();
    view->BindToList(&list);

    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cells(0, 1), QVariant(QStringLiteral("B2")));
    EXPECT_EQ(grid.Cells(1, 0).toInt(), 3);
    // A string list shows the whole list until a line is chosen.
    EXPECT_EQ(grid.Cells(2, 0).toStringList(), a.Notes);
    notes->KovaraOptions().DataPropListIndex = 1;
    EXPECT_EQ(grid.Cells(2, 0), QVariant(QStringLiteral("second")));
    EXPECT_EQ(grid.Cells(3, 1), QVariant(QStringLiteral("memo text")));
    EXPECT_FALSE(grid.Cells(3, 0).isValid());
    EXPECT_FALSE(grid.Cells(4, 0).isValid());

    grid.SetCellValue(1, 1, QStringLiteral("12"));
    grid.SetCellValue(0, 0, QStringLiteral("Z9"));
    grid.SetCellValue(4, 0, QStringLiteral("ignored"));
    grid.SetCellValue(5, 0, QStringLiteral("ignored"));
    EXPECT_EQ(b.Amount, 12);
    EXPECT_EQ(a.Code, QStringLiteral("Z9"));
    EXPECT_EQ(a.ReadOnlyText(), QStringLiteral("fixed"));
}

TEST(CxGridListView, SelectionAndDeletionFollowTheList)
{
    TStockItem a(QStringLiteral("A1"), 1), b(QStringLiteral("B2"), 2);
    TObjectList list{&a, &b};
    TKovaraCxGrid grid;
    auto* view = grid.UseView<TKovaraCxGridListView>();
    AddColumn(view, QStringLiteral("STOK_KODU"), TKovara_GridColumType::CtypeString);
    view->BindToList(&list);

    EXPECT_EQ(view->SelectedIndex(), -1);
    EXPECT_EQ(view->SelectedItem(), nullptr);
    EXPECT_EQ(view->GetItem(-1), nullptr);
    EXPECT_EQ(view->GetItem(2), nullptr);
    grid.SelectRow(1);
    EXPECT_EQ(view->SelectedIndex(), 1);
    EXPECT_EQ(view->SelectedItem(), &b);

    bool keep = true;
    view->CustomDataSource()->OnDataDelete = [&](QObject*, bool& handled) { handled = !keep; };
    grid.DeleteRow(0);
    EXPECT_EQ(list.size(), 2);
    keep = false;
    grid.DeleteRow(0);
    EXPECT_EQ(list, TObjectList{&b});
    EXPECT_EQ(grid.RowCount(), 1);
    grid.DeleteRow(5);   // no such record
    EXPECT_EQ(list.size(), 1);
}

TEST(CxGridBase, CellsWrittenBeyondTheEndAppendRecordsAndTheFilterGoesOnSelect)
{
    TKovaraCxGridBase grid;
    grid.View()->CreateColumn()->Caption = QStringLiteral("Kod");
    grid.SetCells(0, 5, QStringLiteral("F"));
    EXPECT_EQ(grid.DataController()->RecordCount(), 6);
    EXPECT_EQ(grid.Cells(0, 5), QVariant(QStringLiteral("F")));
    EXPECT_FALSE(grid.Cells(0, 0).isValid());
    grid.SetCells(0, 2, QStringLiteral("C"));

    grid.DataController()->SetFilterText(0, QStringLiteral("f"));
    EXPECT_EQ(grid.RowCount(), 1);
    grid.SelectRow(9);   // beyond the records: the filter stays
    EXPECT_EQ(grid.RowCount(), 1);
    grid.SelectRow(2);
    EXPECT_EQ(grid.RowCount(), 6);
    EXPECT_EQ(grid.FocusedRecordIndex(), 2);

    grid.Table()->setCurrentIndex(grid.DataController()->index(5, 0));
    grid.CopyFocusedCellToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("F"));
    grid.Table()->setCurrentIndex(grid.DataController()->index(0, 0));
    QTest::keyClick(grid.Table(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
}

TEST(CxGridBase, NumbersOfAColumnShowTheSameDecimalsRightAligned)
{
    // As a list or a query hands them over: whole numbers beside fractions.
    TKovaraCxGridBase grid;
    grid.View()->CreateColumn()->Caption = QStringLiteral("Tutar");
    grid.View()->CreateColumn()->Caption = QStringLiteral("Adet");
    const QVariant amounts[] = {1250.5, 87, 342.25, QVariant()};
    for (int r = 0; r < 4; ++r) {
        grid.SetCells(0, r, amounts[r]);
        grid.SetCells(1, r, r * 500);
    }
    TKovaraCxDataController* dc = grid.DataController();
    QStringList shown;
    for (int r = 0; r < 4; ++r)
        shown << dc->DisplayText(r, 0);
    EXPECT_EQ(shown, (QStringList{DisplayNumber(1250.5, 2), DisplayNumber(87, 2), DisplayNumber(342.25, 2), QString()}));
    EXPECT_EQ(kvxtest::ShownDecimals(shown), std::set<int>{2});
    EXPECT_EQ(dc->data(dc->index(1, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    // Counts stay counts: no decimals, no grouping.
    EXPECT_EQ(dc->DisplayText(3, 1), QStringLiteral("1500"));
    // A value with more decimals moves the column along.
    grid.SetCells(0, 3, 0.125);
    EXPECT_EQ(dc->DisplayText(1, 0), DisplayNumber(87, 3));
}

TEST(CxGridColumns, KdsDisplayFormatKeepsTheDecimals)
{
    EXPECT_EQ(KDSDisplayFormat(0), QStringLiteral("#,###,0;-#,###,0"));
    EXPECT_EQ(KDSDisplayFormat(2), QStringLiteral("#,###,0.00;-#,###,0.00"));
}

class CxGridQueryView : public test::AutomationTest {
protected:
    const kvxtest::ScopedMemoryGridLayoutStore Layouts;
    void SetUp() override
    {
        Exec(QStringLiteral("CREATE TABLE GRIDDENEME (KOD VARCHAR(10), ONAY VARCHAR(5), TARIH DATETIME, TUTAR FLOAT)"));
        Exec(QStringLiteral("INSERT INTO GRIDDENEME VALUES ('A', 'e', '2026-01-02', 1.5)"));
        Exec(QStringLiteral("INSERT INTO GRIDDENEME VALUES ('B', 'H', NULL, 2)"));
        Exec(QStringLiteral("INSERT INTO GRIDDENEME VALUES ('C', NULL, NULL, 3)"));
        Exec(QStringLiteral("INSERT INTO GRIDDENEME VALUES ('D', 'True', NULL, 4)"));
    }
    void TearDown() override { SetGridLayoutStoreFactory({}); }
};

TEST_F(CxGridQueryView, RowsOfAnOpenQueryAreCopiedAndShown)
{
    TXQuery q(nullptr, true);
    ASSERT_TRUE(q.RecSQL(QStringLiteral("SELECT * FROM GRIDDENEME ORDER BY KOD")));
    TKovaraCxGrid grid;
    auto* view = grid.UseView<TKovaraCxGridXQueryView>();
    AddColumn(view, {}, TKovara_GridColumType::CtypeString, QStringLiteral("KOD"));
    AddColumn(view, {}, TKovara_GridColumType::CtypeBoolean, QStringLiteral("ONAY"));
    AddColumn(view, {}, TKovara_GridColumType::CtypeDate, QStringLiteral("TARIH"));
    AddColumn(view, {}, TKovara_GridColumType::CtypeDouble, QStringLiteral("TUTAR"));
    TKovaraCxGridColumn* missing = AddColumn(view, {}, TKovara_GridColumType::CtypeInt, QStringLiteral("YOK"));
    grid.Loaded();
    int bound = 0;
    view->OnAfterBind = [&](QObject* sender) {
        EXPECT_EQ(sender, view);
        ++bound;
    };
    view->BindToQuery(q);
    EXPECT_EQ(bound, 1);
    // The caller's query is read, never edited.
    EXPECT_EQ(q.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(q.AnyFieldEdited());
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM GRIDDENEME WHERE TARIH IS NULL")), QStringList{QStringLiteral("3")});
    q.First();
    EXPECT_EQ(q.State(), TDataSetState::dsBrowse);
    ASSERT_EQ(grid.RowCount(), 4);

    // Check boxes: 'e' reads checked; "H", empty and "True" do not.
    const bool checked[] = {true, false, false, false};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(grid.Cells(1, row).toBool(), checked[row]) << row;
    EXPECT_EQ(grid.DataController()->index(0, 1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_DOUBLE_EQ(grid.Cells(2, 0).toDouble(), TDateTime::FromDate(QDate(2026, 1, 2)).Value());
    EXPECT_DOUBLE_EQ(grid.Cells(2, 1).toDouble(), TDateTime::EmptyDate);
    EXPECT_DOUBLE_EQ(grid.Cells(3, 1).toDouble(), 2.0);
    EXPECT_EQ(grid.Cells(4, 0).toInt(), 0);
    EXPECT_EQ(missing->KovaraOptions().DataFieldName, QStringLiteral("YOK"));

    // Ticking writes "E", unticking "H", into the grid's rows.
    ASSERT_TRUE(grid.DataController()->setData(grid.DataController()->index(1, 1), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(grid.DataController()->setData(grid.DataController()->index(0, 1), Qt::Unchecked, Qt::CheckStateRole));
    auto* rowB = qobject_cast<TQueryData*>(view->GetItem(1));
    auto* rowA = qobject_cast<TQueryData*>(view->GetItem(0));
    EXPECT_EQ(rowB->GetValueDef(QStringLiteral("ONAY"), {}), QVariant(QStringLiteral("E")));
    EXPECT_EQ(rowA->GetValueDef(QStringLiteral("ONAY"), {}), QVariant(QStringLiteral("H")));
    EXPECT_TRUE(grid.Cells(1, 1).toBool());
    EXPECT_EQ(rowA->ToJson().left(9), QStringLiteral("{\"KOD\":\"A"));
}

TEST_F(CxGridQueryView, AnEmptyQueryBindsNoRowsAndStillTellsTheForm)
{
    TXQuery q;
    q.RecSQL(QStringLiteral("SELECT * FROM GRIDDENEME WHERE KOD = 'none'"));
    TKovaraCxGrid grid;
    auto* view = grid.UseView<TKovaraCxGridXQueryView>();
    AddColumn(view, {}, TKovara_GridColumType::CtypeString, QStringLiteral("KOD"));
    bool bound = false;
    view->OnAfterBind = [&](QObject*) { bound = true; };
    view->BindToQuery(q);
    EXPECT_TRUE(bound);
    EXPECT_EQ(grid.RowCount(), 0);
}

} // namespace

#include "cxgrid_test.moc"
