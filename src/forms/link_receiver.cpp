#include "forms/link_receiver.h"

#include "core/profiler_pipe.h"
#include "forms/basis_kvx_form.h"
#include "platform/exception.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kvx {

namespace {

constexpr int kHeaderBytes = 12;

QString ErrnoMessage(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// Why the folder may not hold the socket; empty when it may.
QString CheckPrivateFolder(const QString& Folder)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(Folder).constData(), &st) != 0)
        return QStringLiteral("The runtime folder \"%1\" cannot be read: %2").arg(Folder, ErrnoMessage(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("The runtime folder \"%1\" is not a folder").arg(Folder);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("The runtime folder \"%1\" does not belong to the user").arg(Folder);
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("The runtime folder \"%1\" is open to other users").arg(Folder);
    return QString();
}

bool PeerIsSameUser(qintptr Descriptor)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(static_cast<int>(Descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
           && length == sizeof peer && peer.uid == ::geteuid();
}

template <typename T>
T ReadLittleEndian(const char* Bytes)
{
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(static_cast<unsigned char>(Bytes[i])) << (8 * i);
    return value;
}

template <typename T>
void AppendLittleEndian(QByteArray& Out, T Value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        Out.append(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

// Hands the text to the form; false when the window is no base form or the
// form's handler failed (an exception there goes to the application's
// handler and answers 0).
bool Deliver(HWND Window, const QByteArray& Text)
{
    if (!TBasisKvxForm::FromHandle(Window))
        return false;
    return SendCopyData(Window, 0, WM_KVX_LINK_DATA, Text.constData(), static_cast<std::uint32_t>(Text.size())) == 1;
}

} // namespace

QString LinkReceiverPath(qint64 Pid)
{
    return UserRuntimeFolder() + QStringLiteral("/kovara-link-") + QString::number(Pid);
}

TLinkReceiver::TLinkReceiver(QObject* Parent) : QObject(Parent) {}

TLinkReceiver::~TLinkReceiver()
{
    if (FServer)
        FServer->close();
}

void TLinkReceiver::Listen()
{
    if (FServer)
        return;
    const QString folder = UserRuntimeFolder();
    if (const QString why = CheckPrivateFolder(folder); !why.isEmpty())
        throw Exception(QStringLiteral("Links from other programs cannot be received: ") + why);
    const QString path = LinkReceiverPath(QCoreApplication::applicationPid());
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    if (!server->listen(path)) {
        const QString why = server->errorString();
        delete server;
        throw Exception(QStringLiteral("Links from other programs cannot be received at \"%1\": %2").arg(path, why));
    }
    // The folder is closed to others already; the socket is the user's alone too.
    ::chmod(QFile::encodeName(path).constData(), 0600);
    FServer = server;
    FPath = path;
    connect(FServer, &QLocalServer::newConnection, this, &TLinkReceiver::Accept);
}

void TLinkReceiver::Accept()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsSameUser(socket->socketDescriptor())) {
            ++FRefusedPeers;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        if (socket->bytesAvailable() > 0)
            ReadRequest(socket);
    }
}

void TLinkReceiver::ReadRequest(QLocalSocket* Socket)
{
    if (Socket->property("kvxAnswered").toBool())
        return;
    auto answer = [Socket](bool Taken) {
        Socket->setProperty("kvxAnswered", true);
        Socket->write(Taken ? "1" : "0", 1);
        Socket->flush();
        Socket->disconnectFromServer();
    };
    if (Socket->bytesAvailable() < kHeaderBytes)
        return;
    const QByteArray header = Socket->peek(kHeaderBytes);
    const auto window = static_cast<HWND>(ReadLittleEndian<std::uint64_t>(header.constData()));
    const auto size = ReadLittleEndian<std::uint32_t>(header.constData() + 8);
    if (size == 0 || size > MaxLinkTextBytes) {
        answer(false);
        return;
    }
    if (Socket->bytesAvailable() < kHeaderBytes + static_cast<qint64>(size))
        return;
    Socket->read(kHeaderBytes);
    const QByteArray text = Socket->read(size);
    answer(Deliver(window, text));
}

bool SendLinkText(const QString& Path, HWND Window, const QByteArray& Text, int TimeoutMs)
{
    if (Text.isEmpty() || static_cast<std::uint64_t>(Text.size()) > MaxLinkTextBytes)
        return false;
    const QByteArray path = QFile::encodeName(Path);
    sockaddr_un address{};
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    QByteArray request;
    AppendLittleEndian<std::uint64_t>(request, Window);
    AppendLittleEndian<std::uint32_t>(request, static_cast<std::uint32_t>(Text.size()));
    request += Text;
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.constData() + sent, static_cast<size_t>(request.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, TimeoutMs) <= 0)
        return false;
    char reply = 0;
    return ::recv(fd, &reply, 1, 0) == 1 && reply == '1';
}

} // namespace kvx
