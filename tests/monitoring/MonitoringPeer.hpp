#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include "model/JSONCoding.hpp"
#include "monitoring/DashboardMonitor.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/PreferencesStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "state/AppState.hpp"
#include "state/AppStateTestSupport.hpp"
#include "state/TerminalSessionRuntime.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

// An SSH host of the catalogue that logs in to the peer as `user` with the peer's client key.
inline Host peerHost(const SSHDPeer& sshd, const std::string& name, const std::string& user) {
    Host host;
    host.id = UUID::random();
    host.name = name;
    host.address = sshd.host();
    host.port = sshd.port();
    host.user = user;
    host.kind = Host::Kind::ssh;
    return host;
}

// A state whose hosts log in to one sshd peer, trusted, with the monitor's hooks installed. Declare the
// runtime first so the state and its connections go before it.
class MonitoringPeer {
public:
    // `prepare` sees the peer before the state is made, to add hosts and rules.
    explicit MonitoringPeer(const std::function<void(MonitoringPeer&)>& prepare = {},
                            DashboardMonitor::Options options = {}) {
        if (prepare) prepare(*this);
        for (const auto& host : hosts) {
            SSHHost account;
            account.hostname = host.address;
            account.port = host.port;
            account.username = host.user;
            trust(account);
            if (const auto password = passwords.find(host.user); password != passwords.end()) {
                credentials->saveCredentials(SSHAuthMethod::password(password->second), account);
            } else {
                credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, sshd.clientPrivateKeyPath().string(), account);
            }
        }
        auto hostList = nlohmann::json::array();
        for (const auto& host : hosts) hostList.push_back(toJSON(host, DateCoding::secondsSinceReferenceDate));
        store->setValue("app.preferences.hosts.saved", jsonBytes(hostList));
        store->setValue("app.preferences.dashboard.alertRules",
                        jsonBytes(arrayToJSON(rules, DateCoding::secondsSinceReferenceDate)));
        monitor = DashboardMonitor::make(std::move(options));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.sshCredentialStore = credentials;
        dependencies.localizationTablesFolder =
            std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
        runtime.provide(dependencies);
        monitor->installHooks(dependencies.hooks);
        state = AppState::make(std::move(dependencies), false);
    }

    ~MonitoringPeer() {
        state.reset();
        runtime.drain();
    }

    void trust(const SSHHost& account) {
        std::istringstream line(readFileText(sshd.hostPublicKeyPath("ed25519")));
        std::string type, base64;
        line >> type >> base64;
        const auto blob = decodeBase64(base64);
        if (!blob) throw std::runtime_error("unreadable host key");
        runtime.hostKeys->trust(account, SSHHostKey{type, sha256Fingerprint(*blob)});
    }

    // Runs one pass to its end.
    bool refresh(std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto before = state->dashboardLastRefreshAt();
        state->startDashboardRefreshLoop();
        return runtime.runUntil([&] { return !state->dashboardRefreshRunning(); }, limit) &&
               state->dashboardLastRefreshAt() != before;
    }

    template <typename T>
    std::pair<std::optional<T>, std::string> await(boost::asio::awaitable<T> operation) {
        std::optional<T> value;
        std::string failure;
        bool done = false;
        boost::asio::co_spawn(state->mainExecutor(), std::move(operation), [&](std::exception_ptr error, T result) {
            done = true;
            if (!error) {
                value = std::move(result);
                return;
            }
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& caught) {
                failure = caught.what();
            }
        });
        runtime.runUntil([&] { return done; });
        return {std::move(value), failure};
    }

    // Closes every terminal tab, as the application does before its runtime goes; true once no connection
    // of the limit is held any more.
    bool closeTerminalTabs() {
        for (const auto& tab : std::vector<SessionTab>(state->tabs())) {
            if (tab.route == AppRoute::terminal) state->closeTab(tab.id);
        }
        return runtime.runUntil([&] { return state->networkRuntime()->limiter()->activeConnectionCount() == 0; });
    }

    std::vector<const LogRow*> logRows(const std::string& message) const {
        std::vector<const LogRow*> rows;
        for (const auto& row : state->logs()) {
            if (row.message == message) rows.push_back(&row);
        }
        return rows;
    }

    // Password logins are on for the short-lived accounts, which cannot read the peer's authorized keys.
    SSHDPeer sshd{[] {
        SSHDPeer::Options options;
        options.passwordAuthentication = true;
        // Ten terminal tabs log in at once.
        options.extraConfigLines = {"MaxStartups 100"};
        return options;
    }()};
    // Accounts that log in with a password instead of the client key.
    std::map<std::string, std::string> passwords;
    TemporaryDirectory folder{"monitoring-peer"};
    std::vector<Host> hosts;
    std::vector<DashboardAlertRule> rules;
    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(secrets, folder.path() / "ssh-auth-preferences.json");
    TerminalSessionRuntime runtime;
    std::shared_ptr<DashboardMonitor> monitor;
    std::shared_ptr<AppState> state;
};

}  // namespace kestrix::test
