// Route A end to end on the embedded company database, with the list served
// over loopback; and the exact statement texts of both dialects.
#include "route_test_env.h"

#include "app/user_list_reader.h"
#include "app/work_tables.h"
#include "common/fake_sql_session.h"
#include "core/kovara_warning.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QUrl>

using namespace kvx;
using kvx::test::ListUser;

namespace {

// Records the statements the route sends; throws at the statement numbered
// FailAt (1-based) among those that begin with FailPrefix.
struct StatementRecorder {
    QStringList Sent;
    QString FailPrefix;
    int FailAt = 0;
    TRouteAStatementHook Previous;

    StatementRecorder()
    {
        Previous = SetRouteAStatementHook([this](const QString& sql) {
            Sent << sql;
            if (FailAt > 0 && sql.startsWith(FailPrefix) && --FailAt == 0)
                throw Exception(QStringLiteral("injected failure"));
        });
    }
    ~StatementRecorder() { SetRouteAStatementHook(std::move(Previous)); }

    QStringList Starting(const QString& prefix) const
    {
        QStringList out;
        for (const QString& s : Sent)
            if (s.startsWith(prefix))
                out << s;
        return out;
    }
};

class RouteA : public test::RouteTestBase {};

TEST_F(RouteA, BatchesCarryOneUserThenAThousandThenTheRemainder)
{
    struct Case {
        int Users;
        std::vector<int> UnionAllPerStatement;
    };
    for (const Case& c : {Case{1, {0}}, Case{1001, {0, 999}}, Case{1002, {0, 999, 0}}}) {
        SCOPED_TRACE(c.Users);
        Document = test::ListXml(test::NumberedUsers(c.Users));
        StatementRecorder rec;
        const TRouteASummary summary = UpdatePartiesDirectWithSummary();
        const QStringList inserts = rec.Starting(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI"));
        ASSERT_EQ(inserts.size(), static_cast<qsizetype>(c.UnionAllPerStatement.size()));
        for (size_t s = 0; s < c.UnionAllPerStatement.size(); ++s) {
            const QStringList lines = inserts[static_cast<qsizetype>(s)].split(QStringLiteral("\r\n"));
            EXPECT_EQ(lines.count(QStringLiteral("UNION ALL")), c.UnionAllPerStatement[s]);
            EXPECT_EQ(lines.first(), QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI"));
        }
        EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM KOVARA.TMPEFATCARI")), QStringList{QString::number(c.Users)});
        EXPECT_EQ(summary.UsersRead, c.Users);
        EXPECT_EQ(summary.WorkRows, c.Users);
    }
}

TEST_F(RouteA, WorkRowsAreCutTrimmedAndDatedAsTheListSays)
{
    const QString longTitle = QString(210, u'Ş');
    Document = test::ListXml({{QStringLiteral("  1234567890 "), QStringLiteral(" urn:mail:a@b.com "), longTitle,
                               QStringLiteral(" Kamu"), QStringLiteral("2021-03-04T10:11:12.345+03:00")}});
    UpdatePartiesDirect();
    EXPECT_EQ(Rows(QStringLiteral("SELECT IDENTIFIER, ALIAS, LENGTH(TITLE), EFATTYPE, TARIH, PROFILEID, AKTIF FROM "
                                  "KOVARA.TMPEFATCARI")),
              QStringList{QStringLiteral("1234567890|urn:mail:a@b.com|200| Kamu|2021-03-04T00:00:00.000|0|E")});
}

TEST_F(RouteA, MergeReplacesChangedAliasesKeepsMarksDeletesVanishedAndInsertsNew)
{
    EnsureWorkTable(WorkTableEFatCari);
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:eski@a.com"), 1, QStringLiteral("H"));
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:ayni@a.com"), 0, QStringLiteral("E"));
    AddParty(QStringLiteral("2222222222"), QStringLiteral("urn:mail:b@b.com"), 0, QStringLiteral("E"));
    AddParty(QStringLiteral("3333333333"), QStringLiteral("urn:mail:c@c.com"), 1, QStringLiteral("H"));
    const QString t = QStringLiteral("2020-01-01T00:00:00");
    Document = test::ListXml({
        {QStringLiteral("1111111111"), QStringLiteral("urn:mail:yeni@a.com"), QStringLiteral("A"), QStringLiteral("Özel"), t},
        {QStringLiteral("1111111111"), QStringLiteral("urn:mail:ayni@a.com"), QStringLiteral("A"), QStringLiteral("Özel"), t},
        {QStringLiteral("1111111111"), QStringLiteral("urn:mail:ayni@a.com"), QStringLiteral("A"), QStringLiteral("Özel"), t},
        {QStringLiteral("3333333333"), QStringLiteral("urn:mail:c@c.com"), QStringLiteral("C"), QStringLiteral("Özel"), t},
        {QStringLiteral("4444444444"), QStringLiteral("urn:mail:d@d.com"), QStringLiteral("D"), QStringLiteral("Kamu"), t},
    });
    const TRouteASummary summary = UpdatePartiesDirectWithSummary();
    EXPECT_EQ(Parties(), (QStringList{QStringLiteral("1111111111|urn:mail:ayni@a.com|1|H"),
                                      QStringLiteral("1111111111|urn:mail:yeni@a.com|1|H"),
                                      QStringLiteral("3333333333|urn:mail:c@c.com|1|H"),
                                      QStringLiteral("4444444444|urn:mail:d@d.com|0|E")}));
    EXPECT_EQ(summary.UsersRead, 5);
    EXPECT_EQ(summary.WorkRows, 4);
    EXPECT_EQ(summary.PartiesRemoved, 3);   // 2222222222 vanished; both rows of 1111111111 replaced
    EXPECT_EQ(summary.PartiesInserted, 3);
    EXPECT_EQ(DetailLogLines().size(), 2);
    EXPECT_TRUE(DetailLogLines().first().contains(
        QStringLiteral(" DetayLog | ADMIN kullanıcısı tarafından Online Efatura Güncelleme işlemi başlatıldı.")));
    EXPECT_TRUE(DetailLogLines().last().contains(QStringLiteral("işlemi bitirildi.")));
}

TEST_F(RouteA, AListWithoutUsersLeavesBothTablesAsTheyWere)
{
    EnsureWorkTable(WorkTableEFatCari);
    Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('9', 'x', 't', 'Özel', NULL, 0, 'E')"));
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:a@a.com"), 0, QStringLiteral("E"));
    Document = "<?xml version=\"1.0\"?><UserList><Kullanici/></UserList>";
    StatementRecorder rec;
    const TRouteASummary summary = UpdatePartiesDirectWithSummary();
    EXPECT_TRUE(rec.Sent.isEmpty());
    EXPECT_EQ(summary.UsersRead, 0);
    EXPECT_EQ(WorkRows(), QStringList{QStringLiteral("9|x|0|E")});
    EXPECT_EQ(Parties(), QStringList{QStringLiteral("1111111111|urn:mail:a@a.com|0|E")});
    EXPECT_EQ(DetailLogLines().size(), 2);
}

TEST_F(RouteA, AWorkTableWithoutAktifIsRebuiltBeforeLoading)
{
    Exec(QStringLiteral("CREATE TABLE KOVARA..TMPEFATCARI (IDENTIFIER VARCHAR(15), ALIAS VARCHAR(200), TITLE "
                        "VARCHAR(200), EFATTYPE VARCHAR(15), TARIH DATETIME NULL, PROFILEID tinyint)"));
    Document = test::ListXml(test::NumberedUsers(2));
    UpdatePartiesDirect();
    EXPECT_EQ(WorkRows().size(), 2);
    EXPECT_TRUE(WorkRows().first().endsWith(QStringLiteral("|E")));
}

TEST_F(RouteA, AnIdentifierTooLongForTheColumnFailsUnconvertedInTheLoopAndConvertedInTheFinalBatch)
{
    const QString tooLong = QStringLiteral("1234567890123456");
    std::vector<ListUser> first = test::NumberedUsers(3);
    first[0].Identifier = tooLong;   // the first statement, inside the loop
    std::vector<ListUser> last = test::NumberedUsers(3);
    last[2].Identifier = tooLong;    // the final statement
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:a@a.com"), 0, QStringLiteral("E"));

    Document = test::ListXml(first);
    try {
        UpdatePartiesDirect();
        FAIL() << "no error";
    } catch (const EKovaraWarning& e) {
        FAIL() << "converted: " << e.Message().toStdString();
    } catch (const Exception& e) {
        EXPECT_FALSE(e.Message().startsWith(PartyUpdateFailedText));
    }
    Document = test::ListXml(last);
    try {
        UpdatePartiesDirect();
        FAIL() << "no error";
    } catch (const EKovaraWarning& e) {
        EXPECT_TRUE(e.Message().startsWith(PartyUpdateFailedText)) << e.Message().toStdString();
    }
    EXPECT_EQ(Parties(), QStringList{QStringLiteral("1111111111|urn:mail:a@a.com|0|E")});
    EXPECT_EQ(DetailLogLines().size(), 4);   // start and end line of both runs
}

TEST_F(RouteA, AFailureAtAnyMergeStatementLeavesThePartyTableAsItWas)
{
    EnsureWorkTable(WorkTableEFatCari);
    AddParty(QStringLiteral("1000000000"), QStringLiteral("urn:mail:eski@a.com"), 1, QStringLiteral("H"));
    AddParty(QStringLiteral("2222222222"), QStringLiteral("urn:mail:b@b.com"), 0, QStringLiteral("E"));
    const QStringList before = Parties();
    Document = test::ListXml(test::NumberedUsers(3));
    const QStringList merge = PartyMergeSQL();
    for (int k = 0; k < merge.size(); ++k) {
        SCOPED_TRACE(k + 1);
        StatementRecorder rec;
        rec.FailPrefix = merge[k];
        rec.FailAt = 1;
        try {
            UpdatePartiesDirect();
            FAIL() << "no error";
        } catch (const EKovaraWarning& e) {
            EXPECT_EQ(e.Message(), PartyUpdateFailedText + QStringLiteral("injected failure"));
        }
        EXPECT_EQ(rec.Starting(merge[k]).size(), 1);
        EXPECT_EQ(Parties(), before);
        // The marks carried to the work table went back with the rest.
        EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM KOVARA.TMPEFATCARI WHERE PROFILEID = 1 OR AKTIF = 'H'")),
                  QStringList{QStringLiteral("0")});
    }
    UpdatePartiesDirect();
    EXPECT_EQ(Parties().size(), 3);
}

TEST_F(RouteA, AUserWithoutOneOfTheElementsFailsUnconvertedAfterTheEarlierBatches)
{
    QByteArray doc = test::ListXml(test::NumberedUsers(2));
    doc.replace("</UserList>", "<User><Identifier>5</Identifier><Alias>a</Alias><Title>t</Title><Type>x</Type></User>"
                               "</UserList>");
    Document = doc;
    try {
        UpdatePartiesDirect();
        FAIL() << "no error";
    } catch (const EKovaraWarning& e) {
        FAIL() << "converted: " << e.Message().toStdString();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("User 3 of the registered-user list has no RegisterTime element"));
    }
    EXPECT_EQ(WorkRows().size(), 1);   // the first statement ran
}

TEST_F(RouteA, TheRequestAsksForTheListWithANewBracedGuid)
{
    Document = test::ListXml(test::NumberedUsers(1));
    UpdatePartiesDirect();
    UpdatePartiesDirect();
    const QStringList requests = Server.Requests();
    ASSERT_GE(requests.size(), 2);
    const QRegularExpression target(QStringLiteral(
        "^/kovarahata/EFaturaKullanicilari\\.php\\?ts=\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(target.match(requests.first()).hasMatch()) << requests.first().toStdString();
    EXPECT_NE(requests.first(), requests.last());
}

// ---- Download failures ------------------------------------------------------------------

struct FailureCase {
    const char* Name;
    int Status;
    QByteArray Document;
    qint64 CutAfter;
    const char* Cause;   // part of the message
};

TEST_F(RouteA, AFailedDownloadEndsAnUnattendedRunWithTheMessageAndTouchesNoTable)
{
    EnsureWorkTable(WorkTableEFatCari);
    Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('9', 'x', 't', 'Özel', NULL, 0, 'E')"));
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:a@a.com"), 0, QStringLiteral("E"));
    const QByteArray good = test::ListXml(test::NumberedUsers(50));
    const FailureCase cases[] = {
        {"server error", 500, good, -1, "HTTP 500"},
        {"not found", 404, good, -1, "HTTP 404"},
        {"malformed", 200, "<UserList><User><Identifier>1</Identifier></UserList>", -1, "not a valid document"},
        {"cut short", 200, good, good.size() / 2, ""},
        {"document type", 200,
         "<?xml version=\"1.0\"?><!DOCTYPE UserList [<!ENTITY x \"1\">]><UserList><User><Identifier>&x;</Identifier>"
         "</User></UserList>",
         -1, "document type declaration"},
        {"unknown entity", 200, "<UserList><User><Identifier>&x;</Identifier></User></UserList>", -1,
         "not a valid document"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Status = c.Status;
        Document = c.Document;
        CutAfter = c.CutAfter;
        try {
            UpdatePartiesDirect();
            FAIL() << "no error";
        } catch (const EKovaraWarning& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("T15/0/1054\r\n"))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Cause))) << e.Message().toStdString();
        }
        EXPECT_EQ(WorkRows(), QStringList{QStringLiteral("9|x|0|E")});
        EXPECT_EQ(Parties(), QStringList{QStringLiteral("1111111111|urn:mail:a@a.com|0|E")});
    }
    // Start line, failure text and end line of each run.
    EXPECT_EQ(DetailLogLines().size(), 3 * static_cast<int>(std::size(cases)));
}

TEST_F(RouteA, AMissingOrInvalidAddressIsAFailedDownload)
{
    for (const QString& address : {QString(), QStringLiteral("file:///etc"), QStringLiteral("http://")}) {
        SetListAddress(address);
        try {
            UpdatePartiesDirect();
            FAIL() << "no error";
        } catch (const EKovaraWarning& e) {
            EXPECT_TRUE(e.Message().contains(UserListAddressValue)) << e.Message().toStdString();
        }
    }
}

TEST_F(RouteA, AnInteractiveRunShowsTheFailureInTheBoxAndGoesOnWithNoUsers)
{
    SetHeadless(false);
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:a@a.com"), 0, QStringLiteral("E"));
    Status = 503;
    const TRouteASummary summary = UpdatePartiesDirectWithSummary();
    EXPECT_EQ(summary.UsersRead, 0);
    EXPECT_EQ(Parties(), QStringList{QStringLiteral("1111111111|urn:mail:a@a.com|0|E")});
    // The recorded text holds the message's own line break.
    const QString calls = test::RecordedCalls(GenelDLLHandle(gdUserInterfaceDLL)).join(u'\n');
    const qsizetype box = calls.lastIndexOf(QStringLiteral("ShowKvxMesaj help="));
    ASSERT_GE(box, 0);
    EXPECT_TRUE(calls.mid(box).contains(QStringLiteral("text=T15/0/1054\r\nThe server answered HTTP 503")))
        << calls.mid(box).toStdString();
    EXPECT_TRUE(calls.mid(box).contains(QStringLiteral(" type=2 ")));
}

// ---- Statement texts --------------------------------------------------------------------

TEST(RouteATexts, WorkRowLinesAndMergeStatementsInBothDialects)
{
    test::FakeSqlSession session;
    const TWorkRow row{QStringLiteral("1"), QStringLiteral("a'b"), QStringLiteral("T"), QStringLiteral("Özel"),
                       QStringLiteral("'03/04/2021'")};
    QStringList batch;
    AppendWorkRowSql(batch, row);
    AppendWorkRowSql(batch, row);
    AppendWorkRowSql(batch, row);
    EXPECT_EQ(batch, (QStringList{"INSERT INTO KOVARA..TMPEFATCARI", "SELECT '1','a''b','T','Özel','03/04/2021',0,'E'",
                                  "UNION ALL", "SELECT '1','a''b','T','Özel','03/04/2021',0,'E'", "UNION ALL",
                                  "SELECT '1','a''b','T','Özel','03/04/2021',0,'E'"}));
    EXPECT_EQ(PartyMergeSQL(),
              (QStringList{
                  "UPDATE KOVARA..TMPEFATCARI SET PROFILEID = 1 WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM "
                  "KOVARA..TBLEFATCARI WHERE PROFILEID=1)",
                  "UPDATE KOVARA..TMPEFATCARI SET AKTIF = 'H' WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM "
                  "KOVARA..TBLEFATCARI WHERE AKTIF = 'H')",
                  "DELETE FROM KOVARA..TBLEFATCARI WHERE IDENTIFIER NOT IN (SELECT DISTINCT IDENTIFIER FROM "
                  "KOVARA..TMPEFATCARI)",
                  "DELETE FROM KOVARA..TBLEFATCARI WHERE KOVARA..TBLEFATCARI.IDENTIFIER IN ( SELECT DISTINCT "
                  "KOVARA..TMPEFATCARI.IDENTIFIER FROM KOVARA..TMPEFATCARI\r\nINNER JOIN KOVARA..TBLEFATCARI  ON "
                  "(KOVARA..TBLEFATCARI.IDENTIFIER = KOVARA..TMPEFATCARI.IDENTIFIER\r\nAND KOVARA..TBLEFATCARI.ALIAS <> "
                  "KOVARA..TMPEFATCARI.ALIAS))",
                  "INSERT INTO KOVARA..TBLEFATCARI (IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF)\r\nSELECT "
                  "IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF FROM KOVARA..TMPEFATCARI WHERE IDENTIFIER NOT "
                  "IN (SELECT IDENTIFIER FROM KOVARA..TBLEFATCARI)"}));

    session.DataBaseType = TDataBaseType::dtOracle;
    batch.clear();
    AppendWorkRowSql(batch, row);
    AppendWorkRowSql(batch, row);
    EXPECT_EQ(batch, (QStringList{"INSERT INTO KOVARA.TMPEFATCARI (IDENTIFIER,ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID, AKTIF)",
                                  "SELECT '1','a''b','T','Özel','03/04/2021',0 , 'E' FROM DUAL", "UNION ALL",
                                  "SELECT '1','a''b','T','Özel','03/04/2021',0 , 'E' FROM DUAL"}));
    const QStringList oracle = PartyMergeSQL();
    EXPECT_EQ(oracle[1], QStringLiteral("UPDATE KOVARA.TMPEFATCARI SET AKTIF = 'H' WHERE IDENTIFIER IN (SELECT "
                                        "DISTINCT IDENTIFIER FROM KOVARA.TBLEFATCARI WHERE AKTIF = 'H')"));
    EXPECT_EQ(oracle[3], QStringLiteral("DELETE FROM KOVARA.TBLEFATCARI WHERE KOVARA.TBLEFATCARI.IDENTIFIER IN ( "
                                        "SELECT DISTINCT KOVARA.TMPEFATCARI.IDENTIFIER FROM KOVARA.TMPEFATCARI\r\nINNER "
                                        "JOIN KOVARA.TBLEFATCARI  ON (KOVARA.TBLEFATCARI.IDENTIFIER = "
                                        "KOVARA.TMPEFATCARI.IDENTIFIER\r\nAND KOVARA.TBLEFATCARI.ALIAS <> "
                                        "KOVARA.TMPEFATCARI.ALIAS))"));
    EXPECT_EQ(oracle[4], QStringLiteral("INSERT INTO KOVARA.TBLEFATCARI (IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,"
                                        "PROFILEID,AKTIF)\r\nSELECT IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,"
                                        "AKTIF FROM KOVARA.TMPEFATCARI WHERE IDENTIFIER NOT IN (SELECT IDENTIFIER FROM "
                                        "KOVARA.TBLEFATCARI)"));
}

TEST(RouteATexts, RegisterTimeGivesTheDateBeforeItsT)
{
    EXPECT_EQ(RegisterTimeDate(QStringLiteral("2019-10-02T10:15:22")), TDateTime::FromDate(QDate(2019, 10, 2)));
    EXPECT_EQ(RegisterTimeDate(QStringLiteral("2019-10-02")), TDateTime::FromDate(QDate(2019, 10, 2)));
    EXPECT_THROW(RegisterTimeDate(QStringLiteral("T10:15:22")), EConvertError);
    EXPECT_THROW(RegisterTimeDate(QStringLiteral("02.10.2019T10:15")), EConvertError);
}

TEST(RouteATexts, TheListAddressKeepsTheBracesOfTheGuid)
{
    const QString guid = NewBracedGuidText();
    EXPECT_EQ(guid.size(), 38);
    const QUrl url = UserListUrl(QStringLiteral("https://liste.example.com/"), guid);
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), QStringLiteral("https://liste.example.com/kovarahata/EFaturaKullanicilari.php"));
    EXPECT_EQ(url.query(QUrl::FullyDecoded), QStringLiteral("ts=") + guid);
}

// ---- The list reader ------------------------------------------------------------------

TEST(UserListReader, UsersInDocumentOrderWithTheFirstDirectChildOfEachName)
{
    QByteArray doc = "<L><x><User><Identifier>1<b>2</b><![CDATA[<3>]]>&amp;</Identifier><Alias>a</Alias>"
                     "<Alias>ignored</Alias><Extra><Title>deep</Title></Extra><Title>t</Title>"
                     "<User><Identifier>inner</Identifier></User></User></x><User/></L>";
    QBuffer buffer(&doc);
    buffer.open(QIODevice::ReadOnly);
    TUserListReader reader(buffer);
    TListUser u;
    ASSERT_TRUE(reader.Next(u));
    EXPECT_EQ(u.Values[TListUser::fIdentifier], QStringLiteral("12<3>&"));
    EXPECT_EQ(u.Values[TListUser::fAlias], QStringLiteral("a"));
    EXPECT_EQ(u.Values[TListUser::fTitle], QStringLiteral("t"));
    EXPECT_FALSE(u.Present[TListUser::fType]);
    ASSERT_TRUE(reader.Next(u));
    EXPECT_EQ(u.Values[TListUser::fIdentifier], QStringLiteral("inner"));
    ASSERT_TRUE(reader.Next(u));
    EXPECT_FALSE(u.Present[TListUser::fIdentifier]);
    EXPECT_FALSE(reader.Next(u));

    buffer.seek(0);
    EXPECT_EQ(TUserListReader(buffer).CountUsers(), 3);
}

} // namespace
