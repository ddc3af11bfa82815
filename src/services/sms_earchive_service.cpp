#include "services/sms_earchive_service.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

namespace kvx::plexo {

namespace {

const QString SoapNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// Walks the elements of a message in their order, writing or reading them.
class TSoapIO {
public:
    virtual ~TSoapIO() = default;
    virtual bool Writing() const = 0;
    // Writing: the element is written. Reading: the element is read when it
    // is the one at hand.
    virtual void Text(const char* Name, TSoapText& V) = 0;
    virtual void Bytes(const char* Name, TSoapBytes& V) = 0;
    virtual void Bool(const char* Name, bool& V) = 0;
    virtual void Int(const char* Name, std::int32_t& V) = 0;
    virtual void Enum(const char* Name, EArchiveDocumentTypes& V) = 0;
    virtual void DateTime(const char* Name, QDateTime& V) = 0;
    // Nested messages.
    virtual void Begin(const char* Name) = 0;
    virtual void End() = 0;
    virtual bool Matches(const char* Name) = 0;
    virtual void Descend(const std::function<void()>& VisitChildren) = 0;
};

void Visit(LoginType& m, TSoapIO& io);
void Visit(base64BinaryData& m, TSoapIO& io);
void Visit(DocumentType& m, TSoapIO& io);
void Visit(PdfSettings& m, TSoapIO& io);

template <class C>
void Child(TSoapIO& io, const char* Name, TSoapChild<C>& V)
{
    if (io.Writing()) {
        if (!V.Specified())
            return;
        io.Begin(Name);
        Visit(*V.Get(), io);
        io.End();
    } else if (io.Matches(Name)) {
        auto child = std::make_unique<C>();
        io.Descend([&] { Visit(*child, io); });
        V.Set(std::move(child));
    }
}

// The element lists, in the service's order.
void Visit(LoginType& m, TSoapIO& io)
{
    io.Text("userName", m.userName);
    io.Text("passWord", m.passWord);
    io.Text("version", m.version);
    io.Text("appStr", m.appStr);
}
void Visit(Login& m, TSoapIO& io) { Child(io, "login", m.login); }
void Visit(LoginResponse& m, TSoapIO& io)
{
    io.Bool("LoginResult", m.LoginResult);
    io.Text("sessionID", m.sessionID);
}
void Visit(Logout& m, TSoapIO& io) { io.Text("sessionID", m.sessionID); }
void Visit(LogoutResponse& m, TSoapIO& io) { io.Bool("LogoutResult", m.LogoutResult); }
void Visit(sendSMS& m, TSoapIO& io)
{
    io.Text("sessionID", m.sessionID);
    io.Text("originator", m.originator);
    io.Text("msisdn", m.msisdn);
    io.Text("GSMNumber", m.GSMNumber);
    io.Text("Message", m.Message_);
    io.Text("date", m.date);
}
void Visit(sendSMSResponse& m, TSoapIO& io) { io.Text("sendSMSResult", m.sendSMSResult); }
void Visit(getSMSResult& m, TSoapIO& io)
{
    io.Text("sessionID", m.sessionID);
    io.Text("originator", m.originator);
    io.Text("msisdn", m.msisdn);
    io.Text("receiver", m.receiver);
    io.Text("queueId", m.queueId);
    io.Text("startDate", m.startDate);
    io.Text("endDate", m.endDate);
}
void Visit(getSMSResultResponse& m, TSoapIO& io) { io.Text("getSMSResultResult", m.getSMSResultResult); }
void Visit(getSMSCredit& m, TSoapIO& io)
{
    io.Text("sessionID", m.sessionID);
    io.Text("originator", m.originator);
    io.Text("msisdn", m.msisdn);
}
void Visit(getSMSCreditResponse& m, TSoapIO& io) { io.Int("getSMSCreditResult", m.getSMSCreditResult); }
void Visit(base64BinaryData& m, TSoapIO& io)
{
    io.Text("contentType", m.contentType);
    io.Bytes("Value", m.Value);
}
void Visit(DocumentType& m, TSoapIO& io)
{
    io.Text("fileName", m.fileName);
    Child(io, "binaryData", m.binaryData);
    io.Text("hash", m.hash);
    io.DateTime("currentDate", m.currentDate);
}
void Visit(PdfSettings& m, TSoapIO& io)
{
    io.Int("PageWidth", m.PageWidth);
    io.Text("PageSize", m.PageSize);
    io.Text("PageOrientation", m.PageOrientation);
    io.Int("Margins", m.Margins);
    io.Bool("AllowPrinting", m.AllowPrinting);
    io.Text("Password", m.Password);
}
void Visit(sendEArchiveDocument& m, TSoapIO& io)
{
    Child(io, "document", m.document);
    io.Enum("docType", m.docType);
    io.Bool("isSigned", m.isSigned);
    io.Text("sessionID", m.sessionID);
    io.Text("xsltUuid", m.xsltUuid);
}
void Visit(sendEArchiveDocumentResponse& m, TSoapIO& io)
{
    io.Bytes("sendEArchiveDocumentResult", m.sendEArchiveDocumentResult);
}
void Visit(sendEArchiveDocumentWithPdfSettings& m, TSoapIO& io)
{
    Child(io, "document", m.document);
    io.Enum("docType", m.docType);
    io.Bool("isSigned", m.isSigned);
    io.Text("sessionID", m.sessionID);
    Child(io, "pdfSettings", m.pdfSettings);
    io.Text("xsltUuid", m.xsltUuid);
}
void Visit(sendEArchiveDocumentWithPdfSettingsResponse& m, TSoapIO& io)
{
    io.Bytes("sendEArchiveDocumentWithPdfSettingsResult", m.sendEArchiveDocumentWithPdfSettingsResult);
}

QString EnumText(EArchiveDocumentTypes v)
{
    return v == EArchiveDocumentTypes::REPORT ? QStringLiteral("REPORT") : QStringLiteral("INVOICE");
}

QString DateTimeText(const QDateTime& v)
{
    if (!v.isValid())
        return QString();
    return v.toOffsetFromUtc(v.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

class TWriterIO : public TSoapIO {
public:
    explicit TWriterIO(QXmlStreamWriter& w) : W(w) {}
    bool Writing() const override { return true; }
    void Text(const char* Name, TSoapText& V) override
    {
        if (V.Specified())
            W.writeTextElement(QLatin1String(Name), V.Get());
    }
    void Bytes(const char* Name, TSoapBytes& V) override
    {
        if (V.Specified())
            W.writeTextElement(QLatin1String(Name), QString::fromLatin1(V.Get().toBase64()));
    }
    void Bool(const char* Name, bool& V) override
    {
        W.writeTextElement(QLatin1String(Name), V ? QStringLiteral("true") : QStringLiteral("false"));
    }
    void Int(const char* Name, std::int32_t& V) override { W.writeTextElement(QLatin1String(Name), QString::number(V)); }
    void Enum(const char* Name, EArchiveDocumentTypes& V) override { W.writeTextElement(QLatin1String(Name), EnumText(V)); }
    void DateTime(const char* Name, QDateTime& V) override { W.writeTextElement(QLatin1String(Name), DateTimeText(V)); }
    void Begin(const char* Name) override { W.writeStartElement(QLatin1String(Name)); }
    void End() override { W.writeEndElement(); }
    bool Matches(const char*) override { return false; }
    void Descend(const std::function<void()>&) override {}

private:
    QXmlStreamWriter& W;
};

class TReaderIO : public TSoapIO {
public:
    explicit TReaderIO(QXmlStreamReader& r) : R(r) {}
    bool Writing() const override { return false; }

    // Every child element of the element at hand, each offered to Visit;
    // elements nobody reads are skipped.
    void ReadChildren(const std::function<void()>& VisitChildren)
    {
        while (R.readNextStartElement()) {
            FCurrent = R.name().toString();
            FConsumed = false;
            VisitChildren();
            if (!FConsumed)
                R.skipCurrentElement();
        }
    }

    bool Matches(const char* Name) override { return !FConsumed && FCurrent == QLatin1String(Name); }
    void Text(const char* Name, TSoapText& V) override
    {
        if (Matches(Name))
            V.Set(Take());
    }
    void Bytes(const char* Name, TSoapBytes& V) override
    {
        if (Matches(Name))
            V.Set(QByteArray::fromBase64(Take().toLatin1()));
    }
    void Bool(const char* Name, bool& V) override
    {
        if (!Matches(Name))
            return;
        const QString t = Take().trimmed();
        V = t == QLatin1String("true") || t == QLatin1String("1");
    }
    void Int(const char* Name, std::int32_t& V) override
    {
        if (Matches(Name))
            V = Take().trimmed().toInt();
    }
    void Enum(const char* Name, EArchiveDocumentTypes& V) override
    {
        if (!Matches(Name))
            return;
        const QString t = Take().trimmed();
        if (t == QLatin1String("REPORT"))
            V = EArchiveDocumentTypes::REPORT;
        else if (t == QLatin1String("INVOICE"))
            V = EArchiveDocumentTypes::INVOICE;
        else
            throw Exception(QStringLiteral("Unknown e-archive document type \"%1\".").arg(t));
    }
    void DateTime(const char* Name, QDateTime& V) override
    {
        if (Matches(Name))
            V = QDateTime::fromString(Take().trimmed(), Qt::ISODateWithMs);
    }
    void Begin(const char*) override {}
    void End() override {}
    void Descend(const std::function<void()>& VisitChildren) override
    {
        FConsumed = true;
        ReadChildren(VisitChildren);
        FConsumed = true;
    }

private:
    QString Take()
    {
        FConsumed = true;
        return R.readElementText();
    }

    QXmlStreamReader& R;
    QString FCurrent;
    bool FConsumed = true;
};

[[noreturn]] void RaiseMalformed(const QString& Why)
{
    throw Exception(QStringLiteral("The service's answer is not a SOAP envelope: %1").arg(Why));
}

// Moves the reader to the next start element, refusing document type declarations.
void NextStart(QXmlStreamReader& r)
{
    while (!r.atEnd()) {
        r.readNext();
        if (r.tokenType() == QXmlStreamReader::DTD)
            RaiseMalformed(QStringLiteral("document type declarations are not accepted"));
        if (r.isStartElement())
            return;
        if (r.isEndElement())
            break;
    }
    RaiseMalformed(r.hasError() ? r.errorString() : QStringLiteral("an element is missing"));
}

[[noreturn]] void RaiseFault(QXmlStreamReader& r)
{
    QString code, text;
    while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("faultcode"))
            code = r.readElementText().trimmed();
        else if (r.name() == QLatin1String("faultstring"))
            text = r.readElementText().trimmed();
        else
            r.skipCurrentElement();
    }
    throw ESoapFault(text.isEmpty() ? QStringLiteral("SOAP fault %1").arg(code) : text);
}

} // namespace

const std::vector<TSoapOperation>& DizovidOperations()
{
    static const std::vector<TSoapOperation> operations = [] {
        std::vector<TSoapOperation> list;
        for (const char* name : {"sendEArchiveDocument", "sendEArchiveDocumentWithPdfSettings", "sendSMS",
                                 "getSMSResult", "getSMSCredit", "Login", "Logout"}) {
            const QString n = QLatin1String(name);
            list.push_back({n, n, n + QStringLiteral("Response")});
        }
        return list;
    }();
    return operations;
}

QString SoapAction(const QString& Namespace, const QString& Operation) { return Namespace + u'/' + Operation; }

template <class T>
QByteArray WriteSoapEnvelope(const T& Message, const QString& Namespace)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(SoapNs, QStringLiteral("soap"));
    w.writeStartElement(SoapNs, QStringLiteral("Envelope"));
    w.writeStartElement(SoapNs, QStringLiteral("Body"));
    w.writeStartElement(QLatin1String(T::ElementName));
    w.writeDefaultNamespace(Namespace);
    TWriterIO io(w);
    Visit(const_cast<T&>(Message), io);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

template <class T>
std::unique_ptr<T> ReadSoapEnvelope(const QByteArray& Envelope, const QString& Namespace)
{
    QXmlStreamReader r(Envelope);
    NextStart(r);
    if (r.name() != QLatin1String("Envelope") || r.namespaceUri() != SoapNs)
        RaiseMalformed(QStringLiteral("the root is not a SOAP 1.1 envelope"));
    for (;;) {
        NextStart(r);
        if (r.name() == QLatin1String("Body") && r.namespaceUri() == SoapNs)
            break;
        r.skipCurrentElement();
    }
    NextStart(r);
    if (r.name() == QLatin1String("Fault") && r.namespaceUri() == SoapNs)
        RaiseFault(r);
    if (r.name() != QLatin1String(T::ElementName) || r.namespaceUri() != Namespace)
        RaiseMalformed(QStringLiteral("the body holds %1 instead of %2").arg(r.qualifiedName().toString(),
                                                                               QLatin1String(T::ElementName)));
    auto message = std::make_unique<T>();
    TReaderIO io(r);
    io.ReadChildren([&] { Visit(*message, io); });
    while (!r.atEnd())
        r.readNext();
    if (r.hasError())
        RaiseMalformed(r.errorString());
    return message;
}

#define KVX_SOAP_MESSAGE(T)                                                         \
    template QByteArray WriteSoapEnvelope<T>(const T&, const QString&);            \
    template std::unique_ptr<T> ReadSoapEnvelope<T>(const QByteArray&, const QString&);
KVX_SOAP_MESSAGE(Login)
KVX_SOAP_MESSAGE(LoginResponse)
KVX_SOAP_MESSAGE(Logout)
KVX_SOAP_MESSAGE(LogoutResponse)
KVX_SOAP_MESSAGE(sendSMS)
KVX_SOAP_MESSAGE(sendSMSResponse)
KVX_SOAP_MESSAGE(getSMSResult)
KVX_SOAP_MESSAGE(getSMSResultResponse)
KVX_SOAP_MESSAGE(getSMSCredit)
KVX_SOAP_MESSAGE(getSMSCreditResponse)
KVX_SOAP_MESSAGE(sendEArchiveDocument)
KVX_SOAP_MESSAGE(sendEArchiveDocumentResponse)
KVX_SOAP_MESSAGE(sendEArchiveDocumentWithPdfSettings)
KVX_SOAP_MESSAGE(sendEArchiveDocumentWithPdfSettingsResponse)
#undef KVX_SOAP_MESSAGE

} // namespace kvx::plexo
