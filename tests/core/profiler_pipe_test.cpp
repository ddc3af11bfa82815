/*
 * Runs the profiler client against a real local socket served inside the test, so framing,
 * encoding, control messages and connection rules are exercised end to end. Each message is a
 * four-byte little-endian length followed by UTF-16LE text. The fixture points XDG_RUNTIME_DIR at
 * a temporary folder where the fake application listens, and the client finds it there. Log
 * records flow from WriteDebugLog to the application's Raw list, and control messages flow back.
 * The server lives on the test's own thread, so a test has to pump events with WaitUntil before it
 * looks at what arrived.
 */
#include "core/profiler_pipe.h"

#include "core/ciphers.h"
#include "common/ui_test_helpers.h"
#include "core/command_switches.h"
#include "core/debug_log.h"
#include "core/host_files.h"
#include "core/profiler.h"
#include "platform/gui_hooks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <future>

using namespace kvx;

namespace {

// Dispatches events until `done` holds; false after a generous limit (a
// safety net against hanging, not a measure of speed).
template <typename F>
bool WaitUntil(F done)
{
    QDeadlineTimer limit(20000);
    while (!done()) {
        if (limit.hasExpired())
            return false;
        // The fake application's sockets are served by this thread, so connections and data reach
        // it only while events are processed. Sleeping alone would leave a condition on the
        // application false until the limit.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QByteArray Utf16Le(const QString& text)
{
    // Two bytes for each UTF-16 code unit, with neither a byte-order mark nor a terminator.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

QByteArray Framed(const QByteArray& payload)
{
    // The length counts the payload alone, not its own four bytes: the text "{}" becomes 04 00 00
    // 00 followed by four bytes.
    QByteArray frame(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    return frame + payload;
}

// The profiler application: listens on the socket, collects the framed
// messages of its clients and sends control messages back.
class TFakeProfilerApp {
public:
    explicit TFakeProfilerApp(const QString& path)
    {
        // Restricts the socket file to its owner, which the client's path check insists on. It has
        // to be set before listen, which creates the file.
        FServer.setSocketOptions(QLocalServer::UserAccessOption);
        Listening = FServer.listen(path);
        QObject::connect(&FServer, &QLocalServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so they are drained in a loop.
            // Peer ends up as the latest one, and the buffer is emptied so that a cut-off frame of
            // an earlier connection is not joined to the new bytes.
            while (QLocalSocket* s = FServer.nextPendingConnection()) {
                Peer = s;
                ++Connections;
                FBuffer.clear();
                QObject::connect(s, &QLocalSocket::readyRead, [this, s] { Read(s); });
            }
        });
    }

    // What arrived, as the bytes of each message and as text.
    QList<QByteArray> Raw;
    QString Text(int i) const
    {
        // The caller must have waited for message i, because the index is not checked against what
        // has arrived.
        QString t(Raw[i].size() / 2, Qt::Uninitialized);
        qFromLittleEndian<quint16>(Raw[i].constData(), t.size(), t.data());
        return t;
    }
    QJsonObject Record(int i) const { return QJsonDocument::fromJson(Text(i).toUtf8()).object(); }

    void SendControl(const QString& json) { SendBytes(Framed(Utf16Le(json))); }
    void SendBytes(const QByteArray& bytes)
    {
        // A fatal assertion leaves only this helper; the calling test carries on after it.
        ASSERT_NE(Peer, nullptr);
        Peer->write(bytes);
        Peer->flush();
    }

    bool Listening = false;
    int Connections = 0;
    QLocalSocket* Peer = nullptr;

private:
    void Read(QLocalSocket* s)
    {
        // Data comes in arbitrary pieces, so a read may hold half a frame or several. Two frames
        // with 10 payload bytes each make 28 bytes and take two rounds; an incomplete rest stays
        // in the buffer for the next read.
        FBuffer += s->readAll();
        while (FBuffer.size() >= 4) {
            const quint32 n = qFromLittleEndian<quint32>(FBuffer.constData());
            if (FBuffer.size() < 4 + static_cast<qsizetype>(n))
                break;
            Raw << FBuffer.mid(4, n);
            FBuffer.remove(0, 4 + n);
        }
    }

    QLocalServer FServer;
    QByteArray FBuffer;
};

class ProfilerPipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        // Fixed session values, which come back in the records as DBName "SIRKET01" and
        // ApplicationID "77".
        SetProfilerSessionProvider([] {
            TProfilerSessionValues v;
            v.DBName = "SIRKET01";
            v.MainFormHandle = 77;
            return v;
        });
        SetCommandLineParams({"PROFILER"});
    }
    void TearDown() override
    {
        // The client is finished first, while the session provider, the switch and the runtime
        // folder it was started with are still in place.
        FinalizeProfilerClient();
        TKvxProfiler::FreeInstance();
        SetProfilerSessionProvider(nullptr);
        ResetCommandLineParams();
        // A null array means that the variable was not set at all, which differs from being set to
        // an empty text, so it is removed again instead of restored.
        if (previousRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", previousRuntime);
    }

    // The program's start under the PROFILER switch, with the application listening.
    std::shared_ptr<TKovaraProfilerClient> StartClient()
    {
        InitializeProfilerClient();
        // EXPECT is used because a fatal assertion cannot stand in a function that returns a
        // value.
        EXPECT_TRUE(WaitUntil([this] { return app.Connections == 1; }));
        return TKovaraProfilerClient::Instance();
    }

    bool WaitForRecords(qsizetype n)
    {
        return WaitUntil([&] { return app.Raw.size() >= n; });
    }

    QTemporaryDir runtime;
    QByteArray previousRuntime;
    // Declared after runtime because its path lies in that folder. Members are destroyed in
    // reverse order, so the socket closes before the folder is deleted.
    TFakeProfilerApp app{runtime.filePath("PipeServer")};
};

} // namespace

TEST_F(ProfilerPipe, RecordsArriveAsUtf16LittleEndianJsonWithEscapes)
{
    ASSERT_TRUE(app.Listening);
    const auto client = StartClient();
    WriteDebugLog("KSQL", QStringLiteral("SELECT 'Şirket/1'"), "@P1=5");
    ASSERT_TRUE(WaitForRecords(1));

    // The length 6 is given because the literal contains zero bytes: the brace, the quote and the
    // T are each followed by one. A byte-order mark would put FF FE in front.
    EXPECT_TRUE(app.Raw[0].startsWith(QByteArray("{\0\"\0T\0", 6))) << "UTF-16LE without byte-order mark";
    // The comparison is with the whole text, so the order of the fields is fixed as well. The
    // handle 77 travels as a text, and the stack trace and screenshot fields are present but empty
    // when not asked for.
    EXPECT_EQ(app.Text(0),
              QStringLiteral("{\"Type\":1,\"TypeDesc\":\"DebugInfo [ KSQL ]\",\"DBName\":\"SIRKET01\","
                             "\"ApplicationID\":\"77\",\"ApplicationName\":\"%1\",\"Version\":\"%2\","
                             "\"Command\":\"SELECT '\\u015eirket\\/1'\",\"ParamValues\":\"@P1=5\","
                             "\"StackTrace\":\"\",\"ScreenShot\":\"\"}")
                  .arg(RunningModuleFileName(), GetFileVersionText(QString())));

    // The profiler's own results travel the same way.
    TKvxProfiler profiler(false, false);
    profiler.Start("TXQuery.Create");
    profiler.Stop("TXQuery.Create");
    profiler.SaveResults();
    ASSERT_TRUE(WaitForRecords(2));
    const QJsonObject results = app.Record(1);
    EXPECT_EQ(results["Type"].toInt(), 2);
    // Command is itself JSON carried as a string, so it takes a second parse to reach the list of
    // items.
    const QJsonObject item = QJsonDocument::fromJson(results["Command"].toString().toUtf8())
                                 .object()
                                 .value("KvxProfileItem")
                                 .toArray()
                                 .at(0)
                                 .toObject();
    EXPECT_EQ(item["Description"].toString(), "TXQuery.Create");
    EXPECT_EQ(item["Count"].toInt(), 1);
}

TEST_F(ProfilerPipe, ControlMessagesAreObeyed)
{
    const auto client = StartClient();
    EXPECT_FALSE(client->StackTraceEnable());

    app.SendControl(R"({"StackTraceEnable":true,"ProfilerEnable":true})");
    // The client applies a control message some time after it was sent. Its state is polled first,
    // or the record could still be built under the old setting.
    ASSERT_TRUE(WaitUntil([&] { return client->StackTraceEnable(); }));
    WriteDebugLog("TRACE", "with stack");
    ASSERT_TRUE(WaitForRecords(1));
    EXPECT_FALSE(app.Record(0)["StackTrace"].toString().isEmpty());

    // Sending stays on; stack traces go.
    app.SendControl(R"({"ProfilerEnable":true})");
    // Each message states the full settings and is not merged with the one before: a switch that
    // is left out counts as off.
    ASSERT_TRUE(WaitUntil([&] { return !client->StackTraceEnable(); }));
    WriteDebugLog("TRACE", "without stack");
    ASSERT_TRUE(WaitForRecords(2));
    EXPECT_EQ(app.Record(1)["Command"].toString(), "without stack");
    EXPECT_EQ(app.Record(1)["StackTrace"].toString(), "");

    // A message without "ProfilerEnable" stops sending until one sets it.
    app.SendControl(R"({"StackTraceEnable":true})");
    ASSERT_TRUE(WaitUntil([&] { return !client->ProfilerEnable(); }));
    WriteDebugLog("TRACE", "dropped");
    // Sent in between to show that unreadable text does not end the exchange: the valid message
    // behind it is still obeyed.
    app.SendControl("not json at all");
    app.SendControl(R"({"ProfilerEnable":true})");
    ASSERT_TRUE(WaitUntil([&] { return client->ProfilerEnable(); }));
    WriteDebugLog("TRACE", "again");
    ASSERT_TRUE(WaitForRecords(3));
    // Had the record "dropped" been sent, it would have arrived first and taken index 2.
    EXPECT_EQ(app.Record(2)["Command"].toString(), "again") << "the record in between was never sent";
}

TEST_F(ProfilerPipe, ScreenshotOnlyWhenAskedAndOnlyOnTheGuiThread)
{
    // The length 13 is 4 marker bytes, 8 characters and the literal's terminating zero, so the
    // Base64 text covers a zero byte too.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 picture", 13);
    TWidgetHooks hooks = WidgetHooks();
    // Only this hook is replaced in a copy of the current set; the previous set is put back at the
    // end of the test.
    hooks.ActiveWindowJpeg = [jpeg] { return jpeg; };
    const TWidgetHooks previous = SetWidgetHooks(hooks);
    const auto client = StartClient();

    EXPECT_EQ(client->ScreenShotImage(), "") << "not asked for";
    app.SendControl(R"({"ProfilerEnable":true,"ScreenShotEnable":true})");
    ASSERT_TRUE(WaitUntil([&] { return !client->ScreenShotImage().isEmpty(); }));
    EXPECT_EQ(client->ScreenShotImage(), QString::fromLatin1(EncodeBase64(jpeg)));
    // The async policy forces a second thread. Under the default policy the call might be deferred
    // and run inside get() on this very thread, where a picture is allowed.
    EXPECT_EQ(std::async(std::launch::async, [&] { return client->ScreenShotImage(); }).get(), "")
        << "widgets are drawn on the GUI thread alone";

    WriteDebugLog("TRACE", "shot");
    ASSERT_TRUE(WaitForRecords(1));
    EXPECT_EQ(app.Record(0)["ScreenShot"].toString(), QString::fromLatin1(EncodeBase64(jpeg)));
    SetWidgetHooks(previous);
}

TEST_F(ProfilerPipe, QueuedRecordsAreWrittenBeforeTheClientGoes)
{
    StartClient();
    // No events are pumped in this loop, so the application has read none of the 50 records when
    // finalizing begins. Finalizing then runs on another thread because the reader is served by
    // this one.
    for (int i = 0; i < 50; ++i)
        WriteDebugLog("TRACE", QStringLiteral("record %1").arg(i));
    // The application reads on while the program ends.
    test::OnOtherThreadPumping([] { FinalizeProfilerClient(); });
    ASSERT_TRUE(WaitForRecords(50)) << app.Raw.size();
    EXPECT_EQ(app.Record(49)["Command"].toString(), "record 49");
}

TEST_F(ProfilerPipe, StopAndResume)
{
    const auto client = StartClient();
    client->Stop();
    EXPECT_FALSE(client->ProfilerPipe());
    // A stopped client refuses to connect as well, and reports a failed send by returning false.
    // Only Resume brings it back, over a second connection.
    EXPECT_FALSE(client->Connect());
    EXPECT_FALSE(client->SendData(TJsonValue::Object()));

    client->Resume();
    ASSERT_TRUE(WaitUntil([this] { return app.Connections == 2; }));
    EXPECT_TRUE(client->SendData(TJsonValue::Object().Insert("a", 1)));
    ASSERT_TRUE(WaitForRecords(1));
    // SendData passes the object on as it is, without the fields that a log record carries.
    EXPECT_EQ(app.Text(0), "{\"a\":1}");
}

TEST_F(ProfilerPipe, AnOversizedFrameEndsTheConnectionAndAReconnectWorks)
{
    TKvxPipeClient pipe;
    ASSERT_TRUE(pipe.Connect());
    ASSERT_TRUE(WaitUntil([this] { return app.Connections == 1; }));
    // Read as a little-endian length these bytes are 0x7FFFFFFF, or 2,147,483,647, and no payload
    // follows. The client must drop the connection instead of waiting for that much data.
    app.SendBytes(QByteArray("\xFF\xFF\xFF\x7F", 4));
    ASSERT_TRUE(WaitUntil([&] { return !pipe.Connected(); }));
    // Sending does not reconnect by itself; the same object works again only after the explicit
    // Connect below.
    EXPECT_FALSE(pipe.SendData(TJsonValue::Object()));
    EXPECT_TRUE(pipe.Connect());
    ASSERT_TRUE(WaitUntil([this] { return app.Connections == 2; }));
}

TEST_F(ProfilerPipe, NoApplicationListening)
{
    QTemporaryDir empty;
    // The fixture's application still listens in the other folder. The client looks the folder up
    // anew, so it searches the empty one and finds no socket.
    qputenv("XDG_RUNTIME_DIR", empty.path().toLocal8Bit());
    TKvxPipeClient pipe;
    EXPECT_FALSE(pipe.ForceToConnect(2));
    EXPECT_FALSE(pipe.Connected());

    // A trace record is dropped without complaint.
    InitializeProfilerClient();
    WriteDebugLog("TRACE", "nobody listens");
    // The client and its pipe object exist even when nobody answers, so a caller has to ask
    // Connected rather than test for a null pointer.
    EXPECT_FALSE(TKovaraProfilerClient::Instance()->ProfilerPipe()->Connected());
}

TEST_F(ProfilerPipe, RuntimeFolderComesFromTheEnvironmentWhenAbsolute)
{
    const QString fallback = QStringLiteral("/run/user/") + QString::number(::geteuid());
    const std::pair<const char*, QString> cases[] = {
        {"/tmp/rt", "/tmp/rt"}, {"relative/rt", fallback}, {"", fallback}};
    for (const auto& [value, folder] : cases) {
        qputenv("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(UserRuntimeFolder(), folder) << value;
        EXPECT_EQ(ProfilerPipePath(), folder + "/PipeServer") << value;
    }
}

TEST_F(ProfilerPipe, ConnectsOnlyToTheUsersOwnSocketInTheUsersOwnFolder)
{
    ASSERT_TRUE(app.Listening);
    const QString socket = runtime.filePath("PipeServer");
    // An empty text means that the path is accepted; otherwise the text gives the reason for the
    // refusal.
    EXPECT_EQ(CheckProfilerPipePath(socket), "");

    QTemporaryDir other;
    const QString plainFile = other.filePath("PipeServer");
    QFile(plainFile).open(QIODevice::WriteOnly);
    const QString link = other.filePath("Link");
    // The link leads to the genuine socket, so a check that followed links would accept it. The
    // refusal shows that the link itself is examined, and the linked folder below tests the same
    // for the parent.
    ASSERT_EQ(::symlink(QFile::encodeName(socket).constData(), QFile::encodeName(link).constData()), 0);
    QTemporaryDir linkedFolderParent;
    const QString linkedFolder = linkedFolderParent.filePath("rt");
    ASSERT_EQ(::symlink(QFile::encodeName(runtime.path()).constData(), QFile::encodeName(linkedFolder).constData()), 0);

    const std::pair<QString, QString> refused[] = {
        {other.filePath("missing"), "No profiler application listens"},
        {plainFile, "is not a socket"},
        {link, "is not a socket"},
        {linkedFolder + "/PipeServer", "is not a folder"},
    };
    for (const auto& [path, why] : refused)
        EXPECT_TRUE(CheckProfilerPipePath(path).contains(why)) << path.toStdString() << ": "
                                                                << CheckProfilerPipePath(path).toStdString();

    // Permissions that let others in, and owners other than the user.
    const QByteArray folderName = QFile::encodeName(runtime.path());
    const QByteArray socketName = QFile::encodeName(socket);
    // Each entry alters one property of an otherwise accepted path and then takes it back, so that
    // the reason found belongs to that change alone. Mode 0750 lets the group list and enter the
    // folder, and 0702 lets others write to the socket.
    struct {
        const char* what;
        std::function<void()> change;
        std::function<void()> undo;
        const char* why;
        bool needsRoot;
    } changes[] = {
        {"folder readable by the group", [&] { ::chmod(folderName, 0750); }, [&] { ::chmod(folderName, 0700); },
         "is open to other users", false},
        {"socket writable by others", [&] { ::chmod(socketName, 0702); }, [&] { ::chmod(socketName, 0700); },
         "Other users may write", false},
        {"socket of another user", [&] { (void)::lchown(socketName, 65534, 65534); },
         [&] { (void)::lchown(socketName, ::geteuid(), ::getegid()); }, "does not belong to the user", true},
        {"folder of another user", [&] { (void)::chown(folderName, 65534, 65534); },
         [&] { (void)::chown(folderName, ::geteuid(), ::getegid()); }, "does not belong to the user", true},
    };
    for (const auto& c : changes) {
        // Giving a file to another user takes root rights, so the two ownership cases are skipped
        // for an ordinary user.
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        c.change();
        EXPECT_TRUE(CheckProfilerPipePath(socket).contains(c.why)) << c.what;
        // The refusal must hold in Connect too, not just in the function that explains it.
        TKvxPipeClient pipe;
        EXPECT_FALSE(pipe.Connect()) << c.what;
        c.undo();
    }
    // With every change undone the path is accepted again, so the refusals did come from the
    // changes.
    EXPECT_EQ(CheckProfilerPipePath(socket), "");
    EXPECT_EQ(app.Connections, 0) << "no refused case reached the application";
}
