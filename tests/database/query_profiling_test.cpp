// The framework's query times its own creation in the profiler when the
// creating thread has a session.
#include "common/fake_sql_session.h"
#include "common/scoped_env.h"
#include "core/basis_class.h"
#include "core/profiler.h"
#include "core/thread_contexts.h"
#include "database/xquery.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvx;

TEST(QueryProfiling, QueryCreationIsTimedWhenTheThreadHasASession)
{
    QTemporaryDir dataHome;
    const kvxtest::ScopedEnv data("XDG_DATA_HOME", dataHome.path());
    test::FakeSqlSession session;   // the profiler is on through KVXPROFILER
    // The session carries the KVXPROFILER parameter before either query is built, so in the first
    // block only the missing thread session can keep the item from being made.
    session.HasPrgParamObject = true;
    session.PrgParams[{"GENEL", "KVXPROFILER"}] = QString();
    TKvxProfiler::FreeInstance();
    {
        TXQuery withoutSession;
    }
    EXPECT_FALSE(TKvxProfiler::Instance()->Item("TXQuery.Create")) << "no session: not timed";
    TKvxProfiler::FreeInstance();

    struct TSession : TBasisClass {
        explicit TSession(TCreateKey k) : TBasisClass(k) {}
    };
    const auto s = TBasisClass::Create<TSession>(TKovaraProgram::kpSarnit);
    {
        TXQuery first;
        TXQuery second(nullptr, true);
    }
    const auto item = TKvxProfiler::Instance()->Item("TXQuery.Create");
    ASSERT_TRUE(item);
    // Both constructor forms report under the one name, so first and second give 2; the query
    // built before the session existed adds nothing.
    EXPECT_EQ(item->Count(), 2);
    EXPECT_FALSE(item->IsRunning());
    // The thread's current session is cleared and the profiler freed, so neither carries over into
    // tests that run later in the same process.
    SetCurrentBasisClass(nullptr);
    TKvxProfiler::FreeInstance();
}
