// Both SSH back ends against OpenSSH's client, all talking to one local sshd with the same algorithms.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "BenchCPU.hpp"
#include "BenchProcess.hpp"
#include "peers/SSHDPeer.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/library/LibrarySSHSession.hpp"
#include "ssh/session/SSHSession.hpp"
#include "ssh/transport/SSHTransportReader.hpp"
#include "ssh/transport/SocketConnection.hpp"
#include "support/TestEnvironment.hpp"

namespace {

namespace asio = boost::asio;
using namespace kestrix;
using bench::cpuSeconds;
using bench::reportClientCPU;

constexpr const char* bulkCommand = "head -c 1073741824 /dev/zero";
// Has to equal the byte count written in bulkCommand, because the reported throughput is computed
// from this number and not from what arrived.
constexpr std::int64_t bulkBytes = 1073741824;

// What all cases share: the network runtime, the two servers, the host key store and the threads
// that drive the coroutines. Sessions of both back ends get the same store.
struct Environment {
    NetworkRuntime network;
    std::unique_ptr<test::SSHDPeer> peer;
    // Same algorithms, "RekeyLimit 1M": the server re-keys about every MiB it sends.
    std::unique_ptr<test::SSHDPeer> rekeyingPeer;
    std::unique_ptr<test::TemporaryDirectory> folder;
    std::shared_ptr<SSHHostKeyStore> store;
    // Runs the coroutines started by run and by the concurrent case, while the benchmark's own
    // thread blocks on their futures.
    asio::thread_pool pool{2};
};

Environment& environment() {
    // Built on the first call, which comes from a running benchmark and so after main has set up
    // the process home. The object is never deleted, so references to it stay valid until the
    // process ends.
    static Environment* env = [] {
        auto* e = new Environment;
        test::SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        options.extraConfigLines = {"Ciphers aes128-gcm@openssh.com", "KexAlgorithms curve25519-sha256"};
        e->peer = std::make_unique<test::SSHDPeer>(options);
        // Added only after the first peer has been built from the same options; moved up, it would
        // make the plain server re-key as well.
        options.extraConfigLines.push_back("RekeyLimit 1M");
        e->rekeyingPeer = std::make_unique<test::SSHDPeer>(options);
        e->folder = std::make_unique<test::TemporaryDirectory>("bench");
        e->store = std::make_shared<SSHHostKeyStore>(e->folder->path() / "known_hosts.json");
        return e;
    }();
    return *env;
}

template <typename T>
T run(asio::awaitable<T> operation) {
    // Blocks until the coroutine has finished, and get rethrows whatever it threw. Call it from
    // outside the pool: a pool thread waiting here would be lost to the coroutines it waits for.
    return asio::co_spawn(environment().pool, std::move(operation), asio::use_future).get();
}

// The default argument is evaluated at each call, so a call without a peer means the plain server
// and builds the environment if need be.
SSHConnectionRequest benchRequest(const test::SSHDPeer& peer = *environment().peer) {
    SSHConnectionRequest request;
    request.host.hostname = peer.host();
    request.host.port = peer.port();
    request.host.username = peer.username();
    request.authMethod = SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string());
    request.operationTimeout = 600;
    return request;
}

// Only declared, so a session type without a specialization below does not link. The default peer
// stands here because explicit specializations cannot have default arguments.
template <typename Session>
std::shared_ptr<Session> makeSession(const test::SSHDPeer& peer = *environment().peer);

template <>
std::shared_ptr<SSHSession> makeSession<SSHSession>(const test::SSHDPeer& peer) {
    auto& env = environment();
    // Where the application runs its own-stack sessions.
    const auto executor = env.network.socketExecutor();
    // The session, its socket connection and its reader all get the same executor. The session
    // comes back with its request set but not yet connected.
    auto session = std::make_shared<SSHSession>(executor, env.store, SocketConnection::create(executor, env.network.limiter()),
                                                SSHTransportReader::create(executor), env.network.agents(),
                                                env.network.blockingExecutor());
    session->setRequest(benchRequest(peer));
    return session;
}

template <>
std::shared_ptr<LibrarySSHSession> makeSession<LibrarySSHSession>(const test::SSHDPeer& peer) {
    auto& env = environment();
    auto session = std::make_shared<LibrarySSHSession>(env.store, env.network.library(), env.network.limiter());
    session->setRequest(benchRequest(peer));
    return session;
}

// These two overloads let the templates below disconnect either session type with the same call.
void disconnect(SSHSession& session) { run(session.disconnect()); }
void disconnect(LibrarySSHSession& session) { run(session.disconnect(false)); }

// Connects even if the server's host key is not yet known. The first attempt then fails with
// hostKeyVerificationFailed, the key it received is trusted, and the same session connects again.
// Any other error, or a failure of the second attempt, reaches the caller.
template <typename Session>
void connectTrusting(Session& session) {
    try {
        run(session.connect());
        return;
    } catch (const SSHError& error) {
        if (error.errorCase() != SSHError::Case::hostKeyVerificationFailed) throw;
    }
    run(session.trustHostKey(*session.receivedHostKey()));
    run(session.connect());
}

// Key exchanges the server finished, from its log.
std::size_t serverKeyExchanges(const test::SSHDPeer& peer) {
    // Reads the whole log, so the count covers everything since the server started. Callers take
    // it before and after their work and use the difference.
    const auto log = peer.logText();
    std::size_t count = 0;
    for (auto at = log.find("SSH2_MSG_NEWKEYS received"); at != std::string::npos; at = log.find("SSH2_MSG_NEWKEYS received", at + 1)) ++count;
    return count;
}

// ssh with its output thrown away; throws unless it exits with 0.
void runOpenSSH(const test::SSHDPeer& peer, const std::vector<std::string>& extra, const std::string& command) {
    // The user's own ssh configuration is bypassed, and batch mode makes ssh fail where it would
    // otherwise wait for a prompt.
    std::vector<std::string> arguments{"/usr/bin/ssh",
                                       "-F", "/dev/null",
                                       "-o", "BatchMode=yes",
                                       "-o", "UserKnownHostsFile=" + peer.knownHostsPath().string(),
                                       "-o", "StrictHostKeyChecking=yes",
                                       "-o", "IdentitiesOnly=yes",
                                       "-i", peer.clientPrivateKeyPath().string(),
                                       "-p", std::to_string(peer.port()),
                                       "-l", peer.username()};
    // Extra options must come before the host, because ssh takes what follows the host as the
    // remote command.
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(peer.host());
    arguments.push_back(command);
    const auto pid = bench::spawnQuiet(std::move(arguments));
    if (pid == 0) throw std::runtime_error("spawn ssh");
    if (!bench::exitsCleanly(pid)) throw std::runtime_error("ssh failed");
}

template <typename Session>
void BM_BulkExec(benchmark::State& state) {
    auto session = makeSession<Session>();
    connectTrusting(*session);
    // Read after connecting, so the handshake and login are not counted. RUSAGE_SELF covers all
    // threads of the process, which matters because the work is done on other threads than this
    // one.
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        const auto result = run(session->execute(bulkCommand));
        if (result.exitStatus != 0) state.SkipWithError("command failed");
    }
    // The last argument is the amount moved in GiB: 5 iterations of 1 GiB give 5.0.
    reportClientCPU(state, cpuSeconds(RUSAGE_SELF) - cpuBefore, static_cast<double>(state.iterations() * bulkBytes) / static_cast<double>(1LL << 30));
    state.SetBytesProcessed(state.iterations() * bulkBytes);
    disconnect(*session);
}

// 1 GiB per iteration split over state.range(0) own-stack sessions that all run on the one serial socket
// thread at the same time; the sessions connect before the clock starts.
void BM_ConcurrentBulkExec_OwnSession(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    // The division rounds down: 20 sessions get 53687091 bytes each, 1073741820 together, 4 short
    // of 1 GiB.
    const std::string command = "head -c " + std::to_string(bulkBytes / static_cast<std::int64_t>(count)) + " /dev/zero";
    std::vector<std::shared_ptr<SSHSession>> sessions;
    for (std::size_t i = 0; i < count; ++i) {
        sessions.push_back(makeSession<SSHSession>());
        // The default cap of simultaneous connections is below 20.
        auto request = benchRequest();
        // All sessions stay open at once, so the cap must allow the full count. The request set by
        // makeSession is replaced before connecting.
        request.maximumConcurrentConnections = static_cast<int>(count);
        sessions.back()->setRequest(request);
        connectTrusting(*sessions.back());
    }
    for (auto _ : state) {
        // All commands are started before any result is awaited; going through run here would make
        // them take turns. The iteration ends when the slowest session is done.
        std::vector<std::future<SSHCommandResult>> results;
        for (auto& session : sessions) {
            results.push_back(asio::co_spawn(environment().pool, session->execute(command), asio::use_future));
        }
        for (auto& result : results) {
            if (result.get().exitStatus != 0) state.SkipWithError("command failed");
        }
    }
    // Multiplies the rounded share back, so only bytes that were really asked for are counted.
    state.SetBytesProcessed(state.iterations() * (bulkBytes / static_cast<std::int64_t>(count)) * static_cast<std::int64_t>(count));
    for (auto& session : sessions) disconnect(*session);
}

// 200 MiB from a server with "RekeyLimit 1M": the re-keys it takes and how long they cost.
constexpr std::int64_t rekeyedBytes = 200 << 20;

template <typename Session>
void BM_RekeyedExec(benchmark::State& state) {
    auto& peer = *environment().rekeyingPeer;
    auto session = makeSession<Session>(peer);
    connectTrusting(*session);
    // Taken once the session is connected, so its initial key exchange is not in the difference.
    const auto before = serverKeyExchanges(peer);
    for (auto _ : state) {
        const auto result = run(session->execute("head -c " + std::to_string(rekeyedBytes) + " /dev/zero"));
        if (result.exitStatus != 0) state.SkipWithError("command failed");
    }
    // With 400 exchanges during 2 transfers this gives 200, about one for each MiB sent.
    state.counters["rekeys_per_transfer"] = static_cast<double>(serverKeyExchanges(peer) - before) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * rekeyedBytes);
    disconnect(*session);
}

void BM_RekeyedExec_OpenSSH(benchmark::State& state) {
    auto& peer = *environment().rekeyingPeer;
    const auto before = serverKeyExchanges(peer);
    // Every iteration is a new ssh process with its own connection, unlike the session cases,
    // which keep one connection for all iterations.
    for (auto _ : state) runOpenSSH(peer, {"-c", "aes128-gcm@openssh.com"}, "head -c " + std::to_string(rekeyedBytes) + " /dev/zero");
    // Less the initial key exchange of each connection.
    state.counters["rekeys_per_transfer"] =
        static_cast<double>(serverKeyExchanges(peer) - before - state.iterations()) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * rekeyedBytes);
}

void BM_BulkExec_OpenSSH(benchmark::State& state) {
    // RUSAGE_CHILDREN counts only child processes that have ended and been waited for, so each ssh
    // must be reaped before the second reading.
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    // Start-up, handshake and login of each ssh are part of this time, while BM_BulkExec connects
    // before its loop.
    for (auto _ : state) runOpenSSH(*environment().peer, {"-c", "aes128-gcm@openssh.com"}, bulkCommand);
    reportClientCPU(state, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore, static_cast<double>(state.iterations() * bulkBytes) / static_cast<double>(1LL << 30));
    state.SetBytesProcessed(state.iterations() * bulkBytes);
}

template <typename Session>
void BM_ConnectAuthExecTrue(benchmark::State& state) {
    // Gets the host key trusted in the shared store before the timing starts. The loop uses plain
    // connect, which has no second attempt for an unknown key.
    connectTrusting(*makeSession<Session>());
    for (auto _ : state) {
        auto session = makeSession<Session>();
        run(session->connect());
        const auto result = run(session->execute("true"));
        if (result.exitStatus != 0) state.SkipWithError("command failed");
        disconnect(*session);
    }
}

void BM_ConnectAuthExecTrue_OpenSSH(benchmark::State& state) {
    for (auto _ : state) runOpenSSH(*environment().peer, {}, "true");
}

// Real time is used in all these cases because the benchmark thread mostly waits for other threads
// or a child process, so its own CPU time would say little. The fixed iteration count bounds the
// data: 5 GiB per repetition here.
BENCHMARK_TEMPLATE(BM_BulkExec, SSHSession)->Name("BM_BulkExec_OwnSession")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_TEMPLATE(BM_BulkExec, LibrarySSHSession)->Name("BM_BulkExec_LibrarySession")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ConcurrentBulkExec_OwnSession)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BulkExec_OpenSSH)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RekeyedExec, SSHSession)->Name("BM_RekeyedExec_OwnSession")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RekeyedExec, LibrarySSHSession)->Name("BM_RekeyedExec_LibrarySession")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RekeyedExec_OpenSSH)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ConnectAuthExecTrue, SSHSession)->Name("BM_ConnectAuthExecTrue_OwnSession")->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ConnectAuthExecTrue, LibrarySSHSession)->Name("BM_ConnectAuthExecTrue_LibrarySession")->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
BENCHMARK(BM_ConnectAuthExecTrue_OpenSSH)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

}  // namespace

// Each case runs four times in random order and only the aggregates are reported: the local sshd's
// speed drifts over a run, so a comparison in one order favours whichever case runs first. Flags given
// on the command line come later and win.
int main(int argc, char** argv) {
    // Must come before any benchmark runs, since the first one to need the environment starts the
    // servers.
    kestrix::test::setUpProcessHome();
    std::vector<std::string> defaults{"--benchmark_repetitions=4", "--benchmark_enable_random_interleaving=true",
                                      "--benchmark_report_aggregates_only=true"};
    // The program name has to stay first, then the defaults, then the user's flags. The pointers
    // refer to the strings in defaults, which must therefore stay alive and unchanged while the
    // flags are parsed.
    std::vector<char*> arguments{argv[0]};
    for (auto& flag : defaults) arguments.push_back(flag.data());
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    // Taken before the terminating null pointer is added, so that it is not counted as an
    // argument: with one flag from the user, the count is 5.
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kestrix::test::tearDownProcessHome();
    return 0;
}
