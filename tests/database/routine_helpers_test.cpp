// The routine library's value, text and colour helpers, the log-key texts
// and its database helpers (blob transfer, lock rows) on the embedded
// company database.
#include "xquery_test_env.h"

#include "core/routine_helpers.h"
#include "database/routine_data_access.h"

#include <QBuffer>
#include <QRegularExpression>

using namespace kvx;

namespace {

TEST(RoutineHelpers, LogKeyTexts)
{
    EXPECT_EQ(JoinLogKeyData({QStringLiteral("A")}, 0), QStringLiteral("A"));
    EXPECT_EQ(JoinLogKeyData({QStringLiteral("A"), QStringLiteral("B 1"), QStringLiteral("C")}, 1),
              QStringLiteral("A#$$#B 1"));
    EXPECT_EQ(SplitLogKeyData(QStringLiteral("A")), QStringList{QStringLiteral("A")});
    EXPECT_EQ(SplitLogKeyData(QStringLiteral("A#$$#B 1#$$#")),
              (QStringList{QStringLiteral("A"), QStringLiteral("B 1"), QString()}));
    EXPECT_EQ(SplitLogKeyData(QStringLiteral("\"x;y\"#$$#z")), (QStringList{QStringLiteral("x;y"), QStringLiteral("z")}));
    EXPECT_TRUE(SplitLogKeyData(QString()).isEmpty());
}

TEST(RoutineHelpers, VariantValues)
{
    const TDateTime def(1000);
    EXPECT_EQ(VarToDateTimeDef(QDate(2001, 12, 31), def).Value(), def.Value());
    EXPECT_EQ(VarToDateTimeDef(QDate(2002, 1, 1), def).ToDate(), QDate(2002, 1, 1));
    EXPECT_EQ(VarToDateTimeDef(QVariant(), TDateTime(-9999)).Value(), TDateTime::EmptyDate);
    EXPECT_EQ(VarToDateTimeDef(QStringLiteral("not a date"), def).Value(), def.Value());
    EXPECT_EQ(VarToDateTimeDef(TDateTime::FromDate(QDate(2020, 5, 1)).Value(), def).ToDate(), QDate(2020, 5, 1));

    EXPECT_EQ(VarToIntDef(QVariant()), 0);
    EXPECT_EQ(VarToIntDef(QStringLiteral(" 42 ")), 42);
    EXPECT_EQ(VarToIntDef(QStringLiteral("x")), 0);
    EXPECT_EQ(VarToIntDef(QVariantList{1, 2}), -1);
    EXPECT_EQ(VarToText(QVariant()), QString());
    EXPECT_EQ(VarToText(12), QStringLiteral("12"));
    EXPECT_EQ(IfThenVar(false, 1, 2).toInt(), 2);
}

TEST(RoutineHelpers, TextsAndColours)
{
    // zlib's CRC-32 of the ASCII upper case; other letters count as '?'.
    EXPECT_EQ(TextCRC32(QStringLiteral("kovaraapp://form?a=1")), QStringLiteral("3836569834"));
    EXPECT_EQ(TextCRC32(QStringLiteral(u"İSTANBUL")), QStringLiteral("1762493568"));
    EXPECT_EQ(TextCRC32(QStringLiteral(u"ıSTANBUL")), QStringLiteral("1762493568"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-([0-9A-F]{4}-){3}[0-9A-F]{12}$"))
                    .match(NewGuidText())
                    .hasMatch());
    EXPECT_NE(NewGuidText(), NewGuidText());
    const QString r = RandomAlphaNumeric(64);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z0-9]{64}$")).match(r).hasMatch()) << r.toStdString();
    EXPECT_THROW(RandomAlphaNumeric(0), Exception);

    EXPECT_EQ(ColorToHtmlHex(0x00336699), QStringLiteral("996633"));
    EXPECT_EQ(HtmlHexToColor(QStringLiteral("996633")), 0x00336699);
    for (const char* bad : {"XYZ", "", "12345G", "-12345", "1234567"})
        EXPECT_EQ(HtmlHexToColor(QString::fromLatin1(bad)), clDefault) << bad;
}

TEST(RoutineHelpers, NotificationPortWithoutParameter)
{
    EXPECT_EQ(GetNotificationPort(), 2024);
}

class RoutineData : public test::XQueryTestBase {};

TEST_F(RoutineData, BlobFieldRoundTrip)
{
    Exec(QStringLiteral("CREATE TABLE BELGE (ID INT NOT NULL PRIMARY KEY, ICERIK VARBINARY(MAX) NULL)"));
    Exec(QStringLiteral("INSERT INTO BELGE (ID) VALUES (1)"));
    Exec(QStringLiteral("INSERT INTO BELGE (ID) VALUES (2)"));
    const QString sql = QStringLiteral("SELECT ID, ICERIK FROM BELGE WHERE ID = 2");
    QByteArray data("\x00\x01\xFF blob", 8);
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    in.seek(3);
    EXPECT_TRUE(ReadWriteBlobField(sql, QStringLiteral("ICERIK"), &in, 1));
    EXPECT_EQ(in.pos(), 0);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    EXPECT_TRUE(ReadWriteBlobField(sql, QStringLiteral("ICERIK"), &out, 0));
    EXPECT_EQ(out.data(), data);
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID FROM BELGE WHERE ICERIK IS NULL")), QStringList{QStringLiteral("1")});

    EXPECT_FALSE(ReadWriteBlobField(QString(), QStringLiteral("ICERIK"), &out, 0));
    EXPECT_FALSE(ReadWriteBlobField(QStringLiteral("SELECT ID, ICERIK FROM BELGE WHERE ID = 9"), QStringLiteral("ICERIK"),
                                    &out, 0));
    EXPECT_TRUE(ReadWriteBlobField(sql, QStringLiteral("ICERIK"), nullptr, 0));
    EXPECT_FALSE(ReadWriteBlobField(sql, QStringLiteral("YOK"), &out, 0));
    EXPECT_THROW(ReadWriteBlobField(QStringLiteral("SELECT * FROM NO_SUCH_TABLE"), QStringLiteral("X"), &out, 0),
                 EKvxDataBaseError);
}

TEST_F(RoutineData, DeleteLockedDataRowRemovesOnlyThatRow)
{
    Exec(QStringLiteral("INSERT INTO LOCKEDDATAMAS (MODUL_NO, PROGRAM_NO, KEYDATA) VALUES (12, 266, 'A#$$#O''Brien')"));
    Exec(QStringLiteral("INSERT INTO LOCKEDDATAMAS (MODUL_NO, PROGRAM_NO, KEYDATA) VALUES (12, 266, 'B')"));
    DeleteLockedDataRow(12, 266, JoinLogKeyData({QStringLiteral("A"), QStringLiteral("O'Brien")}, 1));
    EXPECT_EQ(Rows(QStringLiteral("SELECT KEYDATA FROM LOCKEDDATAMAS")), QStringList{QStringLiteral("B")});
}

} // namespace
