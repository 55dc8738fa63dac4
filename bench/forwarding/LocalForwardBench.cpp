// One connection's throughput and a new connection's time to first byte through a local forward: ours (on each
// SSH back end) and OpenSSH's `ssh -N -L`, against one local sshd with the same cipher and a local TCP source. Our
// forward logs in for each connection, ssh -L once for all; `ssh -W`, which logs in for its one connection, is the
// reference for that login.
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true for medians and ranges. The
// throughput cases also report the CPU seconds the server's sshd processes spent per 256 MiB (user and system).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "LibsshAlone.hpp"
#include "forwarding/LocalPortForwardRuntime.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/TestEnvironment.hpp"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace kestrix;

constexpr const char* kCipher = "aes128-gcm@openssh.com";

// 256 MiB per connection unless KESTRIX_BENCH_FORWARD_MIB asks for another size.
const std::uint64_t kBulkBytes = [] {
    const char* mib = std::getenv("KESTRIX_BENCH_FORWARD_MIB");
    return (mib ? std::stoull(mib) : 256) << 20;
}();

// A TCP source on 127.0.0.1: each connection gets `bytes` bytes and the end.
class Source {
public:
    explicit Source(std::uint64_t bytes) : bytes_(bytes), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { serve(); });
    }
    ~Source() {
        stopping_ = true;
        boost::system::error_code ignored;
        tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    void serve() {
        std::vector<char> block(1 << 20, 'b');
        while (!stopping_) {
            tcp::socket peer(io_);
            boost::system::error_code error;
            acceptor_.accept(peer, error);
            if (error || stopping_) continue;
            for (std::uint64_t sent = 0; sent < bytes_ && !error;) {
                const auto count = std::min<std::uint64_t>(block.size(), bytes_ - sent);
                asio::write(peer, asio::buffer(block.data(), count), error);
                sent += count;
            }
            peer.shutdown(tcp::socket::shutdown_send, error);
            // Wait for the client's end so the close does not reset the last bytes.
            char sink[256];
            while (!error) peer.read_some(asio::buffer(sink), error);
        }
    }

    const std::uint64_t bytes_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// CPU time of the sshd processes under this one. Each process still listed counts its own time and that of
// its reaped children, so connections that have ended still count, and none counts twice.
struct CPUTimes {
    double user = 0;
    double system = 0;
};

void addSSHDTimes(const std::string& pid, bool underSSHD, CPUTimes& times) {
    std::ifstream statFile("/proc/" + pid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const auto nameStart = stat.find('('), nameEnd = stat.rfind(')');
    if (nameStart == std::string::npos || nameEnd == std::string::npos) return;
    const bool isSSHD = underSSHD || stat.substr(nameStart + 1, nameEnd - nameStart - 1) == "sshd";
    if (isSSHD) {
        // After the name: state, then 10 fields, then utime stime cutime cstime.
        std::istringstream fields(stat.substr(nameEnd + 2));
        std::vector<std::string> values(15);
        for (auto& value : values) fields >> value;
        static const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
        times.user += (std::stod(values[11]) + std::stod(values[13])) / tick;
        times.system += (std::stod(values[12]) + std::stod(values[14])) / tick;
    }
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
        std::ifstream children(task.path() / "children");
        for (std::string child; children >> child;) addSSHDTimes(child, isSSHD, times);
    }
}

CPUTimes sshdTimes() {
    CPUTimes times;
    addSSHDTimes(std::to_string(::getpid()), false, times);
    return times;
}

struct Drained {
    std::uint64_t bytes = 0;
    // From the first byte to the end: the stream alone, without the connection's set-up.
    std::chrono::duration<double> streaming{};
};

// Connects to the forward, reads to the end, and returns what came.
Drained drainFrom(std::uint16_t port, bool firstByteOnly) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    std::vector<char> buffer(1 << 20);
    Drained drained;
    std::chrono::steady_clock::time_point firstByte;
    boost::system::error_code error;
    while (!error) {
        const auto count = socket.read_some(asio::buffer(buffer), error);
        if (drained.bytes == 0 && count > 0) firstByte = std::chrono::steady_clock::now();
        drained.bytes += count;
        if (firstByteOnly && drained.bytes > 0) break;
    }
    if (error && error != asio::error::eof) throw std::runtime_error("read through the forward: " + error.message());
    if (drained.bytes > 0) drained.streaming = std::chrono::steady_clock::now() - firstByte;
    return drained;
}

struct Environment {
    Environment() {
        test::SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        options.extraConfigLines = {std::string("Ciphers ") + kCipher, "KexAlgorithms curve25519-sha256"};
        peer = std::make_unique<test::SSHDPeer>(options);
        store = std::make_shared<SSHHostKeyStore>(folder.path() / "known_hosts.json");
        std::istringstream line(test::readFileText(peer->hostPublicKeyPath("ed25519")));
        std::string algorithm, blob;
        line >> algorithm >> blob;
        store->trust(request(SSHTransportPreference::custom).host, SSHHostKey{algorithm, sha256Fingerprint(*decodeBase64(blob))});
    }

    SSHConnectionRequest request(SSHTransportPreference preference) const {
        SSHConnectionRequest request;
        request.host.hostname = "127.0.0.1";
        request.host.port = peer->port();
        request.host.username = peer->username();
        request.authMethod = SSHAuthMethod::privateKey(peer->clientPrivateKeyPath().string());
        request.operationTimeout = 120;
        request.transportPreference = preference;
        return request;
    }

    test::TemporaryDirectory folder{"forward-bench"};
    std::unique_ptr<test::SSHDPeer> peer;
    std::shared_ptr<SSHHostKeyStore> store;
    Source bulk{kBulkBytes};
    Source greeting{1};
    asio::thread_pool pool{2};
    NetworkRuntime network;
};

Environment& environment() {
    static Environment* instance = new Environment;
    return *instance;
}

template <typename T>
T run(asio::awaitable<T> operation) {
    return asio::co_spawn(environment().pool, std::move(operation), asio::use_future).get();
}

// A forward of ours from a free local port to `target`, started; stopped when it goes.
class OurForward {
public:
    OurForward(SSHTransportPreference preference, std::uint16_t target) : port_(test::freeLocalPort()) {
        auto& env = environment();
        LocalPortForwardRuntime::Configuration configuration;
        configuration.rule.id = UUID::random();
        configuration.rule.localAddress = "127.0.0.1";
        configuration.rule.localPort = port_;
        configuration.rule.remoteAddress = "127.0.0.1";
        configuration.rule.remotePort = target;
        configuration.hostID = UUID::random();
        configuration.hostName = "bench";
        configuration.request = env.request(preference);
        configuration.hostKeyStore = env.store;
        configuration.snapshotHandler = [](const PortForwardRuntimeSnapshot&) {};
        configuration.logHandler = [](const AppLogEvent&) {};
        configuration.requestResolver = [request = configuration.request]() -> boost::asio::awaitable<kestrix::SSHConnectionRequest> {
            co_return request;
        };
        runtime_ = LocalPortForwardRuntime::make(env.network, std::move(configuration));
        run(runtime_->start());
    }
    ~OurForward() { run(runtime_->stop(false)); }
    std::uint16_t port() const { return port_; }

private:
    std::uint16_t port_;
    std::shared_ptr<LocalPortForwardRuntime> runtime_;
};

// OpenSSH's client as its users run a forward: `ssh -N -L`, with the bench's key and known hosts.
class OpenSSHForward {
public:
    explicit OpenSSHForward(std::uint16_t target) : port_(test::freeLocalPort()) {
        auto& env = environment();
        process_ = std::make_unique<test::PeerProcess>(
            "/usr/bin/ssh",
            std::vector<std::string>{"-N", "-F", "/dev/null", "-o", "BatchMode=yes", "-o",
                                     "UserKnownHostsFile=" + env.peer->knownHostsPath().string(), "-o", "StrictHostKeyChecking=yes",
                                     "-o", "IdentitiesOnly=yes", "-o", "ExitOnForwardFailure=yes", "-i",
                                     env.peer->clientPrivateKeyPath().string(), "-p", std::to_string(env.peer->port()), "-L",
                                     "127.0.0.1:" + std::to_string(port_) + ":127.0.0.1:" + std::to_string(target),
                                     env.peer->username() + "@127.0.0.1"},
            env.folder.path() / "ssh.log");
        if (!test::waitForLocalPort(port_)) throw std::runtime_error("ssh -L did not listen");
    }
    std::uint16_t port() const { return port_; }

private:
    std::uint16_t port_;
    std::unique_ptr<test::PeerProcess> process_;
};

// OpenSSH's client logging in anew for a single connection, as `ssh -W` does when it serves as a ProxyCommand.
class OpenSSHStdioForward {
public:
    explicit OpenSSHStdioForward(std::uint16_t target) {
        auto& env = environment();
        arguments_ = {"/usr/bin/ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o",
                      "UserKnownHostsFile=" + env.peer->knownHostsPath().string(), "-o", "StrictHostKeyChecking=yes", "-o",
                      "IdentitiesOnly=yes", "-i", env.peer->clientPrivateKeyPath().string(), "-p", std::to_string(env.peer->port()),
                      "-W", "127.0.0.1:" + std::to_string(target), env.peer->username() + "@127.0.0.1"};
        log_ = (env.folder.path() / "ssh-w.log").string();
    }

    // Starts the client, waits for the first byte it passes on, and ends it.
    bool firstByte() const {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<char*> argv;
        for (const auto& argument : arguments_) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char byte = 0;
        const bool got = spawned == 0 && ::read(out[0], &byte, 1) == 1;
        ::close(out[0]);
        if (spawned == 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        return got;
    }

private:
    std::vector<std::string> arguments_;
    std::string log_;
};

// bytes_per_second counts the whole connection, set-up included, as a user waits for it; stream_bytes_per_second only
// the bytes after the first one arrived. `drainOne` makes one connection and reads it to the end.
template <typename Drain>
void throughput(benchmark::State& state, Drain drainOne) {
    double streamingSeconds = 0;
    // The server's work for the data, for one 256 MiB; our forward's per-connection login is part of it.
    const auto sshdBefore = sshdTimes();
    for (auto _ : state) {
        const Drained drained = drainOne();
        if (drained.bytes != kBulkBytes) state.SkipWithError("short transfer");
        streamingSeconds += drained.streaming.count();
    }
    const auto sshdAfter = sshdTimes();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkBytes));
    const double quarterGiBs = static_cast<double>(state.iterations() * kBulkBytes) / static_cast<double>(256 << 20);
    state.counters["sshd_user_s_per_256MiB"] = (sshdAfter.user - sshdBefore.user) / quarterGiBs;
    state.counters["sshd_sys_s_per_256MiB"] = (sshdAfter.system - sshdBefore.system) / quarterGiBs;
    if (streamingSeconds > 0) {
        state.counters["stream_bytes_per_second"] = benchmark::Counter(static_cast<double>(state.iterations() * kBulkBytes) / streamingSeconds,
                                                                       benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    }
}

template <typename Forward>
void firstByte(benchmark::State& state, Forward& forward) {
    for (auto _ : state) {
        if (drainFrom(forward.port(), true).bytes != 1) state.SkipWithError("no first byte");
    }
}

template <SSHTransportPreference Preference>
void BM_Throughput(benchmark::State& state) {
    OurForward forward(Preference, environment().bulk.port());
    throughput(state, [&] { return drainFrom(forward.port(), false); });
}

void BM_Throughput_OpenSSH(benchmark::State& state) {
    OpenSSHForward forward(environment().bulk.port());
    throughput(state, [&] { return drainFrom(forward.port(), false); });
}

// libssh alone: one login, then a direct-tcpip channel per connection read to its end with blocking reads.
void BM_Throughput_LibsshAlone(benchmark::State& state) {
    auto& env = environment();
    bench::LibsshAloneSession session(bench::libsshAloneTarget(*env.peer, kCipher));
    throughput(state, [&] {
        const auto drained = session.forwardToEnd("127.0.0.1", env.bulk.port());
        return Drained{drained.bytes, std::chrono::duration<double>(drained.streamingSeconds)};
    });
}

template <SSHTransportPreference Preference>
void BM_FirstByte(benchmark::State& state) {
    OurForward forward(Preference, environment().greeting.port());
    firstByte(state, forward);
}

void BM_FirstByte_OpenSSH(benchmark::State& state) {
    OpenSSHForward forward(environment().greeting.port());
    firstByte(state, forward);
}

// The reference for the login and channel open that our forward makes for each connection.
void BM_FirstByte_OpenSSHLogin(benchmark::State& state) {
    OpenSSHStdioForward forward(environment().greeting.port());
    for (auto _ : state) {
        if (!forward.firstByte()) state.SkipWithError("no first byte");
    }
}

BENCHMARK_TEMPLATE(BM_Throughput, SSHTransportPreference::custom)->Name("BM_Throughput_OwnStack")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_TEMPLATE(BM_Throughput, SSHTransportPreference::library)->Name("BM_Throughput_Library")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Throughput_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Throughput_LibsshAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_TEMPLATE(BM_FirstByte, SSHTransportPreference::custom)->Name("BM_FirstByte_OwnStack")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK_TEMPLATE(BM_FirstByte, SSHTransportPreference::library)->Name("BM_FirstByte_Library")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_FirstByte_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_FirstByte_OpenSSHLogin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
