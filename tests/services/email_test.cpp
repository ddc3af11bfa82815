// Mail: approval mails with personal links, the communication consent rules
// and the mail library, against an SMTP server on the loopback address.
#include "email_test_server.h"
#include "rest_test_server.h"
#include "workflow_test_env.h"

#include "database/query_cache.h"
#include "services/email.h"
#include "services/html_mail.h"
#include "services/iletisim_izin_kontrol.h"
#include "services/online_approval.h"
#include "services/workflow_objects.h"

#include <QJsonDocument>

namespace kvx::test {
namespace {

using kvxtest::CannedAnswer;
using kvxtest::RecordedRequest;
using kvxtest::RestTestServer;

QString Address(int User) { return QStringLiteral("u%1@example.com").arg(User); }

class EmailTest : public WorkflowTestBase {
protected:
    EmailTest()
    {
        Inst.Put(BuildRoot + QStringLiteral("Ortak/Kesmora.DLL"), Inst.Ortak(), QStringLiteral("Kesmora.DLL"));
        // 'E' switches mail on; with 'H' SendEMail returns false and sends nothing.
        S().SetEPosta_Uygulamasi(QLatin1Char('E'));
        S().SetKovara_User(11);
        // User 11 is the session's user and so the sender; the others are the possible recipients
        // of the approval mail.
        for (int user : {11, 21, 22, 31, 99})
            Exec(QStringLiteral("INSERT INTO KULLANP (KULLANICI_NO, SUBE_KODU, EMAIL, ISIM_SOYAD) VALUES (%1, 1, '%2', 'User %1')")
                     .arg(user)
                     .arg(Address(user)));
    }
    ~EmailTest() override
    {
        // Both outlive the fixture, so the next test would otherwise see this test's settings and
        // cached rows.
        TOnlineApprovalGlobalSettings::Finalize();
        GetCacheQueryManager()->ClearAllQuery();
    }

    // The period is given in days from today, so the tests hold on whatever day they run: -5, 5 is
    // valid now and -20, -10 has run out. Addresses may hold several addresses parted by
    // semicolons. State "V" permits and "Y" refuses.
    void ConsentRow(const QString& Addresses, const char* State, int FromDays, int ToDays)
    {
        const QDate today = QDate::currentDate();
        Exec(QStringLiteral("INSERT INTO ILETISIMGONDERIKONTROL (EMAIL_TELNO, IZIN_DURUMU, BASLANGIC_TARIHI, BITIS_TARIHI, "
                            "IZIN_TIPI) VALUES ('%1', '%2', '%3', '%4', 'E')")
                 .arg(Addresses, QLatin1String(State), today.addDays(FromDays).toString(Qt::ISODate),
                      today.addDays(ToDays).toString(Qt::ISODate)));
    }

    // As a member the sink is up before the constructor body runs and stops after the destructor
    // body. Its own constructor points KOVARA_MAIL_FILE at its settings, which is how the mail
    // library finds it.
    TSmtpSink Smtp;
};

TEST_F(EmailTest, AnApprovalMailGivesEachWaitingUserHisOwnLinks)
{
    RestTestServer service;
    ASSERT_TRUE(service.Listen());
    // The service sends the posted record back with two links made from its USERID, so user 21
    // gets .../ok/21 and .../red/21. A link in the wrong mail would show by its number.
    service.Answer = [](const RecordedRequest& r) {
        QJsonObject record = QJsonDocument::fromJson(r.Body).object();
        const int user = record.value(QStringLiteral("USERID")).toInt();
        record.insert(QStringLiteral("ApproveLink"), QStringLiteral("https://onay/ok/%1").arg(user));
        record.insert(QStringLiteral("RedLink"), QStringLiteral("https://onay/red/%1").arg(user));
        return CannedAnswer{200, "OK", "application/json",
                            "{\"IsSuccessful\":true,\"Data\":" + QJsonDocument(record).toJson(QJsonDocument::Compact) + "}",
                            false};
    };
    Exec(QStringLiteral("INSERT INTO TBLONLINEONAYSETTING (ACTIVE, ONLINEURL) VALUES (1, '%1')").arg(service.Base()));
    Exec(QStringLiteral("INSERT INTO PARAM (SUBE_KODU, ONLINE_ONAY_SISTEMI) VALUES (1, 'E')"));
    // The settings and queries may already be in memory from before the two rows above were
    // written.
    TOnlineApprovalGlobalSettings::Finalize();
    GetCacheQueryManager()->ClearAllQuery();
    // User 11 approved; 21 and 22 wait.
    Exec(QStringLiteral("INSERT INTO TBLWORKFLOWTRA (SUBE_KODU, PATHKODU, ONAYNUMARASI, DURUMU, KULLANICINO, KAPKULLANICINO) "
                        "VALUES (1, 'P1', 5, 'O', 11, 11), (1, 'P1', 5, 'B', 21, NULL), (1, 'P1', 5, 'B', 22, NULL)"));
    // The step as it stands after user 11 has approved it; path and number match the rows above,
    // which is how the waiting users are found.
    TWorkFlowTra step;
    step.PATHKODU = QStringLiteral("P1");
    step.ONAYNUMARASI = 5;
    step.KAPKULLANICINO = 11;
    step.ILKACIKLAMA = QStringLiteral("Sipariş 7");
    TOnlineApproval link;
    SendApprovalMail(nullptr, &step, TWFProcessType::wfProOnay, TWFMailType::wfmailEveryone, -1, false, nullptr, QString(),
                     &link);

    // One common mail goes first to the users who have nothing to approve, then one to each
    // waiting user. Mails waits for three lines from the sink, because the server runs in another
    // process.
    const QList<TReceivedMail> mails = Smtp.Mails(3);
    ASSERT_EQ(mails.size(), 3);
    QStringList others = mails[0].To;
    // Sorted, so that the test does not depend on the order of the recipients.
    others.sort();
    EXPECT_EQ(others, QStringList({Address(31), Address(99)}));
    EXPECT_FALSE(mails[0].Text().contains(QStringLiteral("https://onay/")));
    for (int i : {1, 2}) {
        const int user = i == 1 ? 21 : 22;
        SCOPED_TRACE(user);
        EXPECT_EQ(mails[i].To, QStringList({Address(user)}));
        EXPECT_EQ(mails[i].From, Address(11));
        // The space after the number belongs to the check: without it, a link for user 210 would
        // pass for user 21.
        EXPECT_TRUE(mails[i].Text().contains(QStringLiteral("href=https://onay/ok/%1 ").arg(user)));
        EXPECT_TRUE(mails[i].Text().contains(QStringLiteral("href=https://onay/red/%1 ").arg(user)));
        EXPECT_TRUE(mails[i].Text().contains(QStringLiteral("Sipariş 7")));
    }
    // Only the two waiting users cause a request; 31 and 99 need no links.
    EXPECT_EQ(service.Requests.size(), 2);
}

TEST_F(EmailTest, AddressesWithoutConsentAreWithheldAndLogged)
{
    Exec(QStringLiteral("INSERT INTO KVKKPARAM (EPOSTAIZIN, EPOSTAUYARI) VALUES ('E', 'E')"));
    ConsentRow(QStringLiteral("a@example.com;B@EXAMPLE.COM"), "V", -5, 5);
    ConsentRow(QStringLiteral("b@example.com"), "Y", -5, 5);
    ConsentRow(QStringLiteral("c@example.com"), "V", -20, -10);
    // Of the four addresses a is permitted, b refused and c out of date, while d has no record and
    // still passes. The copy address b is withheld as well. The result is true because a and d
    // remain.
    EXPECT_TRUE(SendEMail(QStringLiteral("a@example.com;b@example.com;c@example.com;d@example.com"),
                          QStringLiteral("b@example.com"), QStringLiteral("Konu"), QString(), QStringLiteral("x\ty"), true,
                          false, -1, QString()));
    const QList<TReceivedMail> mails = Smtp.Mails(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].To, QStringList({"a@example.com", "d@example.com"}));
    // The tab of the body arrives as a space.
    EXPECT_EQ(mails[0].Text(), QStringLiteral("x y"));
    // Each withheld address is logged once per place it stood in: b and c as recipients, then b
    // again as the copy address.
    EXPECT_EQ(Rows(QStringLiteral("SELECT KIME, KONU, GONDERIMDURUM, HATA FROM TBLEPOSTALOG ORDER BY INCKEYNO")),
              QStringList({"b@example.com|Konu|0|T255/6233", "c@example.com|Konu|0|T255/6233",
                           "b@example.com|Konu|0|T255/6233"}));
}

TEST_F(EmailTest, ConsentRulesPerAddress)
{
    ConsentRow(QStringLiteral("both@x"), "V", -1, 1);
    ConsentRow(QStringLiteral("both@x"), "Y", -1, 1);
    ConsentRow(QStringLiteral("expired@x"), "V", -9, -2);
    // A period that starts and ends today is valid, so both ends count. The capitals must still
    // match good@x in the list below.
    ConsentRow(QStringLiteral("GOOD@X"), "V", 0, 0);
    struct Case {
        const char* Name;
        bool Mandatory;
        const char* Permitted;
        const char* Withheld;
    };
    // Only none@x, the address without a record, changes sides between the two cases; a refusal or
    // an expired permission withholds an address in both.
    for (const Case& c : {Case{"records optional", false, "good@x;none@x", "both@x;expired@x"},
                          Case{"records mandatory", true, "good@x", "both@x;expired@x;none@x"}}) {
        SCOPED_TRACE(c.Name);
        TIletisimIzinKontrol check(TKontrolTipi::tipEposta, QStringLiteral("both@x;expired@x;good@x;none@x"), QString(),
                                   c.Mandatory);
        // The check has to run before the two lists are read; its own result is not looked at
        // here.
        check.GetKontrolSonuc();
        EXPECT_EQ(check.NewAdressStr(), QLatin1String(c.Permitted));
        EXPECT_EQ(check.GlobalInhibitedAdressList().join(u';'), QLatin1String(c.Withheld));
    }
}

TEST_F(EmailTest, NothingIsSentWhileMailIsOffOrEveryAddressIsWithheld)
{
    S().SetEPosta_Uygulamasi(QLatin1Char('H'));
    EXPECT_FALSE(SendEMail(Address(21), QString(), QStringLiteral("s"), QString(), QStringLiteral("b"), true, true, -1, QString()));
    S().SetEPosta_Uygulamasi(QLatin1Char('E'));
    Exec(QStringLiteral("INSERT INTO KVKKPARAM (EPOSTAIZIN) VALUES ('E')"));
    // Mail is on again, but the only recipient has refused, so nobody is left and the send must
    // report false.
    ConsentRow(Address(21), "Y", -1, 1);
    EXPECT_FALSE(SendEMail(Address(21), QString(), QStringLiteral("s"), QString(), QStringLiteral("b"), true, true, -1, QString()));
    // With no expected count Mails does not wait; it looks at what has arrived so far.
    EXPECT_TRUE(Smtp.Mails().isEmpty());
}

TEST_F(EmailTest, TheMailLibraryReportsAMailTheServerRefusedAsNotSent)
{
    struct Case {
        const char* Name;
        QString Settings;   // empty: the sink's own
        QString To;
    };
    // Constructed after the fixture's sink, so KOVARA_MAIL_FILE now names the settings of this
    // one, which refuses user 22.
    TSmtpSink refusing(Address(22));
    // A marker that picks the branch below, not the text of a settings file.
    const QString unsafe = QStringLiteral("unsafe");
    // Each case must end in false from SendEMail. The line break would put a second RCPT command
    // into the SMTP dialogue if the address were passed on as it is. The last two cases use user
    // 21, whom this sink accepts, so their failure comes from the settings and not from the
    // recipient.
    for (const Case& c : {Case{"a refused recipient", QString(), Address(22)},
                          Case{"a recipient with a line break", QString(), QStringLiteral("a@x\r\nRCPT TO:<b@x>")},
                          Case{"no server listening", QStringLiteral("[SMTP]\nHost=127.0.0.1\nPort=1\nSecurity=none\n"), Address(21)},
                          Case{"a settings file others may write", unsafe, Address(21)}}) {
        SCOPED_TRACE(c.Name);
        // The file is written anew in each case, which also brings its mode back to 0600.
        if (c.Settings.isEmpty())
            refusing.WriteSettings(QStringLiteral("[SMTP]\nHost=127.0.0.1\nPort=%1\nSecurity=none\n").arg(refusing.Port()));
        else if (c.Settings == unsafe) {
            refusing.WriteSettings(QStringLiteral("[SMTP]\nHost=127.0.0.1\nPort=%1\nSecurity=none\n").arg(refusing.Port()));
            // WriteSettings has just set the mode to 0600, so the write rights for group and
            // others can only be added afterwards. Server and recipient are good here; the file's
            // mode alone must stop the mail.
            QFile::setPermissions(qEnvironmentVariable("KOVARA_MAIL_FILE"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteGroup |
                                      QFileDevice::WriteOther);
        } else
            refusing.WriteSettings(c.Settings);
        EXPECT_FALSE(SendEMail(c.To, QString(), QStringLiteral("s"), QString(), QStringLiteral("b"), true, true, -1, QString()));
    }
    EXPECT_TRUE(refusing.Mails().isEmpty());
}

} // namespace
} // namespace kvx::test
