#include <gtest/gtest.h>

#include <cstdlib>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "peers/AsyncTestSupport.hpp"
#include "peers/ProxyJumpChainPeer.hpp"
#include "peers/ProxyPeers.hpp"
#include "peers/SSHDPeer.hpp"
#include "ssh/transport/SSHTransportReader.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "ssh/transport/SocketConnection.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;
using test::runCoroutine;

SSHConnectionRequest requestFor(const std::string& host, int port) {
    SSHConnectionRequest request;
    request.host.hostname = host;
    request.host.port = port;
    request.host.username = test::currentUserName();
    return request;
}

// Connects (directly, by proxy or by ProxyJump) and reads the server's identification line.
asio::awaitable<SSHProtocolBanner> connectAndReadBanner(SSHConnectionRequest request) {
    auto executor = co_await asio::this_coro::executor;
    auto connection = SocketConnection::create(executor, std::make_shared<NetworkConnectionLimiter>());
    auto reader = SSHTransportReader::create(executor);
    if (request.host.proxyJump) {
        co_await connection->connectViaProxyJump(request);
    } else {
        co_await connection->connect(request);
    }
    auto banner = co_await reader->readBanner(connection);
    co_await connection->disconnect();
    EXPECT_EQ(connection->currentState(), SocketConnection::State::Case::closed);
    co_return banner;
}

SSHError connectFailure(asio::io_context& io, SSHConnectionRequest request) {
    try {
        runCoroutine(io, connectAndReadBanner(std::move(request)), std::chrono::seconds(20));
    } catch (const SSHError& error) {
        return error;
    }
    ADD_FAILURE() << "connect did not fail";
    return SSHError::unknown();
}

void expectOpenSSHBanner(const SSHProtocolBanner& banner) {
    EXPECT_EQ(banner.protocolVersion, "2.0");
    EXPECT_TRUE(banner.softwareVersion.starts_with("OpenSSH")) << banner.rawLine;
}

TEST(SocketConnectionPeerTest, ReadsBannerDirectly) {
    test::SSHDPeer sshd;
    asio::io_context io;
    expectOpenSSHBanner(runCoroutine(io, connectAndReadBanner(requestFor("127.0.0.1", sshd.port()))));
    // A trailing line break in the stored host name no longer breaks the connect.
    expectOpenSSHBanner(runCoroutine(io, connectAndReadBanner(requestFor("127.0.0.1\r\n", sshd.port()))));
}

TEST(SocketConnectionPeerTest, ReadsBannerThroughHTTPConnectProxies) {
    test::SSHDPeer sshd;
    test::TinyproxyPeer open;
    test::TinyproxyPeer guarded(test::ProxyCredentials{"alice", "s3cret"});
    asio::io_context io;

    auto request = requestFor("127.0.0.1", sshd.port());
    request.networkProxy = {NetworkProxyKind::httpConnect, "127.0.0.1", open.port(), false, "", std::nullopt};
    expectOpenSSHBanner(runCoroutine(io, connectAndReadBanner(request)));

    request.networkProxy = {NetworkProxyKind::httpConnect, "127.0.0.1", guarded.port(), true, "alice", "s3cret"};
    expectOpenSSHBanner(runCoroutine(io, connectAndReadBanner(request)));

    request.networkProxy.password = "wrong";
    const auto refused = connectFailure(io, request);
    EXPECT_EQ(refused.errorCase(), SSHError::Case::socketOpenFailed);
    EXPECT_TRUE(refused.detail().value_or("").starts_with("Proxy HTTP a refuzat CONNECT: HTTP/1.") && refused.detail()->find(" 40") != std::string::npos)
        << refused.description();
}

TEST(SocketConnectionPeerTest, ReadsBannerThroughSOCKS5Proxies) {
    test::SSHDPeer sshd;
    test::MicrosocksPeer open;
    test::MicrosocksPeer guarded(test::ProxyCredentials{"bob", "pa55"});
    asio::io_context io;

    auto request = requestFor("127.0.0.1", sshd.port());
    request.networkProxy = {NetworkProxyKind::socks5, "127.0.0.1", open.port(), false, "", std::nullopt};
    expectOpenSSHBanner(runCoroutine(io, connectAndReadBanner(request)));

    request.networkProxy = {NetworkProxyKind::socks5, "127.0.0.1", guarded.port(), true, "bob", "pa55"};
    expectOpenSSHBanner(runCoroutine(io, connectAndReadBanner(request)));

    request.networkProxy.password = "wrong";
    const auto refused = connectFailure(io, request);
    EXPECT_EQ(refused.errorCase(), SSHError::Case::socketOpenFailed) << refused.description();

    request.networkProxy = {NetworkProxyKind::socks5, "127.0.0.1", guarded.port(), false, "", std::nullopt};
    EXPECT_EQ(connectFailure(io, request), SSHError::socketOpenFailed("Proxy SOCKS5 nu accepta metoda de autentificare configurata"));
}

TEST(SocketConnectionPeerTest, ReadsBannerThroughTwoHopProxyJump) {
    test::ProxyJumpChainPeer chain;
    test::SSHDPeer target;
    if (!chain.installIntoHome()) GTEST_SKIP() << "jump hosts need the account's ~/.ssh; needs root for a private mount namespace";
    ::setenv("KESTRIX_SSH_PROXYJUMP_IDENTITY_FILE", chain.identityFile().c_str(), 1);
    ::setenv("KESTRIX_SSH_PROXYJUMP_KNOWN_HOSTS_FILE", chain.knownHostsFile().c_str(), 1);
    ::setenv("KESTRIX_SSH_PROXYJUMP_STRICT_HOST_KEY_CHECKING", "yes", 1);
    asio::io_context io;
    auto request = requestFor("127.0.0.1", target.port());
    request.host.proxyJump = chain.proxyJumpValue();
    expectOpenSSHBanner(runCoroutine(io, connectAndReadBanner(request)));

    // A jump host that refuses us: the transport closes naming it (ssh does not say which port refused)
    // and saying what to do.
    ::setenv("KESTRIX_SSH_PROXYJUMP_IDENTITY_FILE", target.clientPrivateKeyPath().c_str(), 1);
    const auto error = connectFailure(io, request);
    EXPECT_EQ(error.errorCase(), SSHError::Case::disconnected) << error.description();
    const auto detail = error.detail().value_or("");
    const auto second = chain.second().username() + "@127.0.0.1:" + std::to_string(chain.second().port());
    EXPECT_TRUE(detail.starts_with("Jump host-ul ")) << detail;
    EXPECT_NE(detail.find(second), std::string::npos) << detail;
    EXPECT_NE(detail.find(" a refuzat autentificarea."), std::string::npos) << detail;
}

asio::awaitable<void> oneHopReadsAndStops(SSHConnectionRequest request) {
    auto connection = SocketConnection::create(co_await asio::this_coro::executor, std::make_shared<NetworkConnectionLimiter>());
    co_await connection->connectViaProxyJump(request);
    EXPECT_EQ(connection->currentState(), SocketConnection::State::Case::ready);
    const auto first = co_await connection->receive(0);  // a length of 0 behaves as 1
    EXPECT_EQ(first, ByteBuffer{'S'});
    const auto next = co_await connection->receive(3);
    EXPECT_EQ(std::string(next.begin(), next.end()), "SH-");
    co_await connection->disconnect();
    EXPECT_EQ(connection->currentState(), SocketConnection::State::Case::closed);
    try {
        co_await connection->receive(1);
        ADD_FAILURE();
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::disconnected("Nu există o conexiune socket activă"));
    }
}

TEST(SocketConnectionPeerTest, OneHopProxyJumpHandsOutAtMostTheAskedLength) {
    test::SSHDPeer jump;
    test::SSHDPeer target;
    ::setenv("KESTRIX_SSH_PROXYJUMP_IDENTITY_FILE", jump.clientPrivateKeyPath().c_str(), 1);
    ::setenv("KESTRIX_SSH_PROXYJUMP_KNOWN_HOSTS_FILE", jump.knownHostsPath().c_str(), 1);
    ::setenv("KESTRIX_SSH_PROXYJUMP_STRICT_HOST_KEY_CHECKING", "yes", 1);
    asio::io_context io;
    auto request = requestFor("127.0.0.1", target.port());
    request.host.proxyJump = " " + jump.username() + "@127.0.0.1:" + std::to_string(jump.port()) + " ";
    runCoroutine(io, oneHopReadsAndStops(request));
}

TEST(SocketConnectionPeerTest, RefusesBadPortsBeforeAnyNetworkActivity) {
    asio::io_context io;
    for (int port : {0, -1, 65536}) {
        auto connection = SocketConnection::create(io.get_executor(), std::make_shared<NetworkConnectionLimiter>());
        try {
            runCoroutine(io, connection->connect(requestFor("127.0.0.1", port)));
            ADD_FAILURE() << port;
        } catch (const SSHError& error) {
            EXPECT_EQ(error, SSHError::socketOpenFailed("Port invalid: " + std::to_string(port)));
            EXPECT_EQ(connection->currentState(), SocketConnection::State::failed(error));
        }
    }
}

asio::awaitable<void> sendLastWordsAndClose(asio::ip::tcp::acceptor& acceptor) {
    auto socket = co_await acceptor.async_accept(asio::use_awaitable);
    static const std::string last = "last";
    co_await asio::async_write(socket, asio::buffer(last), asio::use_awaitable);
    socket.close();
}

asio::awaitable<void> readUntilClosedThenDisconnect(std::shared_ptr<SocketConnection> connection, int port) {
    co_await connection->connect(requestFor("127.0.0.1", port));
    ByteBuffer received;
    try {
        for (;;) {
            auto chunk = co_await connection->receive(1024);
            received.insert(received.end(), chunk.begin(), chunk.end());
        }
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::disconnected("Socket-ul a fost închis de host-ul remote"));
    }
    EXPECT_EQ(std::string(received.begin(), received.end()), "last");
    EXPECT_EQ(connection->currentState(), SocketConnection::State::Case::closed);
    co_await connection->disconnect();
    co_await connection->disconnect();
    try {
        co_await connection->send(ByteBuffer(1, 0x01));
        ADD_FAILURE();
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::disconnected("Nu există o conexiune socket activă"));
    }
}

TEST(SocketConnectionPeerTest, ClosedPeerAndDisconnectedObjectErrors) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    const auto port = acceptor.local_endpoint().port();
    asio::co_spawn(io, sendLastWordsAndClose(acceptor), asio::detached);
    runCoroutine(io, readUntilClosedThenDisconnect(SocketConnection::create(io.get_executor(), std::make_shared<NetworkConnectionLimiter>()), port));
}

}  // namespace
}  // namespace kestrix
