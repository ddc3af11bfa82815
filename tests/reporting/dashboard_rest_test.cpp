// REST data sets of dashboards against a server on the loopback address:
// every authorisation method as the server sees it (the OAuth 1 signature
// recomputed by the server), the rows of the answer and the failures.
#include "reporting/dashboard_test_env.h"

#include "services/rest_test_server.h"

#include <QMessageAuthenticationCode>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;
using kvxtest::CannedAnswer;
using kvxtest::RecordedRequest;

namespace {

// The parameters of an "OAuth ..." header, decoded.
QMap<QByteArray, QByteArray> OAuthParams(const QByteArray& Header)
{
    QMap<QByteArray, QByteArray> out;
    // mid(6) drops the scheme word and its space. Splitting at commas works because OAuth sends a
    // comma inside a value as %2C.
    for (const QByteArray& part : Header.mid(6).split(',')) {
        const qsizetype eq = part.indexOf('=');
        // The first '=' parts name from value, then the surrounding quotes come off before
        // decoding: oauth_token="a%20b" gives the key oauth_token and the value "a b".
        out.insert(part.left(eq).trimmed(), QByteArray::fromPercentEncoding(part.mid(eq + 1).trimmed().chopped(1).mid(1)));
    }
    return out;
}

// The HMAC-SHA1 signature of the request as RFC 5849 computes it.
QByteArray ExpectedHmacSignature(const RecordedRequest& r, const QString& Base, const QByteArray& ConsumerSecret,
                                 const QByteArray& TokenSecret)
{
    auto params = OAuthParams(r.Header("Authorization"));
    // The signature cannot cover itself, so it leaves the set before the base string is built.
    params.remove("oauth_signature");
    const QUrl target(QString::fromLatin1(r.Target));
    // Query parameters are signed together with the OAuth ones, so yil=2026 joins them here. The
    // map holds one value per name.
    for (const auto& item : QUrlQuery(target).queryItems(QUrl::FullyDecoded))
        params.insert(item.first.toUtf8(), item.second.toUtf8());
    QList<QByteArray> pairs;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        pairs << it.key().toPercentEncoding() + '=' + it.value().toPercentEncoding();
    // The map is ordered by decoded names, but the signature needs the order of the encoded text,
    // hence the second sort.
    std::sort(pairs.begin(), pairs.end());
    // Each pair is already encoded and the joined list is encoded again, so yil=2026 enters the
    // base string as yil%3D2026. The path goes in without its query, which is already among the
    // pairs.
    const QByteArray base = r.Method + '&' + (Base.toUtf8() + target.path().toUtf8()).toPercentEncoding() + '&'
                            + pairs.join('&').toPercentEncoding();
    // Both secrets are encoded before the '&' joins them into the key, so an ampersand inside a
    // secret cannot be taken for the separator.
    return QMessageAuthenticationCode::hash(base, ConsumerSecret.toPercentEncoding() + '&' + TokenSecret.toPercentEncoding(),
                                            QCryptographicHash::Sha1)
        .toBase64();
}

class DashboardRest : public DashboardTest {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // listening server.
        ASSERT_TRUE(Server.Listen());
        // The two rows sit under data.items, the path that Refreshed stores in RCROOT. A test that
        // needs another answer replaces this function before it refreshes.
        Server.Answer = [](const RecordedRequest&) {
            return CannedAnswer{200, "OK", "application/json",
                                R"({"data":{"items":[{"BOLGE":"Ege","CIRO":10.5},{"BOLGE":"Trakya","CIRO":4}]}})"};
        };
    }
    // A REST data set defined by a DWVERISETI row, refreshed once.
    std::unique_ptr<TVeriSeti> Refreshed(int Method, const QStringList& Params, const QString& Header = {},
                                         const QString& Path = QStringLiteral("/api/satis?yil=2026"))
    {
        // Six entries must exist because p[0] to p[5] are read below; parameters that a case
        // leaves out are stored as empty ones.
        QStringList p = Params;
        while (p.size() < 6)
            p << QString();
        // The last seven texts go through one arg call, which fills %3 to %9 in a single pass, so
        // a percent sign in a parameter is not taken for a marker. The URL is filled in earlier
        // and has no such protection.
        Exec(QStringLiteral("INSERT INTO DWVERISETI (KOD, VERIKAYNAGI, RCMETHOD, RCURL, RCAUTHMETHOD, RCSTRPRM1, RCSTRPRM2, "
                            "RCSTRPRM3, RCSTRPRM4, RCSTRPRM5, RCSTRPRM6, RCROOT, RCHEADER) VALUES ('R', 2, 2, %1, %2, %3, "
                            "%4, %5, %6, %7, %8, 'data.items', %9)")
                 .arg(SQLQuotedStr(Server.Base() + Path))
                 .arg(Method)
                 .arg(SQLQuotedStr(p[0]), SQLQuotedStr(p[1]), SQLQuotedStr(p[2]), SQLQuotedStr(p[3]), SQLQuotedStr(p[4]),
                      SQLQuotedStr(p[5]), SQLQuotedStr(Header)));
        auto set = std::make_unique<TVeriSeti>();
        TXQuery q;
        q.SetSQLText(QStringLiteral("SELECT * FROM DWVERISETI WHERE INCKEYNO=%1").arg(LastId(QStringLiteral("DWVERISETI"))));
        q.Open();
        set->LoadFromRow(q, true);
        // The request goes out here, without filter lines. An exception passes through to the
        // caller, and the failure tests depend on that.
        set->Refresh(nullptr);
        return set;
    }
    // Valid only after a request has arrived. The reference points into the server's list, so read
    // it before the next request is sent.
    const RecordedRequest& Last() const { return Server.Requests.last(); }

    kvxtest::RestTestServer Server;
};

} // namespace

TEST_F(DashboardRest, AnswerRowsComeFromTheRootElementWithTheExtraHeaders)
{
    // Each extra header is written as name||value and closed by "--", the last one included.
    auto set = Refreshed(0, {}, QStringLiteral("Accept||application/json--X-Firma||Kovara--"));
    TDWClientDataset* ds = set->Dataset();
    ASSERT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(ds->AsString(QStringLiteral("BOLGE")), QStringLiteral("Ege"));
    EXPECT_EQ(ds->AsFloat(QStringLiteral("CIRO")), 10.5);
    EXPECT_EQ(Last().Method, "GET");
    EXPECT_EQ(Last().Target, "/api/satis?yil=2026");
    EXPECT_EQ(Last().Header("X-Firma"), "Kovara");
    EXPECT_FALSE(Last().HasHeader("Authorization"));
}

TEST_F(DashboardRest, EachAuthorisationMethodReachesTheServerAsItsScheme)
{
    struct Case {
        int Method;
        QStringList Params;
        QByteArray Authorization;
        QByteArray Target;
        QByteArray ExtraHeader;
    };
    // For method 1 the third parameter picks the place of the key: "3" sends it as a header,
    // unencoded, and "1" appends it to the query. Method 5 puts its second parameter directly
    // before the first, so the space in "Custom " has to be part of the parameter.
    const Case cases[] = {
        {1, {QStringLiteral("X-Api-Key"), QStringLiteral("a+b c"), QStringLiteral("3")}, {}, "/api/satis?yil=2026", "a+b c"},
        {1, {QStringLiteral("anahtar"), QStringLiteral("k1"), QStringLiteral("1")}, {}, "/api/satis?yil=2026&anahtar=k1", {}},
        {2, {QStringLiteral("jeton-123")}, "Bearer jeton-123", "/api/satis?yil=2026", {}},
        {3, {QStringLiteral("kullanici"), QStringLiteral("şifre")}, "Basic " + QByteArray("kullanici:şifre").toBase64(),
         "/api/satis?yil=2026", {}},
        {5, {QStringLiteral("abc=="), QStringLiteral("Custom ")}, "Custom abc==", "/api/satis?yil=2026", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Method);
        auto set = Refreshed(c.Method, c.Params);
        EXPECT_EQ(set->Dataset()->RecordCount(), 2);
        EXPECT_EQ(Last().Header("Authorization"), c.Authorization);
        EXPECT_EQ(Last().Target, c.Target);
        if (!c.ExtraHeader.isEmpty()) {
            EXPECT_EQ(Last().Header("X-Api-Key"), c.ExtraHeader);
        }
    }
}

TEST_F(DashboardRest, OAuth1RequestsCarryASignatureTheServerCanCheck)
{
    // The parameters are signature kind, consumer key, consumer secret, token and token secret.
    // Kind "0" selects HMAC-SHA1, and the Turkish letters show that the texts are signed as UTF-8.
    auto hmac = Refreshed(4, {QStringLiteral("0"), QStringLiteral("tüketici"), QStringLiteral("tsırrı"),
                              QStringLiteral("erişim"), QStringLiteral("esırrı")});
    EXPECT_EQ(hmac->Dataset()->RecordCount(), 2);
    const auto params = OAuthParams(Last().Header("Authorization"));
    EXPECT_EQ(params.value("oauth_signature_method"), "HMAC-SHA1");
    EXPECT_EQ(params.value("oauth_consumer_key"), QStringLiteral("tüketici").toUtf8());
    EXPECT_EQ(params.value("oauth_token"), QStringLiteral("erişim").toUtf8());
    EXPECT_EQ(params.value("oauth_signature"),
              ExpectedHmacSignature(Last(), Server.Base(), QStringLiteral("tsırrı").toUtf8(), QStringLiteral("esırrı").toUtf8()));

    // An empty kind selects PLAINTEXT, where the signature is the key itself: "c&s" and "ts"
    // become c%26s&ts.
    Refreshed(4, {QString(), QStringLiteral("ck"), QStringLiteral("c&s"), QStringLiteral("tk"), QStringLiteral("ts")});
    const auto plain = OAuthParams(Last().Header("Authorization"));
    EXPECT_EQ(plain.value("oauth_signature_method"), "PLAINTEXT");
    EXPECT_EQ(plain.value("oauth_signature"), "c%26s&ts");
}

TEST_F(DashboardRest, ParametersAccumulateUntilCleared)
{
    TPRClient client;
    client.StrParam1 = QStringLiteral("t");
    client.SetAuthorizationMethod(TAuthorizationMethod::amBearer);
    client.SetAuthorizationMethod(TAuthorizationMethod::amBearer);
    // Bearer leaves no entry in Params, however often it is set.
    EXPECT_TRUE(client.Params().isEmpty());
    client.StrParam1 = QStringLiteral("k");
    client.StrParam3 = QStringLiteral("3");
    client.SetAuthorizationMethod(TAuthorizationMethod::amApiKey);
    client.SetAuthorizationMethod(TAuthorizationMethod::amApiKey);
    // Each API key call appends an entry, even for the same name, so two calls leave two.
    EXPECT_EQ(client.Params().size(), 2);
    client.StrParam3 = QStringLiteral("üç");
    // The place of the key must be a number; "üç" is refused with an exception.
    EXPECT_THROW(client.SetAuthorizationMethod(TAuthorizationMethod::amApiKey), EPRClientError);
    client.ClearParams();
    EXPECT_TRUE(client.Params().isEmpty());
}

TEST_F(DashboardRest, ErrorAnswersRaiseTheirOwnStatusAndReason)
{
    for (const auto& [status, reason] : {std::pair{404, QByteArray("Not Found")}, std::pair{500, QByteArray("Internal Server Error")},
                                         std::pair{401, QByteArray("Unauthorized")}}) {
        // The init-captures copy the values, since a structured binding cannot be captured by name
        // before C++20.
        Server.Answer = [status = status, reason = reason](const RecordedRequest&) {
            return CannedAnswer{status, reason, "application/json", "{}"};
        };
        try {
            Refreshed(3, {QStringLiteral("u"), QStringLiteral("gizli-parola")});
            ADD_FAILURE() << "no failure for " << status;
        } catch (const EPRClientHttpError& e) {
            EXPECT_EQ(e.Status(), status);
            EXPECT_EQ(e.Message(), QStringLiteral("%1 %2").arg(status).arg(QString::fromLatin1(reason)));
            // The password was sent with the request, but the message holds just status and
            // reason, such as "401 Unauthorized".
            EXPECT_FALSE(e.Message().contains(QStringLiteral("gizli")));
        }
    }
}

TEST_F(DashboardRest, AnswerThatIsNotJsonOrLacksTheRootFails)
{
    // Both answers have status 200, so the failure has to come from reading the body: first text
    // that is not JSON, then valid JSON without data.items.
    Server.Answer = [](const RecordedRequest&) { return CannedAnswer{200, "OK", "text/html", "<html></html>"}; };
    EXPECT_THROW(Refreshed(0, {}), EPRClientError);
    Server.Answer = [](const RecordedRequest&) { return CannedAnswer{200, "OK", "application/json", R"({"other":[]})"}; };
    EXPECT_THROW(Refreshed(0, {}), EPRClientError);
}
