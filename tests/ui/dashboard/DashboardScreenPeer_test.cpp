/*
 * Drives the dashboard screen end to end against a real sshd, so reachability, pills and alerts
 * come from actual probes instead of canned telemetry. The fixture picks hosts and rules first,
 * then builds the app state with stored credentials, seeded alert rules and the monitor's hooks,
 * and last marks the peer's host key as trusted. The test shows the screen, waits for a refresh
 * pass to end, and compares the widgets with the state behind them. State is read as soon as a
 * pass ends, while the widgets are read after the runner has settled.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "DashboardScreenTestSupport.hpp"
#include "monitoring/DashboardMonitor.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

using Runner = test::DashboardRunner;
using test::ShownDashboard;

// Address and user come from the peer while the port is the caller's, so one sshd serves for both
// a reachable host and one that refuses. The random id is what rules and alerts refer to, so keep
// the returned value when a rule must name the host.
Host peerHost(const test::SSHDPeer& sshd, const std::string& name, std::int64_t port) {
    Host host;
    host.id = UUID::random();
    host.name = name;
    host.address = sshd.host();
    host.port = port;
    host.user = sshd.username();
    return host;
}

// The window's state with the monitor's hooks, its hosts logging in to the sshd peer with its client key.
struct PeerDashboard {
    // `prepare` sees the peer before the state is made, to name the hosts and rules.
    explicit PeerDashboard(const std::function<void(PeerDashboard&)>& prepare)
        : fixture(
              prepared(prepare),
              [&](AppStateDependencies& dependencies) {
                  // The argument before this callback has already run `prepare`, so hosts and
                  // rules are filled by the time it can be called.
                  for (const auto& host : hosts) {
                      SSHHost account;
                      account.hostname = host.address;
                      account.port = host.port;
                      account.username = host.user;
                      credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey,
                                                      sshd.clientPrivateKeyPath().string(), account);
                  }
                  dependencies.sshCredentialStore = credentials;
                  // The rules go in as JSON bytes under the preference key, the way saved rules
                  // are stored, so the state picks them up as the user's own.
                  const auto json = arrayToJSON(this->rules, DateCoding::secondsSinceReferenceDate).dump();
                  dependencies.preferencesDefaults->setValue("app.preferences.dashboard.alertRules",
                                                             std::vector<std::uint8_t>(json.begin(), json.end()));
                  monitor->installHooks(dependencies.hooks);
              }) {
        // An OpenSSH public key file holds the key type, the base64 key and an optional comment,
        // parted by spaces; the two reads below take the first two and leave the rest.
        std::istringstream line(test::readFileText(sshd.hostPublicKeyPath("ed25519")));
        std::string type, base64;
        line >> type >> base64;
        const auto blob = decodeBase64(base64);
        // A fatal gtest assertion cannot be used in a constructor, so a bad key file ends the test
        // with an exception.
        if (!blob) throw std::runtime_error("unreadable host key");
        for (const auto& host : hosts) {
            SSHHost account;
            account.hostname = host.address;
            account.port = host.port;
            account.username = host.user;
            // The fingerprint is taken over the decoded key bytes, not the base64 text. The
            // account repeats the host, port and user used for the credentials, and this runs in
            // the body because the key store belongs to the finished fixture.
            fixture.hostKeys->trust(account, SSHHostKey{type, sha256Fingerprint(*blob)});
        }
    }

    // The body runs before any member is destroyed, so the monitor is cancelled while the state it
    // has hooks into still exists.
    ~PeerDashboard() { monitor->cancel(); }

    // Called while the fixture's first argument is evaluated, which puts `prepare` ahead of the
    // state's creation. It may touch the members declared before the fixture, but not the fixture
    // itself.
    const std::vector<Host>& prepared(const std::function<void(PeerDashboard&)>& prepare) {
        prepare(*this);
        return hosts;
    }

    AppState& state() { return *fixture.state; }

    // Members are built in the order they are declared, and the fixture's initialiser uses those
    // above it. Keep the fixture last, which also makes it the first to be destroyed.
    test::SSHDPeer sshd;
    test::TemporaryDirectory folder{"dashboard-peer"};
    std::vector<Host> hosts;
    std::vector<DashboardAlertRule> rules;
    std::shared_ptr<SSHCredentialStore> credentials = std::make_shared<SSHCredentialStore>(
        std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    std::shared_ptr<DashboardMonitor> monitor = DashboardMonitor::make({});
    Runner fixture;
};

TEST(DashboardScreenPeer, ShowingTheScreenProbesTheHostsAndRefreshRunsOnePassAtATime) {
    Host web;
    DashboardAlertRule ram = test::dashboardRule("RAM %", DashboardAlertItem::Severity::critical);
    PeerDashboard peer([&](PeerDashboard& p) {
        web = peerHost(p.sshd, "web-peer", p.sshd.port());
        // Nothing listens on port 1 of the loopback: its probe fails.
        const auto down = peerHost(p.sshd, "down", 1);
        // The rule is bound to the reachable host, and a threshold of 0 lets ordinary memory use
        // fire it, so no load has to be created.
        ram.metric.id = "ram";
        ram.hostID = web.id;
        ram.thresholdValue = "0";
        p.hosts = {web, down};
        p.rules = {ram};
    });
    auto& state = peer.state();
    ASSERT_FALSE(state.dashboardLastRefreshAt());

    ShownDashboard shown(state, {1180, 1300});
    // Appearing started the pass.
    EXPECT_TRUE(state.dashboardRefreshRunning());
    EXPECT_FALSE(shown.find("dashboardUpdated")->isVisible());
    // A press while it runs starts nothing more.
    shown.click("dashboardRefresh");
    ASSERT_TRUE(Runner::runUntil([&] { return !state.dashboardRefreshRunning(); }, std::chrono::seconds(90)));
    ASSERT_TRUE(state.dashboardLastRefreshAt());
    // Copied out of the state, since the next pass replaces the value it is compared with.
    const auto firstPass = *state.dashboardLastRefreshAt();
    Runner::settle();

    EXPECT_TRUE(shown.find("dashboardUpdated")->isVisible());
    // The age at the moment of the rebuild, in seconds so soon after the pass.
    const auto updated = shown.text("dashboardUpdated");
    EXPECT_TRUE(updated.starts_with("actualizat acum ") && updated.ends_with("s")) << updated;
    // The RAM rule fires on the reachable host, critical; the host that never answered is offline, counted
    // critical too and placed after it.
    EXPECT_EQ(shown.cardNames(), (std::vector<std::string>{"web-peer", "down"}));
    EXPECT_EQ(shown.tile("critical"), "2");
    EXPECT_EQ(shown.tile("healthy"), "0");
    auto* webCard = shown.screen->hostCards()[0];
    auto* downCard = shown.screen->hostCards()[1];
    // The pills stand in a fixed order: connection, probe, incidents. The size assertion guards
    // the indexing that follows.
    const auto webPills = shown.labelsIn(webCard, "dashboardHostPill");
    ASSERT_EQ(webPills.size(), 3u);
    EXPECT_EQ(webPills[0], "SSH OK");
    EXPECT_EQ(webPills[1], "Probe FRESH");
    EXPECT_TRUE(webPills[2].ends_with(" incidente")) << webPills[2];
    // Real readings differ from machine to machine, so these three checks only rule out the texts
    // that a missing or zero reading would give.
    EXPECT_NE(shown.text("dashboardValue.RAM", webCard), "0%");
    EXPECT_NE(shown.text("dashboardHostLatency", webCard), "probe —");
    EXPECT_NE(shown.text("dashboardHostUptime", webCard), "uptime 0m");
    const auto downPills = shown.labelsIn(downCard, "dashboardHostPill");
    ASSERT_EQ(downPills.size(), 3u);
    EXPECT_NE(downPills[0], "SSH OK");
    EXPECT_NE(downPills[1], "Probe FRESH");
    EXPECT_TRUE(shown.find("dashboardHostNotice", downCard));
    // No probe of this host has succeeded, so its age is the word for a never-updated host and not
    // a number.
    EXPECT_EQ(shown.text("dashboardHostLastOk", downCard), "last ok stale");
    const auto rows = shown.screen->ruleRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(shown.text("dashboardRuleTitle", rows[0]), "RAM % — web-peer");
    EXPECT_EQ(shown.text("dashboardRuleCount", rows[0]), "1");
    // One row per active alert, in the alert list's order.
    const auto incidents = shown.screen->incidentRows();
    ASSERT_EQ(incidents.size(), state.dashboardActiveAlerts().size());
    for (std::size_t i = 0; i < incidents.size(); ++i) {
        const auto& alert = state.dashboardActiveAlerts()[i];
        EXPECT_EQ(shown.text("dashboardIncidentHost", incidents[i]), alert.hostName);
        EXPECT_EQ(shown.text("dashboardIncidentSeverity", incidents[i]),
                  DashboardScreenState::severityPillText(alert.severity));
    }
    test::saveScreenshot(*shown.screen, "dashboard-peer");

    // After the pass a press starts another one.
    shown.click("dashboardRefresh");
    // Checked before the event loop runs again, so the click itself must have started the pass.
    EXPECT_TRUE(state.dashboardRefreshRunning());
    ASSERT_TRUE(Runner::runUntil([&] { return !state.dashboardRefreshRunning(); }, std::chrono::seconds(90)));
    EXPECT_GT(*state.dashboardLastRefreshAt(), firstPass);

    // Pausing the rule from its row clears its alert at the next pass, which the button starts.
    shown.click("dashboardRuleToggle", shown.screen->ruleRows()[0]);
    ASSERT_TRUE(Runner::runUntil([&] { return !state.dashboardRefreshRunning(); }, std::chrono::seconds(90)));
    Runner::settle();
    EXPECT_EQ(shown.text("dashboardRuleStatus", shown.screen->ruleRows()[0]), "PAUZATA");
    // A rule's alerts carry ids that begin with the rule's id, so the prefix finds them on
    // whichever host they fired. The list as a whole need not be empty, as the unreachable host
    // can still have alerts.
    EXPECT_TRUE(std::none_of(state.dashboardActiveAlerts().begin(), state.dashboardActiveAlerts().end(),
                             [&](const DashboardAlertItem& alert) { return alert.id.starts_with(ram.id.uuidString()); }));
}

}  // namespace
}  // namespace kestrix
