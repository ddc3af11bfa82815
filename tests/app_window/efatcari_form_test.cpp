// The update window end to end on the test company: the button runs the
// update on the worker while the window refuses to close; the menu hands the
// update to the scheduler.
#include "update_window_env.h"

#include "app/failure_text.h"
#include "app/run_progress.h"
#include "app/update_texts.h"
#include "core/message_texts.h"
#include "core/module_table.h"
#include "platform/app_exception_hook.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProgressBar>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sqlite3.h>

#include <mutex>
#include <vector>

using namespace kvx;
using namespace kvx::test;

namespace {

class UpdateWindow : public UpdateWindowTestBase {
protected:
    // The boxes the window shows while Run runs: in the tests' unattended
    // session each is a line of the log, "<kind> [<caption>]: <text>".
    template <class F>
    static QStringList Boxes(F&& Run)
    {
        QStringList shown;
        const HeadlessLogSink previous = SetHeadlessLogSinkForTests([&](const QString& line) { shown << line; });
        Run();
        SetHeadlessLogSinkForTests(previous);
        return shown;
    }
    // Runs the window's event loop until the update has ended, so that its
    // progress reaches the window as it does for a user.
    static void FollowToTheEnd(const TfrmEFatCari& Window)
    {
        while (Window.IsWorking())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    static QString Completed() { return GetMessageText(TfrmEFatCari::kCompletedText, int(TKovaraModul::kmFatura)); }
    static QString StillWorking() { return GetMessageText(8011, 1); }
};

TEST_F(UpdateWindow, TheButtonUpdatesThePartiesWhileTheWindowRefusesToClose)
{
    AddParty(QStringLiteral("1000000000"), QStringLiteral("urn:mail:eski@x"), 1, QStringLiteral("E"));
    Document = ListXml(NumberedUsers(3));
    TfrmEFatCari* w = OpenWindow();
    EXPECT_TRUE(w->lblLutfenBekleyiniz->text().isEmpty());
    EXPECT_EQ(w->size(), QSize(270, 114));

    const QString buttonText = w->btnInt->text();
    TGate gate;
    ServeThroughGate(gate);
    w->btnInt->click();
    EXPECT_TRUE(w->IsWorking());
    EXPECT_EQ(w->pbCariGuncelleme->maximum(), 0); // marquee
    EXPECT_EQ(w->lblLutfenBekleyiniz->text(), GetMessageText(TfrmEFatCari::kPleaseWaitText, 255));
    // Busy: the button says so, and a second press says why nothing starts.
    EXPECT_EQ(w->btnInt->text(), GetMessageText(8010, 1));
    const QStringList boxes = Boxes([&] { w->btnInt->click(); });
    EXPECT_EQ(boxes, QStringList(QStringLiteral("Information [%1]: %2").arg(w->Caption(), StillWorking())));

    gate.Open();
    std::exception_ptr ended = std::make_exception_ptr(std::runtime_error("not ended"));
    w->OnUpdateEnded = [&](std::exception_ptr Failure) { ended = Failure; };
    w->bgwCariGuncelleme->WaitFor();
    EXPECT_FALSE(w->IsWorking());
    EXPECT_FALSE(ended);
    EXPECT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::Succeeded);
    EXPECT_GT(w->pbCariGuncelleme->maximum(), 0);
    EXPECT_EQ(w->pbCariGuncelleme->value(), w->pbCariGuncelleme->maximum());
    EXPECT_EQ(w->btnInt->text(), buttonText);
    // The result in numbers: one party's alias changed, the list has three.
    EXPECT_EQ(w->lblLutfenBekleyiniz->text(),
              Completed() + QStringLiteral("\n3 kullanıcı okundu, 1 cari silindi, 3 cari eklendi"));
    const QStringList parties = Parties();
    ASSERT_EQ(parties.size(), 3);
    EXPECT_TRUE(parties[0].startsWith(QStringLiteral("1000000000|urn:mail:defaultpk@1000000000.com.tr|")));
    EXPECT_EQ(Host->HandOvers, 0);

    // Done: another update may start, and the window closes.
    Stream = {};
    Document = ListXml(NumberedUsers(4));
    w->btnInt->click();
    w->bgwCariGuncelleme->WaitFor();
    EXPECT_EQ(Parties().size(), 4);
    EXPECT_TRUE(w->close());
}

// Esc or the title bar's close while the update works: the window says why it
// stays, the update goes on, and the window closes as soon as it has ended,
// once its outcome is told (a failure in its box).
TEST_F(UpdateWindow, AWindowAskedToCloseWhileWorkingClosesOnceTheUpdateHasEnded)
{
    for (const int status : {200, 503}) {
        SCOPED_TRACE(status);
        Status = status;
        Document = ListXml(NumberedUsers(status == 200 ? 3 : 4));
        const QStringList before = Parties();
        QPointer<TfrmEFatCari> w = OpenWindow();
        TGate gate;
        ServeThroughGate(gate);
        w->btnInt->click();
        const QStringList asked = Boxes([&] {
            EXPECT_FALSE(w->close());
            QTest::keyClick(w, Qt::Key_Escape);
        });
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(asked, QStringList(2, QStringLiteral("Information [%1]: %2").arg(w->Caption(), StillWorking())));

        gate.Open();
        const QStringList told = Boxes([&] {
            w->bgwCariGuncelleme->WaitFor();
            for (int i = 0; i < 100 && w; ++i) {
                QCoreApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        });
        EXPECT_TRUE(w.isNull()) << "the window stayed open after the update it was asked to close during";
        EXPECT_EQ(told.size(), status == 200 ? 0 : 1) << told.join(u'\n').toStdString();
        if (status == 200)
            EXPECT_EQ(Parties().size(), 3);
        else
            EXPECT_EQ(Parties(), before);
    }
}

// A failed update never looks like a finished one: a failed label with what
// to do, an empty bar, a box under the window's caption with the sentence
// first and the cause after it, and the failure handed on for the exit status.
TEST_F(UpdateWindow, AFailedDownloadEndsInTheFailedStateNeverInTheDoneOne)
{
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:a@x"), 1, QStringLiteral("E"));
    const QStringList before = Parties();
    Status = 500;
    Document = "<html>Internal error</html>";
    TfrmEFatCari* w = OpenWindow();
    std::exception_ptr ended;
    w->OnUpdateEnded = [&](std::exception_ptr Failure) { ended = Failure; };
    const QStringList boxes = Boxes([&] {
        w->btnInt->click();
        w->bgwCariGuncelleme->WaitFor();
    });

    const QString sentence = UpdateFailureSentence(TUpdateFailureKind::Download);
    EXPECT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::Failed);
    EXPECT_NE(w->pbCariGuncelleme->value(), w->pbCariGuncelleme->maximum());
    EXPECT_FALSE(w->pbCariGuncelleme->isTextVisible());
    const QString label = w->lblLutfenBekleyiniz->text();
    EXPECT_FALSE(label.contains(Completed())) << label.toStdString();
    EXPECT_TRUE(label.contains(GetMessageText(8000, 1))) << label.toStdString();
    EXPECT_TRUE(label.contains(sentence.toHtmlEscaped())) << label.toStdString();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Error [%1]: %2\n\n").arg(w->Caption(), sentence)))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("HTTP 500"))) << boxes[0].toStdString();
    EXPECT_FALSE(boxes[0].contains(QStringLiteral("?ts="))) << boxes[0].toStdString();
    EXPECT_TRUE(ended);
    EXPECT_EQ(Parties(), before);
    EXPECT_TRUE(w->close());
}

// The removal guard's refusal is its own end: "stopped", the guard's reason in
// the box, the parties as they were.
TEST_F(UpdateWindow, AListTheRemovalGuardRefusesEndsInTheStoppedState)
{
    for (const ListUser& u : NumberedUsers(4))
        AddParty(u.Identifier, u.Alias, 0, QStringLiteral("E"));
    const QStringList before = Parties();
    Document = ListXml(NumberedUsers(1));
    TfrmEFatCari* w = OpenWindow();
    const QStringList boxes = Boxes([&] {
        w->btnInt->click();
        w->bgwCariGuncelleme->WaitFor();
    });
    EXPECT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::Refused);
    EXPECT_EQ(w->pbCariGuncelleme->value(), 0);
    EXPECT_TRUE(w->lblLutfenBekleyiniz->text().contains(GetMessageText(8007, 1)));
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Warning [%1]: %2")
                                        .arg(w->Caption(), UpdateFailureSentence(TUpdateFailureKind::Refused))))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("4 cariden 3 tanesini"))) << boxes[0].toStdString();
    EXPECT_EQ(Parties(), before);

    // The next update that succeeds shows its counts again, the bar full.
    SetListSetting(RemovalSharePercentValue, 100);
    w->btnInt->click();
    w->bgwCariGuncelleme->WaitFor();
    EXPECT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::Succeeded);
    EXPECT_EQ(w->pbCariGuncelleme->value(), w->pbCariGuncelleme->maximum());
    EXPECT_TRUE(w->pbCariGuncelleme->isTextVisible());
}

// A long nightly update, followed from its first report to its end: every
// phase reports (the download, the users loaded a thousand at a time, the
// removal of duplicates, each merge statement), the run's figure and the bar
// only ever move forward across all of them, and the bar is full only once
// the update has ended.
TEST_F(UpdateWindow, TheBarOnlyMovesForwardThroughEveryPhaseAndIsFullOnlyWhenTheUpdateHasEnded)
{
    for (const ListUser& u : NumberedUsers(40))
        AddParty(u.Identifier, QStringLiteral("urn:mail:eski@") + u.Identifier, 0, QStringLiteral("E"));
    Document = ListXml(NumberedUsers(3500));
    TfrmEFatCari* w = OpenWindow();
    struct TBar {
        int Value, Maximum;
        bool Working;
    };
    std::vector<TBar> bar;
    const auto record = [&] {
        bar.push_back({w->pbCariGuncelleme->value(), w->pbCariGuncelleme->maximum(), w->IsWorking()});
    };
    // Going busy after a figure would empty the bar: that is a change of value too.
    QObject::connect(w->pbCariGuncelleme, &QProgressBar::valueChanged, w, record);
    w->btnInt->click();
    // What the run tells, as it tells it (on its thread), handed on to the window.
    std::mutex reportsLock;
    std::vector<std::pair<QString, int>> reports;
    TRunProgressListener window;
    window = SetRunProgressListener([&](const QString& Line, int Done) {
        {
            const std::lock_guard lock(reportsLock);
            reports.emplace_back(Line, Done);
        }
        window(Line, Done);
    });
    FollowToTheEnd(*w);
    SetRunProgressListener(std::move(window));
    ASSERT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::Succeeded) << w->lblLutfenBekleyiniz->text().toStdString();

    const std::lock_guard lock(reportsLock);
    QStringList lines;
    for (const auto& [line, done] : reports)
        lines << line;
    const auto count = [&](const QString& Start) {
        return std::count_if(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.startsWith(Start); });
    };
    EXPECT_EQ(count(QStringLiteral("liste indiriliyor...")), 1) << lines.join(u'\n').toStdString();
    // The first user, then every thousandth, then all of them, each of 3,500.
    EXPECT_EQ(count(QStringLiteral("kullanıcılar yükleniyor... ")), 5) << lines.join(u'\n').toStdString();
    EXPECT_EQ(count(QStringLiteral("yinelenen satırlar ayıklanıyor...")), 1) << lines.join(u'\n').toStdString();
    for (int step = 1; step <= 7; ++step)
        EXPECT_EQ(count(QStringLiteral("TBLEFATCARI tablosu güncelleniyor: adım %1 / 7, ").arg(step)), 1)
            << lines.join(u'\n').toStdString();
    // The run's figure: not known while the list downloads, then growing,
    // never the whole.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().second, -1);
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].second, reports[i - 1].second) << reports[i].first.toStdString();
        EXPECT_LT(reports[i].second, TRunProgress::kWhole) << reports[i].first.toStdString();
    }
    EXPECT_GT(reports.back().second, TRunProgress::kWhole * 9 / 10);

    // The bar: busy before its first figure only, then forward only; full at
    // the end and not before.
    ASSERT_FALSE(bar.empty());
    bool counted = false;
    int last = 0;
    for (const TBar& b : bar) {
        if (b.Maximum == 0) {
            EXPECT_FALSE(counted) << "busy again after showing " << last;
            continue;
        }
        if (counted) {
            EXPECT_GE(b.Value, last) << "the bar went back";
        }
        counted = counted || b.Value > 0;
        last = std::max(last, b.Value);
        if (b.Working) {
            EXPECT_LT(b.Value, b.Maximum) << "full while the update still ran";
        }
    }
    EXPECT_TRUE(counted);
    EXPECT_FALSE(bar.back().Working);
    EXPECT_EQ(bar.back().Value, bar.back().Maximum);
    EXPECT_EQ(w->pbCariGuncelleme->value(), w->pbCariGuncelleme->maximum());
}

// A merge whose COMMIT lost the link to its server: neither done nor failed.
// The window says that the parties may or may not have been written and
// where to look, the bar stays where the update got to without a figure, the
// box gives the cause, and the failure goes on for status 5.
TEST_F(UpdateWindow, ASaveThatCannotBeToldEndsInItsOwnStateNeitherDoneNorFailed)
{
    AddParty(QStringLiteral("1000000000"), QStringLiteral("urn:mail:eski@x"), 1, QStringLiteral("E"));
    const QStringList before = Parties();
    Document = ListXml(NumberedUsers(3));
    const TRouteAStatementHook previous = LoseTheLinkAtTheMergesCommit();
    TfrmEFatCari* w = OpenWindow();
    std::exception_ptr ended;
    w->OnUpdateEnded = [&](std::exception_ptr Failure) { ended = Failure; };
    const QStringList boxes = Boxes([&] {
        w->btnInt->click();
        FollowToTheEnd(*w);
    });
    SetRouteAStatementHookForTests(previous);

    EXPECT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::SaveUnknown);
    const QString label = w->lblLutfenBekleyiniz->text();
    EXPECT_TRUE(label.contains(GetMessageText(8105, 1).toHtmlEscaped())) << label.toStdString();
    EXPECT_TRUE(label.contains(GetMessageText(8106, 1).toHtmlEscaped())) << label.toStdString();
    for (const QString& other : {GetMessageText(8000, 1), GetMessageText(8100, 1), Completed()})
        EXPECT_FALSE(label.contains(other.toHtmlEscaped())) << label.toStdString();
    EXPECT_FALSE(w->pbCariGuncelleme->isTextVisible());
    EXPECT_GT(w->pbCariGuncelleme->value(), 0);
    EXPECT_LT(w->pbCariGuncelleme->value(), w->pbCariGuncelleme->maximum());
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Warning [%1]: Veritabanı bir adımı yapamadı; cariler kaydedildi mi "
                                                   "anlaşılamadı. Sistem yöneticiniz TBLEFATCARI tablosunu denetlesin.\n\n")
                                        .arg(w->Caption())))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("(KovaraMS-08S01,0)"))) << boxes[0].toStdString();
    ASSERT_TRUE(ended);
    try {
        std::rethrow_exception(ended);
    } catch (const EPartyUpdateFailed& e) {
        EXPECT_EQ(e.Saved(), TUpdateSaved::Unknown);
    }
    EXPECT_EQ(Parties(), before);   // here the merge was rolled back; the window could not know

    // The next update that succeeds is done again, its figure shown.
    w->btnInt->click();
    w->bgwCariGuncelleme->WaitFor();
    EXPECT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::Succeeded);
    EXPECT_TRUE(w->pbCariGuncelleme->isTextVisible());
    EXPECT_EQ(w->pbCariGuncelleme->value(), w->pbCariGuncelleme->maximum());
}

// The box Esc raised says that the update runs: when the update ends it goes
// by itself, before a failure's box is shown, and the window the user asked
// to close closes. With real boxes, each in its own event loop.
TEST_F(UpdateWindow, TheBoxEscRaisedClosesItselfWhenTheUpdateEndsAndTheWindowCloses)
{
    for (const int status : {200, 503}) {
        SCOPED_TRACE(status);
        SetHeadless(false);
        Status = status;
        Document = ListXml(NumberedUsers(3));
        QPointer<TfrmEFatCari> w = OpenWindow();
        TGate gate;
        ServeThroughGate(gate);
        w->btnInt->click();
        QPointer<QWidget> stillWorking;
        QString stillWorkingText;
        QStringList afterwards;   // the boxes that came up after it, and whether it was still there
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || box == w)
                return;
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            const QString text = label ? label->text() : QString();
            if (!stillWorking) {
                stillWorking = box;
                stillWorkingText = text;
                gate.Open();
            } else if (box != stillWorking) {
                afterwards << (stillWorking->isVisible() ? QStringLiteral("(over the still-working box) ") : QString())
                                  + text.section(u'\n', 0, 0);
                box->close();
            }
        });
        poll.start(10);
        // Should the box wait for an answer, the test fails instead of hanging.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the box Esc raised stayed open after the update had ended";
            if (stillWorking)
                stillWorking->close();
        });
        giveUp.start(60000);
        QTest::keyClick(w, Qt::Key_Escape);
        poll.stop();
        giveUp.stop();
        for (int i = 0; i < 100 && w; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        SetHeadless(true);
        EXPECT_EQ(stillWorkingText, StillWorking());
        EXPECT_TRUE(!stillWorking || !stillWorking->isVisible());
        EXPECT_TRUE(w.isNull()) << "the window stayed open after the update it was asked to close during";
        const QStringList told = status == 200 ? QStringList() : QStringList{UpdateFailureSentence(TUpdateFailureKind::Download)};
        EXPECT_EQ(afterwards, told) << afterwards.join(u'\n').toStdString();
    }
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
    // The press says the update is running and will finish; it raises nothing.
    const QStringList boxes = Boxes([&] { w->btnInt->click(); });
    SetExceptionHandler(previous);
    EXPECT_EQ(handled, QStringList{});
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Information [%1]: %2").arg(w->Caption(), StillWorking())});
    EXPECT_TRUE(w->IsWorking());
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
    EXPECT_EQ(w->lblLutfenBekleyiniz->text(),
              QStringLiteral("İşlem tamamlandı.\n2 kullanıcı okundu, 0 cari silindi, 2 cari eklendi"));
    EXPECT_EQ(Parties().size(), 2);
}

// A storage failure in an English session: the window and its box name it in
// English. Here the company's database stays locked beyond the wait (the
// command time-out of one second) by another connection of the process,
// which the system's table of locks does not tell apart from this one.
TEST_F(UpdateWindow, AnEnglishSessionReadsALockTimeOutInEnglish)
{
    test::SetDbxcInteger(QStringLiteral("KomutZamanAsimi"), 1);
    Env.Session->SetKovara_Dil(1);
    Document = ListXml(NumberedUsers(2));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(Env.DataDir() + QStringLiteral("TESTCO.sqlite")).constData(), &holder,
                              SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    TfrmEFatCari* w = OpenWindow();
    const QStringList boxes = Boxes([&] {
        w->btnInt->click();
        w->bgwCariGuncelleme->WaitFor();
    });
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(holder);
    Env.Session->SetKovara_Dil(0);
    EXPECT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::Failed);
    const QString sentence = QStringLiteral("The database TESTCO stayed locked by another program beyond the wait; nothing "
                                            "was changed. Try again when it has finished.");
    EXPECT_TRUE(w->lblLutfenBekleyiniz->text().contains(QStringLiteral("The update failed.")))
        << w->lblLutfenBekleyiniz->text().toStdString();
    EXPECT_TRUE(w->lblLutfenBekleyiniz->text().contains(sentence)) << w->lblLutfenBekleyiniz->text().toStdString();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'\n').toStdString();
    // The sentence says it all: the database's own line is left to the trace.
    EXPECT_TRUE(boxes[0].endsWith(sentence)) << boxes[0].toStdString();
    EXPECT_FALSE(boxes[0].contains(QStringLiteral("KovaraMS"))) << boxes[0].toStdString();
    EXPECT_TRUE(Parties().isEmpty());
}

// Without a launcher nothing could be scheduled: the user is told so.
TEST_F(UpdateWindow, WithoutALauncherTheMenuSaysNothingWasScheduled)
{
    TfrmEFatCari* w = OpenWindow();
    InstallHostWindowForTests(nullptr);
    const QStringList boxes = Boxes([&] { w->mniGorevekle->trigger(); });
    EXPECT_EQ(Host->HandOvers, 0);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Warning [%1]: %2").arg(w->Caption(), GetMessageText(8012, 1))});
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
