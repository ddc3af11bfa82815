/*
 * Replaces the process's command-line parameters with test lists and checks how switches are
 * matched, how debug mode and the profiler follow from them, and what counts when no replacement
 * is set. The lists go in through SetCommandLineParams, and the fixture drops the replacement
 * after each test, so none reaches the next one.
 */
#include "core/command_switches.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kvx;

namespace {

class CommandSwitches : public ::testing::Test {
protected:
    void TearDown() override { ResetCommandLineParams(); }
};

} // namespace

TEST_F(CommandSwitches, SwitchMatchesAsNameSlashNameOrDashNameInAnyCase)
{
    struct Case {
        QStringList params;
        const char* name;
        bool expected;
    };
    // Blanks around a parameter or around the name are trimmed, but a blank after the prefix
    // stays: " debug " matches and "/ DEBUG" does not.
    const Case cases[] = {
        {{"DEBUG"}, "DEBUG", true},
        {{"-debug"}, "DEBUG", true},
        {{"/DEBUG"}, "DEBUG", true},
        {{" debug "}, "DEBUG", true},
        {{"SILENT", "DB", "/Debug"}, "DEBUG", true},
        {{"DEBUG"}, " debug ", true},
        {{"DEBUGX"}, "DEBUG", false},
        {{"/DEBUGX"}, "DEBUG", false},
        {{"XDEBUG"}, "DEBUG", false},
        {{"--debug"}, "DEBUG", false},
        {{"\\DEBUG"}, "DEBUG", false},
        {{"DEBUG=1"}, "DEBUG", false},
        {{"/ DEBUG"}, "DEBUG", false},
        {{}, "DEBUG", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.params.join('|') + " ? " + c.name));
        SetCommandLineParams(c.params);
        EXPECT_EQ(HasCommandSwitch(c.name), c.expected);
    }
}

TEST_F(CommandSwitches, DebugModeFollowsTheSwitch)
{
    SetCommandLineParams({"-Debug"});
    EXPECT_TRUE(IsDebugMode());
    // DEBUGGER is not the switch, so debug mode then depends on the debugger alone. Comparing with
    // IsDebuggerAttached keeps the test valid when it is run under one.
    SetCommandLineParams({"DEBUGGER"});
    EXPECT_EQ(IsDebugMode(), IsDebuggerAttached());
}

TEST_F(CommandSwitches, ProfilerIsOnForThisModuleOnly)
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    ASSERT_EQ(RunningModuleFileName(), self);
    struct Case {
        QStringList params;
        bool expected;
    };
    // The parameter after the switch names the module to profile. Missing or empty turns the
    // profiler on; otherwise it must equal the running file name, case ignored. In PROFILER SILENT
    // DB 1, SILENT is taken as that name.
    const Case cases[] = {
        {{"PROFILER"}, true},
        {{"/profiler", ""}, true},
        {{"SILENT", "DB", "-Profiler"}, true},
        {{"PROFILER", self.toUpper()}, true},
        {{"PROFILER", "SILENT", "DB", "1"}, false},
        {{"PROFILER", "other_module"}, false},
        {{"PROFILER", "SILENT", "PROFILER"}, false}, // the first switch decides
        {{"PROFILERX"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.params.join('|')));
        SetCommandLineParams(c.params);
        EXPECT_EQ(IsProfilerEnabled(), c.expected);
    }
}

TEST_F(CommandSwitches, WithoutAReplacementTheApplicationArgumentsCount)
{
    QStringList expected = QCoreApplication::arguments();
    // The first argument is the program itself, which CommandLineParams leaves out.
    expected.removeFirst();
    EXPECT_EQ(CommandLineParams(), expected);
    SetCommandLineParams({"A"});
    EXPECT_EQ(CommandLineParams(), QStringList({"A"}));
    ResetCommandLineParams();
    EXPECT_EQ(CommandLineParams(), expected);
}
