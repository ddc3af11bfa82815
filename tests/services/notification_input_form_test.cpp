// The notification compose window on an embedded company: recipients through
// the tag editor, attachments (the 5 MB limit, stored ones opened and
// deleted), record links from the clipboard, read-only windows, and sending
// (a failed delivery keeps the window and the message).
#include "rest_test_server.h"
#include "workflow_test_env.h"

#include "common/modal_window.h"
#include "forms/form_test_env.h"
#include "controls/tag_editor.h"
#include "core/host_files.h"
#include "core/session_setup.h"
#include "core/support_dll_slots.h"
#include "core/support_dll_test_env.h"
#include "forms/form_link.h"
#include "platform/host_window.h"
#include "services/notification_input_form.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>

namespace kvx::test {
namespace {

using kvxtest::CannedAnswer;
using kvxtest::RecordedRequest;
using kvxtest::RestTestServer;

// Warnings written while it lives.
class TWarningLog {
public:
    // The old handler is kept so the destructor can put it back. A message that arrives between
    // the two statements finds Current() still null and is dropped, so the order is harmless.
    TWarningLog() { FPrevious = qInstallMessageHandler(&Handler); Current() = this; }
    // Current() ends as null whatever it held before, so two logs must not live at once: the inner
    // one's destructor would leave the outer one deaf.
    ~TWarningLog()
    {
        qInstallMessageHandler(FPrevious);
        Current() = nullptr;
    }
    QStringList Lines;

private:
    // Qt takes a plain function as handler, which can carry no object, so the living log is
    // reached through this static. It is handed out by reference so that constructor and
    // destructor can assign to it.
    static TWarningLog*& Current()
    {
        static TWarningLog* log = nullptr;
        return log;
    }
    // Messages of other types are swallowed while the log lives, since nothing is passed on to
    // FPrevious. A line reads "category: text", which lets a test filter by the category name.
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg && Current())
            Current()->Lines << QString::fromLatin1(context.category) + QStringLiteral(": ") + text;
    }
    QtMessageHandler FPrevious = nullptr;
};

class NotificationInputTest : public WorkflowTestBase {
protected:
    NotificationInputTest()
    {
        // Each row gives user number, branch, login name, full name and SSO id. User 3 has an
        // empty full name, so the tag for that user falls back to the login name "zeynep". The
        // user numbers differ from the SSO ids, which exposes a mix-up of the two.
        for (const char* row : {"1, 1, 'ayse', 'Ayşe Yılmaz', 101", "2, 1, 'mehmet', 'Mehmet Kaya', 102",
                                "3, 1, 'zeynep', '', 103"})
            Exec(QStringLiteral("INSERT INTO REHKULLANPALL (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ISIM_SOYAD, SSOUSERID) "
                                "VALUES (%1)").arg(QString::fromUtf8(row)));
        Exec(QStringLiteral("INSERT INTO KOVARA..SIRKETLER30 (SIRKET) VALUES ('Testco'), ('Demo')"));
        // The host goes in first, because the handle given to the session must belong to it;
        // delivered notifications then end up in Host.
        InstallHostWindowForTests(Host);
        S().SetMainFormHandle(HostWindowHandle());
    }
    // Both hooks outlive a test unless they are reset. One test installs an opener that captures a
    // local list by reference, so an opener left behind would write into a dead object.
    ~NotificationInputTest() override
    {
        InstallHostWindowForTests(nullptr);
        SetDocumentOpenerForTests({});
    }

    // Without a message the form works on one of its own, reached through NotificationMessage(). A
    // message passed in is edited in place, so callers declare it before the form and it is
    // destroyed after it. The window is shown without a modal loop, hence the explicit round of
    // event processing.
    std::unique_ptr<TfrmNotificationInput> Open(TNotificationMessage* Message = nullptr)
    {
        std::unique_ptr<TfrmNotificationInput> form(TBasisKvxForm::CreateForm<TfrmNotificationInput>(nullptr, Message));
        form->show();
        QCoreApplication::processEvents();
        return form;
    }
    // The editor has to be shown before the keys are sent, as they go straight to the edit control
    // and not to the tag editor around it. Text becomes a tag when a separator follows it, so
    // callers end with one.
    static void Type(TfrmNotificationInput& Form, const QString& Text)
    {
        Form.TagEdit()->ShowEditor();
        QTest::keyClicks(Form.TagEdit()->Editor(), Text);
    }
    // Ids come in list order, so comparisons also check the order in which recipients were added.
    static QList<int> Recipients(const TNotificationMessage& m)
    {
        QList<int> out;
        for (const auto& r : m.RecipentList())
            out << r->SSOUserId;
        return out;
    }
    // What the user sees in the file list. Compare with Descriptions(), which reads the message: a
    // web address is in the message but has no entry here.
    static QStringList Entries(const TfrmNotificationInput& Form)
    {
        QStringList out;
        for (int i = 0; i < Form.LvFiles()->count(); ++i)
            out << Form.LvFiles()->item(i)->text();
        return out;
    }
    static QStringList Descriptions(const TNotificationMessage& m)
    {
        QStringList out;
        for (const auto& a : m.AttachmentList())
            out << a->Description;
        return out;
    }
    static QStringList Boxes()
    {
        return RecordedCalls(GenelDLLHandle(gdUserInterfaceDLL)).filter(QStringLiteral("ShowKvxMesaj"));
    }
    // The QFile is destroyed on return, which flushes and closes it, so the caller gets the path
    // of a complete file. EXPECT is used because ASSERT cannot return from a function with a
    // result.
    QString File(const QString& Name, qint64 Size, char Fill = 'x')
    {
        const QString path = Dir.filePath(Name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(Size, Fill));
        return path;
    }
    // A stored notification (id 1) to user 101 and the unknown user 999,
    // with two files and a web address.
    void StoreNotification(const QString& Release)
    {
        // The child rows below name notification 1 outright, so this must be the first
        // notification stored in a test's database. The release date decides whether the message
        // counts as already published.
        Exec(QStringLiteral("INSERT INTO KOVARA..TBLNOTIFICATIONS (SSOUSERID, TITLE, MESSAGE, TYPE, RELEASEDATE, COMPANY) "
                            "VALUES (102, 'Stok sayımı', 'Cuma günü', 200, '%1', 'DEMO')").arg(Release));
        Exec(QStringLiteral("INSERT INTO KOVARA..TBLRECIPIENTS (NOTIFICATIONID, SSOUSERID) VALUES (1, 101), (1, 999)"));
        // DATA holds base64 text: "a;b" is stored as "YTti". Type 2 marks the two files that get
        // an entry in the window, type 0 the web address that does not.
        Exec(QStringLiteral("INSERT INTO KOVARA..TBLNOTIFYATTACHMENT (NOTIFICATIONID, DESCRIPTION, TYPE, FILETYPE, DATA) VALUES "
                            "(1, 'sayim.txt', 2, '.txt', '%1'), (1, 'liste.csv', 2, '.csv', '%2'), "
                            "(1, 'site', 0, '', '%3')")
                 .arg(QLatin1String(QByteArray("birinci").toBase64()), QLatin1String(QByteArray("a;b").toBase64()),
                      QLatin1String(QByteArray("https://example.com").toBase64())));
    }

    // Shared with the window registry, so the recorded messages stay readable here. As a member it
    // exists before the constructor body installs it.
    std::shared_ptr<TFormRecordingHost> Host = std::make_shared<TFormRecordingHost>();
    QTemporaryDir Dir;
};

TEST_F(NotificationInputTest, RecipientsFollowTheTagsHoweverTheyChange)
{
    const auto form = Open();
    TNotificationMessage& m = form->NotificationMessage();
    TTagEditor& tags = *form->TagEdit();

    // Space, semicolon and comma each finish a tag. "nobody" names no user and leaves neither tag
    // nor recipient; "ZEYNEP" matches the login name whatever its case. Four words therefore give
    // three tags.
    Type(*form, QStringLiteral("ayse nobody mehmet;ZEYNEP,"));
    EXPECT_EQ(tags.Tags(), QStringList({"Ayşe Yılmaz", "Mehmet Kaya", "zeynep"}));
    EXPECT_EQ(Recipients(m), QList<int>({101, 102, 103}));
    // The object behind a tag is the SSO id 101, not the user number 1.
    EXPECT_EQ(tags.TagObject(0), 101);

    // The last comma has emptied the editor, so Backspace has no letter to remove and takes the
    // last tag, together with recipient 103.
    QTest::keyClick(tags.Editor(), Qt::Key_Backspace);
    EXPECT_EQ(Recipients(m), QList<int>({101, 102}));

    // The tag editor's own keys: Delete clears every tag, a paste brings
    // texts that must name users.
    tags.setFocus();
    QTest::keyClick(&tags, Qt::Key_Delete);
    EXPECT_TRUE(tags.Tags().isEmpty());
    EXPECT_TRUE(m.RecipentList().empty());
    // The quotes hold "Mehmet Kaya" together despite its space. A full name and a login name are
    // both accepted, "bogus" is dropped, and the recipients follow the pasted order: 102, then
    // 101.
    QApplication::clipboard()->setText(QStringLiteral("\"Mehmet Kaya\",bogus,ayse"));
    QTest::keyClick(&tags, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(tags.Tags(), QStringList({"Mehmet Kaya", "Ayşe Yılmaz"}));
    EXPECT_EQ(Recipients(m), QList<int>({102, 101}));
}

TEST_F(NotificationInputTest, AStoredMessageShowsItsValuesAndKeepsUnknownRecipients)
{
    // The release date lies ahead, so the message still counts as unpublished and can be edited.
    StoreNotification(QStringLiteral("2030-05-06 14:30:00"));
    auto m = TNotificationMessage::GetNotificationMessageById(1, 0);
    ASSERT_EQ(m->AttachmentList().size(), 3u);
    const auto form = Open(m.get());
    EXPECT_EQ(form->EdTitle()->text(), QStringLiteral("Stok sayımı"));
    EXPECT_EQ(form->EdMessage()->toPlainText(), QStringLiteral("Cuma günü"));
    // The company table spells this name "Demo" and the message "DEMO". The stored spelling is
    // shown, and it is written back unchanged on closing.
    EXPECT_EQ(form->EdCompany()->currentText(), QStringLiteral("DEMO"));
    // Recipient 999 has no user row and so no tag, yet it has to stay in the message.
    EXPECT_EQ(form->TagEdit()->Tags(), QStringList({"Ayşe Yılmaz"}));
    EXPECT_EQ(Entries(*form), QStringList({"sayim.txt", "liste.csv"}));
    // Filling the list must not drop the web address, which has no entry there: two entries, three
    // attachments.
    EXPECT_EQ(m->AttachmentList().size(), 3u);

    Type(*form, QStringLiteral("mehmet "));
    // Ids 101 and 999 keep their places and 102 is appended. Recipients rebuilt from the tags
    // alone would be 101 and 102, and the unknown one would be lost.
    EXPECT_EQ(Recipients(*m), QList<int>({101, 999, 102}));
    form->EdTitle()->setText(QStringLiteral("Yeni başlık"));
    // Closing without sending is enough to carry the edited fields into the message.
    form->close();
    EXPECT_EQ(m->Title, QStringLiteral("Yeni başlık"));
    EXPECT_EQ(m->Company, QStringLiteral("DEMO"));
    EXPECT_EQ(NotificationDateText(m->RealeseDate), QStringLiteral("2030-05-06 14:30:00"));
}

TEST_F(NotificationInputTest, AStoredAttachmentIsOpenedAndDeletedByItsOwnEntry)
{
    StoreNotification(QStringLiteral("2030-05-06 14:30:00"));
    auto m = TNotificationMessage::GetNotificationMessageById(1, 0);
    const auto form = Open(m.get());
    QList<QUrl> opened;
    // Takes the place of the desktop's opener, so no outside program starts. Returning true
    // reports the document as opened.
    SetDocumentOpenerForTests([&opened](const QUrl& url) {
        opened << url;
        return true;
    });

    // The handler works on the current row, so the row is selected first. Row 1 is "liste.csv";
    // its content is decoded into a local file, and reading "a;b" there proves that the first
    // attachment was not opened instead.
    form->LvFiles()->setCurrentRow(1);
    form->LvFilesDblClick();
    ASSERT_EQ(opened.size(), 1);
    QFile file(opened[0].toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("a;b"));

    form->LvFiles()->setCurrentRow(0);
    QTest::keyClick(form->LvFiles(), Qt::Key_Delete);
    EXPECT_EQ(Entries(*form), QStringList({"liste.csv"}));
    // Exactly one attachment goes: the one behind the selected entry. The web address, unseen in
    // the list, survives the deletion.
    EXPECT_EQ(Descriptions(*m), QStringList({"liste.csv", "site"}));
}

TEST_F(NotificationInputTest, FilesUpToFiveMegabytesAreAttached)
{
    const auto form = Open();
    TNotificationMessage& m = form->NotificationMessage();
    const QString small = File(QStringLiteral("not.txt"), 10);
    // The menu handler blocks inside the file dialog, so the second callback does the user's part
    // while it is open. The reference cast throws if some other window appears. "accept" is called
    // by name because it is protected in QFileDialog.
    const bool shown = kvxtest::WorkModalWindow([&] { form->mnAttachFileClick(); },
                                                [&](QWidget& window) {
                                                    auto& dialog = dynamic_cast<QFileDialog&>(window);
                                                    kvxtest::ChooseFile(dialog, small);
                                                    QMetaObject::invokeMethod(&dialog, "accept");
                                                });
    EXPECT_TRUE(shown);
    // The limit itself still fits and one byte more is refused, which pins the comparison at its
    // edge.
    EXPECT_TRUE(form->AddAttachmentEntry(File(QStringLiteral("tam.bin"), NotificationAttachmentLimit),
                                         TNotificationAttachmentType::Binaryfile, QString()));
    EXPECT_FALSE(form->AddAttachmentEntry(File(QStringLiteral("fazla.bin"), NotificationAttachmentLimit + 1),
                                          TNotificationAttachmentType::Binaryfile, QString()));
    // A refused file leaves no trace on either side: no entry in the list and no half-made
    // attachment in the message.
    EXPECT_EQ(Entries(*form), QStringList({"not.txt", "tam.bin"}));
    EXPECT_EQ(Descriptions(m), QStringList({"not.txt", "tam.bin"}));
    EXPECT_EQ(m.ErrorMessage, QStringLiteral("T255/6154"));
    ASSERT_FALSE(Boxes().isEmpty());
    EXPECT_TRUE(Boxes().last().contains(QStringLiteral("text=T255/6154 type=32"))) << Boxes().last().toStdString();
    // An entry leads to its attachment as the same object, not as a copy, which is what lets
    // opening and deleting act on the right one.
    EXPECT_EQ(form->AttachmentOf(form->LvFiles()->item(1)), m.AttachmentList()[1].get());
}

TEST_F(NotificationInputTest, ARecordLinkComesFromTheClipboardOnlyWithItsScheme)
{
    const auto form = Open();
    TKvxFormLink link;
    link.ModulNo = 3;
    link.ProgramNo = 7;
    link.Add().CtrlValue = QStringLiteral("F0042");
    // The clipboard text without its scheme, that is, the bare payload.
    const QString encoded = link.ClipboardText().mid(QStringLiteral("kovaraapp://").size());

    // Each half is tried alone: a payload without scheme, then a scheme without payload. Neither
    // may add an entry.
    for (const QString& text : {encoded, QStringLiteral("kovaraapp://")}) {
        QApplication::clipboard()->setText(text);
        form->BalantYaptr1Click();
    }
    EXPECT_TRUE(Entries(*form).isEmpty());

    QApplication::clipboard()->setText(link.ClipboardText());
    form->BalantYaptr1Click();
    // The entry is labelled with the link's control value, since a link has no file name.
    EXPECT_EQ(Entries(*form), QStringList({"F0042"}));
    ASSERT_EQ(form->NotificationMessage().AttachmentList().size(), 1u);
    const TNotificationAttachment& a = *form->NotificationMessage().AttachmentList()[0];
    EXPECT_EQ(a.AttachmentType, TNotificationAttachmentType::KovaraLink);
    // Data is base64 over the UTF-8 text of the link. Undoing both layers and reading the link
    // back shows that the record can be found again from what is stored.
    const auto back = TKvxFormLink::Deserilize(QString::fromUtf8(QByteArray::fromBase64(a.Data.toLatin1())));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetLinkControl(0).CtrlValue, QStringLiteral("F0042"));
}

TEST_F(NotificationInputTest, AReadOnlyWindowChangesNothing)
{
    StoreNotification(QStringLiteral("2020-01-01 08:00:00"));
    auto m = TNotificationMessage::GetNotificationMessageById(1, 0);
    const auto form = Open(m.get());
    form->SetReadOnly(true);
    EXPECT_FALSE(form->btnSend()->isEnabled());
    EXPECT_FALSE(form->TagEdit()->isEnabled());
    EXPECT_FALSE(form->btnAddFile()->isEnabled());
    // The Delete key is sent to the list all the same, so its handler has to refuse by itself.
    form->LvFiles()->setCurrentRow(0);
    QTest::keyClick(form->LvFiles(), Qt::Key_Delete);
    EXPECT_EQ(Entries(*form), QStringList({"sayim.txt", "liste.csv"}));
    EXPECT_EQ(m->AttachmentList().size(), 3u);
    // Send() is called directly, past the disabled button, and must still deliver nothing.
    EXPECT_FALSE(form->Send());
    EXPECT_TRUE(Host->Of({NotificationMessageNumber}).isEmpty());
}

TEST_F(NotificationInputTest, SendingFromTheWindow)
{
    // A published message is not sent again; the window closes.
    StoreNotification(QStringLiteral("2020-01-01 08:00:00"));
    auto stored = TNotificationMessage::GetNotificationMessageById(1, 0);
    auto published = Open(stored.get());
    // False means nothing was sent, although the window closes as it does after a successful send.
    EXPECT_FALSE(published->Send());
    EXPECT_FALSE(published->isVisible());
    EXPECT_TRUE(Boxes().last().contains(
        QStringLiteral("text=Daha önceden yayımlanmış kayıtlar üzerinde değişiklik yapılamaz type=2")));
    EXPECT_TRUE(Host->Of({NotificationMessageNumber}).isEmpty());

    // Without recipients the user is asked first (the stand-in answers yes).
    TNotificationMessage m;
    bool sent = false;
    // ShowUI blocks until the window closes, so "sent" is set by the time the helper returns. The
    // callback types a title and clicks Send, and no recipient is entered.
    EXPECT_TRUE(kvxtest::WorkModalWindow([&] { sent = ShowUI(m, false); },
                                         [](QWidget& window) {
                                             auto& form = dynamic_cast<TfrmNotificationInput&>(window);
                                             EXPECT_EQ(form.windowTitle(), QStringLiteral("T255/6137"));
                                             QTest::keyClicks(form.EdTitle(), QStringLiteral("Toplanti"));
                                             QTest::mouseClick(form.btnSend(), Qt::LeftButton);
                                         }));
    EXPECT_TRUE(sent);
    EXPECT_TRUE(Boxes().last().contains(QStringLiteral("text=T255/6136 type=1")));
    const auto delivered = Host->Of({NotificationMessageNumber});
    ASSERT_EQ(delivered.size(), 1);
    // The host gets the address of the caller's own message, so the window edited and sent m
    // itself and no copy of it.
    EXPECT_EQ(delivered[0].L, static_cast<LPARAM>(reinterpret_cast<std::intptr_t>(&m)));
    EXPECT_EQ(m.Title, QStringLiteral("Toplanti"));
}

TEST_F(NotificationInputTest, AFailedDeliveryIsToldAndKeepsTheWindowOpen)
{
    RestTestServer service;
    ASSERT_TRUE(service.Listen());
    InstallSessionSetup();
    // An ASSERT leaves the test early; the guard undoes the session setup on that path too.
    const auto uninstall = qScopeGuard([] { UninstallSessionSetup(); });
    ASSERT_EQ(S().PrgParam()->AddPrgItem(QStringLiteral("NOTIFICATION"), QStringLiteral("HOST"), QStringLiteral("127.0.0.1")), S_OK);
    // HOST is read from the group NOTIFICATION and PORT from NOTIFICATON, so both spellings are
    // needed to reach the service. The client adds one to the stored port: for a service listening
    // on 40001, 40000 is stored.
    ASSERT_EQ(S().PrgParam()->AddPrgItem(QStringLiteral("NOTIFICATON"), QStringLiteral("PORT"),
                                         QString::number(service.Port() - 1)),
              S_OK);
    service.Answer = [](const RecordedRequest&) { return CannedAnswer{500, "Error", "text/plain", "down", false}; };

    const auto form = Open();
    TNotificationMessage& m = form->NotificationMessage();
    // Chooses the HTTP service; otherwise the message would go to the recording host window and
    // the service would see no request.
    m.Protocol = TNotificationMsgSendProtocol::useWebApi;
    Type(*form, QStringLiteral("ayse "));
    QTest::keyClicks(form->EdTitle(), QStringLiteral("Acil"));
    {
        // The log lives for this one click, so exactly one warning must come from the failed send,
        // and the later successful one is not counted.
        TWarningLog log;
        QTest::mouseClick(form->btnSend(), Qt::LeftButton);
        EXPECT_EQ(log.Lines.filter(QStringLiteral("kovara.notification")).size(), 1) << log.Lines.join(u'\n').toStdString();
    }
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Sent());
    // The box names the address that failed, so the user can tell which service did not take the
    // message.
    EXPECT_TRUE(Boxes().last().contains(TNotificationMessage::WebApiUrl())) << Boxes().last().toStdString();
    EXPECT_TRUE(Boxes().last().contains(QStringLiteral("type=2")));
    EXPECT_EQ(form->EdTitle()->text(), QStringLiteral("Acil"));
    EXPECT_EQ(Recipients(m), QList<int>({101}));

    service.Answer = [](const RecordedRequest&) { return CannedAnswer{200, "OK", "application/json", "{}", false}; };
    // The same window sends again without anything being retyped. It can be queried after closing
    // because the test owns it and closing merely hides it.
    QTest::mouseClick(form->btnSend(), Qt::LeftButton);
    EXPECT_TRUE(form->Sent());
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(service.Requests.size(), 2);
    // Equal bodies mean the failure changed nothing in the message, so the second try carries the
    // same message GUID as the first.
    EXPECT_EQ(service.Requests[0].Body, service.Requests[1].Body);
    EXPECT_EQ(QJsonDocument::fromJson(service.Requests[1].Body).object().value("TITLE").toString(), QStringLiteral("Acil"));
}

} // namespace
} // namespace kvx::test
