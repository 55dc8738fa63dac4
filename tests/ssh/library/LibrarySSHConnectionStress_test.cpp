#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <syslog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "ssh/front/BackendUnderTest.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/RuntimeLog.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/library/LibrarySSHRuntime.hpp"
#include "ssh/library/LibrarySSHSession.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A TCP server on 127.0.0.1 that sends every client bytes without pause until the client goes away, so a
// connection closing while it reads always has input on its way.
class EndlessSource {
public:
    EndlessSource() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        asio::co_spawn(io_, accept(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~EndlessSource() {
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::awaitable<void> accept() {
        for (;;) {
            auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
            asio::co_spawn(io_, send(std::move(socket)), asio::detached);
        }
    }
    static asio::awaitable<void> send(asio::ip::tcp::socket socket) {
        const std::vector<char> block(32 * 1024, 's');
        try {
            for (;;) co_await asio::async_write(socket, asio::buffer(block), asio::use_awaitable);
        } catch (...) {
        }
    }

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

class LibrarySSHConnectionStressTest : public ::testing::Test {
protected:
    static SSHDPeer::Options serverOptions() {
        SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        // Every connection of a round starts at once.
        options.extraConfigLines.push_back("MaxStartups 200");
        return options;
    }

    SSHConnectionRequest keyRequest() const {
        SSHConnectionRequest request;
        request.host.hostname = sshd_.host();
        request.host.port = sshd_.port();
        request.host.username = sshd_.username();
        request.authMethod = SSHAuthMethod::privateKey(sshd_.clientPrivateKeyPath().string());
        request.operationTimeout = 20;
        request.shouldAllocatePseudoTerminal = false;
        request.maximumConcurrentConnections = 100;
        return request;
    }

    void trustServer() {
        auto session = std::make_shared<LibrarySSHSession>(store_, runtime_, limiter_);
        session->setRequest(keyRequest());
        try {
            runOn(pool_, session->connect());
            FAIL() << "an unknown host key should stop the first connect";
        } catch (const SSHError& error) {
            ASSERT_EQ(error.errorCase(), SSHError::Case::hostKeyVerificationFailed) << error.description();
        }
        const auto key = session->receivedHostKey();
        ASSERT_TRUE(key.has_value());
        runOn(pool_, session->trustHostKey(*key));
        runOn(pool_, session->disconnect(false));
    }

    TemporaryDirectory folder_{"library-stress"};
    SSHDPeer sshd_{serverOptions()};
    EndlessSource source_;
    LibrarySSHRuntime runtime_;
    std::shared_ptr<NetworkConnectionLimiter> limiter_ = std::make_shared<NetworkConnectionLimiter>();
    asio::thread_pool pool_{4};
    std::shared_ptr<SSHHostKeyStore> store_ = std::make_shared<SSHHostKeyStore>(folder_.path() / "known_hosts.json");
};

// What went wrong on any of the connections.
struct Failures {
    std::mutex mutex;
    std::vector<std::string> texts;
    void add(std::string text) {
        std::lock_guard lock(mutex);
        texts.push_back(std::move(text));
    }
};

// One host's turns: connect, run `true`, start a data stream and close the whole connection while its
// bytes still arrive. Other hosts open their sockets meanwhile on the other loops.
asio::awaitable<void> hostTurns(std::shared_ptr<LibrarySSHSession> session, std::uint16_t sourcePort, int turns,
                                std::shared_ptr<Failures> failures) {
    for (int turn = 0; turn < turns; ++turn) {
        std::string step = "connect";
        try {
            co_await session->connect();
            step = "exec";
            const auto result = co_await session->execute("true");
            if (result.exitStatus != 0) failures->add("`true` exited with " + std::to_string(result.exitStatus.value_or(-1)));
            step = "stream";
            co_await session->openDirectTCPIP("127.0.0.1", sourcePort, "127.0.0.1", 50000);
            const ByteBuffer first = co_await session->readData();
            if (first.empty() || first.front() != 's') failures->add("the stream began with other bytes");
        } catch (const SSHError& error) {
            failures->add(step + ": " + error.description());
        } catch (const std::exception& error) {
            failures->add(step + ": " + error.what());
        }
        co_await session->disconnect(true);
    }
}

// Many connections open, work and close at the same time on the shared loops. Each must only ever touch
// its own sockets: one that reached another's descriptor would steal or inject bytes mid-handshake (a
// key exchange that fails or never ends) and could block a loop thread, so the runtime never stops.
// A closing connection's relay ends quietly: the close is no failure to log.
TEST_F(LibrarySSHConnectionStressTest, ManyConnectionsOpeningAndClosingAtOnceKeepToTheirOwnBytesAndCloseQuietly) {
    ASSERT_NO_FATAL_FAILURE(trustServer());
    auto logged = std::make_shared<Failures>();
    RuntimeLog::setPlatformLogSinkForTesting([logged](int priority, std::string_view category, std::string_view) {
        if (priority <= LOG_ERR) logged->add(std::string(category));
    });
    constexpr int hosts = 40;
    constexpr int turns = 3;
    auto failures = std::make_shared<Failures>();
    std::vector<std::shared_ptr<LibrarySSHSession>> sessions;
    std::vector<std::future<void>> running;
    for (int host = 0; host < hosts; ++host) {
        auto session = std::make_shared<LibrarySSHSession>(store_, runtime_, limiter_);
        session->setRequest(keyRequest());
        sessions.push_back(session);
        running.push_back(asio::co_spawn(pool_, hostTurns(session, source_.port(), turns, failures), asio::use_future));
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (auto& turn : running) {
        ASSERT_EQ(turn.wait_until(deadline), std::future_status::ready) << "a host's turns did not end";
        turn.get();
    }
    RuntimeLog::setPlatformLogSinkForTesting({});
    std::lock_guard lock(failures->mutex);
    for (const auto& text : failures->texts) ADD_FAILURE() << text;
    EXPECT_EQ(limiter_->activeConnectionCount(), 0);
    std::lock_guard logLock(logged->mutex);
    for (const auto& category : logged->texts) ADD_FAILURE() << "an error was logged under " << category;
}

}  // namespace
}  // namespace kestrix::test
