#include "platform/tdatetime.h"

#include <QFile>

#include <cmath>
#include <ctime>

namespace kvx {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
}

TDateTime TDateTime::FromDate(const QDate& d)
{
    return TDateTime(static_cast<double>(kEpoch.daysTo(d)));
}

TDateTime TDateTime::FromDateTime(const QDateTime& dt)
{
    const double days = static_cast<double>(kEpoch.daysTo(dt.date()));
    const double frac = dt.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the fraction still counts forward from the day's start,
    // which the encoding expresses with the opposite sign.
    return TDateTime(days >= 0 ? days + frac : days - frac);
}

void ReadTimeZoneOnce()
{
    if (!qEnvironmentVariableIsSet("TZ") && QFile::exists(QStringLiteral("/etc/localtime"))) {
        qputenv("TZ", ":/etc/localtime");
        tzset();
    }
}

TDateTime TDateTime::Now() { return FromDateTime(QDateTime::currentDateTime()); }
TDateTime TDateTime::Today() { return FromDate(QDate::currentDate()); }

QDate TDateTime::ToDate() const
{
    return kEpoch.addDays(static_cast<qint64>(std::trunc(FValue)));
}

QDateTime TDateTime::ToDateTime() const
{
    const QDateTime clock = ToWallClock();
    return QDateTime(clock.date(), clock.time());
}

QDateTime TDateTime::ToWallClock() const
{
    const double whole = std::trunc(FValue);
    const double frac = std::fabs(FValue - whole);
    qint64 ms = static_cast<qint64>(std::llround(frac * kMsPerDay));
    QDate d = kEpoch.addDays(static_cast<qint64>(whole));
    if (ms >= static_cast<qint64>(kMsPerDay)) {
        d = d.addDays(1);
        ms -= static_cast<qint64>(kMsPerDay);
    }
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::UTC);
}

} // namespace kvx
