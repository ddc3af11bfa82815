#include "platform/sqlengine/values/date_values.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace kvx::standin {

namespace {

const char* const kMonths[] = {"January", "February", "March", "April", "May", "June", "July", "August", "September",
                               "October", "November", "December"};
const char* const kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// A time of day as SQL Server reads it, in 100 ns units: hh[:mi[:ss[.fffffff]]]
// [AM|PM]. The old datetime reads three decimals of a second at most; the
// types of the date and time family seven. ":5" after the seconds (the
// old style) is five milliseconds.
std::optional<qint64> ParseTimePart(const QString& s, bool legacy)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2})(?::(\\d{1,2})(?::(\\d{1,2})(?:([.:])(\\d{0,9}))?)?)?\\s*([AaPp][Mm])?$"));
    if (s.isEmpty())
        return 0;
    const auto m = re.match(s);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(6).isEmpty()))
        return std::nullopt;
    int h = m.captured(1).toInt();
    const int mi = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    const int sec = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    const QString frac = m.captured(5);
    qint64 fraction = 0;   // 100 ns units
    if (m.captured(4) == u":") {
        if (frac.size() > 3)
            return std::nullopt;
        fraction = frac.toLongLong() * 10000;
    } else if (!frac.isEmpty()) {
        if (frac.size() > (legacy ? 3 : 7))
            return std::nullopt;
        fraction = (frac + QStringLiteral("000000")).left(7).toLongLong();
    }
    const QString ampm = m.captured(6).toUpper();
    if (!ampm.isEmpty() && (h < 1 || h > 12) && !(h == 0 && ampm == u"AM"))
        return std::nullopt;
    if (ampm == u"PM" && h < 12)
        h += 12;
    else if (ampm == u"AM" && h == 12)
        h = 0;
    if (h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    return ((h * 60 + mi) * 60 + sec) * kTicksPerSecond + fraction;
}

int FullYear(const QString& y)
{
    int v = y.toInt();
    if (y.size() <= 2)
        v += v <= 49 ? 2000 : 1900;
    return v;
}

int MonthOfName(const QString& name)
{
    for (int i = 0; i < 12; ++i)
        if (QString::fromLatin1(kMonths[i]).startsWith(name, Qt::CaseInsensitive) && name.size() >= 3)
            return i + 1;
    return 0;
}

std::optional<TClock> Assemble(int y, int mo, int d, const QString& rest, bool legacy)
{
    const QDate date(y, mo, d);
    if (!date.isValid() || y < 1)
        return std::nullopt;
    const auto ticks = ParseTimePart(rest.trimmed(), legacy);
    if (!ticks)
        return std::nullopt;
    return TClock{date, *ticks};
}

// "Mar 5 2024 10:00AM", "5 Mar 2024", "March 5, 2024".
std::optional<TClock> ParseNamedMonth(const QString& t, bool legacy)
{
    static const QRegularExpression monthFirst(
        QStringLiteral("^([A-Za-z]{3,9})\\s+(\\d{1,2}),?\\s+(\\d{4})(?:\\s+(.*))?$"));
    static const QRegularExpression dayFirst(QStringLiteral("^(\\d{1,2})\\s+([A-Za-z]{3,9}),?\\s+(\\d{4})(?:\\s+(.*))?$"));
    if (const auto m = monthFirst.match(t); m.hasMatch())
        if (const int mo = MonthOfName(m.captured(1)))
            return Assemble(m.captured(3).toInt(), mo, m.captured(2).toInt(), m.captured(4), legacy);
    if (const auto m = dayFirst.match(t); m.hasMatch())
        if (const int mo = MonthOfName(m.captured(2)))
            return Assemble(m.captured(3).toInt(), mo, m.captured(1).toInt(), m.captured(4), legacy);
    return std::nullopt;
}

std::optional<TClock> ParseText(const QString& text, const QString& dateOrder, bool legacy)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return TClock{QDate(1900, 1, 1), 0};
    static const QRegularExpression iso(
        QStringLiteral("^(\\d{4})([-/.])(\\d{1,2})\\2(\\d{1,2})(?:(T|\\s+)(.*))?$"));
    static const QRegularExpression compact(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(?:(?:T|\\s+)(.*))?$"));
    static const QRegularExpression threePart(
        QStringLiteral("^(\\d{1,2})([-/.])(\\d{1,2})\\2(\\d{4}|\\d{1,2})(?:\\s+(.*))?$"));
    const QString order = dateOrder.size() == 3 ? dateOrder : QStringLiteral("MDY");
    if (auto m = iso.match(t); m.hasMatch()) {
        // A four-digit year first. The date and time family reads year,
        // month, day whatever the date order; datetime and smalldatetime
        // read the day and month in the order the date order gives them
        // (yyyy-dd-mm under dmy), except in the ISO 8601 form with 'T'.
        const bool isoT = m.captured(5) == u"T" && m.captured(2) == u"-";
        const bool dayFirst = legacy && !isoT && order.indexOf(u'D') < order.indexOf(u'M');
        return Assemble(m.captured(1).toInt(), m.captured(dayFirst ? 4 : 3).toInt(), m.captured(dayFirst ? 3 : 4).toInt(),
                        m.captured(6), legacy);
    }
    if (auto m = compact.match(t); m.hasMatch())
        return Assemble(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4), legacy);
    if (auto m = threePart.match(t); m.hasMatch()) {
        // The parts in the connection's date order. A four-digit year last
        // fits only the orders that end with the year; under any other order
        // the text is ambiguous and does not convert (never a swapped date).
        const QString parts[3] = {m.captured(1), m.captured(3), m.captured(4)};
        if (parts[2].size() == 4 && order[2] != u'Y')
            return std::nullopt;
        int y = 0, mo = 0, d = 0;
        for (int k = 0; k < 3; ++k) {
            if (order[k] == u'Y')
                y = FullYear(parts[k]);
            else if (order[k] == u'M')
                mo = parts[k].toInt();
            else
                d = parts[k].toInt();
        }
        return Assemble(y, mo, d, m.captured(5), legacy);
    }
    if (const auto named = ParseNamedMonth(t, legacy))
        return named;
    if (const auto time = ParseTimePart(t, legacy))
        return TClock{QDate(1900, 1, 1), *time};
    return std::nullopt;
}

// v (0 <= v < 10^n) as n digits with leading zeros.
void PutDigits(char16_t* out, int v, int n)
{
    for (int i = n - 1; i >= 0; --i, v /= 10)
        out[i] = static_cast<char16_t>(u'0' + v % 10);
}

QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }
QString Three(int v) { return QStringLiteral("%1").arg(v, 3, 10, QLatin1Char('0')); }
QString Four(int v) { return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0')); }
QString ShortMonth(int m) { return QString::fromLatin1(kMonths[m - 1]).left(3); }

QString Hour12(const QTime& t, bool pad)
{
    int h = t.hour() % 12;
    if (h == 0)
        h = 12;
    return pad ? QStringLiteral("%1").arg(h, 2) : QString::number(h);
}
QString AmPm(const QTime& t) { return t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"); }

// Styles 0 - 14 write the year with two digits, 100 - 114 with four.
QString DatePart(const QDate& d, int style)
{
    const bool century = style >= 100;
    const QString y = century ? Four(d.year()) : Two(d.year() % 100);
    switch (style % 100) {
    case 1: return Two(d.month()) + u'/' + Two(d.day()) + u'/' + y;
    case 2: return y + u'.' + Two(d.month()) + u'.' + Two(d.day());
    case 3: return Two(d.day()) + u'/' + Two(d.month()) + u'/' + y;
    case 4: return Two(d.day()) + u'.' + Two(d.month()) + u'.' + y;
    case 5: return Two(d.day()) + u'-' + Two(d.month()) + u'-' + y;
    case 6: return Two(d.day()) + u' ' + ShortMonth(d.month()) + u' ' + y;
    case 7: return ShortMonth(d.month()) + u' ' + Two(d.day()) + QStringLiteral(", ") + y;
    case 10: return Two(d.month()) + u'-' + Two(d.day()) + u'-' + y;
    case 11: return y + u'/' + Two(d.month()) + u'/' + Two(d.day());
    case 12: return y + Two(d.month()) + Two(d.day());
    default: return {};
    }
}

} // namespace

QDateTime DateTimeOfClock(const TClock& c)
{
    return QDateTime(c.Date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(c.Ticks / 10000)), Qt::UTC);
}

TClock ClockOf(const QDateTime& dt) { return TClock{dt.date(), qint64(dt.time().msecsSinceStartOfDay()) * 10000}; }

std::optional<TClock> ParseSqlServerClock(const QString& text, const QString& dateOrder, bool legacy)
{
    // Loads of many rows repeat the same few thousand date texts: remember recent answers.
    thread_local QHash<QString, std::optional<TClock>> recent;
    QString key;
    key.reserve(dateOrder.size() + 2 + text.size());
    key.append(dateOrder).append(QChar(legacy ? 1 : 2)).append(text);
    if (const auto it = recent.constFind(key); it != recent.constEnd())
        return *it;
    if (recent.size() >= 4096)
        recent.clear();
    const std::optional<TClock> result = ParseText(text, dateOrder, legacy);
    recent.insert(key, result);
    return result;
}

std::optional<TClock> ParseClockWithStyle(const QString& text, int style, const QString& dateOrder, bool legacy)
{
    switch (style % 100) {
    case 1: case 10: case 22: return ParseSqlServerClock(text, QStringLiteral("MDY"), legacy);
    case 3: case 4: case 5: return ParseSqlServerClock(text, QStringLiteral("DMY"), legacy);
    case 2: case 11: return ParseSqlServerClock(text, QStringLiteral("YMD"), legacy);
    case 12: {
        // yymmdd or yyyymmdd
        const QString t = text.trimmed();
        if (t.size() == 6 && t.toInt() >= 0)
            return Assemble(FullYear(t.left(2)), t.mid(2, 2).toInt(), t.mid(4, 2).toInt(), QString(), legacy);
        return ParseSqlServerClock(text, QStringLiteral("YMD"), legacy);
    }
    default: return ParseSqlServerClock(text, dateOrder, legacy);
    }
}

std::optional<QDateTime> ParseSqlServerDateTime(const QString& text, const QString& dateOrder)
{
    const auto c = ParseSqlServerClock(text, dateOrder, true);
    if (!c || c->Date.year() < 1753)
        return std::nullopt;
    return DateTimeOfClock(*c);
}

std::optional<QDateTime> ParseDateTimeWithStyle(const QString& text, int style, const QString& dateOrder)
{
    const auto c = ParseClockWithStyle(text, style, dateOrder, true);
    if (!c || c->Date.year() < 1753)
        return std::nullopt;
    return DateTimeOfClock(*c);
}

std::optional<QDateTime> DateTimeFromNumber(double days)
{
    // 1753-01-01 is day -53690 and 9999-12-31 day 2958463, all of whose
    // times count: the day after it begins at 2958464.
    if (!std::isfinite(days) || days < -53690 || days >= 2958464)
        return std::nullopt;
    const double whole = std::floor(days);
    const qint64 ms = std::llround((days - whole) * 86400000.0);
    const QDate d = QDate(1900, 1, 1).addDays(static_cast<qint64>(whole));
    const QDateTime dt = QDateTime(d, QTime(0, 0), Qt::UTC).addMSecs(ms);
    if (dt.date().year() > 9999)
        return std::nullopt;
    return dt;
}

double DaysSince1900(const QDateTime& dt)
{
    return static_cast<double>(QDate(1900, 1, 1).daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

namespace {

QString CanonicalParts(const QDate& d, const QTime& t)
{
    // Every stored date-time goes through here (a load converts one a row):
    // the digits are written straight into the text, the date's parts
    // worked out from its day number once.
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    if (d.isValid() && year >= 0 && year <= 9999 && t.isValid()) {
        const int ms = t.msecsSinceStartOfDay();
        char16_t out[23];
        PutDigits(out, year, 4);
        out[4] = u'-';
        PutDigits(out + 5, month, 2);
        out[7] = u'-';
        PutDigits(out + 8, day, 2);
        out[10] = u' ';
        PutDigits(out + 11, ms / 3600000, 2);
        out[13] = u':';
        PutDigits(out + 14, ms / 60000 % 60, 2);
        out[16] = u':';
        PutDigits(out + 17, ms / 1000 % 60, 2);
        out[19] = u'.';
        PutDigits(out + 20, ms % 1000, 3);
        return QString(reinterpret_cast<const QChar*>(out), 23);
    }
    return Four(d.year()) + u'-' + Two(d.month()) + u'-' + Two(d.day()) + u' ' + Two(t.hour()) + u':' + Two(t.minute()) +
           u':' + Two(t.second()) + u'.' + Three(t.msec());
}

// Milliseconds as DATETIME keeps them (steps of 1/300 s): 0 .. 1000.
int RoundedMilliseconds(int ms)
{
    const int ticks = static_cast<int>(std::lround(ms * 0.3));
    return static_cast<int>(std::lround(ticks * 10.0 / 3.0));
}

} // namespace

QString CanonicalDateTime(const QDateTime& dt) { return CanonicalParts(dt.date(), dt.time()); }

QString CanonicalRoundedDateTime(const QDateTime& dt)
{
    // Within its second the rounding changes the clock's milliseconds only
    // (zone offsets are whole seconds), so it needs no local-time conversion,
    // which costs a time-zone file check on every call.
    const QTime t = dt.time();
    const int rounded = RoundedMilliseconds(t.msec());
    if (t.isValid() && rounded < 1000)
        return CanonicalParts(dt.date(), QTime(t.hour(), t.minute(), t.second(), rounded));
    return CanonicalDateTime(RoundedToDateTime(dt));
}

QString CanonicalDate(const QDate& d) { return Four(d.year()) + u'-' + Two(d.month()) + u'-' + Two(d.day()); }

QString CanonicalTime(const QTime& t)
{
    return Two(t.hour()) + u':' + Two(t.minute()) + u':' + Two(t.second()) + u'.' + Three(t.msec());
}

namespace {

// The number written by n digits of s from `from`, or -1.
int DigitsAt(const QString& s, int from, int n)
{
    int v = 0;
    for (int i = from; i < from + n; ++i) {
        if (i >= s.size() || !s[i].isDigit())
            return -1;
        v = v * 10 + s[i].digitValue();
    }
    return v;
}

// "HH:MM:SS" and a fraction of `decimals` digits after it (at `at`), or -1.
qint64 TicksAt(const QString& s, int at, int decimals)
{
    const int h = DigitsAt(s, at, 2), mi = DigitsAt(s, at + 3, 2), sec = DigitsAt(s, at + 6, 2);
    const int fraction = decimals > 0 ? DigitsAt(s, at + 9, decimals) : 0;
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59 || fraction < 0 || s[at + 2] != u':' || s[at + 5] != u':' ||
        (decimals > 0 && s[at + 8] != u'.'))
        return -1;
    qint64 unit = 1;
    for (int k = decimals; k < 7; ++k)
        unit *= 10;
    return ((h * 60 + mi) * 60 + sec) * kTicksPerSecond + fraction * unit;
}

QDate DateAt(const QString& s) { return QDate(DigitsAt(s, 0, 4), DigitsAt(s, 5, 2), DigitsAt(s, 8, 2)); }

void PutTime(char16_t* out, qint64 ticks, int decimals)
{
    const qint64 seconds = ticks / kTicksPerSecond;
    PutDigits(out, static_cast<int>(seconds / 3600), 2);
    out[2] = u':';
    PutDigits(out + 3, static_cast<int>(seconds / 60 % 60), 2);
    out[5] = u':';
    PutDigits(out + 6, static_cast<int>(seconds % 60), 2);
    if (decimals > 0) {
        out[8] = u'.';
        qint64 fraction = ticks % kTicksPerSecond;
        for (int k = decimals; k < 7; ++k)
            fraction /= 10;
        PutDigits(out + 9, static_cast<int>(fraction), decimals);
    }
}

QString TimeText(qint64 ticks, int decimals)
{
    char16_t out[16];
    PutTime(out, ticks, decimals);
    return QString(reinterpret_cast<const QChar*>(out), decimals > 0 ? 9 + decimals : 8);
}

} // namespace

QString StoredTime(qint64 ticks, int scale) { return TimeText(ticks, scale); }

QString StoredDateTime2(const TClock& c, int scale) { return CanonicalDate(c.Date) + u' ' + TimeText(c.Ticks, scale); }

std::optional<TClock> ParseStoredClock(const QString& s)
{
    if (s.size() >= 19 && s[4] == u'-' && s[10] == u' ') {
        // datetime2 (27), datetime and smalldatetime (23), or a clock of 20 to 26.
        const int decimals = s.size() > 20 ? static_cast<int>(s.size()) - 20 : 0;
        const QDate d = DateAt(s);
        const qint64 ticks = decimals <= 7 ? TicksAt(s, 11, decimals) : -1;
        if (d.isValid() && ticks >= 0)
            return TClock{d, ticks};
    } else if (s.size() == 10 && s[4] == u'-') {
        const QDate d = DateAt(s);
        if (d.isValid())
            return TClock{d, 0};
    } else if (s.size() >= 8 && s.size() <= 16 && s[2] == u':') {
        const int decimals = s.size() > 9 ? static_cast<int>(s.size()) - 9 : 0;
        const qint64 ticks = TicksAt(s, 0, decimals);
        if (ticks >= 0)
            return TClock{QDate(1900, 1, 1), ticks};
    }
    return std::nullopt;
}

std::optional<QDateTime> ParseStoredDateTime(const QString& s)
{
    const auto c = ParseStoredClock(s);
    return c ? std::optional<QDateTime>(DateTimeOfClock(*c)) : std::nullopt;
}

std::optional<TClock> RoundedClock(const TClock& c, int scale)
{
    qint64 unit = 1;
    for (int k = scale; k < 7; ++k)
        unit *= 10;
    TClock r = c;
    r.Ticks = (c.Ticks + unit / 2) / unit * unit;
    if (r.Ticks >= kTicksPerDay) {
        r.Ticks -= kTicksPerDay;
        r.Date = r.Date.addDays(1);
        if (r.Date.year() > 9999 || !r.Date.isValid())
            return std::nullopt;
    }
    return r;
}

TClock ExactClockOfDateTime(const TClock& written)
{
    // Thirds of the written milliseconds' 1/300 s: .003 is 1/300 s exactly.
    const qint64 ms = written.Ticks / 10000;
    const qint64 seconds = ms / 1000, within = ms % 1000;
    const qint64 ticks300 = (within * 3 + 5) / 10;   // the 1/300 s the text stands for
    return TClock{written.Date, seconds * kTicksPerSecond + (ticks300 * 100000 + 1) / 3};
}

TClock RoundedToDateTime(const TClock& c)
{
    // 1/300 s is 33,333.3 ticks: rounded half away from zero to a count of them.
    const qint64 seconds = c.Ticks / kTicksPerSecond, within = c.Ticks % kTicksPerSecond;
    const qint64 ticks300 = (within * 3 + 50000) / 100000;
    const qint64 ms = (ticks300 * 10 + 1) / 3;   // as the text writes it: .003, .007
    TClock r{c.Date, seconds * kTicksPerSecond + ms * 10000};
    if (r.Ticks >= kTicksPerDay) {
        r.Ticks -= kTicksPerDay;
        r.Date = r.Date.addDays(1);
    }
    return r;
}

TClock RoundedToSmallDateTime(const TClock& c)
{
    const qint64 minute = 60 * kTicksPerSecond;
    const qint64 into = c.Ticks % minute;
    TClock r{c.Date, c.Ticks - into + (into >= 29999 * 10000 ? minute : 0)};
    if (r.Ticks >= kTicksPerDay) {
        r.Ticks -= kTicksPerDay;
        r.Date = r.Date.addDays(1);
    }
    return r;
}

QDateTime RoundedToDateTime(const QDateTime& dt)
{
    const int ms = dt.time().msec();
    return dt.addMSecs(RoundedMilliseconds(ms) - ms);
}

QDateTime RoundedToSmallDateTime(const QDateTime& dt)
{
    const QTime t = dt.time();
    const qint64 intoMinute = t.second() * 1000 + t.msec();
    QDateTime base = dt.addMSecs(-intoMinute);
    return intoMinute >= 29999 ? base.addSecs(60) : base;
}

std::optional<QString> FormatDateTimeStyle(const QDateTime& dt, int style, bool withDate, bool withTime)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    const QString hms = Two(t.hour()) + u':' + Two(t.minute()) + u':' + Two(t.second());
    const QString mon = ShortMonth(d.month()) + u' ' + QStringLiteral("%1").arg(d.day(), 2) + u' ' + Four(d.year());
    if (!withDate && style == 0)
        return hms + u'.' + Three(t.msec()) + QStringLiteral("0000");
    if (!withTime && style == 0)
        return CanonicalDate(d);
    switch (style) {
    case 0: case 100: return mon + u' ' + Hour12(t, true) + u':' + Two(t.minute()) + AmPm(t);
    case 8: case 108: case 24: return hms;
    case 9: case 109:
        return mon + u' ' + Hour12(t, true) + u':' + Two(t.minute()) + u':' + Two(t.second()) + u':' + Three(t.msec()) + AmPm(t);
    case 13: case 113:
        return Two(d.day()) + u' ' + ShortMonth(d.month()) + u' ' + Four(d.year()) + u' ' + hms + u':' + Three(t.msec());
    case 14: case 114: return hms + u':' + Three(t.msec());
    case 20: case 120: return CanonicalDate(d) + u' ' + hms;
    case 21: case 121: case 25: return CanonicalDate(d) + u' ' + hms + u'.' + Three(t.msec());
    case 22:
        return Two(d.month()) + u'/' + Two(d.day()) + u'/' + Two(d.year() % 100) + u' ' + Hour12(t, true) + u':' +
               Two(t.minute()) + u':' + Two(t.second()) + u' ' + AmPm(t);
    case 23: return CanonicalDate(d);
    case 126: case 127: {
        QString s = CanonicalDate(d) + u'T' + hms;
        if (t.msec() != 0)
            s += u'.' + Three(t.msec());
        return style == 127 ? s + u'Z' : s;
    }
    default: {
        const QString date = DatePart(d, style);
        if (date.isEmpty())
            return std::nullopt;
        return date;
    }
    }
}

std::optional<QString> FormatClockStyle(const TClock& c, int style, bool withDate, int scale)
{
    const QString time = TimeText(c.Ticks, scale);
    const QString seconds = TimeText(c.Ticks, 0);
    if (!withDate) {
        switch (style) {
        case 0: case 21: case 25: case 121: return time;
        case 8: case 24: case 108: return seconds;
        default: return std::nullopt;
        }
    }
    switch (style) {
    case 0: case 21: case 25: case 121: return CanonicalDate(c.Date) + u' ' + time;
    case 20: case 120: return CanonicalDate(c.Date) + u' ' + seconds;
    case 8: case 24: case 108: return seconds;
    case 9: case 109: case 13: case 113: case 14: case 114: case 126: case 127: case 130: case 131:
        return std::nullopt;   // fractions written in forms of their own
    default:
        // The forms without fractions of a second are datetime's.
        return FormatDateTimeStyle(DateTimeOfClock(c), style, true, true);
    }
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

QString MonthName(int month) { return month >= 1 && month <= 12 ? QString::fromLatin1(kMonths[month - 1]) : QString(); }
QString WeekdayName(int dayOfWeek)
{
    return dayOfWeek >= 1 && dayOfWeek <= 7 ? QString::fromLatin1(kWeekdays[dayOfWeek - 1]) : QString();
}

} // namespace kvx::standin
