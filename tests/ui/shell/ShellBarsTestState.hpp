#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "model/JSONCoding.hpp"
#include "platform/PreferencesStore.hpp"
#include "platform/qt/QtMainThreadExecutor.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

inline Host shellHost(const std::string& name, Host::Kind kind = Host::Kind::ssh) {
    Host host;
    host.id = UUID::random();
    host.name = name;
    host.address = "127.0.7.1";
    host.port = 1;
    host.user = "ops";
    host.kind = kind;
    return host;
}

inline std::filesystem::path shippedLocalizationTables() {
    return std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "../../../share/kestrix/localization";
}

// For states whose host tabs need no session: without a network runtime the state makes none, so no
// connection is left in flight when the test ends.
inline void withoutNetwork(AppStateDependencies& dependencies) { dependencies.network = nullptr; }

// A state over saved hosts whose main executor is the Qt loop, with a network runtime and an empty host-key
// store, so host tabs get real sessions. Members go in reverse order: the state first, the Qt context last.
class ShellBarsState {
    QtMainThreadContext context_;
    NetworkRuntime network_;
    TemporaryDirectory folder_{"ui-shell-bars"};

public:
    explicit ShellBarsState(const std::vector<Host>& hosts,
                            const std::function<void(AppStateDependencies&)>& adjust = {}) {
        AppStateDependencies dependencies;
        dependencies.mainExecutor = context_.get_executor();
        dependencies.network = &network_;
        dependencies.hostKeyStore = hostKeys;
        dependencies.localizationTablesFolder = shippedLocalizationTables();
        auto store = std::make_shared<InMemoryPreferencesStore>();
        const auto json = arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate).dump();
        store->setValue("app.preferences.hosts.saved", std::vector<std::uint8_t>(json.begin(), json.end()));
        dependencies.preferencesDefaults = store;
        if (adjust) adjust(dependencies);
        state = AppState::make(std::move(dependencies), false);
    }

    ~ShellBarsState() {
        // Sessions end before the runtime and the Qt context go.
        for (const auto& [id, session] : state->terminalSessionsByTabID()) session->disconnect();
        runUntil([&] {
            for (const auto& [id, session] : state->terminalSessionsByTabID()) {
                if (session->isBusy()) return false;
            }
            return true;
        }, std::chrono::seconds(20));
        // Work still queued on the Qt loop may hold a session; every one is gone before the runtime goes.
        std::vector<std::weak_ptr<TerminalSessionViewModel>> sessions;
        for (const auto& [id, session] : state->terminalSessionsByTabID()) sessions.push_back(session);
        state.reset();
        runUntil([&] {
            return std::all_of(sessions.begin(), sessions.end(), [](const auto& session) { return session.expired(); });
        }, std::chrono::seconds(20));
    }

    // Opens the host's terminal tab and sets its session's state, which reaches the host's state.
    void reportSSH(const Host& host, SSHConnectionState connection) {
        state->openHost(host, AppRoute::terminal, false);
        if (const auto session = state->activeTerminalSessionModel()) session->setConnectionState(connection);
    }

    void reportRDP(const Host& host, RDPConnectionStatus status) {
        state->handleRDPTransportEvent(RDPTransportEvent{host.id, status, "", std::nullopt});
    }

    // Runs the Qt loop until `done` holds or the limit passes; the loop wakes at least every 10 ms.
    static bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        QTimer wake;
        wake.start(10);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    // Disconnects a session that never reached a server and waits until the disconnect has run: the
    // session can be idle before it starts, and it then still changes the state and writes its notice.
    static bool disconnectOffline(TerminalSessionViewModel& session) {
        session.disconnect();
        return runUntil([&] { return !session.isBusy() && session.debugSnapshot().shellState == "closed"; },
                        std::chrono::seconds(20));
    }

    // The work queued now, the views' coalesced refreshes among it.
    static void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    std::shared_ptr<SSHHostKeyStore> hostKeys = std::make_shared<SSHHostKeyStore>(folder_.path() / "known_hosts.json");
    std::shared_ptr<AppState> state;
};

}  // namespace kestrix::test
