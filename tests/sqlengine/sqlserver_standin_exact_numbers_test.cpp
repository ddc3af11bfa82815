// Exact decimals to 38 digits: the 128-bit arithmetic underneath, a file
// made while decimals were doubles, and what the client reads and binds.
#include "embedded_db_fixture.h"

#include "platform/sqlengine/embedded_database.h"
#include "platform/exact_numbers.h"

#include <sqlite3.h>

#include <cstring>

using namespace kvx;
using namespace kvx::standin;

namespace {

TUnits Units(const char* text, int scale)
{
    TUnits u = 0;
    EXPECT_EQ(ParseUnits(QString::fromLatin1(text), scale, u), TParseResult::Ok) << text;
    return u;
}

} // namespace

TEST(ExactNumbers, ProductsAndQuotientsAreExactToThirtyEightDigits)
{
    // a (scale sa) op b (scale sb) at the result's scale; "" for a result past 128 bits.
    struct Case {
        char Op;
        const char* A;
        int Sa;
        const char* B;
        int Sb;
        int Scale;
        const char* Result;
    };
    const Case cases[] = {
        // Products round half away from zero, through 256 bits when they need them.
        {'*', "123456789.12345678901234567890", 20, "123456789.12345678901234567890", 20, 6, "15241578780673678.518671"},
        {'*', "0.99999999999999999999999999999999999999", 38, "0.99999999999999999999999999999999999999", 38, 38,
         "0.99999999999999999999999999999999999998"},
        {'*', "-0.5", 1, "1", 0, 0, "-1"},
        {'*', "0.25", 2, "1", 0, 1, "0.3"},
        {'*', "99999999999999999999", 0, "99999999999999999999", 0, 0, ""},
        // Quotients are cut toward zero.
        {'/', "2", 0, "3", 0, 6, "0.666666"},
        {'/', "-2", 0, "3", 0, 6, "-0.666666"},
        {'/', "5", 0, "7", 0, 38, "0.71428571428571428571428571428571428571"},
        {'/', "99999999999999999999999999999999999999", 0, "3", 0, 0, "33333333333333333333333333333333333333"},
        {'/', "1", 0, "0.00000000000000000000000000000000000003", 38, 6, ""},
        {'/', "1", 0, "30000000000000000000000000000000000000", 0, 6, "0.000000"},
        // Sums are exact before they are rounded, through 256 bits when the scales need them.
        {'+', "10000000000000000000000000000000000000", 0, "-0.5", 38, 0, "10000000000000000000000000000000000000"},
        {'+', "-0.5", 1, "0.44", 2, 1, "-0.1"},
        // Remainders take the dividend's sign, at the larger scale through 256 bits.
        {'%', "-1784396972915548.0244077", 7, "-5.8339033310557894627198235805", 28, 28, "-2.3402768840317666332300813400"},
        {'%', "7.5", 1, "-2", 0, 1, "1.5"},
        // Rescaling.
        {'r', "12345678901234567890.125", 3, "", 0, 2, "12345678901234567890.13"},
        {'r', "-12345678901234567890.125", 3, "", 0, 2, "-12345678901234567890.13"},
        {'r', "1.5", 1, "", 0, 38, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.Op) + " " + c.A + " " + c.B);
        const TUnits a = Units(c.A, c.Sa);
        TUnits r = 0;
        bool fits = false;
        if (c.Op == '+')
            fits = AddUnits(a, c.Sa, Units(c.B, c.Sb), c.Sb, c.Scale, r);
        else if (c.Op == '*')
            fits = MultiplyUnits(a, c.Sa, Units(c.B, c.Sb), c.Sb, c.Scale, r);
        else if (c.Op == '/')
            fits = DivideUnits(a, c.Sa, Units(c.B, c.Sb), c.Sb, c.Scale, r);
        else if (c.Op == '%')
            fits = RemainderUnits(a, c.Sa, Units(c.B, c.Sb), c.Sb, c.Scale, r);
        else
            fits = Rescale(a, c.Sa, c.Scale, TRounding::HalfAwayFromZero, r) && FitsDigits(r, kMaxDecimalDigits);
        EXPECT_EQ(fits, *c.Result != '\0');
        if (fits) {
            EXPECT_EQ(UnitsText(r, c.Scale).toStdString(), c.Result);
        }
    }
}

TEST(ExactNumbers, TextsAndDoublesConvertExactly)
{
    struct Case {
        const char* Text;
        int Scale;
        TParseResult Result;
        const char* Units;   // as UnitsText writes them back
    };
    const Case texts[] = {
        {"  -0.125 ", 2, TParseResult::Ok, "-0.13"},
        {"+.5", 0, TParseResult::Ok, "1"},
        {"0.000000000000000000000000000000000000005", 38, TParseResult::Ok, "0.00000000000000000000000000000000000001"},
        {"99999999999999999999999999999999999999", 0, TParseResult::Ok, "99999999999999999999999999999999999999"},
        {"99999999999999999999999999999999999999.5", 0, TParseResult::Overflow, ""},
        {"100000000000000000000000000000000000000", 0, TParseResult::Overflow, ""},
        {"1e5", 2, TParseResult::Syntax, ""},
        {"", 2, TParseResult::Syntax, ""},
        {"-", 2, TParseResult::Syntax, ""},
    };
    for (const Case& c : texts) {
        SCOPED_TRACE(c.Text);
        TUnits u = 0;
        ASSERT_EQ(ParseUnits(QString::fromLatin1(c.Text), c.Scale, u), c.Result);
        if (c.Result == TParseResult::Ok) {
            EXPECT_EQ(UnitsText(u, c.Scale).toStdString(), c.Units);
        }
    }
    // A double's own binary value, rounded half away from zero at the scale.
    TUnits u = 0;
    ASSERT_TRUE(DoubleToUnits(0.1, 30, u));
    EXPECT_EQ(UnitsText(u, 30).toStdString(), "0.100000000000000005551115123126");
    ASSERT_TRUE(DoubleToUnits(2.675, 2, u));
    EXPECT_EQ(UnitsText(u, 2).toStdString(), "2.67");
    ASSERT_TRUE(DoubleToUnits(-0.5, 0, u));
    EXPECT_EQ(UnitsText(u, 0).toStdString(), "-1");
    EXPECT_FALSE(DoubleToUnits(1e39, 0, u));
    // And back: the double nearest to the decimal.
    EXPECT_EQ(UnitsToDouble(Units("1234567890123456789.0123456789", 10), 10), 1234567890123456789.0123456789);
    EXPECT_EQ(UnitsToDouble(Units("0.1", 1), 1), 0.1);
}

TEST(ExactNumbers, OrderedBytesCompareAsTheNumbersDo)
{
    const char* const ascending[] = {"-99999999999999999999999999999999999999", "-18446744073709551616", "-1", "0",
                                     "1", "9223372036854775808", "99999999999999999999999999999999999999"};
    QByteArray before;
    for (const char* text : ascending) {
        SCOPED_TRACE(text);
        const TUnits u = Units(text, 0);
        QByteArray bytes(kOrderedBytes, '\0');
        EncodeOrdered(u, reinterpret_cast<unsigned char*>(bytes.data()));
        EXPECT_TRUE(DecodeOrdered(reinterpret_cast<const unsigned char*>(bytes.constData())) == u);
        if (!before.isEmpty()) {
            EXPECT_LT(std::memcmp(before.constData(), bytes.constData(), kOrderedBytes), 0);
        }
        before = bytes;
    }
}

class StandinExactDecimals : public EmbeddedDbTest {};

// A file written while decimals were doubles, in the very form that version
// wrote it: REAL values (a whole value as an integer), CHECK and DEFAULT
// texts that compute in doubles, a unique key, and a view compiled then.
TEST_F(StandinExactDecimals, OlderFilesAnswerAsBeforeOnceConverted)
{
    Conn.Close();
    const QByteArray file = (DataDir() + QStringLiteral("/TESTCO.sqlite")).toUtf8();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.constData(), &db), SQLITE_OK);
    // The view names the engine's functions; here they need only exist.
    const auto none = [](sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); };
    sqlite3_create_function(db, "KVX_ARITH", 6, SQLITE_UTF8, nullptr, none, nullptr, nullptr);
    const char* script =
        "CREATE TABLE \"OLDAMT\" (\"ID\" INT NOT NULL, \"A\" DECIMAL(15,2) NOT NULL CONSTRAINT \"CK__OLDAMT__A__1\" CHECK "
        "((\"A\" > (-1000.5))), \"M\" MONEY DEFAULT (KVX_CONV(12.5, 274502, 340232, 0, 0)), \"K\" DECIMAL(10,3), \"W\" "
        "DECIMAL(30,4) DEFAULT (5), CONSTRAINT \"CK_OLDAMT\" CHECK (((KVX_ARITH(16, \"A\", 2, 323718, 262148, 368774) < "
        "5000000000000) AND (\"K\" <> 0.125))), CONSTRAINT \"PK_OLDAMT\" PRIMARY KEY (\"ID\"));"
        "CREATE UNIQUE INDEX \"OLDAMT.UQ_OLDAMT_K\" ON \"OLDAMT\" (IFNULL(\"K\", X'FFFE00'));"
        "CREATE VIEW \"OLDVIEW\" (\"ID\",\"A1\",\"AK\",\"M\") AS SELECT \"t1\".\"ID\" AS c1, KVX_ARITH(14, \"t1\".\"A\", 0.01, "
        "323718, 270470, 327814) AS c2, KVX_ARITH(16, \"t1\".\"A\", \"t1\".\"K\", 323718, 303302, 368966) AS c3, \"t1\".\"M\" AS c4 "
        "FROM \"main\".\"OLDAMT\" AS \"t1\" WHERE (\"t1\".\"A\" > 0.5);"
        "PRAGMA ignore_check_constraints = ON;"
        "INSERT INTO OLDAMT VALUES (1, 3, 12.5, 1, 12345678901.2345), (2, 1234567890123.45, 99999999999.9999, 100, -0.5), "
        "(3, -0.05, -1.25, 2.5, 5);"
        "CREATE TABLE IF NOT EXISTS KVX_META (OBJECT TEXT NOT NULL COLLATE NOCASE, KIND TEXT NOT NULL, NAME TEXT COLLATE NOCASE, "
        "VALUE TEXT);"
        "INSERT INTO KVX_META VALUES ('OLDAMT', 'KEY', 'PK_OLDAMT', 'PK|ID|(primary)'), "
        "('OLDAMT', 'KEY', 'UQ_OLDAMT_K', 'UQ|K|OLDAMT.UQ_OLDAMT_K'), ('OLDVIEW', 'VIEW', 'OLDVIEW', "
        "'CREATE VIEW OLDVIEW AS SELECT ID, A + 0.01 AS A1, A * K AS AK, M FROM OLDAMT WHERE A > 0.5');"
        "PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(db, script, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    Conn.Open();
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID, CAST(A AS varchar(30)), CONVERT(varchar(30), M, 2), CAST(K AS varchar(20)), "
                                  "CAST(W AS varchar(40)) FROM OLDAMT ORDER BY ID")),
              QStringList({"1|3.00|12.5000|1.000|12345678901.2345", "2|1234567890123.45|99999999999.9999|100.000|-0.5000",
                           "3|-0.05|-1.2500|2.500|5.0000"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID, CAST(A1 AS varchar(30)), CAST(AK AS varchar(40)), CONVERT(varchar(30), M, 2) "
                                  "FROM OLDVIEW ORDER BY ID")),
              QStringList({"1|3.01|3.00000|12.5000", "2|1234567890123.46|123456789012345.00000|99999999999.9999"}));
    // The defaults give the values they gave; the checks and the key hold as before.
    Conn.Execute(QStringLiteral("INSERT INTO OLDAMT (ID, A, K) VALUES (4, 2499999999999.99, 3)"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT CONVERT(varchar(30), M, 2), CAST(W AS varchar(40)) FROM OLDAMT WHERE ID = 4")),
              QStringList({"12.5000|5.0000"}));
    EXPECT_EQ(ErrorOf(QStringLiteral("INSERT INTO OLDAMT (ID, A, K) VALUES (5, -1000.5, 4)")).NativeError, 547);
    EXPECT_EQ(ErrorOf(QStringLiteral("INSERT INTO OLDAMT (ID, A, K) VALUES (5, 2500000000000, 4)")).NativeError, 547);
    EXPECT_EQ(ErrorOf(QStringLiteral("INSERT INTO OLDAMT (ID, A, K) VALUES (5, 1, 0.125)")).NativeError, 547);
    EXPECT_EQ(ErrorOf(QStringLiteral("INSERT INTO OLDAMT (ID, A, K) VALUES (5, 1, 100.000)")).NativeError, 2627);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM OLDAMT WHERE K = 2.5 AND A < 0 AND W = 5")).toInt(), 1);
    // Converted once: a second connection finds the file as the first left it.
    TDBConnection second(EmbeddedConnectionString(DataDir(), QStringLiteral("TESTCO")));
    second.Open();
    EXPECT_EQ(second.OpenRecordset(QStringLiteral("SELECT CAST(SUM(A) AS varchar(40)) FROM OLDAMT"))->Value(0).toString(),
              QStringLiteral("3734567890126.39"));
}

// The client reads every digit of a wide decimal and binds decimal
// parameters as the decimals they write; the bulk road converts as exactly.
TEST_F(StandinExactDecimals, ClientReadsAndBindsEveryDigit)
{
    Conn.Execute(QStringLiteral("CREATE TABLE CLAMT (ID int NOT NULL, D decimal(38,10) NULL, S decimal(9,2) NULL, M money NULL)"));
    TDBParameters p;
    p.AddParameter(QStringLiteral("I"), ftInteger, 1);
    p.AddParameter(QStringLiteral("D"), ftFMTBcd, QStringLiteral("-1234567890123456789012345678.0123456789"));
    p.AddParameter(QStringLiteral("S"), ftBCD, 0.1 + 0.2);   // 0.30000000000000004: its digits, at the column's scale
    p.AddParameter(QStringLiteral("M"), ftCurrency, 123456789012.3456);
    Conn.Execute(QStringLiteral("INSERT INTO CLAMT VALUES (:I, :D, :S, :M)"), p);
    p.SetValue(QStringLiteral("I"), 2);
    p.SetValue(QStringLiteral("D"), QStringLiteral("0.0000000001"));
    p.SetValue(QStringLiteral("S"), 2.675);
    p.SetValue(QStringLiteral("M"), QStringLiteral("-922337203685477.5808"));
    Conn.Execute(QStringLiteral("INSERT INTO CLAMT VALUES (:I, :D, :S, :M)"), p);
    const std::string_view loaded[][4] = {{"3", "99999999999999999999999999.9999999999", "-0.005", "$1,000.00005"}};
    size_t next = 0;
    EXPECT_EQ(EmbeddedLoadTextRows(Conn, QStringLiteral("CLAMT"), {}, 4,
                                   [&](std::vector<TLoadValue>& values) {
                                       if (next == std::size(loaded))
                                           return false;
                                       values.clear();
                                       for (const std::string_view v : loaded[next])
                                           values.push_back(TLoadValue::Text(v));
                                       ++next;
                                       return true;
                                   }),
              1);
    auto rs = Conn.OpenRecordset(QStringLiteral("SELECT D, S, M FROM CLAMT ORDER BY ID"));
    // decimal(38,10) and money as their exact text, decimal(9,2) as a double.
    EXPECT_EQ(rs->FieldDef(0).DataType, ftFMTBcd);
    const QStringList expected[] = {{"-1234567890123456789012345678.0123456789", "0.3", "123456789012.3456"},
                                    {"0.0000000001", "2.68", "-922337203685477.5808"},
                                    {"99999999999999999999999999.9999999999", "-0.01", "1000.0001"}};
    for (const QStringList& row : expected) {
        ASSERT_FALSE(rs->Eof());
        EXPECT_EQ(PlainFieldText(rs->Value(0), rs->FieldDef(0).DataType), row[0]);
        EXPECT_EQ(rs->Value(1).typeId(), QMetaType::Double);
        EXPECT_EQ(PlainFieldText(rs->Value(1), rs->FieldDef(1).DataType), row[1]);
        EXPECT_EQ(rs->Value(2).typeId(), QMetaType::QString);
        EXPECT_EQ(PlainFieldText(rs->Value(2), rs->FieldDef(2).DataType), row[2]);
        rs->MoveNext();
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT M FROM CLAMT WHERE ID = 2")).toString(), QStringLiteral("-922337203685477.5808"));
}

// The bulk road reads a decimal column's text from its bytes: each text
// must land as its INSERT as a string literal lands, or fail as it fails
// (rounding, blanks around, a sign, a point at either end, overflow, blanks
// and digits outside ASCII, no digit at all). An empty text is the load's
// NULL, and is left out.
TEST_F(StandinExactDecimals, TheBulkRoadReadsDecimalTextsAsAnInsertOfTheText)
{
    Conn.Execute(QStringLiteral("CREATE TABLE LDAMT (S decimal(9,2) NULL, W decimal(38,10) NULL)"));
    const char* const texts[] = {"123.25", " 7 ", "-0.005", "1.005", "+3", ".5", "5.", "0000012.5", "\t12\r\n",
                                 "9999999.995", "1234567.8", "1,5", "1e5", " ", "-", ".", "- 1", "\xC2\xA0" "5",
                                 "\xD9\xA1\xD9\xA2", "99999999999999999999999999999.5"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Conn.Execute(QStringLiteral("DELETE FROM LDAMT"));
        const QString literal = u'\'' + QString::fromUtf8(text) + u'\'';
        QStringList inserted;
        int insertError = 0;
        try {
            Conn.Execute(QStringLiteral("INSERT INTO LDAMT VALUES (%1, %1)").arg(literal));
            inserted = Rows(QStringLiteral("SELECT S, W FROM LDAMT"));
        } catch (const EDBClientError& e) {
            insertError = e.Errors().value(0).NativeError;
        }
        Conn.Execute(QStringLiteral("DELETE FROM LDAMT"));
        int loadError = 0;
        bool given = false;
        try {
            EmbeddedLoadTextRows(Conn, QStringLiteral("LDAMT"), {}, 2, [&](std::vector<TLoadValue>& values) {
                if (given)
                    return false;
                given = true;
                values = {TLoadValue::Text(text), TLoadValue::Text(text)};
                return true;
            });
        } catch (const EDBClientError& e) {
            loadError = e.Errors().value(0).NativeError;
        }
        EXPECT_EQ(loadError, insertError);
        if (insertError == 0) {
            EXPECT_EQ(Rows(QStringLiteral("SELECT S, W FROM LDAMT")), inserted);
        }
    }
}
