/*
 * Runs dashboard refresh passes against a real SSH server on the test machine and checks the
 * telemetry, service states and alerts they leave in the application state. A test fills in hosts
 * and rules in the callback given to MonitoringPeer, runs a pass, then reads the result by host
 * ID. Processes started by the tests are what the probes find, so their names must be in place
 * before a pass begins. Another group lowers or fills the connection limit to see how probes,
 * scripts and terminal tabs share it, mostly on both SSH back ends. Waits go through the peer's
 * runtime, and later checks rely on the state those waits established.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "MonitoringPeer.hpp"
#include "monitoring/DashboardServiceCatalogue.hpp"
#include "monitoring/DashboardStateAccess.hpp"
#include "monitoring/SSHScriptRun.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"

namespace kestrix::dashboardRefreshTest {
namespace {

// The metric ID given here is also the ID under which the check's result appears in the host's
// customChecks, so tests look it up with the same string. The rule matches on "stopped"; a check
// that ends as degraded therefore raises no alert through it.
DashboardAlertRule checkRule(const UUID& hostID, const std::string& metricID, const std::string& name,
                             DashboardCustomCheckLanguage language, const std::string& body) {
    DashboardAlertRule rule;
    rule.id = UUID::random();
    rule.hostID = hostID;
    rule.metric = {metricID, name, DashboardRuleMetricKind::customCheck};
    rule.condition = DashboardRuleCondition::equals;
    rule.thresholdValue = "stopped";
    rule.customName = name;
    rule.customScriptLanguage = language;
    rule.customScriptBody = body;
    return rule;
}

// The pointer refers into the given list and is valid only as long as that list is left alone;
// look it up again after a refresh. An absent ID gives null.
const DashboardServiceStatus* status(const std::vector<DashboardServiceStatus>& list, const std::string& id) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.id == id; });
    return found == list.end() ? nullptr : &*found;
}

// A `sleep` whose process name is `name`.
std::filesystem::path namedSleeper(const std::filesystem::path& folder, const std::string& name) {
    // On Linux a process takes its name from the last part of the path it was started by, not from
    // the symlink's target, so sleep started through this link shows up as the given name. The
    // kernel keeps only 15 characters of it; a longer name would never equal what
    // waitForProcessName reads.
    const auto path = folder / name;
    std::filesystem::create_symlink("/usr/bin/sleep", path);
    return path;
}

// Waits until the process runs under the name; false when the deadline passes first.
bool waitForProcessName(pid_t pid, const std::string& name) {
    // A newly forked child still carries its parent's name until it has executed the new program.
    // Waiting for the name keeps a refresh from looking at the process list too early.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The file is opened anew in each round, so each read sees the current name. getline drops
        // the trailing newline, which makes the plain comparison work; a file that can't be read
        // counts as not yet.
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string shown;
        if (std::getline(comm, shown) && shown == name) return true;
        std::this_thread::yield();
    }
    return false;
}

DashboardAlertRule customService(const UUID& hostID, const std::string& name) {
    DashboardAlertRule rule;
    rule.id = UUID::random();
    rule.hostID = hostID;
    // The rule's metric ID carries a "service:" prefix that the telemetry's service ID lacks: for
    // "kxownsvc" the rule says "service:custom:kxownsvc" and the status is found as
    // "custom:kxownsvc".
    rule.metric = {"service:custom:" + name, name, DashboardRuleMetricKind::service};
    rule.condition = DashboardRuleCondition::equals;
    rule.thresholdValue = "stopped";
    rule.customName = name;
    return rule;
}

// Another process carrying the service's name on its command line (as another probe's tools do while they
// run) is not the service; a process of that name is.
TEST(DashboardRefresh, ServiceChipsCountOnlyTheServicesOwnProcesses) {
    test::TemporaryDirectory logs{"refresh-own-processes"};
    std::filesystem::create_directories(logs.path());
    // The no-op after the sleep puts the service's name on the command line without running
    // anything by that name. As it comes last, the shell can't replace itself with sleep and stays
    // alive as "sh" for the 120 seconds.
    test::PeerProcess other("/bin/sh", {"-c", "sleep 120; : kxownsvc"}, logs.path() / "other.log");
    ASSERT_TRUE(waitForProcessName(other.pid(), "sh"));

    Host web;
    Host twin;
    test::MonitoringPeer peer([&](test::MonitoringPeer& p) {
        web = test::peerHost(p.sshd, "web-peer", p.sshd.username());
        // Two entries for one server probe it at the same moment.
        twin = test::peerHost(p.sshd, "web-peer-twin", p.sshd.username());
        p.hosts = {web, twin};
        // Rules belong to one host ID, so both entries need their own for the service to be probed
        // on each.
        p.rules = {customService(web.id, "kxownsvc"), customService(twin.id, "kxownsvc")};
    });
    ASSERT_TRUE(peer.refresh());
    for (const auto& id : {web.id, twin.id}) {
        const auto& t = peer.state->dashboardTelemetryByHostID().at(id);
        ASSERT_EQ(t.probeStatus, DashboardProbeStatus::fresh) << t.lastProbeError.value_or("");
        ASSERT_NE(status(t.services, "custom:kxownsvc"), nullptr);
        // With no matching process the state is unknown rather than stopped. Running here would
        // mean that the shell's arguments, or the command line of the other entry's probe, had
        // been counted.
        EXPECT_EQ(status(t.services, "custom:kxownsvc")->state, DashboardServiceState::unknown);
    }

    // Started only after the first pass, so the change from unknown to running can come from
    // nothing but this process.
    test::PeerProcess own(namedSleeper(logs.path(), "kxownsvc"), {"120"}, logs.path() / "own.log");
    ASSERT_TRUE(waitForProcessName(own.pid(), "kxownsvc"));
    ASSERT_TRUE(peer.refresh());
    for (const auto& id : {web.id, twin.id}) {
        const auto& t = peer.state->dashboardTelemetryByHostID().at(id);
        EXPECT_EQ(status(t.services, "custom:kxownsvc")->state, DashboardServiceState::running);
    }
}

// A host that says nothing of what its application runs on has a "custom app" service: a node, python or
// java process on the host is not it, a process named as one of its units is.
TEST(DashboardRefresh, TheCustomAppChipCountsOnlyItsOwnProcess) {
    test::TemporaryDirectory logs{"refresh-custom-app"};
    std::filesystem::create_directories(logs.path());
    test::PeerProcess interpreter(namedSleeper(logs.path(), "node"), {"120"}, logs.path() / "node.log");
    ASSERT_TRUE(waitForProcessName(interpreter.pid(), "node"));

    Host box;
    test::MonitoringPeer peer([&](test::MonitoringPeer& p) {
        box = test::peerHost(p.sshd, "box-peer", p.sshd.username());
        p.hosts = {box};
    });
    // Guards the premise: if the host were given a more specific application label, the checks
    // below would test another rule for matching processes.
    ASSERT_EQ(dashboardAppServiceLabel(box), "custom app");
    ASSERT_TRUE(peer.refresh());
    // Looks the entry up at each call, so the same expression reads the first pass's result and
    // later the second's instead of keeping a pointer across the refresh.
    const auto app = [&] { return status(peer.state->dashboardTelemetryByHostID().at(box.id).services, "app"); };
    ASSERT_EQ(peer.state->dashboardTelemetryByHostID().at(box.id).probeStatus, DashboardProbeStatus::fresh);
    ASSERT_NE(app(), nullptr);
    EXPECT_NE(app()->state, DashboardServiceState::running) << "a node process is no custom app";

    // The interpreter from above is still running, so what turns the chip to running is the added
    // "worker" process.
    test::PeerProcess own(namedSleeper(logs.path(), "worker"), {"120"}, logs.path() / "worker.log");
    ASSERT_TRUE(waitForProcessName(own.pid(), "worker"));
    ASSERT_TRUE(peer.refresh());
    EXPECT_EQ(app()->state, DashboardServiceState::running);
}

TEST(DashboardRefresh, PassOverTheSystemdLessPeer) {
    // A process named as the redis server is; nginx is not installed at all.
    test::TemporaryDirectory logs{"refresh-processes"};
    std::filesystem::create_directories(logs.path());
    test::PeerProcess redis(namedSleeper(logs.path(), "redis-server"), {"120"}, logs.path() / "redis.log");
    ASSERT_TRUE(waitForProcessName(redis.pid(), "redis-server"));

    Host web;
    Host rdp;
    test::MonitoringPeer peer([&](test::MonitoringPeer& p) {
        web = test::peerHost(p.sshd, "web-peer", p.sshd.username());
        rdp = web;
        // Telemetry is kept by host ID. Without a new ID the copy would share the web host's entry
        // and the table would hold one row instead of two.
        rdp.id = UUID::random();
        rdp.name = "desk";
        rdp.kind = Host::Kind::rdp;
        rdp.health = Host::Health::offline;
        p.hosts = {web, rdp};
        // The two checks reach the same state by different routes. The bash one exits with 0, so
        // its printed word decides, despite the capital letter and the spaces around it; the
        // python one prints a harmless text, so its exit status 10 decides.
        p.rules = {checkRule(web.id, "custom:bash-check", "bash check", DashboardCustomCheckLanguage::bash,
                             "echo \"  Warning \"\nexit 0"),
                   checkRule(web.id, "custom:py-check", "py check", DashboardCustomCheckLanguage::python,
                             "import sys\nprint('all good')\nsys.exit(10)")};
    });
    ASSERT_TRUE(peer.refresh());

    const auto& table = peer.state->dashboardTelemetryByHostID();
    // A host that isn't probed still gets a row, hence two entries for one SSH and one RDP host.
    ASSERT_EQ(table.size(), 2u);
    const auto& t = table.at(web.id);
    EXPECT_EQ(t.connectionStatus, DashboardConnectionStatus::connected) << t.lastProbeError.value_or("");
    EXPECT_EQ(t.probeStatus, DashboardProbeStatus::fresh);
    EXPECT_GT(t.uptimeSeconds, 0);
    EXPECT_GT(t.ramPercent, 0);
    ASSERT_TRUE(t.latencyMilliseconds.has_value());
    ASSERT_NE(status(t.services, "redis"), nullptr);
    EXPECT_EQ(status(t.services, "redis")->state, DashboardServiceState::running);
    // The service has no process here, which again reads as unknown and so doesn't match a rule
    // waiting for "stopped".
    EXPECT_EQ(status(t.services, "nginx")->state, DashboardServiceState::unknown);
    EXPECT_EQ(status(t.customChecks, "custom:bash-check")->state, DashboardServiceState::degraded);
    EXPECT_EQ(status(t.customChecks, "custom:py-check")->state, DashboardServiceState::degraded);

    // The RDP host is never connected to: its placeholder with the pass time and its health.
    const auto& desk = table.at(rdp.id);
    EXPECT_EQ(desk.probeStatus, DashboardProbeStatus::unsupported);
    EXPECT_EQ(desk.reachability, DashboardReachabilityState::offline);
    // The placeholder carries exactly the time of the pass, not a time of its own, so the two
    // values can be compared for equality.
    EXPECT_EQ(desk.lastProbeAttemptAt, *peer.state->dashboardLastRefreshAt());

    // Only the user rules count once rules exist, and none matches: a missing service raises nothing. (A busy
    // test machine may still put the peer in a critical state.)
    for (const auto& alert : peer.state->dashboardActiveAlerts()) {
        EXPECT_FALSE(alert.sourceRuleID.has_value()) << alert.message;
        EXPECT_EQ(alert.id.find("-service-"), std::string::npos) << alert.message;
    }
}

TEST(DashboardRefresh, HungCustomCheckFailsItsProbeAndThePassEnds) {
    Host hung;
    Host healthy;
    DashboardMonitor::Options options;
    // The numbers must stay in this order: the probe is cut off after 8 s, the pass has to end
    // within 20 s, and the check would sleep for 40 s. A pass that ends in under 20 s can
    // therefore not have waited for the script.
    options.longestProbe = std::chrono::seconds(8);
    test::MonitoringPeer peer(
        [&](test::MonitoringPeer& p) {
            hung = test::peerHost(p.sshd, "hung-peer", p.sshd.username());
            healthy = test::peerHost(p.sshd, "calm-peer", p.sshd.username());
            p.hosts = {hung, healthy};
            p.rules = {checkRule(hung.id, "custom:hang", "hang", DashboardCustomCheckLanguage::bash, "sleep 40")};
        },
        options);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(peer.refresh(std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    const auto& table = peer.state->dashboardTelemetryByHostID();
    // A probe cut off by its time limit counts as a failed connection and leaves the host stale
    // with an error, unlike a probe that got no free connection, which stays pending without one.
    const auto& stuck = table.at(hung.id);
    EXPECT_EQ(stuck.connectionStatus, DashboardConnectionStatus::failed);
    EXPECT_EQ(stuck.probeStatus, DashboardProbeStatus::stale);
    EXPECT_TRUE(stuck.lastProbeError.has_value());
    // The hung host shares the pass with this one and must not cost it its result.
    EXPECT_EQ(table.at(healthy.id).probeStatus, DashboardProbeStatus::fresh);
    const auto& alerts = peer.state->dashboardActiveAlerts();
    // Alert IDs are built from the host ID and a suffix, so the check names the hung host and
    // would not accept the same alert for the healthy one.
    EXPECT_TRUE(std::any_of(alerts.begin(), alerts.end(),
                            [&](const auto& a) { return a.id == hung.id.uuidString() + "-ssh-offline"; }));
}

TEST(DashboardRefresh, ScriptRunReportsOutputAndFailures) {
    Host web;
    Host rdp;
    test::MonitoringPeer peer([&](test::MonitoringPeer& p) {
        web = test::peerHost(p.sshd, "web-peer", p.sshd.username());
        rdp = web;
        rdp.id = UUID::random();
        rdp.kind = Host::Kind::rdp;
        p.hosts = {web, rdp};
    });
    // Quotes, dollars and a line that reads standard input all reach the remote shell unchanged.
    const auto [result, failure] = peer.await(runSSHScript(
        *peer.state, "x='it'\"'\"'s $HOME'\nprintf '%s\\n' \"$x\"\ncat\nprintf 'err\\n' >&2\nexit 3", web.id,
        HostScopedSessionPurpose::dashboard));
    ASSERT_TRUE(result) << failure;
    // Status 3 comes from the script's last line, after cat. Had the script itself been fed
    // through standard input, cat would have swallowed the remaining lines and neither "err" nor
    // this status would appear.
    EXPECT_EQ(result->exitStatus, 3);
    // $HOME stays literal because the script has it in single quotes; an extra round of expansion
    // on the way would replace it. Standard output already ends in a newline, so none is added
    // before the error text.
    EXPECT_EQ(combinedOutput(*result), "it's $HOME\nerr\n");

    // The RDP host is refused before any script runs: the result is empty and the second value
    // holds the message for the user.
    const auto [none, noSSH] = peer.await(runSSHScript(*peer.state, "true", rdp.id, HostScopedSessionPurpose::dashboard));
    EXPECT_FALSE(none);
    EXPECT_NE(noSSH.find("Nu există configurare SSH pentru hostul selectat"), std::string::npos);
}

// With every connection of the limit held by open tabs, a probe that runs out of time says why, and leaves
// no connect queued behind it; once a connection is free the next run goes through.
class DashboardRefreshBackEnds : public ::testing::TestWithParam<SSHTransportPreference> {};

TEST_P(DashboardRefreshBackEnds, AProbeWaitingForAFreeConnectionSaysSoAndLeavesNoWaiter) {
    Host web;
    test::MonitoringPeer peer([&](test::MonitoringPeer& p) {
        web = test::peerHost(p.sshd, "web-peer", p.sshd.username());
        p.hosts = {web};
    });
    // Chosen before the first connect, so the holding client and the later script runs use the
    // back end under test.
    peer.state->setSSHTransportPreference(GetParam());
    // With a limit of one, the single client below is enough to exhaust it, which is also where
    // the "1 din 1" in the expected message comes from.
    peer.state->setMaximumConcurrentConnections(1);
    const auto request = peer.state->sshConnectionRequest(peer.state->hosts().front());
    ASSERT_TRUE(request);
    auto tab = std::make_shared<SSHClient>(peer.state->sshHostKeyStore(), *peer.state->networkRuntime());
    const auto [held, holdFailure] = peer.await(tab->connect(peer.state->resolvedSSHConnectionRequest(*request, web.id)));
    ASSERT_TRUE(held) << holdFailure;
    const auto& limiter = *peer.state->networkRuntime()->limiter();

    // Repeated so that leftovers would add up: if each run that timed out left its connect queued,
    // three waiters would remain after the loop.
    for (int pass = 0; pass < 3; ++pass) {
        const auto [result, failure] = peer.await(runSSHScript(*peer.state, "true", web.id, HostScopedSessionPurpose::dashboard,
                                                               std::chrono::milliseconds(300)));
        EXPECT_FALSE(result);
        EXPECT_NE(failure.find("Se așteaptă o conexiune liberă: 1 din 1 în uz"), std::string::npos) << failure;
    }
    // A withdrawn connect may leave the queue a little after the script run has returned, so the
    // count is awaited rather than read once.
    EXPECT_TRUE(peer.runtime.runUntil([&] { return limiter.waiterCount() == 0; }, std::chrono::seconds(10)))
        << limiter.waiterCount() << " connects still queued";
    // The one connection still counted is the client's. The runs that gave up must neither have
    // taken a slot nor released one that wasn't theirs.
    EXPECT_EQ(limiter.activeConnectionCount(), 1u);

    // The client is passed as an argument because a coroutine keeps its parameters in its own
    // frame; a capture would live in the lambda object instead.
    peer.await([](std::shared_ptr<SSHClient> client) -> boost::asio::awaitable<bool> {
        co_await client->disconnect();
        co_return true;
    }(tab));
    // This run gets 20 s instead of 300 ms, since it has to make a real connection and not just
    // give up waiting for one.
    const auto [result, failure] = peer.await(runSSHScript(*peer.state, "echo free", web.id, HostScopedSessionPurpose::dashboard,
                                                           std::chrono::seconds(20)));
    ASSERT_TRUE(result) << failure;
    EXPECT_EQ(combinedOutput(*result), "free\n");
}

// With ten terminal tabs holding every connection of the default limit, a probe that gets none is waiting, not
// failed: the host keeps what it showed, says why it waits, raises no alert, and leaves no connect queued. The
// wait is no part of the connect's own time limit, on either back end.
TEST_P(DashboardRefreshBackEnds, AProbeBehindTenTabsWaitsInsteadOfFailing) {
    Host web;
    DashboardMonitor::Options options;
    options.longestProbe = std::chrono::seconds(10);
    test::MonitoringPeer peer(
        [&](test::MonitoringPeer& p) {
            web = test::peerHost(p.sshd, "web-peer", p.sshd.username());
            p.hosts = {web};
        },
        options);
    peer.state->setSSHTransportPreference(GetParam());
    ASSERT_TRUE(peer.refresh());
    // Copied rather than referenced, because the second pass writes to the same host's entry and
    // the old values are needed for comparison.
    const auto measured = peer.state->dashboardTelemetryByHostID().at(web.id);
    ASSERT_EQ(measured.probeStatus, DashboardProbeStatus::fresh) << measured.lastProbeError.value_or("");

    for (int index = 0; index < 10; ++index) peer.state->openAdditionalTab(web, AppRoute::terminal, false);
    // The probe must find no free slot, so the test goes on only when each tab is connected. The
    // size is checked too, as all_of is true for an empty table.
    ASSERT_TRUE(peer.runtime.runUntil([&] {
        const auto& sessions = peer.state->terminalSessionsByTabID();
        return sessions.size() == 10 && std::ranges::all_of(sessions, [](const auto& entry) {
                   return entry.second->connectionState().stateCase() == SSHConnectionState::Case::connected;
               });
    }));
    // The probe waits longer than a connect may take.
    peer.state->setSSHOperationTimeoutSeconds(1);
    ASSERT_TRUE(peer.refresh());
    const auto& waiting = peer.state->dashboardTelemetryByHostID().at(web.id);
    // These checks separate waiting from failing: the entry is pending and carries the slot count
    // 10 of 10 in connectionWait, while the error stays empty. The CPU value and update time
    // remain those of the first pass.
    EXPECT_EQ(waiting.probeStatus, DashboardProbeStatus::pending);
    EXPECT_EQ(waiting.connectionStatus, DashboardConnectionStatus::connecting);
    EXPECT_EQ(waiting.connectionWait, (DashboardConnectionWait{10, 10}));
    EXPECT_EQ(waiting.lastProbeError, std::nullopt);
    EXPECT_EQ(waiting.cpuPercent, measured.cpuPercent);
    EXPECT_EQ(waiting.lastUpdatedAt, measured.lastUpdatedAt);
    // The streamed message is evaluated only when the expectation fails, that is when the list has
    // an entry, so front() is not called on an empty list.
    EXPECT_TRUE(peer.state->dashboardActiveAlerts().empty()) << peer.state->dashboardActiveAlerts().front().message;
    EXPECT_TRUE(peer.runtime.runUntil([&] { return peer.state->networkRuntime()->limiter()->waiterCount() == 0; },
                                      std::chrono::seconds(10)));

    // A free connection makes the next probe fresh again.
    peer.state->setSSHOperationTimeoutSeconds(15);
    // Any terminal tab will do, so the first one found by its route is closed; ten are open, so
    // the search finds one.
    peer.state->closeTab(std::ranges::find(peer.state->tabs(), AppRoute::terminal, &SessionTab::route)->id);
    // Closing a tab gives its connection back later, not within the call. Refreshing before the
    // count drops from 10 to 9 could find the limit still full.
    ASSERT_TRUE(peer.runtime.runUntil([&] { return peer.state->networkRuntime()->limiter()->activeConnectionCount() == 9; }));
    ASSERT_TRUE(peer.refresh());
    EXPECT_EQ(peer.state->dashboardTelemetryByHostID().at(web.id).probeStatus, DashboardProbeStatus::fresh);
    // A successful probe must also clear the earlier wait, or the host would go on showing that it
    // waits.
    EXPECT_EQ(peer.state->dashboardTelemetryByHostID().at(web.id).connectionWait, std::nullopt);

    // Sessions of the own stack are closed before the runtime goes, as the application does.
    EXPECT_TRUE(peer.closeTerminalTabs());
}

// With a probe holding every connection of the limit, a tab opened then connects at once: the probe gives
// its connection back and counts as a probe that found none free, with no alert; the tab's connect does not
// wait for it to end.
TEST_P(DashboardRefreshBackEnds, ATabOpenedWhileProbesHoldEveryConnectionConnectsFirst) {
    Host web;
    DashboardMonitor::Options options;
    // Longer than the 90 s check, so the probe's own time limit can't be what frees the
    // connection.
    options.longestProbe = std::chrono::seconds(120);
    test::MonitoringPeer peer(
        [&](test::MonitoringPeer& p) {
            web = test::peerHost(p.sshd, "web-peer", p.sshd.username());
            p.hosts = {web};
            p.rules = {checkRule(web.id, "custom:slow", "slow", DashboardCustomCheckLanguage::bash, "sleep 90")};
        },
        options);
    peer.state->setSSHTransportPreference(GetParam());
    peer.state->setMaximumConcurrentConnections(1);
    // The interval is longer than the three waits below together (30 + 45 + 30 = 105 s), which
    // keeps a second pass from replacing the result being checked.
    peer.state->updatePreferences([](AppPreferences& preferences) { preferences.dashboardPollingIntervalSeconds = 120; });
    const auto& limiter = *peer.state->networkRuntime()->limiter();

    // The loop runs in the background, whereas peer.refresh() returns after the pass; here the tab
    // has to be opened in the middle of one.
    peer.state->startDashboardRefreshLoop();
    // Makes sure that the probe has the only slot. If the tab were opened earlier it might simply
    // take a free one, and nothing would be shown about giving way.
    ASSERT_TRUE(peer.runtime.runUntil([&] { return limiter.activeConnectionCount() == 1; }, std::chrono::seconds(30)));
    peer.state->openAdditionalTab(web, AppRoute::terminal, false);
    const auto tabConnected = [&] {
        const auto& sessions = peer.state->terminalSessionsByTabID();
        return sessions.size() == 1 &&
               sessions.begin()->second->connectionState().stateCase() == SSHConnectionState::Case::connected;
    };
    // The probe would hold its connection for 90 s.
    ASSERT_TRUE(peer.runtime.runUntil(tabConnected, std::chrono::seconds(45))) << "the tab waited for the probe";
    // The host's entry is read only after the interrupted pass has ended, since its outcome is
    // what the checks below are about.
    ASSERT_TRUE(peer.runtime.runUntil([&] { return !peer.state->dashboardRefreshRunning(); }, std::chrono::seconds(30)));
    const auto& telemetry = peer.state->dashboardTelemetryByHostID().at(web.id);
    EXPECT_EQ(telemetry.probeStatus, DashboardProbeStatus::pending);
    EXPECT_EQ(telemetry.connectionWait, (DashboardConnectionWait{1, 1}));
    EXPECT_EQ(telemetry.lastProbeError, std::nullopt);
    EXPECT_TRUE(peer.state->dashboardActiveAlerts().empty()) << peer.state->dashboardActiveAlerts().front().message;
    // One connection remains, the tab's. A count of two would mean the probe had kept its slot and
    // the limit was exceeded.
    EXPECT_EQ(limiter.activeConnectionCount(), 1u);

    EXPECT_TRUE(peer.closeTerminalTabs());
}

// Keys typed into a tab that waits for a free connection are not sent to the shell that opens later, and the
// tab says so once; the tab connects when a connection is free.
TEST(DashboardRefresh, KeysTypedWhileATabWaitsAreSaidNotToBeSent) {
    Host web;
    test::MonitoringPeer peer([&](test::MonitoringPeer& p) {
        web = test::peerHost(p.sshd, "web-peer", p.sshd.username());
        p.hosts = {web};
    });
    peer.state->setMaximumConcurrentConnections(1);
    peer.state->openAdditionalTab(web, AppRoute::terminal, false);
    // Walks the tabs and looks up their sessions, so the list follows the order of the tabs and
    // not that of the table keyed by ID. Index 0 is the first tab opened and index 1 the second.
    // Tabs without a terminal session, or whose session isn't in the table yet, are skipped.
    const auto sessions = [&] {
        std::vector<std::shared_ptr<TerminalSessionViewModel>> list;
        for (const auto& tab : peer.state->tabs()) {
            if (!tab.terminalSessionID) continue;
            const auto found = peer.state->terminalSessionsByTabID().find(*tab.terminalSessionID);
            if (found != peer.state->terminalSessionsByTabID().end()) list.push_back(found->second);
        }
        return list;
    };
    const auto connected = [](const std::shared_ptr<TerminalSessionViewModel>& session) {
        return session->connectionState().stateCase() == SSHConnectionState::Case::connected;
    };
    // The size test comes first and guards the index access, as the session may not exist yet in
    // the first rounds.
    ASSERT_TRUE(peer.runtime.runUntil([&] { return sessions().size() == 1 && connected(sessions()[0]); }));
    peer.state->openAdditionalTab(web, AppRoute::terminal, false);
    ASSERT_TRUE(peer.runtime.runUntil([&] { return sessions().size() == 2 && sessions()[1]->connectionSlotWait(); }));
    // Keeps the session itself, so it can be recognised by pointer when the other tab is closed
    // and still be watched afterwards.
    const auto waiting = sessions()[1];
    const std::string notSent = "Tastele apăsate nu au fost trimise: shell-ul nu este încă deschis.";
    const auto saidNotSent = [&] {
        const auto& lines = waiting->lines();
        // Counts the matching lines instead of looking for one, because a repeated notice is the
        // failure to catch.
        return std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.text == notSent; });
    };
    // Two separate events during the same wait, text and then enter, must together give a single
    // notice.
    waiting->sendTerminalInput(TerminalInputEvent::text("ls"));
    waiting->sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::enter));
    ASSERT_TRUE(peer.runtime.runUntil([&] { return saidNotSent() > 0; }, std::chrono::seconds(10)));
    EXPECT_TRUE(waiting->connectionSlotWait());
    // Typed after the notice has appeared. A session that announced each batch of keys anew would
    // bring the final count to 2.
    waiting->sendTerminalInput(TerminalInputEvent::text("pwd"));

    // Iterates over a copy, since closeTab changes the list of tabs. Closing the tab whose session
    // is not the waiting one frees the only slot.
    for (const auto& tab : std::vector<SessionTab>(peer.state->tabs())) {
        if (tab.terminalSessionID && peer.state->terminalSessionsByTabID().at(*tab.terminalSessionID) != waiting) {
            peer.state->closeTab(tab.id);
        }
    }
    ASSERT_TRUE(peer.runtime.runUntil([&] { return connected(waiting); }));
    EXPECT_EQ(saidNotSent(), 1) << "said once for the whole wait";
    EXPECT_TRUE(peer.closeTerminalTabs());
}

// A host with nothing to log in with is never connected to: it says that it has no credentials instead of
// failing, and a listener on its address sees no connection. A host signing in through an agent has
// nothing to log in with when no agent can be found; with one, it is probed.
TEST(DashboardRefresh, AHostWithoutCredentialsSaysSoAndIsNeverConnected) {
    struct Case {
        std::string name;
        // Sets the host's sign-in and the agent environment.
        std::function<void(test::MonitoringPeer&, const SSHHost&)> signIn;
        // Besides being the expected result, this decides where the host points: true gives an
        // unknown user on the listener's port, false the real server and its user.
        bool lacksCredentials;
    };
    // Declared before the cases because the last one captures it by reference and starts the agent
    // only when its turn comes.
    std::optional<test::SSHAgentPeer> agent;
    const std::vector<Case> cases{
        {"nothing saved", [](test::MonitoringPeer& p, const SSHHost& account) { p.credentials->removeCredentials(account); },
         true},
        {"agent, no SSH_AUTH_SOCK",
         [](test::MonitoringPeer& p, const SSHHost& account) {
             p.credentials->saveAuthPreference(SSHAuthMethod::Kind::agent, std::nullopt, account);
         },
         true},
        {"agent, SSH_AUTH_SOCK names no socket",
         [](test::MonitoringPeer& p, const SSHHost& account) {
             p.credentials->saveAuthPreference(SSHAuthMethod::Kind::agent, std::nullopt, account);
             ::setenv("SSH_AUTH_SOCK", (p.folder.path() / "gone.sock").c_str(), 1);
         },
         true},
        {"agent holding the key",
         [&agent](test::MonitoringPeer& p, const SSHHost& account) {
             p.credentials->saveAuthPreference(SSHAuthMethod::Kind::agent, std::nullopt, account);
             agent.emplace();
             // The agent gets the private key that belongs to the peer server's client, so signing
             // in through it can succeed.
             agent->addKey(p.sshd.clientPrivateKeyPath());
             ::setenv("SSH_AUTH_SOCK", agent->socketPath().c_str(), 1);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost::asio::io_context listenerIO;
        // Port 0 lets the system pick a free one. The acceptor listens from its construction on,
        // so the kernel would queue a connection attempt even though nothing accepts during the
        // pass.
        boost::asio::ip::tcp::acceptor listener(listenerIO, {boost::asio::ip::make_address("127.0.0.1"), 0});
        // Without this the accept at the end would block forever in the expected case, where
        // nobody has connected.
        listener.non_blocking(true);
        Host bare;
        test::MonitoringPeer peer([&](test::MonitoringPeer& p) {
            bare = test::peerHost(p.sshd, "imported", c.lacksCredentials ? "nobody-here" : p.sshd.username());
            if (c.lacksCredentials) bare.port = listener.local_endpoint().port();
            p.hosts = {bare};
        });
        SSHHost account;
        // Credentials are saved by address, port and user, so these are taken from the finished
        // host, after its port may have been changed to the listener's.
        account.hostname = bare.address;
        account.port = bare.port;
        account.username = bare.user;
        c.signIn(peer, account);
        // The sign-in was changed after the peer was set up, so the connection requests are
        // rebuilt before the pass uses them.
        peer.state->rebuildSSHConnectionRequests();
        ASSERT_TRUE(peer.refresh());
        const auto& t = peer.state->dashboardTelemetryByHostID().at(bare.id);
        EXPECT_EQ(t.lacksCredentials, c.lacksCredentials);
        if (c.lacksCredentials) {
            // Lacking credentials has its own combination: the connection is unavailable and the
            // probe pending, with no error and no alert, so it reads neither as a failure nor as a
            // wait for a slot.
            EXPECT_EQ(t.connectionStatus, DashboardConnectionStatus::unavailable);
            EXPECT_EQ(t.probeStatus, DashboardProbeStatus::pending);
            EXPECT_EQ(t.lastProbeError, std::nullopt);
            EXPECT_TRUE(peer.state->dashboardActiveAlerts().empty()) << peer.state->dashboardActiveAlerts().front().message;
        } else {
            EXPECT_EQ(t.probeStatus, DashboardProbeStatus::fresh) << t.lastProbeError.value_or("");
        }
        boost::asio::ip::tcp::socket accepted(listenerIO);
        boost::system::error_code nothing;
        // Takes a connection from the queue if one was made at any time during the pass, even one
        // closed since. An empty queue gives would_block, the proof that the host was left alone.
        listener.accept(accepted, nothing);
        EXPECT_EQ(nothing, boost::asio::error::would_block) << "a connection was made";
        ::unsetenv("SSH_AUTH_SOCK");
        // The environment belongs to the whole process, so variable and agent are both dropped
        // before the next case. In the cases without an agent the reset does nothing.
        agent.reset();
    }
}

// Runs each parameterised test once per back end. The generator gives the runs readable suffixes,
// such as /Library, in place of an index; these must be unique and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, DashboardRefreshBackEnds,
                         ::testing::Values(SSHTransportPreference::library, SSHTransportPreference::custom),
                         [](const auto& info) { return std::string(info.param == SSHTransportPreference::library ? "Library" : "Custom"); });

TEST(DashboardRefresh, CombinedOutput) {
    // Goes through iterators because the result holds its output as bytes, not as a string, which
    // also lets a test put in bytes that aren't valid text.
    auto result = [](std::string out, std::string err) {
        SSHCommandResult r;
        r.standardOutput.assign(out.begin(), out.end());
        r.standardError.assign(err.begin(), err.end());
        return r;
    };
    // A newline is put between the two streams only where it is needed: "a\n" and "b" need none,
    // "a" and "b" get one, and an empty stream adds nothing on either side.
    EXPECT_EQ(combinedOutput(result("a\n", "b")), "a\nb");
    EXPECT_EQ(combinedOutput(result("a", "b")), "a\nb");
    EXPECT_EQ(combinedOutput(result("", "b")), "b");
    EXPECT_EQ(combinedOutput(result("a", "")), "a");
    // A lone E9 byte is not valid UTF-8. It comes out as EF BF BD, the encoding of the replacement
    // character U+FFFD, and the text before it is kept.
    EXPECT_EQ(combinedOutput(result("caf\xE9", "")), "caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kestrix::dashboardRefreshTest
