#include "mail_settings.h"

#include <QFileInfo>
#include <QSettings>

#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace kvx::mail {

namespace {

[[noreturn]] void Fail(const QString& Text) { throw std::runtime_error(Text.toStdString()); }

void CheckOwnership(const QString& FileName)
{
    struct stat st {};
    if (::stat(QFile::encodeName(FileName).constData(), &st) != 0)
        Fail(QStringLiteral("The mail settings file %1 cannot be read").arg(FileName));
    if ((st.st_mode & S_IWOTH) != 0 || (st.st_mode & S_IWGRP) != 0)
        Fail(QStringLiteral("The mail settings file %1 is refused: others may write it").arg(FileName));
    if (st.st_uid != 0 && st.st_uid != ::getuid())
        Fail(QStringLiteral("The mail settings file %1 is refused: it belongs to another user").arg(FileName));
}

} // namespace

QString MailSettingsFile()
{
    const QString own = qEnvironmentVariable("KOVARA_MAIL_FILE");
    return own.isEmpty() ? QStringLiteral("/etc/kovara/mail.ini") : own;
}

TMailSettings ReadMailSettings(const QString& FileName)
{
    if (!QFileInfo::exists(FileName))
        Fail(QStringLiteral("The mail settings file %1 does not exist").arg(FileName));
    CheckOwnership(FileName);
    QSettings ini(FileName, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        Fail(QStringLiteral("The mail settings file %1 cannot be read").arg(FileName));
    ini.beginGroup(QStringLiteral("SMTP"));
    TMailSettings s;
    s.Host = ini.value(QStringLiteral("Host")).toString().trimmed();
    if (s.Host.isEmpty())
        Fail(QStringLiteral("The mail settings file %1 names no mail server ([SMTP] Host)").arg(FileName));
    const QString security = ini.value(QStringLiteral("Security"), QStringLiteral("starttls")).toString().trimmed().toLower();
    if (security == u"none")
        s.Security = TMailSecurity::None;
    else if (security == u"starttls")
        s.Security = TMailSecurity::StartTls;
    else if (security == u"tls")
        s.Security = TMailSecurity::Tls;
    else
        Fail(QStringLiteral("The mail settings file %1: Security must be none, starttls or tls, not \"%2\"")
                 .arg(FileName, security));
    bool ok = false;
    const int defaultPort = s.Security == TMailSecurity::Tls ? 465 : 25;
    s.Port = ini.value(QStringLiteral("Port"), defaultPort).toInt(&ok);
    if (!ok || s.Port <= 0 || s.Port > 65535)
        Fail(QStringLiteral("The mail settings file %1: Port is not a port number").arg(FileName));
    s.CAFile = ini.value(QStringLiteral("CAFile")).toString().trimmed();
    s.User = ini.value(QStringLiteral("User")).toString();
    s.Password = ini.value(QStringLiteral("Password")).toString();
    s.TimeoutSeconds = ini.value(QStringLiteral("Timeout"), 60).toInt(&ok);
    if (!ok || s.TimeoutSeconds <= 0)
        s.TimeoutSeconds = 60;
    return s;
}

} // namespace kvx::mail
