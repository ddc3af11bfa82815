#pragma once
// Conversions between Gregorian date texts and Farsi (Solar Hijri) date texts.
//
// A date text is three numbers, day, month and year, in the order of a short
// date format (day-month-year, month-day-year or year-month-day, by which of
// d, m and y comes first in it), with one separator character between them
// (the same one both times); the year has four digits, day and month one or
// two. The separator is taken from the text, so that a text follows the
// format's layout whatever its date separator.
#include "platform/exception.h"

#include <QString>

namespace kvx::ui {

// The Farsi date of a Gregorian date text: the same text with the three
// numbers replaced by the Farsi day and month (two digits each) and year
// (four digits). Whatever follows the date (a time of day) is kept.
// Exception when the text holds no valid Gregorian date.
QString GregorianToFarsiText(const QString& NormalDate, const QString& ShortDateFormat);

// The date of a Farsi date text (nothing but the date, blanks aside), as days
// since 1899-12-30. Exception when the text is not a Farsi date the calendar
// has (such as day 31 of month 7, or 30 Esfand of a common year).
double FarsiTextToDate(const QString& FarsiDate, const QString& ShortDateFormat);

} // namespace kvx::ui
