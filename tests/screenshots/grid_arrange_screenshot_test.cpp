// The grids as a user arranges them: rows grouped in two levels with one
// group closed, a grid sorted by a header with its arrow, the header's menu,
// the component grid's helper popup and saved-layout menu, a column coloured
// by its custom drawing, and the classic grid after a column was widened.
#include "common/catalog_texts.h"
#include "common/screenshot.h"
#include "controls/controls_test_env.h"
#include "controls/cxgrid.h"
#include "controls/grid_layout_store.h"
#include "controls/str_grid.h"
#include "controls/str_grid2.h"
#include "core/basis_class.h"
#include "core/thread_contexts.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using namespace kvx;

namespace {

// No layout was saved yet.
class TEmptyLayoutStore : public IGridLayoutStore {
public:
    void OpenKey(const QString&, bool) override {}
    QString ReadString(const QString&) override { return QString(); }
    void WriteString(const QString&, const QString&) override {}
};

class GridArrangeScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        Session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        SetCurrentSLGlobal(ISLGlobalPtr(new kvxtest::TCatalogHost));
        SetGridLayoutStoreFactory([] { return std::make_unique<TEmptyLayoutStore>(); });
    }
    void TearDown() override
    {
        SetGridLayoutStoreFactory({});
        SetCurrentSLGlobal(nullptr);
        Session.reset();
    }
    // A window holding one grid.
    template <class G>
    G* InWindow(QWidget& Window, const char* Name, QSize Size, const char* Title)
    {
        Window.setWindowTitle(QString::fromUtf8(Title));
        Window.resize(Size);
        auto* layout = new QVBoxLayout(&Window);
        auto* grid = new G(&Window);
        grid->setObjectName(QLatin1String(Name));
        layout->addWidget(grid);
        return grid;
    }
    // Invoices of four customers in two cities over two years.
    static void FillInvoices(TStrGrid2& Grid)
    {
        Grid.SetSaveLayoutEnable(false);
        const std::pair<const char*, int> columns[] = {{"Şehir", 100}, {"Cari", 190}, {"Fatura No", 90},
                                                       {"Tutar", 110}, {"Yıl", 60}};
        for (const auto& [title, width] : columns) {
            TStrColumn2& c = Grid.StrColumns().Add();
            c.SetTitle(QString::fromUtf8(title));
            c.SetWidth(static_cast<std::int16_t>(width));
        }
        Grid.InitGrid2();
        const struct {
            const char* City;
            const char* Customer;
            const char* Number;
            double Amount;
            int Year;
        } rows[] = {{"Ankara", "Anadolu Gıda A.Ş.", "FTR-1021", 12500, 2025},
                    {"İzmir", "Ege Makine San.", "FTR-1022", 98000.1, 2025},
                    {"Ankara", "Çankaya Kırtasiye", "FTR-1023", 3250.75, 2026},
                    {"Ankara", "Işıklar Otomotiv", "FTR-1024", 47120, 2026},
                    {"İzmir", "Karşıyaka Tekstil", "FTR-1025", 8900, 2026},
                    {"Ankara", "Şahin Yapı Ltd.", "FTR-1026", 1500, 2026}};
        for (int r = 0; r < int(std::size(rows)); ++r) {
            Grid.SetCells(1, r, QString::fromUtf8(rows[r].City));
            Grid.SetCells(2, r, QString::fromUtf8(rows[r].Customer));
            Grid.SetCells(3, r, QString::fromUtf8(rows[r].Number));
            Grid.WriteTypedCell(4, r, ftFloat, FloatToStr(rows[r].Amount));
            Grid.WriteTypedCell(5, r, ftInteger, QString::number(rows[r].Year));
        }
        Grid.ApplyBestFitColumns(false);
    }

    test::TurkishSettings Turkish;
    std::unique_ptr<TBasisClass> Session;
};

TEST_F(GridArrangeScreenshot, RowsGroupedInTwoLevelsWithOneGroupClosed)
{
    QWidget window;
    auto* grid = InWindow<TStrGrid2>(window, "grdFaturalar", {640, 330}, "Satış faturaları");
    FillInvoices(*grid);
    window.show();
    grid->GroupByColumn(1, -1);
    grid->GroupByColumn(5, -1);
    grid->SortByColumn(4, true);
    // Ankara open with 2026 open and 2025 closed; İzmir closed.
    grid->ExpandGroupRow(0, true);
    grid->ExpandGroupRow(2, true);
    ASSERT_EQ(grid->ShownRowCount(), 7);
    kvxtest::SaveScreenshot(window, QStringLiteral("grid_grouped_two_levels"));
    kvxtest::ExpectControlsShownWhole(window, {QStringLiteral("grdFaturalar"), QStringLiteral("GroupByBox"),
                                               QStringLiteral("GroupChip0"), QStringLiteral("GroupChip1")});
    EXPECT_EQ(grid->GroupRowCaption(0), QStringLiteral("Şehir : Ankara  (4 kayıt)"));

    // The header's menu of a column.
    grid->DataView()->ShowHeaderMenu(2, window.mapToGlobal(QPoint(200, 40)));
    QPointer<QMenu> menu = grid->DataView()->HeaderMenu();
    ASSERT_NE(menu, nullptr);
    // The menu deletes itself once closed, and a popup closes whenever this
    // application loses the activation, as it does when a window of another
    // program on the same display takes the focus. Should that happen while
    // the screenshot waits for the menu to be drawn, the menu is kept and
    // shown again.
    QTimer::singleShot(0, qApp, [] {
        QEvent deactivated(QEvent::ApplicationDeactivate);
        QCoreApplication::sendEvent(qApp, &deactivated);
    });
    kvxtest::SaveScreenshot(*menu, QStringLiteral("grid_header_menu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(menu->testAttribute(Qt::WA_DeleteOnClose)) << "the menu still deletes itself once closed";
    QStringList items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items.mid(0, 4), QStringList({"Artan Sırala", "Azalan Sırala", "Sıralamayı Kaldır", "Bu Kolona Göre Grupla"}));
    menu->hide();
}

TEST_F(GridArrangeScreenshot, AComponentGridSortedByAHeaderAndAColumnColouredByItsDrawing)
{
    QWidget window;
    auto* grid = InWindow<TKovaraCxGrid>(window, "grdCariHesap", {560, 260}, "Cari hesap bakiyeleri");
    TKovaraCxGridTableView* view = grid->View();
    for (const auto& [caption, width] : {std::pair{"Kod", 90}, std::pair{"Ünvan", 220}, std::pair{"Bakiye", 120}}) {
        TKovaraCxGridColumn* c = view->CreateColumn();
        c->Caption = QString::fromUtf8(caption);
        c->Width = width;
    }
    view->Columns(2)->ValueType = TCxValueType::Float;
    view->Columns(2)->Decimals = 2;
    view->Columns(2)->Alignment = Qt::AlignRight | Qt::AlignVCenter;
    // Debts red, credits green.
    view->Columns(2)->OnCustomDrawCell = [view](QPainter&, TGridCellDraw& Cell, bool&) {
        const double amount = view->DataController()->Value(Cell.Record, 2).toDouble();
        Cell.Background = amount < 0 ? QColor(0xF8, 0xD7, 0xD7) : QColor(0xDD, 0xF2, 0xDD);
        Cell.Foreground = amount < 0 ? QColor(0xA0, 0x10, 0x10) : QColor(0x10, 0x70, 0x20);
        Cell.Font.setBold(amount < 0);
    };
    const std::tuple<const char*, const char*, double> rows[] = {
        {"120.01", "Anadolu Gıda A.Ş.", 12500.5}, {"120.02", "Boğaziçi Lojistik", -3250.75},
        {"120.03", "Çukurova Tekstil", 0},        {"120.04", "Ege Makine San.", 98000.1},
        {"120.05", "Işık Elektrik", -120}};
    int r = 0;
    for (const auto& [code, name, balance] : rows) {
        grid->SetCells(0, r, QString::fromUtf8(code));
        grid->SetCells(1, r, QString::fromUtf8(name));
        grid->SetCells(2, r, balance);
        ++r;
    }
    grid->Loaded();
    window.show();
    QHeaderView* header = grid->Table()->horizontalHeader();
    const QPoint title(header->sectionViewportPosition(2) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(grid->Cells(1, 0).toString(), QStringLiteral("Ege Makine San."));
    kvxtest::SaveScreenshot(window, QStringLiteral("grid_sorted_and_drawn"));
    kvxtest::ExpectControlsShownWhole(window, {QStringLiteral("grdCariHesap")});

    // The helper popup the grid built when it loaded, and its layout menu
    // opened beside its item.
    QMenu* popup = grid->PopupMenu();
    ASSERT_NE(popup, nullptr);
    popup->popup(window.mapToGlobal(QPoint(150, 60)));
    kvxtest::SaveWindowWithPopups(window, {popup}, QStringLiteral("cxgrid_helper_popup"));
    QAction* layoutItem = nullptr;
    for (QAction* a : popup->actions())
        if (a->objectName() == QLatin1String("mnInternalSetLayout"))
            layoutItem = a;
    ASSERT_NE(layoutItem, nullptr);
    QMenu* layouts = layoutItem->menu();
    ASSERT_NE(layouts, nullptr);
    layouts->popup(popup->pos() + popup->actionGeometry(layoutItem).topRight());
    kvxtest::SaveWindowWithPopups(window, {popup, layouts}, QStringLiteral("cxgrid_layout_menu"));
    QStringList items;
    for (QAction* a : layouts->actions())
        items << a->text();
    EXPECT_EQ(items, QStringList({"Görünümü Sakla", "Standart Görünüm"}));
    layouts->hide();
    popup->hide();
}

TEST_F(GridArrangeScreenshot, TheClassicGridAfterItsColumnWasWidenedWithTheMouse)
{
    QWidget window;
    auto* grid = InWindow<TStrGrid>(window, "grdStok", {460, 200}, "Stok kartları");
    grid->SetColCount(4);
    grid->SetRowCount(5);
    for (const char* title : {"Stok Kodu", "Açıklama", "Miktar"})
        grid->StrColumns().Add().SetTitle(QString::fromUtf8(title));
    // A text grid cannot tell numbers from codes: the screen's designer lines the quantities up.
    grid->StrColumns().Items(2).SetAlignment(TAlignment::taRightJustify);
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"STK-001", "Çelik vida 4x40 (paket)", "1.250"}, {"STK-002", "Ağaç dübel 8 mm", "87"},
        {"STK-003", "Şerit metre 5 m", "342"}, {"STK-004", "Işıklı pense", "12"}};
    int r = 1;
    for (const auto& [code, text, amount] : rows) {
        grid->SetCells(1, r, QString::fromUtf8(code));
        grid->SetCells(2, r, QString::fromUtf8(text));
        grid->SetCells(3, r, QString::fromUtf8(amount));
        ++r;
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int y = grid->rowViewportPosition(0) + grid->rowHeight(0) / 2;
    const int line = grid->columnViewportPosition(2) + grid->columnWidth(2);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, QPoint(line, y));
    QTest::mouseMove(grid->viewport(), QPoint(line + 90, y));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(line + 90, y));
    EXPECT_EQ(grid->ColWidths(2), 64 + 90);
    kvxtest::SaveScreenshot(window, QStringLiteral("str_grid_column_resized"));
    kvxtest::ExpectControlsShownWhole(window, {QStringLiteral("grdStok")});
}

} // namespace
