#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <list>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "SessionTestSupport.hpp"
#include "ssh/core/SSHShellChannel.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;
using namespace kestrix::test;

// A TCP echo server on 127.0.0.1, one thread per connection.
class EchoServer {
public:
    EchoServer() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        thread_ = std::thread([this] {
            for (;;) {
                asio::ip::tcp::socket socket(io_);
                boost::system::error_code ec;
                acceptor_.accept(socket, ec);
                if (ec || stopping_) return;
                // The server keeps each socket open until it ends, so the worker's descriptor is never reused.
                auto& kept = sockets_.emplace_back(std::move(socket));
                workers_.emplace_back([&socket = kept] {
                    std::vector<char> buffer(256 * 1024);
                    boost::system::error_code error;
                    for (;;) {
                        const std::size_t count = socket.read_some(asio::buffer(buffer), error);
                        if (error) return;
                        asio::write(socket, asio::buffer(buffer.data(), count), error);
                        if (error) return;
                    }
                });
            }
        });
    }
    ~EchoServer() {
        stopping_ = true;
        // Closing the acceptor from another thread does not wake a blocked accept(); a connection does.
        boost::system::error_code ec;
        asio::ip::tcp::socket wake(io_);
        wake.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
        acceptor_.close(ec);
        // End the workers' blocking reads and join them while their sockets and io_ still exist.
        for (auto& socket : sockets_) ::shutdown(socket.native_handle(), SHUT_RDWR);
        for (auto& worker : workers_) worker.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::list<asio::ip::tcp::socket> sockets_;
    std::vector<std::thread> workers_;
};

// Deterministic bytes for position i of a stream.
std::uint8_t patternByte(std::uint64_t i) { return static_cast<std::uint8_t>((i * 2654435761u) >> 13); }

// patternByte(i) depends on the low 21 bits of i only; the stream is this period over and over. Copying and
// comparing whole runs of it spares the unoptimised, sanitized test a loop over every byte of 256 MiB.
const ByteBuffer& patternPeriod() {
    static const ByteBuffer period = [] {
        ByteBuffer bytes(std::size_t{1} << 21);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = patternByte(i);
        return bytes;
    }();
    return period;
}

// Calls visit(pattern, data, count) for each run of [offset, offset + size) that lies within one period.
template <typename Visit>
void forEachPatternRun(std::uint64_t offset, std::size_t size, Visit visit) {
    const ByteBuffer& period = patternPeriod();
    for (std::size_t done = 0; done < size;) {
        const std::size_t start = static_cast<std::size_t>((offset + done) % period.size());
        const std::size_t count = std::min(size - done, period.size() - start);
        visit(period.data() + start, done, count);
        done += count;
    }
}

// Plain coroutines rather than capturing lambdas: GCC 12 destroys a coroutine lambda's captures twice.
asio::awaitable<void> writePattern(std::shared_ptr<SSHSession> session, std::uint64_t total, std::size_t chunk) {
    for (std::uint64_t offset = 0; offset < total; offset += chunk) {
        ByteBuffer data(chunk);
        forEachPatternRun(offset, chunk, [&data](const std::uint8_t* pattern, std::size_t at, std::size_t count) {
            std::memcpy(data.data() + at, pattern, count);
        });
        co_await session->writeData(std::move(data));
    }
}

asio::awaitable<std::uint64_t> readAndCheckPattern(std::shared_ptr<SSHSession> session, std::uint64_t total) {
    std::uint64_t received = 0;
    std::uint64_t mismatches = 0;
    while (received < total) {
        const ByteBuffer data = co_await session->readData();
        forEachPatternRun(received, data.size(), [&](const std::uint8_t* pattern, std::size_t at, std::size_t count) {
            if (std::memcmp(data.data() + at, pattern, count) == 0) return;
            for (std::size_t i = 0; i < count; ++i) {
                if (data[at + i] != pattern[i]) ++mismatches;
            }
        });
        received += data.size();
    }
    co_return mismatches;
}

asio::awaitable<void> writeBytes(std::shared_ptr<SSHSession> session, ByteBuffer data) {
    co_await session->writeData(std::move(data));
}

TEST(SSHSessionExecTest, CollectsOutputErrorAndExitStatus) {
    SSHDPeer peer;
    SessionHarness harness(keyRequestFor(peer));
    harness.connectTrusting();
    const auto result = harness.run(harness.session().execute("printf out; printf err >&2; exit 3"));
    EXPECT_EQ(textOf(result.standardOutput), "out");
    // sshd at debug level adds its own lines to the session's standard error before the command's.
    EXPECT_TRUE(textOf(result.standardError).ends_with("err")) << textOf(result.standardError);
    EXPECT_EQ(textOf(result.standardError).find("out"), std::string::npos);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_FALSE(result.truncated);

    // The channel is gone afterwards, so a second command runs on the same connection.
    const auto big = harness.run(harness.session().execute("head -c 9000000 /dev/zero"));
    EXPECT_EQ(big.standardOutput.size(), commandOutputLimit);
    EXPECT_TRUE(big.truncated);
    EXPECT_EQ(big.exitStatus, 0);
}

TEST(SSHSessionExecTest, RekeysWithCounterModeKeepTheStreamIntact) {
    // With AES-CTR every MAC covers the sequence number, so a wrong count after any NEWKEYS breaks the stream.
    SSHDPeer::Options options;
    options.extraConfigLines = {"Ciphers aes128-ctr", "MACs hmac-sha2-256", "RekeyLimit 256K"};
    SSHDPeer peer(options);
    SessionHarness harness(keyRequestFor(peer));
    harness.connectTrusting();
    // Strict key exchange: the counters restarted at the last NEWKEYS (service request, probe, query, signature).
    EXPECT_EQ(harness.session().outboundPacketSequenceNumber(), 4u);
    const auto result = harness.run(harness.session().execute("head -c 3000000 /dev/zero | tr '\\0' x; echo"));
    EXPECT_EQ(result.standardOutput.size(), 3'000'001u);
    EXPECT_EQ(std::count(result.standardOutput.begin(), result.standardOutput.end(), 'x'), 3'000'000);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_GT(harness.session().completedRekeyCount(), 3u);
}

TEST(SSHSessionExecTest, ReKeysNoMoreOftenThanTheServersLimitAsks) {
    // sshd re-keys once the cipher blocks it sent, plus the next packet's length in bytes, pass
    // RekeyLimit; with AES-GCM and our largest packet that is every 1 MiB - 16 x 32 KiB = 512 KiB. The
    // client starts none of its own and answers each at once.
    SSHDPeer::Options options;
    options.extraConfigLines = {"Ciphers aes128-gcm@openssh.com", "RekeyLimit 1M"};
    SSHDPeer peer(options);
    SessionHarness harness(keyRequestFor(peer));
    harness.connectTrusting();
    constexpr std::uint64_t total = 48ull << 20;
    const auto result = harness.run(harness.session().execute("head -c " + std::to_string(total) + " /dev/zero"));
    EXPECT_EQ(result.exitStatus, 0);
    constexpr std::uint64_t interval = (1u << 20) - 16 * SSHSession::localMaximumPacketSize;
    EXPECT_GE(harness.session().completedRekeyCount(), total / (1u << 20) - 2);
    EXPECT_LE(harness.session().completedRekeyCount(), total / interval + 1);
}

TEST(SSHSessionShellTest, PseudoTerminalAnswersSizeAndFollowsWindowChange) {
    SSHDPeer peer;
    auto request = keyRequestFor(peer);
    request.terminalType = "xterm-256color";
    request.initialColumns = 100;
    request.initialRows = 30;
    // Declared before the harness: the channel may still report to them while the harness disconnects.
    TextCollector output;
    TextCollector states;
    SessionHarness harness(request);
    harness.connectTrusting();
    auto shell = harness.run(harness.session().openShell());
    // The state handler wakes the wait below; polling the state from a wait predicate would only look
    // again when more output came.
    harness.run(shell->setStateHandler([&states](const SSHShellChannel::State& state) { states.append(state.text() + "\n"); }));
    harness.run(shell->setOutputHandler([&output](ByteBuffer bytes) -> asio::awaitable<void> {
        output.append(textOf(bytes));
        co_return;
    }));
    EXPECT_EQ(harness.run(harness.session().openShell()), shell) << "an open shell is handed out again";

    // The pty echoes the typed line; only the shell's own output expands $((1)).
    harness.run(shell->send("tty; stty size; echo MARK$((1))\n"));
    ASSERT_TRUE(output.waitForText("MARK1\r\n")) << output.text();
    EXPECT_NE(output.text().find("/dev/pts/"), std::string::npos) << output.text();
    EXPECT_NE(output.text().find("30 100"), std::string::npos) << output.text();

    harness.run(shell->resize(132, 43));
    harness.run(shell->send("stty size; echo MARK$((2))\n"));
    ASSERT_TRUE(output.waitForText("MARK2\r\n")) << output.text();
    EXPECT_NE(output.text().find("43 132"), std::string::npos) << output.text();

    harness.run(shell->send("exit\n"));
    ASSERT_TRUE(states.waitForText("closed\n")) << states.text();
    EXPECT_EQ(states.text(), "closed\n") << "nothing but the server's close ends the channel";
    EXPECT_EQ(harness.run(shell->state()), SSHShellChannel::State::closed());
    EXPECT_EQ(harness.session().currentState(), SSHConnectionState(SSHConnectionState::Case::connected));
}

TEST(SSHSessionShellTest, DisconnectIsNotTurnedIntoFailureAndTheNextConnectionStaysUp) {
    SSHDPeer peer;
    // Declared before the harness, whose teardown still reports states and shell output.
    std::mutex statesMutex;
    std::vector<SSHConnectionState> states;
    TextCollector output;
    SessionHarness harness(keyRequestFor(peer));
    // The first connect of connectTrusting fails on the unknown host key on purpose; watch only what follows.
    harness.connectTrusting();
    harness.session().setStateHandler([&](const SSHConnectionState& state) {
        std::lock_guard lock(statesMutex);
        states.push_back(state);
    });
    harness.run(harness.session().openShell());
    harness.run(harness.session().disconnect());
    EXPECT_EQ(harness.session().currentState(), SSHConnectionState(SSHConnectionState::Case::disconnected));

    harness.run(harness.session().connect());
    auto shell = harness.run(harness.session().openShell());
    harness.run(shell->setOutputHandler([&output](ByteBuffer bytes) -> asio::awaitable<void> {
        output.append(textOf(bytes));
        co_return;
    }));
    harness.run(shell->send("echo STILL-'HERE'\n"));
    ASSERT_TRUE(output.waitForText("STILL-HERE\r\n")) << output.text();
    EXPECT_EQ(harness.session().currentState(), SSHConnectionState(SSHConnectionState::Case::connected));
    std::lock_guard lock(statesMutex);
    for (const auto& state : states) EXPECT_NE(state.stateCase(), SSHConnectionState::Case::failed);
}

TEST(SSHSessionDataChannelTest, SFTPSubsystemAnswersItsVersion) {
    SSHDPeer peer;
    SessionHarness harness(keyRequestFor(peer));
    harness.connectTrusting();
    harness.run(harness.session().openSubsystem("sftp"));
    ByteBuffer init;
    appendSSHUInt32(init, 5);
    init.push_back(1);  // SSH_FXP_INIT
    appendSSHUInt32(init, 3);
    harness.run(harness.session().writeData(init));
    ByteBuffer reply;
    while (reply.size() < 9) {
        const auto data = harness.run(harness.session().readData());
        reply.insert(reply.end(), data.begin(), data.end());
    }
    EXPECT_EQ(reply[4], 2) << "SSH_FXP_VERSION";
    EXPECT_EQ(reply[8], 3);
    const SSHError second = harness.errorOf(harness.session().openSubsystem("sftp"));
    EXPECT_EQ(second, SSHError::channelOpenFailed("Există deja un canal activ pe sesiunea SSH"));
}

TEST(SSHSessionDataChannelTest, TunnelCarries256MiBIntactThroughManyRekeys) {
    EchoServer echo;
    SSHDPeer::Options options;
    options.extraConfigLines = {"RekeyLimit 1M"};
    SSHDPeer peer(options);
    auto request = keyRequestFor(peer);
    request.keepaliveInterval = 0.05;  // keepalives keep falling due in the middle of re-keys
    SessionHarness harness(request);
    harness.connectTrusting();
    harness.run(harness.session().openDirectTCPIP("127.0.0.1", echo.port(), "127.0.0.1", 0));

    constexpr std::uint64_t total = 256ull * 1024 * 1024;
    constexpr std::size_t chunk = 1024 * 1024;
    auto session = harness.sessionPointer();
    auto writer = asio::co_spawn(harness.executor(), writePattern(session, total, chunk), asio::use_future);
    auto reader = asio::co_spawn(harness.executor(), readAndCheckPattern(session, total), asio::use_future);
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(250)), std::future_status::ready);
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(250)), std::future_status::ready);
    writer.get();
    EXPECT_EQ(reader.get(), 0u);
    EXPECT_GT(harness.session().completedRekeyCount(), 100u);
    EXPECT_EQ(harness.session().currentState(), SSHConnectionState(SSHConnectionState::Case::connected));
}

TEST(SSHSessionDataChannelTest, ConcurrentWritesNeverInterleave) {
    EchoServer echo;
    SSHDPeer peer;
    SessionHarness harness(keyRequestFor(peer));
    harness.connectTrusting();
    harness.run(harness.session().openDirectTCPIP("127.0.0.1", echo.port(), "127.0.0.1", 0));

    // Larger than the server's window, so each writer has to wait for window in the middle.
    constexpr std::size_t size = 6 * 1024 * 1024;
    auto session = harness.sessionPointer();
    auto first = asio::co_spawn(harness.executor(), writeBytes(session, ByteBuffer(size, 'A')), asio::use_future);
    auto second = asio::co_spawn(harness.executor(), writeBytes(session, ByteBuffer(size, 'B')), asio::use_future);
    std::string echoed;
    while (echoed.size() < 2 * size) echoed += textOf(harness.run(session->readData()));
    first.get();
    second.get();
    const std::string as(size, 'A');
    const std::string bs(size, 'B');
    EXPECT_TRUE(echoed == as + bs || echoed == bs + as) << "the two writes were interleaved";
}

}  // namespace
}  // namespace kestrix
