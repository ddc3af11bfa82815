#include "platform/display_format.h"
#include "platform/format_settings.h"

#include "common/thrown_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace kvx;

namespace {

TFormatSettings English()
{
    TFormatSettings s;   // '.' decimal, ',' thousands, "dd/mm/yyyy"
    return s;
}

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return TDateTime::FromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
}

} // namespace

TEST(FormatSettings, LocaleDefaultsAndTurkishSettings)
{
    const TFormatSettings tr = TFormatSettings::FromLocale(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_EQ(tr.DecimalSeparator, u',');
    EXPECT_EQ(tr.ThousandSeparator, u'.');
    EXPECT_EQ(tr.DateSeparator, u'.');
    EXPECT_EQ(tr.ShortDateFormat, QStringLiteral("dd.mm.yyyy"));
    EXPECT_EQ(tr.TimeSeparator, u':');

    const TFormatSettings us = TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.ShortDateFormat, QStringLiteral("mm/dd/yyyy"));
    // The C locale writes month names; a numeric pattern stands in.
    EXPECT_EQ(TFormatSettings::FromLocale(QLocale::c()).ShortDateFormat, QStringLiteral("dd/mm/yyyy"));

    const TFormatSettings t = TFormatSettings::Turkish();
    EXPECT_EQ(t.DecimalSeparator, u',');
    EXPECT_EQ(t.DateSeparator, u'.');
}

TEST(FormatSettings, ProcessWideSettingsCanBeReplaced)
{
    SetFormatSettings(TFormatSettings::Turkish());
    EXPECT_EQ(FloatToStr(1.5), QStringLiteral("1,5"));
    EXPECT_EQ(DateToStr(At(2024, 3, 7)), QStringLiteral("07.03.2024"));
    ResetFormatSettings();
    EXPECT_EQ(FormatSettings().ShortDateFormat,
              TFormatSettings::FromLocale(QLocale::system()).ShortDateFormat);
}

TEST(FormatSettings, FormatsFloats)
{
    const TFormatSettings tr = TFormatSettings::Turkish();
    const TFormatSettings en = English();
    struct Case {
        double value;
        TFloatFormat format;
        int digits;
        const TFormatSettings* s;
        const char16_t* expected;
    } cases[] = {
        {1234567.891, TFloatFormat::ffNumber, 2, &tr, u"1.234.567,89"},
        {1234567.891, TFloatFormat::ffNumber, 2, &en, u"1,234,567.89"},
        {-1234.5, TFloatFormat::ffFixed, 3, &tr, u"-1234,500"},
        {2.675, TFloatFormat::ffFixed, 2, &en, u"2.68"},       // half away from zero on the decimal form
        {-2.675, TFloatFormat::ffFixed, 2, &en, u"-2.68"},
        {0.999, TFloatFormat::ffNumber, 2, &en, u"1.00"},
        {999999.996, TFloatFormat::ffNumber, 2, &en, u"1,000,000.00"},
        {-0.001, TFloatFormat::ffFixed, 2, &en, u"0.00"},      // no "-0.00"
        {12, TFloatFormat::ffNumber, 0, &tr, u"12"},
        {0.5, TFloatFormat::ffFixed, 0, &en, u"1"},
        {1.5, TFloatFormat::ffGeneral, 0, &tr, u"1,5"},
        {0.1 + 0.2, TFloatFormat::ffGeneral, 0, &en, u"0.3"},
        {1e15, TFloatFormat::ffGeneral, 0, &en, u"1E15"},
        {123456789012345.0, TFloatFormat::ffGeneral, 0, &en, u"123456789012345"},
        {0.0001, TFloatFormat::ffGeneral, 0, &en, u"0.0001"},
        {0.00001234, TFloatFormat::ffGeneral, 0, &tr, u"1,234E-5"},
        {-0.0, TFloatFormat::ffGeneral, 0, &en, u"0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToStrF(c.value, c.format, 15, c.digits, *c.s), QString::fromUtf16(c.expected))
            << c.value << " digits " << c.digits;
    }
}

// A column shows two decimals, or as many as its values need (up to the most
// it may add), whatever the size of the whole part.
TEST(FormatSettings, ColumnDecimalsFollowTheValuesFifteenDigits)
{
    struct Case {
        double value;
        int expected;
    } cases[] = {
        {1234.5, 2},
        {1500, 2},
        {-98765.4321, 4},
        {1.125, 3},
        {12345678.1234567, 7},           // the 15 digits end at the seventh decimal
        {1234567.123456789, 8},          // rounded to 15 digits: still eight decimals
        {123456789012345.5, 2},          // no decimal left within 15 digits
        {99999999999999.99, 2},          // rounds up to a whole number
        {1.0 / 3, 8},                    // below one: as many as it may add
        {0.000001, 8},                   // written with an exponent
        {0.1 + 0.2, 2},
    };
    for (const Case& c : cases) {
        TColumnDecimals decimals, floats;
        decimals.Take(c.value);
        EXPECT_EQ(decimals.Decimals(), c.expected) << c.value;
        decimals.Take(QStringLiteral("1,5"), TFormatSettings::Turkish());
        EXPECT_EQ(decimals.Decimals(), c.expected) << c.value;
        floats.TakeFloat(c.value);
        EXPECT_EQ(floats.Decimals(), c.expected) << c.value;
        EXPECT_TRUE(floats.HasFloat());
    }
}

// A number shown with its own decimals: a whole one with none, however many
// digits it has before the point.
TEST(FormatSettings, NumberShowsItsOwnDecimals)
{
    const TFormatSettings tr = TFormatSettings::Turkish();
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {1500.0, "1.500"},
        {-125000.0, "-125.000"},
        {10.0, "10"},
        {99999999999999.0, "99.999.999.999.999"},
        {12.5, "12,5"},
        {1234567.125, "1.234.567,125"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayNumber(c.value, -1, tr), QString::fromUtf8(c.expected)) << c.value;
}

// A number's own decimals are those of its shortest 15-digit form, found
// without writing it out for numbers of a few decimals: every kind of
// number, amounts and others, shows as that form says.
TEST(FormatSettings, OwnDecimalsAreThoseOfTheFifteenDigitForm)
{
    const TFormatSettings tr = TFormatSettings::Turkish();
    std::uint64_t seed = 99;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 11;
    };
    std::vector<double> values = {0.0, 0.1 + 0.2, 1.0 / 3, 0.0001, 0.00012, 99999999999999.99, 999999999999999.0,
                                  1e15, 123456789012345.5, 0.5, 1e-5, 4503599627370497.0};
    for (int i = 0; i < 20000; ++i) {
        const double whole = static_cast<double>(next() % 100000000);
        const double scale = std::pow(10.0, static_cast<double>(next() % 12));
        values.push_back(whole / scale);                                  // few decimals
        values.push_back(whole * 1.25);                                   // amounts
        values.push_back(static_cast<double>(next() % 1000000) / 8);      // binary fractions
        values.push_back(std::ldexp(static_cast<double>(next()), -static_cast<int>(next() % 80)));   // any bits
    }
    for (const double v : values) {
        // The definition: the decimals of the 15-digit form, or none to speak
        // of when that form takes an exponent.
        const QString form = QString::number(std::fabs(v), 'g', 15);
        const qsizetype point = form.indexOf(u'.');
        const QString expected = form.contains(u'e') ? FloatToStr(v, tr)
                                                     : FloatToStrF(v, TFloatFormat::ffNumber, 18,
                                                                   point < 0 ? 0 : static_cast<int>(form.size() - point - 1), tr);
        ASSERT_EQ(DisplayNumber(v, -1, tr), expected) << v;
        ASSERT_EQ(DisplayNumber(-v, -1, tr), v == 0 ? expected : u'-' + expected) << -v;
    }
}

// A wide decimal reaches the program as its exact text ("1250.5000"): shown as
// a number, it takes the session's separators; a text whose points group its
// digits in threes is still the user's own grouping.
TEST(FormatSettings, ExactDecimalTextsShowAsNumbers)
{
    const TFormatSettings tr = TFormatSettings::Turkish();
    EXPECT_EQ(DisplayValue(QStringLiteral("1250.5000"), TDisplayKind::Money, -1, tr), QStringLiteral("1.250,50"));
    EXPECT_EQ(DisplayValue(QStringLiteral("-1234567.1250"), TDisplayKind::Number, 3, tr), QStringLiteral("-1.234.567,125"));
    EXPECT_EQ(DisplayValue(QStringLiteral("1.250.000,5"), TDisplayKind::Number, 1, tr), QStringLiteral("1.250.000,5"));
    EXPECT_EQ(DisplayValue(QStringLiteral("-1.250"), TDisplayKind::Number, 0, tr), QStringLiteral("-1.250"));
    TColumnDecimals decimals;
    decimals.Take(QStringLiteral("0.1250"), tr);
    EXPECT_EQ(decimals.Decimals(), 3);
}

TEST(FormatSettings, ParsesFloatsUnderTheGivenSeparator)
{
    const TFormatSettings tr = TFormatSettings::Turkish();
    double v = 0;
    EXPECT_TRUE(TryStrToFloat(QStringLiteral(" -12,25 "), v, tr));
    EXPECT_EQ(v, -12.25);
    EXPECT_TRUE(TryStrToFloat(QStringLiteral("1,5E3"), v, tr));
    EXPECT_EQ(v, 1500);
    EXPECT_TRUE(TryStrToFloat(QStringLiteral(",5"), v, tr));
    EXPECT_EQ(v, 0.5);
    for (const char* bad : {"1.234,5", "12.5", "", ",", "1,2,3", "1e", "abc", "1 2", "inf", "nan", "1e999"}) {
        EXPECT_FALSE(TryStrToFloat(QString::fromUtf8(bad), v, tr)) << bad;
    }
    EXPECT_THROW(StrToFloat(QStringLiteral("x"), tr), EConvertError);
    const auto e = kvxtest::Raised<EConvertError>([&] { StrToFloat(QStringLiteral("12a"), tr); });
    EXPECT_EQ(e->Message(), QStringLiteral("'12a' is not a valid floating point value"));
    EXPECT_EQ(e->ClassName(), QStringLiteral("EConvertError"));
}

TEST(FormatSettings, FormatsDatesWithThePatternLetters)
{
    const TFormatSettings tr = TFormatSettings::Turkish();
    const TDateTime t = At(2024, 3, 7, 14, 5, 9, 42);
    struct Case {
        const char* format;
        const char16_t* expected;
    } cases[] = {
        {"dd/mm/yyyy", u"07.03.2024"},           // '/' is the date separator
        {"d.m.yy", u"7.3.24"},
        {"yyyy-mm-dd hh:nn:ss.zzz", u"2024-03-07 14:05:09.042"},
        {"YYYYMMDD_HHNNSS", u"20240307_140509"},
        {"hh:mm", u"14:05"},                    // m right after h is minutes
        {"h:nn am/pm", u"2:05 pm"},
        {"hh:nn AMPM", u"02:05 PM"},
        {"\"Tarih\" dd 'mm'", u"Tarih 07 mm"},
        {"mmmm dddd", u"Mart Perşembe"},
        {"ddddd", u"07.03.2024"},
        {"c", u"07.03.2024 14:05:09"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), t, tr), QString::fromUtf16(c.expected)) << c.format;
    EXPECT_EQ(DateTimeToStr(At(2024, 3, 7), tr), QStringLiteral("07.03.2024"));
    EXPECT_EQ(TimeToStr(t, tr), QStringLiteral("14:05:09"));
}

TEST(FormatSettings, ParsesDatesInTheOrderOfTheShortDateFormat)
{
    TFormatSettings tr = TFormatSettings::Turkish();
    TFormatSettings us = English();
    us.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    TFormatSettings iso = English();
    iso.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    iso.DateSeparator = u'-';

    TDateTime v;
    ASSERT_TRUE(TryStrToDate(QStringLiteral("07.03.2024"), v, tr));
    EXPECT_EQ(v.ToDate(), QDate(2024, 3, 7));
    ASSERT_TRUE(TryStrToDate(QStringLiteral("3/7/2024"), v, us));
    EXPECT_EQ(v.ToDate(), QDate(2024, 3, 7));
    ASSERT_TRUE(TryStrToDate(QStringLiteral(" 2024-03-07 "), v, iso));
    EXPECT_EQ(v.ToDate(), QDate(2024, 3, 7));
    ASSERT_TRUE(TryStrToDate(QStringLiteral("7.3"), v, tr));
    EXPECT_EQ(v.ToDate(), QDate(QDate::currentDate().year(), 3, 7));

    // Two-digit years fall within the window before today.
    const int thisYear = QDate::currentDate().year();
    tr.TwoDigitYearCenturyWindow = 50;
    ASSERT_TRUE(TryStrToDate(QString("01.01.%1").arg((thisYear + 1) % 100, 2, 10, QChar(u'0')), v, tr));
    EXPECT_EQ(v.ToDate().year(), thisYear + 1);
    ASSERT_TRUE(TryStrToDate(QString("01.01.%1").arg((thisYear - 49) % 100, 2, 10, QChar(u'0')), v, tr));
    EXPECT_EQ(v.ToDate().year(), thisYear - 49);

    for (const char* bad : {"31.02.2024", "07/03/2024", "07.03.2024x", "", "7", "00.01.2024", "1.1.0000"})
        EXPECT_FALSE(TryStrToDate(QString::fromUtf8(bad), v, tr)) << bad;
    EXPECT_THROW(StrToDate(QStringLiteral("31.02.2024"), tr), EConvertError);
}

TEST(FormatSettings, ParsesTimesAndDateTimes)
{
    const TFormatSettings tr = TFormatSettings::Turkish();
    TDateTime v;
    ASSERT_TRUE(TryStrToDateTime(QStringLiteral("07.03.2024 14:05:09"), v, tr));
    EXPECT_EQ(v.ToDateTime(), QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)));
    ASSERT_TRUE(TryStrToTime(QStringLiteral("2:05 PM"), v, tr));
    EXPECT_EQ(v.ToDateTime().time(), QTime(14, 5));
    ASSERT_TRUE(TryStrToTime(QStringLiteral("14:05:09,250"), v, tr));
    EXPECT_EQ(v.ToDateTime().time(), QTime(14, 5, 9, 250));
    ASSERT_TRUE(TryStrToDateTime(QStringLiteral("08:30"), v, tr));
    EXPECT_EQ(v.ToDateTime(), QDateTime(QDate(1899, 12, 30), QTime(8, 30)));
    EXPECT_FALSE(TryStrToTime(QStringLiteral("25:00"), v, tr));
    EXPECT_FALSE(TryStrToTime(QStringLiteral("13:00 PM"), v, tr));
    EXPECT_FALSE(TryStrToDateTime(QStringLiteral("07.03.2024 14"), v, tr));
}
