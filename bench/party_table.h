#pragma once
// The party table before and after a run, on the SQLite C API: filling it
// with the earlier day's parties, and a digest of its rows that tells whether
// two runs left the same table.
#include <cstdint>
#include <string>

struct sqlite3;

namespace kvxbench {

class UserListGenerator;
struct PartyTableOptions;

// Inserts the earlier day's parties into `table` (e.g. "TBLEFATCARI" or
// "KOVARA.TBLEFATCARI") in one transaction. Raises std::runtime_error.
void FillParties(sqlite3* db, const std::string& table, const UserListGenerator& list,
                 const PartyTableOptions& options);

struct TableDigest {
    std::int64_t Rows = 0;
    std::uint64_t Hash = 0;   // of every column of every row, in identifier and alias order
    std::string HashText() const;
    bool operator==(const TableDigest&) const = default;
};

// Reads the party table TBLEFATCARI of a database file (the floor's, or the
// program's common database KOVARA.sqlite). Rows are ordered by the bytes of
// identifier and alias, so the digest does not depend on a collation, and
// each value counts with its storage class: 1 and '1' differ, as do NULL and ''.
TableDigest DigestPartyTable(const std::string& databaseFile);

} // namespace kvxbench
