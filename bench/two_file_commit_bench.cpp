// The cost of a COMMIT over the company's file and the common file against
// the same rows committed in one file (the floor). For 1,000, 10,000 and
// 100,000 rows, each in a fresh data folder: a transaction inserts the rows
// into a company table and commits; then one that inserts them alike and
// also makes a table in the common file (which then decides, so that the
// company's rows go into the commit record) commits. Prints each COMMIT's
// time, the ratio two files / one file, and the peak resident memory the
// COMMIT added over what the process held when it began.
//
//   kvx-bench-two-file-commit
#include "platform/dbclient.h"
#include "platform/sqlengine/embedded_database.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

using namespace kvx;

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in KiB.
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ':';
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

// The peak resident size starts again from the present one.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct TCommitCost {
    double Seconds = 0;
    double PeakMiB = 0;
};

TCommitCost Commit(int rows, bool twoFiles)
{
    QTemporaryDir dir;
    {
        TDBConnection setup(EmbeddedConnectionString(dir.path(), QStringLiteral("BENCHCO"), true));
        setup.Open();
        setup.Execute(QStringLiteral("CREATE TABLE digits (d int NOT NULL); "
                                     "INSERT INTO digits VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9); "
                                     "CREATE TABLE big (a int NOT NULL PRIMARY KEY, b int NOT NULL, s nvarchar(60) NOT NULL)"));
    }
    TDBConnection c(EmbeddedConnectionString(dir.path(), QStringLiteral("BENCHCO")));
    c.Open();
    c.Execute(QStringLiteral("BEGIN TRAN; %1INSERT INTO big SELECT n, n * 2, N'Satır ' + CAST(n AS nvarchar(10)) FROM "
                             "(SELECT a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d AS n FROM digits a CROSS JOIN digits b "
                             "CROSS JOIN digits c CROSS JOIN digits e CROSS JOIN digits f) q WHERE n < %2")
                  .arg(twoFiles ? QStringLiteral("CREATE TABLE KOVARA..decides (x int NULL); ") : QString())
                  .arg(rows));
    const long before = StatusKiB("VmRSS");
    ResetPeak();
    const Clock::time_point start = Clock::now();
    c.Execute(QStringLiteral("COMMIT"));
    TCommitCost cost;
    cost.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cost.PeakMiB = (StatusKiB("VmHWM") - before) / 1024.0;
    return cost;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("%8s  %14s %12s  %14s %12s  %6s\n", "rows", "one file s", "peak +MiB", "two files s", "peak +MiB", "ratio");
    for (const int rows : {1000, 10000, 100000}) {
        const TCommitCost one = Commit(rows, false), two = Commit(rows, true);
        std::printf("%8d  %14.4f %12.1f  %14.4f %12.1f  %6.2f\n", rows, one.Seconds, one.PeakMiB, two.Seconds, two.PeakMiB,
                    one.Seconds > 0 ? two.Seconds / one.Seconds : 0.0);
    }
    return 0;
}
