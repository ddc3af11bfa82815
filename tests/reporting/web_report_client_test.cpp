// The web report service client against a service on the loopback address:
// what it sends (paths, methods, headers, bodies, pages) and how it reads
// the answers; publishing, updating and deleting a draft's web report.
#include "draft_test_env.h"
#include "fake_web_report_service.h"

#include "reporting/drafts/rapor_taslak_engine.h"
#include "reporting/drafts/web_quillet_client.h"
#include "reporting/drafts/web_quillet_dialogs.h"
#include "reporting/drafts/web_quillet_publish.h"

#include "common/catalog_texts.h"
#include "common/modal_window.h"
#include "core/thread_contexts.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

using namespace kvx;
using namespace kvx::reporting;
using kvxtest::TAnswer;
using kvxtest::TFakeWebReportService;

namespace {

// Runs the web report client and the publishing of drafts against a fake service that records
// requests and answers through a replaceable Handler. Client tests log in, swap the Handler for
// the answer under test, then compare what was sent and what was read. The Publishing fixture
// saves a group draft and replaces the user directory, notifier and schedule dialog, so that a
// publish runs from the draft through the dialog's values to the create and data requests, and the
// new id returns to the draft. Those replacements are global and must be undone in TearDown. Json
// compares bodies regardless of key order.
QJsonObject Json(const QByteArray& text) { return QJsonDocument::fromJson(text).object(); }

class WebReportClient : public ::testing::Test {
protected:
    // Has to outlive the clients, since a client that holds a token sends a revoke request when it
    // is destroyed. As a fixture member it does outlive the clients local to a test.
    TFakeWebReportService Service;
    // The header text goes out as x-kovara-user at login; with an empty text the header is left
    // out altogether.
    std::unique_ptr<TWebQuilletClient> Client(const QString& header = QStringLiteral("12:false"))
    {
        return std::make_unique<TWebQuilletClient>(Service.BaseUrl(), QStringLiteral("AYSE"), QStringLiteral("gizli"),
                                                   QStringLiteral("TRTR"), QStringLiteral("DEMO"), header);
    }
    // Logs in; the token is "tok".
    std::unique_ptr<TWebQuilletClient> LoggedIn()
    {
        auto c = Client();
        // The login answer is installed only for this call. The former Handler is put back and the
        // recorded login dropped, so a test finds its own first request at index 0.
        const auto previous = Service.Handler;
        Service.Handler = [](const kvxtest::TRecordedRequest&) {
            return TFakeWebReportService::Ok("{\"accessToken\":\"tok\",\"expiresIn\":3600}");
        };
        EXPECT_TRUE(c->Login());
        Service.Handler = previous;
        Service.Requests.clear();
        return c;
    }
};

} // namespace

TEST_F(WebReportClient, LoginSendsTheUserAndKeepsTheTokenUntilRevoked)
{
    {
        // The block sets the client's lifetime: leaving it destroys the client, whose destructor
        // sends the revoke listed as the third request.
        auto c = LoggedIn();
        EXPECT_EQ(c->Token(), QStringLiteral("tok"));
        EXPECT_TRUE(c->isServiceOk());
        EXPECT_TRUE(c->DeleteWebReport(8));
    }
    // The login itself is not in the list because LoggedIn cleared it.
    ASSERT_EQ(Service.Lines(), (QStringList{QStringLiteral("GET /api/Health"), QStringLiteral("DELETE /api/WebReports/8"),
                                            QStringLiteral("POST /api/Auth/Token/Revoke")}));
    EXPECT_FALSE(Service.Requests[0].Headers.contains("authorization")) << "the health check goes without token";
    EXPECT_EQ(Service.Requests[1].Headers.value("authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(Service.Requests[2].Headers.value("authorization"), QByteArray("Bearer tok"));

    Service.Requests.clear();
    auto c = Client();
    // The result is ignored, as only the request matters here.
    c->Login();
    // value(0) gives an empty record when nothing was sent, so the checks below fail instead of
    // reading past the end of the list.
    const kvxtest::TRecordedRequest login = Service.Requests.value(0);
    EXPECT_EQ(login.Line(), QStringLiteral("POST /api/Auth/Token"));
    EXPECT_EQ(login.Headers.value("x-kovara-user"), QByteArray("12:false"));
    EXPECT_EQ(login.Headers.value("content-type"), QByteArray("application/json"));
    // Compared as objects, so the order of keys is free. The single company given to the client is
    // sent as an array of one.
    EXPECT_EQ(Json(login.Body), Json("{\"username\":\"AYSE\",\"password\":\"gizli\",\"language\":\"TRTR\","
                                     "\"companies\":[\"DEMO\"]}"));

    Service.Requests.clear();
    auto anonymous = Client(QString());
    anonymous->Login();
    EXPECT_FALSE(Service.Requests.value(0).Headers.contains("x-kovara-user"));
    Service.Requests.clear();
    // The temporary client is destroyed at the end of this statement, so the empty list below also
    // shows that its destructor sends no revoke without a token.
    EXPECT_TRUE(Client()->LogOut()) << "without a token nothing is sent";
    EXPECT_TRUE(Service.Requests.isEmpty());
}

TEST_F(WebReportClient, ServiceErrorsAreKeptAsTheLastError)
{
    auto c = LoggedIn();
    Service.Handler = [](const kvxtest::TRecordedRequest&) {
        return TAnswer{400, "{\"succeeded\":false,\"message\":\"M\",\"errors\":[\"A\",\"B\"]}"};
    };
    // The starting value 5 makes it visible that a failed create resets the id to 0 and does not
    // leave the old number in place.
    std::int32_t id = 5;
    EXPECT_FALSE(c->CreateWebReport(QStringLiteral("{}"), id));
    EXPECT_EQ(id, 0);
    // The message is followed by two carriage returns, then the errors numbered from 1, each
    // ending in one: "M" with A and B gives "M", a blank line, "1: A" and "2: B".
    EXPECT_EQ(c->LastError(), QStringLiteral("M\r\r1: A\r2: B\r"));
    // A body that is not JSON, as a gateway may send, has no message to show, so a fixed general
    // text is kept.
    Service.Handler = [](const kvxtest::TRecordedRequest&) { return TAnswer{502, "<html>bad gateway</html>"}; };
    QJsonValue info;
    EXPECT_FALSE(c->GetWebReportInfo(3, info));
    EXPECT_EQ(c->LastError(), QStringLiteral("Bilinmeyen Bir Hata Oluştu"));
    Service.Handler = [](const kvxtest::TRecordedRequest&) { return TFakeWebReportService::Ok("{\"name\":\"r\"}"); };
    EXPECT_TRUE(c->GetWebReportInfo(3, info));
    EXPECT_EQ(info.toObject().value(QStringLiteral("name")).toString(), QStringLiteral("r"));
    // A successful call clears the error of the one before it, so LastError describes the latest
    // call only.
    EXPECT_TRUE(c->LastError().isEmpty());
}

TEST_F(WebReportClient, FoldersArePagedAndKeptWhereverTheirParentIsListed)
{
    auto c = LoggedIn();
    Service.Handler = [](const kvxtest::TRecordedRequest& r) {
        // Folder 3 on the first page names parent 5, which arrives on the second. Parents can
        // therefore be checked only after all pages are read; a check page by page would lose
        // folder 3.
        if (r.Query.queryItemValue(QStringLiteral("page")) == QLatin1String("1"))
            return TFakeWebReportService::Ok(
                "{\"hasNextPage\":true,\"items\":[{\"id\":1,\"parentId\":-1,\"name\":\"Kök\",\"reportCount\":2},"
                "{\"id\":3,\"parentId\":5,\"name\":\"Alt\",\"reportCount\":0}]}");
        // Folder 7 names parent 99, which is on neither page, so it is dropped. Folder 1 with
        // parent -1 is a root and stays.
        return TFakeWebReportService::Ok("{\"hasNextPage\":false,\"items\":[{\"id\":5,\"parentId\":1,\"name\":\"Orta\"},"
                                         "{\"id\":7,\"parentId\":99,\"name\":\"Yetim\"}]}");
    };
    std::vector<TWebFolderRecord> folders;
    ASSERT_TRUE(c->GetWebFolders(folders));
    QStringList got;
    for (const auto& f : folders)
        got << QStringLiteral("%1<%2 %3").arg(f.id).arg(f.parentId).arg(f.name);
    // The kept folders stay in the order they arrived; they are not regrouped under their parents.
    EXPECT_EQ(got, (QStringList{QStringLiteral("1<-1 Kök"), QStringLiteral("3<5 Alt"), QStringLiteral("5<1 Orta")}));
    // Reading stops at the page whose hasNextPage is false, so exactly two requests are made.
    ASSERT_EQ(Service.Requests.size(), 2);
    for (int page = 1; page <= 2; ++page) {
        const auto& r = Service.Requests[page - 1];
        EXPECT_EQ(r.Line(), QStringLiteral("GET /api/WebFolders"));
        EXPECT_EQ(r.Query.toString(), QStringLiteral("showEmptyFolders=true&sort=id&page=%1&pageSize=1000").arg(page));
        EXPECT_EQ(r.Headers.value("authorization"), QByteArray("Bearer tok"));
    }

    // The request succeeds but its answer has no items list, which counts as a failure and not as
    // an empty result.
    Service.Handler = [](const kvxtest::TRecordedRequest&) { return TFakeWebReportService::Ok("{\"other\":1}"); };
    // The 9 put in beforehand shows that the output list is emptied on failure too.
    std::vector<std::int32_t> ids{9};
    EXPECT_FALSE(c->GetWebFolders(ids));
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(c->LastError(), QStringLiteral("Bilinmeyen Bir Hata Oluştu"));
}

TEST_F(WebReportClient, ReportsOfEveryFolderAreListedOnce)
{
    auto c = LoggedIn();
    Service.Handler = [](const kvxtest::TRecordedRequest& r) {
        // Without hasNextPage the answer counts as the last page, so the folders take a single
        // request.
        if (r.Path == QLatin1String("/api/WebFolders"))
            return TFakeWebReportService::Ok("{\"items\":[{\"id\":1,\"parentId\":-1},{\"id\":2,\"parentId\":1}]}");
        const QByteArray shared = "{\"id\":10,\"name\":\"Ortak\",\"createdBy\":\"AYSE\",\"syncDate\":\"2024-05-15T10:30:00.000Z\","
                                  "\"lastUpdDate\":\"\",\"favorite\":true}";
        // Both folders return report 10 and one of their own, whose id is the folder number
        // followed by 1. Section 3 of "/api/WebFolders/2/Reports" is "2", which gives 21.
        return TFakeWebReportService::Ok("{\"reports\":{\"items\":[" + shared + ",{\"id\":" + r.Path.section(u'/', 3, 3).toLatin1()
                                         + "1,\"name\":\"x\"}]}}");
    };
    std::vector<TWebReportRecord> reports;
    ASSERT_TRUE(c->GetWebReports(reports));
    QStringList got;
    for (const auto& r : reports)
        got << QString::number(r.id) + u' ' + r.createdBy;
    // Report 10 is in both folders and appears once, at its first place.
    EXPECT_EQ(got, (QStringList{QStringLiteral("10 AYSE"), QStringLiteral("11 "), QStringLiteral("21 ")}));
    // The time is taken as it stands despite the trailing Z: 10:30 stays 10:30 and is not shifted
    // to local time.
    EXPECT_EQ(reports[0].syncDate.ToDateTime(), QDateTime(QDate(2024, 5, 15), QTime(10, 30))) << "read as written";
    // An empty date text becomes the zero date value and does not make the record fail.
    EXPECT_EQ(reports[0].lastUpdDate.Value(), 0.0);
    EXPECT_TRUE(reports[0].favorite);
    // The first line, the folder request, is skipped; after it comes one report request for each
    // folder.
    EXPECT_EQ(Service.Lines().mid(1), (QStringList{QStringLiteral("GET /api/WebFolders/1/Reports"),
                                                  QStringLiteral("GET /api/WebFolders/2/Reports")}));
    EXPECT_EQ(Service.Requests[1].Query.toString(), QStringLiteral("sort=id&page=1&pageSize=1000"));

    // The call replaces the vector's content: the three reports from before give way to the two of
    // folder 2. The creator stays empty even though the answer includes it.
    ASSERT_TRUE(c->GetWebReports(2, reports));
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].createdBy, QString()) << "one folder's list carries no creator";
}

TEST_F(WebReportClient, RequestsCarryTheirBodiesAndFilters)
{
    auto c = LoggedIn();
    Service.Handler = [](const kvxtest::TRecordedRequest& r) {
        if (r.Path.endsWith(QLatin1String("/Reports")))
            return TFakeWebReportService::Ok("{\"reports\":{\"items\":[{\"id\":44}]}}");
        // The create answer is a bare number, the id of the new report.
        return TFakeWebReportService::Ok("17");
    };
    std::int32_t id = 0;
    EXPECT_TRUE(c->CreateWebReport(QStringLiteral("{\"name\":\"r\"}"), id));
    EXPECT_EQ(id, 17);
    EXPECT_TRUE(c->AddWebFolder(-1, QStringLiteral("Yeni")));
    EXPECT_TRUE(c->SendWebReportData(17, QStringLiteral("{\"data\":[]}")));
    // The quote and the backslash in the name have to be escaped inside the JSON filter; unescaped
    // they would break the filter text, and the parse below would give an empty array.
    EXPECT_EQ(c->GetLastCreatedReportId(3, QStringLiteral("AYSE"), QStringLiteral("a\"b\\c")), 44);
    EXPECT_EQ(Service.Lines(), (QStringList{QStringLiteral("POST /api/WebReports"), QStringLiteral("POST /api/WebFolders"),
                                            QStringLiteral("POST /api/WebReports/17/Data"),
                                            QStringLiteral("GET /api/WebFolders/3/Reports")}));
    EXPECT_EQ(Service.Requests[0].Body, QByteArray("{\"name\":\"r\"}"));
    EXPECT_EQ(Json(Service.Requests[1].Body), Json("{\"parentId\":-1,\"name\":\"Yeni\"}"));
    // The filter is percent-encoded in the address, so it must be fully decoded before it can be
    // parsed.
    const QString filters = Service.Requests[3].Query.queryItemValue(QStringLiteral("filters"), QUrl::FullyDecoded);
    const QJsonArray parsed = QJsonDocument::fromJson(filters.toUtf8()).array();
    ASSERT_EQ(parsed.size(), 2) << filters.toStdString();
    EXPECT_EQ(parsed[1].toObject().value(QStringLiteral("Value")).toString(), QStringLiteral("a\"b\\c"));
    // Descending ids put the newest report first, which is how the last created one, 44, can be
    // taken from the top of the list.
    EXPECT_EQ(Service.Requests[3].Query.queryItemValue(QStringLiteral("sort")), QStringLiteral("-id"));
    EXPECT_EQ(c->WebReportAddress(17), Service.BaseUrl() + QStringLiteral("reports/view/17"));
}

TEST(WebReportObjects, ReportObjectJsonKeepsItsKeysInOrder)
{
    TWebQuilletReportObject o;
    o.FName = QStringLiteral("Satış");
    o.FFolderId = 4;
    o.FTemplate = QStringLiteral("{\"columns\":[]}");
    auto t = std::make_unique<TWebQuilletScheduledTask>();
    t->FUpdateFrequency = TUpdateFrequency::Repetitive;
    t->FRecurringIntervalType = TRecurringIntervalType::Hourly;
    t->FRecurringInterval = 2;
    // The time is written with a Z but without any shift: 08:00 here becomes "08:00:00.000Z".
    t->FStartTime = TDateTime::FromDateTime(QDateTime(QDate(2024, 5, 15), QTime(8, 0)));
    t->FSelectedDays = {5, 6};
    o.FScheduledTasks.push_back(std::move(t));
    auto a = std::make_unique<TAuthority>();
    a->FId = 31;
    o.FAuthorities.push_back(std::move(a));
    const QString json = o.Serialize();
    EXPECT_EQ(json, QStringLiteral("{\"additionalInfo\":\"\",\"template\":\"{\\\"columns\\\":[]}\",\"folderId\":4,"
                                   "\"name\":\"Sat\\u0131\\u015f\",\"type\":\"Table\",\"scheduledTasks\":[{\"dayOfMonth\":0,"
                                   "\"recurringInterval\":2,\"recurringIntervalType\":\"Hourly\",\"updateFrequency\":\"Repetitive\","
                                   "\"startTime\":\"2024-05-15T08:00:00.000Z\",\"selectedDays\":[5,6],\"selectedMonths\":[]}],"
                                   "\"authorities\":[{\"id\":31,\"type\":\"User\"}]}"));
    // Reading the text and writing it again must give the same characters, so no member may be
    // lost or reordered on the way.
    EXPECT_EQ(TWebQuilletReportObject::Deserialize(json)->Serialize(), json);
}

TEST(WebReportDates, EveryDateValueIsConvertedAndTheUnreadableOnesReported)
{
    QJsonObject data = QJsonDocument::fromJson(
                           "{\"columns\":[{\"name\":\"T\",\"type\":\"DateTime\"},{\"name\":\"N\",\"type\":\"String\"}],"
                           "\"data\":[{\"T\":\"31/13/2024\",\"N\":\"15/05/2024\"},{\"T\":\"15/05/2024\",\"N\":\"x\"},"
                           "{\"T\":\"\",\"N\":\"y\"},{\"T\":\"yok\",\"N\":\"z\"},{\"T\":\"01/02/2023\",\"N\":\"w\"}]}")
                           .object();
    // The data is changed in place and the values that could not be read are returned in row
    // order. One bad value does not stop the work: the last row, after "yok", is still converted.
    EXPECT_EQ(ConvertDateColumns(data), (QStringList{QStringLiteral("31/13/2024"), QStringLiteral("yok")}));
    const QJsonArray rows = data.value(QStringLiteral("data")).toArray();
    QStringList t;
    for (const QJsonValue& r : rows)
        t << r.toObject().value(QStringLiteral("T")).toString();
    // Dates are read day first: "01/02/2023" is 1 February. Month 13 makes the first value
    // unreadable, and such values keep their text. An empty value stays empty and is not reported.
    EXPECT_EQ(t, (QStringList{QStringLiteral("31/13/2024"), QStringLiteral("2024-05-15 00:00:00"), QString(),
                              QStringLiteral("yok"), QStringLiteral("2023-02-01 00:00:00")}));
    // Only columns declared DateTime are converted; this one is a String, so text that looks like
    // a date is left as it is.
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("N")).toString(), QStringLiteral("15/05/2024"));
}

namespace {

// Group 3 and group 4 of two users each.
struct TGroupDirectory final : IDraftUserDirectory {
    QString UserName(std::int32_t) override { return QString(); }
    // Groups 3 and 4 taken for users would give 30 and 40, ids found in neither group, so such a
    // mix-up would show in the published authorities.
    std::int32_t SSOUserId(std::int32_t UserNo) override { return UserNo * 10; }
    // 50 belongs to no group; finding it among the authorities would mean the report went to
    // everyone.
    std::vector<std::int32_t> AllSSOUserIds() override { return {31, 32, 41, 42, 50}; }
    std::vector<std::int32_t> GroupSSOUserIds(std::int32_t GroupNo) override
    {
        return GroupNo == 3 ? std::vector<std::int32_t>{31, 32} : GroupNo == 4 ? std::vector<std::int32_t>{41, 42}
                                                                               : std::vector<std::int32_t>{};
    }
};

class Publishing : public test::DraftTest {
protected:
    void SetUp() override
    {
        // The address gets an extra slash at its end, yet the recorded paths must still begin with
        // a single one, as in "/api/WebReports".
        const QString url = Service.BaseUrl() + u'/';
        // The override lasts until TearDown resets it. The address is captured by value because
        // the functions run long after SetUp has returned.
        Parameters = std::make_unique<test::SessionValuesOverride>([url](TSqlSessionValues& v) {
            v.HasPrgParamObject = [] { return true; };
            v.PrgParamFindGrpVal = [](const QString& g, const QString& k) {
                return g == QLatin1String("RAPOR") && k == QLatin1String("WEBQUILLETURL");
            };
            v.PrgParamGrpStrValue = [url](const QString&, const QString&) { return url; };
        });
        SetDraftUserDirectoryFactoryForTests([] { return std::make_unique<TGroupDirectory>(); });
        SetPublishNotifier([this](const QString& text) { Messages << text; });
        // Takes the place of the schedule dialog. Returning false acts as a cancel; otherwise it
        // fills in the name, the folder and one task, as the user would.
        SetScheduleDialogRunnerForTests([this](TWebQuilletClient&, TWebQuilletReportObject& report, TRaporTaslakBilgi&) {
            if (!SaveDialog)
                return false;
            report.FName = QStringLiteral("Web satış");
            report.FFolderId = 6;
            report.FScheduledTasks.push_back(std::make_unique<TWebQuilletScheduledTask>());
            return true;
        });
        // The flags are read through this at each request, so a test can set FailData between two
        // calls. The exact match on "/api/WebReports" does not catch "/api/WebReports/23/Data",
        // and other requests get a plain success.
        Service.Handler = [this](const kvxtest::TRecordedRequest& r) {
            if (r.Path == QLatin1String("/api/Auth/Token"))
                return TFakeWebReportService::Ok("{\"accessToken\":\"tok\"}");
            if (r.Path == QLatin1String("/api/WebReports"))
                return TFakeWebReportService::Ok("23");
            if (r.Path.endsWith(QLatin1String("/Data")) && FailData)
                return TAnswer{500, "{\"succeeded\":false,\"message\":\"veri reddedildi\"}"};
            return TFakeWebReportService::Ok("null");
        };
        Draft = std::make_unique<TRaporTaslakBilgi>(TRaporTaslakTipi::rttModulRaporlari);
        Draft->RapForDataRapno = QStringLiteral("R");
        // With authorisation by group, the entries below are group numbers held as text and must
        // be resolved to user ids at publishing.
        Draft->YetkilendirmeTipi = TRaporTaslakYetkilendirmeTipi::tytGrupBazinda;
        Draft->YetkiliKullanicilar = {QStringLiteral("3"), QStringLiteral("4")};
        Draft->RapForDataOnSorgu();
        ASSERT_TRUE(Draft->SaveToDB());
    }
    void TearDown() override
    {
        // The notifier and the dialog runner hold this, so they are removed before the fixture is
        // gone; a later test would otherwise call into a dead object.
        SetDraftUserDirectoryFactoryForTests(nullptr);
        SetPublishNotifier(nullptr);
        SetScheduleDialogRunnerForTests(nullptr);
        Parameters.reset();
    }
    // Gives the first match or null. The pointer goes into the recorded list, so it is good only
    // until that list changes.
    const kvxtest::TRecordedRequest* Find(const QString& line) const
    {
        for (const auto& r : Service.Requests) {
            if (r.Line() == line)
                return &r;
        }
        return nullptr;
    }

    TFakeWebReportService Service;
    std::unique_ptr<test::SessionValuesOverride> Parameters;
    std::unique_ptr<TRaporTaslakBilgi> Draft;
    QStringList Messages;
    bool SaveDialog = true;
    bool FailData = false;
    const QString Template = QStringLiteral("{\"columns\":[{\"name\":\"T\",\"type\":\"DateTime\"}]}");
    // The date is written day first, so sending this text requires the conversion: the service
    // must receive "2024-05-15 00:00:00".
    const QString Data = QStringLiteral("{\"columns\":[{\"name\":\"T\",\"type\":\"DateTime\"}],\"data\":[{\"T\":\"15/05/2024\"}]}");
};

} // namespace

TEST_F(Publishing, AGroupDraftIsPublishedToEveryUserOfItsGroups)
{
    Draft->PublisAsQuilletReport(Template, Data);
    const auto* created = Find(QStringLiteral("POST /api/WebReports"));
    ASSERT_TRUE(created);
    const QJsonObject report = Json(created->Body);
    QStringList authorities;
    for (const QJsonValue& a : report.value(QStringLiteral("authorities")).toArray())
        authorities << QString::number(a[QStringLiteral("id")].toInt()) + a[QStringLiteral("type")].toString();
    // Group 3 gives 31 and 32, group 4 gives 41 and 42, in the order the draft lists its groups.
    EXPECT_EQ(authorities, (QStringList{QStringLiteral("31User"), QStringLiteral("32User"), QStringLiteral("41User"),
                                        QStringLiteral("42User")}));
    EXPECT_EQ(report.value(QStringLiteral("name")).toString(), QStringLiteral("Web satış"));
    EXPECT_EQ(report.value(QStringLiteral("template")).toString(), Template);
    // This is JSON text held in a string; it names the module, program, design, company and branch
    // that the web report came from.
    EXPECT_EQ(report.value(QStringLiteral("additionalInfo")).toString(),
              QStringLiteral("{\"ModuleNo\":%1,\"ProgramNo\":%2,\"DesignNo\":1,\"ReportResultFileType\":2,\"Sirket\":\"DEMO\","
                             "\"SubeKodu\":\"1\"}")
                  .arg(Draft->ModulNo)
                  .arg(Draft->ProgramNo));
    // The 23 in the path is the id the create request returned, so the data can be sent only after
    // the report exists.
    const auto* data = Find(QStringLiteral("POST /api/WebReports/23/Data"));
    ASSERT_TRUE(data);
    EXPECT_EQ(Json(data->Body).value(QStringLiteral("data")).toArray()[0].toObject().value(QStringLiteral("T")).toString(),
              QStringLiteral("2024-05-15 00:00:00"));
    EXPECT_EQ(Draft->WebQuilletRaportId, 23);
    // The id is written to the draft's own row as well as to the object, so a later update or
    // delete can find the web report.
    EXPECT_EQ(Rows(QStringLiteral("SELECT I_YEDEK1 FROM RAPORTASLAK")), QStringList{QStringLiteral("23")});
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Rapor Quillet üzerinde yayınlandı")});
}

// The dialog the program itself opens: a base form whose captions come from
// the common texts by Tag; Save stores the schedule, and a schedule that is
// not complete keeps the dialog open.
TEST_F(Publishing, TheProgramsScheduleDialogNamesAndSchedulesTheWebReport)
{
    // Without a runner the program's own dialog opens, which is what this test drives.
    SetScheduleDialogRunnerForTests(nullptr);
    const ISLGlobalPtr before = CurrentSLGlobal();
    SetCurrentSLGlobal(ISLGlobalPtr(new kvxtest::TCatalogHost));
    const auto restore = qScopeGuard([&] { SetCurrentSLGlobal(before); });
    QStringList captions;
    bool keptOpen = false;
    // Publishing blocks inside the modal dialog; the second function works the form, and the
    // requests are checked once both have finished.
    const bool shown = kvxtest::WorkModalWindow([&] { Draft->PublisAsQuilletReport(Template, Data); }, [&](QWidget& w) {
        auto* form = qobject_cast<TWebQuiletScheduleForm*>(&w);
        if (!form) {
            ADD_FAILURE() << w.metaObject()->className();
            w.close();
            return;
        }
        captions << form->windowTitle() << form->findChild<QLabel*>(QStringLiteral("lblWebRaporAdi"))->text()
                 << form->btnKaydet->text();
        form->edWebRaporAdi->setText(QStringLiteral("Günlük özet"));
        form->cbSiklik->setCurrentIndex(1);
        form->btnKaydet->click();   // weekly, with no day picked
        // Noted at once, because the later save closes the form.
        keptOpen = form->isVisible();
        form->cbSiklik->setCurrentIndex(3);
        // An empty repeat box is accepted and saved as an interval of 1, as the task checked below
        // shows.
        form->edTekrar->clear();
        form->btnKaydet->click();
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(captions, (QStringList{kvxtest::CatalogText(255, 7004), kvxtest::CatalogText(255, 7001),
                                     kvxtest::CatalogText(255, 363)}));
    EXPECT_TRUE(keptOpen);
    const auto* created = Find(QStringLiteral("POST /api/WebReports"));
    ASSERT_TRUE(created);
    const QJsonObject report = Json(created->Body);
    EXPECT_EQ(report.value(QStringLiteral("name")).toString(), QStringLiteral("Günlük özet"));
    const QJsonObject task = report.value(QStringLiteral("scheduledTasks")).toArray().at(0).toObject();
    EXPECT_EQ(task.value(QStringLiteral("recurringInterval")).toInt(), 1) << QJsonDocument(task).toJson().toStdString();
}

TEST_F(Publishing, CancellingTheDialogOrUnreadableDatesCreateNothing)
{
    SaveDialog = false;
    Draft->PublisAsQuilletReport(Template, Data);
    EXPECT_FALSE(Find(QStringLiteral("POST /api/WebReports")));
    SaveDialog = true;
    // The dialog is accepted this time, so it is the unreadable date that stops the publish,
    // before any report is created on the service.
    Draft->PublisAsQuilletReport(Template, QStringLiteral("{\"columns\":[{\"name\":\"T\",\"type\":\"DateTime\"}],"
                                                          "\"data\":[{\"T\":\"yok\"}]}"));
    EXPECT_FALSE(Find(QStringLiteral("POST /api/WebReports")));
    // One message in total: the unreadable date is reported, while the cancel before it passed
    // silently.
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].contains(QStringLiteral("yok")));
    EXPECT_EQ(Draft->WebQuilletRaportId, 0);
}

TEST_F(Publishing, UpdatingAndDeletingTellWhetherTheyWorked)
{
    QString error;
    // With no web report id there is nothing to update. That counts as success, and not even a
    // login is sent.
    EXPECT_TRUE(Draft->UpdateQuilletReport(Data, &error)) << "an unpublished draft has nothing to send";
    EXPECT_TRUE(Service.Requests.isEmpty());

    Draft->WebQuilletRaportId = 23;
    EXPECT_TRUE(Draft->UpdateQuilletReport(Data, &error));
    ASSERT_TRUE(Find(QStringLiteral("POST /api/WebReports/23/Data")));
    FailData = true;
    EXPECT_FALSE(Draft->UpdateQuilletReport(Data, &error));
    // The text has the same form as the client's last error: the message and two carriage returns,
    // with nothing after them because the answer listed no errors.
    EXPECT_EQ(error, QStringLiteral("veri reddedildi\r\r"));
    // FailData is still set, but the error names the unreadable value and not the service's
    // message, so the dates are checked before the data is sent.
    EXPECT_FALSE(Draft->UpdateQuilletReport(QStringLiteral("{\"columns\":[{\"name\":\"T\",\"type\":\"DateTime\"}],"
                                                           "\"data\":[{\"T\":\"yok\"}]}"),
                                            &error));
    EXPECT_TRUE(error.contains(QStringLiteral("yok")));

    Draft->DeleteQuilletReport(true);
    EXPECT_TRUE(Find(QStringLiteral("DELETE /api/WebReports/23")));
    // Deleting clears the id on the object and also in the stored row, so the draft counts as
    // unpublished again.
    EXPECT_EQ(Draft->WebQuilletRaportId, 0);
    EXPECT_EQ(Rows(QStringLiteral("SELECT I_YEDEK1 FROM RAPORTASLAK")), QStringList{QStringLiteral("0")});
}
