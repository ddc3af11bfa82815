#include "farsi_dates.h"

#include "platform/tdatetime.h"

#include <QCalendar>
#include <QDate>
#include <QRegularExpression>

#include <array>

namespace kvx::ui {

namespace {

// Where day, month and year stand among the text's three numbers (0 to 2).
struct TDateOrder {
    int Day = 0;
    int Month = 1;
    int Year = 2;
};

TDateOrder DateOrderOf(const QString& shortDateFormat)
{
    const QString f = shortDateFormat.toLower();
    const qsizetype d = f.indexOf(u'd');
    const qsizetype m = f.indexOf(u'm');
    const qsizetype y = f.indexOf(u'y');
    if (d < 0 || m < 0 || y < 0)
        return {};
    const auto place = [&](qsizetype p) { return int(p > d) + int(p > m) + int(p > y); };
    return {place(d), place(m), place(y)};
}

// A date text taken apart: its three numbers in text order, where each
// stands, and what follows the last one.
struct TDateText {
    std::array<int, 3> Number{};
    std::array<qsizetype, 3> Start{};
    std::array<qsizetype, 3> Length{};
    QString Rest;
};

bool SplitDateText(const QString& text, const TDateOrder& order, TDateText& parts)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*(\d{1,4})([^\d\s])(\d{1,4})\2(\d{1,4})(?!\d))"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    const std::array<int, 3> groups{1, 3, 4};
    for (int i = 0; i < 3; ++i) {
        parts.Number[i] = match.captured(groups[i]).toInt();
        parts.Start[i] = match.capturedStart(groups[i]);
        parts.Length[i] = match.capturedLength(groups[i]);
    }
    parts.Rest = text.mid(match.capturedEnd(0));
    return parts.Length[order.Year] == 4 && parts.Length[order.Day] <= 2 && parts.Length[order.Month] <= 2;
}

QString Padded(int number, int width) { return QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0')); }

const QCalendar& FarsiCalendar()
{
    static const QCalendar calendar(QCalendar::System::Jalali);
    return calendar;
}

} // namespace

QString GregorianToFarsiText(const QString& NormalDate, const QString& ShortDateFormat)
{
    const TDateOrder order = DateOrderOf(ShortDateFormat);
    TDateText parts;
    if (!SplitDateText(NormalDate, order, parts))
        throw Exception(QStringLiteral("'%1' is not a valid date").arg(NormalDate));
    const QDate date(parts.Number[order.Year], parts.Number[order.Month], parts.Number[order.Day]);
    if (!date.isValid())
        throw Exception(QStringLiteral("'%1' is not a valid date").arg(NormalDate));
    const QCalendar::YearMonthDay farsi = FarsiCalendar().partsFromDate(date);
    if (farsi.year < 1)
        throw Exception(QStringLiteral("'%1' lies before the first year of the Farsi calendar").arg(NormalDate));
    std::array<QString, 3> numbers;
    numbers[order.Day] = Padded(farsi.day, 2);
    numbers[order.Month] = Padded(farsi.month, 2);
    numbers[order.Year] = Padded(farsi.year, 4);
    QString result = NormalDate;
    for (int i = 2; i >= 0; --i)   // from the back, so that the earlier places stay where they are
        result.replace(parts.Start[i], parts.Length[i], numbers[i]);
    return result;
}

double FarsiTextToDate(const QString& FarsiDate, const QString& ShortDateFormat)
{
    const TDateOrder order = DateOrderOf(ShortDateFormat);
    TDateText parts;
    const bool split = SplitDateText(FarsiDate, order, parts) && parts.Rest.trimmed().isEmpty();
    const int year = parts.Number[order.Year];
    const int month = parts.Number[order.Month];
    const int day = parts.Number[order.Day];
    if (!split || !FarsiCalendar().isDateValid(year, month, day))
        throw Exception(QStringLiteral("'%1' is not a valid Farsi date").arg(FarsiDate));
    return TDateTime::FromDate(FarsiCalendar().dateFromParts(year, month, day)).Value();
}

} // namespace kvx::ui
