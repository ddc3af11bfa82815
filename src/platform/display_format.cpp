#include "platform/display_format.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstdint>

namespace kvx {

namespace {

// The decimals a value shows when nobody asked for a number of them: those
// of its shortest 15-digit form.
int OwnDecimals(double Value)
{
    // A grid asks this of every number it fetched, so the usual case (a
    // whole part, then a fraction or nothing) is read from the 15 digits
    // alone; the others go through the text below, which decides between
    // plain and exponent notation.
    const double size = std::fabs(Value);
    // Most numbers of a grid have a few decimals: one whose tenfold,
    // hundredfold ... is whole while it has at most 15 digits has that whole
    // number's digits as its 15-digit form (the product is off by less than
    // half a step of those digits), so its decimals are the times it was
    // multiplied, less the zeros the whole number ends with.
    if (size == 0)
        return 0;
    if (size >= 1e-4 && size < 1e15) {
        static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
        for (int decimals = 0; decimals < static_cast<int>(std::size(kTens)); ++decimals) {
            const double scaled = size * kTens[decimals];
            if (scaled >= 1e15)
                break;
            if (scaled != std::floor(scaled))
                continue;
            for (auto whole = static_cast<std::int64_t>(scaled); decimals > 0 && whole % 10 == 0; whole /= 10)
                --decimals;
            return decimals;
        }
    }
    if (size >= 1 && size < 1e15) {
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, size, std::chars_format::scientific, 14);
        // d.dddddddddddddde+XX: the point goes after digit 1 + XX.
        const char* mark = std::find(text, written.ptr, 'e');
        if (written.ec == std::errc() && mark + 2 < written.ptr && mark[1] == '+') {
            int point = 1;
            const auto exponent = std::from_chars(mark + 2, written.ptr, point);
            point += 1;
            int digits = 15;
            while (digits > 1 && text[digits] == '0')   // text[0] is digit 1, text[1] the point
                --digits;
            // Every digit before the point: a whole number, written without one.
            if (exponent.ec == std::errc())
                return std::max(digits - point, 0);
        }
    }
    const QString text = QString::number(size, 'g', 15);
    if (text.contains(u'e'))
        return -1;
    const qsizetype point = text.indexOf(u'.');
    return point < 0 ? 0 : static_cast<int>(text.size() - point - 1);
}

// Whether the thousands separators of a text group its whole part in threes
// ("1.250.000" in Turkish); a text they do not group so ("1250.5000", the
// database's own form of a decimal) is not read as grouped.
bool GroupedInThousands(const QString& Text, const TFormatSettings& Settings)
{
    const QChar mark = Settings.ThousandSeparator;
    qsizetype end = Text.indexOf(Settings.DecimalSeparator);
    end = end < 0 ? Text.size() : end;
    qsizetype start = Text.startsWith(u'-') || Text.startsWith(u'+') ? 1 : 0;
    const QStringList groups = Text.mid(start, end - start).split(mark);
    for (qsizetype i = 0; i < groups.size(); ++i)
        if (groups[i].isEmpty() || groups[i].size() > 3 || (i > 0 && groups[i].size() != 3))
            return false;
    return true;
}

bool ReadNumber(const QVariant& Value, const TFormatSettings& Settings, double& Number)
{
    bool ok = false;
    if (Value.typeId() != QMetaType::QString && Value.typeId() != QMetaType::QByteArray) {
        Number = Value.toDouble(&ok);
        return ok;
    }
    // A text in the user's format (with or without thousands separators), or
    // as the database writes numbers.
    QString text = Value.toString().trimmed();
    if (text.isEmpty())
        return false;
    QString plain = text;
    if (!Settings.ThousandSeparator.isNull() && Settings.ThousandSeparator != Settings.DecimalSeparator &&
        GroupedInThousands(text, Settings))
        plain.remove(Settings.ThousandSeparator);
    if (TryStrToFloat(plain, Number, Settings))
        return true;
    Number = text.toDouble(&ok);
    return ok;
}

bool ReadDateTime(const QVariant& Value, const TFormatSettings& Settings, TDateTime& Date)
{
    switch (Value.typeId()) {
    case QMetaType::QDate: Date = TDateTime::FromDate(Value.toDate()); return Value.toDate().isValid();
    case QMetaType::QDateTime: Date = TDateTime::FromDateTime(Value.toDateTime()); return Value.toDateTime().isValid();
    case QMetaType::QTime: Date = TDateTime(Value.toTime().msecsSinceStartOfDay() / 86400000.0); return true;
    case QMetaType::QString: {
        const QString text = Value.toString().trimmed();
        if (TryStrToDateTime(text, Date, Settings))
            return true;
        // As the database and ISO write them.
        const QDateTime iso = QDateTime::fromString(text, Qt::ISODate);
        if (iso.isValid()) {
            Date = TDateTime::FromDateTime(iso);
            return true;
        }
        const QDate isoDate = QDate::fromString(text, Qt::ISODate);
        if (isoDate.isValid()) {
            Date = TDateTime::FromDate(isoDate);
            return true;
        }
        return false;
    }
    default: {
        bool ok = false;
        Date = TDateTime(Value.toDouble(&ok));
        return ok;
    }
    }
}

TDisplayKind KindOf(const QVariant& Value)
{
    switch (Value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
        return TDisplayKind::Integer;
    case QMetaType::Double: case QMetaType::Float:
        return TDisplayKind::Number;
    case QMetaType::QDate: return TDisplayKind::Date;
    case QMetaType::QTime: return TDisplayKind::Time;
    case QMetaType::QDateTime: return TDisplayKind::DateTime;
    default: return TDisplayKind::Auto;
    }
}

} // namespace

QString DisplayNumber(double Value, int Decimals, const TFormatSettings& Settings)
{
    if (!std::isfinite(Value))
        return FloatToStr(Value, Settings);
    const int decimals = Decimals >= 0 ? Decimals : OwnDecimals(Value);
    if (decimals < 0)
        return FloatToStr(Value, Settings);
    return FloatToStrF(Value, TFloatFormat::ffNumber, 18, decimals, Settings);
}

QString DisplayDateTime(TDateTime Value, TDisplayKind Kind, const TFormatSettings& Settings)
{
    switch (Kind) {
    case TDisplayKind::Date: return FormatDateTime(Settings.ShortDateFormat, Value, Settings);
    case TDisplayKind::Time: return FormatDateTime(Settings.ShortTimeFormat, Value, Settings);
    default: {
        const double day = std::floor(Value.Value());
        if (Value.Value() == day)
            return FormatDateTime(Settings.ShortDateFormat, Value, Settings);
        return FormatDateTime(Settings.ShortDateFormat + u' ' + Settings.ShortTimeFormat, Value, Settings);
    }
    }
}

QString DisplayValue(const QVariant& Value, TDisplayKind Kind, int Decimals, const TFormatSettings& Settings)
{
    if (!Value.isValid() || Value.isNull())
        return QString();
    if (Kind == TDisplayKind::Auto)
        Kind = KindOf(Value);
    switch (Kind) {
    case TDisplayKind::Auto: return Value.toString();
    case TDisplayKind::Integer: {
        double number = 0;
        if (!ReadNumber(Value, Settings, number))
            return Value.toString();
        if (number == std::floor(number) && std::fabs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        return DisplayNumber(number, Decimals, Settings);
    }
    case TDisplayKind::Number:
    case TDisplayKind::Money: {
        double number = 0;
        if (!ReadNumber(Value, Settings, number))
            return Value.toString();
        return DisplayNumber(number, Kind == TDisplayKind::Money && Decimals < 0 ? 2 : Decimals, Settings);
    }
    case TDisplayKind::Date:
    case TDisplayKind::Time:
    case TDisplayKind::DateTime: {
        TDateTime date;
        if (!ReadDateTime(Value, Settings, date))
            return Value.toString();
        return DisplayDateTime(date, Kind, Settings);
    }
    }
    return Value.toString();
}

void TColumnDecimals::Take(const QVariant& Value, const TFormatSettings& Settings)
{
    if (!Value.isValid() || Value.isNull())
        return;
    const int type = Value.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        TakeFloat(Value.toDouble());
        return;
    }
    double number = 0;
    if (type != QMetaType::QString || !ReadNumber(Value, Settings, number) || !std::isfinite(number))
        return;
    TakeDecimalsOf(number);
}

void TColumnDecimals::TakeFloat(double Number)
{
    if (!std::isfinite(Number))
        return;
    FHasFloat = true;
    TakeDecimalsOf(Number);
}

void TColumnDecimals::TakeDecimalsOf(double Number)
{
    if (FDecimals >= MostDecimals)
        return;   // no value can add more
    const int own = OwnDecimals(Number);
    FDecimals = std::max(FDecimals, own < 0 ? MostDecimals : std::min(own, MostDecimals));
}

bool IsNumericDisplay(TDisplayKind Kind)
{
    return Kind == TDisplayKind::Integer || Kind == TDisplayKind::Number || Kind == TDisplayKind::Money;
}

QString DisplayPercent(double Value, int Decimals)
{
    const QLocale locale;
    const QString number = locale.toString(Value, 'f', Decimals);
    const QLocale::Language language = locale.language();
    if (language == QLocale::Turkish || language == QLocale::Azerbaijani)
        return u'%' + number;
    return number + u'%';
}

} // namespace kvx
