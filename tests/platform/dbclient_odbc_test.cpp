// The ODBC path against a real server: the test script starts PostgreSQL on the
// loopback address and names it in KVX_TEST_ODBC_CONNSTR (psqlODBC's Unicode
// driver). The same client code serves a SQL Server through FreeTDS.
#include "common/interrupted_statement.h"
#include "platform/dbclient.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <atomic>

using namespace kvx;

namespace {

// Set by a test: the next switch back into autocommit fails, as a driver may
// after its link broke between the commit and the switch.
std::atomic<bool> gFailNextAutocommitOn{false};

} // namespace

// Stands in front of the driver manager's own function (the program's symbol
// is found first); every other call goes through unchanged.
extern "C" SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    using TSetConnectAttr = SQLRETURN(SQL_API*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    static const auto real = reinterpret_cast<TSetConnectAttr>(dlsym(RTLD_NEXT, "SQLSetConnectAttrW"));
    if (attribute == SQL_ATTR_AUTOCOMMIT && value == reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON) &&
        gFailNextAutocommitOn.exchange(false))
        return SQL_ERROR;
    return real(dbc, attribute, value, length);
}

namespace {

class OdbcPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString cs = qEnvironmentVariable("KVX_TEST_ODBC_CONNSTR");
        if (cs.isEmpty())
            GTEST_SKIP() << "KVX_TEST_ODBC_CONNSTR is not set: no ODBC test server (scripts/test.sh starts one)";
        Conn.SetConnectionString(cs);
        Conn.Open();
        // ctest runs the tests side by side: each has a table of its own.
        Table = QStringLiteral("kvx_odbc_") +
                QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).toLower();
        Conn.Execute(Q("DROP TABLE IF EXISTS kvx_odbc_party"));
        Conn.Execute(Q(
            "CREATE TABLE kvx_odbc_party (identifier VARCHAR(15) PRIMARY KEY, title VARCHAR(200), "
            "profileid INTEGER, amount NUMERIC(18,2), registered TIMESTAMP, note TEXT)"));
    }
    void TearDown() override
    {
        if (Conn.Connected())
            Conn.Execute(Q("DROP TABLE IF EXISTS kvx_odbc_party"));
    }
    // The statement text with the test's own table in place of kvx_odbc_party.
    QString Q(const char* sql) const { return QString::fromUtf8(sql).replace(QStringLiteral("kvx_odbc_party"), Table); }
    TDBConnection Conn;
    QString Table;
};

} // namespace

TEST_F(OdbcPath, TypedColumnsAndTurkishTextRoundTrip)
{
    EXPECT_FALSE(Conn.IsEmbedded());
    EXPECT_EQ(Conn.DBMSName(), QStringLiteral("PostgreSQL"));
    const QString title = QStringLiteral("İĞÜŞÖÇ ığüşöç Ünvanlı Şirket");
    TDBCommand cmd(&Conn);
    cmd.SetCommandText(Q(
        "INSERT INTO kvx_odbc_party VALUES (:ID, :TITLE, :P, :A, :R, :N)"));
    cmd.Parameters().AddParameter(QStringLiteral("ID"), ftString, QStringLiteral("1234567890"));
    cmd.Parameters().AddParameter(QStringLiteral("TITLE"), ftString, title);
    cmd.Parameters().AddParameter(QStringLiteral("P"), ftInteger, 1);
    cmd.Parameters().AddParameter(QStringLiteral("A"), ftFloat, 12.5);
    cmd.Parameters().AddParameter(QStringLiteral("R"), ftDateTime, QDateTime(QDate(2023, 5, 24), QTime(13, 45, 0)));
    cmd.Parameters().AddParameter(QStringLiteral("N"), ftMemo, QVariant());
    EXPECT_EQ(cmd.ExecuteNoRecords(), 1);
    Conn.Execute(Q("INSERT INTO kvx_odbc_party (identifier, title) VALUES ('2', 'ılık İzmir')"));

    auto rs = Conn.OpenRecordset(Q("SELECT * FROM kvx_odbc_party ORDER BY identifier"));
    ASSERT_TRUE(rs->Active());
    EXPECT_EQ(rs->FieldDef(0).DataType, ftWideString);
    EXPECT_EQ(rs->FieldDef(0).Size, 15);
    EXPECT_EQ(rs->FieldDef(2).DataType, ftInteger);
    EXPECT_EQ(rs->FieldDef(3).DataType, ftFMTBcd);
    EXPECT_EQ(rs->FieldDef(4).DataType, ftDateTime);
    EXPECT_EQ(rs->Value(1).toString(), title);
    EXPECT_EQ(rs->Value(2).toInt(), 1);
    EXPECT_EQ(rs->Value(3).toString(), QStringLiteral("12.50"));   // a decimal past 15 digits: its exact text
    EXPECT_EQ(rs->Value(4).toDateTime(), QDateTime(QDate(2023, 5, 24), QTime(13, 45, 0)));
    EXPECT_TRUE(rs->IsNull(5));
    rs->MoveNext();
    EXPECT_EQ(rs->Value(QStringLiteral("title")).toString(), QStringLiteral("ılık İzmir"));
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
}

TEST_F(OdbcPath, ServerErrorsKeepSqlStateAndNativeNumber)
{
    Conn.Execute(Q("INSERT INTO kvx_odbc_party (identifier) VALUES ('1')"));
    try {
        Conn.Execute(Q("INSERT INTO kvx_odbc_party (identifier) VALUES ('1')"));
        FAIL() << "duplicate key accepted";
    } catch (const EDBClientError& e) {
        ASSERT_FALSE(e.Errors().isEmpty());
        const TDBError& r = e.Errors().first();
        EXPECT_EQ(r.SQLState, QStringLiteral("23505"));   // unique violation
        EXPECT_NE(r.NativeError, 0);
        EXPECT_EQ(r.Source, QStringLiteral("PostgreSQL"));
        EXPECT_TRUE(r.Description.contains(QStringLiteral("duplicate"), Qt::CaseInsensitive));
        EXPECT_EQ(Conn.Errors().first().SQLState, r.SQLState);
    }
    try {
        Conn.Execute(Q("INSERT INTO kvx_odbc_party (identifier) VALUES ('1234567890123456')"));
        FAIL() << "long value accepted";
    } catch (const EDBClientError& e) {
        EXPECT_EQ(e.Errors().value(0).SQLState, QStringLiteral("22001"));   // string data right truncation
    }
    EXPECT_EQ(Conn.OpenRecordset(Q("SELECT COUNT(*) FROM kvx_odbc_party"))->Value(0).toInt(), 1);
}

TEST_F(OdbcPath, TransactionsAndSeveralResults)
{
    Conn.BeginTrans();
    Conn.Execute(Q("INSERT INTO kvx_odbc_party (identifier) VALUES ('9')"));
    Conn.RollbackTrans();
    auto rs = Conn.OpenRecordset(Q("SELECT COUNT(*) FROM kvx_odbc_party; SELECT 'second' AS s"));
    EXPECT_EQ(rs->Value(0).toInt(), 0);
    ASSERT_TRUE(rs->NextRecordset());
    EXPECT_EQ(rs->Value(0).toString(), QStringLiteral("second"));
    EXPECT_FALSE(rs->NextRecordset());
}

TEST_F(OdbcPath, FailedCommitLeavesTheConnectionInAutocommit)
{
    // A key checked only at commit: the insert passes, the commit fails.
    Conn.Execute(Q("DROP TABLE IF EXISTS kvx_odbc_party_deferred"));
    Conn.Execute(Q("CREATE TABLE kvx_odbc_party_deferred (k INTEGER UNIQUE DEFERRABLE INITIALLY DEFERRED)"));
    Conn.BeginTrans();
    Conn.Execute(Q("INSERT INTO kvx_odbc_party_deferred VALUES (1), (1)"));
    try {
        Conn.CommitTrans();
        ADD_FAILURE() << "the commit passed";
    } catch (const EDBClientError& e) {
        EXPECT_EQ(e.Errors().value(0).SQLState, QStringLiteral("23505"));
    }
    EXPECT_FALSE(Conn.InTransaction());

    // A statement outside a transaction is committed at once: another
    // connection sees it while this one is still open.
    Conn.Execute(Q("INSERT INTO kvx_odbc_party (identifier) VALUES ('after')"));
    TDBConnection other;
    other.SetConnectionString(qEnvironmentVariable("KVX_TEST_ODBC_CONNSTR"));
    other.Open();
    EXPECT_EQ(other.OpenRecordset(Q("SELECT COUNT(*) FROM kvx_odbc_party WHERE identifier = 'after'"))->Value(0).toInt(), 1);
    EXPECT_EQ(other.OpenRecordset(Q("SELECT COUNT(*) FROM kvx_odbc_party_deferred"))->Value(0).toInt(), 0)
        << "nothing of the failed transaction stays";
    other.Close();
    Conn.Execute(Q("DROP TABLE kvx_odbc_party_deferred"));
}

// A commit that went through stays reported as made when the connection
// cannot be put back into autocommit after it: the connection is closed
// instead, so no later statement runs in a transaction that nobody ends.
TEST_F(OdbcPath, CommitMadeIsNotReportedFailedWhenAutocommitCannotReturn)
{
    Conn.BeginTrans();
    Conn.Execute(Q("INSERT INTO kvx_odbc_party (identifier) VALUES ('kept')"));
    gFailNextAutocommitOn = true;
    EXPECT_NO_THROW(Conn.CommitTrans());
    EXPECT_FALSE(gFailNextAutocommitOn) << "the switch back was not tried";
    EXPECT_FALSE(Conn.Connected());

    Conn.Open();
    EXPECT_EQ(Conn.OpenRecordset(Q("SELECT COUNT(*) FROM kvx_odbc_party WHERE identifier = 'kept'"))->Value(0).toInt(), 1);
}

// SQLCancel from another thread stops a statement that has no time limit.
TEST_F(OdbcPath, AnotherThreadInterruptsARunningStatement)
{
    Conn.SetCommandTimeout(0);
    kvxtest::RunWhileInterrupted(Conn, [&] {
        EXPECT_THROW(Conn.Execute(Q("SELECT pg_sleep(600)")), EDBClientError);
    });
    EXPECT_EQ(Conn.OpenRecordset(Q("SELECT COUNT(*) FROM kvx_odbc_party"))->Value(0).toInt(), 0);
}
