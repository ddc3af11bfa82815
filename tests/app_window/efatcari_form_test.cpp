// The update window end to end on the test company: the button runs the
// update on the worker while the window refuses to close; the menu hands the
// update to the scheduler.
#include "update_window_env.h"

#include "core/message_texts.h"
#include "core/module_table.h"
#include "platform/app_exception_hook.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProgressBar>
#include <QLabel>
#include <QToolButton>

using namespace kvx;
using namespace kvx::test;

namespace {

class UpdateWindow : public UpdateWindowTestBase {};

TEST_F(UpdateWindow, TheButtonUpdatesThePartiesWhileTheWindowRefusesToClose)
{
    AddParty(QStringLiteral("1000000000"), QStringLiteral("urn:mail:eski@x"), 1, QStringLiteral("E"));
    Document = ListXml(NumberedUsers(3));
    TfrmEFatCari* w = OpenWindow();
    EXPECT_TRUE(w->lblLutfenBekleyiniz->text().isEmpty());
    EXPECT_EQ(w->size(), QSize(270, 114));

    w->btnInt->click();
    EXPECT_TRUE(w->IsWorking());
    EXPECT_EQ(w->pbCariGuncelleme->maximum(), 0); // marquee
    EXPECT_EQ(w->lblLutfenBekleyiniz->text(), GetMessageText(TfrmEFatCari::kPleaseWaitText, 255));
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());

    w->bgwCariGuncelleme->WaitFor();
    EXPECT_FALSE(w->IsWorking());
    EXPECT_EQ(w->pbCariGuncelleme->maximum(), 100);
    EXPECT_EQ(w->lblLutfenBekleyiniz->text(),
              GetMessageText(TfrmEFatCari::kCompletedText, int(TKovaraModul::kmFatura)));
    const QStringList parties = Parties();
    ASSERT_EQ(parties.size(), 3);
    EXPECT_TRUE(parties[0].startsWith(QStringLiteral("1000000000|urn:mail:defaultpk@1000000000.com.tr|")));
    EXPECT_EQ(Host->HandOvers, 0);

    // Done: another update may start, and the window closes.
    Document = ListXml(NumberedUsers(4));
    w->btnInt->click();
    w->bgwCariGuncelleme->WaitFor();
    EXPECT_EQ(Parties().size(), 4);
    EXPECT_TRUE(w->close());
}

TEST_F(UpdateWindow, AFailingDownloadShowsTheErrorReachesTheDoneStateAndLeavesThePartiesAlone)
{
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:a@x"), 1, QStringLiteral("E"));
    const QStringList before = Parties();
    Status = 500;
    Document = "<html>Internal error</html>";
    QStringList shown;
    const HeadlessLogSink previous = SetHeadlessLogSinkForTests([&](const QString& line) { shown << line; });
    TfrmEFatCari* w = OpenWindow();
    w->btnInt->click();
    w->bgwCariGuncelleme->WaitFor();
    SetHeadlessLogSinkForTests(previous);

    EXPECT_FALSE(shown.join(u'\n').isEmpty());
    EXPECT_EQ(w->lblLutfenBekleyiniz->text(),
              GetMessageText(TfrmEFatCari::kCompletedText, int(TKovaraModul::kmFatura)));
    EXPECT_EQ(Parties(), before);
    EXPECT_TRUE(w->close());
}

TEST_F(UpdateWindow, ASecondPressWhileWorkingLeavesTheRunningUpdateAlone)
{
    Document = ListXml(NumberedUsers(2));
    TGate gate;
    ServeThroughGate(gate);
    TfrmEFatCari* w = OpenWindow();
    w->btnInt->click();
    QStringList handled;
    const ExceptionHandler previous =
        SetExceptionHandler([&](const Exception& e) { handled << e.ClassName() + u':' + e.Message(); });
    w->btnInt->click(); // reaches the application's handling, not the caller
    SetExceptionHandler(previous);
    ASSERT_EQ(handled.size(), 1);
    EXPECT_TRUE(handled[0].startsWith(QStringLiteral("EBackgroundWorker:"))) << handled[0].toStdString();
    gate.Open();
    w->bgwCariGuncelleme->WaitFor();
    // (The count of requests proves nothing here: the network layer may send
    // an idempotent GET again on a busy machine.)
    EXPECT_EQ(Parties().size(), 2);
    EXPECT_FALSE(w->IsWorking());
}

TEST_F(UpdateWindow, TheMenuHandsAOneOffPredefinedTaskToTheHostAndTheAcceptedWindowCloses)
{
    TfrmEFatCari* w = OpenWindow();
    ASSERT_TRUE(w->isSchedulerForm());
    const QString caption = w->Caption(); // the accepted window goes
    Host->Answer = 0;
    w->mniGorevekle->trigger();
    EXPECT_EQ(Host->HandOvers, 1);
    EXPECT_TRUE(w->isVisible()); // not accepted: the window stays

    Host->Answer = 1;
    w->mniGorevekle->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(Host->HandOvers, 2);
    EXPECT_TRUE(!Form || !Form->isVisible());

    const QJsonObject task = QJsonDocument::fromJson(Host->TaskJson.toUtf8()).object();
    EXPECT_EQ(task.value(QStringLiteral("TASKTYPE")).toInt(), 1);
    EXPECT_EQ(task.value(QStringLiteral("RECURRENCETYPE")).toInt(), 0);
    EXPECT_EQ(task.value(QStringLiteral("RECURRENCE")).toInt(), 1);
    EXPECT_EQ(task.value(QStringLiteral("STARTTIME")), task.value(QStringLiteral("ENDTIME")));
    EXPECT_FALSE(task.value(QStringLiteral("STARTTIME")).toString().isEmpty());
    // The translated caption (text 3700 of the catalogue) describes it.
    EXPECT_EQ(task.value(QStringLiteral("DESCRIPTION")).toString(), caption);

    // The whole text: the scheduler's golden type-23 task with this run's
    // user, clock and caption.
    QFile goldenFile(QStringLiteral(KVX_FIXTURES_DIR "/scheduler/task_einvoice_update.json"));
    ASSERT_TRUE(goldenFile.open(QIODevice::ReadOnly));
    QString golden = QString::fromUtf8(goldenFile.readAll()).trimmed();
    golden.replace(QStringLiteral("\"SSOUSERID\":42"), QStringLiteral("\"SSOUSERID\":-1"));
    golden.replace(QStringLiteral("E-Fatura M\\u00fckellef Listesi G\\u00fcncelleme"),
                   ToJsonText(TJsonValue(caption), TJsonEscaping::On).mid(1).chopped(1));
    for (const char* date : {"STARTTIME", "ENDTIME", "RECORDDATE"}) {
        const QString key = QStringLiteral("\"%1\":\"").arg(QLatin1String(date));
        const qsizetype at = golden.indexOf(key) + key.size();
        golden.replace(at, 19, task.value(QLatin1String(date)).toString());
    }
    EXPECT_EQ(Host->TaskJson, golden);
    const std::unique_ptr<TSchedulerTask> back = TSchedulerTask::Deserialize(Host->TaskJson);
    EXPECT_EQ(back->Serialize(), Host->TaskJson);
    EXPECT_EQ(back->SETTINGS().PredefinedTaskType, 23);
    EXPECT_EQ(back->SETTINGS().LANGUAGE, TCodeLanguage::PredefinedScript);
    EXPECT_EQ(back->RECIPENTS(), std::vector<std::int32_t>{-1}); // the user has no single-sign-on id
    EXPECT_EQ(back->SSOUSERID(), -1);
}

TEST_F(UpdateWindow, WithoutTheFamilysMessageLibraryTheWindowRunsTheUpdateInItsOwnWords)
{
    UnloadAllSupportDlls();
    ASSERT_TRUE(QFile::remove(Install.Root() + QStringLiteral("Ortak/Yermali.DLL")));
    Document = ListXml(NumberedUsers(2));
    TfrmEFatCari* w = OpenWindow();
    w->btnInt->click();
    EXPECT_EQ(w->lblLutfenBekleyiniz->text(), QStringLiteral("Lütfen bekleyiniz..."));
    w->bgwCariGuncelleme->WaitFor();
    EXPECT_EQ(w->lblLutfenBekleyiniz->text(), QStringLiteral("İşlem tamamlandı."));
    EXPECT_EQ(Parties().size(), 2);
}

TEST_F(UpdateWindow, OnADatabaseApprovedForAnOlderVersionTheMenuDoesNothing)
{
    Env.Session->SetOnayliVer({9, 0, 26});
    TfrmEFatCari* w = OpenWindow();
    EXPECT_FALSE(w->isSchedulerForm());
    w->mniGorevekle->trigger();
    EXPECT_EQ(Host->HandOvers, 0);
    EXPECT_TRUE(w->isVisible());
}

} // namespace
