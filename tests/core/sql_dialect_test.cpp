/*
 * Pins down the SQL text that the dialect functions produce: literals, null replacement, dates,
 * numbers, table names, comparisons and parameter filters for SQL Server, Oracle and the remaining
 * database types. The functions take no session argument yet answer to the fields of the fake
 * session, so a test sets those fields first and then compares the returned text character by
 * character, blanks included. Within one test the settings pile up: a later check runs with
 * whatever earlier lines left in place, so moving lines can change the expected text. The last
 * test asks the dialect objects directly and needs no session.
 */
#include "core/database_dialect.h"
#include "core/sql_dialect.h"

#include "common/fake_sql_session.h"
#include "common/qt_print.h"

#include <gtest/gtest.h>

using namespace kvx;
using kvx::test::FakeSqlSession;

namespace {

TDateTime At(int y, int m, int d, int hh = 0, int nn = 0, int ss = 0)
{
    return TDateTime::FromDateTime(QDateTime(QDate(y, m, d), QTime(hh, nn, ss)));
}

// GoogleTest builds a new fixture for each test, so a changed database type or format does not
// leak into the next test. Within a test it stays until it is assigned again.
class SqlDialectTest : public ::testing::Test {
protected:
    FakeSqlSession session;
};

} // namespace

TEST_F(SqlDialectTest, QuotedLiteralsDoubleEveryQuote)
{
    EXPECT_EQ(SQLQuotedStr(QStringLiteral("O'Neil")), QStringLiteral("'O''Neil'"));
    // A null string becomes an empty literal, not the keyword NULL.
    EXPECT_EQ(SQLQuotedStr(QString()), QStringLiteral("''"));
    // The single quote is doubled to two, and the enclosing pair makes four.
    EXPECT_EQ(SQLQuotedStr(QStringLiteral("'")), QStringLiteral("''''"));
    EXPECT_EQ(SQLQuotedStr(QStringLiteral("x'; DROP TABLE T; --")), QStringLiteral("'x''; DROP TABLE T; --'"));
    // Each quote is doubled on its own, without checking whether it already belongs to a pair: the
    // three quotes in the input become six.
    EXPECT_EQ(DoubleSingleQuotes(QStringLiteral("a'b''c")), QStringLiteral("a''b''''c"));
    EXPECT_EQ(DoubleSingleQuotes(QStringLiteral("abc")), QStringLiteral("abc"));
}

TEST_F(SqlDialectTest, NullReplacementByDialect)
{
    EXPECT_EQ(GetIsNullFunctionName(), QStringLiteral(" IsNull"));
    EXPECT_EQ(IsNullExpr(QStringLiteral("X.A"), ftInteger), QStringLiteral(" IsNull(X.A,  0 ) "));
    EXPECT_EQ(IsNullExpr(QStringLiteral("X.A"), ftString), QStringLiteral(" IsNull(X.A,  '' ) "));
    // SQL Server turns an empty string into 1900-01-01 when it converts it to a date, so dates can
    // share the replacement used for text.
    EXPECT_EQ(IsNullExpr(QStringLiteral("X.A"), ftDate), QStringLiteral(" IsNull(X.A,  '' ) "));

    session.DataBaseType = TDataBaseType::dtOracle;
    EXPECT_EQ(GetIsNullFunctionName(), QStringLiteral(" NVL"));
    EXPECT_EQ(IsNullExpr(QStringLiteral("X.A"), ftInteger), QStringLiteral(" NVL(X.A,  0 ) "));
    // Oracle treats '' as NULL, so replacing a null by '' would leave it null. CHR(0) is a
    // one-character string and therefore a real value.
    EXPECT_EQ(IsNullExpr(QStringLiteral("X.A"), ftString), QStringLiteral(" NVL(X.A,  CHR(0) ) "));
    EXPECT_EQ(IsNullExpr(QStringLiteral("X.A"), ftDateTime), QStringLiteral(" NVL(X.A,  '1900-01-01' ) "));
    // Passing false gives up the CHR(0) form, and the plain empty literal comes back even on
    // Oracle.
    EXPECT_EQ(EmptyValueSQL(ftString, false), QStringLiteral(" '' "));

    // The other types use NVL and the session's own date format.
    session.DataBaseType = TDataBaseType::dtAS400;
    // The function name is empty here although the expression below still says NVL, so code for
    // these types cannot assemble the expression from GetIsNullFunctionName.
    EXPECT_EQ(GetIsNullFunctionName(), QString());
    EXPECT_EQ(IsNullExpr(QStringLiteral("D"), ftDate), QStringLiteral(" NVL(D,  '01/01/1900' ) "));
}

TEST_F(SqlDialectTest, FieldValuesBecomeLiteralsOfTheirType)
{
    // One conversion: the database, the text as typed, the field type, and the expected SQL. The
    // chr0 flag matters for empty text on Oracle, where it chooses between CHR(0) and ''.
    struct Case {
        TDataBaseType db;
        QString text;
        TFieldType type;
        bool chr0;
        QString sql;
    };
    const auto ms = TDataBaseType::dtMsSQL, ora = TDataBaseType::dtOracle;
    // Numbers are trimmed, and floats always show a fraction, so "4" gives 4.0. Blank text counts
    // as empty for a number and gives " 0 " with its surrounding blanks, while a blank string on
    // Oracle is a value and stays ' '. Text that is not a number gives zero instead of an error. A
    // large integer is quoted like a string.
    const Case cases[] = {
        {ms, QStringLiteral("12"), ftInteger, true, QStringLiteral("12")},
        {ms, QStringLiteral(" -7 "), ftSmallint, true, QStringLiteral("-7")},
        {ms, QStringLiteral(" 1.5 "), ftFloat, true, QStringLiteral("1.5")},
        {ms, QStringLiteral("4"), ftFloat, true, QStringLiteral("4.0")},
        {ms, QStringLiteral("  "), ftInteger, true, QStringLiteral(" 0 ")},
        // Numbers are read back from the text: nothing else can reach the SQL.
        {ms, QStringLiteral("1; DROP TABLE T"), ftInteger, true, QStringLiteral("0")},
        {ms, QStringLiteral("1) OR (1=1"), ftFloat, true, QStringLiteral("0.0")},
        {ms, QStringLiteral("O'Neil"), ftString, true, QStringLiteral("'O''Neil'")},
        {ms, QString(), ftString, true, QStringLiteral("''")},
        {ms, QStringLiteral("5"), ftLargeint, true, QStringLiteral("'5'")},
        {ora, QString(), ftString, true, QStringLiteral(" CHR(0) ")},
        {ora, QString(), ftString, false, QStringLiteral(" '' ")},
        {ora, QString(), ftDate, true, QStringLiteral(" '1900-01-01' ")},
        {ora, QString(), ftInteger, true, QStringLiteral(" 0 ")},
        {ora, QStringLiteral(" "), ftString, true, QStringLiteral("' '")},
        {ora, QStringLiteral("2,5"), ftFloat, true, QStringLiteral("25.0")},  // "," groups thousands
    };
    for (const Case& c : cases) {
        session.DataBaseType = c.db;
        EXPECT_EQ(FieldValueToSQL(c.text, c.type, c.chr0), c.sql) << c.text.toStdString() << " type " << c.type;
    }

    // Now "." groups and "," is the decimal character: "1.234,5" loses its dot, is read as 1234.5
    // and is written with the database's own ".".
    session.Format = FakeSqlSession::TurkishFormat();
    EXPECT_EQ(FieldValueToSQL(QStringLiteral("1.234,5"), ftFloat, true), QStringLiteral("1234.5"));
    EXPECT_EQ(FieldValueToSQL(QStringLiteral("1.234"), ftInteger, true), QStringLiteral("1234"));
}

TEST_F(SqlDialectTest, DateLiteralsFollowTheDatabaseFormat)
{
    // Hour, minute and second all differ, so the expected texts show exactly which parts of the
    // time are written.
    const TDateTime d = At(2024, 1, 15, 14, 5, 9);
    EXPECT_EQ(DateToDBText(d), QStringLiteral("01/15/2024"));
    EXPECT_EQ(DateToDBText(TDateTime(0)), QString());
    // TDateTime counts days from 1899-12-30, so -3 is a real calendar day, 1899-12-27. Zero and
    // negative values nevertheless count as "no date" and give empty text.
    EXPECT_EQ(DateToDBText(TDateTime(-3)), QString());
    // The quotes remain around a missing date, so the result still fits into a statement as a
    // literal. Asking for the time as well changes nothing.
    EXPECT_EQ(DateToSQLText(false, TDateTime(0)), QStringLiteral("''"));
    EXPECT_EQ(DateToSQLText(true, TDateTime(0)), QStringLiteral("''"));

    // The user's separators never reach the database text.
    session.Format.DateSeparator = QLatin1Char('.');
    EXPECT_EQ(DateToDBText(d), QStringLiteral("01/15/2024"));
    EXPECT_EQ(DateToSQLText(false, d), QStringLiteral("'01/15/2024'"));
    // With true the time is added, but on SQL Server only down to the minute: 14:05:09 is written
    // as 14:05.
    EXPECT_EQ(DateToSQLText(true, d), QStringLiteral("'01/15/2024 14:05'"));
    session.Format.DateSeparator = QLatin1Char('-');
    session.Format.TimeSeparator = QLatin1Char('.');
    EXPECT_EQ(DateToSQLText(true, d), QStringLiteral("'01/15/2024 14:05'"));

    // A format with literal separators keeps them; a format with "/" uses "/".
    session.FormatDate = QStringLiteral("dd.mm.yyyy");
    session.Format.DateSeparator = QLatin1Char('/');
    EXPECT_EQ(DateToDBText(d), QStringLiteral("15.01.2024"));
    // In this style of format string "/" normally stands for the user's date separator, which
    // would give 15-01-2024 here. The database text must keep the slash.
    session.FormatDate = QStringLiteral("dd/mm/yyyy");
    session.Format.DateSeparator = QLatin1Char('-');
    EXPECT_EQ(DateToDBText(d), QStringLiteral("15/01/2024"));
    session.FormatDate = QStringLiteral("yyyy-mm-dd");
    session.Format.DateSeparator = QLatin1Char('/');
    EXPECT_EQ(DateToDBText(d), QStringLiteral("2024-01-15"));

    // Oracle literals run from year to day and keep the seconds, unlike the SQL Server text above.
    session.DataBaseType = TDataBaseType::dtOracle;
    session.Format = TSqlFormatSettings();
    EXPECT_EQ(GetDBDateFormat(), QStringLiteral("YYYY-MM-DD"));
    EXPECT_EQ(DateToDBText(d), QStringLiteral("2024-01-15"));
    EXPECT_EQ(DateToSQLText(false, d), QStringLiteral("'2024-01-15'"));
    EXPECT_EQ(DateToSQLText(true, d), QStringLiteral("'2024-01-15 14:05:09'"));
}

TEST_F(SqlDialectTest, CalendarParts)
{
    EXPECT_EQ(YearOfDate(At(2024, 2, 29)), 2024);
    EXPECT_EQ(MonthOfDate(At(2024, 2, 29)), 2);
    EXPECT_EQ(DayOfDate(At(2024, 2, 29)), 29);
    // The day within the month plays no part; year and month decide the length.
    EXPECT_EQ(DaysInMonthOfDate(At(2024, 2, 3)), 29);
    EXPECT_EQ(DaysInMonthOfDate(At(2023, 2, 3)), 28);
    // 1900 is divisible by 100 but not by 400, so it is no leap year. 2000 is divisible by 400 and
    // is one.
    EXPECT_EQ(DaysInMonthOfDate(At(1900, 2, 3)), 28);
    EXPECT_EQ(DaysInMonthOfDate(At(2000, 2, 3)), 29);
    EXPECT_EQ(DaysInMonthOfDate(At(2023, 12, 31)), 31);
}

TEST_F(SqlDialectTest, NumberTextUnderTurkishSettings)
{
    session.Format = FakeSqlSession::TurkishFormat();
    // A decimals value of -1 writes as many decimals as the number has, zero or more fixes their
    // count, and -2 yields eight. With trim set, trailing zeros go, and the separator too if no
    // decimals are left: 2.0 becomes "2".
    struct Case {
        int decimals;
        bool trim;
        double value;
        const char* text;
    };
    // Values are cut to 15 significant digits, which hides the binary noise of 0.1 + 0.2 and turns
    // the tail of 123456789012345678 into 346.000. Halves round away from zero, so 2.5 gives "3".
    // A negative value that rounds to zero loses its sign. Trimming must leave exponents alone, or
    // 1E20 would shrink to 1E2.
    const Case cases[] = {
        {-1, false, 2.50, "2,5"},
        {2, false, 2.5, "2,50"},
        {2, true, 2.5, "2,5"},
        {2, true, 2.0, "2"},
        {0, false, 2.5, "3"},
        {2, false, 1234567.891, "1.234.567,89"},
        {-1, false, 0.1 + 0.2, "0,3"},
        {-2, false, 1.5, "1,50000000"},
        {2, false, -1.005, "-1,01"},
        {2, false, -0.001, "0,00"},
        {-1, false, 123456789012345678.0, "123.456.789.012.346.000"},
        // Too many integer digits: exponent form, whose zeros are not decimals.
        {-1, false, 1.5e20, "1,5E20"},
        {2, true, 1e20, "1E20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatNumberText(static_cast<std::int16_t>(c.decimals), c.trim, c.value), QLatin1String(c.text))
            << c.decimals << " " << c.value;
}

TEST_F(SqlDialectTest, NumberLiteralsForSql)
{
    struct Case {
        double value;
        const char* text;
    };
    // Whole numbers carry ".0", so the literal reads as a decimal number and not as an integer.
    // Thousands are never grouped, and the exponent form gets no added fraction.
    const Case cases[] = {
        {0.5, "0.5"},       {3, "3.0"},          {-2.75, "-2.75"},       {1234567.25, "1234567.25"},
        {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.33333333333333"}, {0, "0.0"}, {1e20, "1E20"},
        {1.5e20, "1.5E20"},
    };
    // The same expectations hold under both formats, which shows that the user's separators have
    // no influence on database text.
    for (const auto& format : {TSqlFormatSettings(), FakeSqlSession::TurkishFormat()}) {
        session.Format = format;
        for (const Case& c : cases)
            EXPECT_EQ(FloatToDBText(c.value), QLatin1String(c.text)) << c.value;
    }

    // A database that reads "," as its decimal character.
    session.FormatFloat = QLatin1Char(',');
    session.Format = TSqlFormatSettings();
    EXPECT_EQ(FloatToDBText(0.5), QStringLiteral("0,5"));
    EXPECT_EQ(FloatToDBText(3), QStringLiteral("3,0"));

    // Under the Iranian culture the user's own decimal character is the foreign one.
    session.FormatFloat = QLatin1Char('.');
    session.KovaraCulture = TKovaraCulture::kcIran;
    session.Format.DecimalSeparator = QLatin1Char('/');
    EXPECT_EQ(FloatToDBText(1234.5), QStringLiteral("1234.5"));
}

TEST_F(SqlDialectTest, ParsingTypedNumbers)
{
    // Empty, blank and unreadable text all give zero without an exception, so a caller cannot tell
    // "abc" from a typed 0.
    EXPECT_EQ(ParseFloatText(QString()), 0.0);
    EXPECT_EQ(ParseFloatText(QStringLiteral("   ")), 0.0);
    EXPECT_EQ(ParseFloatText(QStringLiteral(" 1,234.5 ")), 1234.5);
    EXPECT_EQ(ParseFloatText(QStringLiteral("-1e3")), -1000.0);
    EXPECT_EQ(ParseFloatText(QStringLiteral("abc")), 0.0);
    EXPECT_EQ(ParseFloatText(QStringLiteral("1.5.5")), 0.0);
    // The value is too large for a double and becomes 0, not infinity.
    EXPECT_EQ(ParseFloatText(QStringLiteral("1e999")), 0.0);
    EXPECT_EQ(ParseIntText(QStringLiteral("-7")), -7);
    // The whole text has to be a number; the leading 12 is not used on its own.
    EXPECT_EQ(ParseIntText(QStringLiteral("12abc")), 0);
    // This exceeds the 32-bit maximum of 2147483647. The result is 0, neither clamped nor wrapped.
    EXPECT_EQ(ParseIntText(QStringLiteral("99999999999")), 0);
    EXPECT_EQ(ParseIntText(QStringLiteral("1,234")), 1234);

    session.Format = FakeSqlSession::TurkishFormat();
    EXPECT_EQ(ParseFloatText(QStringLiteral("1,5")), 1.5);
    EXPECT_EQ(ParseFloatText(QStringLiteral("1.234,5")), 1234.5);
    EXPECT_EQ(ParseFloatText(QStringLiteral("1.5")), 15.0);  // "." groups thousands here
    EXPECT_EQ(ParseIntText(QStringLiteral("1.234")), 1234);
}

TEST_F(SqlDialectTest, IntegerAndFractionalParts)
{
    // Both parts come back without their sign: -12.75 splits into 12 and 0.75. To rebuild the
    // value, multiply their sum by SignOf, which gives -1 here. 0.75 is exact in binary, so the
    // comparison can be exact.
    EXPECT_EQ(IntPartOf(-12.75), 12);
    EXPECT_EQ(FracPartOf(-12.75), 0.75);
    EXPECT_EQ(IntPartOf(1234567.5), 1234567);
    EXPECT_EQ(FracPartOf(3.0), 0.0);
    // The integer part is 64 bits wide, with a maximum near 9.22e18. 1.5e18 fits, while 1e20 does
    // not and raises an exception instead of returning a wrong number.
    EXPECT_EQ(IntPartOf(1.5e18), 1500000000000000000LL);
    EXPECT_THROW(IntPartOf(1e20), Exception);
    // Zero counts as positive, so the result is never 0 and can be used as a factor.
    EXPECT_EQ(SignOf(0.0), 1);
    EXPECT_EQ(SignOf(-0.1), -1);

    session.Format = FakeSqlSession::TurkishFormat();
    EXPECT_EQ(IntPartOf(1234567.5), 1234567);
    EXPECT_EQ(FracPartOf(1234567.5), 0.5);
}

TEST_F(SqlDialectTest, RoundingIsHalfAwayFromZeroOnTheDecimalDigits)
{
    struct Case {
        int decimals;
        double value;
        double rounded;
    };
    // 1.005 is stored as slightly less than 1.005, so rounding the binary value would give 1.0;
    // working on the decimal digits gives 1.01. 1.0049999 is truly below the half and goes down.
    // Halves do not go to the even neighbour: -2.5 becomes -3. Ten decimals are requested for
    // 1.123456789, but the result stops at eight. 1e20 passes through unchanged.
    const Case cases[] = {
        {2, -1.005, -1.01}, {2, 1.005, 1.01},    {2, 0.285, 0.29},       {2, 1.0049999, 1.0},
        {0, 2.5, 3.0},      {0, -2.5, -3.0},     {2, 1.995, 2.0},        {3, 1.0005, 1.001},
        {1, 0.05, 0.1},     {2, 1234.5678, 1234.57}, {2, 0.0, 0.0},     {2, 99.999, 100.0},
        {10, 1.123456789, 1.12345679}, {4, 2.675, 2.675}, {2, 1e20, 1e20},
    };
    // The comparison is exact, so the result must be the very double that the decimal literal
    // stands for.
    for (const Case& c : cases)
        EXPECT_EQ(RoundToDecimals(static_cast<std::uint8_t>(c.decimals), c.value), c.rounded)
            << c.decimals << " " << c.value;

    session.Format = FakeSqlSession::TurkishFormat();
    EXPECT_EQ(RoundToDecimals(2, -1.005), -1.01);
}

TEST_F(SqlDialectTest, QualifiedTableNames)
{
    // On SQL Server the empty part between the two dots stands for the default schema.
    EXPECT_EQ(QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("TBLSUBELER")),
              QStringLiteral("KOVARA..TBLSUBELER"));
    EXPECT_EQ(QualifiedTableName(QString(), QStringLiteral("TBLSUBELER")), QStringLiteral("TBLSUBELER"));
    EXPECT_EQ(QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("DOVIZ")), QStringLiteral("KOVARA..DOVIZ"));

    session.YTLSirket = true;
    // With YTLSirket set, the table DOVIZ of the database KOVARA is replaced by YTLDOVIZ. The
    // check above, with the flag off, leaves it alone.
    EXPECT_EQ(QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("DOVIZ")),
              QStringLiteral("KOVARA..YTLDOVIZ"));
    // The match ignores case and outer blanks. The database part is then written as it was passed,
    // blank included, while the table part becomes the fixed upper-case name.
    EXPECT_EQ(QualifiedTableName(QStringLiteral(" kovara"), QStringLiteral("doviz ")),
              QStringLiteral(" kovara..YTLDOVIZ"));
    // The same table name in another database is not replaced.
    EXPECT_EQ(QualifiedTableName(QStringLiteral("FIRMA"), QStringLiteral("DOVIZ")), QStringLiteral("FIRMA..DOVIZ"));

    session.DataBaseType = TDataBaseType::dtOracle;
    EXPECT_EQ(QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("TBLSUBELER")),
              QStringLiteral("KOVARA.TBLSUBELER"));
    // A blank database name counts as empty, so no lone dot is written in front of the table.
    EXPECT_EQ(QualifiedTableName(QStringLiteral(" "), QStringLiteral("TBLSUBELER")), QStringLiteral("TBLSUBELER"));

    session.DataBaseType = TDataBaseType::dtAS400;
    // For these types the result is empty, not the bare table name, so the caller gets nothing to
    // put into a statement.
    EXPECT_EQ(QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("TBLSUBELER")), QString());
}

TEST_F(SqlDialectTest, CaseAndComparisonByDatabase)
{
    // On SQL Server, upper case follows Turkish rules: i becomes İ and ı becomes I. The usual
    // rules would turn both into I.
    EXPECT_EQ(UpperCaseForDB(QStringLiteral("istanbul ığüşöç")), QStringLiteral("İSTANBUL IĞÜŞÖÇ"));
    EXPECT_EQ(CompareDBText(QStringLiteral(" abc "), QStringLiteral("ABC")), 0);
    EXPECT_LT(CompareDBText(QStringLiteral("abc"), QStringLiteral("abd")), 0);
    // The letters ş and s stay distinct, and ş sorts after s.
    EXPECT_GT(CompareDBText(QStringLiteral("ş"), QStringLiteral("s")), 0);

    session.DataBaseType = TDataBaseType::dtOracle;
    // On Oracle the text keeps its case, and comparison is case-sensitive to match.
    EXPECT_EQ(UpperCaseForDB(QStringLiteral("istanbul")), QStringLiteral("istanbul"));
    EXPECT_NE(CompareDBText(QStringLiteral("abc"), QStringLiteral("ABC")), 0);
    // Outer white space is still ignored on Oracle, and that includes tabs, not just blanks.
    EXPECT_EQ(CompareDBText(QStringLiteral("abc"), QStringLiteral("abc\t")), 0);
}

TEST_F(SqlDialectTest, SqlServerVersionIndex)
{
    QStringList asked;
    int answer = 0;
    // Both locals are captured by reference: the loop below changes the answer between calls, and
    // the lines of the latest query stay available for the checks after it.
    session.QueryFirstInt = [&](const QStringList& lines) {
        asked = lines;
        return answer;
    };
    // Answers 8 to 16 map to the index 7 below them, so 8 gives 1 and 16 gives 9. Anything outside
    // that range gives 0, shown by 0 and 17.
    const std::pair<int, int> map[] = {{8, 1}, {9, 2}, {10, 3}, {11, 4}, {12, 5},
                                       {13, 6}, {14, 7}, {15, 8}, {16, 9}, {0, 0}, {17, 0}};
    for (const auto& [major, index] : map) {
        answer = major;
        EXPECT_EQ(GetSQLServerVersionIndex(), index) << major;
    }
    // One opening line, nine WHEN lines and the closing ELSE make eleven.
    ASSERT_EQ(asked.size(), 11);
    EXPECT_EQ(asked.first(), QStringLiteral("SELECT CASE "));
    EXPECT_EQ(asked.at(1),
              QStringLiteral("WHEN  CAST(SERVERPROPERTY('productversion') AS varchar(255)) Like '8%' THEN 8 "));
    // This pattern includes the minor number because SQL Server 2008 R2 reports 10.50 under the
    // same major number.
    EXPECT_EQ(asked.at(3),
              QStringLiteral("WHEN  CAST(SERVERPROPERTY('productversion') AS varchar(255)) Like '10.0%' THEN 10"));
    // The number after THEN is not always the product's own major number: a version starting with
    // 15 answers 16, which the map above turns into index 9.
    EXPECT_EQ(asked.at(9),
              QStringLiteral("WHEN  CAST(SERVERPROPERTY('productversion') AS varchar(255)) Like '15%' THEN 16"));
    EXPECT_EQ(asked.last(), QStringLiteral("ELSE 0 END AS MajorVersion "));

    // A failing query reaches the caller as an exception and is not reported as index 0, which
    // means an unlisted version.
    session.QueryFirstInt = [](const QStringList&) -> int { throw Exception(QStringLiteral("server gone")); };
    EXPECT_THROW(GetSQLServerVersionIndex(), Exception);

    // Other databases never ask the server.
    session.DataBaseType = TDataBaseType::dtOracle;
    // The query callback still throws at this point, so getting 0 proves that it was not called.
    EXPECT_EQ(GetSQLServerVersionIndex(), 0);
}

TEST_F(SqlDialectTest, CustomProgramParameters)
{
    // The value is stored, but the session does not yet report a parameter object, so both lookups
    // act as if it did not exist.
    session.PrgParams[{QStringLiteral("RAPOR"), QStringLiteral("WEBQUILLETURL")}] = QStringLiteral("http://r");
    EXPECT_FALSE(HasCustomPrgParam(QStringLiteral("RAPOR"), QStringLiteral("WEBQUILLETURL")));
    EXPECT_EQ(GetPrgParamText(QStringLiteral("RAPOR"), QStringLiteral("WEBQUILLETURL")), QString());

    session.HasPrgParamObject = true;
    EXPECT_TRUE(HasCustomPrgParam(QStringLiteral("RAPOR"), QStringLiteral("WEBQUILLETURL")));
    EXPECT_FALSE(HasCustomPrgParam(QStringLiteral("RAPOR"), QStringLiteral("X")));
    EXPECT_EQ(GetPrgParamText(QStringLiteral("RAPOR"), QStringLiteral("WEBQUILLETURL")), QStringLiteral("http://r"));
    // A missing key gives empty text and raises nothing.
    EXPECT_EQ(GetPrgParamText(QStringLiteral("RAPOR"), QStringLiteral("X")), QString());
}

TEST_F(SqlDialectTest, ProgramParameterFilter)
{
    session.DataBaseName = QStringLiteral("FIRMA01");
    // An empty group or key adds no condition, so the filter is not narrowed to rows with empty
    // values.
    EXPECT_EQ(BuildPrgParamWhere(QString(), QString()),
              QStringLiteral(" WHERE PAKETNO = 0 AND SIRKET_KODU = 'FIRMA01'"));

    // Each NAME=VALUE entry becomes a condition that accepts either -1 or the session's value:
    // SUBE_KODU=3 matches rows holding -1 or 3. An entry without a name or without "=" is skipped.
    session.DefaultDBValues = {QStringLiteral("SUBE_KODU=3"), QStringLiteral("ISLETME_KODU=1"),
                               QStringLiteral("=5"), QStringLiteral("NOVALUE")};
    EXPECT_EQ(BuildPrgParamWhere(QStringLiteral("GENEL"), QStringLiteral("O'X")),
              QStringLiteral(" WHERE PAKETNO = 0 AND SIRKET_KODU = 'FIRMA01'"
                             " AND (SUBE_KODU IN (-1,3) ) AND (ISLETME_KODU IN (-1,1) )"
                             " AND GRUPKOD = 'GENEL' AND ANAHTAR = 'O''X'"));

    // On Oracle the company code comes from the user name. DataBaseName still holds FIRMA01 and
    // must not show up.
    session.DataBaseType = TDataBaseType::dtOracle;
    session.DB_UserName = QStringLiteral("ORAFIRMA");
    session.DefaultDBValues.clear();
    EXPECT_EQ(BuildPrgParamWhere(QString(), QStringLiteral("K")),
              QStringLiteral(" WHERE PAKETNO = 0 AND SIRKET_KODU = 'ORAFIRMA' AND ANAHTAR = 'K'"));

    // Other product lines read the family-wide rows and ignore the defaults.
    session.KovaraPrg = TKovaraProgram::kpJelvora;
    // The database is still Oracle, so the user name would appear here as well if this branch did
    // not use its fixed company code.
    session.DefaultDBValues = {QStringLiteral("SUBE_KODU=3")};
    EXPECT_EQ(BuildPrgParamWhere(QStringLiteral("G"), QString()),
              QStringLiteral(" WHERE PAKETNO = 2 AND SIRKET_KODU = 'KOVARA' AND GRUPKOD = 'G'"));
}

// Types known by name only build work rows and run locks as on SQL Server.
TEST(DatabaseDialect, OtherTypesWriteWorkRowsAndRunLocksAsSqlServer)
{
    const TDatabaseDialect& sqlServer = DialectOf(TDataBaseType::dtMsSQL);
    for (const TDataBaseType type : {TDataBaseType::dtAS400, TDataBaseType::dtReserved}) {
        const TDatabaseDialect& other = DialectOf(type);
        // The dialect keeps reporting its own type even though it behaves like the SQL Server one.
        EXPECT_EQ(other.Type(), type);
        EXPECT_EQ(other.ConstantSelectSource(), QString());
        EXPECT_FALSE(other.InsertsNameTheirColumns());
        EXPECT_FALSE(other.KeysWorkTablesByConstraint());
        // The text is compared with the SQL Server dialect's own output, so a change to the lock
        // statement there needs no change here.
        EXPECT_EQ(other.AppLockAcquireSQL(QStringLiteral("R"), 5), sqlServer.AppLockAcquireSQL(QStringLiteral("R"), 5));
        EXPECT_EQ(other.AppLockReleaseSQL(QStringLiteral("R")), sqlServer.AppLockReleaseSQL(QStringLiteral("R")));
        EXPECT_TRUE(other.AppLockAnswersInRows());
    }
    // Oracle traditionally needs a FROM clause even when selecting constants, and DUAL is its
    // one-row table for that.
    EXPECT_EQ(DialectOf(TDataBaseType::dtOracle).ConstantSelectSource(), QStringLiteral(" FROM DUAL"));
}
