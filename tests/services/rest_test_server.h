#pragma once
// A small HTTP/1.1 server on the loopback address for the REST tests. It lives
// on the test's own thread: the client under test waits for its answer in a
// local event loop, which serves this server's sockets too. It keeps every
// request whole (method, target, headers, body) and answers with what the
// test's handler returns; an answer marked Silent is never sent (a server
// that hangs). With a TLS configuration it speaks https.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace kvxtest {

struct RecordedRequest {
    QByteArray Method;
    QByteArray Target;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    // The value of the first header of that name (names ignore case).
    QByteArray Header(const QByteArray& Name) const
    {
        for (const auto& h : Headers)
            if (h.first.compare(Name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    bool HasHeader(const QByteArray& Name) const
    {
        for (const auto& h : Headers)
            if (h.first.compare(Name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

struct CannedAnswer {
    int Status = 200;
    QByteArray Reason = "OK";
    QByteArray ContentType = "application/json";
    QByteArray Body;
    bool Silent = false;
};

class RestTestServer {
public:
    explicit RestTestServer(const QSslConfiguration* Tls = nullptr)
    {
        if (Tls) {
            auto* server = new QSslServer;
            server->setSslConfiguration(*Tls);
            // A client that refuses the certificate ends the handshake; the
            // server has nothing to do about it.
            FServer.reset(server);
        } else {
            FServer = std::make_unique<QTcpServer>();
        }
        QObject::connect(FServer.get(), &QTcpServer::pendingConnectionAvailable, [this] { Accept(); });
    }

    bool Listen(quint16 Port = 0) { return FServer->listen(QHostAddress::LocalHost, Port); }
    quint16 Port() const { return FServer->serverPort(); }
    QString Base(const QString& Scheme = QStringLiteral("http")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(Scheme).arg(Port());
    }

    std::function<CannedAnswer(const RecordedRequest&)> Answer = [](const RecordedRequest&) {
        return CannedAnswer{200, "OK", "application/json", "{}", false};
    };
    QList<RecordedRequest> Requests;

private:
    void Accept()
    {
        while (QTcpSocket* s = FServer->nextPendingConnection()) {
            s->setParent(FServer.get());
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { Read(s); });
            QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
                FBuffers.remove(s);
                s->deleteLater();
            });
        }
    }

    void Read(QTcpSocket* s)
    {
        QByteArray& buffer = FBuffers[s];
        buffer += s->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            RecordedRequest r;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
            r.Method = start.value(0);
            r.Target = start.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                r.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                if (r.Headers.last().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = r.Headers.last().second.toLongLong();
            }
            if (buffer.size() < end + 4 + length)
                return;
            r.Body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            Requests.append(r);
            const CannedAnswer a = Answer(r);
            if (a.Silent)
                continue;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(a.Status) + ' ' + a.Reason + "\r\n";
            if (a.Status != 204) {
                if (!a.ContentType.isEmpty())
                    out += "Content-Type: " + a.ContentType + "\r\n";
                out += "Content-Length: " + QByteArray::number(a.Body.size()) + "\r\n";
            }
            out += "Connection: close\r\n\r\n";
            if (a.Status != 204)
                out += a.Body;
            s->write(out);
            s->disconnectFromHost();
            return;
        }
    }

    // Declared first so that it outlives the sockets, which say goodbye while
    // the server deletes them.
    QHash<QTcpSocket*, QByteArray> FBuffers;
    std::unique_ptr<QTcpServer> FServer;
};

} // namespace kvxtest
