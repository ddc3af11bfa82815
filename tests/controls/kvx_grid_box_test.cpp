// The selection grid form, run modally and worked through its widgets.
#include "automation/automation_test_env.h"
#include "common/memory_grid_layout_store.h"
#include "common/modal_window.h"
#include "controls/grid_layout_store.h"
#include "controls/kvx_grid_box.h"
#include "core/kovara_warning.h"
#include "platform/headless_mode.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest/QTest>

using namespace kvx;

namespace {

class GridBox : public test::AutomationTest {
protected:
    const kvxtest::ScopedMemoryGridLayoutStore Layouts;
    void SetUp() override
    {
        SetHeadless(true);   // message boxes go to the log
        FSink = SetHeadlessLogSinkForTests([this](const QString& line) { Messages << line; });
    }
    void TearDown() override
    {
        SetHeadlessLogSinkForTests(FSink);
        ResetHeadless();
        SetGridLayoutStoreFactory({});
    }

    static void ListParams(TKvxGridBoxParams& p)
    {
        AddKvxGridBoxColumn(p.Columns, QStringLiteral("Kod"), ftString, QStringLiteral("KOD"));
        AddKvxGridBoxColumn(p.Columns, QStringLiteral("Adı"), ftString, QStringLiteral("ADI"));
        AddKvxGridBoxColumn(p.Columns, QStringLiteral("Grup"), ftString, QStringLiteral("GRUP"));
        p.ListSource = {{QStringLiteral("A_1"), QStringLiteral("Elma"), QStringLiteral("M")},
                        {QStringLiteral("B2"), QStringLiteral("Armut"), QStringLiteral("M")},
                        {QStringLiteral("C3"), QStringLiteral("Elma"), QStringLiteral("S")}};
        p.ReturnField = QStringLiteral("KOD");
        p.Caption = QStringLiteral("Seçim");
    }
    // Ticks the check box of visible row Row with the keyboard.
    static void Tick(TfrmKvxGridBox& form, int row)
    {
        QTableView* table = form.Grid()->Table();
        table->setCurrentIndex(form.Grid()->DataController()->index(row, 0));
        QTest::keyClick(table, Qt::Key_Space);
    }
    // Runs the dialog; Drive works the form while it is shown.
    bool Run(TKvxGridBoxParams& p, const std::function<void(TfrmKvxGridBox&)>& drive)
    {
        bool result = false;
        const bool shown = kvxtest::WorkModalWindow([&] { result = ShowKvxGridBox(&p); },
                                                    [&](QWidget& w) {
                                                        auto* form = qobject_cast<TfrmKvxGridBox*>(&w);
                                                        ASSERT_NE(form, nullptr);
                                                        drive(*form);
                                                        if (form->isVisible())
                                                            form->close();
                                                    });
        EXPECT_TRUE(shown);
        return result;
    }
    static QStringList Lines(const TKvxGridBoxParams& p)
    {
        QStringList out;
        for (const TGridBoxResultRow& r : p.ResultList)
            out << r.Lines.join(QLatin1Char('|'));
        return out;
    }

    QStringList Messages;

private:
    HeadlessLogSink FSink;
};

TEST_F(GridBox, ListModeFiltersKeepTheRowsMatchingEveryValue)
{
    TKvxGridBoxParams p;
    ListParams(p);
    p.AddFilter(QStringLiteral("ADI"), QStringLiteral("Adı"));
    p.AddFilter(QStringLiteral("grup"), QStringLiteral("Grup"));
    p.AddFilter(QStringLiteral("YOK"), QStringLiteral("Not a column"));
    int rows = -1;
    EXPECT_TRUE(Run(p, [&](TfrmKvxGridBox& form) {
        EXPECT_EQ(form.Pages()->currentIndex(), 0);
        EXPECT_EQ(form.FilterEdit(QStringLiteral("YOK")), nullptr);
        QTest::keyClicks(form.FilterEdit(QStringLiteral("ADI")), QStringLiteral("elma"));
        QTest::keyClicks(form.FilterEdit(QStringLiteral("grup")), QStringLiteral(" m"));
        QTest::mouseClick(form.Button(QStringLiteral("btnNextToTable")), Qt::LeftButton);
        EXPECT_EQ(form.Pages()->currentIndex(), 1);
        rows = form.Grid()->RowCount();
        form.Grid()->SelectRow(0);
        QTest::mouseClick(form.Button(QStringLiteral("btnTamam")), Qt::LeftButton);
    }));
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(p.ReturnValue, 1);
    EXPECT_EQ(Lines(p), QStringList{QStringLiteral("A_1")});
    EXPECT_EQ(p.Filters.Find(QStringLiteral("YOK"))->ColumnIndex, -1);
}

TEST_F(GridBox, SqlModeRunsTheFilteredQueryOnTheDatabase)
{
    Exec(QStringLiteral("CREATE TABLE GRIDBOXDENEME (KOD VARCHAR(10), ADI VARCHAR(30), TUTAR FLOAT)"));
    Exec(QStringLiteral("INSERT INTO GRIDBOXDENEME VALUES ('K1', 'Bir', 10)"));
    Exec(QStringLiteral("INSERT INTO GRIDBOXDENEME VALUES ('K2', 'Iki', 20)"));
    Exec(QStringLiteral("INSERT INTO GRIDBOXDENEME VALUES ('K3', 'Üç', 30)"));
    TKvxGridBoxParams p;
    p.SQL = QStringLiteral("SELECT KOD, ADI, TUTAR FROM GRIDBOXDENEME");
    AddKvxGridBoxColumn(p.Columns, QStringLiteral("Kod"), ftString, QStringLiteral("KOD"));
    AddKvxGridBoxColumn(p.Columns, QStringLiteral("Adı"), ftString, QStringLiteral("ADI"));
    AddKvxGridBoxColumn(p.Columns, QStringLiteral("Tutar"), ftFloat, QStringLiteral("TUTAR"), 80, Qt::AlignRight,
                        true, ptDouble);
    p.SelectionField = true;
    p.ReturnRow = true;
    p.AddFilter(QStringLiteral("ADI"), QStringLiteral("Adı"));
    QStringList shown;
    EXPECT_TRUE(Run(p, [&](TfrmKvxGridBox& form) {
        QTest::keyClicks(form.FilterEdit(QStringLiteral("ADI")), QStringLiteral("Iki"));
        QTest::mouseClick(form.Button(QStringLiteral("btnNextToTable")), Qt::LeftButton);
        for (int r = 0; r < form.Grid()->RowCount(); ++r)
            shown << form.Grid()->Cells(1, r).toString();
        Tick(form, 0);
        QTest::mouseClick(form.Button(QStringLiteral("btnTamam")), Qt::LeftButton);
    }));
    EXPECT_EQ(shown, QStringList{QStringLiteral("K2")});
    ASSERT_EQ(p.ResultList.size(), 1);
    const TGridBoxResultRow& row = p.ResultList.first();
    EXPECT_EQ(row.Lines, (QStringList{QStringLiteral("KOD"), QStringLiteral("ADI"), QStringLiteral("TUTAR")}));
    EXPECT_EQ(row.Fields.at(1).value, QStringLiteral("Iki"));
    EXPECT_EQ(row.Fields.at(2).value.toDouble(), 20.0);

    // A failing statement names the database's complaint and the SQL.
    TKvxGridBoxParams bad;
    bad.SQL = QStringLiteral("SELECT NOPE FROM GRIDBOXDENEME");
    bad.AutoCreateColumns = true;
    try {
        ShowKvxGridBox(&bad);
        ADD_FAILURE() << "no error";
    } catch (const EKovaraWarning& e) {
        EXPECT_TRUE(ExceptionMessage(e).endsWith(QStringLiteral("\r\nSELECT NOPE FROM GRIDBOXDENEME")));
    }
}

TEST_F(GridBox, TheSelectionLimitIsCheckedBeforeAnythingIsReturned)
{
    struct TCase {
        int Ticks;
        int ReturnValue;
        QStringList Result;
        bool Refused;
    };
    const TCase cases[] = {
        {3, -1, {}, true},
        {2, 1, {QStringLiteral("A_1"), QStringLiteral("B2")}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Ticks);
        Messages.clear();
        TKvxGridBoxParams p;
        ListParams(p);
        p.SelectionField = true;
        p.MaxAllowedSelection = 2;
        bool openAfterOk = false;
        EXPECT_TRUE(Run(p, [&](TfrmKvxGridBox& form) {
            EXPECT_TRUE(form.Button(QStringLiteral("btnTumunuSec"))->isVisible());   // only a limit of 1 hides it
            for (int r = 0; r < c.Ticks; ++r)
                Tick(form, r);
            QTest::mouseClick(form.Button(QStringLiteral("btnTamam")), Qt::LeftButton);
            openAfterOk = form.isVisible();
        }));
        EXPECT_EQ(openAfterOk, c.Refused);
        EXPECT_EQ(p.ReturnValue, c.ReturnValue);
        EXPECT_EQ(Lines(p), c.Result);
        EXPECT_EQ(Messages.join(QLatin1Char('\n')).contains(QStringLiteral("Maksimum 2 seçim sayısı aşıldı!")),
                  c.Refused);
    }
}

TEST_F(GridBox, PastedKeysTickTheMatchingRows)
{
    TKvxGridBoxParams p;
    ListParams(p);
    p.SelectionField = true;
    p.PreSelectedList = {QStringLiteral("c3")};
    QApplication::clipboard()->setText(QStringLiteral("A1\r\nB_2\n\n  A1  \n"));
    EXPECT_TRUE(Run(p, [&](TfrmKvxGridBox& form) {
        EXPECT_EQ(form.CheckedRecords(), QList<int>{2});
        form.Grid()->PopupMenu()->findChild<QAction*>(QStringLiteral("pPasteFromClipBorad"))->trigger();
        QTest::mouseClick(form.Button(QStringLiteral("btnTamam")), Qt::LeftButton);
    }));
    // "A_1" loses its "_" and matches "A1"; "B_2" matches nothing.
    EXPECT_EQ(Lines(p), (QStringList{QStringLiteral("A_1"), QStringLiteral("C3")}));
}

TEST_F(GridBox, NothingToShowRefusesWithoutAWindow)
{
    TKvxGridBoxParams p;
    ListParams(p);
    p.ListSource.clear();
    EXPECT_FALSE(ShowKvxGridBox(&p));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Messages.size(), 1);
}

TEST_F(GridBox, AColumnsGroupIndexGroupsTheRowsAndItsDrawCellColoursThem)
{
    TKvxGridBoxParams p;
    ListParams(p);
    p.GroupByBox = true;
    p.Columns[2].GroupIndex = 0;
    p.Columns[1].Styles = QColor(0xF0, 0xF0, 0xC0);
    QList<int> drawn;
    p.Columns[0].DrawCell = [&](QPainter&, TGridCellDraw& Cell, bool&) {
        drawn << Cell.Record;
        Cell.Foreground = Qt::red;
    };
    int rows = -1;
    QString caption;
    QVariant background;
    EXPECT_TRUE(Run(p, [&](TfrmKvxGridBox& form) {
        TKovaraCxGridBase& grid = *form.Grid();
        rows = grid.RowCount();
        TGridGroupRowInfo info;
        if (grid.GroupRowInfo(0, info))
            caption = info.Caption;
        grid.ExpandAll(true);
        background = grid.DataController()->index(1, 1).data(Qt::BackgroundRole);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        grid.Table()->viewport()->repaint();
        // A double click on a group row turns it over and picks nothing.
        QTest::mouseDClick(grid.Table()->viewport(), Qt::LeftButton, {},
                           grid.Table()->visualRect(grid.DataController()->index(0, 1)).center());
        EXPECT_EQ(grid.RowCount(), 3);
        QTest::mouseClick(form.Button(QStringLiteral("btnVazgec")), Qt::LeftButton);
    }));
    EXPECT_EQ(rows, 2);   // M and S, collapsed
    EXPECT_EQ(caption, QStringLiteral("Grup : M  (2 kayıt)"));
    EXPECT_EQ(background, QVariant(QColor(0xF0, 0xF0, 0xC0)));
    EXPECT_FALSE(drawn.isEmpty());
    EXPECT_EQ(p.ReturnValue, -1);
}

} // namespace
