// The e-mail library: the framework's mails go to the SMTP server of the
// library's settings file (mail_settings.h) through libcurl. Nothing is kept
// between mails: each one reads the settings and opens its own connection.
#include "mail_settings.h"
#include "mime_message.h"

#include <kovara/kvx_mail_dll.h>

#include <QString>

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

thread_local QString tLastError;

QString FromText(kvx_text Text) { return Text ? QString::fromUtf16(Text) : QString(); }

kvx_status CopyOut(const QString& Text, kvx_char16* Buffer, int32_t Capacity)
{
    if (!Buffer || Capacity <= 0)
        return Text.isEmpty() ? KVX_S_OK : KVX_S_TRUNCATED;
    const qsizetype n = std::min<qsizetype>(Text.size(), Capacity - 1);
    std::memcpy(Buffer, Text.utf16(), static_cast<size_t>(n) * sizeof(kvx_char16));
    Buffer[n] = 0;
    return n < Text.size() ? KVX_S_TRUNCATED : KVX_S_OK;
}

struct TPayload {
    QByteArray Data;
    qsizetype At = 0;
};

size_t ReadPayload(char* Buffer, size_t Size, size_t Count, void* User)
{
    auto* p = static_cast<TPayload*>(User);
    const size_t n = std::min<size_t>(Size * Count, static_cast<size_t>(p->Data.size() - p->At));
    std::memcpy(Buffer, p->Data.constData() + p->At, n);
    p->At += static_cast<qsizetype>(n);
    return n;
}

void CurlGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QByteArray Envelope(const QString& Address) { return "<" + Address.toUtf8() + ">"; }

// Sends the mail; raises std::runtime_error with the server's or the
// transport's reason (never the password).
void Send(const kvx::mail::TMailSettings& S, const kvx::mail::TMimeMail& Mail)
{
    CurlGlobalInit();
    CURL* curl = curl_easy_init();
    if (!curl)
        throw std::runtime_error("The mail transfer could not be prepared");
    curl_slist* recipients = nullptr;
    TPayload payload{kvx::mail::BuildMimeMessage(Mail)};
    char error[CURL_ERROR_SIZE] = {};
    const bool tls = S.Security == kvx::mail::TMailSecurity::Tls;
    const QByteArray url = QStringLiteral("%1://%2:%3").arg(tls ? u"smtps" : u"smtp", S.Host).arg(S.Port).toUtf8();
    const QByteArray from = Envelope(Mail.FromAddress);
    for (const QString& a : Mail.To + Mail.Cc)
        recipients = curl_slist_append(recipients, Envelope(a).constData());
    const QByteArray user = S.User.toUtf8();
    const QByteArray password = S.Password.toUtf8();
    const QByteArray caFile = S.CAFile.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(S.TimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (S.Security == kvx::mail::TMailSecurity::StartTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode rc = curl_easy_perform(curl);
    long response = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        const QString reason = error[0] ? QString::fromUtf8(error) : QString::fromUtf8(curl_easy_strerror(rc));
        throw std::runtime_error(QStringLiteral("The mail server %1:%2 did not accept the mail (%3%4)")
                                     .arg(S.Host)
                                     .arg(S.Port)
                                     .arg(reason, response ? QStringLiteral(", answer %1").arg(response) : QString())
                                     .toStdString());
    }
}

} // namespace

KVX_EXPORT kvx_status EPostaGonder(kvx_data_global, kvx_bool Html, kvx_bool, kvx_text FromAddress,
                                   kvx_text FromName, kvx_text To, kvx_text Cc, kvx_text Subject,
                                   kvx_text Attachments, kvx_text Body, int32_t, kvx_bool* Sent)
{
    if (Sent)
        *Sent = 0;
    try {
        tLastError.clear();
        kvx::mail::TMimeMail mail;
        mail.FromAddress = FromText(FromAddress).trimmed();
        mail.FromName = FromText(FromName);
        mail.To = kvx::mail::SplitAddresses(FromText(To));
        mail.Cc = kvx::mail::SplitAddresses(FromText(Cc));
        mail.Subject = FromText(Subject);
        mail.Body = FromText(Body);
        mail.Html = Html != 0;
        for (const QString& path : FromText(Attachments).split(u';', Qt::SkipEmptyParts))
            if (!path.trimmed().isEmpty())
                mail.Attachments << path.trimmed();
        if (mail.To.isEmpty())
            throw std::runtime_error("The mail has no recipient");
        const QStringList sender = kvx::mail::SplitAddresses(mail.FromAddress);
        if (sender.size() != 1)
            throw std::runtime_error("The mail has no usable sender address");
        Send(kvx::mail::ReadMailSettings(kvx::mail::MailSettingsFile()), mail);
        if (Sent)
            *Sent = 1;
        return KVX_S_OK;
    } catch (const std::exception& e) {
        tLastError = QString::fromUtf8(e.what());
    } catch (...) {
        tLastError = QStringLiteral("The mail could not be sent");
    }
    return KVX_E_FAIL;
}

KVX_EXPORT kvx_status EPostaSonucGoster(void)
{
    // Every mail's outcome reaches the sender at once (its status and the
    // framework's notification); nothing is collected to show later.
    return KVX_S_OK;
}

KVX_EXPORT kvx_status KvxGetLastErrorText(kvx_char16* Buffer, int32_t Capacity)
{
    return CopyOut(tLastError, Buffer, Capacity);
}
