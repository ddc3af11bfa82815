// The grids' default popup and the user's saved layouts.
#include "automation/automation_test_env.h"
#include "automation/registry/grid_layout_registry.h"
#include "controls/grid_helper.h"
#include "controls/grid_layout_store.h"

#include <QAction>
#include <QLabel>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>

using namespace kvx;

namespace {

class TfrmDeneme : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("KvxClassName", "TfrmDeneme")
};

class TfrmBaska : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("KvxClassName", "TfrmBaska")
};

// Captions of the popup's items, submenus included, with their tags.
QStringList Items(const QMenu* menu, const QString& prefix = QString())
{
    QStringList out;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        out << prefix + a->text() + QLatin1Char('=') + QString::number(GridPopupTag(a));
        if (a->menu())
            out += Items(a->menu(), prefix + QStringLiteral("  "));
    }
    return out;
}

TKovaraCxGrid* GridWithColumns(QWidget* form, int count, const QString& name = QStringLiteral("grdA"))
{
    auto* grid = new TKovaraCxGrid(form);
    grid->setObjectName(name);
    for (int i = 0; i < count; ++i) {
        TKovaraCxGridColumn* c = grid->View()->CreateColumn();
        c->Name = QStringLiteral("col%1").arg(i);
        c->Caption = c->Name;
        c->Width = 50;
    }
    return grid;
}

TEST(GridPopup, BuildingTwiceLeavesOneItemPerCaption)
{
    TfrmDeneme form;
    TKovaraCxGrid* grid = GridWithColumns(&form, 1);
    auto* own = new QMenu(grid);
    own->addAction(QStringLiteral("Own item"));
    grid->SetPopupMenu(own);
    grid->GenerateDefaultPopup();
    grid->GenerateDefaultPopup();
    EXPECT_EQ(grid->PopupMenu(), own);
    const QStringList expected{QStringLiteral("Own item=0"),          QStringLiteral("=0"),
                               QStringLiteral("  Excel=1001"),        QStringLiteral("Gruplama=1002"),
                               QStringLiteral("Filtre Satırı=1005"),   QStringLiteral("Görünüm Ayarları =0"),
                               QStringLiteral("  Görünümü Sakla=1003"), QStringLiteral("  Standart Görünüm=1004")};
    EXPECT_EQ(Items(own), expected);

    // The helper's popup has no filter-row item; a grid that keeps no layout
    // has no layout submenu, and the grid base can hide it.
    TKovaraCxGrid* plain = GridWithColumns(&form, 1, QStringLiteral("grdB"));
    TCustomCxGridHelper::GenerateDefaultPopup(plain);
    EXPECT_FALSE(Items(plain->PopupMenu()).contains(QStringLiteral("Filtre Satırı=1005")));
    EXPECT_TRUE(Items(plain->PopupMenu()).contains(QStringLiteral("  Standart Görünüm=1004")));
    TKovaraCxGrid* noLayout = GridWithColumns(&form, 1, QStringLiteral("grdC"));
    noLayout->SetLayoutFromRegistry(false);
    noLayout->GenerateDefaultPopup();
    EXPECT_FALSE(Items(noLayout->PopupMenu()).contains(QStringLiteral("Görünüm Ayarları =0")));
    grid->DisableLayoutOptionsOnPopupMenu();
    EXPECT_FALSE(grid->PopupMenu()->findChild<QAction*>(QStringLiteral("mnInternalSetLayout"))->isVisible());
}

TEST(GridPopup, GroupingAndFilterRowItemsSwitchTheView)
{
    TfrmDeneme form;
    TKovaraCxGrid* grid = GridWithColumns(&form, 2);
    grid->SetLayoutFromRegistry(false);
    grid->GenerateDefaultPopup();
    auto* grouping = grid->PopupMenu()->findChild<QAction*>(QStringLiteral("mnInternalSetGrouping"));
    auto* filter = grid->PopupMenu()->findChild<QAction*>(QStringLiteral("mnAutoFilterRow"));
    EXPECT_FALSE(grouping->isChecked());
    grouping->trigger();
    filter->trigger();
    EXPECT_TRUE(grid->View()->GroupByBox);
    EXPECT_TRUE(grid->View()->FilterRowVisible);
    EXPECT_TRUE(grid->GroupByBoxWidget()->isVisibleTo(grid));
    EXPECT_TRUE(grid->FilterRowWidget()->isVisibleTo(grid));
    filter->trigger();
    EXPECT_FALSE(grid->View()->FilterRowVisible);
    EXPECT_FALSE(filter->isChecked());
}

TEST(GridLayoutKey, WithoutASessionTheSessionPartsAreEmpty)
{
    TfrmDeneme form;
    TKovaraCxGrid* grid = GridWithColumns(&form, 1);
    EXPECT_EQ(TCustomCxGridHelper::GetRegKey(grid), QStringLiteral("KHELPER_TfrmDeneme__grdA__0_-1_-1"));
    EXPECT_EQ(grid->GetRegKey(), QStringLiteral("TKovaraCxGrid_grdA_TfrmDeneme__grdA__0_-1_-1"));
}

class GridLayouts : public test::AutomationTest {
protected:
    void SetUp() override
    {
        InstallGridLayoutRegistry();
        Env.Session->SetKovara_User_Name(QStringLiteral("AYSE"));
        Env.Session->SetKovaraPrgId(12);
        Env.Session->SetKovara_Modul(3);
        Env.Session->SetKovara_Program(7);
    }
    void TearDown() override { SetGridLayoutStoreFactory({}); }
    int StoredRows(const QString& key)
    {
        return Rows(QStringLiteral("SELECT COUNT(*) FROM KOVARAREGISTRY WHERE REGNAME = '") + key.toUpper() +
                        QLatin1Char('\''),
                    QStringLiteral("KOVARA"))
            .value(0)
            .toInt();
    }
};

TEST_F(GridLayouts, KeysNameGridFormDatabaseUserAndProgram)
{
    TfrmDeneme form;
    TfrmBaska other;
    TKovaraCxGrid* grid = GridWithColumns(&form, 1);
    TKovaraCxGrid* same = GridWithColumns(&other, 1);
    EXPECT_EQ(grid->GetRegKey(), QStringLiteral("TKovaraCxGrid_grdA_TfrmDeneme_DEMO_grdA_AYSE_12_3_7"));
    EXPECT_EQ(TCustomCxGridHelper::GetRegKey(grid), QStringLiteral("KHELPER_TfrmDeneme_DEMO_grdA_AYSE_12_3_7"));
    EXPECT_NE(grid->GetRegKey(), same->GetRegKey());
    Env.Session->SetKovara_Program(8);
    EXPECT_EQ(grid->GetRegKey(), QStringLiteral("TKovaraCxGrid_grdA_TfrmDeneme_DEMO_grdA_AYSE_12_3_8"));
}

TEST_F(GridLayouts, ASavedLayoutComesBackOnlyToAGridWithAsManyColumns)
{
    QString key;
    {
        TfrmDeneme form;
        TKovaraCxGrid* grid = GridWithColumns(&form, 4);
        grid->Loaded();
        grid->Table()->horizontalHeader()->resizeSection(1, 120);
        grid->Table()->horizontalHeader()->moveSection(3, 0);
        grid->SaveLayoutGrid();
        key = grid->GetRegKey();
    }
    EXPECT_EQ(StoredRows(key), 1);
    {
        TfrmDeneme form;
        TKovaraCxGrid* grid = GridWithColumns(&form, 4);
        grid->Loaded();
        EXPECT_EQ(grid->View()->Columns(1)->Width, 120);
        EXPECT_EQ(grid->Table()->horizontalHeader()->visualIndex(3), 0);
    }
    {
        TfrmDeneme form;
        TKovaraCxGrid* grid = GridWithColumns(&form, 5);
        grid->Loaded();
        EXPECT_EQ(grid->View()->Columns(1)->Width, 50);
        EXPECT_EQ(grid->Table()->horizontalHeader()->visualIndex(3), 3);
    }
    {
        // "Standart Görünüm": the next load finds nothing.
        TfrmDeneme form;
        TKovaraCxGrid* grid = GridWithColumns(&form, 4);
        grid->GenerateDefaultPopup();
        grid->PopupMenu()->findChild<QAction*>(QStringLiteral("mnInternaldeleteLayOut"))->trigger();
    }
    EXPECT_EQ(StoredRows(key), 0);
    TfrmDeneme form;
    TKovaraCxGrid* grid = GridWithColumns(&form, 4);
    grid->Loaded();
    EXPECT_EQ(grid->View()->Columns(1)->Width, 50);
}

TEST_F(GridLayouts, AGridThatKeepsNoLayoutNeitherSavesNorRestores)
{
    TfrmDeneme form;
    TKovaraCxGrid* grid = GridWithColumns(&form, 2);
    grid->SetLayoutFromRegistry(false);
    grid->SaveLayoutGrid();
    EXPECT_EQ(StoredRows(grid->GetRegKey()), 0);

    // The helper keeps the layout of any grid under its own key.
    TCustomCxGridHelper::SaveLayoutGrid(grid);
    EXPECT_EQ(StoredRows(TCustomCxGridHelper::GetRegKey(grid)), 1);
    TCustomCxGridHelper::DeleteLayoutGrid(grid);
    EXPECT_EQ(StoredRows(TCustomCxGridHelper::GetRegKey(grid)), 0);
}

} // namespace

#include "grid_helper_test.moc"
