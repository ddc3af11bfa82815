// A Turkish title written and read through the internal query's preparation
// on the ODBC test server: the letters reach the server as they are.
#include "database/internal_datasets.h"
#include "database/internal_log.h"

#include <gtest/gtest.h>

using namespace kvx;

namespace {

TEST(OdbcText, TurkishTitleSurvivesWriteAndRead)
{
    const QString cs = qEnvironmentVariable("KVX_TEST_ODBC_CONNSTR");
    if (cs.isEmpty())
        GTEST_SKIP() << "KVX_TEST_ODBC_CONNSTR is not set: no ODBC test server (scripts/test.sh starts one)";
    TDBConnection conn(cs);
    conn.Open();
    conn.Execute(QStringLiteral("DROP TABLE IF EXISTS kvx_query_title"));
    conn.Execute(QStringLiteral("CREATE TABLE kvx_query_title (id INTEGER PRIMARY KEY, title VARCHAR(100))"));
    const QString title = QStringLiteral("İĞŞ Çiçekçilik Ltd. Şti. ığşöüç");
    // The same preparation the query object gives every statement.
    conn.Execute(PrepareCommandText(false, TDataBaseType::dtMsSQL,
                                    QStringLiteral("INSERT INTO kvx_query_title (id, title) VALUES (1, '%1')").arg(title),
                                    IsOneByteChannel(&conn)));
    TKovaraADOQuery q(false, TCursorLocation::clUseClient);
    q.Set_xqADOConnection(&conn);
    q.SetKovaraSQL(QStringLiteral("select title from kvx_query_title where title = '%1'").arg(title), false,
                   TDataBaseType::dtMsSQL);
    q.KovaraOpen();
    ASSERT_TRUE(q.Navigate(kNavFirst));
    EXPECT_EQ(q.GetFieldValue(0).toString(), title);
    q.Close();
    conn.Execute(QStringLiteral("DROP TABLE kvx_query_title"));
}

} // namespace
