// Dynamic dates of report drafts: what each rule gives for a date, how the
// setters keep a rule consistent, and the stored JSON.
#include "reporting/drafts/rapor_taslak_dinamik_tarih.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::reporting;

namespace {

// Without a time the result is midnight.
TDateTime At(int y, int m, int d, int h = 0, int min = 0, int s = 0, int ms = 0)
{
    return TDateTime::FromDateTime(QDateTime(QDate(y, m, d), QTime(h, min, s, ms)));
}

// Milliseconds are included so that a day's end at 23:59:59.999 can be checked exactly.
QString Text(TDateTime v) { return v.ToDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }

// The order of the calls matters. Changing the date policy can clear the day policy and the value,
// and the limit on the value depends on both policies, so the value must come last.
TRaporTaslakDinamikTarih Rule(TDatePolicy date, TDayPolicy day = TDayPolicy::dpNone, int value = 0)
{
    TRaporTaslakDinamikTarih r;
    r.SetDatePolicy(date);
    r.SetDayPolicy(day);
    r.SetConstValue(value);
    return r;
}

// One row of the table below: name is printed when the case fails, and expected is written in the
// format of Text.
struct CalcCase {
    const char* name;
    TDatePolicy date;
    TDayPolicy day;
    int value;
    TDateTime input;
    const char* expected;
};

} // namespace

TEST(DynamicDates, EachRuleGivesItsDate)
{
    // Both days lie in the week from Monday 13 to Sunday 19 May. The time of 10:30 shows which
    // rules keep the time of day and which replace it.
    const TDateTime wednesday = At(2024, 5, 15, 10, 30);
    const TDateTime sunday = At(2024, 5, 19, 10, 30);
    // The first and last day of the week keep the time; month and year rules give midnight or
    // 23:59:59.999, and fixed days give midnight. Weekdays count from Monday as 1, so day 3 seen
    // from Thursday 16 May is the 15th, and day 7 seen from Thursday 30 May is 2 June. An offset
    // is applied after the date rule: 1 May minus one day is 30 April.
    const CalcCase cases[] = {
        {"none keeps the input", TDatePolicy::dtpNone, TDayPolicy::dpNone, 0, wednesday, "2024-05-15 10:30:00.000"},
        {"first day of week", TDatePolicy::dtpFirstDayofWeek, TDayPolicy::dpNone, 0, wednesday, "2024-05-13 10:30:00.000"},
        {"last day of week", TDatePolicy::dtpLastDayofWeek, TDayPolicy::dpNone, 0, wednesday, "2024-05-19 10:30:00.000"},
        // A Sunday belongs to the week that ends on it, not to the next one.
        {"first day of week on a Sunday", TDatePolicy::dtpFirstDayofWeek, TDayPolicy::dpNone, 0, sunday,
         "2024-05-13 10:30:00.000"},
        {"last day of week on a Sunday", TDatePolicy::dtpLastDayofWeek, TDayPolicy::dpNone, 0, sunday,
         "2024-05-19 10:30:00.000"},
        {"first day of week on a Monday", TDatePolicy::dtpFirstDayofWeek, TDayPolicy::dpNone, 0, At(2024, 5, 13, 8),
         "2024-05-13 08:00:00.000"},
        {"first day of month", TDatePolicy::dtpFirstDayofMonth, TDayPolicy::dpNone, 0, wednesday, "2024-05-01 00:00:00.000"},
        {"last day of a leap February", TDatePolicy::dtpLastDayofMonth, TDayPolicy::dpNone, 0, At(2024, 2, 10),
         "2024-02-29 23:59:59.999"},
        {"first day of year", TDatePolicy::dtpFirstDayofYear, TDayPolicy::dpNone, 0, wednesday, "2024-01-01 00:00:00.000"},
        {"last day of year", TDatePolicy::dtpLastDayofYear, TDayPolicy::dpNone, 0, wednesday, "2024-12-31 23:59:59.999"},
        {"fixed day of month", TDatePolicy::dtpDayofMonth, TDayPolicy::dpConst, 20, wednesday, "2024-05-20 00:00:00.000"},
        {"day 3 of the week", TDatePolicy::dtpDayofWeek, TDayPolicy::dpConst, 3, At(2024, 5, 16, 9),
         "2024-05-15 00:00:00.000"},
        {"day 7 of a week crossing the month", TDatePolicy::dtpDayofWeek, TDayPolicy::dpConst, 7, At(2024, 5, 30),
         "2024-06-02 00:00:00.000"},
        {"day 7 of the week on its Sunday", TDatePolicy::dtpDayofWeek, TDayPolicy::dpConst, 7, sunday,
         "2024-05-19 00:00:00.000"},
        {"first of month minus one day", TDatePolicy::dtpFirstDayofMonth, TDayPolicy::dpNegative, 1, wednesday,
         "2024-04-30 00:00:00.000"},
        {"input plus seven days keeps the time", TDatePolicy::dtpNone, TDayPolicy::dpPozitif, 7, wednesday,
         "2024-05-22 10:30:00.000"},
    };
    for (const CalcCase& c : cases)
        EXPECT_EQ(Text(Rule(c.date, c.day, c.value).Calculate(c.input)), QString::fromLatin1(c.expected)) << c.name;

    // The input plays no part in this rule.
    EXPECT_EQ(Rule(TDatePolicy::dtpToday).Calculate(At(2001, 1, 1)), TDateTime::Today());
    // 31 is within the setter's limit, but February 2024 has 29 days. Calculate throws rather than
    // moving to the month's last day or into March.
    EXPECT_THROW(Rule(TDatePolicy::dtpDayofMonth, TDayPolicy::dpConst, 31).Calculate(At(2024, 2, 10)), Exception)
        << "a day the month does not have";
}

TEST(DynamicDates, SettersKeepTheRuleConsistent)
{
    // As a fixed day of the month, 40 is cut to 31.
    TRaporTaslakDinamikTarih r = Rule(TDatePolicy::dtpDayofMonth, TDayPolicy::dpConst, 40);
    EXPECT_EQ(r.ConstValue(), 31);
    r.SetConstValue(-5);
    EXPECT_EQ(r.ConstValue(), 31) << "a negative value is ignored";
    // Setting the policy it already has must not count as a change, or the day policy and value
    // would be lost.
    r.SetDatePolicy(TDatePolicy::dtpDayofMonth);
    EXPECT_EQ(r.DayPolicy(), TDayPolicy::dpConst) << "the same policy keeps the rest";
    // The limit follows the date policy: a fixed weekday stops at 7, so 9 becomes 7.
    EXPECT_EQ(Rule(TDatePolicy::dtpDayofWeek, TDayPolicy::dpConst, 9).ConstValue(), 7);
    // With dpPozitif the value is a number of days to add, not a day of the month, so 40 is kept.
    EXPECT_EQ(Rule(TDatePolicy::dtpDayofMonth, TDayPolicy::dpPozitif, 40).ConstValue(), 40);
    // A real change of policy starts afresh: the fixed day and its 31 are both dropped.
    r.SetDatePolicy(TDatePolicy::dtpToday);
    EXPECT_EQ(r.DayPolicy(), TDayPolicy::dpNone);
    EXPECT_EQ(r.ConstValue(), 0);
    r.SetDayPolicy(TDayPolicy::dpPozitif);
    r.SetConstValue(3);
    // Without a day policy the value has no use, so the 3 just set goes back to 0.
    r.SetDayPolicy(TDayPolicy::dpNone);
    EXPECT_EQ(r.ConstValue(), 0);
}

TEST(DynamicDates, ListJsonRoundTripsEveryValueInOrder)
{
    TRaporTaslakDinamikTarihList list;
    list.push_back(std::make_unique<TRaporTaslakDinamikTarih>(Rule(TDatePolicy::dtpFirstDayofMonth, TDayPolicy::dpNegative, 1)));
    list.back()->SetControlName(QStringLiteral("edBasTarih"));
    list.back()->SetControlClassName(QStringLiteral("TcxDateEdit"));
    list.back()->SetDescription(QStringLiteral("Başlangıç"));
    list.back()->SetKisitLbIndx(2);
    list.back()->SetTag(1);
    // Left at its defaults to show what an untouched rule stores: empty texts, index -1 and tag 0.
    list.push_back(std::make_unique<TRaporTaslakDinamikTarih>(Rule(TDatePolicy::dtpToday)));

    const QString json = list.Serialize();
    EXPECT_EQ(json, QStringLiteral("{\"DINAMIKTARIH\":[{\"ControlName\":\"edBasTarih\",\"ClassName\":\"TcxDateEdit\","
                                   "\"Description\":\"Ba\\u015flang\\u0131\\u00e7\",\"DatePolicy\":3,\"DayPolicy\":3,"
                                   "\"ConstValue\":1,\"KisitLbIndx\":2,\"Tag\":1},{\"ControlName\":\"\",\"ClassName\":\"\","
                                   "\"Description\":\"\",\"DatePolicy\":9,\"DayPolicy\":0,\"ConstValue\":0,"
                                   "\"KisitLbIndx\":-1,\"Tag\":0}]}"));
    const auto back = TRaporTaslakDinamikTarihList::Deserialize(json);
    // Deserialize reports failure with a null pointer, so the test must stop here before using it.
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0]->Serialize(), list[0]->Serialize());
    EXPECT_EQ((*back)[1]->Serialize(), list[1]->Serialize());
    EXPECT_EQ((*back)[1]->KisitLbIndx(), -1);

    EXPECT_EQ(TRaporTaslakDinamikTarihList().Serialize(), QStringLiteral("{\"DINAMIKTARIH\":[]}"));
    // An empty array is a valid list and gives an empty object, unlike the failures below, which
    // give null.
    const auto empty = TRaporTaslakDinamikTarihList::Deserialize(QStringLiteral("{\"DINAMIKTARIH\":[]}"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // Three ways to fail: text that is not JSON, an object without the expected key, and an array
    // element that is not an object.
    for (const char* bad : {"not json", "{\"OTHER\":[]}", "{\"DINAMIKTARIH\":[1]}"})
        EXPECT_FALSE(TRaporTaslakDinamikTarihList::Deserialize(QString::fromLatin1(bad))) << bad;
    // A new rule starts at -1, so a missing key and an untouched rule give different values.
    EXPECT_EQ(TRaporTaslakDinamikTarih::Deserialize(QStringLiteral("{\"ControlName\":\"x\"}"))->KisitLbIndx(), 0)
        << "a missing index reads as 0";
}
