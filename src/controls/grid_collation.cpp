#include "controls/grid_collation.h"

#include "core/basis_class.h"
#include "core/thread_contexts.h"

#include <QChar>

#include <array>

namespace kvx {

namespace {

constexpr std::uint16_t kPunctuationBase = 0x0010;   // blanks, punctuation, symbols (< 0x250)
constexpr std::uint16_t kDigitBase = 0x0200;
constexpr std::uint16_t kLetterBase = 0x0300;
constexpr std::uint16_t kOtherBase = 0x1000;         // other scripts, by code point
constexpr char32_t kTableSize = 0x250;               // Latin-1 and Latin Extended-A/B

// The letters in alphabet order; a letter's weight is its position.
constexpr char16_t kTurkishAlphabet[] = u"abcçdefgğhıijklmnoöpqrsştuüvwxyz";
constexpr char16_t kLatinAlphabet[] = u"abcdefghijklmnopqrstuvwxyz";

// The base letter an accented lower-case Latin letter counts as (0: none).
char16_t BaseLetter(char16_t c)
{
    static const struct {
        const char16_t* Letters;
        char16_t Base;
    } groups[] = {{u"àáâãäåāăą", u'a'}, {u"çćĉċč", u'c'}, {u"ďđ", u'd'}, {u"èéêëēĕėęě", u'e'},
                  {u"ĝğġģ", u'g'},      {u"ĥħ", u'h'},    {u"ìíîïĩīĭįı", u'i'}, {u"ĵ", u'j'},
                  {u"ķ", u'k'},         {u"ĺļľŀł", u'l'}, {u"ñńņňŉ", u'n'},  {u"òóôõöøōŏő", u'o'},
                  {u"ŕŗř", u'r'},       {u"śŝşš", u's'},  {u"ţťŧ", u't'},    {u"ùúûüũūŭůűų", u'u'},
                  {u"ŵ", u'w'},         {u"ýÿŷ", u'y'},   {u"źżž", u'z'}};
    for (const auto& g : groups)
        for (const char16_t* p = g.Letters; *p; ++p)
            if (*p == c)
                return g.Base;
    return 0;
}

using TWeightTable = std::array<std::uint16_t, kTableSize>;

TWeightTable BuildTable(TGridCollation Collation)
{
    TWeightTable table{};
    const char16_t* alphabet = Collation == TGridCollation::Turkish ? kTurkishAlphabet : kLatinAlphabet;
    auto letterWeight = [&](char16_t lower) -> std::uint16_t {
        for (int i = 0; alphabet[i]; ++i)
            if (alphabet[i] == lower)
                return static_cast<std::uint16_t>(kLetterBase + 2 * i);
        return 0;
    };
    for (char32_t cp = 0; cp < kTableSize; ++cp) {
        const auto c = static_cast<char16_t>(cp);
        std::uint16_t w = 0;
        if (cp >= u'0' && cp <= u'9') {
            w = static_cast<std::uint16_t>(kDigitBase + (cp - u'0'));
        } else {
            char16_t lower = QChar(c).toLower().unicode();
            // The dotted and dotless i of Turkish.
            if (Collation == TGridCollation::Turkish && c == u'I')
                lower = u'ı';
            if (c == u'İ')
                lower = u'i';
            w = letterWeight(lower);
            if (!w) {
                const char16_t base = BaseLetter(lower);
                if (base)
                    w = letterWeight(base);
            }
            if (!w && QChar(c).isLetter())
                w = static_cast<std::uint16_t>(kOtherBase + QChar(c).toLower().unicode());
            if (!w)
                w = static_cast<std::uint16_t>(kPunctuationBase + (cp < 0x1F0 ? cp : 0x1EF));
        }
        table[cp] = w;
    }
    return table;
}

const TWeightTable& Table(TGridCollation Collation)
{
    static const TWeightTable turkish = BuildTable(TGridCollation::Turkish);
    static const TWeightTable latin = BuildTable(TGridCollation::Latin);
    return Collation == TGridCollation::Turkish ? turkish : latin;
}

// The next code point of UTF-8 Text at Position; moves Position on.
char32_t NextCodePoint(std::string_view Text, std::uint32_t& Position)
{
    const auto b0 = static_cast<unsigned char>(Text[Position]);
    if (b0 < 0x80) {
        ++Position;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++Position;
        return 0xFFFD;
    }
    if (Position + extra >= Text.size()) {
        Position = static_cast<std::uint32_t>(Text.size());
        return 0xFFFD;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(Text[Position + i]);
        if ((b & 0xC0) != 0x80) {
            Position += i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    Position += extra + 1;
    return cp;
}

bool IsUpper(char32_t cp) { return cp < 0x10000 && QChar(static_cast<char16_t>(cp)).isUpper(); }

} // namespace

TGridCollation SessionGridCollation()
{
    const TBasisClass* session = CurrentBasisClass();
    return session && session->Kovara_Dil() == 1 ? TGridCollation::Latin : TGridCollation::Turkish;
}

std::uint16_t GridCollationWeight(char32_t CodePoint, TGridCollation Collation)
{
    if (CodePoint < kTableSize)
        return Table(Collation)[CodePoint];
    if (CodePoint >= 0x10000)
        return 0xFFFF;
    const QChar c(static_cast<char16_t>(CodePoint));
    const char32_t lower = c.toLower().unicode();
    return static_cast<std::uint16_t>(std::min<char32_t>(kOtherBase + lower, 0xFFFF));
}

int GridCollatedCompare(std::string_view A, std::string_view B, TGridCollation Collation)
{
    std::uint32_t pa = 0, pb = 0;
    int tie = 0;   // the first difference of case or code point
    while (pa < A.size() && pb < B.size()) {
        const char32_t ca = NextCodePoint(A, pa);
        const char32_t cb = NextCodePoint(B, pb);
        if (ca == cb)
            continue;
        const std::uint16_t wa = GridCollationWeight(ca, Collation);
        const std::uint16_t wb = GridCollationWeight(cb, Collation);
        if (wa != wb)
            return wa < wb ? -1 : 1;
        if (!tie) {
            const bool ua = IsUpper(ca), ub = IsUpper(cb);
            tie = ua != ub ? (ua ? 1 : -1) : (ca < cb ? -1 : 1);
        }
    }
    if (pa < A.size())
        return 1;
    if (pb < B.size())
        return -1;
    return tie;
}

int GridCollatedCompare(const QString& A, const QString& B, TGridCollation Collation)
{
    const QByteArray a = A.toUtf8(), b = B.toUtf8();
    return GridCollatedCompare(std::string_view(a.constData(), std::size_t(a.size())),
                               std::string_view(b.constData(), std::size_t(b.size())), Collation);
}

bool GridCollatedEqual(std::string_view A, std::string_view B, TGridCollation Collation)
{
    if (A == B)
        return true;
    std::uint32_t pa = 0, pb = 0;
    while (pa < A.size() && pb < B.size()) {
        const char32_t ca = NextCodePoint(A, pa);
        const char32_t cb = NextCodePoint(B, pb);
        if (ca != cb && GridCollationWeight(ca, Collation) != GridCollationWeight(cb, Collation))
            return false;
    }
    return pa >= A.size() && pb >= B.size();
}

std::uint64_t GridCollationChunk(std::string_view Text, std::uint32_t& Position, TGridCollation Collation)
{
    const TWeightTable& table = Table(Collation);
    std::uint64_t key = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint16_t w = 0;
        if (Position < Text.size()) {
            const auto b = static_cast<unsigned char>(Text[Position]);
            if (b < 0x80) {
                ++Position;
                w = table[b];
            } else {
                const char32_t cp = NextCodePoint(Text, Position);
                w = GridCollationWeight(cp, Collation);
            }
        }
        key = (key << 16) | w;
    }
    return key;
}

} // namespace kvx
