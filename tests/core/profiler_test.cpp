/*
 * Pins down how labelled sections are timed, counted and reported, using a clock that the test
 * moves by hand. Start and Stop update the item of a label; GetResultsText renders the items as
 * semicolon-separated lines, or as JSON under the PROFILER switch, and SaveResults writes that
 * text to a file or sends it to the trace log accordingly. The fixture supplies what decides
 * between these: the command line, the parameters of a fake session and a data folder of its own.
 * Snapshots are driven by the same clock and are taken during Start and Stop calls. The last test
 * covers the separate stopwatch.
 */
#include "core/profiler.h"

#include "common/fake_sql_session.h"
#include "core/basis_class.h"
#include "core/command_switches.h"
#include "core/debug_log.h"
#include "core/thread_contexts.h"
#include "platform/format_settings.h"
#include "platform/headless_mode.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kvx;

namespace {

// A clock the test moves by hand; counts milliseconds unless told otherwise.
class TManualClock final : public TProfilerClock {
public:
    explicit TManualClock(std::int64_t frequency = 1000) : FFrequency(frequency) {}
    std::int64_t Counter() const override { return Ticks.load(); }
    std::int64_t Frequency() const override { return FFrequency; }
    // The default frequency of 1000 passes for the plain millisecond clock; any other value counts
    // as high resolution.
    bool IsHighResolution() const override { return FFrequency != 1000; }
    // Fixed and independent of Ticks, which makes the file names predictable: they end in
    // 20260307_090502 however far the clock is moved.
    QDateTime Now() const override { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2)); }
    // Atomic because the concurrent test has four threads reading the clock through one profiler.
    std::atomic<std::int64_t> Ticks{0};

private:
    std::int64_t FFrequency;
};

QString ReadAll(const QString& path)
{
    QFile f(path);
    // A missing file and an empty file both give an empty text, so a test that must tell them
    // apart has to look at the folder.
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// Every profiler here is active through the custom parameter "KVXPROFILER",
// or through the PROFILER switch where a test gives it; its files go to a
// temporary local application-data folder.
class Profiler : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
        SetCommandLineParams({});
        session.HasPrgParamObject = true;
        // The presence of this entry is enough to make a profiler active; the test of the inactive
        // profiler clears the parameters instead.
        session.PrgParams[{"GENEL", "KVXPROFILER"}] = QString();
        // Drops an instance left from earlier, so that the process-wide profiler is created anew
        // under these settings.
        TKvxProfiler::FreeInstance();
    }
    void TearDown() override
    {
        // A profiler saves its results when it is destroyed, so the instance has to go while
        // XDG_DATA_HOME still names the temporary folder.
        TKvxProfiler::FreeInstance();
        ResetCommandLineParams();
        // The sink installed by CaptureRecords captures this fixture and must not outlive it.
        ResetProfilerSink();
        ResetFormatSettings();
        if (previousData.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previousData);
    }

    // The clock is handed over at creation. A test that wants another frequency has to replace the
    // member before calling this.
    std::unique_ptr<TKvxProfiler> Make() { return std::make_unique<TKvxProfiler>(false, false, clock); }

    // Runs Key once, from Start at `at` for `ticks`.
    void Run(TKvxProfiler& p, const QString& key, std::int64_t ticks)
    {
        p.Start(key);
        clock->Ticks += ticks;
        p.Stop(key);
    }

    QStringList DataFiles() const { return QDir(dataHome.path()).entryList(QDir::Files, QDir::Name); }

    // Records the trace log sends, as the profiler client would get them.
    void CaptureRecords()
    {
        TProfilerSink sink;
        sink.SendData = [this](const TJsonValue& r) {
            // True tells the sender that the record was taken.
            records.push_back(r);
            return true;
        };
        SetProfilerSink(sink);
    }

    QTemporaryDir dataHome;
    QByteArray previousData;
    test::FakeSqlSession session;
    std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>();
    std::vector<TJsonValue> records;
};

const QString kHeader = QStringLiteral(
    "Description;Count;Total Ticks;Total Milis;Total Friendly;Last Mem. Usage (MB);Total Mem. Usage (MB);"
    "Avg Mem. Usage (MB);Min Ticks;Min Milis;Min Index;Max Ticks;Max Milis;Max Index;Avg Ticks;Avg Milis\r\n");

} // namespace

TEST_F(Profiler, NestedPairsMeasureTheOutermostRunAndCountEveryStop)
{
    auto p = Make();
    clock->Ticks = 100;
    p->Start("A");
    clock->Ticks = 150;
    p->Start("A");
    clock->Ticks = 200;
    p->Stop("A");
    EXPECT_TRUE(p->Item("A")->IsRunning()) << "the inner Stop ends no run";
    clock->Ticks = 300;
    p->Stop("A");

    const TKvxProfileItem a = *p->Item("A");
    EXPECT_FALSE(a.IsRunning());
    // The run lasts from 100 to 300, so 200 ticks are measured once, while both Stops count. That
    // gives an average of 200 / 2 = 100, and index 2 for both extremes, because the count already
    // stands at 2 when the outer Stop ends the run.
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Total(), 200);
    EXPECT_DOUBLE_EQ(a.Average(), 100.0);
    EXPECT_EQ(a.MinDuration(), 200);
    EXPECT_EQ(a.MinIndex(), 2);
    EXPECT_EQ(a.MaxDuration(), 200);
    EXPECT_EQ(a.MaxIndex(), 2);
}

TEST_F(Profiler, ShortestAndLongestRunKeepTheCountAtWhichTheyEnded)
{
    auto p = Make();
    // The index is the count at the moment a run ended, starting from 1: the 10 is the second run
    // and the 50 the third. The total is 110 and the average 110 / 4 = 27.5.
    for (std::int64_t ticks : {30, 10, 50, 20})
        Run(*p, "A", ticks);
    const TKvxProfileItem a = *p->Item("A");
    EXPECT_EQ(a.MinDuration(), 10);
    EXPECT_EQ(a.MinIndex(), 2);
    EXPECT_EQ(a.MaxDuration(), 50);
    EXPECT_EQ(a.MaxIndex(), 3);
    EXPECT_EQ(a.Total(), 110);
    EXPECT_DOUBLE_EQ(a.Average(), 27.5);
}

TEST_F(Profiler, UnmatchedStopsCountButNeverSpoilLaterRuns)
{
    auto p = Make();
    p->Stop("never started");
    EXPECT_FALSE(p->Item("never started")) << "an unknown label creates nothing";

    Run(*p, "A", 10);
    p->Stop("A");   // one Stop too many: counted, nothing measured
    EXPECT_EQ(p->Item("A")->Count(), 2);
    EXPECT_EQ(p->Item("A")->Total(), 10);

    // The next pair is measured as usual and leaves the label stopped.
    Run(*p, "A", 5);
    const TKvxProfileItem a = *p->Item("A");
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a.Total(), 15);
    EXPECT_EQ(a.MinDuration(), 5);
    // The shortest run is the second one measured but has index 3, because the surplus Stop had
    // already used up count 2.
    EXPECT_EQ(a.MinIndex(), 3);
    EXPECT_FALSE(a.IsRunning());
}

TEST_F(Profiler, CsvHasSixteenFieldsPerLineEndedByCrLf)
{
    // A decimal comma shows that the CSV follows the format settings: the average of 1 and 2 is
    // written as 1,5. The field separator stays a semicolon, and the friendly time keeps its dot.
    SetFormatSettings([] {
        TFormatSettings f = FormatSettings();
        f.DecimalSeparator = u',';
        return f;
    }());
    auto p = Make();
    EXPECT_EQ(p->GetResultsText(), kHeader) << "without labels: the header alone";

    Run(*p, "TXQuery.Create", 3'723'500);   // 1 h 2 min 3.5 s in milliseconds
    Run(*p, "Tek", 1);
    Run(*p, "Tek", 2);
    const QString text = p->GetResultsText();
    // The part behind the dot of the friendly time is the milliseconds in four digits, so 500 ms
    // reads .0500 and 3 ms reads .0003. "Tek" has two runs of 1 and 2 ticks: total 3, shortest at
    // index 1, longest at index 2.
    EXPECT_EQ(text, kHeader
                        + QStringLiteral("TXQuery.Create;1;3723500;3723500;01:02:03.0500;0;0;0;3723500;3723500;1;"
                                         "3723500;3723500;1;3723500;3723500\r\n"
                                         "Tek;2;3;3;00:00:00.0003;0;0;0;1;1;1;2;2;2;1,5;1,5\r\n"));
    // The text ends with a line break, so splitting leaves an empty last part that has to be
    // skipped.
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        EXPECT_EQ(line.split(u';').size(), 16) << line.toStdString();
}

TEST_F(Profiler, MillisecondsFollowTheClockFrequency)
{
    // Replaced before Make, so the profiler sees a clock of one tick per nanosecond: 2,500,000
    // ticks * 1000 / 1,000,000,000 = 2.5 ms.
    clock = std::make_shared<TManualClock>(1'000'000'000);
    auto p = Make();
    Run(*p, "A", 2'500'000);   // 2.5 ms in nanoseconds
    // Part 0 is the header, so part 1 is the line of label A.
    const QStringList fields = p->GetResultsText().split(QStringLiteral("\r\n"))[1].split(u';');
    EXPECT_EQ(fields[2], "2500000");
    EXPECT_EQ(fields[3], "2.5");
    EXPECT_EQ(fields[4], "00:00:00.0003") << "2.5 ms rounds to 3";
}

TEST_F(Profiler, JsonResultsUnderTheProfilerSwitch)
{
    SetCommandLineParams({"PROFILER"});
    auto p = Make();
    // Unlike the CSV, which still gives its header when there are no labels.
    EXPECT_EQ(p->GetResultsText(), QString()) << "without labels the JSON text is empty";
    Run(*p, QStringLiteral("Şube/Aç"), 1500);
    // The label's letters Ş and ç and its slash are escaped as in the log records, while the
    // numbers stand without quotes.
    EXPECT_EQ(p->GetResultsText(),
              QStringLiteral("{\"KvxProfileItem\":[{\"Description\":\"\\u015eube\\/A\\u00e7\",\"Count\":1,"
                             "\"Total_Ticks\":1500,\"Total_Milis\":1500,\"Total_Friendly\":\"00:00:01.0500\","
                             "\"LastMemUsage\":0,\"TotalMemUsage\":0,\"AvgMemUsage\":0,\"Min_Ticks\":1500,"
                             "\"Min_Milis\":1500,\"Min_Index\":1,\"Max_Ticks\":1500,\"Max_Milis\":1500,"
                             "\"Max_Index\":1,\"Avg_Ticks\":1500,\"Avg_Milis\":1500}]}"));
}

TEST_F(Profiler, SaveResultsGoesToTheTraceLogUnderTheSwitch)
{
    SetCommandLineParams({"PROFILER"});
    CaptureRecords();
    auto p = Make();
    Run(*p, "A", 1);
    p->SaveResults();
    ASSERT_EQ(records.size(), 1u);
    // Type 2 marks profiler results; an ordinary debug record carries type 1.
    EXPECT_EQ(records[0]["Type"], 2);
    EXPECT_EQ(records[0]["TypeDesc"], "DebugInfo [ KVXPROFILER ]");
    EXPECT_EQ(records[0].Find(QStringLiteral("Command"))->ToString(), p->GetResultsText());
    EXPECT_TRUE(DataFiles().isEmpty());
}

TEST_F(Profiler, SaveResultsWritesANewCsvFileWithoutTheSwitch)
{
    auto p = Make();
    Run(*p, "A", 4);
    p->SaveResults();
    ASSERT_EQ(DataFiles(), QStringList{"KvxProfiler_20260307_090502.csv"});
    // The file holds one line break more than the text, which already ends with its own.
    EXPECT_EQ(ReadAll(dataHome.filePath("KvxProfiler_20260307_090502.csv")), p->GetResultsText() + "\r\n");

    // The process-wide profiler names its file apart.
    TKvxProfiler::Instance()->SaveResults();
    EXPECT_EQ(DataFiles().size(), 2);
    // This profiler was not given the manual clock, so its time stamp can be matched only by its
    // pattern of eight and six digits.
    EXPECT_EQ(DataFiles().filter(QRegularExpression("^KvxProfiler_Instance_\\d{8}_\\d{6}\\.csv$")).size(), 1)
        << DataFiles().join(' ').toStdString();
}

TEST_F(Profiler, InactiveProfilerRecordsAndWritesNothing)
{
    session.PrgParams.clear();
    // Two ways to be inactive: the first round has no parameter, the second has it but passes true
    // as the first constructor argument, which wins over the parameter.
    for (bool disable : {false, true}) {
        if (disable)
            session.PrgParams[{"GENEL", "KVXPROFILER"}] = QString();
        TKvxProfiler p(disable, false, clock);
        EXPECT_FALSE(p.Active());
        Run(p, "A", 1);
        // An inactive profiler does not even create the item, so there is nothing to read a count
        // from.
        EXPECT_FALSE(p.Item("A"));
        p.SaveResults();
    }
    EXPECT_TRUE(DataFiles().isEmpty());

    // With UseTravix only the switch counts, not the parameters.
    EXPECT_FALSE(TKvxProfiler(false, true, clock).Active());
    SetCommandLineParams({"PROFILER"});
    EXPECT_TRUE(TKvxProfiler(false, true, clock).Active());
}

TEST_F(Profiler, SnapShotsFollowTheClockAndCatchUpOnePeriodAtATime)
{
    session.PrgParams[{"GENEL", "KVXPROFILER_SNAPSHOT"}] = "30";
    auto p = Make();
    ASSERT_TRUE(p->SnapShot());
    EXPECT_EQ(p->SnapShotFrequency(), 30);
    const QString file = dataHome.filePath("KvxProfiler_SnapShot_20260307_090502.csv");
    EXPECT_EQ(p->SnapShotFileName(), file);
    EXPECT_EQ(ReadAll(file), QString());

    Run(*p, "A", 1000);   // 1 s after creation
    EXPECT_EQ(p->TotalSnapShotCount(), 0);
    // Jumps past the marks at 30, 60 and 90 seconds in one step. A Start and Stop pair writes one
    // snapshot at most, so the three are caught up over three pairs, and a fourth pair adds none
    // before 120 seconds.
    clock->Ticks = 95'000;
    p->Start("A");
    p->Stop("A");
    EXPECT_EQ(p->TotalSnapShotCount(), 1);
    EXPECT_EQ(ReadAll(file).count(kHeader), 1);

    const int expected[] = {2, 3, 3};   // periods 60 and 90 are due; 120 is not
    for (int count : expected) {
        p->Start("A");
        p->Stop("A");
        EXPECT_EQ(p->TotalSnapShotCount(), count);
    }
    const QString text = ReadAll(file);
    EXPECT_EQ(text.count(kHeader), 3);
    EXPECT_TRUE(text.endsWith("\r\n\r\n")) << "each snapshot ends with an empty line";
}

TEST_F(Profiler, SnapShotPeriodIsTheParameterOrThirtySeconds)
{
    // Zero is a valid number and is kept as given. An empty text, a word and a fraction are not
    // whole numbers and give 30.
    const std::pair<const char*, int> cases[] = {{"10", 10}, {"0", 0}, {"", 30}, {"abc", 30}, {"1.5", 30}};
    for (const auto& [value, seconds] : cases) {
        session.PrgParams[{"GENEL", "KVXPROFILER_SNAPSHOT"}] = value;
        EXPECT_EQ(Make()->SnapShotFrequency(), seconds) << value;
    }
}

TEST_F(Profiler, SnapShotsSwitchedOnLaterGetTheirFileAndPeriod)
{
    auto p = Make();
    EXPECT_FALSE(p->SnapShot());
    // Switching on later has to prepare what creation would have done: without a period and a file
    // name, the snapshot due below could not be written.
    p->SetSnapShot(true);
    EXPECT_EQ(p->SnapShotFrequency(), 30);
    EXPECT_FALSE(p->SnapShotFileName().isEmpty());
    // The clock stood at 0 when the profiler was made, so 31 seconds lie past the first mark and
    // short of the second.
    clock->Ticks = 31'000;
    Run(*p, "A", 1);
    EXPECT_EQ(ReadAll(p->SnapShotFileName()).count(kHeader), 1);
}

TEST_F(Profiler, SnapShotsUnderTheSwitchGoToTheTraceLog)
{
    SetCommandLineParams({"PROFILER"});
    CaptureRecords();
    auto p = Make();
    // Under the switch the snapshots go out as records, so no file name is assigned.
    EXPECT_TRUE(p->SnapShotFileName().isEmpty());
    clock->Ticks = 30'000;
    Run(*p, "A", 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["TypeDesc"], "DebugInfo [ KVXPROFILER_SNAPHOT ]");
    EXPECT_TRUE(DataFiles().isEmpty());
}

TEST_F(Profiler, DestructionReportsUnfinishedSectionsAndSavesOnce)
{
    SetHeadless(true);
    QStringList lines;
    // In headless mode the message goes to this log sink, where the test can collect it.
    const HeadlessLogSink previous = SetHeadlessLogSinkForTests([&lines](const QString& line) { lines << line; });
    {
        // The profiler lives only in this block. Its destruction at the closing brace is what
        // reports the open section and saves the results.
        auto p = Make();
        Run(*p, "Done", 1);
        p->Start("Open");
    }
    // Put back before the test returns, because the installed sink refers to the local list of
    // lines.
    SetHeadlessLogSinkForTests(previous);
    ResetHeadless();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Sonlanmayan prosedürler: ")));
    EXPECT_TRUE(lines[0].contains("Open"));
    EXPECT_FALSE(lines[0].contains("Done"));
    EXPECT_EQ(DataFiles().size(), 1);
}

TEST_F(Profiler, ResultsLinesFromElsewhereBecomeJson)
{
    SetCommandLineParams({"PROFILER"});
    CaptureRecords();
    auto p = Make();
    // The first line is taken for the header and skipped, so a list of one line has no data and
    // sends nothing.
    p->SendCizelgelemeInfo({"header only"});
    EXPECT_TRUE(records.empty());

    // The figures in the lines use a decimal comma. The settings must say so for 1,5 to be read as
    // 1.5, which the JSON then writes with a dot.
    SetFormatSettings([] {
        TFormatSettings f = FormatSettings();
        f.DecimalSeparator = u',';
        return f;
    }());
    // The quotes around the label are removed and its ç is escaped. The sixth field, x, is no
    // number and becomes 0 in LastMemUsage instead of spoiling the line.
    p->SendCizelgelemeInfo({"Description;Count;...",
                            "\"Rapor Aç\";3;1500;1,5;00:00:00.0015;x;0;0;400;0,4;1;600;0,6;2;500;0,5"});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["TypeDesc"], "DebugInfo [ KVXPROFILER_CIZELGELEME ]");
    EXPECT_EQ(records[0]["Command"],
              "{\"KvxProfileItem\":[{\"Description\":\"Rapor A\\u00e7\",\"Count\":3,\"Total_Ticks\":1500,"
              "\"Total_Milis\":1.5,\"Total_Friendly\":\"00:00:00.0015\",\"LastMemUsage\":0,\"TotalMemUsage\":0,"
              "\"AvgMemUsage\":0,\"Min_Ticks\":400,\"Min_Milis\":0.4,\"Min_Index\":1,\"Max_Ticks\":600,"
              "\"Max_Milis\":0.6,\"Max_Index\":2,\"Avg_Ticks\":500,\"Avg_Milis\":0.5}]}");

    // Without the switch nothing is sent.
    SetCommandLineParams({});
    p->SendCizelgelemeInfo({"h", "A;1"});
    EXPECT_EQ(records.size(), 1u);
}

TEST_F(Profiler, ConcurrentSectionsLoseNoCall)
{
    auto p = Make();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&p, t] {
            for (int i = 0; i < 500; ++i) {
                // All four threads nest their runs on one label, so its open Starts are counted
                // across threads. The clock stands still here, because the counts alone are of
                // interest.
                p->Start(QStringLiteral("Shared"));
                p->Start(QStringLiteral("Own %1").arg(t));
                p->Stop(QStringLiteral("Own %1").arg(t));
                p->Stop(QStringLiteral("Shared"));
            }
        });
    for (auto& t : threads)
        t.join();
    // 4 threads with 500 rounds each make 2000 Stops; a lost update would show as a smaller count,
    // and a lost Stop could leave the label running.
    EXPECT_EQ(p->Item("Shared")->Count(), 2000);
    EXPECT_FALSE(p->Item("Shared")->IsRunning());
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(p->Item(QStringLiteral("Own %1").arg(t))->Count(), 500);
}

TEST(StopWatch, ElapsedTimeInTicksAndMilliseconds)
{
    const struct {
        std::int64_t frequency;
        std::int64_t ticks;
        bool highResolution;
    } cases[] = {{1000, 1500, false}, {1'000'000'000, 1'500'000'000, true}, {3, 4, true}};
    for (const auto& c : cases) {
        auto clock = std::make_shared<TManualClock>(c.frequency);
        // Starting from 7 instead of 0 shows that the elapsed time is a difference of two readings
        // and not the counter itself.
        clock->Ticks = 7;
        TStopWatch w(true, clock);
        EXPECT_TRUE(w.IsRunning());
        clock->Ticks += c.ticks;
        w.Stop();
        EXPECT_FALSE(w.IsRunning());
        EXPECT_EQ(w.IsHighResolution(), c.highResolution);
        EXPECT_EQ(w.ElapsedTicks(), c.ticks);
        // Whole-number division drops the fraction: 4 ticks at 3 per second give 4000 / 3 = 1333
        // ms.
        const std::int64_t ms = c.ticks * 1000 / c.frequency;
        EXPECT_EQ(w.ElapsedMiliseconds(), ms) << c.frequency;
        EXPECT_EQ(w.Elapsed(), QString::number(ms) + " ms");
    }
    // With false the watch is not started by its constructor and reports zero ticks.
    TStopWatch idle(false, std::make_shared<TManualClock>());
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_EQ(idle.ElapsedTicks(), 0);
}
