// The SQL grid's asynchronous fetch at scale.
//
// Fills a table of N rows (ID, KOD, ADI, TUTAR) in an embedded company
// database BENCH, then in one run:
//   * the floor: the same SELECT stepped through the SQLite C API on the
//     database file, every value read into memory;
//   * the grid: a TKovaraGrid2 (offscreen) activated on the SELECT, timing
//     the first rows shown and the whole fetch, while a 1 ms timer on the GUI
//     thread measures the longest time it went without handling events.
//
//   kvx-bench-sql-grid [N]     (N default 1000000)
#include "bench_company.h"
#include "gap_meter.h"

#include "controls/kovara_grid2.h"
#include "core/basis_class.h"
#include "gui/kvx_application.h"
#include "platform/headless_mode.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kSelect = "SELECT ID, KOD, ADI, TUTAR FROM TBLGRIDBENCH ORDER BY ID";

void Progress(const char* text) { std::fprintf(stderr, "kvx-bench-sql-grid: %s\n", text); }

bool Exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "kvx-bench-sql-grid: %s\n", err ? err : "?");
    sqlite3_free(err);
    return false;
}

bool FillTable(const std::string& file, long long rows)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        return false;
    bool ok = Exec(db, "CREATE TABLE TBLGRIDBENCH (ID INT NOT NULL PRIMARY KEY, KOD VARCHAR(10), ADI VARCHAR(30), "
                       "TUTAR FLOAT)")
              && Exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO TBLGRIDBENCH VALUES (?, ?, ?, ?)", -1, &ins, nullptr) == SQLITE_OK;
    for (long long i = 1; ok && i <= rows; ++i) {
        const std::string kod = "K" + std::to_string(i), adi = "Cari hesap " + std::to_string(i);
        sqlite3_bind_int64(ins, 1, i);
        sqlite3_bind_text(ins, 2, kod.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, adi.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 4, double(i) * 1.25);
        ok = sqlite3_step(ins) == SQLITE_DONE;
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    ok = ok && Exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

struct FloorRow {
    long long Id;
    std::string Kod, Adi;
    double Tutar;
};

// The same SELECT through the C API, every value kept; returns milliseconds.
double FloorScan(const std::string& file, std::size_t& rows)
{
    QElapsedTimer clock;
    clock.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr);
    std::vector<FloorRow> out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out.push_back({sqlite3_column_int64(st, 0), reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                       reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), sqlite3_column_double(st, 3)});
    sqlite3_finalize(st);
    sqlite3_close(db);
    rows = out.size();
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const long long rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("data")), registry = folder.filePath(QStringLiteral("registry"));
    QDir().mkpath(data);
    QDir().mkpath(registry);
    kvx::KvxApplication app(argc, argv);
    kvx::SetHeadless(true);
    auto session = kvxbench::OpenBenchSession(registry, data, QStringLiteral(KVX_BINARY_DIR "/"));
    const std::string file = (data + QStringLiteral("/BENCH.sqlite")).toStdString();
    Progress("filling the table");
    if (!FillTable(file, rows))
        return 1;

    Progress("floor: the SELECT through the SQLite C API");
    std::size_t floorRows = 0;
    const double floorMs = FloorScan(file, floorRows);

    Progress("the grid's asynchronous fetch");
    kvx::TKovaraGrid2 grid;
    grid.resize(900, 600);
    grid.SetCustomColumnsEnabled(false);
    grid.SetSaveLayoutEnable(false);
    grid.show();
    kvxbench::RunLoopFor(100);
    kvxbench::GapMeter meter;
    double firstRowsMs = -1, totalMs = -1;
    QElapsedTimer clock;
    QEventLoop loop;
    grid.OnAfterScroll = [&](kvx::TKovaraGrid2& g) {
        if (firstRowsMs < 0 && g.DataView()->model()->rowCount() > 0)
            firstRowsMs = double(clock.nsecsElapsed()) / 1e6;
    };
    grid.OnFetchComplete = [&](kvx::TKovaraGrid2&) {
        totalMs = double(clock.nsecsElapsed()) / 1e6;
        loop.quit();
    };
    grid.SetSQL({QString::fromLatin1(kSelect)});
    meter.Start();
    clock.start();
    grid.SetActive(true);
    loop.exec();
    meter.Stop();

    std::printf("rows                                   %lld (grid %d, floor %zu)\n", rows, grid.RowCount(), floorRows);
    std::printf("floor: SQLite C API scan               %10.1f ms\n", floorMs);
    std::printf("grid: first rows shown                 %10.1f ms   (aim < 100 ms: %s)\n", firstRowsMs,
                firstRowsMs >= 0 && firstRowsMs < 100 ? "met" : "NOT met");
    std::printf("grid: whole fetch                      %10.1f ms   (%.2f x floor; aim <= 2: %s)\n", totalMs,
                totalMs / floorMs, totalMs <= 2 * floorMs ? "met" : "NOT met");
    std::printf("GUI thread longest gap / 99th pct      %10.1f ms / %.1f ms   (aim < 50 ms: %s)\n", meter.Longest(),
                meter.Percentile99(), meter.Longest() < 50 ? "met" : "NOT met");
    return grid.RowCount() == static_cast<int>(rows) ? 0 : 1;
}
