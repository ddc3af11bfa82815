#include "common/http_test_server.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

namespace {
QByteArray Get(const QString& url, int* status)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}
} // namespace

// The loopback server the download tests rely on: handlers by prefix, 404
// otherwise, streamed bodies, and the request targets recorded.
TEST(HttpTestServer, ServesHandlersAndRecordsTargets)
{
    kvxtest::HttpTestServer server;
    server.Handle("/list", [](const QString&) { return kvxtest::HttpResponse{200, "text/xml", "<a/>", {}, -1}; });
    int pieces = 3;
    server.Handle("/big", [&pieces](const QString&) {
        kvxtest::HttpResponse r;
        r.stream = [&pieces] { return pieces-- > 0 ? QByteArray(1000, 'x') : QByteArray(); };
        return r;
    });
    int status = 0;
    EXPECT_EQ(Get(server.BaseAddress() + "/list?ts={1}", &status), "<a/>");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Get(server.BaseAddress() + "/big", &status).size(), 3000);
    Get(server.BaseAddress() + "/nothing", &status);
    EXPECT_EQ(status, 404);
    // An HTTP client may legitimately repeat an idempotent request when the
    // server closes a connection under it, so only the order of first sight counts.
    QStringList seen = server.Requests();
    seen.removeDuplicates();
    EXPECT_EQ(seen, QStringList({"/list?ts={1}", "/big", "/nothing"}));
}
