// The update window as a user sees it: idle, working and finished, in the
// family's red look and without it (NOTHEME).
#include "app_window/update_window_env.h"

#include "app/fault_vfs.h"
#include "app/program_main.h"
#include "app/work_tables.h"
#include "database/connection_pool.h"
#include "app_window/desktop_theme.h"
#include "common/modal_window.h"
#include "common/screenshot.h"
#include "core/message_texts.h"
#include "platform/headless_mode.h"

#include <QImage>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QProgressBar>
#include <QThread>
#include <QToolButton>

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace kvx;
using namespace kvx::test;

namespace {

class UpdateWindowScreenshot : public UpdateWindowTestBase, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        StyleManager::Reset();
        if (GetParam()) {
            const QString name =
                StyleManager::LoadFromFile(QStringLiteral(KVX_SOURCE_DIR "/data/Temalar/Desktop/Kovara_RED.vsf"));
            ASSERT_EQ(name, QStringLiteral("Kovara_Red"));
            ASSERT_TRUE(StyleManager::SetStyle(name));
        }
    }
    void TearDown() override { StyleManager::Reset(); }

    void Shoot(TfrmEFatCari* w, const char* state)
    {
        const QString suffix = GetParam() ? QStringLiteral("") : QStringLiteral("_notheme");
        kvxtest::SaveScreenshot(*w, QStringLiteral("update_window_%1%2").arg(QLatin1String(state), suffix));
        kvxtest::ExpectControlsShownWhole(*w, {QStringLiteral("btnInt"), QStringLiteral("pbCariGuncelleme")});
        // The label's lines fit in it, none cut off.
        QLabel* label = w->lblLutfenBekleyiniz;
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << state << ": " << label->text().toStdString();
    }
};

TEST_P(UpdateWindowScreenshot, IdleWorkingAndFinished)
{
    Document = ListXml(NumberedUsers(5));
    TGate gate;
    ServeThroughGate(gate);
    TfrmEFatCari* w = OpenWindow();
    Shoot(w, "idle");
    const QImage empty = w->pbCariGuncelleme->grab().toImage();

    w->btnInt->click();
    Shoot(w, "working");
    EXPECT_TRUE(w->IsWorking());
    // Busy is no finished bar: a block shows, most of the groove stays as
    // empty as before the start, in every look.
    const QImage busy = w->pbCariGuncelleme->grab().toImage();
    ASSERT_EQ(busy.size(), empty.size());
    int drawn = 0;
    for (int x = 0; x < busy.width(); ++x)
        drawn += busy.pixelColor(x, busy.height() / 2) != empty.pixelColor(x, busy.height() / 2) ? 1 : 0;
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, busy.width() / 2) << "of " << busy.width();
    EXPECT_FALSE(w->lblLutfenBekleyiniz->text().isEmpty());

    gate.Open();
    w->bgwCariGuncelleme->WaitFor();
    Shoot(w, "finished");
    EXPECT_EQ(Parties().size(), 5);
}

// The two ends that are no success: the list's server failing, and a list
// the removal guard refuses. The bar stays empty, the label says so in red.
TEST_P(UpdateWindowScreenshot, FailedAndStopped)
{
    for (const ListUser& u : NumberedUsers(4))
        AddParty(u.Identifier, u.Alias, 0, QStringLiteral("E"));
    TfrmEFatCari* w = OpenWindow();
    Status = 503;
    w->btnInt->click();
    w->bgwCariGuncelleme->WaitFor();
    EXPECT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::Failed);
    Shoot(w, "failed");

    Status = 200;
    Document = ListXml(NumberedUsers(1));
    w->btnInt->click();
    w->bgwCariGuncelleme->WaitFor();
    EXPECT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::Refused);
    Shoot(w, "stopped");
    EXPECT_EQ(Parties().size(), 4);
}

// A long update as the window shows it: the users loaded so far of how many,
// then the merge's step, each with the bar where the work stands. The route
// is held at the statement after the one shown.
TEST_P(UpdateWindowScreenshot, WorkingShowsThePhaseAndTheCounts)
{
    Document = ListXml(NumberedUsers(2500));
    // The work table takes its rows through statements, a thousand users each.
    EnsureWorkTable(WorkTableEFatCari);
    Exec(QStringLiteral("CREATE TRIGGER TRG_TMPEFATCARI ON KOVARA..TMPEFATCARI AFTER INSERT AS SET NOCOUNT ON"));
    const QString insert = WorkRowInsertHeadSQL();
    const QString step4 = PartyMergeSQL().at(3);
    TGate loading, merging;
    int inserts = 0;
    const TRouteAStatementHook previous = SetRouteAStatementHookForTests([=, &inserts](const QString& Sql) {
        // On the worker's thread.
        if (Sql.startsWith(insert) && ++inserts == 3)
            loading.Wait();
        if (Sql == step4)
            merging.Wait();
    });
    TfrmEFatCari* w = OpenWindow();
    w->btnInt->click();

    const auto shows = [&](QString Line) {
        Line.replace(QStringLiteral(" / "), QStringLiteral("\u00A0/\u00A0"));
        for (int i = 0; i < 3000 && w->lblLutfenBekleyiniz->text() != Line; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        EXPECT_EQ(w->lblLutfenBekleyiniz->text(), Line);
    };
    shows(QStringLiteral("kullanıcılar yükleniyor... 1.001 / 2.500"));
    EXPECT_EQ(w->pbCariGuncelleme->maximum(), 1000);
    EXPECT_EQ(w->pbCariGuncelleme->value(), 280);   // the download done, and 1,001 of 2,500 users of the load
    Shoot(w, "working_load");
    loading.Open();

    shows(QStringLiteral("TBLEFATCARI tablosu güncelleniyor: adım 4 / 7, pasif işaretleri aktarılıyor"));
    EXPECT_EQ(w->pbCariGuncelleme->value(), 800);   // the merge's first three statements of seven done
    Shoot(w, "working_merge");
    merging.Open();

    w->bgwCariGuncelleme->WaitFor();
    SetRouteAStatementHookForTests(previous);
    EXPECT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::Succeeded);
    EXPECT_EQ(Parties().size(), 2500);
}

// The parties saved, and then the disk full: the bar full, a heading that
// says so and what was saved (the box says what failed). The disk fills up
// at one of the run's last writes, after the merge is committed.
TEST_P(UpdateWindowScreenshot, SavedThenALaterStepFailed)
{
    Document = ListXml(NumberedUsers(5));
    const TDatabaseFilesSnapshot company(Env.DataDir(), {QStringLiteral("TESTCO.sqlite"), QStringLiteral("KOVARA.sqlite")});
    TFaultVfs vfs;
    TfrmEFatCari* w = OpenWindow();
    vfs.Arm(TFaultVfs::opWrite, 0, SQLITE_OK);
    w->btnInt->click();
    w->bgwCariGuncelleme->WaitFor();
    vfs.Disarm();
    ASSERT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::Succeeded);
    for (std::int64_t n = vfs.Counted(); n > 0 && w->Outcome() != TfrmEFatCari::TOutcome::SavedThenFailed; --n) {
        ASSERT_EQ(HeldPoolSlotCount(), 0);
        company.Restore();
        vfs.Arm(TFaultVfs::opWrite, n, SQLITE_FULL, true);
        w->btnInt->click();
        w->bgwCariGuncelleme->WaitFor();
        vfs.Disarm();
    }
    ASSERT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::SavedThenFailed);
    EXPECT_EQ(w->pbCariGuncelleme->value(), w->pbCariGuncelleme->maximum());
    EXPECT_TRUE(w->lblLutfenBekleyiniz->text().contains(QStringLiteral("5 kullanıcı okundu")))
        << w->lblLutfenBekleyiniz->text().toStdString();
    EXPECT_EQ(Parties().size(), 5);
    Shoot(w, "saved_then_failed");
}

// A merge whose COMMIT lost the link to its server: the state of its own,
// neither done nor failed, the bar where the update got to without a figure.
TEST_P(UpdateWindowScreenshot, ASaveThatCannotBeTold)
{
    Document = ListXml(NumberedUsers(5));
    const TRouteAStatementHook previous = LoseTheLinkAtTheMergesCommit();
    TfrmEFatCari* w = OpenWindow();
    w->btnInt->click();
    while (w->IsWorking())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    SetRouteAStatementHookForTests(previous);
    ASSERT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::SaveUnknown);
    EXPECT_FALSE(w->pbCariGuncelleme->isTextVisible());
    Shoot(w, "cannot_tell");
}

// The box Esc raises while the update works, with real boxes: it says that
// the update goes on; when the update ends it closes by itself, and so does
// the window the user asked to close.
TEST_P(UpdateWindowScreenshot, TheBoxEscRaisesWhileTheUpdateWorks)
{
    SetHeadless(false);
    Document = ListXml(NumberedUsers(5));
    TGate gate;
    ServeThroughGate(gate);
    QPointer<TfrmEFatCari> w = OpenWindow();
    w->btnInt->click();
    const QString suffix = GetParam() ? QStringLiteral("") : QStringLiteral("_notheme");
    QString text;
    const bool shown = kvxtest::WorkModalWindow([&] { QTest::keyClick(w, Qt::Key_Escape); },
                                                [&](QWidget& box) {
                                                    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                                                        text = label->text();
                                                    kvxtest::SaveScreenshot(box, QStringLiteral("update_window_esc_box") + suffix);
                                                    kvxtest::ExpectControlsShownWhole(box, {QStringLiteral("qt_msgbox_label")});
                                                    // Left open: the update's end closes it.
                                                    gate.Open();
                                                });
    for (int i = 0; i < 100 && w; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SetHeadless(true);
    ASSERT_TRUE(shown) << "no box came up";
    EXPECT_EQ(text, GetMessageText(8011, 1));
    EXPECT_TRUE(w.isNull()) << "the window stayed open after the update ended";
    EXPECT_EQ(Parties().size(), 5);
}

// The common database written by another program beyond the wait (the
// command time-out of one second): the window and its box name the file
// and the process holding it, with its user.
TEST_P(UpdateWindowScreenshot, FailedOnALockAnotherProgramHolds)
{
    SetDbxcInteger(QStringLiteral("KomutZamanAsimi"), 1);
    Document = ListXml(NumberedUsers(2));
    // Another process: this one's own connections are not told apart.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(Env.DataDir() + QStringLiteral("KOVARA.sqlite")).constData(), &db,
                        SQLITE_OPEN_READWRITE, nullptr);
        const char answer = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK ? 'r' : 'f';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &answer, 1);
        char c;
        [[maybe_unused]] const ssize_t m = ::read(done[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, 'r');
    TfrmEFatCari* w = OpenWindow();
    SetHeadless(false);
    QString text;
    const bool shown = kvxtest::WorkModalWindow(
        [&] {
            w->btnInt->click();
            w->bgwCariGuncelleme->WaitFor();
            QCoreApplication::processEvents();
        },
        [&](QWidget& box) {
            if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                text = label->text();
            kvxtest::SaveScreenshot(box, QStringLiteral("update_window_locked_box") + (GetParam() ? QString() : QStringLiteral("_notheme")));
            kvxtest::ExpectControlsShownWhole(box, {QStringLiteral("qt_msgbox_label")});
            box.close();
        });
    SetHeadless(true);
    ::close(done[1]);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    EXPECT_EQ(w->Outcome(), TfrmEFatCari::TOutcome::Failed);
    const QString named = QStringLiteral("KOVARA.sqlite) başka bir programın kilidinde kaldı ve bekleme süresi doldu (");
    EXPECT_TRUE(w->lblLutfenBekleyiniz->text().contains(named)) << w->lblLutfenBekleyiniz->text().toStdString();
    EXPECT_TRUE(w->lblLutfenBekleyiniz->text().contains(QStringLiteral("PID %1, kullanıcı ").arg(holder)))
        << w->lblLutfenBekleyiniz->text().toStdString();
    Shoot(w, "locked");
    ASSERT_TRUE(shown) << "no box came up";
    EXPECT_TRUE(text.contains(named)) << text.toStdString();
    // The sentence names the file and the holder: the database's own English
    // line is left to the trace.
    EXPECT_FALSE(text.contains(QStringLiteral("KovaraMS"))) << text.toStdString();
}

TEST_P(UpdateWindowScreenshot, TheButtonsDropDownMenu)
{
    TfrmEFatCari* w = OpenWindow();
    w->show();
    w->PopupMenu1->popup(w->btnInt->mapToGlobal(QPoint(0, w->btnInt->height())));
    const QString suffix = GetParam() ? QStringLiteral("") : QStringLiteral("_notheme");
    kvxtest::SaveWindowWithPopups(*w, {w->PopupMenu1}, QStringLiteral("update_window_menu") + suffix);
    EXPECT_FALSE(w->mniGorevekle->text().isEmpty());
    EXPECT_FALSE(w->mniGorevekle->text().contains(QRegularExpression(QStringLiteral("^T\\d+/"))))
        << w->mniGorevekle->text().toStdString();
    w->PopupMenu1->hide();
}

INSTANTIATE_TEST_SUITE_P(Look, UpdateWindowScreenshot, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("Theme") : std::string("NoTheme"); });

} // namespace

namespace {

class StartFailureScreenshot : public UpdateWindowTestBase {};

// A window start on a company database that is not there: the box a user
// reads before the program ends, the cause in the session's words with the
// file that was looked for, the database's own message after it.
TEST_F(StartFailureScreenshot, ACompanyDatabaseThatIsNotThere)
{
    SetHeadless(false);
    TWindowRunner previous = SetUpdateWindowRunner([] { return QString(); });
    QString text;
    const bool shown = kvxtest::WorkModalWindow(
        [&] { EXPECT_EQ(RunMainBlock({"WINDOW", "NOPE", "1"}), ecFailed); },
        [&](QWidget& box) {
            if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                text = label->text();
            kvxtest::SaveScreenshot(box, QStringLiteral("window_start_no_database"));
            kvxtest::ExpectControlsShownWhole(box, {QStringLiteral("qt_msgbox_label")});
            box.close();
        });
    SetUpdateWindowRunner(std::move(previous));
    ASSERT_TRUE(shown) << "no box came up";
    EXPECT_TRUE(text.contains(QStringLiteral("NOPE şirket veritabanı açılamadı: bu adla bir şirket veritabanı yok "
                                             "(aranan dosya: ")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("KovaraMS"))) << text.toStdString();
}

} // namespace
