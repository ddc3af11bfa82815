// The client API over the embedded database: results, parameters, field
// types, readers that share a connection, asynchronous fetch, threads, time-outs.
#include "common/interrupted_statement.h"
#include "embedded_db_fixture.h"

#include <QEventLoop>
#include <QTimer>

#include <thread>

using namespace kvx;

// Each test starts with five rows in T, with IDs 1 to 5; the counts expected below rest on that.
class DbClient : public EmbeddedDbTest {
protected:
    void SetUp() override
    {
        EmbeddedDbTest::SetUp();
        Conn.Execute(QStringLiteral("CREATE TABLE T (ID INT NOT NULL PRIMARY KEY, NAME VARCHAR(20) NULL, N NUMERIC(18,2) NULL)"));
        // Every %1 takes the same number, so i = 3 inserts (3, 'n3', 3.5).
        for (int i = 1; i <= 5; ++i)
            Conn.Execute(QStringLiteral("INSERT INTO T VALUES (%1, 'n%1', %1.5)").arg(i));
    }
};

TEST_F(DbClient, FieldTypesFollowTheDeclaredTypes)
{
    Conn.Execute(QStringLiteral(
        "CREATE TABLE TYPES (A VARCHAR(15), B CHAR(1), C NVARCHAR(40), D NVARCHAR(MAX), E INT IDENTITY(1,1), F SMALLINT, "
        "G TINYINT, H BIGINT, I BIT, J FLOAT, K MONEY, L DECIMAL(18,2), M DATETIME, O VARBINARY(MAX), P UNIQUEIDENTIFIER)"));
    auto rs = Conn.OpenRecordset(QStringLiteral("SELECT * FROM TYPES"));
    // Runs parallel to the columns of the table, which skip the letter N. An INT with IDENTITY
    // becomes ftAutoInc, MONEY and DECIMAL differ as ftBCD and ftFMTBcd, and the MAX forms turn
    // into memo and blob types.
    const TFieldType expected[] = {ftString, ftFixedChar, ftWideString, ftWideMemo, ftAutoInc, ftSmallint, ftWord,
                                   ftLargeint, ftBoolean, ftFloat, ftBCD, ftFMTBcd, ftDateTime, ftBlob, ftGuid};
    ASSERT_EQ(rs->FieldCount(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(rs->FieldDef(i).DataType, expected[i]) << rs->FieldDef(i).Name.toStdString();
    EXPECT_EQ(rs->FieldDef(0).Size, 15);
    // Counted in characters, not in bytes: NVARCHAR(40) gives 40.
    EXPECT_EQ(rs->FieldDef(2).Size, 40);
    // An empty result stands at both ends at once.
    EXPECT_TRUE(rs->Eof() && rs->Bof());
}

TEST_F(DbClient, SeveralResultSetsAndRowCounts)
{
    // Only a line break parts the UPDATE from the last SELECT, so the batch must be split there as
    // well as at the semicolon.
    auto rs = Conn.OpenRecordset(QStringLiteral(
        "SELECT ID FROM T WHERE ID < 3 ORDER BY ID; UPDATE T SET NAME = 'x' WHERE ID > 3\r\nSELECT COUNT(*) AS C FROM T WHERE NAME = 'x'"));
    ASSERT_TRUE(rs->Active());
    EXPECT_EQ(rs->RecordsAffected(), 2);   // the UPDATE ran before the last SELECT
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->Value(0).toInt(), 1);
    rs->MoveLast();
    EXPECT_EQ(rs->Value(QStringLiteral("id")).toInt(), 2);
    // The UPDATE has no rows to show and is passed over; the next result is the count, which finds
    // the changed rows 4 and 5.
    ASSERT_TRUE(rs->NextRecordset());
    EXPECT_EQ(rs->FieldDef(0).Name, QStringLiteral("C"));
    EXPECT_EQ(rs->Value(0).toInt(), 2);
    EXPECT_FALSE(rs->NextRecordset());
    EXPECT_FALSE(rs->Active());
}

TEST_F(DbClient, NamedParametersBindByNameAndRepeat)
{
    TDBCommand cmd(&Conn);
    // The quoted ':LO' is text and must not be bound, while :lo is the parameter LO again. IDs 2,
    // 3 and 4 match, hence 3.
    cmd.SetCommandText(QStringLiteral("SELECT COUNT(*) FROM T WHERE ID >= :LO AND ID <= :HI AND (NAME <> ':LO' OR ID = :lo)"));
    cmd.Parameters().AddParameter(QStringLiteral("LO"), ftInteger, 2);
    cmd.Parameters().AddParameter(QStringLiteral("HI"), ftString, QStringLiteral("4"));
    EXPECT_EQ(cmd.Execute()->Value(0).toInt(), 3);
    cmd.SetCommandText(QStringLiteral("INSERT INTO T (ID, NAME) VALUES (:ID, :NAME)"));
    cmd.Parameters().Clear();
    cmd.Parameters().AddParameter(QStringLiteral("ID"), ftInteger, 10);
    // An invalid QVariant is stored as NULL, which Scalar then gives back as an invalid value.
    cmd.Parameters().AddParameter(QStringLiteral("NAME"), ftString, QVariant());
    EXPECT_EQ(cmd.ExecuteNoRecords(), 1);
    EXPECT_FALSE(Scalar(QStringLiteral("SELECT NAME FROM T WHERE ID = 10")).isValid());
    // The text still names :ID and :NAME, so running it without parameters must fail in the client
    // itself, as the error source shows.
    cmd.Parameters().Clear();
    try {
        cmd.ExecuteNoRecords();
        FAIL() << "missing parameter accepted";
    } catch (const EDBClientError& e) {
        EXPECT_EQ(e.Errors().value(0).Source, ClientErrorSource);
    }
}

TEST_F(DbClient, ReaderKeepsItsRowsWhenTheConnectionMovesOn)
{
    auto rs = Conn.OpenRecordset(QStringLiteral("SELECT ID, NAME FROM T ORDER BY ID"));
    EXPECT_EQ(rs->Value(0).toInt(), 1);
    Conn.Execute(QStringLiteral("DELETE FROM T"));   // the reader fetches the rest first
    int n = 0;
    // Going back to the first row works because the rows are kept by the reader; the table itself
    // is already empty.
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        ++n;
    EXPECT_EQ(n, 5);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 0);
}

TEST_F(DbClient, AsynchronousFetchReportsProgressAndCompletion)
{
    // Adds 35 rows to the five of the fixture, 40 in all.
    for (int i = 6; i <= 40; ++i)
        Conn.Execute(QStringLiteral("INSERT INTO T VALUES (%1, 'n', 0)").arg(i));
    auto rs = Conn.OpenRecordset(QStringLiteral("SELECT * FROM T"));
    int steps = 0;
    bool done = false;
    QEventLoop loop;
    // Both handlers are set before the fetch starts, so no report can be missed.
    rs->OnFetchProgress = [&](TDBRecordset&, int, int) { ++steps; };
    rs->OnFetchComplete = [&](TDBRecordset&, const EDBClientError* e) {
        done = e == nullptr;
        loop.quit();
    };
    rs->FetchAsync(7);
    // Ends the loop after five seconds if completion never comes, so the test fails on done
    // instead of hanging.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(done);
    // In steps of 7, 40 rows make five full steps and a rest of 5; the bound leaves open whether
    // the last one is reported as progress.
    EXPECT_GE(steps, 5);
    EXPECT_EQ(rs->FetchedCount(), 40);
}

TEST_F(DbClient, ConnectionBelongsToItsThread)
{
    bool refused = false;
    std::thread other([&] {
        try {
            Conn.Execute(QStringLiteral("SELECT 1"));
        } catch (const EDBClientError&) {
            refused = true;
        }
    });
    // The join must come before refused is read, as the other thread writes it without a lock.
    other.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT 1")).toInt(), 1);
}

TEST_F(DbClient, CommandTimeoutStopsALongStatement)
{
    TDBCommand cmd(&Conn);
    cmd.SetCommandTimeout(1);
    // Counts recursively to two billion, far longer than the one-second limit. MAXRECURSION 0
    // lifts the usual cap on recursion, which would otherwise end the statement with a different
    // error.
    cmd.SetCommandText(QStringLiteral(
        "WITH R(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM R WHERE X < 2000000000) SELECT COUNT(*) FROM R "
        "OPTION (MAXRECURSION 0)"));
    try {
        cmd.Execute();
        FAIL() << "no time-out";
    } catch (const EDBClientError& e) {
        // HYT00 is the ODBC state for an expired time-out, so an unrelated failure does not pass.
        EXPECT_EQ(e.Errors().value(0).SQLState, QStringLiteral("HYT00"));
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 5);
}

// Another thread (a grid closed during its query) stops a statement that has
// no time limit; the connection answers the next statement.
TEST_F(DbClient, AnotherThreadInterruptsARunningStatement)
{
    // With a limit set, a time-out would throw the same exception type and hide a missing
    // interruption.
    Conn.SetCommandTimeout(0);
    kvxtest::RunWhileInterrupted(Conn, [&] {
        EXPECT_THROW(Conn.Execute(QStringLiteral(
                         "WITH R(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM R WHERE X < 2000000000) SELECT COUNT(*) FROM R "
                         "OPTION (MAXRECURSION 0)")),
                     EDBClientError);
    });
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 5);
}

TEST(DbClientEmbedded, DatabaseNameCannotLeaveTheDataFolder)
{
    QTemporaryDir dir;
    // Covers a step to the parent folder, a path separator, an empty name and a leading dot. The
    // refusal comes from Open, not from building the connection.
    for (const char* name : {"../evil", "a/b", "", ".hidden"}) {
        TDBConnection c(EmbeddedConnectionString(dir.path(), QString::fromLatin1(name)));
        EXPECT_THROW(c.Open(), EDBClientError) << name;
    }
}

TEST(DbClientEmbedded, MissingDatabaseFailsAtOnceAndCreatesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* Database;   // opened in a folder that holds only what the case made
        bool MakeCommon;
    } cases[] = {{"NODB", true}, {"NODB", false}, {"KOVARA", false}};
    // The cases are an unknown name beside an existing KOVARA, the same name in an empty folder,
    // and KOVARA itself missing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Database);
        // This removes the folder too, so it has to be made again before the next case.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        // Only the third argument, true, lets Open create the database. The temporary connection
        // is gone before the files are listed.
        if (c.MakeCommon)
            TDBConnection(EmbeddedConnectionString(dir.path(), QStringLiteral("KOVARA"), true)).Open();
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        TDBConnection conn(EmbeddedConnectionString(dir.path(), QString::fromLatin1(c.Database)));
        try {
            conn.Open();
            ADD_FAILURE() << "opened";
        } catch (const EDBClientError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("database not found"))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.Database))) << e.Message().toStdString();
        }
        // The same list as before shows that the failed Open left no file behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
    }
    // A missing data folder is not made either.
    TDBConnection elsewhere(EmbeddedConnectionString(dir.path() + QStringLiteral("/none"), QStringLiteral("NODB")));
    EXPECT_THROW(elsewhere.Open(), EDBClientError);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/none")));
}
