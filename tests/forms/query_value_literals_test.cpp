// Typed filter values as SQL literals.
#include "forms/form_helpers_sql.h"

#include "core/sql_dialect.h"
#include "platform/format_settings.h"
#include "platform/rtl_exceptions.h"
#include "form_test_env.h"

namespace kvx::test {
namespace {

// Numbers and dates are read with the shared format settings, so the fixture sets fixed separators
// and a day-first date. They are set after the base set-up and reset before the base tear-down.
class QueryValueLiterals : public FormSession {
protected:
    void SetUp() override
    {
        FormSession::SetUp();
        TFormatSettings s = FormatSettings();
        s.ThousandSeparator = u'.';
        s.DecimalSeparator = u',';
        s.DateSeparator = u'.';
        s.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
        SetFormatSettings(s);
    }
    void TearDown() override
    {
        ResetFormatSettings();
        FormSession::TearDown();
    }
};

TEST_F(QueryValueLiterals, EachFieldTypeGivesItsLiteralAndOnlyNumbersPassAsNumbers)
{
    const QString day = SQLQuotedStr(DateToDBText(TDateTime::FromDate(QDate(2024, 3, 5))));
    struct TCase {
        int Type;
        const char* Text;
        QString Literal;
    };
    // Dates are accepted with or without quotes, and both 1.5 and 2,25 are read as numbers. Type 4
    // gives a quoted literal and takes 65535, while -1 and 70000 are refused below. In text, a
    // quote is doubled.
    const TCase cases[] = {
        {9, "'05.03.2024'", day},
        {11, "05.03.2024", day},
        {3, "42", "42"},
        {4, "65535", "'65535'"},
        {6, "1.5", FloatToDBText(1.5)},
        {6, "2,25", FloatToDBText(2.25)},
        {3, "", EmptyValueSQL(ftInteger, false)},
        {1, "O'Brien", "'O''Brien'"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(SqlLiteralForFieldType(c.Type, QString::fromUtf8(c.Text)), c.Literal);
    }
    // Text that is not entirely a valid value must throw rather than be cut to its readable start,
    // as "1 OR 1=1" would be to 1.
    for (const auto& [type, text] : std::initializer_list<std::pair<int, const char*>>{
             {3, "1 OR 1=1"}, {3, "1;DROP TABLE X"}, {4, "-1"}, {4, "70000"}, {6, "1.234,5"}, {6, "1e3)--"}, {9, "tomorrow"}}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(SqlLiteralForFieldType(type, QString::fromUtf8(text)), EConvertError);
    }
}

} // namespace
} // namespace kvx::test
