// The REST client against servers the tests start on the loopback address.
#include "rest_test_server.h"

#include "core/command_switches.h"
#include "core/kovara_warning.h"
#include "services/rest_client.h"

#include <QDir>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kvx::ERestProtocolError;
using kvx::ERestTransferError;
using kvx::PRestClient;
using kvx::TRestJson;
using kvxtest::CannedAnswer;
using kvxtest::RecordedRequest;
using kvxtest::RestTestServer;

namespace {

// GoogleTest builds a new fixture for each test, so recorded requests, custom headers and the
// timeout do not carry over between tests.
class RestClientTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which Url reads back from the server, so the server
    // must be listening before a URL is built.
    void SetUp() override { ASSERT_TRUE(Server.Listen()); }
    QString Url(const QString& path) const { return Server.Base() + path; }

    RestTestServer Server;
    PRestClient Client;
};

// Each verb: the method on the wire, whether a body travels, and the answer read back.
struct VerbCase {
    const char* Name;
    std::function<TRestJson(PRestClient&, const QString& url)> Call;
    QByteArray Method;
    QByteArray Body;
};

TEST_F(RestClientTest, EachVerbSendsItsMethodAndBodyAndReadsTheAnswer)
{
    // The letters outside ASCII make the UTF-8 form longer than the character count, so a length
    // counted in characters would not match the recorded bytes.
    const QString body = QStringLiteral("{\"Ad\":\"Çağrı\"}");
    const QByteArray utf8 = body.toUtf8();
    // The lambdas hold body by reference, which works because they run inside this test. Mind the
    // argument order: GET2JSON takes the header line before the body, the other verbs take the
    // body first.
    const std::vector<VerbCase> cases = {
        {"GET without body", [](PRestClient& c, const QString& u) { return c.GET2JSON(u, QString()); }, "GET", ""},
        {"GET with body", [&](PRestClient& c, const QString& u) { return c.GET2JSON(u, QString(), body); }, "GET", utf8},
        {"DELETE without body", [](PRestClient& c, const QString& u) { return c.DELETE2JSON(u, QString(), QString()); },
         "DELETE", ""},
        {"DELETE with body", [&](PRestClient& c, const QString& u) { return c.DELETE2JSON(u, body, QString()); },
         "DELETE", utf8},
        {"POST", [&](PRestClient& c, const QString& u) { return c.POST2JSON(u, body, QString()); }, "POST", utf8},
        {"PUT", [&](PRestClient& c, const QString& u) { return c.PUT2JSON(u, body, QString()); }, "PUT", utf8},
        {"PATCH", [&](PRestClient& c, const QString& u) { return c.PATCH2JSON(u, body, QString()); }, "PATCH", utf8},
    };
    Server.Answer = [](const RecordedRequest& r) {
        return CannedAnswer{200, "OK", "application/json; charset=utf-8", "{\"Echo\":\"" + r.Method + "\"}", false};
    };
    for (const VerbCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Server.Requests.clear();
        const TRestJson answer = c.Call(Client, Url(QStringLiteral("/api/x")));
        ASSERT_EQ(Server.Requests.size(), 1);
        const RecordedRequest& r = Server.Requests.first();
        EXPECT_EQ(r.Method, c.Method);
        EXPECT_EQ(r.Target, "/api/x");
        EXPECT_EQ(r.Body, c.Body);
        // A body must be announced by one of these headers, and a request without a body must
        // carry neither. The server cuts bodies by Content-Length, so a chunked one would already
        // fail the comparison above.
        EXPECT_EQ(r.HasHeader("Content-Length") || r.HasHeader("Transfer-Encoding"), !c.Body.isEmpty());
        EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(r.Header("Accept"), "application/json, application/octet-stream");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->value(QStringLiteral("Echo")).toString(), QString::fromLatin1(c.Method));
    }
}

TEST_F(RestClientTest, AnswersWithoutAJsonObjectGiveNoObject)
{
    struct Case {
        int Status;
        QByteArray Body;
    };
    // No object can mean a status without content, an empty body, text that does not parse, or
    // valid JSON whose top level is an array. Each gives an empty optional rather than an
    // exception.
    for (const Case& c : {Case{204, ""}, Case{200, ""}, Case{200, "not json {"}, Case{200, "[1,2]"}}) {
        SCOPED_TRACE(c.Body.toStdString());
        Server.Answer = [&](const RecordedRequest&) { return CannedAnswer{c.Status, "X", "application/json", c.Body, false}; };
        EXPECT_FALSE(Client.GET2JSON(Url(QStringLiteral("/a")), QString()).has_value());
        EXPECT_FALSE(Client.DELETE2JSON(Url(QStringLiteral("/a")), QString(), QString()).has_value());
        EXPECT_FALSE(Client.POST2JSON(Url(QStringLiteral("/a")), QStringLiteral("{}"), QString()).has_value());
    }
}

TEST_F(RestClientTest, ErrorStatusesAreRaisedAndTurnIntoJson)
{
    struct Case {
        QByteArray ContentType;
        bool JsonDetail;
    };
    const QByteArray errorBody = "{\"IsSuccessful\":false,\"ErrorDesc\":\"yok\"}";
    // The same JSON body is sent in each case, so the content type alone decides whether it counts
    // as JSON. A charset parameter does not matter, but application/problem+json is not accepted.
    for (const Case& c : {Case{"application/json", true}, Case{"application/json; charset=utf-8", true},
                          Case{"text/html", false}, Case{"application/problem+json", false}}) {
        SCOPED_TRACE(c.ContentType.toStdString());
        Server.Answer = [&](const RecordedRequest&) {
            return CannedAnswer{404, "Not Found", c.ContentType, errorBody, false};
        };
        try {
            Client.POST2JSON(Url(QStringLiteral("/missing")), QStringLiteral("{}"), QString());
            // Without this line a call that returned normally would pass unnoticed. ADD_FAILURE
            // records the failure without throwing, so the catch below does not see it.
            ADD_FAILURE() << "no failure raised";
        } catch (const std::exception& e) {
            ASSERT_NE(dynamic_cast<const ERestProtocolError*>(&e), nullptr);
            const kvx::TJsonValue detail = Client.ExceptionDetail(e);
            // The body sends IsSuccessful first, yet the expected text has ErrorDesc first:
            // ResponseData is the parsed object written out again, not the raw bytes.
            const QString expected = c.JsonDetail
                ? QStringLiteral("{\"ResponseCode\":404,\"ResponseMessage\":\"HTTP\\/1.1 404 Not Found\","
                                 "\"ResponseData\":{\"ErrorDesc\":\"yok\",\"IsSuccessful\":false}}")
                : QStringLiteral("{\"ResponseCode\":404,\"ResponseMessage\":\"HTTP\\/1.1 404 Not Found\"}");
            EXPECT_EQ(kvx::ToJsonText(detail, kvx::TJsonEscaping::On), expected);
            // The marker shows whether IsRestException wrote to raw: on true it holds the body
            // byte for byte, on false it must be left alone.
            QString raw = QStringLiteral("unchanged");
            EXPECT_EQ(Client.IsRestException(e, raw), c.JsonDetail);
            EXPECT_EQ(raw.toUtf8(), c.JsonDetail ? errorBody : QByteArray("unchanged"));
        }
    }
}

TEST_F(RestClientTest, CustomHeaders)
{
    // One line replaces what was set before; an empty argument keeps it.
    Client.AddCustomHeader(QStringLiteral("X-Old: 1"));
    Client.GET2JSON(Url(QStringLiteral("/h")), QStringLiteral("Trustedkey: abc=="));
    Client.GET2JSON(Url(QStringLiteral("/h")), QString());
    ASSERT_EQ(Server.Requests.size(), 2);
    for (const RecordedRequest& r : Server.Requests) {
        EXPECT_EQ(r.Header("Trustedkey"), "abc==");
        EXPECT_FALSE(r.HasHeader("X-Old"));
    }

    // A list becomes exactly the custom headers.
    const QStringList two = {QStringLiteral("X-One: 1"), QStringLiteral("X-Two:2")};
    Client.GET2JSONStrHeader(Url(QStringLiteral("/h")), &two);
    // Refers into the request list, so it has to be read before another request is appended.
    const RecordedRequest& r = Server.Requests.last();
    EXPECT_EQ(r.Header("X-One"), "1");
    EXPECT_EQ(r.Header("X-Two"), "2");
    EXPECT_FALSE(r.HasHeader("Trustedkey"));

    // A header line that could smuggle a second header, or has no name, is
    // refused before anything goes out, and the headers stay as they were.
    for (const QString& bad : {QStringLiteral("X-A: 1\r\nX-B: 2"), QStringLiteral(": v"), QStringLiteral("novalue")}) {
        SCOPED_TRACE(bad.toStdString());
        const qsizetype before = Server.Requests.size();
        EXPECT_THROW(Client.GET2JSON(Url(QStringLiteral("/h")), bad), kvx::EKovaraWarning);
        EXPECT_EQ(Server.Requests.size(), before);
        EXPECT_EQ(Client.CustomHeaders().size(), 2);
    }
}

// The boundary that separates the parts travels in this header, so replacing it with the JSON type
// of the other verbs would leave the receiver unable to split the body.
TEST_F(RestClientTest, MultipartFormKeepsItsOwnContentType)
{
    QHttpMultiPart form(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"dosya\""));
    part.setBody("icerik");
    form.append(part);
    Client.POST2JSONFormData(Url(QStringLiteral("/upload")), form);
    ASSERT_EQ(Server.Requests.size(), 1);
    EXPECT_TRUE(Server.Requests[0].Header("Content-Type").startsWith("multipart/form-data; boundary="));
    EXPECT_TRUE(Server.Requests[0].Body.contains("icerik"));
}

TEST_F(RestClientTest, AServerThatNeverAnswersIsAbandoned)
{
    // The server reads and records the request but sends nothing back and keeps the connection
    // open, so the wait ends through the client's own timeout, kept short here.
    Server.Answer = [](const RecordedRequest&) { return CannedAnswer{200, "OK", "", "", true}; };
    Client.SetTransferTimeoutMs(200);
    EXPECT_THROW(Client.GET2JSON(Url(QStringLiteral("/slow")), QString()), ERestTransferError);
}

TEST_F(RestClientTest, NoServerIsATransferFailure)
{
    // The system hands out a free port, and closing the probe leaves nobody listening there, so
    // the connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(probe.serverPort());
    probe.close();
    EXPECT_THROW(Client.GET2JSON(url, QString()), ERestTransferError);
    EXPECT_EQ(Client.ResponseCode(), -1);
}

TEST(RestClientProxy, TheDebugSwitchSendsEveryRequestThroughTheLocalProxy)
{
    RestTestServer proxy;
    // The port is fixed because the client picks the proxy address by itself once the switch is
    // on; the test has no way to hand it another.
    if (!proxy.Listen(8888))
        GTEST_SKIP() << "port 8888 is taken on this machine";
    // Set before the client is made. The spaces around the switch must not keep it from being
    // recognised.
    kvx::SetCommandLineParams({QStringLiteral("SILENT"), QStringLiteral(" /debugfiddler ")});
    PRestClient client;
    // Nothing needs to listen on port 9, since the proxy answers in the target's place. The double
    // slash must arrive unchanged.
    const QString target = QStringLiteral("http://127.0.0.1:9/api/Approval//All");
    client.GET2JSON(target, QString());
    kvx::ResetCommandLineParams();
    // Still true after the parameters are reset, so the client keeps the value it read. The reset
    // stops the switch from reaching later tests.
    EXPECT_TRUE(client.DebugFiddler());
    ASSERT_EQ(proxy.Requests.size(), 1);
    // A plain HTTP request to a proxy names the full URL in its request line; sent directly, the
    // target would be just /api/Approval//All.
    EXPECT_EQ(proxy.Requests[0].Target, target.toUtf8());
}

// A self-signed certificate made for the test with openssl.
class RestClientTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        const QString key = Dir.filePath(QStringLiteral("key.pem"));
        const QString cert = Dir.filePath(QStringLiteral("cert.pem"));
        // execute returns a negative code when the program cannot be started, so a machine without
        // openssl skips these tests instead of failing them.
        const int rc = QProcess::execute(QStringLiteral("openssl"),
                                         {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                          QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                                          QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                                          QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                                          QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                                          QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (rc != 0)
            GTEST_SKIP() << "openssl could not make a certificate";
        QFile k(key), c(cert);
        ASSERT_TRUE(k.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly));
        Tls = QSslConfiguration::defaultConfiguration();
        const QSslCertificate certificate(c.readAll());
        const QSslKey privateKey(k.readAll(), QSsl::Ec);
        ASSERT_FALSE(certificate.isNull());
        ASSERT_FALSE(privateKey.isNull());
        Tls.setLocalCertificate(certificate);
        Tls.setPrivateKey(privateKey);
        Tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    }

    QTemporaryDir Dir;
    QSslConfiguration Tls;
};

TEST_F(RestClientTls, ACertificateNoTrustedRootVouchesForIsRefused)
{
    RestTestServer server(&Tls);
    ASSERT_TRUE(server.Listen());
    PRestClient client;
    EXPECT_EQ(client.IOHandler(), nullptr);
    // The second round shows that a first refusal neither switches verification off nor is
    // remembered as consent.
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(client.GET2JSON(server.Base(QStringLiteral("https")) + QStringLiteral("/x"), QString()),
                     ERestTransferError);
        ASSERT_NE(client.IOHandler(), nullptr);
        EXPECT_EQ(client.IOHandler()->peerVerifyMode(), QSslSocket::VerifyPeer);
    }
    // The handshake ends before any HTTP is sent, so the server has no request to record.
    EXPECT_TRUE(server.Requests.isEmpty());
}

} // namespace
