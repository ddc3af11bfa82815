// Module and program names: the statements of each product line, the
// lookups kept per number (misses are not), the two-line description, and the
// manager used from two threads at once.
#include "core/basis_class.h"
#include "core/module_prog_names.h"
#include "core/session_rows_query.h"
#include "core/thread_contexts.h"

#include "common/sl_global_stub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kvx;

namespace {

// Texts answered by the host: "<number>@<module>".
struct TProgNameHostTexts : test::TSLGlobalStub {
    HRESULT GetMessageText(std::int32_t number, std::int32_t moduleNumber, QString* text) override
    {
        *text = QStringLiteral("%1@%2").arg(number).arg(moduleNumber);
        return S_OK;
    }
};

// Gives each test a session of the kpSarnit line, a host whose texts reveal the arguments it was
// asked with, and a query stub that counts its calls. The manager is one shared object, so it is
// reset both before and after a test; otherwise a name kept by one test would hide a query that
// the next one counts.
class ModuleProgramNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        Session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        SetCurrentSLGlobal(ISLGlobalPtr(new TProgNameHostTexts));
        Host = CurrentSLGlobal();
        // Module 12 has name text 1012, its program 266 name text 2266.
        SetSessionRowsQuery([this](const QString& SQL, const QStringList& Params, bool WithNoLock) {
            // The counter is atomic because lookups from the two worker threads may run this stub
            // at the same time.
            ++Queries;
            EXPECT_TRUE(WithNoLock);
            TSessionRows rows;
            // Parameters arrive as text, hence the comparison with strings. Any other number falls
            // through to the empty row set, which is how the tests produce a miss.
            if (SQL.contains(QStringLiteral("FROM MODUL")) && Params.value(0) == QStringLiteral("12")) {
                rows.Columns = QStringList{QStringLiteral("MODUL_NO"), QStringLiteral("MODUL_AD")};
                rows.Rows.push_back({12, 1012});
            } else if (SQL.contains(QStringLiteral("FROM PROGRAM")) && Params == QStringList{QStringLiteral("12"), QStringLiteral("266")}) {
                rows.Columns = QStringList{QStringLiteral("MODUL_NO"), QStringLiteral("PROGRAM_NO"), QStringLiteral("PROGRAM_AD")};
                rows.Rows.push_back({12, 266, 2266});
            }
            return rows;
        });
        TModulProgManager::Instance().ResetForTestsOnly();
    }
    void TearDown() override
    {
        TModulProgManager::Instance().ResetForTestsOnly();
        // The stub captures this fixture, so it must not stay installed once the test object is
        // destroyed.
        SetSessionRowsQuery(nullptr);
        SetCurrentSLGlobal(nullptr);
        Session.reset();
    }

    std::unique_ptr<TBasisClass> Session;
    ISLGlobalPtr Host;
    std::atomic<int> Queries{0};
};

TEST_F(ModuleProgramNames, StatementsOfTheProductLines)
{
    EXPECT_EQ(ModulQueryText(TKovaraProgram::kpSarnit), QStringLiteral("SELECT * FROM MODUL WHERE  MODUL_NO = #0"));
    EXPECT_EQ(ProgramQueryText(TKovaraProgram::kpSarnit, 5000),
              QStringLiteral("SELECT * FROM PROGRAM WHERE (MODUL_NO<100 OR MODUL_NO=1000  OR MODUL_NO=5000) AND "
                             "MODUL_NO=#0 AND PROGRAM_NO = #1"));
    EXPECT_EQ(ProgramQueryText(TKovaraProgram::kpJelvora, 5002),
              QStringLiteral("SELECT * FROM JPROGRAM WHERE MODUL_NO=#0 AND PROGRAM_NO = #1"));
    EXPECT_EQ(ModulQueryText(TKovaraProgram::kpVELQOR), QStringLiteral("SELECT * FROM VELQORMODUL WHERE MODUL_NO = #0"));
    // An empty text stands for "no statement for this product line".
    EXPECT_TRUE(ModulQueryText(TKovaraProgram::kpBresko).isEmpty());
    EXPECT_TRUE(ProgramQueryText(TKovaraProgram::kpKovara, 5009).isEmpty());
    // The key pads the module to three digits and the program to five: 12 and 266 give 012 +
    // 00266. A longer module number is kept whole, so 5000 and 1 give 5000 + 00001, nine
    // characters.
    EXPECT_EQ(ProgramRecordKey(12, 266), QStringLiteral("01200266"));
    EXPECT_EQ(ProgramRecordKey(5000, 1), QStringLiteral("500000001"));
}

TEST_F(ModuleProgramNames, ASecondLookupSendsNoQueryAndAMissIsAskedAgain)
{
    TModulProgManager& m = TModulProgManager::Instance();
    // PROGRAM_AD holds a text number, not the name: 2266 is resolved through the host as text 2266
    // of module 0. ModulFindIt below returns the text number itself, 1012, unresolved.
    EXPECT_EQ(m.ProgFindIt(12, 266), QStringLiteral("2266@0"));
    EXPECT_EQ(m.ModulFindIt(12), 1012);
    EXPECT_EQ(Queries.load(), 2);
    EXPECT_EQ(m.ProgFindIt(12, 266), QStringLiteral("2266@0"));
    EXPECT_EQ(m.ModulFindIt(12), 1012);
    EXPECT_EQ(Queries.load(), 2);

    // No row means -1 for a module and an empty text for a program. The three misses raise the
    // counter from 2 to 5, since module 13 is queried on both calls.
    EXPECT_EQ(m.ModulFindIt(13), -1);
    EXPECT_EQ(m.ProgFindIt(12, 1), QString());
    EXPECT_EQ(m.ModulFindIt(13), -1);
    EXPECT_EQ(Queries.load(), 5);
}

TEST_F(ModuleProgramNames, TheHostsProgramNameHandlerComesFirst)
{
    // The handler claims the answer by setting handled. It is called with 2266, the text number
    // from PROGRAM_AD, and not with the program number 266 that the caller passed.
    Session->SetOnProgName([](std::int32_t progNo, QString& out, bool& handled) {
        out = QStringLiteral("Kendi adı %1").arg(progNo);
        handled = true;
    });
    EXPECT_EQ(TModulProgManager::Instance().ProgFindIt(12, 266), QStringLiteral(u"Kendi adı 2266"));
}

TEST_F(ModuleProgramNames, TwoLineDescription)
{
    // Each line is a label, the name and the number in brackets. The labels are texts 537 and 557
    // of module 255, while the names are asked for with module 0.
    EXPECT_EQ(TModulProgManager::GetModulPrgramNameStr(12, 266),
              QStringLiteral("537@255: 1012@0 (12)\r\n557@255: 2266@0 (266)"));
}

TEST_F(ModuleProgramNames, TwoThreadsGiveTheAnswersOfOne)
{
    // The answer of a single thread is taken first, then the manager is emptied so that both
    // workers start without kept names. Module 13, which has no row, brings the miss path into the
    // mix.
    const QString expected = TModulProgManager::GetModulPrgramNameStr(12, 266) + TModulProgManager::GetModulNameStr(13);
    TModulProgManager::Instance().ResetForTestsOnly();
    const auto work = [&](QString& out) {
        SetCurrentBasisClass(Session.get());
        SetCurrentSLGlobal(Host);
        for (int i = 0; i < 200; ++i) {
            const QString s = TModulProgManager::GetModulPrgramNameStr(12, 266) + TModulProgManager::GetModulNameStr(13);
            // The last differing answer is kept. Each worker writes to its own string, and the
            // test reads both only after the joins, so no lock is needed.
            if (s != expected)
                out = s;
        }
        SetCurrentSLGlobal(nullptr);
    };
    QString a, b;
    std::thread t1(work, std::ref(a));
    std::thread t2(work, std::ref(b));
    t1.join();
    t2.join();
    EXPECT_TRUE(a.isEmpty()) << a.toStdString();
    EXPECT_TRUE(b.isEmpty()) << b.toStdString();
}

} // namespace
