#include "common/http_test_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <utility>
#include <vector>

namespace kvxtest {

struct HttpTestServer::Impl {
    QThread thread;
    QTcpServer* server = nullptr; // lives in `thread`
    quint16 port = 0;
    mutable QMutex lock;
    std::vector<std::pair<QString, std::function<HttpResponse(const QString&)>>> handlers;
    QStringList requests;

    HttpResponse Respond(const QString& target)
    {
        QMutexLocker guard(&lock);
        requests << target;
        for (const auto& [prefix, handler] : handlers)
            if (target.startsWith(prefix)) {
                auto h = handler;
                guard.unlock();
                return h(target);
            }
        HttpResponse notFound;
        notFound.status = 404;
        notFound.body = "not found";
        return notFound;
    }

    void Serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->clear();
            // Targets are kept percent-decoded: clients may encode characters such as braces.
            const QString target = requestLine.size() > 1 ? QUrl::fromPercentEncoding(requestLine[1]) : QString();
            const HttpResponse r = Respond(target);
            QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Type: " + r.contentType
                            + "\r\nConnection: close\r\n";
            if (!r.stream && r.cutAfter < 0)
                head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
            socket->write(head + "\r\n");
            qint64 sent = 0;
            auto send = [&](const QByteArray& piece) {
                QByteArray part = piece;
                if (r.cutAfter >= 0 && sent + part.size() > r.cutAfter)
                    part.truncate(r.cutAfter - sent);
                socket->write(part);
                sent += part.size();
                while (socket->bytesToWrite() > (1 << 20))
                    if (!socket->waitForBytesWritten(10000))
                        break;
                return r.cutAfter < 0 || sent < r.cutAfter;
            };
            if (r.stream) {
                for (QByteArray piece = r.stream(); !piece.isEmpty() && send(piece); piece = r.stream()) {}
            } else {
                send(r.body);
            }
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

HttpTestServer::HttpTestServer() : d(std::make_unique<Impl>())
{
    // Listen here, then hand the server to its own thread so that requests are
    // answered while the test thread blocks in a download.
    d->server = new QTcpServer();
    d->server->listen(QHostAddress::LocalHost, 0);
    d->port = d->server->serverPort();
    QObject::connect(d->server, &QTcpServer::newConnection, d->server, [this] {
        while (QTcpSocket* s = d->server->nextPendingConnection())
            d->Serve(s);
    });
    d->server->moveToThread(&d->thread);
    d->thread.start();
}

HttpTestServer::~HttpTestServer()
{
    QTcpServer* server = d->server;
    QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

void HttpTestServer::Handle(const QString& pathPrefix, std::function<HttpResponse(const QString&)> handler)
{
    QMutexLocker guard(&d->lock);
    d->handlers.emplace_back(pathPrefix, std::move(handler));
}

QString HttpTestServer::BaseAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

QStringList HttpTestServer::Requests() const
{
    QMutexLocker guard(&d->lock);
    return d->requests;
}

} // namespace kvxtest
