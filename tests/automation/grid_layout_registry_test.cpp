// The grids' layout store as the automation layer installs it: a layout
// written through it is read back, under the key and name the grid gives, in
// upper case, for the current user only.
#include "automation/registry/grid_layout_registry.h"
#include "automation_test_env.h"
#include "controls/grid_layout_store.h"

using namespace kvx;

namespace {

class GridLayoutRegistry : public test::AutomationTest {
protected:
    void TearDown() override
    {
        SetGridLayoutStoreFactory({});
        test::AutomationTest::TearDown();
    }
};

TEST_F(GridLayoutRegistry, WithoutAStoreTheGridIsToldSo)
{
    SetGridLayoutStoreFactory({});
    EXPECT_THROW(CreateGridLayoutStore(), EGridLayoutStore);
}

TEST_F(GridLayoutRegistry, ALayoutWrittenIsReadBackUnderItsKey)
{
    InstallGridLayoutRegistry();
    const QString key = QStringLiteral("KCXGRIDVIEW_demo_grid");
    {
        auto store = CreateGridLayoutStore();
        store->OpenKey(key, true);
        EXPECT_EQ(store->ReadString(key), QString());
        store->WriteString(key, QStringLiteral("<View Columns=\"3\"/>"));
    }
    auto store = CreateGridLayoutStore();
    store->OpenKey(key, true);
    EXPECT_EQ(store->ReadString(key), QStringLiteral("<View Columns=\"3\"/>"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM KOVARAREGISTRY WHERE REGNAME = 'KCXGRIDVIEW_DEMO_GRID'"),
                   QStringLiteral("KOVARA")),
              QStringList{QStringLiteral("1")});
}

} // namespace
