#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "peers/AsyncTestSupport.hpp"
#include "peers/RDPPeer.hpp"
#include "peers/SecretServicePeer.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/LibsecretSecretStore.hpp"
#include "rdp/RDPCertificateTrustStore.hpp"
#include "rdp/XFreeRDPTransport.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace app_state_rdp_control_test {

using test::uuid;
using Status = RDPConnectionStatus;
using Outcome = RDPTransportConnectionOutcome;

const UUID desk = uuid("B0000000-0000-4000-8000-000000000001");
const UUID bare = uuid("B0000000-0000-4000-8000-000000000002");
const UUID web = uuid("B0000000-0000-4000-8000-000000000003");
const UUID gateway = uuid("B0000000-0000-4000-8000-000000000004");
constexpr const char* rdpPasswordService = "com.ostren.quaybox.Kestrix.rdp.password";
constexpr const char* hostsKey = "app.preferences.hosts.saved";

Outcome outcome(Status status, std::string message, std::optional<std::int64_t> latency = std::nullopt,
                std::optional<std::int64_t> cpu = std::nullopt, std::optional<std::int64_t> memory = std::nullopt,
                std::optional<double> uptime = std::nullopt) {
    Outcome made;
    made.status = status;
    made.message = std::move(message);
    made.latencyMilliseconds = latency;
    made.cpuPercent = cpu;
    made.memoryPercent = memory;
    made.uptimeSeconds = uptime;
    return made;
}

// Answers each connect when the test says so; a connect cancelled before that still answers, as a transport
// that finished its work late would. Screenshots and keys get `actionResult` at once.
class ScriptedRDPTransport final : public RDPTransporting {
public:
    struct Connect {
        RDPTransportConnectionRequest request;
        bool reconnect = false;
        std::optional<Outcome> answer;
        std::shared_ptr<boost::asio::steady_timer> timer;
        bool cancelled = false;
        bool returned = false;
    };

    void setEventHandler(RDPTransportEventHandler handler) override { eventHandler = std::move(handler); }
    boost::asio::awaitable<Outcome> connect(RDPTransportConnectionRequest request, bool reconnect) override {
        auto timer = std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor,
                                                                 boost::asio::steady_timer::time_point::max());
        const auto index = connects.size();
        Connect entry;
        entry.request = std::move(request);
        entry.reconnect = reconnect;
        entry.timer = timer;
        connects.push_back(std::move(entry));
        co_await timer->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        auto& answered = connects[index];
        answered.cancelled = !answered.answer;
        answered.returned = true;
        co_return answered.answer.value_or(outcome(Status::connected, "late answer"));
    }
    void disconnect(const UUID& hostID) override { disconnects.push_back(hostID); }
    boost::asio::awaitable<RDPConnectionTestResult> testConnection(std::string, std::int64_t, std::string,
                                                                   RDPSecurityMode) override {
        co_return RDPConnectionTestResult{};
    }
    boost::asio::awaitable<RDPActionResult> captureScreenshot(UUID hostID) override {
        actions.push_back("screenshot " + hostID.uuidString());
        co_return actionResult;
    }
    boost::asio::awaitable<RDPActionResult> sendSpecialKey(RDPSpecialKey key, UUID hostID) override {
        actions.push_back(std::string(rawValue(key)) + " " + hostID.uuidString());
        co_return actionResult;
    }
    void disconnectAll() override {}

    void answer(std::size_t index, Outcome outcome) {
        connects.at(index).answer = std::move(outcome);
        connects.at(index).timer->cancel();
    }

    RDPTransportEventHandler eventHandler;
    std::vector<Connect> connects;
    std::vector<UUID> disconnects;
    std::vector<std::string> actions;
    RDPActionResult actionResult{true, "done"};
};

nlohmann::json hostJSON(const UUID& id, const char* name, const char* address, int port, const char* user, const char* kind) {
    return {{"id", id.uuidString()}, {"name", name}, {"address", address}, {"port", port},
            {"user", user},          {"kind", kind}, {"health", "online"}};
}

// desk: an RDP host with a domain; bare: an RDP host without a configuration; web: SSH only; gateway: SSH
// that also offers RDP.
std::shared_ptr<InMemoryPreferencesStore> hostStore() {
    auto deskHost = hostJSON(desk, "win-desk", "Win-Desk.LAN", 3389, "Ana", "rdp");
    deskHost["rdpConfiguration"] = {{"domain", "CORP"},      {"resolution", "qhd"}, {"scaleMode", "fitToWindow"},
                                    {"quality", "balanced"}, {"securityMode", "nla"}, {"clipboardEnabled", true},
                                    {"audioRedirectEnabled", false}};
    auto gatewayHost = hostJSON(gateway, "gateway", "10.9.0.4", 22, "ops", "ssh");
    gatewayHost["supportedKinds"] = {"ssh", "rdp"};
    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setValue(hostsKey, test::jsonBytes(nlohmann::json::array(
                                  {deskHost, hostJSON(bare, "bare", "10.9.0.2", 3390, "ion", "rdp"),
                                   hostJSON(web, "web", "10.9.0.3", 22, "deploy", "ssh"), gatewayHost})));
    return store;
}

struct Fixture {
    boost::asio::io_context io;
    std::shared_ptr<ScriptedRDPTransport> transport = std::make_shared<ScriptedRDPTransport>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<InMemoryPreferencesStore> store = hostStore();
    test::TemporaryDirectory folder{"rdp-control"};
    std::shared_ptr<RDPCertificateTrustStore> trust = std::make_shared<RDPCertificateTrustStore>(folder.path() / "trust.json");
    std::vector<std::string> windowToggles;
    std::shared_ptr<RDPCredentialStore> passwords;
    std::shared_ptr<AppState> state;

    // The passwords in `keyring` instead of `secrets` when one is given.
    explicit Fixture(std::shared_ptr<SecretStore> keyring = nullptr) {
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.mainExecutor = io.get_executor();
        dependencies.rdpTransport = transport;
        dependencies.rdpCertificateTrust = trust;
        dependencies.secretStore = secrets;
        passwords = std::make_shared<RDPCredentialStore>(keyring ? keyring : secrets);
        dependencies.rdpCredentialStore = passwords;
        dependencies.hooks.toggleKeyWindowFullScreen = [this] { windowToggles.push_back("toggle"); };
        state = AppState::make(std::move(dependencies), false);
    }

    Host host(const UUID& id) const { return *state->hostByID(id); }
    const RDPSessionSnapshot& snapshot(const UUID& id) const { return state->rdpSessionSnapshotsByHostID().at(id); }
    SessionTab::State tabState(const UUID& hostID, AppRoute route) const {
        for (const auto& tab : state->tabs()) {
            if (tab.hostID == hostID && tab.route == route) return tab.state;
        }
        throw std::runtime_error("no such tab");
    }
    // The messages of the log lines written since `from` lines were there, oldest first.
    std::vector<std::string> logMessagesSince(std::size_t from) const {
        std::vector<std::string> messages;
        const auto& logs = state->logs();
        for (std::size_t i = logs.size() - from; i-- > 0;) messages.push_back(logs[i].message);
        return messages;
    }
    void poll() {
        io.restart();
        io.poll();
    }
};

TEST(AppStateRDPControl, CredentialIdentityIsTrimmedAndLowerCasedWithOverrides) {
    Fixture f;
    struct Row {
        const char* name;
        UUID hostID;
        std::optional<std::string> address;
        std::optional<std::int64_t> port;
        std::optional<std::string> user;
        std::optional<std::string> domain;
        std::optional<RDPCredentialIdentity> identity;
    };
    const std::vector<Row> rows = {
        {"the saved host", desk, {}, {}, {}, {}, RDPCredentialIdentity{"win-desk.lan", 3389, "ana", "corp"}},
        {"an SSH-only host, whatever the overrides", web, "win.lan", 3389, "ana", "corp", std::nullopt},
        {"a host that also offers RDP", gateway, {}, {}, {}, {}, RDPCredentialIdentity{"10.9.0.4", 22, "ops", ""}},
        {"an address override with blanks and capitals", desk, " \tNew-Desk.LAN\n ", {}, {}, {},
         RDPCredentialIdentity{"new-desk.lan", 3389, "ana", "corp"}},
        {"a port override, never range-checked", desk, {}, 70000, {}, {},
         RDPCredentialIdentity{"win-desk.lan", 70000, "ana", "corp"}},
        {"a user override of blanks", desk, {}, {}, "  \n", {}, std::nullopt},
        {"a blank address override", desk, " ", {}, {}, {}, std::nullopt},
        {"a user override differing only in case", desk, {}, {}, " ANA ", {},
         RDPCredentialIdentity{"win-desk.lan", 3389, "ana", "corp"}},
        {"an empty domain override beats the configured domain", desk, {}, {}, {}, "",
         RDPCredentialIdentity{"win-desk.lan", 3389, "ana", ""}},
        {"a domain override", desk, {}, {}, {}, " Sales\n", RDPCredentialIdentity{"win-desk.lan", 3389, "ana", "sales"}},
        {"no configuration gives no domain", bare, {}, {}, {}, {}, RDPCredentialIdentity{"10.9.0.2", 3390, "ion", ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(f.state->rdpCredentialIdentity(f.host(row.hostID), row.address, row.port, row.user, row.domain),
                  row.identity);
    }
}

TEST(AppStateRDPControl, PasswordsAreHeldTrimmedSavedUnderTheIdentityAndBlanksChangeNothing) {
    Fixture f;
    auto& state = *f.state;
    const auto deskAccount = "corp\\ana@win-desk.lan:3389";

    // A saved password is read once, trimmed, and then held.
    f.secrets->set(rdpPasswordService, deskAccount, "  from the keyring \n");
    EXPECT_EQ(state.rdpSessionPassword(f.host(desk)), "from the keyring");
    f.secrets->set(rdpPasswordService, deskAccount, "changed behind");
    EXPECT_EQ(state.rdpSessionPassword(f.host(desk)), "from the keyring");

    // Blank or missing passwords change neither the held one nor the saved one.
    for (const auto& blank : {std::optional<std::string>(" \n\t "), std::optional<std::string>()}) {
        state.saveRDPPassword(blank, f.host(desk), true);
        EXPECT_EQ(state.rdpSessionPassword(f.host(desk)), "from the keyring");
        EXPECT_EQ(f.secrets->get(rdpPasswordService, deskAccount), "changed behind");
    }

    state.saveRDPPassword(" typed ", f.host(desk), true);
    EXPECT_EQ(state.rdpSessionPassword(f.host(desk)), "typed");
    EXPECT_EQ(f.secrets->get(rdpPasswordService, deskAccount), "typed");

    // Without the persist flag the password is only held.
    state.saveRDPPassword("for this run", f.host(bare), false);
    EXPECT_EQ(state.rdpSessionPassword(f.host(bare)), "for this run");
    EXPECT_EQ(f.secrets->get(rdpPasswordService, "ion@10.9.0.2:3390"), std::nullopt);

    // A host without RDP neither holds nor saves one.
    state.saveRDPPassword("pw", f.host(web), true);
    EXPECT_EQ(state.rdpSessionPassword(f.host(web)), std::nullopt);
    EXPECT_EQ(f.secrets->count(), 1u);
}

// A typed password is what its connect uses, but it takes the saved one's place only once it logged in: a
// rejected one leaves the saved password in force, also for the rest of this run.
TEST(AppStateRDPControl, ATypedPasswordReplacesTheSavedOneOnlyOnceItLoggedIn) {
    Fixture f;
    auto& state = *f.state;
    const auto deskAccount = "corp\\ana@win-desk.lan:3389";
    f.secrets->set(rdpPasswordService, deskAccount, "saved");
    struct Step {
        const char* name;
        std::optional<std::string> typed;
        Status answer;
        std::string used, storedAfter, heldAfter;
    };
    const std::vector<Step> steps{
        {"a rejected password", "wrong", Status::authenticationFailed, "wrong", "saved", "saved"},
        {"the next connect without one uses the saved", std::nullopt, Status::authenticationFailed, "saved", "saved", "saved"},
        {"a failure that says nothing of the login keeps both", "maybe", Status::hostUnreachable, "maybe", "saved", "maybe"},
        {"a password that logged in is saved", "right", Status::connected, "right", "right", "right"},
        {"the saved one typed again", "right", Status::connected, "right", "right", "right"},
    };
    std::string stored = "saved";
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto index = f.transport->connects.size();
        state.connectRDP(f.host(desk), step.typed, true);
        f.poll();
        ASSERT_EQ(f.transport->connects.size(), index + 1);
        EXPECT_EQ(f.transport->connects[index].request.password, step.used);
        EXPECT_EQ(f.secrets->get(rdpPasswordService, deskAccount), stored) << "nothing is saved before the answer";
        f.transport->answer(index, outcome(step.answer, "answer"));
        f.poll();
        EXPECT_EQ(f.snapshot(desk).status, step.answer);
        EXPECT_EQ(f.secrets->get(rdpPasswordService, deskAccount), step.storedAfter);
        EXPECT_EQ(state.rdpSessionPassword(f.host(desk)), step.heldAfter);
        stored = step.storedAfter;
    }

    // A client that outlived its start-up wait counted as connected, then exits refused: the account gets
    // back the password that logged in before.
    const auto index = f.transport->connects.size();
    state.connectRDP(f.host(desk), "late-refused", true);
    f.poll();
    f.transport->answer(index, outcome(Status::connected, "answer"));
    f.poll();
    f.transport->eventHandler(RDPTransportEvent{desk, Status::authenticationFailed, "refused", std::nullopt});
    f.poll();
    EXPECT_EQ(f.snapshot(desk).status, Status::authenticationFailed);
    EXPECT_EQ(f.secrets->get(rdpPasswordService, deskAccount), "right");
    EXPECT_EQ(state.rdpSessionPassword(f.host(desk)), "right");
}

TEST(AppStateRDPControl, TheSecretPurgeForgetsHeldAndCachedPasswordsButNotSavedOnes) {
    Fixture f;
    auto& state = *f.state;
    state.saveRDPPassword("old", f.host(desk), true);
    state.saveRDPPassword("only held", f.host(bare), false);
    f.secrets->set(rdpPasswordService, "corp\\ana@win-desk.lan:3389", "new");
    ASSERT_EQ(state.rdpSessionPassword(f.host(desk)), "old");

    state.purgeSessionSecrets();
    EXPECT_EQ(state.rdpSessionPassword(f.host(desk)), "new") << "read again from the secret store";
    EXPECT_EQ(state.rdpSessionPassword(f.host(bare)), std::nullopt);
}

TEST(AppStateRDPControl, StatusIsNoneWithoutRDPAndStartsDisconnectedWithoutFigures) {
    Fixture f;
    EXPECT_EQ(f.state->rdpStatus(f.host(web)), std::nullopt);
    EXPECT_EQ(f.state->rdpStatus(f.host(desk)), Status::disconnected);
    // Nothing was measured yet, so nothing is shown as measured.
    const auto& snapshot = f.snapshot(desk);
    EXPECT_EQ(snapshot.cpuPercent, std::nullopt);
    EXPECT_EQ(snapshot.memoryPercent, std::nullopt);
    EXPECT_EQ(snapshot.uptimeSeconds, std::nullopt);
    EXPECT_EQ(snapshot.latencyMilliseconds, std::nullopt);
    EXPECT_TRUE(snapshot.operatingSystem.empty());
}

TEST(AppStateRDPControl, AConnectRunsThroughTheTransportIntoTheSnapshotTabsAndLog) {
    Fixture f;
    auto& state = *f.state;
    state.openHost(f.host(gateway), AppRoute::terminal, false);
    state.openHost(f.host(gateway), AppRoute::rdp, false);
    const auto logsBefore = state.logs().size();

    state.connectRDP(f.host(gateway), "  s3cret\n", false);
    EXPECT_EQ(f.snapshot(gateway).status, Status::connecting);
    EXPECT_EQ(f.snapshot(gateway).message, "Se negociază sesiunea RDP.");
    EXPECT_EQ(f.tabState(gateway, AppRoute::rdp), SessionTab::State::connecting);
    const auto terminalTab = f.tabState(gateway, AppRoute::terminal);
    EXPECT_TRUE(state.hasRDPConnectionTask(gateway));
    const auto& requested = state.logs().front();
    EXPECT_EQ(requested.message, "RDP connect requested");
    EXPECT_EQ(requested.details, "ops@10.9.0.4:22");
    EXPECT_EQ(requested.source, "RDP");
    EXPECT_EQ(requested.category, LogRow::Category::rdp);
    EXPECT_EQ(requested.level, LogRow::Level::info);

    f.poll();
    ASSERT_EQ(f.transport->connects.size(), 1u);
    const auto& connect = f.transport->connects[0];
    EXPECT_FALSE(connect.reconnect);
    EXPECT_EQ(connect.request, (RDPTransportConnectionRequest{gateway, "gateway", "10.9.0.4", 22, "ops", "s3cret",
                                                              RDPConfiguration::defaults()}));

    auto answer = outcome(Status::connected, "Connected via test", 31, 12, 40, 900.0);
    answer.transportMode = RDPTransportMode::externalClient;
    answer.transportClientName = "xfreerdp";
    f.transport->answer(0, answer);
    f.poll();
    const auto& snapshot = f.snapshot(gateway);
    EXPECT_EQ(snapshot.status, Status::connected);
    EXPECT_TRUE(snapshot.connectedAt);
    EXPECT_EQ(snapshot.latencyMilliseconds, 31);
    EXPECT_EQ(snapshot.cpuPercent, 12);
    EXPECT_EQ(snapshot.memoryPercent, 40);
    EXPECT_EQ(snapshot.uptimeSeconds, 900.0);
    EXPECT_EQ(snapshot.transportMode, RDPTransportMode::externalClient);
    EXPECT_EQ(snapshot.transportClientName, "xfreerdp");
    EXPECT_EQ(snapshot.message, "Connected via test");
    EXPECT_EQ(f.tabState(gateway, AppRoute::rdp), SessionTab::State::connected);
    EXPECT_EQ(f.tabState(gateway, AppRoute::terminal), terminalTab) << "only RDP tabs follow the RDP status";
    EXPECT_FALSE(state.hasRDPConnectionTask(gateway));
    EXPECT_EQ(f.logMessagesSince(logsBefore), (std::vector<std::string>{"RDP connect requested", "RDP session connected"}));
    EXPECT_EQ(state.logs().front().level, LogRow::Level::ok);
    EXPECT_EQ(state.logs().front().details, "Connected via test");
}

TEST(AppStateRDPControl, OnlyTheLatestConnectAppliesItsOutcome) {
    Fixture f;
    auto& state = *f.state;
    const auto logsBefore = state.logs().size();
    state.connectRDP(f.host(desk), "pw", false);
    f.poll();
    state.connectRDP(f.host(desk), std::nullopt, false);
    f.poll();
    ASSERT_EQ(f.transport->connects.size(), 2u);
    EXPECT_TRUE(f.transport->connects[0].cancelled) << "the first task's wait was cancelled";
    EXPECT_TRUE(f.transport->connects[0].returned);
    EXPECT_EQ(f.snapshot(desk).status, Status::connecting) << "its late answer was dropped";
    EXPECT_EQ(f.transport->connects[1].request.password, "pw") << "the held password is used again";

    f.transport->answer(1, outcome(Status::connected, "second"));
    f.poll();
    EXPECT_EQ(f.snapshot(desk).message, "second");
    EXPECT_EQ(f.logMessagesSince(logsBefore), (std::vector<std::string>{"RDP connect requested", "RDP connect requested",
                                                                        "RDP session connected"}));
}

TEST(AppStateRDPControl, ADisconnectDuringAConnectDropsItsOutcome) {
    Fixture f;
    auto& state = *f.state;
    state.openHost(f.host(desk), AppRoute::rdp, false);
    const auto logsBefore = state.logs().size();
    state.connectRDP(f.host(desk), "pw", false);
    f.poll();
    state.disconnectRDP(f.host(desk), Status::disconnected, true);
    EXPECT_EQ(f.transport->disconnects, std::vector<UUID>{desk});
    EXPECT_FALSE(state.hasRDPConnectionTask(desk));
    f.transport->answer(0, outcome(Status::connected, "too late"));
    f.poll();
    EXPECT_EQ(f.snapshot(desk).status, Status::disconnected);
    EXPECT_EQ(f.snapshot(desk).message, "Sesiunea remote este oprită.");
    EXPECT_EQ(f.tabState(desk, AppRoute::rdp), SessionTab::State::disconnected);
    EXPECT_EQ(f.logMessagesSince(logsBefore), (std::vector<std::string>{"RDP connect requested", "RDP disconnected"}));
}

TEST(AppStateRDPControl, ReconnectKeepsTheSessionStartAndAFailureClearsItWithTheFigures) {
    Fixture f;
    auto& state = *f.state;
    const auto logsBefore = state.logs().size();
    state.connectRDP(f.host(desk), "pw", false);
    f.poll();
    f.transport->answer(0, outcome(Status::connected, "up", 20, 30, 50, 60.0));
    f.poll();
    const auto firstStart = f.snapshot(desk).connectedAt;
    ASSERT_TRUE(firstStart);

    state.reconnectRDP(f.host(desk));
    EXPECT_EQ(f.snapshot(desk).status, Status::reconnecting);
    EXPECT_EQ(f.snapshot(desk).message, "Se încearcă refacerea sesiunii remote.");
    EXPECT_EQ(f.snapshot(desk).connectedAt, firstStart);
    f.poll();
    ASSERT_EQ(f.transport->connects.size(), 2u);
    EXPECT_TRUE(f.transport->connects[1].reconnect);
    // No figures in this answer: the earlier ones stay.
    f.transport->answer(1, outcome(Status::connected, "Reconnected"));
    f.poll();
    EXPECT_EQ(f.snapshot(desk).connectedAt, firstStart);
    EXPECT_EQ(f.snapshot(desk).cpuPercent, 30);
    EXPECT_EQ(f.snapshot(desk).memoryPercent, 50);
    EXPECT_EQ(f.snapshot(desk).uptimeSeconds, 60.0);
    EXPECT_EQ(f.snapshot(desk).latencyMilliseconds, 20);

    state.connectRDP(f.host(desk), std::nullopt, false);
    f.poll();
    f.transport->answer(2, outcome(Status::authenticationFailed, "Credentialele au fost respinse.", 7));
    f.poll();
    const auto& failed = f.snapshot(desk);
    EXPECT_EQ(failed.status, Status::authenticationFailed);
    EXPECT_EQ(failed.connectedAt, std::nullopt);
    EXPECT_EQ(failed.latencyMilliseconds, 7);
    EXPECT_EQ(failed.cpuPercent, std::nullopt) << "a failed session shows no stale figures";
    EXPECT_EQ(failed.memoryPercent, std::nullopt);
    EXPECT_EQ(failed.uptimeSeconds, std::nullopt);
    EXPECT_EQ(state.logs().front().level, LogRow::Level::warn);
    EXPECT_EQ(state.logs().front().message, "Authentication failed");

    state.connectRDP(f.host(desk), std::nullopt, false);
    f.poll();
    const auto beforeSuccess = Date::now();
    f.transport->answer(3, outcome(Status::connected, "up again"));
    f.poll();
    ASSERT_TRUE(f.snapshot(desk).connectedAt);
    EXPECT_GE(*f.snapshot(desk).connectedAt, beforeSuccess);
    EXPECT_EQ(f.logMessagesSince(logsBefore),
              (std::vector<std::string>{"RDP connect requested", "RDP session connected", "RDP reconnect requested",
                                        "RDP session reconnected", "RDP connect requested", "Authentication failed",
                                        "RDP connect requested", "RDP session connected"}));
}

TEST(AppStateRDPControl, DisconnectSetsTheStatusAndLogsOnlyWhenAsked) {
    struct Row {
        const char* name;
        Status status;
        bool log;
        std::optional<LogRow::Level> level;
        std::string message;
        bool figuresKept;
    };
    const std::vector<Row> rows = {
        {"closing a tab", Status::disconnected, false, std::nullopt, "", true},
        {"the disconnect button", Status::disconnected, true, LogRow::Level::info, "RDP disconnected", true},
        {"a lost session", Status::connectionLost, true, LogRow::Level::warn, "Connection lost", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        auto& state = *f.state;
        state.openHost(f.host(desk), AppRoute::rdp, false);
        state.connectRDP(f.host(desk), "pw", false);
        f.poll();
        f.transport->answer(0, outcome(Status::connected, "up", 20, 30, 50, 60.0));
        f.poll();
        const auto logsBefore = state.logs().size();

        state.disconnectRDP(f.host(desk), row.status, row.log);
        const auto& snapshot = f.snapshot(desk);
        EXPECT_EQ(snapshot.status, row.status);
        EXPECT_EQ(snapshot.message, std::string(detail(row.status)));
        EXPECT_EQ(snapshot.connectedAt, std::nullopt);
        EXPECT_EQ(snapshot.latencyMilliseconds, std::nullopt);
        EXPECT_EQ(snapshot.cpuPercent.has_value(), row.figuresKept);
        EXPECT_EQ(f.tabState(desk, AppRoute::rdp), SessionTab::State::disconnected);
        EXPECT_EQ(f.transport->disconnects, std::vector<UUID>{desk});
        if (!row.level) {
            EXPECT_EQ(state.logs().size(), logsBefore);
            continue;
        }
        ASSERT_EQ(state.logs().size(), logsBefore + 1);
        EXPECT_EQ(state.logs().front().level, *row.level);
        EXPECT_EQ(state.logs().front().message, row.message);
        EXPECT_EQ(state.logs().front().details, "Ana@Win-Desk.LAN:3389");
    }
}

TEST(AppStateRDPControl, ATransportEventOfFailureClearsTheFiguresAndAConnectedOneKeepsThem) {
    struct Row {
        Status status;
        bool figuresKept;
    };
    for (const auto& row : std::vector<Row>{{Status::connected, true}, {Status::connectionLost, false},
                                            {Status::disconnected, true}, {Status::sessionExpired, false}}) {
        SCOPED_TRACE(std::string(title(row.status)));
        Fixture f;
        f.state->connectRDP(f.host(desk), "pw", false);
        f.poll();
        f.transport->answer(0, outcome(Status::connected, "up", 20, 30, 50, 60.0));
        f.poll();
        f.state->handleRDPTransportEvent({desk, row.status, "client said so", std::nullopt});
        const auto& snapshot = f.snapshot(desk);
        EXPECT_EQ(snapshot.cpuPercent.has_value(), row.figuresKept);
        EXPECT_EQ(snapshot.memoryPercent.has_value(), row.figuresKept);
        EXPECT_EQ(snapshot.uptimeSeconds.has_value(), row.figuresKept);
    }
}

TEST(AppStateRDPControl, OutcomesOfHostsWithoutRDPAndOperationsOnThemChangeNothing) {
    Fixture f;
    auto& state = *f.state;
    const auto snapshots = state.rdpSessionSnapshotsByHostID();
    const auto logs = state.logs().size();
    state.applyRDPConnectionOutcome(outcome(Status::connected, "stray"), web, false);
    state.applyRDPConnectionOutcome(outcome(Status::connected, "stray"), uuid("B0000000-0000-4000-8000-0000000000FF"), false);
    state.connectRDP(f.host(web), "pw", true);
    state.reconnectRDP(f.host(web));
    state.disconnectRDP(f.host(web), Status::disconnected, true);
    state.toggleRDPFullscreen(f.host(web));
    state.captureRDPScreenshot(f.host(web));
    state.sendRDPSpecialKey(RDPSpecialKey::altTab, f.host(web));
    state.beginRDPConnectionIfNeeded(f.host(web));
    f.poll();
    EXPECT_EQ(state.rdpSessionSnapshotsByHostID(), snapshots);
    EXPECT_EQ(state.logs().size(), logs);
    EXPECT_TRUE(f.transport->connects.empty());
    EXPECT_TRUE(f.transport->disconnects.empty());
    EXPECT_TRUE(f.transport->actions.empty());
    EXPECT_TRUE(f.windowToggles.empty());
    EXPECT_EQ(f.secrets->count(), 0u);
}

TEST(AppStateRDPControl, TasksHoldTheStateWeakly) {
    {
        Fixture f;
        f.state->connectRDP(f.host(desk), "pw", false);
        f.state->captureRDPScreenshot(f.host(desk));
        f.state.reset();
        f.poll();
        EXPECT_TRUE(f.transport->connects.empty()) << "a task that starts after the state is gone sends nothing";
        EXPECT_TRUE(f.transport->actions.empty());
    }
    {
        Fixture f;
        f.state->connectRDP(f.host(desk), "pw", false);
        f.poll();
        ASSERT_EQ(f.transport->connects.size(), 1u);
        const std::weak_ptr<AppState> weak = f.state;
        f.state.reset();
        EXPECT_TRUE(weak.expired()) << "a waiting connect does not keep the state alive";
        f.poll();
        EXPECT_TRUE(f.transport->connects[0].cancelled) << "the state's end cancels its connect";
    }
}

TEST(AppStateRDPControl, BeginConnectsOnlyAKnownPasswordThatIsNotAlreadyUnderWay) {
    struct Row {
        const char* name;
        UUID hostID;
        std::optional<std::string> heldPassword;
        std::optional<std::string> savedPassword;
        std::optional<Status> status;
        bool connects;
    };
    const std::vector<Row> rows = {
        {"no password known", desk, std::nullopt, std::nullopt, std::nullopt, false},
        {"a held password", desk, "pw", std::nullopt, std::nullopt, true},
        {"a saved password", desk, std::nullopt, "saved", std::nullopt, true},
        {"after a failure", desk, "pw", std::nullopt, Status::timeout, true},
        {"already connected", desk, "pw", std::nullopt, Status::connected, false},
        {"already connecting", desk, "pw", std::nullopt, Status::connecting, false},
        {"already reconnecting", desk, "pw", std::nullopt, Status::reconnecting, false},
        {"a host without RDP", web, "pw", std::nullopt, std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        auto& state = *f.state;
        if (row.heldPassword) state.saveRDPPassword(row.heldPassword, f.host(row.hostID), false);
        if (row.savedPassword) f.secrets->set(rdpPasswordService, "corp\\ana@win-desk.lan:3389", *row.savedPassword);
        if (row.status) state.handleRDPTransportEvent({row.hostID, *row.status, "", std::nullopt});
        const auto logs = state.logs().size();

        state.beginRDPConnectionIfNeeded(f.host(row.hostID));
        f.poll();
        EXPECT_EQ(f.transport->connects.size(), row.connects ? 1u : 0u);
        EXPECT_EQ(state.logs().size(), logs + (row.connects ? 1 : 0));
        if (!row.connects) continue;
        EXPECT_EQ(f.transport->connects[0].request.password, row.heldPassword ? row.heldPassword : row.savedPassword);
        EXPECT_EQ(f.snapshot(row.hostID).status, Status::connecting);
    }
}

bool logged(const AppState& state, const std::string& message, const std::string& details) {
    const auto& logs = state.logs();
    return std::any_of(logs.begin(), logs.end(),
                       [&](const LogRow& row) { return row.message == message && row.details == details; });
}

// A keyring that is there to be started but never answers. Opening a host (which looks for its saved
// password), a reconnect that needs the saved password, a connect whose typed password is kept once it logs
// in, and an edit that moves the host to another account with a new password each return at once, and the
// main loop turns while the keyring is waited for. The host's tab then says the keyring is not answering; a
// connect without a password does not start, and a typed one is used for this run.
TEST(AppStateRDPControl, ASilentKeyringNeverHoldsTheMainLoop) {
    test::SilentSecretService keyring;
    ASSERT_FALSE(keyring.busAddress().empty()) << "dbus-daemon did not start";
    Fixture f(std::make_shared<LibsecretSecretStore>(std::chrono::milliseconds(600)));
    auto& state = *f.state;
    const auto notAnswering = state.localizedText("keyring.notAnswering");
    const auto told = [&](const UUID& hostID) {
        const auto& snapshots = state.rdpSessionSnapshotsByHostID();
        const auto found = snapshots.find(hostID);
        return found != snapshots.end() && found->second.message == notAnswering;
    };
    struct Step {
        const char* name;
        std::function<void()> run;
        std::function<bool()> done;
    };
    const std::vector<Step> steps = {
        {"opening a host without a password in memory", [&] { state.beginRDPConnectionIfNeeded(f.host(desk)); },
         [&] { return told(desk) && logged(state, "RDP password not read", notAnswering); }},
        {"a reconnect that needs the saved password", [&] { state.reconnectRDP(f.host(desk)); },
         [&] { return told(desk) && f.snapshot(desk).status == Status::unavailable; }},
        {"a typed password kept once it logged in",
         [&] {
             state.connectRDP(f.host(bare), std::string("typed pw"), true);
             f.poll();
             ASSERT_EQ(f.transport->connects.size(), 1u);
             EXPECT_EQ(f.transport->connects[0].request.password, "typed pw");
             f.transport->answer(0, outcome(Status::connected, "Connected"));
         },
         [&] { return told(bare) && logged(state, "RDP password not saved", notAnswering); }},
        {"an edit to another account with a new password",
         [&] {
             ASSERT_TRUE(state.saveRDPHostEdit(desk, "win-desk", "win-desk.lan", 3389, "maria", RDPConfiguration::defaults(),
                                               std::nullopt, "new pw", true));
         },
         [&] {
             return f.transport->connects.size() == 2 && f.transport->connects[1].request.password == "new pw" &&
                    state.logs().size() > 0 &&
                    std::count_if(state.logs().begin(), state.logs().end(),
                                  [](const LogRow& row) { return row.message == "RDP password not saved"; }) == 2;
         }},
    };
    using Clock = std::chrono::steady_clock;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        test::LoopTicks loop(f.io);
        const auto started = Clock::now();
        step.run();
        EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(300)) << "the call waited for the keyring";
        EXPECT_TRUE(test::runLoopUntil(f.io, step.done, std::chrono::seconds(20)));
        EXPECT_GT(loop.ticks(), 10) << "the loop stopped turning while the keyring was asked";
        EXPECT_LT(loop.longestGap(), std::chrono::milliseconds(100));
    }
    EXPECT_EQ(f.transport->connects.size(), 2u) << "a connect started without the saved password";
    EXPECT_EQ(state.rdpSessionPassword(f.host(bare)), "typed pw");
    for (const auto& row : state.logs()) EXPECT_EQ(row.details.value_or("").find("pw"), std::string::npos);
}

// The same through a keyring that answers: opening a host connects it with its saved password, a typed one
// that logged in is kept, and an edit to another account moves the new password there and deletes the old.
TEST(AppStateRDPControl, AnAnsweringKeyringGivesAndKeepsThePasswordsThroughTheAwaitingCalls) {
    test::PrivateSecretService service;
    ASSERT_TRUE(service.isRunning()) << "gnome-keyring did not start";
    LibsecretSecretStore keyring;
    const std::string oldAccount = "corp\\ana@win-desk.lan:3389";
    keyring.set(rdpPasswordService, oldAccount, "saved pw");
    Fixture f(std::make_shared<LibsecretSecretStore>());
    auto& state = *f.state;
    const auto connected = [&](std::size_t count) {
        return test::runLoopUntil(f.io, [&] { return f.transport->connects.size() == count; }, std::chrono::seconds(20));
    };

    state.beginRDPConnectionIfNeeded(f.host(desk));
    ASSERT_TRUE(connected(1));
    EXPECT_EQ(f.transport->connects[0].request.password, "saved pw");

    state.connectRDP(f.host(bare), std::string("typed pw"), true);
    ASSERT_TRUE(connected(2));
    f.transport->answer(1, outcome(Status::connected, "Connected"));
    const auto bareIdentity = *state.rdpCredentialIdentity(f.host(bare));
    ASSERT_TRUE(test::runLoopUntil(f.io, [&] { return f.passwords->cachedPassword(bareIdentity) == "typed pw"; }));
    EXPECT_EQ(keyring.get(rdpPasswordService, bareIdentity.accountName()), "typed pw");

    ASSERT_TRUE(state.saveRDPHostEdit(desk, "win-desk", "win-desk.lan", 3389, "maria", *f.host(desk).rdpConfiguration,
                                      std::nullopt, "new pw", true));
    const auto moved = *state.rdpCredentialIdentity(f.host(desk));
    ASSERT_TRUE(test::runLoopUntil(f.io, [&] { return f.passwords->cachedPassword(moved) == "new pw"; }));
    // The old one goes right after the new one is stored.
    ASSERT_TRUE(test::runLoopUntil(f.io, [&] { return !keyring.get(rdpPasswordService, oldAccount); }));
    EXPECT_EQ(keyring.get(rdpPasswordService, moved.accountName()), "new pw");
    for (const auto& row : state.logs()) EXPECT_EQ(row.message.find("RDP password not"), std::string::npos);
}

std::optional<nlohmann::json> storedConfiguration(const PreferencesStore& store, const UUID& hostID) {
    for (const auto& host : test::storedJSON(store, hostsKey)) {
        if (host["id"] == hostID.uuidString() && host.contains("rdpConfiguration")) return host["rdpConfiguration"];
    }
    return std::nullopt;
}

TEST(AppStateRDPControl, OptionSettersChangeOneFieldOfTheSavedConfiguration) {
    struct Row {
        const char* name;
        std::function<void(AppState&, const UUID&)> set;
        std::function<void(RDPConfiguration&)> expected;
    };
    const std::vector<Row> rows = {
        {"resolution", [](AppState& s, const UUID& id) { s.setRDPResolution(RDPResolutionPreset::hd720, id); },
         [](RDPConfiguration& c) { c.resolution = RDPResolutionPreset::hd720; }},
        {"scale mode", [](AppState& s, const UUID& id) { s.setRDPScaleMode(RDPScaleMode::fillScreen, id); },
         [](RDPConfiguration& c) { c.scaleMode = RDPScaleMode::fillScreen; }},
        {"quality", [](AppState& s, const UUID& id) { s.setRDPQuality(RDPQualityPreset::lowBandwidth, id); },
         [](RDPConfiguration& c) { c.quality = RDPQualityPreset::lowBandwidth; }},
        {"clipboard", [](AppState& s, const UUID& id) { s.setRDPClipboardEnabled(false, id); },
         [](RDPConfiguration& c) { c.clipboardEnabled = false; }},
        {"audio", [](AppState& s, const UUID& id) { s.setRDPAudioRedirectEnabled(true, id); },
         [](RDPConfiguration& c) { c.audioRedirectEnabled = true; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        auto& state = *f.state;
        const auto deskBefore = *f.host(desk).rdpConfiguration;
        const auto logs = state.logs().size();

        row.set(state, bare);
        auto expected = RDPConfiguration::defaults();
        row.expected(expected);
        EXPECT_EQ(f.host(bare).rdpConfiguration, expected) << "the defaults with one field changed";
        EXPECT_EQ(storedConfiguration(*f.store, bare), toJSON(expected, DateCoding::secondsSinceReferenceDate));

        row.set(state, desk);
        expected = deskBefore;
        row.expected(expected);
        EXPECT_EQ(f.host(desk).rdpConfiguration, expected) << "the domain and the rest stay";
        EXPECT_EQ(storedConfiguration(*f.store, desk), toJSON(expected, DateCoding::secondsSinceReferenceDate));
        EXPECT_EQ(state.logs().size(), logs);

        // Not an RDP host: nothing changes and nothing is written.
        const auto stored = f.store->data(hostsKey);
        const auto hosts = state.hosts();
        row.set(state, web);
        row.set(state, uuid("B0000000-0000-4000-8000-0000000000FF"));
        EXPECT_EQ(state.hosts(), hosts);
        EXPECT_EQ(f.store->data(hostsKey), stored);

        // The next connect carries the changed configuration.
        state.connectRDP(f.host(desk), "pw", false);
        f.poll();
        ASSERT_EQ(f.transport->connects.size(), 1u);
        EXPECT_EQ(f.transport->connects[0].request.configuration, expected);
    }
}

TEST(AppStateRDPControl, FullscreenTogglesTheFlagTheWindowAndTheLog) {
    Fixture f;
    auto& state = *f.state;
    const auto before = f.snapshot(desk);
    state.toggleRDPFullscreen(f.host(desk));
    EXPECT_TRUE(f.snapshot(desk).isFullscreen);
    EXPECT_EQ(f.snapshot(desk).updatedAt, before.updatedAt);
    EXPECT_EQ(f.snapshot(desk).message, before.message);
    EXPECT_EQ(state.logs().front().message, "RDP fullscreen enabled");
    EXPECT_EQ(state.logs().front().level, LogRow::Level::info);
    EXPECT_EQ(state.logs().front().details, std::nullopt);
    state.toggleRDPFullscreen(f.host(desk));
    EXPECT_FALSE(f.snapshot(desk).isFullscreen);
    EXPECT_EQ(state.logs().front().message, "RDP fullscreen disabled");
    EXPECT_EQ(f.windowToggles.size(), 2u);
}

TEST(AppStateRDPControl, ScreenshotAndSpecialKeyAnswersLandInTheSnapshotAndTheLog) {
    struct Row {
        const char* name;
        std::optional<RDPSpecialKey> key;
        // The answer's parts rather than the answer: GCC 12 at -O3 reports a string nested in a table row as
        // maybe uninitialised.
        bool success;
        const char* answer;
        std::string action;
        LogRow::Level level;
        std::string message;
        std::string details;
    };
    const auto id = desk.uuidString();
    const std::vector<Row> rows = {
        {"a screenshot taken", std::nullopt, true, "Captură salvată.", "screenshot " + id, LogRow::Level::ok,
         "RDP screenshot requested", "Captură salvată."},
        {"a screenshot refused", std::nullopt, false, "Nu se poate.", "screenshot " + id, LogRow::Level::warn,
         "RDP screenshot requested", "Nu se poate."},
        {"a refused key", RDPSpecialKey::ctrlShiftEsc, false, "Refuzat.", "ctrlShiftEsc " + id, LogRow::Level::warn,
         "RDP special key invoked", "Ctrl + Shift + Esc \xC2\xB7 Refuzat."},
        {"a sent key", RDPSpecialKey::ctrlAltDel, true, "Trimis.", "ctrlAltDel " + id, LogRow::Level::ok,
         "RDP special key invoked", "Ctrl + Alt + Del \xC2\xB7 Trimis."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        auto& state = *f.state;
        state.openHost(f.host(desk), AppRoute::rdp, false);
        state.connectRDP(f.host(desk), "pw", false);
        f.poll();
        f.transport->answer(0, outcome(Status::connected, "up"));
        f.poll();
        f.transport->actionResult = RDPActionResult{row.success, row.answer};
        const auto logs = state.logs().size();

        if (row.key) {
            state.sendRDPSpecialKey(*row.key, f.host(desk));
        } else {
            state.captureRDPScreenshot(f.host(desk));
        }
        EXPECT_EQ(state.logs().size(), logs) << "answered on the main thread later";
        f.poll();
        EXPECT_EQ(f.transport->actions, std::vector<std::string>{row.action});
        EXPECT_EQ(f.snapshot(desk).message, row.answer);
        EXPECT_EQ(f.snapshot(desk).status, Status::connected);
        EXPECT_EQ(f.tabState(desk, AppRoute::rdp), SessionTab::State::connected);
        ASSERT_EQ(state.logs().size(), logs + 1);
        EXPECT_EQ(state.logs().front().level, row.level);
        EXPECT_EQ(state.logs().front().message, row.message);
        EXPECT_EQ(state.logs().front().details, row.details);
        EXPECT_EQ(state.logs().front().source, "RDP");
    }
}

const std::string fingerprintA =
    "c7:3e:74:da:f8:9c:a0:33:5b:8b:ca:36:ff:13:fb:ca:eb:6c:bd:72:73:cb:10:9b:c9:d5:0f:ab:8e:6f:53:e1";
const std::string fingerprintB =
    "00:3e:74:da:f8:9c:a0:33:5b:8b:ca:36:ff:13:fb:ca:eb:6c:bd:72:73:cb:10:9b:c9:d5:0f:ab:8e:6f:53:e1";

Outcome stoppedAtCertificate(std::optional<std::string> trustedFingerprint) {
    auto made = outcome(Status::unavailable, "certificate");
    made.untrustedCertificate = RDPCertificateTrustRequest{"Win-Desk.LAN", 3389, fingerprintA, std::move(trustedFingerprint)};
    return made;
}

// A connect that stops at a new certificate leaves a decision: trusting it pins exactly that fingerprint and
// connects again; refusing it pins nothing. A new connect, a disconnect or another answer ends the decision.
TEST(AppStateRDPControl, ANewCertificateWaitsForTheUsersDecision) {
    Fixture f;
    auto& state = *f.state;
    state.connectRDP(f.host(desk), "pw", false);
    f.poll();
    f.transport->answer(0, stoppedAtCertificate(std::nullopt));
    f.poll();
    EXPECT_EQ(state.rdpCertificateDecision(desk), (RDPCertificateTrustRequest{"Win-Desk.LAN", 3389, fingerprintA}));
    EXPECT_EQ(f.snapshot(desk).status, Status::unavailable);
    EXPECT_EQ(state.rdpCertificateDecision(bare), std::nullopt);

    const auto logsBefore = state.logs().size();
    EXPECT_TRUE(state.trustRDPCertificateAndConnect(desk));
    EXPECT_EQ(f.trust->trustedFingerprint("win-desk.lan", 3389), fingerprintA);
    EXPECT_EQ(state.rdpCertificateDecision(desk), std::nullopt);
    EXPECT_EQ(f.snapshot(desk).status, Status::connecting);
    EXPECT_EQ(f.logMessagesSince(logsBefore), (std::vector<std::string>{"RDP certificate trusted", "RDP connect requested"}));
    f.poll();
    ASSERT_EQ(f.transport->connects.size(), 2u);
    EXPECT_EQ(f.transport->connects[1].request.password, "pw");
    EXPECT_FALSE(state.trustRDPCertificateAndConnect(desk)) << "nothing is pending any more";

    // Each way a decision ends without a trust, none pinned.
    f.trust->forget("win-desk.lan", 3389);
    const std::vector<std::pair<const char*, std::function<void()>>> endings{
        {"refused", [&] { state.refuseRDPCertificate(desk); }},
        {"disconnected", [&] { state.disconnectRDP(f.host(desk), Status::disconnected, false); }},
        {"connected again", [&] { state.connectRDP(f.host(desk), std::nullopt, false); }},
        {"a transport event", [&] { f.transport->eventHandler(RDPTransportEvent{desk, Status::connectionLost, "gone", std::nullopt}); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        state.connectRDP(f.host(desk), std::nullopt, false);
        f.poll();
        f.transport->answer(f.transport->connects.size() - 1, stoppedAtCertificate(std::nullopt));
        f.poll();
        ASSERT_TRUE(state.rdpCertificateDecision(desk));
        end();
        f.poll();
        EXPECT_EQ(state.rdpCertificateDecision(desk), std::nullopt);
        EXPECT_EQ(f.trust->trustedFingerprint("win-desk.lan", 3389), std::nullopt);
    }
    state.connectRDP(f.host(desk), std::nullopt, false);
    f.poll();
    f.transport->answer(f.transport->connects.size() - 1, stoppedAtCertificate(std::nullopt));
    f.poll();
    state.refuseRDPCertificate(desk);
    EXPECT_EQ(f.snapshot(desk).status, Status::unavailable);
    EXPECT_EQ(f.snapshot(desk).message, "Certificatul serverului RDP a fost refuzat; conexiunea nu a fost făcută.");
    EXPECT_EQ(state.logs().front().message, "RDP certificate refused");
    EXPECT_EQ(state.logs().front().level, LogRow::Level::warn);
}

// A certificate that replaced the trusted one is never trusted from the decision; forgetting the old one
// is the way to have the new one asked about. A trust list that cannot be written keeps nothing and says so.
TEST(AppStateRDPControl, AChangedCertificateIsNeverTrustedAndAFailedWriteIsShown) {
    Fixture f;
    auto& state = *f.state;
    f.trust->trust({"win-desk.lan", 3389, fingerprintB});
    state.connectRDP(f.host(desk), "pw", false);
    f.poll();
    f.transport->answer(0, stoppedAtCertificate(fingerprintB));
    f.poll();
    ASSERT_TRUE(state.rdpCertificateDecision(desk));
    EXPECT_FALSE(state.trustRDPCertificateAndConnect(desk));
    EXPECT_EQ(f.trust->trustedFingerprint("win-desk.lan", 3389), fingerprintB);
    EXPECT_TRUE(state.rdpCertificateDecision(desk));
    EXPECT_EQ(f.transport->connects.size(), 1u);

    state.forgetRDPCertificate(desk);
    EXPECT_EQ(f.trust->trustedFingerprint("win-desk.lan", 3389), std::nullopt);
    EXPECT_EQ(state.rdpCertificateDecision(desk), std::nullopt);
    EXPECT_EQ(f.snapshot(desk).message,
              "Certificatul de încredere a fost uitat. Conectează-te din nou pentru a verifica noul certificat.");
    EXPECT_EQ(state.logs().front().message, "RDP certificate forgotten");
    EXPECT_EQ(f.transport->connects.size(), 1u) << "nothing connects on its own";

    state.connectRDP(f.host(desk), std::nullopt, false);
    f.poll();
    f.transport->answer(1, stoppedAtCertificate(std::nullopt));
    f.poll();
    const std::string tampered = R"({"win-desk.lan:3389": "aa,ignore"})";
    writeFileAtomically(f.folder.path() / "trust.json", tampered);
    EXPECT_FALSE(state.trustRDPCertificateAndConnect(desk));
    EXPECT_EQ(test::readFileText(f.folder.path() / "trust.json"), tampered);
    EXPECT_EQ(f.snapshot(desk).status, Status::unavailable);
    EXPECT_EQ(f.snapshot(desk).message.value_or("").rfind("Certificatul serverului RDP nu a putut fi salvat ca de încredere: ", 0),
              0u);
    EXPECT_EQ(state.logs().front().message, "RDP certificate not trusted");
    EXPECT_EQ(state.logs().front().level, LogRow::Level::err);
    EXPECT_EQ(f.transport->connects.size(), 2u);
}

// The state against a real RDP server, with the external client drawing on the server's display.
TEST(AppStateRDPControlAgainstServer, ConnectsAndDisconnectsThroughTheExternalClient) {
    if (!test::RDPPeer::available()) GTEST_SKIP() << "freerdp2-x11, freerdp2-shadow-x11, winpr-utils or xvfb missing";
    test::RDPPeer peer;
    boost::asio::io_context io;
    test::TemporaryDirectory folder("rdp-state");
    auto trust = std::make_shared<RDPCertificateTrustStore>(folder.path() / "trust.json");
    trust->trust({peer.host(), peer.port(), peer.certificateFingerprint()});
    XFreeRDPTransport::Options options;
    options.environmentOverrides = {"DISPLAY=" + peer.display()};
    auto transport = XFreeRDPTransport::create(io.get_executor(), 1'200'000'000,
                                               [] { return XFreeRDPTransport::locateClient(); }, trust, options);

    const auto id = UUID::random();
    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setValue(hostsKey, test::jsonBytes(nlohmann::json::array({hostJSON(
                                  id, "shadow", peer.host().c_str(), peer.port(), peer.username().c_str(), "rdp")})));
    auto secrets = std::make_shared<InMemorySecretStore>();
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = store;
    dependencies.mainExecutor = io.get_executor();
    dependencies.rdpTransport = transport;
    dependencies.rdpCertificateTrust = trust;
    dependencies.secretStore = secrets;
    dependencies.rdpCredentialStore = std::make_shared<RDPCredentialStore>(secrets);
    auto state = AppState::make(std::move(dependencies), false);
    const auto host = *state->hostByID(id);
    state->openHost(host, AppRoute::rdp, false);
    const auto tabState = [&] {
        for (const auto& tab : state->tabs()) {
            if (tab.hostID == id && tab.route == AppRoute::rdp) return tab.state;
        }
        throw std::runtime_error("no RDP tab");
    };
    const auto runUntil = [&](const std::function<bool()>& ready) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!ready() && std::chrono::steady_clock::now() < giveUp) {
            if (io.run_one_for(std::chrono::seconds(1)) == 0) io.restart();
        }
    };

    state->connectRDP(host, " " + peer.password() + "\n", true);
    EXPECT_EQ(tabState(), SessionTab::State::connecting);
    runUntil([&] { return state->rdpStatus(host) != Status::connecting; });
    const auto& connected = state->rdpSessionSnapshotsByHostID().at(id);
    ASSERT_EQ(connected.status, Status::connected) << connected.message.value_or("") << "\n" << peer.logText();
    EXPECT_EQ(connected.transportMode, RDPTransportMode::externalClient);
    EXPECT_EQ(connected.transportClientName, "xfreerdp");
    EXPECT_TRUE(connected.connectedAt);
    EXPECT_EQ(tabState(), SessionTab::State::connected);
    EXPECT_EQ(state->logs().front().message, "RDP session connected");
    EXPECT_EQ(secrets->get(rdpPasswordService, peer.username() + "@" + peer.host() + ":" + std::to_string(peer.port())),
              peer.password());
    const auto pid = transport->clientProcessID(id);
    ASSERT_TRUE(pid);

    state->disconnectRDP(host, Status::disconnected, true);
    EXPECT_EQ(transport->clientProcessID(id), std::nullopt);
    runUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(*pid)); });
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(*pid))) << "the client was ended";
    io.restart();
    io.poll();
    EXPECT_EQ(state->rdpStatus(host), Status::disconnected);
    EXPECT_EQ(tabState(), SessionTab::State::disconnected);
    EXPECT_EQ(state->logs().front().message, "RDP disconnected");
    EXPECT_EQ(state->logs().front().details,
              peer.username() + "@" + peer.host() + ":" + std::to_string(peer.port()));
}

}  // namespace app_state_rdp_control_test
}  // namespace kestrix
