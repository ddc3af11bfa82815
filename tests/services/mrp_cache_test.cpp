// The multi-plant cache on an embedded company database.
#include "database/business_area_test_env.h"
#include "services/mrp_cache.h"

#include "core/command_switches.h"
#include "core/thread_contexts.h"

#include <QMutex>

#include <latch>

#include <gtest/gtest.h>

namespace kvx::test {
namespace {

// The statements the framework traces (DEBUG switch) that hold Needle.
class StatementTrace {
public:
    // A Qt message handler is a plain function pointer and cannot capture, so needle and count are
    // static and shared by all objects of this class. Two traces alive at once would therefore mix
    // their counts. Both are set before the handler is installed, so no message meets old values.
    explicit StatementTrace(const QString& needle)
    {
        Needle() = needle;
        Count() = 0;
        SetCommandLineParams({QStringLiteral("DEBUG")});
        FPrevious = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            // Messages can come from several threads at once, as in TwoThreadsCountOnce.
            QMutexLocker guard(&Lock());
            if (m.contains(QStringLiteral("[SQL]")) && m.contains(Needle()))
                ++Count();
        });
    }
    ~StatementTrace()
    {
        // Messages go back to the previous handler before the DEBUG switch is taken away.
        qInstallMessageHandler(FPrevious);
        ResetCommandLineParams();
    }
    int Seen() const
    {
        QMutexLocker guard(&Lock());
        return Count();
    }

private:
    static QMutex& Lock()
    {
        static QMutex lock;
        return lock;
    }
    static QString& Needle()
    {
        static QString needle;
        return needle;
    }
    static int& Count()
    {
        static int count = 0;
        return count;
    }
    QtMessageHandler FPrevious;
};

// The cache is one object for the whole process, so it is emptied before and after each test;
// otherwise a flag read in one test would answer in the next.
class MRPCacheTest : public BusinessAreaTestBase {
protected:
    MRPCacheTest() { TMRPCacheData::Finalize(); }
    ~MRPCacheTest() override { TMRPCacheData::Finalize(); }

    // The last value tells what the code is: 1 marks a warehouse, 0 a branch.
    void AddCode(const QString& plant, int code, int warehouse)
    {
        Exec(QStringLiteral("INSERT INTO URMSUBEDEPO (FABRIKA_KODU, SDKOD, SUBEDEPO) VALUES ('%1', %2, %3)")
                 .arg(plant)
                 .arg(code)
                 .arg(warehouse));
    }
};

TEST_F(MRPCacheTest, MultiPlantFlag)
{
    struct Case {
        const char* Name;
        QStringList Plants;
        bool Active;
    };
    // Plant 00000 alone does not switch the flag on. It takes another plant, and F01 by itself is
    // enough, as TwoThreadsCountOnce shows.
    for (const Case& c : {Case{"no plant", {}, false}, Case{"the default plant only", {"00000"}, false},
                          Case{"a second plant", {"00000", "F01"}, true}}) {
        SCOPED_TRACE(c.Name);
        Exec(QStringLiteral("DELETE FROM URMSUBEDEPO"));
        int code = 1;
        for (const QString& p : c.Plants)
            AddCode(p, code++, 1);
        TMRPCacheData::Finalize();
        // Getting the instance loads nothing; the first question about the flag does.
        EXPECT_FALSE(TMRPCacheData::Instance().CacheDataLoaded());
        EXPECT_EQ(TMRPCacheData::Instance().IsMultiPlantMRPActive(), c.Active);
        EXPECT_TRUE(TMRPCacheData::Instance().CacheDataLoaded());
    }
    // Read once: a plant added later is not seen by this process.
    TMRPCacheData::Finalize();
    Exec(QStringLiteral("DELETE FROM URMSUBEDEPO"));
    EXPECT_FALSE(TMRPCacheData::Instance().IsMultiPlantMRPActive());
    // The table now holds a plant that would give true, but the false read before stays in force
    // until Finalize.
    AddCode(QStringLiteral("F02"), 1, 1);
    EXPECT_FALSE(TMRPCacheData::Instance().IsMultiPlantMRPActive());
}

TEST_F(MRPCacheTest, AFailingCountIsFalseAndNotRepeated)
{
    // Makes the count itself fail, which is a different case from finding no plant.
    Exec(QStringLiteral("DROP TABLE URMSUBEDEPO"));
    StatementTrace trace(QStringLiteral("COUNT(DISTINCT FABRIKA_KODU)"));
    EXPECT_FALSE(TMRPCacheData::Instance().IsMultiPlantMRPActive());
    const int once = trace.Seen();
    // One count may be traced as more than one message, so the number seen is taken as the
    // measure. It must not be 0, or the comparison below would hold even with a trace that sees
    // nothing.
    ASSERT_GT(once, 0);
    EXPECT_FALSE(TMRPCacheData::Instance().IsMultiPlantMRPActive());
    // A failed count is marked as loaded too, and that is what keeps it from being run again.
    EXPECT_TRUE(TMRPCacheData::Instance().CacheDataLoaded());
    EXPECT_EQ(trace.Seen(), once);
}

// Two threads that read the flag at the same moment run the count once.
class TFlagReader : public TCoreThread {
public:
    explicit TFlagReader(std::latch& start) : FStart(start) {}
    bool Active = false;

protected:
    void InternalIPSExecute() override
    {
        // Neither thread goes on until both have arrived, so they ask for the flag as close
        // together as possible.
        FStart.arrive_and_wait();
        Active = TMRPCacheData::Instance().IsMultiPlantMRPActive();
    }

private:
    std::latch& FStart;
};

TEST_F(MRPCacheTest, TwoThreadsCountOnce)
{
    AddCode(QStringLiteral("F01"), 1, 1);
    StatementTrace trace(QStringLiteral("COUNT(DISTINCT FABRIKA_KODU)"));
    ASSERT_TRUE(TMRPCacheData::Instance().IsMultiPlantMRPActive());
    // The measure of a single count, taken on this thread; Finalize then empties the cache so that
    // the two readers start without a value.
    const int once = trace.Seen();
    ASSERT_GT(once, 0);
    TMRPCacheData::Finalize();
    std::latch start(2);
    TFlagReader a(start), b(start);
    for (TFlagReader* reader : {&a, &b})
        reader->start();
    for (TFlagReader* reader : {&a, &b}) {
        // Active is written by the other thread and may be read only after it has ended.
        reader->wait();
        // Tells a reader that failed from one that merely read false.
        ASSERT_EQ(reader->FatalException(), nullptr);
        EXPECT_TRUE(reader->Active);
    }
    // One share is the count made for the measure and one is for both readers together. If each
    // reader had counted, it would be three.
    EXPECT_EQ(trace.Seen(), 2 * once);
}

TEST_F(MRPCacheTest, PlantBranchesAndWarehouses)
{
    AddCode(QStringLiteral("F01"), 10, 1);
    AddCode(QStringLiteral("F01"), 20, 1);
    AddCode(QStringLiteral("F01"), 1, 0);
    AddCode(QStringLiteral("F02"), 30, 1);
    TMRPSubeDepoEngine& engine = TMRPCacheData::Instance().SubeDepoEngine();
    // Starts after the rows are inserted, because those statements name the table too.
    StatementTrace trace(QStringLiteral("URMSUBEDEPO"));
    TMRPSubeDepoParams* f1 = engine.FindIt(QString(), QStringLiteral("F01"));
    ASSERT_NE(f1, nullptr);
    // Codes 10 and 20 were added as warehouses of F01 and code 1 as its branch, so each list
    // leaves out the other kind.
    EXPECT_EQ(f1->DepoListSQL(QStringLiteral("DEPO_KODU")), QStringLiteral("DEPO_KODU IN ( 10,20 ) "));
    EXPECT_EQ(f1->SubeListSQL(QStringLiteral("SUBE_KODU")), QStringLiteral("SUBE_KODU IN ( 1 ) "));
    TMRPSubeDepoParams* f2 = engine.FindIt(QStringLiteral("TESTCO"), QStringLiteral("F02"));
    ASSERT_NE(f2, nullptr);
    // F02 has no branch. The condition is then an empty text, since IN with an empty list would
    // not be valid SQL.
    EXPECT_EQ(f2->SubeListSQL(QStringLiteral("SUBE_KODU")), QString());
    EXPECT_EQ(f2->DepoList, QStringList{QStringLiteral("30")});
    const int reads = trace.Seen();
    ASSERT_GT(reads, 0);
    // The session's company and its name are the same entry; asked again, the
    // pair is not read again.
    EXPECT_EQ(engine.FindIt(QStringLiteral("TESTCO"), QStringLiteral("F01")), f1);
    EXPECT_EQ(engine.FindIt(QString(), QStringLiteral("F02")), f2);
    EXPECT_EQ(trace.Seen(), reads);
    // A plant without rows still gets an entry, with empty lists, and not a null pointer.
    EXPECT_EQ(engine.FindIt(QString(), QStringLiteral("F09"))->DepoListSQL(QStringLiteral("D")), QString());
}

} // namespace
} // namespace kvx::test
