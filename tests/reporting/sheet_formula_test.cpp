// Formulas of the report book: what they compute, what they refuse, and
// that a result follows the cells it reads.
#include "reporting/reportbook/number_format.h"
#include "reporting/reportbook/sheet_formula.h"

#include "platform/format_settings.h"

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::reportbook;

namespace {

// Sheet "Data": A1..A4 = 1, 2, 3, "x"; B1 = TRUE; B2 empty; C1 = "Kovara".
// Sheet "Other Sheet": A1 = 10.
struct TBook {
    // Book has to stand first: members are built in this order, and the two references are taken
    // from sheets it creates. Data must stay valid when the second sheet is added.
    TWorkbook Book;
    TSheet& Data = Book.AddSheet(QStringLiteral("Data"));
    TSheet& Other = Book.AddSheet(QStringLiteral("Other Sheet"));
    TBook()
    {
        // The row comes first and both numbers count from 0, so (3, 0) is A4 and (0, 2) is C1.
        Data.SetNumber(0, 0, 1);
        Data.SetNumber(1, 0, 2);
        Data.SetNumber(2, 0, 3);
        Data.SetText(3, 0, QStringLiteral("x"));
        Data.SetBoolean(0, 1, true);
        Data.SetText(0, 2, QStringLiteral("Kovara"));
        Other.SetNumber(0, 0, 10);
    }
    TCellValue Eval(const QString& f)
    {
        // The formula goes to J10, outside the cells the cases read, so it cannot reach itself.
        Data.SetFormula(9, 9, f);
        return Data.Value(9, 9);
    }
};

// A Boolean keeps its value in Number, and errors fall to the last case, which shows their text,
// such as #DIV/0!. Fifteen digits keep a result like 2.68 free of its binary remainder.
QString Shown(const TCellValue& v)
{
    switch (v.Kind) {
    case TCellValue::TKind::Number: return QString::number(v.Number, 'g', 15);
    case TCellValue::TKind::Boolean: return v.Number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TCellValue::TKind::Empty: return QStringLiteral("<empty>");
    default: return v.Text;
    }
}

} // namespace

TEST(SheetFormula, ComputesWhatReportsUse)
{
    struct Case {
        const char* Formula;
        const char* Expected;
    };
    // COUNT(A1:C4) finds the numbers 1, 2 and 3, while COUNTA also counts "x", TRUE and "Kovara"
    // and makes 6. ROUND goes away from zero at a half, so -1.5 gives -2. IF without its third
    // argument gives FALSE, RIGHT without a count takes one letter, and a semicolon separates
    // arguments as well as a comma.
    const Case cases[] = {
        {"=1+2*3", "7"},
        {"=(1+2)*3", "9"},
        {"=2^3^2", "64"}, // left to right
        {"=-A1+A2", "1"},
        {"=50%", "0.5"},
        {"=7/0", "#DIV/0!"},
        {"=A4+1", "#VALUE!"},
        {"=B2+1", "1"}, // an empty cell counts as 0
        {"=A1&\"-\"&C1", "1-Kovara"},
        {"=\"say \"\"hi\"\"\"", "say \"hi\""},
        {"=A2>A1", "TRUE"},
        {"=C1=\"KOVARA\"", "TRUE"}, // texts compare without letter case
        {"=A1<>1", "FALSE"},
        {"=\"a\"<1", "FALSE"}, // numbers sort before texts
        {"=SUM(A1:A4)", "6"},
        {"=SUM(A1:A3,10,B1)", "16"}, // a Boolean in a cell is left out
        {"=SUM(A1:A3;'Other Sheet'!A1)", "16"},
        {"=AVERAGE(A1:A3)", "2"},
        {"=AVERAGE(B2:B3)", "#DIV/0!"},
        {"=MIN(A1:A3)+MAX(A1:A3)", "4"},
        {"=COUNT(A1:C4)", "3"},
        {"=COUNTA(A1:C4)", "6"},
        {"=IF(A1>0,\"pos\",\"neg\")", "pos"},
        {"=IF(A1>5,\"big\")", "FALSE"},
        {"=AND(A1>0,B1)", "TRUE"},
        {"=OR(A1>5,A2>5)", "FALSE"},
        {"=NOT(B1)", "FALSE"},
        {"=ROUND(2.675,2)", "2.68"},
        {"=ROUND(-1.5,0)", "-2"},
        {"=ABS(-3)", "3"},
        {"=CONCATENATE(C1,\" \",A3)", "Kovara 3"},
        {"=LEFT(C1,3)&RIGHT(C1)", "Kova"},
        {"=LEN(C1)", "6"},
        {"=data!a2*2", "4"}, // sheet names and references without regard to case
        {"=Missing!A1", "#REF!"},
        {"=$A$3", "3"},
    };
    // The decimal sign is fixed so that results do not depend on the machine. The loop uses EXPECT
    // and not ASSERT, so a failed case does not skip the reset after it.
    TFormatSettings settings = FormatSettings();
    settings.DecimalSeparator = u'.';
    SetFormatSettings(settings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Formula);
        TBook b;
        EXPECT_EQ(Shown(b.Eval(QString::fromUtf8(c.Formula))), QString::fromUtf8(c.Expected));
    }
    ResetFormatSettings();
}

TEST(SheetFormula, TextsThatDoNotParseRaiseInvalidFormulas)
{
    // These fail while parsing, before a cell is read. Argument counts are checked there too:
    // IF(1) has too few and NOT(1,2) too many. A missing sheet is different: it parses and gives
    // #REF! as a value.
    for (const char* f : {"=", "=1+", "=SUM(A1", "=FOO(1)", "=A1:", "=\"open", "=1 2", "=IF(1)", "=NOT(1,2)",
                          "=A0", "=ZZZZ1", "=1A", "='Other Sheet'A1", "=#"}) {
        SCOPED_TRACE(f);
        try {
            TFormula::Parse(QString::fromUtf8(f));
            ADD_FAILURE() << "parsed";
        } catch (const EInvalidFormula& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid Formulas"));
        }
    }
}

TEST(SheetFormula, ResultsFollowTheCellsTheyRead)
{
    TBook b;
    b.Data.SetFormula(0, 5, QStringLiteral("=SUM(A1:A3)"));
    b.Data.SetFormula(1, 5, QStringLiteral("=F1*2+'Other Sheet'!A1"));
    // F1 is 1 + 2 + 3 = 6, so F2 is 6*2 + 10 = 22. With A3 = 30 the sum is 33 and F2 is 76; with
    // -66 on the other sheet it is 0. Neither formula is set again in between, so a change of A3
    // must pass through F1 to F2.
    EXPECT_EQ(b.Data.Value(1, 5).Number, 22);
    b.Data.SetNumber(2, 0, 30);   // a cell of the range
    EXPECT_EQ(b.Data.Value(1, 5).Number, 76);
    b.Other.SetNumber(0, 0, -66); // a cell on another sheet
    EXPECT_EQ(b.Data.Value(1, 5).Number, 0);
    // A formula that reaches itself gives an error instead of looping.
    b.Data.SetFormula(0, 6, QStringLiteral("=G2+1"));
    b.Data.SetFormula(1, 6, QStringLiteral("=G1+1"));
    EXPECT_EQ(b.Data.Value(0, 6).Text, QStringLiteral("#REF!"));
}

TEST(NumberFormat, ShowsNumbersAsTheirCodesSay)
{
    struct Case {
        double Value;
        const char* Code;
        const char* Shown;
    };
    // Up to three sections stand for positive, negative and zero; the negative section shows the
    // number without a minus of its own, so -1234.5 gives (1,234.50). A percent sign multiplies by
    // 100, a comma at the end divides by 1000, so 1500000 gives 1,500, and under a date code 45658
    // is read as a day number.
    const Case cases[] = {
        {1234567.891, "#,###,0.00", "1,234,567.89"},
        {0.5, "#,###,0", "1"},
        {-1234.5, "#,##0.00", "-1,234.50"},
        {-1234.5, "#,##0.00;(#,##0.00)", "(1,234.50)"},
        {0, "0.00;-0.00;\"zero\"", "zero"},
        {0.256, "0.0%", "25.6%"},
        {12.5, "", "12.5"},
        {3.0, "0.##", "3"},
        {1500000, "#,##0,", "1,500"},
        {45658, "dd.mm.yyyy", "01.01.2025"},
    };
    TFormatSettings settings = FormatSettings();
    settings.DecimalSeparator = u'.';
    settings.ThousandSeparator = u',';
    SetFormatSettings(settings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Code);
        EXPECT_EQ(FormatNumber(c.Value, QString::fromUtf8(c.Code)), QString::fromUtf8(c.Shown));
    }
    ResetFormatSettings();
}
