#include "floor_update.h"

#include "loopback_http.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expat.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace kvxbench {

// ---- Collation ------------------------------------------------------------

namespace {

inline char32_t Fold(char32_t c)
{
    if (c < 0x80) {
        if (c == 'I')
            return 0x131;   // dotless ı
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    }
    if (c == 0x130)   // İ
        return 'i';
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c == 0x11E || c == 0x15E)   // Ğ Ş
        return c + 1;
    return c;
}

// Decodes the character at s[i] and moves i past it. Bytes that do not form
// valid UTF-8 are taken one by one as they are.
inline char32_t NextCodePoint(const unsigned char* s, int n, int& i)
{
    const unsigned char lead = s[i++];
    if (lead < 0xC0)
        return lead;
    int following = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = lead & (lead < 0xE0 ? 0x1F : lead < 0xF0 ? 0x0F : 0x07);
    for (; following > 0 && i < n && (s[i] & 0xC0) == 0x80; --following)
        c = (c << 6) | (s[i++] & 0x3F);
    return c;
}

int Collate(void*, int na, const void* a, int nb, const void* b)
{
    return CompareTurkishCaseless(static_cast<const unsigned char*>(a), na, static_cast<const unsigned char*>(b), nb);
}

} // namespace

// The common beginning is found from words read as little-endian numbers.
static_assert(std::endian::native == std::endian::little);

int CompareTurkishCaseless(const unsigned char* a, int na, const unsigned char* b, int nb)
{
    // Lower case of ASCII, with I as the capital of dotless ı.
    static const auto ascii = [] {
        std::array<char32_t, 128> fold{};
        for (char32_t c = 0; c < 128; ++c)
            fold[c] = Fold(c);
        return fold;
    }();
    while (na > 0 && a[na - 1] == ' ')
        --na;
    while (nb > 0 && b[nb - 1] == ' ')
        --nb;
    // Equal bytes fold the same: the common beginning is skipped a word at a
    // time, back to the start of the character the first difference is in.
    const int common = na < nb ? na : nb;
    int i = 0;
    for (std::uint64_t wa, wb; i + 8 <= common; i += 8) {
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if (wa != wb) {
            i += std::countr_zero(wa ^ wb) / 8;   // the first different byte
            break;
        }
    }
    while (i < common && a[i] == b[i])
        ++i;
    if (i == na && i == nb)
        return 0;
    // ASCII on both sides is folded straight from the table.
    for (; i < common && (a[i] | b[i]) < 0x80; ++i)
        if (ascii[a[i]] != ascii[b[i]])
            return ascii[a[i]] < ascii[b[i]] ? -1 : 1;
    while (i > 0 && ((i < na && (a[i] & 0xC0) == 0x80) || (i < nb && (b[i] & 0xC0) == 0x80)))
        --i;
    int j = i;
    while (i < na && j < nb) {
        const char32_t ca = a[i] < 0x80 ? ascii[a[i++]] : Fold(NextCodePoint(a, na, i));
        const char32_t cb = b[j] < 0x80 ? ascii[b[j++]] : Fold(NextCodePoint(b, nb, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return i < na ? 1 : j < nb ? -1 : 0;
}

namespace {

// The first eight characters of a text's order under CompareTurkishCaseless,
// sixteen bits each, as two numbers: where two texts' prefixes differ, the
// texts order as their prefixes; equal prefixes leave it to the comparison.
// A character past U+FFFE ends the prefix at 0xFFFF: it orders by its whole
// value, which sixteen bits do not hold.
std::pair<std::uint64_t, std::uint64_t> TurkishCaselessPrefix(std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    int n = static_cast<int>(text.size());
    while (n > 0 && s[n - 1] == ' ')
        --n;
    std::uint64_t w[8] = {};
    int i = 0;
    for (int k = 0; k < 8 && i < n; ++k) {
        const char32_t c = Fold(NextCodePoint(s, n, i));
        w[k] = c < 0xFFFF ? c : 0xFFFF;
        if (c >= 0xFFFF)
            break;
    }
    return {w[0] << 48 | w[1] << 32 | w[2] << 16 | w[3], w[4] << 48 | w[5] << 32 | w[6] << 16 | w[7]};
}

} // namespace

void RegisterTurkishCollation(sqlite3* db, const char* name)
{
    if (sqlite3_create_collation_v2(db, name, SQLITE_UTF8, nullptr, &Collate, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot register collation ") + name + ": " + sqlite3_errmsg(db));
}

// ---- Schema and statements ------------------------------------------------

namespace {

void Exec(sqlite3* db, const char* sql, const char* step)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw std::runtime_error(std::string(step) + ": " + text);
    }
}

const char* const kPartyTable =
    "CREATE TABLE TBLEFATCARI ("
    " IDENTIFIER VARCHAR(15) NOT NULL COLLATE TR_CI CHECK (length(IDENTIFIER) <= 15),"
    " ALIAS VARCHAR(200) NOT NULL COLLATE TR_CI CHECK (length(ALIAS) <= 200),"
    " TITLE VARCHAR(200) COLLATE TR_CI CHECK (length(TITLE) <= 200),"
    " EFATTYPE VARCHAR(15) COLLATE TR_CI CHECK (length(EFATTYPE) <= 15),"
    " TARIH DATETIME,"
    " PROFILEID TINYINT,"
    " AKTIF CHAR(1) DEFAULT 'E' COLLATE TR_CI CHECK (length(AKTIF) <= 1),"
    " C_YEDEK1 CHAR(1) COLLATE TR_CI CHECK (length(C_YEDEK1) <= 1),"
    " C_YEDEK2 VARCHAR(50) COLLATE TR_CI CHECK (length(C_YEDEK2) <= 50),"
    " D_YEDEK7 DATETIME,"
    " PRIMARY KEY (IDENTIFIER, ALIAS));"
    "CREATE INDEX IX_TBLEFATCARI_AKTIF ON TBLEFATCARI (AKTIF, IDENTIFIER);";

// The index the program gives its work table, made on the empty table.
const char* const kWorkIndex = "IX_TMPEFATCARI_KEY";
const char* const kWorkTableIndex = "CREATE INDEX IX_TMPEFATCARI_KEY ON TMPEFATCARI (IDENTIFIER, ALIAS)";

const char* const kWorkTable =
    "CREATE TABLE IF NOT EXISTS TMPEFATCARI ("
    " IDENTIFIER VARCHAR(15) COLLATE TR_CI CHECK (length(IDENTIFIER) <= 15),"
    " ALIAS VARCHAR(200) COLLATE TR_CI CHECK (length(ALIAS) <= 200),"
    " TITLE VARCHAR(200) COLLATE TR_CI CHECK (length(TITLE) <= 200),"
    " EFATTYPE VARCHAR(15) COLLATE TR_CI CHECK (length(EFATTYPE) <= 15),"
    " TARIH DATETIME,"
    " PROFILEID TINYINT,"
    " AKTIF CHAR(1) COLLATE TR_CI CHECK (length(AKTIF) <= 1))";

} // namespace

// ---- The merge, by hand ------------------------------------------------------

namespace {

// The columns the merge reads, in the order both sides' statements give them.
enum Column { cIdentifier, cAlias, cTitle, cType, cDate, cProfileId, cAktif, cYedek1, cYedek2, cYedek7, kColumns };

// The rows of one identifier on one side of the merge, their values' bytes
// one after another. Cleared for the next identifier, it keeps its memory:
// nothing is allocated row by row.
class Group {
public:
    void Clear()
    {
        FBytes.clear();
        FRows.clear();
    }
    bool Empty() const { return FRows.empty(); }
    std::size_t Size() const { return FRows.size(); }

    // Appends the row the statement stands on, its first `columns` columns.
    void Read(sqlite3_stmt* st, int columns)
    {
        Row& row = FRows.emplace_back();
        for (int c = 0; c < kColumns; ++c) {
            row.At[c] = static_cast<std::uint32_t>(FBytes.size());
            row.Size[c] = 0;
            row.Present[c] = c < columns && sqlite3_column_type(st, c) != SQLITE_NULL;
            if (!row.Present[c])
                continue;
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            row.Size[c] = static_cast<std::uint32_t>(sqlite3_column_bytes(st, c));
            FBytes.append(text, row.Size[c]);
        }
        row.ProfileId = sqlite3_column_int(st, cProfileId);
    }
    // Appends another group's row.
    void Append(const Group& from, std::size_t k)
    {
        Row row = from.FRows[k];
        const std::uint32_t first = row.At[0], shift = static_cast<std::uint32_t>(FBytes.size()) - first;
        FBytes.append(from.FBytes, first, from.RowEnd(k) - first);
        for (std::uint32_t& at : row.At)
            at += shift;
        FRows.push_back(row);
    }

    std::string_view Value(std::size_t row, int column) const
    {
        const Row& r = FRows[row];
        return std::string_view(FBytes.data() + r.At[column], r.Size[column]);
    }
    bool Present(std::size_t row, int column) const { return FRows[row].Present[column]; }
    int ProfileId(std::size_t row) const { return FRows[row].ProfileId; }

private:
    struct Row {
        std::uint32_t At[kColumns], Size[kColumns];
        bool Present[kColumns];
        int ProfileId;
    };
    std::size_t RowEnd(std::size_t k) const { return FRows[k].At[kColumns - 1] + FRows[k].Size[kColumns - 1]; }

    std::string FBytes;
    std::vector<Row> FRows;
};

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

Statement Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw std::runtime_error(std::string("prepare ") + sql + ": " + sqlite3_errmsg(db));
    }
    return Statement(raw, &sqlite3_finalize);
}

int Compare(std::string_view a, std::string_view b)
{
    return CompareTurkishCaseless(reinterpret_cast<const unsigned char*>(a.data()), static_cast<int>(a.size()),
                                  reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()));
}

bool Equal(const Group& g, std::size_t row, int column, const char* text)
{
    return g.Present(row, column) && Compare(g.Value(row, column), text) == 0;
}

// One side of the merge read in identifier and alias order, a whole
// identifier at a time. Both sides order by the same collation, so the walk
// meets each identifier once on either side.
class SortedSide {
public:
    SortedSide(sqlite3* db, const char* sql, int columns) : FDb(db), FSt(Prepare(db, sql)), FColumns(columns)
    {
        Step();
    }

    bool AtEnd() const { return FNext.Empty(); }
    std::string_view Identifier() const { return FNext.Value(0, cIdentifier); }

    // The rows of the identifier into rows, repeated aliases dropped.
    void TakeGroup(std::string_view identifier, Group& rows)
    {
        rows.Clear();
        while (!AtEnd() && Compare(Identifier(), identifier) == 0) {
            if (rows.Empty() || Compare(rows.Value(rows.Size() - 1, cAlias), FNext.Value(0, cAlias)) != 0)
                rows.Append(FNext, 0);
            Step();
        }
    }

private:
    void Step()
    {
        FNext.Clear();
        const int rc = sqlite3_step(FSt.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw std::runtime_error(std::string("read for the merge: ") + sqlite3_errmsg(FDb));
        if (rc == SQLITE_ROW)
            FNext.Read(FSt.get(), FColumns);
    }

    sqlite3* FDb;
    Statement FSt;
    const int FColumns;
    Group FNext;   // the next row, or none at the end
};

// The party's set of (alias, title) pairs differs from the list's; a title
// missing on either side is no change.
bool PartyChanged(const Group& listed, const Group& party)
{
    if (listed.Size() != party.Size())
        return true;
    for (std::size_t w = 0; w < listed.Size(); ++w) {
        bool found = false;
        for (std::size_t p = 0; p < party.Size() && !found; ++p)
            found = Compare(party.Value(p, cAlias), listed.Value(w, cAlias)) == 0
                    && (!party.Present(p, cTitle) || !listed.Present(w, cTitle)
                        || Compare(party.Value(p, cTitle), listed.Value(w, cTitle)) == 0);
        if (!found)
            return true;
    }
    return false;
}

// The row whose user columns go to new aliases: pinned passive first, then
// the latest D_YEDEK7 (none counts as the earliest).
std::size_t PreferredRow(const Group& party)
{
    std::size_t best = 0;
    auto rank = [&](std::size_t r) { return Equal(party, r, cYedek1, "E") ? 0 : 1; };
    for (std::size_t p = 0; p < party.Size(); ++p) {
        if (rank(p) != rank(best))
            best = rank(p) < rank(best) ? p : best;
        else if (party.Present(p, cYedek7)
                 && (!party.Present(best, cYedek7) || party.Value(p, cYedek7) > party.Value(best, cYedek7)))
            best = p;
    }
    return best;
}

void BindValue(sqlite3_stmt* st, int parameter, const Group& g, std::size_t row, int column)
{
    if (!g.Present(row, column)) {
        sqlite3_bind_null(st, parameter);
        return;
    }
    const std::string_view v = g.Value(row, column);
    sqlite3_bind_text(st, parameter, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
}

void Run(sqlite3* db, sqlite3_stmt* st, const char* what)
{
    if (sqlite3_step(st) != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    sqlite3_reset(st);
}

} // namespace

std::string MergeByHand(sqlite3* db, bool newPartiesByStatement)
{
    // The work table through its index: stored in key order, read without a sort.
    SortedSide list(db,
                    "SELECT IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF FROM TMPEFATCARI INDEXED BY "
                    "IX_TMPEFATCARI_KEY ORDER BY IDENTIFIER, ALIAS",
                    cAktif + 1);
    SortedSide parties(db,
                       "SELECT IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF, C_YEDEK1, C_YEDEK2, D_YEDEK7 "
                       "FROM TBLEFATCARI ORDER BY IDENTIFIER, ALIAS",
                       kColumns);
    const Statement remove = Prepare(db, "DELETE FROM TBLEFATCARI WHERE IDENTIFIER = ?1");
    const Statement insert = Prepare(db, "INSERT INTO TBLEFATCARI (IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, "
                                         "PROFILEID, AKTIF, C_YEDEK1, C_YEDEK2, D_YEDEK7) VALUES (?1, ?2, ?3, ?4, ?5, "
                                         "?6, ?7, ?8, ?9, ?10)");
    std::int64_t vanished = 0, replaced = 0, inserted = 0;
    Group listed, party;
    std::string identifier;
    while (!list.AtEnd() || !parties.AtEnd()) {
        const int order = list.AtEnd()      ? 1
                          : parties.AtEnd() ? -1
                                            : Compare(list.Identifier(), parties.Identifier());
        identifier = order <= 0 ? list.Identifier() : parties.Identifier();
        listed.Clear();
        party.Clear();
        if (order <= 0)
            list.TakeGroup(identifier, listed);
        if (order >= 0)
            parties.TakeGroup(identifier, party);
        if (!party.Empty() && !PartyChanged(listed, party))
            continue;
        if (party.Empty() && newPartiesByStatement)
            continue;
        if (!party.Empty()) {
            sqlite3_bind_text(remove.get(), 1, identifier.data(), static_cast<int>(identifier.size()), SQLITE_STATIC);
            Run(db, remove.get(), "remove a party");
            (listed.Empty() ? vanished : replaced) += static_cast<std::int64_t>(party.Size());
        }
        if (listed.Empty())
            continue;
        // The list's rows take the party's marks and, where any was set, the
        // user's own columns.
        bool profile = false, passive = false, userColumns = false;
        for (std::size_t p = 0; p < party.Size(); ++p) {
            profile = profile || party.ProfileId(p) == 1;
            passive = passive || Equal(party, p, cAktif, "H");
            userColumns = userColumns || party.Present(p, cYedek1) || party.Present(p, cYedek2)
                          || party.Present(p, cYedek7);
        }
        sqlite3_stmt* st = insert.get();
        for (std::size_t w = 0; w < listed.Size(); ++w) {
            std::size_t own = party.Size();   // none
            if (userColumns) {
                for (std::size_t p = 0; p < party.Size() && own == party.Size(); ++p)
                    own = Compare(party.Value(p, cAlias), listed.Value(w, cAlias)) == 0 ? p : own;
                if (own == party.Size())
                    own = PreferredRow(party);
            }
            for (const int c : {cIdentifier, cAlias, cTitle, cType, cDate})
                BindValue(st, c + 1, listed, w, c);
            sqlite3_bind_int(st, cProfileId + 1, profile ? 1 : listed.ProfileId(w));
            if (passive)
                sqlite3_bind_text(st, cAktif + 1, "H", 1, SQLITE_STATIC);
            else
                BindValue(st, cAktif + 1, listed, w, cAktif);
            for (const int c : {cYedek1, cYedek2, cYedek7}) {
                if (own < party.Size())
                    BindValue(st, c + 1, party, own, c);
                else
                    sqlite3_bind_null(st, c + 1);
            }
            Run(db, st, "insert a party row");
            ++inserted;
        }
    }
    if (newPartiesByStatement) {
        // Identifiers the party table lacks after the merge are the new ones:
        // every other listed identifier was kept or replaced in it.
        Exec(db,
             "INSERT INTO TBLEFATCARI (IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF) SELECT IDENTIFIER, "
             "ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF FROM TMPEFATCARI WHERE IDENTIFIER NOT IN (SELECT "
             "IDENTIFIER FROM TBLEFATCARI)",
             "insert the new parties");
        inserted += sqlite3_changes64(db);
    }
    return "vanished " + std::to_string(vanished) + ", replaced " + std::to_string(replaced) + ", inserted "
           + std::to_string(inserted) + (newPartiesByStatement ? " (new parties by one INSERT ... SELECT)" : "");
}

DatabaseHandle OpenDatabase(const std::string& file, int flags)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    DatabaseHandle db(raw, &sqlite3_close);
    if (rc != SQLITE_OK)
        throw std::runtime_error("cannot open " + file + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory"));
    return db;
}

DatabaseHandle OpenFloorDatabase(const std::string& file)
{
    DatabaseHandle db = OpenDatabase(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    Exec(db.get(), "PRAGMA page_size=16384", "page size");
    Exec(db.get(), "PRAGMA journal_mode=WAL", "journal mode");
    Exec(db.get(), "PRAGMA synchronous=FULL", "synchronous");
    return db;
}

void CreateFloorSchema(sqlite3* db)
{
    RegisterTurkishCollation(db, kFloorCollation);
    // The page size the program's embedded database gives a new file: the
    // floor stores its tables as the program does.
    Exec(db, "PRAGMA page_size=16384", "page size");
    Exec(db, "PRAGMA journal_mode=WAL", "journal mode");
    Exec(db, kPartyTable, "party table");
}

// ---- The list ---------------------------------------------------------------

namespace {

const char* const kFieldNames[] = {"Identifier", "Alias", "Title", "Type", "RegisterTime"};
constexpr int kFieldCount = 5;

// Keeps the first `limit` characters of UTF-8 text.
void CutCharacters(std::string& s, std::size_t limit)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == limit) {
            s.resize(i);
            return;
        }
    }
}

void Trim(std::string& s)
{
    const char* blanks = " \t\r\n\v\f";
    const std::size_t last = s.find_last_not_of(blanks);
    s.erase(last == std::string::npos ? 0 : last + 1);
    s.erase(0, s.find_first_not_of(blanks));
}

bool IsDigits(const std::string& s, std::size_t from, std::size_t count)
{
    for (std::size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

struct ListParser {
    XML_Parser Parser = nullptr;
    const std::function<void(const FloorUser&)>* Visit = nullptr;
    int Depth = 0;
    int UserDepth = -1;   // depth of the open User element, -1 outside one
    int Field = -1;       // field whose text is being collected
    bool Present[kFieldCount] = {};
    std::string Values[kFieldCount];
    FloorUser User;
    std::int64_t Users = 0;
    std::string Error;

    void Fail(std::string message)
    {
        if (Error.empty())
            Error = std::move(message);
        XML_StopParser(Parser, XML_FALSE);
    }

    void EndUser()
    {
        for (int f = 0; f < kFieldCount; ++f)
            if (!Present[f])
                return Fail("user " + std::to_string(Users + 1) + " has no " + kFieldNames[f] + " element");
        User.Identifier.swap(Values[0]);
        CutCharacters(User.Identifier, 155);
        Trim(User.Identifier);
        User.Alias.swap(Values[1]);
        CutCharacters(User.Alias, 200);
        Trim(User.Alias);
        User.Title.swap(Values[2]);
        CutCharacters(User.Title, 200);
        Trim(User.Title);
        User.Type.swap(Values[3]);
        const std::string& time = Values[4];
        const std::size_t t = time.find('T');
        const std::size_t dateLength = t == std::string::npos ? time.size() : t;
        if (dateLength != 10 || !IsDigits(time, 0, 4) || time[4] != '-' || !IsDigits(time, 5, 2) || time[7] != '-'
            || !IsDigits(time, 8, 2))
            return Fail("user " + std::to_string(Users + 1) + ": RegisterTime '" + time + "' is not a date");
        User.Date.assign(time, 0, 10);
        User.Date += " 00:00:00.000";
        ++Users;
        // No exception may unwind through the parser's C frames.
        try {
            (*Visit)(User);
        } catch (const std::exception& e) {
            Fail(e.what());
        }
    }

    static void XMLCALL Start(void* self, const XML_Char* name, const XML_Char**)
    {
        auto& p = *static_cast<ListParser*>(self);
        ++p.Depth;
        if (p.Depth == 1 && std::strcmp(name, "UserList") != 0)
            return p.Fail(std::string("the document is not a user list (root element ") + name + ")");
        if (p.UserDepth < 0) {
            if (std::strcmp(name, "User") == 0) {
                p.UserDepth = p.Depth;
                for (int f = 0; f < kFieldCount; ++f) {
                    p.Present[f] = false;
                    p.Values[f].clear();
                }
            }
            return;
        }
        if (p.Depth != p.UserDepth + 1)
            return;
        for (int f = 0; f < kFieldCount; ++f)
            if (!p.Present[f] && std::strcmp(name, kFieldNames[f]) == 0)
                p.Field = f;
    }

    static void XMLCALL End(void* self, const XML_Char*)
    {
        auto& p = *static_cast<ListParser*>(self);
        if (p.Field >= 0 && p.Depth == p.UserDepth + 1) {
            p.Present[p.Field] = true;
            p.Field = -1;
        } else if (p.Depth == p.UserDepth) {
            p.UserDepth = -1;
            p.EndUser();
        }
        --p.Depth;
    }

    static void XMLCALL Text(void* self, const XML_Char* s, int length)
    {
        auto& p = *static_cast<ListParser*>(self);
        if (p.Field >= 0)
            p.Values[p.Field].append(s, static_cast<std::size_t>(length));
    }

    static void XMLCALL Doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<ListParser*>(self)->Fail("the document carries a document type declaration");
    }
};

} // namespace

std::int64_t ReadUserList(const std::string& file, const std::function<void(const FloorUser&)>& visit)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file + ": " + std::strerror(errno));
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), &XML_ParserFree);
    if (!parser)
        throw std::runtime_error("out of memory for the XML parser");
    ListParser state;
    state.Parser = parser.get();
    state.Visit = &visit;
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), &ListParser::Start, &ListParser::End);
    XML_SetCharacterDataHandler(parser.get(), &ListParser::Text);
    XML_SetStartDoctypeDeclHandler(parser.get(), &ListParser::Doctype);
    constexpr int kChunk = 1 << 20;
    bool last = false;
    while (!last) {
        void* buffer = XML_GetBuffer(parser.get(), kChunk);
        if (!buffer)
            throw std::runtime_error("out of memory for the XML parser");
        const ssize_t n = ::read(fd, buffer, kChunk);
        if (n < 0)
            throw std::runtime_error("cannot read " + file + ": " + std::strerror(errno));
        last = n == 0;
        if (XML_ParseBuffer(parser.get(), static_cast<int>(n), last) != XML_STATUS_OK) {
            if (state.Error.empty())
                state.Error = std::string("line ") + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": "
                              + XML_ErrorString(XML_GetErrorCode(parser.get()));
            throw std::runtime_error(file + ": " + state.Error);
        }
    }
    return state.Users;
}

// ---- The sort -----------------------------------------------------------------

// A record of a run: the five values' sizes (two bytes each: no value is
// longer than 800 bytes), then their bytes. In the file each record follows
// its key's prefix and its size.
struct UserSorter::Entry {
    std::uint64_t High, Low;
    std::uint32_t At;
};

namespace {

constexpr std::size_t kSizes = 5 * sizeof(std::uint16_t);

void Values(const char* record, std::string_view (&values)[5])
{
    std::uint16_t sizes[5];
    std::memcpy(sizes, record, kSizes);
    const char* at = record + kSizes;
    for (int k = 0; k < 5; ++k) {
        values[k] = std::string_view(at, sizes[k]);
        at += sizes[k];
    }
}

std::size_t RecordSize(const char* record)
{
    std::uint16_t sizes[5];
    std::memcpy(sizes, record, kSizes);
    return kSizes + sizes[0] + sizes[1] + sizes[2] + sizes[3] + sizes[4];
}

// Identifier, then alias, under the floor's collation.
int CompareKeys(const char* a, const char* b)
{
    std::string_view va[5], vb[5];
    Values(a, va);
    Values(b, vb);
    for (int k = 0; k < 2; ++k) {
        const int c = CompareTurkishCaseless(reinterpret_cast<const unsigned char*>(va[k].data()),
                                             static_cast<int>(va[k].size()),
                                             reinterpret_cast<const unsigned char*>(vb[k].data()),
                                             static_cast<int>(vb[k].size()));
        if (c != 0)
            return c;
    }
    return 0;
}

void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("write a sorted run: ") + std::strerror(errno));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

// One run read back from the file a block at a time.
class UserSorter::RunReader {
public:
    RunReader(int fd, std::uint64_t begin, std::uint64_t end, std::size_t block)
        : FFd(fd), FAt(begin), FEnd(end), FBlock(block)
    {
    }

    // The next record; false after the run's last.
    bool Next()
    {
        FPos += FCurrent;
        FCurrent = 0;
        constexpr std::size_t head = 2 * sizeof(std::uint64_t);
        if (FBuffer.size() - FPos < head + kSizes || FBuffer.size() - FPos < head + RecordSize(Record()))
            Fill();
        if (FPos == FBuffer.size())
            return false;
        std::memcpy(&FHigh, FBuffer.data() + FPos, sizeof FHigh);
        std::memcpy(&FLow, FBuffer.data() + FPos + sizeof FHigh, sizeof FLow);
        FCurrent = head + RecordSize(Record());
        return true;
    }
    const char* Record() const { return FBuffer.data() + FPos + 2 * sizeof(std::uint64_t); }
    bool Before(const RunReader& other) const
    {
        if (FHigh != other.FHigh || FLow != other.FLow)
            return FHigh != other.FHigh ? FHigh < other.FHigh : FLow < other.FLow;
        return CompareKeys(Record(), other.Record()) < 0;
    }
    bool Ties(const RunReader& other) const
    {
        return FHigh == other.FHigh && FLow == other.FLow && CompareKeys(Record(), other.Record()) == 0;
    }

private:
    void Fill()
    {
        FBuffer.erase(0, FPos);
        FPos = 0;
        const std::size_t had = FBuffer.size();
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(FBlock, FEnd - FAt));
        if (n == 0)
            return;
        FBuffer.resize(had + n);
        for (std::size_t done = 0; done < n;) {
            const ssize_t r = ::pread(FFd, FBuffer.data() + had + done, n - done, static_cast<off_t>(FAt + done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                throw std::runtime_error(std::string("read a sorted run: ") + std::strerror(errno));
            done += static_cast<std::size_t>(r);
        }
        FAt += n;
    }

    int FFd;
    std::uint64_t FAt, FEnd;
    std::size_t FBlock;
    std::string FBuffer;
    std::size_t FPos = 0, FCurrent = 0;
    std::uint64_t FHigh = 0, FLow = 0;
};

UserSorter::UserSorter(const std::string& folder, std::size_t runBytes) : FFolder(folder), FRunBytes(runBytes)
{
    FRun.reserve(runBytes + 4096);
}

UserSorter::~UserSorter()
{
    if (FFile >= 0)
        ::close(FFile);
}

void UserSorter::Add(const FloorUser& user)
{
    const std::string* values[] = {&user.Identifier, &user.Alias, &user.Title, &user.Type, &user.Date};
    std::uint16_t sizes[5];
    std::size_t size = kSizes;
    for (int k = 0; k < 5; ++k) {
        if (values[k]->size() > 0xFFFF)
            throw std::runtime_error("a value of user " + user.Identifier + " is too long to sort");
        sizes[k] = static_cast<std::uint16_t>(values[k]->size());
        size += sizes[k];
    }
    if (!FEntries.empty() && FRun.size() + size > FRunBytes)
        WriteRun();
    const auto [high, low] = TurkishCaselessPrefix(user.Identifier);
    FEntries.push_back({high, low, static_cast<std::uint32_t>(FRun.size())});
    FRun.append(reinterpret_cast<const char*>(sizes), kSizes);
    for (const std::string* v : values)
        FRun.append(*v);
}

void UserSorter::SortRun()
{
    // Records of equal keys keep the order they came in: where they lie.
    std::sort(FEntries.begin(), FEntries.end(), [this](const Entry& a, const Entry& b) {
        if (a.High != b.High || a.Low != b.Low)
            return a.High != b.High ? a.High < b.High : a.Low < b.Low;
        const int c = CompareKeys(FRun.data() + a.At, FRun.data() + b.At);
        return c != 0 ? c < 0 : a.At < b.At;
    });
}

void UserSorter::WriteRun()
{
    SortRun();
    if (FFile < 0) {
        std::string name = FFolder + "/runs-XXXXXX";
        FFile = ::mkstemp(name.data());
        if (FFile < 0)
            throw std::runtime_error("cannot make a file for the sort in " + FFolder + ": " + std::strerror(errno));
        ::unlink(name.c_str());
    }
    const std::uint64_t begin = FRuns.empty() ? 0 : FRuns.back().second;
    std::string block;
    block.reserve(1 << 20);
    std::uint64_t written = 0;
    for (const Entry& e : FEntries) {
        const char* record = FRun.data() + e.At;
        block.append(reinterpret_cast<const char*>(&e.High), sizeof e.High);
        block.append(reinterpret_cast<const char*>(&e.Low), sizeof e.Low);
        block.append(record, RecordSize(record));
        if (block.size() >= (1 << 20) - 1024) {
            WriteAll(FFile, block.data(), block.size());
            written += block.size();
            block.clear();
        }
    }
    WriteAll(FFile, block.data(), block.size());
    written += block.size();
    FRuns.emplace_back(begin, begin + written);
    FRun.clear();
    FEntries.clear();
}

void UserSorter::Take(const std::function<void(const std::string_view (&values)[5])>& take)
{
    std::string_view values[5];
    if (FRuns.empty()) {
        SortRun();
        for (const Entry& e : FEntries) {
            Values(FRun.data() + e.At, values);
            take(values);
        }
        return;
    }
    if (!FEntries.empty())
        WriteRun();
    FRun = std::string();   // the readers' blocks take its memory
    std::vector<std::unique_ptr<RunReader>> readers;
    const std::size_t block = std::max<std::size_t>(64 * 1024, FRunBytes / FRuns.size());
    for (const auto& [begin, end] : FRuns)
        readers.push_back(std::make_unique<RunReader>(FFile, begin, end, block));
    // The runs by their next records, the first on top; of equal keys the
    // earlier run's, which came first in the list.
    auto before = [&](std::size_t a, std::size_t b) {
        return readers[a]->Before(*readers[b]) || (a < b && readers[a]->Ties(*readers[b]));
    };
    std::vector<std::size_t> heap;
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (readers[i]->Next())
            heap.push_back(i);
    std::sort(heap.begin(), heap.end(), before);   // a sorted array is a heap
    while (!heap.empty()) {
        const std::size_t top = heap.front();
        Values(readers[top]->Record(), values);
        take(values);
        if (!readers[top]->Next()) {
            heap.front() = heap.back();
            heap.pop_back();
        }
        for (std::size_t at = 0;;) {
            std::size_t first = at;
            const std::size_t left = 2 * at + 1, right = left + 1;
            if (left < heap.size() && before(heap[left], heap[first]))
                first = left;
            if (right < heap.size() && before(heap[right], heap[first]))
                first = right;
            if (first == at)
                break;
            std::swap(heap[at], heap[first]);
            at = first;
        }
    }
}

// ---- The update ---------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point& start)
{
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - start).count();
    start = now;
    return ms;
}

void Bind(sqlite3_stmt* st, int column, std::string_view text)
{
    sqlite3_bind_text(st, column, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// The list parsed on a thread of its own, a batch of users at a time, while
// visit takes the users on the caller's: parsing the document costs about as
// much as sorting them, and on two cores the two overlap, as in the program.
// A failure on either side ends both and is raised here.
std::int64_t ReadUserListAhead(const std::string& file, const std::function<void(const FloorUser&)>& visit)
{
    constexpr std::size_t kBatch = 1024, kBatchesAhead = 32;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<FloorUser>> batches;
    bool done = false, cancelled = false;
    std::exception_ptr failure;
    std::int64_t users = 0;
    std::thread reader([&] {
        std::vector<FloorUser> batch;
        auto hand = [&](bool last) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return cancelled || batches.size() < kBatchesAhead; });
            if (cancelled)
                throw std::runtime_error("the load stopped");
            batches.push_back(std::move(batch));
            batch.clear();
            done = last;
            changed.notify_all();
        };
        try {
            users = ReadUserList(file, [&](const FloorUser& u) {
                batch.push_back(u);
                if (batch.size() == kBatch)
                    hand(false);
            });
            hand(true);
        } catch (...) {
            const std::lock_guard lock(mutex);
            failure = std::current_exception();
            done = true;
            changed.notify_all();
        }
    });
    try {
        for (;;) {
            std::vector<FloorUser> batch;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return done || !batches.empty(); });
                if (batches.empty())
                    break;
                batch = std::move(batches.front());
                batches.pop_front();
                changed.notify_all();
            }
            for (const FloorUser& u : batch)
                visit(u);
        }
    } catch (...) {
        {
            const std::lock_guard lock(mutex);
            cancelled = true;
            changed.notify_all();
        }
        reader.join();
        throw;
    }
    reader.join();
    if (failure)
        std::rethrow_exception(failure);
    return users;
}

// Runs of this size are sorted in memory: the floor's memory stays a few tens
// of MB whatever the list's size, as the program's must.
constexpr std::size_t kRunBytes = 16 * 1024 * 1024;

// Whether a new party's rows go in by one INSERT ... SELECT after the merge
// rather than row by row inside it: when the party table holds fewer rows
// than half the list, as on a first run, most of the list is new and one
// statement writes it for less than a prepared INSERT a row; on a nightly
// run the few new parties cost less inside the merge than a second read of
// the work table. The party table's rowids rise as rows are added, so its
// largest one is an upper bound of its rows that costs one page to read.
bool NewPartiesByStatement(sqlite3* db, std::int64_t workRows)
{
    const Statement last = Prepare(db, "SELECT max(rowid) FROM TBLEFATCARI");
    if (sqlite3_step(last.get()) != SQLITE_ROW)
        throw std::runtime_error(std::string("count the parties: ") + sqlite3_errmsg(db));
    return 2 * sqlite3_column_int64(last.get(), 0) < workRows;
}

} // namespace

FloorResult RunFloorUpdate(const std::string& databaseFile, const std::string& url, const std::string& workFolder,
                           const std::function<void(const char*, double)>& phase)
{
    Clock::time_point clock = Clock::now();
    const std::string listFile = workFolder + "/list.xml";
    HttpGetToFile(url, listFile);
    phase("download", MillisecondsSince(clock));

    // One thread uses the connection, as the program's: SQLite takes no mutex.
    const DatabaseHandle db = OpenDatabase(databaseFile, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    RegisterTurkishCollation(db.get(), kFloorCollation);
    // A COMMIT that returned is on the disk, as the program's is: the log is
    // synced before COMMIT returns.
    Exec(db.get(), "PRAGMA synchronous=FULL", "synchronous");
    // As the program: freed pages are not zeroed, whatever the build of SQLite.
    Exec(db.get(), "PRAGMA secure_delete=FAST", "secure delete");
    Exec(db.get(), kWorkTable, "work table");
    // Everything from here to the commit is one transaction: all of it or nothing.
    Exec(db.get(), "BEGIN IMMEDIATE", "begin");
    // The work table emptied without its index, which is made again on the
    // empty table: the rows then go in in its order, written left to right.
    Exec(db.get(), (std::string("DROP INDEX IF EXISTS ") + kWorkIndex).c_str(), "drop the work index");
    Exec(db.get(), "DELETE FROM TMPEFATCARI", "empty the work table");
    Exec(db.get(), kWorkTableIndex, "work index");

    FloorResult result;
    std::int64_t repeated = 0, loaded = 0;
    {
        UserSorter sorter(workFolder, kRunBytes);
        result.Users = ReadUserListAhead(listFile, [&](const FloorUser& u) { sorter.Add(u); });
        // Rows of a run's merge go in 64 to one execution of a prepared
        // INSERT, as the program's bulk road writes them; the values stay
        // where the sorter keeps them until the execution, in a block of
        // their own.
        constexpr int kRowsPerInsert = 64;
        std::string sql = "INSERT INTO TMPEFATCARI VALUES ";
        for (int r = 0; r < kRowsPerInsert; ++r)
            sql += (r ? "," : "") + std::string("(?, ?, ?, ?, ?, 0, 'E')");
        const Statement many = Prepare(db.get(), sql.c_str());
        const Statement one = Prepare(db.get(), "INSERT INTO TMPEFATCARI VALUES (?1, ?2, ?3, ?4, ?5, 0, 'E')");
        std::vector<std::string> pending;
        pending.reserve(kRowsPerInsert * 5);
        // Binds rows of the pending values from the first on.
        auto flush = [&](sqlite3_stmt* st, std::size_t first, std::size_t rows) {
            for (std::size_t k = 0; k < rows * 5; ++k)
                Bind(st, static_cast<int>(k + 1), pending[first * 5 + k]);
            if (sqlite3_step(st) != SQLITE_DONE)
                throw std::runtime_error("load of the users from " + pending[first * 5] + " " + pending[first * 5 + 1]
                                         + " on: " + sqlite3_errmsg(db.get()));
            sqlite3_reset(st);
        };
        std::size_t rows = 0;
        bool any = false;
        auto same = [](std::string_view a, const std::string& b) {
            return CompareTurkishCaseless(reinterpret_cast<const unsigned char*>(a.data()), static_cast<int>(a.size()),
                                          reinterpret_cast<const unsigned char*>(b.data()),
                                          static_cast<int>(b.size()))
                   == 0;
        };
        sorter.Take([&](const std::string_view (&values)[5]) {
            // A user repeating the identifier and alias of the one before is
            // left out as the sorted users come: the first of equal keys, the
            // list's first, stays. The row before is still in pending, the
            // last of a full batch once it was written.
            if (any) {
                const std::size_t before = (rows == 0 ? kRowsPerInsert : rows) - 1;
                if (same(values[0], pending[before * 5]) && same(values[1], pending[before * 5 + 1])) {
                    ++repeated;
                    return;
                }
            }
            any = true;
            for (int k = 0; k < 5; ++k) {
                if (pending.size() <= rows * 5 + static_cast<std::size_t>(k))
                    pending.emplace_back();
                pending[rows * 5 + static_cast<std::size_t>(k)].assign(values[k]);
            }
            ++loaded;
            if (++rows == kRowsPerInsert) {
                flush(many.get(), 0, kRowsPerInsert);
                rows = 0;
            }
        });
        for (std::size_t r = 0; r < rows; ++r)
            flush(one.get(), r, 1);
    }
    phase("load", MillisecondsSince(clock));

    result.Changes = "dedup " + std::to_string(repeated) + " (in the sort's merge), "
                     + MergeByHand(db.get(), NewPartiesByStatement(db.get(), loaded));
    phase("merge", MillisecondsSince(clock));
    Exec(db.get(), "COMMIT", "commit");
    phase("commit", MillisecondsSince(clock));
    ::unlink(listFile.c_str());
    return result;
}

} // namespace kvxbench
