#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>
#include <syslog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution.hpp>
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

// Where the copies of a caller's executor that keep its work counted are let go.
struct CallerExecutorWatch {
    std::atomic<int> alive{0};
    std::atomic<int> releasedOnLoops{0};
};

bool onLibraryLoopThread() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string_view(name) == "kestrix-libssh";
}

// A caller's executor: the pool's, with each copy that keeps work counted watched. The runtime's threads
// must never let go of such a copy: once the caller has its result, its pool may be gone.
template <bool Counted>
class WatchedExecutor {
public:
    WatchedExecutor(asio::any_io_executor inner, std::shared_ptr<CallerExecutorWatch> watch) noexcept
        : inner_(std::move(inner)), watch_(std::move(watch)) {
        if (Counted) ++watch_->alive;
    }
    WatchedExecutor(const WatchedExecutor& other) noexcept : WatchedExecutor(other.inner_, other.watch_) {}
    WatchedExecutor(WatchedExecutor&& other) noexcept : inner_(std::move(other.inner_)), watch_(std::move(other.watch_)) {}
    WatchedExecutor& operator=(WatchedExecutor other) noexcept {
        release();
        inner_ = std::move(other.inner_);
        watch_ = std::move(other.watch_);
        return *this;
    }
    ~WatchedExecutor() { release(); }

    asio::execution_context& query(asio::execution::context_t) const noexcept { return asio::query(inner_, asio::execution::context); }
    static constexpr asio::execution::outstanding_work_t query(asio::execution::outstanding_work_t) noexcept {
        return Counted ? asio::execution::outstanding_work_t(asio::execution::outstanding_work.tracked)
                       : asio::execution::outstanding_work_t(asio::execution::outstanding_work.untracked);
    }
    WatchedExecutor<true> require(asio::execution::outstanding_work_t::tracked_t) const noexcept { return {inner_, watch_}; }
    WatchedExecutor<false> require(asio::execution::outstanding_work_t::untracked_t) const noexcept { return {inner_, watch_}; }
    WatchedExecutor require(asio::execution::blocking_t::never_t) const noexcept {
        return {asio::require(inner_, asio::execution::blocking.never), watch_};
    }
    template <typename Function>
    void execute(Function&& function) const {
        inner_.execute(std::forward<Function>(function));
    }
    friend bool operator==(const WatchedExecutor& a, const WatchedExecutor& b) noexcept {
        return a.inner_ == b.inner_ && a.watch_ == b.watch_;
    }
    friend bool operator!=(const WatchedExecutor& a, const WatchedExecutor& b) noexcept { return !(a == b); }

private:
    void release() noexcept {
        if (!Counted || !watch_) return;
        --watch_->alive;
        if (onLibraryLoopThread()) ++watch_->releasedOnLoops;
    }

    asio::any_io_executor inner_;
    std::shared_ptr<CallerExecutorWatch> watch_;
};

// The callers' results come back through the loops without the loops keeping the callers' executor: a
// coroutine left on a loop with such a copy lets go of it after its caller has resumed, when the caller
// may have freed its executor already (which ended a suite run with a use after free).
TEST_F(LibrarySSHConnectionStressTest, ResultsReachTheCallerWithoutTheLoopsKeepingItsExecutor) {
    ASSERT_NO_FATAL_FAILURE(trustServer());
    auto watch = std::make_shared<CallerExecutorWatch>();
    const asio::any_io_executor caller = WatchedExecutor<false>(pool_.get_executor(), watch);
    constexpr int hosts = 4;
    constexpr int turns = 2;
    auto failures = std::make_shared<Failures>();
    std::vector<std::shared_ptr<LibrarySSHSession>> sessions;
    std::vector<std::future<void>> running;
    for (int host = 0; host < hosts; ++host) {
        auto session = std::make_shared<LibrarySSHSession>(store_, runtime_, limiter_);
        session->setRequest(keyRequest());
        sessions.push_back(session);
        running.push_back(asio::co_spawn(caller, hostTurns(session, source_.port(), turns, failures), asio::use_future));
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (auto& turn : running) {
        ASSERT_EQ(turn.wait_until(deadline), std::future_status::ready) << "a host's turns did not end";
        turn.get();
    }
    sessions.clear();
    // Every thread that may still hold a copy ends here: the callers' pool once it has nothing left to
    // run, and the loops.
    pool_.join();
    runtime_.stop();
    std::lock_guard lock(failures->mutex);
    for (const auto& text : failures->texts) ADD_FAILURE() << text;
    EXPECT_EQ(watch->releasedOnLoops.load(), 0) << "a loop let go of the caller's executor";
    EXPECT_EQ(watch->alive.load(), 0) << "a loop still holds the caller's executor";
}

// A pool whose queued work can be dropped, as the application's main-thread context drops its own at the
// end of the program.
class CallerPool : public asio::thread_pool {
public:
    using thread_pool::thread_pool;
    void shutDown() {
        stop();
        join();
        shutdown();
    }
};

// Tears down a runtime and the pool its callers run on, many times, with connections at work: in both
// orders a program may end in. Run under the sanitizers this shows a thread of one that still reaches
// into the other after it is gone.
TEST_F(LibrarySSHConnectionStressTest, TeardownWithConnectionsAtWorkManyTimes) {
    ASSERT_NO_FATAL_FAILURE(trustServer());
    enum class Ending {
        // The callers' pool goes first, as soon as every caller has its result; the runtime after it.
        callersFirstOnceDone,
        // The application's order: the callers' queue is dropped with operations still in flight, then
        // the runtime ends, then the callers' pool is freed.
        runtimeFirstMidway,
    };
    struct Case {
        const char* name;
        Ending ending;
    };
    const std::vector<Case> cases = {
        {"callers' pool first, once every result is in", Ending::callersFirstOnceDone},
        {"runtime first, with operations in flight", Ending::runtimeFirstMidway},
    };
    constexpr int rounds = 6;
    constexpr int hosts = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            auto failures = std::make_shared<Failures>();
            std::vector<std::future<void>> running;
            std::optional<CallerPool> callers;
            std::optional<LibrarySSHRuntime> runtime;
            if (c.ending == Ending::callersFirstOnceDone) {
                runtime.emplace(2);
                callers.emplace(2);
            } else {
                callers.emplace(2);
                runtime.emplace(2);
            }
            {
                std::vector<std::shared_ptr<LibrarySSHSession>> sessions;
                for (int host = 0; host < hosts; ++host) {
                    auto session = std::make_shared<LibrarySSHSession>(store_, *runtime, limiter_);
                    session->setRequest(keyRequest());
                    sessions.push_back(session);
                    running.push_back(asio::co_spawn(*callers, hostTurns(session, source_.port(), 2, failures), asio::use_future));
                }
                if (c.ending == Ending::runtimeFirstMidway) {
                    // Midway: the first host is through its first turn's command and at its stream.
                    const auto deadline = std::chrono::steady_clock::now() + 60s;
                    while (limiter_->activeConnectionCount() < hosts / 2 && std::chrono::steady_clock::now() < deadline) {
                        std::this_thread::yield();
                    }
                }
            }
            if (c.ending == Ending::callersFirstOnceDone) {
                const auto deadline = std::chrono::steady_clock::now() + 60s;
                for (auto& turn : running) {
                    ASSERT_EQ(turn.wait_until(deadline), std::future_status::ready) << "a host's turns did not end";
                    turn.get();
                }
                std::lock_guard lock(failures->mutex);
                for (const auto& text : failures->texts) ADD_FAILURE() << text;
                callers.reset();
                runtime.reset();
            } else {
                callers->shutDown();
                runtime.reset();
                callers.reset();
            }
        }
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
