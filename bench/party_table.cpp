/*
 * Loads the generated parties into a table and reduces a finished table to a row count and a
 * 64-bit hash. Both halves handle the same ten columns in the same order, and NULL stays distinct
 * from empty text in each. Results passed to Check become exceptions on failure, and the
 * unique_ptr holding a statement finalizes it then too.
 */
#include "party_table.h"

#include "floor_update.h"
#include "user_list_generator.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

namespace kvxbench {

namespace {

void Check(sqlite3* db, int rc, const std::string& what)
{
    // DONE and ROW are normal results of sqlite3_step, so one test serves prepare, exec and step.
    // Call it right after the call it checks: sqlite3_errmsg describes the connection's latest
    // one.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

void BindOptional(sqlite3_stmt* st, int column, const std::optional<std::string>& value)
{
    if (value)
        sqlite3_bind_text(st, column, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(st, column);
}

int CompareBytes(void*, int na, const void* a, int nb, const void* b)
{
    // The shared length decides first, then the longer value sorts last: "AB" against "ABC" gives
    // 0 from memcmp, then 2 - 3 = -1.
    const int c = std::memcmp(a, b, static_cast<std::size_t>(na < nb ? na : nb));
    return c != 0 ? c : na - nb;
}

} // namespace

void FillParties(sqlite3* db, const std::string& table, const UserListGenerator& list,
                 const PartyTableOptions& options)
{
    const std::string sql = "INSERT INTO " + table
                            + " (IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF, C_YEDEK1, C_YEDEK2, "
                              "D_YEDEK7) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
    sqlite3_stmt* raw = nullptr;
    Check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr), "prepare the party insert");
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, &sqlite3_finalize);
    Check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
    list.ForEachParty([&](const PartyRow& p) {
        const std::string* texts[] = {&p.Identifier, &p.Alias, &p.Title, &p.Type, &p.Date};
        for (int c = 0; c < 5; ++c)
            sqlite3_bind_text(st.get(), c + 1, texts[c]->data(), static_cast<int>(texts[c]->size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st.get(), 6, p.ProfileId);
        sqlite3_bind_text(st.get(), 7, &p.Aktif, 1, SQLITE_TRANSIENT);
        BindOptional(st.get(), 8, p.CYedek1);
        BindOptional(st.get(), 9, p.CYedek2);
        BindOptional(st.get(), 10, p.DYedek7);
        Check(db, sqlite3_step(st.get()), "party " + p.Identifier + " " + p.Alias);
        // A stepped statement refuses new bindings until it is reset. Reset keeps the old values,
        // but the ten binds above replace them for the next party.
        sqlite3_reset(st.get());
    }, options);
    Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit the parties");
}

std::string TableDigest::HashText() const
{
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(Hash));
    return text;
}

TableDigest DigestPartyTable(const std::string& databaseFile)
{
    const DatabaseHandle db = OpenDatabase(databaseFile, SQLITE_OPEN_READONLY);
    // The collations the two schemas name; the ordering below does not use them.
    RegisterTurkishCollation(db.get(), kFloorCollation);
    RegisterTurkishCollation(db.get(), "TURKISH_CI_AS");
    sqlite3_create_collation_v2(db.get(), "KVX_DATETIME", SQLITE_UTF8, nullptr, &CompareBytes, nullptr);

    sqlite3_stmt* rawSt = nullptr;
    Check(db.get(),
          sqlite3_prepare_v2(db.get(),
                             "SELECT IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF, C_YEDEK1, C_YEDEK2, "
                             "D_YEDEK7 FROM TBLEFATCARI ORDER BY IDENTIFIER COLLATE BINARY, ALIAS COLLATE BINARY",
                             -1, &rawSt, nullptr),
          "read the party table of " + databaseFile);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(rawSt, &sqlite3_finalize);
    TableDigest digest;
    std::uint64_t h = 0xcbf29ce484222325ull;   // FNV-1a
    auto mix = [&h](const unsigned char* p, int n) {
        for (int i = 0; i < n; ++i)
            h = (h ^ p[i]) * 0x100000001b3ull;
    };
    int step;
    while ((step = sqlite3_step(st.get())) == SQLITE_ROW) {
        ++digest.Rows;
        for (int c = 0; c < 10; ++c) {
            // Read before sqlite3_column_text, which may convert the value and leave its type
            // undefined.
            const unsigned char type = static_cast<unsigned char>(sqlite3_column_type(st.get(), c));
            mix(&type, 1);
            const unsigned char* text = sqlite3_column_text(st.get(), c);
            // NULL gives a null pointer and adds no bytes; its type byte alone sets it apart from
            // ''.
            mix(text, text ? sqlite3_column_bytes(st.get(), c) : 0);
            // Ends each value, so "AB" then "C" feeds other bytes than "A" then "BC".
            const unsigned char separator = 0x1F;
            mix(&separator, 1);
        }
    }
    // The loop also stops on an error; without this check a half-read table would yield a digest
    // like a whole one.
    Check(db.get(), step, "read the party table of " + databaseFile);
    digest.Hash = h;
    return digest;
}

} // namespace kvxbench
