// The process-wide parameter-table cache on the embedded company database.
#include "xquery_test_env.h"

#include "core/thread_contexts.h"
#include "database/query_cache.h"
#include "database/routine_data_access.h"

#include <QThread>

#include <memory>

using namespace kvx;

namespace {

// Checks how the shared cache loads, keeps, replaces and drops queries, with the tables' contents
// made to reveal which row was read. The fixture creates three small parameter tables, sets the
// session's branch value for the offer table and takes the manager; TearDown finalizes it so that
// each test starts with an empty cache. The tests ask by module or text key and then look at the
// SQL text, the row, the pointer or the number of entries. Two further tests cover lookups from
// parallel threads and the end of the process.
class QueryCache : public test::XQueryTestBase {
protected:
    void SetUp() override
    {
        Exec(QStringLiteral("CREATE TABLE CARIPARAM (SUBE_KODU SMALLINT, DEGER VARCHAR(20))"));
        Exec(QStringLiteral("INSERT INTO CARIPARAM VALUES (0, 'sifir')"));
        // Branch 0 comes first and each value names its branch, so the value read tells whether a
        // filter was applied and where the cursor stands.
        Exec(QStringLiteral("INSERT INTO CARIPARAM VALUES (5, 'bes')"));
        Exec(QStringLiteral("CREATE TABLE STOKPARAM (SUBE_KODU SMALLINT, DEGER VARCHAR(20))"));
        Exec(QStringLiteral("INSERT INTO STOKPARAM VALUES (0, 'stok0')"));
        Exec(QStringLiteral("INSERT INTO STOKPARAM VALUES (5, 'stok5')"));
        Exec(QStringLiteral("CREATE TABLE TBLTEKLIFPRM (SUBE_KODU SMALLINT, TIP SMALLINT, DEGER VARCHAR(20))"));
        Exec(QStringLiteral("INSERT INTO TBLTEKLIFPRM VALUES (3, 2, 'satis talebi')"));
        // Shares branch 3 with the row before and differs in TIP, so the branch filter alone
        // cannot pick the right one.
        Exec(QStringLiteral("INSERT INTO TBLTEKLIFPRM VALUES (3, 0, 'alis talebi')"));
        Env.Session->SetTblWhrFNValue(3);
        Cache = GetCacheQueryManager();
    }
    void TearDown() override
    {
        // The fixture's own reference is let go before the manager is finalized.
        Cache = nullptr;
        FinalizeCacheQueryManager();
    }
    static QString Value(TXQuery* q) { return q->FieldByName(QStringLiteral("DEGER"))->AsString(); }

    IKovaraCacheQueryManagerPtr Cache;
};

TEST_F(QueryCache, AFreshCacheLoadsWithoutBranchAndABranchFiltersOneLoad)
{
    EXPECT_EQ(Cache->GetBranchID(), -1);
    TXQuery* cari = Cache->GetQuery(TKvxModulPrm::PRM_CARI);
    ASSERT_NE(cari, nullptr);
    // The constant condition 1=1 lets a branch filter be added as a further AND, as the STOKPARAM
    // text below shows.
    EXPECT_EQ(cari->SQLText(), QStringLiteral("SELECT * FROM CARIPARAM WITH (NOLOCK) \r\nWHERE 1=1"));
    EXPECT_EQ(Value(cari), QStringLiteral("sifir"));

    // The branch is used up by the next load and falls back to -1. CARIPARAM is then removed and
    // loaded again to show that its new text has no filter.
    Cache->SetBranchID(5);
    TXQuery* stok = Cache->GetQuery(QStringLiteral("PRM_STOK"));
    ASSERT_NE(stok, nullptr);
    EXPECT_EQ(stok->SQLText(), QStringLiteral("SELECT * FROM STOKPARAM WITH (NOLOCK) \r\nWHERE 1=1\r\n AND  SUBE_KODU=5"));
    EXPECT_EQ(Value(stok), QStringLiteral("stok5"));
    EXPECT_EQ(Cache->GetBranchID(), -1);
    Cache->RemoveQuery(TKvxModulPrm::PRM_CARI);
    EXPECT_FALSE(Cache->GetQuery(TKvxModulPrm::PRM_CARI)->SQLText().contains(QStringLiteral("SUBE_KODU")));
}

TEST_F(QueryCache, ALiveKeyIsReturnedAsItIs)
{
    TXQuery* q = Cache->GetQuery(TKvxModulPrm::PRM_CARI);
    // Moves from branch 0 to branch 5. Reading bes later proves that the query was neither loaded
    // again nor rewound.
    q->Next();
    Exec(QStringLiteral("DROP TABLE CARIPARAM"));   // no round trip could succeed now
    EXPECT_EQ(Cache->GetQuery(TKvxModulPrm::PRM_CARI), q);
    EXPECT_EQ(Value(q), QStringLiteral("bes"));
    EXPECT_EQ(Cache->GetQueryCount(), 1);
}

TEST_F(QueryCache, KeysWithoutATableGiveNothing)
{
    EXPECT_EQ(Cache->GetQuery(TKvxModulPrm::PRM_DAGITIM), nullptr);
    EXPECT_EQ(Cache->GetQuery(QStringLiteral("NO_SUCH_KEY")), nullptr);
    // The two-argument form is called through the concrete class, and with 0 it yields nothing
    // even for a key that has a table.
    EXPECT_EQ(dynamic_cast<TKovaraCacheQueryManager*>(Cache.get())->GetQuery(TKvxModulPrm::PRM_CARI, 0), nullptr);
    EXPECT_EQ(Cache->GetQueryCount(), 0);
}

TEST_F(QueryCache, MainLineOfferRequestsReadTheirKind)
{
    TXQuery* q = Cache->GetQuery(TKvxModulPrm::PRM_STALEP);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->SQLText().endsWith(QStringLiteral("\r\n where SUBE_KODU = 3\r\nAND TIP=2")));
    EXPECT_EQ(Value(q), QStringLiteral("satis talebi"));
    EXPECT_TRUE(q->ExtraFields().startsWith(QStringLiteral("OlcuBirimiTablodan;")));
    // Splitting at semicolons keeps empty parts, so a trailing semicolon would count as one of the
    // 35.
    EXPECT_EQ(q->ExtraFields().split(u';').size(), 35);
}

TEST_F(QueryCache, AFreedQueryLeavesTheCacheAndComesBackFresh)
{
    TXQuery* q = Cache->GetQuery(TKvxModulPrm::PRM_CARI);
    q->Next();
    // Callers may delete a cached query. The cache must drop its entry at that moment, or the next
    // lookup would return a dangling pointer.
    delete q;
    EXPECT_EQ(Cache->GetQueryCount(), 0);
    // Changes the stored value so that a fresh load can be told from old data.
    Exec(QStringLiteral("UPDATE CARIPARAM SET DEGER = 'yeni' WHERE SUBE_KODU = 0"));
    TXQuery* again = Cache->GetQuery(TKvxModulPrm::PRM_CARI);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Active());
    EXPECT_EQ(Value(again), QStringLiteral("yeni"));
    Cache->ClearAllQuery();
    EXPECT_EQ(Cache->GetQueryCount(), 0);
}

TEST_F(QueryCache, AFailedLoadGivesNothingAndIsTriedAgain)
{
    Exec(QStringLiteral("DROP TABLE CARIPARAM"));
    // GetQuery answers a failed load with null and stores no entry, so the same key works once the
    // table is back.
    EXPECT_EQ(Cache->GetQuery(TKvxModulPrm::PRM_CARI), nullptr);
    EXPECT_EQ(Cache->GetQueryCount(), 0);
    Exec(QStringLiteral("CREATE TABLE CARIPARAM (SUBE_KODU SMALLINT, DEGER VARCHAR(20))"));
    Exec(QStringLiteral("INSERT INTO CARIPARAM VALUES (0, 'sonra')"));
    TXQuery* q = Cache->GetQuery(TKvxModulPrm::PRM_CARI);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Value(q), QStringLiteral("sonra"));
}

TEST_F(QueryCache, AddOrSetQueryReplacesOrStoresNothingOnFailure)
{
    Cache->AddOrSetQuery(QStringLiteral("OWN"), QStringLiteral("SELECT DEGER FROM CARIPARAM WHERE SUBE_KODU = 5"));
    EXPECT_EQ(Value(Cache->GetQuery(QStringLiteral("OWN"))), QStringLiteral("bes"));
    Cache->AddOrSetQuery(QStringLiteral("OWN"), QStringLiteral("SELECT DEGER FROM STOKPARAM WHERE SUBE_KODU = 0"));
    EXPECT_EQ(Value(Cache->GetQuery(QStringLiteral("OWN"))), QStringLiteral("stok0"));
    // Unlike GetQuery, AddOrSetQuery lets the error out, and the key stays unknown.
    EXPECT_THROW(Cache->AddOrSetQuery(QStringLiteral("BAD"), QStringLiteral("SELECT * FROM NO_SUCH_TABLE")),
                 EKvxDataBaseError);
    EXPECT_EQ(Cache->GetQuery(QStringLiteral("BAD")), nullptr);

    TXQuery own;
    own.SetSQLText(QStringLiteral("SELECT DEGER FROM CARIPARAM WHERE SUBE_KODU = 0"));
    // The cache must hold its own copy, because own is a local object that ends with this test. A
    // later call without a source finds that copy.
    TXQuery* copy = GetCachedPrmQuery(TKvxModulPrm::PRM_MSEN, &own, false, -1);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &own);
    EXPECT_EQ(Value(copy), QStringLiteral("sifir"));
    EXPECT_EQ(GetCachedPrmQuery(TKvxModulPrm::PRM_MSEN, nullptr, false, -1), copy);
    EXPECT_EQ(GetCachedPrmQuery(TKvxModulPrm::PRM_DAGITIM, nullptr, false, -1), nullptr);
}

// Two threads asking for the same keys at once get what one thread gets.
class TLookupThread : public TCoreThread {
public:
    // Written by the thread itself and read by the test only after wait, so no lock is needed.
    QStringList Seen;
    std::vector<TXQuery*> Queries;

protected:
    void InternalIPSExecute() override
    {
        const IKovaraCacheQueryManagerPtr cache = GetCacheQueryManager();
        // Twenty rounds over three keys make 60 lookups per thread and let first loads and
        // repeated hits overlap between the threads.
        for (int round = 0; round < 20; ++round)
            for (TKvxModulPrm p : {TKvxModulPrm::PRM_CARI, TKvxModulPrm::PRM_STOK, TKvxModulPrm::PRM_STALEP}) {
                TXQuery* q = cache->GetQuery(p);
                Queries.push_back(q);
                // Values are read in the first round only; later rounds record just the pointers.
                if (round == 0)
                    Seen << (q ? q->FieldByName(QStringLiteral("DEGER"))->AsString() : QStringLiteral("-"));
            }
    }
};

TEST_F(QueryCache, TwoThreadsGetTheSameQueries)
{
    TLookupThread a, b;
    a.start();
    b.start();
    a.wait();
    b.wait();
    // An exception inside a thread does not reach the test by itself, so it is checked before the
    // results are.
    ASSERT_EQ(a.FatalException(), nullptr);
    ASSERT_EQ(b.FatalException(), nullptr);
    const QStringList expected{QStringLiteral("sifir"), QStringLiteral("stok0"), QStringLiteral("satis talebi")};
    EXPECT_EQ(a.Seen, expected);
    EXPECT_EQ(b.Seen, expected);
    // Equal pointers in every round mean that both threads got the same objects, and the count of
    // 3 that no key was stored twice.
    EXPECT_EQ(a.Queries, b.Queries);
    EXPECT_EQ(Cache->GetQueryCount(), 3);
}

} // namespace

// A cache made before the process's first pooled connection used to outlive
// the pool's table at exit: freeing its queries then released slots of a
// table already gone, and the process aborted ("free(): invalid pointer").
TEST(QueryCacheAtExit, ACacheMadeBeforeTheFirstConnectionEndsTheProcessCleanly)
{
    // In this style the child runs the test binary afresh, so connections pooled by earlier tests
    // are not inherited and the cache really precedes the first one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner block releases the environment and the local cache reference before std::exit,
    // which runs the static destructors under test. Code 3 marks a failed load, so it is not
    // mistaken for a crash at exit.
    EXPECT_EXIT(
        {
            bool loaded = false;
            {
                test::ConnectionTestEnv<> env;
                CreateEmbeddedCompanyDatabase(env.DataDir(), QStringLiteral("TESTCO"));
                const IKovaraCacheQueryManagerPtr cache = GetCacheQueryManager();
                cache->AddOrSetQuery(QStringLiteral("TEK"), QStringLiteral("SELECT 1 AS BIR"));
                loaded = cache->GetQuery(QStringLiteral("TEK")) != nullptr;
            }
            std::exit(loaded ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}
