// ConvertValue: SQL Server's conversions between its types, with its errors.
#include "platform/codepage_1254.h"
#include "platform/dbclient.h"
#include "platform/sqlengine/values/date_values.h"
#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/values/values.h"

#include <QRegularExpression>
#include <QUuid>

#include <cmath>

namespace kvx::standin {

QString ConversionTypeName(const TSqlType& t)
{
    switch (t.Kind) {
    case TSqlKind::Decimal: return QStringLiteral("numeric");
    case TSqlKind::Null: return QStringLiteral("int");
    default: return t.BaseName();
    }
}

namespace {

[[noreturn]] void ConversionFailed(const TValue& v, const TSqlType& from, const TSqlType& to)
{
    const QString src = from.IsUnicode() ? QStringLiteral("nvarchar") : QStringLiteral("varchar");
    // A text shaped as a numeric date whose day or month does not exist is
    // out of range, not unreadable (more than three decimals datetime cannot read at all).
    static const QRegularExpression numericDate(QStringLiteral(
        R"(^\s*(\d{8}|\d{1,4}([-/.])\d{1,2}\2\d{1,4})([ T]\d{1,2}:\d{2}(:\d{2}(\.\d{1,3})?)?)?\s*$)"));
    if ((to.Kind == TSqlKind::DateTime || to.Kind == TSqlKind::SmallDateTime) && v.K == TValue::Kind::Text &&
        numericDate.match(v.S).hasMatch())
        RaiseCatalogued(242, {src, ConversionTypeName(to)});
    if (to.IsTemporal())
        RaiseCatalogued(241);
    if (to.Kind == TSqlKind::UniqueIdentifier)
        RaiseCatalogued(8169);
    if (to.Kind == TSqlKind::SmallMoney)
        RaiseCatalogued(293);
    if (to.Kind == TSqlKind::Money)
        RaiseCatalogued(235);
    if (to.Kind == TSqlKind::Decimal || to.IsApprox())
        RaiseCatalogued(8114, {src, ConversionTypeName(to)});
    RaiseCatalogued(245, {src, v.S.left(100), ConversionTypeName(to)});
}

// A text of digits past int's range: the server names the text, not an arithmetic overflow.
[[noreturn]] void TextOverflowsInt(const TValue& v, const TSqlType& from)
{
    RaiseCatalogued(248, {from.IsUnicode() ? QStringLiteral("nvarchar") : QStringLiteral("varchar"), v.S.left(100)});
}

[[noreturn]] void Overflow(const TSqlType& from, const TSqlType& to, const QString& value)
{
    if (to.Kind == TSqlKind::TinyInt || to.Kind == TSqlKind::SmallInt || to.Kind == TSqlKind::Bit)
        RaiseCatalogued(220, {ConversionTypeName(to), value});
    const QString src = from.IsInteger() ? QStringLiteral("expression") : from.IsApprox() ? QStringLiteral("float")
                                                                                          : ConversionTypeName(from);
    RaiseCatalogued(8115, {src, ConversionTypeName(to)});
}

[[noreturn]] void Truncated()
{
    RaiseCatalogued(8152);
}

bool ParseIntegerText(QStringView t, qint64& out)
{
    t = t.trimmed();
    if (t.isEmpty()) {
        out = 0;
        return true;
    }
    bool ok = false;
    out = t.toLongLong(&ok);
    return ok;
}

// A number text in units of the scale. Money texts may carry '$' and
// thousands commas, and a blank one is 0.
TParseResult ParseDecimalText(QString t, bool money, int scale, TUnits& units)
{
    if (money) {
        t = t.trimmed();
        t.remove(u',');
        if (t.startsWith(u'$'))
            t.remove(0, 1);
        if (t.isEmpty()) {
            units = 0;
            return TParseResult::Ok;
        }
    }
    return ParseUnits(t, scale, units);
}

qint64 IntegerLimit(TSqlKind k, bool upper)
{
    switch (k) {
    case TSqlKind::TinyInt: return upper ? 255 : 0;
    case TSqlKind::SmallInt: return upper ? 32767 : -32768;
    case TSqlKind::Int: case TSqlKind::Null: return upper ? 2147483647LL : -2147483648LL;
    default: return upper ? INT64_MAX : INT64_MIN;
    }
}

bool IsLegacyDateTime(TSqlKind k) { return k == TSqlKind::DateTime || k == TSqlKind::SmallDateTime; }

// The clock of a value converted to a date-time type: a stored date-time as
// it is (datetime's by the 1/300 s it counts), a number as days since 1900,
// a text as SQL Server reads it for the target type.
std::optional<TClock> TemporalOf(const TValue& v, const TSqlType& from, const TSqlType& to, int style, const TConvertContext& ctx)
{
    if (v.K == TValue::Kind::Int || v.K == TValue::Kind::Real || (v.K == TValue::Kind::Blob && from.IsDecimalLike())) {
        const auto dt = DateTimeFromNumber(from.IsDecimalLike() ? DoubleOfDecimal(v, from) : v.AsDouble());
        return dt ? std::optional<TClock>(ClockOf(*dt)) : std::nullopt;
    }
    if (v.K != TValue::Kind::Text)
        return std::nullopt;
    if (from.IsTemporal())
        if (auto stored = ParseStoredClock(v.S))
            return from.Kind == TSqlKind::DateTime && !IsLegacyDateTime(to.Kind) ? ExactClockOfDateTime(*stored) : *stored;
    return ParseClockWithStyle(v.S, style, ctx.DateOrder, IsLegacyDateTime(to.Kind));
}

// A float's whole part as an integer of type To; 8115 past To's range. Every
// double from -2^63 up to below 2^63 is a bigint (the bounds are exact powers
// of two), so no value of the type is refused and none wraps.
qint64 TruncatedInteger(double d, const TSqlType& from, const TSqlType& to)
{
    const double t = std::trunc(d);
    if (!(t >= -0x1p63 && t < 0x1p63) || t > double(IntegerLimit(to.Kind, true)) || t < double(IntegerLimit(to.Kind, false))) {
        // A float past int names the type and the value (232), not the expression.
        if (from.IsApprox() && to.Kind == TSqlKind::Int)
            RaiseCatalogued(232, {QString::number(d, 'f', 6)});
        Overflow(from, to, QString::number(d, 'f', 6));
    }
    return static_cast<qint64>(t);
}

TValue ToInteger(const TValue& v, const TSqlType& from, const TSqlType& to)
{
    qint64 n = 0;
    if (from.IsText() || from.IsNull()) {
        if (v.K == TValue::Kind::Int) {
            n = v.I;
        } else if (v.K == TValue::Kind::Real) {
            if (to.Kind == TSqlKind::Bit)
                return TValue::Int(std::trunc(v.R) != 0.0 ? 1 : 0);
            n = TruncatedInteger(v.R, from, to);
        } else if (to.Kind == TSqlKind::Bit && (v.S.trimmed().compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0 ||
                                                 v.S.trimmed().compare(QStringLiteral("FALSE"), Qt::CaseInsensitive) == 0)) {
            return TValue::Int(v.S.trimmed().compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0 ? 1 : 0);
        } else if (!ParseIntegerText(v.S, n)) {
            // Digits past 64 bits are a number too large, not a text that is no number.
            static const QRegularExpression digits(QStringLiteral(R"(^\s*[-+]?\d+\s*$)"));
            if (to.Kind == TSqlKind::Int && digits.match(v.S).hasMatch())
                TextOverflowsInt(v, from);
            ConversionFailed(v, from, to);
        }
        if (to.Kind == TSqlKind::Int && (n > IntegerLimit(to.Kind, true) || n < IntegerLimit(to.Kind, false)))
            TextOverflowsInt(v, from);
    } else if (from.IsTemporal()) {
        const auto dt = ParseStoredDateTime(v.S);
        n = dt ? std::llround(DaysSince1900(*dt)) : 0;
    } else if (from.IsBinary()) {
        for (const char c : v.B.right(8))
            n = (n << 8) | static_cast<unsigned char>(c);
    } else if (from.IsDecimalLike()) {
        // A decimal is cut to its whole part, money rounded to it.
        const TExactDecimal d = ExactOfValue(v, from);
        TUnits whole = 0;
        Rescale(d.Units, d.Scale, 0, from.Kind == TSqlKind::Decimal ? TRounding::Truncate : TRounding::HalfAwayFromZero, whole);
        if (to.Kind == TSqlKind::Bit)
            return TValue::Int(d.Units != 0 ? 1 : 0);
        if (whole > IntegerLimit(to.Kind, true) || whole < IntegerLimit(to.Kind, false))
            Overflow(from, to, UnitsText(d.Units, d.Scale));
        n = static_cast<qint64>(whole);
    } else if (v.K == TValue::Kind::Int) {
        n = v.I;
    } else {
        const double d = v.AsDouble();
        if (to.Kind == TSqlKind::Bit)
            return TValue::Int(d != 0.0 ? 1 : 0);
        n = TruncatedInteger(d, from, to);
    }
    if (to.Kind == TSqlKind::Bit)
        return TValue::Int(n != 0 ? 1 : 0);
    if (n > IntegerLimit(to.Kind, true) || n < IntegerLimit(to.Kind, false))
        Overflow(from, to, QString::number(n));
    return TValue::Int(n);
}

// Every conversion into decimal, numeric, money and smallmoney: exact from
// texts, integers and other decimals (rounded half away from zero at the
// target's scale), and from a float its own binary value, rounded so.
TValue ToDecimal(const TValue& v, const TSqlType& from, const TSqlType& to)
{
    const bool money = to.Kind == TSqlKind::Money || to.Kind == TSqlKind::SmallMoney;
    TUnits units = 0;
    bool fits = true;
    bool fromDouble = false;   // a value of a file made before decimals were exact
    if (v.K == TValue::Kind::Text && !from.IsTemporal()) {
        const TParseResult parsed = ParseDecimalText(v.S, money, to.Scale, units);
        if (parsed == TParseResult::Syntax)
            ConversionFailed(v, from, to);
        fits = parsed == TParseResult::Ok;
    } else if (from.IsTemporal()) {
        const auto dt = ParseStoredDateTime(v.S);
        fits = DoubleToUnits(dt ? DaysSince1900(*dt) : 0, to.Scale, units);
    } else if (v.K == TValue::Kind::Blob && !from.IsDecimalLike()) {
        RefuseForm(QStringLiteral("CAST of binary to decimal"));
    } else if (from.IsExactNumeric() || from.IsNull()) {
        const TExactDecimal d = ExactOfValue(v, from);
        fromDouble = d.FromDouble;
        fits = Rescale(d.Units, d.Scale, to.Scale, TRounding::HalfAwayFromZero, units);
    } else {
        fits = DoubleToUnits(v.AsDouble(), to.Scale, units);
    }
    // A text past smallmoney's range is told as one it cannot read, as the server tells it.
    if ((!fits || !UnitsFitType(units, to)) && to.Kind == TSqlKind::SmallMoney && v.K == TValue::Kind::Text && !from.IsTemporal())
        ConversionFailed(v, from, to);
    if (!fits || !UnitsFitType(units, to))
        Overflow(from, to, v.K == TValue::Kind::Text ? v.S : QString());
    return fromDouble ? TValue::Real(UnitsToDouble(units, to.Scale)) : DecimalValue(units, to);
}

TValue ToFloat(const TValue& v, const TSqlType& from, const TSqlType& to)
{
    double d = 0;
    if (v.K == TValue::Kind::Text && !from.IsTemporal()) {
        const QString t = v.S.trimmed();
        bool ok = t.isEmpty();
        if (!ok)
            d = t.toDouble(&ok);
        // Qt reads "nan" and "inf" too; no float text of SQL Server's is either.
        if (!ok || !std::isfinite(d))
            ConversionFailed(v, from, to);
    } else if (from.IsTemporal()) {
        const auto dt = ParseStoredDateTime(v.S);
        d = dt ? DaysSince1900(*dt) : 0;
    } else if (from.IsDecimalLike()) {
        const TExactDecimal x = ExactOfValue(v, from);
        if (to.Kind == TSqlKind::Real)
            return TValue::Real(static_cast<double>(UnitsToFloat(x.Units, x.Scale)));
        return TValue::Real(UnitsToDouble(x.Units, x.Scale));
    } else {
        d = v.AsDouble();
    }
    if (to.Kind == TSqlKind::Real)
        d = static_cast<double>(static_cast<float>(d));
    return TValue::Real(d);
}

TValue ToTemporal(const TValue& v, const TSqlType& from, const TSqlType& to, int style, const TConvertContext& ctx)
{
    // Style 140 reads a text only into time and datetime2.
    if (style == 140 && from.IsText() && to.Kind != TSqlKind::Time && to.Kind != TSqlKind::DateTime2)
        RaiseCatalogued(9809, {style, ConversionTypeName(from), ConversionTypeName(to)});
    std::optional<TClock> c = TemporalOf(v, from, to, style, ctx);
    if (!c) {
        if (v.K == TValue::Kind::Int || v.K == TValue::Kind::Real)
            RaiseCatalogued(8115, {QStringLiteral("expression"), QStringLiteral("datetime")});
        ConversionFailed(v, from, to);
    }
    const auto outOfRange = [&] {
        if (from.IsText())
            RaiseCatalogued(242, {from.IsUnicode() ? QStringLiteral("nvarchar") : QStringLiteral("varchar"), ConversionTypeName(to)});
        RaiseCatalogued(242, {ConversionTypeName(from), ConversionTypeName(to)});
    };
    switch (to.Kind) {
    case TSqlKind::Date: return TValue::Text(CanonicalDate(c->Date));
    case TSqlKind::Time: {
        const auto r = RoundedClock(TClock{QDate(2000, 1, 1), c->Ticks}, to.Scale);
        return TValue::Text(StoredTime(r ? r->Ticks % kTicksPerDay : 0, to.Scale));
    }
    case TSqlKind::DateTime2: {
        const auto r = RoundedClock(*c, to.Scale);
        if (!r)
            outOfRange();
        return TValue::Text(StoredDateTime2(*r, to.Scale));
    }
    case TSqlKind::SmallDateTime: {
        const TClock r = RoundedToSmallDateTime(*c);
        if (r.Date.year() < 1900 || r.Date > QDate(2079, 6, 6))
            outOfRange();
        return TValue::Text(CanonicalDateTime(DateTimeOfClock(r)));
    }
    default: {
        const TClock r = RoundedToDateTime(*c);
        if (r.Date.year() < 1753 || r.Date.year() > 9999)
            outOfRange();
        return TValue::Text(CanonicalDateTime(DateTimeOfClock(r)));
    }
    }
}

QString TextOfBinary(const QByteArray& b, const TSqlType& to, int style)
{
    if (style == 1 || style == 2)
        return (style == 1 ? QStringLiteral("0x") : QString()) + QString::fromLatin1(b.toHex().toUpper());
    if (to.IsUnicode())
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
    return FromCp1254(b);
}

// Money as CONVERT writes it: style 0 two decimals, 1 with thousands
// commas, 2 four decimals.
QString TextOfMoney(const TExactDecimal& d, int style)
{
    TUnits units = 0;
    const int scale = style == 2 ? 4 : 2;
    Rescale(d.Units, d.Scale, scale, TRounding::HalfAwayFromZero, units);
    QString s = UnitsText(units, scale);
    if (style == 1) {
        const qsizetype dot = s.indexOf(u'.');
        const int start = s.startsWith(u'-') ? 1 : 0;
        for (qsizetype i = dot - 3; i > start; i -= 3)
            s.insert(i, u',');
    }
    return s;
}

// The text of a value of any type (before the target's length applies).
QString TextOf(const TValue& v, const TSqlType& from, const TSqlType& to, int style)
{
    if (from.IsTemporal() && v.K == TValue::Kind::Text) {
        const auto c = ParseStoredClock(v.S);
        if (!c)
            return v.S;
        const bool withDate = from.Kind != TSqlKind::Time, withTime = from.Kind != TSqlKind::Date;
        // 130 and 131 write the Hijri calendar, which no date here is kept in.
        if (style == 130 || style == 131)
            RefuseForm(QStringLiteral("CONVERT of %1 to text in the Hijri style %2").arg(ConversionTypeName(from)).arg(style));
        const QDateTime dt = DateTimeOfClock(*c);
        const auto text = FormatDateTimeStyle(dt, style, withDate, withTime);
        if (!text)
            RaiseCatalogued(281, {style, ConversionTypeName(from)});
        if (from.Kind != TSqlKind::DateTime2 && from.Kind != TSqlKind::Time)
            return *text;
        // datetime2 and time write their own decimals (121's form by default).
        const auto clock = FormatClockStyle(*c, style, withDate, from.Scale);
        if (!clock)
            RefuseForm(QStringLiteral("CONVERT of %1 to text in style %2").arg(ConversionTypeName(from)).arg(style));
        return *clock;
    }
    if (from.IsDecimalLike() && v.K != TValue::Kind::Text) {
        TExactDecimal d = ExactOfValue(v, from);
        if (from.Kind != TSqlKind::Decimal)
            return TextOfMoney(d, style);
        Rescale(d.Units, d.Scale, from.Scale, TRounding::HalfAwayFromZero, d.Units);
        return UnitsText(d.Units, from.Scale);
    }
    switch (v.K) {
    case TValue::Kind::Int:
        // A whole float is stored as an integer; its text still has six digits at most.
        if (from.IsApprox())
            return FormatFloat(static_cast<double>(v.I), from.Kind == TSqlKind::Real, style);
        return QString::number(v.I);
    case TValue::Kind::Real:
        return FormatFloat(v.R, from.Kind == TSqlKind::Real, style);
    case TValue::Kind::Blob: return TextOfBinary(v.B, to, style);
    case TValue::Kind::Text: return v.S;
    default: return {};
    }
}

TValue ToText(const TValue& v, const TSqlType& from, const TSqlType& to, TConvertMode mode, int style)
{
    QString s = TextOf(v, from, to, style);
    if (!to.IsMax() && !to.IsLob() && s.size() > to.Length) {
        const bool number = from.IsNumeric() && v.K != TValue::Kind::Text;
        // Only the oldest pairs (int, smallint, tinyint into char, varchar) show a star;
        // bigint and the Unicode types came later and fail instead.
        if (number && from.IsInteger() && from.Kind != TSqlKind::BigInt && !to.IsUnicode())
            s = QStringLiteral("*");
        else if (number)
            Overflow(from, to, s);
        else if (mode == TConvertMode::Assign && !QStringView(s).mid(to.Length).trimmed().isEmpty())
            Truncated();
        else
            s.truncate(to.Length);
    }
    if (to.IsFixedText() && !to.IsMax() && s.size() < to.Length)
        s = s.leftJustified(to.Length, u' ');
    if (!to.IsUnicode() && (from.IsUnicode() || v.K != TValue::Kind::Text)) {
        // A character the code page lacks becomes '?', as in a varchar column.
        // Read through a view: the text shares the caller's, and a loop over
        // it as a QString would copy it first.
        bool lossless = true;
        for (const QChar c : QStringView(s))
            lossless = lossless && (c.unicode() < 0x80 || IsCp1254Char(c.unicode()));
        if (!lossless)
            s = FromCp1254(ToCp1254(s));
    }
    return TValue::Text(std::move(s));
}

TValue ToBinary(const TValue& v, const TSqlType& from, const TSqlType& to, TConvertMode mode, int style)
{
    QByteArray b;
    if (from.IsDecimalLike()) {
        RefuseForm(QStringLiteral("CAST of %1 to binary").arg(ConversionTypeName(from)));
    } else if (v.K == TValue::Kind::Blob) {
        b = v.B;
    } else if (v.K == TValue::Kind::Text) {
        if (style == 1 || style == 2) {
            QString h = v.S.trimmed();
            if (style == 1 && h.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
                h.remove(0, 2);
            b = QByteArray::fromHex(h.toLatin1());
        } else if (from.IsUnicode()) {
            b = QByteArray(reinterpret_cast<const char*>(v.S.utf16()), v.S.size() * 2);
        } else {
            b = ToCp1254(v.S);
        }
    } else if (v.K == TValue::Kind::Int) {
        const int size = from.Kind == TSqlKind::BigInt ? 8 : from.Kind == TSqlKind::SmallInt ? 2
                         : (from.Kind == TSqlKind::TinyInt || from.Kind == TSqlKind::Bit) ? 1
                                                                                          : 4;
        for (int i = size - 1; i >= 0; --i)
            b.append(static_cast<char>((v.I >> (8 * i)) & 0xFF));
    } else {
        RefuseForm(QStringLiteral("CAST of %1 to binary").arg(ConversionTypeName(from)));
    }
    if (!to.IsMax() && !to.IsLob() && b.size() > to.Length) {
        if (mode == TConvertMode::Assign)
            Truncated();
        b.truncate(to.Length);
    }
    if (to.Kind == TSqlKind::Binary && b.size() < to.Length)
        b.append(QByteArray(to.Length - b.size(), '\0'));
    return TValue::Blob(b);
}

TValue ToGuid(const TValue& v, const TSqlType& from, const TSqlType& to)
{
    if (v.K == TValue::Kind::Blob && v.B.size() == 16)
        return TValue::Text(QUuid::fromRfc4122(v.B).toString(QUuid::WithoutBraces).toUpper());
    const QString t = v.S.trimmed();
    const QUuid id = QUuid::fromString(t.size() == 36 ? u'{' + t + u'}' : t);
    if (id.isNull() && t != u"00000000-0000-0000-0000-000000000000")
        ConversionFailed(v, from, to);
    return TValue::Text(id.toString(QUuid::WithoutBraces).toUpper());
}

} // namespace

TValue ConvertValue(const TValue& v, const TSqlType& from, const TSqlType& to, TConvertMode mode, int style,
                    const TConvertContext& ctx)
{
    if (v.IsNull())
        return v;
    try {
        if (to.IsInteger() || to.IsNull())
            return ToInteger(v, from, to);
        if (to.Kind == TSqlKind::Decimal || to.Kind == TSqlKind::Money || to.Kind == TSqlKind::SmallMoney)
            return ToDecimal(v, from, to);
        if (to.IsApprox())
            return ToFloat(v, from, to);
        if (to.IsTemporal())
            return ToTemporal(v, from, to, style, ctx);
        if (to.IsText())
            return ToText(v, from, to, mode, style);
        if (to.IsBinary())
            return ToBinary(v, from, to, mode, style);
        if (to.Kind == TSqlKind::UniqueIdentifier)
            return ToGuid(v, from, to);
    } catch (const EDBClientError& e) {
        if (mode == TConvertMode::Try && !e.Errors().isEmpty() && e.Errors().first().NativeError != kUnsupportedFormError)
            return TValue::Null();
        throw;
    }
    return v;
}

bool StorageUnchanged(const TSqlType& from, const TSqlType& to, TConvertMode mode)
{
    if (from == to)
        return true;
    if (from.IsInteger() && to.IsInteger())
        return from.Kind != TSqlKind::Bit && to.Kind != TSqlKind::Bit && Precedence(to.Kind) <= Precedence(from.Kind);
    if (from.IsInteger() && from.Kind != TSqlKind::Bit && to.IsApprox())
        return true;
    // Decimals keep units of their scale, as 64-bit integers up to 18 digits
    // and as 16 bytes past them: the same units in the same form, and room
    // for every value, leave a value as it is.
    if (from.IsInteger() && from.Kind != TSqlKind::Bit && to.Kind == TSqlKind::Decimal)
        return to.Scale == 0 && !WideDecimal(to) && to.Precision >= AsDecimal(from).Precision;
    if (from.IsDecimalLike() && to.IsDecimalLike()) {
        if (from.Scale != to.Scale || WideDecimal(from) != WideDecimal(to))
            return false;
        const TSqlType d = AsDecimal(from);
        if (to.Kind == TSqlKind::Money)
            return from.Kind != TSqlKind::Decimal || d.Precision - d.Scale <= 14;
        if (to.Kind == TSqlKind::SmallMoney)
            return from.Kind == TSqlKind::SmallMoney || (from.Kind == TSqlKind::Decimal && d.Precision - d.Scale <= 5);
        return to.Precision - to.Scale >= d.Precision - d.Scale;
    }
    if (from.IsText() && to.IsText() && !to.IsFixedText() && !from.IsFixedText()) {
        const bool fits = to.IsMax() || to.IsLob() || (!from.IsMax() && !from.IsLob() && from.Length <= to.Length);
        return fits && (to.IsUnicode() || !from.IsUnicode()) && mode != TConvertMode::Try;
    }
    return false;
}

} // namespace kvx::standin
