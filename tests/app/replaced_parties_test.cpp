// The statements that replace changed parties and keep the user's columns,
// in both dialects. What they do is tested end to end with the routes.
#include "app/replaced_parties.h"
#include "common/fake_sql_session.h"
#include "core/kovara_types.h"

#include <gtest/gtest.h>

using namespace kvx;

namespace {

TEST(ReplacedPartiesTexts, SqlServer)
{
    test::FakeSqlSession session;
    EXPECT_EQ(EnsureReplacedPartiesTableSQL(),
              QStringLiteral("IF OBJECT_ID('KOVARA..TMPCARIDEGISEN') is null\r\nCREATE TABLE KOVARA..TMPCARIDEGISEN(\r\n"
                             "IDENTIFIER VARCHAR(15) NOT NULL,\r\nALIAS VARCHAR(200) NOT NULL,\r\nC_YEDEK1 CHAR(1) NULL,\r\n"
                             "C_YEDEK2 VARCHAR(50) NULL,\r\nD_YEDEK7 DATETIME NULL,\r\nSIRA INT NULL,\r\n"
                             "CONSTRAINT PK_TMPCARIDEGISEN PRIMARY KEY (IDENTIFIER, ALIAS)\r\n)"));
    EXPECT_EQ(EmptyReplacedPartiesSQL(), QStringLiteral("DELETE FROM KOVARA..TMPCARIDEGISEN"));
    const QString changed = QStringLiteral(
        "SELECT D.IDENTIFIER FROM (SELECT IDENTIFIER, ALIAS, TITLE FROM KOVARA..TMPEFATCARI EXCEPT SELECT IDENTIFIER, "
        "ALIAS, TITLE FROM KOVARA..TBLEFATCARI) D\r\nWHERE EXISTS (SELECT 1 FROM KOVARA..TBLEFATCARI Y WHERE "
        "Y.IDENTIFIER = D.IDENTIFIER) AND NOT EXISTS (SELECT 1 FROM KOVARA..TBLEFATCARI Z WHERE Z.IDENTIFIER = "
        "D.IDENTIFIER AND Z.ALIAS = D.ALIAS AND (Z.TITLE = D.TITLE OR Z.TITLE IS NULL OR D.TITLE IS NULL))\r\n"
        "UNION ALL\r\nSELECT H.IDENTIFIER FROM (SELECT G.IDENTIFIER FROM (SELECT IDENTIFIER, ALIAS FROM "
        "KOVARA..TBLEFATCARI EXCEPT SELECT IDENTIFIER, ALIAS FROM KOVARA..TMPEFATCARI) G INTERSECT SELECT IDENTIFIER "
        "FROM KOVARA..TMPEFATCARI) H");
    EXPECT_EQ(ChangedPartiesSQL(QStringLiteral("KOVARA..TMPEFATCARI"), QStringLiteral("KOVARA..TBLEFATCARI")), changed);
    // The work table read only for the party table's identifiers: each of its three reads.
    QString held = changed;
    held.replace(QStringLiteral("FROM KOVARA..TMPEFATCARI"),
                 QStringLiteral("FROM KOVARA..TMPEFATCARI WHERE IDENTIFIER IN (SELECT IDENTIFIER FROM KOVARA..TBLEFATCARI)"));
    EXPECT_EQ(held.count(QStringLiteral("WHERE IDENTIFIER IN (SELECT IDENTIFIER FROM KOVARA..TBLEFATCARI)")), 3);
    EXPECT_EQ(ChangedPartiesSQL(QStringLiteral("KOVARA..TMPEFATCARI"), QStringLiteral("KOVARA..TBLEFATCARI"),
                                TListedSide::PartiesOnly),
              held);
    EXPECT_EQ(NoteChangedPartiesSQL(QStringLiteral("KOVARA..TMPEFATCARI"), QStringLiteral("KOVARA..TBLEFATCARI")),
              QStringLiteral("INSERT INTO KOVARA..TMPCARIDEGISEN (IDENTIFIER, ALIAS, C_YEDEK1, C_YEDEK2, D_YEDEK7, SIRA)"
                             "\r\nSELECT E.IDENTIFIER, E.ALIAS, E.C_YEDEK1, E.C_YEDEK2, E.D_YEDEK7, ROW_NUMBER() OVER "
                             "(PARTITION BY E.IDENTIFIER ORDER BY CASE WHEN E.C_YEDEK1 = 'E' THEN 0 ELSE 1 END, "
                             "E.D_YEDEK7 DESC) FROM KOVARA..TBLEFATCARI E\r\nWHERE E.IDENTIFIER IN (")
                  + changed + u')');
    EXPECT_EQ(DeleteChangedPartiesSQL(QStringLiteral("KOVARA..TBLEFATCARI")),
              QStringLiteral("DELETE FROM KOVARA..TBLEFATCARI WHERE IDENTIFIER IN (SELECT IDENTIFIER FROM "
                             "KOVARA..TMPCARIDEGISEN)"));
    EXPECT_EQ(RestoreUserColumnsSQL(QStringLiteral("KOVARA..TBLEFATCARI")),
              QStringLiteral("UPDATE KOVARA..TBLEFATCARI SET C_YEDEK1 = R.C_YEDEK1, C_YEDEK2 = R.C_YEDEK2, D_YEDEK7 = "
                             "R.D_YEDEK7 FROM KOVARA..TBLEFATCARI E\r\nINNER JOIN KOVARA..TMPCARIDEGISEN R ON "
                             "(R.IDENTIFIER = E.IDENTIFIER)\r\nWHERE (R.ALIAS = E.ALIAS OR (R.SIRA = 1 AND NOT EXISTS "
                             "(SELECT 1 FROM KOVARA..TMPCARIDEGISEN O WHERE O.IDENTIFIER = E.IDENTIFIER AND O.ALIAS = "
                             "E.ALIAS)))\r\nAND (R.C_YEDEK1 IS NOT NULL OR R.C_YEDEK2 IS NOT NULL OR R.D_YEDEK7 IS "
                             "NOT NULL)"));
}

// Oracle: the table as a wrapped block with its key, nulls of the latest date
// ranked last as on SQL Server, MINUS for EXCEPT, and the user columns back
// through a row subquery.
TEST(ReplacedPartiesTexts, Oracle)
{
    test::FakeSqlSession session;
    session.DataBaseType = TDataBaseType::dtOracle;
    EXPECT_EQ(EnsureReplacedPartiesTableSQL(),
              QStringLiteral("BEGIN\rEXECUTE IMMEDIATE 'CREATE TABLE KOVARA.TMPCARIDEGISEN(\r\nIDENTIFIER VARCHAR2(15) "
                             "NOT NULL,\r\nALIAS VARCHAR2(200) NOT NULL,\r\nC_YEDEK1 CHAR(1) NULL,\r\nC_YEDEK2 "
                             "VARCHAR2(50) NULL,\r\nD_YEDEK7 DATE NULL,\r\nSIRA NUMBER(10) NULL,\r\nCONSTRAINT "
                             "TMPCARIDEGISEN_PKEY PRIMARY KEY (IDENTIFIER, ALIAS)\r\n)';\rEND;"));
    const QString note = NoteChangedPartiesSQL(QStringLiteral("KOVARA.TMPEFATCARI"), QStringLiteral("KOVARA.TBLEFATCARI"));
    EXPECT_TRUE(note.contains(QStringLiteral("E.D_YEDEK7 DESC NULLS LAST) FROM KOVARA.TBLEFATCARI E")));
    EXPECT_TRUE(note.contains(QStringLiteral("SELECT IDENTIFIER, ALIAS FROM KOVARA.TBLEFATCARI MINUS SELECT IDENTIFIER, "
                                             "ALIAS FROM KOVARA.TMPEFATCARI) G INTERSECT")));
    EXPECT_FALSE(note.contains(QStringLiteral("EXCEPT")));
    EXPECT_EQ(RestoreUserColumnsSQL(QStringLiteral("KOVARA.TBLEFATCARI")),
              QStringLiteral("UPDATE KOVARA.TBLEFATCARI E SET (C_YEDEK1, C_YEDEK2, D_YEDEK7) = (SELECT R.C_YEDEK1, "
                             "R.C_YEDEK2, R.D_YEDEK7 FROM KOVARA.TMPCARIDEGISEN R\r\nWHERE R.IDENTIFIER = E.IDENTIFIER "
                             "AND (R.ALIAS = E.ALIAS OR (R.SIRA = 1 AND NOT EXISTS (SELECT 1 FROM KOVARA.TMPCARIDEGISEN O "
                             "WHERE O.IDENTIFIER = E.IDENTIFIER AND O.ALIAS = E.ALIAS))))\r\nWHERE EXISTS "
                             "(SELECT 1 FROM KOVARA.TMPCARIDEGISEN U WHERE U.IDENTIFIER = E.IDENTIFIER AND (U.C_YEDEK1 IS "
                             "NOT NULL OR U.C_YEDEK2 IS NOT NULL OR U.D_YEDEK7 IS NOT NULL))"));
}

} // namespace
