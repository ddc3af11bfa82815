// SQL Server's date functions for compiled statements.
#include "platform/sqlengine/functions/functions.h"
#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/values/types.h"

#include <QDateTime>

#include <sqlite3.h>

#include <cmath>

namespace kvx::standin {

namespace {

// A date-time argument as its clock: a stored text of any date-time type,
// or a number of days since 1900 (datetime's numbers).
std::optional<TClock> DateArg(sqlite3_value* v)
{
    // The callers test for NULL before they come here, and an empty result makes them give NULL
    // rather than an error.
    if (sqlite3_value_type(v) == SQLITE_INTEGER || sqlite3_value_type(v) == SQLITE_FLOAT) {
        const auto dt = DateTimeFromNumber(sqlite3_value_double(v));
        return dt ? std::optional<TClock>(ClockOf(*dt)) : std::nullopt;
    }
    return ParseStoredClock(TextArg(v));
}

// Ticks (100 ns) of one unit of the clock's parts: hour 7 ... nanosecond 13.
qint64 TicksOfPart(int part)
{
    // Part 13 never reaches the default through AddPart or Boundary, as both work out nanoseconds
    // themselves.
    switch (part) {
    case 7: return 3600 * kTicksPerSecond;
    case 8: return 60 * kTicksPerSecond;
    case 9: return kTicksPerSecond;
    case 10: return 10000;
    case 12: return 10;
    default: return 1;   // nanoseconds count in hundreds (see AddPart)
    }
}

// The clock moved by n of a date part; empty past the calendar's ends. A
// time of day (wrap) goes round the clock instead of changing its date.
std::optional<TClock> AddPart(const TClock& c, int part, qint64 n, bool wrap)
{
    TClock r = c;
    // Months and years move within ten thousand years or leave the calendar;
    // a quarter's count times three no longer fits the int QDate takes.
    const qint64 months = part == 0 ? n * 12 : part == 1 ? n * 3 : n;
    // One limit in months serves all three parts: 10001 years are 120012 months and 40001 quarters
    // are 120003, both refused before the casts to int below.
    if (part <= 2 && (months > 120000 || months < -120000))
        return std::nullopt;
    switch (part) {
    case 0: r.Date = c.Date.addYears(static_cast<int>(n)); break;
    // QDate falls back to the last day of a shorter month, so 2023-01-31 plus one month is
    // 2023-02-28. The time of day stays as copied.
    case 1: case 2: r.Date = c.Date.addMonths(static_cast<int>(months)); break;
    case 3: case 4: case 6: r.Date = c.Date.addDays(n); break;
    case 5: r.Date = c.Date.addDays(n * 7); break;
    // Added in 128 bits, since a large n times the ticks of an hour overflows 64. For nanoseconds,
    // 49 adds nothing, 50 adds one tick and -50 takes one away.
    default: {
        // Nanoseconds: the clock counts hundreds of them, rounded half away from zero.
        const __int128 add = part == 13 ? (__int128(n) + (n < 0 ? -50 : 50)) / 100 : __int128(n) * TicksOfPart(part);
        __int128 ticks = __int128(c.Ticks) + add;
        __int128 days = ticks / kTicksPerDay;
        ticks %= kTicksPerDay;
        // Division truncates towards zero, so a negative remainder is lifted into the day before:
        // 00:30 less one hour leaves -30 minutes and 0 days, which becomes 23:30 and -1 day.
        if (ticks < 0) {
            ticks += kTicksPerDay;
            --days;
        }
        r.Ticks = static_cast<qint64>(ticks);
        if (!wrap) {
            // Years 1 to 9999 span about 3.65 million days, so a step that could stay inside them
            // passes here; FnDateAdd tests the exact range of the type.
            if (days > 3700000 || days < -3700000)
                return std::nullopt;
            r.Date = c.Date.addDays(static_cast<qint64>(days));
        }
        break;
    }
    }
    if (!r.Date.isValid())
        return std::nullopt;
    return r;
}

// KVX_DATEADD(part, n, date, type)
void FnDateAdd(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const TSqlType type = TSqlType::Unpacked(sqlite3_value_int64(argv[3]));
    const auto d = DateArg(argv[2]);
    if (!d)
        return sqlite3_result_null(ctx);
    std::optional<TClock> r = AddPart(*d, sqlite3_value_int(argv[0]), sqlite3_value_int64(argv[1]), type.Kind == TSqlKind::Time);
    // Rounding to the type's precision comes before the range test, so that a value carried into
    // the next day or year is judged by the date it ends on.
    switch (type.Kind) {
    case TSqlKind::DateTime: if (r) r = RoundedToDateTime(*r); break;
    case TSqlKind::SmallDateTime: if (r) r = RoundedToSmallDateTime(*r); break;
    case TSqlKind::DateTime2: if (r) r = RoundedClock(*r, type.Scale); break;
    // A time rounded up to a full day of ticks goes back to midnight, in keeping with the wrap in
    // AddPart.
    case TSqlKind::Time:
        if (r && (r = RoundedClock(*r, type.Scale)))
            r->Ticks %= kTicksPerDay;
        break;
    default: break;
    }
    const int lowest = type.Kind == TSqlKind::DateTime ? 1753 : type.Kind == TSqlKind::SmallDateTime ? 1900 : 1;
    // An empty clock from AddPart ends in the same error as a date outside the type's range. A
    // time passes the year test too, so the date its clock carries must lie in years 1 to 9999.
    if (!r || r->Date.year() < lowest || r->Date.year() > 9999 ||
        (type.Kind == TSqlKind::SmallDateTime && r->Date > QDate(2079, 6, 6)))
        return ResultCatalogued(ctx, 517, {type.Name()});
    switch (type.Kind) {
    case TSqlKind::Date: return ResultText(ctx, CanonicalDate(r->Date));
    case TSqlKind::Time: return ResultText(ctx, StoredTime(r->Ticks, type.Scale));
    case TSqlKind::DateTime2: return ResultText(ctx, StoredDateTime2(*r, type.Scale));
    default: return ResultText(ctx, CanonicalDateTime(DateTimeOfClock(*r)));
    }
}

// 1900-01-01 is day 0 and 1899-12-31 is day -1; Boundary relies on that day being a Monday.
qint64 DayNumber(const QDate& d) { return QDate(1900, 1, 1).daysTo(d); }

// The count of a datepart's boundaries from 1900-01-01 to the clock.
__int128 Boundary(const TClock& c, int part)
{
    const QDate d = c.Date;
    const __int128 ticks = __int128(DayNumber(d)) * kTicksPerDay + c.Ticks;
    switch (part) {
    // Only differences of these counts are used, so years, quarters and months may count from year
    // 0. From 2023-12-31 to 2024-01-01 the quarters go from 8095 to 8096: one boundary, though a
    // single day passed.
    case 0: return d.year();
    case 1: return d.year() * 4 + (d.month() - 1) / 3;
    case 2: return d.year() * 12 + d.month() - 1;
    // Saturday 1900-01-06 is day 5 and gives 0, Sunday 1900-01-07 is day 6 and gives 1. The floor
    // keeps this right before 1900, and DATEFIRST plays no part.
    case 5: return static_cast<qint64>(std::floor((DayNumber(d) + 1) / 7.0));   // weeks begin on Sunday
    case 7: case 8: case 9: case 10: case 12: {
        // Whole units since 1900, counted down for times before it.
        const qint64 unit = TicksOfPart(part);
        // The last tick of 1899 divides to hour 0 and is counted down to -1; otherwise the hours
        // on both sides of 1900 would share a number and their boundary would be missed.
        __int128 q = ticks / unit;
        if (ticks % unit < 0)
            --q;
        return q;
    }
    case 13: return ticks * 100;
    default: return DayNumber(d);
    }
}

// KVX_DATEDIFF(part, start, end, big)
void FnDateDiff(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const auto a = DateArg(argv[1]), b = DateArg(argv[2]);
    if (!a || !b)
        return sqlite3_result_null(ctx);
    const int part = sqlite3_value_int(argv[0]);
    const __int128 diff = Boundary(*b, part) - Boundary(*a, part);
    const bool big = sqlite3_value_int(argv[3]) != 0;
    // Without big the count must fit an int, which seconds exceed after about 68 years.
    // Nanoseconds exceed even 64 bits after about 292 years, hence the 128-bit difference.
    if ((!big && (diff > INT32_MAX || diff < INT32_MIN)) || diff > INT64_MAX || diff < INT64_MIN)
        return ResultCatalogued(ctx, 535);
    sqlite3_result_int64(ctx, static_cast<qint64>(diff));
}

// KVX_DATEPART(part, date, datefirst, name)
void FnDatePart(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const auto clock = DateArg(argv[1]);
    if (!clock)
        return sqlite3_result_null(ctx);
    const QDate d = clock->Date;
    // The fraction is in ticks: .1234567 is 1234567, giving 123 milliseconds, 123456 microseconds
    // and 123456700 nanoseconds below.
    const qint64 seconds = clock->Ticks / kTicksPerSecond, fraction = clock->Ticks % kTicksPerSecond;
    const int first = sqlite3_value_int(argv[2]);
    const bool name = sqlite3_value_int(argv[3]) != 0;
    // Qt numbers Monday 1 to Sunday 7. With first 7, Sunday gives 1 and Monday 2; adding 7 keeps
    // the remainder from going negative.
    const int weekday = (d.dayOfWeek() - first + 7) % 7 + 1;
    // Days from the start of the week to January 1, so that week 1 may be short. In 2024, with
    // first 7, this is 1: January 6 is still in week 1 and January 7 opens week 2.
    const int jan1 = (QDate(d.year(), 1, 1).dayOfWeek() - first + 7) % 7;
    qint64 v = 0;
    switch (sqlite3_value_int(argv[0])) {
    case 0: v = d.year(); break;
    case 1: v = (d.month() - 1) / 3 + 1; break;
    case 2:
        if (name)
            return ResultText(ctx, MonthName(d.month()));
        v = d.month();
        break;
    case 3: v = d.dayOfYear(); break;
    case 4: v = d.day(); break;
    case 5: v = (d.dayOfYear() - 1 + jan1) / 7 + 1; break;
    case 6:
        // The name comes from Qt's own day number, so it doesn't change with first as the number
        // does.
        if (name)
            return ResultText(ctx, WeekdayName(d.dayOfWeek()));
        v = weekday;
        break;
    case 7: v = seconds / 3600; break;
    case 8: v = seconds / 60 % 60; break;
    case 9: v = seconds % 60; break;
    case 11: v = d.weekNumber(); break;   // ISO 8601: weeks begin on Monday, week 1 holds the first Thursday
    case 12: v = fraction / 10; break;
    case 13: v = fraction * 100; break;
    default: v = fraction / 10000; break;
    }
    // With name set, each part gives text; month and weekday have already returned theirs.
    if (name)
        return ResultText(ctx, QString::number(v));
    sqlite3_result_int64(ctx, v);
}

// Moves the date by whole months and takes the last day of the month reached: 2023-01-15 and 1
// give 2023-02-28. A NULL month count gives NULL, so the statement must pass 0 for no move.
void FnEoMonth(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const auto dt = DateArg(argv[0]);
    if (!dt)
        return sqlite3_result_null(ctx);
    const qint64 months = sqlite3_value_int64(argv[1]);
    // The limit is tested before the cast to int; a count beyond it becomes an invalid date and so
    // the same error as a year out of range.
    const QDate m = months > 120000 || months < -120000 ? QDate() : dt->Date.addMonths(static_cast<int>(months));
    if (!m.isValid() || m.year() < 1 || m.year() > 9999)
        return ResultCatalogued(ctx, 517, {QStringLiteral("date")});
    ResultText(ctx, CanonicalDate(QDate(m.year(), m.month(), m.daysInMonth())));
}

// KVX_FROMPARTS(y, m, d, h, mi, s, ms, dateOnly)
void FnFromParts(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // The last argument is the dateOnly flag and is left out. NULL must be caught here, because
    // sqlite3_value_int would read it as 0.
    for (int i = 0; i < argc - 1; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return sqlite3_result_null(ctx);
    const bool dateOnly = sqlite3_value_int(argv[7]) != 0;
    // QDate knows years before 1 and after 9999; date begins at year 1, datetime at 1753.
    const int year = sqlite3_value_int(argv[0]);
    const QDate d = year >= (dateOnly ? 1 : 1753) && year <= 9999 ? QDate(year, sqlite3_value_int(argv[1]), sqlite3_value_int(argv[2])) : QDate();
    // The time is checked for dateOnly as well, so the statement has to pass a valid one there
    // too, such as zeros.
    const QTime t(sqlite3_value_int(argv[3]), sqlite3_value_int(argv[4]), sqlite3_value_int(argv[5]), sqlite3_value_int(argv[6]));
    if (!d.isValid() || !t.isValid())
        return ResultCatalogued(ctx, 289, {dateOnly ? QStringLiteral("date") : QStringLiteral("datetime")});
    ResultText(ctx, dateOnly ? CanonicalDate(d) : CanonicalDateTime(RoundedToDateTime(QDateTime(d, t, Qt::UTC))));
}

// Answers 0 for NULL, 1 for a value whose declared type is temporal, without parsing it, and 0 for
// other types that aren't text. Text is parsed in the connection's DATEFORMAT order.
void FnIsDate(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const TSqlType t = TSqlType::Unpacked(sqlite3_value_int64(argv[1]));
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_int(ctx, 0);
    if (t.IsTemporal())
        return sqlite3_result_int(ctx, 1);
    if (!t.IsText())
        return sqlite3_result_int(ctx, 0);
    sqlite3_result_int(ctx, ParseSqlServerDateTime(TextArg(argv[0]), StateOf(ctx)->DateOrder) ? 1 : 0);
}

} // namespace

void RegisterDateFunctions(sqlite3* db, TStandinState* state)
{
    // The functions read argv by fixed index, so the counts must match them. KVX_ISDATE isn't
    // deterministic because SET DATEFORMAT can change its answer for the same arguments;
    // KVX_DATEPART is, as DATEFIRST reaches it as an argument.
    static const TFunctionDef defs[] = {
        {"KVX_DATEADD", 4, true, &FnDateAdd},
        {"KVX_DATEDIFF", 4, true, &FnDateDiff},
        {"KVX_DATEPART", 4, true, &FnDatePart},
        {"KVX_EOMONTH", 2, true, &FnEoMonth},
        {"KVX_FROMPARTS", 8, true, &FnFromParts},
        {"KVX_ISDATE", 2, false, &FnIsDate},
    };
    RegisterFunctionTable(db, state, defs, static_cast<int>(std::size(defs)));
}

} // namespace kvx::standin
