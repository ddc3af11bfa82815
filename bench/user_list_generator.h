#pragma once
// Generates a registered-user list of N users in the published shape, and the
// party table of an earlier day that the list is merged into.
//
// Identifiers are 10-digit tax numbers and 11-digit national identifiers. Most
// have one alias, a good share two and a few three to five (about 60/30/10);
// a few entries are repeated. Titles are Turkish, some with '&'.
//
// The earlier party table differs by a few percent of identifiers: parties
// that have since vanished, parties that are new today, a changed alias, a
// changed title, an alias that was closed, and aliases stored in Turkish upper
// case (equal to today's under a Turkish case-insensitive comparison, so they
// must not count as changed). It also carries profile and passive marks and
// the user's own columns on some parties.
//
// The list gives identifiers in random order (the published list's order is
// not known, so nothing may count on one) or in rising order; each
// identifier's aliases stay together. The same N always gives the same list
// and the same party table, and both orders the same users.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kvxbench {

struct ListUser {
    std::string Identifier, Alias, Title, Type;
    std::string RegisterDate;   // yyyy-mm-dd
};

struct PartyRow {
    std::string Identifier, Alias, Title, Type;
    std::string Date;   // the database's date text, yyyy-mm-dd 00:00:00.000
    int ProfileId = 0;
    char Aktif = 'E';
    std::optional<std::string> CYedek1, CYedek2, DYedek7;
};

// Variants of the earlier party table.
struct PartyTableOptions {
    // Only every hundredth identifier's parties: nearly the whole list is new.
    bool Small = false;
    // Every party row carries all three of the user's own columns.
    bool UserColumnsEverywhere = false;
};

struct ListShape {
    std::int64_t Users = 0;         // User elements, repeats included
    std::int64_t Identifiers = 0;   // distinct identifiers on the list
    std::int64_t Repeats = 0;       // users that repeat the one before
    std::int64_t AliasCounts[6] = {};   // identifiers with 1..5 aliases (index = count)
};

enum class ListOrder { Random, Rising };

class UserListGenerator {
public:
    explicit UserListGenerator(std::int64_t users, ListOrder order = ListOrder::Random);

    // Today's users in document order, repeats included.
    void ForEachUser(const std::function<void(const ListUser&)>& visit) const;
    // The party table of the earlier day, one row per identifier and alias.
    void ForEachParty(const std::function<void(const PartyRow&)>& visit, PartyTableOptions options = {}) const;
    // Writes today's list as an XML document; raises std::runtime_error when
    // the file cannot be written.
    void WriteDocument(const std::string& path) const;

    const ListShape& Shape() const { return FShape; }

private:
    template <typename Visit>
    void Walk(Visit&& visit) const;

    std::int64_t FUsers;
    ListOrder FOrder;
    std::int64_t FGroups = 0;   // identifier groups that today's list reaches into
    // How far the list reaches into its last group: the entries it lists
    // of it, repeats included.
    std::int64_t FLastGroupEntries = 0;
    ListShape FShape;
};

} // namespace kvxbench
