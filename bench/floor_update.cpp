#include "floor_update.h"

#include "loopback_http.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expat.h>
#include <fcntl.h>
#include <memory>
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

// The rows of the parties about to be replaced with the user's own columns,
// keyed by identifier and alias, each party's preferred row ranked 1; text
// compares as in the party table.
const char* const kReplacedTable = "CREATE TEMP TABLE REPLACED (IDENTIFIER TEXT COLLATE TR_CI NOT NULL, ALIAS TEXT "
                                   "COLLATE TR_CI NOT NULL, C_YEDEK1 CHAR(1), C_YEDEK2 VARCHAR(50), D_YEDEK7 DATETIME, "
                                   "SIRA INTEGER, PRIMARY KEY (IDENTIFIER, ALIAS))";

} // namespace

const std::vector<FloorPhaseStep>& FloorMergeSteps()
{
    // Identifiers listed and in the party table whose (alias, title) pairs
    // differ between the two (a title missing on either side is no change):
    // all their party rows are replaced by the list's. Party rows are looked
    // up by the table's key only: SQLite's own index of the work table would
    // filter by bytes and miss aliases that differ in letter case alone.
    const std::string changed =
        "SELECT W.IDENTIFIER FROM TMPEFATCARI W LEFT JOIN TBLEFATCARI P ON P.IDENTIFIER = W.IDENTIFIER AND P.ALIAS = "
        "W.ALIAS AND (P.TITLE = W.TITLE OR P.TITLE IS NULL OR W.TITLE IS NULL) WHERE P.IDENTIFIER IS NULL UNION SELECT "
        "L.IDENTIFIER FROM (SELECT IDENTIFIER, COUNT(DISTINCT ALIAS) AS N FROM TMPEFATCARI GROUP BY IDENTIFIER) L WHERE "
        "L.N <> (SELECT COUNT(*) FROM TBLEFATCARI X WHERE X.IDENTIFIER = L.IDENTIFIER)";
    static const std::vector<FloorPhaseStep> steps = {
        {"dedup", "dedup",
         "DELETE FROM TMPEFATCARI WHERE rowid IN (SELECT rid FROM (SELECT rowid AS rid, ROW_NUMBER() OVER (PARTITION "
         "BY IDENTIFIER, ALIAS ORDER BY IDENTIFIER) AS n FROM TMPEFATCARI) WHERE n > 1)"},
        {"merge-profile", "profile",
         "UPDATE TMPEFATCARI SET PROFILEID = 1 WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM TBLEFATCARI WHERE "
         "PROFILEID = 1)"},
        {"merge-passive", "passive",
         "UPDATE TMPEFATCARI SET AKTIF = 'H' WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM TBLEFATCARI WHERE "
         "AKTIF = 'H')"},
        {"merge-vanished", "vanished",
         "DELETE FROM TBLEFATCARI WHERE IDENTIFIER NOT IN (SELECT DISTINCT IDENTIFIER FROM TMPEFATCARI)"},
        {"merge-changed", "noted",
         "INSERT INTO temp.REPLACED SELECT IDENTIFIER, ALIAS, C_YEDEK1, C_YEDEK2, D_YEDEK7, ROW_NUMBER() OVER "
         "(PARTITION BY IDENTIFIER ORDER BY CASE WHEN C_YEDEK1 = 'E' THEN 0 ELSE 1 END, D_YEDEK7 DESC) FROM "
         "TBLEFATCARI WHERE IDENTIFIER IN ("
             + changed + ")"},
        {"merge-changed", "replaced", "DELETE FROM TBLEFATCARI WHERE IDENTIFIER IN (SELECT IDENTIFIER FROM temp.REPLACED)"},
        {"merge-insert", "insert",
         "INSERT INTO TBLEFATCARI (IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF) SELECT IDENTIFIER, "
         "ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF FROM TMPEFATCARI WHERE IDENTIFIER NOT IN (SELECT IDENTIFIER "
         "FROM TBLEFATCARI)"},
        // A row whose alias is listed again takes its own values back, every
        // other row of a replaced party those of its preferred row (pinned
        // passive first, then the latest D_YEDEK7); parties with none of the
        // columns set are left alone.
        {"merge-insert", "restored",
         "UPDATE TBLEFATCARI SET (C_YEDEK1, C_YEDEK2, D_YEDEK7) = (SELECT K.C_YEDEK1, K.C_YEDEK2, K.D_YEDEK7 FROM "
         "temp.REPLACED K WHERE K.IDENTIFIER = TBLEFATCARI.IDENTIFIER AND (K.ALIAS = TBLEFATCARI.ALIAS OR (K.SIRA = 1 "
         "AND NOT EXISTS (SELECT 1 FROM temp.REPLACED O WHERE O.IDENTIFIER = TBLEFATCARI.IDENTIFIER AND O.ALIAS = "
         "TBLEFATCARI.ALIAS)))) WHERE EXISTS (SELECT 1 FROM temp.REPLACED U WHERE U.IDENTIFIER = "
         "TBLEFATCARI.IDENTIFIER AND (U.C_YEDEK1 IS NOT NULL OR U.C_YEDEK2 IS NOT NULL OR U.D_YEDEK7 IS NOT NULL))"},
    };
    return steps;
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
    Exec(db.get(), kWorkTable, "work table");
    Exec(db.get(), kReplacedTable, "replaced parties");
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

    const std::vector<FloorPhaseStep>& steps = FloorMergeSteps();
    for (std::size_t s = 0; s < steps.size(); ++s) {
        Exec(db.get(), steps[s].Sql.c_str(), steps[s].Label.c_str());
        result.Changes += (s ? ", " : "") + steps[s].Label + " " + std::to_string(sqlite3_changes(db.get()));
        if (s + 1 == steps.size() || steps[s + 1].Phase != steps[s].Phase)
            phase(steps[s].Phase.c_str(), MillisecondsSince(clock));
    }
    Exec(db.get(), "COMMIT", "commit");
    phase("commit", MillisecondsSince(clock));
    ::unlink(listFile.c_str());
    return result;
}

} // namespace kvxbench
