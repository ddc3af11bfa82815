#include "core/security_settings.h"

#include "core/kovara_warning.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kvx {

namespace {

const char* const kStandardFile = "/etc/kovara/security.ini";
const char* const kFileVariable = "KOVARA_SECURITY_FILE";

[[noreturn]] void Fail(const QString& message) { throw EKovaraWarning(message); }

QString Where(const QString& origin)
{
    return origin.isEmpty() ? QStringLiteral("security settings") : origin;
}

bool IsPrintableAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    return true;
}

// The whole file, read from the descriptor that was checked, so that the checked
// file is the one read.
QByteArray ReadCheckedFile(const QString& path, bool missingIsError, bool* found)
{
    *found = false;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT && !missingIsError)
            return {};
        Fail(QStringLiteral("The security settings file %1 cannot be read: %2")
                 .arg(path, QString::fromLocal8Bit(std::strerror(err))));
    }
    struct TCloser {
        int fd;
        ~TCloser() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        Fail(QStringLiteral("The security settings file %1 cannot be examined: %2")
                 .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISREG(st.st_mode))
        Fail(QStringLiteral("The security settings file %1 is not a regular file.").arg(path));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        Fail(QStringLiteral("The security settings file %1 is writable by its group or by other users; "
                            "it is not used. Make it writable by its owner only (chmod go-w).")
                 .arg(path));
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        Fail(QStringLiteral("The security settings file %1 belongs to another user; it is not used. "
                            "It must belong to root (or to the user running the program).")
                 .arg(path));
    // The file holds key material and may hold a database password: every
    // user of the computer can read them from a file open to others. It is
    // still used (refusing it would stop every program that shares it), but
    // the owner is told each time it is read.
    if (st.st_mode & S_IROTH)
        qWarning().noquote() << QStringLiteral(
                                    "Warning: the security settings file %1 can be read by every user of this "
                                    "computer, and it holds keys and may hold a database password. Make it "
                                    "readable by its owner and one group only (chmod 0640).")
                                    .arg(path);

    QByteArray data;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(QStringLiteral("The security settings file %1 cannot be read: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        }
        data.append(buf, n);
    }
    *found = true;
    return data;
}

// "section/key" in lower case -> value.
QHash<QString, QString> ParseIni(const QByteArray& data)
{
    QHash<QString, QString> values;
    QString section;
    const QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        values.insert(section + QLatin1Char('/') + key, value);
    }
    return values;
}

class TReader {
public:
    TReader(const QHash<QString, QString>& values, const QString& path) : FValues(values), FPath(path) {}

    bool Get(const char* name, QString* out) const
    {
        const auto it = FValues.constFind(QString::fromLatin1(name).toLower());
        if (it == FValues.constEnd())
            return false;
        *out = it.value();
        return true;
    }

    [[noreturn]] void Invalid(const char* name, const char* expected) const
    {
        Fail(QStringLiteral("Invalid value of %1 in %2: %3 expected.")
                 .arg(QString::fromLatin1(name), FPath, QString::fromLatin1(expected)));
    }

    void Int(const char* name, int* out) const
    {
        QString v;
        if (!Get(name, &v))
            return;
        bool ok = false;
        const int n = v.toInt(&ok, 10);
        if (!ok)
            Invalid(name, "a decimal integer");
        *out = n;
    }

    void UInt32(const char* name, std::uint32_t* out) const
    {
        QString v;
        if (!Get(name, &v))
            return;
        bool ok = false;
        std::uint32_t n = 0;
        if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            n = v.mid(2).toUInt(&ok, 16);
        else
            n = v.toUInt(&ok, 10);
        if (!ok)
            Invalid(name, "a 32-bit unsigned integer (decimal or 0x-hexadecimal)");
        *out = n;
    }

    void Text(const char* name, QString* out) const
    {
        QString v;
        if (Get(name, &v))
            *out = v;
    }

    void Bytes16(const char* name, QByteArray* out) const
    {
        QString v;
        if (!Get(name, &v))
            return;
        static const QString hexDigits = QStringLiteral("0123456789abcdefABCDEF");
        bool ok = v.size() == 32;
        for (QChar c : v)
            ok = ok && hexDigits.contains(c);
        if (!ok)
            Invalid(name, "32 hexadecimal digits");
        *out = QByteArray::fromHex(v.toLatin1());
    }

private:
    const QHash<QString, QString>& FValues;
    QString FPath;
};

} // namespace

TSecuritySettings::TSecuritySettings()
    : FScramblerFirstKey(17),
      FScramblerSecondKey(29),
      FScramblerBase(48271),
      FScramblerSuffixWord(QStringLiteral("KVXOTURUM1")),
      FAesKeyMaterial(QByteArray::fromHex("c784d878c152aa2f5fbaae60c9b5c44b")),
      FAesInitVector(QByteArray::fromHex("cf2bf37d07aa419898a7b93ac4ab4b51")),
      FPassPhrasePrefix(QStringLiteral("KvX7q")),
      FPassPhraseSuffix(QStringLiteral("w3bSvc")),
      FPassPhraseInfix(QStringLiteral("Rz")),
      FPassPhraseNumber(QStringLiteral("731")),
      FStringCipherDefaultKey(0x2C07CAB8u),
      FStringCipherMask(0x7102F55Eu),
      FStringCipherAddend(0x0000C47Du),
      FStringCipherAlphabet("uSQ1N0HM6Xnya9GR_VvABxPZcfIqWLephrl2kT58oD4bmUwFsOJKdtCjY7iEg&3z")
{
}

void TSecuritySettings::Validate(const QString& Origin) const
{
    const QString where = Where(Origin);
    auto bad = [&](const char* name, const char* expected) {
        Fail(QStringLiteral("Invalid value of %1 in %2: %3 expected.")
                 .arg(QString::fromLatin1(name), where, QString::fromLatin1(expected)));
    };
    if (FScramblerFirstKey <= 0)
        bad("Scrambler/FirstKey", "a positive integer");
    if (FScramblerSecondKey <= 0 || FScramblerSecondKey == FScramblerFirstKey)
        bad("Scrambler/SecondKey", "a positive integer different from the first key");
    if (FScramblerBase <= 0)
        bad("Scrambler/Base", "a positive integer");
    if (FScramblerSuffixWord.size() != 10)
        bad("Scrambler/SuffixWord", "exactly 10 characters");
    if (FAesKeyMaterial.size() != 16)
        bad("Aes/KeyMaterial", "16 bytes");
    if (FAesInitVector.size() != 16)
        bad("Aes/InitVector", "16 bytes");
    if (FPassPhrasePrefix.size() != 5 || !IsPrintableAscii(FPassPhrasePrefix))
        bad("TrustedKey/Prefix", "5 printable ASCII characters");
    if (FPassPhraseSuffix.size() != 6 || !IsPrintableAscii(FPassPhraseSuffix))
        bad("TrustedKey/Suffix", "6 printable ASCII characters");
    if (FPassPhraseInfix.size() != 2 || !IsPrintableAscii(FPassPhraseInfix))
        bad("TrustedKey/Infix", "2 printable ASCII characters");
    bool digits = FPassPhraseNumber.size() == 3;
    for (QChar c : FPassPhraseNumber)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits)
        bad("TrustedKey/Number", "3 digits");
    if (FStringCipherDefaultKey == 0)
        bad("StringCipher/DefaultKey", "a key other than 0");

    const QByteArray& a = FStringCipherAlphabet;
    bool alphabetOk = a.size() == 64 && a.contains('&') && !a.contains('=');
    for (qsizetype i = 0; alphabetOk && i < a.size(); ++i) {
        const auto c = static_cast<unsigned char>(a[i]);
        alphabetOk = c >= 0x21 && c <= 0x7E && a.indexOf(a[i], i + 1) < 0;
    }
    if (!alphabetOk)
        bad("StringCipher/Alphabet", "64 distinct printable ASCII characters with \"&\" and without \"=\"");
    if (!FDBHashLabel.isEmpty() && FDBHashLabel.size() != 12)
        bad("DBPassword/HashLabel", "exactly 12 characters");
}

TSecuritySettings TSecuritySettings::LoadFromFile(const QString& Path, bool MissingIsError)
{
    TSecuritySettings s;
    bool found = false;
    const QByteArray data = ReadCheckedFile(Path, MissingIsError, &found);
    if (!found)
        return s;

    const QHash<QString, QString> values = ParseIni(data);
    const TReader r(values, Path);
    r.Int("Scrambler/FirstKey", &s.FScramblerFirstKey);
    r.Int("Scrambler/SecondKey", &s.FScramblerSecondKey);
    r.Int("Scrambler/Base", &s.FScramblerBase);
    r.Text("Scrambler/SuffixWord", &s.FScramblerSuffixWord);
    r.Bytes16("Aes/KeyMaterial", &s.FAesKeyMaterial);
    r.Bytes16("Aes/InitVector", &s.FAesInitVector);
    r.Text("TrustedKey/Prefix", &s.FPassPhrasePrefix);
    r.Text("TrustedKey/Suffix", &s.FPassPhraseSuffix);
    r.Text("TrustedKey/Infix", &s.FPassPhraseInfix);
    r.Text("TrustedKey/Number", &s.FPassPhraseNumber);
    r.UInt32("StringCipher/DefaultKey", &s.FStringCipherDefaultKey);
    r.UInt32("StringCipher/Mask", &s.FStringCipherMask);
    r.UInt32("StringCipher/Addend", &s.FStringCipherAddend);
    QString alphabet;
    if (r.Get("StringCipher/Alphabet", &alphabet)) {
        if (!IsPrintableAscii(alphabet))
            r.Invalid("StringCipher/Alphabet", "printable ASCII characters");
        s.FStringCipherAlphabet = alphabet.toLatin1();
    }
    r.Text("DBPassword/HashLabel", &s.FDBHashLabel);
    QString keyless;
    if (r.Get("DBPassword/KeylessPassword", &keyless) && !keyless.isEmpty())
        s.SetDBKeylessPassword(keyless);
    r.Text("DBPassword/CompanySchemaPassword", &s.FDBCompanySchemaPassword);
    s.Validate(Path);
    return s;
}

QString TSecuritySettings::InstalledFilePath()
{
    const QString fromEnv = qEnvironmentVariable(kFileVariable);
    return fromEnv.isEmpty() ? QString::fromLatin1(kStandardFile) : fromEnv;
}

const TSecuritySettings& TSecuritySettings::Installed()
{
    static std::mutex lock;
    static std::unique_ptr<const TSecuritySettings> installed;
    std::lock_guard<std::mutex> guard(lock);
    if (!installed) {
        const bool named = !qEnvironmentVariableIsEmpty(kFileVariable);
        installed = std::make_unique<const TSecuritySettings>(LoadFromFile(InstalledFilePath(), named));
    }
    return *installed;
}

} // namespace kvx
