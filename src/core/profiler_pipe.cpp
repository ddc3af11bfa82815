#include "core/profiler_pipe.h"

#include "core/ciphers.h"
#include "core/command_switches.h"
#include "core/debug_log.h"
#include "core/host_files.h"
#include "platform/gui_hooks.h"
#include "platform/gui_thread.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QThread>
#include <QtEndian>


#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>

namespace kvx {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kConnectWaitMs = 3000;
constexpr int kRetryPauseMs = 50;
constexpr int kStartPauseMs = 100;
// Time a closing connection gets to write what is still queued.
constexpr int kDrainMs = 1000;
constexpr quint32 kMaxIncomingFrame = 1024 * 1024;
constexpr qsizetype kWriteChunk = 256 * 1024;

QString ErrnoText(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

QByteArray Frame(const QByteArray& Payload)
{
    QByteArray frame(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(static_cast<quint32>(Payload.size()), frame.data());
    return frame + Payload;
}

QByteArray Utf16LittleEndian(const QString& Text)
{
    QByteArray bytes(Text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<quint16>(Text.utf16(), Text.size(), bytes.data());
    return bytes;
}

QString FromUtf16LittleEndian(const QByteArray& Bytes)
{
    QString text(Bytes.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<quint16>(Bytes.constData(), text.size(), text.data());
    return text;
}

void DeleteOnItsThread(QObject* Object)
{
    if (!Object)
        return;
    if (Object->thread() == QThread::currentThread())
        delete Object;
    else
        Object->deleteLater();
}

} // namespace

// ------------------------------------------------------------------ the path

QString UserRuntimeFolder()
{
    const QString env = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (env.startsWith(u'/'))
        return env;
    return QStringLiteral("/run/user/") + QString::number(::geteuid());
}

QString ProfilerPipePath()
{
    return UserRuntimeFolder() + u'/' + QLatin1String(ProfilerPipeName);
}

QString CheckProfilerPipePath(const QString& Path)
{
    const qsizetype slash = Path.lastIndexOf(u'/');
    const QString folder = slash > 0 ? Path.left(slash) : QStringLiteral("/");
    const uid_t user = ::geteuid();
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("The runtime folder \"%1\" cannot be read: %2").arg(folder, ErrnoText(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("The runtime folder \"%1\" is not a folder").arg(folder);
    if (st.st_uid != user)
        return QStringLiteral("The runtime folder \"%1\" does not belong to the user").arg(folder);
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("The runtime folder \"%1\" is open to other users").arg(folder);
    if (::lstat(QFile::encodeName(Path).constData(), &st) != 0)
        return QStringLiteral("No profiler application listens at \"%1\": %2").arg(Path, ErrnoText(errno));
    if (!S_ISSOCK(st.st_mode))
        return QStringLiteral("\"%1\" is not a socket").arg(Path);
    if (st.st_uid != user)
        return QStringLiteral("The socket \"%1\" does not belong to the user").arg(Path);
    if ((st.st_mode & 022) != 0)
        return QStringLiteral("Other users may write to the socket \"%1\"").arg(Path);
    return QString();
}

// ----------------------------------------------------------- TKvxPipeClient

struct TKvxPipeClient::TEventBox {
    std::mutex Lock;
    TMessageEvent Event;

    void Deliver(const QByteArray& Message)
    {
        TMessageEvent event;
        {
            std::lock_guard guard(Lock);
            event = Event;
        }
        if (!event)
            return;
        try {
            event(Message);
        } catch (...) {
            // A message the handler cannot take is dropped; the event loop goes on.
        }
    }
};

// One connected socket and the thread that serves it.
struct TKvxPipeClient::TConnection {
    int Fd = -1;
    int WakeFd = -1;
    std::thread Thread;
    std::atomic<bool> Open{true};
    std::atomic<bool> Closing{false};
    std::mutex QueueLock;
    std::deque<QByteArray> Queue;
    std::int64_t QueuedBytes = 0;

    ~TConnection()
    {
        Closing = true;
        Wake();
        if (Thread.joinable())
            Thread.join();
        if (Fd >= 0)
            ::close(Fd);
        if (WakeFd >= 0)
            ::close(WakeFd);
    }

    void Wake() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(WakeFd, &one, sizeof one);
    }

    bool Enqueue(const QByteArray& FrameBytes, std::int64_t Throttle)
    {
        if (!Open)
            return false;
        {
            std::lock_guard guard(QueueLock);
            if (QueuedBytes + FrameBytes.size() > Throttle)
                return false;
            Queue.push_back(FrameBytes);
            QueuedBytes += FrameBytes.size();
        }
        Wake();
        return true;
    }

    // Reads and writes until the peer goes, an error, or closing (after the
    // queue is written or the drain time is over).
    void Run(const std::shared_ptr<TEventBox>& Events, QObject* Receiver)
    {
        QByteArray in;
        QByteArray out;
        std::optional<Clock::time_point> drainUntil;
        char buffer[65536];
        for (;;) {
            if (out.isEmpty()) {
                // Whatever waits goes out in one write.
                std::lock_guard guard(QueueLock);
                while (!Queue.empty() && out.size() < kWriteChunk) {
                    out += Queue.front();
                    QueuedBytes -= Queue.front().size();
                    Queue.pop_front();
                }
            }
            if (Closing && !drainUntil)
                drainUntil = Clock::now() + milliseconds(kDrainMs);
            int timeout = -1;
            if (drainUntil) {
                if (out.isEmpty())
                    break;
                const auto left = std::chrono::duration_cast<milliseconds>(*drainUntil - Clock::now()).count();
                if (left <= 0)
                    break;
                timeout = static_cast<int>(left);
            }
            pollfd fds[2] = {{Fd, static_cast<short>(POLLIN | (out.isEmpty() ? 0 : POLLOUT)), 0},
                             {WakeFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(WakeFd, &count, sizeof count);
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::recv(Fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0)
                    break;
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                if (n > 0 && !TakeMessages(in, buffer, n, Events, Receiver))
                    break;
                continue;
            }
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                break;
            if ((fds[0].revents & POLLOUT) && !out.isEmpty()) {
                const ssize_t n = ::send(Fd, out.constData(), static_cast<size_t>(out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                if (n > 0)
                    out.remove(0, n);
            }
        }
        Open = false;
    }

    // Adds what was read and hands every whole message to the receiver's
    // thread; false for a frame too large to be a control message.
    static bool TakeMessages(QByteArray& In, const char* Data, ssize_t Size, const std::shared_ptr<TEventBox>& Events,
                             QObject* Receiver)
    {
        In.append(Data, Size);
        while (In.size() >= 4) {
            const quint32 length = qFromLittleEndian<quint32>(In.constData());
            if (length > kMaxIncomingFrame)
                return false;
            if (In.size() < 4 + static_cast<qsizetype>(length))
                break;
            const QByteArray message = In.mid(4, length);
            In.remove(0, 4 + static_cast<qsizetype>(length));
            QMetaObject::invokeMethod(Receiver, [Events, message] { Events->Deliver(message); }, Qt::QueuedConnection);
        }
        return true;
    }
};

namespace {

// A connected, checked socket; -1 when none could be made in time.
int ConnectSocket(const QString& Path)
{
    if (!CheckProfilerPipePath(Path).isEmpty())
        return -1;
    const QByteArray name = QFile::encodeName(Path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(name.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const auto deadline = Clock::now() + milliseconds(kConnectWaitMs);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        // A listener whose queue is full: wait for a free place.
        if ((errno == EAGAIN || errno == EINTR) && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(10));
            continue;
        }
        ::close(fd);
        return -1;
    }
    // The other end must run as this user, whoever made the file.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TKvxPipeClient::TKvxPipeClient()
    : FEvents(std::make_shared<TEventBox>()), FReceiver(new QObject, &DeleteOnItsThread)
{
}

TKvxPipeClient::~TKvxPipeClient()
{
    SetOnPipeMessage(nullptr);
    CloseConnection();
}

void TKvxPipeClient::SetOnPipeMessage(TMessageEvent Event)
{
    std::lock_guard guard(FEvents->Lock);
    FEvents->Event = std::move(Event);
}

void TKvxPipeClient::CloseConnection()
{
    std::shared_ptr<TConnection> connection;
    {
        std::lock_guard guard(FLock);
        connection.swap(FConnection);
    }
    connection.reset();
}

bool TKvxPipeClient::Connected() const
{
    std::lock_guard guard(FLock);
    return FConnection && FConnection->Open;
}

bool TKvxPipeClient::Connect()
{
    std::lock_guard guard(FLock);
    if (FConnection && FConnection->Open)
        return true;
    FConnection.reset();
    const int fd = ConnectSocket(ProfilerPipePath());
    if (fd < 0)
        return false;
    auto connection = std::make_shared<TConnection>();
    connection->Fd = fd;
    connection->WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (connection->WakeFd < 0)
        return false;
    TConnection* c = connection.get();
    connection->Thread = std::thread([c, events = FEvents, receiver = FReceiver.get()] {
        try {
            c->Run(events, receiver);
        } catch (...) {
            c->Open = false;
        }
    });
    FConnection = std::move(connection);
    return true;
}

bool TKvxPipeClient::ForceToConnect(int Aniteration)
{
    for (int i = 0; i < Aniteration && !Connected(); ++i) {
        if (Connect())
            break;
        std::this_thread::sleep_for(milliseconds(kRetryPauseMs));
    }
    return Connected();
}

bool TKvxPipeClient::SendData(const TJsonValue& AData)
{
    const QByteArray frame = Frame(Utf16LittleEndian(ToJsonText(AData, TJsonEscaping::On)));
    std::shared_ptr<TConnection> connection;
    {
        std::lock_guard guard(FLock);
        connection = FConnection;
    }
    return connection && connection->Enqueue(frame, FThrottle);
}

// ---------------------------------------------------- TKovaraProfilerClient

namespace {

std::mutex& ClientLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<TKovaraProfilerClient>& ClientSlot()
{
    static std::shared_ptr<TKovaraProfilerClient> client;
    return client;
}

} // namespace

std::shared_ptr<TKovaraProfilerClient> TKovaraProfilerClient::Instance()
{
    std::lock_guard guard(ClientLock());
    if (!ClientSlot())
        ClientSlot() = std::make_shared<TKovaraProfilerClient>();
    return ClientSlot();
}

void TKovaraProfilerClient::FreeInstance()
{
    std::shared_ptr<TKovaraProfilerClient> taken;
    {
        std::lock_guard guard(ClientLock());
        taken.swap(ClientSlot());
    }
    try {
        taken.reset();
    } catch (...) {
        // Program end: nothing left to tell.
    }
}

TKovaraProfilerClient::TKovaraProfilerClient()
{
    try {
        fProfilerPipe = NewPipe();
        fProfilerEnable = true;
    } catch (const std::exception&) {
        fProfilerPipe.reset();
        fProfilerEnable = false;
    }
    FModulName = RunningModuleFileName();
    FModulVerison = GetFileVersionText(QString());
    fCanScreenShot = false;
    FStackTraceEnable = false;
}

TKovaraProfilerClient::~TKovaraProfilerClient()
{
    Stop();
}

std::shared_ptr<TKvxPipeClient> TKovaraProfilerClient::NewPipe()
{
    auto pipe = std::make_shared<TKvxPipeClient>();
    pipe->SetOnPipeMessage([this](const QByteArray& message) { HandleServerMessage(message); });
    return pipe;
}

std::shared_ptr<TKvxPipeClient> TKovaraProfilerClient::ProfilerPipe() const
{
    std::lock_guard guard(FPipeLock);
    return fProfilerPipe;
}

bool TKovaraProfilerClient::Connect()
{
    const auto pipe = ProfilerPipe();
    if (!fProfilerEnable || !pipe)
        return false;
    return pipe->ForceToConnect(2);
}

bool TKovaraProfilerClient::SendData(const TJsonValue& AData)
{
    const auto pipe = ProfilerPipe();
    if (!fProfilerEnable || !pipe)
        return false;
    return pipe->SendData(AData);
}

void TKovaraProfilerClient::Stop()
{
    std::shared_ptr<TKvxPipeClient> pipe;
    {
        std::lock_guard guard(FPipeLock);
        pipe.swap(fProfilerPipe);
    }
    // A sender may still hold the pipe; it must not call back into this client.
    if (pipe)
        pipe->SetOnPipeMessage(nullptr);
}

void TKovaraProfilerClient::Resume()
{
    if (!IsProfilerEnabled())
        return;
    auto pipe = NewPipe();
    {
        std::lock_guard guard(FPipeLock);
        fProfilerPipe = std::move(pipe);
    }
    std::this_thread::sleep_for(milliseconds(kStartPauseMs));
    Connect();
}

void TKovaraProfilerClient::HandleServerMessage(const QByteArray& Stream)
{
    const QJsonDocument document = QJsonDocument::fromJson(FromUtf16LittleEndian(Stream).toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject control = document.object();
    FStackTraceEnable = control.value(QLatin1String("StackTraceEnable")).toBool(false);
    fProfilerEnable = control.value(QLatin1String("ProfilerEnable")).toBool(false);
    fCanScreenShot = control.value(QLatin1String("ScreenShotEnable")).toBool(false);
}

QString TKovaraProfilerClient::ScreenShotImage() const
{
    if (!fCanScreenShot || !IsGuiThread())
        return QString();
    const auto grab = WidgetHooks().ActiveWindowJpeg;
    if (!grab)
        return QString();
    return QString::fromLatin1(EncodeBase64(grab()));
}

// ------------------------------------------------------------- installation

void InitializeProfilerClient()
{
    if (!IsProfilerEnabled())
        return;
    const std::shared_ptr<TKovaraProfilerClient> client = TKovaraProfilerClient::Instance();
    TProfilerSink sink;
    sink.ModulName = [client] { return client->ModulName(); };
    sink.ModulVerison = [client] { return client->ModulVerison(); };
    sink.StackTraceEnable = [client] { return client->StackTraceEnable(); };
    sink.ScreenShotImage = [client] { return client->ScreenShotImage(); };
    sink.Connect = [client] { return client->Connect(); };
    sink.SendData = [client](const TJsonValue& record) { return client->SendData(record); };
    SetProfilerSink(std::move(sink));
    std::this_thread::sleep_for(milliseconds(kStartPauseMs));
    client->Connect();
}

void FinalizeProfilerClient()
{
    ResetProfilerSink();
    TKovaraProfilerClient::FreeInstance();
}

} // namespace kvx
