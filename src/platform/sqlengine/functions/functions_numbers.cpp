// SQL Server's number functions for compiled statements.
#include "platform/dbclient.h"
#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/functions/functions.h"
#include "platform/sqlengine/values/types.h"
#include "platform/sqlengine/values/values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvx::standin {

namespace {

[[noreturn]] void InvalidFloat() { RaiseCatalogued(3623); }

double FloatFunction(int code, double x, double y, bool hasY)
{
    switch (code) {
    case 1: if (x < 0) InvalidFloat(); return std::sqrt(x);
    case 2: return std::exp(x);
    case 3:
        if (x <= 0 || (hasY && (y <= 0 || y == 1)))
            InvalidFloat();
        return hasY ? std::log(x) / std::log(y) : std::log(x);
    case 4: if (x <= 0) InvalidFloat(); return std::log10(x);
    case 5: return std::sin(x);
    case 6: return std::cos(x);
    case 7: return std::tan(x);
    case 8: if (x < -1 || x > 1) InvalidFloat(); return std::asin(x);
    case 9: if (x < -1 || x > 1) InvalidFloat(); return std::acos(x);
    case 10: return std::atan(x);
    case 11: return x * 180.0 / M_PI;
    case 12: return x * M_PI / 180.0;
    case 13: return x * x;
    case 14: return 1.0 / std::tan(x);
    case 15: return std::atan2(x, y);
    case 22: {
        const double r = std::pow(x, y);
        if (!std::isfinite(r))
            InvalidFloat();
        return r;
    }
    default: return x;
    }
}

[[noreturn]] void NumericOverflow(const TSqlType& type)
{
    RaiseCatalogued(8115, {QStringLiteral("expression"), type.Kind == TSqlKind::Decimal ? QStringLiteral("numeric") : type.Name()});
}

// CEILING (20), FLOOR (21), ABS (23) and SIGN (24) of a decimal or money
// value, exactly: CEILING and FLOOR of a decimal(p, s) give a decimal(p, 0),
// of money money; ABS and SIGN keep the type.
void ExactMath(sqlite3_context* ctx, int code, sqlite3_value* x, const TSqlType& type)
{
    const TExactDecimal d = ExactOfArg(x, type);
    TUnits r = 0;
    TSqlType result = type;
    switch (code) {
    case 20: case 21: {
        TUnits whole = 0;
        Rescale(d.Units, d.Scale, 0, TRounding::Truncate, whole);
        TUnits back = 0;
        Rescale(whole, 0, d.Scale, TRounding::Truncate, back);
        if (back != d.Units && (code == 20) == (d.Units > 0))
            whole += code == 20 ? 1 : -1;
        if (type.Kind == TSqlKind::Decimal)
            result = TSqlType::DecimalOf(type.Precision, 0);
        if (!Rescale(whole, 0, result.Scale, TRounding::Truncate, r))
            NumericOverflow(result);
        break;
    }
    case 23: r = d.Units < 0 ? -d.Units : d.Units; break;
    default: r = d.Units > 0 ? TenPower(d.Scale) : d.Units < 0 ? -TenPower(d.Scale) : 0; break;
    }
    if (code != 24 && !UnitsFitType(r, result))
        NumericOverflow(result);
    if (d.FromDouble)
        return sqlite3_result_double(ctx, UnitsToDouble(r, result.Scale));
    ResultDecimal(ctx, r, result);
}

// KVX_MATH(code, x, y): 20 ceiling, 21 floor, 23 abs and 24 sign keep
// integers integers and decimals exact (y is then the argument's type);
// the others work in float.
void FnMath(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const int code = sqlite3_value_int(argv[0]);
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || (code == 15 && sqlite3_value_type(argv[2]) == SQLITE_NULL))
        return sqlite3_result_null(ctx);
    if (code >= 20 && code != 22 && sqlite3_value_type(argv[2]) == SQLITE_INTEGER) {
        const TSqlType type = TSqlType::Unpacked(sqlite3_value_int64(argv[2]));
        if (type.IsDecimalLike()) {
            try {
                return ExactMath(ctx, code, argv[1], type);
            } catch (...) {
                return ResultException(ctx);
            }
        }
    }
    const bool integer = sqlite3_value_type(argv[1]) == SQLITE_INTEGER;
    const double x = sqlite3_value_double(argv[1]);
    try {
        switch (code) {
        case 20: return integer ? sqlite3_result_int64(ctx, sqlite3_value_int64(argv[1])) : sqlite3_result_double(ctx, std::ceil(x));
        case 21: return integer ? sqlite3_result_int64(ctx, sqlite3_value_int64(argv[1])) : sqlite3_result_double(ctx, std::floor(x));
        case 23: {
            if (!integer)
                return sqlite3_result_double(ctx, std::fabs(x));
            // y is the integer type: its smallest value has no positive twin in it.
            const qint64 v = sqlite3_value_int64(argv[1]);
            const TSqlType type = sqlite3_value_type(argv[2]) == SQLITE_NULL ? TSqlType::Of(TSqlKind::BigInt)
                                                                             : TSqlType::Unpacked(sqlite3_value_int64(argv[2]));
            const qint64 upper = type.Kind == TSqlKind::TinyInt ? 255 : type.Kind == TSqlKind::SmallInt ? 32767
                                 : type.Kind == TSqlKind::Int   ? 2147483647LL : INT64_MAX;
            if (v < 0 && (v == INT64_MIN || -v > upper))
                return ResultCatalogued(ctx, 8115, {QStringLiteral("expression"), type.BaseName()});
            return sqlite3_result_int64(ctx, v < 0 ? -v : v);
        }
        case 24: {
            const int s = x > 0 ? 1 : x < 0 ? -1 : 0;
            return integer ? sqlite3_result_int(ctx, s) : sqlite3_result_double(ctx, s);
        }
        default:
            sqlite3_result_double(ctx, FloatFunction(code, x, sqlite3_value_double(argv[2]), sqlite3_value_type(argv[2]) != SQLITE_NULL));
        }
    } catch (...) {
        ResultException(ctx);
    }
}

// The digits of a number's whole part.
int WholeDigits(TUnits units, int scale)
{
    TUnits whole = units < 0 ? -units : units;
    int digits = 0;
    for (int s = 0; s < scale && whole != 0; ++s)
        whole /= 10;
    for (; whole != 0; whole /= 10)
        ++digits;
    return digits;
}

// a * b at the scale both give, narrowed to what 38 digits leave beside the
// whole part (never below keep): false past 38 digits.
bool PowerStep(TExactDecimal& a, const TExactDecimal& b, int keep)
{
    const int whole = WholeDigits(a.Units, a.Scale) + WholeDigits(b.Units, b.Scale);
    if (whole > kMaxDecimalDigits)
        return false;
    const int scale = std::max(std::min(a.Scale + b.Scale, kMaxDecimalDigits - whole), std::min(keep, kMaxDecimalDigits - whole));
    TUnits r = 0;
    if (!MultiplyUnits(a.Units, a.Scale, b.Units, b.Scale, scale, r) || !FitsDigits(r, kMaxDecimalDigits))
        return false;
    a = TExactDecimal{r, scale, false};
    return true;
}

// KVX_POWER(x, xType, y, resultType): an exact x (an integer, decimal or
// money) to a whole power of 0 or more is multiplied out exactly and rounded
// once to the result's scale; other powers are taken in float, as POWER of a
// float is, and converted to the result's type.
void FnPower(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    try {
        const TSqlType tx = TSqlType::Unpacked(sqlite3_value_int64(argv[1]));
        const TSqlType tr = TSqlType::Unpacked(sqlite3_value_int64(argv[3]));
        const TExactDecimal x = ExactOfArg(argv[0], tx);
        const double y = sqlite3_value_double(argv[2]);
        const auto viaFloat = [&] {
            const double r = FloatFunction(22, UnitsToDouble(x.Units, x.Scale), y, true);
            return ConvertValue(TValue::Real(r), TSqlType::Of(TSqlKind::Float), tr, TConvertMode::Cast, 0, {});
        };
        if (x.FromDouble || !(y >= 0 && y <= 2147483647.0 && y == std::floor(y)))
            return SetResult(ctx, viaFloat());
        TExactDecimal acc{1, 0, false}, base = x;
        bool fits = true;
        for (auto n = static_cast<qint64>(y); n > 0 && fits; n >>= 1) {
            if (n & 1)
                fits = PowerStep(acc, base, tr.Scale + 1);
            if (n > 1 && fits)
                fits = PowerStep(base, base, tr.Scale + 1);
        }
        TUnits units = 0;
        const TUnits intMax = tr.Kind == TSqlKind::BigInt ? TUnits(INT64_MAX) : TUnits(INT32_MAX);
        if (!fits || !Rescale(acc.Units, acc.Scale, tr.Scale, TRounding::HalfAwayFromZero, units) ||
            (tr.IsInteger() ? units > intMax || units < -intMax - 1 : !UnitsFitType(units, tr)))
            return tr.IsInteger() ? SetResult(ctx, viaFloat()) : NumericOverflow(tr);   // past the type: its overflow error
        if (tr.IsInteger())
            return sqlite3_result_int64(ctx, static_cast<qint64>(units));
        ResultDecimal(ctx, units, tr);
    } catch (...) {
        ResultException(ctx);
    }
}

// KVX_LAGOFFSET(n): LAG's and LEAD's offset, which is no negative number (8730).
void FnLagOffset(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL && sqlite3_value_int64(argv[0]) < 0)
        return ResultCatalogued(ctx, 8730);
    sqlite3_result_value(ctx, argv[0]);
}

// -1, 0 or 1 as a is less than, equal to or greater than b: whole parts
// first, then the fractions at the larger scale (neither passes 38 digits).
int CompareExact(const TExactDecimal& a, const TExactDecimal& b)
{
    TUnits wa = 0, wb = 0;
    Rescale(a.Units, a.Scale, 0, TRounding::Truncate, wa);
    Rescale(b.Units, b.Scale, 0, TRounding::Truncate, wb);
    if (wa != wb)
        return wa < wb ? -1 : 1;
    const int scale = std::max(a.Scale, b.Scale);
    TUnits back = 0, fa = 0, fb = 0;
    Rescale(wa, 0, a.Scale, TRounding::Truncate, back);
    Rescale(a.Units - back, a.Scale, scale, TRounding::Truncate, fa);
    Rescale(wb, 0, b.Scale, TRounding::Truncate, back);
    Rescale(b.Units - back, b.Scale, scale, TRounding::Truncate, fb);
    return fa < fb ? -1 : fa > fb ? 1 : 0;
}

// KVX_DECCMP(a, aType, b, bType): numbers whose common form would pass 38 digits.
void FnDecimalCompare(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const TSqlType ta = TSqlType::Unpacked(sqlite3_value_int64(argv[1]));
    const TSqlType tb = TSqlType::Unpacked(sqlite3_value_int64(argv[3]));
    sqlite3_result_int(ctx, CompareExact(ExactOfArg(argv[0], ta), ExactOfArg(argv[2], tb)));
}

// KVX_DECUPGRADE(v, type, ordered): a value of a decimal column of a file made
// before decimals were exact (a double, or a whole value as an integer) as
// the units of its type, as 16 ordered bytes when ordered is 1; a value
// already in 16 bytes is read as units.
void FnDecimalUpgrade(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const TSqlType type = TSqlType::Unpacked(sqlite3_value_int64(argv[1]));
    TExactDecimal d;
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        d = {sqlite3_value_int64(argv[0]), 0};
    else
        d = ExactOfArg(argv[0], TSqlType::DecimalOf(kMaxDecimalDigits, type.Scale));
    TUnits units = 0;
    Rescale(d.Units, d.Scale, type.Scale, TRounding::HalfAwayFromZero, units);
    if (sqlite3_value_int(argv[2]) != 0)
        return ResultDecimal(ctx, units, TSqlType::DecimalOf(kMaxDecimalDigits, type.Scale));
    ResultDecimal(ctx, units, type);
}

// KVX_LEGACY(v, type): a decimal column's units as the double the CHECK
// constraints of such a file's tables were written against.
void FnLegacyDecimal(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const TExactDecimal d = ExactOfArg(argv[0], TSqlType::Unpacked(sqlite3_value_int64(argv[1])));
    sqlite3_result_double(ctx, UnitsToDouble(d.Units, d.Scale));
}

// ROUND of a decimal or money value: exact, half away from zero (or cut),
// the type kept (8115 when the rounded value needs another digit).
void ExactRound(sqlite3_context* ctx, sqlite3_value* x, int length, bool truncate, const TSqlType& type)
{
    const TExactDecimal d = ExactOfArg(x, type);
    TUnits units = d.Units, r = 0;
    if (length < d.Scale) {
        const bool far = d.Scale - length > kMaxDecimalDigits;
        if (far || !Rescale(d.Units, d.Scale, length, truncate ? TRounding::Truncate : TRounding::HalfAwayFromZero, r) ||
            !Rescale(r, length, d.Scale, TRounding::Truncate, units))
            units = 0;
    }
    TUnits stored = 0;
    if (!Rescale(units, d.Scale, type.Scale, TRounding::HalfAwayFromZero, stored) || !UnitsFitType(stored, type))
        NumericOverflow(type);
    if (d.FromDouble)
        return sqlite3_result_double(ctx, UnitsToDouble(stored, type.Scale));
    ResultDecimal(ctx, stored, type);
}

// KVX_ROUND(x, length, truncate, type)
void FnRound(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const TSqlType type = TSqlType::Unpacked(sqlite3_value_int64(argv[3]));
    const int length = sqlite3_value_int(argv[1]);
    const bool truncate = sqlite3_value_int(argv[2]) != 0;
    try {
        if (type.IsDecimalLike())
            return ExactRound(ctx, argv[0], length, truncate, type);
    } catch (...) {
        return ResultException(ctx);
    }
    const double x = sqlite3_value_double(argv[0]);
    double r;
    if (length >= 0) {
        r = truncate ? std::trunc(RoundDecimal(x * std::pow(10.0, length), 6)) / std::pow(10.0, length) : RoundDecimal(x, length);
    } else {
        const double f = std::pow(10.0, -length);
        r = (truncate ? std::trunc(x / f) : RoundDecimal(x / f, 0)) * f;
    }
    if (type.IsInteger())
        return sqlite3_result_int64(ctx, static_cast<qint64>(r));
    sqlite3_result_double(ctx, r);
}

// SUM and AVG of decimal and money values add the exact decimals as 128-bit
// integers of the argument's scale: a column of amounts sums to the cent
// however many rows there are and in whatever order they come. One function
// per scale and kind (KVX_DECSUM_2, KVX_DECAVG_2, KVX_MONEYAVG), as SQLite
// takes DISTINCT only on a function of one argument. Registered as window
// functions, with the step taken back, for SUM() OVER (...).
// SQLite hands an aggregate's memory aligned for 8 bytes only, so the 128-bit
// sum is kept as bytes and copied in and out.
struct TExactSum {
    unsigned char UnitBytes[sizeof(TUnits)] = {};
    qint64 Count = 0;
    bool Overflow = false;

    TUnits Units() const
    {
        TUnits v;
        std::memcpy(&v, UnitBytes, sizeof v);
        return v;
    }
    void SetUnits(TUnits v) { std::memcpy(UnitBytes, &v, sizeof v); }
};

enum class TExactAggregate : int { DecimalSum, DecimalAverage, MoneySum, MoneyAverage };

int ScaleOfAggregate(sqlite3_context* ctx) { return static_cast<int>(reinterpret_cast<intptr_t>(sqlite3_user_data(ctx)) & 0xff); }
TExactAggregate KindOfAggregate(sqlite3_context* ctx)
{
    return static_cast<TExactAggregate>(reinterpret_cast<intptr_t>(sqlite3_user_data(ctx)) >> 8);
}

// An aggregate's state in the memory SQLite keeps for it, zeroed at first:
// SQLite aligns that memory to 8 bytes only, so a state that needs more (a
// long double) is placed at its alignment inside a larger block, the same
// place at every call. make: allocate it when there is none yet; nullptr
// when there is none (or none could be had).
template <class T>
T* AggregateState(sqlite3_context* ctx, bool make)
{
    void* raw = sqlite3_aggregate_context(ctx, make ? static_cast<int>(sizeof(T) + alignof(T)) : 0);
    if (!raw)
        return nullptr;
    const auto at = (reinterpret_cast<std::uintptr_t>(raw) + alignof(T) - 1) & ~(std::uintptr_t(alignof(T)) - 1);
    return reinterpret_cast<T*>(at);
}

// The state of an aggregate for a step of a value: nullptr when the value is
// NULL (no step) or the state could not be had (the error set).
template <class T>
T* StepState(sqlite3_context* ctx, sqlite3_value* v)
{
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return nullptr;
    T* state = AggregateState<T>(ctx, true);
    if (!state)
        sqlite3_result_error_nomem(ctx);
    return state;
}

void ExactSumStep(sqlite3_context* ctx, sqlite3_value* v, bool add)
{
    auto* sum = StepState<TExactSum>(ctx, v);
    if (!sum)
        return;
    const int scale = ScaleOfAggregate(ctx);
    TUnits units = 0;
    bool fits = true;
    if (sqlite3_value_type(v) == SQLITE_INTEGER) {
        units = sqlite3_value_int64(v);
    } else {
        const TExactDecimal d = ExactOfArg(v, TSqlType::DecimalOf(kMaxDecimalDigits, scale));
        fits = Rescale(d.Units, d.Scale, scale, TRounding::HalfAwayFromZero, units);
    }
    TUnits total = 0;
    if (!fits ||
        (add ? __builtin_add_overflow(sum->Units(), units, &total) : __builtin_sub_overflow(sum->Units(), units, &total)))
        sum->Overflow = true;
    else
        sum->SetUnits(total);
    sum->Count += add ? 1 : -1;
}

void FnExactSumStep(sqlite3_context* ctx, int, sqlite3_value** argv) { ExactSumStep(ctx, argv[0], true); }
void FnExactSumInverse(sqlite3_context* ctx, int, sqlite3_value** argv) { ExactSumStep(ctx, argv[0], false); }

void FnExactSumValue(sqlite3_context* ctx)
{
    const TExactSum* sum = AggregateState<TExactSum>(ctx, false);
    if (!sum || sum->Count == 0)
        return sqlite3_result_null(ctx);
    const int scale = ScaleOfAggregate(ctx);
    const TExactAggregate kind = KindOfAggregate(ctx);
    // SUM(decimal(p, s)) is decimal(38, s), AVG decimal(38, max(6, s)); both of money are money.
    const bool money = kind == TExactAggregate::MoneySum || kind == TExactAggregate::MoneyAverage;
    const TSqlType type = money ? TSqlType::Of(TSqlKind::Money)
                                : TSqlType::DecimalOf(38, kind == TExactAggregate::DecimalAverage ? std::max(6, scale) : scale);
    try {
        TUnits units = sum->Units();
        bool fits = !sum->Overflow;
        if (fits && (kind == TExactAggregate::DecimalAverage || kind == TExactAggregate::MoneyAverage)) {
            // The average divides the exact sum by the count as the server
            // divides, truncated at the result's scale.
            fits = DivideUnits(units, scale, sum->Count, 0, type.Scale, units);
        }
        if (!fits || !UnitsFitType(units, type))
            NumericOverflow(type);
        ResultDecimal(ctx, units, type);
    } catch (...) {
        ResultException(ctx);
    }
}

// VAR, VARP, STDEV and STDEVP of floats, as window functions too: the count,
// mean and sum of squared differences from it (Welford's steps, in long
// double), each value taken in or back out. The sample forms need two values,
// the population forms one; fewer give NULL.
enum class TSpread : int { Var, VarP, StDev, StDevP };

struct TSpreadState {
    qint64 Count = 0;
    long double Mean = 0;
    long double Squares = 0;
};

void SpreadStep(sqlite3_context* ctx, sqlite3_value* v, bool add)
{
    auto* s = StepState<TSpreadState>(ctx, v);
    if (!s)
        return;
    const long double x = sqlite3_value_double(v);
    if (add) {
        ++s->Count;
        const long double d = x - s->Mean;
        s->Mean += d / s->Count;
        s->Squares += d * (x - s->Mean);
    } else if (s->Count <= 1) {
        *s = TSpreadState();
    } else {
        --s->Count;
        const long double d = x - s->Mean;
        s->Mean -= d / s->Count;
        s->Squares = std::max<long double>(0, s->Squares - d * (x - s->Mean));
    }
}

void FnSpreadStep(sqlite3_context* ctx, int, sqlite3_value** argv) { SpreadStep(ctx, argv[0], true); }
void FnSpreadInverse(sqlite3_context* ctx, int, sqlite3_value** argv) { SpreadStep(ctx, argv[0], false); }

void FnSpreadValue(sqlite3_context* ctx)
{
    const TSpreadState* s = AggregateState<TSpreadState>(ctx, false);
    const auto kind = static_cast<TSpread>(reinterpret_cast<intptr_t>(sqlite3_user_data(ctx)));
    const bool sample = kind == TSpread::Var || kind == TSpread::StDev;
    const qint64 n = s ? s->Count : 0;
    if (n < (sample ? 2 : 1))
        return sqlite3_result_null(ctx);
    const long double variance = s->Squares / (sample ? n - 1 : n);
    const double r = static_cast<double>(kind == TSpread::Var || kind == TSpread::VarP ? variance : std::sqrt(variance));
    if (!std::isfinite(r))
        return ResultCatalogued(ctx, 8115, {QStringLiteral("expression"), QStringLiteral("float")});
    sqlite3_result_double(ctx, r);
}

void RegisterSpreadAggregates(sqlite3* db)
{
    for (const auto& [name, kind] : {std::pair{"KVX_STAT_VAR", TSpread::Var}, std::pair{"KVX_STAT_VARP", TSpread::VarP},
                                     std::pair{"KVX_STAT_STDEV", TSpread::StDev}, std::pair{"KVX_STAT_STDEVP", TSpread::StDevP}})
        sqlite3_create_window_function(db, name, 1, SQLITE_UTF8 | SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC,
                                       reinterpret_cast<void*>(static_cast<intptr_t>(kind)), &FnSpreadStep, &FnSpreadValue,
                                       &FnSpreadValue, &FnSpreadInverse, nullptr);
}

void RegisterExactAggregates(sqlite3* db)
{
    const auto add = [db](const QByteArray& name, int scale, TExactAggregate kind) {
        sqlite3_create_window_function(db, name.constData(), 1, SQLITE_UTF8 | SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC,
                                       reinterpret_cast<void*>(static_cast<intptr_t>(scale | (static_cast<int>(kind) << 8))),
                                       &FnExactSumStep, &FnExactSumValue, &FnExactSumValue, &FnExactSumInverse, nullptr);
    };
    for (int scale = 0; scale <= 38; ++scale) {
        add("KVX_DECSUM_" + QByteArray::number(scale), scale, TExactAggregate::DecimalSum);
        add("KVX_DECAVG_" + QByteArray::number(scale), scale, TExactAggregate::DecimalAverage);
    }
    add("KVX_MONEYSUM", 4, TExactAggregate::MoneySum);
    add("KVX_MONEYAVG", 4, TExactAggregate::MoneyAverage);
}
} // namespace

void RegisterNumberFunctions(sqlite3* db, TStandinState* state)
{
    static const TFunctionDef defs[] = {
        {"KVX_MATH", 3, true, &FnMath},
        {"KVX_POWER", 4, true, &FnPower},
        {"KVX_LAGOFFSET", 1, true, &FnLagOffset},
        {"KVX_ROUND", 4, true, &FnRound},
        {"KVX_DECCMP", 4, true, &FnDecimalCompare},
        {"KVX_DECUPGRADE", 3, true, &FnDecimalUpgrade},
        {"KVX_LEGACY", 2, true, &FnLegacyDecimal},
    };
    RegisterFunctionTable(db, state, defs, static_cast<int>(std::size(defs)));
    RegisterExactAggregates(db);
    RegisterSpreadAggregates(db);
}

} // namespace kvx::standin
