// The SQL grid at scale: a million rows fetched, held, sorted and grouped.
//
// Fills a table of N rows (ID, KOD, ADI, TUTAR, SEHIR: a city of 40) in an
// embedded company database BENCH, then in one run:
//   * the floor: the same SELECT stepped through the SQLite C API on the
//     database file, every value copied into columns set aside beforehand
//     (numbers in arrays, each text column's UTF-8 bytes one after another),
//     the least any grid must do, and the fetched data's own size (8 bytes a
//     number, a text's UTF-8 bytes);
//   * the grid: a TKovaraGrid2 (offscreen) activated on the SELECT: the first
//     rows shown, the whole fetch, the longest time the GUI thread went
//     without handling events meanwhile (a 1 ms timer), and the resident
//     memory the rows added;
//   * sorting the rows by a text column (Turkish collation) and grouping them
//     by the city, each beside a floor: the rows sorted by the texts' bytes,
//     seven at a time as numbers (no collation's weights).
//
//   kvx-bench-sql-grid [N]     (N default 1000000)
#include "bench_company.h"
#include "gap_meter.h"

#include "controls/kovara_grid2.h"
#include "core/basis_class.h"
#include "gui/kvx_application.h"
#include "platform/headless_mode.h"
#include "platform/tdatetime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kSelect = "SELECT ID, KOD, ADI, TUTAR, SEHIR FROM TBLGRIDBENCH ORDER BY ID";
const char* const kCities[] = {"Adana",   "Ankara",    "Antalya",  "Aydın",      "Balıkesir", "Bursa",    "Çanakkale",
                               "Çorum",   "Denizli",   "Diyarbakır", "Edirne",   "Elazığ",    "Erzurum",  "Eskişehir",
                               "Gaziantep", "Giresun", "Hatay",    "Isparta",    "İstanbul",  "İzmir",    "Kars",
                               "Kayseri", "Kırklareli", "Kocaeli", "Konya",      "Kütahya",   "Malatya",  "Manisa",
                               "Mardin",  "Mersin",    "Muğla",    "Ordu",       "Rize",      "Sakarya",  "Samsun",
                               "Sivas",   "Şanlıurfa", "Tekirdağ", "Trabzon",    "Uşak"};
constexpr int kCityCount = int(sizeof(kCities) / sizeof(kCities[0]));
enum { kColAdi = 3, kColSehir = 5 };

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
                       "TUTAR FLOAT, SEHIR VARCHAR(20))")
              && Exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO TBLGRIDBENCH VALUES (?, ?, ?, ?, ?)", -1, &ins, nullptr) == SQLITE_OK;
    // Names that share their first letters with many others, in no order.
    std::uint64_t mix = 88172645463325252ull;
    for (long long i = 1; ok && i <= rows; ++i) {
        mix ^= mix << 13;
        mix ^= mix >> 7;
        mix ^= mix << 17;
        const std::string kod = "K" + std::to_string(i);
        const std::string adi = "Cari hesap " + std::to_string(mix % 10000000);
        sqlite3_bind_int64(ins, 1, i);
        sqlite3_bind_text(ins, 2, kod.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, adi.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 4, double(mix % 100000) * 1.25);
        sqlite3_bind_text(ins, 5, kCities[mix % kCityCount], -1, SQLITE_STATIC);
        ok = sqlite3_step(ins) == SQLITE_DONE;
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    ok = ok && Exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

// The fetched rows as the least any grid must hold them: a column of numbers
// each, and a text column's UTF-8 bytes one after another with where each
// row's text ends. Sized before the fetch, so that the fetch only copies.
struct FloorColumns {
    struct Texts {
        std::vector<char> Bytes;
        std::vector<std::uint32_t> End;
        std::string_view At(std::size_t row) const
        {
            const std::uint32_t begin = row ? End[row - 1] : 0;
            return std::string_view(Bytes.data() + begin, End[row] - begin);
        }
    };
    std::vector<long long> Id;
    std::vector<double> Tutar;
    Texts Kod, Adi, Sehir;

    std::size_t DataBytes() const { return Id.size() * 16 + Kod.Bytes.size() + Adi.Bytes.size() + Sehir.Bytes.size(); }
};

// Sets aside the columns' memory for the SELECT's rows (not timed).
void SizeFloorColumns(const std::string& file, FloorColumns& c)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*), SUM(LENGTH(CAST(KOD AS BLOB))), SUM(LENGTH(CAST(ADI AS BLOB))), "
                           "SUM(LENGTH(CAST(SEHIR AS BLOB))) FROM TBLGRIDBENCH",
                       -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) {
        const auto rows = static_cast<std::size_t>(sqlite3_column_int64(st, 0));
        c.Id.resize(rows);
        c.Tutar.resize(rows);
        FloorColumns::Texts* texts[] = {&c.Kod, &c.Adi, &c.Sehir};
        for (int k = 0; k < 3; ++k) {
            texts[k]->Bytes.resize(static_cast<std::size_t>(sqlite3_column_int64(st, k + 1)));
            texts[k]->End.resize(rows);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The same SELECT through the C API, every value copied into its column and
// nothing else; returns milliseconds.
double FloorScan(const std::string& file, FloorColumns& c)
{
    QElapsedTimer clock;
    clock.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr);
    std::uint32_t ends[3] = {};
    FloorColumns::Texts* texts[] = {&c.Kod, &c.Adi, &c.Sehir};
    const int textColumns[] = {1, 2, 4};
    for (std::size_t row = 0; row < c.Id.size() && sqlite3_step(st) == SQLITE_ROW; ++row) {
        c.Id[row] = sqlite3_column_int64(st, 0);
        c.Tutar[row] = sqlite3_column_double(st, 3);
        for (int k = 0; k < 3; ++k) {
            const unsigned char* text = sqlite3_column_text(st, textColumns[k]);
            const int n = sqlite3_column_bytes(st, textColumns[k]);
            std::memcpy(texts[k]->Bytes.data() + ends[k], text, static_cast<std::size_t>(n));
            texts[k]->End[row] = ends[k] += static_cast<std::uint32_t>(n);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return double(clock.nsecsElapsed()) / 1e6;
}

// The rows in the order of a text column's bytes, sorted the way the least
// any text sort must do it: each text read once, as 64-bit numbers of seven
// bytes and a count, and the rows ordered by their first number, each run of
// equal numbers by the next, until the texts end; equal texts in row order.
// A byte costs less than any collation's weight.
std::vector<std::uint32_t> SortedByBytes(const FloorColumns::Texts& texts)
{
    const std::size_t rows = texts.End.size();
    std::vector<std::uint64_t> chunks;
    std::vector<std::uint32_t> first(rows + 1);
    chunks.reserve(texts.Bytes.size() / 7 + rows);
    for (std::size_t r = 0; r < rows; ++r) {
        first[r] = static_cast<std::uint32_t>(chunks.size());
        const std::string_view text = texts.At(r);
        // The last number holds fewer than seven bytes (none after a
        // multiple of seven): where the text ends.
        std::size_t at = 0, n = 0;
        do {
            n = std::min<std::size_t>(7, text.size() - at);
            std::uint64_t chunk = 0;
            for (std::size_t k = 0; k < 7; ++k)
                chunk = chunk << 8 | (k < n ? static_cast<unsigned char>(text[at + k]) : 0u);
            chunks.push_back(chunk << 8 | n);
            at += n;
        } while (n == 7);
    }
    first[rows] = static_cast<std::uint32_t>(chunks.size());
    struct Item {
        std::uint64_t Key;
        std::uint32_t Row;
    };
    std::vector<Item> items(rows);
    for (std::size_t r = 0; r < rows; ++r)
        items[r].Row = static_cast<std::uint32_t>(r);
    const std::function<void(std::size_t, std::size_t, std::uint32_t)> sort = [&](std::size_t begin, std::size_t end,
                                                                                 std::uint32_t depth) {
        for (std::size_t i = begin; i < end; ++i)
            items[i].Key = chunks[first[items[i].Row] + depth];
        std::sort(items.begin() + std::ptrdiff_t(begin), items.begin() + std::ptrdiff_t(end),
                  [](const Item& a, const Item& b) { return a.Key != b.Key ? a.Key < b.Key : a.Row < b.Row; });
        for (std::size_t run = begin; run < end;) {
            std::size_t next = run + 1;
            while (next < end && items[next].Key == items[run].Key)
                ++next;
            if (next - run > 1 && items[run].Key % 256 == 7)
                sort(run, next, depth + 1);
            run = next;
        }
    };
    sort(0, rows, 0);
    std::vector<std::uint32_t> order(rows);
    for (std::size_t r = 0; r < rows; ++r)
        order[r] = items[r].Row;
    return order;
}

// Resident memory of the process, in bytes.
std::size_t ResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return std::size_t(line.mid(6).trimmed().split(' ').first().toULongLong()) * 1024;
    return 0;
}

double Mb(std::size_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

} // namespace

int main(int argc, char** argv)
{
    // As the program starts.
    kvx::ReadTimeZoneOnce();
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
    std::size_t dataBytes = 0;
    double floorMs = 0, floorSortMs = 0;
    std::size_t floorRows = 0;
    bool floorSorted = false;
    {
        FloorColumns floor;
        SizeFloorColumns(file, floor);
        floorMs = FloorScan(file, floor);
        floorRows = floor.Id.size();
        dataBytes = floor.DataBytes();
        QElapsedTimer sortClock;
        sortClock.start();
        const std::vector<std::uint32_t> order = SortedByBytes(floor.Adi);
        floorSortMs = double(sortClock.nsecsElapsed()) / 1e6;
        floorSorted = std::is_sorted(order.begin(), order.end(),
                                     [&](std::uint32_t a, std::uint32_t b) { return floor.Adi.At(a) < floor.Adi.At(b); });
    }
    malloc_trim(0);

    Progress("the grid's asynchronous fetch");
    auto* grid = new kvx::TKovaraGrid2;
    grid->resize(900, 600);
    grid->SetCustomColumnsEnabled(false);
    grid->SetSaveLayoutEnable(false);
    grid->show();
    kvxbench::RunLoopFor(100);
    const std::size_t residentBefore = ResidentBytes();
    kvxbench::GapMeter meter;
    double firstRowsMs = -1, totalMs = -1;
    QElapsedTimer clock;
    QEventLoop loop;
    grid->OnAfterScroll = [&](kvx::TKovaraGrid2& g) {
        if (firstRowsMs < 0 && g.DataView()->model()->rowCount() > 0)
            firstRowsMs = double(clock.nsecsElapsed()) / 1e6;
    };
    grid->OnFetchComplete = [&](kvx::TKovaraGrid2&) {
        totalMs = double(clock.nsecsElapsed()) / 1e6;
        loop.quit();
    };
    grid->SetSQL({QString::fromLatin1(kSelect)});
    meter.Start();
    clock.start();
    grid->SetActive(true);
    loop.exec();
    meter.Stop();
    kvxbench::RunLoopFor(50);
    const std::size_t residentAfter = ResidentBytes();
    const std::size_t held = grid->Model().MemoryBytes();

    Progress("sorting and grouping");
    QElapsedTimer step;
    step.start();
    grid->SortByColumn(kColAdi, false);
    const double sortMs = double(step.nsecsElapsed()) / 1e6;
    const bool sorted = grid->Cells(kColAdi, grid->RecordOfRow(0)) <= grid->Cells(kColAdi, grid->RecordOfRow(1));
    step.restart();
    grid->GroupByColumn(kColSehir, -1);
    const double groupMs = double(step.nsecsElapsed()) / 1e6;
    const int groups = grid->ShownRowCount();
    step.restart();
    grid->ExpandAll(true);
    const double expandMs = double(step.nsecsElapsed()) / 1e6;

    const double grown = double(residentAfter > residentBefore ? residentAfter - residentBefore : 0);
    std::printf("rows                                   %lld (grid %d, floor %zu)\n", rows, grid->RowCount(), floorRows);
    std::printf("fetched data's own size                %10.1f MB  (8 bytes a number, UTF-8 bytes a text)\n",
                Mb(dataBytes));
    std::printf("floor: SQLite C API scan               %10.1f ms\n", floorMs);
    std::printf("grid: first rows shown                 %10.1f ms   (aim < 100 ms: %s)\n", firstRowsMs,
                firstRowsMs >= 0 && firstRowsMs < 100 ? "met" : "NOT met");
    std::printf("grid: whole fetch                      %10.1f ms   (%.2f x floor; aim <= 1.5: %s)\n", totalMs,
                totalMs / floorMs, totalMs <= 1.5 * floorMs ? "met" : "NOT met");
    std::printf("GUI thread longest gap / 99th pct      %10.1f ms / %.1f ms   (aim < 50 ms: %s)\n", meter.Longest(),
                meter.Percentile99(), meter.Longest() < 50 ? "met" : "NOT met");
    std::printf("grid: resident memory added            %10.1f MB   (%.2f x data; aim <= 2: %s)\n", Mb(std::size_t(grown)),
                grown / double(dataBytes), grown <= 2.0 * double(dataBytes) ? "met" : "NOT met");
    std::printf("grid: bytes its columns hold           %10.1f MB   (%.2f x data)\n", Mb(held),
                double(held) / double(dataBytes));
    std::printf("floor: the names sorted by bytes       %10.1f ms%s\n", floorSortMs, floorSorted ? "" : "   (NOT in order)");
    std::printf("grid: sort by name (Turkish collation) %10.1f ms   (aim < 1000 ms: %s)\n", sortMs,
                sortMs < 1000 && sorted ? "met" : "NOT met");
    std::printf("grid: group by city                    %10.1f ms   (%d groups; aim < 1000 ms: %s)\n", groupMs, groups,
                groupMs < 1000 && groups == kCityCount ? "met" : "NOT met");
    std::printf("grid: expand every group               %10.1f ms\n", expandMs);
    const bool complete = grid->RowCount() == static_cast<int>(rows);
    delete grid;
    return complete ? 0 : 1;
}
