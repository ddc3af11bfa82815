/*
 * Pins the output of the text scrambler and of the session check text, service pass phrase and
 * trusted key builders. Scrambling is compared with fixed UTF-16 units and also run forwards and
 * back, so a change to the algorithm shows even if it still reverses itself. The trusted key holds
 * a random part and cannot be compared whole, so it is decrypted, decoded and split before its
 * parts are checked. The calls share one settings object holding the defaults; expected values
 * hold for those settings.
 */
#include "core/ciphers.h"
#include "core/kovara_warning.h"
#include "core/text_scrambler.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <initializer_list>

using namespace kvx;

namespace {

const TSecuritySettings kSettings = TSecuritySettings::Defaults();

// Builds a string from raw UTF-16 units, so expected results can hold control codes and values
// such as 0xFFFF that a literal cannot show readably.
QString Units(std::initializer_list<char16_t> codes)
{
    QString s;
    for (char16_t c : codes)
        s.append(QChar(c));
    return s;
}

// ScrambleText edits its argument in place; taking the string by value leaves the caller's text
// intact for comparison. With subtract true the text is scrambled, with false it is restored.
QString Scrambled(QString s, bool subtract, int key, bool keepCase)
{
    ScrambleText(s, subtract, key, keepCase, kSettings);
    return s;
}

} // namespace

TEST(TextScramblerTest, WrongKeyIsASecurityError)
{
    // The empty string is included because a bad key must be refused even when there is nothing to
    // scramble.
    for (const QString& text : {QString(), QStringLiteral("abc")}) {
        QString s = text;
        try {
            ScrambleText(s, true, 5, true, kSettings);
            FAIL() << "no exception";
        } catch (const EKovaraWarning& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Kovara Güvenlik Hatası!"));
        }
        // The text must come through the refusal unchanged, not half scrambled.
        EXPECT_EQ(s, text);
    }
}

// Expected units computed by an independent implementation with the default settings.
TEST(TextScramblerTest, KnownScrambledForms)
{
    // The shift depends on position as well as on the key: the two letters a in "Kovara" (0x61)
    // become 0x42 and 0x56, shifts of 31 and 11.
    EXPECT_EQ(Scrambled(QStringLiteral("Kovara Güvenlik"), true, 17, true),
              Units({0x0032, 0x0056, 0x0070, 0x0042, 0x005B, 0x0056, 0x0004, 0x0028, 0x00EE, 0x0069, 0x004C,
                     0x006B, 0x004D, 0x0058, 0x0069}));
    // Without KeepCase a-z are capitalised first.
    EXPECT_EQ(Scrambled(QStringLiteral("kovara"), true, 29, false),
              Units({0x002C, 0x0038, 0x004B, 0x0025, 0x0033, 0x0033}));
    EXPECT_EQ(Scrambled(QStringLiteral("KOVARA"), true, 29, false),
              Scrambled(QStringLiteral("kovara"), true, 29, false));
    // No key is passed here; the result must equal the one for key 17.
    QString withDefaults = QStringLiteral("Kovara Güvenlik");
    ScrambleTextWithDefaults(withDefaults, true, true, kSettings);
    EXPECT_EQ(withDefaults, Scrambled(QStringLiteral("Kovara Güvenlik"), true, 17, true));
}

TEST(TextScramblerTest, RestoringGivesThePlainTextBack)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("Şifre: İğüşöç ı 123!"),
        QStringLiteral("  blanks around  "),
        // Its scrambled form ends in a blank, stored as code 255.
        QStringLiteral("abcd6"),
        // Codes near both ends wrap modulo 65536.
        Units({0x0001, 0xFFFF, 0x0000, 0xFFFE}),
        QString(3000, QLatin1Char('x')),
    };
    // Both accepted keys are tried on each text; key 5 above is refused.
    for (int key : {17, 29}) {
        for (const QString& plain : texts) {
            const QString scrambled = Scrambled(plain, true, key, true);
            EXPECT_EQ(scrambled.size(), plain.size());
            // The failure message shows at most 20 characters, because one of the texts is 3000
            // long.
            EXPECT_EQ(Scrambled(scrambled, false, key, true), plain) << plain.left(20).toStdString();
        }
    }
    // The character 6 is code 54, so a shift of 22 lands on 32, the blank, and 255 is stored in
    // its place.
    EXPECT_EQ(Scrambled(QStringLiteral("abcd6"), true, 17, true).back().unicode(), 255);

    // Without KeepCase the round trip gives the capitalised text.
    const QString s = Scrambled(QStringLiteral("Kullanıcı adı"), true, 17, false);
    // The capitalising covers a-z alone, so the dotless ı stays small while its neighbours change.
    // The original case cannot be recovered.
    EXPECT_EQ(Scrambled(s, false, 17, false), QStringLiteral("KULLANıCı ADı"));
}

TEST(TextScramblerTest, SessionCheckTextByRunningMode)
{
    // Shared by the two cases below: the handle must give the same text whether it arrives as a
    // number or as a string.
    const QString handleForm = Units({0x0020, 0x0031, 0x0013, 0x002E, 0x0020, 0x001D, 0x003C, 0x002D, 0x0027,
                                      0x002B, 0x001D, 0x0024, 0x0043, 0x004C, 0x002E, 0x001D});
    TSessionCheckValues onSqlServer;
    onSqlServer.MainWindowHandle = 132456;
    onSqlServer.ExeFileName = QStringLiteral("ignored");
    EXPECT_EQ(BuildSessionCheckText(onSqlServer, kSettings), handleForm);

    // Being hosted takes precedence over the database type: with dtOracle set, the handle form is
    // still expected.
    TSessionCheckValues hosted;
    hosted.Hosted = true;
    hosted.HostApplicationHandleText = QStringLiteral("132456");
    hosted.DataBaseType = TDataBaseType::dtOracle;
    EXPECT_EQ(BuildSessionCheckText(hosted, kSettings), handleForm);

    // Here the program path is used and the handle is not. The path without its outer blanks has
    // 18 characters and gives 28 units; the 6 digits of the handle gave 16, so both forms are 10
    // units longer than their source. The last unit, 0xFFE5, is 27 below zero, wrapped modulo
    // 65536.
    TSessionCheckValues onOracle;
    onOracle.DataBaseType = TDataBaseType::dtOracle;
    onOracle.ExeFileName = QStringLiteral("  c:/kovara/efatcari ");
    onOracle.MainWindowHandle = 132456;
    EXPECT_EQ(BuildSessionCheckText(onOracle, kSettings),
              Units({0x0034, 0x0031, 0x0010, 0x0037, 0x002C, 0x0049, 0x0032, 0x0029, 0x0028, 0x0010,
                     0x000A, 0x001E, 0x0018, 0x0016, 0x0024, 0x002F, 0x003B, 0x001B, 0x0040, 0x0011,
                     0x0015, 0x004D, 0x0035, 0x0009, 0x001B, 0x0025, 0x0016, 0xFFE5}));
}

TEST(TrustedKeyTest, PassPhraseAndDateSum)
{
    const QDateTime may(QDate(2024, 5, 7), QTime(10, 30));
    const QByteArray phrase = BuildServicePassPhrase(QStringLiteral("Şirket"), may, kSettings);
    EXPECT_EQ(phrase, QByteArray("KvX7q") + QStringLiteral("Şirket").toUtf8() + "w3bSvc2024Rz5Rz731");
    // Sizes count UTF-8 bytes, and Ş takes two: 7 + 11 + 12 = 30.
    EXPECT_EQ(phrase.size(), QStringLiteral("Şirket").toUtf8().size() + 11 + 12);
    // Month and day are not padded with zeros, so month 12 with day 1 makes the date part one byte
    // longer than month 5 with day 7.
    EXPECT_EQ(BuildServicePassPhrase(QString(), QDateTime(QDate(2024, 12, 1), QTime(0, 0)), kSettings).size(),
              11 + 13);

    EXPECT_EQ(GetTrustedKeySeparator(), QStringLiteral("|"));
    EXPECT_EQ(GetDateSumText(0, may), QStringLiteral("2076"));   // 2024+5+7+10+30
    EXPECT_EQ(GetDateSumText(45, may), QStringLiteral("2090"));  // 9:45
    // The date stays today's; hour and minute are those of the earlier moment.
    EXPECT_EQ(GetDateSumText(20, QDateTime(QDate(2024, 5, 7), QTime(0, 10))), QStringLiteral("2109"));
}

namespace {

// Undoes the layers of a trusted key from the outside in: decryption, then Base64, then the split
// at the separator. A separator inside the company name would yield more than three parts.
QList<QByteArray> OpenTrustedKey(const QString& key)
{
    const QByteArray base64 = DecryptText(key.toLatin1(), {}, {}, -1, kSettings);
    return DecodeBase64(base64).split('|');
}

} // namespace

TEST(TrustedKeyTest, DecryptsToPhraseStampAndRandomPart)
{
    const QDateTime first(QDate(2024, 5, 7), QTime(10, 30));
    // Day, hour and minute are each one higher than in the first moment, so the stamp grows by 3,
    // from 2076 to 2079.
    const QDateTime later(QDate(2024, 5, 8), QTime(11, 31));
    const QList<QByteArray> a = OpenTrustedKey(BuildTrustedKey(QStringLiteral("Şirket"), first, kSettings));
    const QList<QByteArray> b = OpenTrustedKey(BuildTrustedKey(QStringLiteral("Şirket"), later, kSettings));
    const QList<QByteArray> c = OpenTrustedKey(BuildTrustedKey(QStringLiteral("Şirket"), first, kSettings));
    // The sizes are asserted because the checks below index the lists.
    ASSERT_EQ(a.size(), 3);
    ASSERT_EQ(b.size(), 3);
    ASSERT_EQ(c.size(), 3);

    EXPECT_EQ(a[0], BuildServicePassPhrase(QStringLiteral("Şirket"), first, kSettings));
    EXPECT_EQ(a[1], "2076");
    EXPECT_EQ(b[1], "2079");
    const QRegularExpression randomPart(QStringLiteral("^[A-Z0-9]{16}$"));
    for (const auto* parts : {&a, &b, &c})
        EXPECT_TRUE(randomPart.match(QString::fromLatin1((*parts)[2])).hasMatch());
    // Keys built in the same moment still differ in their random part.
    EXPECT_NE(a[2], b[2]);
    EXPECT_NE(a[2], c[2]);
}
