#pragma once
// Date-time values as the product family stores them: days since 1899-12-30,
// the fraction being the time of day. 2.0 (1900-01-01) is the framework's empty
// date; -693594 (the day before 0001-01-01) means "no date" and is NULL in the
// database layer.
#include "platform/platform_export.h"

#include <QDate>
#include <QDateTime>

namespace kvx {

// Called first thing in a process: the C library reads the local time zone
// from the system's file once, not at every local date and time. While TZ is
// unset, glibc checks /etc/localtime (a system call) on every conversion to
// local time, ten times the conversion's own cost, and the program converts
// at every row it stamps or reads. TZ then names that same file as the
// default zone, which glibc and Qt read as the system's zone; a TZ the user
// set stays. A change of the system's zone is seen at the next start.
KVX_PLATFORM_EXPORT void ReadTimeZoneOnce();

class KVX_PLATFORM_EXPORT TDateTime {
public:
    static constexpr double EmptyDate = 2.0;
    static constexpr double NoDate = -693594.0;

    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : FValue(v) {}

    constexpr double Value() const { return FValue; }
    constexpr operator double() const { return FValue; }

    bool IsEmptyDate() const { return FValue == EmptyDate; }
    bool IsNoDate() const { return FValue == NoDate; }

    static TDateTime FromDate(const QDate& d);
    static TDateTime FromDateTime(const QDateTime& dt);
    static TDateTime Now();
    static TDateTime Today();
    // Day part only (trunc towards the earlier day for values before 1899-12-30).
    QDate ToDate() const;
    // Local date and time; milliseconds rounded as the family does.
    QDateTime ToDateTime() const;
    // The same date and clock time, carried as UTC: for a value read only by
    // its fields (a statement's parameter), since a local date-time checks
    // the zone's file on every construction.
    QDateTime ToWallClock() const;

private:
    double FValue = 0.0;
};

} // namespace kvx
