#pragma once
// An SMTP server on the loopback address (Debian's aiosmtpd, run by
// fixtures/smtp_sink/smtp_sink.py) and the mail library's settings file
// pointing at it. Every mail the server accepted is read back with its
// envelope and its decoded text parts.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kvx::test {

struct TReceivedMail {
    QString From;
    QStringList To;
    QByteArray Data;

    // The Base64 text parts of the message, decoded and joined.
    QString Text() const
    {
        QByteArray out;
        const QByteArray marker = "Content-Transfer-Encoding: base64\r\n\r\n";
        for (qsizetype at = Data.indexOf(marker); at >= 0; at = Data.indexOf(marker, at + 1)) {
            const qsizetype start = at + marker.size();
            qsizetype end = Data.indexOf("\r\n\r\n", start);
            const qsizetype boundary = Data.indexOf("\r\n--", start);
            if (end < 0 || (boundary >= 0 && boundary < end))
                end = boundary < 0 ? Data.size() : boundary;
            out += QByteArray::fromBase64(Data.mid(start, end - start));
        }
        return QString::fromUtf8(out);
    }
};

class TSmtpSink {
public:
    explicit TSmtpSink(const QString& RejectAddress = QString())
    {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        FPort = probe.serverPort();
        probe.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
        FProcess.setProcessEnvironment(env);
        FProcess.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(KVX_FIXTURES_DIR "/smtp_sink/smtp_sink.py"), QString::number(FPort), RejectAddress});
        EXPECT_TRUE(FProcess.waitForStarted(10000));
        while (!FBuffer.contains("READY\n") && FProcess.waitForReadyRead(10000))
            FBuffer += FProcess.readAllStandardOutput();
        EXPECT_TRUE(FBuffer.contains("READY\n")) << FProcess.readAllStandardError().toStdString();
        FBuffer.clear();
        WriteSettings(QStringLiteral("[SMTP]\nHost=127.0.0.1\nPort=%1\nSecurity=none\n").arg(FPort));
    }
    ~TSmtpSink()
    {
        qunsetenv("KOVARA_MAIL_FILE");
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
    }

    quint16 Port() const { return FPort; }

    // Writes the mail library's settings file (mode 0600) and points it there.
    void WriteSettings(const QString& Ini)
    {
        const QString path = FDir.filePath(QStringLiteral("mail.ini"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Ini.toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        qputenv("KOVARA_MAIL_FILE", path.toUtf8());
    }

    // The mails received so far (waits up to a few seconds for Expected).
    QList<TReceivedMail> Mails(int Expected = 0)
    {
        for (;;) {
            FBuffer += FProcess.readAllStandardOutput();
            if (FBuffer.count('\n') >= Expected || !FProcess.waitForReadyRead(5000))
                break;
        }
        QList<TReceivedMail> out;
        for (const QByteArray& line : FBuffer.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.isEmpty())
                continue;
            TReceivedMail m;
            m.From = o.value(QStringLiteral("from")).toString();
            for (const QJsonValue& v : o.value(QStringLiteral("to")).toArray())
                m.To << v.toString();
            m.Data = QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1());
            out << m;
        }
        return out;
    }

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    QByteArray FBuffer;
    quint16 FPort = 0;
};

} // namespace kvx::test
