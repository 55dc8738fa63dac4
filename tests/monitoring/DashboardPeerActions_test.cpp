/*
 * Exercises two actions that start from an alert rule: testing one rule on demand, and restarting
 * a rule's service through sudo once its alert fires. Each test builds a peer whose setup callback
 * fills in hosts, passwords and rules, and then drives it with await, refresh or runtime.runUntil.
 * An on-demand test gives back a result, empty on failure, together with a failure text. The
 * remediation test follows one path from a refresh pass to the active alerts, to the log rows, and
 * to a file the fake systemctl appends to, so a restart is shown by its effect and not by the log
 * alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "MonitoringPeer.hpp"
#include "monitoring/DashboardAlertRuleTest.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "peers/TemporaryAccount.hpp"

namespace kestrix::dashboardPeerActionsTest {
namespace {

// Each row can be turned down from the arguments and the saved hosts alone. The exact message
// matters as much as the failure, because a connection error would also leave the result empty.
TEST(DashboardAlertRuleTest, FailuresBeforeAnyConnection) {
    Host closed;
    Host desk;
    test::MonitoringPeer peer([&](test::MonitoringPeer& p) {
        // A closed port: a test that got as far as connecting would fail differently.
        closed = test::savedHost("web-1", "127.0.0.1", "ops", 1);
        // This host is saved, but its kind rules out SSH. The random ID in the second row ends in
        // the same message by matching no host at all.
        desk = test::savedHost("desk", "127.0.0.1", "ops", 3389, Host::Kind::rdp);
        p.hosts = {closed, desk};
    });
    struct Row {
        const char* name;
        UUID hostID;
        DashboardMetricOption metric;
        std::optional<std::string> customName;
        std::optional<std::string> body;
        const char* message;
    };
    // The blank values are whitespace, not empty strings, so a plain emptiness test would let " \n
    // " through as a name and " \n" as a script. The last two rows show that resource and
    // freshness metrics are refused by kind, even with a host that takes SSH.
    const std::vector<Row> rows{
        {"rdp only", desk.id, {"service:nginx", "nginx", DashboardRuleMetricKind::service}, std::nullopt, std::nullopt,
         "Hostul selectat nu suportă testare prin SSH"},
        {"unknown host", UUID::random(), {"service:nginx", "nginx", DashboardRuleMetricKind::service}, std::nullopt,
         std::nullopt, "Hostul selectat nu suportă testare prin SSH"},
        {"blank custom name", closed.id, {"service:custom:x", "x", DashboardRuleMetricKind::service}, " \n ", std::nullopt,
         "Introdu numele serviciului custom înainte de test"},
        {"service not monitored", closed.id, {"service:kubelet", "kubelet", DashboardRuleMetricKind::service}, std::nullopt,
         std::nullopt, "Serviciul selectat nu a putut fi pregătit pentru test"},
        {"empty script", closed.id, {"custom:c", "c", DashboardRuleMetricKind::customCheck}, std::nullopt, " \n",
         "Scriptul custom este gol"},
        {"resource", closed.id, {"cpu", "CPU %", DashboardRuleMetricKind::resource}, std::nullopt, std::nullopt,
         "Testarea instant este disponibilă doar pentru servicii și scripturi custom"},
        {"freshness", closed.id, {"last-update", "Last update", DashboardRuleMetricKind::freshness}, std::nullopt,
         std::nullopt, "Testarea instant este disponibilă doar pentru servicii și scripturi custom"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto [result, failure] = peer.await(
            testDashboardAlertRule(*peer.state, row.hostID, row.metric, row.customName, std::nullopt, row.body));
        EXPECT_FALSE(result);
        EXPECT_NE(failure.find(row.message), std::string::npos) << failure;
    }
}

TEST(DashboardAlertRuleTest, ChecksOneMonitorOnThePeer) {
    Host web;
    test::MonitoringPeer peer([&](test::MonitoringPeer& p) {
        web = test::peerHost(p.sshd, "node-peer", p.sshd.username());
        p.hosts = {web};
    });
    // The body starts with a line break and an indented print, which Python rejects as an
    // unexpected indent. It can only print "warning", and so come out degraded, if the text is
    // trimmed on the way to the interpreter.
    const auto [python, pythonFailure] = peer.await(testDashboardAlertRule(
        *peer.state, web.id, {"custom:py", "Py check", DashboardRuleMetricKind::customCheck}, std::nullopt,
        DashboardCustomCheckLanguage::python, "\n  print('warning')\n"));
    ASSERT_TRUE(python) << pythonFailure;
    EXPECT_EQ(python->state, DashboardServiceState::degraded);
    // Without a custom name the message uses the metric's title; in the bash case below, the
    // custom name "disk" replaces the title "Sh".
    EXPECT_EQ(python->message, "Py check este degraded");
    EXPECT_EQ(python->hostName, "node-peer");
    EXPECT_GE(python->latencyMilliseconds, 1);

    // The script prints nothing, so its exit status decides: 7 is neither 0 (running) nor 10
    // (degraded), which leaves stopped.
    const auto [bash, bashFailure] = peer.await(testDashboardAlertRule(
        *peer.state, web.id, {"custom:sh", "Sh", DashboardRuleMetricKind::customCheck}, "disk", std::nullopt, "exit 7"));
    ASSERT_TRUE(bash) << bashFailure;
    EXPECT_EQ(bash->message, "disk este stopped");

    // Found by its title in another case; nothing runs it on this peer, so it is unknown.
    const auto [kubelet, kubeletFailure] = peer.await(testDashboardAlertRule(
        *peer.state, web.id, {"service:kube", "KUBELET", DashboardRuleMetricKind::service}, std::nullopt, std::nullopt,
        std::nullopt));
    ASSERT_TRUE(kubelet) << kubeletFailure;
    // The title comes back in the spelling of the matched service, not as the "KUBELET" that was
    // asked for.
    EXPECT_EQ(kubelet->metricTitle, "kubelet");
    EXPECT_EQ(kubelet->message, "kubelet este unknown");
    // Three checks have run by now, yet none left telemetry behind: testing a rule must not pass
    // for a probe of the host.
    EXPECT_TRUE(peer.state->dashboardTelemetryByHostID().empty());
}

// A stand-in for systemctl that only root can use to restart, noting each restart.
class SudoSystemctl {
public:
    // Installs the tool and the sudo rule for one account. The tool's folder and script are
    // writable by their owner only, since sudo runs that script as root.
    explicit SudoSystemctl(const std::string& allowedAccount) {
        std::filesystem::create_directories(tools_.path());
        std::filesystem::permissions(tools_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_read |
                                                        std::filesystem::perms::others_exec);
        const auto tool = tools_.path() / "systemctl";
        // Any failed condition ends in exit 1, so only "restart -- name", run as root, is noted.
        // One line is appended per call, which makes a repeated restart visible as a second line.
        test::writeFileText(tool, "#!/bin/sh\n"
                                  "[ \"$(id -u)\" = 0 ] && [ \"$1\" = restart ] && [ \"$2\" = -- ] || exit 1\n"
                                  "printf '%s\\n' \"$3\" >> " + restartsPath().string() + "\n");
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all | std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
        // secure_path puts the tools folder first, so a bare "systemctl" under sudo finds the
        // fake, and the NOPASSWD entry names that same file by its full path. Both lines apply to
        // this account alone. sudo skips files in this folder whose names contain a dot, so the
        // account name must not have one.
        sudoers_ = "/etc/sudoers.d/kx-monitoring-" + allowedAccount;
        test::writeFileText(sudoers_, "Defaults:" + allowedAccount + " secure_path=" + tools_.path().string() + ":/usr/bin:/bin\n" +
                                          allowedAccount + " ALL=(root) NOPASSWD: " + tool.string() + "\n");
        // Mode 0440 is what sudo expects of its rule files.
        std::filesystem::permissions(sudoers_, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    }
    // The rule file lies outside the temporary folder and would outlast the test if it were not
    // removed here.
    ~SudoSystemctl() { std::filesystem::remove(sudoers_); }

    std::filesystem::path restartsPath() const { return tools_.path() / "restarts"; }
    // The file appears with the first restart, so a missing file reads as no restarts.
    std::string restarts() const {
        return std::filesystem::exists(restartsPath()) ? test::readFileText(restartsPath()) : std::string();
    }

private:
    test::TemporaryDirectory tools_{"sudo-tools", "/tmp"};
    std::filesystem::path sudoers_;
};

TEST(DashboardRemediation, RestartsThroughSudoOnlyWhereTheAccountMay) {
    if (!test::TemporaryAccount::canCreate() || !std::filesystem::exists("/usr/bin/sudo")) {
        GTEST_SKIP() << "needs root and sudo";
    }
    test::TemporaryAccount allowed;
    test::TemporaryAccount refused;
    // Declared before the peer and therefore destroyed after it, so the sudo rule stays in place
    // for as long as the peer exists. Only the first account gets one; the two hosts are otherwise
    // set up alike.
    SudoSystemctl systemctl(allowed.name());
    Host mayHost;
    Host mayNotHost;
    test::MonitoringPeer peer([&](test::MonitoringPeer& p) {
        mayHost = test::peerHost(p.sshd, "web-may", allowed.name());
        mayNotHost = test::peerHost(p.sshd, "web-may-not", refused.name());
        p.hosts = {mayHost, mayNotHost};
        p.passwords = {{allowed.name(), allowed.password()}, {refused.name(), refused.password()}};
        // One service per host that nothing runs on the peer: it answers unknown, which these rules treat as an
        // outage. Names of their own, since a remediation's command line names its unit and the process check
        // of a probe running beside it would see it.
        const auto suffix = std::to_string(::getpid());
        for (const auto& [host, name] : {std::pair{mayHost, "kxabsenta" + suffix}, std::pair{mayNotHost, "kxabsentb" + suffix}}) {
            DashboardAlertRule rule;
            rule.id = UUID::random();
            rule.hostID = host.id;
            rule.metric = {"service:custom:" + name, name, DashboardRuleMetricKind::service};
            rule.customName = name;
            rule.condition = DashboardRuleCondition::equals;
            rule.thresholdValue = "unknown";
            rule.severity = DashboardAlertItem::Severity::critical;
            rule.autoExecRemediation = true;
            p.rules.push_back(rule);
        }
    });
    ASSERT_TRUE(peer.refresh());
    for (const auto& [id, telemetry] : peer.state->dashboardTelemetryByHostID()) {
        EXPECT_EQ(telemetry.probeStatus, DashboardProbeStatus::fresh) << telemetry.lastProbeError.value_or("");
    }
    // A busy test machine may add the built-in critical-state alert; the rule's alerts are one per host.
    const auto& alerts = peer.state->dashboardActiveAlerts();
    ASSERT_EQ(std::count_if(alerts.begin(), alerts.end(), [](const auto& a) { return a.sourceRuleID.has_value(); }), 2)
        << (alerts.empty() ? std::string() : alerts.front().message + " " +
                                                  peer.state->dashboardTelemetryByHostID().at(alerts.front().hostID)
                                                      .lastProbeError.value_or(""));
    // Remediations may still be running when refresh returns. The log and the restarts file are
    // read only after the last one has ended.
    ASSERT_TRUE(peer.runtime.runUntil([&] {
        return peer.monitor->activeRemediationAlertIDs().empty() && !peer.state->dashboardRefreshRunning();
    }));

    const auto completed = peer.logRows("Auto remediation completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0]->hostID, mayHost.id);
    const auto failed = peer.logRows("Auto remediation failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]->hostID, mayNotHost.id);
    EXPECT_EQ(failed[0]->level, LogRow::Level::warn);
    EXPECT_EQ(systemctl.restarts(), "kxabsenta" + std::to_string(::getpid()) + "\n");

    // The alerts stay active over another pass and are not remediated again.
    ASSERT_TRUE(peer.refresh());
    ASSERT_TRUE(peer.runtime.runUntil([&] { return peer.monitor->activeRemediationAlertIDs().empty(); }));
    for (const auto& [id, telemetry] : peer.state->dashboardTelemetryByHostID()) {
        EXPECT_EQ(telemetry.probeStatus, DashboardProbeStatus::fresh) << telemetry.lastProbeError.value_or("");
    }
    // Two starts in all, one per host and both from the first pass: the failed remediation is not
    // retried either.
    EXPECT_EQ(peer.logRows("Auto remediation started").size(), 2u);
    EXPECT_EQ(systemctl.restarts(), "kxabsenta" + std::to_string(::getpid()) + "\n");
}

}  // namespace
}  // namespace kestrix::dashboardPeerActionsTest
