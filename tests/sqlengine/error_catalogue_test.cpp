// The engine's error catalogue. That every number the engine raises is in
// it is the raise's own check: RaiseCatalogued takes a TErrorNumber, whose
// constructor runs at compile time and does not compile for a number the
// catalogue lacks. These tests read the catalogue's entries themselves.
#include "platform/dbclient.h"
#include "platform/sqlengine/common/error_catalogue.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::standin;

namespace {

// The highest placeholder of a template, or -1 when its placeholders do not
// run from %1 without a gap.
int PlaceholderCount(const QString& templ)
{
    QSet<int> seen;
    static const QRegularExpression placeholder(QStringLiteral("%(\\d)"));
    for (const QRegularExpressionMatch& m : placeholder.globalMatch(templ))
        seen.insert(m.captured(1).toInt());
    for (int i = 1; i <= seen.size(); ++i)
        if (!seen.contains(i))
            return -1;
    return static_cast<int>(seen.size());
}

// Up to nine arguments, each its own word, all in the text and no
// placeholder left.
void ExpectTakesItsArguments(const QString& templ)
{
    const int count = PlaceholderCount(templ);
    ASSERT_GE(count, 0) << "placeholders with a gap: " << templ.toStdString();
    ASSERT_LE(count, 9) << templ.toStdString();
    QStringList words;
    for (int i = 1; i <= 9; ++i)
        words << QStringLiteral("<a%1>").arg(i);
    const QString text = FillErrorTemplate(templ, {words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7], words[8]});
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(text.contains(words[i])) << text.toStdString();
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("%\\d")))) << text.toStdString();
}

TEST(ErrorCatalogue, EachEntryIsWholeAndItsTemplateTakesItsArguments)
{
    QSet<int> numbers;
    for (const TCataloguedError& e : kErrorCatalogue) {
        SCOPED_TRACE(e.Number);
        EXPECT_FALSE(numbers.contains(e.Number)) << "listed twice";
        numbers.insert(e.Number);
        EXPECT_EQ(QString::fromLatin1(e.State).size(), 5) << e.State;
        EXPECT_GE(e.Severity, 11);
        EXPECT_LE(e.Severity, 24);
        const QString templ = QString::fromUtf8(e.Template);
        ASSERT_FALSE(templ.isEmpty());
        ExpectTakesItsArguments(templ);
    }
}

TEST(ErrorCatalogue, EachSecondWordingTakesItsArguments)
{
    for (const TCataloguedWording& w : kErrorWordings) {
        SCOPED_TRACE(w.Number);
        ExpectTakesItsArguments(QString::fromUtf8(w.Template));
    }
}

TEST(ErrorCatalogue, ARaiseTakesStateSeverityScopeAndWordsFromTheCatalogue)
{
    struct TCase {
        EDBClientError Error;
        int Number;
        const char* State;
        int Severity;
        TErrorScope Scope;
        const char* Text;
    };
    const TCase cases[] = {
        {CataloguedError(208, {QStringLiteral("dbo.t")}), 208, "42S02", 16, TErrorScope::Batch, "Invalid object name 'dbo.t'."},
        {CataloguedError(102, {QStringLiteral(")")}), 102, "42000", 15, TErrorScope::Batch, "Incorrect syntax near ')'."},
        {CataloguedError(8134), 8134, "22012", 16, TErrorScope::Statement, "Divide by zero error encountered."},
        {CataloguedError(245, {QStringLiteral("varchar"), QStringLiteral("x"), QStringLiteral("int")}), 245, "22018", 16,
         TErrorScope::BatchAndTransaction, "Conversion failed when converting the varchar value 'x' to data type int."},
        // Numbers and a placeholder inside an argument, which stays as written.
        {CataloguedError(8155, {3, QStringLiteral("%2")}), 8155, "42000", 16, TErrorScope::Statement,
         "No column name was specified for column 3 of '%2'."},
        {CataloguedError(2627, {QStringLiteral("PRIMARY KEY"), QStringLiteral("PK_t"), QStringLiteral("t"), QString()}), 2627,
         "23000", 14, TErrorScope::Statement, "Violation of PRIMARY KEY constraint 'PK_t'. Cannot insert duplicate key in object 'dbo.t'."},
        // A second wording keeps its number's state, severity and scope.
        {CataloguedError(TErrorWording::ConflictNamedOnly, {QStringLiteral("INSERT"), QStringLiteral("CHECK"), QStringLiteral("CK_t")}),
         547, "23000", 16, TErrorScope::Statement, "The INSERT statement conflicted with the CHECK constraint \"CK_t\"."},
        // The batch goes on after a procedure or EXEC() left the count changed.
        {CataloguedError(266, {1, 0}), 266, "25000", 16, TErrorScope::Statement,
         "Transaction count after EXECUTE indicates a mismatching number of BEGIN and COMMIT statements. Previous count = 1, current "
         "count = 0."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Number);
        ASSERT_EQ(c.Error.Errors().size(), 1);
        const TDBError& r = c.Error.Errors().front();
        EXPECT_EQ(r.NativeError, c.Number);
        EXPECT_EQ(r.SQLState, QLatin1String(c.State));
        EXPECT_EQ(r.Severity, c.Severity);
        EXPECT_EQ(r.Description, QString::fromUtf8(c.Text));
        EXPECT_EQ(ScopeOfError(c.Number), c.Scope);
        EXPECT_EQ(SeverityOfError(c.Number), c.Severity);
    }
    // The state is the server's where it is not 1, in a second wording too.
    EXPECT_EQ(CataloguedError(547, {"INSERT", "CHECK", "CK_t", "db", "t", ""}).Errors().front().State, 0);
    EXPECT_EQ(CataloguedError(TErrorWording::ConflictUnnamed, {"DELETE", "REFERENCE"}).Errors().front().State, 0);
    EXPECT_EQ(CataloguedError(2812, {"p"}).Errors().front().State, 62);
    EXPECT_EQ(CataloguedError(8134).Errors().front().State, 1);
    // A number outside the catalogue (a user's RAISERROR or THROW number)
    // reaches as far as a statement's error, at severity 16.
    EXPECT_EQ(ScopeOfError(50001), TErrorScope::Statement);
    EXPECT_EQ(SeverityOfError(50001), 16);
}

} // namespace
