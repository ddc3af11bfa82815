// The real program as `bash scripts/run.sh --window` starts it: the
// executable build/efatcari on the sample company of scripts/demo-company.sh,
// with the libraries the build ships (build/Ortak), its window found, pressed
// and drawn from the X display it runs on (xdotool, as a user's pointer would
// do it) in each of its states: idle, working (and the box a second press
// shows), succeeded, failed (the list's address refuses connections) and
// stopped by the removal guard, each with the exit status it ends with.
#include "app_window/update_window_env.h"
#include "common/http_test_server.h"
#include "common/screenshot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

const QString kWindowTitle = QStringLiteral("E-Fatura Cari Güncelleme");

// Runs a short command and returns its standard output (trimmed).
QString RunTool(const QString& Program, const QStringList& Arguments, int* ExitCode = nullptr)
{
    QProcess p;
    p.start(Program, Arguments);
    p.waitForFinished(60000);
    if (ExitCode)
        *ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void Wait(int Milliseconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < Milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// The list download that holds its answer until the test lets it go.
using TListGate = kvx::test::TGate;

class RealProgramScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the real program's window needs an X display";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (scripts/install-deps.sh installs it)";
    }
    void TearDown() override
    {
        Gate.Open();
        if (Program.state() != QProcess::NotRunning) {
            Program.kill();
            Program.waitForFinished(10000);
        }
    }

    QString Sql(const QString& Statement)
    {
        return RunTool(QStringLiteral(KVX_BINARY_DIR "/src/tools/kvx-sql"),
                       {Work.path() + QStringLiteral("/data"), QStringLiteral("DEMO"), QStringLiteral("-c"), Statement});
    }

    // The X id of a window of this process with the window's title, other
    // than Besides, once it is shown; or empty. (The message boxes carry the
    // window's caption too.)
    QString FindWindow(int TimeoutMs, const QString& Besides = QString())
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < TimeoutMs) {
            // Other screenshot tests may show a window of the same title on
            // the same display at the same time: only this process's counts.
            const QStringList ids = RunTool(QStringLiteral("xdotool"),
                                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(Program.processId()),
                                             QStringLiteral("--name"), QStringLiteral("^") + kWindowTitle + u'$'})
                                        .split(u'\n', Qt::SkipEmptyParts);
            for (const QString& id : ids)
                if (id != Besides)
                    return id;
            if (Program.state() == QProcess::NotRunning)
                return QString();
            Wait(200);
        }
        return QString();
    }

    // The sample company with its list at Address, the program started on
    // it and its window moved into the display's far corner, away from the
    // windows of tests running beside this one; the window's X id.
    QString StartProgram(const QString& Address)
    {
        int exitCode = -1;
        RunTool(QStringLiteral("bash"), {QStringLiteral(KVX_SOURCE_DIR "/scripts/demo-company.sh"), Work.path(),
                                         QStringLiteral(KVX_BINARY_DIR), Address},
                &exitCode);
        EXPECT_EQ(exitCode, 0) << "scripts/demo-company.sh failed";
        EXPECT_EQ(PartyCount(), QStringLiteral("4"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KOVARA_REGISTRY_DIR"), Work.path() + QStringLiteral("/registry"));
        env.remove(QStringLiteral("KVX_SCREENSHOT_RUN"));
        Program.setProcessEnvironment(env);
        Program.setProcessChannelMode(QProcess::ForwardedChannels);
        Program.start(QStringLiteral(KVX_BINARY_DIR "/efatcari"),
                      {QStringLiteral("WINDOW"), QStringLiteral("DEMO"), QStringLiteral("1")});
        if (!Program.waitForStarted(10000))
            return QString();
        // The window opens in Turkish: its title is the catalogue's text 3700.
        const QString window = FindWindow(60000);
        if (window.isEmpty())
            return QString();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), window,
                                            QString::number(screen.right() - 300), QString::number(screen.bottom() - 150)});
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), window});
        Wait(300);
        return window;
    }

    QString PartyCount() { return Sql(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TBLEFATCARI")).section(u'\n', -1); }

    // Presses the button (left of its drop-down arrow) until Started says
    // the press arrived. Tests running beside this one share the display:
    // should another window have taken the click, the window is raised and
    // clicked again.
    bool Press(const QString& Window, const std::function<bool()>& Started)
    {
        QElapsedTimer asked;
        asked.start();
        while (!Started() && asked.elapsed() < 30000) {
            RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), Window});
            RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), Window,
                                                QStringLiteral("100"), QStringLiteral("20"), QStringLiteral("click"),
                                                QStringLiteral("1")});
            QElapsedTimer clicked;
            clicked.start();
            while (!Started() && clicked.elapsed() < 5000)
                Wait(100);
        }
        return Started();
    }

    // The box the window shows (titled with its caption), drawn into a PNG
    // and closed with Return; its text as the accessibility tree cannot give
    // it, so the test reads the state from the window and the exit status.
    void ShootAndCloseBox(const QString& Window, const char* State)
    {
        const QString box = FindWindow(60000, Window);
        ASSERT_FALSE(box.isEmpty()) << "no box appeared (" << State << ")";
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), box});
        // A box is mapped first and sized to its text after: its place is
        // read once it has settled.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QRect where = Geometry(box);
        QElapsedTimer settled;
        settled.start();
        for (QRect again; settled.elapsed() < 10000; where = again) {
            Wait(200);
            again = Geometry(box);
            if (again == where && where.width() < screen.width() && where.height() < screen.height())
                break;
        }
        Shoot(where, State);
        QElapsedTimer gone;
        gone.start();
        while (!FindWindow(200, Window).isEmpty() && gone.elapsed() < 20000) {
            Key(box, "Return");
            Wait(300);
        }
        EXPECT_TRUE(FindWindow(200, Window).isEmpty()) << "the box did not close (" << State << ")";
    }

    // A key pressed as the keyboard does it, into Window given the focus
    // (a key sent to a window is not always taken once other programs have
    // had the display's focus).
    static void Key(const QString& Window, const char* Name)
    {
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), Window});
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(Name)});
    }

    // Escape closes the window once the update has ended; the exit status.
    int CloseWithEscape(const QString& Window)
    {
        Key(Window, "Escape");
        if (!Program.waitForFinished(20000)) {
            ADD_FAILURE() << "the window did not close on Escape";
            return -1;
        }
        EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
        return Program.exitCode();
    }

    QRect Geometry(const QString& Window)
    {
        QRect r;
        for (const QString& line : RunTool(QStringLiteral("xdotool"),
                                           {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), Window})
                                       .split(u'\n')) {
            const QString value = line.section(u'=', 1);
            if (line.startsWith(QLatin1String("X=")))
                r.moveLeft(value.toInt());
            else if (line.startsWith(QLatin1String("Y=")))
                r.moveTop(value.toInt());
            else if (line.startsWith(QLatin1String("WIDTH=")))
                r.setWidth(value.toInt());
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                r.setHeight(value.toInt());
        }
        return r;
    }

    static QImage Grab(const QRect& Where)
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, Where.x(), Where.y(), Where.width(), Where.height())
            .toImage();
    }

    // Grabs once the window is drawn: two grabs alike and not one colour
    // (a busy machine may be slow to repaint a window just moved).
    void Shoot(const QRect& Where, const char* State)
    {
        Wait(400);   // the marquee moves, the label settles
        QImage image = Grab(Where);
        QElapsedTimer drawn;
        drawn.start();
        while (drawn.elapsed() < 10000) {
            const QImage again = Grab(Where);
            const bool blank = again.pixel(Where.width() / 2, Where.height() / 2) == again.pixel(1, 1)
                            && again.pixel(1, 1) == again.pixel(Where.width() - 2, Where.height() - 2);
            if (again == image && !blank)
                break;
            image = again;
            Wait(200);
        }
        kvxtest::SaveScreenImage(image, kWindowTitle, QStringLiteral("real_program_update_window_%1").arg(State));
    }

    QTemporaryDir Work;
    kvxtest::HttpTestServer Server;
    TListGate Gate;
    QProcess Program;
};

} // namespace

TEST_F(RealProgramScreenshot, TheUpdateWindowIdleWorkingAndFinished)
{
    QFile list(QStringLiteral(KVX_SOURCE_DIR "/samples/EFaturaKullanicilari.xml"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray document = list.readAll();
    Server.Handle(QStringLiteral("/kovarahata/"), [gate = Gate, document](const QString&) {
        kvxtest::HttpResponse r;
        bool first = true;
        r.stream = [gate, document, first]() mutable {
            if (!first)
                return QByteArray();
            first = false;
            gate.Wait();
            return document;
        };
        return r;
    });

    const QString window = StartProgram(Server.BaseAddress());
    ASSERT_FALSE(window.isEmpty()) << "the update window did not open (exit code " << Program.exitCode() << ")";
    const QRect where = Geometry(window);
    ASSERT_EQ(where.size(), QSize(270, 114))
        << "window " << window.toStdString() << ": "
        << RunTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window}).toStdString();
    Shoot(where, "idle");

    // The list waits at the gate, so the window is seen working.
    ASSERT_TRUE(Press(window, [this] { return !Server.Requests().isEmpty(); })) << "the button did not start the update";
    Shoot(where, "working");

    // Busy: a second press says the update is running and will finish.
    ASSERT_TRUE(Press(window, [this, window] { return !FindWindow(100, window).isEmpty(); }))
        << "a press while working showed no box";
    ShootAndCloseBox(window, "busy_box");

    Gate.Open();
    QElapsedTimer merged;
    merged.start();
    QString parties;
    while (merged.elapsed() < 60000) {
        parties = PartyCount();
        if (parties != QLatin1String("4"))
            break;
        Wait(300);
    }
    EXPECT_GT(parties.toInt(), 4) << "the list was not merged into the party table";
    Wait(1000);
    Shoot(where, "finished");
    EXPECT_EQ(CloseWithEscape(window), 0);
}

// The list's address refuses connections: the window ends failed (a box under
// its caption first), and the program ends with status 1.
TEST_F(RealProgramScreenshot, AFailedDownloadIsShownAsFailedAndEndsWithStatusOne)
{
    QTcpServer closed;   // a loopback port nobody listens on once it is closed
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    const QString window = StartProgram(address);
    ASSERT_FALSE(window.isEmpty()) << "the update window did not open (exit code " << Program.exitCode() << ")";
    const QRect where = Geometry(window);
    ASSERT_TRUE(Press(window, [this, window] { return !FindWindow(100, window).isEmpty(); }))
        << "the failed update showed no box";
    ShootAndCloseBox(window, "failed_box");
    Wait(500);
    Shoot(where, "failed");
    EXPECT_EQ(PartyCount(), QStringLiteral("4"));
    EXPECT_EQ(CloseWithEscape(window), 1);
}

// A list that would remove most parties: the window ends stopped with the
// guard's reason, nothing changes, and the program ends with status 1.
TEST_F(RealProgramScreenshot, AListTheRemovalGuardRefusesIsShownAsStoppedAndEndsWithStatusOne)
{
    const QByteArray document = kvx::test::ListXml(kvx::test::NumberedUsers(1));
    Server.Handle(QStringLiteral("/kovarahata/"), [document](const QString&) {
        kvxtest::HttpResponse r;
        r.body = document;
        return r;
    });
    const QString window = StartProgram(Server.BaseAddress());
    ASSERT_FALSE(window.isEmpty()) << "the update window did not open (exit code " << Program.exitCode() << ")";
    const QRect where = Geometry(window);
    ASSERT_TRUE(Press(window, [this, window] { return !FindWindow(100, window).isEmpty(); }))
        << "the refused update showed no box";
    ShootAndCloseBox(window, "refused_box");
    Wait(500);
    Shoot(where, "refused");
    EXPECT_EQ(PartyCount(), QStringLiteral("4"));
    EXPECT_EQ(CloseWithEscape(window), 1);
}
