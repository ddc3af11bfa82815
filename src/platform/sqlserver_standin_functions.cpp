#include "platform/sqlserver_standin_functions.h"

#include <QHash>

#include <QHostInfo>
#include <QRegularExpression>
#include <QUuid>

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace kvx::standin {

// ---------------------------------------------------------------------------
// Turkish collation

namespace {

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

} // namespace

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

namespace {

bool LikeMatch(const QString& t, int ti, const QString& p, int pi, QChar esc)
{
    while (pi < p.size()) {
        const QChar pc = p[pi];
        if (!esc.isNull() && pc == esc && pi + 1 < p.size()) {
            if (ti >= t.size() || Weight(t[ti].unicode()) != Weight(p[pi + 1].unicode()))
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
                if (LikeMatch(t, k, p, pi, esc))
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
                const quint32 w = Weight(t[ti].unicode());
                bool in = false;
                for (; k < close; ++k) {
                    if (k + 2 < close && p[k + 1] == u'-') {
                        const quint32 lo = Weight(p[k].unicode()), hi = Weight(p[k + 2].unicode());
                        in = in || (w >= lo && w <= hi);
                        k += 2;
                    } else {
                        in = in || w == Weight(p[k].unicode());
                    }
                }
                if (in == negate)
                    return false;
                ++ti;
                pi = close + 1;
                continue;
            }
        }
        if (Weight(t[ti].unicode()) != Weight(pc.unicode()))
            return false;
        ++ti;
        ++pi;
    }
    return ti == t.size();
}

} // namespace

bool SqlServerLike(const QString& text, const QString& pattern, QChar escape)
{
    return LikeMatch(text, 0, pattern, 0, escape);
}

// ---------------------------------------------------------------------------
// Date-times

QString CanonicalDateTime(const QDateTime& dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

std::optional<QDateTime> DateTimeFromNumber(double days)
{
    if (!std::isfinite(days) || days < -53690 || days > 2958463)
        return std::nullopt;
    const double whole = std::floor(days);
    const qint64 ms = std::llround((days - whole) * 86400000.0);
    QDate d = QDate(1900, 1, 1).addDays(static_cast<qint64>(whole));
    return QDateTime(d, QTime(0, 0)).addMSecs(ms);
}

namespace {

std::optional<QTime> ParseTimePart(const QString& s)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:[.:](\\d{1,9}))?)?\\s*([AaPp][Mm])?$"));
    if (s.isEmpty())
        return QTime(0, 0);
    const auto m = re.match(s);
    if (!m.hasMatch())
        return std::nullopt;
    int h = m.captured(1).toInt();
    const int mi = m.captured(2).toInt();
    const int sec = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    QString frac = m.captured(4);
    const int ms = frac.isEmpty() ? 0 : (frac + QStringLiteral("00")).left(3).toInt();
    const QString ampm = m.captured(5).toUpper();
    if (ampm == u"PM" && h < 12)
        h += 12;
    else if (ampm == u"AM" && h == 12)
        h = 0;
    QTime t(h, mi, sec, ms);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

int FullYear(const QString& y)
{
    int v = y.toInt();
    if (y.size() <= 2)
        v += v <= 49 ? 2000 : 1900;
    return v;
}

inline bool IsCanonical(const char* s, int n)
{
    return n == 23 && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' && s[16] == ':' && s[19] == '.';
}

} // namespace

namespace {

std::optional<QDateTime> ParseSqlServerDateTimeText(const QString& text, const QString& dateOrder);

} // namespace

std::optional<QDateTime> ParseSqlServerDateTime(const QString& text, const QString& dateOrder)
{
    // Loads of many rows repeat the same few thousand date texts, and a text
    // that is not in the canonical form is read several times per row (the
    // date triggers check, compare and set it): remember recent answers.
    thread_local QHash<QString, std::optional<QDateTime>> recent;
    QString key;
    key.reserve(dateOrder.size() + 1 + text.size());
    key.append(dateOrder).append(QChar(0)).append(text);
    if (const auto it = recent.constFind(key); it != recent.constEnd())
        return *it;
    if (recent.size() >= 4096)
        recent.clear();
    const std::optional<QDateTime> result = ParseSqlServerDateTimeText(text, dateOrder);
    recent.insert(key, result);
    return result;
}

namespace {

std::optional<QDateTime> ParseSqlServerDateTimeText(const QString& text, const QString& dateOrder)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QDateTime(QDate(1900, 1, 1), QTime(0, 0));
    static const QRegularExpression iso(
        QStringLiteral("^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})(?:(?:[ T]|\\s+)(.*))?$"));
    static const QRegularExpression compact(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(?:\\s+(.*))?$"));
    static const QRegularExpression threePart(
        QStringLiteral("^(\\d{1,2})([-/.])(\\d{1,2})\\2(\\d{4}|\\d{1,2})(?:\\s+(.*))?$"));
    int y = 0, mo = 0, d = 0;
    QString rest;
    if (auto m = iso.match(t); m.hasMatch()) {
        // A four-digit year first: year, month, day; under YDM year, day,
        // month, except with dashes: the stored form and ISO dates keep theirs.
        y = m.captured(1).toInt();
        const bool ydm = dateOrder == u"YDM" && t[4] != u'-';
        mo = m.captured(ydm ? 3 : 2).toInt();
        d = m.captured(ydm ? 2 : 3).toInt();
        rest = m.captured(4).trimmed();
    } else if (auto m2 = compact.match(t); m2.hasMatch()) {
        y = m2.captured(1).toInt();
        mo = m2.captured(2).toInt();
        d = m2.captured(3).toInt();
        rest = m2.captured(4).trimmed();
    } else if (auto m3 = threePart.match(t); m3.hasMatch()) {
        // The parts in the connection's date order. A four-digit year last
        // fits only the orders that end with the year; under any other order
        // the text is ambiguous and does not convert (never a swapped date).
        const QString parts[3] = {m3.captured(1), m3.captured(3), m3.captured(4)};
        const QString order = dateOrder.size() == 3 ? dateOrder : QStringLiteral("MDY");
        if (parts[2].size() == 4 && order[2] != u'Y')
            return std::nullopt;
        for (int k = 0; k < 3; ++k) {
            if (order[k] == u'Y')
                y = FullYear(parts[k]);
            else if (order[k] == u'M')
                mo = parts[k].toInt();
            else
                d = parts[k].toInt();
        }
        rest = m3.captured(5).trimmed();
    } else if (auto time = ParseTimePart(t)) {
        return QDateTime(QDate(1900, 1, 1), *time);
    } else {
        return std::nullopt;
    }
    const QDate date(y, mo, d);
    if (!date.isValid() || y < 1753)
        return std::nullopt;
    const auto time = ParseTimePart(rest);
    if (!time)
        return std::nullopt;
    return QDateTime(date, *time);
}

} // namespace

QString UnsupportedFormText(const QString& form)
{
    return QStringLiteral("Keyword or statement option '%1' is not supported by the embedded database.").arg(form);
}

bool IsDateOrder(const QString& order)
{
    static const QStringList orders = {QStringLiteral("MDY"), QStringLiteral("DMY"), QStringLiteral("YMD"),
                                       QStringLiteral("YDM"), QStringLiteral("MYD"), QStringLiteral("DYM")};
    return orders.contains(order);
}

QString DateOrderOfFormat(const QString& format)
{
    QString order;
    int runs[3] = {0, 0, 0};   // longest run of d, m, y
    for (int i = 0; i < format.size();) {
        const QChar c = format[i].toLower();
        if (c == u'"' || c == u'\'') {   // literal text
            const int close = format.indexOf(format[i], i + 1);
            i = close < 0 ? format.size() : close + 1;
            continue;
        }
        int j = i;
        while (j < format.size() && format[j].toLower() == c)
            ++j;
        const int kind = c == u'd' ? 0 : c == u'm' ? 1 : c == u'y' ? 2 : -1;
        if (kind >= 0) {
            runs[kind] = std::max(runs[kind], j - i);
            const QChar letter = QChar(u"DMY"[kind]);
            if (!order.contains(letter))
                order += letter;
        } else if (c.isLetter()) {
            return {};   // hours, names, "c" ...: not a plain numeric date
        }
        i = j;
    }
    // Day and month as numbers (d, dd, m, mm), a two- or four-digit year.
    if (order.size() != 3 || runs[0] > 2 || runs[1] > 2 || (runs[2] != 2 && runs[2] != 4))
        return {};
    if (order == u"YDM" && format.contains(u'-'))
        return {};   // yyyy-dd-mm would be read as the ISO yyyy-mm-dd

    return order;
}

// ---------------------------------------------------------------------------
// SQLite glue

namespace {

TStandinState* State(sqlite3_context* ctx) { return static_cast<TStandinState*>(sqlite3_user_data(ctx)); }

QString TextArg(sqlite3_value* v)
{
    const void* p = sqlite3_value_text16(v);
    if (!p)
        return {};
    return QString::fromUtf16(static_cast<const char16_t*>(p), sqlite3_value_bytes16(v) / 2);
}

void ResultText(sqlite3_context* ctx, const QString& s)
{
    const QByteArray u = s.toUtf8();
    sqlite3_result_text(ctx, u.constData(), u.size(), SQLITE_TRANSIENT);
}

std::optional<QDateTime> ValueToDateTime(sqlite3_value* v, const QString& order)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return DateTimeFromNumber(sqlite3_value_double(v));
    case SQLITE_TEXT: {
        const char* s = reinterpret_cast<const char*>(sqlite3_value_text(v));
        const int n = sqlite3_value_bytes(v);
        if (IsCanonical(s, n)) {
            const auto dt = QDateTime::fromString(QString::fromLatin1(s, n), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            if (dt.isValid())
                return dt;
        }
        return ParseSqlServerDateTime(TextArg(v), order);
    }
    default:
        return std::nullopt;
    }
}

void FnKvxDateTime(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_value* v = argv[0];
    if (sqlite3_value_type(v) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    if (sqlite3_value_type(v) == SQLITE_TEXT &&
        IsCanonical(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v))) {
        sqlite3_result_value(ctx, v);
        return;
    }
    const auto dt = ValueToDateTime(v, State(ctx)->DateOrder);
    if (!dt)
        sqlite3_result_null(ctx);
    else
        ResultText(ctx, CanonicalDateTime(*dt));
}

int DateTimeCollation(void* state, int na, const void* a, int nb, const void* b)
{
    const char* sa = static_cast<const char*>(a);
    const char* sb = static_cast<const char*>(b);
    if (IsCanonical(sa, na) && IsCanonical(sb, nb))
        return std::memcmp(sa, sb, 23);
    const QString order = static_cast<TStandinState*>(state)->DateOrder;
    const auto da = ParseSqlServerDateTime(QString::fromUtf8(sa, na), order);
    const auto db = ParseSqlServerDateTime(QString::fromUtf8(sb, nb), order);
    if (da && db)
        return *da < *db ? -1 : (*db < *da ? 1 : 0);
    if (da)
        return -1;
    if (db)
        return 1;
    const int c = std::memcmp(sa, sb, static_cast<size_t>(std::min(na, nb)));
    return c != 0 ? c : (na < nb ? -1 : (na > nb ? 1 : 0));
}

void FnGetDate(sqlite3_context* ctx, int, sqlite3_value**)
{
    ResultText(ctx, CanonicalDateTime(QDateTime::currentDateTime()));
}

void FnGetUtcDate(sqlite3_context* ctx, int, sqlite3_value**)
{
    const QDateTime u = QDateTime::currentDateTimeUtc();
    ResultText(ctx, CanonicalDateTime(QDateTime(u.date(), u.time())));
}

void FnUpper(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    ResultText(ctx, TurkishUpper(TextArg(argv[0])));
}

void FnLower(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    ResultText(ctx, TurkishLower(TextArg(argv[0])));
}

void FnLike(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    QChar esc;
    if (argc == 3) {
        const QString e = TextArg(argv[2]);
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        esc = e[0];
    }
    sqlite3_result_int(ctx, SqlServerLike(TextArg(argv[1]), TextArg(argv[0]), esc) ? 1 : 0);
}

void FnLen(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    QString s = TextArg(argv[0]);
    while (s.endsWith(u' '))
        s.chop(1);
    sqlite3_result_int(ctx, static_cast<int>(s.size()));
}

void FnDataLength(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: return sqlite3_result_null(ctx);
    case SQLITE_BLOB: return sqlite3_result_int(ctx, sqlite3_value_bytes(argv[0]));
    case SQLITE_INTEGER: return sqlite3_result_int(ctx, 4);
    case SQLITE_FLOAT: return sqlite3_result_int(ctx, 8);
    default: return sqlite3_result_int(ctx, static_cast<int>(TextArg(argv[0]).size()));
    }
}

void FnCharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const QString needle = TurkishUpper(TextArg(argv[0]));
    const QString hay = TurkishUpper(TextArg(argv[1]));
    const int start = argc == 3 ? std::max(1, sqlite3_value_int(argv[2])) : 1;
    sqlite3_result_int(ctx, static_cast<int>(hay.indexOf(needle, start - 1)) + 1);
}

void FnLeft(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    ResultText(ctx, TextArg(argv[0]).left(std::max(0, sqlite3_value_int(argv[1]))));
}

void FnRight(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    ResultText(ctx, TextArg(argv[0]).right(std::max(0, sqlite3_value_int(argv[1]))));
}

template <int Part>
void FnDatePartOf(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const auto dt = ValueToDateTime(argv[0], State(ctx)->DateOrder);
    if (!dt)
        return sqlite3_result_null(ctx);
    const QDate d = dt->date();
    sqlite3_result_int(ctx, Part == 0 ? d.year() : Part == 1 ? d.month() : d.day());
}

// Errors raised inside functions travel as "KVX|state|native|text"; the
// connection turns them into SQL Server's error records.
void ResultServerError(sqlite3_context* ctx, const char* state, int native, const QString& text)
{
    const QByteArray m = QStringLiteral("KVX|%1|%2|%3").arg(QLatin1String(state)).arg(native).arg(text).toUtf8();
    sqlite3_result_error(ctx, m.constData(), m.size());
}

void ResultUnsupported(sqlite3_context* ctx, const QString& form)
{
    ResultServerError(ctx, "42000", kUnsupportedFormError, UnsupportedFormText(form));
}

bool IsNumberValue(sqlite3_value* v)
{
    const int t = sqlite3_value_type(v);
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

// A stored date-time value (the canonical text), or empty.
std::optional<QDateTime> CanonicalValue(sqlite3_value* v)
{
    if (sqlite3_value_type(v) != SQLITE_TEXT)
        return std::nullopt;
    const char* s = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const int n = sqlite3_value_bytes(v);
    if (!IsCanonical(s, n))
        return std::nullopt;
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(s, n), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return dt.isValid() ? std::optional<QDateTime>(dt) : std::nullopt;
}

// A text converted to the type of the number it meets, as SQL Server does
// ('12' + 1 is 13; 'abc' + 1 and '1.5' + 1 fail).
bool TextToNumber(sqlite3_context* ctx, sqlite3_value* text, bool integral, qint64& i, double& d)
{
    const QString t = TextArg(text).trimmed();
    bool ok = false;
    if (integral) {
        i = t.toLongLong(&ok);
        d = static_cast<double>(i);
        if (!ok)
            ResultServerError(ctx, "22018", 245,
                              QStringLiteral("Conversion failed when converting the varchar value '%1' to data type int.").arg(t));
        return ok;
    }
    d = t.toDouble(&ok);
    if (!ok)
        ResultServerError(ctx, "42000", 8114, QStringLiteral("Error converting data type varchar to float."));
    return ok;
}

// Numbers add or subtract; a text meeting a number becomes that number.
void NumericResult(sqlite3_context* ctx, sqlite3_value* a, sqlite3_value* b, int sign)
{
    const bool integral = (!IsNumberValue(a) || sqlite3_value_type(a) == SQLITE_INTEGER) &&
                          (!IsNumberValue(b) || sqlite3_value_type(b) == SQLITE_INTEGER);
    auto read = [&](sqlite3_value* v, qint64& i, double& d) {
        if (!IsNumberValue(v))
            return TextToNumber(ctx, v, integral, i, d);
        i = sqlite3_value_int64(v);
        d = sqlite3_value_double(v);
        return true;
    };
    qint64 ia = 0, ib = 0;
    double da = 0, db = 0;
    if (!read(a, ia, da) || !read(b, ib, db))
        return;
    if (!integral)
        return sqlite3_result_double(ctx, sign > 0 ? da + db : da - db);
    qint64 r = 0;
    if (sign > 0 ? __builtin_add_overflow(ia, ib, &r) : __builtin_sub_overflow(ia, ib, &r))
        return ResultServerError(ctx, "22003", 8115, QStringLiteral("Arithmetic overflow error converting expression to data type bigint."));
    sqlite3_result_int64(ctx, r);
}

// "a + b" and "a - b" as SQL Server types them: numbers add, texts join, a
// date-time moves by a number of days. Forms whose meaning depends on types
// the stored values do not show fail instead of guessing.
void AddOrSubtract(sqlite3_context* ctx, sqlite3_value* a, sqlite3_value* b, int sign)
{
    const int ta = sqlite3_value_type(a), tb = sqlite3_value_type(b);
    if (ta == SQLITE_NULL || tb == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    if (ta == SQLITE_BLOB || tb == SQLITE_BLOB)
        return ResultUnsupported(ctx, sign > 0 ? QStringLiteral("binary +") : QStringLiteral("binary -"));
    const auto dateA = CanonicalValue(a), dateB = CanonicalValue(b);
    if (dateA && IsNumberValue(b)) {
        const double days = sqlite3_value_double(b) * sign;
        return ResultText(ctx, CanonicalDateTime(dateA->addMSecs(std::llround(days * 86400000.0))));
    }
    if (dateA || dateB)
        return ResultUnsupported(ctx, sign > 0 ? QStringLiteral("datetime + (a text or a date-time)")
                                              : QStringLiteral("datetime - (a text or a date-time)"));
    if (ta == SQLITE_TEXT && tb == SQLITE_TEXT) {
        if (sign < 0)
            return ResultServerError(ctx, "42000", 402,
                                     QStringLiteral("The data types varchar and varchar are incompatible in the subtract operator."));
        return ResultText(ctx, TextArg(a) + TextArg(b));
    }
    NumericResult(ctx, a, b, sign);
}

void FnAdd(sqlite3_context* ctx, int, sqlite3_value** argv) { AddOrSubtract(ctx, argv[0], argv[1], 1); }
void FnSubtract(sqlite3_context* ctx, int, sqlite3_value** argv) { AddOrSubtract(ctx, argv[0], argv[1], -1); }

// CAST(x AS DATETIME) and CAST(x AS DATE): the canonical text, or SQL
// Server's conversion error.
template <bool DateOnly>
void FnCastDateTime(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const auto dt = ValueToDateTime(argv[0], State(ctx)->DateOrder);
    if (!dt)
        return ResultServerError(ctx, "22007", 241,
                                 QStringLiteral("Conversion failed when converting date and/or time from character string."));
    ResultText(ctx, CanonicalDateTime(DateOnly ? QDateTime(dt->date(), QTime(0, 0)) : *dt));
}

void ResultIdentity(sqlite3_context* ctx, qint64 value)
{
    if (value == 0)
        return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, value);
}
void FnIdentity(sqlite3_context* ctx, int, sqlite3_value**) { ResultIdentity(ctx, State(ctx)->LastIdentity); }
void FnScopeIdentity(sqlite3_context* ctx, int, sqlite3_value**) { ResultIdentity(ctx, State(ctx)->ScopeIdentity); }

void FnNewId(sqlite3_context* ctx, int, sqlite3_value**)
{
    ResultText(ctx, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

void FnSpid(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, State(ctx)->Spid); }
void FnTranCount(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, State(ctx)->TranCount); }
void FnDbName(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, State(ctx)->CompanyDatabase); }
void FnHostName(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, State(ctx)->HostName); }
void FnAppName(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, State(ctx)->AppName); }

void FnSessionContext(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const QString key = TextArg(argv[0]);
    const auto& map = State(ctx)->SessionContext;
    const auto it = map.constFind(key);
    if (it == map.constEnd() || !it->isValid())
        return sqlite3_result_null(ctx);
    if (it->typeId() == QMetaType::LongLong || it->typeId() == QMetaType::Int)
        sqlite3_result_int64(ctx, it->toLongLong());
    else if (it->typeId() == QMetaType::Double)
        sqlite3_result_double(ctx, it->toDouble());
    else
        ResultText(ctx, it->toString());
}

void FnServerProperty(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const QString p = TextArg(argv[0]).toUpper();
    if (p == u"PRODUCTVERSION")
        return ResultText(ctx, QStringLiteral("15.0.2000.5"));
    if (p == u"PRODUCTLEVEL")
        return ResultText(ctx, QStringLiteral("RTM"));
    if (p == u"EDITION")
        return ResultText(ctx, QStringLiteral("Kovara Embedded"));
    if (p == u"COLLATION")
        return ResultText(ctx, QStringLiteral("Turkish_CI_AS"));
    if (p == u"SERVERNAME" || p == u"MACHINENAME")
        return ResultText(ctx, State(ctx)->HostName);
    sqlite3_result_null(ctx);
}

void FnObjectId(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    TStandinState* st = State(ctx);
    QStringList parts = TextArg(argv[0]).split(u'.');
    for (QString& p : parts) {
        p = p.trimmed();
        if (p.startsWith(u'[') && p.endsWith(u']'))
            p = p.mid(1, p.size() - 2);
    }
    QString schema = QStringLiteral("main");
    QString name = parts.last();
    auto schemaFor = [&](const QString& db) {
        const QString u = db.toUpper();
        if (u == u"KOVARA")
            return st->CommonSchema;
        if (u == st->CompanyDatabase.toUpper() || u.isEmpty())
            return QStringLiteral("main");
        if (u == u"TEMPDB")
            return QStringLiteral("temp");
        return db;
    };
    if (parts.size() >= 3)
        schema = schemaFor(parts[parts.size() - 3]);
    else if (parts.size() == 2 && parts[0].toUpper() != u"DBO" && !parts[0].isEmpty())
        schema = schemaFor(parts[0]);
    sqlite3* db = sqlite3_context_db_handle(ctx);
    if (!sqlite3_db_filename(db, schema.toUtf8().constData()) && schema != u"temp")
        return sqlite3_result_null(ctx);
    QString types = QStringLiteral("'table','view'");
    if (argc == 2 && sqlite3_value_type(argv[1]) != SQLITE_NULL) {
        const QString t = TextArg(argv[1]).trimmed().toUpper();
        types = t == u"U" ? QStringLiteral("'table'") : t == u"V" ? QStringLiteral("'view'") : t == u"TR" ? QStringLiteral("'trigger'") : types;
    }
    const QByteArray sql = QStringLiteral("SELECT rowid FROM \"%1\".sqlite_master WHERE type IN (%2) AND name = ?1 COLLATE NOCASE")
                               .arg(QString(schema).replace(u'"', QStringLiteral("\"\"")), types)
                               .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return sqlite3_result_null(ctx);
    }
    const QByteArray n = name.toUtf8();
    sqlite3_bind_text(stmt, 1, n.constData(), n.size(), SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const qint64 base = schema == u"main" ? 1 : schema == u"temp" ? 3 : 2;
        sqlite3_result_int64(ctx, base * 100000000 + sqlite3_column_int64(stmt, 0));
    } else {
        sqlite3_result_null(ctx);
    }
    sqlite3_finalize(stmt);
}

struct TFnDef {
    const char* Name;
    int Args;
    bool Pure;
    void (*Fn)(sqlite3_context*, int, sqlite3_value**);
};

} // namespace

void RegisterStandinFunctions(sqlite3* db, TStandinState* state)
{
    sqlite3_create_collation_v2(db, "TURKISH_CI_AS", SQLITE_UTF8, nullptr, &TurkishCollation, nullptr);
    sqlite3_create_collation_v2(db, "KVX_DATETIME", SQLITE_UTF8, state, &DateTimeCollation, nullptr);
    static const TFnDef defs[] = {
        {"KVX_DATETIME", 1, false, &FnKvxDateTime},
        {"GETDATE", 0, false, &FnGetDate},
        {"SYSDATETIME", 0, false, &FnGetDate},
        {"GETUTCDATE", 0, false, &FnGetUtcDate},
        {"UPPER", 1, true, &FnUpper},
        {"LOWER", 1, true, &FnLower},
        {"LIKE", 2, true, &FnLike},
        {"LIKE", 3, true, &FnLike},
        {"LEN", 1, true, &FnLen},
        {"DATALENGTH", 1, true, &FnDataLength},
        {"CHARINDEX", 2, true, &FnCharIndex},
        {"CHARINDEX", 3, true, &FnCharIndex},
        {"LEFT", 2, true, &FnLeft},
        {"RIGHT", 2, true, &FnRight},
        {"YEAR", 1, false, &FnDatePartOf<0>},
        {"MONTH", 1, false, &FnDatePartOf<1>},
        {"DAY", 1, false, &FnDatePartOf<2>},
        {"NEWID", 0, false, &FnNewId},
        {"KVX_ADD", 2, true, &FnAdd},
        {"KVX_SUBTRACT", 2, true, &FnSubtract},
        {"KVX_CAST_DATETIME", 1, false, &FnCastDateTime<false>},
        {"KVX_CAST_DATE", 1, false, &FnCastDateTime<true>},
        {"KVX_IDENTITY", 0, false, &FnIdentity},
        {"KVX_SCOPE_IDENTITY", 0, false, &FnScopeIdentity},
        {"KVX_SPID", 0, false, &FnSpid},
        {"KVX_TRANCOUNT", 0, false, &FnTranCount},
        {"DB_NAME", 0, false, &FnDbName},
        {"HOST_NAME", 0, false, &FnHostName},
        {"APP_NAME", 0, false, &FnAppName},
        {"SESSION_CONTEXT", 1, false, &FnSessionContext},
        {"SERVERPROPERTY", 1, false, &FnServerProperty},
        {"OBJECT_ID", 1, false, &FnObjectId},
        {"OBJECT_ID", 2, false, &FnObjectId},
    };
    for (const TFnDef& d : defs) {
        const int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS | (d.Pure ? SQLITE_DETERMINISTIC : 0);
        sqlite3_create_function_v2(db, d.Name, d.Args, flags, state, d.Fn, nullptr, nullptr, nullptr);
    }
}

} // namespace kvx::standin
