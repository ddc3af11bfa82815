// Bulk insert at scale. Writes N rows (default 1,000,000) through AddRow and
// loads them with BulkInsertFromFile into a fresh embedded company database
// (one transaction), after a first run of N/10 rows into another table so
// that the peak memory of both runs can be compared. In the same run it
// inserts the same rows into a fresh database file with prepared 64-row
// INSERTs in one transaction on the SQLite C API (the floor), the file
// stored as the program stores its own (pages of 16 KB, write-ahead log)
// and committed as durably (the log synced before COMMIT returns); one
// prepared INSERT a row is shown beside it as a reference. Prints the
// times, rows per second, the ratio program / floor against its aim (1.3)
// and the peak resident memory after each step.
//
//   kvx-bench-bulk-insert [N]
#include "bench_company.h"
#include "floor_update.h"
#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "database/bulk_insert.h"
#include "database/xquery.h"
#include "platform/registry.h"
#include "platform/sqlengine/embedded_database.h"
#include "platform/sqlengine/storage/schema_scripts.h"
#include "platform/tdatetime.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>
#include <vector>

using namespace kvx;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

QString Code(int i) { return QStringLiteral("C%1").arg(i, 8, 10, QLatin1Char('0')); }
QString Title(int i) { return QStringLiteral("Ünvan %1 Ticaret A.Ş.").arg(i); }
QString Amount(int i) { return QString::number(i) + QStringLiteral(".25"); }

double PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void Check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

const char* const kColumns = "(ID INTEGER PRIMARY KEY AUTOINCREMENT, KOD VARCHAR(20), ADI VARCHAR(60), TUTAR NUMERIC(18,2))";

// The rows bound straight from their bytes, perExecution rows to one
// execution of a multi-row INSERT. With 64 (as the bulk road does it) this
// is the least a load must do: SQLite's per-execution work is shared as the
// program's is.
double Floor(const QString& file, int n, int perExecution)
{
    const kvxbench::DatabaseHandle handle = kvxbench::OpenFloorDatabase(file.toStdString());
    sqlite3* db = handle.get();
    Check(sqlite3_exec(db, (QByteArray("CREATE TABLE BENCHBULK ") + kColumns).constData(), nullptr, nullptr, nullptr), db,
          "create");
    const auto start = Clock::now();
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    auto prepare = [db](int rows) {
        QByteArray sql("INSERT INTO BENCHBULK (KOD, ADI, TUTAR) VALUES ");
        for (int r = 0; r < rows; ++r)
            sql += r ? ",(?,?,?)" : "(?,?,?)";
        sqlite3_stmt* stmt = nullptr;
        Check(sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr), db, "prepare");
        return stmt;
    };
    sqlite3_stmt* many = prepare(perExecution);
    sqlite3_stmt* one = prepare(1);
    std::vector<std::array<QByteArray, 3>> values(static_cast<std::size_t>(perExecution));
    for (int i = 0; i < n;) {
        const int rows = n - i >= perExecution ? perExecution : 1;
        sqlite3_stmt* stmt = rows == perExecution ? many : one;
        for (int r = 0; r < rows; ++r, ++i) {
            values[r][0] = Code(i).toUtf8();
            values[r][1] = Title(i).toUtf8();
            values[r][2] = Amount(i).toUtf8();
            for (int k = 0; k < 3; ++k)
                sqlite3_bind_text(stmt, r * 3 + k + 1, values[r][k].constData(), values[r][k].size(), SQLITE_STATIC);
        }
        Check(sqlite3_step(stmt), db, "insert");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(many);
    sqlite3_finalize(one);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    const double s = Seconds(start);
    return s;
}

struct TProgramTimes {
    double Write = 0;
    double Load = 0;
};

TProgramTimes Program(const QString& table, int n)
{
    TXQuery setup;
    setup.Execute(QStringLiteral("CREATE TABLE ") + table
                  + QStringLiteral(" (ID INT IDENTITY(1,1) NOT NULL PRIMARY KEY, KOD VARCHAR(20) NULL, ADI VARCHAR(60) NULL, "
                                   "TUTAR NUMERIC(18,2) NULL)"));
    TProgramTimes t;
    const auto start = Clock::now();
    TKvxSqlBulkInsertEngine engine(table);
    engine.DestinationColumnMappings = QStringLiteral("KOD,ADI,TUTAR");
    engine.RebuildIndex = false;
    for (int i = 0; i < n; ++i)
        engine.AddRow({Code(i), Title(i), Amount(i)});
    t.Write = Seconds(start);
    const auto load = Clock::now();
    engine.BulkInsertFromFile();
    t.Load = Seconds(load);
    TXQuery count;
    if (!count.RecSQL(QStringLiteral("SELECT COUNT(*) FROM ") + table) || count.Field(0)->AsInteger() != n)
        throw Exception(QStringLiteral("the bulk insert loaded %1 rows, not %2").arg(count.Field(0)->AsInteger()).arg(n));
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program starts.
    kvx::ReadTimeZoneOnce();
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir registryDir;
    QTemporaryDir dataDir;
    if (!registryDir.isValid() || !dataDir.isValid() || n <= 0) {
        std::fprintf(stderr, "usage: kvx-bench-bulk-insert [N]   (needs a temporary folder)\n");
        return 2;
    }
    // The session finds the family's type libraries beside the bench.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    auto session = kvxbench::OpenBenchSession(registryDir.path(), dataDir.path(), QStringLiteral(KVX_BINARY_DIR "/"));

    try {
        const int small = std::max(1, n / 10);
        const TProgramTimes warm = Program(QStringLiteral("BENCHBULK10"), small);
        const double peakSmall = PeakRssMiB();
        const TProgramTimes program = Program(QStringLiteral("BENCHBULK"), n);
        const double peakFull = PeakRssMiB();
        const double floor = Floor(dataDir.path() + QStringLiteral("/FLOOR.sqlite"), n, 64);
        // A reference: one execution a row.
        const double single = Floor(dataDir.path() + QStringLiteral("/SINGLE.sqlite"), n, 1);
        const double total = program.Write + program.Load;
        std::printf("rows                        %d\n", n);
        std::printf("floor (C API, 64 rows/stmt) %8.3f s  %10.0f rows/s\n", floor, n / floor);
        std::printf("reference: one INSERT a row %8.3f s  %10.0f rows/s\n", single, n / single);
        std::printf("program: AddRow to file     %8.3f s\n", program.Write);
        std::printf("program: load               %8.3f s\n", program.Load);
        std::printf("program: total              %8.3f s  %10.0f rows/s\n", total, n / total);
        std::printf("ratio program/floor         %8.2f   (aim <= 1.3: %s; load alone %.2f)\n", total / floor,
                    total / floor <= 1.3 ? "met" : "NOT met", program.Load / floor);
        std::printf("ratio program/reference     %8.2f\n", total / single);
        std::printf("peak RSS after %8d rows  %8.1f MiB  (%.3f s)\n", small, peakSmall, warm.Write + warm.Load);
        std::printf("peak RSS after %8d rows  %8.1f MiB\n", n, peakFull);
    } catch (const Exception& e) {
        std::fprintf(stderr, "kvx-bench-bulk-insert: %s\n", e.Message().toUtf8().constData());
        return 1;
    }
    return 0;
}
