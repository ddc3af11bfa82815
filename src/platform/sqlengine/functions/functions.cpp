/*
 * Gives a SQLite connection the scalar functions that statements call to get SQL Server's results
 * and error numbers: typed conversion and arithmetic, LIKE, row limits, checks, session values.
 * RegisterStandinFunctions installs them together with a pointer to the session's state, which
 * callbacks reach through StateOf. SQL types arrive as packed integers among the arguments. The
 * arithmetic and conversion helpers raise exceptions; their callbacks catch these and hand them to
 * SQLite as encoded error messages, because a C++ exception must not unwind through SQLite's C
 * code. Long arithmetic chains travel as flat value sequences that KVX_FOLD works through from the
 * left.
 */
#include "platform/sqlengine/functions/functions.h"
#include "platform/sqlengine/common/error_catalogue.h"

#include "platform/dbclient.h"
#include "platform/sqlengine/values/types.h"
#include "platform/sqlengine/values/values.h"

#include <QDateTime>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kvx::standin {

// The pointer is the one RegisterFunctionTable gave SQLite at registration, so this works just
// inside functions registered that way. SQLite does not own it: the state has to outlive the
// connection.
TStandinState* StateOf(sqlite3_context* ctx) { return static_cast<TStandinState*>(sqlite3_user_data(ctx)); }

TCollationId CollationArg(sqlite3_value* v)
{
    return static_cast<TCollationId>(sqlite3_value_int(v));
}

// Gives a null QString for SQL NULL, so a caller that must tell NULL from empty text tests the
// value's type first.
QString TextArg(sqlite3_value* v)
{
    const void* p = sqlite3_value_text16(v);
    if (!p)
        return {};
    // The size is asked for after sqlite3_value_text16, since that call may first convert the
    // value to UTF-16. It is in bytes, hence the halving to code units.
    return QString::fromUtf16(static_cast<const char16_t*>(p), sqlite3_value_bytes16(v) / 2);
}

void ResultText(sqlite3_context* ctx, const QString& s)
{
    // SQLITE_TRANSIENT makes SQLite copy the text before returning; callers pass temporaries that
    // are gone right after the call.
    sqlite3_result_text16(ctx, s.utf16(), static_cast<int>(s.size() * 2), SQLITE_TRANSIENT);
}

// A function's error reaches SQLite as a message, with no place for an SQLSTATE or a server
// number, so both are encoded into the text. SQLite copies the message, so the local buffer may
// go.
void ResultServerError(sqlite3_context* ctx, const char* state, int native, const QString& text)
{
    const QByteArray m = EncodedServerError(state, native, text);
    sqlite3_result_error(ctx, m.constData(), static_cast<int>(m.size()));
}

// Reports a catalogued error without throwing, for callbacks that have no try block of their own.
// The caller must return afterwards, as a later result call would replace the error.
void ResultCatalogued(sqlite3_context* ctx, TErrorNumber number, std::initializer_list<TErrorArg> args)
{
    const TDBError r = CataloguedError(number, args).Errors().front();
    ResultServerError(ctx, r.SQLState.toLatin1().constData(), r.NativeError, r.Description);
}

// Call it from inside a catch block: the bare throw raises the current exception again to find its
// type, and without one the program ends. This keeps the translation in one place for the
// callbacks' catch (...).
void ResultException(sqlite3_context* ctx)
{
    try {
        throw;
    } catch (const EDBClientError& e) {
        // value(0) yields a default error when the list is empty, where front() would be
        // undefined.
        const TDBError r = e.Errors().value(0);
        ResultServerError(ctx, r.SQLState.toLatin1().constData(), r.NativeError, r.Description);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void RegisterFunctionTable(sqlite3* db, TStandinState* state, const TFunctionDef* defs, int count)
{
    for (int i = 0; i < count; ++i) {
        const TFunctionDef& d = defs[i];
        // SQLITE_INNOCUOUS lets views, triggers and constraints of the database file call the
        // function even where the schema is not trusted. SQLITE_DETERMINISTIC lets SQLite reuse a
        // result for equal arguments and accept the function in CHECK constraints and indexes, so
        // set it with care for a new function.
        const int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS | (d.Deterministic ? SQLITE_DETERMINISTIC : 0);
        sqlite3_create_function_v2(db, d.Name, d.Args, flags, state, d.Fn, nullptr, nullptr, nullptr);
    }
}

namespace {

// Built anew for a call, so a date order changed in the session counts from the next conversion
// on.
TConvertContext ContextOf(sqlite3_context* ctx)
{
    TConvertContext c;
    c.DateOrder = StateOf(ctx)->DateOrder;
    return c;
}

// KVX_CONV(value, from, to, style, mode)
void FnConvert(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    try {
        const TSqlType from = TSqlType::Unpacked(sqlite3_value_int64(argv[1]));
        const TSqlType to = TSqlType::Unpacked(sqlite3_value_int64(argv[2]));
        const auto mode = static_cast<TConvertMode>(sqlite3_value_int(argv[4]));
        TValue v = ConvertValue(ValueOf(argv[0]), from, to, mode, sqlite3_value_int(argv[3]), ContextOf(ctx));
        // With LegacyDecimals set, a decimal or money result leaves as a double in place of its
        // exact stored form. NULL is kept out because it has no units to turn into a number.
        if (to.IsDecimalLike() && StateOf(ctx)->LegacyDecimals && !v.IsNull())
            v = TValue::Real(DoubleOfDecimal(v, to));
        SetResult(ctx, v);
    } catch (...) {
        ResultException(ctx);
    }
}

// Being noreturn, it lets the callers test the divisor and go straight on to the division without
// an else.
[[noreturn]] void DivideByZero() { RaiseCatalogued(8134); }

[[noreturn]] void ArithmeticOverflow(const TSqlType& type)
{
    RaiseCatalogued(8115, {QStringLiteral("expression"), type.Kind == TSqlKind::Decimal ? QStringLiteral("numeric") : type.BaseName()});
}

// The range an integer result must lie in. TinyInt is unsigned, 0 to 255; a kind not listed gets
// the full 64-bit range, where just the overflow flag can report a failure.
qint64 IntegerLimit(const TSqlType& t, bool upper)
{
    switch (t.Kind) {
    case TSqlKind::TinyInt: return upper ? 255 : 0;
    case TSqlKind::SmallInt: return upper ? 32767 : -32768;
    case TSqlKind::Int: return upper ? 2147483647LL : -2147483648LL;
    default: return upper ? INT64_MAX : INT64_MIN;
    }
}

// Computes in 64 bits first and checks the result type's range afterwards. For int, 2147483647 + 1
// gives 2147483648 without a 64-bit overflow, and the range test then raises 8115. With bigint the
// same sum passes.
qint64 IntegerResult(int op, qint64 a, qint64 b, const TSqlType& type)
{
    qint64 r = 0;
    bool overflow = false;
    switch (op) {
    case opPlus: overflow = __builtin_add_overflow(a, b, &r); break;
    case opMinus: overflow = __builtin_sub_overflow(a, b, &r); break;
    case opStar: overflow = __builtin_mul_overflow(a, b, &r); break;
    case opSlash:
        if (b == 0)
            DivideByZero();
        // The lowest 64-bit value divided by -1 has no 64-bit result, and the division itself may
        // trap, so it is recognised before dividing. Other quotients are cut toward zero: -7 / 2
        // is -3.
        overflow = b == -1 && a == INT64_MIN;
        r = overflow ? 0 : a / b;
        break;
    case opPercent:
        if (b == 0)
            DivideByZero();
        // A remainder by -1 is 0 for any number; answering it directly avoids the same trapping
        // division for the lowest value.
        r = b == -1 ? 0 : a % b;
        break;
    case opAmp: r = a & b; break;
    case opPipe: r = a | b; break;
    case opCaret: r = a ^ b; break;
    default: break;
    }
    if (overflow || r > IntegerLimit(type, true) || r < IntegerLimit(type, false))
        ArithmeticOverflow(type);
    return r;
}

// + - * / % of two exact numbers whose result is a decimal or money, in
// units of the result's scale: sums and remainders exact before they are
// rounded to that scale, products rounded half away from zero, quotients
// truncated, as the server computes decimals and money (2 / 3.0 is
// 0.666666, $1 / $18.4172 is 0.0542).
TUnits DecimalResult(int op, const TExactDecimal& a, const TExactDecimal& b, const TSqlType& type)
{
    const int scale = type.Scale;
    TUnits r = 0;
    bool fits = true;
    switch (op) {
    case opPlus: case opMinus:
        // Subtraction is addition of the negated units, with both scales passed along so the
        // operands need not share one: 1.5 + 0.25 is 15 at scale 1 and 25 at scale 2, giving 175
        // at result scale 2.
        fits = AddUnits(a.Units, a.Scale, op == opPlus ? b.Units : -b.Units, b.Scale, scale, r);
        break;
    case opStar: fits = MultiplyUnits(a.Units, a.Scale, b.Units, b.Scale, scale, r); break;
    case opSlash:
        if (b.Units == 0)
            DivideByZero();
        fits = DivideUnits(a.Units, a.Scale, b.Units, b.Scale, scale, r);
        break;
    case opPercent:
        if (b.Units == 0)
            DivideByZero();
        fits = RemainderUnits(a.Units, a.Scale, b.Units, b.Scale, scale, r);
        break;
    default: break;
    }
    // Two separate limits: the unit arithmetic itself may not fit, and a result that fits there
    // may still have too many digits for the declared type. Both give the same overflow error.
    if (!fits || !UnitsFitType(r, type))
        ArithmeticOverflow(type);
    return r;
}

// Floating-point arithmetic would answer a zero divisor with infinity or NaN, so the divisor is
// tested first to give the server's error 8134. The test also matches -0.0.
double RealResult(int op, double a, double b, const TSqlType& type)
{
    double r = 0;
    switch (op) {
    case opPlus: r = a + b; break;
    case opMinus: r = a - b; break;
    case opStar: r = a * b; break;
    case opSlash:
        if (b == 0)
            DivideByZero();
        r = a / b;
        break;
    case opPercent:
        if (b == 0)
            DivideByZero();
        // fmod keeps the sign of the dividend: -7 % 3 is -1, as with the integers above.
        r = std::fmod(a, b);
        break;
    default: break;
    }
    // Catches a result past the range of a double, and a NaN, before it can be stored.
    if (!std::isfinite(r))
        ArithmeticOverflow(type);
    return r;
}

// A number argument as a double: decimals and money from their units.
double DoubleArg(sqlite3_value* v, const TSqlType& type)
{
    // Decimals are rebuilt from units and scale, 1234 at scale 2 giving 12.34. One that already
    // comes as a float holds the number itself and is read directly.
    if (type.IsDecimalLike() && sqlite3_value_type(v) != SQLITE_FLOAT) {
        const TExactDecimal d = ExactOfArg(v, type);
        return UnitsToDouble(d.Units, d.Scale);
    }
    return sqlite3_value_double(v);
}

// Puts both operands of date arithmetic on one scale: a date-time becomes its days since 1900, and
// a plain number already counts days, so adding 1.5 moves a date by 36 hours.
double DaysOf(sqlite3_value* v, const TSqlType& type)
{
    if (type.IsTemporal()) {
        const auto dt = ParseStoredDateTime(TextArg(v));
        return dt ? DaysSince1900(*dt) : 0;
    }
    return DoubleArg(v, type);
}

// A decimal result in its stored form; a double when an operand came as one
// (the constraints of tables of files made before decimals were exact).
TValue DecimalOutcome(TUnits units, const TSqlType& type, bool fromDouble)
{
    return fromDouble ? TValue::Real(UnitsToDouble(units, type.Scale)) : DecimalValue(units, type);
}

// KVX_ARITH(op, a, b, aType, bType, resultType)
void FnArith(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Tested before the operator is looked at, so NULL / 0 is NULL and not a division by zero.
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    try {
        const int op = sqlite3_value_int(argv[0]);
        const TSqlType ta = TSqlType::Unpacked(sqlite3_value_int64(argv[3]));
        const TSqlType tb = TSqlType::Unpacked(sqlite3_value_int64(argv[4]));
        const TSqlType tr = TSqlType::Unpacked(sqlite3_value_int64(argv[5]));
        if (tr.IsDateTime()) {
            // Days since 1900 on both sides, the result a date-time again.
            const double days = op == opMinus ? DaysOf(argv[1], ta) - DaysOf(argv[2], tb) : DaysOf(argv[1], ta) + DaysOf(argv[2], tb);
            // Decides the rounding and the range check below, since the two types differ in both.
            const bool small = tr.Kind == TSqlKind::SmallDateTime;
            const auto dt = DateTimeFromNumber(days);
            // A number that gives no date becomes an invalid QDateTime, so this failure and a date
            // out of range meet in the one check below and raise the same 517.
            const QDateTime rounded = !dt ? QDateTime() : small ? RoundedToSmallDateTime(*dt) : RoundedToDateTime(*dt);
            // Rounding can carry past the last day; smalldatetime ends in 2079.
            if (!rounded.isValid() || rounded.date().year() > 9999 ||
                (small && (rounded.date() < QDate(1900, 1, 1) || rounded.date() > QDate(2079, 6, 6))))
                RaiseCatalogued(517, {tr.Name()});
            return ResultText(ctx, CanonicalDateTime(rounded));
        }
        // Integers stay integers the whole way; through a double, values beyond 2^53 would lose
        // their last digits.
        if (tr.IsInteger() && sqlite3_value_type(argv[1]) == SQLITE_INTEGER && sqlite3_value_type(argv[2]) == SQLITE_INTEGER)
            return sqlite3_result_int64(ctx, IntegerResult(op, sqlite3_value_int64(argv[1]), sqlite3_value_int64(argv[2]), tr));
        if (tr.IsInteger())
            return sqlite3_result_int64(ctx, IntegerResult(op, static_cast<qint64>(sqlite3_value_double(argv[1])),
                                                           static_cast<qint64>(sqlite3_value_double(argv[2])), tr));
        // The exact road needs both operand types exact. With a float operand the calculation
        // falls through to doubles below.
        if (tr.IsDecimalLike() && ta.IsExactNumeric() && tb.IsExactNumeric()) {
            const TExactDecimal a = ExactOfArg(argv[1], ta), b = ExactOfArg(argv[2], tb);
            return SetResult(ctx, DecimalOutcome(DecimalResult(op, a, b, tr), tr, a.FromDouble || b.FromDouble));
        }
        sqlite3_result_double(ctx, RealResult(op, DoubleArg(argv[1], ta), DoubleArg(argv[2], tb), tr));
    } catch (...) {
        ResultException(ctx);
    }
}

// KVX_ARITH on numbers already read: one step of a chain.
TValue NumericStep(int op, const TValue& a, const TValue& b, const TSqlType& ta, const TSqlType& tb, const TSqlType& tr)
{
    // A NULL makes this step NULL, and with it the rest of the chain. The branches below mirror
    // those of FnArith and must change with them, or a long chain would differ from the same
    // calculation written short. There is no date-time branch, so such results do not belong in a
    // chain.
    if (a.IsNull() || b.IsNull())
        return TValue::Null();
    if (tr.IsDecimalLike() && ta.IsExactNumeric() && tb.IsExactNumeric()) {
        const TExactDecimal x = ExactOfValue(a, ta), y = ExactOfValue(b, tb);
        return DecimalOutcome(DecimalResult(op, x, y, tr), tr, x.FromDouble || y.FromDouble);
    }
    if (tr.IsInteger() && a.K == TValue::Kind::Int && b.K == TValue::Kind::Int)
        return TValue::Int(IntegerResult(op, a.I, b.I, tr));
    if (tr.IsInteger())
        return TValue::Int(IntegerResult(op, static_cast<qint64>(a.AsDouble()), static_cast<qint64>(b.AsDouble()), tr));
    const auto number = [](const TValue& v, const TSqlType& t) { return t.IsDecimalLike() ? DoubleOfDecimal(v, t) : v.AsDouble(); };
    return TValue::Real(RealResult(op, number(a, ta), number(b, tb), tr));
}

// A list of values travelling as one argument: a blob of this subtype.
constexpr unsigned kSequenceSubtype = 0x4B;

// Writes one type byte, then 8 raw bytes for a number, or a 4-byte length and the bytes for text
// and blobs; NULL is the type byte alone. The text 'ab' takes 1 + 4 + 2 = 7 bytes.
// ValuesOfSequence reads this layout back, so change the two together.
void AppendValue(QByteArray& out, sqlite3_value* v)
{
    const int type = sqlite3_value_type(v);
    out.append(static_cast<char>(type));
    if (type == SQLITE_INTEGER) {
        const sqlite3_int64 i = sqlite3_value_int64(v);
        out.append(reinterpret_cast<const char*>(&i), sizeof i);
    } else if (type == SQLITE_FLOAT) {
        const double d = sqlite3_value_double(v);
        out.append(reinterpret_cast<const char*>(&d), sizeof d);
    } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
        // The text pointer is fetched before the length, so that the length counts the UTF-8 bytes
        // being copied.
        const void* p = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(v)) : sqlite3_value_blob(v);
        const qint32 n = sqlite3_value_bytes(v);
        out.append(reinterpret_cast<const char*>(&n), sizeof n);
        out.append(static_cast<const char*>(p), n);
    }
}

// Both tests are needed: an ordinary blob lacks the subtype and must stay a single value.
bool IsSequence(sqlite3_value* v) { return sqlite3_value_subtype(v) == kSequenceSubtype && sqlite3_value_type(v) == SQLITE_BLOB; }

void AppendArgs(QByteArray& out, int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i) {
        // A sequence has no header, so its bytes are spliced in as they are and nesting
        // disappears: KVX_SEQ(1, KVX_SEQ(2, 3)) holds three values. This lets a list grow past the
        // number of arguments SQLite allows in one call.
        if (IsSequence(argv[i]))
            out.append(static_cast<const char*>(sqlite3_value_blob(argv[i])), sqlite3_value_bytes(argv[i]));
        else
            AppendValue(out, argv[i]);
    }
}

// Expects exactly the bytes AppendValue writes, whole values one after another; an empty sequence
// gives an empty list.
std::vector<TValue> ValuesOfSequence(const QByteArray& seq)
{
    std::vector<TValue> values;
    const char* p = seq.constData();
    const char* end = p + seq.size();
    while (p < end) {
        const int type = *p++;
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
            qint64 i = 0;
            double d = 0;
            // Copied with memcpy because the number follows a single type byte and is seldom
            // aligned for a direct read.
            std::memcpy(type == SQLITE_INTEGER ? static_cast<void*>(&i) : static_cast<void*>(&d), p, 8);
            p += 8;
            values.push_back(type == SQLITE_INTEGER ? TValue::Int(i) : TValue::Real(d));
        } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            qint32 n = 0;
            std::memcpy(&n, p, sizeof n);
            p += sizeof n;
            values.push_back(type == SQLITE_TEXT ? TValue::Text(QString::fromUtf8(p, n)) : TValue::Blob(QByteArray(p, n)));
            p += n;
        } else {
            values.push_back(TValue::Null());
        }
    }
    return values;
}

// KVX_SEQ(v1, v2 ...): the values (and those of sequences among them) as one sequence.
void FnSequence(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    QByteArray out;
    AppendArgs(out, argc, argv);
    sqlite3_result_blob(ctx, out.constData(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
    // Set after the blob, since it marks the result already in place. Without the subtype,
    // IsSequence would take the list for one blob value.
    sqlite3_result_subtype(ctx, kSequenceSubtype);
}

// KVX_FOLD(steps, v0, v1 ...): v0 op1 v1 op2 v2 ... from the left, each step
// as KVX_ARITH does it; steps is "op:aType:bType:resultType;..." per operator.
// Long chains of arithmetic run through it, so that the SQL text stays flat.
void FnFold(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    try {
        QByteArray seq;
        AppendArgs(seq, argc - 1, argv + 1);
        const std::vector<TValue> values = ValuesOfSequence(seq);
        const QByteArray steps(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0]));
        const QList<QByteArray> list = steps.split(';');
        // n values need n - 1 steps. The steps are separated by semicolons, not ended by them: one
        // after the last step would count as a further, empty step and fail here.
        if (values.empty() || static_cast<size_t>(list.size()) != values.size() - 1)
            return sqlite3_result_error(ctx, "KVX_FOLD: steps and values differ", -1);
        TValue acc = values[0];
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QList<QByteArray> parts = list[i].split(':');
            // The running value is read with the step's aType, which therefore has to be the
            // resultType of the step before. For 10 - 4 - 3 the accumulator goes 10, 6, 3.
            acc = NumericStep(parts.value(0).toInt(), acc, values[static_cast<size_t>(i) + 1],
                              TSqlType::Unpacked(parts.value(1).toLongLong()), TSqlType::Unpacked(parts.value(2).toLongLong()),
                              TSqlType::Unpacked(parts.value(3).toLongLong()));
        }
        SetResult(ctx, acc);
    } catch (...) {
        ResultException(ctx);
    }
}

// KVX_LIKE(text, pattern, escape, collation [, unicode]): the form without
// unicode is that of the definitions of files made before it (non-Unicode).
void FnLike(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    // A null QChar stands for no escape character.
    QChar esc;
    if (sqlite3_value_type(argv[2]) != SQLITE_NULL) {
        const QString e = TextArg(argv[2]);
        // The size counts UTF-16 units, so a character outside the basic plane is refused like a
        // longer string.
        if (e.size() != 1)
            return ResultCatalogued(ctx, 506, {e});
        esc = e[0];
    }
    const bool unicode = argc > 4 && sqlite3_value_int(argv[4]) != 0;
    sqlite3_result_int(ctx, SqlServerLike(TextArg(argv[0]), TextArg(argv[1]), esc, CollationArg(argv[3]), unicode) ? 1 : 0);
}

// Lets an expression fail at the moment it is evaluated. It is registered as not deterministic, so
// SQLite does not treat it as a constant to compute ahead. Error 512 keeps its own number; another
// number is reported as an unsupported form that names it.
void FnRaise(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const int native = sqlite3_value_int(argv[0]);
    if (native == 512)
        return ResultCatalogued(ctx, 512);
    ResultCatalogued(ctx, kUnsupportedFormError, {UnsupportedFormText(QStringLiteral("error %1 raised inside a statement").arg(native))});
}

void FnCheckOption(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // NULL is refused like false: a row whose condition is unknown would not show in the view. A
    // CHECK constraint, by contrast, lets NULL pass.
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL && sqlite3_value_int(argv[0]) != 0)
        return sqlite3_result_int(ctx, 1);
    ResultCatalogued(ctx, 550);
}

void FnCheckInt(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const TSqlType t = TSqlType::Unpacked(sqlite3_value_int64(argv[1]));
    const double d = sqlite3_value_double(argv[0]);
    // SQLite's own + - * turn an integer overflow into a float, so a value not stored as an
    // integer counts as overflowed. For smaller types the limits decide: 300 as tinyint exceeds
    // 255. The bigint limit rounds up to 2^63 as a double, which no integer exceeds, so there the
    // storage test does the work.
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER || d > double(IntegerLimit(t, true)) || d < double(IntegerLimit(t, false))) {
        // Raised and caught on the spot so that the message is worded in ArithmeticOverflow alone.
        try {
            ArithmeticOverflow(t);
        } catch (...) {
            return ResultException(ctx);
        }
    }
    sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
}

// KVX_ROUNDDEC(x, scale): the SUM and AVG of decimals in views that
// databases keep from before the exact sums; new statements do not call it.
void FnRoundDec(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    try {
        const TExactDecimal d = ExactOfDouble(sqlite3_value_double(argv[0]));
        TUnits units = 0;
        // Halves go away from zero: 0.125 at scale 2 becomes 13 units, 0.13, and -0.125 becomes
        // -0.13.
        Rescale(d.Units, d.Scale, sqlite3_value_int(argv[1]), TRounding::HalfAwayFromZero, units);
        sqlite3_result_double(ctx, UnitsToDouble(units, sqlite3_value_int(argv[1])));
    } catch (...) {
        ResultException(ctx);
    }
}

// Combines two row limits where a negative one means no limit: (-1, 10) gives 10, (5, -1) gives 5,
// (5, 10) gives 5, and two negatives stay negative, which SQLite's LIMIT reads as unlimited.
void FnMinLimit(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const qint64 a = sqlite3_value_int64(argv[0]), b = sqlite3_value_int64(argv[1]);
    if (a < 0)
        return sqlite3_result_int64(ctx, b);
    sqlite3_result_int64(ctx, b < 0 ? a : std::min(a, b));
}

// KVX_PAGEROWS(n, kind): the row counts of OFFSET (kind 0), FETCH (1), TOP
// (2) and TOP ... PERCENT (3, a float), known only when the statement runs
// since they may be variables.
void FnPageRows(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // The percentage is handled apart because it may have a fraction, which the integer read below
    // would cut off.
    if (sqlite3_value_int(argv[1]) == 3) {
        const double percent = sqlite3_value_double(argv[0]);
        if (percent < 0 || percent > 100)
            return ResultCatalogued(ctx, 1031);
        return sqlite3_result_double(ctx, percent);
    }
    const qint64 n = sqlite3_value_int64(argv[0]);
    // SQLite takes a negative LIMIT as none.
    if (sqlite3_value_int(argv[1]) == 2 && n < 0)
        return ResultCatalogued(ctx, 1014);
    if (sqlite3_value_int(argv[1]) == 0 && n < 0)
        return ResultCatalogued(ctx, 10742);
    // FETCH needs at least one row, so 0 is refused here, while TOP 0 and OFFSET 0 pass the tests
    // above.
    if (sqlite3_value_int(argv[1]) == 1 && n <= 0)
        return ResultCatalogued(ctx, 10744);
    sqlite3_result_int64(ctx, n);
}

// KVX_RECURSION(level, limit): the level of a row a recursive CTE makes,
// within the statement's limit (0: none).
void FnRecursion(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const qint64 level = sqlite3_value_int64(argv[0]), limit = sqlite3_value_int64(argv[1]);
    // With a limit of 100, level 100 passes and the first row at level 101 raises 530, which ends
    // a runaway recursion. The level comes back unchanged, so the call can stand where the level
    // is computed.
    if (limit > 0 && level > limit)
        return ResultCatalogued(ctx, 530, {limit});
    sqlite3_result_int64(ctx, level);
}

void FnNewId(sqlite3_context* ctx, int, sqlite3_value**)
{
    ResultText(ctx, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

void FnGetDate(sqlite3_context* ctx, int, sqlite3_value**)
{
    // Local time of the machine, rounded as a datetime column rounds it, so the value compares
    // equal to itself after being stored.
    ResultText(ctx, CanonicalDateTime(RoundedToDateTime(QDateTime::currentDateTime())));
}

void FnGetUtcDate(sqlite3_context* ctx, int, sqlite3_value**)
{
    ResultText(ctx, CanonicalDateTime(RoundedToDateTime(QDateTime::currentDateTimeUtc())));
}

void FnSessionContext(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const auto& map = StateOf(ctx)->SessionContext;
    const auto it = map.constFind(TextArg(argv[0]));
    // A key that was not set and one set to NULL, kept as an invalid QVariant, both read as NULL.
    if (it == map.constEnd() || !it->isValid())
        return sqlite3_result_null(ctx);
    // Numbers keep their numeric storage, so comparing them with numeric columns works; other
    // types leave as text.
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
        return ResultText(ctx, StateOf(ctx)->HostName);
    sqlite3_result_null(ctx);
}

// KVX_VAR(p): the current value of a variable a statement assigns row by row.
void FnVariable(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // The argument is a pointer bound under the type name "kvx_var"; any other argument yields a
    // null pointer and so NULL. The call reads the variable as it is now, which is why the
    // function is not registered as deterministic, and the TValue has to live as long as the
    // statement runs.
    if (const auto* v = static_cast<const TValue*>(sqlite3_value_pointer(argv[0], "kvx_var")))
        SetResult(ctx, *v);
    else
        sqlite3_result_null(ctx);
}

} // namespace

// Belongs to the opening of a connection, before statements that use these names are prepared. The
// groups of functions registered here share the one state pointer.
void RegisterStandinFunctions(sqlite3* db, TStandinState* state)
{
    RegisterCollations(db);
    // Name, argument count (-1 for any number), whether deterministic, callback. SQLite tells
    // functions of one name apart by argument count, so KVX_LIKE stands twice with the same
    // callback, which looks at argc.
    static const TFunctionDef defs[] = {
        {"KVX_CONV", 5, true, &FnConvert},
        {"KVX_ARITH", 6, true, &FnArith},
        {"KVX_SEQ", -1, true, &FnSequence},
        {"KVX_FOLD", -1, true, &FnFold},
        {"KVX_LIKE", 4, true, &FnLike},
        {"KVX_LIKE", 5, true, &FnLike},
        {"KVX_RAISE", 1, false, &FnRaise},
        {"KVX_CHECKOPTION", 1, true, &FnCheckOption},
        {"KVX_CHECKINT", 2, true, &FnCheckInt},
        {"KVX_ROUNDDEC", 2, true, &FnRoundDec},
        {"KVX_MINLIMIT", 2, true, &FnMinLimit},
        {"KVX_PAGEROWS", 2, true, &FnPageRows},
        {"KVX_RECURSION", 2, false, &FnRecursion},
        {"KVX_VAR", 1, false, &FnVariable},
        {"KVX_NEWID", 0, false, &FnNewId},
        {"KVX_GETDATE", 0, false, &FnGetDate},
        {"KVX_GETUTCDATE", 0, false, &FnGetUtcDate},
        {"KVX_SESSION_CONTEXT", 1, false, &FnSessionContext},
        {"KVX_SERVERPROPERTY", 1, false, &FnServerProperty},
    };
    RegisterFunctionTable(db, state, defs, static_cast<int>(std::size(defs)));
    RegisterTextFunctions(db, state);
    RegisterNumberFunctions(db, state);
    RegisterDateFunctions(db, state);
    RegisterSchemaFunctions(db, state);
    RegisterRowFunctions(db, state);
}

} // namespace kvx::standin
