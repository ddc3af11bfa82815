/*
 * Checks where WriteDebugLog sends a message: to the profiler as a JSON record with the PROFILER
 * switch, to the debug output as one line with the DEBUG switch, and nowhere with neither switch
 * and no debugger. The fixture replaces both ends, collecting lines through a Qt message handler
 * and records through a profiler sink, while a session provider supplies the database values. The
 * parameters choose the route, so each of these tests sets them before its first write. A separate
 * test measures the process's working set.
 */
#include "core/command_switches.h"
#include "core/debug_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kvx;

namespace {

// Captures what reaches the debug output.
QStringList* gDebugLines = nullptr;

void CaptureDebugOutput(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // Qt takes a plain function as handler, so the list is reached through a global pointer and
    // messages are dropped while it is null. The category test keeps other Qt messages out of the
    // counts.
    if (gDebugLines && QByteArray(context.category) == "kovara.debug")
        *gDebugLines << message;
}

class DebugLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        gDebugLines = &debugLines;
        previousHandler = qInstallMessageHandler(CaptureDebugOutput);
        SetProfilerSessionProvider([] {
            TProfilerSessionValues v;
            v.DataBaseType = TDataBaseType::dtMsSQL;
            v.DBName = "SIRKET01";
            v.DBUserName = "sa";
            v.MainFormHandle = 4242;
            return v;
        });
        SetProfilerSink(Sink());
    }
    void TearDown() override
    {
        // Handler, sink and provider are set for the whole process, and the sink's functions hold
        // a pointer to this fixture. They must be undone here, before the fixture is destroyed.
        qInstallMessageHandler(previousHandler);
        gDebugLines = nullptr;
        ResetCommandLineParams();
        ResetProfilerSink();
        SetProfilerSessionProvider(nullptr);
    }

    // SendData and Connect work on the fixture's own fields, so a test can change connectResult
    // after the sink is installed and still be heard.
    TProfilerSink Sink()
    {
        TProfilerSink sink;
        sink.ModulName = [] { return QStringLiteral("efatcari"); };
        sink.ModulVerison = [] { return QStringLiteral("9.0.34.1"); };
        sink.Connect = [this] { return connectResult; };
        sink.SendData = [this](const TJsonValue& record) {
            sent.push_back(record);
            return true;
        };
        return sink;
    }

    QStringList debugLines;
    QtMessageHandler previousHandler = nullptr;
    std::vector<TJsonValue> sent;
    bool connectResult = true;
};

} // namespace

TEST_F(DebugLog, ProfilerRecordCarriesTheFixedMembersInOrder)
{
    SetCommandLineParams({"PROFILER"});
    WriteDebugLog("KSQL", QStringLiteral("SELECT * FROM TBLEFATCARI WHERE UNVAN='Şirket'"), "@P1=5");
    ASSERT_EQ(sent.size(), 1u);
    // With escaping off, Ş stands in the text as its UTF-8 bytes C5 9E. ApplicationID is the main
    // form handle, 4242, written as text.
    EXPECT_EQ(ToJsonText(sent[0], TJsonEscaping::Off),
              QString::fromUtf8("{\"Type\":1,\"TypeDesc\":\"DebugInfo [ KSQL ]\",\"DBName\":\"SIRKET01\","
              "\"ApplicationID\":\"4242\",\"ApplicationName\":\"efatcari\",\"Version\":\"9.0.34.1\","
              "\"Command\":\"SELECT * FROM TBLEFATCARI WHERE UNVAN='\xC5\x9E" "irket'\",\"ParamValues\":\"@P1=5\","
              "\"StackTrace\":\"\",\"ScreenShot\":\"\"}"));
    EXPECT_TRUE(debugLines.isEmpty()) << "the profiler takes the place of the debug output";
}

TEST_F(DebugLog, RecordKindAndHiddenCategories)
{
    SetCommandLineParams({"-profiler", ""});
    struct Case {
        const char* category;
        int type; // -1: not sent
    };
    // KVXPROFILER outranks KSQL when a category holds both. Unlike the kind tests, the hiding
    // tests ignore case and outer blanks, and the number matters: DilDLL 5 and 78 are hidden but 0
    // and 79 are sent, and GenelDLL 0 and 3 are hidden but 11 is sent.
    const Case cases[] = {
        {"General", 0},
        {"KSQL", 1},
        {"ADO EXEC", 1},
        {"ksql", 0}, // the kind tests are case-sensitive
        {"KVXPROFILER", 2},
        {"KSQL KVXPROFILER", 2},
        {"DilDLL 0", 0},
        {"DilDLL 79", 0},
        {"GenelDLL 11", 0},
        {"DilDLL 5", -1},
        {"dildll 78", -1},
        {"GenelDLL 3", -1},
        {"GenelDLL 0", -1},
        {" genelDLL ", -1},
        {"DataGlobalManager", -1},
        {"Kovara.Core.DllHandle", -1},
        {"KOVARA_DLL", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        sent.clear();
        WriteDebugLog(c.category, "text");
        if (c.type < 0) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0]["Type"], c.type);
            EXPECT_EQ(sent[0]["TypeDesc"], QStringLiteral("DebugInfo [ %1 ]").arg(QLatin1String(c.category)));
        }
    }
}

TEST_F(DebugLog, RecordTakesTheUserNameOutsideSqlServerAndTheStackOnRequest)
{
    SetCommandLineParams({"PROFILER"});
    // For dtOracle the record's DBName is filled from DBUserName, so KOVARA is expected below and
    // not SIRKET01. The form handle is left unset and is reported as "0".
    SetProfilerSessionProvider([] {
        TProfilerSessionValues v;
        v.DataBaseType = TDataBaseType::dtOracle;
        v.DBName = "SIRKET01";
        v.DBUserName = "KOVARA";
        return v;
    });
    // The fixture's sink sets neither of these two functions, which is why the stack and the
    // screenshot are empty in the first test.
    TProfilerSink sink = Sink();
    sink.StackTraceEnable = [] { return true; };
    sink.ScreenShotImage = [] { return QStringLiteral("/9j/4AAQ"); };
    SetProfilerSink(sink);

    WriteDebugLog("KSQL", "SELECT 1 FROM DUAL");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["DBName"], "KOVARA");
    EXPECT_EQ(sent[0]["ApplicationID"], "0");
    EXPECT_EQ(sent[0]["ScreenShot"], "/9j/4AAQ");
    // One line per frame; names show where the binary exports its symbols.
    const QString stack = sent[0].Find(QStringLiteral("StackTrace"))->ToString();
    EXPECT_GE(stack.count(u'\n'), 3) << qPrintable(stack);
}

TEST_F(DebugLog, UnsendableRecordsAreDroppedSilently)
{
    SetCommandLineParams({"PROFILER"});
    connectResult = false;
    WriteDebugLog("KSQL", "SELECT 1");
    EXPECT_TRUE(sent.empty());

    // Two places can throw: a function asked for a record's member, and SendData itself. Neither
    // exception may reach the code that only wanted to log.
    TProfilerSink failing = Sink();
    failing.ModulName = []() -> QString { throw std::runtime_error("client gone"); };
    SetProfilerSink(failing);
    EXPECT_NO_THROW(WriteDebugLog("KSQL", "SELECT 1"));
    failing.ModulName = nullptr;
    failing.SendData = [](const TJsonValue&) -> bool { throw std::runtime_error("pipe broken"); };
    SetProfilerSink(failing);
    EXPECT_NO_THROW(WriteDebugLog("KSQL", "SELECT 1"));

    ResetProfilerSink();
    EXPECT_NO_THROW(WriteDebugLog("KSQL", "SELECT 1"));
}

TEST_F(DebugLog, DebugSwitchWritesOneLineToTheDebugOutput)
{
    SetCommandLineParams({"/DEBUG"});
    WriteDebugLog("GenelDLL", "Kapaniyor..libYermali.so", "ignored");
    ASSERT_EQ(debugLines.size(), 1);
    EXPECT_TRUE(debugLines[0].startsWith("[VELQOR] ")) << qPrintable(debugLines[0]);
    // The line ends with the message, so the third argument is left out of the debug output.
    EXPECT_TRUE(debugLines[0].endsWith(" GenelDLL : Kapaniyor..libYermali.so")) << qPrintable(debugLines[0]);
    EXPECT_TRUE(sent.empty());

    // An attached debugger turns debug mode on without the switch, so silence can be tested only
    // when there is none.
    if (!IsDebuggerAttached()) {
        debugLines.clear();
        SetCommandLineParams({"SILENT", "DB", "1"});
        WriteDebugLog("KSQL", "SELECT 1");
        EXPECT_TRUE(debugLines.isEmpty());
        EXPECT_TRUE(sent.empty());
    }
}

TEST(WorkingSet, GrowsWithTouchedMemory)
{
    const std::int64_t before = GetProcessWorkingSetSize();
    EXPECT_GT(before, 0);
    // 64 MiB. Pages count towards the working set once they are touched, so one byte is written
    // every 4096; volatile keeps those writes from being optimised away.
    const std::size_t size = 64u << 20;
    auto block = std::make_unique<volatile char[]>(size);
    for (std::size_t i = 0; i < size; i += 4096)
        block[i] = 1;
    // Half the block is asked for, which leaves room for other pages going out of the working set
    // meanwhile.
    EXPECT_GE(GetProcessWorkingSetSize(), before + static_cast<std::int64_t>(size / 2));
}
