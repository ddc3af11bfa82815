/*
 * Checks how security settings are read from an ini file, which values are accepted, and how file
 * permissions and ownership affect loading. The fixture writes a file with a chosen mode into a
 * temporary folder; the tests load it and compare the getters with the built-in defaults, or
 * examine the text of the failure. Values absent from the file keep their defaults. Failures and
 * warnings have to identify the setting or the file without repeating key material. The last test
 * selects the installed file through a process-wide environment variable, which it must put back.
 */
#include "core/kovara_warning.h"
#include "core/security_settings.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kvx;

namespace {

class SecuritySettingsTest : public ::testing::Test {
protected:
    // Every call writes the same path and truncates it, so a second Write within a test replaces
    // the first file. The mode is set explicitly after closing, since a new file's mode depends on
    // the umask and an existing file keeps its old one. The default 0600 keeps permission checks
    // out of tests about values.
    QString Write(const QByteArray& content, mode_t mode = 0600)
    {
        const QString path = FDir.filePath(QStringLiteral("security.ini"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }

    // The message of the failure, which must name the setting but never show its value.
    QString LoadError(const QString& path)
    {
        try {
            TSecuritySettings::LoadFromFile(path);
        } catch (const EKovaraWarning& e) {
            return e.Message();
        }
        // An empty text means the load succeeded. A check that the message lacks a secret would
        // pass on it, so callers pair it with a check for text that must be present.
        return QString();
    }

    QTemporaryDir FDir;
};

} // namespace

TEST_F(SecuritySettingsTest, MissingStandardFileGivesDefaults)
{
    const TSecuritySettings s = TSecuritySettings::LoadFromFile(FDir.filePath(QStringLiteral("absent.ini")));
    EXPECT_EQ(s.ScramblerFirstKey(), TSecuritySettings::Defaults().ScramblerFirstKey());
    EXPECT_EQ(s.AesKeyMaterial(), TSecuritySettings::Defaults().AesKeyMaterial());
    EXPECT_NO_THROW(TSecuritySettings::Defaults().Validate());
    // With true as second argument an absent file is an error; without it the same path gives the
    // defaults.
    EXPECT_THROW(TSecuritySettings::LoadFromFile(FDir.filePath(QStringLiteral("absent.ini")), true), EKovaraWarning);
}

TEST_F(SecuritySettingsTest, FileValuesOverrideDefaults)
{
    // Section and key names vary in case, blanks surround one equals sign, and a comment line
    // comes first; all of it must still parse.
    const QString path = Write("; installation values\n"
                               "[scrambler]\n"
                               "firstkey = 3\n"
                               "SuffixWord=\" ABCDEFGH \"\n"
                               "[Aes]\n"
                               "KeyMaterial=00112233445566778899AABBCCDDEEFF\n"
                               "[TrustedKey]\n"
                               "Number=007\n"
                               "[StringCipher]\n"
                               "DefaultKey=0x10\n"
                               "Mask=4294967295\n"
                               "[DBPassword]\n"
                               "HashLabel=\"ETIKET 12345\"\n"
                               "KeylessPassword=anahtarsiz\n"
                               "CompanySchemaPassword=sema-sifresi\n");
    const TSecuritySettings s = TSecuritySettings::LoadFromFile(path);
    const TSecuritySettings d = TSecuritySettings::Defaults();
    EXPECT_EQ(s.ScramblerFirstKey(), 3);
    EXPECT_EQ(s.ScramblerSecondKey(), d.ScramblerSecondKey());
    // The quotes are dropped but the blanks inside them belong to the value.
    EXPECT_EQ(s.ScramblerSuffixWord(), QStringLiteral(" ABCDEFGH "));
    // 32 hex digits give 16 bytes; toHex() writes them in lower case, hence the lower-case
    // expectation.
    EXPECT_EQ(s.AesKeyMaterial().toHex(), QByteArray("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(s.AesInitVector(), d.AesInitVector());
    // The number is kept as text, so its leading zeros survive.
    EXPECT_EQ(s.PassPhraseNumber(), QStringLiteral("007"));
    // Numbers may be hexadecimal or decimal: 0x10 is 16, and 4294967295 is the largest 32-bit
    // value.
    EXPECT_EQ(s.StringCipherDefaultKey(), 0x10u);
    EXPECT_EQ(s.StringCipherMask(), 0xFFFFFFFFu);
    EXPECT_EQ(s.StringCipherAlphabet(), d.StringCipherAlphabet());
    EXPECT_EQ(s.DBHashLabel(), QStringLiteral("ETIKET 12345"));
    ASSERT_TRUE(s.HasDBKeylessPassword());
    EXPECT_EQ(s.DBKeylessPassword(), QStringLiteral("anahtarsiz"));
    EXPECT_EQ(s.DBCompanySchemaPassword(), QStringLiteral("sema-sifresi"));
    // None has a built-in value.
    EXPECT_EQ(d.DBHashLabel(), QString());
    EXPECT_EQ(d.DBCompanySchemaPassword(), QString());
    EXPECT_FALSE(d.HasDBKeylessPassword());
    EXPECT_FALSE(TSecuritySettings::LoadFromFile(Write("[DBPassword]\nKeylessPassword=\n")).HasDBKeylessPassword());
}

TEST_F(SecuritySettingsTest, RefusesFileOthersMayWrite)
{
    // Write access for the group (0664), for others (0646) or for both (0666) is each enough to
    // refuse the file, although its content is valid.
    for (mode_t mode : {mode_t(0664), mode_t(0646), mode_t(0666)}) {
        const QString message = LoadError(Write("[Aes]\nKeyMaterial=00112233445566778899AABBCCDDEEFF\n", mode));
        EXPECT_TRUE(message.contains(QStringLiteral("writable"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("00112233"), Qt::CaseInsensitive));
    }
    EXPECT_NO_THROW(TSecuritySettings::LoadFromFile(Write("[Aes]\n", 0600)));
}

// Others may read the keys in a file open to them: it is still used, with a
// warning each time it is read; a file closed to others reads quietly.
TEST_F(SecuritySettingsTest, WarnsWhenOthersMayReadTheFile)
{
    // A Qt message handler is a plain function pointer, so the lambda cannot capture a local; the
    // list has to be static. It outlives the test body, which is why it is cleared first.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg)
            warnings << text;
    });
    // The guard puts the old handler back even when an ASSERT below leaves the test early.
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    struct Case {
        mode_t Mode;
        bool Warned;
    };
    // Only the read bit for others matters: 0604 warns, while 0640, readable by the group, stays
    // quiet.
    for (const Case& c : {Case{0644, true}, Case{0604, true}, Case{0640, false}, Case{0600, false}}) {
        SCOPED_TRACE(c.Mode);
        warnings.clear();
        const QString path = Write("[Aes]\nKeyMaterial=00112233445566778899AABBCCDDEEFF\n", c.Mode);
        EXPECT_NO_THROW(TSecuritySettings::LoadFromFile(path));
        // This must be an ASSERT, because warnings[0] below needs an entry to exist.
        ASSERT_EQ(warnings.size(), c.Warned ? 1 : 0);
        if (c.Warned) {
            EXPECT_TRUE(warnings[0].contains(path)) << warnings[0].toStdString();
            EXPECT_TRUE(warnings[0].contains(QStringLiteral("chmod 0640")));
            EXPECT_FALSE(warnings[0].contains(QStringLiteral("00112233")));
        }
    }
}

TEST_F(SecuritySettingsTest, RefusesFileOfAnotherUser)
{
    // Only root may give a file to another user, so the test is skipped for everyone else.
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    const QString path = Write("[Scrambler]\nFirstKey=3\n");
    // The mode is still 0600 and the value is valid, so ownership alone causes the refusal.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    EXPECT_TRUE(LoadError(path).contains(QStringLiteral("another user")));
}

TEST_F(SecuritySettingsTest, RefusesInvalidValuesWithoutShowingThem)
{
    // The message must contain setting and must not contain secret; a null secret leaves out the
    // second check.
    struct Row {
        const char* content;
        const char* setting;
        const char* secret;
    };
    // Each row breaks one rule. The first key has 16 hex digits, or 8 bytes, where 32 digits are
    // accepted above. The mask 0x1FFFFFFFF needs 33 bits. FirstKey=29 is reported under SecondKey,
    // which the file leaves at its default: the validity of the second value depends on the first.
    const Row rows[] = {
        {"[Aes]\nKeyMaterial=0011223344556677\n", "Aes/KeyMaterial", "0011223344556677"},
        {"[Aes]\nInitVector=zz112233445566778899AABBCCDDEEFF\n", "Aes/InitVector", "zz1122"},
        {"[Scrambler]\nSuffixWord=SHORTWORD\n", "Scrambler/SuffixWord", "SHORTWORD"},
        {"[Scrambler]\nFirstKey=0\n", "Scrambler/FirstKey", nullptr},
        {"[Scrambler]\nFirstKey=29\n", "Scrambler/SecondKey", nullptr},
        {"[Scrambler]\nBase=big\n", "Scrambler/Base", "big"},
        {"[TrustedKey]\nNumber=12a\n", "TrustedKey/Number", "12a"},
        {"[TrustedKey]\nPrefix=Kövar\n", "TrustedKey/Prefix", "Kövar"},
        {"[StringCipher]\nDefaultKey=0\n", "StringCipher/DefaultKey", nullptr},
        {"[StringCipher]\nMask=0x1FFFFFFFF\n", "StringCipher/Mask", "1FFFFFFFF"},
        {"[StringCipher]\nAlphabet=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx=yz0123456789&\n",
         "StringCipher/Alphabet", "ABCDEFGHIJ"},
        {"[StringCipher]\nAlphabet=ABC&\n", "StringCipher/Alphabet", "ABC&"},
        {"[DBPassword]\nHashLabel=ETIKET\n", "DBPassword/HashLabel", "ETIKET"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.content);
        const QString message = LoadError(Write(r.content));
        EXPECT_TRUE(message.contains(QString::fromLatin1(r.setting))) << message.toStdString();
        if (r.secret) {
            // fromUtf8 is needed here because one secret holds a non-ASCII letter; the setting
            // names are plain ASCII.
            EXPECT_FALSE(message.contains(QString::fromUtf8(r.secret))) << message.toStdString();
        }
    }
}

TEST_F(SecuritySettingsTest, InstalledSettingsComeFromTheNamedFile)
{
    const QString path = Write("[Scrambler]\nFirstKey=5\n");
    // The variable belongs to the whole process, so its old value is kept for the tests that run
    // afterwards.
    const QByteArray previous = qgetenv("KOVARA_SECURITY_FILE");
    qputenv("KOVARA_SECURITY_FILE", QFile::encodeName(path));
    EXPECT_EQ(TSecuritySettings::InstalledFilePath(), path);
    EXPECT_EQ(TSecuritySettings::Installed().ScramblerFirstKey(), 5);
    // qgetenv gives an empty result both for an unset variable and for an empty one; either way
    // the variable ends up unset.
    if (previous.isEmpty())
        qunsetenv("KOVARA_SECURITY_FILE");
    else
        qputenv("KOVARA_SECURITY_FILE", previous);
    const QString expected =
        previous.isEmpty() ? QStringLiteral("/etc/kovara/security.ini") : QString::fromLocal8Bit(previous);
    // The path follows the variable at the time of the call: the same function returned the test's
    // file a few lines earlier.
    EXPECT_EQ(TSecuritySettings::InstalledFilePath(), expected);
}
