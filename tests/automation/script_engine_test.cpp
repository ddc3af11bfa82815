// The script engine's run on its own, without a form: how a run ends when a
// host object throws through the engine or the time limit passes at the last
// moment.
#include "automation/script/script_engine.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QObject>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace kvx;

namespace kvxtest {

// A host object a script calls; its member throws a C++ exception through
// the engine.
class TScriptHost : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE int fail() { throw std::runtime_error("the host ran out of memory"); }
};

} // namespace kvxtest

namespace {

class ScriptEngineRun : public ::testing::Test {
protected:
    ScriptEngineRun()
    {
        Host = new kvxtest::TScriptHost;
        Engine.Engine().globalObject().setProperty(QStringLiteral("host"), Engine.Engine().newQObject(Host));
    }
    TScriptEngine Engine;
    kvxtest::TScriptHost* Host;   // owned by the engine
};

TEST_F(ScriptEngineRun, AnExceptionThroughTheEngineIsAFailedRunAndTheEngineRunsOn)
{
    TScriptResult r;
    {
#if defined(__SANITIZE_ADDRESS__)
        // Qt's script engine keeps what an exception unwinding through its
        // frames leaves behind (its compiled unit, its stack's strings): that
        // is the engine's, not ours, so the leak check looks away here only.
        __lsan_disable();
        const auto enable = qScopeGuard([] { __lsan_enable(); });
#endif
        r = Engine.Run(QStringLiteral("host.fail()"));
    }
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, QStringLiteral("the host ran out of memory"));
    const TScriptResult next = Engine.Run(QStringLiteral("6 * 7"), 5000);
    EXPECT_TRUE(next.Ok) << next.Error.toStdString();
    EXPECT_EQ(next.Value.toInt(), 42);
}

TEST_F(ScriptEngineRun, AScriptThatFinishesAsItsLimitPassesIsNotReportedAsStopped)
{
    bool limitPassed = false;
    Engine.AfterEvaluationForTests = [&] {
        // Bounded: a watchdog that never fires fails the test, not the run.
        const QDeadlineTimer deadline(30000);
        while (!Engine.Engine().isInterrupted() && !deadline.hasExpired())
            std::this_thread::yield();
        limitPassed = Engine.Engine().isInterrupted();
    };
    const TScriptResult r = Engine.Run(QStringLiteral("6 * 7"), 50);
    Engine.AfterEvaluationForTests = nullptr;
    ASSERT_TRUE(limitPassed) << "the watchdog never fired";
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Value.toInt(), 42);
    // The engine is not left interrupted for the next run.
    EXPECT_EQ(Engine.Run(QStringLiteral("1 + 1")).Value.toInt(), 2);
}

} // namespace

#include "script_engine_test.moc"
