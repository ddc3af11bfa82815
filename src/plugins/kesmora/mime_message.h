#pragma once
// One mail as the SMTP server receives it: RFC 5322 headers (non-ASCII texts
// as RFC 2047 UTF-8 words) and a MIME body: the text alone, or a
// multipart/mixed of the text and the attached files (Base64).
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kvx::mail {

struct TMimeMail {
    QString FromAddress;
    QString FromName;
    QStringList To;
    QStringList Cc;
    QString Subject;
    QString Body;
    bool Html = true;
    QStringList Attachments;   // file paths
};

// The addresses of a ";"-separated text, trimmed, empty parts dropped.
// Raises std::runtime_error for an address holding a line break or angle
// brackets (it could add headers or recipients of its own).
QStringList SplitAddresses(const QString& Text);
// The message text; raises std::runtime_error for a header value with a line
// break and for an attachment that cannot be read.
QByteArray BuildMimeMessage(const TMimeMail& Mail);

} // namespace kvx::mail
