// The notification compose window with recipients and attachments, as a user
// sees it.
#include "services/notification_input_form.h"

#include "common/catalog_texts.h"
#include "common/screenshot.h"
#include "controls/tag_editor.h"
#include "services/workflow_test_env.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>

namespace kvx::test {
namespace {

class NotificationInputScreenshot : public WorkflowTestBase {};

TEST_F(NotificationInputScreenshot, WithRecipientsAndAttachments)
{
    SetCurrentSLGlobal(ISLGlobalPtr(new kvxtest::TCatalogHost));
    for (const char* row : {"1, 1, 'ayse', 'Ayşe Yılmaz', 101", "2, 1, 'mehmet', 'Mehmet Kaya', 102",
                            "3, 1, 'zeynep', 'Zeynep Arslan', 103", "4, 1, 'can', 'Can Öztürk', 104"})
        Exec(QStringLiteral("INSERT INTO REHKULLANPALL (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ISIM_SOYAD, SSOUSERID) "
                            "VALUES (%1)").arg(QString::fromUtf8(row)));
    QTemporaryDir dir;
    TNotificationMessage m;
    m.Title = QStringLiteral("Stok sayımı cuma günü");
    m.Msg = QStringLiteral("Merhaba,\nCuma günü saat 14:00'te depoda stok sayımı yapılacaktır. Sayım listesi ektedir.");
    m.RealeseDate = At(6, 14, 0);
    for (int sso : {101, 102, 103, 104})
        m.AddNewRecipient()->SSOUserId = sso;

    std::unique_ptr<TfrmNotificationInput> form(TBasisKvxForm::CreateForm<TfrmNotificationInput>(nullptr, &m));
    for (const char* name : {"sayim_listesi.xlsx", "depo_plani.pdf", "talimat.txt"}) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("icerik");
        f.close();
        ASSERT_TRUE(form->AddAttachmentEntry(path, TNotificationAttachmentType::Binaryfile, QString()));
    }
    form->show();
    kvxtest::SaveScreenshot(*form, QStringLiteral("notification_input"));
    kvxtest::ExpectControlsShownWhole(
        *form, {QStringLiteral("KvxLabel1"), QStringLiteral("ScrollBox1"), QStringLiteral("rehKullaniciBtn"),
                QStringLiteral("EdTitle_L"), QStringLiteral("EdTitle"), QStringLiteral("EdMessage_L"),
                QStringLiteral("EdMessage"), QStringLiteral("edRelease_L"), QStringLiteral("edRelease"),
                QStringLiteral("edReleaseTime"), QStringLiteral("LvFiles_L"), QStringLiteral("LvFiles"),
                QStringLiteral("btnAddFile"), QStringLiteral("btnSend")});
    EXPECT_EQ(form->size(), QSize(500, 416));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Bildirim Mesajı"));
    EXPECT_EQ(form->TagEdit()->TagCount(), 4);
    EXPECT_EQ(form->LvFiles()->count(), 3);
    EXPECT_FALSE(form->findChild<QWidget*>(QStringLiteral("EdCompany"))->isVisible());
}

} // namespace
} // namespace kvx::test
