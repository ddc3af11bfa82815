#include "platform/sqlengine/values/collation.h"

#include <sqlite3.h>

#include <QChar>
#include <QList>
#include <QStringView>

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <cstring>
#include <vector>

namespace kvx::standin {

namespace {

constexpr TCollationFamily kTr = TCollationFamily::Turkish;
constexpr TCollationFamily kLat = TCollationFamily::Latin1;

// Index 0 is the databases' own; the SQLite names of the first two are those
// older database files hold.
constexpr TCollation kCollations[] = {
    {"Turkish_CI_AS", "TURKISH_CI_AS", kTr, false, true, false},
    {"Turkish_BIN2", "KVX_BIN", kTr, true, true, true},
    {"Turkish_CS_AS", "TURKISH_CS_AS", kTr, true, true, false},
    {"Turkish_CI_AI", "TURKISH_CI_AI", kTr, false, false, false},
    {"Turkish_CS_AI", "TURKISH_CS_AI", kTr, true, false, false},
    {"Turkish_BIN", "TURKISH_BIN", kTr, true, true, true},
    {"Latin1_General_CI_AS", "LATIN1_GENERAL_CI_AS", kLat, false, true, false},
    {"Latin1_General_CS_AS", "LATIN1_GENERAL_CS_AS", kLat, true, true, false},
    {"Latin1_General_CI_AI", "LATIN1_GENERAL_CI_AI", kLat, false, false, false},
    {"Latin1_General_CS_AI", "LATIN1_GENERAL_CS_AI", kLat, true, false, false},
    {"Latin1_General_BIN", "LATIN1_GENERAL_BIN", kLat, true, true, true},
    {"Latin1_General_BIN2", "LATIN1_GENERAL_BIN2", kLat, true, true, true},
    {"SQL_Latin1_General_CP1_CI_AS", "SQL_LATIN1_GENERAL_CP1_CI_AS", kLat, false, true, false},
    {"SQL_Latin1_General_CP1_CS_AS", "SQL_LATIN1_GENERAL_CP1_CS_AS", kLat, true, true, false},
    {"SQL_Latin1_General_CP1_CI_AI", "SQL_LATIN1_GENERAL_CP1_CI_AI", kLat, false, false, false},
};
constexpr int kCollationCount = static_cast<int>(std::size(kCollations));

// The Windows collation families SQL Server knows (fn_helpcollations); a
// name of one of them with valid flags is a collation this database does not
// build, not an invalid one.
constexpr const char* kKnownFamilies[] = {
    "Albanian", "Arabic", "Assamese", "Azeri_Cyrillic", "Azeri_Latin", "Bashkir", "Bengali", "Bosnian_Cyrillic",
    "Bosnian_Latin", "Breton", "Chinese_Hong_Kong_Stroke", "Chinese_PRC", "Chinese_PRC_Stroke",
    "Chinese_Simplified_Pinyin", "Chinese_Simplified_Stroke_Order", "Chinese_Taiwan_Bopomofo", "Chinese_Taiwan_Stroke",
    "Chinese_Traditional_Bopomofo", "Chinese_Traditional_Pinyin", "Chinese_Traditional_Stroke_Count",
    "Chinese_Traditional_Stroke_Order", "Corsican", "Croatian", "Cyrillic_General", "Czech", "Danish_Greenlandic",
    "Danish_Norwegian", "Dari", "Divehi", "Estonian", "Finnish_Swedish", "French", "Frisian", "Georgian_Modern_Sort",
    "German_PhoneBook", "Greek", "Hebrew", "Hindi", "Hungarian", "Hungarian_Technical", "Icelandic", "Indic_General",
    "Japanese", "Japanese_Bushu_Kakusu", "Japanese_Unicode", "Japanese_XJIS", "Kazakh", "Khmer", "Korean",
    "Korean_Wansung", "Lao", "Latin1_General", "Latvian", "Lithuanian", "Macedonian_FYROM", "Maltese", "Maori",
    "Mapudungan", "Modern_Spanish", "Mohawk", "Nepali", "Norwegian", "Pashto", "Persian", "Polish", "Romanian",
    "Romansh", "Sami_Norway", "Sami_Sweden_Finland", "Serbian_Cyrillic", "Serbian_Latin", "Slovak", "Slovenian",
    "Syriac", "Tamazight", "Tatar", "Thai", "Tibetan", "Traditional_Spanish", "Turkish", "Turkmen", "Uighur",
    "Ukrainian", "Upper_Sorbian", "Urdu", "Uzbek_Latin", "Vietnamese", "Welsh", "Yakut"};

// The SQL Server collations' families ("SQL_<family>_<code page>_...").
constexpr const char* kKnownSqlFamilies[] = {
    "1xCompat", "AltDiction", "AltDiction2", "Croatian", "Czech", "Danish_Pref", "EBCDIC037", "EBCDIC273",
    "EBCDIC277", "EBCDIC278", "EBCDIC280", "EBCDIC284", "EBCDIC285", "EBCDIC297", "EBCDIC0037", "Estonian",
    "Hungarian", "Icelandic_Pref", "Latin1_General", "Latvian", "Lithuanian", "MixDiction", "Polish", "Romanian",
    "Scandinavian", "Scandinavian_Pref", "Slovak", "Slovenian", "SwedishPhone_Pref", "SwedishStd_Pref", "Ukrainian"};

bool FlagsValid(QStringView flags, bool allowExtras)
{
    if (flags == u"BIN" || flags == u"BIN2")
        return true;
    const QList<QStringView> parts = flags.split(u'_');
    if (parts.size() < 2 || (parts[0] != u"CI" && parts[0] != u"CS") || (parts[1] != u"AI" && parts[1] != u"AS"))
        return false;
    static const char16_t* const extras[] = {u"KS", u"WS", u"SC", u"UTF8", u"VSS"};
    size_t next = 0;
    for (qsizetype i = 2; i < parts.size(); ++i) {
        if (!allowExtras)
            return false;
        while (next < std::size(extras) && parts[i] != QStringView(extras[next]))
            ++next;
        if (next++ == std::size(extras))
            return false;
    }
    return true;
}

// "<family>[_<version>]_<flags>" of a known family, or a SQL collation.
bool KnownName(const QString& name)
{
    const QString upper = name.toUpper();
    if (upper.startsWith(QLatin1String("SQL_"))) {
        for (const char* family : kKnownSqlFamilies) {
            const QString prefix = QStringLiteral("SQL_") + QString::fromLatin1(family).toUpper() + u'_';
            if (!upper.startsWith(prefix))
                continue;
            // <code page>_<flags>, the code page as CP<n> or Pref_CP<n>.
            QStringView rest = QStringView(upper).mid(prefix.size());
            if (rest.startsWith(u"PREF_"))
                rest = rest.mid(5);
            if (family[0] != 'E' && !rest.startsWith(u"CP"))
                continue;
            const qsizetype flags = rest.indexOf(u'_');
            if (flags > 0 && FlagsValid(rest.mid(flags + 1), false))
                return true;
        }
        return false;
    }
    for (const char* family : kKnownFamilies) {
        const QString prefix = QString::fromLatin1(family).toUpper() + u'_';
        if (!upper.startsWith(prefix))
            continue;
        QStringView rest = QStringView(upper).mid(prefix.size());
        for (const char16_t* version : {u"90_", u"100_", u"140_"})
            if (rest.startsWith(QStringView(version))) {
                rest = rest.mid(QStringView(version).size());
                break;
            }
        if (FlagsValid(rest, true))
            return true;
    }
    return false;
}

// --- weights

constexpr std::uint16_t kPunctuationBase = 0x0010;   // blanks, punctuation, symbols below kTableSize
constexpr std::uint16_t kDigitBase = 0x0200;
constexpr std::uint16_t kLetterBase = 0x0300;
constexpr std::uint16_t kOtherBase = 0x1000;         // everything else, by code point of the lower case
constexpr char32_t kLatinEnd = 0x250;                // Latin-1 and Latin Extended-A/B

constexpr char16_t kTurkishAlphabet[] = u"abcçdefgğhıijklmnoöpqrsştuüvwxyz";
constexpr char16_t kLatinAlphabet[] = u"abcdefghijklmnopqrstuvwxyz";

// Accents in the order they sort after the bare letter; other combining marks follow.
std::uint8_t AccentOfMark(char16_t mark)
{
    static constexpr char16_t order[] = {0x301, 0x300, 0x302, 0x303, 0x308, 0x30A, 0x327,
                                         0x30C, 0x306, 0x304, 0x328, 0x307, 0x30B};
    for (size_t i = 0; i < std::size(order); ++i)
        if (order[i] == mark)
            return static_cast<std::uint8_t>(i + 1);
    return static_cast<std::uint8_t>(0x20 + (mark & 0x7F));
}
constexpr std::uint8_t kStroke = 0x10;
constexpr std::uint8_t kDotless = 0x11;

// Letters without a canonical decomposition that are a base letter with a stroke.
char16_t StrokeBase(char16_t c)
{
    switch (c) {
    case u'ø': return u'o';
    case u'đ': return u'd';
    case u'ł': return u'l';
    case u'ħ': return u'h';
    case u'ŧ': return u't';
    case u'ƀ': return u'b';
    case u'ɨ': return u'i';
    default: return 0;
    }
}

TCharWeight ComputeWeight(char16_t c, TCollationFamily family)
{
    const bool turkish = family == TCollationFamily::Turkish;
    const char16_t* alphabet = turkish ? kTurkishAlphabet : kLatinAlphabet;
    auto letterWeight = [&](char16_t lower) -> std::uint16_t {
        for (int i = 0; alphabet[i]; ++i)
            if (alphabet[i] == lower)
                return static_cast<std::uint16_t>(kLetterBase + 2 * i);
        return 0;
    };
    TCharWeight w;
    if (c >= u'0' && c <= u'9') {
        w.Primary = static_cast<std::uint16_t>(kDigitBase + (c - u'0'));
        return w;
    }
    const QChar q(c);
    w.Case = (q.isUpper() || q.isTitleCase()) ? 1 : 0;
    char16_t lower = q.toLower().unicode();
    if (turkish && c == u'I')
        lower = u'ı';
    if (c == u'İ') {
        lower = u'i';
        if (!turkish)
            w.Accent = AccentOfMark(0x307);
    }
    if (!turkish && lower == u'ı') {
        lower = u'i';
        w.Accent = kDotless;
    }
    // Down the canonical decompositions until a letter of the alphabet; the
    // first mark taken off is the accent.
    for (int depth = 0; depth < 4; ++depth) {
        if (const std::uint16_t p = letterWeight(lower)) {
            w.Primary = p;
            return w;
        }
        if (const char16_t base = StrokeBase(lower)) {
            if (!w.Accent)
                w.Accent = kStroke;
            lower = base;
            continue;
        }
        const QChar l(lower);
        if (l.decompositionTag() != QChar::Canonical)
            break;
        const QString d = l.decomposition();
        if (d.size() < 2 || !QChar(d[0]).isLetter())
            break;
        if (!w.Accent)
            w.Accent = AccentOfMark(d[1].unicode());
        lower = QChar(d[0]).toLower().unicode();
    }
    w.Accent = 0;
    if (c < kLatinEnd && !q.isLetter()) {
        w.Primary = static_cast<std::uint16_t>(kPunctuationBase + std::min<char16_t>(c, 0x1EF));
        return w;
    }
    const char32_t l = q.toLower().unicode();
    w.Primary = static_cast<std::uint16_t>(std::min<char32_t>(kOtherBase + l, kSharedPrimary));
    return w;
}

using TWeightTable = std::vector<TCharWeight>;

TWeightTable BuildTable(TCollationFamily family)
{
    TWeightTable t(0x10000);
    for (char32_t c = 0; c < 0x10000; ++c)
        t[c] = ComputeWeight(static_cast<char16_t>(c), family);
    return t;
}

// Each family's table is built when first used.
const TWeightTable& Table(TCollationFamily family)
{
    if (family == TCollationFamily::Turkish) {
        static const TWeightTable turkish = BuildTable(TCollationFamily::Turkish);
        return turkish;
    }
    static const TWeightTable latin = BuildTable(TCollationFamily::Latin1);
    return latin;
}

inline TCharWeight WeightIn(const TCharWeight* table, char32_t c)
{
    if (c < 0x10000)
        return table[c];
    TCharWeight w;
    w.Primary = kSharedPrimary;
    return w;
}

// Lower case of a code point, for characters of the shared primary weight.
inline char32_t LowerOf(char32_t c) { return c < 0x10000 ? QChar(static_cast<char16_t>(c)).toLower().unicode() : c; }

// Next code point of UTF-8 text; advances i. A byte that starts no valid
// sequence stands for itself past the end of Unicode, so that it equals no
// character.
inline char32_t NextUtf8(const unsigned char* s, std::size_t n, std::size_t& i)
{
    const unsigned char c = s[i++];
    if (c < 0x80)
        return c;
    constexpr char32_t kInvalid = 0x110000;
    if (c < 0xC0 || c >= 0xF8)
        return kInvalid + c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    char32_t cp = c & (0x3F >> extra);
    for (; extra > 0; --extra) {
        if (i >= n || (s[i] & 0xC0) != 0x80)
            return kInvalid + c;
        cp = (cp << 6) | (s[i++] & 0x3F);
    }
    return cp;
}

inline std::size_t TrimmedSize(std::string_view s)
{
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return n;
}

int CompareBinary(std::string_view a, std::string_view b)
{
    const std::size_t na = TrimmedSize(a), nb = TrimmedSize(b);
    const int c = std::memcmp(a.data(), b.data(), std::min(na, nb));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

// Where the texts' bytes first differ (Common when they do not), eight at a
// time: the first different byte of two words is found from their
// difference, and the last bytes are compared as one more word that overlaps
// the ones before.
inline std::size_t CommonPrefix(const unsigned char* a, const unsigned char* b, std::size_t common)
{
    auto firstDifference = [](std::uint64_t wa, std::uint64_t wb) {
        const std::uint64_t d = wa ^ wb;
        return static_cast<std::size_t>(std::endian::native == std::endian::little ? std::countr_zero(d)
                                                                                   : std::countl_zero(d)) / 8;
    };
    std::uint64_t wa, wb;
    if (common < 8) {
        std::size_t i = 0;
        while (i < common && a[i] == b[i])
            ++i;
        return i;
    }
    std::size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if (wa != wb)
            return i + firstDifference(wa, wb);
    }
    if (i == common)
        return common;
    std::memcpy(&wa, a + common - 8, 8);
    std::memcpy(&wb, b + common - 8, 8);
    return wa != wb ? common - 8 + firstDifference(wa, wb) : common;
}

// One character of each text at a time, from I and J on, with the first
// accent and case differences so far: the comparison as the weights define
// it, and what the shortcuts below must agree with.
template <bool CaseSensitive, bool AccentSensitive>
int CompareCharacters(const TCharWeight* table, const unsigned char* a, std::size_t na, std::size_t i,
                      const unsigned char* b, std::size_t nb, std::size_t j, int accent, int casing)
{
    while (i < na && j < nb) {
        const char32_t ca = a[i] < 0x80 ? a[i++] : NextUtf8(a, na, i);
        const char32_t cb = b[j] < 0x80 ? b[j++] : NextUtf8(b, nb, j);
        if (ca == cb)
            continue;
        const TCharWeight wa = WeightIn(table, ca), wb = WeightIn(table, cb);
        if (wa.Primary != wb.Primary)
            return wa.Primary < wb.Primary ? -1 : 1;
        if (wa.Primary == kSharedPrimary) {
            const char32_t la = LowerOf(ca), lb = LowerOf(cb);
            if (la != lb)
                return la < lb ? -1 : 1;
        }
        if (AccentSensitive && !accent && wa.Accent != wb.Accent)
            accent = wa.Accent < wb.Accent ? -1 : 1;
        if (CaseSensitive && !casing && wa.Case != wb.Case)
            casing = wa.Case < wb.Case ? -1 : 1;
    }
    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    return accent ? accent : casing;
}

// The comparison with its shortcuts. Equal bytes weigh the same, so the
// common beginning of the texts is skipped eight bytes at a time. From there,
// as long as both texts go on in ASCII, each byte is a whole character of one
// weight with no accent (in both families, Turkish I and i included: their
// table entries hold I as the capital of ı): the bytes are weighed straight
// from the table's first entries, without decoding, and the first primary
// difference, the usual end of a comparison, returns at once. The first
// character outside ASCII hands the rest, with the accent and case
// differences met so far, to the comparison a character at a time.
template <bool CaseSensitive, bool AccentSensitive>
[[gnu::always_inline]] inline int CompareWeighted(const TCharWeight* table, std::string_view sa, std::string_view sb)
{
    const auto* a = reinterpret_cast<const unsigned char*>(sa.data());
    const auto* b = reinterpret_cast<const unsigned char*>(sb.data());
    const std::size_t na = TrimmedSize(sa), nb = TrimmedSize(sb);
    const std::size_t common = std::min(na, nb);
    std::size_t i = CommonPrefix(a, b, common);
    if (i == na && i == nb)
        return 0;
    int casing = 0;
    // Where either side's first different byte is not ASCII, it may lie
    // inside a character: the slow way backs up to its start.
    for (; i < common && (a[i] | b[i]) < 0x80; ++i) {
        if (a[i] == b[i])
            continue;
        const TCharWeight wa = table[a[i]], wb = table[b[i]];
        if (wa.Primary != wb.Primary)
            return wa.Primary < wb.Primary ? -1 : 1;
        if (CaseSensitive && !casing && wa.Case != wb.Case)
            casing = wa.Case < wb.Case ? -1 : 1;
    }
    auto inside = [](const unsigned char* s, std::size_t n, std::size_t k) { return k < n && (s[k] & 0xC0) == 0x80; };
    while (i > 0 && (inside(a, na, i) || inside(b, nb, i)))
        --i;
    return CompareCharacters<CaseSensitive, AccentSensitive>(table, a, na, i, b, nb, i, 0, casing);
}

// The comparison of a collation of weights, its sensitivities fixed.
using TWeightedCompare = int (*)(const TCharWeight*, std::string_view, std::string_view);

TWeightedCompare WeightedCompareOf(const TCollation& coll)
{
    if (coll.CaseSensitive)
        return coll.AccentSensitive ? &CompareWeighted<true, true> : &CompareWeighted<true, false>;
    return coll.AccentSensitive ? &CompareWeighted<false, true> : &CompareWeighted<false, false>;
}

// SQLite calls these for every comparison of an index, a sort or a join,
// with the family's weights as the collation's own pointer: the comparison
// is made for each collation with its sensitivities fixed, and nothing is
// looked up at each call.
template <int Id>
int SqliteCompare(void* weights, int na, const void* a, int nb, const void* b)
{
    constexpr const TCollation& coll = kCollations[Id];
    const std::string_view ta(static_cast<const char*>(a), std::size_t(na)),
        tb(static_cast<const char*>(b), std::size_t(nb));
    if constexpr (coll.Binary)
        return CompareBinary(ta, tb);
    else
        return CompareWeighted<coll.CaseSensitive, coll.AccentSensitive>(static_cast<const TCharWeight*>(weights), ta, tb);
}

template <int... Ids>
constexpr auto SqliteComparers(std::integer_sequence<int, Ids...>)
{
    return std::array<int (*)(void*, int, const void*, int, const void*), sizeof...(Ids)>{&SqliteCompare<Ids>...};
}

bool LikeMatch(const QString& t, int ti, const QString& p, int pi, QChar esc, TCollationId id)
{
    auto key = [id](QChar c) { return CharKey(c.unicode(), id); };
    while (pi < p.size()) {
        const QChar pc = p[pi];
        if (!esc.isNull() && pc == esc && pi + 1 < p.size()) {
            if (ti >= t.size() || key(t[ti]) != key(p[pi + 1]))
                return false;
            ++ti;
            pi += 2;
            continue;
        }
        if (pc == u'%') {
            while (pi < p.size() && p[pi] == u'%')
                ++pi;
            if (pi == p.size())
                return true;
            for (int k = ti; k <= t.size(); ++k)
                if (LikeMatch(t, k, p, pi, esc, id))
                    return true;
            return false;
        }
        if (ti >= t.size())
            return false;
        if (pc == u'_') {
            ++ti;
            ++pi;
            continue;
        }
        if (pc == u'[') {
            const int close = p.indexOf(u']', pi + 1);
            if (close > pi + 1) {
                int k = pi + 1;
                bool negate = false;
                if (p[k] == u'^') {
                    negate = true;
                    ++k;
                }
                const std::uint64_t w = key(t[ti]);
                bool in = false;
                for (; k < close; ++k) {
                    if (k + 2 < close && p[k + 1] == u'-') {
                        in = in || (w >= key(p[k]) && w <= key(p[k + 2]));
                        k += 2;
                    } else {
                        in = in || w == key(p[k]);
                    }
                }
                if (in == negate)
                    return false;
                ++ti;
                pi = close + 1;
                continue;
            }
        }
        if (key(t[ti]) != key(pc))
            return false;
        ++ti;
        ++pi;
    }
    return ti == t.size();
}

} // namespace

const TCollation& CollationOf(TCollationId id)
{
    return kCollations[id < kCollationCount ? id : kDatabaseCollation];
}

TCollationLookup LookUpCollation(const QString& name)
{
    TCollationLookup r;
    for (int i = 0; i < kCollationCount; ++i)
        if (name.compare(QLatin1String(kCollations[i].Name), Qt::CaseInsensitive) == 0) {
            r.Id = i;
            r.Known = true;
            return r;
        }
    // The _100 versions weigh the letters this database knows as the first do.
    for (const char* family : {"Turkish_100_", "Latin1_General_100_"}) {
        if (!name.startsWith(QLatin1String(family), Qt::CaseInsensitive))
            continue;
        const QString older = QString::fromLatin1(family).remove(QStringLiteral("100_")) + name.mid(qstrlen(family));
        for (int i = 0; i < kCollationCount; ++i)
            if (older.compare(QLatin1String(kCollations[i].Name), Qt::CaseInsensitive) == 0) {
                r.Id = i;
                r.Known = true;
                return r;
            }
    }
    r.Known = KnownName(name);
    return r;
}

TCollationId CollationOfSqliteName(const char* sqliteName)
{
    for (int i = 0; i < kCollationCount; ++i)
        if (qstricmp(sqliteName, kCollations[i].SqliteName) == 0)
            return static_cast<TCollationId>(i);
    return kDatabaseCollation;
}

TCharWeight CharWeight(char32_t codePoint, TCollationFamily family) { return WeightIn(Table(family).data(), codePoint); }

const TCharWeight* CharWeightTable(TCollationFamily family) { return Table(family).data(); }

int CollatedCompare(TCollationId id, std::string_view a, std::string_view b)
{
    const TCollation& coll = CollationOf(id);
    return coll.Binary ? CompareBinary(a, b) : WeightedCompareOf(coll)(Table(coll.Family).data(), a, b);
}

int CollatedCompareByCharacters(TCollationId id, std::string_view a, std::string_view b)
{
    const TCollation& coll = CollationOf(id);
    if (coll.Binary)
        return CompareBinary(a, b);
    const auto* ua = reinterpret_cast<const unsigned char*>(a.data());
    const auto* ub = reinterpret_cast<const unsigned char*>(b.data());
    const TCharWeight* table = Table(coll.Family).data();
    const std::size_t na = TrimmedSize(a), nb = TrimmedSize(b);
    if (coll.CaseSensitive)
        return coll.AccentSensitive ? CompareCharacters<true, true>(table, ua, na, 0, ub, nb, 0, 0, 0)
                                    : CompareCharacters<true, false>(table, ua, na, 0, ub, nb, 0, 0, 0);
    return coll.AccentSensitive ? CompareCharacters<false, true>(table, ua, na, 0, ub, nb, 0, 0, 0)
                                : CompareCharacters<false, false>(table, ua, na, 0, ub, nb, 0, 0, 0);
}

TCollatedPrefix BytePrefix(std::string_view bytes)
{
    // Missing bytes count as zero: a shorter text never gets the larger prefix.
    unsigned char b[16] = {};
    std::memcpy(b, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof b));
    TCollatedPrefix p;
    for (int k = 0; k < 8; ++k) {
        p.High = (p.High << 8) | b[k];
        p.Low = (p.Low << 8) | b[k + 8];
    }
    return p;
}

TCollatedPrefix CollatedPrefix(TCollationId id, std::string_view text)
{
    const TCollation& coll = CollationOf(id);
    const std::size_t n = TrimmedSize(text);
    if (coll.Binary)
        return BytePrefix(text.substr(0, n));
    // The primary weights of the first eight characters, 0 past the end (no
    // weight is 0: a text ahead of the one it begins stays ahead). Accents and
    // case decide only between texts of equal primary weights, and are left to
    // the whole comparison. The prefix ends at a character of the shared
    // weight, which orders by code point: texts that reach one at the same
    // place tie.
    const TWeightTable& table = Table(coll.Family);
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::uint16_t w[8] = {};
    std::size_t i = 0;
    for (int k = 0; k < 8 && i < n; ++k) {
        const char32_t c = s[i] < 0x80 ? s[i++] : NextUtf8(s, n, i);
        w[k] = WeightIn(table.data(), c).Primary;
        if (w[k] == kSharedPrimary)
            break;
    }
    TCollatedPrefix p;
    for (int k = 0; k < 4; ++k) {
        p.High = (p.High << 16) | w[k];
        p.Low = (p.Low << 16) | w[k + 4];
    }
    return p;
}

int CollatedCompare(TCollationId id, const QString& a, const QString& b)
{
    const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
    return CollatedCompare(id, std::string_view(ua.constData(), std::size_t(ua.size())),
                           std::string_view(ub.constData(), std::size_t(ub.size())));
}

std::uint64_t CharKey(char32_t codePoint, TCollationId id)
{
    const TCollation& coll = CollationOf(id);
    if (coll.Binary)
        return codePoint;
    const TCharWeight w = CharWeight(codePoint, coll.Family);
    const std::uint64_t shared = w.Primary == kSharedPrimary ? LowerOf(codePoint) : 0;
    return (std::uint64_t(w.Primary) << 48) | (shared << 16) | (coll.AccentSensitive ? std::uint64_t(w.Accent) << 8 : 0) |
           (coll.CaseSensitive ? w.Case : 0);
}

QString CollatedUpper(const QString& s, TCollationId collation)
{
    if (CollationOf(collation).Family != TCollationFamily::Turkish)
        return s.toUpper();
    QString out = s;
    for (QChar& c : out) {
        if (c == u'i')
            c = QChar(0x130);
        else if (c == QChar(0x131))
            c = u'I';
        else
            c = c.toUpper();
    }
    return out;
}

QString CollatedLower(const QString& s, TCollationId collation)
{
    if (CollationOf(collation).Family != TCollationFamily::Turkish)
        return s.toLower();
    QString out = s;
    for (QChar& c : out) {
        if (c == u'I')
            c = QChar(0x131);
        else if (c == QChar(0x130))
            c = u'i';
        else
            c = c.toLower();
    }
    return out;
}

bool SqlServerLike(const QString& text, const QString& pattern, QChar escape, TCollationId collation, bool unicode)
{
    qsizetype n = text.size();
    while (!unicode && n > 0 && text[n - 1] == u' ')
        --n;
    return LikeMatch(text.left(n), 0, pattern, 0, escape, collation);
}

qsizetype CollatedIndexOf(const QString& hay, const QString& needle, qsizetype start, TCollationId collation)
{
    if (needle.isEmpty())
        return -1;
    for (qsizetype i = std::max<qsizetype>(0, start); i + needle.size() <= hay.size(); ++i) {
        qsizetype k = 0;
        while (k < needle.size() && CharKey(hay[i + k].unicode(), collation) == CharKey(needle[k].unicode(), collation))
            ++k;
        if (k == needle.size())
            return i;
    }
    return -1;
}

int ReorderOlderIndexes(sqlite3* db, const QString& schema)
{
    // The file's user_version counts the changes of its format: 1 the
    // weights its indexes were built with, 2 exact decimals, 3 constraint
    // names kept (see decimal_upgrade.h). A change of a weight table takes the next number
    // and rebuilds the indexes of every file below it.
    constexpr int kWeightsVersion = 1;
    const QByteArray quoted = '"' + schema.toUtf8().replace('"', "\"\"") + '"';
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, QByteArray("PRAGMA " + quoted + ".user_version").constData(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_step(stmt);
    const int version = rc == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW)
        return rc;
    if (version >= kWeightsVersion)
        return SQLITE_OK;
    // REINDEX of a collation covers every attached file: a file reordered
    // twice costs a second sort, once.
    for (const TCollation& c : kCollations) {
        if (c.Binary)
            continue;
        rc = sqlite3_exec(db, (QByteArray("REINDEX ") + c.SqliteName).constData(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    const QByteArray mark = "PRAGMA " + quoted + ".user_version = " + QByteArray::number(kWeightsVersion);
    return sqlite3_exec(db, mark.constData(), nullptr, nullptr, nullptr);
}

void RegisterCollations(sqlite3* db)
{
    static constexpr auto comparers = SqliteComparers(std::make_integer_sequence<int, kCollationCount>());
    for (int i = 0; i < kCollationCount; ++i) {
        const TCollation& c = kCollations[i];
        void* weights = c.Binary ? nullptr : const_cast<TCharWeight*>(Table(c.Family).data());
        sqlite3_create_collation_v2(db, c.SqliteName, SQLITE_UTF8, weights, comparers[size_t(i)], nullptr);
    }
}

} // namespace kvx::standin
