/*
 * Runs port forwards end to end against a real sshd and a small web server, once per SSH
 * transport. The fixture starts both peers, builds configurations whose handlers feed a Reports
 * object, and stops the runtimes it made at the end. Cases drive the runtime through coroutines on
 * a thread pool, talk to the forwarded port with blocking sockets, and wait on Reports for
 * snapshots and log entries because these arrive from other threads. GatedResolver holds a request
 * back so that a stop or a listener failure can be placed exactly inside a start or a new
 * connection.
 */
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "forwarding/LocalPortForwardRuntime.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {
namespace {

// The shared pointer is a parameter by value, so the coroutine's own frame keeps the answer alive
// even if the resolver that made it is gone by the time it runs.
boost::asio::awaitable<SSHConnectionRequest> answerNow(std::shared_ptr<std::function<SSHConnectionRequest()>> answer) {
    co_return (*answer)();
}

// A resolver whose answer is there at once; what the answer keeps between calls stays with it.
LocalPortForwardRuntime::RequestResolver answeredBy(std::function<SSHConnectionRequest()> answer) {
    // Copying a std::function copies the state inside it. Holding it by shared pointer makes all
    // copies of the resolver use one answer, so a counter or a changed request inside a mutable
    // lambda carries over from call to call.
    auto held = std::make_shared<std::function<SSHConnectionRequest()>>(std::move(answer));
    return [held] { return answerNow(held); };
}

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::tcp;
using namespace std::chrono_literals;

// An upper limit for a wait that would otherwise hang the run; each wait ends as soon as its
// condition holds.
constexpr auto patience = 120s;

// What the runtime reported, with waits for what a test expects next.
class Reports {
public:
    void snapshot(const PortForwardRuntimeSnapshot& snapshot) {
        std::lock_guard lock(mutex_);
        snapshots_.push_back(snapshot);
        changed_.notify_all();
    }
    void log(const AppLogEvent& event) {
        std::lock_guard lock(mutex_);
        logs_.push_back(event);
        changed_.notify_all();
    }
    // Looks at the whole history, so something reported before the wait began counts too. The
    // condition runs with `mutex_` held: it has to use the two lists it is given, since calling
    // snapshots() or logs() from inside would lock the same mutex again. False means that
    // `patience` ran out.
    bool waitFor(const std::function<bool(const std::vector<PortForwardRuntimeSnapshot>&, const std::vector<AppLogEvent>&)>& condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return condition(snapshots_, logs_); });
    }
    // `count` is the total since the fixture was built. To wait for a second start, pass 2;
    // passing 1 would return at once on the first.
    bool waitForLog(const std::string& message, std::size_t count = 1) {
        return waitFor([&](const auto&, const auto& logs) {
            return static_cast<std::size_t>(std::count_if(logs.begin(), logs.end(), [&](const auto& e) { return e.message == message; })) >=
                   count;
        });
    }
    bool waitForSnapshot(const std::function<bool(const PortForwardRuntimeSnapshot&)>& matches) {
        // Tests the latest snapshot alone. A state that is replaced before the waiting thread
        // wakes can be missed, so this suits states that last until the test acts again; passing
        // states are looked up in the history afterwards.
        return waitFor([&](const auto& snapshots, const auto&) { return !snapshots.empty() && matches(snapshots.back()); });
    }
    std::vector<PortForwardRuntimeSnapshot> snapshots() {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller can go through it without the lock while the runtime keeps
        // reporting.
        return snapshots_;
    }
    std::vector<AppLogEvent> logs() {
        std::lock_guard lock(mutex_);
        return logs_;
    }
    std::vector<std::string> messages() {
        std::vector<std::string> messages;
        // Takes the lock through logs() and must not hold it here already, because the mutex is
        // not recursive.
        for (const auto& event : logs()) messages.push_back(event.message);
        return messages;
    }
    std::vector<PortForwardStatus> statuses() {
        std::vector<PortForwardStatus> statuses;
        for (const auto& snapshot : snapshots()) statuses.push_back(snapshot.status);
        return statuses;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PortForwardRuntimeSnapshot> snapshots_;
    std::vector<AppLogEvent> logs_;
};

// Hands out the request; from call `blockFrom` on it holds the caller until released.
class GatedResolver {
public:
    explicit GatedResolver(SSHConnectionRequest request) : request_(std::move(request)) {}
    // Blocks the calling thread itself and not just the coroutine. The cases that hold a call
    // therefore resolve on a thread pool of their own, which leaves the fixture's pool free to run
    // the stop.
    SSHConnectionRequest operator()() {
        std::unique_lock lock(mutex_);
        // Counted and announced before the wait, so waitForCalls returns while the caller is still
        // held. That is the moment a test wants to act in.
        ++calls_;
        changed_.notify_all();
        // With blockFrom(2) the first call passes and the second waits. The wait gives up the
        // mutex, so blockFrom, waitForCalls and release can get in meanwhile.
        if (calls_ >= blockFrom_) changed_.wait(lock, [&] { return released_; });
        return request_;
    }
    void blockFrom(int call) {
        std::lock_guard lock(mutex_);
        blockFrom_ = call;
    }
    bool waitForCalls(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return calls_ >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        // The gate stays open from here on: later calls pass whatever `blockFrom_` says.
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    SSHConnectionRequest request_;
    int calls_ = 0;
    // A number of calls no test reaches, so without blockFrom the resolver lets everything
    // through.
    int blockFrom_ = 1 << 30;
    bool released_ = false;
};

std::vector<std::uint8_t> sha256OfFile(const fs::path& path) {
    // Read in blocks: a byte-at-a-time stream iterator, unoptimised and sanitized, costs seconds a file of
    // a few megabytes.
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    std::vector<char> block(1 << 16);
    // The last, shorter block makes `read` fail although it delivered bytes, hence the second
    // condition. A file of 100,000 bytes gives one full block of 65,536, then a failed read with
    // 34,464 bytes, then one with 0 that ends the loop.
    while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0) {
        bytes.insert(bytes.end(), block.begin(), block.begin() + file.gcount());
    }
    return sha256Digest(bytes);
}

// The sshd started by this test process.
pid_t sshdMaster() {
    // Searches the direct children of this process, which also include the web server, and tells
    // them apart by the name the kernel gives in `comm`.
    for (const auto pid : childProcesses(::getpid())) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        comm >> name;
        if (name == "sshd") return pid;
    }
    // No sshd among the children; the caller asserts a positive pid before using the result.
    return -1;
}

// Makes this process's listening socket on `port` fail under its owner, as a dying interface would.
bool breakListener(std::uint16_t port) {
    // Looks through this process's own descriptors, since the runtime under test lives in the same
    // process and keeps its socket to itself.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // Files, pipes and the directory handle of this very loop fail getsockname and are passed
        // over, as are sockets that are not IPv4.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.ss_family != AF_INET) continue;
        // Connections accepted by the listener have the same local port as the listener, so the
        // port alone does not identify it; SO_ACCEPTCONN is set on the listening one.
        int listening = 0;
        socklen_t size = sizeof listening;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
        if (ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port) != port) continue;
        // Shutting down makes the owner's accept fail while the descriptor stays open. Closing it
        // here would free its number for another file while the runtime still believes it owns it.
        return ::shutdown(fd, SHUT_RDWR) == 0;
    }
    return false;
}

bool refusesConnections(std::uint16_t port) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, error);
    // Only a refusal proves that nothing listens. A connection that succeeds gives false, and so
    // does any other error.
    return error == asio::error::connection_refused;
}

std::string readAll(tcp::socket& socket) {
    std::string text;
    boost::system::error_code error;
    // Blocks until the other side ends the connection. A reset ends the reading as well as a clean
    // end, and the error is dropped, so callers judge by the text or by the mere fact that this
    // returned.
    asio::read(socket, asio::dynamic_buffer(text), error);
    return text;
}

// One request over the connection, ending the sending side as a one-shot client does, and the whole reply.
std::string fetchIndex(tcp::socket& socket) {
    // An HTTP/1.0 request lets the server close after its reply, which is what ends readAll.
    asio::write(socket, asio::buffer(std::string("GET /index.txt HTTP/1.0\r\n\r\n")));
    // Nothing more can be sent on this socket afterwards, so a connection serves one fetch and a
    // test that wants another opens a new client.
    socket.shutdown(tcp::socket::shutdown_send);
    return readAll(socket);
}

// The parameter is the transport preference that request() puts into each SSH request. Every case
// gets its own sshd, web server, ports and key store.
class LocalPortForwardRuntimeTest : public ::testing::TestWithParam<SSHTransportPreference> {
protected:
    void SetUp() override {
        // The public key file holds the key type, then the key in base64; whatever follows on the
        // line is ignored.
        std::istringstream line(readFileText(sshd_->hostPublicKeyPath("ed25519")));
        std::string type, base64;
        line >> type >> base64;
        const auto blob = decodeBase64(base64);
        ASSERT_TRUE(blob.has_value());
        // The key is trusted before any connection is made, so the host key check passes. The
        // fingerprint is taken over the decoded bytes, not over the base64 text.
        store_->trust(request().host, SSHHostKey{type, sha256Fingerprint(*blob)});

        fs::create_directories(webRoot_.path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the web server starts.
        std::ofstream(webRoot_.path() / "index.txt") << "forwarded hello\n";
        webPort_ = freeLocalPort();
        web_ = std::make_unique<PeerProcess>("/usr/bin/python3",
                                             std::vector<std::string>{"-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                                                      webRoot_.path().string(), std::to_string(webPort_)},
                                             folder_.path() / "web.log");
        // Starting the process does not mean that it listens yet; without this wait the first
        // forwarded connection could be refused.
        ASSERT_TRUE(waitForLocalPort(webPort_));
    }

    void TearDown() override {
        // Covers runtimes that a test has already stopped as well, so stopping twice has to be
        // harmless.
        for (auto& runtime : runtimes_) run(runtime->stop(false));
        runtimes_.clear();
        // Waits for work left on the pool. The handlers refer to `reports_` and `sleeps_`, so they
        // must be done before the members are destroyed.
        pool_.join();
    }

    SSHConnectionRequest request() const {
        SSHConnectionRequest request;
        request.host.hostname = "127.0.0.1";
        request.host.port = sshd_->port();
        request.host.username = sshd_->username();
        request.authMethod = SSHAuthMethod::privateKey(sshd_->clientPrivateKeyPath().string());
        request.transportPreference = GetParam();
        request.operationTimeout = 30;
        return request;
    }

    // Reads `localPort_` at the time of the call and makes a new id each time. A test that wants
    // another local port has to set the member first.
    PortForwardRule rule() {
        PortForwardRule rule;
        rule.id = UUID::random();
        rule.localAddress = "127.0.0.1";
        rule.localPort = localPort_;
        rule.remoteAddress = "127.0.0.1";
        rule.remotePort = webPort_;
        return rule;
    }

    LocalPortForwardRuntime::Configuration configuration(PortForwardRule forwardRule) {
        LocalPortForwardRuntime::Configuration configuration;
        configuration.rule = std::move(forwardRule);
        configuration.hostID = hostID_;
        configuration.hostName = "peer";
        configuration.request = request();
        configuration.hostKeyStore = store_;
        // The handlers hold a bare pointer to the fixture, which is why the runtimes must be
        // stopped before it goes away.
        configuration.snapshotHandler = [this](const PortForwardRuntimeSnapshot& snapshot) { reports_.snapshot(snapshot); };
        configuration.logHandler = [this](const AppLogEvent& event) { reports_.log(event); };
        // The request is built once, here, and each call returns a copy of it.
        configuration.requestResolver = answeredBy([request = request()] { return request; });
        // Notes the delay and finishes at once, so a restart takes no real waiting time and the
        // tests can still check which delay was asked for. The coroutine does not suspend while it
        // holds the lock.
        configuration.sleeper = [this](std::chrono::nanoseconds delay) -> asio::awaitable<void> {
            std::lock_guard lock(sleepsMutex_);
            sleeps_.push_back(delay);
            co_return;
        };
        return configuration;
    }

    // The plain rule's configuration whose requests come through `gate`, resolved on `mainThread`.
    LocalPortForwardRuntime::Configuration gatedConfiguration(const std::shared_ptr<GatedResolver>& gate,
                                                              asio::thread_pool& mainThread) {
        auto setup = configuration(rule());
        // Replaces the resolver set by configuration(), and the executor below names the thread on
        // which a closed gate may block.
        setup.requestResolver = answeredBy([gate] { return (*gate)(); });
        setup.mainExecutor = mainThread.get_executor();
        return setup;
    }

    std::shared_ptr<LocalPortForwardRuntime> make(LocalPortForwardRuntime::Configuration configuration) {
        // Kept in the fixture so that TearDown stops the runtime even when a failed assertion ends
        // the test early.
        runtimes_.push_back(LocalPortForwardRuntime::make(network_, std::move(configuration)));
        return runtimes_.back();
    }

    // A started forward of the plain rule to the port `target` listens on; stopped with the fixture.
    std::shared_ptr<LocalPortForwardRuntime> startForwardTo(const tcp::acceptor& target) {
        auto forwardRule = rule();
        // The acceptor was bound to port 0, so the real port has to be read back from it.
        forwardRule.remotePort = target.local_endpoint().port();
        auto runtime = make(configuration(forwardRule));
        run(runtime->start());
        return runtime;
    }

    template <typename T>
    T run(asio::awaitable<T> operation) {
        // Runs the operation on the pool while the test thread waits. `get` returns its value or
        // rethrows its exception, which is what the checks for a failed start rely on. A timeout
        // throws too, so a hang shows as a failure, though the operation itself is not cancelled.
        auto future = asio::co_spawn(pool_, std::move(operation), asio::use_future);
        if (future.wait_for(patience) != std::future_status::ready) throw std::runtime_error("operation did not finish in time");
        return future.get();
    }

    // A client of the forward whose bridge has opened its channel.
    std::unique_ptr<tcp::socket> connectedClient(std::int64_t expectedConnections) {
        // `clientIO_` is never run: the clients in these tests use blocking calls alone.
        auto socket = std::make_unique<tcp::socket>(clientIO_);
        socket->connect({asio::ip::make_address("127.0.0.1"), localPort_});
        // The number is the total of open bridges, this client's included, so a second client
        // passes 2. A connect succeeds as soon as the listener's queue takes it, which is why the
        // open channel has to be awaited separately.
        EXPECT_TRUE(reports_.waitForSnapshot([&](const auto& s) { return s.activeConnections == expectedConnections; }));
        return socket;
    }

    std::vector<std::chrono::nanoseconds> sleeps() {
        std::lock_guard lock(sleepsMutex_);
        return sleeps_;
    }

    static SSHDPeer::Options peerOptions() {
        SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        options.passwordAuthentication = true;
        return options;
    }

    // Member order matters: the key store further down builds its path from this folder, and
    // destruction runs in reverse, so the folder outlasts the runtimes, the network and the peers.
    TemporaryDirectory folder_{"forwarding"};
    TemporaryDirectory webRoot_{"web"};
    std::unique_ptr<SSHDPeer> sshd_ = std::make_unique<SSHDPeer>(peerOptions());
    std::unique_ptr<PeerProcess> web_;
    std::uint16_t webPort_ = 0;
    // Picked while the port is free and bound later by the runtime; the cases run their restarts
    // and repeated starts on this same port.
    std::uint16_t localPort_ = freeLocalPort();
    UUID hostID_ = UUID::random();
    // Declared first, gone last: the network runtime's loops hold work of the sessions' pool until they stop.
    asio::thread_pool pool_{2};
    NetworkRuntime network_;
    asio::io_context clientIO_;
    std::shared_ptr<SSHHostKeyStore> store_ = std::make_shared<SSHHostKeyStore>(folder_.path() / "known_hosts.json");
    Reports reports_;
    std::mutex sleepsMutex_;
    std::vector<std::chrono::nanoseconds> sleeps_;
    std::vector<std::shared_ptr<LocalPortForwardRuntime>> runtimes_;
};

TEST_P(LocalPortForwardRuntimeTest, CarriesWholeTransfersEvenAfterTheClientHalfCloses) {
    {
        // The stream lives in this inner block so that it is flushed and closed before the file is
        // hashed and served.
        std::ofstream file(webRoot_.path() / "big.bin", std::ios::binary);
        std::vector<char> block(1 << 20);
        // A fixed start value gives the same 50 MiB on every run. The bytes vary along the file,
        // so lost, doubled or swapped pieces change the hash.
        std::uint32_t state = 12345;
        for (int megabyte = 0; megabyte < 50; ++megabyte) {
            for (auto& byte : block) {
                state = state * 1664525u + 1013904223u;
                byte = static_cast<char>(state >> 24);
            }
            file.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const auto expected = sha256OfFile(webRoot_.path() / "big.bin");
    auto runtime = make(configuration(rule()));
    run(runtime->start());
    // Safe to read without a wait: the active snapshot is reported by the time the start has
    // finished.
    const auto started = reports_.snapshots().back();
    EXPECT_EQ(started.status, PortForwardStatus::active);
    EXPECT_TRUE(started.startedAt.has_value());
    ASSERT_EQ(reports_.messages(), std::vector<std::string>{"Port forward started"});
    const auto event = reports_.logs().front();
    EXPECT_EQ(event.details, "127.0.0.1:" + std::to_string(localPort_) + " -> 127.0.0.1:" + std::to_string(webPort_));
    EXPECT_EQ(event.level, LogRow::Level::ok);
    EXPECT_EQ(event.source, "Port Forward");
    EXPECT_EQ(event.category, LogRow::Category::ssh);
    EXPECT_EQ(event.hostID, hostID_);

    const auto downloaded = folder_.path() / "download.bin";
    // First an ordinary client, which keeps its sending side open until it has the whole reply.
    runTool("/usr/bin/curl", {"-sS", "--fail", "-o", downloaded.string(), "http://127.0.0.1:" + std::to_string(localPort_) + "/big.bin"});
    EXPECT_EQ(sha256OfFile(downloaded), expected);

    tcp::socket client(clientIO_);
    client.connect({asio::ip::make_address("127.0.0.1"), localPort_});
    asio::write(client, asio::buffer(std::string("GET /big.bin HTTP/1.0\r\n\r\n")));
    // Now the client ends its sending side before the reply has arrived. The bridge must pass that
    // end on and still carry all 50 MiB back.
    client.shutdown(tcp::socket::shutdown_send);
    const auto reply = readAll(client);
    const auto body = reply.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    // The body starts 4 bytes after the found position, behind the empty line's own `\r\n\r\n`.
    EXPECT_EQ(sha256Digest(std::vector<std::uint8_t>(reply.begin() + static_cast<std::ptrdiff_t>(body) + 4, reply.end())), expected);
    EXPECT_TRUE(reports_.waitForSnapshot([](const auto& s) { return s.activeConnections == 0; }));
    // The last bridge closing brings the count to 0 but leaves the forward itself active.
    EXPECT_EQ(reports_.snapshots().back().status, PortForwardStatus::active);
}

// A remote service that answers first, ends its sending side and then still reads what the client sends.
TEST_P(LocalPortForwardRuntimeTest, KeepsCarryingTheClientAfterTheRemoteEnds) {
    // Not run either: it just serves the blocking sockets of the remote service below.
    asio::io_context serverIO;
    tcp::acceptor acceptor(serverIO, {asio::ip::make_address("127.0.0.1"), 0});
    // The service needs a thread of its own, since accept and read block while the test thread
    // plays the client.
    auto received = std::async(std::launch::async, [&] {
        tcp::socket peer(serverIO);
        acceptor.accept(peer);
        asio::write(peer, asio::buffer(std::string("ready")));
        // Ends one direction. The read that follows returns once the client's end has come through
        // the forward.
        peer.shutdown(tcp::socket::shutdown_send);
        return readAll(peer);
    });
    startForwardTo(acceptor);

    tcp::socket client(clientIO_);
    client.connect({asio::ip::make_address("127.0.0.1"), localPort_});
    std::string greeting;
    boost::system::error_code error;
    asio::read(client, asio::dynamic_buffer(greeting), error);
    EXPECT_EQ(greeting, "ready");
    // A clean end of the remote's direction, seen while the client can still send; the upload
    // below goes out after it.
    EXPECT_EQ(error, asio::error::eof);
    // Several of the server's channel windows: all of it arrives only if the bridge waits for the server to
    // pass it on before it ends the connection.
    const std::string upload(8 << 20, 'u');
    asio::write(client, asio::buffer(upload));
    client.shutdown(tcp::socket::shutdown_send);
    ASSERT_EQ(received.wait_for(patience), std::future_status::ready);
    const auto arrived = received.get();
    // The size goes first because it says how much is missing. The contents are compared inside
    // EXPECT_TRUE, since EXPECT_EQ would print both strings of 8 MiB on a mismatch.
    EXPECT_EQ(arrived.size(), upload.size());
    EXPECT_TRUE(arrived == upload);
}

// A client that takes the bytes in small pieces holds up the bridge's local writes, so what the channel reads
// ahead piles up and the reading pauses and resumes many times; every byte still arrives, in order.
TEST_P(LocalPortForwardRuntimeTest, SlowClientGetsEveryByteInOrder) {
    // 24 MiB, far more than the client's small receive buffer and the 1 KiB pieces can take in at
    // once, so the sender has to be held back again and again.
    std::string sent(24 << 20, '\0');
    std::uint32_t state = 2024;
    for (auto& byte : sent) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    asio::io_context serverIO;
    tcp::acceptor acceptor(serverIO, {asio::ip::make_address("127.0.0.1"), 0});
    auto served = std::async(std::launch::async, [&] {
        tcp::socket peer(serverIO);
        acceptor.accept(peer);
        asio::write(peer, asio::buffer(sent));
        peer.shutdown(tcp::socket::shutdown_send);
        return readAll(peer);
    });
    startForwardTo(acceptor);

    tcp::socket client(clientIO_);
    // Opened by hand so that the buffer size can be set before connecting; the receive window is
    // negotiated from it when the connection is made.
    client.open(tcp::v4());
    client.set_option(asio::socket_base::receive_buffer_size(4096));
    client.connect({asio::ip::make_address("127.0.0.1"), localPort_});
    std::string received;
    std::array<char, 1024> piece{};
    // The loop stops on the error of the last read. That read reports 0 bytes, so its append adds
    // nothing.
    boost::system::error_code error;
    while (!error) received.append(piece.data(), client.read_some(asio::buffer(piece), error));
    EXPECT_EQ(error, asio::error::eof);
    client.shutdown(tcp::socket::shutdown_send);
    ASSERT_EQ(served.wait_for(patience), std::future_status::ready);
    // The client sent nothing, so the service must see a plain end and no stray bytes.
    EXPECT_EQ(served.get(), "");
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

TEST_P(LocalPortForwardRuntimeTest, CountsConnectionsWhoseChannelIsOpen) {
    auto runtime = make(configuration(rule()));
    run(runtime->start());
    // The second client is opened after the first is counted, and each close is awaited before the
    // next step. That fixes the order in which the counts can appear.
    auto first = connectedClient(1);
    auto second = connectedClient(2);
    first->close();
    ASSERT_TRUE(reports_.waitForSnapshot([](const auto& s) { return s.activeConnections == 1; }));
    second->close();
    ASSERT_TRUE(reports_.waitForSnapshot([](const auto& s) { return s.activeConnections == 0; }));
    std::vector<std::int64_t> counts;
    for (const auto& snapshot : reports_.snapshots()) {
        if (snapshot.status == PortForwardStatus::active) counts.push_back(snapshot.activeConnections);
    }
    // The exact list shows that each change is published once: no repeated number, no skipped
    // step. Snapshots with another status, such as `starting`, are filtered out above.
    EXPECT_EQ(counts, (std::vector<std::int64_t>{0, 1, 2, 1, 0}));
    EXPECT_EQ(reports_.messages(), std::vector<std::string>{"Port forward started"});
}

TEST_P(LocalPortForwardRuntimeTest, WrongPasswordFailsWithTheLoginError) {
    const std::string password = "Wrong-Pass-4471";
    auto wrong = configuration(rule());
    // The lambda is mutable because it swaps the login method in its own copy of the request; the
    // request in the configuration keeps its key.
    wrong.requestResolver = answeredBy([request = request(), password]() mutable {
        request.authMethod = SSHAuthMethod::password(password);
        return request;
    });
    auto runtime = make(std::move(wrong));
    try {
        run(runtime->start());
        FAIL() << "the start succeeded";
    } catch (const SSHError& error) {
        EXPECT_EQ(error.errorCase(), SSHError::Case::authenticationFailed) << error.description();
        const auto snapshots = reports_.snapshots();
        // The failed start is torn down first, which reports `inactive`, and the failure comes
        // last, so the reason is what remains visible.
        EXPECT_EQ(reports_.statuses(),
                  (std::vector<PortForwardStatus>{PortForwardStatus::starting, PortForwardStatus::inactive, PortForwardStatus::failed}));
        EXPECT_EQ(snapshots.back().lastErrorMessage, error.description());
        const auto logs = reports_.logs();
        ASSERT_EQ(reports_.messages(), std::vector<std::string>{"Port forward failed"});
        EXPECT_EQ(logs.back().details, error.description());
        EXPECT_EQ(logs.back().level, LogRow::Level::err);
        // The description also goes into the snapshot and the log, so a password in it would show
        // up in both.
        EXPECT_EQ(error.description().find(password), std::string::npos);
    }
    // The local port was opened for the start and must be closed again when the login fails.
    EXPECT_TRUE(refusesConnections(localPort_));
}

TEST_P(LocalPortForwardRuntimeTest, StopEndsEveryBridgeAndReportsOnce) {
    auto runtime = make(configuration(rule()));
    run(runtime->start());
    auto client = connectedClient(1);
    // Stopped with a client still connected. The last snapshot must equal the inactive default as
    // a whole, so the connection count is back at 0 too.
    run(runtime->stop(true));
    EXPECT_EQ(reports_.snapshots().back(), PortForwardRuntimeSnapshot::inactiveDefault());
    EXPECT_EQ(reports_.messages(), (std::vector<std::string>{"Port forward started", "Port forward stopped"}));
    EXPECT_EQ(reports_.logs().back().level, LogRow::Level::warn);
    EXPECT_EQ(reports_.logs().back().details, LocalPortForwardRuntime::endpointText(rule()));
    // Returns when the runtime has ended the client's connection; a bridge left open would hold
    // the test here.
    readAll(*client);
    EXPECT_TRUE(refusesConnections(localPort_));
    // A second stop finds nothing to stop and must not add another entry.
    run(runtime->stop(true));
    EXPECT_EQ(reports_.messages().size(), 2u);
    EXPECT_EQ(run(runtime->snapshot()), PortForwardRuntimeSnapshot::inactiveDefault());
}

TEST_P(LocalPortForwardRuntimeTest, PortInUseFailsTheListener) {
    asio::io_context io;
    // The occupant takes a port the kernel picks, so no other test can take it first.
    tcp::acceptor occupant(io, {asio::ip::make_address("127.0.0.1"), 0});
    // Set before rule() is called below, because the rule copies the port.
    localPort_ = occupant.local_endpoint().port();
    auto runtime = make(configuration(rule()));
    EXPECT_THROW(run(runtime->start()), SSHError);
    // Built from the standard message of the same error code, so the expectation follows the
    // system's wording instead of repeating it.
    const auto text = SSHError::socketOpenFailed(std::make_error_code(std::errc::address_in_use).message()).description();
    // `failed` appears twice: once from the listener and, after the teardown's `inactive`, once
    // from the start as a whole. The two log entries follow the same pair.
    EXPECT_EQ(reports_.statuses(), (std::vector<PortForwardStatus>{PortForwardStatus::starting, PortForwardStatus::failed,
                                                                   PortForwardStatus::inactive, PortForwardStatus::failed}));
    EXPECT_EQ(reports_.snapshots().back().lastErrorMessage, text);
    EXPECT_EQ(reports_.messages(), (std::vector<std::string>{"Port forward listener failed", "Port forward failed"}));
    for (const auto& event : reports_.logs()) EXPECT_EQ(event.details, text);
    // No delay was asked for, so a listener that fails during the start is not tried again.
    EXPECT_TRUE(sleeps().empty());
}

TEST_P(LocalPortForwardRuntimeTest, ListenerFailureWhileServingRestartsOrStopsAtTheLimit) {
    struct Case {
        std::string name;
        int maximumRestartAttempts;
        std::vector<std::string> messages;
    };
    // The order of the cases matters, since the reports pile up over both. The restart case waits
    // for the second "Port forward started" in total; run after the other case, its own first
    // start would already be the second and the wait would end too soon.
    const std::vector<Case> cases{
        {"restart within the budget", 3,
         {"Port forward started", "Port forward listener failed", "Port forward restart scheduled", "Port forward started"}},
        {"no budget", 0, {"Port forward started", "Port forward listener failed", "Port forward restart limit reached"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto setup = configuration(rule());
        setup.recoveryPolicy.maximumRestartAttempts = c.maximumRestartAttempts;
        auto runtime = make(std::move(setup));
        run(runtime->start());
        ASSERT_TRUE(breakListener(localPort_));
        ASSERT_TRUE(reports_.waitForLog(c.messages.back(), c.messages.back() == "Port forward started" ? 2 : 1));
        auto messages = reports_.messages();
        // Compares the tail of the history, which leaves out the entries of the case before.
        EXPECT_EQ(std::vector<std::string>(messages.end() - static_cast<std::ptrdiff_t>(c.messages.size()), messages.end()), c.messages);
        // Both cases use the same local port, so the first runtime has to let go of it before the
        // next one starts.
        run(runtime->stop(false));
    }
    const auto logs = reports_.logs();
    // The first hit belongs to the first case, the one that restarted, so the scheduled entry
    // below is compared with its own failure.
    const auto failure = std::find_if(logs.begin(), logs.end(), [](const auto& e) { return e.message == "Port forward listener failed"; });
    const auto scheduled = std::find_if(logs.begin(), logs.end(), [](const auto& e) { return e.message == "Port forward restart scheduled"; });
    ASSERT_NE(failure, logs.end());
    ASSERT_NE(scheduled, logs.end());
    EXPECT_EQ(scheduled->details, "Attempt 1/3 after 1.0s\n" + *failure->details);
    // One delay over both cases: the case without a budget gives up without asking for one.
    EXPECT_EQ(sleeps(), std::vector<std::chrono::nanoseconds>{1s});
}

TEST_P(LocalPortForwardRuntimeTest, ListenerFailureWaitsForOpenConnectionsBeforeRestarting) {
    auto runtime = make(configuration(rule()));
    run(runtime->start());
    auto client = connectedClient(1);
    // Breaks the listening socket alone; the client's connection has its own descriptor and stays
    // up.
    ASSERT_TRUE(breakListener(localPort_));
    ASSERT_TRUE(reports_.waitForLog("Port forward listener failed"));
    const auto failed = reports_.snapshots().back();
    EXPECT_EQ(failed.status, PortForwardStatus::failed);
    EXPECT_EQ(failed.activeConnections, 1);
    // No restart may be scheduled yet, because a connection is still open.
    EXPECT_EQ(reports_.messages(), (std::vector<std::string>{"Port forward started", "Port forward listener failed"}));

    // The open connection still works.
    EXPECT_NE(fetchIndex(*client).find("forwarded hello"), std::string::npos);
    // The last bridge ends here, and with it the reason to hold back the restart.
    client->close();
    ASSERT_TRUE(reports_.waitForLog("Port forward started", 2));
    EXPECT_EQ(reports_.messages(), (std::vector<std::string>{"Port forward started", "Port forward listener failed",
                                                             "Port forward restart scheduled", "Port forward started"}));
    // This state is passed through quickly, between the last close and the restart, so it is
    // looked for in the history instead of being waited for. It must still carry the listener's
    // error.
    bool sawFailedWithoutConnections = false;
    for (const auto& snapshot : reports_.snapshots()) {
        if (snapshot.status == PortForwardStatus::failed && snapshot.activeConnections == 0) {
            sawFailedWithoutConnections = true;
            EXPECT_EQ(snapshot.lastErrorMessage, failed.lastErrorMessage);
        }
    }
    EXPECT_TRUE(sawFailedWithoutConnections);
    EXPECT_EQ(reports_.snapshots().back().status, PortForwardStatus::active);
    // The count starts again at 1 and a fetch works, so the new listener serves as the first one
    // did.
    auto next = connectedClient(1);
    EXPECT_NE(fetchIndex(*next).find("forwarded hello"), std::string::npos);
}

TEST_P(LocalPortForwardRuntimeTest, ListensBeyondLoopbackOnlyWithConsent) {
    struct Case {
        std::string name;
        std::string localAddress;
        bool consent;
        // Part of the expected error text; none means that the start must succeed.
        std::optional<std::string> failure;
    };
    const std::vector<Case> cases{
        {"name that looks loopback but is not", "127.lan.example", false, "nu este loopback"},
        {"non-loopback literal", "192.0.2.10", false, "nu este loopback"},
        {"name that only reaches loopback", "loop.only", false, std::nullopt},
        {"consent lets the bind be tried", "192.0.2.10", true, std::make_error_code(std::errc::address_not_available).message()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto forwardRule = rule();
        forwardRule.localAddress = c.localAddress;
        auto setup = configuration(forwardRule);
        setup.allowExternalConnections = c.consent;
        // Answers without a real lookup. Both texts ending in .10 never get here as names: they
        // are literals.
        setup.addressResolver = [](std::string host) -> asio::awaitable<std::vector<asio::ip::address>> {
            if (host == "127.lan.example") co_return std::vector{asio::ip::make_address("192.0.2.10")};
            if (host == "loop.only") co_return std::vector{asio::ip::make_address("127.0.0.1")};
            co_return std::vector<asio::ip::address>{};
        };
        auto runtime = make(std::move(setup));
        if (c.failure) {
            try {
                run(runtime->start());
                ADD_FAILURE() << "the start succeeded";
            } catch (const SSHError& error) {
                // For the case with consent the error must come from the bind itself, which shows
                // that the loopback check let the address through. Without consent the text is the
                // check's own.
                EXPECT_NE(error.description().find(*c.failure), std::string::npos) << error.description();
                EXPECT_EQ(reports_.snapshots().back().status, PortForwardStatus::failed);
                EXPECT_EQ(reports_.messages().back(), "Port forward failed");
            }
        } else {
            run(runtime->start());
            EXPECT_EQ(reports_.snapshots().back().status, PortForwardStatus::active);
        }
        run(runtime->stop(false));
    }
}

TEST_P(LocalPortForwardRuntimeTest, StopDuringTheStartEndsInactive) {
    // One thread set aside for the resolver, which the gate will block; the stop below runs on the
    // fixture's pool.
    asio::thread_pool mainThread(1);
    auto gate = std::make_shared<GatedResolver>(request());
    gate->blockFrom(1);
    auto runtime = make(gatedConfiguration(gate, mainThread));
    auto starting = asio::co_spawn(pool_, runtime->start(), asio::use_future);
    // From here the start is known to be inside the resolver, so the stop falls in the middle of
    // it and not before or after.
    ASSERT_TRUE(gate->waitForCalls(1));
    // Finishes while the start is still held, so a stop does not wait for the resolver to answer.
    run(runtime->stop(true));
    gate->release();
    ASSERT_EQ(starting.wait_for(patience), std::future_status::ready);
    // The start learns of the stop once it gets its answer, and has to throw instead of going on
    // to the login.
    EXPECT_THROW(starting.get(), SSHError);
    // Nothing follows `inactive`: the abandoned start must not report itself as failed after the
    // user's stop.
    EXPECT_EQ(reports_.statuses(), (std::vector<PortForwardStatus>{PortForwardStatus::starting, PortForwardStatus::inactive}));
    EXPECT_EQ(reports_.messages(), std::vector<std::string>{"Port forward stopped"});
    EXPECT_TRUE(refusesConnections(localPort_));
    // Comes after the release, because joining waits for the thread that the gate was holding.
    mainThread.join();
}

TEST_P(LocalPortForwardRuntimeTest, ListenerFailureDuringTheLoginFailsTheStart) {
    asio::thread_pool mainThread(1);
    auto gate = std::make_shared<GatedResolver>(request());
    gate->blockFrom(1);
    auto runtime = make(gatedConfiguration(gate, mainThread));
    auto starting = asio::co_spawn(pool_, runtime->start(), asio::use_future);
    ASSERT_TRUE(gate->waitForCalls(1));
    // Succeeds because the local port is already listening while the request is being resolved;
    // the login comes after.
    ASSERT_TRUE(breakListener(localPort_));
    ASSERT_TRUE(reports_.waitForLog("Port forward listener failed"));
    // The failure has been logged before the start may continue, so the start resumes with a dead
    // listener and must fail even though the login details are good.
    gate->release();
    ASSERT_EQ(starting.wait_for(patience), std::future_status::ready);
    EXPECT_THROW(starting.get(), SSHError);
    EXPECT_EQ(reports_.snapshots().back().status, PortForwardStatus::failed);
    EXPECT_EQ(reports_.messages(), (std::vector<std::string>{"Port forward listener failed", "Port forward failed"}));
    // The restart budget covers a forward that has been active; one that fails during its start
    // asks for no delay.
    EXPECT_TRUE(sleeps().empty());
    mainThread.join();
}

TEST_P(LocalPortForwardRuntimeTest, StopWhileAConnectionResolvesMakesNoBridge) {
    asio::thread_pool mainThread(1);
    auto gate = std::make_shared<GatedResolver>(request());
    // The first call belongs to the start and passes. The second comes from the client's
    // connection and is held.
    gate->blockFrom(2);
    auto runtime = make(gatedConfiguration(gate, mainThread));
    run(runtime->start());
    tcp::socket client(clientIO_);
    client.connect({asio::ip::make_address("127.0.0.1"), localPort_});
    ASSERT_TRUE(gate->waitForCalls(2));
    run(runtime->stop(true));
    // Taken after the stop has finished and before the release, so anything the late answer
    // publishes would raise the number.
    const auto published = reports_.snapshots().size();
    gate->release();
    // The client is let go without a bridge; waiting for its end also gives the late answer time
    // to be handled.
    readAll(client);
    EXPECT_EQ(run(runtime->snapshot()), PortForwardRuntimeSnapshot::inactiveDefault());
    EXPECT_EQ(reports_.snapshots().size(), published);
    EXPECT_EQ(reports_.messages(), (std::vector<std::string>{"Port forward started", "Port forward stopped"}));
    mainThread.join();
}

TEST_P(LocalPortForwardRuntimeTest, LosingOneSessionEndsOnlyItsBridge) {
    auto runtime = make(configuration(rule()));
    run(runtime->start());
    const pid_t master = sshdMaster();
    ASSERT_GT(master, 0);
    auto kept = connectedClient(1);
    // Taken between the two clients: the difference after the second one connects is the server
    // process of that client's session.
    const auto before = childProcesses(master);
    auto lost = connectedClient(2);
    std::vector<pid_t> added;
    for (const auto pid : childProcesses(master)) {
        if (!before.contains(pid)) added.push_back(pid);
    }
    // Exactly one new child proves that the right process is killed next and that each bridge has
    // an SSH session of its own.
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(::kill(added.front(), SIGKILL), 0);
    // Returns when the runtime has closed the client whose session died.
    readAll(*lost);
    lost->close();
    ASSERT_TRUE(reports_.waitForSnapshot([](const auto& s) { return s.activeConnections == 1; }));
    EXPECT_EQ(reports_.snapshots().back().status, PortForwardStatus::active);

    // The other bridge still fetches, and since a fetch uses up its connection, the count then
    // falls to 0.
    EXPECT_NE(fetchIndex(*kept).find("forwarded hello"), std::string::npos);
    ASSERT_TRUE(reports_.waitForSnapshot([](const auto& s) { return s.activeConnections == 0; }));
    auto next = connectedClient(1);
    EXPECT_NE(fetchIndex(*next).find("forwarded hello"), std::string::npos);
}

// A connection that cannot reach the SSH server fails the forward with the reason; the listener keeps serving,
// and the first connection that gets through again brings the forward back, for good.
TEST_P(LocalPortForwardRuntimeTest, AServerThatCannotBeReachedFailsTheForwardUntilAConnectionGetsThrough) {
    // Atomic because the test thread flips it while the runtime's threads read it, and shared so
    // that the resolver keeps it alive.
    auto down = std::make_shared<std::atomic<bool>>(false);
    auto setup = configuration(rule());
    setup.requestResolver = answeredBy([down, request = request(), closedPort = freeLocalPort()] {
        // Works on a copy each time, so the good port is back as soon as the flag is cleared.
        auto sent = request;
        if (*down) sent.host.port = closedPort;
        return sent;
    });
    auto runtime = make(std::move(setup));
    run(runtime->start());
    ASSERT_EQ(reports_.snapshots().back().status, PortForwardStatus::active);

    *down = true;
    // The second round connects while the forward already counts as failed, which shows that the
    // listener goes on accepting.
    for (int attempt = 0; attempt < 2; ++attempt) {
        tcp::socket client(clientIO_);
        client.connect({asio::ip::make_address("127.0.0.1"), localPort_});
        EXPECT_EQ(readAll(client), "") << "nothing reaches the client";
        ASSERT_TRUE(reports_.waitForSnapshot([](const auto& s) { return s.status == PortForwardStatus::failed; }));
        const auto failed = reports_.snapshots().back();
        ASSERT_TRUE(failed.lastErrorMessage);
        EXPECT_NE(failed.lastErrorMessage->find("Connection refused"), std::string::npos) << *failed.lastErrorMessage;
        // The channel was not opened, so the connection was not counted either.
        EXPECT_EQ(failed.activeConnections, 0);
    }
    EXPECT_EQ(run(runtime->snapshot()).status, PortForwardStatus::failed);

    *down = false;
    auto client = connectedClient(1);
    EXPECT_EQ(reports_.snapshots().back().status, PortForwardStatus::active);
    // Getting through also clears the old reason; a leftover message beside an active status would
    // fail here.
    EXPECT_EQ(reports_.snapshots().back().lastErrorMessage, std::nullopt);
    EXPECT_NE(fetchIndex(*client).find("forwarded hello"), std::string::npos);
    ASSERT_TRUE(reports_.waitForSnapshot([](const auto& s) { return s.activeConnections == 0; }));
    EXPECT_EQ(reports_.snapshots().back().status, PortForwardStatus::active) << "the forward stays back";
    EXPECT_TRUE(reports_.waitForLog("Port forward connection restored"));
    auto next = connectedClient(1);
    EXPECT_NE(fetchIndex(*next).find("forwarded hello"), std::string::npos);
}

// A password that happens to be a word of the failure's own text: the text must not give it away.
TEST_P(LocalPortForwardRuntimeTest, BridgeFailuresNeverCarryTheSecret) {
    // Counts the calls. The first one is the start, which needs a login that works; the ones after
    // it belong to connections.
    auto gate = std::make_shared<int>(0);
    auto setup = configuration(rule());
    const std::string secret = "refused";
    setup.requestResolver = answeredBy([gate, request = request(), secret, closedPort = freeLocalPort()]() mutable {
        if (++*gate == 1) return request;
        // Nothing listens on this port, so the system answers "Connection refused", a text that
        // contains the password set below.
        request.host.port = closedPort;
        request.authMethod = SSHAuthMethod::password(secret);
        return request;
    });
    auto runtime = make(std::move(setup));
    run(runtime->start());
    tcp::socket client(clientIO_);
    client.connect({asio::ip::make_address("127.0.0.1"), localPort_});
    ASSERT_TRUE(reports_.waitForLog("Port forward connection closed"));
    const auto details = *reports_.logs().back().details;
    EXPECT_EQ(details.find(secret), std::string::npos) << details;
    // The matching word is replaced by `***` and the rest is kept: "Connection refused" becomes
    // "Connection ***". Checking for the remainder shows that the reason was masked and not simply
    // dropped.
    EXPECT_NE(details.find("Connection ***"), std::string::npos) << details;
}

// Runs every case above once per transport. The names become part of the test names, which must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, LocalPortForwardRuntimeTest,
                         ::testing::Values(SSHTransportPreference::custom, SSHTransportPreference::library),
                         [](const auto& info) { return info.param == SSHTransportPreference::custom ? "OwnStack" : "Library"; });

}  // namespace
}  // namespace kestrix::test
