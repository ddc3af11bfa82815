#pragma once
// The JSON-over-HTTP client of the workplace services (PRestClient): one verb
// operation per HTTP verb that sends a JSON text and reads the answer as a
// JSON object, over QNetworkAccessManager behind a synchronous call (a local
// event loop on the calling thread).
//
// Failures are raised, never swallowed by the verb operations:
//   ERestProtocolError  the server answered with a status the client treats as
//                       a failure (below 200 or from 300 on); it carries the
//                       status and the answer's body;
//   ERestTransferError  no usable answer: no connection, a refused server
//                       certificate, the transfer time-out.
// A caller turns either into JSON with ExceptionDetail, or takes the raw JSON
// error body with IsRestException.
//
// https: the server's certificate is checked against the system's trusted
// roots and its host name; nothing is ever accepted unchecked. The TLS settings
// are made by the first https request and reused by later ones.
//
// Started with the DEBUGFIDDLER switch, every request goes through the local
// proxy 127.0.0.1:8888 (a debugging proxy on the developer's machine).
//
// A client serves one request at a time on the thread that made it.
#include "platform/json.h"
#include "platform/exception.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QHttpMultiPart;
class QNetworkAccessManager;

namespace kvx {

KVX_DECLARE_EXCEPTION(ERestTransferError, Exception)

class ERestProtocolError : public Exception {
public:
    ERestProtocolError(int code, const QString& message, QByteArray body)
        : Exception(message), FErrorCode(code), FErrorBody(std::move(body))
    {
    }
    QString ClassName() const override { return QStringLiteral("ERestProtocolError"); }
    [[noreturn]] void Raise() const override { throw *this; }
    Exception* Clone() const override { return new ERestProtocolError(*this); }

    int ErrorCode() const { return FErrorCode; }
    // The answer's body as it came.
    const QByteArray& ErrorBody() const { return FErrorBody; }

private:
    int FErrorCode;
    QByteArray FErrorBody;
};

// A JSON answer: an object, or nothing (empty answer, not an object, unreadable).
using TRestJson = std::optional<QJsonObject>;

class PRestClient {
public:
    // Seconds a transfer may go without receiving anything.
    static constexpr int DefaultTransferTimeoutSeconds = 120;

    PRestClient();
    ~PRestClient();
    PRestClient(const PRestClient&) = delete;
    PRestClient& operator=(const PRestClient&) = delete;

    // The host and port Init connects to ahead of a request (the request
    // itself goes to the host of its address).
    const QString& Host() const { return FHost; }
    void SetHost(const QString& v) { FHost = v; }
    quint16 Port() const { return FPort; }
    void SetPort(quint16 v) { FPort = v; }
    // Set by every Init from the command line.
    bool DebugFiddler() const { return FDebugFiddler; }
    int TransferTimeoutMs() const { return FTransferTimeoutMs; }
    void SetTransferTimeoutMs(int v) { FTransferTimeoutMs = v; }

    // Custom request headers, each a line "Name: value". A line without a
    // name, or one holding a line break, is refused (EKovaraWarning) before
    // anything is sent; the message never quotes the value.
    void ClearCustomHeaders() { FCustomHeaders.clear(); }
    void AddCustomHeader(const QString& Line);
    const QList<QPair<QByteArray, QByteArray>>& CustomHeaders() const { return FCustomHeaders; }

    // The per-request set-up every verb operation runs first.
    void Init(const QString& AUrl);

    // GET; a non-empty Body is sent with it. A custom header line that is not
    // empty replaces every custom header; an empty one keeps them.
    TRestJson GET2JSON(const QString& AUrl, const QString& AHeader, const QString& Body = QString());
    TRestJson DELETE2JSON(const QString& AUrl, const QString& Body, const QString& AHeader);
    TRestJson POST2JSON(const QString& AUrl, const QString& AData, const QString& AHeader);
    TRestJson PUT2JSON(const QString& AUrl, const QString& AData, const QString& AHeader);
    TRestJson PATCH2JSON(const QString& AUrl, const QString& AData, const QString& AHeader);
    // POST of a multipart form (its own content type); custom headers untouched.
    TRestJson POST2JSONFormData(const QString& AUrl, QHttpMultiPart& FormData);
    // GET; with a list, the custom headers become exactly its lines.
    TRestJson GET2JSONStrHeader(const QString& AUrl, const QStringList* AHeader);
    // A plain GET without Init; the answer's text in AResponseContent; true
    // (failures are raised).
    bool PerformGETMethod(const QString& AUrl, QString& AResponseContent);

    // True only when the last answer's content type is exactly
    // "application/json" and AException is a protocol failure; AResultJSON then
    // receives the failure's body. Otherwise AResultJSON is left as it was.
    bool IsRestException(const std::exception& AException, QString& AResultJSON) const;
    // {"ResponseCode": last status, "ResponseMessage": the failure's message,
    //  "ResponseData": the parsed body (only as for IsRestException, and only
    //  when the body reads as JSON)}, members in that order.
    TJsonValue ExceptionDetail(const std::exception& AException) const;

    // Status of the last answer; -1 before any answer.
    int ResponseCode() const { return FResponseCode; }
    // Media type of the last answer, without parameters ("application/json").
    const QString& ResponseContentType() const { return FResponseContentType; }
    // The TLS settings made by the first https request, or none yet.
    const QSslConfiguration* IOHandler() const { return FIOHandler ? &*FIOHandler : nullptr; }

private:
    TRestJson JsonVerb(const QByteArray& Verb, const QString& AUrl, const QString& Body, const QString& AHeader);
    void ApplyHeaderArgument(const QString& AHeader);
    // Sends and waits; returns the body of a successful answer.
    QByteArray Send(const QByteArray& Verb, const QString& AUrl, const QByteArray* Body, QHttpMultiPart* Form);
    static TRestJson ParseObject(const QByteArray& Text);

    std::unique_ptr<QNetworkAccessManager> FManager;
    QString FHost;
    quint16 FPort = 80;
    bool FDebugFiddler = false;
    int FTransferTimeoutMs = DefaultTransferTimeoutSeconds * 1000;
    std::optional<QSslConfiguration> FIOHandler;
    QByteArray FRequestContentType;
    QByteArray FRequestAccept;
    QList<QPair<QByteArray, QByteArray>> FCustomHeaders;
    int FResponseCode = -1;
    QString FResponseContentType;
};

} // namespace kvx
