#include "services/rest_client.h"

#include "core/command_switches.h"
#include "core/kovara_warning.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QUrl>

namespace kvx {

namespace {

const QString DebugProxyHost = QStringLiteral("127.0.0.1");
constexpr quint16 DebugProxyPort = 8888;

QString MediaTypeOf(const QByteArray& ContentType)
{
    const qsizetype semicolon = ContentType.indexOf(';');
    return QString::fromLatin1(semicolon < 0 ? ContentType : ContentType.left(semicolon)).trimmed();
}

bool IsJsonProtocolFailure(const std::exception& e, const QString& ContentType)
{
    return ContentType == QLatin1String("application/json") && dynamic_cast<const ERestProtocolError*>(&e);
}

} // namespace

PRestClient::PRestClient() : FManager(std::make_unique<QNetworkAccessManager>()) {}

PRestClient::~PRestClient() = default;

void PRestClient::AddCustomHeader(const QString& Line)
{
    const qsizetype colon = Line.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? QString() : Line.left(colon).trimmed();
    if (name.isEmpty() || Line.contains(QLatin1Char('\r')) || Line.contains(QLatin1Char('\n')))
        RaiseWarning(QStringLiteral("Invalid HTTP header line: a header is written \"Name: value\" on one line."));
    FCustomHeaders.append({name.toUtf8(), Line.mid(colon + 1).trimmed().toUtf8()});
}

void PRestClient::Init(const QString& AUrl)
{
    const QUrl url(AUrl);
    FDebugFiddler = HasCommandSwitch(QStringLiteral("DEBUGFIDDLER"));
    if (FDebugFiddler)
        FManager->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, DebugProxyHost, DebugProxyPort));
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !FIOHandler) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::SecureProtocols);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        FIOHandler = tls;
    }
    FRequestContentType = "application/json; charset=utf-8";
    FRequestAccept = "application/json, application/octet-stream";
    // A fresh connection for the request; the request itself connects to the
    // host of its address, so a failure here does not matter.
    FManager->clearConnectionCache();
    if (!FHost.isEmpty())
        FManager->connectToHost(FHost, FPort);
}

void PRestClient::ApplyHeaderArgument(const QString& AHeader)
{
    if (AHeader.isEmpty())
        return;
    QList<QPair<QByteArray, QByteArray>> kept;
    kept.swap(FCustomHeaders);
    try {
        AddCustomHeader(AHeader);
    } catch (...) {
        FCustomHeaders.swap(kept);
        throw;
    }
}

QByteArray PRestClient::Send(const QByteArray& Verb, const QString& AUrl, const QByteArray* Body, QHttpMultiPart* Form)
{
    const QUrl url(AUrl);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw ERestTransferError(QStringLiteral("Invalid address: %1").arg(AUrl));
    QNetworkRequest request(url);
    request.setTransferTimeout(FTransferTimeoutMs);
    if (FIOHandler && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        request.setSslConfiguration(*FIOHandler);
    if (!Form && !FRequestContentType.isEmpty())
        request.setRawHeader("Content-Type", FRequestContentType);
    if (!FRequestAccept.isEmpty())
        request.setRawHeader("Accept", FRequestAccept);
    for (const auto& [name, value] : FCustomHeaders)
        request.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply> reply;
    if (Form)
        reply.reset(FManager->post(request, Form));
    else if (Body)
        reply.reset(FManager->sendCustomRequest(request, Verb, *Body));
    else
        reply.reset(FManager->sendCustomRequest(request, Verb));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (!status.isValid()) {
        if (error == QNetworkReply::OperationCanceledError)
            throw ERestTransferError(QStringLiteral("%1 %2: no answer within %3 seconds")
                                         .arg(QString::fromLatin1(Verb), url.toDisplayString())
                                         .arg(FTransferTimeoutMs / 1000.0));
        throw ERestTransferError(QStringLiteral("%1 %2 failed: %3")
                                     .arg(QString::fromLatin1(Verb), url.toDisplayString(), reply->errorString()));
    }
    FResponseCode = status.toInt();
    FResponseContentType = MediaTypeOf(reply->rawHeader("Content-Type"));
    QByteArray body = reply->readAll();
    if (FResponseCode < 200 || FResponseCode >= 300) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        throw ERestProtocolError(FResponseCode, QStringLiteral("HTTP/1.1 %1 %2").arg(FResponseCode).arg(reason).trimmed(),
                                 std::move(body));
    }
    if (error != QNetworkReply::NoError)
        throw ERestTransferError(QStringLiteral("%1 %2 was cut off: %3")
                                     .arg(QString::fromLatin1(Verb), url.toDisplayString(), reply->errorString()));
    return body;
}

TRestJson PRestClient::ParseObject(const QByteArray& Text)
{
    if (Text.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(Text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

TRestJson PRestClient::JsonVerb(const QByteArray& Verb, const QString& AUrl, const QString& Body,
                                const QString& AHeader)
{
    Init(AUrl);
    ApplyHeaderArgument(AHeader);
    const bool bodyless = (Verb == "GET" || Verb == "DELETE") && Body.isEmpty();
    const QByteArray data = Body.toUtf8();
    return ParseObject(Send(Verb, AUrl, bodyless ? nullptr : &data, nullptr));
}

TRestJson PRestClient::GET2JSON(const QString& AUrl, const QString& AHeader, const QString& Body)
{
    return JsonVerb("GET", AUrl, Body, AHeader);
}

TRestJson PRestClient::DELETE2JSON(const QString& AUrl, const QString& Body, const QString& AHeader)
{
    return JsonVerb("DELETE", AUrl, Body, AHeader);
}

TRestJson PRestClient::POST2JSON(const QString& AUrl, const QString& AData, const QString& AHeader)
{
    return JsonVerb("POST", AUrl, AData, AHeader);
}

TRestJson PRestClient::PUT2JSON(const QString& AUrl, const QString& AData, const QString& AHeader)
{
    return JsonVerb("PUT", AUrl, AData, AHeader);
}

TRestJson PRestClient::PATCH2JSON(const QString& AUrl, const QString& AData, const QString& AHeader)
{
    return JsonVerb("PATCH", AUrl, AData, AHeader);
}

TRestJson PRestClient::POST2JSONFormData(const QString& AUrl, QHttpMultiPart& FormData)
{
    Init(AUrl);
    return ParseObject(Send("POST", AUrl, nullptr, &FormData));
}

TRestJson PRestClient::GET2JSONStrHeader(const QString& AUrl, const QStringList* AHeader)
{
    Init(AUrl);
    if (AHeader) {
        QList<QPair<QByteArray, QByteArray>> kept;
        kept.swap(FCustomHeaders);
        try {
            for (const QString& line : *AHeader)
                AddCustomHeader(line);
        } catch (...) {
            FCustomHeaders.swap(kept);
            throw;
        }
    }
    return ParseObject(Send("GET", AUrl, nullptr, nullptr));
}

bool PRestClient::PerformGETMethod(const QString& AUrl, QString& AResponseContent)
{
    AResponseContent = QString::fromUtf8(Send("GET", AUrl, nullptr, nullptr));
    return true;
}

bool PRestClient::IsRestException(const std::exception& AException, QString& AResultJSON) const
{
    if (!IsJsonProtocolFailure(AException, FResponseContentType))
        return false;
    AResultJSON = QString::fromUtf8(static_cast<const ERestProtocolError&>(AException).ErrorBody());
    return true;
}

TJsonValue PRestClient::ExceptionDetail(const std::exception& AException) const
{
    TJsonValue detail = TJsonValue::Object();
    detail.Insert(QStringLiteral("ResponseCode"), FResponseCode);
    detail.Insert(QStringLiteral("ResponseMessage"), ExceptionMessage(AException));
    if (IsJsonProtocolFailure(AException, FResponseContentType)) {
        const QJsonDocument data =
            QJsonDocument::fromJson(static_cast<const ERestProtocolError&>(AException).ErrorBody());
        if (data.isObject())
            detail.Insert(QStringLiteral("ResponseData"), FromQJsonValue(data.object()));
        else if (data.isArray())
            detail.Insert(QStringLiteral("ResponseData"), FromQJsonValue(data.array()));
    }
    return detail;
}

} // namespace kvx
