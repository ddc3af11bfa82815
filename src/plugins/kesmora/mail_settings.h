#pragma once
// The mail library's settings: one INI file, section [SMTP].
//
//   Host      the mail server (required)
//   Port      its port (default 25; 465 with Security=tls)
//   Security  none | starttls | tls (default starttls): starttls upgrades the
//             plain connection and refuses a server that cannot; tls speaks
//             TLS from the start. The server's certificate is always checked.
//   CAFile    certificate authorities (PEM) the server's certificate must
//             chain to (default: the system's)
//   User, Password   the login, when the server asks for one
//   Timeout   seconds the whole transfer may take (default 60)
//
// The file is KOVARA_MAIL_FILE when set, else /etc/kovara/mail.ini. A file
// that others may write, or that belongs to someone other than root or the
// running user, is refused: it decides where mail (and the password) goes.
// The password is never written to a log or an error text.
#include <QString>

namespace kvx::mail {

enum class TMailSecurity { None, StartTls, Tls };

struct TMailSettings {
    QString Host;
    int Port = 25;
    TMailSecurity Security = TMailSecurity::StartTls;
    QString CAFile;
    QString User;
    QString Password;
    int TimeoutSeconds = 60;
};

QString MailSettingsFile();
// Reads the settings; raises std::runtime_error with a readable text.
TMailSettings ReadMailSettings(const QString& FileName);

} // namespace kvx::mail
