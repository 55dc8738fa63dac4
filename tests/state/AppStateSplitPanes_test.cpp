#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"

namespace kestrix {
namespace {

using Case = SSHConnectionState::Case;
using Purpose = HostScopedSessionPurpose;
using test::uuid;

const UUID hostA = uuid("D0000000-0000-4000-8000-00000000000A");
const UUID hostB = uuid("D0000000-0000-4000-8000-00000000000B");
const UUID hostC = uuid("D0000000-0000-4000-8000-00000000000C");
const UUID desk = uuid("D0000000-0000-4000-8000-00000000000D");

const std::string refusal = "Canalul shell nu este încă conectat.";

// Nothing listens on port 1 of the loopback address: a session asked to connect there fails at once.
using test::hostJSON;

struct SplitState {
    explicit SplitState(nlohmann::json hosts) {
        auto store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue("app.preferences.hosts.saved", test::jsonBytes(hosts));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        runtime.provide(dependencies);
        dependencies.sshCredentialStore = credentials;
        state = AppState::make(std::move(dependencies), false);
    }

    SplitState()
        : SplitState(nlohmann::json::array({hostJSON(hostA, "web-a", "ssh"), hostJSON(hostB, "web-b", "ssh"),
                                            hostJSON(hostC, "web-c", "ssh"), hostJSON(desk, "win-desk", "rdp")})) {}

    void setLayout(int layout) {
        state->updateViewFlags([&](AppStateViewFlags& flags) { flags.splitLayout = layout; });
    }

    std::shared_ptr<TerminalSessionViewModel> splitSession(const UUID& hostID) {
        return state->hostScopedTerminalSession(*state->hostByID(hostID), Purpose::split, true);
    }

    std::size_t refusals(const UUID& hostID) const {
        const auto session = state->hostScopedTerminalSessions().object(hostID, Purpose::split);
        if (!session) return 0;
        return std::count_if(session->lines().begin(), session->lines().end(),
                             [](const auto& line) { return line.text == refusal; });
    }

    test::TemporaryDirectory folder{"state-split-panes"};
    std::shared_ptr<SSHCredentialStore> credentials = std::make_shared<SSHCredentialStore>(
        std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    test::TerminalSessionRuntime runtime;
    std::shared_ptr<AppState> state;
};

// "HH:mm" on a 24-hour clock.
bool isHourAndMinute(const std::string& text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return text.size() == 5 && digit(text[0]) && digit(text[1]) && text[2] == ':' && digit(text[3]) && digit(text[4]) &&
           std::stoi(text.substr(0, 2)) < 24 && std::stoi(text.substr(3)) < 60;
}

using Slots = std::vector<std::optional<UUID>>;
const std::optional<UUID> none;

TEST(AppStateSplitPanes, AssigningAndClosingPanesKeepsTheSlotsAndReleasesUnusedSessions) {
    struct Row {
        const char* name;
        int layout;
        Slots before;
        std::function<void(AppState&)> change;
        Slots after;
        int layoutAfter;
        std::vector<UUID> released;
    };
    const std::vector<Row> rows = {
        {"moving A to slot 1 empties slot 0 and keeps its session", 2, {hostA, none, none},
         [](AppState& state) { state.assignSplitHost(hostA, 1); }, {none, hostA, none}, 2, {}},
        {"replacing A by B releases A", 2, {hostA, none, none},
         [](AppState& state) { state.assignSplitHost(hostB, 0); }, {hostB, none, none}, 2, {hostA}},
        {"emptying a slot releases its host", 2, {hostA, hostB, none},
         [](AppState& state) { state.assignSplitHost(std::nullopt, 1); }, {hostA, none, none}, 2, {hostB}},
        {"closing pane 0 of three moves the others forward", 3, {hostA, hostB, hostC},
         [](AppState& state) { state.removeSplitPane(0); }, {hostB, hostC, none}, 2, {hostA}},
        {"closing the middle pane", 3, {hostA, hostB, hostC},
         [](AppState& state) { state.removeSplitPane(1); }, {hostA, hostC, none}, 2, {hostB}},
        {"closing the only pane empties it and keeps the layout", 1, {hostA, hostB, none},
         [](AppState& state) { state.removeSplitPane(0); }, {none, hostB, none}, 1, {hostA}},
        {"a host in a hidden slot keeps its session", 1, {hostA, hostB, hostC},
         [](AppState& state) { state.assignSplitHost(hostC, 0); }, {hostC, hostB, none}, 1, {hostA}},
        {"a pane beyond the layout is not closed", 2, {hostA, hostB, hostC},
         [](AppState& state) { state.removeSplitPane(2); }, {hostA, hostB, hostC}, 2, {}},
        {"out-of-range slots are ignored", 2, {hostA, hostB, none},
         [](AppState& state) {
             state.assignSplitHost(hostC, 3);
             state.assignSplitHost(hostC, -1);
             state.removeSplitPane(-1);
             state.removeSplitPane(3);
         },
         {hostA, hostB, none}, 2, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SplitState fixture;
        auto& state = *fixture.state;
        fixture.setLayout(3);
        std::map<UUID, std::shared_ptr<TerminalSessionViewModel>> sessions;
        for (std::size_t slot = 0; slot < row.before.size(); ++slot) {
            if (!row.before[slot]) continue;
            state.assignSplitHost(row.before[slot], static_cast<int>(slot));
            sessions[*row.before[slot]] = fixture.splitSession(*row.before[slot]);
            ASSERT_TRUE(sessions[*row.before[slot]]);
        }
        fixture.setLayout(row.layout);
        ASSERT_EQ(state.splitHostIDs(), row.before);

        row.change(state);
        fixture.runtime.runReady();
        EXPECT_EQ(state.splitHostIDs(), row.after);
        EXPECT_EQ(state.viewFlags().splitLayout, row.layoutAfter);
        for (const auto& [hostID, session] : sessions) {
            const bool released = std::find(row.released.begin(), row.released.end(), hostID) != row.released.end();
            const auto kept = state.hostScopedTerminalSessions().object(hostID, Purpose::split);
            EXPECT_EQ(kept, released ? nullptr : session) << state.hostByID(hostID)->name;
            // A released session is disconnected; a kept one is left alone.
            EXPECT_EQ(session->connectionState().stateCase(), released ? Case::disconnected : Case::idle)
                << state.hostByID(hostID)->name;
        }
    }
}

TEST(AppStateSplitPanes, CommandTargetsAreTheFocusedVisiblePaneOrTheFirstOne) {
    struct Row {
        const char* name;
        std::optional<UUID> focused;
        std::vector<UUID> ids;
        std::vector<UUID> expected;
    };
    const std::vector<Row> rows = {
        {"the focused host among the panes", hostB, {hostA, hostB}, {hostB}},
        {"a focused host not among them falls back to the first", hostC, {hostA, hostB}, {hostA}},
        {"without focus the first", std::nullopt, {hostB, hostA}, {hostB}},
        {"no panes, no target", hostA, {}, {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AppState::splitCommandTargets(row.focused, row.ids), row.expected) << row.name;
    }
}

TEST(AppStateSplitPanes, SentCommandsAreRecordedPerHostUnlessTheyShowASecret) {
    SplitState fixture;
    auto& state = *fixture.state;
    state.assignSplitHost(hostA, 0);
    state.assignSplitHost(hostB, 1);
    std::size_t historyAnnouncements = 0;
    const boost::signals2::scoped_connection watch = state.changed.connect([&](AppStateField field) {
        historyAnnouncements += field == AppStateField::history;
    });

    state.broadcastSplitCommand(" \n\t ", true, std::nullopt);
    EXPECT_TRUE(state.history().empty());
    EXPECT_TRUE(state.hostScopedTerminalSessions().empty()) << "a blank command makes no session";

    state.broadcastSplitCommand("  uptime\n", true, std::nullopt);
    ASSERT_EQ(state.history().size(), 2u);
    EXPECT_EQ(state.history()[0].hostName, "web-b") << "the later host comes first";
    EXPECT_EQ(state.history()[1].hostName, "web-a");
    EXPECT_EQ(state.history()[0].command, "uptime");
    EXPECT_TRUE(isHourAndMinute(state.history()[0].time)) << state.history()[0].time;
    EXPECT_EQ(historyAnnouncements, 2u);

    // Each command reaches both sessions, also those that show a secret; none of those is recorded.
    for (const auto* secret : {"mysql -u root --password=hunter2", "export API_TOKEN=abc123", "curl https://me:pw@example.invalid"}) {
        SCOPED_TRACE(secret);
        const auto refusedA = fixture.refusals(hostA);
        const auto refusedB = fixture.refusals(hostB);
        state.broadcastSplitCommand(secret, true, std::nullopt);
        EXPECT_EQ(state.history().size(), 2u);
        EXPECT_EQ(fixture.refusals(hostA), refusedA + 1);
        EXPECT_EQ(fixture.refusals(hostB), refusedB + 1);
    }

    // Broadcast off: the focused pane only, else the first visible one.
    state.broadcastSplitCommand("df -h", false, hostB);
    ASSERT_EQ(state.history().size(), 3u);
    EXPECT_EQ(state.history()[0].hostName, "web-b");
    state.broadcastSplitCommand("free -m", false, hostC);
    ASSERT_EQ(state.history().size(), 4u);
    EXPECT_EQ(state.history()[0].hostName, "web-a");

    // At most 100 rows: each new one pushes out the oldest.
    for (int index = 0; index <= 100; ++index) state.broadcastSplitCommand("echo " + std::to_string(index), false, hostA);
    ASSERT_EQ(state.history().size(), 100u);
    EXPECT_EQ(state.history().front().command, "echo 100");
    EXPECT_EQ(state.history().back().command, "echo 1");
}

TEST(AppStateSplitPanes, OnlyVisibleSSHHostsReceiveACommand) {
    SplitState fixture;
    auto& state = *fixture.state;
    // Slots [A, empty, B] with two visible panes: B is hidden, so the focused B is no target.
    state.assignSplitHost(hostA, 0);
    state.assignSplitHost(hostB, 2);
    state.broadcastSplitCommand("hostname", false, hostB);
    ASSERT_EQ(state.history().size(), 1u);
    EXPECT_EQ(state.history()[0].hostName, "web-a");
    EXPECT_FALSE(state.hostScopedTerminalSessions().object(hostB, Purpose::split));
    EXPECT_EQ(state.visibleSplitHostIDs(), std::vector<UUID>{hostA});

    // An RDP host and a host gone from the catalogue are skipped; the others still receive it.
    state.assignSplitHost(desk, 0);
    state.assignSplitHost(UUID::random(), 1);
    state.assignSplitHost(hostC, 2);
    state.updateViewFlags([](AppStateViewFlags& flags) { flags.splitLayout = 3; });
    state.broadcastSplitCommand("whoami", true, std::nullopt);
    ASSERT_EQ(state.history().size(), 2u);
    EXPECT_EQ(state.history()[0].hostName, "web-c");
    EXPECT_FALSE(state.hostScopedTerminalSessions().object(desk, Purpose::split));
    EXPECT_EQ(fixture.refusals(hostC), 1u);
}

// Two hosts on two servers whose accounts log in with each server's client key.
struct TwoServers {
    TwoServers()
        : fixture(nlohmann::json::array({hostJSON(hostA, "peer-a", "ssh", first.host(), first.port(), first.username()),
                                         hostJSON(hostB, "peer-b", "ssh", second.host(), second.port(), second.username())})) {
        for (const auto* peer : {&first, &second}) {
            SSHHost account;
            account.hostname = peer->host();
            account.port = peer->port();
            account.username = peer->username();
            fixture.credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer->clientPrivateKeyPath().string(),
                                                    account);
        }
        fixture.state->rebuildSSHConnectionRequests();
    }

    // Connects the host's split session, trusting its server's key.
    std::shared_ptr<TerminalSessionViewModel> connectSplitSession(const UUID& hostID) {
        auto session = fixture.splitSession(hostID);
        if (!session) return nullptr;
        const auto live = [&] { return session->isReadyForInput() && !session->isBusy(); };
        session->connect(true);
        const auto settled = fixture.runtime.runUntil([&] { return live() || (session->pendingHostKeyState() && !session->isBusy()); });
        if (session->pendingHostKeyState()) session->trustHostKeyAndReconnect();
        if (!settled || !fixture.runtime.runUntil(live)) ADD_FAILURE() << session->transcriptText();
        return session;
    }

    // The file a command made in `folder` on the server that listens on `port`.
    std::filesystem::path markerOf(const test::SSHDPeer& peer) const {
        return folder.path() / ("port-" + std::to_string(peer.port()));
    }

    test::SSHDPeer first;
    test::SSHDPeer second;
    test::TemporaryDirectory folder{"state-split-broadcast"};
    SplitState fixture;
};

std::size_t disconnectLines(const test::SSHDPeer& peer) {
    const auto log = peer.logText();
    std::size_t count = 0;
    // A client that closes with unread data resets the connection instead of closing it.
    for (const auto* needle : {"Received disconnect", "Disconnected from", "Connection closed by", "Connection reset by"}) {
        for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
    }
    return count;
}

TEST(AppStateSplitPanes, ABroadcastTouchReachesBothServersAndWithoutBroadcastOnlyTheFocusedOne) {
    TwoServers servers;
    auto& state = *servers.fixture.state;
    auto& runtime = servers.fixture.runtime;
    state.assignSplitHost(hostA, 0);
    state.assignSplitHost(hostB, 1);
    const auto sessionA = servers.connectSplitSession(hostA);
    const auto sessionB = servers.connectSplitSession(hostB);
    ASSERT_TRUE(sessionA && sessionB && sessionA->isReadyForInput() && sessionB->isReadyForInput());
    // Pane sessions stay out of the host states and the log.
    EXPECT_EQ(state.sshConnectionStatesByHostID().at(hostA).stateCase(), Case::idle);
    EXPECT_EQ(state.sshConnectionStatesByHostID().at(hostB).stateCase(), Case::idle);
    EXPECT_TRUE(std::none_of(state.logs().begin(), state.logs().end(),
                             [](const LogRow& row) { return row.message == "SSH session connected" || row.message == "Trusted host key"; }));

    // Each server names its file after the port it listens on.
    const auto touch = "touch " + servers.folder.path().string() + "/port-${SSH_CONNECTION##* }";
    state.broadcastSplitCommand(touch, true, hostB);
    ASSERT_TRUE(runtime.runUntil([&] {
        return std::filesystem::exists(servers.markerOf(servers.first)) && std::filesystem::exists(servers.markerOf(servers.second));
    })) << sessionA->transcriptText() << sessionB->transcriptText();
    EXPECT_EQ(state.history().size(), 2u);

    // Pane sessions wrap their commands to report the exit status.
    ASSERT_TRUE(runtime.runUntil([&] { return sessionB->lastCompletedCommand().has_value(); })) << sessionB->transcriptText();
    EXPECT_EQ(sessionB->lastCompletedCommand()->exitCode, 0);
    std::filesystem::remove(servers.markerOf(servers.first));
    std::filesystem::remove(servers.markerOf(servers.second));
    const auto startedOnA = sessionA->totalCommandsStarted();
    state.broadcastSplitCommand(touch, false, hostB);
    ASSERT_TRUE(runtime.runUntil([&] { return std::filesystem::exists(servers.markerOf(servers.second)); }))
        << sessionB->transcriptText();
    EXPECT_EQ(sessionA->totalCommandsStarted(), startedOnA);
    EXPECT_FALSE(std::filesystem::exists(servers.markerOf(servers.first)));

    // Taking A out of its pane disconnects its session at its server; B's stays.
    const auto closedAtA = disconnectLines(servers.first);
    const auto closedAtB = disconnectLines(servers.second);
    state.assignSplitHost(std::nullopt, 0);
    EXPECT_FALSE(state.hostScopedTerminalSessions().object(hostA, Purpose::split));
    ASSERT_TRUE(runtime.runUntil([&] {
        return sessionA->connectionState().stateCase() == Case::disconnected && disconnectLines(servers.first) > closedAtA;
    })) << servers.first.logText();
    EXPECT_TRUE(sessionB->isReadyForInput());
    EXPECT_EQ(disconnectLines(servers.second), closedAtB);

    // Ends B's connection before the servers and the runtime go.
    sessionB->disconnect();
    ASSERT_TRUE(runtime.runUntil([&] { return !sessionB->isBusy() && sessionB->connectionState().stateCase() == Case::disconnected; }));
    runtime.runReady();
}

TEST(AppStateSplitPanes, ClosingTheSplitTabDisconnectsEveryPaneAtItsServer) {
    TwoServers servers;
    auto& state = *servers.fixture.state;
    auto& runtime = servers.fixture.runtime;
    const auto splitTab = state.routeTab(AppRoute::split).id;
    state.assignSplitHost(hostA, 0);
    state.assignSplitHost(hostB, 1);
    const auto sessionA = servers.connectSplitSession(hostA);
    const auto sessionB = servers.connectSplitSession(hostB);
    ASSERT_TRUE(sessionA && sessionB && sessionA->isReadyForInput() && sessionB->isReadyForInput());
    const auto closedAtA = disconnectLines(servers.first);
    const auto closedAtB = disconnectLines(servers.second);

    state.closeTab(splitTab);
    EXPECT_TRUE(state.hostScopedTerminalSessions().empty());
    EXPECT_EQ(state.splitHostIDs(), std::vector<std::optional<UUID>>(3));
    ASSERT_TRUE(runtime.runUntil([&] {
        return disconnectLines(servers.first) > closedAtA && disconnectLines(servers.second) > closedAtB &&
               !sessionA->isBusy() && !sessionB->isBusy();
    })) << servers.first.logText() << servers.second.logText();
    EXPECT_EQ(sessionA->connectionState().stateCase(), Case::disconnected);
    EXPECT_EQ(sessionB->connectionState().stateCase(), Case::disconnected);
    runtime.runReady();
}

}  // namespace
}  // namespace kestrix
