/*
 * Checks the helpers that read and rewrite SQL as text: finding clauses, adding lock hints,
 * putting parameter values in place of markers, telling statements from selects, cutting out a
 * filter and renaming the currency table. Most tests walk a table of inputs and compare the whole
 * result, blanks and line breaks included, so a change in spacing alone fails them. The expected
 * texts depend on the fake session of the fixture. Two tests change its database type or company
 * flag half way, so their checks must stay in the order written.
 */
#include "database/sql_text_analysis.h"

#include "common/fake_sql_session.h"
#include "common/qt_print.h"

#include <gtest/gtest.h>

using namespace kvx;
using kvx::test::FakeSqlSession;

namespace {

// googletest builds a new fixture for each test, so a session field changed in one test starts
// from its default in the next.
class SqlTextTest : public ::testing::Test {
protected:
    FakeSqlSession session;
};

const auto qtSelect = TQueryType::qtSelect;
const auto qtInsert = TQueryType::qtInsert;
const auto qtUpdate = TQueryType::qtUpdate;

} // namespace

TEST_F(SqlTextTest, QueryParseFindsClausesByKeyword)
{
    struct Case {
        QString sql;
        TQueryType type;
        // The clause number depends on the statement type. For SELECT 1 is the field list, 2 the
        // tables and 3 the filter; for INSERT 2 is the target with its columns and 3 the values;
        // for UPDATE 2 is the assignments.
        int index;
        // Position of the clause counted from 1, or -1 when it is not found. In the first case CR
        // and LF count as two characters, which puts T at 19.
        int at;
        QString clause;
    };
    // A keyword needs a blank before it, so "*FROM" is not found. GROUP BY, ORDER BY and WITH end
    // the clause before them. A clause number with no meaning for the type, such as 7, gives -1
    // and an empty text.
    const Case cases[] = {
        // Line breaks count as blanks.
        {QStringLiteral("SELECT A, B\r\nFROM T WHERE X = 1"), qtSelect, 2, 19, QStringLiteral("T")},
        {QStringLiteral("SELECT A, B FROM T"), qtSelect, 1, 8, QStringLiteral("A, B")},
        {QStringLiteral("SELECT *FROM T"), qtSelect, 2, -1, QString()},
        {QStringLiteral("SELECT A FROM T WHERE X=1 GROUP BY A"), qtSelect, 3, 23, QStringLiteral("X=1")},
        {QStringLiteral("SELECT A FROM T WHERE X=1 ORDER BY A"), qtSelect, 3, 23, QStringLiteral("X=1")},
        {QStringLiteral("select a from t where x=1  "), qtSelect, 3, 23, QStringLiteral("x=1")},
        {QStringLiteral("SELECT A FROM T WHERE X=1"), qtSelect, 4, -1, QString()},
        {QStringLiteral("INSERT INTO T (A) VALUES (1, 2)"), qtInsert, 2, 13, QStringLiteral("T (A)")},
        {QStringLiteral("INSERT INTO T (A) VALUES (1, 2)"), qtInsert, 3, 26, QStringLiteral("(1, 2)")},
        {QStringLiteral("INSERT INTO T (A) VALUES (1, 2)"), qtInsert, 4, -1, QString()},
        {QStringLiteral("UPDATE T SET A=1 WHERE B=2"), qtUpdate, 2, 14, QStringLiteral("A=1")},
        // The first FROM of the text is the one found, a subquery's included.
        {QStringLiteral("SELECT A FROM T WHERE B IN (SELECT C FROM U)"), qtSelect, 2, 15, QStringLiteral("T")},
        {QStringLiteral("SELECT (SELECT MAX(X) FROM U) M FROM T"), qtSelect, 2, 28, QStringLiteral("U) M FROM T")},
        // A later keyword found before the clause leaves it empty.
        {QStringLiteral("SELECT X WHERE Y FROM T"), qtSelect, 2, 23, QString()},
        {QStringLiteral("SELECT A FROM T WITH (NOLOCK) WHERE X=1"), qtSelect, 2, 15, QStringLiteral("T")},
        {QStringLiteral("   "), qtSelect, 1, -1, QString()},
        {QStringLiteral("SELECT A FROM T"), qtSelect, 7, -1, QString()},
    };
    for (const Case& c : cases) {
        const TQueryResult r = QueryParse(c.sql, c.type, c.index);
        EXPECT_EQ(r.Index, c.at) << c.sql.toStdString() << " #" << c.index;
        // The clause comes back without the blanks around it, though the position refers to the
        // untrimmed text: "x=1  " gives "x=1" at 23.
        EXPECT_EQ(r.Query, c.clause) << c.sql.toStdString() << " #" << c.index;
    }
}

TEST_F(SqlTextTest, NoLockHintOnSqlServerSelects)
{
    // The hint brings a blank on each side and the blank already in the statement stays, so two
    // blanks stand before WHERE in the expected texts.
    const QString H = QStringLiteral(" WITH (NOLOCK) ");
    EXPECT_EQ(NoLockHint(), H);
    struct Case {
        QString sql;
        QString expected;
    };
    // The hint is only inserted; the rest of the text keeps its case, line breaks and spacing. In
    // the case with 'JOIN C' the literal is passed over, while the real CROSS JOIN C behind it
    // gets its hint.
    const Case cases[] = {
        {QStringLiteral("SELECT * FROM T WHERE X=1"), "SELECT * FROM T" + H + " WHERE X=1"},
        {QStringLiteral("SELECT * FROM T"), "SELECT * FROM T" + H},
        {QStringLiteral("SELECT *\nFROM T\nWHERE X=1"), "SELECT *\nFROM T" + H + "\nWHERE X=1"},
        {QStringLiteral("SELECT * FROM TBLCARI C WHERE C.X=1 ORDER BY 1"),
         "SELECT * FROM TBLCARI C" + H + " WHERE C.X=1 ORDER BY 1"},
        // Every table of a join or a list gets its own hint, after its alias.
        {QStringLiteral("SELECT A.X FROM A INNER JOIN B ON A.K = B.K WHERE A.X=1"),
         "SELECT A.X FROM A" + H + " INNER JOIN B" + H + " ON A.K = B.K WHERE A.X=1"},
        {QStringLiteral("SELECT * FROM KOVARA..SIRKETLER30 S LEFT OUTER JOIN TBLPARAM AS P ON (P.S = S.S)"),
         "SELECT * FROM KOVARA..SIRKETLER30 S" + H + " LEFT OUTER JOIN TBLPARAM AS P" + H + " ON (P.S = S.S)"},
        {QStringLiteral("SELECT * FROM A, [dbo].[B] WHERE A.K=B.K"),
         "SELECT * FROM A" + H + ", [dbo].[B]" + H + " WHERE A.K=B.K"},
        {QStringLiteral("SELECT * FROM A JOIN B ON A.K=B.K AND B.N = 'JOIN C' CROSS JOIN C GROUP BY A.K"),
         "SELECT * FROM A" + H + " JOIN B" + H + " ON A.K=B.K AND B.N = 'JOIN C' CROSS JOIN C" + H
             + " GROUP BY A.K"},
        // Subqueries of the filter are not the table clause.
        {QStringLiteral("SELECT * FROM T WHERE K IN (SELECT K FROM U)"),
         "SELECT * FROM T" + H + " WHERE K IN (SELECT K FROM U)"},
        // Derived tables and table functions take no hint; the tables beside them do.
        {QStringLiteral("SELECT * FROM (SELECT K FROM U) X WHERE X.K=1"),
         QStringLiteral("SELECT * FROM (SELECT K FROM U) X WHERE X.K=1")},
        {QStringLiteral("SELECT * FROM (SELECT K FROM U) X JOIN T ON T.K=X.K"),
         "SELECT * FROM (SELECT K FROM U) X JOIN T" + H + " ON T.K=X.K"},
        {QStringLiteral("SELECT * FROM dbo.F(1) X"), QStringLiteral("SELECT * FROM dbo.F(1) X")},
        // Already lock-free, or carrying a hint of its own.
        {QStringLiteral("SELECT * FROM T WITH (NOLOCK) WHERE X=1"),
         QStringLiteral("SELECT * FROM T WITH (NOLOCK) WHERE X=1")},
        {QStringLiteral("SELECT * FROM A with (nolock) JOIN B ON A.K=B.K"),
         QStringLiteral("SELECT * FROM A with (nolock) JOIN B ON A.K=B.K")},
        {QStringLiteral("SELECT * FROM A WITH (UPDLOCK) JOIN B ON A.K=B.K"),
         "SELECT * FROM A WITH (UPDLOCK) JOIN B" + H + " ON A.K=B.K"},
        // Option comment lines after the table stay comments.
        {QStringLiteral("SELECT * FROM T\n--XQueryOptionNoDovizConvert"),
         "SELECT * FROM T" + H + "\n--XQueryOptionNoDovizConvert"},
        // Not a SELECT with a table clause.
        {QStringLiteral("UPDATE T SET A=1"), QStringLiteral("UPDATE T SET A=1")},
        {QStringLiteral("DELETE FROM T"), QStringLiteral("DELETE FROM T")},
        {QStringLiteral("SELECT 1"), QStringLiteral("SELECT 1")},
        {QStringLiteral("SELECT A FROM "), QStringLiteral("SELECT A FROM ")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SQLWithNoLock(c.sql), c.expected) << c.sql.toStdString();

    // From here on the session is an Oracle one. The hint shrinks to a single blank, and the
    // statement comes back without even that blank added.
    session.DataBaseType = TDataBaseType::dtOracle;
    EXPECT_EQ(NoLockHint(), QStringLiteral(" "));
    EXPECT_EQ(SQLWithNoLock(QStringLiteral("SELECT * FROM T WHERE X=1")), QStringLiteral("SELECT * FROM T WHERE X=1"));
}

TEST_F(SqlTextTest, ParameterMarkers)
{
    TQueryParams p;
    // Values are chosen to cause trouble: a plain number, a quote inside a name, a text that tries
    // to close its literal, and in slot 0 a value that looks like a marker itself.
    p[1] = QStringLiteral("5");
    p[2] = QStringLiteral("O'NEIL");
    p[3] = QStringLiteral("x' OR '1'='1");
    p[0] = QStringLiteral("$1");
    struct Case {
        QString sql;
        QString expected;
    };
    // The sign before the digit decides the form: # inserts the value as it is, $ puts it in
    // quotes and doubles the quotes inside. Slot 2 therefore becomes O'NEIL after #2 and 'O''NEIL'
    // after $2. In "#12" only the 1 belongs to the marker, so 5 is followed by the left-over 2.
    const Case cases[] = {
        {QStringLiteral("SELECT * FROM T WHERE A=#1 AND B=$2"),
         QStringLiteral("SELECT * FROM T WHERE A=5 AND B='O''NEIL'")},
        // A quoted value cannot leave its literal.
        {QStringLiteral("WHERE B=$3"), QStringLiteral("WHERE B='x'' OR ''1''=''1'")},
        // Markers inside literals are text.
        {QStringLiteral("WHERE C='#1' AND D='it''s $2' AND E=#1"),
         QStringLiteral("WHERE C='#1' AND D='it''s $2' AND E=5")},
        // One digit only; no digit, no marker.
        {QStringLiteral("#12"), QStringLiteral("52")},
        {QStringLiteral("A=#x OR B=$ OR C=#"), QStringLiteral("A=#x OR B=$ OR C=#")},
        // An empty parameter: nothing raw, two quotes quoted.
        {QStringLiteral("A=$9 B=#9."), QStringLiteral("A='' B=.")},
        // Inserted values are not scanned again, and their quotes do not flip the scan.
        {QStringLiteral("A=$0"), QStringLiteral("A='$1'")},
        {QStringLiteral("A=#2 AND B=#1"), QStringLiteral("A=O'NEIL AND B=5")},
        {QStringLiteral("SELECT 1"), QStringLiteral("SELECT 1")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetParamsValues(c.sql, p), c.expected) << c.sql.toStdString();
}

TEST_F(SqlTextTest, RecParamCopiesAtMost65Values)
{
    TQueryParams p;
    // A known text in every slot makes it visible which ones the copy leaves alone.
    p.fill(QStringLiteral("old"));
    QStringList values;
    // With 70 values the list runs past the limit: slots 0 to 64 are filled, and slot 65 must
    // still hold "old".
    for (int i = 0; i < 70; ++i)
        values << QString::number(i);
    AssignRecParams(p, values);
    EXPECT_EQ(p[0], QStringLiteral("0"));
    EXPECT_EQ(p[64], QStringLiteral("64"));
    EXPECT_EQ(p[65], QStringLiteral("old"));

    // A shorter list replaces only as many slots as it has values. Slot 2 keeps the "2" of the
    // call before, so stale values stay unless the caller clears them.
    AssignRecParams(p, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(p[1], QStringLiteral("b"));
    EXPECT_EQ(p[2], QStringLiteral("2"));
}

TEST_F(SqlTextTest, ParameterLogText)
{
    TQueryParams p;
    EXPECT_EQ(GetParamsLogText(p), QString());
    p[0] = QStringLiteral("A");
    p[2] = QStringLiteral("O'X");
    // Slot 65 lies past the 65 values that are logged, the same limit the copy above keeps.
    p[65] = QStringLiteral("not logged");
    // The empty slot 1 is skipped without leaving a blank line, so the log text alone does not
    // show which slot a value came from. Quotes are doubled as in SQL.
    EXPECT_EQ(GetParamsLogText(p), QStringLiteral("'A'\n'O''X'"));
}

TEST_F(SqlTextTest, WhichTextsRunAsStatements)
{
    // The presence of SELECT decides nothing by itself: INSERT ... SELECT and CREATE ... AS SELECT
    // run as statements, while SELECT ... INTO #T still counts as a query.
    const std::pair<const char*, bool> cases[] = {
        {"select * from t", false},
        {"UPDATE T SET A=1", true},
        {"EXEC KSP_X", true},
        {"INSERT INTO T SELECT * FROM U", true},
        {"CREATE VIEW V AS SELECT 1 X", true},
        {"CREATE TRIGGER TR ON T AFTER INSERT AS SELECT 1", true},
        {"CREATE PROCEDURE P AS SELECT 1", true},
        {"SELECT A INTO #T FROM U", false},
        // Keywords inside literals, comments or longer names do not count.
        {"SELECT * FROM LOG WHERE MSG = 'INSERT INTO X'", false},
        {"SELECT INSERTDATE, INTOTAL FROM T", false},
        {"SELECT A FROM T -- insert into later\n", false},
        {"SELECT A /* create view */ FROM T", false},
        {"SELECT [INSERT], \"INTO\" FROM T", false},
        {"INSERT INTO T VALUES ('SELECT')", true},
        {"insert\ninto T select * from U", true},
    };
    for (const auto& [sql, exec] : cases)
        EXPECT_EQ(IsExecuteStatement(QLatin1String(sql), false), exec) << sql;
    // With true as second argument the answer is yes, even for a plain SELECT.
    EXPECT_TRUE(IsExecuteStatement(QStringLiteral("SELECT 1"), true));
}

TEST_F(SqlTextTest, TableModeFilter)
{
    // The filter is the text between WHERE and ORDER BY, without either keyword.
    EXPECT_EQ(GetFilterText(QStringLiteral("SELECT * FROM T WHERE A=1 ORDER BY A"), QStringLiteral("T"), {}, 0),
              QStringLiteral("A=1"));
    // The option comment is cut off, but the line break before it remains part of the filter.
    EXPECT_EQ(GetFilterText(QStringLiteral("SELECT * FROM T WHERE A=1\n--xqueryoptionselectedfields"),
                            QStringLiteral("T"), {}, 0),
              QStringLiteral("A=1\n"));
    EXPECT_EQ(GetFilterText(QStringLiteral("SELECT * FROM T"), QStringLiteral("T"), {}, 0), QString());
    // With CASABITEK as third argument and 2 as fourth the filter is dropped. The next check
    // passes 2 with an empty third argument and gets the filter back, so the number alone does not
    // drop it.
    EXPECT_EQ(GetFilterText(QStringLiteral("SELECT * FROM CASABIT WHERE A=1"), QStringLiteral("casabit"),
                            QStringLiteral("CASABITEK"), 2),
              QString());
    EXPECT_EQ(GetFilterText(QStringLiteral("SELECT * FROM CASABIT WHERE A=1"), QStringLiteral("CASABIT"), {}, 2),
              QStringLiteral("A=1"));
}

TEST_F(SqlTextTest, CurrencyTableOfNewLiraCompanies)
{
    const QString plain = QStringLiteral("SELECT * FROM DOVIZ WHERE KOD=1");
    // Until the session's YTLSirket flag is set below, both forms must return their input
    // unchanged.
    EXPECT_EQ(ConvertDovizTable(plain, false, false), plain);
    EXPECT_EQ(ConvertDovizTable(QStringLiteral("DOVIZ"), true, false), QStringLiteral("DOVIZ"));

    session.YTLSirket = true;
    // With true as second argument the whole text is one table name. Blanks around it and its case
    // do not matter, but it must match entirely: DOVIZKUR stays.
    EXPECT_EQ(ConvertDovizTable(QStringLiteral(" doviz "), true, false), QStringLiteral("YTLDOVIZ"));
    EXPECT_EQ(ConvertDovizTable(QStringLiteral("DOVIZKUR"), true, false), QStringLiteral("DOVIZKUR"));
    // The third argument switches the conversion off, even for a company with the flag set.
    EXPECT_EQ(ConvertDovizTable(plain, false, true), plain);

    struct Case {
        QString sql;
        QString expected;
    };
    // The old name is kept as an alias, so that columns written as DOVIZ.KOD still find their
    // table after the renaming. Where the statement has an alias already, as in DOVIZ D, a second
    // one would be a syntax error.
    const Case cases[] = {
        {plain, QStringLiteral("SELECT * FROM YTLDOVIZ AS DOVIZ WHERE KOD=1")},
        {QStringLiteral("select * from doviz with (nolock) where kod=1"),
         QStringLiteral("select * from YTLDOVIZ AS DOVIZ with (nolock) where kod=1")},
        // Only the table DOVIZ, not a name that contains it.
        {QStringLiteral("SELECT * FROM TBLDOVIZKUR K, DOVIZ WHERE K.KOD=DOVIZ.KOD"),
         QStringLiteral("SELECT * FROM TBLDOVIZKUR K, YTLDOVIZ AS DOVIZ WHERE K.KOD=DOVIZ.KOD")},
        {QStringLiteral("SELECT * FROM TBLDOVIZKUR"), QStringLiteral("SELECT * FROM TBLDOVIZKUR")},
        // With an alias of its own only the name changes.
        {QStringLiteral("SELECT * FROM DOVIZ D JOIN X ON D.K=X.K"),
         QStringLiteral("SELECT * FROM YTLDOVIZ D JOIN X ON D.K=X.K")},
        {QStringLiteral("SELECT * FROM TBLFAT F JOIN DOVIZ ON DOVIZ.KOD=F.KOD"),
         QStringLiteral("SELECT * FROM TBLFAT F JOIN YTLDOVIZ AS DOVIZ ON DOVIZ.KOD=F.KOD")},
        // DOVIZ as another table's alias is left alone.
        {QStringLiteral("SELECT * FROM TBLKUR DOVIZ"), QStringLiteral("SELECT * FROM TBLKUR DOVIZ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertDovizTable(c.sql, false, false), c.expected) << c.sql.toStdString();

    // Oracle does not accept AS before a table alias, so there the alias follows the name
    // directly.
    session.DataBaseType = TDataBaseType::dtOracle;
    EXPECT_EQ(ConvertDovizTable(plain, false, false), QStringLiteral("SELECT * FROM YTLDOVIZ DOVIZ WHERE KOD=1"));
    // The flag is still set here; the database type alone keeps the statement unchanged.
    session.DataBaseType = TDataBaseType::dtAS400;
    EXPECT_EQ(ConvertDovizTable(plain, false, false), plain);
}
