/*
 * Checks the defaults behind the SQL text functions and how a partly filled set of callbacks is
 * laid over them. Installed values outlast the call that sets them, so the test resets them first
 * and last.
 */
#include "core/sql_dialect.h"
#include "core/sql_session_values.h"
#include "platform/exception.h"

#include <gtest/gtest.h>

using namespace kvx;

TEST(SqlSessionValuesTest, FreshSessionAndPartialInstall)
{
    ResetSqlSessionValues();
    // Nothing installed: a fresh SQL Server session.
    EXPECT_EQ(QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("T")), QStringLiteral("KOVARA..T"));
    EXPECT_EQ(DateToDBText(TDateTime::FromDate(QDate(2024, 3, 4))), QStringLiteral("03/04/2024"));
    EXPECT_EQ(FloatToDBText(2), QStringLiteral("2.0"));
    EXPECT_FALSE(HasCustomPrgParam(QStringLiteral("G"), QStringLiteral("K")));
    EXPECT_THROW(GetSQLServerVersionIndex(), Exception);  // no database behind the seam

    // Members left empty keep their defaults.
    TSqlSessionValues oracle;
    oracle.DataBaseType = [] { return TDataBaseType::dtOracle; };
    SetSqlSessionValues(oracle);
    EXPECT_EQ(QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("T")), QStringLiteral("KOVARA.T"));
    EXPECT_EQ(FloatToDBText(2), QStringLiteral("2.0"));
    // On Oracle the answer is 0 without a query, so the absent database no longer raises.
    EXPECT_EQ(GetSQLServerVersionIndex(), 0);

    // Without this the Oracle callback would stay installed for later tests.
    ResetSqlSessionValues();
    EXPECT_EQ(QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("T")), QStringLiteral("KOVARA..T"));
}
