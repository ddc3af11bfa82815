// The company facts that switch parameters of predefined tasks on and off
// (other plants, parent work orders, the stock cost method), read from the
// family's tables on an embedded company database.
#include "database/business_area_test_env.h"
#include "database/query_cache.h"
#include "services/scheduler_task_defaults.h"

#include <gtest/gtest.h>

namespace kvx::test {
namespace {

class PlantAndStockRules : public BusinessAreaTestBase {
protected:
    PlantAndStockRules()
    {
        S().SetKovara_Sube(1);
        GetCacheQueryManager()->ClearAllQuery();
    }
    ~PlantAndStockRules() override { GetCacheQueryManager()->ClearAllQuery(); }

    std::unique_ptr<ITaskDefaultsSource> Source = SessionTaskDefaultsSource();
};

TEST_F(PlantAndStockRules, OtherPlants)
{
    EXPECT_FALSE(Source->HasOtherPlants());
    Exec(QStringLiteral("INSERT INTO URMSUBEDEPO (FABRIKA_KODU, SDKOD, SUBEDEPO) VALUES ('00000', 1, 0)"));
    EXPECT_FALSE(Source->HasOtherPlants());
    Exec(QStringLiteral("INSERT INTO URMSUBEDEPO (FABRIKA_KODU, SDKOD, SUBEDEPO) VALUES ('F01', 10, 1)"));
    EXPECT_TRUE(Source->HasOtherPlants());
}

TEST_F(PlantAndStockRules, ParentWorkOrders)
{
    EXPECT_FALSE(Source->ParentWorkOrders());
    Exec(QStringLiteral("INSERT INTO URMPAR (SUBE_KODU, USTISEMRIKULLANIMI) VALUES (1, 'H')"));
    EXPECT_FALSE(Source->ParentWorkOrders());
    Exec(QStringLiteral("UPDATE URMPAR SET USTISEMRIKULLANIMI = 'E'"));
    EXPECT_TRUE(Source->ParentWorkOrders());
}

TEST_F(PlantAndStockRules, StockCostMethod)
{
    // The stock parameters as far as the rule reads them.
    Exec(QStringLiteral("CREATE TABLE STOKPARAM (SUBE_KODU SMALLINT NOT NULL PRIMARY KEY, C_YEDEK3 VARCHAR(10) NULL)"));
    struct Case {
        const char* Row;  // VALUES of STOKPARAM (SUBE_KODU, C_YEDEK3); empty: no row
        QChar Method;
    };
    for (const Case& c : {Case{"", u'A'}, Case{"1, NULL", u'A'}, Case{"1, ''", u'A'}, Case{"1, 'F'", u'F'},
                          Case{"1, 'LIFO'", u'L'}, Case{"2, 'F'", u'A'}}) {
        SCOPED_TRACE(c.Row);
        Exec(QStringLiteral("DELETE FROM STOKPARAM"));
        if (*c.Row)
            Exec(QStringLiteral("INSERT INTO STOKPARAM (SUBE_KODU, C_YEDEK3) VALUES (%1)").arg(QLatin1String(c.Row)));
        GetCacheQueryManager()->ClearAllQuery();
        EXPECT_EQ(Source->StockCostMethod(), c.Method);
    }
}

} // namespace
} // namespace kvx::test
