#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "BackendUnderTest.hpp"
#include "HandleBackendAdapter.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/EventLoop.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A TCP server on 127.0.0.1 that sends each client bursts of bytes with short pauses between them, so a
// reader is sometimes busy and mostly waiting for the next burst.
class BurstServer {
public:
    BurstServer() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        asio::co_spawn(io_, accept(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~BurstServer() {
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
        const std::vector<char> burst(64 * 1024, 'b');
        asio::steady_timer pause(socket.get_executor());
        try {
            for (;;) {
                co_await asio::async_write(socket, asio::buffer(burst), asio::use_awaitable);
                pause.expires_after(3ms);
                co_await pause.async_wait(asio::use_awaitable);
            }
        } catch (...) {
        }
    }

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

// What the data channel's reader saw.
struct ReaderRecord {
    std::atomic<std::size_t> bytes{0};
    std::atomic<bool> ended{false};
};

asio::awaitable<void> readUntilTheEnd(BackendUnderTest* backend, std::shared_ptr<ReaderRecord> record) {
    try {
        for (;;) {
            auto read = backend->readData();
            const auto block = co_await std::move(read);
            record->bytes += block.size();
        }
    } catch (...) {
    }
    record->ended = true;
}

bool pollUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// How a cycle ends: the session disconnects while its reader still runs; the reader's loop is shut down
// first (as the application's main-thread context is at its end) and the session disconnects after; or
// both at once.
enum class Ending { readerRunning, readerShutDownFirst, together };

struct StressParameter {
    std::string name;
    BackendFactory factory;
};

void PrintTo(const StressParameter& parameter, std::ostream* out) { *out << parameter.name; }

class SSHDisconnectStressTest : public ::testing::TestWithParam<StressParameter> {
protected:
    void TearDown() override {
        if (backend_) {
            try {
                run(backend_->disconnect());
            } catch (...) {
            }
        }
        backend_.reset();
        pool_.join();
        // Work the sessions handed the readers' loops after these shut down holds session objects: it
        // goes while the runtime they use still exists.
        for (auto& loop : readerLoops_) {
            loop->stop();
            loop->discardPending();
        }
    }

    template <typename T>
    T run(asio::awaitable<T> operation) {
        return runOn(pool_, std::move(operation));
    }

    SSHConnectionRequest request() {
        SSHConnectionRequest request;
        request.host.hostname = sshd_.host();
        request.host.port = sshd_.port();
        request.host.username = sshd_.username();
        request.authMethod = SSHAuthMethod::privateKey(sshd_.clientPrivateKeyPath().string());
        request.operationTimeout = 60;
        return request;
    }

    TemporaryDirectory folder_{"disconnect-stress"};
    SSHDPeer sshd_;
    BurstServer bursts_;
    // The readers' loops outlive the sessions and the runtime, as the main thread's context does in the
    // application.
    std::vector<std::unique_ptr<EventLoop>> readerLoops_;
    asio::thread_pool pool_{2};
    NetworkRuntime network_;
    std::shared_ptr<SSHHostKeyStore> store_ = std::make_shared<SSHHostKeyStore>(folder_.path() / "known_hosts.json");
    std::unique_ptr<BackendUnderTest> backend_;
};

// Many connections, each with channel data or shell output in flight when it ends, in every order of
// the disconnect and the end of the reader's loop. Run under the sanitizers this shows races and
// use of what another thread has released.
TEST_P(SSHDisconnectStressTest, DisconnectsWithOutputInFlightInEveryOrder) {
    backend_ = GetParam().factory(store_, network_, pool_.get_executor());
    {
        backend_->setRequest(request());
        try {
            run(backend_->connect());
        } catch (const SSHError&) {
        }
        const auto key = backend_->receivedHostKey();
        ASSERT_TRUE(key.has_value());
        run(backend_->trustHostKey(*key));
    }

    // A session carries one channel at a time on the own stack: the data channel's cycles go through
    // every ending, then shell cycles end with their output flowing.
    constexpr int dataCycles = 18;
    constexpr int shellCycles = 6;
    for (int cycle = 0; cycle < dataCycles + shellCycles; ++cycle) {
        const bool shellCycle = cycle >= dataCycles;
        const auto ending = shellCycle ? Ending::readerRunning : static_cast<Ending>(cycle % 3);
        SCOPED_TRACE("cycle " + std::to_string(cycle) + (shellCycle ? ", shell" : ", data, ending " + std::to_string(cycle % 3)));
        backend_->setRequest(request());
        run(backend_->connect());
        ASSERT_EQ(backend_->currentState().stateCase(), SSHConnectionState::Case::connected);

        if (shellCycle) {
            auto shell = run(backend_->openShell());
            auto shellBytes = std::make_shared<std::atomic<std::size_t>>(0);
            run(shell->setOutputHandler([shellBytes](ByteBuffer bytes) -> asio::awaitable<void> {
                *shellBytes += bytes.size();
                co_return;
            }));
            run(shell->send("yes kestrix-stress-line\n"));
            ASSERT_TRUE(pollUntil([&] { return *shellBytes > 256 * 1024; })) << "shell " << *shellBytes << " bytes";
            run(backend_->disconnect());
            EXPECT_EQ(backend_->currentState().stateCase(), SSHConnectionState::Case::disconnected);
            continue;
        }

        run(backend_->openDirectTCPIP("127.0.0.1", bursts_.port(), "localhost", 50000));
        auto& readers = *readerLoops_.emplace_back(std::make_unique<EventLoop>(1, "stress-readers"));
        auto record = std::make_shared<ReaderRecord>();
        asio::co_spawn(readers.executor(), readUntilTheEnd(backend_.get(), record), asio::detached);
        ASSERT_TRUE(pollUntil([&] { return record->bytes > 256 * 1024; })) << "reader " << record->bytes << " bytes";

        switch (ending) {
        case Ending::readerRunning:
            run(backend_->disconnect());
            EXPECT_TRUE(pollUntil([&] { return record->ended.load(); })) << "the reader did not learn of the disconnect";
            break;
        case Ending::readerShutDownFirst:
            readers.stop();
            readers.discardPending();
            run(backend_->disconnect());
            break;
        case Ending::together: {
            auto disconnect = asio::co_spawn(pool_, backend_->disconnect(), asio::use_future);
            readers.stop();
            readers.discardPending();
            ASSERT_EQ(disconnect.wait_for(120s), std::future_status::ready);
            disconnect.get();
            break;
        }
        }
        EXPECT_EQ(backend_->currentState().stateCase(), SSHConnectionState::Case::disconnected);
    }
    // The connection slots all came back.
    EXPECT_TRUE(pollUntil([&] { return network_.limiter()->activeConnectionCount() == 0; }, 10s));
}

INSTANTIATE_TEST_SUITE_P(Backends, SSHDisconnectStressTest,
                         ::testing::Values(StressParameter{"Library", &HandleBackendAdapter<SSHTransportBackend::library>::make},
                                           StressParameter{"Custom", &HandleBackendAdapter<SSHTransportBackend::custom>::make}),
                         [](const ::testing::TestParamInfo<StressParameter>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrix::test
