// Expressions drawn from a seed over dates, exact numbers and texts, each
// answered by a model of SQL Server's documented behaviour written here (QDate
// for the calendar, decimal digit strings for exact numbers, the Turkish
// alphabet for texts) and compared with what the embedded database answers.
// A fixed seed runs with the tests; KVX_MODEL_SEEDS seeds from
// KVX_MODEL_FIRST_SEED run more, and a failure names its seed and expression.
#include "embedded_db_fixture.h"

#include <QDate>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

using namespace kvx;

namespace {

// An expression and the text SQL Server answers for it: its value as text,
// "NULL", or "#" and the number of the error it raises.
struct TProbe {
    // The bare expression without SELECT, since Check joins many of them into one statement. A
    // prefix such as "DATEFIRST 3|" is no SQL; Answer strips it and turns it into a SET.
    QString Sql;
    // Compared with the answer character by character, so an expression has to fix its own format
    // through CONVERT or a cast to varchar. A leading # also tells Check to run the probe alone.
    QString Want;
};
using TProbes = QList<TProbe>;

// Answer builds the same form from the number of the error it catches, so an expected error and a
// raised one compare as plain strings.
QString Error(int number) { return QStringLiteral("#%1").arg(number); }

// The one source of chance behind a seed's probes. Each draw moves the engine on, so a draw added,
// removed or moved changes the probes that follow it under the same seed. Reduction by modulo
// keeps the results independent of the library's own distributions, which may differ between
// implementations.
class TDraw {
public:
    explicit TDraw(quint32 seed) : FRng(seed) {}
    // Gives 0 to n - 1; n has to be above 0, as it is the divisor.
    int Pick(int n) { return static_cast<int>(FRng() % static_cast<unsigned>(n)); }
    // The span of two ints may pass an int's range (ints at both ends).
    int Between(int lo, int hi)
    {
        // Both ends are included, and lo must not pass hi. From -2147483648 to 2147483647 the span
        // is 4294967296, which needs the 64-bit type; the modulo then leaves the 32-bit draw as it
        // is.
        const quint64 span = static_cast<quint64>(static_cast<qint64>(hi) - lo + 1);
        return static_cast<int>(lo + static_cast<qint64>(FRng() % span));
    }
    bool OneIn(int n) { return Pick(n) == 0; }
    // Takes a named array or a braced list. With a braced list the reference points into a
    // temporary that ends with the statement, so such callers copy the value at once.
    template <typename T, size_t N> const T& Of(const T (&items)[N]) { return items[Pick(static_cast<int>(N))]; }

private:
    std::mt19937 FRng;
};

// Doubles the quotes inside, so O'x becomes 'O''x'. Without the N prefix the literal is a varchar,
// which matters to the probes that count bytes.
QString Quoted(const QString& s)
{
    QString q = s;
    q.replace(u'\'', QStringLiteral("''"));
    return u'\'' + q + u'\'';
}

// The N prefix makes an nvarchar literal. TextProbes looks for this first letter to tell whether a
// character counts as two bytes or one.
QString Unicode(const QString& s) { return u'N' + Quoted(s); }

// ---- Dates --------------------------------------------------------------

// A datetime: its day and its time in datetime's ticks of 1/300 second.
struct TDt {
    // After Moved this may lie outside the range of the SQL type, or be invalid. Callers compare
    // it with the type's first and last day and expect an error when it is out.
    QDate Day;
    // Ticks since midnight, from 0 to kTicksPerDay - 1. Code that rounds up has to turn a full
    // kTicksPerDay into 0 and the next day.
    qint64 Ticks = 0;
};

constexpr qint64 kTicksPerDay = 300LL * 86400;
// The first day of datetime, and the last day that date, datetime and datetime2 share. The types
// that begin earlier test for year 1 themselves.
const QDate kFirstDateTime(1753, 1, 1), kLastDate(9999, 12, 31);

// Rounds the part of a second to whole milliseconds: 1 tick gives 11 / 3 = 3, 2 ticks give 21 / 3
// = 7, 3 ticks give 31 / 3 = 10 and 299 ticks give 2991 / 3 = 997. The last digit is thus 0, 3 or
// 7.
int Millis(qint64 ticks) { return static_cast<int>((ticks % 300 * 10 + 1) / 3); }

QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }
QString Four(int v) { return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0')); }

QString IsoDay(const QDate& d) { return Four(d.year()) + u'-' + Two(d.month()) + u'-' + Two(d.day()); }

// Hours, minutes and seconds, with the part of a second dropped. The datetime2 probes reuse it by
// handing in whole seconds times 300.
QString Clock(qint64 ticks)
{
    const qint64 s = ticks / 300;
    return Two(static_cast<int>(s / 3600)) + u':' + Two(static_cast<int>(s / 60 % 60)) + u':' + Two(static_cast<int>(s % 60));
}

// Used for the expected answers and, through DateTimeLiteral, for the input as well, so a change
// here moves both sides of a probe.
QString Style121(const TDt& t)
{
    return IsoDay(t.Day) + u' ' + Clock(t.Ticks) + QStringLiteral(".%1").arg(Millis(t.Ticks), 3, 10, QLatin1Char('0'));
}

// The literal brings the server to the same tick, because the millisecond shown rounds back to it:
// tick 2 is written .007, and (7 * 3 + 5) / 10 is 2 again.
QString DateTimeLiteral(const TDt& t) { return QStringLiteral("CAST('%1' AS datetime)").arg(Style121(t)); }

// Each style listed has a branch in Styled, reached by its value modulo 100. A style added here
// without one would fall into the default branch and be expected in the form of 126.
const int kStyles[] = {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 20, 21, 23, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 120, 121, 126};

// A datetime as CONVERT writes it in a style: the ones below 100 with a
// two-digit year, English month names, 12-hour clocks padded with a blank.
QString Styled(const TDt& t, int style)
{
    const QDate& d = t.Day;
    // Styles 0, 9, 13, 20, 21 and 23 show the century although they are below 100. The round trip
    // in DateProbes repeats this condition to know when a century is lost, so the two have to
    // change together.
    const bool shortYear = style < 100 && style != 0 && style != 9 && style != 13 && style != 20 && style != 21 && style != 23;
    const QString y = shortYear ? Two(d.year() % 100) : Four(d.year()), m = Two(d.month()), dd = Two(d.day());
    const QString mon = QLocale::c().monthName(d.month(), QLocale::ShortFormat);
    const qint64 s = t.Ticks / 300;
    const int hour = static_cast<int>(s / 3600), minute = static_cast<int>(s / 60 % 60);
    const QString ms = QStringLiteral("%1").arg(Millis(t.Ticks), 3, 10, QLatin1Char('0'));
    // Hour 0 gives 11 % 12 + 1 = 12, hour 12 gives 23 % 12 + 1 = 12 and hour 13 gives 24 % 12 + 1
    // = 1. The width of 2 fills with a blank, so one o'clock is " 1:05".
    const QString twelve = QStringLiteral("%1:%2").arg((hour + 11) % 12 + 1, 2).arg(Two(minute));
    const QString ampm = hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    // The day is padded with a blank and not a zero, so the fifth of January gives two blanks:
    // "Jan  5 2024 ".
    const QString monthDay = mon + u' ' + QStringLiteral("%1").arg(d.day(), 2) + u' ' + Four(d.year()) + u' ';
    // Style 101 shares the branch of style 1 and so on; what differs between them is y, which was
    // chosen above with or without its century.
    switch (style % 100) {
    case 0: return monthDay + twelve + ampm;
    case 1: return m + u'/' + dd + u'/' + y;
    case 2: return y + u'.' + m + u'.' + dd;
    case 3: return dd + u'/' + m + u'/' + y;
    case 4: return dd + u'.' + m + u'.' + y;
    case 5: return dd + u'-' + m + u'-' + y;
    case 6: return dd + u' ' + mon + u' ' + y;
    case 7: return mon + u' ' + dd + QStringLiteral(", ") + y;
    case 8: return Clock(t.Ticks);
    case 9: return monthDay + twelve + u':' + Two(static_cast<int>(s % 60)) + u':' + ms + ampm;
    case 10: return m + u'-' + dd + u'-' + y;
    case 11: return y + u'/' + m + u'/' + dd;
    case 12: return y + m + dd;
    case 13: return dd + u' ' + mon + u' ' + Four(d.year()) + u' ' + Clock(t.Ticks) + u':' + ms;
    case 14: return Clock(t.Ticks) + u':' + ms;
    case 20: return IsoDay(d) + u' ' + Clock(t.Ticks);
    case 21: return Style121(t);
    case 23: return IsoDay(d);
    // This style leaves the fraction out altogether when the milliseconds are zero, where style
    // 121 would write .000.
    default: return IsoDay(d) + u'T' + Clock(t.Ticks) + (Millis(t.Ticks) != 0 ? u'.' + ms : QString());   // 126
    }
}

// Days are drawn near the ends of months and of the calendar, times now and
// then at midnight or at the day's last tick.
QDate DrawDay(TDraw& r, int lowYear)
{
    // lowYear is the first year of the type under test: 1753, 1900 or 1. One draw in ten goes to
    // the four years from there and a tenth of the rest to 9996 to 9999. A quarter of what remains
    // takes years that try the leap rule: 1900 and 2100 have no 29 February, 1996, 2000 and 2024
    // do.
    int year = r.Between(1990, 2040);
    if (r.OneIn(10))
        year = r.Between(lowYear, lowYear + 3);
    else if (r.OneIn(10))
        year = r.Between(9996, 9999);
    else if (r.OneIn(4))
        year = r.Of({1900, 1996, 2000, 2024, 2100});
    const int month = r.Between(1, 12);
    const int days = QDate(year, month, 1).daysInMonth();
    // Half of the days fall in the last four of the month, 25 to 28 in a short February. There a
    // move by months has to clip the day and a move by days crosses into the next month.
    const int day = r.OneIn(2) ? r.Between(std::max(1, days - 3), days) : r.Between(1, days);
    return QDate(year, month, day);
}

TDt DrawDateTime(TDraw& r)
{
    TDt t{DrawDay(r, 1753), 0};
    // A quarter of the times are midnight and a quarter the day's last tick, 23:59:59.997, where
    // rounding and carrying over to another day show. The other half are a random second plus a
    // random tick.
    switch (r.Pick(4)) {
    case 0: break;
    case 1: t.Ticks = kTicksPerDay - 1; break;
    default: t.Ticks = static_cast<qint64>(r.Between(0, 86399)) * 300 + r.Pick(300); break;
    }
    return t;
}

// datetime rounds to its ticks; a time exactly between two is left out, and
// so are milliseconds added to a time between two milliseconds (.003, .007):
// whether the server adds them to the tick or to the millisecond shown is
// not written down.
std::optional<TDt> Moved(const TDt& t, int part, qint64 n)
{
    // The part is a row number of kPartNames, so 10 is millisecond. Nothing is returned in two
    // cases, this one and the tie further down, and both need a part of the time. Callers that
    // move by days, months or years may therefore read the result without testing it.
    if (part == 10 && t.Ticks % 3 != 0)
        return std::nullopt;
    TDt m = t;
    switch (part) {
    // QDate clips a day the target month does not have: 2024-02-29 plus one year is 2025-02-28,
    // and 31 January plus one month is the last day of February.
    case 0: m.Day = t.Day.addYears(static_cast<int>(n)); break;
    case 1: m.Day = t.Day.addMonths(static_cast<int>(n * 3)); break;
    case 2: m.Day = t.Day.addMonths(static_cast<int>(n)); break;
    case 3: case 4: case 6: m.Day = t.Day.addDays(n); break;
    case 5: m.Day = t.Day.addDays(n * 7); break;
    default: {
        // In thirds of a millisecond: a tick is ten of them.
        const qint64 perUnit = part == 7 ? 3600000 * 3LL : part == 8 ? 60000 * 3LL : part == 9 ? 3000 : 3;
        // Thirds keep the sum in whole numbers, as a tick is 10/3 milliseconds. From midnight, 1
        // ms is 3 thirds and (3 + 5) / 10 stays at tick 0, while 2 ms are 6 thirds and (6 + 5) /
        // 10 reach tick 1, shown as .003.
        qint64 thirds = t.Ticks * 10 + n * perUnit;
        qint64 days = thirds / (kTicksPerDay * 10);
        thirds %= kTicksPerDay * 10;
        // C++ division cuts toward zero, so a time before midnight leaves a negative remainder.
        // Adding a day to it and taking one from the count turns this into rounding down, and the
        // ticks end up counted from the start of the right day.
        if (thirds < 0) {
            thirds += kTicksPerDay * 10;
            --days;
        }
        // Five thirds are exactly half a tick. Adding 5 ms to midnight makes 15 thirds, or 1.5
        // ticks, and the probe is dropped because the model does not say which way that goes.
        if (thirds % 10 == 5)
            return std::nullopt;
        qint64 ticks = (thirds + 5) / 10;
        // Rounding can fill the day. Midnight less 1 ms is -3 thirds, which becomes 259199997 on
        // the day before; that rounds to 25920000 ticks, a whole day, and so comes back to the
        // midnight it started from.
        if (ticks == kTicksPerDay) {
            ticks = 0;
            ++days;
        }
        m.Ticks = ticks;
        m.Day = t.Day.addDays(days);
        break;
    }
    }
    return m;
}

// The row number is the part number used by Moved, Boundaries, the table of DATEPART answers and
// the tests for time parts (7 and above). The rows cannot be reordered without changing all of
// those. Unused places are null and have to come last in a row.
const char* const kPartNames[][4] = {
    {"year", "yy", "yyyy", nullptr},  {"quarter", "qq", "q", nullptr}, {"month", "mm", "m", nullptr},
    {"dayofyear", "dy", "y", nullptr}, {"day", "dd", "d", nullptr},    {"week", "wk", "ww", nullptr},
    {"weekday", "dw", "w", nullptr},   {"hour", "hh", nullptr, nullptr}, {"minute", "mi", "n", nullptr},
    {"second", "ss", "s", nullptr},   {"millisecond", "ms", nullptr, nullptr},
};

QString PartName(TDraw& r, int part)
{
    // Draws one of the spellings of a part, so that each accepted abbreviation gets its turn. The
    // count stops at the first null or at the full row of four.
    const auto& names = kPartNames[part];
    int count = 0;
    while (count < 4 && names[count])
        ++count;
    return QString::fromLatin1(names[r.Pick(count)]);
}

// Goes up by one on each Sunday: Julian day 5, a Saturday, gives 6 / 7 = 0 and day 6, a Sunday,
// gives 7 / 7 = 1. A difference of two results is the number of Sundays reached, whatever
// DATEFIRST says.
qint64 SundayWeeks(const QDate& d) { return (d.toJulianDay() + 1) / 7; }   // Julian day 0 is a Monday

std::optional<qint64> Boundaries(const TDt& t, int part)
{
    // Counts the units from a fixed origin to t, so that DATEDIFF is one count less the other.
    // That counts boundaries crossed, not time passed: from 23:59:59 to the next midnight is one
    // day, and also one hour and one minute.
    const qint64 days = t.Day.toJulianDay();
    switch (part) {
    case 0: return t.Day.year();
    // Quarters in a row across years: March gives year * 4 + 0 and April year * 4 + 1, so December
    // to January is one step as well.
    case 1: return t.Day.year() * 4 + (t.Day.month() - 1) / 3;
    case 2: return t.Day.year() * 12 + t.Day.month() - 1;
    case 5: return SundayWeeks(t.Day);
    case 7: return days * 24 + t.Ticks / (300 * 3600);
    case 8: return days * 1440 + t.Ticks / (300 * 60);
    case 9: return days * 86400 + t.Ticks / 300;
    case 10:
        if (t.Ticks % 3 != 0)
            return std::nullopt;   // a millisecond between ticks: which boundary it crossed is the server's own
        // Three ticks are exactly 10 ms, so the times let through have a whole number of
        // milliseconds and nothing is rounded.
        return days * 86400000 + t.Ticks / 3 * 10;
    default: return days;
    }
}

TProbes DateProbes(TDraw& r, int count)
{
    TProbes probes;
    // A branch that breaks without adding a probe has met a case the model does not answer, and
    // the loop draws again. A branch that adds two can make the result one longer than count.
    while (probes.size() < count) {
        const TDt t = DrawDateTime(r);
        switch (r.Pick(16)) {
        case 15: {
            // datetime2(7): 100 ns ticks, nanoseconds rounded half up to them, years 1 to 9999.
            constexpr qint64 kPerSecond = 10000000, kPerDay = kPerSecond * 86400;
            const QDate d = DrawDay(r, 1);
            // One time in four is the last 100 ns of the day, where adding the smallest unit
            // carries into the next day.
            const qint64 ticks = r.OneIn(4) ? kPerDay - 1 : static_cast<qint64>(r.Pick(86400)) * kPerSecond + r.Pick(10000000);
            const struct {
                const char* Name;
                qint64 Ticks;
            } parts[] = {{"hour", 3600 * kPerSecond}, {"minute", 60 * kPerSecond}, {"second", kPerSecond}, {"millisecond", 10000},
                         {"microsecond", 10}, {"mcs", 10}, {"nanosecond", 0}, {"ns", 0}, {"day", kPerDay}};
            // The zero given for nanosecond and ns is a mark, not a length: a nanosecond is less
            // than a tick, so these two names take the branch that divides by 100.
            const auto& part = r.Of(parts);
            qint64 n = r.OneIn(3) ? r.Between(-2000000000, 2000000000) : r.Between(-400, 400);
            if (part.Ticks == 0)
                n = std::abs(n);   // how the server rounds a negative count of nanoseconds is not written down
            // 128 bits are needed: 2000000000 days of 864000000000 ticks make about 1.7e21, past
            // the 9.2e18 of a 64-bit integer. For nanoseconds, 149 gives 199 / 100 = 1 tick and
            // 150 gives 200 / 100 = 2.
            const __int128 add = part.Ticks == 0 ? (n + 50) / 100 : __int128(n) * part.Ticks;
            __int128 whole = ticks + add;
            qint64 days = static_cast<qint64>(whole / kPerDay), total = static_cast<qint64>(whole % kPerDay);
            // The same step as in Moved: a negative remainder becomes a time of the day before.
            if (total < 0) {
                total += kPerDay;
                --days;
            }
            const QDate day = d.addDays(days);
            // Writes a datetime2 with its seven decimals, for the input as well as for the answer.
            // Clock counts in 1/300 second, hence the whole seconds times 300.
            const auto text = [&](const QDate& on, qint64 t) {
                return IsoDay(on) + u' ' + Clock(t / kPerSecond * 300) + QStringLiteral(".%1").arg(t % kPerSecond, 7, 10, QLatin1Char('0'));
            };
            probes << TProbe{QStringLiteral("CONVERT(varchar(27), DATEADD(%1, %2, CAST('%3' AS datetime2(7))), 121)").arg(QLatin1String(part.Name)).arg(n).arg(text(d, ticks)),
                             day.year() >= 1 && day <= kLastDate ? text(day, total) : Error(517)};
            break;
        }
        case 13: {
            // smalldatetime, from 1900-01-01 to 2079-06-06 23:59, moved by days, minutes and months.
            const QDate d = r.OneIn(4) ? QDate(r.OneIn(2) ? 1900 : 2079, r.OneIn(2) ? 1 : 6, r.Between(1, 7)) : DrawDay(r, 1900);
            if (d.year() > 2079 || d > QDate(2079, 6, 6))
                break;
            const TDt start{d, static_cast<qint64>(r.Pick(1440)) * 300 * 60};
            const int parts[] = {2, 4, 8, 4};
            const int part = r.Of(parts);
            const qint64 n = r.OneIn(3) ? r.Between(-3000, 3000) : r.Between(-10, 10);
            // Read without a test further down. The start is on a whole minute and the parts are
            // month, day and minute, so the sum in Moved is a whole number of ticks and no tie can
            // arise.
            const auto m = Moved(start, part, n);
            // Comparing days is enough, because the last day holds each of its minutes up to
            // 23:59.
            const bool inRange = m->Day >= QDate(1900, 1, 1) && m->Day <= QDate(2079, 6, 6);
            const QString literal = QStringLiteral("CAST('%1' AS smalldatetime)").arg(IsoDay(d) + u' ' + Clock(start.Ticks).left(5));
            const QString sql = part == 4 && r.OneIn(2) ? QStringLiteral("%1 + %2").arg(literal).arg(n)
                                                        : QStringLiteral("DATEADD(%1, %2, %3)").arg(PartName(r, part)).arg(n).arg(literal);
            probes << TProbe{QStringLiteral("CONVERT(varchar(16), %1, 120)").arg(sql), inRange ? IsoDay(m->Day) + u' ' + Clock(m->Ticks).left(5) : Error(517)};
            break;
        }
        case 14: {
            // A number of days since 1900-01-01 as a datetime, its fraction the time of day.
            const QDate d = DrawDay(r, 1753);
            const int quarters = r.Pick(4);
            const qint64 days = QDate(1900, 1, 1).daysTo(d);
            // The fraction runs forward from the day's start, also before 1900. Ten days before
            // with one quarter passed is -9.75, so the text takes 10 - 1 = 9 as the whole part and
            // 100 - 25 = 75 as the decimals.
            const QString number = days < 0 && quarters > 0 ? QStringLiteral("-%1.%2").arg(-days - 1).arg(100 - quarters * 25)
                                                            : QStringLiteral("%1.%2").arg(days).arg(quarters * 25);
            probes << TProbe{QStringLiteral("CONVERT(varchar(23), CAST(%1 AS datetime), 121)").arg(number),
                             Style121(TDt{d, quarters * kTicksPerDay / 4})};
            break;
        }
        case 9: {
            // A text's milliseconds round to datetime's: .xx0 and .xx1 down,
            // .xx2 to .xx4 to .xx3, .xx5 to .xx8 to .xx7, .xx9 up.
            const int ms = r.Pick(1000);
            // The drawn milliseconds replace the tick's own part of the second, so that part is
            // taken off first. 1 gives 8 / 10 = 0, 2 gives 11 / 10 = 1 tick, and 999 gives 3002 /
            // 10 = 300 ticks, a full second.
            TDt want{t.Day, t.Ticks - t.Ticks % 300 + (ms * 3 + 5) / 10};
            // Reached from 23:59:59.999, which becomes midnight of the next day. On 9999-12-31
            // there is no next day, and error 242 is expected in its place.
            if (want.Ticks == kTicksPerDay) {
                want.Ticks = 0;
                want.Day = want.Day.addDays(1);
            }
            probes << TProbe{QStringLiteral("CONVERT(varchar(23), CAST('%1 %2.%3' AS datetime), 121)").arg(IsoDay(t.Day), Clock(t.Ticks)).arg(ms, 3, 10, QLatin1Char('0')),
                             want.Day > kLastDate ? Error(242) : Style121(want)};
            break;
        }
        case 10: {
            // smalldatetime: seconds of 29.998 or less round down, of 29.999 or more up.
            const QDate d = DrawDay(r, 1900);
            // Stops a year short of the type's end, so that a minute rounded up on 31 December
            // still falls inside the range.
            if (d.year() > 2078)
                break;
            const int minute = r.Pick(1440), second = r.Pick(60), ms = r.OneIn(3) ? r.Of({998, 999, 0}) : r.Pick(1000);
            // The minute of the day, raised by one from 29999 ms within the minute: 29.998 stays
            // and 29.999 goes up. At 23:59:30 the result is 1440, which the lines below read as
            // the next day and 00:00.
            const int rounded = minute + (second * 1000 + ms >= 29999 ? 1 : 0);
            const QDate day = d.addDays(rounded / 1440);
            probes << TProbe{QStringLiteral("CONVERT(varchar(16), CAST('%1 %2:%3:%4.%5' AS smalldatetime), 120)")
                                 .arg(IsoDay(d), Two(minute / 60), Two(minute % 60), Two(second)).arg(ms, 3, 10, QLatin1Char('0')),
                             IsoDay(day) + u' ' + Two(rounded % 1440 / 60) + u':' + Two(rounded % 60)};
            break;
        }
        case 11: {
            // A number added to a datetime counts days; date and datetime convert both ways.
            const int days = r.Between(-400, 400);
            const auto m = Moved(t, 4, days);
            if (r.OneIn(2)) {
                probes << TProbe{QStringLiteral("CONVERT(varchar(23), %1 + %2, 121)").arg(DateTimeLiteral(t)).arg(days),
                                 m->Day >= kFirstDateTime && m->Day <= kLastDate ? Style121(*m) : Error(517)};
            } else {
                probes << TProbe{QStringLiteral("CONVERT(varchar(23), CAST(CAST(%1 AS date) AS datetime), 121)").arg(DateTimeLiteral(t)),
                                 Style121(TDt{t.Day, 0})};
            }
            break;
        }
        case 12: {
            // SET DATEFIRST moves DATEPART's weekday and week, never DATEDIFF's weeks.
            const int first = r.Between(1, 7);
            const TDt u = DrawDateTime(r);
            const QDate& d = t.Day;
            // QDate counts Monday as 1 and Sunday as 7. Under DATEFIRST 7 a Sunday gives 7 % 7 + 1
            // = 1 and a Monday 1 % 7 + 1 = 2.
            const int weekday = (d.dayOfWeek() - first + 7) % 7 + 1;
            // How many days of its week come before 1 January, 0 to 6. With weeks from Monday and
            // 1 January a Saturday it is 5: 2 January gives (1 + 5) / 7 + 1 = week 1, and 3
            // January, the Monday, gives 7 / 7 + 1 = week 2.
            const int jan1 = (QDate(d.year(), 1, 1).dayOfWeek() - first + 7) % 7;
            const int which = r.Pick(3);
            const QString sql = which == 0   ? QStringLiteral("DATEPART(weekday, %1)").arg(DateTimeLiteral(t))
                                : which == 1 ? QStringLiteral("DATEPART(week, %1)").arg(DateTimeLiteral(t))
                                             : QStringLiteral("DATEDIFF(week, %1, %2)").arg(DateTimeLiteral(t), DateTimeLiteral(u));
            const qint64 want = which == 0 ? weekday : which == 1 ? (d.dayOfYear() - 1 + jan1) / 7 + 1 : SundayWeeks(u.Day) - SundayWeeks(d);
            // The part before the bar is for Answer, which sends it as a SET statement before it
            // selects the rest.
            probes << TProbe{QStringLiteral("DATEFIRST %1|%2").arg(first).arg(sql), QString::number(want)};
            break;
        }
        case 0: {
            // DATEADD on datetime, every part.
            const int part = r.Pick(11);
            qint64 n = r.Between(-40, 40);
            if (r.OneIn(3))
                n = static_cast<qint64>(r.Between(-3000000, 3000000)) * (part >= 7 ? 1000 : 1);
            if (r.OneIn(20))
                n = r.OneIn(2) ? 2147483647 : -2147483647 - 1;
            if (n > 2147483647 || n < -2147483647 - 1)
                break;
            const auto m = Moved(t, part, n);
            if (!m)
                break;
            // Validity is tested as well as the range, because a move by months or years can be
            // too far for QDate to give a day at all.
            const bool inRange = m->Day.isValid() && m->Day >= kFirstDateTime && m->Day <= kLastDate;
            probes << TProbe{QStringLiteral("CONVERT(varchar(23), DATEADD(%1, %2, %3), 121)").arg(PartName(r, part)).arg(n).arg(DateTimeLiteral(t)),
                             inRange ? Style121(*m) : Error(517)};
            break;
        }
        case 1: {
            // DATEADD on date: the parts of the day only.
            const QDate d = DrawDay(r, 1);
            const int part = r.Pick(11);
            const qint64 n = r.OneIn(3) ? r.Between(-3000000, 3000000) : r.Between(-40, 40);
            const QString sql = QStringLiteral("CONVERT(varchar(10), DATEADD(%1, %2, CAST('%3' AS date)), 23)").arg(PartName(r, part)).arg(n).arg(IsoDay(d));
            // Parts 7 to 10 are hours and smaller, which the date type does not have; the error is
            // expected whatever the number is.
            if (part >= 7) {
                probes << TProbe{sql, Error(9810)};
                break;
            }
            const QDate m = Moved(TDt{d, 0}, part, n)->Day;
            probes << TProbe{sql, m.isValid() && m.year() >= 1 && m <= kLastDate ? IsoDay(m) : Error(517)};
            break;
        }
        case 2: {
            // DATEDIFF: boundaries crossed between two datetimes.
            const int part = r.Pick(11);
            TDt u = DrawDateTime(r);
            // Two random dates are mostly too far apart for the small units: milliseconds pass an
            // int after about 24 days. Half of the time the second date is therefore placed within
            // 100000 units of the first, so that values and not just overflows are compared.
            if (part >= 7 && r.OneIn(2)) {
                if (const auto near = Moved(t, part, r.Between(-100000, 100000)))
                    u = *near;
                if (!u.Day.isValid() || u.Day < kFirstDateTime || u.Day > kLastDate)
                    break;
            }
            const auto a = Boundaries(t, part), b = Boundaries(u, part);
            if (!a || !b)
                break;
            // Computed in 64 bits and held against int's range afterwards, because DATEDIFF gives
            // an int and raises 535 when the count does not fit.
            const qint64 diff = *b - *a;
            probes << TProbe{QStringLiteral("DATEDIFF(%1, %2, %3)").arg(PartName(r, part), DateTimeLiteral(t), DateTimeLiteral(u)),
                             diff > 2147483647 || diff < -2147483647 - 1 ? Error(535) : QString::number(diff)};
            break;
        }
        case 3: {
            // EOMONTH, with and without an offset.
            const int offset = r.OneIn(3) ? 0 : r.OneIn(5) ? r.Between(-200000, 200000) : r.Between(-30, 30);
            const QDate m = t.Day.addMonths(offset);
            // The month is moved first and its length read then, so 31 January plus one month ends
            // on the 28th or 29th. An invalid day is passed on and answered as an error.
            const QDate last = m.isValid() ? QDate(m.year(), m.month(), m.daysInMonth()) : QDate();
            const bool inRange = last.isValid() && last.year() >= 1 && last <= kLastDate;
            const QString call = offset == 0 && r.OneIn(2) ? QStringLiteral("EOMONTH(%1)").arg(DateTimeLiteral(t))
                                                            : QStringLiteral("EOMONTH(%1, %2)").arg(DateTimeLiteral(t)).arg(offset);
            probes << TProbe{QStringLiteral("CONVERT(varchar(10), %1, 23)").arg(call), inRange ? IsoDay(last) : Error(517)};
            break;
        }
        case 4: {
            // DATEPART under DATEFIRST 7 (us_english), ISO weeks, and DATENAME's English names.
            const int part = r.Pick(12);
            const QDate& d = t.Day;
            // Days of 1 January's week that come before it when weeks begin on Sunday, as under
            // DATEFIRST 7.
            const int jan1 = QDate(d.year(), 1, 1).dayOfWeek() % 7;   // Sunday 0
            const qint64 s = t.Ticks / 300;
            // In the order of the rows of kPartNames, with the ISO week added as a twelfth value.
            // part indexes both, so they have to stay in step.
            const qint64 values[] = {d.year(), (d.month() - 1) / 3 + 1, d.month(), d.dayOfYear(), d.day(),
                                     (d.dayOfYear() - 1 + jan1) / 7 + 1, d.dayOfWeek() % 7 + 1, s / 3600, s / 60 % 60,
                                     s % 60, Millis(t.Ticks), d.weekNumber()};
            const QString name = part == 11 ? QStringLiteral("iso_week") : PartName(r, part);
            // Month and weekday are the two parts whose DATENAME is a word and not a number. When
            // this draw fails for them, the next condition shuts them out and they are asked
            // through DATEPART.
            if (r.OneIn(3) && (part == 2 || part == 6)) {   // the names; DATENAME gives the other parts as numbers
                probes << TProbe{QStringLiteral("DATENAME(%1, %2)").arg(name, DateTimeLiteral(t)),
                                 part == 2 ? QLocale::c().monthName(d.month()) : QLocale::c().dayName(d.dayOfWeek())};
            } else if (r.OneIn(4) && part != 2 && part != 6) {
                probes << TProbe{QStringLiteral("DATENAME(%1, %2)").arg(name, DateTimeLiteral(t)), QString::number(values[part])};
            } else {
                probes << TProbe{QStringLiteral("DATEPART(%1, %2)").arg(name, DateTimeLiteral(t)), QString::number(values[part])};
            }
            break;
        }
        case 5: {
            // DATEFROMPARTS and DATETIMEFROMPARTS, now and then out of the calendar.
            int y = t.Day.year(), m = t.Day.month(), d = t.Day.day();
            // Half of the draws keep a valid date; the others spoil one part. A day from 28 to 32
            // is valid or not depending on the month and on the leap year.
            switch (r.Pick(8)) {
            case 0: d = r.Between(28, 32); break;
            case 1: m = r.Of({0, 13, -1}); break;
            case 2: y = r.Of({0, 1, 1752, 1753, 9999, 10000, -1}); break;
            case 3: d = r.Of({0, -1}); break;
            default: break;
            }
            // The year is tested before QDate sees it, because QDate accepts years below 1 and
            // above 9999 and would make a valid day of them.
            const QDate day = y >= 1 && y <= 9999 ? QDate(y, m, d) : QDate();
            if (r.OneIn(2)) {
                probes << TProbe{QStringLiteral("CONVERT(varchar(10), DATEFROMPARTS(%1, %2, %3), 23)").arg(y).arg(m).arg(d),
                                 day.isValid() ? IsoDay(day) : Error(289)};
            } else {
                const int h = r.OneIn(10) ? 24 : r.Between(0, 23), mi = r.Between(0, 59), sec = r.OneIn(10) ? 60 : r.Between(0, 59);
                // Milliseconds datetime holds exactly: how the server rounds the others is its own.
                const int ms = r.OneIn(10) ? 1000 : r.Between(0, 99) * 10 + r.Of({0, 3, 7});
                const QString sql = QStringLiteral("CONVERT(varchar(23), DATETIMEFROMPARTS(%1, %2, %3, %4, %5, %6, %7), 121)")
                                        .arg(y).arg(m).arg(d).arg(h).arg(mi).arg(sec).arg(ms);
                // An impossible part and a year before 1753 raise the same error here. Minutes are
                // not tested because they are drawn within 0 to 59.
                if (!day.isValid() || day < kFirstDateTime || h > 23 || sec > 59 || ms > 999) {
                    probes << TProbe{sql, Error(289)};
                    break;
                }
                // The milliseconds drawn end in 0, 3 or 7 and give their own tick back: 3 is 14 /
                // 10 = 1, 7 is 26 / 10 = 2 and 997 is 2996 / 10 = 299.
                probes << TProbe{sql, Style121(TDt{day, (static_cast<qint64>(h) * 3600 + mi * 60 + sec) * 300 + (ms * 3 + 5) / 10})};
            }
            break;
        }
        case 6: {
            // CONVERT of a datetime to text in the styles' documented forms.
            const int style = r.Of(kStyles);
            probes << TProbe{QStringLiteral("CONVERT(varchar(30), %1, %2)").arg(DateTimeLiteral(t)).arg(style), Styled(t, style)};
            // A CAST names no style and is expected to write what style 0 writes.
            if (style == 0 && r.OneIn(2))
                probes << TProbe{QStringLiteral("CAST(%1 AS varchar(30))").arg(DateTimeLiteral(t)), Styled(t, 0)};
            break;
        }
        case 7: {
            // CONVERT of such a text back to a datetime, in the same style:
            // what the style shows of it, two-digit years from 1950 to 2049.
            const int style = r.Of(kStyles);
            if (style == 108 || style == 114)
                break;   // a time alone is on 1900-01-01
            TDt back = t;
            // What the text shows decides what can come back. Without a colon there is no time and
            // the answer is midnight; styles 0 and 100 stop at the minute, 20 and 120 at the
            // second. The others with a clock show milliseconds, which lead back to the same tick.
            const QString shown = Styled(t, style);
            if (!shown.contains(u':'))
                back.Ticks = 0;
            else if (style == 0 || style == 100)
                back.Ticks -= back.Ticks % (300 * 60);
            else if (style == 120 || style == 20)
                back.Ticks -= back.Ticks % 300;
            if (style < 100 && style != 0 && style != 9 && style != 13 && style != 20 && style != 21 && style != 23) {
                const int yy = back.Day.year() % 100;
                // Years 00 to 49 belong to 2000 and 50 to 99 to 1900, so a date of 2100 written
                // with two digits comes back as 2000, and one of 9996 as 1996.
                back.Day = QDate(yy < 50 ? 2000 + yy : 1900 + yy, back.Day.month(), back.Day.day());
                if (!back.Day.isValid())
                    break;
            }
            probes << TProbe{QStringLiteral("CONVERT(varchar(23), CONVERT(datetime, CONVERT(varchar(30), %1, %2), %2), 121)").arg(DateTimeLiteral(t)).arg(style),
                             Style121(back)};
            break;
        }
        default: {
            // A date compared and ordered by its parts: a day's start against the day.
            const TDt u = DrawDateTime(r);
            const bool less = t.Day < u.Day || (t.Day == u.Day && t.Ticks < u.Ticks);
            const bool same = t.Day == u.Day && t.Ticks == u.Ticks;
            probes << TProbe{QStringLiteral("CASE WHEN %1 < %2 THEN 'lt' WHEN %1 = %2 THEN 'eq' ELSE 'gt' END").arg(DateTimeLiteral(t), DateTimeLiteral(u)),
                             less ? QStringLiteral("lt") : same ? QStringLiteral("eq") : QStringLiteral("gt")};
            break;
        }
        }
    }
    return probes;
}

// ---- Exact numbers ------------------------------------------------------

// A signed integer of any size as its decimal digits.
struct TBig {
    // Not set for zero: Signed clears it, as otherwise Text would write "-0" and a comparison
    // would call zero less than itself.
    bool Neg = false;
    std::string Mag = "0";   // no leading zeros

    // A plain comparison is enough because zero has one spelling, without sign or further zeros.
    bool IsZero() const { return Mag == "0"; }
};

// Keeps the form the other functions count on. A text of zeros, or an empty one, becomes "0" and
// not an empty string.
std::string Trimmed(std::string s)
{
    const size_t nz = s.find_first_not_of('0');
    return nz == std::string::npos ? "0" : s.substr(nz);
}

// A longer number is taken as the larger one, which is right as long as neither has leading zeros.
// With equal lengths the order of the characters is the order of the numbers.
int CompareMag(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

// Adds from the last digit to the first; the shorter number counts as zeros once it runs out. The
// loop goes on while a carry is left, so 99 + 1 gets its third digit.
std::string AddMag(const std::string& a, const std::string& b)
{
    std::string r;
    int carry = 0;
    for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        const int s = carry + (i < a.size() ? a[a.size() - 1 - i] - '0' : 0) + (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        r.insert(r.begin(), static_cast<char>('0' + s % 10));
        carry = s / 10;
    }
    return Trimmed(r);
}

// The larger number comes first, as a borrow left at the end would be lost. A digit can go down to
// 0 - 1 - 9 = -10, which (d + 10) % 10 turns into 0 with a borrow for the next place.
std::string SubMag(const std::string& a, const std::string& b)   // a >= b
{
    std::string r = a;
    int borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int d = a[a.size() - 1 - i] - '0' - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = d < 0;
        r[a.size() - 1 - i] = static_cast<char>('0' + (d + 10) % 10);
    }
    return Trimmed(r);
}

std::string MulMag(const std::string& a, const std::string& b)
{
    // Sums the products column by column and carries afterwards in one pass from the right. As
    // many places as both numbers have together are enough for any product, so the first column
    // ends as a single digit.
    std::vector<int> acc(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            acc[i + j + 1] += (a[i] - '0') * (b[j] - '0');
    for (size_t k = acc.size() - 1; k > 0; --k) {
        acc[k - 1] += acc[k] / 10;
        acc[k] %= 10;
    }
    std::string r;
    for (int v : acc)
        r += static_cast<char>('0' + v);
    return Trimmed(r);
}

// Long division, a digit at a time. The rest is below b before the next digit is brought down, so
// each quotient digit is 9 at most. b must not be zero: the inner loop would subtract nothing and
// not end, so the division probe tests for it first.
std::string DivMag(const std::string& a, const std::string& b)   // truncated
{
    std::string q, rest = "0";
    for (char c : a) {
        rest = Trimmed(rest + c);
        int digit = 0;
        while (CompareMag(rest, b) >= 0) {
            rest = SubMag(rest, b);
            ++digit;
        }
        q += static_cast<char>('0' + digit);
    }
    return Trimmed(q);
}

// The place where results get their form: no leading zeros and no negative zero. Numbers built
// from computed digits go through here.
TBig Signed(bool neg, std::string mag)
{
    TBig r{neg, Trimmed(std::move(mag))};
    if (r.IsZero())
        r.Neg = false;
    return r;
}

// With different signs the smaller magnitude is taken from the larger, whose sign stays: 3 + -5 is
// -(5 - 3). This also meets the order SubMag needs. Equal magnitudes give 0, and Signed drops the
// sign.
TBig Add(const TBig& a, const TBig& b)
{
    if (a.Neg == b.Neg)
        return Signed(a.Neg, AddMag(a.Mag, b.Mag));
    return CompareMag(a.Mag, b.Mag) >= 0 ? Signed(a.Neg, SubMag(a.Mag, b.Mag)) : Signed(b.Neg, SubMag(b.Mag, a.Mag));
}

TBig Negated(TBig a) { return Signed(!a.Neg, a.Mag); }

// A number at a scale: its units of 10^-Scale.
struct TDec {
    // The number without its point: 12.34 is 1234 at scale 2, and 12.340 is 12340 at scale 3.
    TBig Units;
    int Scale = 0;
};

// The units at another scale, rounded half away from zero or cut toward it.
TBig Rescaled(const TBig& u, int from, int to, bool cut = false)
{
    // A finer scale adds zeros and loses nothing, so there is nothing to round.
    if (to >= from)
        return Signed(u.Neg, u.Mag + std::string(static_cast<size_t>(to - from), '0'));
    const size_t drop = static_cast<size_t>(from - to);
    // Padded to at least one digit more than are dropped, so that a whole part and a first dropped
    // digit exist. 0.05 to scale 0 is "005" and keeps "0"; 0.50 is "050", whose dropped 5 raises
    // the kept 0 to 1.
    const std::string padded = std::string(drop + 1 > u.Mag.size() ? drop + 1 - u.Mag.size() : 0, '0') + u.Mag;
    std::string kept = padded.substr(0, padded.size() - drop);
    // The first dropped digit alone decides the rounding. As it works on the magnitude, -2.5
    // becomes -3 just as 2.5 becomes 3.
    if (!cut && padded[padded.size() - drop] >= '5')
        kept = AddMag(kept, "1");
    return Signed(u.Neg, kept);
}

QString Text(const TDec& d)
{
    std::string m = d.Units.Mag;
    if (d.Scale > 0) {
        // Puts zeros in front until a digit stands before the point: 5 at scale 3 becomes "0005"
        // and then "0.005".
        if (m.size() <= static_cast<size_t>(d.Scale))
            m = std::string(static_cast<size_t>(d.Scale) + 1 - m.size(), '0') + m;
        m.insert(m.size() - static_cast<size_t>(d.Scale), ".");
    }
    return QString::fromStdString((d.Units.Neg ? "-" : "") + m);
}

// Precision counts the digits on both sides of the point, and the units hold them all, so their
// length is what is compared.
bool Fits(const TBig& units, int precision) { return units.IsZero() || static_cast<int>(units.Mag.size()) <= precision; }

struct TDecType {
    int P, S;
};

// The type of a result past 38 digits: + and - keep the integral digits and
// give up scale; * and / keep at least 6 decimals.
TDecType Reduced(int p, int s, bool keepSix)
{
    // Up to 38 digits the type stays as computed. Past that, a product of two decimal(38, 10) has
    // p 77 and s 20, so 57 integral digits; 38 - 57 is negative, the floor of 6 applies and the
    // type is decimal(38, 6).
    if (p <= 38)
        return {p, s};
    // For a sum of two decimal(38, 10), p is 39 and s is 10: 38 - (39 - 10 - 1) = 10, and all ten
    // decimals stay.
    if (!keepSix)   // the carry digit is the one given up, not a decimal
        return {38, std::clamp(38 - (p - s - 1), 0, s)};
    const int integral = p - s;
    return {38, std::max(std::min(s, 38 - integral), std::min(s, 6))};
}

TDec DrawDecimal(TDraw& r, TDecType t)
{
    // Mixes full width, any width and very short numbers. No digits at all stands for zero, and
    // the first digit is never 0, so the number is as wide as was drawn.
    int digits = r.OneIn(4) ? t.P : r.Between(0, t.P);
    if (r.OneIn(6))
        digits = std::min(t.P, r.Between(0, 3));
    std::string mag;
    for (int i = 0; i < digits; ++i)
        mag += static_cast<char>('0' + (i == 0 ? r.Between(1, 9) : r.Pick(10)));
    // A row of nines, on which rounding or adding carries through all the digits and may overflow
    // the type.
    if (r.OneIn(5) && digits > 1)
        mag = std::string(static_cast<size_t>(digits), '9');
    return TDec{Signed(r.OneIn(3), mag.empty() ? "0" : mag), t.S};
}

TDecType DrawDecType(TDraw& r)
{
    // Favours the precision limit of 38 and some common widths, so that results past 38 digits
    // come up often. The scale is held to the precision at the end.
    const int p = r.OneIn(3) ? r.Of({38, 28, 18, 19, 20, 10}) : r.Between(1, 24);
    const int s = r.OneIn(3) ? r.Of({0, 2, 4, 6}) : r.Between(0, p);
    return {p, std::min(s, p)};
}

QString DecLiteral(const TDec& d, TDecType t) { return QStringLiteral("CAST(%1 AS decimal(%2, %3))").arg(Text(d)).arg(t.P).arg(t.S); }

// The number written as a bare literal, and the type that gives it: decimal
// of its digits past leading zeros and its scale. An int literal meets a
// decimal with as many digits as it has too (1.0 / 3 is 0.333333, not
// twelve decimals).
QString BareLiteral(const TDec& d, TDecType& t, bool& isInt)
{
    // 0.05 has units 5 and scale 2, so its type is decimal(2, 2), and 1.50 is decimal(3, 2). An
    // int literal keeps a type here too, since the rules for the result need a P and an S for it.
    const int digits = d.Units.IsZero() ? 0 : static_cast<int>(d.Units.Mag.size());
    isInt = d.Scale == 0 && CompareMag(d.Units.Mag, "2147483647") <= 0;
    t = TDecType{std::max({1, digits, d.Scale}), d.Scale};
    return Text(d);
}

// Money: units of 1/10000 within a 64-bit integer.
const std::string kMoneyMax = "9223372036854775807";   // and one more below zero, which the draws never meet

// Expects digits without a sign or decimals. Going from the right keeps the places still to come
// unchanged: 1234567 becomes 1234,567 and then 1,234,567, and three digits or fewer stay as they
// are.
QString WithCommas(const QString& whole)
{
    QString r = whole;
    for (qsizetype i = r.size() - 3; i > 0; i -= 3)
        r.insert(i, u',');
    return r;
}

TProbes NumberProbes(TDraw& r, int count)
{
    TProbes probes;
    // Sixty characters hold 38 digits with a sign and a point, so the cast itself does not fail.
    const auto varchar = [](const QString& e) { return QStringLiteral("CAST(%1 AS varchar(60))").arg(e); };
    while (probes.size() < count) {
        TDecType ta = DrawDecType(r), tb = DrawDecType(r);
        const TDec a = DrawDecimal(r, ta), b = DrawDecimal(r, tb);
        QString la = DecLiteral(a, ta), lb = DecLiteral(b, tb);
        switch (r.Pick(12)) {
        case 8: {
            // int arithmetic: quotients cut toward zero, remainders take the
            // dividend's sign, past 32 bits an overflow.
            const qint64 limits[] = {2147483647LL, -2147483648LL, 46341, -46341, 65536, 0, 1, -1};
            // Worked out in 64 bits, where even the product of the two extremes fits, and held
            // against int's range later. 46341 is the first number whose square, 2147488281,
            // passes an int.
            const qint64 x = r.OneIn(4) ? r.Of(limits) : r.Between(-100000, 100000), y = r.OneIn(4) ? r.Of(limits) : r.Between(-1000, 1000);
            const char ops[] = {'+', '-', '*', '/', '%'};
            const char op = r.Of(ops);
            // 2147483648 is too large for an int literal, so the lowest int needs a cast to stay
            // an int. The other negative numbers get parentheses to part their sign from the
            // operator.
            const auto lit = [](qint64 v) { return v == -2147483648LL ? QStringLiteral("CAST(-2147483648 AS int)") : v < 0 ? QStringLiteral("(%1)").arg(v) : QString::number(v); };
            const QString sql = QStringLiteral("%1 %2 %3").arg(lit(x), QString(QLatin1Char(op)), lit(y));
            // Tested before the model's own division, which would have no defined result in C++
            // either.
            if ((op == '/' || op == '%') && y == 0) {
                probes << TProbe{sql, Error(8134)};
                break;
            }
            const qint64 v = op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : op == '/' ? x / y : x % y;
            probes << TProbe{sql, v > 2147483647LL || v < -2147483648LL ? Error(8115) : QString::number(v)};
            break;
        }
        case 9: {
            // A number to a text too short for it: an int shows *, a decimal or money raises 8115.
            const int length = r.Between(1, 8);
            const QString whole = Text(TDec{Rescaled(a.Units, ta.S, 0, true), 0});
            // Works on the whole part, cut toward zero, and takes this branch when it fits an int.
            // The sign takes a place as well: -12 needs varchar(3).
            if (r.OneIn(2) && CompareMag(Rescaled(a.Units, ta.S, 0, true).Mag, "2147483647") <= 0) {
                probes << TProbe{QStringLiteral("CAST(CAST(%1 AS int) AS varchar(%2))").arg(whole).arg(length),
                                 whole.size() <= length ? whole : QStringLiteral("*")};
            } else {
                const QString text = Text(a);
                probes << TProbe{QStringLiteral("CAST(%1 AS varchar(%2))").arg(la).arg(length), text.size() <= length ? text : Error(8115)};
            }
            break;
        }
        case 10: {
            if (r.OneIn(3)) {
                // A text to an int: blanks and a sign around the digits, an empty text is 0, a point fails.
                const QString whole = Text(TDec{Rescaled(a.Units, ta.S, 0, true), 0});
                const bool fits = CompareMag(Rescaled(a.Units, ta.S, 0, true).Mag, "2147483647") <= 0;
                const int form = r.Pick(4);
                // A plus sign in front of a negative number would make no number, so that case
                // falls through to the form with a point. This is why the expected answer looks at
                // the ending of the text and not at form.
                const QString text = form == 0 ? QString() : form == 1 ? u' ' + whole + u' ' : form == 2 && !whole.startsWith(u'-') ? u'+' + whole : whole + QStringLiteral(".5");
                probes << TProbe{QStringLiteral("CAST('%1' AS int)").arg(text),
                                 form == 0 ? QStringLiteral("0") : text.endsWith(QStringLiteral(".5")) ? Error(245) : fits ? whole : Error(248)};
                break;
            }
            // A text to a decimal rounds its decimals and overflows past the precision.
            const QString text = Text(a);
            // From the scale of a to that of b: fewer decimals round half away from zero, more add
            // zeros, and those zeros can also push the number past the precision of b.
            const TBig units = Rescaled(a.Units, ta.S, tb.S);
            probes << TProbe{varchar(QStringLiteral("CAST('%1' AS decimal(%2, %3))").arg(text).arg(tb.P).arg(tb.S)),
                             Fits(units, tb.P) ? Text(TDec{units, tb.S}) : Error(8115)};
            break;
        }
        case 11: {
            // SUM of decimals: decimal(38, s), exact. A sum that passes 38
            // digits on the way and comes back is left out: in what order
            // the server adds the rows is its own.
            const int rows = r.Between(1, 6);
            QStringList values;
            TBig sum;
            bool passed = false;
            for (int i = 0; i < rows; ++i) {
                const TDec v = DrawDecimal(r, ta);
                values << QStringLiteral("(%1)").arg(Text(v));
                sum = Add(sum, v.Units);
                // Remembers whether any partial sum was too wide, also when later rows bring the
                // total back.
                passed = passed || !Fits(sum, 38);
            }
            if (passed && Fits(sum, 38))
                break;
            probes << TProbe{varchar(QStringLiteral("(SELECT SUM(CAST(x AS decimal(%1, %2))) FROM (VALUES %3) v(x))").arg(ta.P).arg(ta.S).arg(values.join(u','))),
                             Fits(sum, 38) ? Text(TDec{sum, ta.S}) : Error(8115)};
            break;
        }
        case 0: case 1: {
            // + - * / with the documented result type, of decimals or of
            // bare literals (two ints would not make a decimal).
            bool aInt = false, bInt = false;
            // BareLiteral also replaces the type in ta or tb, so the result type below follows the
            // literal as written and not the decimal it was drawn as.
            if (r.OneIn(3) && a.Units.Mag.size() <= 38)
                la = BareLiteral(a, ta, aInt);
            // b stays a cast when a was written as an int, so that at least one side is a decimal.
            if (r.OneIn(3) && !aInt)
                lb = BareLiteral(b, tb, bInt);
            if (la.startsWith(u'-'))
                la = u'(' + la + u')';
            if (lb.startsWith(u'-'))
                lb = u'(' + lb + u')';
            const char ops[] = {'+', '-', '*', '/'};
            const char op = r.Of(ops);
            const int p1 = ta.P, s1 = ta.S, p2 = tb.P, s2 = tb.S;
            TDecType rt{};
            TBig exact;
            int exactScale = 0;
            bool cut = false;
            if (op == '+' || op == '-') {
                const int s = std::max(s1, s2);
                // Precision is the larger integral part, the larger scale and one digit for the
                // carry. The sum is exact at scale s and is rounded afterwards if the reduced type
                // has fewer decimals.
                rt = Reduced(s + std::max(p1 - s1, p2 - s2) + 1, s, false);
                exact = Add(Rescaled(a.Units, s1, s), Rescaled(op == '+' ? b.Units : Negated(b.Units), s2, s));
                exactScale = s;
            } else if (op == '*') {
                rt = Reduced(p1 + p2 + 1, s1 + s2, true);
                exact = Signed(a.Units.Neg != b.Units.Neg, MulMag(a.Units.Mag, b.Units.Mag));
                exactScale = s1 + s2;
            } else {
                // For 1.0 / 3 the types are decimal(2, 1) and decimal(1, 0), so the scale is the
                // larger of 6 and 1 + 1 + 1, which is 6.
                const int s = std::max(6, s1 + p2 + 1);
                rt = Reduced(p1 - s1 + s2 + s, s, true);
                if (b.Units.IsZero()) {
                    probes << TProbe{varchar(la + QStringLiteral(" / ") + lb), Error(8134)};
                    break;
                }
                // a / b at scale S: a's units * 10^(S - s1 + s2) / b's units, cut toward zero.
                const int shift = rt.S - s1 + s2;
                std::string num = a.Units.Mag;
                std::string den = b.Units.Mag;
                if (shift >= 0)
                    num += std::string(static_cast<size_t>(shift), '0');
                else
                    den += std::string(static_cast<size_t>(-shift), '0');
                exact = Signed(a.Units.Neg != b.Units.Neg, DivMag(num, den));
                exactScale = rt.S;
                cut = true;
            }
            const TBig units = Rescaled(exact, exactScale, rt.S, cut);
            probes << TProbe{varchar(la + u' ' + QLatin1Char(op) + u' ' + lb), Fits(units, rt.P) ? Text(TDec{units, rt.S}) : Error(8115)};
            break;
        }
        case 2: {
            // ROUND to places on either side of the point, rounding or cutting: the type stays.
            const int places = r.Between(-5, ta.S + 1);
            const bool cutting = r.OneIn(3);
            TBig units = a.Units;
            // With as many places as the type has, or more, the number stays as it is. Otherwise
            // it goes down to the places wanted and back up: 123.45 to -1 drops three digits of
            // 12345, leaves 12 and comes back as 120.00.
            if (places < ta.S) {
                const int drop = ta.S - places;
                units = Rescaled(Rescaled(a.Units, ta.S, ta.S - drop, cutting), ta.S - drop, ta.S);
            }
            const QString call = cutting ? QStringLiteral("ROUND(%1, %2, 1)").arg(la).arg(places) : QStringLiteral("ROUND(%1, %2)").arg(la).arg(places);
            // Rounding can need a digit the type does not have: 99.9 as decimal(3, 1) rounds to
            // 100.0, which takes four, and error 8115 is expected.
            probes << TProbe{varchar(call), Fits(units, ta.P) ? Text(TDec{units, ta.S}) : Error(8115)};
            break;
        }
        case 3: {
            // FLOOR and CEILING: a decimal of scale 0.
            const bool floor = r.OneIn(2);
            TBig units = Rescaled(a.Units, ta.S, 0, true);
            const bool inexact = CompareMag(Rescaled(units, 0, ta.S).Mag, a.Units.Mag) != 0;
            // The number was cut toward zero, so one is missing for FLOOR below zero and for
            // CEILING above it: -2.5 is cut to -2 and FLOOR makes it -3. The sign comes from a and
            // not from the cut number, as -0.5 is cut to a zero without a sign.
            if (inexact && floor == a.Units.Neg)
                units = Add(units, Signed(a.Units.Neg, "1"));
            probes << TProbe{varchar(QStringLiteral("%1(%2)").arg(floor ? QStringLiteral("FLOOR") : QStringLiteral("CEILING"), la)),
                             Text(TDec{units, 0})};
            break;
        }
        case 4: {
            // To int and bigint the fraction is cut; to another decimal it is rounded.
            const TBig whole = Rescaled(a.Units, ta.S, 0, true);
            if (r.OneIn(2)) {
                const bool big = r.OneIn(2);
                // The negative side reaches one further than the positive, so the limit depends on
                // the sign of the whole part.
                const std::string limit = big ? (whole.Neg ? "9223372036854775808" : "9223372036854775807") : (whole.Neg ? "2147483648" : "2147483647");
                probes << TProbe{varchar(QStringLiteral("CAST(%1 AS %2)").arg(la, big ? QStringLiteral("bigint") : QStringLiteral("int"))),
                                 CompareMag(whole.Mag, limit) <= 0 ? Text(TDec{whole, 0}) : Error(8115)};
            } else {
                const TBig units = Rescaled(a.Units, ta.S, tb.S);
                probes << TProbe{varchar(QStringLiteral("CAST(%1 AS decimal(%2, %3))").arg(la).arg(tb.P).arg(tb.S)),
                                 Fits(units, tb.P) ? Text(TDec{units, tb.S}) : Error(8115)};
            }
            break;
        }
        case 5: case 6: {
            // money: four decimals, rounded from a decimal; sums exact; style 0 and 1 round to two.
            const TBig ma = Rescaled(a.Units, ta.S, 4), mb = Rescaled(b.Units, tb.S, 4);
            const bool aFits = CompareMag(ma.Mag, kMoneyMax) <= 0, bFits = CompareMag(mb.Mag, kMoneyMax) <= 0;
            const QString moneyA = QStringLiteral("CAST(%1 AS money)").arg(la), moneyB = QStringLiteral("CAST(%1 AS money)").arg(lb);
            const int style = r.Of({0, 1, 2});
            const auto shown = [&](const TBig& units) {
                if (style == 2)
                    return Text(TDec{units, 4});
                const QString two = Text(TDec{Rescaled(units, 4, 2), 2});
                if (style == 0)
                    return two;
                // The sign is taken off before the commas go in, as otherwise -123 would count as
                // four characters and get one after the sign. The last three characters are the
                // point and two decimals.
                const bool neg = two.startsWith(u'-');
                const QString digits = neg ? two.mid(1) : two;
                return (neg ? QStringLiteral("-") : QString()) + WithCommas(digits.left(digits.size() - 3)) + digits.right(3);
            };
            if (!aFits) {
                probes << TProbe{QStringLiteral("CONVERT(varchar(40), %1, %2)").arg(moneyA).arg(style), Error(8115)};
                break;
            }
            if (r.OneIn(4)) {
                // money to int rounds, unlike decimal to int.
                const TBig whole = Rescaled(ma, 4, 0);
                probes << TProbe{QStringLiteral("CAST(%1 AS int)").arg(moneyA),
                                 CompareMag(whole.Mag, whole.Neg ? "2147483648" : "2147483647") <= 0 ? Text(TDec{whole, 0}) : Error(8115)};
                break;
            }
            // When b does not fit into money, the probe shows a alone and the sum is not tried.
            if (r.OneIn(3) || !bFits) {
                probes << TProbe{QStringLiteral("CONVERT(varchar(40), %1, %2)").arg(moneyA).arg(style), shown(ma)};
                break;
            }
            const bool plus = r.OneIn(2);
            const TBig sum = Add(ma, plus ? mb : Negated(mb));
            probes << TProbe{QStringLiteral("CONVERT(varchar(40), %1 %2 %3, %4)").arg(moneyA, plus ? QStringLiteral("+") : QStringLiteral("-"), moneyB).arg(style),
                             CompareMag(sum.Mag, kMoneyMax) <= 0 ? shown(sum) : Error(8115)};
            break;
        }
        default: {
            // Comparison of decimals of different scales.
            const int s = std::max(ta.S, tb.S);
            // Both numbers are brought to the larger scale, which loses nothing, and the sign of
            // the difference gives the order.
            const TBig d = Add(Rescaled(a.Units, ta.S, s), Negated(Rescaled(b.Units, tb.S, s)));
            probes << TProbe{QStringLiteral("CASE WHEN %1 < %2 THEN 'lt' WHEN %1 = %2 THEN 'eq' ELSE 'gt' END").arg(la, lb),
                             d.IsZero() ? QStringLiteral("eq") : d.Neg ? QStringLiteral("lt") : QStringLiteral("gt")};
            break;
        }
        }
    }
    return probes;
}

// ---- Texts --------------------------------------------------------------

// Turkish_CI_AS: I is the capital of ı and İ of i; case never counts, accents do.
const QString kTurkishOrder = QStringLiteral("abcçdefgğhıijklmnoöpqrsştuüvwxyz");

QChar TurkishLower(QChar c)
{
    if (c == u'I')
        return QChar(0x131);
    if (c == QChar(0x130))
        return u'i';
    return c.toLower();
}

QChar TurkishUpper(QChar c)
{
    if (c == u'i')
        return QChar(0x130);
    if (c == QChar(0x131))
        return u'I';
    return c.toUpper();
}

// Works character by character, so the result has the length of the text; the DATALENGTH and
// position probes rely on that.
QString Mapped(const QString& s, QChar (*map)(QChar))
{
    QString r;
    for (QChar c : s)
        r += map(c);
    return r;
}

// Takes off ordinary blanks at the end and leaves those at the start or inside.
QString WithoutTrailingBlanks(QString s)
{
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

bool SameLetter(QChar a, QChar b) { return TurkishLower(a) == TurkishLower(b); }

// The position of a letter in the alphabet's order; other characters by code.
int Weight(QChar c)
{
    // The 1000 lifts the letters above the blank and the digits, which weigh their own character
    // codes: 32 for a blank, 48 to 57 for digits.
    const int i = kTurkishOrder.indexOf(TurkishLower(c));
    return i >= 0 ? 1000 + i : c.unicode();
}

// LIKE: % any run, _ any one, [..] a set or range ([^..] its complement), the escape character before a literal.
bool Like(const QString& s, qsizetype si, const QString& p, qsizetype pi)
{
    // Matches s from si against p from pi by recursion; each step uses up one element of the
    // pattern. The end of the pattern matches just at the end of the text.
    if (pi == p.size())
        return si == s.size();
    const QChar c = p[pi];
    // Tries each length for the run, from nothing up to the whole rest. It stands before the test
    // for the end of the text, so a % at the end of the pattern can match nothing.
    if (c == u'%') {
        for (qsizetype k = si; k <= s.size(); ++k)
            if (Like(s, k, p, pi + 1))
                return true;
        return false;
    }
    if (si == s.size())
        return false;
    if (c == u'_')
        return Like(s, si + 1, p, pi + 1);
    // Here ! is the escape character in any pattern. A caller whose SQL has no ESCAPE clause has
    // to hide it, as TextProbes does with [!].
    if (c == u'!' && pi + 1 < p.size())
        return SameLetter(s[si], p[pi + 1]) && Like(s, si + 1, p, pi + 2);
    if (c == u'[') {
        // Counts on a closing bracket, which each set drawn by TextProbes has.
        const qsizetype close = p.indexOf(u']', pi + 1);
        QString set = p.mid(pi + 1, close - pi - 1);
        const bool negate = set.startsWith(u'^');
        if (negate)
            set.remove(0, 1);
        bool in = false;
        for (qsizetype k = 0; k < set.size(); ++k) {
            // A range goes by the Turkish order and not by character codes: [c-d] includes ç,
            // which stands between the two, and [a-h] includes ğ. The case of its ends does not
            // matter.
            if (k + 2 < set.size() && set[k + 1] == u'-') {
                in = in || (Weight(s[si]) >= Weight(set[k]) && Weight(s[si]) <= Weight(set[k + 2]));
                k += 2;
            } else {
                in = in || SameLetter(s[si], set[k]);
            }
        }
        return in != negate && Like(s, si + 1, p, close + 1);
    }
    return SameLetter(s[si], c) && Like(s, si + 1, p, pi + 1);
}

// Gives a position from 0, or -1. Adding one turns that into CHARINDEX's answer, where 0 means not
// found. An empty needle would match at once, so callers avoid it.
qsizetype Find(const QString& hay, const QString& needle, qsizetype from)
{
    for (qsizetype i = from; i + needle.size() <= hay.size(); ++i) {
        bool same = true;
        for (qsizetype k = 0; k < needle.size() && same; ++k)
            same = SameLetter(hay[i + k], needle[k]);
        if (same)
            return i;
    }
    return -1;
}

QString DrawText(TDraw& r, int maxLength, const QString& letters)
{
    QString s;
    const int n = r.Between(0, maxLength);
    for (int i = 0; i < n; ++i)
        s += letters[r.Pick(static_cast<int>(letters.size()))];
    return s;
}

TProbes TextProbes(TDraw& r, int count)
{
    // The first alphabet has a blank and digits but no Turkish letters; the second has the letters
    // whose case or accent is particular to Turkish. Neither has a quote or a wildcard, so a drawn
    // text means itself in LIKE.
    const QString plain = QStringLiteral("abcdeABCDE xyz12");
    const QString turkish = QStringLiteral("aıiIİsşSŞgğGĞcçCÇoöOÖuüUÜ");
    TProbes probes;
    const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    while (probes.size() < count) {
        QString s = DrawText(r, 12, r.OneIn(2) ? plain : turkish);
        // A third of the texts end in blanks, which LEN and comparisons ignore and DATALENGTH
        // counts.
        if (r.OneIn(3))
            s += QString(r.Between(1, 3), u' ');
        const QString lit = r.OneIn(2) ? Unicode(s) : Quoted(s);
        const bool unicode = lit.startsWith(u'N');
        // The length as drawn, with its trailing blanks. The CHARINDEX branch changes s afterwards
        // and measures it again.
        const int n = static_cast<int>(s.size());
        switch (r.Pick(16)) {
        case 12: {
            // Order under Turkish_CI_AS: letters by the alphabet, blanks and
            // digits before them, case never, trailing blanks never.
            const QString t = r.OneIn(3) ? Mapped(s, &TurkishUpper) + QString(r.Pick(2), u' ') : DrawText(r, 12, r.OneIn(2) ? plain : turkish);
            const QString a = WithoutTrailingBlanks(s), b = WithoutTrailingBlanks(t);
            int order = 0;
            for (qsizetype i = 0; order == 0 && i < std::min(a.size(), b.size()); ++i)
                order = Weight(a[i]) < Weight(b[i]) ? -1 : Weight(a[i]) > Weight(b[i]) ? 1 : 0;
            // When one text begins the other, the shorter one comes first.
            if (order == 0)
                order = a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
            probes << TProbe{QStringLiteral("CASE WHEN %1 < %2 THEN 'lt' WHEN %1 > %2 THEN 'gt' ELSE 'eq' END").arg(lit, Unicode(t)),
                             order < 0 ? QStringLiteral("lt") : order > 0 ? QStringLiteral("gt") : QStringLiteral("eq")};
            break;
        }
        case 13: {
            // + with NULL is NULL; CONCAT reads NULL as an empty text.
            const QString t = DrawText(r, 5, plain);
            const bool concat = r.OneIn(2), null = r.OneIn(3);
            const QString second = null ? QStringLiteral("NULL") : Unicode(t);
            probes << TProbe{concat ? QStringLiteral("CONCAT(%1, %2)").arg(lit, second) : QStringLiteral("%1 + %2").arg(lit, second),
                             null && !concat ? QStringLiteral("NULL") : s + (null ? QString() : t)};
            break;
        }
        case 14: {
            // Starts and lengths at the ends of int.
            const qint64 starts[] = {-2147483648LL, -2147483647LL, 0, 1, 2, 2147483647LL};
            const qint64 start = r.Of(starts), length = r.OneIn(2) ? 2147483647LL : r.Between(0, 3);
            // 64-bit sums, as start and length together can pass an int. Places before the text
            // use up length: start 0 with length 3 covers places 0 to 2 and gives two characters.
            const qint64 from = std::max<qint64>(start, 1), to = std::min<qint64>(start + length - 1, n);
            const bool left = r.OneIn(2);
            if (r.OneIn(3))
                probes << TProbe{QStringLiteral("%1(%2, %3)").arg(left ? QStringLiteral("LEFT") : QStringLiteral("RIGHT"), lit).arg(length),
                                 left ? s.left(length) : s.right(length)};
            else
                probes << TProbe{QStringLiteral("SUBSTRING(%1, %2, %3)").arg(lit).arg(start).arg(length),
                                 to >= from ? s.mid(from - 1, to - from + 1) : QString()};
            break;
        }
        case 15: {
            // A varchar holds the Turkish letters in one byte each and keeps
            // the Turkish case pairs; its trailing blanks never count in LIKE.
            const QString core = WithoutTrailingBlanks(s);
            const int which = r.Pick(4);
            if (which == 0)
                probes << TProbe{QStringLiteral("DATALENGTH(UPPER(%1))").arg(Quoted(s)), QString::number(n)};
            else if (which == 1)
                probes << TProbe{QStringLiteral("UPPER(%1) + LOWER(%1)").arg(Quoted(s)), Mapped(s, &TurkishUpper) + Mapped(s, &TurkishLower)};
            else if (which == 2)
                probes << TProbe{QStringLiteral("CASE WHEN %1 LIKE %2 THEN 1 ELSE 0 END").arg(Quoted(s), Quoted(Mapped(core, &TurkishUpper))), QStringLiteral("1")};
            else
                probes << TProbe{QStringLiteral("CHARINDEX(%1, %2)").arg(Quoted(core.right(2)), Quoted(s)),
                                 QString::number(core.isEmpty() ? 0 : Find(s, core.right(2), 0) + 1)};
            break;
        }
        case 0:
            // The same text through both functions: "ab  " has LEN 2, and DATALENGTH 4 as varchar
            // or 8 as nvarchar.
            probes << TProbe{QStringLiteral("LEN(%1)").arg(lit), QString::number(WithoutTrailingBlanks(s).size())};
            probes << TProbe{QStringLiteral("DATALENGTH(%1)").arg(lit), QString::number(n * (unicode ? 2 : 1))};
            break;
        case 1: {
            const int k = r.Between(-2, n + 2);
            const bool left = r.OneIn(2);
            // A length past the end gives the whole text, zero an empty one, and a negative one
            // error 536.
            probes << TProbe{QStringLiteral("%1(%2, %3)").arg(left ? QStringLiteral("LEFT") : QStringLiteral("RIGHT"), lit).arg(k),
                             k < 0 ? Error(536) : left ? s.left(k) : s.right(k)};
            break;
        }
        case 2: {
            const int start = r.Between(-3, n + 2), length = r.Between(-1, n + 2);
            // Start -1 with length 3 covers places -1 to 1, so just the first character is left.
            // When the end falls before the start the answer is empty, and only a negative length
            // is an error.
            const int from = std::max(start, 1), to = std::min(start + length - 1, n);
            probes << TProbe{QStringLiteral("SUBSTRING(%1, %2, %3)").arg(lit).arg(start).arg(length),
                             length < 0 ? Error(537) : to >= from ? s.mid(from - 1, to - from + 1) : QString()};
            break;
        }
        case 3: {
            // CHARINDEX with and without a start; case never counts.
            QString needle = DrawText(r, 3, r.OneIn(2) ? plain : turkish).trimmed();
            if (needle.isEmpty())
                needle = QStringLiteral("a");
            if (r.OneIn(2) && n > 0) {
                const int at = r.Pick(n);
                // Puts the needle into the text in capitals or small letters, so that matches are
                // common and have to be found regardless of case.
                s.insert(at, Mapped(needle, r.OneIn(2) ? &TurkishUpper : &TurkishLower));
            }
            const int start = r.OneIn(2) ? 0 : r.Between(-2, static_cast<int>(s.size()) + 2);
            // A start below 1 counts as 1, and Find counts from 0. The position found is still
            // that in the whole text, not from the start.
            const qsizetype found = Find(s, needle, std::max(start, 1) - 1);
            const QString call = start == 0 && r.OneIn(2) ? QStringLiteral("CHARINDEX(%1, %2)").arg(Unicode(needle), Unicode(s))
                                                          : QStringLiteral("CHARINDEX(%1, %2, %3)").arg(Unicode(needle), Unicode(s)).arg(start);
            probes << TProbe{call, QString::number(found + 1)};
            break;
        }
        case 4: {
            QString pattern = DrawText(r, 2, turkish).trimmed();
            if (pattern.isEmpty())
                pattern = QStringLiteral("ı");
            const QString with = DrawText(r, 3, plain);
            QString want;
            qsizetype at = 0;
            // Goes on behind each match, so matches do not overlap and the text put in is not
            // searched again. The pattern may not be empty, as the loop would then stay where it
            // is; hence the letter set above.
            for (qsizetype f; (f = Find(s, pattern, at)) >= 0; at = f + pattern.size())
                want += s.mid(at, f - at) + with;
            want += s.mid(at);
            probes << TProbe{QStringLiteral("REPLACE(%1, %2, %3)").arg(Unicode(s), Unicode(pattern), Unicode(with)), want};
            break;
        }
        case 5: {
            const QString core = s.trimmed();
            const int m = static_cast<int>(core.size());
            const int start = r.Between(-1, m + 2), length = r.Between(-1, m + 1);
            const QString with = DrawText(r, 3, plain);
            // A start outside the text or a negative length gives NULL and not an error. A length
            // of 0 inserts without removing, and one past the end removes the rest.
            probes << TProbe{QStringLiteral("STUFF(%1, %2, %3, %4)").arg(Unicode(core)).arg(start).arg(length).arg(Unicode(with)),
                             start < 1 || start > m || length < 0 ? QStringLiteral("NULL") : core.left(start - 1) + with + core.mid(start - 1 + length)};
            break;
        }
        case 6: {
            const int times = r.Between(-1, 4);
            // Zero times is an empty text, less than zero is NULL.
            probes << TProbe{QStringLiteral("REPLICATE(%1, %2)").arg(lit).arg(times), times < 0 ? QStringLiteral("NULL") : s.repeated(times)};
            break;
        }
        case 7: {
            const QString padded = QString(r.Between(0, 2), u' ') + s;
            const int which = r.Pick(3);
            QString want = padded;
            // which is 0 for LTRIM, 1 for RTRIM and 2 for TRIM, so TRIM passes through both
            // conditions.
            if (which != 1)
                while (want.startsWith(u' '))
                    want.remove(0, 1);
            if (which != 0)
                want = WithoutTrailingBlanks(want);
            const char* names[] = {"LTRIM", "RTRIM", "TRIM"};
            // Brackets keep the trailing blanks a client might not show.
            probes << TProbe{QStringLiteral("'[' + %1(%2) + ']'").arg(QLatin1String(names[which]), Unicode(padded)), u'[' + want + u']'};
            break;
        }
        case 8: {
            const bool upper = r.OneIn(2);
            probes << TProbe{QStringLiteral("%1(%2)").arg(upper ? QStringLiteral("UPPER") : QStringLiteral("LOWER"), Unicode(s)),
                             Mapped(s, upper ? &TurkishUpper : &TurkishLower)};
            break;
        }
        case 9: {
            // Equality: trailing blanks never count, case never does.
            QString t = r.OneIn(2) ? Mapped(s, r.OneIn(2) ? &TurkishUpper : &TurkishLower) : DrawText(r, 12, turkish);
            if (r.OneIn(2))
                t = WithoutTrailingBlanks(t) + QString(r.Between(0, 3), u' ');
            const QString a = WithoutTrailingBlanks(s), b = WithoutTrailingBlanks(t);
            bool same = a.size() == b.size();
            for (qsizetype i = 0; same && i < a.size(); ++i)
                same = SameLetter(a[i], b[i]);
            probes << TProbe{QStringLiteral("CASE WHEN %1 = %2 THEN 1 ELSE 0 END").arg(lit, Unicode(t)), flag(same)};
            break;
        }
        default: {
            // LIKE over a text of its own letters, with the escape character now and then.
            const QString text = WithoutTrailingBlanks(s);
            QString pattern;
            const bool escape = r.OneIn(4);
            const QString ranges[] = {QStringLiteral("[a-c]"), QStringLiteral("[c-d]"), QStringLiteral("[^a-h]"), QStringLiteral("[ığ]"),
                                      QStringLiteral("[^İ]"), QStringLiteral("[s-t]"), QStringLiteral("[0-9]")};
            // Builds the pattern from the text, one element for each character, so that a fair
            // share match: a wildcard, a set, the letter's capital or the letter itself.
            for (qsizetype i = 0; i < text.size(); ++i) {
                switch (r.Pick(7)) {
                case 0: pattern += u'_'; break;
                case 1: pattern += u'%'; break;
                case 2: pattern += r.Of(ranges); break;
                case 3: pattern += TurkishUpper(text[i]); break;
                default:
                    if (text[i] == u' ' && i + 1 == text.size())
                        pattern += u'_';
                    else
                        pattern += text[i];
                    break;
                }
                // Asks for a percent sign as such. The texts drawn have none, so one is put into
                // the subject below half of the time to give this a chance to match.
                if (escape && r.OneIn(5))
                    pattern += QStringLiteral("!%");
            }
            if (r.OneIn(4))
                pattern += r.OneIn(2) ? QStringLiteral("%") : QStringLiteral("_");
            QString subject = text;
            if (escape && r.OneIn(2))
                subject.insert(r.Between(0, static_cast<int>(subject.size())), u'%');
            // Like reads ! as the escape whatever the SQL says. Without an ESCAPE clause it is an
            // ordinary character, and in brackets the model takes it as one.
            QString modelPattern = pattern;
            if (!escape)
                modelPattern.replace(u'!', QStringLiteral("[!]"));
            // The three texts go in through a single arg call on purpose. Subject and pattern can
            // hold a % before a digit, which a further chained arg would take for a place to fill.
            probes << TProbe{QStringLiteral("CASE WHEN %1 LIKE %2%3 THEN 1 ELSE 0 END")
                                 .arg(Unicode(subject), Unicode(pattern), escape ? QStringLiteral(" ESCAPE '!'") : QString()),
                             flag(Like(subject, 0, modelPattern, 0))};
            break;
        }
        }
    }
    return probes;
}

// ---- The run ------------------------------------------------------------

class StandinModel : public EmbeddedDbTest {
protected:
    // An SQL NULL becomes the word the probes write for it, so it stays apart from an empty text.
    static QString Shown(const QVariant& v) { return v.isNull() ? QStringLiteral("NULL") : v.toString(); }

    // What the engine answers for one expression alone; "DATEFIRST n|" before
    // it sets DATEFIRST for it and back to 7 after.
    QString Answer(const QString& expr)
    {
        // Calls itself for the expression behind the bar. An engine error is caught in that inner
        // call, so the setting goes back to 7 even then; the DATEPART probes that follow count on
        // 7.
        if (expr.startsWith(QStringLiteral("DATEFIRST "))) {
            const qsizetype bar = expr.indexOf(u'|');
            Conn.Execute(QStringLiteral("SET ") + expr.left(bar));
            const QString answer = Answer(expr.mid(bar + 1));
            Conn.Execute(QStringLiteral("SET DATEFIRST 7"));
            return answer;
        }
        try {
            auto rs = Conn.OpenRecordset(QStringLiteral("SELECT ") + expr);
            if (!rs->Active() || rs->Eof())
                return QStringLiteral("(no row)");
            return Shown(rs->Value(0));
        } catch (const EDBClientError& e) {
            // The number of the first error reported stands for the failure, in the form the
            // probes expect.
            return Error(e.Errors().value(0).NativeError);
        }
    }

    // Expressions that answer a value run many to a SELECT, and alone when
    // that SELECT fails; those that raise an error run alone. Returns the
    // number of wrong answers, each reported with its seed.
    int Check(const TProbes& probes, quint32 seed, int report = 20)
    {
        // Counts each wrong answer, while the messages stop after report of them, so that one
        // fault met by many probes does not flood the output.
        int wrong = 0;
        const auto verdict = [&](const TProbe& p, const QString& got) {
            if (got == p.Want)
                return;
            if (++wrong <= report)
                ADD_FAILURE() << "seed " << seed << ": SELECT " << p.Sql.toStdString() << "\n  got  " << got.toStdString()
                              << "\n  want " << p.Want.toStdString();
        };
        // Holds pointers into probes, which stays unchanged for the whole call.
        QList<const TProbe*> batch;
        const auto flush = [&] {
            if (batch.isEmpty())
                return;
            QStringList columns;
            for (const TProbe* p : batch)
                columns << p->Sql;
            QStringList answers;
            try {
                auto rs = Conn.OpenRecordset(QStringLiteral("SELECT ") + columns.join(QStringLiteral(",\n")));
                // Takes the columns of the one row. If no row comes, answers stays shorter than
                // the batch and the probes are asked one by one.
                for (int i = 0; rs->Active() && !rs->Eof() && i < batch.size(); ++i)
                    answers << Shown(rs->Value(i));
            } catch (const EDBClientError&) {
                // One failing column fails the whole SELECT. Clearing the answers sends each probe
                // of the batch through Answer alone, which shows the one that raised the error and
                // still judges the others.
                answers.clear();
            }
            for (int i = 0; i < batch.size(); ++i)
                verdict(*batch[i], answers.size() == batch.size() ? answers[i] : Answer(batch[i]->Sql));
            batch.clear();
        };
        for (const TProbe& p : probes) {
            // An expected error would spoil the batch it ran in, and DATEFIRST is a setting of the
            // connection that must not reach other probes.
            if (p.Want.startsWith(u'#') || p.Sql.startsWith(QStringLiteral("DATEFIRST "))) {
                verdict(p, Answer(p.Sql));
                continue;
            }
            batch << &p;
            if (batch.size() == 100)
                flush();
        }
        // The last batch is usually not full and would otherwise go unchecked.
        flush();
        return wrong;
    }

    void Sweep(const std::function<TProbes(TDraw&, int)>& generate, int perSeed)
    {
        // With KVX_MODEL_SEEDS set and no first seed given, the seeds start from 0, which is what
        // Qt gives for a variable that is missing or no number.
        const bool many = qEnvironmentVariableIsSet("KVX_MODEL_SEEDS");
        const quint32 first = many ? static_cast<quint32>(qEnvironmentVariableIntValue("KVX_MODEL_FIRST_SEED")) : 20261218;
        const int seeds = many ? qEnvironmentVariableIntValue("KVX_MODEL_SEEDS") : 1;
        for (int i = 0; i < seeds; ++i) {
            // Each seed gets a generator of its own, so a failing seed can be run again by itself
            // and draws the same probes.
            TDraw draw(first + static_cast<quint32>(i));
            // The count returned is not needed here, as Check has already reported the failures to
            // the test.
            Check(generate(draw, perSeed), first + static_cast<quint32>(i));
        }
    }
};

} // namespace

// Each of the three sweeps draws about 3000 probes for a seed, from its own generator of probes.
TEST_F(StandinModel, DatesAnswerAsTheCalendarDoes) { Sweep(&DateProbes, 3000); }

TEST_F(StandinModel, ExactNumbersAnswerToTheLastDigit) { Sweep(&NumberProbes, 3000); }

TEST_F(StandinModel, TextsAnswerUnderTheTurkishCollation) { Sweep(&TextProbes, 3000); }

// Answers the sweeps found wrong once, kept as they were found.
TEST_F(StandinModel, FoundFaultsStayFixed)
{
    const TProbes cases = {
        // QDate has years before 1 and after 9999: date and datetime do not.
        {QStringLiteral("DATEFROMPARTS(10000, 1, 1)"), Error(289)},
        {QStringLiteral("DATEFROMPARTS(-1, 12, 31)"), Error(289)},
        {QStringLiteral("DATETIMEFROMPARTS(1752, 12, 31, 0, 0, 0, 0)"), Error(289)},
        {QStringLiteral("CONVERT(varchar(23), DATETIMEFROMPARTS(1753, 1, 1, 0, 0, 0, 0), 121)"), QStringLiteral("1753-01-01 00:00:00.000")},
        {QStringLiteral("EOMONTH(CAST('9999-12-15' AS date), 1)"), Error(517)},
        {QStringLiteral("EOMONTH(CAST('0001-01-15' AS date), -1)"), Error(517)},
        {QStringLiteral("EOMONTH(CAST('2020-01-31' AS datetime), 2147483647)"), Error(517)},
        {QStringLiteral("CONVERT(varchar(10), EOMONTH(CAST('9999-11-30' AS date), 1), 23)"), QStringLiteral("9999-12-31")},
        // Three times the quarters of an int passed the int QDate takes and went round.
        {QStringLiteral("DATEADD(quarter, 1431655766, CAST('2000-01-01' AS datetime))"), Error(517)},
        {QStringLiteral("DATEADD(year, 2147483647, CAST('2000-01-01' AS datetime))"), Error(517)},
        {QStringLiteral("DATEADD(month, -2147483648, CAST('2000-01-01' AS date))"), Error(517)},
        // Days added to a datetime reach the calendar's last day, whatever its time.
        {QStringLiteral("CONVERT(varchar(23), CAST('9998-12-05 01:48:56.220' AS datetime) + 391, 121)"), QStringLiteral("9999-12-31 01:48:56.220")},
        {QStringLiteral("CONVERT(varchar(23), CAST(2958463.5 AS datetime), 121)"), QStringLiteral("9999-12-31 12:00:00.000")},
        {QStringLiteral("CONVERT(varchar(23), CAST('1753-01-01 10:00' AS datetime) - 0.25, 121)"), QStringLiteral("1753-01-01 04:00:00.000")},
        {QStringLiteral("CAST('9999-12-31 01:48:56.220' AS datetime) + 1"), Error(517)},
        // A text of digits past int's range overflows the int, named as such, however many digits.
        {QStringLiteral("CAST('2147483648' AS int)"), Error(248)},
        {QStringLiteral("CAST(' -66362019114475428757336483 ' AS int)"), Error(248)},
        {QStringLiteral("CAST(N'-2147483648' AS int)"), QStringLiteral("-2147483648")},
        {QStringLiteral("CAST('12x' AS int)"), Error(245)},
        // smalldatetime ends on 2079-06-06 and begins on 1900-01-01.
        {QStringLiteral("CAST('2079-06-06 10:00' AS smalldatetime) + 1"), Error(517)},
        {QStringLiteral("CAST('1900-01-01 10:00' AS smalldatetime) - 1"), Error(517)},
        {QStringLiteral("CONVERT(varchar(16), CAST('2079-06-05 10:00' AS smalldatetime) + 1, 120)"), QStringLiteral("2079-06-06 10:00")},
        // The Hijri styles are the server's, not a caller's mistake: refused by name.
        {QStringLiteral("CONVERT(nvarchar(40), CAST('2024-03-11' AS date), 130)"), Error(40517)},
        {QStringLiteral("CONVERT(varchar(40), CAST('2024-03-11' AS datetime), 131)"), Error(40517)},
        {QStringLiteral("CONVERT(varchar(40), CAST('2024-03-11' AS datetime), 132)"), Error(281)},
    };
    // The 0 is merely the seed shown in a message, as nothing is drawn here. The count is tested
    // too, so the test fails by the number of wrong answers as well.
    EXPECT_EQ(Check(cases, 0), 0);
}
