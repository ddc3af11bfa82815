// Notifications: their JSON, delivery to the launcher (message 3013) and to
// the notification service (a POST captured on the loopback address), stored
// notifications and attachments.
#include "rest_test_server.h"
#include "workflow_test_env.h"

#include "common/thrown_message.h"

#include "core/custom_prm.h"
#include "core/host_files.h"
#include "core/session_setup.h"
#include "platform/format_settings.h"
#include "platform/host_window.h"
#include "services/notification.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>

namespace kvx::test {
namespace {

using kvxtest::CannedAnswer;
using kvxtest::RecordedRequest;
using kvxtest::RestTestServer;

// Plays the launcher's window. A notification arrives as a pointer inside a window message, and
// the host turns it into JSON while the call is running. Tests install it, take its handle for the
// session, send, and then read the collected texts.
struct TRecordingHost : IHostWindow {
    LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override
    {
        // Messages with another number or another wParam are ignored. The pointer in lParam
        // belongs to the sender and is good only during this call, so it is serialized at once and
        // not stored.
        if (msg == NotificationMessageNumber && w == 1)
            Delivered << reinterpret_cast<TNotificationMessage*>(static_cast<std::intptr_t>(l))->Serialize();
        return 0;
    }
    // Holds texts, so they can be read after the sender has destroyed its message.
    QStringList Delivered;
};

class NotificationTest : public WorkflowTestBase {
protected:
    // Text that does not parse gives an empty object here, so a broken serialization shows up as
    // failed value checks in the test.
    QJsonObject Json(TNotificationMessage& m) { return QJsonDocument::fromJson(m.Serialize().toUtf8()).object(); }

    // ASSERT returns from this helper alone, so the calling test runs on after a failed insert,
    // though marked as failed.
    void SetParam(const char* Group, const char* Key, const QString& Value)
    {
        ASSERT_EQ(S().PrgParam()->AddPrgItem(QLatin1String(Group), QLatin1String(Key), Value), S_OK);
    }
};

TEST_F(NotificationTest, ANewMessageSerializesWithItsDefaults)
{
    // Sets the test clock. At(2, 9, 5) below stands for 2026-03-02 09:05, as the expected text
    // shows.
    Now = At(2, 10, 0);
    TNotificationMessage m;
    m.RealeseDate = At(2, 9, 5);
    m.AddNewRecipient()->SSOUserId = 7;
    const QJsonObject o = Json(m);
    // The fallback -1 tells a missing key from a real 0. The fallback true for SILENT does the
    // same for false.
    EXPECT_EQ(o.value("ID").toInt(-1), 0);
    EXPECT_EQ(o.value("TYPE").toInt(), 200);
    EXPECT_EQ(o.value("TITLE").toString(), QStringLiteral("T255/6119"));
    EXPECT_EQ(m.Title, QStringLiteral("T255/6119"));
    EXPECT_EQ(o.value("RELEASEDATE").toString(), QStringLiteral("2026-03-02 09:05:00"));
    // 32 hex digits and 4 hyphens make 36 characters; with braces it would be 38.
    EXPECT_EQ(o.value("MESSAGEGUID").toString().size(), 36);
    EXPECT_FALSE(o.value("SILENT").toBool(true));
    EXPECT_TRUE(o.value("ATTACMENTS").toArray().isEmpty());
    // The key must be present with a null value: a missing key would be undefined, for which
    // isNull() is false.
    EXPECT_TRUE(o.value("EXTERNALOBJECT").isNull());
    const QJsonObject recipient = o.value("RECIPENTS").toArray().at(0).toObject();
    EXPECT_EQ(recipient.value("SSOUSERID").toInt(), 7);
    // Dates that were never set are left out altogether and not written as empty text.
    EXPECT_FALSE(recipient.contains("RECIPIENTDATE"));
    EXPECT_FALSE(recipient.contains("READDATE"));
}

TEST_F(NotificationTest, DatesAreWrittenWithColonsWhateverTheUsersTimeSeparator)
{
    // With this separator a time formatted by the user's settings would read "14.30.00", which a
    // reader of the JSON would not expect.
    TFormatSettings dotted = FormatSettings();
    dotted.TimeSeparator = u'.';
    SetFormatSettings(dotted);
    TNotificationMessage m;
    m.RealeseDate = At(2, 14, 30);
    m.AddNewRecipient()->RecipientDate = At(3, 8, 1);
    const QJsonObject o = Json(m);
    // The settings are shared by the whole process, so they go back before the checks, ahead of
    // any failure.
    ResetFormatSettings();
    EXPECT_EQ(o.value("RELEASEDATE").toString(), QStringLiteral("2026-03-02 14:30:00"));
    EXPECT_EQ(o.value("RECIPENTS").toArray().at(0).toObject().value("RECIPIENTDATE").toString(),
              QStringLiteral("2026-03-03 08:01:00"));
}

TEST_F(NotificationTest, ReadingBackKeepsTheValuesAndTurnsOldDatesIntoTheEmptyDate)
{
    TNotificationMessage m;
    m.Title = QStringLiteral("Başlık");
    m.RealeseDate = At(2, 14, 30);
    m.AddNewRecipient()->SSOUserId = 3;
    const auto back = TNotificationMessage::Deserialize(m.Serialize());
    EXPECT_EQ(back->Title, m.Title);
    EXPECT_EQ(back->MsgGuid, m.MsgGuid);
    // The date travels as text, so the value read back is compared with a small rounding
    // tolerance.
    EXPECT_DOUBLE_EQ(back->RealeseDate.Value(), m.RealeseDate.Value());
    ASSERT_EQ(back->RecipentList().size(), 1u);
    EXPECT_TRUE(back->RecipentList()[0]->RecipientDate.IsEmptyDate());
    // The first and last second of 2001 bound the placeholder year seen here. Empty and unreadable
    // text end the same way, without an exception.
    for (const char* date : {"2001-01-01 00:00:00", "2001-12-31 23:59:59", "", "not a date"}) {
        SCOPED_TRACE(date);
        const auto old = TNotificationMessage::Deserialize(QStringLiteral("{\"RELEASEDATE\":\"%1\"}").arg(QLatin1String(date)));
        EXPECT_TRUE(old->RealeseDate.IsEmptyDate());
    }
}

TEST_F(NotificationTest, TheLauncherReceivesTheMessageDuringTheCall)
{
    auto host = std::make_shared<TRecordingHost>();
    InstallHostWindowForTests(host);
    S().SetMainFormHandle(HostWindowHandle());
    // The third argument is the recipient's id as text: "42" becomes SSOUSERID 42.
    EXPECT_TRUE(SendNotificationToUser(QStringLiteral("Başlık"), QStringLiteral("Metin"), QStringLiteral("42"), 205));
    // Title only, with empty text for the recipient: there is nobody to deliver to, so the host
    // must still have one message afterwards.
    SendNotificationToUser(QStringLiteral("nobody"), QString(), QString(), 205);
    InstallHostWindowForTests(nullptr);
    ASSERT_EQ(host->Delivered.size(), 1);
    const QJsonObject o = QJsonDocument::fromJson(host->Delivered[0].toUtf8()).object();
    EXPECT_EQ(o.value("TITLE").toString(), QStringLiteral("Başlık"));
    EXPECT_EQ(o.value("TYPE").toInt(), 205);
    EXPECT_EQ(o.value("RECIPENTS").toArray().at(0).toObject().value("SSOUSERID").toInt(), 42);
    EXPECT_TRUE(host->Delivered[0].contains(QStringLiteral("Ba\\u015fl\\u0131k")));
}

TEST_F(NotificationTest, WithoutALauncherTheNotificationIsReportedUndelivered)
{
    // The order matters: the first round needs a session that never had a main window, and the
    // second leaves a handle behind.
    for (const bool launcherWentAway : {false, true}) {
        SCOPED_TRACE(launcherWentAway ? "the launcher's window is gone" : "no launcher ever");
        if (launcherWentAway) {
            // The host is installed just long enough to take its handle. Once it is removed the
            // session holds a handle that leads to no window.
            InstallHostWindowForTests(std::make_shared<TRecordingHost>());
            S().SetMainFormHandle(HostWindowHandle());
            InstallHostWindowForTests(nullptr);
        }
        TNotificationMessage m;
        m.Title = QStringLiteral("t");
        // The two levels report differently: DoSend throws, while SendNotificationToUser turns the
        // failure into false.
        EXPECT_THROW(m.DoSend(), ENotificationDelivery);
        EXPECT_FALSE(SendNotificationToUser(QStringLiteral("Başlık"), QStringLiteral("Metin"), QStringLiteral("42"), 205));
    }
}

TEST_F(NotificationTest, TheWebApiRoutePostsToTheServicePortPlusOneAndReportsAFailure)
{
    RestTestServer service;
    ASSERT_TRUE(service.Listen());
    InstallSessionSetup();
    const auto uninstall = qScopeGuard([] { UninstallSessionSetup(); });
    SetParam("NOTIFICATION", "HOST", QStringLiteral("127.0.0.1"));
    // The client calls the port after the stored one, so the stored value is one below the
    // listening port: 40000 for a service on 40001.
    SetParam("NOTIFICATON", "PORT", QString::number(service.Port() - 1));
    TNotificationMessage m;
    m.Protocol = TNotificationMsgSendProtocol::useWebApi;
    m.Title = QStringLiteral("t");
    // Returns without an exception under the fake service's default answer, which therefore counts
    // as delivered.
    m.DoSend();
    ASSERT_EQ(service.Requests.size(), 1);
    EXPECT_EQ(service.Requests[0].Target, "/api/Notification/Post");
    EXPECT_FALSE(service.Requests[0].Header("Trustedkey").isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(service.Requests[0].Body).object().value("MESSAGEGUID").toString(), m.MsgGuid);

    service.Answer = [](const RecordedRequest&) { return CannedAnswer{500, "Error", "text/plain", "down", false}; };
    // Caught by hand because the text is examined as well: it has to name the address that was
    // called.
    try {
        m.DoSend();
        ADD_FAILURE() << "a failed delivery was reported as done";
    } catch (const ENotificationDelivery& e) {
        EXPECT_TRUE(e.Message().contains(TNotificationMessage::WebApiUrl())) << e.Message().toStdString();
    }
}

TEST_F(NotificationTest, ADeliveredNotificationIsNotDeleted)
{
    // The two rows get the ids 1 and 2 in this order, and the recipients below rely on that.
    Exec(QStringLiteral("INSERT INTO KOVARA..TBLNOTIFICATIONS (TITLE, TYPE) VALUES ('a', 200), ('b', 200)"));
    Exec(QStringLiteral("INSERT INTO KOVARA..TBLRECIPIENTS (NOTIFICATIONID, SSOUSERID, RECIPIENTDATE) VALUES "
                        "(1, 5, '2026-03-01'), (1, 6, NULL), (2, 6, NULL)"));
    // Notification 1 reached recipient 5 but not recipient 6. One delivery date is enough to
    // refuse the deletion.
    auto delivered = TNotificationMessage::GetNotificationMessageById(1, 0);
    EXPECT_EQ(delivered->RecipentList().size(), 2u);
    try {
        delivered->Delete();
        ADD_FAILURE() << "deleted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("T255/6132"));
    }
    // Nobody has received notification 2, so it goes. It is loaded with fgheader, and deleting
    // works from that load as well.
    TNotificationMessage::GetNotificationMessageById(2, fgheader)->Delete();
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID FROM KOVARA..TBLNOTIFICATIONS")), QStringList({"1"}));
}

TEST_F(NotificationTest, AttachmentsUpToFiveMegabytes)
{
    QTemporaryDir dir;
    // resize() sets the length without writing the content, so large files cost little. The size
    // in the name keeps the two files apart.
    auto file = [&dir](qint64 size) {
        const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(size));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.resize(size);
        return path;
    };
    TNotificationAttachment exact;
    exact.InsertFile(file(NotificationAttachmentLimit), TNotificationAttachmentType::Binaryfile);
    // The limit applies to the file and not to its encoded form: 5,242,880 bytes become 6,990,508
    // base64 characters and are still accepted.
    EXPECT_EQ(QByteArray::fromBase64(exact.Data.toLatin1()).size(), NotificationAttachmentLimit);
    EXPECT_EQ(exact.Description, QStringLiteral("f5242880.bin"));
    EXPECT_EQ(exact.AttacmentExtension, QStringLiteral(".bin"));
    QFile decoded(exact.DecodeToFile());
    EXPECT_EQ(decoded.size(), NotificationAttachmentLimit);

    TNotificationAttachment over;
    // Old content has to be gone after a refusal, or the attachment would go on carrying data of a
    // file the user replaced.
    over.Data = QStringLiteral("old");
    EXPECT_THROW(over.InsertFile(file(NotificationAttachmentLimit + 1), TNotificationAttachmentType::Binaryfile), Exception);
    EXPECT_TRUE(over.Data.isEmpty());

    TNotificationMessage m;
    // An attachment that belongs to a message fails with EAbort and leaves the reason in the
    // message's ErrorMessage; the one on its own above has no message to put it in.
    EXPECT_THROW(m.AddNewAttacment()->InsertFile(file(NotificationAttachmentLimit + 1), TNotificationAttachmentType::Binaryfile),
                 EAbort);
    EXPECT_EQ(m.ErrorMessage, QStringLiteral("T255/6154"));
}

TEST_F(NotificationTest, MalformedJsonIsRefusedNamingWhatAndWhere)
{
    struct Case {
        QString Text;
        QString Message;
    };
    // Broken text, valid JSON of the wrong kind and empty text. Prefixes are compared because the
    // parser's own detail follows the colon.
    for (const Case& c : {Case{QStringLiteral("{\"ID\":1"), QStringLiteral("The notification message is not valid JSON: ")},
                          Case{QStringLiteral("[1,2]"), QStringLiteral("The notification message must be a JSON object")},
                          Case{QString(), QStringLiteral("The notification message is not valid JSON: ")}}) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_TRUE(kvxtest::ThrownMessage<EJsonError>([&] { TNotificationMessage::Deserialize(c.Text); })
                        .startsWith(c.Message));
    }
    // The text {"ID": is six characters long, so offset 6 is its end, where the value should
    // begin.
    EXPECT_TRUE(kvxtest::ThrownMessage<EJsonError>([] { TNotificationRecipient::Deserialize(QStringLiteral("{\"ID\":")); })
                    .endsWith(QStringLiteral(" at offset 6")));
    EXPECT_THROW(TNotificationAttachment::Deserialize(QStringLiteral("x")), EJsonError);
    // A number written as text reads as the number, as everywhere else.
    EXPECT_EQ(TNotificationMessage::Deserialize(QStringLiteral("{\"ID\":\"12\"}"))->Id, 12);
}

TEST_F(NotificationTest, AnAttachmentThatCannotBeWrittenWholeFailsAndLeavesNoFile)
{
    TNotificationAttachment a;
    // 64 KB of content against the 4 KB limit set below, so the file can be started but not
    // finished.
    a.Data = QString::fromLatin1(QByteArray(64 * 1024, 'x').toBase64());
    a.AttacmentExtension = QStringLiteral(".bin");
    // A temporary folder of the test's own: other test programs running at
    // the same time write into the shared one.
    QTemporaryDir own;
    ASSERT_TRUE(own.isValid());
    // A null result means the variable was not set, which differs from set but empty. The guard
    // needs this to choose between removing and restoring it.
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", own.path().toUtf8());
    // Declared after the folder and so destroyed before it: TMPDIR points back to its old place by
    // the time the folder is removed.
    const auto restoreTmp = qScopeGuard([&] {
        if (previousTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTmp);
    });
    const QDir folder(GetWorkTempFolder());
    // Proves that the changed variable is in effect; otherwise the search for leftovers would
    // watch the wrong folder. Canonical paths are compared because a temporary path may lead
    // through symbolic links.
    ASSERT_EQ(QDir(folder).canonicalPath(), QDir(own.path()).canonicalPath());
    const QStringList before = folder.entryList(QDir::Files);
    // Files of this process may grow to 4 KB only: the write falls short as
    // on a full disk.
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Copies the hard limit unchanged and lowers just the soft one, which the process may raise
    // again afterwards.
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // SIGXFSZ is ignored here, so a write past the limit fails with an error where it would
    // otherwise end the process. The exception is caught inside the helper, so the lines that
    // restore the limit are reached.
    const QString message = kvxtest::ThrownMessage<Exception>([&] { a.DecodeToFile(); });
    // The limit goes back before the signal: with the default action in force and the limit still
    // low, the next larger write would kill the test program.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);
    EXPECT_TRUE(message.contains(QStringLiteral(" cannot be written: "))) << message.toStdString();
    // The partly written file must be gone too, not just reported.
    EXPECT_EQ(folder.entryList(QDir::Files), before);
}

} // namespace
} // namespace kvx::test
