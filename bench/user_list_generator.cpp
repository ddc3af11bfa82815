#include "user_list_generator.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace kvxbench {

namespace {

const char* const kFirst[] = {"Anadolu", "Boğaziçi", "Çukurova", "Doğu", "Ege", "Fırat", "Gökçe", "Hisar",
                              "Ilgaz", "İstanbul", "Karadeniz", "Marmara", "Ödemiş", "Şahin", "Uğur", "Yıldız"};
const char* const kSecond[] = {"Gıda", "Tekstil", "Lojistik", "İnşaat", "Otomotiv", "Elektrik", "Kimya", "Yazılım"};
const char* const kKind[] = {"Sanayi ve Ticaret A.Ş.", "Ticaret Ltd. Şti.", "Dış Ticaret A.Ş.", "Pazarlama Ltd. Şti."};

std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// How an identifier's parties of the earlier day differ from today's list.
enum class TChange { None, New, Vanished, AliasChanged, TitleChanged, AliasClosed, UpperCase };

struct Group {
    std::uint64_t Hash;
    std::int64_t Index;
    int Aliases;
    TChange Change;
    bool Person;
};

Group GroupAt(std::int64_t g)
{
    Group group;
    group.Index = g;
    group.Hash = Mix(static_cast<std::uint64_t>(g));
    const std::uint64_t h = group.Hash;
    group.Person = h % 5 == 0;
    const int share = static_cast<int>((h >> 8) % 100);
    group.Aliases = share < 60 ? 1 : share < 90 ? 2 : 3 + static_cast<int>((h >> 16) % 3);
    const int perMille = static_cast<int>((h >> 24) % 1000);
    group.Change = perMille < 25    ? TChange::New
                   : perMille < 45  ? TChange::Vanished
                   : perMille < 65  ? TChange::AliasChanged
                   : perMille < 85  ? TChange::TitleChanged
                   : perMille < 95  ? TChange::AliasClosed
                   : perMille < 100 ? TChange::UpperCase
                                    : TChange::None;
    return group;
}

// About one entry in 300 is listed twice in a row.
bool Repeated(const Group& group, int alias)
{
    return Mix(static_cast<std::uint64_t>(group.Index) * 8 + static_cast<std::uint64_t>(alias) + 0x5EED) % 300 == 0;
}

std::string IdentifierOf(const Group& group)
{
    // Seven numbers per group keep identifiers distinct; persons have 11 digits.
    const std::uint64_t n = static_cast<std::uint64_t>(group.Index) * 7 + (group.Hash >> 3) % 7;
    return std::to_string((group.Person ? 10000000000ull : 1000000000ull) + n);
}

std::string AliasOf(const std::string& identifier, int alias)
{
    const std::string domain = "@firma" + identifier + ".com.tr";
    return alias == 0 ? "urn:mail:defaultpk" + domain : "urn:mail:birim" + std::to_string(alias) + "pk" + domain;
}

std::string TitleOf(const Group& group, bool earlier)
{
    const std::uint64_t h = group.Hash;
    const std::string first = kFirst[h % 16];
    if (group.Person)
        return first + (earlier ? " Ticaret" : "") + " Şahıs Firması";
    const std::string second = kSecond[(h >> 20) % 8];
    const std::string kind = kKind[((h >> 28) + (earlier ? 1 : 0)) % 4];
    if ((h >> 44) % 10 == 0)
        return first + " & " + second + " " + kind;
    return first + " " + second + " " + kind;
}

std::string RegisterDateOf(const Group& group)
{
    const std::uint64_t h = group.Hash >> 32;
    char text[16];
    std::snprintf(text, sizeof text, "20%02d-%02d-%02d", static_cast<int>(14 + h % 12),
                  static_cast<int>(1 + (h >> 4) % 12), static_cast<int>(1 + (h >> 8) % 28));
    return text;
}

// Turkish upper case of an ASCII text: i becomes İ (dotted capital I).
std::string TurkishUpperAscii(const std::string& s)
{
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        if (c == 'i')
            out += "\xC4\xB0";
        else
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    return out;
}

ListUser UserOf(const Group& group, int alias)
{
    ListUser u;
    u.Identifier = IdentifierOf(group);
    u.Alias = AliasOf(u.Identifier, alias);
    u.Title = TitleOf(group, false);
    u.Type = (group.Hash >> 50) % 50 == 0 ? "Kamu" : "Özel";
    u.RegisterDate = RegisterDateOf(group);
    return u;
}

// Calls visit(group, alias, repeat) for each entry of one group, repeats
// included, at most `limit` entries; returns how many it visited.
template <typename Visit>
std::int64_t WalkGroup(const Group& group, std::int64_t limit, Visit&& visit)
{
    std::int64_t written = 0;
    for (int a = 0; a < group.Aliases && written < limit; ++a) {
        visit(group, a, false);
        ++written;
        if (written < limit && Repeated(group, a)) {
            visit(group, a, true);
            ++written;
        }
    }
    return written;
}

// A permutation of 0..n-1 without a table: a four-round Feistel network on
// the smallest power of four not below n, walked in cycles until the value
// falls inside.
class Shuffle {
public:
    explicit Shuffle(std::int64_t n) : FN(static_cast<std::uint64_t>(n))
    {
        while ((std::uint64_t{1} << (2 * FHalfBits)) < FN)
            ++FHalfBits;
    }
    std::int64_t operator()(std::int64_t i) const
    {
        std::uint64_t x = static_cast<std::uint64_t>(i);
        do
            x = Round(x);
        while (x >= FN);
        return static_cast<std::int64_t>(x);
    }

private:
    std::uint64_t Round(std::uint64_t x) const
    {
        const std::uint64_t mask = (std::uint64_t{1} << FHalfBits) - 1;
        std::uint64_t left = x >> FHalfBits, right = x & mask;
        for (std::uint64_t r = 0; r < 4; ++r) {
            const std::uint64_t next = left ^ (Mix(right * 4 + r + 0xA11CE) & mask);
            left = right;
            right = next;
        }
        return (left << FHalfBits) | right;
    }

    std::uint64_t FN;
    int FHalfBits = 1;
};

void AppendEscaped(std::string& out, const std::string& s)
{
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
}

} // namespace

template <typename Visit>
void UserListGenerator::Walk(Visit&& visit) const
{
    const Shuffle shuffle(FGroups);
    for (std::int64_t i = 0; i < FGroups; ++i) {
        const std::int64_t g = FOrder == ListOrder::Random ? shuffle(i) : i;
        const Group group = GroupAt(g);
        if (group.Change != TChange::Vanished)
            WalkGroup(group, g + 1 == FGroups ? FLastGroupEntries : group.Aliases * 2, visit);
    }
}

UserListGenerator::UserListGenerator(std::int64_t users, ListOrder order) : FUsers(users), FOrder(order)
{
    // The users are those of the rising walk; its last group may be cut.
    for (std::int64_t written = 0; written < users; ++FGroups) {
        const Group group = GroupAt(FGroups);
        if (group.Change != TChange::Vanished) {
            FLastGroupEntries = WalkGroup(group, users - written, [](const Group&, int, bool) {});
            written += FLastGroupEntries;
        }
    }
    std::int64_t lastGroup = -1;
    int aliasesOfLast = 0;
    Walk([&](const Group& group, int, bool repeat) {
        ++FShape.Users;
        if (repeat) {
            ++FShape.Repeats;
            return;
        }
        if (group.Index != lastGroup) {
            if (lastGroup >= 0)
                ++FShape.AliasCounts[aliasesOfLast];
            ++FShape.Identifiers;
            lastGroup = group.Index;
            aliasesOfLast = 0;
        }
        ++aliasesOfLast;
    });
    if (lastGroup >= 0)
        ++FShape.AliasCounts[aliasesOfLast];
}

void UserListGenerator::ForEachUser(const std::function<void(const ListUser&)>& visit) const
{
    Walk([&](const Group& group, int alias, bool) { visit(UserOf(group, alias)); });
}

void UserListGenerator::ForEachParty(const std::function<void(const PartyRow&)>& visit, PartyTableOptions options) const
{
    for (std::int64_t g = 0; g < FGroups; ++g) {
        const Group group = GroupAt(g);
        if (group.Change == TChange::New || (options.Small && g % 100 != 0))
            continue;
        const std::uint64_t h = group.Hash;
        PartyRow row;
        row.Identifier = IdentifierOf(group);
        row.Title = TitleOf(group, group.Change == TChange::TitleChanged);
        row.Type = (h >> 50) % 50 == 0 ? "Kamu" : "Özel";
        row.Date = RegisterDateOf(group) + " 00:00:00.000";
        row.ProfileId = (h >> 34) % 20 == 0 ? 1 : 0;
        row.Aktif = (h >> 40) % 30 == 0 ? 'H' : 'E';
        if (row.Aktif == 'H' && (h >> 46) % 2 == 0)
            row.CYedek1 = "E";   // pinned passive by the user
        if ((h >> 47) % 50 == 0)
            row.CYedek2 = "Bayi " + std::to_string(g % 97);
        if ((h >> 53) % 100 == 0)
            row.DYedek7 = "2023-06-" + std::to_string(10 + g % 19) + " 00:00:00.000";
        if (options.UserColumnsEverywhere) {
            if (!row.CYedek1)
                row.CYedek1 = "H";
            if (!row.CYedek2)
                row.CYedek2 = "Bölge " + std::to_string(g % 13);
            if (!row.DYedek7)
                row.DYedek7 = "2022-0" + std::to_string(1 + g % 9) + "-15 00:00:00.000";
        }
        const int aliases = group.Aliases + (group.Change == TChange::AliasClosed ? 1 : 0);
        for (int a = 0; a < aliases; ++a) {
            if (group.Change == TChange::AliasClosed && a == aliases - 1)
                row.Alias = "urn:mail:kapalipk@firma" + row.Identifier + ".com.tr";
            else if (group.Change == TChange::AliasChanged && a == 0)
                row.Alias = "urn:mail:eskipk@firma" + row.Identifier + ".com.tr";
            else if (group.Change == TChange::UpperCase)
                row.Alias = TurkishUpperAscii(AliasOf(row.Identifier, a));
            else
                row.Alias = AliasOf(row.Identifier, a);
            visit(row);
        }
    }
}

void UserListGenerator::WriteDocument(const std::string& path) const
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        throw std::runtime_error("cannot create " + path);
    std::string out;
    out.reserve(1 << 20);
    auto flush = [&] {
        if (std::fwrite(out.data(), 1, out.size(), file.get()) != out.size())
            throw std::runtime_error("cannot write " + path);
        out.clear();
    };
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<UserList xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    Walk([&](const Group& group, int alias, bool) {
        const ListUser u = UserOf(group, alias);
        out += "  <User>\n    <Identifier>";
        out += u.Identifier;
        out += "</Identifier>\n    <Alias>";
        AppendEscaped(out, u.Alias);
        out += "</Alias>\n    <Title>";
        AppendEscaped(out, u.Title);
        out += "</Title>\n    <Type>";
        out += u.Type;
        out += "</Type>\n    <FirstCreationTime>";
        out += u.RegisterDate;
        out += "T09:30:00</FirstCreationTime>\n    <RegisterTime>";
        out += u.RegisterDate;
        out += "T09:30:00</RegisterTime>\n  </User>\n";
        if (out.size() > (1 << 20) - 4096)
            flush();
    });
    out += "</UserList>\n";
    flush();
    if (std::fflush(file.get()) != 0)
        throw std::runtime_error("cannot write " + path);
}

} // namespace kvxbench
