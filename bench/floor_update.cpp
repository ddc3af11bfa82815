#include "floor_update.h"

#include "loopback_http.h"

#include <array>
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
    int i = 0, j = 0;
    while (i < na && j < nb) {
        const char32_t ca = a[i] < 0x80 ? ascii[a[i++]] : Fold(NextCodePoint(a, na, i));
        const char32_t cb = b[j] < 0x80 ? ascii[b[j++]] : Fold(NextCodePoint(b, nb, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return i < na ? 1 : j < nb ? -1 : 0;
}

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

const char* const kDedup = "DELETE FROM TMPEFATCARI WHERE rowid IN (SELECT rid FROM (SELECT rowid AS rid, ROW_NUMBER() "
                           "OVER (PARTITION BY IDENTIFIER, ALIAS ORDER BY IDENTIFIER) AS n FROM TMPEFATCARI) WHERE n > 1)";

using Text = std::optional<std::string>;

struct MergeRow {
    std::string Identifier, Alias;
    Text Title, Type, Date, Aktif, CYedek1, CYedek2, DYedek7;
    int ProfileId = 0;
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

Text ColumnText(sqlite3_stmt* st, int column)
{
    if (sqlite3_column_type(st, column) == SQLITE_NULL)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
}

int Compare(const std::string& a, const std::string& b)
{
    return CompareTurkishCaseless(reinterpret_cast<const unsigned char*>(a.data()), static_cast<int>(a.size()),
                                  reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()));
}

bool Equal(const Text& a, const char* b)
{
    return a && Compare(*a, b) == 0;
}

// One side of the merge read in identifier and alias order, a whole
// identifier at a time. Both sides order by the same collation, so the walk
// meets each identifier once on either side.
class SortedSide {
public:
    SortedSide(sqlite3* db, const char* sql, bool party) : FDb(db), FSt(Prepare(db, sql)), FParty(party) { Step(); }

    bool AtEnd() const { return !FHas; }
    const std::string& Identifier() const { return FNext.Identifier; }

    // The rows of the identifier, repeated aliases dropped.
    void TakeGroup(const std::string& identifier, std::vector<MergeRow>& rows)
    {
        rows.clear();
        while (FHas && Compare(FNext.Identifier, identifier) == 0) {
            if (rows.empty() || Compare(rows.back().Alias, FNext.Alias) != 0)
                rows.push_back(FNext);
            Step();
        }
    }

private:
    void Step()
    {
        const int rc = sqlite3_step(FSt.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw std::runtime_error(std::string("read for the merge: ") + sqlite3_errmsg(FDb));
        FHas = rc == SQLITE_ROW;
        if (!FHas)
            return;
        sqlite3_stmt* st = FSt.get();
        FNext.Identifier = *ColumnText(st, 0);
        FNext.Alias = *ColumnText(st, 1);
        FNext.Title = ColumnText(st, 2);
        FNext.Type = ColumnText(st, 3);
        FNext.Date = ColumnText(st, 4);
        FNext.ProfileId = sqlite3_column_int(st, 5);
        FNext.Aktif = ColumnText(st, 6);
        if (FParty) {
            FNext.CYedek1 = ColumnText(st, 7);
            FNext.CYedek2 = ColumnText(st, 8);
            FNext.DYedek7 = ColumnText(st, 9);
        }
    }

    sqlite3* FDb;
    Statement FSt;
    const bool FParty;
    bool FHas = false;
    MergeRow FNext;
};

// The party's set of (alias, title) pairs differs from the list's; a title
// missing on either side is no change.
bool PartyChanged(const std::vector<MergeRow>& listed, const std::vector<MergeRow>& party)
{
    if (listed.size() != party.size())
        return true;
    for (const MergeRow& w : listed) {
        bool found = false;
        for (const MergeRow& p : party)
            found = found
                    || (Compare(p.Alias, w.Alias) == 0 && (!p.Title || !w.Title || Compare(*p.Title, *w.Title) == 0));
        if (!found)
            return true;
    }
    return false;
}

// The row whose user columns go to new aliases: pinned passive first, then
// the latest D_YEDEK7 (none counts as the earliest).
const MergeRow& PreferredRow(const std::vector<MergeRow>& party)
{
    const MergeRow* best = &party.front();
    auto rank = [](const MergeRow& r) { return Equal(r.CYedek1, "E") ? 0 : 1; };
    for (const MergeRow& p : party) {
        if (rank(p) != rank(*best))
            best = rank(p) < rank(*best) ? &p : best;
        else if (p.DYedek7 && (!best->DYedek7 || *p.DYedek7 > *best->DYedek7))
            best = &p;
    }
    return *best;
}

void BindText(sqlite3_stmt* st, int column, const Text& text)
{
    if (text)
        sqlite3_bind_text(st, column, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(st, column);
}

void Run(sqlite3* db, sqlite3_stmt* st, const char* what)
{
    if (sqlite3_step(st) != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    sqlite3_reset(st);
}

} // namespace

std::string MergeByHand(sqlite3* db)
{
    SortedSide list(db,
                    "SELECT IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF FROM TMPEFATCARI ORDER BY "
                    "IDENTIFIER, ALIAS",
                    false);
    SortedSide parties(db,
                       "SELECT IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF, C_YEDEK1, C_YEDEK2, D_YEDEK7 "
                       "FROM TBLEFATCARI ORDER BY IDENTIFIER, ALIAS",
                       true);
    const Statement remove = Prepare(db, "DELETE FROM TBLEFATCARI WHERE IDENTIFIER = ?1");
    const Statement insert = Prepare(db, "INSERT INTO TBLEFATCARI (IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, "
                                         "PROFILEID, AKTIF, C_YEDEK1, C_YEDEK2, D_YEDEK7) VALUES (?1, ?2, ?3, ?4, ?5, "
                                         "?6, ?7, ?8, ?9, ?10)");
    std::int64_t vanished = 0, replaced = 0, inserted = 0;
    std::vector<MergeRow> listed, party;
    std::string identifier;
    while (!list.AtEnd() || !parties.AtEnd()) {
        const int order = list.AtEnd()      ? 1
                          : parties.AtEnd() ? -1
                                            : Compare(list.Identifier(), parties.Identifier());
        identifier = order <= 0 ? list.Identifier() : parties.Identifier();
        listed.clear();
        party.clear();
        if (order <= 0)
            list.TakeGroup(identifier, listed);
        if (order >= 0)
            parties.TakeGroup(identifier, party);
        if (!party.empty() && !PartyChanged(listed, party))
            continue;
        if (!party.empty()) {
            sqlite3_bind_text(remove.get(), 1, identifier.data(), static_cast<int>(identifier.size()), SQLITE_STATIC);
            Run(db, remove.get(), "remove a party");
            (listed.empty() ? vanished : replaced) += static_cast<std::int64_t>(party.size());
        }
        if (listed.empty())
            continue;
        // The list's rows take the party's marks and, where any was set, the
        // user's own columns.
        bool profile = false, passive = false, userColumns = false;
        for (const MergeRow& p : party) {
            profile = profile || p.ProfileId == 1;
            passive = passive || Equal(p.Aktif, "H");
            userColumns = userColumns || p.CYedek1 || p.CYedek2 || p.DYedek7;
        }
        for (const MergeRow& w : listed) {
            const MergeRow* own = nullptr;
            if (userColumns) {
                for (const MergeRow& p : party)
                    own = !own && Compare(p.Alias, w.Alias) == 0 ? &p : own;
                if (!own)
                    own = &PreferredRow(party);
            }
            sqlite3_stmt* st = insert.get();
            sqlite3_bind_text(st, 1, w.Identifier.data(), static_cast<int>(w.Identifier.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 2, w.Alias.data(), static_cast<int>(w.Alias.size()), SQLITE_STATIC);
            BindText(st, 3, w.Title);
            BindText(st, 4, w.Type);
            BindText(st, 5, w.Date);
            sqlite3_bind_int(st, 6, profile ? 1 : w.ProfileId);
            BindText(st, 7, passive ? Text("H") : w.Aktif);
            BindText(st, 8, own ? own->CYedek1 : Text());
            BindText(st, 9, own ? own->CYedek2 : Text());
            BindText(st, 10, own ? own->DYedek7 : Text());
            Run(db, st, "insert a party row");
            ++inserted;
        }
    }
    return "vanished " + std::to_string(vanished) + ", replaced " + std::to_string(replaced) + ", inserted "
           + std::to_string(inserted);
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

void Bind(sqlite3_stmt* st, int column, const std::string& text)
{
    sqlite3_bind_text(st, column, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

} // namespace

FloorResult RunFloorUpdate(const std::string& databaseFile, const std::string& url, const std::string& workFolder,
                           const std::function<void(const char*, double)>& phase)
{
    Clock::time_point clock = Clock::now();
    const std::string listFile = workFolder + "/list.xml";
    HttpGetToFile(url, listFile);
    phase("download", MillisecondsSince(clock));

    const DatabaseHandle db = OpenDatabase(databaseFile, SQLITE_OPEN_READWRITE);
    RegisterTurkishCollation(db.get(), kFloorCollation);
    Exec(db.get(), "PRAGMA synchronous=NORMAL", "synchronous");
    // As the program: freed pages are not zeroed, whatever the build of SQLite.
    Exec(db.get(), "PRAGMA secure_delete=FAST", "secure delete");
    Exec(db.get(), kWorkTable, "work table");
    // Everything from here to the commit is one transaction: all of it or nothing.
    Exec(db.get(), "BEGIN IMMEDIATE", "begin");
    Exec(db.get(), "DELETE FROM TMPEFATCARI", "empty the work table");

    sqlite3_stmt* rawInsert = nullptr;
    if (sqlite3_prepare_v2(db.get(), "INSERT INTO TMPEFATCARI VALUES (?1, ?2, ?3, ?4, ?5, 0, 'E')", -1, &rawInsert,
                           nullptr)
        != SQLITE_OK)
        throw std::runtime_error(std::string("prepare the load: ") + sqlite3_errmsg(db.get()));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insert(rawInsert, &sqlite3_finalize);
    FloorResult result;
    result.Users = ReadUserList(listFile, [&](const FloorUser& u) {
        Bind(insert.get(), 1, u.Identifier);
        Bind(insert.get(), 2, u.Alias);
        Bind(insert.get(), 3, u.Title);
        Bind(insert.get(), 4, u.Type);
        Bind(insert.get(), 5, u.Date);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            throw std::runtime_error("load of user " + u.Identifier + " " + u.Alias + ": " + sqlite3_errmsg(db.get()));
        sqlite3_reset(insert.get());
    });
    insert.reset();
    phase("load", MillisecondsSince(clock));

    Exec(db.get(), kDedup, "dedup");
    result.Changes = "dedup " + std::to_string(sqlite3_changes(db.get()));
    phase("dedup", MillisecondsSince(clock));
    result.Changes += ", " + MergeByHand(db.get());
    phase("merge", MillisecondsSince(clock));
    Exec(db.get(), "COMMIT", "commit");
    phase("commit", MillisecondsSince(clock));
    ::unlink(listFile.c_str());
    return result;
}

} // namespace kvxbench
