// Checks of the benchmark's own pieces: the floor must do the program's work
// with the program's semantics, or the comparison means nothing.
#include "floor_update.h"
#include "loopback_http.h"
#include "party_table.h"
#include "phase_table.h"
#include "user_list_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace kvxbench {
namespace {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kvx-bench-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FDir = pattern;
    }
    void TearDown() override { fs::remove_all(FDir); }

    std::string PathOf(const std::string& name) const { return (fs::path(FDir) / name).string(); }
    std::string Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(PathOf(name), std::ios::binary) << text;
        return PathOf(name);
    }

    std::string FDir;
};

using Db = DatabaseHandle;

Db Open(const std::string& path)
{
    return OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void Exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << "\n" << sql;
}

// Rows of a query, each as its values joined by '|' (NULL as "~").
std::vector<std::string> Rows(sqlite3* db, const std::string& sql)
{
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            row += (c ? "|" : "") + std::string(text ? text : "~");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
}

std::string UserXml(const std::string& identifier, const std::string& alias, const std::string& title = "Ege Gıda A.Ş.",
                    const std::string& registerTime = "2019-10-02T10:15:22")
{
    return "<User><Identifier>" + identifier + "</Identifier><Alias>" + alias + "</Alias><Title>" + title
           + "</Title><Type>Özel</Type><RegisterTime>" + registerTime + "</RegisterTime></User>\n";
}

std::string ListXml(const std::string& users)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UserList>\n" + users + "</UserList>\n";
}

// ---- Collation -------------------------------------------------------------

TEST(FloorCollation, ComparesAsTurkishCaseInsensitiveAccentSensitive)
{
    struct Case {
        const char *a, *b;
        int sign;
    };
    const Case cases[] = {
        {"I", "ı", 0},   {"İ", "i", 0},   {"I", "i", 1},  {"İ", "ı", -1},     // the two case pairs of I
        {"URN:MAİL:X", "urn:mail:x", 0}, {"URN:MAIL:X", "urn:mail:x", 1},   // upper-cased the Turkish way only
        {"ÇAĞ ŞÖÜ", "çağ şöü", 0},       {"c", "ç", -1},  {"s", "ş", -1},      // accents count
        {"abc  ", "ABC", 0},             {"", "   ", 0},  {" abc", "abc", -1}, // trailing blanks only
        {"ab", "abc", -1},               {"123", "124", -1},
    };
    for (const Case& c : cases) {
        auto cmp = [](const char* x, const char* y) {
            const int r = CompareTurkishCaseless(reinterpret_cast<const unsigned char*>(x), static_cast<int>(std::strlen(x)),
                                                 reinterpret_cast<const unsigned char*>(y), static_cast<int>(std::strlen(y)));
            return (r > 0) - (r < 0);
        };
        EXPECT_EQ(cmp(c.a, c.b), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(cmp(c.b, c.a), -c.sign) << c.b << " vs " << c.a;
    }
}

// ---- Sorting the list ------------------------------------------------------------

// The load takes the users in key order, equal keys in the list's order,
// whether the sort stays in memory or merges runs from its file; a prefix of
// the key that ordered two texts otherwise than the comparison would show
// here as a user out of order.
TEST_F(TempFolder, SorterGivesUsersInKeyOrderEqualKeysInListOrder)
{
    const char* const pieces[] = {"1", "9", "0", "a", "A", "ı", "I", "i", "İ", "ç", "Ç", "c", "z", " ", "😀", "\xEF\xBF\xBF"};
    std::uint32_t seed = 7;
    auto next = [&seed](std::size_t bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::size_t>((seed >> 8) % bound);
    };
    auto text = [&](std::size_t length) {
        std::string t;
        for (std::size_t k = 0; k < length; ++k)
            t += pieces[next(std::size(pieces))];
        return t;
    };
    std::vector<FloorUser> users;
    for (int i = 0; i < 3000; ++i) {
        FloorUser u;
        // Identifiers that differ within their first eight characters or
        // only after them, and repeats.
        u.Identifier = next(4) == 0 && !users.empty() ? users[next(users.size())].Identifier
                       : next(2) == 0                 ? "12345678" + text(next(4))
                                                      : text(1 + next(9));
        u.Alias = next(3) == 0 ? "x" : text(1 + next(3));
        u.Title = std::to_string(i);
        users.push_back(u);
    }
    auto compare = [](const std::string& a, const std::string& b) {
        return CompareTurkishCaseless(reinterpret_cast<const unsigned char*>(a.data()), static_cast<int>(a.size()),
                                      reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()));
    };
    for (const std::size_t runBytes : {std::size_t(1) << 20, std::size_t(700)}) {
        SCOPED_TRACE(runBytes);
        UserSorter sorter(FDir, runBytes);
        for (const FloorUser& u : users)
            sorter.Add(u);
        std::vector<FloorUser> sorted;
        sorter.Take([&](const std::string_view (&v)[5]) {
            sorted.push_back({std::string(v[0]), std::string(v[1]), std::string(v[2]), std::string(v[3]), std::string(v[4])});
        });
        ASSERT_EQ(sorted.size(), users.size());
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            const FloorUser &a = sorted[i - 1], &b = sorted[i];
            const int c = compare(a.Identifier, b.Identifier) != 0 ? compare(a.Identifier, b.Identifier)
                                                                   : compare(a.Alias, b.Alias);
            ASSERT_TRUE(c < 0 || (c == 0 && std::stoi(a.Title) < std::stoi(b.Title)))
                << a.Identifier << " " << a.Alias << " #" << a.Title << " before " << b.Identifier << " " << b.Alias
                << " #" << b.Title;
        }
        std::vector<int> seen;
        for (const FloorUser& u : sorted)
            seen.push_back(std::stoi(u.Title));
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < static_cast<int>(seen.size()); ++i)
            ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
    }
    EXPECT_TRUE(fs::is_empty(FDir)) << "the sort's file is left behind";
}

// ---- Reading the list ------------------------------------------------------------

TEST_F(TempFolder, ListReaderStoresEachUserAsTheUpdateDoes)
{
    const std::string file = Write(
        "list.xml",
        ListXml("<User><Identifier>  1234567890 \n</Identifier><Alias>urn:mail:a@b.com</Alias><Alias>second</Alias>"
                "<Title> Ege &amp; Gıda <b>A.Ş.</b> </Title><Type> Özel </Type><Note><Alias>nested</Alias></Note>"
                "<RegisterTime>2019-10-02T10:15:22</RegisterTime></User>\n"
                + UserXml("12345678901", "urn:mail:" + std::string(210, 'x'), std::string(199, 'a') + "Şb",
                          "2020-02-29")));
    std::vector<std::string> users;
    const std::int64_t n = ReadUserList(file, [&](const FloorUser& u) {
        users.push_back(u.Identifier + "|" + u.Alias + "|" + u.Title + "|" + u.Type + "|" + u.Date);
    });
    EXPECT_EQ(n, 2);
    EXPECT_EQ(users, (std::vector<std::string>{
                         "1234567890|urn:mail:a@b.com|Ege & Gıda A.Ş.| Özel |2019-10-02 00:00:00.000",
                         "12345678901|urn:mail:" + std::string(191, 'x') + "|" + std::string(199, 'a') + "Ş|Özel|"
                             "2020-02-29 00:00:00.000"}));
}

TEST_F(TempFolder, ListReaderRefusesWhatIsNotAUsableList)
{
    struct Case {
        std::string document, message;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><!DOCTYPE UserList [<!ENTITY x \"y\">]><UserList/>", "document type"},
        {"<html><body>Not here</body></html>", "not a user list (root element html)"},
        {ListXml(UserXml("1", "a") + "<User><Identifier>2</Identifier><Alias>b</Alias><Title>t</Title>"
                 "<RegisterTime>2019-01-01</RegisterTime></User>"),
         "user 2 has no Type element"},
        {ListXml(UserXml("1", "a", "t", "yesterday")), "user 1: RegisterTime 'yesterday' is not a date"},
        {ListXml(UserXml("1", "a")).substr(0, 120), "line"},
    };
    for (const Case& c : cases) {
        const std::string file = Write("bad.xml", c.document);
        try {
            ReadUserList(file, [](const FloorUser&) {});
            ADD_FAILURE() << "accepted: " << c.document;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(TempFolder, GeneratedListReadsBackAsGenerated)
{
    // Both orders list the same users and keep each identifier's aliases
    // together; the generator's own order (persons' 11-digit identifiers
    // among the 10-digit ones) falls far less often than the random one.
    std::vector<std::string> sorted[2];
    std::size_t falls[2] = {};
    for (const ListOrder order : {ListOrder::Rising, ListOrder::Random}) {
        const UserListGenerator list(5000, order);
        list.WriteDocument(PathOf("list.xml"));
        std::vector<std::string> written, read;
        list.ForEachUser([&](const ListUser& u) {
            written.push_back(u.Identifier + "|" + u.Alias + "|" + u.Title + "|" + u.Type + "|" + u.RegisterDate
                              + " 00:00:00.000");
        });
        ReadUserList(PathOf("list.xml"), [&](const FloorUser& u) {
            read.push_back(u.Identifier + "|" + u.Alias + "|" + u.Title + "|" + u.Type + "|" + u.Date);
        });
        EXPECT_EQ(read, written);
        const bool random = order == ListOrder::Random;
        std::vector<std::string> seen;
        for (std::size_t i = 1; i < read.size(); ++i) {
            const std::string before = read[i - 1].substr(0, read[i - 1].find('|'));
            const std::string now = read[i].substr(0, read[i].find('|'));
            if (now != before) {
                falls[random] += now < before ? 1 : 0;
                seen.push_back(before);
            }
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "an identifier's aliases are apart";
        sorted[random] = read;
        std::sort(sorted[random].begin(), sorted[random].end());
    }
    EXPECT_EQ(sorted[0], sorted[1]);
    EXPECT_GT(falls[1], 2 * falls[0]);

    const UserListGenerator list(5000);
    std::vector<std::string> written;
    list.ForEachUser([&](const ListUser& u) { written.push_back(u.Identifier + "|" + u.Title); });
    // The shape the merge needs to do real work.
    const ListShape& shape = list.Shape();
    EXPECT_EQ(shape.Users, 5000);
    EXPECT_GT(shape.Repeats, 0);
    const double single = static_cast<double>(shape.AliasCounts[1]) / static_cast<double>(shape.Identifiers);
    const double twice = static_cast<double>(shape.AliasCounts[2]) / static_cast<double>(shape.Identifiers);
    EXPECT_NEAR(single, 0.6, 0.05);
    EXPECT_NEAR(twice, 0.3, 0.05);
    EXPECT_GT(shape.AliasCounts[3] + shape.AliasCounts[4] + shape.AliasCounts[5], 0);
    bool escaped = false;
    for (const std::string& w : written)
        escaped = escaped || w.find(" & ") != std::string::npos;
    EXPECT_TRUE(escaped) << "no title needs an escape";
}

// ---- Loopback HTTP ------------------------------------------------------------

TEST_F(TempFolder, ServerHandsOutTheFileAndNothingElse)
{
    std::string body(3 << 20, 'x');
    for (std::size_t i = 0; i < body.size(); i += 4099)
        body[i] = static_cast<char>('a' + i % 26);
    const std::string file = Write("list.xml", body);
    std::string base;
    {
        LoopbackFileServer server(file, "/list.php");
        base = server.BaseAddress();
        EXPECT_EQ(HttpGetToFile(base + "/list.php?ts={X}", PathOf("got.xml")), static_cast<std::int64_t>(body.size()));
        std::ifstream got(PathOf("got.xml"), std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(got), {}) == body);

        const std::pair<std::string, std::string> failures[] = {
            {base + "/other.php", "404"},
            {"http://example.com/list.php", "not an http address on 127.0.0.1"},
        };
        for (const auto& [url, message] : failures) {
            try {
                HttpGetToFile(url, PathOf("none.xml"));
                ADD_FAILURE() << url;
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_THROW(HttpGetToFile(base + "/list.php", PathOf("late.xml")), std::runtime_error);
}

// ---- The floor's update --------------------------------------------------------

TEST_F(TempFolder, FloorUpdateLeavesThePartyTableTheMergeMeans)
{
    const std::string database = PathOf("floor.sqlite");
    {
        Db db = Open(database);
        CreateFloorSchema(db.get());
        Exec(db.get(),
             "INSERT INTO TBLEFATCARI (IDENTIFIER, ALIAS, TITLE, PROFILEID, AKTIF, C_YEDEK1, C_YEDEK2, D_YEDEK7) VALUES "
             "('1000000001', 'urn:mail:eskipk@a', 'Ege Gıda A.Ş.', 1, 'H', NULL, NULL, NULL),"   // alias changed
             "('1000000002', 'URN:MAİL:DEFAULTPK@B', 'Ege Gıda A.Ş.', 0, 'E', NULL, 'kept', NULL),"   // the same alias
             "('1000000003', 'urn:mail:defaultpk@c', 'Ege Gıda A.Ş.', 0, 'E', NULL, NULL, NULL),"   // vanished
             // Title changed: the listed alias keeps its own values, a new
             // alias takes those of the row the user pinned passive.
             "('1000000005', 'a', 'Eski Ünvan', 0, 'E', NULL, 'own', '2023-01-02 00:00:00.000'),"
             "('1000000005', 'b', 'Eski Ünvan', 0, 'E', 'E', 'pinned', NULL)");
    }
    const std::string list = Write(
        "list.xml", ListXml(UserXml("1000000001", "urn:mail:defaultpk@a") + UserXml("1000000001", "URN:MAİL:DEFAULTPK@A")
                            + UserXml("1000000002", "urn:mail:defaultpk@b") + UserXml("1000000004", "urn:mail:new@d")
                            + UserXml("1000000005", "a") + UserXml("1000000005", "c")));
    LoopbackFileServer server(list, "/list.php");
    const std::string work = PathOf("work");
    fs::create_directory(work);
    std::vector<std::string> phases;
    const FloorResult result = RunFloorUpdate(database, server.BaseAddress() + "/list.php", work,
                                              [&](const char* name, double ms) {
                                                  EXPECT_GE(ms, 0.0);
                                                  phases.push_back(name);
                                              });
    EXPECT_EQ(result.Users, 6);
    EXPECT_EQ(phases, (std::vector<std::string>{"download", "load", "merge", "commit"}));
    EXPECT_EQ(result.Changes, "dedup 1 (in the sort's merge), vanished 1, replaced 3, inserted 4");
    EXPECT_TRUE(fs::is_empty(work)) << "the downloaded copy is left behind";
    Db db = Open(database);
    RegisterTurkishCollation(db.get(), kFloorCollation);
    EXPECT_EQ(Rows(db.get(), "SELECT IDENTIFIER, ALIAS, TITLE, PROFILEID, AKTIF, C_YEDEK1, C_YEDEK2, D_YEDEK7 "
                             "FROM TBLEFATCARI ORDER BY 1, 2"),
              (std::vector<std::string>{
                  "1000000001|urn:mail:defaultpk@a|Ege Gıda A.Ş.|1|H|~|~|~",   // replaced, marks carried
                  "1000000002|URN:MAİL:DEFAULTPK@B|Ege Gıda A.Ş.|0|E|~|kept|~",
                  "1000000004|urn:mail:new@d|Ege Gıda A.Ş.|0|E|~|~|~",
                  "1000000005|a|Ege Gıda A.Ş.|0|E|~|own|2023-01-02 00:00:00.000",
                  "1000000005|c|Ege Gıda A.Ş.|0|E|E|pinned|~",
              }));
    db.reset();

    // The same list again changes nothing.
    const TableDigest before = DigestPartyTable(database);
    EXPECT_EQ(RunFloorUpdate(database, server.BaseAddress() + "/list.php", work, [](const char*, double) {}).Changes,
              "dedup 1 (in the sort's merge), vanished 0, replaced 0, inserted 0");
    EXPECT_EQ(DigestPartyTable(database), before);
}

// The load writes 64 users to an INSERT and the rest one by one: every
// user arrives, once, in the work table's key order. Into an empty party
// table the new parties go by one statement.
TEST_F(TempFolder, FloorLoadsEveryUserOfAListInKeyOrder)
{
    const std::string database = PathOf("floor.sqlite");
    {
        Db db = Open(database);
        CreateFloorSchema(db.get());
    }
    std::string users;
    for (int i = 149; i >= 0; --i)
        users += UserXml(std::to_string(1000000000 + i), "a");
    const std::string list = Write("list.xml", ListXml(users));
    LoopbackFileServer server(list, "/list.php");
    fs::create_directory(PathOf("work"));
    EXPECT_EQ(RunFloorUpdate(database, server.BaseAddress() + "/list.php", PathOf("work"), [](const char*, double) {})
                  .Changes,
              "dedup 0 (in the sort's merge), vanished 0, replaced 0, inserted 150 (new parties by one INSERT ... "
              "SELECT)");
    Db db = Open(database);
    RegisterTurkishCollation(db.get(), kFloorCollation);
    EXPECT_EQ(Rows(db.get(), "SELECT count(*) FROM TBLEFATCARI WHERE PROFILEID = 0 AND AKTIF = 'E'"),
              std::vector<std::string>{"150"});
    const std::vector<std::string> loaded = Rows(db.get(), "SELECT IDENTIFIER FROM TMPEFATCARI ORDER BY rowid");
    ASSERT_EQ(loaded.size(), 150u);
    EXPECT_TRUE(std::is_sorted(loaded.begin(), loaded.end()));
    EXPECT_EQ(loaded.front(), "1000000000");
    EXPECT_EQ(loaded.back(), "1000000149");
}

TEST_F(TempFolder, FailedFloorUpdateLeavesTheDatabaseAsItWas)
{
    const std::string database = PathOf("floor.sqlite");
    {
        Db db = Open(database);
        CreateFloorSchema(db.get());
        Exec(db.get(), "INSERT INTO TBLEFATCARI (IDENTIFIER, ALIAS) VALUES ('1000000003', 'kept')");
    }
    // The second user's identifier does not fit its column; a list that
    // breaks off after thousands of users fails on the reading thread once
    // batches of them have been sorted.
    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += UserXml(std::to_string(2000000000 + i), "a");
    const std::string lists[] = {ListXml(UserXml("1000000001", "a") + UserXml("1234567890123456", "b")),
                                 "<?xml version=\"1.0\"?>\n<UserList>\n" + many + "<User><Identifier>"};
    fs::create_directory(PathOf("work"));
    for (const std::string& text : lists) {
        const std::string list = Write("list.xml", text);
        LoopbackFileServer server(list, "/list.php");
        EXPECT_THROW(RunFloorUpdate(database, server.BaseAddress() + "/list.php", PathOf("work"), [](const char*, double) {}),
                     std::runtime_error);
        Db db = Open(database);
        RegisterTurkishCollation(db.get(), kFloorCollation);
        EXPECT_EQ(Rows(db.get(), "SELECT IDENTIFIER, ALIAS FROM TBLEFATCARI"), std::vector<std::string>{"1000000003|kept"});
    }
}

// ---- Comparing and reporting ---------------------------------------------------------

TEST_F(TempFolder, DigestTellsTablesApartByContentNotByOrder)
{
    auto digestOf = [&](const std::string& name, const std::string& values) {
        Db db = Open(PathOf(name));
        CreateFloorSchema(db.get());
        Exec(db.get(), "INSERT INTO TBLEFATCARI (IDENTIFIER, ALIAS, TITLE, PROFILEID) VALUES " + values);
        db.reset();
        return DigestPartyTable(PathOf(name));
    };
    const TableDigest base = digestOf("a.sqlite", "('1', 'x', 'T', 1), ('2', 'y', NULL, 0)");
    EXPECT_EQ(base.Rows, 2);
    EXPECT_EQ(digestOf("b.sqlite", "('2', 'y', NULL, 0), ('1', 'x', 'T', 1)"), base);
    EXPECT_NE(digestOf("c.sqlite", "('1', 'x', 'T', 1), ('2', 'y', '', 0)"), base);
    EXPECT_NE(digestOf("d.sqlite", "('1', 'x', 't', 1), ('2', 'y', NULL, 0)"), base);
    EXPECT_NE(digestOf("e.sqlite", "('1', 'x', 'T', 1), ('2', 'y', NULL, 0), ('3', 'z', NULL, 0)"), base);
}

TEST(PhaseLines, TakesOnlyWellFormedPhaseLines)
{
    const auto phases = ParsePhaseLines("efatcari: loading 12 users...\n"
                                        "efatcari: phase download: 120000 µs\n"
                                        "[VELQOR] 10:00:00 KSQL : efatcari: phase load: 3456000 µs\r\n"
                                        "floor: phase dedup: 7000 µs\n"
                                        "efatcari: phase dedup: 8000 µs\n"
                                        "2026-03-02 02:00:41 efatcari: aşama merge-vanished: 1375 µs\n"
                                        "efatcari: phase commit: soon µs\n"
                                        "efatcari: phase merge insert: 5 µs\n"
                                        "efatcari: phase merge-changed: 5\n"
                                        "efatcari: phase merge-passive: 5 ms\n"
                                        "phase merge-profile: 5 µs");
    EXPECT_EQ(phases, (std::map<std::string, double>{
                          {"download", 120}, {"load", 3456}, {"dedup", 8}, {"merge-vanished", 1.375}}));
}

TEST(PhaseTable, ShowsMissingPhasesAsDashesAndKeepsTheTotals)
{
    RunFigures floor, program;
    floor.Ran = program.Ran = true;
    floor.ExitStatus = program.ExitStatus = 0;
    floor.WallSeconds = 2.0;
    program.WallSeconds = 5.0;
    floor.PeakKb = 10240;
    program.PeakKb = 30720;
    floor.PrivatePeakKb = 2048;
    program.PrivatePeakKb = 3072;
    floor.PhasesMs = {{"download", 100}, {"load", 1500}, {"merge", 200}};
    program.PhasesMs = {{"merge-profile", 100}, {"merge-insert", 500}, {"commit", 50}};
    const std::string table = FormatPhaseTable(1000000, floor, program);
    // The cells of the row that starts with label; cells are parted by two blanks or more.
    auto row = [&](const std::string& label) {
        std::vector<std::string> cells;
        const std::size_t at = table.find("\n" + label + "  ");
        if (at == std::string::npos)
            return cells;
        const std::string line = table.substr(at + 1, table.find('\n', at + 1) - at - 1);
        for (std::size_t i = 0; i < line.size();) {
            const std::size_t gap = line.find("  ", i);
            cells.push_back(line.substr(i, gap - i));
            i = gap == std::string::npos ? line.size() : line.find_first_not_of(' ', gap);
        }
        return cells;
    };
    using Cells = std::vector<std::string>;
    EXPECT_EQ(row("load"), (Cells{"load", "1,500 ms", "-", "-"}));
    EXPECT_EQ(row("dedup"), (Cells{"dedup", "-", "-", "-"}));
    EXPECT_EQ(row("merge, all"), (Cells{"merge, all", "200 ms", "600 ms", "3.00x"}));
    EXPECT_EQ(row("outside the phases"), (Cells{"outside the phases", "200 ms", "4,350 ms"}));
    EXPECT_EQ(row("wall"), (Cells{"wall", "2.00 s", "5.00 s", "2.50x"}));
    EXPECT_EQ(row("users/s"), (Cells{"users/s", "500,000", "200,000"}));
    EXPECT_EQ(row("peak memory"), (Cells{"peak memory", "10.0 MB", "30.0 MB", "3.00x"}));
    EXPECT_EQ(row("private memory"), (Cells{"private memory", "2.0 MB", "3.0 MB", "1.50x"}));
}

} // namespace
} // namespace kvxbench
