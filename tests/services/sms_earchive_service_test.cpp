// Envelopes of the SMS and e-archive web service, written and read back.
#include "services/sms_earchive_service.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace kvx::plexo {
namespace {

const QString Ns = QStringLiteral("urn:test:dizovid");

QByteArray Envelope(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
           + body + "</soap:Body></soap:Envelope>\n";
}

void ExpectText(const QByteArray& actual, const QByteArray& expected)
{
    EXPECT_EQ(actual.toStdString(), expected.toStdString());
}

TEST(SmsEArchiveEnvelopes, OnlyElementsThatWereSetAreWritten)
{
    Login login;
    auto type = std::make_unique<LoginType>();
    type->userName.Set(QStringLiteral("kullanici"));
    type->passWord.Set(QStringLiteral("sifre"));
    type->version.Set(QStringLiteral("1.0"));
    login.login.Set(std::move(type));
    ExpectText(WriteSoapEnvelope(login, Ns),
              Envelope("<Login xmlns=\"urn:test:dizovid\"><login><userName>kullanici</userName><passWord>sifre</passWord>"
                       "<version>1.0</version></login></Login>"));

    sendSMS sms;
    sms.sessionID.Set(QStringLiteral("S1"));
    sms.GSMNumber.Set(QStringLiteral("905551112233"));
    sms.Message_.Set(QStringLiteral("Merhaba & <dünya>"));
    sms.date.Set(QString());
    ExpectText(WriteSoapEnvelope(sms, Ns),
              Envelope(QStringLiteral("<sendSMS xmlns=\"urn:test:dizovid\"><sessionID>S1</sessionID>"
                                      "<GSMNumber>905551112233</GSMNumber><Message>Merhaba &amp; &lt;dünya&gt;</Message>"
                                      "<date></date></sendSMS>")
                           .toUtf8()));

    // Integers, Booleans, the document type and the date are always written.
    ExpectText(WriteSoapEnvelope(sendEArchiveDocument(), Ns),
              Envelope("<sendEArchiveDocument xmlns=\"urn:test:dizovid\"><docType>INVOICE</docType>"
                       "<isSigned>false</isSigned></sendEArchiveDocument>"));
    ExpectText(WriteSoapEnvelope(getSMSCreditResponse(), Ns),
              Envelope("<getSMSCreditResponse xmlns=\"urn:test:dizovid\"><getSMSCreditResult>0</getSMSCreditResult>"
                       "</getSMSCreditResponse>"));
}

sendEArchiveDocumentWithPdfSettings ReportDocument()
{
    sendEArchiveDocumentWithPdfSettings m;
    auto doc = std::make_unique<DocumentType>();
    doc->fileName.Set(QStringLiteral("f.xml"));
    auto data = std::make_unique<base64BinaryData>();
    data->contentType.Set(QStringLiteral("text/xml"));
    data->Value.Set(QByteArray("<a/>"));
    doc->binaryData.Set(std::move(data));
    doc->currentDate = QDateTime(QDate(2024, 5, 2), QTime(10, 20, 30), QTimeZone(3 * 3600));
    m.document.Set(std::move(doc));
    m.docType = EArchiveDocumentTypes::REPORT;
    m.isSigned = true;
    m.sessionID.Set(QStringLiteral("S1"));
    auto pdf = std::make_unique<PdfSettings>();
    pdf->PageWidth = 210;
    pdf->PageSize.Set(QStringLiteral("A4"));
    pdf->Margins = 10;
    m.pdfSettings.Set(std::move(pdf));
    return m;
}

TEST(SmsEArchiveEnvelopes, NestedDocumentWrittenAndReadBack)
{
    const QByteArray golden = Envelope(
        "<sendEArchiveDocumentWithPdfSettings xmlns=\"urn:test:dizovid\"><document><fileName>f.xml</fileName>"
        "<binaryData><contentType>text/xml</contentType><Value>PGEvPg==</Value></binaryData>"
        "<currentDate>2024-05-02T10:20:30.000+03:00</currentDate></document><docType>REPORT</docType>"
        "<isSigned>true</isSigned><sessionID>S1</sessionID><pdfSettings><PageWidth>210</PageWidth>"
        "<PageSize>A4</PageSize><Margins>10</Margins><AllowPrinting>false</AllowPrinting></pdfSettings>"
        "</sendEArchiveDocumentWithPdfSettings>");
    ExpectText(WriteSoapEnvelope(ReportDocument(), Ns), golden);

    const auto back = ReadSoapEnvelope<sendEArchiveDocumentWithPdfSettings>(golden, Ns);
    ASSERT_TRUE(back->document.Specified());
    ASSERT_TRUE(back->document.Get()->binaryData.Specified());
    EXPECT_EQ(back->document.Get()->binaryData.Get()->Value.Get(), QByteArray("<a/>"));
    EXPECT_FALSE(back->document.Get()->hash.Specified());
    EXPECT_EQ(back->document.Get()->currentDate.toSecsSinceEpoch(),
              QDateTime(QDate(2024, 5, 2), QTime(7, 20, 30), Qt::UTC).toSecsSinceEpoch());
    EXPECT_EQ(back->docType, EArchiveDocumentTypes::REPORT);
    EXPECT_TRUE(back->isSigned);
    ASSERT_TRUE(back->pdfSettings.Specified());
    EXPECT_EQ(back->pdfSettings.Get()->PageWidth, 210);
    EXPECT_FALSE(back->pdfSettings.Get()->Password.Specified());
    EXPECT_FALSE(back->xsltUuid.Specified());
    // Read back, it writes the same text.
    ExpectText(WriteSoapEnvelope(*back, Ns), golden);
}

TEST(SmsEArchiveEnvelopes, ServiceAnswersAreRead)
{
    const auto login = ReadSoapEnvelope<LoginResponse>(
        Envelope("<LoginResponse xmlns=\"urn:test:dizovid\"><Unknown>x</Unknown><LoginResult>true</LoginResult>"
                 "<sessionID>ABC-1</sessionID></LoginResponse>"),
        Ns);
    EXPECT_TRUE(login->LoginResult);
    EXPECT_EQ(login->sessionID.Get(), QStringLiteral("ABC-1"));

    const auto credit = ReadSoapEnvelope<getSMSCreditResponse>(
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header/><s:Body>"
        "<getSMSCreditResponse xmlns=\"urn:test:dizovid\"><getSMSCreditResult>1250</getSMSCreditResult>"
        "</getSMSCreditResponse></s:Body></s:Envelope>",
        Ns);
    EXPECT_EQ(credit->getSMSCreditResult, 1250);

    const auto archived = ReadSoapEnvelope<sendEArchiveDocumentResponse>(
        Envelope("<sendEArchiveDocumentResponse xmlns=\"urn:test:dizovid\">"
                 "<sendEArchiveDocumentResult>JVBERi0=</sendEArchiveDocumentResult></sendEArchiveDocumentResponse>"),
        Ns);
    EXPECT_EQ(archived->sendEArchiveDocumentResult.Get(), QByteArray("%PDF-"));
}

TEST(SmsEArchiveEnvelopes, FaultsAndForeignTextsAreRefused)
{
    try {
        ReadSoapEnvelope<LogoutResponse>(Envelope("<soap:Fault><faultcode>soap:Server</faultcode>"
                                                  "<faultstring>Oturum geçersiz</faultstring></soap:Fault>"),
                                         Ns);
        ADD_FAILURE() << "no fault raised";
    } catch (const ESoapFault& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Oturum geçersiz"));
    }
    const std::vector<QByteArray> foreign = {
        "",
        "<html><body>502</body></html>",
        Envelope("<LogoutResponse xmlns=\"urn:other\"><LogoutResult>true</LogoutResult></LogoutResponse>"),
        Envelope("<LoginResponse xmlns=\"urn:test:dizovid\"><LoginResult>true</LoginResult></LoginResponse>"),
        Envelope("<LogoutResponse xmlns=\"urn:test:dizovid\"><LogoutResult>true</LogoutResult>"),
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"true\">]>"
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<LogoutResponse xmlns=\"urn:test:dizovid\"><LogoutResult>&e;</LogoutResult></LogoutResponse>"
        "</soap:Body></soap:Envelope>",
    };
    for (const QByteArray& text : foreign) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_THROW(ReadSoapEnvelope<LogoutResponse>(text, Ns), Exception);
    }
}

} // namespace
} // namespace kvx::plexo
