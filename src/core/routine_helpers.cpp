#include "core/routine_helpers.h"

#include "core/basis_class.h"
#include "core/sql_dialect.h"
#include "core/sso_ctrl.h"
#include "core/thread_contexts.h"
#include "platform/exception.h"
#include "platform/format_settings.h"

#include <QIODevice>
#include <QRandomGenerator>
#include <QUrl>
#include <QUuid>

#include <zlib.h>

namespace kvx {

namespace {

const QString LogKeySeparator = QStringLiteral("#$$#");

} // namespace

TBasisClass& RequireSession(const QString& Task)
{
    TBasisClass* s = CurrentBasisClass();
    if (!s)
        throw Exception(QStringLiteral("%1 was asked for on a thread without a session").arg(Task));
    return *s;
}

QString JoinLogKeyData(const QStringList& Values, int HighIndex)
{
    return Values.mid(0, HighIndex + 1).join(LogKeySeparator);
}

QStringList SplitLogKeyData(const QString& Text)
{
    return SplitToStrings(u';', QString(Text).replace(LogKeySeparator, QStringLiteral(";")), true);
}

QStringList SplitToStrings(QChar Delimiter, const QString& Text, bool Strict)
{
    QStringList items;
    const qsizetype n = Text.size();
    qsizetype i = 0;
    auto blank = [&](qsizetype at) { return at < n && Text[at].unicode() >= 1 && Text[at].unicode() <= u' '; };
    auto skipBlanks = [&] {
        while (!Strict && blank(i))
            ++i;
    };
    skipBlanks();
    QString item;
    while (i < n) {
        item.clear();
        if (Text[i] == u'"') {
            // A quoted value keeps its delimiters; a doubled quote is one quote.
            ++i;
            while (i < n) {
                if (Text[i] == u'"') {
                    if (i + 1 < n && Text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += Text[i++];
            }
        }
        while (i < n && Text[i] != Delimiter && (Strict || !blank(i)))
            item += Text[i++];
        items << item;
        skipBlanks();
        if (i < n && Text[i] == Delimiter) {
            if (++i >= n)
                items << QString();
            skipBlanks();
        }
    }
    return items;
}

bool TextStartsWith(const QString& SubText, const QString& Text, bool IgnoreCase)
{
    return IgnoreCase ? Text.toUpper().startsWith(SubText.toUpper()) : Text.startsWith(SubText);
}

void ClearStringArray(QStringList& Texts, int HighIndex)
{
    for (int i = 0; i <= HighIndex && i < Texts.size(); ++i)
        Texts[i].clear();
}

void Base64DecodeStream(QIODevice& Input, QIODevice& Output)
{
    Output.write(QByteArray::fromBase64(Input.readAll()));
}

bool IsMuhEntegActive() { return RequireSession(QStringLiteral("accounting integration")).MuhEnteg(); }

bool IsMuhTersKayitActive() { return RequireSession(QStringLiteral("reverse entries")).MuhTersKayit(); }

std::int32_t GetNotificationPort()
{
    const QString group = QStringLiteral("NOTIFICATON");
    const QString key = QStringLiteral("PORT");
    if (!HasCustomPrgParam(group, key))
        return 2024;
    bool ok = false;
    const int port = GetPrgParamText(group, key).trimmed().toInt(&ok);
    return ok ? port : 2024;
}

QString GetNotificationHost()
{
    const QString group = QStringLiteral("NOTIFICATION");
    const QString key = QStringLiteral("HOST");
    if (HasCustomPrgParam(group, key))
        return GetPrgParamText(group, key);
    try {
        TSsoCtrl sso(0);
        const QString address = sso.GetRestAddress();
        // "scheme://host:port/path" or "host:port": the host either way.
        const QString host =
            address.contains(QStringLiteral("//")) ? QUrl(address).host() : address.section(u':', 0, 0);
        return host.toUpper();
    } catch (...) {
        // The service is optional: without it the database server stands in.
    }
    TBasisClass* s = CurrentBasisClass();
    return s ? s->DB_HostName().toUpper() : QString();
}

QString VarToText(const QVariant& V)
{
    if (!V.isValid() || V.isNull())
        return QString();
    return V.toString();
}

std::int32_t VarToIntDef(const QVariant& V)
{
    if (V.isValid() && !V.isNull() && !V.canConvert<QString>())
        return -1;
    const QString text = VarToText(V).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

TDateTime VarToDateTimeDef(const QVariant& V, TDateTime Default)
{
    if (Default.Value() == -9999)
        Default = TDateTime(TDateTime::EmptyDate);
    const QString text = VarToText(V);
    if (text.trimmed().isEmpty())
        return Default;
    TDateTime value;
    switch (V.typeId()) {
    case QMetaType::QDate: value = TDateTime::FromDate(V.toDate()); break;
    case QMetaType::QDateTime: value = TDateTime::FromDateTime(V.toDateTime()); break;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong: value = TDateTime(V.toDouble()); break;
    default:
        if (!TryStrToDateTime(text, value))
            return Default;
    }
    if (value.ToDate().year() <= 2001)
        return Default;
    return value;
}

QString NewGuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString RandomAlphaNumeric(int Count)
{
    if (Count < 1)
        throw Exception(QStringLiteral("A random text needs at least one character, not %1").arg(Count));
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString r;
    r.reserve(Count);
    for (int i = 0; i < Count; ++i)
        r += alphabet[static_cast<qsizetype>(QRandomGenerator::system()->bounded(static_cast<quint32>(alphabet.size())))];
    return r;
}

QString TextCRC32(const QString& Text)
{
    // Upper-cased as ASCII only: a letter outside it becomes '?' in any case,
    // and a locale's upper case could turn it into an ASCII one ("ı" -> "I").
    QByteArray bytes;
    bytes.reserve(Text.size());
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        bytes += u >= 128 ? '?' : (u >= 'a' && u <= 'z') ? static_cast<char>(u - 32) : static_cast<char>(u);
    }
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                            static_cast<uInt>(bytes.size()));
    return QString::number(static_cast<quint32>(crc));
}

QString ColorToHtmlHex(TColor Colour)
{
    const auto byte = [&](int shift) {
        return QStringLiteral("%1").arg((Colour >> shift) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    };
    return byte(0) + byte(8) + byte(16);
}

TColor HtmlHexToColor(const QString& Text)
{
    if (Text.size() != 6)
        return clDefault;
    TColor c = 0;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int v = Text.mid(i * 2, 2).toInt(&ok, 16);
        if (!ok || Text[i * 2] == u'-' || Text[i * 2] == u'+')
            return clDefault;
        c |= v << (8 * i);
    }
    return c;
}

} // namespace kvx
