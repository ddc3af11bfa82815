// A SQL Server connection that FreeTDS refuses for its encryption says why,
// not only "Unable to connect to data source": here against a server on the
// loopback address that answers the pre-login with "no encryption" while the
// connection requires it.
#include "platform/dbclient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kvx;

namespace {

// Accepts connections until destroyed; answers each pre-login packet with a
// pre-login response whose encryption byte is 2 (not supported).
class TPlainTdsServer {
public:
    TPlainTdsServer()
    {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(FListener, 4) != 0
            || ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TPlainTdsServer()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        ::close(FListener);
    }
    int Port() const { return FPort; }

private:
    void Serve()
    {
        // Header (type 4: response), then the options VERSION and ENCRYPTION and their data.
        static const unsigned char answer[] = {0x04, 0x01, 0x00, 0x1a, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0b,
                                               0x00, 0x06, 0x01, 0x00, 0x11, 0x00, 0x01, 0xff, 0x0f, 0x00, 0x07,
                                               0xd0, 0x00, 0x00, 0x02};
        while (!FStop) {
            pollfd wait{FListener, POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0)
                continue;
            const int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            char request[4096];
            if (::recv(client, request, sizeof request, 0) > 0)
                ::send(client, answer, sizeof answer, MSG_NOSIGNAL);
            pollfd more{client, POLLIN, 0};
            ::poll(&more, 1, 1000);
            ::close(client);
        }
    }

    int FListener = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

TEST(FreeTdsConnection, ARefusalForEncryptionNamesItsCause)
{
    TPlainTdsServer server;
    ASSERT_NE(server.Port(), 0);
    TDBConnection connection(QStringLiteral("Driver={FreeTDS};Server=127.0.0.1;Port=%1;Database=KOVARA;UID=sa;"
                                            "PWD=secret;Encryption=require;TDS_Version=7.4")
                                 .arg(server.Port()));
    try {
        connection.Open();
        FAIL() << "the connection was made";
    } catch (const EDBClientError& e) {
        ASSERT_FALSE(e.Errors().isEmpty());
        if (e.Errors().first().SQLState == u"IM002" || e.Message().contains(QLatin1String("Can't open lib")))
            GTEST_SKIP() << "the FreeTDS driver is not installed";
        EXPECT_EQ(e.Errors().first().Description,
                  QStringLiteral("FreeTDS: the server offers no encryption, which the connection requires"))
            << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains(QLatin1String("secret")));
    }
}

} // namespace
