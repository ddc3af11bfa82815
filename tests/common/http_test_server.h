#pragma once
// A tiny HTTP/1.1 server on the loopback address, running on a thread of its
// own so that a test can make blocking requests from its own thread. Each
// request gets the response of the first handler whose path prefix matches
// the request target; unknown targets get 404. Every request target is kept so
// tests can check what was asked for.
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>

namespace kvxtest {

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "text/xml; charset=utf-8";
    QByteArray body;
    // When set, the body is produced in pieces (for large documents); an empty
    // piece ends it.
    std::function<QByteArray()> stream;
    // Close the connection after this many body bytes (a truncated transfer).
    qint64 cutAfter = -1;
};

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    void Handle(const QString& pathPrefix, std::function<HttpResponse(const QString& target)> handler);
    // "http://127.0.0.1:<port>"
    QString BaseAddress() const;
    QStringList Requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kvxtest
