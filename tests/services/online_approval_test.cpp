// The online approval client against a fake service on the loopback address.
#include "database/business_area_test_env.h"
#include "rest_test_server.h"

#include "core/ciphers.h"
#include "core/sql_dialect.h"
#include "database/query_cache.h"
#include "services/online_approval.h"
#include "services/rest_client.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kvx::test {
namespace {

using kvxtest::CannedAnswer;
using kvxtest::RecordedRequest;
using kvxtest::RestTestServer;

// Fixture for the approval client. The service settings and the query cache are held for the whole
// process, so both are emptied before and after each test. A test writes its settings row through
// SetService, and the next use of the client reads it afresh.
class OnlineApprovalTest : public BusinessAreaTestBase {
protected:
    OnlineApprovalTest()
    {
        TOnlineApprovalGlobalSettings::Finalize();
        GetCacheQueryManager()->ClearAllQuery();
        // Branch 4 comes back as BRANCHCODE in the JSON, and the server name is what the service
        // address is built from when no public address is set.
        S().SetKovara_Sube(4);
        S().SetServerName(QStringLiteral("dbhost"));
    }
    ~OnlineApprovalTest() override
    {
        TOnlineApprovalGlobalSettings::Finalize();
        GetCacheQueryManager()->ClearAllQuery();
    }

    // "active" goes into the statement as it stands, while the address is quoted. Empty text for
    // it means no settings row at all, which differs from a row that says 0.
    void SetService(const QString& active, const QString& url)
    {
        Exec(QStringLiteral("DELETE FROM TBLONLINEONAYSETTING"));
        if (!active.isEmpty())
            Exec(QStringLiteral("INSERT INTO TBLONLINEONAYSETTING (ACTIVE, ONLINEURL) VALUES (%1, %2)")
                     .arg(active, SQLQuotedStr(url)));
        // Drops the settings already read, or the client would go on using the previous row.
        TOnlineApprovalGlobalSettings::Finalize();
    }
};

TEST_F(OnlineApprovalTest, ServiceAddresses)
{
    struct Case {
        const char* ServerName;
        const char* PublicUrl;
        const char* Generate;
    };
    for (const Case& c : {Case{"dbhost", "", "http://dbhost:2025/api/Approval//Generate"},
                          Case{"dbhost\\SQLEXPRESS", "", "http://dbhost:2025/api/Approval//Generate"},
                          Case{"10.1.2.3,1433", "", "http://10.1.2.3:2025/api/Approval//Generate"},
                          Case{"dbhost", "https://onay.example.com", "https://onay.example.com/api/Approval//Generate"}}) {
        SCOPED_TRACE(c.ServerName);
        SetService(QStringLiteral("1"), QLatin1String(c.PublicUrl));
        S().SetServerName(QLatin1String(c.ServerName));
        TOnlineApproval record;
        EXPECT_EQ(record.OnlineApprovalController().ActionUrl(QStringLiteral("Generate")), QLatin1String(c.Generate));
    }
    // Still runs on the settings of the last case above, hence the public address.
    TOnlineApproval record;
    EXPECT_EQ(record.OnlineApprovalController().ActionUrl(QStringLiteral("All")),
              QStringLiteral("https://onay.example.com/api/Approval//All"));
}

TEST_F(OnlineApprovalTest, SwitchedOnBySettingsAndGeneralParameter)
{
    struct Case {
        const char* Name;
        QString Active;   // empty: no settings row
        QString General;  // ONLINE_ONAY_SISTEMI
        bool Enabled;
    };
    // Both switches are needed: ACTIVE 1 and 'E' in the general parameter. The parameter is given
    // as an SQL literal with its own quotes, so that NULL can be tried as well, and it counts as
    // off.
    for (const Case& c : {Case{"no settings row", QString(), QStringLiteral("'E'"), false},
                          Case{"switched off", QStringLiteral("0"), QStringLiteral("'E'"), false},
                          Case{"general parameter off", QStringLiteral("1"), QStringLiteral("'H'"), false},
                          Case{"general parameter empty", QStringLiteral("1"), QStringLiteral("NULL"), false},
                          Case{"both on", QStringLiteral("1"), QStringLiteral("'E'"), true}}) {
        SCOPED_TRACE(c.Name);
        SetService(c.Active, QString());
        Exec(QStringLiteral("DELETE FROM PARAM"));
        Exec(QStringLiteral("INSERT INTO PARAM (SUBE_KODU, ONLINE_ONAY_SISTEMI) VALUES (0, %1)").arg(c.General));
        // The rows were changed by direct statements, so answers cached in the previous round have
        // to go before the question is asked.
        GetCacheQueryManager()->ClearAllQuery();
        EXPECT_EQ(TOnlineApproval::isEnabled(), c.Enabled);
    }
}

TEST_F(OnlineApprovalTest, JsonForm)
{
    S().SetDataBaseName(QStringLiteral("TESTCO"));
    TOnlineApproval record;
    // A new record has -1 for ID and USERID and no date keys, because unset dates are left out.
    // The whole text is compared, which fixes the order of the keys too.
    EXPECT_EQ(record.Serialize(),
              QStringLiteral("{\"ID\":-1,\"COMPANY\":\"TESTCO\",\"BRANCHCODE\":4,\"ISLEM_TIPI\":2,\"DURUM\":0,"
                             "\"CEVAP_IP\":\"\",\"PARENT_ID\":0,\"HostUri\":\"\",\"RedLink\":\"\",\"ApproveLink\":\"\","
                             "\"ERPFilter\":{\"TableName\":\"\",\"ColumnName\":\"\",\"WhereStr\":\"\"},\"USERID\":-1}"));

    record.ID = 77;
    record.DURUM = TApprovalStatus::Red;
    record.KAYITTARIHI = TDateTime::FromDateTime(QDateTime(QDate(2024, 5, 2), QTime(9, 30, 15)));
    record.ApproveLink = QStringLiteral("https://onay/a?x=1");
    record.ERPFilter().TableName = QStringLiteral("TBLFATUIRS");
    record.ERPFilter().WhereStr = QStringLiteral("FATIRS_NO='Ğ1'");
    const QString text = record.Serialize();
    EXPECT_EQ(text.toStdString(), QStringLiteral("{\"ID\":77,\"COMPANY\":\"TESTCO\",\"BRANCHCODE\":4,\"ISLEM_TIPI\":2,\"DURUM\":1,"
                                   "\"KAYITTARIHI\":\"2024-05-02 09:30:15\",\"CEVAP_IP\":\"\",\"PARENT_ID\":0,"
                                   "\"HostUri\":\"\",\"RedLink\":\"\",\"ApproveLink\":\"https:\\/\\/onay\\/a?x=1\","
                                   "\"ERPFilter\":{\"TableName\":\"TBLFATUIRS\",\"ColumnName\":\"\","
                                   "\"WhereStr\":\"FATIRS_NO='\\u011e1'\"},\"USERID\":-1}").toStdString());
    const auto back = TOnlineApproval::Deserialize(text);
    // Writing the read record again must give the same text, which covers each key at once.
    EXPECT_EQ(back->Serialize().toStdString(), text.toStdString());

    // Missing keys read as 0, empty text and the empty date; a filter that is
    // not an object reads as an empty filter; old dates as the empty date.
    const auto sparse = TOnlineApproval::Deserialize(
        QStringLiteral("{\"DURUM\":2,\"ERPFilter\":\"x\",\"CEVAPTARIHI\":\"2001-12-31 10:00:00\"}"));
    EXPECT_EQ(sparse->DURUM, TApprovalStatus::Approve);
    // A missing ID reads as 0 and not as the -1 of a new record, so the two can be told apart.
    EXPECT_EQ(sparse->ID, 0);
    EXPECT_EQ(sparse->USERID, 0);
    EXPECT_TRUE(sparse->COMPANY.isEmpty());
    EXPECT_TRUE(sparse->CEVAPTARIHI.IsEmptyDate());
    EXPECT_TRUE(sparse->ERPFilter().TableName.isEmpty());
}

// Adds a fake service on the loopback address and enters it as the public address, so requests
// made by the tests arrive there.
class OnlineApprovalServiceTest : public OnlineApprovalTest {
protected:
    // The base fixture has finished and Service exists when this body runs. Listening comes first
    // because the settings row needs the service's address.
    OnlineApprovalServiceTest()
    {
        EXPECT_TRUE(Service.Listen());
        SetService(QStringLiteral("1"), Service.Base());
    }
    // Wraps data in the service's answer envelope. "data" is put in as raw JSON, so "no data" is
    // the word null, and "error" is not escaped, so it must hold no quotes.
    static QByteArray Answer(bool ok, const QByteArray& data, const QByteArray& error = QByteArray())
    {
        return "{\"IsSuccessful\":" + QByteArray(ok ? "true" : "false") + ",\"ErrorDesc\":\"" + error
               + "\",\"ErrorCode\":\"E1\",\"Data\":" + data + "}";
    }

    RestTestServer Service;
};

TEST_F(OnlineApprovalServiceTest, GenerateAndUpdateLinkPostTheRecordWithAFreshTrustedKey)
{
    // Echoes the posted record with an id and a link added, so the result shows both what the
    // service added and what survived the round trip.
    Service.Answer = [](const RecordedRequest& r) {
        QJsonObject stored = QJsonDocument::fromJson(r.Body).object();
        stored.insert(QStringLiteral("ID"), 901);
        stored.insert(QStringLiteral("ApproveLink"), QStringLiteral("https://onay/ok/901"));
        return CannedAnswer{200, "OK", "application/json", Answer(true, QJsonDocument(stored).toJson()), false};
    };
    TOnlineApproval record;
    record.ERPFilter().TableName = QStringLiteral("TBLSIPAMAS");
    // The answer comes back as a new record. The original stays as it was, which the comparison of
    // the first body with record.Serialize() below relies on.
    const auto generated = record.GenerateLink();
    const auto renewed = record.UpdateLink();
    ASSERT_TRUE(generated && renewed);
    EXPECT_EQ(generated->ID, 901);
    EXPECT_EQ(generated->ApproveLink, QStringLiteral("https://onay/ok/901"));
    EXPECT_EQ(generated->ERPFilter().TableName, QStringLiteral("TBLSIPAMAS"));

    ASSERT_EQ(Service.Requests.size(), 2);
    EXPECT_EQ(Service.Requests[0].Method, "POST");
    EXPECT_EQ(Service.Requests[0].Target, "/api/Approval//Generate");
    EXPECT_EQ(Service.Requests[1].Target, "/api/Approval//UpdateLink");
    EXPECT_EQ(Service.Requests[0].Body, record.Serialize().toUtf8());
    const QByteArray key0 = Service.Requests[0].Header("Trustedkey");
    const QByteArray key1 = Service.Requests[1].Header("Trustedkey");
    EXPECT_FALSE(key0.isEmpty());
    // The same record posted twice still gets two keys, because each one contains a fresh random
    // part.
    EXPECT_NE(key0, key1);
    // The key is the cipher text of the family's pass phrase, stamp and random part.
    const QByteArray plain = QByteArray::fromBase64(DecryptText(key0));
    EXPECT_TRUE(plain.startsWith(BuildServicePassPhrase(QStringLiteral("Kovara")) + '|'));
    // Two bars separate the three parts.
    EXPECT_EQ(plain.count('|'), 2);
}

TEST_F(OnlineApprovalServiceTest, AnUnsuccessfulAnswerIsRaisedWithItsDescription)
{
    // The HTTP status is 200: the failure is told by IsSuccessful inside the body alone, so
    // checking the status would miss it.
    Service.Answer = [](const RecordedRequest&) {
        return CannedAnswer{200, "OK", "application/json", Answer(false, "null", "Kayit bulunamadi"), false};
    };
    TOnlineApproval record;
    try {
        record.GenerateLink();
        ADD_FAILURE() << "no failure raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error : Kayit bulunamadi"));
    }
    // The same unsuccessful answer raises in GenerateLink, but here it gives an empty result.
    EXPECT_FALSE(record.OnlineApprovalController().GetAll().has_value());

    // No JSON back: no record; an HTTP failure passes on.
    Service.Answer = [](const RecordedRequest&) { return CannedAnswer{200, "OK", "application/json", "", false}; };
    // An empty body with status 200 gives a null record, so callers have to test the result before
    // using it.
    EXPECT_EQ(record.GenerateLink(), nullptr);
    Service.Answer = [](const RecordedRequest&) { return CannedAnswer{500, "Error", "text/plain", "x", false}; };
    EXPECT_THROW(record.UpdateLink(), ERestProtocolError);
}

TEST_F(OnlineApprovalServiceTest, GetAllListsTheRecordsInOrder)
{
    // The answer captures this variable by reference, so the loop below changes what the service
    // says just by assigning to it.
    QByteArray data = "[{\"ID\":1,\"DURUM\":2},{\"ID\":2,\"RedLink\":\"r\"}]";
    Service.Answer = [&](const RecordedRequest&) {
        return CannedAnswer{200, "OK", "application/json", Answer(true, data), false};
    };
    // The text passed here does not decide where the request goes: it reaches the fake service
    // through the settings row.
    const auto all = TOnlineApprovalController(QStringLiteral("unused"), 1).GetAll();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 2u);
    // The order of the array is kept, and keys missing from an element do not stop it from being
    // read.
    EXPECT_EQ((*all)[0]->DURUM, TApprovalStatus::Approve);
    EXPECT_EQ((*all)[1]->RedLink, QStringLiteral("r"));
    EXPECT_EQ(Service.Requests.last().Method, "GET");
    EXPECT_EQ(Service.Requests.last().Target, "/api/Approval//All");
    EXPECT_FALSE(Service.Requests.last().Header("Trustedkey").isEmpty());

    // An object, a list of plain numbers and null, each inside an envelope that reports success.
    // None of them is a list of records, so the result is empty and no exception is thrown.
    for (const QByteArray& unreadable : {QByteArray("{\"ID\":1}"), QByteArray("[1,2]"), QByteArray("null")}) {
        data = unreadable;
        EXPECT_FALSE(TOnlineApprovalController(QStringLiteral("unused"), 1).GetAll().has_value());
    }
}

} // namespace
} // namespace kvx::test
