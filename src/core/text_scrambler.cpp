#include "core/text_scrambler.h"

#include "core/ciphers.h"
#include "core/database_dialect.h"
#include "core/kovara_warning.h"

#include <QRandomGenerator>

namespace kvx {

namespace {

constexpr char16_t kBlank = u' ';
constexpr char16_t kBlankMarker = 255;

// The random part of the trusted key: drawn from the operating system's secure
// source, never from a generator started from the clock, so keys built in the same moment
// still differ and cannot be predicted.
QByteArray SecureRandomAlphaNumeric(int count)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray out;
    out.reserve(count);
    QRandomGenerator* source = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        out.append(alphabet[source->bounded(36)]);
    return out;
}

} // namespace

void ScrambleText(QString& S, bool Subtract, int Key, bool KeepCase, const TSecuritySettings& Settings)
{
    if (Key != Settings.ScramblerFirstKey() && Key != Settings.ScramblerSecondKey())
        throw EKovaraWarning(QStringLiteral("Kovara Güvenlik Hatası!"));
    if (S.isEmpty())
        return;

    QString text = S;
    if (!Subtract)
        for (qsizetype i = text.size() - 1; i >= 0 && text[i].unicode() == kBlankMarker; --i)
            text[i] = QChar(kBlank);

    const qint64 length = text.size();
    const qint64 base = Settings.ScramblerBase();
    for (qint64 p = 1; p <= length; ++p) {
        char16_t c = text[p - 1].unicode();
        if (!KeepCase && c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        const auto shift = static_cast<char16_t>(base % (p + length + Key));
        text[p - 1] = QChar(static_cast<char16_t>(Subtract ? c - shift : c + shift));
    }

    if (Subtract)
        for (qsizetype i = text.size() - 1; i >= 0 && text[i].unicode() == kBlank; --i)
            text[i] = QChar(kBlankMarker);
    S = text;
}

void ScrambleTextWithDefaults(QString& S, bool Subtract, bool KeepCase, const TSecuritySettings& Settings)
{
    ScrambleText(S, Subtract, Settings.ScramblerFirstKey(), KeepCase, Settings);
}

QString BuildSessionCheckText(const TSessionCheckValues& Values, const TSecuritySettings& Settings)
{
    QString text;
    if (Values.Hosted)
        text = Values.HostApplicationHandleText;
    else if (!DialectOf(Values.DataBaseType).ChecksSessionsByWindow())
        text = Values.ExeFileName.trimmed().toUpper();
    else
        text = QString::number(Values.MainWindowHandle);
    text += Settings.ScramblerSuffixWord();
    ScrambleText(text, true, Settings.ScramblerSecondKey(), false, Settings);
    return text;
}

QString BuildTrustedKey(const QString& Text, const QDateTime& Now, const TSecuritySettings& Settings)
{
    // Built as bytes throughout: the pass phrase carries UTF-8 bytes of Text, which
    // must reach the service unchanged rather than pass through a code page.
    const QByteArray separator = GetTrustedKeySeparator().toLatin1();
    const QByteArray plain = BuildServicePassPhrase(Text, Now, Settings) + separator
                             + GetDateSumText(0, Now).toLatin1() + separator + SecureRandomAlphaNumeric(16);
    return QString::fromLatin1(EncryptText(EncodeBase64(plain), QByteArray(), QByteArray(), -1, Settings));
}

} // namespace kvx
