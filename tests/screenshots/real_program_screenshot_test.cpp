// The real program as `bash scripts/run.sh --window` starts it: the
// executable build/efatcari on the sample company of scripts/demo-company.sh,
// with the libraries the build ships (build/Ortak), its window found, pressed
// and drawn from the X display it runs on (xdotool, as a user's pointer would
// do it): idle, working and finished.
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

    // The window's X id once it is shown, or empty.
    QString FindWindow(int TimeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < TimeoutMs) {
            // Other screenshot tests may show a window of the same title on
            // the same display at the same time: only this process's counts.
            const QString ids = RunTool(QStringLiteral("xdotool"),
                                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--pid"), QString::number(Program.processId()),
                                         QStringLiteral("--name"), QStringLiteral("^") + kWindowTitle + u'$'});
            if (!ids.isEmpty())
                return ids.section(u'\n', 0, 0);
            if (Program.state() == QProcess::NotRunning)
                return QString();
            Wait(200);
        }
        return QString();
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

    // The sample company, as the run command prepares it.
    int exitCode = -1;
    RunTool(QStringLiteral("bash"), {QStringLiteral(KVX_SOURCE_DIR "/scripts/demo-company.sh"), Work.path(),
                                     QStringLiteral(KVX_BINARY_DIR), Server.BaseAddress()},
            &exitCode);
    ASSERT_EQ(exitCode, 0) << "scripts/demo-company.sh failed";
    ASSERT_EQ(Sql(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TBLEFATCARI")).section(u'\n', -1), QStringLiteral("4"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVARA_REGISTRY_DIR"), Work.path() + QStringLiteral("/registry"));
    env.remove(QStringLiteral("KVX_SCREENSHOT_RUN"));
    Program.setProcessEnvironment(env);
    Program.setProcessChannelMode(QProcess::ForwardedChannels);
    Program.start(QStringLiteral(KVX_BINARY_DIR "/efatcari"),
                  {QStringLiteral("WINDOW"), QStringLiteral("DEMO"), QStringLiteral("1")});
    ASSERT_TRUE(Program.waitForStarted(10000));

    // The window opens in Turkish: its title is the catalogue's text 3700.
    const QString window = FindWindow(60000);
    ASSERT_FALSE(window.isEmpty()) << "the update window did not open (exit code " << Program.exitCode() << ")";
    // Into the display's far corner, away from the windows of tests running
    // beside this one, so that the grabs show this window alone.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), window,
                                        QString::number(screen.right() - 300), QString::number(screen.bottom() - 150)});
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), window});
    Wait(300);
    const QRect where = Geometry(window);
    ASSERT_EQ(where.size(), QSize(270, 114))
        << "window " << window.toStdString() << ": "
        << RunTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window}).toStdString();
    Shoot(where, "idle");

    // The button (left of its drop-down arrow) starts the update; the list
    // waits at the gate, so the window is seen working.
    // Tests running beside this one share the display: should another window
    // have taken the click, the window is raised and clicked again.
    QElapsedTimer asked;
    asked.start();
    while (Server.Requests().isEmpty() && asked.elapsed() < 30000) {
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), window});
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                            QStringLiteral("100"), QStringLiteral("20"), QStringLiteral("click"),
                                            QStringLiteral("1")});
        QElapsedTimer clicked;
        clicked.start();
        while (Server.Requests().isEmpty() && clicked.elapsed() < 5000)
            Wait(100);
    }
    ASSERT_FALSE(Server.Requests().isEmpty()) << "the button did not start the update";
    Shoot(where, "working");

    Gate.Open();
    QElapsedTimer merged;
    merged.start();
    QString parties;
    while (merged.elapsed() < 60000) {
        parties = Sql(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TBLEFATCARI")).section(u'\n', -1);
        if (parties != QLatin1String("4"))
            break;
        Wait(300);
    }
    EXPECT_GT(parties.toInt(), 4) << "the list was not merged into the party table";
    Wait(1000);
    Shoot(where, "finished");

    // Escape closes the window once the update is done, and the program ends well.
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), window,
                                        QStringLiteral("Escape")});
    if (!Program.waitForFinished(20000)) {
        ADD_FAILURE() << "the window did not close on Escape";
        return;
    }
    EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Program.exitCode(), 0);
}
