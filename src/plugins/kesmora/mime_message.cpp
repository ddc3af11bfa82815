#include "mime_message.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <stdexcept>

namespace kvx::mail {

namespace {

[[noreturn]] void Fail(const QString& Text) { throw std::runtime_error(Text.toStdString()); }

bool HasLineBreak(const QString& Text) { return Text.contains(u'\r') || Text.contains(u'\n'); }

QByteArray HeaderWord(const QString& Text)
{
    if (HasLineBreak(Text))
        Fail(QStringLiteral("A mail header may not hold a line break"));
    bool ascii = true;
    for (QChar c : Text)
        ascii = ascii && c.unicode() >= 32 && c.unicode() < 127;
    if (ascii)
        return Text.toLatin1();
    return "=?UTF-8?B?" + Text.toUtf8().toBase64() + "?=";
}

QByteArray Mailbox(const QString& Name, const QString& Address)
{
    if (Name.trimmed().isEmpty())
        return "<" + Address.toUtf8() + ">";
    return HeaderWord(Name) + " <" + Address.toUtf8() + ">";
}

QByteArray AddressList(const QStringList& Addresses)
{
    QByteArray out;
    for (const QString& a : Addresses) {
        if (!out.isEmpty())
            out += ", ";
        out += "<" + a.toUtf8() + ">";
    }
    return out;
}

// Base64 in lines of 76 characters.
QByteArray Base64Lines(const QByteArray& Data)
{
    const QByteArray text = Data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); i += 76)
        out += text.mid(i, 76) + "\r\n";
    return out;
}

QByteArray TextPart(const TMimeMail& Mail)
{
    return QByteArray("Content-Type: ") + (Mail.Html ? "text/html" : "text/plain") +
           "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(Mail.Body.toUtf8());
}

QByteArray AttachmentPart(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("The attachment %1 cannot be read: %2").arg(Path, f.errorString()));
    const QByteArray name = HeaderWord(QFileInfo(Path).fileName());
    return "Content-Type: application/octet-stream; name=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\n\r\n" + Base64Lines(f.readAll());
}

} // namespace

QStringList SplitAddresses(const QString& Text)
{
    QStringList out;
    for (const QString& part : Text.split(u';')) {
        const QString a = part.trimmed();
        if (a.isEmpty())
            continue;
        if (HasLineBreak(a) || a.contains(u'<') || a.contains(u'>') || a.contains(u','))
            Fail(QStringLiteral("\"%1\" is not a mail address").arg(a.simplified()));
        out << a;
    }
    return out;
}

QByteArray BuildMimeMessage(const TMimeMail& Mail)
{
    QByteArray head;
    head += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    head += "From: " + Mailbox(Mail.FromName, Mail.FromAddress) + "\r\n";
    head += "To: " + AddressList(Mail.To) + "\r\n";
    if (!Mail.Cc.isEmpty())
        head += "Cc: " + AddressList(Mail.Cc) + "\r\n";
    head += "Subject: " + HeaderWord(Mail.Subject) + "\r\n";
    head += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@kovara>\r\n";
    head += "MIME-Version: 1.0\r\n";
    if (Mail.Attachments.isEmpty())
        return head + TextPart(Mail);
    const QByteArray boundary = "=_kvx_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    QByteArray out = head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + TextPart(Mail);
    for (const QString& path : Mail.Attachments)
        out += "--" + boundary + "\r\n" + AttachmentPart(path);
    out += "--" + boundary + "--\r\n";
    return out;
}

} // namespace kvx::mail
