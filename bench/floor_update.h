#pragma once
// The floor of the unattended update: the least work any implementation must
// do to leave the same party table, written directly on libexpat and the
// SQLite C API with nothing of the program's code. The list is downloaded to a
// file, parsed by one streaming pass and sorted once into identifier and
// alias order (in runs of a few MB, as any program that must not hold the
// whole list does), loaded in that order with one prepared INSERT into a work
// table that has the program's index on that key, repeated users left out as
// the sorted runs are merged, and merged by hand (MergeByHand) reading through
// that index, all in one transaction that
// commits as durably as the program's (the log synced before COMMIT
// returns). Its database holds the party table with the program's column
// semantics: text compares with a Turkish case-insensitive collation, VARCHAR
// lengths are checked; dates arrive in their canonical text form.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace kvxbench {

// Compares two UTF-8 texts as a case-insensitive Turkish comparison does:
// I/ı and İ/i are the two case pairs of I, other Latin letters (Turkish ones
// included) fold to lower case, accents count, trailing blanks do not. Other
// characters compare by code point.
int CompareTurkishCaseless(const unsigned char* a, int na, const unsigned char* b, int nb);
// Registers that comparison as the collation `name` on db.
void RegisterTurkishCollation(sqlite3* db, const char* name);

using DatabaseHandle = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;
// sqlite3_open_v2 with its SQLITE_OPEN_* flags; raises std::runtime_error.
DatabaseHandle OpenDatabase(const std::string& file, int flags);

// A new database file for a floor, stored and committed as the program
// stores and commits its own: pages of 16 KB, write-ahead log, the log synced
// before COMMIT returns, no mutex (one thread uses it). Raises
// std::runtime_error.
DatabaseHandle OpenFloorDatabase(const std::string& file);

// Name of the floor's collation in its own database.
inline constexpr const char* kFloorCollation = "TR_CI";

// Creates the party table (and its index) in an empty floor database and puts
// the file in WAL mode, as the program's files are. Raises std::runtime_error.
void CreateFloorSchema(sqlite3* db);

// One user of the list as the update stores it: identifier, alias and title
// cut (155, 200, 200 characters) and trimmed, the type as it is, the register
// date as the database's date text.
struct FloorUser {
    std::string Identifier, Alias, Title, Type, Date;
};

// Streams the list file through expat and calls visit for every User element
// of the UserList document. Raises std::runtime_error naming the reason (not
// well-formed, a document type declaration, another root, a user without one
// of its five elements or with a register time that is not a date).
std::int64_t ReadUserList(const std::string& file, const std::function<void(const FloorUser&)>& visit);

// The list's users in identifier and alias order under the floor's collation,
// users of equal keys in the order they came. Users are kept in runs of
// runBytes, each sorted when full and written to an unnamed file in folder;
// the runs are merged as the users are taken. Raises std::runtime_error.
class UserSorter {
public:
    UserSorter(const std::string& folder, std::size_t runBytes);
    ~UserSorter();
    UserSorter(const UserSorter&) = delete;
    UserSorter& operator=(const UserSorter&) = delete;

    void Add(const FloorUser& user);
    // Every user added, in key order: take(identifier, alias, title, type, date).
    void Take(const std::function<void(const std::string_view (&values)[5])>& take);

private:
    struct Entry;
    class RunReader;
    void SortRun();
    void WriteRun();

    std::string FFolder;
    std::size_t FRunBytes;
    std::string FRun;             // the run's records
    std::vector<Entry> FEntries;  // where each record begins, with its key's prefix
    int FFile = -1;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> FRuns;   // each run's bytes in the file
};

// The merge as the least any program must do: the work table and the party
// table read side by side in identifier and alias order under the Turkish
// collation, and only the parties that changed written (a vanished party
// removed, a changed one replaced by the list's rows with the party's marks
// and the user's own columns, a new one inserted); the changes counted as
// "vanished N, replaced N, inserted N". With newPartiesByStatement the new
// parties are not written by the merge but after it, by one INSERT ... SELECT
// of the listed rows whose identifier the party table lacks (the count then
// says so). Runs inside the caller's transaction on the floor's schema over a
// work table without repeated keys. Raises std::runtime_error.
std::string MergeByHand(sqlite3* db, bool newPartiesByStatement = false);

struct FloorResult {
    std::int64_t Users = 0;
    // rows changed, "dedup 12 (in the sort's merge), vanished 3, replaced 5, inserted 9", the insert's count
    // followed by " (new parties by one INSERT ... SELECT)" where the new parties went in so
    std::string Changes;
};

// The whole update on the database file: downloads url into workFolder,
// loads (the sort's runs go to workFolder too; repeated users are left out
// as they come sorted), merges and commits; phase(name, milliseconds) is called as each phase ends. Raises
// std::runtime_error; a failure leaves the database as it was.
FloorResult RunFloorUpdate(const std::string& databaseFile, const std::string& url, const std::string& workFolder,
                           const std::function<void(const char*, double)>& phase);

} // namespace kvxbench
