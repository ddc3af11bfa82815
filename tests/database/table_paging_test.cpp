// Table mode: keyset pages must give exactly the rows of one ORDER BY scan,
// forwards and backwards, whatever the page size and wherever NULL keys sit;
// and the page statements are the texts the servers expect.
#include "xquery_test_env.h"

#include "database/internal_datasets.h"

using namespace kvx;

namespace {

// Fills one table per test, keeps its row order from a single scan as the reference, and collects
// the statement of each page that an opened query asks for.
class TablePaging : public test::XQueryTestBase {
protected:
    void SetUp() override
    {
        // Composite key A (with NULLs), B descending (with NULLs), C unique
        // tie-breaker; 1,000 rows.
        Exec(QStringLiteral("CREATE TABLE PAGED (ID INT NOT NULL PRIMARY KEY, A INT NULL, B VARCHAR(10) NULL, C INT NOT NULL)"));
        QStringList values;
        // The remainders give many equal values of A and B, so pages often break inside a group of
        // ties. Row 8, for example, gets A 8, B 'k0' and C 992; C falls from 999 to 0 without
        // repeats.
        for (int id = 1; id <= 1000; ++id) {
            const QString a = id % 7 == 0 ? QStringLiteral("NULL") : QString::number(id % 13);
            const QString b = id % 5 == 0 ? QStringLiteral("NULL") : QStringLiteral("'k%1'").arg(id % 4);
            values << QStringLiteral("SELECT %1, %2, %3, %4").arg(id).arg(a, b).arg(1000 - id);
            // Rows go in 250 at a time, and 1,000 is a multiple of that, so nothing is left over
            // after the loop. Another row count would need a last insert behind it.
            if (values.size() == 250) {
                Exec(QStringLiteral("INSERT INTO PAGED (ID, A, B, C) ") + values.join(QStringLiteral(" UNION ALL ")));
                values.clear();
            }
        }
        // C is unique, so this order has no ties and there is exactly one right sequence to
        // compare with.
        Expected = Rows(QStringLiteral("SELECT ID FROM PAGED ORDER BY A ASC, B DESC, C ASC"));
        ASSERT_EQ(Expected.size(), 1000);
    }

    // All settings are made before Open, and the handler is attached before it too, so that the
    // first page's statement is recorded as well. PageSQL grows over the whole test.
    void OpenTable(TXQuery& q, int packetSize)
    {
        q.SetSQLText(QStringLiteral("SELECT * FROM PAGED"));
        q.SetTableName(QStringLiteral("PAGED"));
        q.SetMasterFields({QStringLiteral("A"), QStringLiteral("B DESC"), QStringLiteral("C")});
        q.SetPacketSize(packetSize);
        q.OnGridSQLGenereted = [this](TIntSQLQuery&, QString& sql) { PageSQL << sql; };
        q.Open();
    }

    QStringList Expected;
    QStringList PageSQL;
};

TEST_F(TablePaging, ForwardAndBackwardGiveOneOrderByScan)
{
    // Size 1 makes each row a page, 7 leaves a short last page of 6 rows, 50 and 250 end exactly
    // on a page border, and -1 reads without a limit.
    for (int packet : {1, 7, 50, 250, -1}) {
        TXQuery q;
        OpenTable(q, packet);
        // A table dataset proves that the query really pages; a plain query would pass the order
        // checks only by chance.
        ASSERT_NE(q.TableDataset(), nullptr);
        QStringList forward;
        for (q.First(); !q.Eof(); q.Next())
            forward << q.FieldByName(QStringLiteral("ID"))->AsString();
        EXPECT_EQ(forward, Expected) << "packet " << packet;

        QStringList backward;
        // The way back starts at Last, not at the end of the forward loop, so the first page read
        // here comes from the table's end.
        for (q.Last(); !q.Bof(); q.Prior())
            backward << q.FieldByName(QStringLiteral("ID"))->AsString();
        QStringList reversed(Expected.rbegin(), Expected.rend());
        EXPECT_EQ(backward, reversed) << "packet " << packet;
    }
}

TEST_F(TablePaging, TurnsAroundInsidePagesAndJumpsToBothEnds)
{
    TXQuery q;
    OpenTable(q, 25);
    // Sixty steps from row 0 cross the page borders at 25 and 50 and stop inside the third page.
    for (int i = 0; i < 60; ++i)
        q.Next();
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsString(), Expected[60]);
    // Turning round must neither repeat nor skip a row: 60 goes back to 58, and one step forward
    // gives 59.
    q.Prior();
    q.Prior();
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsString(), Expected[58]);
    q.Next();
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsString(), Expected[59]);
    // First and Last from a page in the middle go to the table's ends.
    q.Last();
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsString(), Expected.last());
    q.Prior();
    q.First();
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsString(), Expected.first());
    // The result is the number of rows really moved. 30 is more than one page of 25, and the step
    // back from 30 by 10 must end on 20.
    EXPECT_EQ(q.MoveBy(30), 30);
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsString(), Expected[30]);
    EXPECT_EQ(q.MoveBy(-10), -10);
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsString(), Expected[20]);
    // Pages never ask for more than the packet size.
    for (const QString& sql : PageSQL)
        EXPECT_TRUE(sql.startsWith(QStringLiteral("SET ROWCOUNT 25\r\n"))) << sql.toStdString();
}

TEST_F(TablePaging, FindKeyExactAndNear)
{
    TXQuery q;
    OpenTable(q, 20);
    // Row 70: A NULL (70 % 7 == 0), B NULL (70 % 5 == 0), C 930.
    ASSERT_TRUE(q.FindKey({QStringLiteral("#Null#"), QStringLiteral("#Null#"), QStringLiteral("930")}));
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsInteger(), 70);
    // All three key fields were given, so the search is an exact one and needs no order.
    EXPECT_FALSE(PageSQL.last().contains(QStringLiteral("ORDER BY")));
    // With one value for three key fields the row is no longer fixed, so the search runs in key
    // order and stops on a row whose A is 3.
    EXPECT_TRUE(q.FindKey({QStringLiteral("3")}));
    EXPECT_TRUE(PageSQL.last().contains(QStringLiteral("ORDER BY")));
    EXPECT_EQ(q.FieldByName(QStringLiteral("A"))->AsInteger(), 3);
    // Nothing found: the query stays where it was.
    const QString before = q.FieldByName(QStringLiteral("ID"))->AsString();
    // A only runs from 0 to 12, so no row can match 99.
    EXPECT_FALSE(q.FindKey({QStringLiteral("99")}));
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsString(), before);
    // A query that is not in table mode does not search.
    TXQuery plain;
    // This query gets its text directly and has no table name or key fields to search by.
    plain.RecSQL(QStringLiteral("SELECT * FROM PAGED"));
    EXPECT_FALSE(plain.FindKey({QStringLiteral("3")}));
}

TEST_F(TablePaging, OrderFieldsPageLexicographically)
{
    TXQuery q;
    OpenTable(q, 30);
    // The order changes on a query that is already open. Fields and directions are matched by
    // position: B goes with ASC, A with DESC.
    q.SetOrderFields(QStringLiteral("B;A"), QStringLiteral("ASC;DESC"));
    // C is not among the order fields but still breaks the ties, as the last of the key fields.
    const QStringList expected = Rows(QStringLiteral("SELECT ID FROM PAGED ORDER BY B ASC, A DESC, C ASC"));
    QStringList got;
    for (q.First(); !q.Eof(); q.Next())
        got << q.FieldByName(QStringLiteral("ID"))->AsString();
    EXPECT_EQ(got, expected);
}

// ---- Page statements ------------------------------------------------------------------

TEST(TablePageText, SqlServerPages)
{
    TIntSQLQuery t(false, TDataBaseType::dtMsSQL);
    t.SetTableName(QStringLiteral("TBLX"));
    // The expected texts show the table prefix of "T.A" dropped and the direction accepted in
    // lower case.
    t.SetIndexFieldNames(QStringLiteral("T.A;B desc"));
    t.SetMaxRecord(250);
    const QList<TFieldType> types{ftInteger, ftString};
    // SET ROWCOUNT stays in force for the connection, so the statement ends by setting it back to
    // 0; otherwise later statements would be cut off at 250 rows.
    EXPECT_EQ(t.PageStatement(TDataNavigation::dnFirst, false, {}, types),
              QStringLiteral("SET ROWCOUNT 250\r\nSELECT  * FROM TBLX With(NoLock)  ORDER BY A ASC, B DESC\r\nSET ROWCOUNT 0"));
    // The rows after (5, O'K) are those with the same A and a later B, or with a larger A. B
    // descends and SQL Server sorts NULL lowest, so the NULL rows of B come last and belong to the
    // next page. Integers go in bare, strings quoted.
    EXPECT_EQ(t.PageStatement(TDataNavigation::dnNext, false, {QStringLiteral("5"), QStringLiteral("O'K")}, types),
              QStringLiteral("SET ROWCOUNT 250\r\nSELECT  * FROM TBLX With(NoLock) \r\nWhere \r\n"
                             " ( (A = 5 And (B < 'O''K' Or B IS  NULL )) Or ((A > 5 And A IS NOT  NULL )) ) \r\n"
                             " ORDER BY A ASC, B DESC\r\nSET ROWCOUNT 0"));
    // A NULL last key: nothing lies before it, everything not NULL after it.
    EXPECT_EQ(t.PageStatement(TDataNavigation::dnPrior, true, {QStringLiteral("5"), QStringLiteral("{<NULL>}")},
                              {ftInteger, ftInteger}),
              QStringLiteral("SET ROWCOUNT 250\r\nSELECT  * FROM TBLX With(NoLock) \r\nWhere \r\n"
                             " ( (A = 5 And B IS NOT  NULL ) Or ((A < 5 Or A IS  NULL )) ) \r\n"
                             " ORDER BY A DESC, B ASC\r\nSET ROWCOUNT 0"));
    t.SetIndexFieldNames(QStringLiteral("A;B"));
    // With B ascending nothing sorts before NULL, so the inner condition becomes the constant
    // falsehood 0 = 1 and only the smaller values of A can match.
    EXPECT_TRUE(t.PageStatement(TDataNavigation::dnPrior, true, {QStringLiteral("5"), QStringLiteral("{<NULL>}")},
                                {ftInteger, ftInteger})
                    .contains(QStringLiteral("(A = 5 And  0 = 1 )")));
    // An exact search compares each key field for equality, with IS NULL for the NULL key, and has
    // no ORDER BY.
    EXPECT_EQ(t.PageStatement(TDataNavigation::dnExactFindKey, false, {QStringLiteral("5"), QStringLiteral("{<NULL>}")},
                              {ftInteger, ftInteger}),
              QStringLiteral("SET ROWCOUNT 250\r\nSELECT  * FROM TBLX With(NoLock) \r\nWhere \r\n"
                             " ( A =  5 And B IS   NULL  ) \r\n \r\nSET ROWCOUNT 0"));
    t.SetMaxRecord(-1);
    EXPECT_EQ(t.PageStatement(TDataNavigation::dnFirst, false, {}, types),
              QStringLiteral("SELECT  * FROM TBLX With(NoLock)  ORDER BY A ASC, B ASC"));
}

TEST(TablePageText, OraclePagesSortNullsAsSqlServer)
{
    TIntSQLQuery t(false, TDataBaseType::dtOracle);
    t.SetTableName(QStringLiteral("KOVARA.TBLX, TBLY"));
    t.SetIndexFieldNames(QStringLiteral("A;B DESC"));
    t.SetSelectedFields(QStringLiteral("A, B"));
    t.SetMaxRecord(250);
    // Oracle numbers rows before it sorts them, so the sorted select stands inside and the ROWNUM
    // limit outside. Oracle would by default put NULL last in ascending order; the NULLS words
    // give the order the page conditions rely on.
    EXPECT_EQ(t.PageStatement(TDataNavigation::dnNext, false, {QStringLiteral("1"), QStringLiteral("X")},
                              {ftInteger, ftString}),
              QStringLiteral("SELECT  A, B FROM (SELECT  A, B FROM \"KOVARA\".\"TBLX\",\"TBLY\"\r\nWhere \r\n"
                             " ( (A = 1 And (B < 'X' Or B IS  NULL )) Or ((A > 1 And A IS NOT  NULL )) ) \r\n"
                             " ORDER BY A ASC NULLS FIRST, B DESC NULLS LAST) WHERE ROWNUM <= 250"));
    // Reading from the end turns every direction round, and the place of the NULLs with it.
    EXPECT_TRUE(t.PageStatement(TDataNavigation::dnLast, true, {}, {ftInteger, ftString})
                    .contains(QStringLiteral("ORDER BY A DESC NULLS LAST, B ASC NULLS FIRST")));
}

TEST(TablePageText, SettingsAreChecked)
{
    TIntSQLQuery t(false, TDataBaseType::dtMsSQL);
    // Each step supplies one missing setting, so each throw has one cause: no table name, then no
    // key fields, then a row limit below -1.
    EXPECT_THROW(t.PageStatement(TDataNavigation::dnFirst, false, {}, {}), EKovaraDataBaseException);
    t.SetTableName(QStringLiteral("T"));
    EXPECT_THROW(t.PageStatement(TDataNavigation::dnFirst, false, {}, {}), EKovaraDataBaseException);
    t.SetIndexFieldNames(QStringLiteral("A ascending;B descending;C Asc"));
    t.SetMaxRecord(-2);
    EXPECT_THROW(t.PageStatement(TDataNavigation::dnFirst, false, {}, {}), EKovaraDataBaseException);
    t.SetMaxRecord(-1);
    // Only the exact word ASC is ascending.
    EXPECT_TRUE(t.PageStatement(TDataNavigation::dnFirst, false, {}, {})
                    .endsWith(QStringLiteral("ORDER BY A DESC, B DESC, C ASC")));
}

} // namespace
