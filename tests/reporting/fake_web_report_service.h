/*
 * Collects the bytes of each connection in a buffer of its own until a whole request is there,
 * then parses and records it and writes back what Handler returns. The work hangs on Qt signals,
 * so the event loop must run while a test waits for an answer. A test sets Handler before the
 * client calls and reads Requests or Lines afterwards.
 */
#pragma once
// A web report service on the loopback address: records every request and
// answers each with what the test's handler returns (status and body).
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

namespace kvxtest {

struct TRecordedRequest {
    QByteArray Method;
    QString Path;  // without the query
    QUrlQuery Query;
    QHash<QByteArray, QByteArray> Headers; // names lower-cased
    QByteArray Body;
    QString Line() const { return QString::fromLatin1(Method) + u' ' + Path; }
};

struct TAnswer {
    int Status = 200;
    QByteArray Body;
};

class TFakeWebReportService {
public:
    using THandler = std::function<TAnswer(const TRecordedRequest&)>;

    TFakeWebReportService()
    {
        // No port is given, so the system picks a free one and BaseUrl reads it back.
        FServer.listen(QHostAddress::LocalHost);
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (QTcpSocket* s = FServer.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { Read(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort()); }
    // An envelope of success around Data (JSON text).
    static TAnswer Ok(const QByteArray& Data) { return {200, "{\"succeeded\":true,\"data\":" + Data + "}"}; }

    // Unless a test replaces it, every request succeeds with null data.
    THandler Handler = [](const TRecordedRequest&) { return Ok("null"); };
    QList<TRecordedRequest> Requests;
    QStringList Lines() const
    {
        QStringList out;
        for (const auto& r : Requests)
            out << r.Line();
        return out;
    }

private:
    void Read(QTcpSocket* s)
    {
        QByteArray& buffer = FBuffers[s];
        buffer += s->readAll();
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        // A request may arrive in pieces; the bytes stay in the buffer until the next readyRead.
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        TRecordedRequest r;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.Method = first.value(0);
        const QUrl url(QString::fromLatin1(first.value(1)));
        r.Path = url.path();
        r.Query = QUrlQuery(url);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            // Only the first colon splits, so a value such as a host with a port stays whole.
            if (colon > 0)
                r.Headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing length reads as 0, which means no body.
        const int length = r.Headers.value("content-length").toInt();
        // The 4 is the blank line's "\r\n\r\n". With headerEnd at 100 and a length of 20, 124
        // bytes are needed.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        r.Body = buffer.mid(headerEnd + 4, length);
        // Leaves the buffer ready for the next request on the same connection.
        buffer.remove(0, headerEnd + 4 + length);
        // Recorded before Handler runs, so a handler that counts Requests includes the current
        // one.
        Requests << r;
        const TAnswer a = Handler(r);
        // The connection stays open, so the client needs Content-Length to know where the body
        // ends.
        s->write("HTTP/1.1 " + QByteArray::number(a.Status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(a.Body.size()) + "\r\n\r\n" + a.Body);
        s->flush();
    }

    QTcpServer FServer;
    QHash<QTcpSocket*, QByteArray> FBuffers;
};

} // namespace kvxtest
