// The routine library's value, text and colour helpers, the log-key texts
// and its database helpers (blob transfer, lock rows) on the embedded
// company database.
#include "xquery_test_env.h"

#include "core/routine_helpers.h"
#include "database/routine_data_access.h"

#include <QBuffer>
#include <QRegularExpression>

using namespace kvx;
using namespace Qt::StringLiterals;

namespace {

TEST(RoutineHelpers, LogKeyTexts)
{
    EXPECT_EQ(JoinLogKeyData({QStringLiteral("A")}, 0), QStringLiteral("A"));
    // The second argument is the last index to join, not a count: 1 takes entries 0 and 1, and "C"
    // is left out.
    EXPECT_EQ(JoinLogKeyData({QStringLiteral("A"), QStringLiteral("B 1"), QStringLiteral("C")}, 1),
              QStringLiteral("A#$$#B 1"));
    EXPECT_EQ(SplitLogKeyData(QStringLiteral("A")), QStringList{QStringLiteral("A")});
    // A separator at the end opens one more, empty entry, so two separators always make three
    // entries here.
    EXPECT_EQ(SplitLogKeyData(QStringLiteral("A#$$#B 1#$$#")),
              (QStringList{QStringLiteral("A"), QStringLiteral("B 1"), QString()}));
    // Quotes around a part are removed, and the semicolon inside them does not split it.
    EXPECT_EQ(SplitLogKeyData(QStringLiteral("\"x;y\"#$$#z")), (QStringList{QStringLiteral("x;y"), QStringLiteral("z")}));
    EXPECT_TRUE(SplitLogKeyData(QString()).isEmpty());
}

TEST(RoutineHelpers, VariantValues)
{
    const TDateTime def(1000);
    // This day and the next one pin the lower limit: 31 December 2001 gives way to the default, 1
    // January 2002 is kept.
    EXPECT_EQ(VarToDateTimeDef(QDate(2001, 12, 31), def).Value(), def.Value());
    EXPECT_EQ(VarToDateTimeDef(QDate(2002, 1, 1), def).ToDate(), QDate(2002, 1, 1));
    EXPECT_EQ(VarToDateTimeDef(QVariant(), TDateTime(-9999)).Value(), TDateTime::EmptyDate);
    EXPECT_EQ(VarToDateTimeDef(QStringLiteral("not a date"), def).Value(), def.Value());
    // A bare number is read as a date value too, so the Value() of a TDateTime survives the trip
    // through a variant.
    EXPECT_EQ(VarToDateTimeDef(TDateTime::FromDate(QDate(2020, 5, 1)).Value(), def).ToDate(), QDate(2020, 5, 1));

    EXPECT_EQ(VarToIntDef(QVariant()), 0);
    EXPECT_EQ(VarToIntDef(QStringLiteral(" 42 ")), 42);
    EXPECT_EQ(VarToIntDef(QStringLiteral("x")), 0);
    // A list is told apart from unreadable text: it gives -1, where "x" and a null variant give 0.
    EXPECT_EQ(VarToIntDef(QVariantList{1, 2}), -1);
    EXPECT_EQ(VarToText(QVariant()), QString());
    EXPECT_EQ(VarToText(12), QStringLiteral("12"));
    EXPECT_EQ(IfThenVar(false, 1, 2).toInt(), 2);
}

TEST(RoutineHelpers, TextsAndColours)
{
    // zlib's CRC-32 of the ASCII upper case; other letters count as '?'.
    EXPECT_EQ(TextCRC32(QStringLiteral("kovaraapp://form?a=1")), QStringLiteral("3836569834"));
    // Both spellings reduce to "?STANBUL", so the dotted and the dotless capital must give the
    // same checksum.
    EXPECT_EQ(TextCRC32(QStringLiteral(u"İSTANBUL")), QStringLiteral("1762493568"));
    EXPECT_EQ(TextCRC32(QStringLiteral(u"ıSTANBUL")), QStringLiteral("1762493568"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-([0-9A-F]{4}-){3}[0-9A-F]{12}$"))
                    .match(NewGuidText())
                    .hasMatch());
    EXPECT_NE(NewGuidText(), NewGuidText());
    const QString r = RandomAlphaNumeric(64);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z0-9]{64}$")).match(r).hasMatch()) << r.toStdString();
    EXPECT_THROW(RandomAlphaNumeric(0), Exception);

    // The colour keeps red in its lowest byte, while the HTML text starts with red: 0x336699 is
    // read from the low end as 99, 66, 33.
    EXPECT_EQ(ColorToHtmlHex(0x00336699), QStringLiteral("996633"));
    EXPECT_EQ(HtmlHexToColor(QStringLiteral("996633")), 0x00336699);
    // Refused are letters outside hex, the empty text, a wrong last digit, a sign that still makes
    // six characters, and seven digits. All of them fall back to clDefault.
    for (const char* bad : {"XYZ", "", "12345G", "-12345", "1234567"})
        EXPECT_EQ(HtmlHexToColor(QString::fromLatin1(bad)), clDefault) << bad;
}

TEST(RoutineHelpers, DelimitedTextsSplitLikeAStringList)
{
    struct Case {
        const char16_t* Text;
        bool Strict;
        QStringList Items;
    };
    // Without Strict a blank separates as the comma does, so "a,b c" gives three items; with
    // Strict it gives two. Quotes protect both separators, a doubled quote inside them stands for
    // one, a comma at the end adds an empty item, and an empty text gives no items at all.
    for (const Case& c : {Case{u"a,b c", false, {u"a"_s, u"b"_s, u"c"_s}},
                          Case{u"a,b c", true, {u"a"_s, u"b c"_s}},
                          Case{u"  a ,  b", false, {u"a"_s, u"b"_s}},
                          Case{u"\"x, y\",z,", false, {u"x, y"_s, u"z"_s, QString()}},
                          Case{u"\"say \"\"hi\"\"\"", true, {u"say \"hi\""_s}},
                          Case{u"", false, {}}}) {
        SCOPED_TRACE(QString::fromUtf16(c.Text).toStdString());
        EXPECT_EQ(SplitToStrings(u',', QString::fromUtf16(c.Text), c.Strict), c.Items);
    }
}

TEST(RoutineHelpers, SmallTextHelpers)
{
    // Every occurrence goes, both characters of "&&" included, which leaves the two blanks that
    // stood around them.
    EXPECT_EQ(RemoveText(u"&"_s, u"&Kaydet && Çık"_s), u"Kaydet  Çık"_s);
    EXPECT_EQ(RemoveText(u"ab"_s, u"xAByab"_s), u"xy"_s) << "case is ignored";
    EXPECT_EQ(PadLeft(u"42"_s, 5, u'0'), u"00042"_s);
    EXPECT_EQ(PadLeft(u"123456"_s, 5, u'0'), u"123456"_s) << "a longer text stays whole";
    EXPECT_EQ(ReplaceAllChar(u'.', u',', u"1.2.3"_s), u"1,2,3"_s);
    EXPECT_TRUE(TextStartsWith(u"sel"_s, u"SELECT 1"_s, true));
    EXPECT_FALSE(TextStartsWith(u"sel"_s, u"SELECT 1"_s, false));
    EXPECT_EQ(FirstCharOrDefault(QString()), QChar(u'H'));
    EXPECT_EQ(FirstCharOrDefault(u"Evet"_s), QChar(u'E'));
    QStringList texts{u"a"_s, u"b"_s, u"c"_s};
    // The number is again the last index: 1 empties entries 0 and 1 and leaves the third. The list
    // keeps its length.
    ClearStringArray(texts, 1);
    EXPECT_EQ(texts, (QStringList{QString(), QString(), u"c"_s}));
    ClearStringArray(texts, 9);
    EXPECT_EQ(texts.size(), 3) << "entries beyond the list are not made";

    QBuffer in;
    in.setData("S8O2dmFyYQ==");
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    Base64DecodeStream(in, out);
    EXPECT_EQ(out.data(), QByteArray("K\xc3\xb6vara"));
}

TEST(RoutineHelpers, NotificationPortWithoutParameter)
{
    EXPECT_EQ(GetNotificationPort(), 2024);
}

// Adds nothing to the shared environment; it only gives these tests a suite name of their own.
class RoutineData : public test::XQueryTestBase {};

TEST_F(RoutineData, BlobFieldRoundTrip)
{
    Exec(QStringLiteral("CREATE TABLE BELGE (ID INT NOT NULL PRIMARY KEY, ICERIK VARBINARY(MAX) NULL)"));
    Exec(QStringLiteral("INSERT INTO BELGE (ID) VALUES (1)"));
    Exec(QStringLiteral("INSERT INTO BELGE (ID) VALUES (2)"));
    const QString sql = QStringLiteral("SELECT ID, ICERIK FROM BELGE WHERE ID = 2");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end: three bytes and the five of " blob" make 8.
    QByteArray data("\x00\x01\xFF blob", 8);
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    // The stream is left in the middle on purpose: the write must still store all 8 bytes, not the
    // 5 after the position, and leave the stream at 0.
    in.seek(3);
    // The last argument sets the direction: 1 writes the stream into the field, 0 reads the field
    // into the stream.
    EXPECT_TRUE(ReadWriteBlobField(sql, QStringLiteral("ICERIK"), &in, 1));
    EXPECT_EQ(in.pos(), 0);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    EXPECT_TRUE(ReadWriteBlobField(sql, QStringLiteral("ICERIK"), &out, 0));
    EXPECT_EQ(out.data(), data);
    // Row 1 was never selected, so its field must still be NULL after the write to row 2.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID FROM BELGE WHERE ICERIK IS NULL")), QStringList{QStringLiteral("1")});

    // An empty statement, a result without rows and an unknown field are answered with false; a
    // statement the server rejects throws instead.
    EXPECT_FALSE(ReadWriteBlobField(QString(), QStringLiteral("ICERIK"), &out, 0));
    EXPECT_FALSE(ReadWriteBlobField(QStringLiteral("SELECT ID, ICERIK FROM BELGE WHERE ID = 9"), QStringLiteral("ICERIK"),
                                    &out, 0));
    // A null stream on a row that exists counts as success.
    EXPECT_TRUE(ReadWriteBlobField(sql, QStringLiteral("ICERIK"), nullptr, 0));
    EXPECT_FALSE(ReadWriteBlobField(sql, QStringLiteral("YOK"), &out, 0));
    EXPECT_THROW(ReadWriteBlobField(QStringLiteral("SELECT * FROM NO_SUCH_TABLE"), QStringLiteral("X"), &out, 0),
                 EKvxDataBaseError);
}

TEST_F(RoutineData, DeleteLockedDataRowRemovesOnlyThatRow)
{
    // The doubled quote stores A#$$#O'Brien, the same text JoinLogKeyData builds below. Both rows
    // share module 12 and program 266, so only KEYDATA can tell them apart, and the delete has to
    // cope with the quote in it.
    Exec(QStringLiteral("INSERT INTO LOCKEDDATAMAS (MODUL_NO, PROGRAM_NO, KEYDATA) VALUES (12, 266, 'A#$$#O''Brien')"));
    Exec(QStringLiteral("INSERT INTO LOCKEDDATAMAS (MODUL_NO, PROGRAM_NO, KEYDATA) VALUES (12, 266, 'B')"));
    DeleteLockedDataRow(12, 266, JoinLogKeyData({QStringLiteral("A"), QStringLiteral("O'Brien")}, 1));
    EXPECT_EQ(Rows(QStringLiteral("SELECT KEYDATA FROM LOCKEDDATAMAS")), QStringList{QStringLiteral("B")});
}

} // namespace
