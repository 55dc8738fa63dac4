// `true` on 10 and 50 hosts (four sshd serving 50 ports): multi-exec's whole run (a fresh pooled session per host:
// connect, shell, integration, the command) against a shell loop of OpenSSH `ssh` clients sharing a
// ControlMaster per host. "Cold" starts each iteration without masters (every host connects, like our fresh
// sessions); "Warm" reuses masters left from a first connect. Two floors: "ExecOnly" is our SSH client alone
// (connect, login, one exec `true` without terminal or shell, disconnect) under the same connection cap, and
// "OpenSSHParallel" the same loop without ControlMaster. Run with random interleaving and repetitions:
//   multiexec_bench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
// "BehindHeldConnections" runs the 50 hosts under a limit of 10 with ten idle connections held (as ten open
// terminal tabs hold them) and one of them freed as the run starts, beside the same run with nothing held:
//   multiexec_bench --benchmark_filter=BehindHeld --benchmark_repetitions=5
// Peak memory: `peak_rss_mb` is this process's high-water mark, `children_peak_rss_mb` the largest OpenSSH
// client's.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <nlohmann/json.hpp>

#include "multiexec/MultiExecViewModel.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "state/AppState.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/TerminalSessionRuntime.hpp"
#include "support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kestrix;

constexpr int kHosts = 50;

std::vector<std::uint8_t> jsonBytes(const nlohmann::json& json) {
    const auto text = json.dump();
    return {text.begin(), text.end()};
}

// Ports the kernel hands out now, released again for sshd to take.
std::vector<std::uint16_t> freePorts(int count) {
    std::vector<int> sockets;
    std::vector<std::uint16_t> ports;
    for (int index = 0; index < count; ++index) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ports.push_back(ntohs(address.sin_port));
        sockets.push_back(fd);
    }
    for (const int fd : sockets) ::close(fd);
    return ports;
}

// One listening port of a server.
struct Endpoint {
    std::uint16_t port = 0;
    std::size_t server = 0;
};

// sshd listens on at most 16 sockets: the 50 ports are spread over four servers.
struct Peer {
    static constexpr int kServers = 4;

    Peer() {
        auto extra = freePorts(kHosts - kServers);
        std::ofstream known(folder.path() / "known_hosts");
        knownHosts = folder.path() / "known_hosts";
        for (int server = 0; server < kServers; ++server) {
            test::SSHDPeer::Options options;
            options.hostKeyTypes = {"ed25519"};
            std::vector<std::uint16_t> ports;
            for (std::size_t index = static_cast<std::size_t>(server); index < extra.size(); index += kServers) ports.push_back(extra[index]);
            for (const auto port : ports) options.extraConfigLines.push_back("Port " + std::to_string(port));
            // Every host connects at once.
            options.extraConfigLines.push_back("MaxStartups 200");
            servers.push_back(std::make_unique<test::SSHDPeer>(options));
            ports.insert(ports.begin(), servers.back()->port());
            std::string type, base64;
            std::ifstream key(servers.back()->hostPublicKeyPath("ed25519"));
            key >> type >> base64;
            keys.push_back(SSHHostKey{type, sha256Fingerprint(*decodeBase64(base64))});
            for (const auto port : ports) {
                endpoints.push_back({port, static_cast<std::size_t>(server)});
                known << "[127.0.0.1]:" << port << " " << type << " " << base64 << "\n";
            }
        }
    }

    std::vector<std::unique_ptr<test::SSHDPeer>> servers;
    std::vector<SSHHostKey> keys;
    std::vector<Endpoint> endpoints;
    test::TemporaryDirectory folder{"multiexec-bench"};
    fs::path knownHosts;
};

Peer& peer() {
    static Peer shared;
    return shared;
}

double peakRSSMegabytes(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A state whose catalogue holds the 50 hosts, each with its key login saved and its host key trusted, and
// the given cap on simultaneous SSH connections. Declared in this order so the state goes before the runtime.
struct BenchState {
    explicit BenchState(std::int64_t connectionLimit) {
        auto& shared = peer();
        auto credentials =
            std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
        auto store = std::make_shared<InMemoryPreferencesStore>();
        auto hosts = nlohmann::json::array();
        for (const auto& endpoint : shared.endpoints) {
            ids.push_back(UUID::random());
            hosts.push_back({{"id", ids.back().uuidString()}, {"name", "host-" + std::to_string(endpoint.port)}, {"address", "127.0.0.1"},
                             {"port", endpoint.port}, {"user", shared.servers[endpoint.server]->username()}, {"kind", "ssh"},
                             {"health", "online"}});
        }
        store->setValue("app.preferences.hosts.saved", jsonBytes(hosts));
        store->setValue("app.preferences.network.maximumConcurrentConnections", connectionLimit);
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.sshCredentialStore = credentials;
        runtime.provide(dependencies);
        state = AppState::make(std::move(dependencies), false);
        for (const auto& endpoint : shared.endpoints) {
            const auto& server = *shared.servers[endpoint.server];
            SSHHost login;
            login.hostname = "127.0.0.1";
            login.port = endpoint.port;
            login.username = server.username();
            credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, server.clientPrivateKeyPath().string(), login);
            runtime.hostKeys->trust(login, shared.keys[endpoint.server]);
        }
        state->rebuildSSHConnectionRequests();
    }

    test::TemporaryDirectory folder{"multiexec-bench-state"};
    test::TerminalSessionRuntime runtime;
    std::shared_ptr<AppState> state;
    std::vector<UUID> ids;
};

// Arguments: the number of hosts (the first ones of the catalogue) and the cap on connections.
void BM_MultiExec_Kestrix(benchmark::State& benchState) {
    const auto hostCount = static_cast<std::size_t>(benchState.range(0));
    BenchState bench(benchState.range(1));
    auto& runtime = bench.runtime;
    auto& state = bench.state;
    auto model = MultiExecViewModel::make();
    model->attach(state);
    model->setSelectedHosts({bench.ids.begin(), bench.ids.begin() + static_cast<std::ptrdiff_t>(hostCount)});
    model->setCommand("true");

    for (auto _ : benchState) {
        model->run();
        if (!runtime.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(120)) ||
            model->resultCount(MultiExecHostResult::Status::success) != static_cast<std::int64_t>(hostCount)) {
            std::string reason = "not every host succeeded";
            // The host that failed first tells more than the ones its failure cancelled.
            const MultiExecHostResult* worst = nullptr;
            for (const auto& [hostID, result] : model->resultsByHostID()) {
                if (result.status == MultiExecHostResult::Status::success) continue;
                if (!worst || (worst->status == MultiExecHostResult::Status::cancelled && result.status != MultiExecHostResult::Status::cancelled)) {
                    worst = &result;
                }
            }
            if (worst) reason += ": " + std::string(multiExecStatusWord(worst->status)) + " " + worst->output;
            benchState.SkipWithError(reason.c_str());
            break;
        }
    }
    benchState.counters["peak_rss_mb"] = peakRSSMegabytes(RUSAGE_SELF);
    for (const auto& session : state->hostScopedTerminalSessions().objects()) session->disconnect();
    runtime.runUntil([&] {
        for (const auto& session : state->hostScopedTerminalSessions().objects()) {
            if (session->isBusy()) return false;
        }
        return true;
    }, std::chrono::seconds(30));
    model.reset();
}

// Disconnects the state's kept sessions and waits until every connection of the runtime is given back.
bool releaseKeptSessions(BenchState& bench) {
    for (const auto& session : bench.state->hostScopedTerminalSessions().removeAll(HostScopedSessionPurpose::multiExec)) {
        session->disconnect();
        bench.runtime.runUntil([&] { return !session->isBusy(); }, std::chrono::seconds(30));
    }
    const auto& limiter = *bench.state->networkRuntime()->limiter();
    return bench.runtime.runUntil([&] { return limiter.activeConnectionCount() == 0; }, std::chrono::seconds(30));
}

boost::asio::awaitable<void> connectHolder(std::shared_ptr<SSHClient> client, SSHConnectionRequest request, std::shared_ptr<int> done) {
    try {
        co_await client->connect(std::move(request));
    } catch (...) {
    }
    ++*done;
}

boost::asio::awaitable<void> disconnectHolder(std::shared_ptr<SSHClient> client, std::shared_ptr<int> done) {
    if (client->session()) co_await client->disconnect();
    ++*done;
}

// Argument: idle connections held while the run starts, as open terminal tabs hold them. 50 hosts under a limit
// of 10; with connections held, one of them is freed as the run starts, so the whole run has to pass through
// that one connection, host after host: the time to the last result, beside the same run with nothing held.
void BM_MultiExec_KestrixBehindHeldConnections(benchmark::State& benchState) {
    const auto held = static_cast<int>(benchState.range(0));
    BenchState bench(10);
    auto& runtime = bench.runtime;
    auto& state = *bench.state;
    auto model = MultiExecViewModel::make();
    model->attach(bench.state);
    model->setSelectedHosts({bench.ids.begin(), bench.ids.end()});
    model->setCommand("true");
    auto holderRequest = state.sshConnectionRequest(state.hosts().front());
    if (!holderRequest) {
        benchState.SkipWithError("no SSH request for the first host");
        return;
    }
    holderRequest->shouldAllocatePseudoTerminal = false;
    const auto request = state.resolvedSSHConnectionRequest(*holderRequest, state.hosts().front().id);

    for (auto _ : benchState) {
        benchState.PauseTiming();
        if (!releaseKeptSessions(bench)) {
            benchState.SkipWithError("connections of the last run stayed open");
            break;
        }
        std::vector<std::shared_ptr<SSHClient>> holders;
        auto connected = std::make_shared<int>(0);
        for (int index = 0; index < held; ++index) {
            holders.push_back(std::make_shared<SSHClient>(state.sshHostKeyStore(), *state.networkRuntime()));
            boost::asio::co_spawn(state.mainExecutor(), connectHolder(holders.back(), request, connected), boost::asio::detached);
        }
        if (!runtime.runUntil([&] { return *connected == held; }, std::chrono::seconds(60))) {
            benchState.SkipWithError("the held connections did not open");
            break;
        }
        benchState.ResumeTiming();

        model->run();
        auto freed = std::make_shared<int>(0);
        if (held > 0) boost::asio::co_spawn(state.mainExecutor(), disconnectHolder(holders.front(), freed), boost::asio::detached);
        const bool finished = runtime.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(600));

        benchState.PauseTiming();
        const auto succeeded = model->resultCount(MultiExecHostResult::Status::success);
        auto released = std::make_shared<int>(0);
        for (std::size_t index = 1; index < holders.size(); ++index) {
            boost::asio::co_spawn(state.mainExecutor(), disconnectHolder(holders[index], released), boost::asio::detached);
        }
        runtime.runUntil([&] { return *released + 1 >= static_cast<int>(holders.size()); }, std::chrono::seconds(60));
        benchState.ResumeTiming();
        if (!finished || succeeded != kHosts) {
            benchState.SkipWithError(finished ? "not every host succeeded" : "the run never finished");
            break;
        }
    }
    benchState.counters["held_connections"] = held;
    releaseKeptSessions(bench);
    model.reset();
}

// The floor under a run: our SSH client alone on the same hosts, under the same cap on connections, each
// host's connect, key exchange and login, one exec `true` without a terminal or shell, and the disconnect.
boost::asio::awaitable<void> execOnce(std::shared_ptr<SSHClient> client, SSHConnectionRequest request, std::shared_ptr<int> done,
                                      std::shared_ptr<int> failed) {
    try {
        co_await client->connect(std::move(request));
        const auto result = co_await client->execute("true");
        if (result.exitStatus != 0) ++*failed;
    } catch (...) {
        ++*failed;
    }
    if (client->session()) co_await client->disconnect();
    ++*done;
}

void BM_MultiExec_KestrixExecOnly(benchmark::State& benchState) {
    BenchState bench(benchState.range(0));
    auto& state = *bench.state;
    std::vector<SSHConnectionRequest> requests;
    for (const auto& host : state.hosts()) {
        auto request = state.sshConnectionRequest(host);
        if (!request) {
            benchState.SkipWithError("no SSH request for a host");
            return;
        }
        request->shouldAllocatePseudoTerminal = false;
        requests.push_back(state.resolvedSSHConnectionRequest(*request, host.id));
    }
    for (auto _ : benchState) {
        auto done = std::make_shared<int>(0);
        auto failed = std::make_shared<int>(0);
        for (const auto& request : requests) {
            auto client = std::make_shared<SSHClient>(state.sshHostKeyStore(), *state.networkRuntime());
            boost::asio::co_spawn(state.mainExecutor(), execOnce(client, request, done, failed), boost::asio::detached);
        }
        if (!bench.runtime.runUntil([&] { return *done == kHosts; }, std::chrono::seconds(120)) || *failed > 0) {
            benchState.SkipWithError("not every host ran `true`");
            break;
        }
    }
    benchState.counters["peak_rss_mb"] = peakRSSMegabytes(RUSAGE_SELF);
}

// The shell loop: one `ssh … true` per host in the background, then `wait`; with a control folder the
// clients share a ControlMaster per host, without one each connects on its own.
std::string loopScript(const Peer& shared, const std::optional<fs::path>& controlFolder, std::size_t hostCount = kHosts) {
    std::ostringstream script;
    for (std::size_t index = 0; index < hostCount && index < shared.endpoints.size(); ++index) {
        const auto& endpoint = shared.endpoints[index];
        const auto& server = *shared.servers[endpoint.server];
        script << "ssh -q -F /dev/null -i '" << server.clientPrivateKeyPath().string() << "' -o UserKnownHostsFile='"
               << shared.knownHosts.string() << "' -o StrictHostKeyChecking=yes -o BatchMode=yes";
        if (controlFolder) {
            script << " -o ControlMaster=auto -o ControlPath='" << controlFolder->string() << "/%p' -o ControlPersist=60";
        }
        script << " -p " << endpoint.port << " " << server.username() << "@127.0.0.1 true &\n";
    }
    script << "wait\n";
    return script.str();
}

void closeMasters(const Peer& shared, const fs::path& controlFolder) {
    std::ostringstream script;
    script << "for p in";
    for (const auto& endpoint : shared.endpoints) script << ' ' << endpoint.port;
    script << "; do ssh -q -F /dev/null -o ControlPath='" << controlFolder.string() << "/%p' -O exit -p \"$p\" 127.0.0.1 2>/dev/null & done; wait";
    std::ofstream(controlFolder / "exit.sh") << script.str() << "\n";
    [[maybe_unused]] const int exited = std::system(("/bin/sh '" + (controlFolder / "exit.sh").string() + "'").c_str());
}

void runOpenSSH(benchmark::State& benchState, bool warm) {
    auto& shared = peer();
    test::TemporaryDirectory control("mx-cm");
    const auto script = control.path() / "loop.sh";
    std::ofstream(script) << loopScript(shared, control.path()) << "\n";
    const auto command = "/bin/sh '" + script.string() + "'";
    if (warm && std::system(command.c_str()) != 0) {
        benchState.SkipWithError("the OpenSSH loop failed");
        return;
    }
    for (auto _ : benchState) {
        if (std::system(command.c_str()) != 0) {
            benchState.SkipWithError("the OpenSSH loop failed");
            break;
        }
        if (!warm) {
            benchState.PauseTiming();
            closeMasters(shared, control.path());
            benchState.ResumeTiming();
        }
    }
    closeMasters(shared, control.path());
    benchState.counters["children_peak_rss_mb"] = peakRSSMegabytes(RUSAGE_CHILDREN);
}

void BM_MultiExec_OpenSSHControlMasterCold(benchmark::State& state) { runOpenSSH(state, false); }
void BM_MultiExec_OpenSSHControlMasterWarm(benchmark::State& state) { runOpenSSH(state, true); }

// Argument: the number of hosts, the first ones of the catalogue as for a run.
void BM_MultiExec_OpenSSHParallel(benchmark::State& benchState) {
    auto& shared = peer();
    test::TemporaryDirectory folder("mx-parallel");
    const auto script = folder.path() / "loop.sh";
    std::ofstream(script) << loopScript(shared, std::nullopt, static_cast<std::size_t>(benchState.range(0))) << "\n";
    const auto command = "/bin/sh '" + script.string() + "'";
    for (auto _ : benchState) {
        if (std::system(command.c_str()) != 0) {
            benchState.SkipWithError("the OpenSSH loop failed");
            break;
        }
    }
    benchState.counters["children_peak_rss_mb"] = peakRSSMegabytes(RUSAGE_CHILDREN);
}

}  // namespace

BENCHMARK(BM_MultiExec_Kestrix)
    ->Args({10, 10})
    ->Args({50, 10})
    ->Args({50, 50})
    ->ArgNames({"hosts", "connection_limit"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_MultiExec_KestrixBehindHeldConnections)
    ->Arg(0)
    ->Arg(10)
    ->ArgName("held")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_MultiExec_OpenSSHControlMasterCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MultiExec_OpenSSHControlMasterWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MultiExec_KestrixExecOnly)->Arg(10)->Arg(50)->ArgName("connection_limit")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MultiExec_OpenSSHParallel)->Arg(10)->Arg(50)->ArgName("hosts")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
