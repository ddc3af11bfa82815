#include "platform/sqlserver_standin_collation.h"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <vector>

namespace kvx::standin {

namespace collation_detail {

char32_t TurkishFold(char32_t c)
{
    if (c == u'i')
        return 0x130;   // İ
    if (c == 0x131)     // ı
        return u'I';
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? c - 32 : c;
    if (c <= 0xFFFF)
        return QChar(static_cast<char16_t>(c)).toUpper().unicode();
    return c;
}

// Sort weights after folding: the Turkish alphabet in its order, other
// characters by code point (punctuation and digits first, other letters last).
const std::vector<quint32>& WeightTable()
{
    static const std::vector<quint32> table = [] {
        std::vector<quint32> t(0x10000);
        for (quint32 c = 0; c < 0x10000; ++c)
            t[c] = c < 0x80 ? c : 0x20000 + c;
        const char16_t alphabet[] = {u'A', u'B', u'C', 0xC7, u'D', u'E', u'F', u'G', 0x11E, u'H', u'I', 0x130, u'J',
                                     u'K', u'L', u'M', u'N', u'O', 0xD6, u'P', u'Q', u'R', u'S', 0x15E, u'T', u'U',
                                     0xDC, u'V', u'W', u'X', u'Y', u'Z'};
        quint32 w = 0x10000;
        for (char16_t c : alphabet)
            t[c] = w += 2;
        return t;
    }();
    return table;
}

inline quint32 Weight(char32_t c)
{
    const char32_t f = TurkishFold(c);
    return f <= 0xFFFF ? WeightTable()[f] : 0x30000 + f;
}

// Next code point of UTF-8 text; advances i.
inline char32_t NextUtf8(const unsigned char* s, int n, int& i)
{
    const unsigned char c = s[i++];
    if (c < 0x80)
        return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = c & (0x3F >> extra);
    while (extra-- > 0 && i < n)
        cp = (cp << 6) | (s[i++] & 0x3F);
    return cp;
}

// Weights of the ASCII characters, for the loop that compares two ASCII runs
// without calling the Unicode case rules.
const std::array<quint32, 128>& AsciiWeights()
{
    static const std::array<quint32, 128> table = [] {
        std::array<quint32, 128> t{};
        for (char32_t c = 0; c < 128; ++c)
            t[c] = Weight(c);
        return t;
    }();
    return table;
}

int CompareUtf8TurkishCI(const unsigned char* a, int na, const unsigned char* b, int nb)
{
    while (na > 0 && a[na - 1] == ' ')
        --na;
    while (nb > 0 && b[nb - 1] == ' ')
        --nb;
    // Equal bytes weigh the same: skip the common prefix, backing up to the
    // start of a character when the first difference falls inside one.
    const int common = std::min(na, nb);
    int i = 0;
    while (i < common && a[i] == b[i])
        ++i;
    if (i == na && i == nb)
        return 0;
    auto inside = [](const unsigned char* s, int n, int k) { return k < n && (s[k] & 0xC0) == 0x80; };
    while (i > 0 && (inside(a, na, i) || inside(b, nb, i)))
        --i;
    int j = i;
    const std::array<quint32, 128>& ascii = AsciiWeights();
    while (i < na && j < nb) {
        if (a[i] < 0x80 && b[j] < 0x80) {
            const quint32 wa = ascii[a[i++]], wb = ascii[b[j++]];
            if (wa != wb)
                return wa < wb ? -1 : 1;
            continue;
        }
        const quint32 wa = Weight(NextUtf8(a, na, i));
        const quint32 wb = Weight(NextUtf8(b, nb, j));
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    return 0;
}

int TurkishCollation(void*, int na, const void* a, int nb, const void* b)
{
    return CompareUtf8TurkishCI(static_cast<const unsigned char*>(a), na, static_cast<const unsigned char*>(b), nb);
}

// Case-sensitive: code points in order, trailing blanks ignored.
int BinaryCollation(void*, int na, const void* a, int nb, const void* b)
{
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    while (na > 0 && pa[na - 1] == ' ')
        --na;
    while (nb > 0 && pb[nb - 1] == ' ')
        --nb;
    const int c = std::memcmp(pa, pb, static_cast<size_t>(std::min(na, nb)));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

inline quint32 WeightOf(QChar c, bool caseSensitive) { return caseSensitive ? c.unicode() : Weight(c.unicode()); }

} // namespace collation_detail

using namespace collation_detail;

QString TurkishUpper(const QString& s)
{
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

QString TurkishLower(const QString& s)
{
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

int CompareTurkishCI(const QString& a, const QString& b)
{
    const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
    return CompareUtf8TurkishCI(reinterpret_cast<const unsigned char*>(ua.constData()), ua.size(),
                                reinterpret_cast<const unsigned char*>(ub.constData()), ub.size());
}

namespace collation_detail {

bool LikeMatch(const QString& t, int ti, const QString& p, int pi, QChar esc, bool cs)
{
    while (pi < p.size()) {
        const QChar pc = p[pi];
        if (!esc.isNull() && pc == esc && pi + 1 < p.size()) {
            if (ti >= t.size() || WeightOf(t[ti], cs) != WeightOf(p[pi + 1], cs))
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
                if (LikeMatch(t, k, p, pi, esc, cs))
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
                const quint32 w = WeightOf(t[ti], cs);
                bool in = false;
                for (; k < close; ++k) {
                    if (k + 2 < close && p[k + 1] == u'-') {
                        const quint32 lo = WeightOf(p[k], cs), hi = WeightOf(p[k + 2], cs);
                        in = in || (w >= lo && w <= hi);
                        k += 2;
                    } else {
                        in = in || w == WeightOf(p[k], cs);
                    }
                }
                if (in == negate)
                    return false;
                ++ti;
                pi = close + 1;
                continue;
            }
        }
        if (WeightOf(t[ti], cs) != WeightOf(pc, cs))
            return false;
        ++ti;
        ++pi;
    }
    return ti == t.size();
}

} // namespace collation_detail

bool SqlServerLike(const QString& text, const QString& pattern, QChar escape, bool caseSensitive)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == u' ')
        --n;
    return LikeMatch(text.left(n), 0, pattern, 0, escape, caseSensitive);
}

qsizetype CollatedIndexOf(const QString& hay, const QString& needle, qsizetype start, bool caseSensitive)
{
    if (needle.isEmpty())
        return -1;
    for (qsizetype i = std::max<qsizetype>(0, start); i + needle.size() <= hay.size(); ++i) {
        qsizetype k = 0;
        while (k < needle.size() && WeightOf(hay[i + k], caseSensitive) == WeightOf(needle[k], caseSensitive))
            ++k;
        if (k == needle.size())
            return i;
    }
    return -1;
}

void RegisterCollations(sqlite3* db)
{
    sqlite3_create_collation_v2(db, "TURKISH_CI_AS", SQLITE_UTF8, nullptr, &TurkishCollation, nullptr);
    sqlite3_create_collation_v2(db, "KVX_BIN", SQLITE_UTF8, nullptr, &BinaryCollation, nullptr);
}


} // namespace kvx::standin
