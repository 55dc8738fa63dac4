// One dashboard refresh pass over 50 SSH hosts (one sshd reached on 50 loopback ports: its own and 49 relays,
// since sshd listens on at most 16): the wall time of a
// pass and the CPU the application spends on it (this process, user and system). The reference runs the
// same probe with OpenSSH: 50 `ssh … sh -s` processes started at once, their CPU taken from the waited
// children. Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true for medians and
// ranges.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <thread>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "../support/BenchCPU.hpp"
#include "../support/BenchProcess.hpp"
#include "BenchHosts.hpp"
#include "model/JSONCoding.hpp"
#include "monitoring/DashboardMonitor.hpp"
#include "monitoring/DashboardStateAccess.hpp"
#include "monitoring/SSHScriptRun.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/PreferencesStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"


namespace {

using namespace kestrix;
constexpr int hostCount = 50;

using tcp = boost::asio::ip::tcp;

void pump(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to, std::shared_ptr<std::array<char, 16384>> buffer) {
    from->async_read_some(boost::asio::buffer(*buffer), [from, to, buffer](boost::system::error_code error, std::size_t size) {
        if (error) {
            boost::system::error_code ignored;
            to->shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        boost::asio::async_write(*to, boost::asio::buffer(buffer->data(), size),
                                 [from, to, buffer](boost::system::error_code writeError, std::size_t) {
                                     if (!writeError) pump(from, to, buffer);
                                 });
    });
}

// Loopback ports that relay every connection to one target port, on a thread of their own.
class Relays {
public:
    Relays(std::uint16_t target, int count) : target_(target) {
        for (int index = 0; index < count; ++index) {
            acceptors_.push_back(std::make_unique<tcp::acceptor>(io_, tcp::endpoint{boost::asio::ip::make_address("127.0.0.1"), 0}));
            accept(*acceptors_.back());
        }
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Relays() {
        io_.stop();
        thread_.join();
    }
    std::vector<std::uint16_t> ports() const {
        std::vector<std::uint16_t> result;
        for (const auto& acceptor : acceptors_) result.push_back(acceptor->local_endpoint().port());
        return result;
    }

private:
    void accept(tcp::acceptor& acceptor) {
        acceptor.async_accept([this, &acceptor](boost::system::error_code error, tcp::socket accepted) {
            if (error) return;
            auto client = std::make_shared<tcp::socket>(std::move(accepted));
            auto server = std::make_shared<tcp::socket>(io_);
            server->async_connect({boost::asio::ip::make_address("127.0.0.1"), target_}, [client, server](boost::system::error_code connectError) {
                if (connectError) return;
                pump(client, server, std::make_shared<std::array<char, 16384>>());
                pump(server, client, std::make_shared<std::array<char, 16384>>());
            });
            accept(acceptor);
        });
    }

    std::uint16_t target_;
    boost::asio::io_context io_;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;
    std::thread thread_;
};

// The sshd, its extra ports, and a state whose 50 hosts reach it on one port each.
class Fleet {
public:
    Fleet() : sshd(options()), relays(sshd.port(), hostCount - 1) {
        ports.push_back(sshd.port());
        for (const auto port : relays.ports()) ports.push_back(port);
        std::istringstream line(test::readFileText(sshd.hostPublicKeyPath("ed25519")));
        std::string type, base64;
        line >> type >> base64;
        const SSHHostKey key{type, sha256Fingerprint(*decodeBase64(base64))};
        auto list = nlohmann::json::array();
        for (int index = 0; index < hostCount; ++index) {
            const auto host = bench::loopbackHost(index, ports[static_cast<std::size_t>(index)], sshd.username());
            list.push_back(toJSON(host, DateCoding::secondsSinceReferenceDate));
            SSHHost account;
            account.hostname = host.address;
            account.port = host.port;
            account.username = host.user;
            hostKeys->trust(account, key);
            credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, sshd.clientPrivateKeyPath().string(), account);
        }
        store->setValue("app.preferences.hosts.saved", [&] {
            const auto text = list.dump();
            return std::vector<std::uint8_t>(text.begin(), text.end());
        }());
        monitor = DashboardMonitor::make({});
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.sshCredentialStore = credentials;
        dependencies.mainExecutor = io.get_executor();
        dependencies.network = &network;
        dependencies.hostKeyStore = hostKeys;
        monitor->installHooks(dependencies.hooks);
        state = AppState::make(std::move(dependencies), false);
        // Every probe may connect at once.
        state->updatePreferences([](AppPreferences& p) { p.maximumConcurrentConnections = 100; });
        state->refreshSSHConnectionRequests(false);
    }

    ~Fleet() {
        state.reset();
        guard.reset();
        io.restart();
        io.run_for(std::chrono::seconds(10));
    }

    // One pass; false when it did not finish or a probe failed.
    bool pass() {
        state->startDashboardRefreshLoop();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (state->dashboardRefreshRunning()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            io.run_for(std::chrono::milliseconds(1));
        }
        for (const auto& [id, telemetry] : state->dashboardTelemetryByHostID()) {
            if (telemetry.probeStatus != DashboardProbeStatus::fresh) return false;
        }
        return state->dashboardTelemetryByHostID().size() == hostCount;
    }

    std::vector<std::uint16_t> ports;
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    NetworkRuntime network;
    test::TemporaryDirectory folder{"monitoring-bench"};
    std::shared_ptr<SSHHostKeyStore> hostKeys = std::make_shared<SSHHostKeyStore>(folder.path() / "known_hosts.json");
    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(), folder.path() / "auth.json");
    test::SSHDPeer sshd;
    Relays relays;
    std::shared_ptr<DashboardMonitor> monitor;
    std::shared_ptr<AppState> state;

private:
    test::SSHDPeer::Options options() {
        test::SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        options.extraConfigLines = {"MaxStartups 200", "MaxSessions 200"};
        return options;
    }
};

Fleet& fleet() {
    static Fleet* shared = [] {
        auto* made = new Fleet;
        return made;
    }();
    return *shared;
}

void BM_DashboardRefreshPass(benchmark::State& state) {
    auto& f = fleet();
    double cpu = 0;
    for (auto _ : state) {
        const double before = bench::cpuSeconds(RUSAGE_SELF);
        if (!f.pass()) {
            state.SkipWithError("a pass failed");
            return;
        }
        cpu += bench::cpuSeconds(RUSAGE_SELF) - before;
    }
    state.counters["cpu_s_per_pass"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}

void BM_OpenSSHProbes(benchmark::State& state) {
    auto& f = fleet();
    const auto script = dashboardProbeScript(*f.state, f.state->hosts().front());
    const auto command = sshScriptCommand(script);
    double cpu = 0;
    for (auto _ : state) {
        const double before = bench::cpuSeconds(RUSAGE_CHILDREN);
        std::vector<pid_t> children;
        for (const auto& host : f.state->hosts()) {
            const auto pid = bench::spawnQuiet({
                "/usr/bin/ssh", "-q", "-T", "-o", "BatchMode=yes", "-o", "UserKnownHostsFile=" + f.sshd.knownHostsPath().string(),
                "-o", "HostKeyAlias=[127.0.0.1]:" + std::to_string(f.sshd.port()),
                "-i", f.sshd.clientPrivateKeyPath().string(), "-p", std::to_string(host.port),
                host.user + "@127.0.0.1", command});
            if (pid != 0) children.push_back(pid);
        }
        bool ok = true;
        // Every probe is waited for, whether or not an earlier one failed.
        for (const auto pid : children) ok = bench::exitsCleanly(pid) && ok;
        if (!ok || children.size() != hostCount) {
            state.SkipWithError("an ssh probe failed");
            return;
        }
        cpu += bench::cpuSeconds(RUSAGE_CHILDREN) - before;
    }
    state.counters["cpu_s_per_pass"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_DashboardRefreshPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpenSSHProbes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
