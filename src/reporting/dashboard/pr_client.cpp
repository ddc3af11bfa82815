#include "reporting/dashboard/pr_client.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <QtNetworkAuth/QOAuth1Signature>

namespace kvx {

namespace {

QByteArray VerbOf(TRESTRequestMethod m)
{
    switch (m) {
    case TRESTRequestMethod::rmPOST:
        return "POST";
    case TRESTRequestMethod::rmPUT:
        return "PUT";
    case TRESTRequestMethod::rmDELETE:
        return "DELETE";
    case TRESTRequestMethod::rmPATCH:
        return "PATCH";
    case TRESTRequestMethod::rmGET:
        break;
    }
    return "GET";
}

bool SendsBody(TRESTRequestMethod m)
{
    return m == TRESTRequestMethod::rmPOST || m == TRESTRequestMethod::rmPUT || m == TRESTRequestMethod::rmPATCH;
}

TFieldType FieldTypeOf(const QJsonValue& v)
{
    if (v.isDouble())
        return ftFloat;
    if (v.isBool())
        return ftBoolean;
    return ftWideString;
}

QVariant CellOf(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined())
        return {};
    if (v.isDouble())
        return v.toDouble();
    if (v.isBool())
        return v.toBool();
    if (v.isString())
        return v.toString();
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

QByteArray NewNonce()
{
    QByteArray n;
    for (int i = 0; i < 16; ++i)
        n += "0123456789abcdefghijklmnopqrstuvwxyz"[QRandomGenerator::system()->bounded(36)];
    return n;
}

} // namespace

void JsonToDataset(const QByteArray& Json, const QString& RootElement, TDWClientDataset& Dataset)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(Json, &err);
    if (err.error != QJsonParseError::NoError)
        throw EPRClientError(QStringLiteral("The REST answer is not JSON: %1").arg(err.errorString()));
    QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    if (!RootElement.isEmpty()) {
        for (const QString& part : RootElement.split(u'.')) {
            if (!value.isObject() || !value.toObject().contains(part))
                throw EPRClientError(QStringLiteral("The REST answer has no element '%1'").arg(RootElement));
            value = value.toObject().value(part);
        }
    }
    QList<QJsonObject> rows;
    if (value.isArray()) {
        for (const QJsonValue& e : value.toArray())
            rows.append(e.isObject() ? e.toObject() : QJsonObject{{QStringLiteral("Value"), e}});
    } else if (value.isObject()) {
        rows.append(value.toObject());
    }
    QList<TDWField> fields;
    QStringList names;
    for (const QJsonObject& o : rows)
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!names.contains(it.key())) {
                names.append(it.key());
                fields.append({it.key(), FieldTypeOf(it.value()), {}});
            }
    Dataset.Clear();
    Dataset.SetFields(fields);
    for (const QJsonObject& o : rows) {
        QVector<QVariant> cells;
        for (const QString& n : names)
            cells.append(CellOf(o.value(n)));
        Dataset.AppendRow(std::move(cells));
    }
}

QByteArray OAuth1AuthorizationHeader(const QByteArray& Method, const QUrl& Url, bool HmacSha1,
                                     const QString& ConsumerKey, const QString& ConsumerSecret,
                                     const QString& Token, const QString& TokenSecret, const QByteArray& Nonce,
                                     qint64 Timestamp)
{
    QVariantMap oauth{{QStringLiteral("oauth_consumer_key"), ConsumerKey},
                      {QStringLiteral("oauth_nonce"), QString::fromLatin1(Nonce)},
                      {QStringLiteral("oauth_signature_method"),
                       HmacSha1 ? QStringLiteral("HMAC-SHA1") : QStringLiteral("PLAINTEXT")},
                      {QStringLiteral("oauth_timestamp"), QString::number(Timestamp)},
                      {QStringLiteral("oauth_version"), QStringLiteral("1.0")}};
    if (!Token.isEmpty())
        oauth.insert(QStringLiteral("oauth_token"), Token);
    QMultiMap<QString, QVariant> signed_(oauth);
    const QUrlQuery query(Url);
    for (const auto& item : query.queryItems(QUrl::FullyDecoded))
        signed_.insert(item.first, item.second);
    QUrl base = Url;
    base.setQuery(QString());
    QOAuth1Signature::HttpRequestMethod verb = QOAuth1Signature::HttpRequestMethod::Custom;
    if (Method == "GET")
        verb = QOAuth1Signature::HttpRequestMethod::Get;
    else if (Method == "POST")
        verb = QOAuth1Signature::HttpRequestMethod::Post;
    else if (Method == "PUT")
        verb = QOAuth1Signature::HttpRequestMethod::Put;
    else if (Method == "DELETE")
        verb = QOAuth1Signature::HttpRequestMethod::Delete;
    QOAuth1Signature signature(base, ConsumerSecret, TokenSecret, verb, signed_);
    if (verb == QOAuth1Signature::HttpRequestMethod::Custom)
        signature.setCustomMethodString(Method);
    oauth.insert(QStringLiteral("oauth_signature"),
                 HmacSha1 ? QString::fromLatin1(signature.hmacSha1().toBase64())
                          : QString::fromLatin1(ConsumerSecret.toUtf8().toPercentEncoding() + '&'
                                                + TokenSecret.toUtf8().toPercentEncoding()));
    QByteArray header = "OAuth ";
    bool first = true;
    for (auto it = oauth.cbegin(); it != oauth.cend(); ++it) {
        if (!first)
            header += ",";
        first = false;
        header += it.key().toLatin1() + "=\"" + it.value().toString().toUtf8().toPercentEncoding() + "\"";
    }
    return header;
}

TPRClient::TPRClient() { SetAuthorizationMethod(TAuthorizationMethod::amNone); }
TPRClient::~TPRClient() = default;

void TPRClient::AddToHeader(const QString& Key, const QString& Value)
{
    FParams.append({Key, Value, TRESTRequestParameterKind::pkHTTPHEADER});
}

void TPRClient::SetAuthorizationMethod(TAuthorizationMethod v)
{
    switch (v) {
    case TAuthorizationMethod::amNone:
        FAuthenticator = TAuthenticator::None;
        break;
    case TAuthorizationMethod::amApiKey: {
        bool ok = false;
        const int kind = StrParam3.trimmed().toInt(&ok);
        if (!ok || kind < 0 || kind > 4)
            throw EPRClientError(QStringLiteral("'%1' is not a valid parameter kind of an API key").arg(StrParam3));
        FParams.append({StrParam1, StrParam2, static_cast<TRESTRequestParameterKind>(kind)});
        break;
    }
    case TAuthorizationMethod::amBearer:
        FAuthenticator = TAuthenticator::OAuth2Bearer;
        FAuthToken = StrParam1;
        break;
    case TAuthorizationMethod::amBasic:
        FAuthenticator = TAuthenticator::Basic;
        FAuthUser = StrParam1;
        FAuthSecret = StrParam2;
        break;
    case TAuthorizationMethod::amOA1:
        FAuthenticator = TAuthenticator::OAuth1;
        FHmacSha1 = StrParam1 == u"0";
        FAuthConsumerKey = StrParam2;
        FAuthSecret = StrParam3;
        FAuthToken = StrParam4;
        FAuthTokenSecret = StrParam5;
        break;
    case TAuthorizationMethod::amOA2:
        FAuthenticator = TAuthenticator::OAuth2None;
        FParams.append({QStringLiteral("Authorization"), StrParam2 + StrParam1, TRESTRequestParameterKind::pkHTTPHEADER});
        break;
    }
    fAuthorizationMethod = v;
}

void TPRClient::SendRequest()
{
    const QByteArray verb = VerbOf(FRequestMethod);
    QString address = FBaseUrl;
    QUrlQuery query;
    QUrlQuery form;
    QByteArray body;
    QList<QNetworkCookie> cookies;
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const TPRClientParam& p : FParams) {
        switch (p.Kind) {
        case TRESTRequestParameterKind::pkCOOKIE:
            cookies.append(QNetworkCookie(p.Name.toUtf8(), p.Value.toUtf8()));
            break;
        case TRESTRequestParameterKind::pkGETorPOST:
            (SendsBody(FRequestMethod) ? form : query).addQueryItem(p.Name, p.Value);
            break;
        case TRESTRequestParameterKind::pkURLSEGMENT:
            address.replace(u'{' + p.Name + u'}', QString::fromLatin1(QUrl::toPercentEncoding(p.Value)));
            break;
        case TRESTRequestParameterKind::pkHTTPHEADER:
            headers.append({p.Name.toUtf8(), p.Value.toUtf8()});
            break;
        case TRESTRequestParameterKind::pkREQUESTBODY:
            body += p.Value.toUtf8();
            break;
        }
    }
    QUrl url(address);
    if (!url.isValid() || url.scheme().isEmpty())
        throw EPRClientError(QStringLiteral("'%1' is not a usable REST address").arg(FBaseUrl));
    if (!query.isEmpty()) {
        QUrlQuery merged(url);
        for (const auto& item : query.queryItems(QUrl::FullyDecoded))
            merged.addQueryItem(item.first, item.second);
        url.setQuery(merged);
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(TimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto& h : headers)
        request.setRawHeader(h.first, h.second);
    if (!cookies.isEmpty())
        request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));
    if (!form.isEmpty()) {
        body = form.query(QUrl::FullyEncoded).toUtf8();
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    } else if (!body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    switch (FAuthenticator) {
    case TAuthenticator::OAuth2Bearer:
        request.setRawHeader("Authorization", "Bearer " + FAuthToken.toUtf8());
        break;
    case TAuthenticator::Basic:
        request.setRawHeader("Authorization", "Basic " + (FAuthUser + u':' + FAuthSecret).toUtf8().toBase64());
        break;
    case TAuthenticator::OAuth1:
        request.setRawHeader("Authorization",
                             OAuth1AuthorizationHeader(verb, url, FHmacSha1, FAuthConsumerKey, FAuthSecret, FAuthToken,
                                                       FAuthTokenSecret, NewNonce(),
                                                       QDateTime::currentSecsSinceEpoch()));
        break;
    case TAuthenticator::None:
    case TAuthenticator::OAuth2None:
        break;
    }

    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, verb, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    FResponse = reply->readAll();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        throw EPRClientHttpError(status.toInt(), QStringLiteral("%1 %2").arg(status.toInt()).arg(reason).trimmed());
    }
    if (reply->error() != QNetworkReply::NoError)
        throw EPRClientError(QStringLiteral("The REST request to %1 failed: %2")
                                 .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), reply->errorString()));
    JsonToDataset(FResponse, FRootElement, FClientDataset);
}

} // namespace kvx
