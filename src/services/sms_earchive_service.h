#pragma once
// The message types of the family's SMS and e-archive web service (interface
// DizovidServiceSoap: log in, send SMS messages and ask their results and
// credit, send e-archive documents, log out) and their SOAP 1.1 envelopes,
// document/literal, UTF-8. Every element lives in the provider's namespace,
// which the caller passes (an installation setting, like the service's
// address); the SOAPAction of an operation is that namespace + "/" + its name.
//
// Optional elements (texts, bytes, nested types) are written only once set:
// each is a small holder whose Set stores the value and marks it present,
// and Specified tells whether it is. Integers, Booleans, the enumeration and
// date-times are always written. A message owns its nested messages.
//
// No client logic lives here: these are the wire formats a client uses.
#include "platform/exception.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace kvx::plexo {

// A fault the service answered instead of a response.
KVX_DECLARE_EXCEPTION(ESoapFault, Exception)

template <class T>
class TSoapOptional {
public:
    void Set(T v)
    {
        FValue = std::move(v);
        FSpecified = true;
    }
    bool Specified() const { return FSpecified; }
    const T& Get() const { return FValue; }

private:
    T FValue{};
    bool FSpecified = false;
};
using TSoapText = TSoapOptional<QString>;
using TSoapBytes = TSoapOptional<QByteArray>;

// An optional nested message, owned.
template <class T>
class TSoapChild {
public:
    void Set(std::unique_ptr<T> v) { FValue = std::move(v); }
    bool Specified() const { return FValue != nullptr; }
    T* Get() const { return FValue.get(); }

private:
    std::unique_ptr<T> FValue;
};

enum class EArchiveDocumentTypes { INVOICE, REPORT };

struct LoginType {
    static constexpr const char* ElementName = "LoginType";
    TSoapText userName, passWord, version, appStr;
};
struct Login {
    static constexpr const char* ElementName = "Login";
    TSoapChild<LoginType> login;
};
struct LoginResponse {
    static constexpr const char* ElementName = "LoginResponse";
    bool LoginResult = false;
    TSoapText sessionID;
};
struct Logout {
    static constexpr const char* ElementName = "Logout";
    TSoapText sessionID;
};
struct LogoutResponse {
    static constexpr const char* ElementName = "LogoutResponse";
    bool LogoutResult = false;
};
struct sendSMS {
    static constexpr const char* ElementName = "sendSMS";
    TSoapText sessionID, originator, msisdn, GSMNumber;
    TSoapText Message_;  // the element "Message"
    TSoapText date;
};
struct sendSMSResponse {
    static constexpr const char* ElementName = "sendSMSResponse";
    TSoapText sendSMSResult;
};
struct getSMSResult {
    static constexpr const char* ElementName = "getSMSResult";
    TSoapText sessionID, originator, msisdn, receiver, queueId, startDate, endDate;
};
struct getSMSResultResponse {
    static constexpr const char* ElementName = "getSMSResultResponse";
    TSoapText getSMSResultResult;
};
struct getSMSCredit {
    static constexpr const char* ElementName = "getSMSCredit";
    TSoapText sessionID, originator, msisdn;
};
struct getSMSCreditResponse {
    static constexpr const char* ElementName = "getSMSCreditResponse";
    std::int32_t getSMSCreditResult = 0;
};
struct base64BinaryData {
    static constexpr const char* ElementName = "base64BinaryData";
    TSoapText contentType;
    TSoapBytes Value;
};
struct DocumentType {
    static constexpr const char* ElementName = "DocumentType";
    TSoapText fileName;
    TSoapChild<base64BinaryData> binaryData;
    TSoapText hash;
    QDateTime currentDate;
};
struct PdfSettings {
    static constexpr const char* ElementName = "PdfSettings";
    std::int32_t PageWidth = 0;
    TSoapText PageSize, PageOrientation;
    std::int32_t Margins = 0;
    bool AllowPrinting = false;
    TSoapText Password;
};
struct sendEArchiveDocument {
    static constexpr const char* ElementName = "sendEArchiveDocument";
    TSoapChild<DocumentType> document;
    EArchiveDocumentTypes docType = EArchiveDocumentTypes::INVOICE;
    bool isSigned = false;
    TSoapText sessionID, xsltUuid;
};
struct sendEArchiveDocumentResponse {
    static constexpr const char* ElementName = "sendEArchiveDocumentResponse";
    TSoapBytes sendEArchiveDocumentResult;
};
struct sendEArchiveDocumentWithPdfSettings {
    static constexpr const char* ElementName = "sendEArchiveDocumentWithPdfSettings";
    TSoapChild<DocumentType> document;
    EArchiveDocumentTypes docType = EArchiveDocumentTypes::INVOICE;
    bool isSigned = false;
    TSoapText sessionID;
    TSoapChild<PdfSettings> pdfSettings;
    TSoapText xsltUuid;
};
struct sendEArchiveDocumentWithPdfSettingsResponse {
    static constexpr const char* ElementName = "sendEArchiveDocumentWithPdfSettingsResponse";
    TSoapBytes sendEArchiveDocumentWithPdfSettingsResult;
};

// The service's operations, each one request element in, one response out.
class DizovidServiceSoap {
public:
    virtual ~DizovidServiceSoap() = default;
    virtual std::unique_ptr<sendEArchiveDocumentResponse>
    sendEArchiveDocument(const plexo::sendEArchiveDocument& Request) = 0;
    virtual std::unique_ptr<sendEArchiveDocumentWithPdfSettingsResponse>
    sendEArchiveDocumentWithPdfSettings(const plexo::sendEArchiveDocumentWithPdfSettings& Request) = 0;
    virtual std::unique_ptr<sendSMSResponse> sendSMS(const plexo::sendSMS& Request) = 0;
    virtual std::unique_ptr<getSMSResultResponse> getSMSResult(const plexo::getSMSResult& Request) = 0;
    virtual std::unique_ptr<getSMSCreditResponse> getSMSCredit(const plexo::getSMSCredit& Request) = 0;
    virtual std::unique_ptr<LoginResponse> Login(const plexo::Login& Request) = 0;
    virtual std::unique_ptr<LogoutResponse> Logout(const plexo::Logout& Request) = 0;
};

struct TSoapOperation {
    QString Name;
    QString RequestElement;
    QString ResponseElement;
};
// The seven operations of DizovidServiceSoap, in the interface's order.
const std::vector<TSoapOperation>& DizovidOperations();
// Namespace + "/" + the operation's name.
QString SoapAction(const QString& Namespace, const QString& Operation);

// The envelope of one message: the message as the Body's only child, with its
// elements in Namespace.
template <class T>
QByteArray WriteSoapEnvelope(const T& Message, const QString& Namespace);
// The message in an envelope's Body. A fault raises ESoapFault with its text;
// a text that is not a SOAP 1.1 envelope holding that message (malformed,
// with a document type declaration, another element) raises Exception.
template <class T>
std::unique_ptr<T> ReadSoapEnvelope(const QByteArray& Envelope, const QString& Namespace);

} // namespace kvx::plexo
