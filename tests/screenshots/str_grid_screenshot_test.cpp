// Both string grids as a user sees them: colours, a marked row, a two-line
// cell, a check-box column, the filter row and grouping box, and the popups
// (the classic grid's with its send menu open).
#include "controls/str_grid.h"
#include "controls/str_grid2.h"

#include "common/catalog_texts.h"
#include "common/screenshot.h"
#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "platform/format_settings.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kvx;

namespace {

class StrGridScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        Session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        SetCurrentSLGlobal(ISLGlobalPtr(new kvxtest::TCatalogHost));
    }
    void TearDown() override
    {
        SetCurrentSLGlobal(nullptr);
        Session.reset();
    }
    // A window titled Title holding one grid named Name.
    template <class G>
    static G* GridInWindow(QWidget& Window, const char* Title, const char* Name)
    {
        Window.setWindowTitle(QString::fromUtf8(Title));
        auto* layout = new QVBoxLayout(&Window);
        auto* grid = new G(&Window);
        grid->setObjectName(QString::fromUtf8(Name));
        layout->addWidget(grid);
        return grid;
    }
    std::unique_ptr<TBasisClass> Session;
};

TEST_F(StrGridScreenshot, ClassicGridsSendMenu)
{
    QWidget window;
    window.resize(420, 220);
    auto* grid = GridInWindow<TStrGrid>(window, "Cari hesaplar", "grdCari");
    for (const QString& t : {QStringLiteral("Kod"), QStringLiteral("Ünvan")})
        grid->StrColumns().Add().SetTitle(t);
    grid->SetColCount(3);
    grid->SetCells(1, 1, QStringLiteral("120.01"));
    grid->SetCells(2, 1, QStringLiteral("Anadolu Gıda A.Ş."));
    grid->SetColWidths(2, 220);
    grid->Loaded();
    window.show();

    QMenu* popup = grid->PopupMenu();
    ASSERT_NE(popup, nullptr);
    QMenu* send = grid->MenuItem()->menu();
    ASSERT_NE(send, nullptr);
    popup->popup(window.mapToGlobal(QPoint(60, 60)));
    send->popup(popup->pos() + popup->actionGeometry(grid->MenuItem()).topRight());
    kvxtest::SaveWindowWithPopups(window, {popup, send}, QStringLiteral("str_grid_send_menu"));
    QStringList items;
    for (const QAction* a : send->actions())
        items << a->text();
    // Every export of the classic grid, in the catalogue's words.
    EXPECT_EQ(grid->MenuItem()->text(), QStringLiteral("Gönder"));
    EXPECT_EQ(items, (QStringList{QStringLiteral("Excel"), QStringLiteral("Word"), QStringLiteral("Hesap Tablosu"),
                                  QStringLiteral("Metin Belgesi"), QStringLiteral("Grafik Hazırla"),
                                  QStringLiteral("Akıllı Gride Gönder")}));
    send->hide();
    popup->hide();
}

TEST_F(StrGridScreenshot, ClassicGridWithMarksColoursAndATwoLineCell)
{
    QWidget window;
    auto* grid = GridInWindow<TStrGrid>(window, "Cari hesaplar", "grdCari");
    const QStringList titles{QStringLiteral("Kod"), QStringLiteral("Ünvan"), QStringLiteral("Bakiye")};
    for (const QString& t : titles)
        grid->StrColumns().Add().SetTitle(t);
    grid->StrColumns()[0].SetWidth(70);
    grid->StrColumns()[1].SetWidth(230);
    grid->StrColumns()[2].SetWidth(110);
    grid->StrColumns()[2].SetAlignment(TAlignment::taRightJustify);
    grid->StrColumns()[2].SetColor(QColor(0xE8, 0xF4, 0xE8));
    grid->StrColumns()[2].Font().setBold(true);
    grid->SetColCount(4);
    grid->SetColWidths(0, 24);
    grid->SetDefaultRowHeight(22);
    const QStringList rows[] = {
        {QStringLiteral("120.01"), QStringLiteral("Anadolu Gıda A.Ş."), QStringLiteral("12.500,00")},
        {QStringLiteral("120.02"), QStringLiteral("Boğaziçi Lojistik\r\nİstanbul şubesi"), QStringLiteral("-3.250,75")},
        {QStringLiteral("120.03"), QStringLiteral("Çukurova Tekstil Ltd."), QStringLiteral("0,00")},
        {QStringLiteral("120.04"), QStringLiteral("Ege Makine San."), QStringLiteral("98.000,10")},
        {QStringLiteral("120.05"), QStringLiteral("Fırat İnşaat"), QStringLiteral("1.200,00")}};
    grid->SetRowCount(int(std::size(rows)) + 1);
    for (int r = 0; r < int(std::size(rows)); ++r) {
        grid->SetCells(0, r + 1, grid->CurrentRowSign().left(1));
        for (int c = 0; c < 3; ++c)
            grid->SetCells(c + 1, r + 1, rows[r][c]);
    }
    grid->setRowHeight(2, 38);
    grid->SetRowColor(4, 0);
    window.resize(480, 230);
    kvxtest::SaveScreenshot(window, QStringLiteral("str_grid_classic"));
    kvxtest::ExpectControlsShownWhole(window, {QStringLiteral("grdCari")});
    EXPECT_TRUE(grid->RowMarked(4));
}

TEST_F(StrGridScreenshot, ComponentGridWithCheckBoxesFilterRowAndPopup)
{
    QWidget window;
    auto* grid = GridInWindow<TStrGrid2>(window, "Tahsilat listesi", "grdTahsilat");
    grid->SetSaveLayoutEnable(false);
    TStrColumn2& check = grid->StrColumns().Add();
    check.SetTitle(QStringLiteral("Seç"));
    check.SetCustomColType(ctCheckBox);
    check.SetDataField(QStringLiteral("SEC"));
    for (const char* t : {"Kod", "Ünvan", "Tutar"})
        grid->StrColumns().Add().SetTitle(QString::fromUtf8(t));
    grid->EnsureCell(-1, 1, 0, &check);
    grid->InitGrid2();
    const struct {
        bool Sec;
        const char* Kod;
        const char* Unvan;
        double Tutar;
    } rows[] = {{true, "120.01", "Anadolu Gıda A.Ş.", 12500},
                {false, "120.02", "Boğaziçi Lojistik\r\nİstanbul şubesi", -3250.75},
                {true, "120.03", "Çukurova Tekstil Ltd.", 0},
                {false, "120.04", "Ege Makine San.", 98000.1}};
    for (int r = 0; r < int(std::size(rows)); ++r) {
        grid->SetCells(2, r, QString::fromUtf8(rows[r].Kod));
        grid->CheckRowValue(rows[r].Sec, 1, r);
        grid->SetCells(3, r, QString::fromUtf8(rows[r].Unvan));
        grid->WriteTypedCell(4, r, ftFloat, FloatToStr(rows[r].Tutar));
    }
    grid->SetColWidths(1, 40);
    grid->SetColWidths(2, 80);
    grid->SetColWidths(3, 220);
    grid->SetColWidths(4, 100);
    grid->SetGrouping(grid->MenuGridProperty());
    grid->SwitchFilterRow(grid->FilterRowItem());
    window.resize(520, 300);
    kvxtest::SaveScreenshot(window, QStringLiteral("str_grid2"));
    kvxtest::ExpectControlsShownWhole(window, {QStringLiteral("grdTahsilat"), QStringLiteral("GroupByBox"),
                                               QStringLiteral("FilterRow")});

    grid->SetSaveLayoutEnable(true); // the popup offers the saved layouts
    grid->GridContextPopup();
    ASSERT_NE(grid->PopupMenu(), nullptr);
    QMenu& menu = *grid->PopupMenu();
    menu.setObjectName(QStringLiteral("popup"));
    menu.popup(window.mapToGlobal(QPoint(120, 120)));
    kvxtest::SaveScreenshot(menu, QStringLiteral("str_grid2_popup"));
    QStringList captions;
    for (QAction* a : menu.actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Gönder"), QStringLiteral("Gruplama"),
                                     QStringLiteral("Görünüm Ayarları"), QStringLiteral("Kolonları Sığdır"),
                                     QStringLiteral("Filtre Satırı")}));
    menu.hide();
}

} // namespace
