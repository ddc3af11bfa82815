/*
 * Serves one file over a loopback socket and fetches such an answer into another file, both with
 * plain system calls. The server's constructor binds and listens before it starts the thread,
 * where Serve() accepts a client, lets Answer() handle a single request and closes the connection.
 * HttpGetToFile() counts on that close: it reads until the peer ends the stream and then checks
 * the byte count against the announced length. Both sides share SendAll() and Loopback(), and hold
 * their connections and files in Fd.
 */
#include "loopback_http.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kvxbench {

namespace {

// Reads errno, so it has to be called before another system call can overwrite the failed call's
// value.
std::runtime_error SystemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Owns a descriptor and closes it on every way out, exceptions included. A negative value is
// allowed and not closed, so a failed open can be wrapped first and tested afterwards. Copying is
// barred because two owners would close the same number twice.
struct Fd {
    int Value;
    explicit Fd(int fd) : Value(fd) {}
    ~Fd()
    {
        if (Value >= 0)
            ::close(Value);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool SendAll(int socket, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send() may take only part of the data, so the loop goes on from what was accepted.
        const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

LoopbackFileServer::LoopbackFileServer(std::string file, std::string path) : FFile(std::move(file)), FPath(std::move(path))
{
    // A client that goes away mid-answer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    struct stat st{};
    if (::stat(FFile.c_str(), &st) != 0)
        throw SystemError("cannot read " + FFile);
    FSize = st.st_size;
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListener < 0)
        throw SystemError("socket");
    // Port 0 lets the kernel pick a free port; getsockname() then writes the chosen one into
    // address, from where FPort is taken.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(FListener, 8) != 0
        || ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The error is built before close(), which may change errno. The listener is closed by
        // hand because the destructor does not run when a constructor throws.
        const std::runtime_error error = SystemError("cannot listen on 127.0.0.1");
        ::close(FListener);
        throw error;
    }
    FPort = ntohs(address.sin_port);
    // Started last, when the listener, size and port that the thread or its callers use are
    // already set.
    FThread = std::thread([this] { Serve(); });
}

LoopbackFileServer::~LoopbackFileServer()
{
    FStopping = true;
    ::shutdown(FListener, SHUT_RDWR);   // wakes the blocked accept()
    // Waits for an answer still being sent. The listener is closed only after this, so its number
    // cannot be reused while Serve() might still pass it to accept4().
    FThread.join();
    ::close(FListener);
}

std::string LoopbackFileServer::BaseAddress() const
{
    return "http://127.0.0.1:" + std::to_string(FPort);
}

void LoopbackFileServer::Serve()
{
    while (!FStopping) {
        const int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // An interrupted call or a connection dropped before it was accepted concerns that one
            // attempt, so the loop retries; any other error ends the thread.
            if (FStopping || (errno != EINTR && errno != ECONNABORTED))
                return;
            continue;
        }
        Fd guard(client);
        Answer(client);
    }
}

void LoopbackFileServer::Answer(int client)
{
    std::string request;
    char buffer[4096];
    // The request head may come in pieces; reading stops at its blank line or once 65536 bytes are
    // held.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const std::size_t targetStart = line.find(' ');
    const std::size_t targetEnd = line.find(' ', targetStart + 1);
    // "GET /list?x=1 HTTP/1.1" has spaces at 3 and 13, which gives the target "/list?x=1"; a line
    // without two spaces gives an empty target.
    const std::string target = targetStart == std::string::npos || targetEnd == std::string::npos
                                   ? std::string()
                                   : line.substr(targetStart + 1, targetEnd - targetStart - 1);
    if (line.compare(0, 4, "GET ") != 0 || target.substr(0, target.find('?')) != FPath) {
        SendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    Fd file(::open(FFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Value < 0) {
        SendAll(client, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // The length announced is the size taken at construction, so the file must keep its size while
    // the server lives.
    if (!SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: "
                             + std::to_string(FSize) + "\r\nConnection: close\r\n\r\n"))
        return;
    off_t offset = 0;
    while (offset < FSize) {
        // sendfile() advances offset itself, so a partial send continues where it stopped.
        const ssize_t n = ::sendfile(client, file.Value, &offset, static_cast<std::size_t>(FSize - offset));
        if (n <= 0 && errno != EINTR)
            return;
    }
}

std::int64_t HttpGetToFile(const std::string& url, const std::string& target)
{
    const std::string scheme = "http://127.0.0.1:";
    if (url.compare(0, scheme.size(), scheme) != 0)
        throw std::runtime_error("not an http address on 127.0.0.1: " + url);
    const std::size_t slash = url.find('/', scheme.size());
    // The prefix is 17 characters long, so a slash at 21 leaves four port digits. Without a slash
    // the count is huge and substr() stops at the end of the text.
    const std::string portText = url.substr(scheme.size(), slash - scheme.size());
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("no port in " + url);
    const std::string pathAndQuery = slash == std::string::npos ? "/" : url.substr(slash);

    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(std::stoi(portText));
    if (socket.Value < 0 || ::connect(socket.Value, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw SystemError("cannot connect to " + url);
    if (!SendAll(socket.Value, "GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1:" + portText
                                   + "\r\nConnection: close\r\n\r\n"))
        throw SystemError("cannot send the request to " + url);

    // Existing content is cut here, before the status is known, so a later failure leaves the
    // target empty or partial.
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.Value < 0)
        throw SystemError("cannot create " + target);
    std::vector<char> buffer(1 << 20);
    std::string head;
    bool inBody = false;
    std::int64_t expected = -1, body = 0;
    auto write = [&](const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(out.Value, data, size);
            if (n < 0)
                throw SystemError("cannot write " + target);
            data += n;
            size -= static_cast<std::size_t>(n);
            body += n;
        }
    };
    for (;;) {
        const ssize_t n = ::recv(socket.Value, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw SystemError("cannot read the answer of " + url);
        if (n == 0)
            break;
        if (inBody) {
            write(buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        // The head can be split over several reads, so it is gathered until the blank line
        // appears.
        head.append(buffer.data(), static_cast<std::size_t>(n));
        const std::size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos)
            continue;
        const std::string status = head.substr(0, head.find("\r\n"));
        // In "HTTP/1.1 200" the code stands at positions 9 to 11, hence at least 12 characters.
        if (status.size() < 12 || status.compare(0, 5, "HTTP/") != 0 || status.substr(9, 3) != "200")
            throw std::runtime_error("the server answered \"" + status + "\" for " + url);
        // Each step lands on the line break before a header, so the name matches only at a line's
        // start; the blank line at end stops the loop.
        for (std::size_t at = head.find("\r\n"); at < end; at = head.find("\r\n", at + 2)) {
            const char* name = "\r\nContent-Length:";
            if (::strncasecmp(head.c_str() + at, name, std::strlen(name)) == 0)
                expected = std::stoll(head.substr(at + std::strlen(name)));
        }
        inBody = true;
        // The last read may already hold body bytes: with 1000 bytes gathered and end at 90, the
        // 906 after the four-byte separator are written.
        write(head.data() + end + 4, head.size() - end - 4);
        head.clear();
    }
    if (!inBody)
        throw std::runtime_error("no HTTP answer from " + url);
    // expected stays -1 when no length was announced, and the body is then taken as it came.
    if (expected >= 0 && body != expected)
        throw std::runtime_error("the answer of " + url + " ended after " + std::to_string(body) + " of "
                                 + std::to_string(expected) + " bytes");
    return body;
}

} // namespace kvxbench
