#include "xquery_test_env.h"

using namespace kvx;

namespace {

class XQuery : public test::XQueryTestBase {};

TEST_F(XQuery, Smoke)
{
    Exec(QStringLiteral("CREATE TABLE PARTY (ID INT NOT NULL PRIMARY KEY, TITLE VARCHAR(100) NULL, AMOUNT FLOAT NULL)"));
    Exec(QStringLiteral("INSERT INTO PARTY (ID, TITLE, AMOUNT) VALUES (1, 'Başlık', 2.5)"));
    TXQuery q;
    EXPECT_TRUE(q.RecSQL(QStringLiteral("select id, title, amount from party")));
    EXPECT_EQ(q.FieldByName(QStringLiteral("title"))->AsString(), QStringLiteral("Başlık"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsInteger(), 1);
    EXPECT_DOUBLE_EQ(q.FieldByName(QStringLiteral("AMOUNT"))->AsFloat(), 2.5);
}

} // namespace
