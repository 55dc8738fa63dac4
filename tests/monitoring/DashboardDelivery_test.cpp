/*
 * Drives dashboard alert delivery, telemetry ageing and automatic service restarts from stored
 * hosts and rules to their visible results: toasts, sounds, log rows and the scripts sent to
 * hosts. A fixture joins a real AppState to a real DashboardMonitor and swaps out just the sound
 * player and the script runner, so a test decides what a host prints and then reads the state.
 * Some tests run whole refresh passes, others hand alerts straight to the monitor, and the rest
 * call the evaluation and script functions directly. Passes are asynchronous, so a test must run
 * the runtime until the state is idle before it checks anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/JSONCoding.hpp"
#include "monitoring/DashboardAlertEvaluation.hpp"
#include "monitoring/DashboardMonitor.hpp"
#include "monitoring/DashboardProbe.hpp"
#include "monitoring/DashboardStateAccess.hpp"
#include "platform/PreferencesStore.hpp"
#include "ssh/core/SSHError.hpp"
#include "state/AppState.hpp"
#include "state/AppStateTestSupport.hpp"
#include "state/TerminalSessionRuntime.hpp"

namespace kestrix::dashboardDeliveryTest {
namespace {

using Severity = DashboardAlertItem::Severity;

// A state over stored hosts and rules whose monitor runs scripts through `answer` instead of SSH.
class FakeProbes {
public:
    using Answer = std::function<SSHCommandResult(const std::string& script, const UUID& hostID)>;

    // Order matters here: the store is filled before the state is made from it, and the monitor's
    // hooks go into the dependencies before these are moved into the state. The callbacks capture
    // this, so a FakeProbes must stay at one address and must not be copied or moved.
    FakeProbes(std::vector<Host> hostList, std::vector<DashboardAlertRule> ruleList, Answer answerWith)
        : hosts(std::move(hostList)), answer(std::move(answerWith)) {
        auto list = nlohmann::json::array();
        // Reads the member and not the parameter, because hostList was already moved from in the
        // initializer list.
        for (const auto& host : hosts) list.push_back(toJSON(host, DateCoding::secondsSinceReferenceDate));
        store->setValue("app.preferences.hosts.saved", test::jsonBytes(list));
        store->setValue("app.preferences.dashboard.alertRules",
                        test::jsonBytes(arrayToJSON(ruleList, DateCoding::secondsSinceReferenceDate)));
        DashboardMonitor::Options options;
        // Records each name tried and reports whether it played. With basso set to false the first
        // sound is refused, which makes the monitor go on to "Funk".
        options.playSound = [this](std::string_view name) {
            sounds.emplace_back(name);
            return name == "Funk" || basso;
        };
        // The lambda is a coroutine, and its body runs only once the result is awaited. It reaches
        // this through the closure kept in the monitor's options, so that closure has to outlive
        // the wait. The script and host id are taken by value and live in the coroutine frame.
        options.runScript = [this](AppState&, std::string script, UUID hostID, HostScopedSessionPurpose purpose,
                                   std::optional<std::chrono::steady_clock::duration>) -> boost::asio::awaitable<SSHCommandResult> {
            // Recorded before answer runs, so a script whose answer throws is still counted. The
            // script is copied, not moved, because the next line passes it on.
            scripts.push_back({hostID, purpose, script});
            co_return answer(script, hostID);
        };
        monitor = DashboardMonitor::make(std::move(options));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.localizationTablesFolder =
            std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
        runtime.provide(dependencies);
        monitor->installHooks(dependencies.hooks);
        state = AppState::make(std::move(dependencies), false);
    }

    // Makes one complete pass and returns when the state reports no refresh running; a further
    // call makes another pass with whatever the answer gives at that moment. A failed ASSERT_TRUE
    // leaves only this helper, so the calling test still goes on to its own checks.
    void refresh() {
        state->startDashboardRefreshLoop();
        ASSERT_TRUE(runtime.runUntil([&] { return !state->dashboardRefreshRunning(); }));
    }

    // Finds rows by their exact text, so the caller must give the message in the language the row
    // was written in. The pointers lead into the state's own log: read them before running
    // anything that may add rows, and fetch them again afterwards.
    std::vector<const LogRow*> logRows(const std::string& message) const {
        std::vector<const LogRow*> rows;
        for (const auto& row : state->logs()) {
            if (row.message == message) rows.push_back(&row);
        }
        return rows;
    }

    // One script handed to the runner, kept in the order of the calls, whether it was a probe or a
    // remediation.
    struct Run {
        UUID hostID;
        HostScopedSessionPurpose purpose;
        std::string script;
    };

    // Declaration order is also lifetime order: members go in reverse, so the state and the
    // monitor are released before the runtime, the store and the recorded lists that the callbacks
    // write to.
    std::vector<Host> hosts;
    Answer answer;
    std::vector<Run> scripts;
    std::vector<std::string> sounds;
    // The result reported for any sound other than "Funk"; true means the first choice plays and
    // no second sound is tried.
    bool basso = true;
    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    test::TerminalSessionRuntime runtime;
    std::shared_ptr<DashboardMonitor> monitor;
    std::shared_ptr<AppState> state;
};

// The hosts differ in name alone, and the name has an effect: "web-1" gets a php-fpm service in
// the preview test below while "box" gets none.
Host sshHost(const std::string& name) { return test::savedHost(name, "10.1.1.1", "ops", 22); }

// A non-zero status is still an ordinary result. To imitate a connection that fails, an answer
// throws instead.
SSHCommandResult output(const std::string& text, std::int32_t status = 0) {
    SSHCommandResult result;
    result.standardOutput.assign(text.begin(), text.end());
    result.exitStatus = status;
    return result;
}

// Wraps probe lines in the markers the parser looks for. Each line in the argument has to bring
// its own newline, or the end marker would be glued to the last value.
std::string block(const std::string& lines) { return "__KESTRIX_DASH_BEGIN__\n" + lines + "__KESTRIX_DASH_END__\n"; }

// Each call draws a new hostID, so two items made with the same id do not compare equal. Tests
// that compare whole alerts therefore keep one object and reuse it, while tests that only follow
// ids may build the alert again.
DashboardAlertItem alert(const std::string& id, Severity severity, bool notify = true) {
    DashboardAlertItem item;
    item.id = id;
    item.hostID = UUID::random();
    item.hostName = "h";
    item.metric = "CPU";
    item.message = "msg " + id;
    item.threshold = "cpu >= 90%";
    item.severity = severity;
    item.notifyInApp = notify;
    return item;
}

// Walks one list of alerts through new, unchanged, cleared and returned. The monitor remembers the
// ids of the last list it was given, so an alert counts as new exactly when its id was absent from
// the list before.
TEST(DashboardDelivery, EachAlertOnceUntilItClears) {
    FakeProbes probes({}, {}, [](const std::string&, const UUID&) { return SSHCommandResult{}; });
    auto& state = *probes.state;
    state.updatePreferences([](AppPreferences& p) { p.dashboardCriticalSoundEnabled = true; });
    // Asks for no notice, so it must get a log row but no toast.
    const auto quiet = alert("quiet", Severity::critical, false);
    const auto loud = alert("loud", Severity::critical);
    const auto stale = alert("stale", Severity::stale);

    probes.monitor->deliverDashboardAlerts(state, {quiet, loud, stale});
    EXPECT_EQ(state.dashboardToastAlerts(), (std::vector{loud, stale})) << "one toast per new alert that asks for notice";
    EXPECT_FALSE(state.viewFlags().showToast) << "a new alert shows its own toast, not the window's";
    // Two critical alerts arrive together but give one sound: it is played per delivery, not per
    // alert.
    EXPECT_EQ(probes.sounds, (std::vector<std::string>{"Basso"}));
    ASSERT_EQ(probes.logRows("msg quiet").size(), 1u);
    // The vector returned by logRows is gone after this statement, but the reference stays good
    // because the row belongs to the state's log.
    const auto& row = *probes.logRows("msg loud")[0];
    EXPECT_EQ(row.level, LogRow::Level::err);
    EXPECT_EQ(row.category, LogRow::Category::monitoring);
    EXPECT_EQ(row.source, "Monitoring");
    EXPECT_EQ(row.details, "Metric: CPU\nThreshold: cpu >= 90%");
    // The log level follows the severity: critical is written as an error, while stale is merely
    // information.
    EXPECT_EQ(probes.logRows("msg stale")[0]->level, LogRow::Level::info);

    // The same list again: nothing new.
    probes.monitor->deliverDashboardAlerts(state, {quiet, loud, stale});
    EXPECT_EQ(probes.logRows("msg loud").size(), 1u);
    EXPECT_EQ(probes.sounds.size(), 1u);

    // "loud" clears: its toast goes; when it returns it is delivered again.
    probes.monitor->deliverDashboardAlerts(state, {quiet});
    // The toasts of "loud" and "stale" both go, since neither id is in the list just delivered.
    EXPECT_TRUE(state.dashboardToastAlerts().empty());
    probes.monitor->deliverDashboardAlerts(state, {quiet, loud});
    EXPECT_EQ(probes.logRows("msg loud").size(), 2u);
    EXPECT_EQ(state.dashboardToastAlerts(), std::vector{loud});
    // The remembered set is replaced by each delivery and does not grow: "stale" has dropped out,
    // so it would be announced again if it came back.
    EXPECT_EQ(probes.monitor->deliveredAlertIDs(), (std::set<std::string>{"quiet", "loud"}));
}

// Here "w" is built anew for each delivery, with another hostID, and still counts as the same
// alert, because delivery goes by id and not by content.
TEST(DashboardDelivery, SoundAndToastFollowTheirSettings) {
    FakeProbes probes({}, {}, [](const std::string&, const UUID&) { return SSHCommandResult{}; });
    auto& state = *probes.state;
    state.updatePreferences([](AppPreferences& p) { p.dashboardCriticalSoundEnabled = true; });
    probes.basso = false;
    // A warning alone plays nothing; an offline one falls back to the second sound.
    probes.monitor->deliverDashboardAlerts(state, {alert("w", Severity::warning)});
    EXPECT_TRUE(probes.sounds.empty());
    // Both the offline and the critical alert call for a sound, yet the pair of names is tried
    // once: "Basso" is refused, "Funk" plays, and that ends it.
    probes.monitor->deliverDashboardAlerts(state, {alert("w", Severity::warning), alert("o", Severity::offline),
                                                   alert("c", Severity::critical)});
    EXPECT_EQ(probes.sounds, (std::vector<std::string>{"Basso", "Funk"}));
    // The pass's new toasts come first; the warning's toast, still current, stays under them.
    std::vector<std::string> toasts;
    for (const auto& each : state.dashboardToastAlerts()) toasts.push_back(each.id);
    EXPECT_EQ(toasts, (std::vector<std::string>{"o", "c", "w"}));

    // With toasts switched off, a delivery has to do two things: show none for the new critical
    // alert and take away the one already on view. The empty list at the end covers both.
    state.updatePreferences([](AppPreferences& p) { p.dashboardToastNotificationsEnabled = false; });
    state.setDashboardToastAlerts({alert("o", Severity::offline)});
    probes.monitor->deliverDashboardAlerts(state, {alert("w", Severity::warning), alert("new", Severity::critical)});
    EXPECT_TRUE(state.dashboardToastAlerts().empty());
}

// One full pass over two hosts. The RDP host gets no script and raises no alert, so every result
// below belongs to the SSH host.
TEST(DashboardDelivery, PassPublishesTelemetryAlertsAndTime) {
    const auto web = sshHost("web-1");
    auto rdp = sshHost("desk");
    rdp.kind = Host::Kind::rdp;
    FakeProbes probes({web, rdp}, {}, [](const std::string&, const UUID&) {
        // The "motd" line stands for login text printed ahead of the probe's own output; the
        // parser has to skip whatever comes before the begin marker.
        return output("motd\n" + block("cpu=95\nram=10\ndisk=10\nuptime=5\nservice:nginx=stopped\n"));
    });
    probes.refresh();
    auto& state = *probes.state;
    ASSERT_EQ(probes.scripts.size(), 1u);
    EXPECT_EQ(probes.scripts[0].hostID, web.id);
    EXPECT_EQ(probes.scripts[0].purpose, HostScopedSessionPurpose::dashboard);
    EXPECT_EQ(probes.scripts[0].script, dashboardProbeScript(state, web));
    const auto& t = state.dashboardTelemetryByHostID().at(web.id);
    EXPECT_EQ(t.cpuPercent, 95);
    // The telemetry carries the same time as the pass itself, so the two can be compared for
    // equality without any tolerance.
    EXPECT_EQ(t.lastUpdatedAt, *state.dashboardLastRefreshAt());
    std::vector<std::string> ids;
    // These ids start with the host's UUID, which is 36 characters long as text; cutting it off
    // leaves the fixed part that names the alert.
    for (const auto& a : state.dashboardActiveAlerts()) ids.push_back(a.id.substr(36));
    // The order is part of the check: the state of the host first, then its metrics, then its
    // services. The value 95 raises two alerts, one for the host as a whole and one for the CPU.
    EXPECT_EQ(ids, (std::vector<std::string>{"-reachability-critical", "-metric-cpu-critical", "-service-nginx-critical"}));
    EXPECT_EQ(state.dashboardToastAlerts(), state.dashboardActiveAlerts());
    EXPECT_EQ(probes.logRows("nginx este oprit").size(), 1u);
}

// The built-in alert of `telemetry` whose id ends in `suffix`.
DashboardAlertItem evaluatedAlert(const std::string& suffix, const DashboardHostTelemetry& telemetry) {
    const auto host = sshHost("web-1");
    // Evaluated at second 1000 without any rules, so only built-in alerts can appear. The
    // telemetry from freshTelemetry is stamped 995 and is thus 5 seconds old.
    const auto alerts = evaluateDashboardAlerts({host}, {}, {{host.id, telemetry}}, Date{1000});
    const auto found = std::find_if(alerts.begin(), alerts.end(), [&](const auto& a) { return a.id.ends_with(suffix); });
    // Throwing ends the test with the missing suffix in its message, where dereferencing end()
    // would be undefined behaviour.
    if (found == alerts.end()) throw std::runtime_error("no alert " + suffix);
    return *found;
}

// The alert `rule` raises on `telemetry`.
DashboardAlertItem ruleAlert(const DashboardAlertRule& rule, const DashboardHostTelemetry& telemetry) {
    // Uses the same moment, second 1000, as the built-in evaluation, which the freshness case
    // relies on for its age in seconds.
    const auto alert = evaluateRule(rule, sshHost("web-1"), telemetry, Date{1000});
    if (!alert) throw std::runtime_error("the rule raises no alert");
    return *alert;
}

// A healthy baseline: connected, freshly probed and online. Each case changes just the fields that
// should raise its alert, so the text it gets can be traced to that change.
DashboardHostTelemetry freshTelemetry() {
    DashboardHostTelemetry t;
    t.connectionStatus = DashboardConnectionStatus::connected;
    t.probeStatus = DashboardProbeStatus::fresh;
    t.reachability = DashboardReachabilityState::online;
    t.lastUpdatedAt = Date{995};
    return t;
}

// Leaves the severity, the host and the remediation flag at their defaults. The threshold is text
// even for numeric metrics, as in "80", because the same field also holds words such as "stopped".
DashboardAlertRule metricRule(std::string id, std::string title, DashboardRuleMetricKind kind,
                              DashboardRuleCondition condition, std::string threshold) {
    DashboardAlertRule rule;
    rule.id = UUID::random();
    rule.metric = {std::move(id), std::move(title), kind};
    rule.condition = condition;
    rule.thresholdValue = std::move(threshold);
    return rule;
}

// A CPU rule that fires in the same pass as the host's critical state shows its own toast above the
// built-in one, once: not again while it stays, again after it cleared and came back.
TEST(DashboardDelivery, ARuleFiringWithABuiltInAlertShowsItsOwnToastOnce) {
    const auto web = sshHost("web-1");
    const auto rule = metricRule("cpu", "CPU %", DashboardRuleMetricKind::resource, DashboardRuleCondition::greaterThan, "80");
    // Captured by reference in the answer, so assigning to it changes what the host reports from
    // the next refresh on. It is declared before probes and so outlives it.
    int cpu = 95;
    FakeProbes probes({web}, {rule}, [&cpu](const std::string&, const UUID&) {
        return output(block("cpu=" + std::to_string(cpu) + "\nram=10\ndisk=10\nuptime=5\n"));
    });
    auto& state = *probes.state;
    const auto toastIDs = [&state] {
        std::vector<std::string> ids;
        for (const auto& each : state.dashboardToastAlerts()) ids.push_back(each.id);
        return ids;
    };
    // The two id forms differ: a built-in alert starts with the host id, while a rule's alert is
    // the rule id followed by the host id. One rule can thus fire on several hosts under separate
    // ids.
    const auto critical = web.id.uuidString() + "-reachability-critical";
    const auto fired = rule.id.uuidString() + "-" + web.id.uuidString();

    probes.refresh();
    // Two alerts and not three: without a rule, a CPU value this high also raises the built-in
    // "-metric-cpu-critical", but here the rule on the same metric takes its place.
    ASSERT_EQ(state.dashboardActiveAlerts().size(), 2u);
    ASSERT_EQ(toastIDs(), (std::vector<std::string>{fired, critical}));
    EXPECT_EQ(state.dashboardToastAlerts()[0].sourceRuleID, rule.id);
    EXPECT_EQ(state.dashboardToastAlerts()[0].message, "CPU % la 95%");

    // Still firing: no second toast, and the one on view shows the value of this pass; a closed toast
    // stays closed.
    cpu = 97;
    // The toast keeps its id and place while its content is replaced, so 95% turns into 97%
    // without a second announcement.
    probes.refresh();
    EXPECT_EQ(toastIDs(), (std::vector<std::string>{fired, critical}));
    EXPECT_EQ(state.dashboardToastAlerts()[0].message, "CPU % la 97%");
    // Dismissing removes the toast but not the alert, which still fires in the next pass. Its id
    // is already known as delivered, so the toast is not brought back.
    state.dismissDashboardToastAlert(fired);
    probes.refresh();
    EXPECT_EQ(toastIDs(), std::vector<std::string>{critical});

    // Cleared, then back: shown again.
    cpu = 20;
    probes.refresh();
    EXPECT_TRUE(state.dashboardToastAlerts().empty());
    // 85 is above the rule's 80 but does not make the host critical, so the rule's toast returns
    // alone.
    cpu = 85;
    probes.refresh();
    EXPECT_EQ(toastIDs(), std::vector<std::string>{fired});
}

// An alert's log row is written in the language chosen when it is written; the rows written before a
// switch keep theirs, and the alert keeps its source text.
TEST(DashboardDelivery, AlertLogRowsTakeTheLanguageChosenWhenTheyAreWritten) {
    // The alert is built by a function so that each case can set up its own telemetry, and a
    // helper that throws does so inside the case's trace.
    struct Case {
        std::string name;
        std::function<DashboardAlertItem()> alert;
        std::string romanian, english, german;
    };
    const std::vector<Case> cases{
        {"ssh dropped",
         [] {
             // A failed connection with recent telemetry is only a warning, because there are
             // still values to show.
             auto t = freshTelemetry();
             t.connectionStatus = DashboardConnectionStatus::failed;
             return evaluatedAlert("-ssh-warning", t);
         },
         "Sesiunea dashboard SSH a căzut; folosesc ultima telemetrie validă",
         "The dashboard SSH session dropped; showing the last valid telemetry",
         "Die Dashboard-SSH-Sitzung ist abgebrochen; die letzte gültige Telemetrie wird gezeigt"},
        {"ssh unavailable",
         [] {
             // Starts from empty telemetry instead of the healthy baseline: with no earlier values
             // to fall back on, the lost connection counts as offline.
             DashboardHostTelemetry t;
             t.connectionStatus = DashboardConnectionStatus::disconnected;
             return evaluatedAlert("-ssh-offline", t);
         },
         "Sesiunea dashboard SSH este indisponibilă", "The dashboard SSH session is unavailable",
         "Die Dashboard-SSH-Sitzung ist nicht verfügbar"},
        {"probe failed with its error",
         [] {
             auto t = freshTelemetry();
             t.probeStatus = DashboardProbeStatus::failed;
             // The error after the colon is translated too where its text is known: German turns
             // "Connection refused" into "Verbindung abgelehnt", while Romanian and English keep
             // it.
             t.lastProbeError = "Connection refused";
             return evaluatedAlert("-probe-failed", t);
         },
         "Ultima probă live a eșuat: Connection refused", "The last live probe failed: Connection refused",
         "Die letzte Live-Prüfung ist fehlgeschlagen: Verbindung abgelehnt"},
        {"probe failed with an SSH error",
         [] {
             auto t = freshTelemetry();
             t.probeStatus = DashboardProbeStatus::failed;
             // The error has two parts, an SSH message in the source language and the system's
             // reason. Each is translated by itself, so the German row changes both.
             t.lastProbeError = "Nu s-a putut deschide conexiunea socket: Connection refused";
             return evaluatedAlert("-probe-failed", t);
         },
         "Ultima probă live a eșuat: Nu s-a putut deschide conexiunea socket: Connection refused",
         "The last live probe failed: The socket connection could not be opened: Connection refused",
         "Die letzte Live-Prüfung ist fehlgeschlagen: Die Socket-Verbindung konnte nicht geöffnet werden: Verbindung abgelehnt"},
        {"probe failed with a message of its own",
         [] {
             auto t = freshTelemetry();
             t.probeStatus = DashboardProbeStatus::failed;
             // A text with no known translation passes through unchanged, and only the sentence
             // around it follows the language.
             t.lastProbeError = "exit 2: no such file";
             return evaluatedAlert("-probe-failed", t);
         },
         "Ultima probă live a eșuat: exit 2: no such file", "The last live probe failed: exit 2: no such file",
         "Die letzte Live-Prüfung ist fehlgeschlagen: exit 2: no such file"},
        {"probe failed",
         [] {
             // Without an error text the sentence ends before the colon.
             auto t = freshTelemetry();
             t.probeStatus = DashboardProbeStatus::failed;
             return evaluatedAlert("-probe-failed", t);
         },
         "Ultima probă live a eșuat", "The last live probe failed", "Die letzte Live-Prüfung ist fehlgeschlagen"},
        {"telemetry stale",
         [] {
             // The wording comes from the probe status and not from the clock: the telemetry here
             // is only 5 seconds old, yet the message speaks of over 60 seconds.
             auto t = freshTelemetry();
             t.probeStatus = DashboardProbeStatus::stale;
             return evaluatedAlert("-probe-stale", t);
         },
         "Telemetria nu s-a actualizat de peste 60s", "Telemetry has not updated for over 60s",
         "Telemetrie seit über 60 s nicht aktualisiert"},
        {"host critical",
         [] {
             auto t = freshTelemetry();
             t.reachability = DashboardReachabilityState::critical;
             return evaluatedAlert("-reachability-critical", t);
         },
         "Hostul este în stare critică", "The host is in a critical state", "Der Host ist in kritischem Zustand"},
        {"cpu threshold",
         [] {
             auto t = freshTelemetry();
             t.cpuPercent = 93;
             return evaluatedAlert("-metric-cpu-critical", t);
         },
         "CPU la 93%", "CPU at 93%", "CPU bei 93%"},
        {"disk threshold",
         [] {
             auto t = freshTelemetry();
             t.diskPercent = 80;
             return evaluatedAlert("-metric-disk-warning", t);
         },
         "Disk la 80%", "Disk at 80%", "Disk bei 80%"},
        {"service degraded",
         [] {
             auto t = freshTelemetry();
             t.services = {{"nginx", "nginx", DashboardServiceState::degraded}};
             return evaluatedAlert("-service-nginx-warning", t);
         },
         "nginx răspunde degradat", "nginx responds degraded", "nginx antwortet eingeschränkt"},
        {"custom check stopped",
         [] {
             auto t = freshTelemetry();
             // The service id itself contains a colon and goes whole into the alert id, hence the
             // suffix "-service-custom:backup-critical".
             t.customChecks = {{"custom:backup", "backup", DashboardServiceState::stopped}};
             return evaluatedAlert("-service-custom:backup-critical", t);
         },
         "backup este oprit", "backup is stopped", "backup ist gestoppt"},
        {"resource rule",
         [] {
             auto t = freshTelemetry();
             t.ramPercent = 97;
             const auto rule = metricRule("ram", "RAM", DashboardRuleMetricKind::resource,
                                          DashboardRuleCondition::greaterThan, "90");
             return ruleAlert(rule, t);
         },
         "RAM la 97%", "RAM at 97%", "RAM bei 97%"},
        {"resource rule below, a title with a percent sign",
         [] {
             // The title brings its own percent sign, which must survive next to the one after the
             // value: "CPU %" and 8 give "CPU % la 8%".
             auto t = freshTelemetry();
             t.cpuPercent = 8;
             const auto rule = metricRule("cpu", "CPU %", DashboardRuleMetricKind::resource, DashboardRuleCondition::lessThan, "10");
             return ruleAlert(rule, t);
         },
         "CPU % la 8%", "CPU % at 8%", "CPU % bei 8%"},
        {"service rule",
         [] {
             // A rule quotes the state word as it is, "stopped" in every language, whereas the
             // built-in alert for a stopped service has a translated phrase such as "este oprit".
             auto t = freshTelemetry();
             t.services = {{"redis", "redis", DashboardServiceState::stopped}};
             const auto rule = metricRule("service:redis", "redis", DashboardRuleMetricKind::service,
                                          DashboardRuleCondition::equals, "stopped");
             return ruleAlert(rule, t);
         },
         "redis este stopped", "redis is stopped", "redis ist stopped"},
        {"reachability rule",
         [] {
             // The rule's title, "Status", does not appear in the text; a reachability rule uses a
             // fixed word that is itself translated.
             auto t = freshTelemetry();
             t.reachability = DashboardReachabilityState::warning;
             const auto rule = metricRule("status", "Status", DashboardRuleMetricKind::reachability,
                                          DashboardRuleCondition::equals, "warning");
             return ruleAlert(rule, t);
         },
         "Reachability este warning", "Reachability is warning", "Erreichbarkeit ist warning"},
        {"freshness rule",
         [] {
             auto t = freshTelemetry();
             // Evaluated at second 1000, telemetry from second 930 is 70 seconds old. That is past
             // the threshold of 60, and the message gives the real age, 70s.
             t.lastUpdatedAt = Date{930};
             const auto rule = metricRule("freshness", "Last update", DashboardRuleMetricKind::freshness,
                                          DashboardRuleCondition::notUpdatedFor, "60");
             return ruleAlert(rule, t);
         },
         "Ultimul update are 70s", "The last update is 70s old", "Die letzte Aktualisierung ist 70 s alt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so its log starts empty and the total of three rows below
        // can be checked exactly.
        FakeProbes probes({}, {}, [](const std::string&, const UUID&) { return SSHCommandResult{}; });
        auto& state = *probes.state;
        const auto alert = c.alert();
        // The source text is Romanian whatever the chosen language; translation happens when the
        // log row is written.
        EXPECT_EQ(alert.message, c.romanian);
        for (const auto& [language, text] : {std::pair{AppLanguage::romanian, c.romanian},
                                             std::pair{AppLanguage::english, c.english},
                                             std::pair{AppLanguage::german, c.german}}) {
            state.setAppLanguage(language);
            probes.monitor->deliverDashboardAlerts(state, {alert});
            // Cleared, so it is written again after the next switch.
            probes.monitor->deliverDashboardAlerts(state, {});
            // Counts rows across the whole log, so the three texts of a case must differ from one
            // another. Two equal texts would give a count of 2 on the second of them.
            EXPECT_EQ(probes.logRows(text).size(), 1u) << text;
        }
        // Each row kept the language it was written in.
        EXPECT_EQ(state.logs().size(), 3u);
        for (const auto& text : {c.romanian, c.english, c.german}) EXPECT_EQ(probes.logRows(text).size(), 1u) << text;
    }
}

// A pass in English keeps the alerts' source text and logs them in English.
TEST(DashboardDelivery, APassInEnglishKeepsTheAlertsSourceTextAndLogsItInEnglish) {
    const auto web = sshHost("web-1");
    FakeProbes probes({web}, {}, [](const std::string&, const UUID&) {
        return output(block("cpu=93\nram=10\ndisk=10\nuptime=5\n"));
    });
    // Chosen before the pass, because a row takes the language in force when it is written.
    probes.state->setAppLanguage(AppLanguage::english);
    probes.refresh();
    std::vector<std::string> messages;
    for (const auto& a : probes.state->dashboardActiveAlerts()) messages.push_back(a.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"Hostul este în stare critică", "CPU la 93%"}));
    EXPECT_EQ(probes.logRows("The host is in a critical state").size(), 1u);
    EXPECT_EQ(probes.logRows("CPU at 93%").size(), 1u);
    EXPECT_TRUE(probes.logRows("CPU la 93%").empty());
}

// Calls the telemetry functions directly with chosen times, so no pass runs and the fixture's
// answer is not used. The last good values date from second 1000, and what matters is how far the
// failed attempt lies from that.
TEST(DashboardDelivery, FailedProbesAgeFromFailedToStale) {
    const auto web = sshHost("web-1");
    FakeProbes probes({web}, {}, [](const std::string&, const UUID&) { return SSHCommandResult{}; });
    const auto& state = *probes.state;
    DashboardHostTelemetry previous;
    previous.cpuPercent = 88;
    previous.uptimeSeconds = 7;
    previous.latencyMilliseconds = 4;
    previous.reachability = DashboardReachabilityState::critical;
    previous.lastUpdatedAt = Date{1000};
    previous.services = {{"nginx", "nginx", DashboardServiceState::running},
                         {"redis", "redis", DashboardServiceState::unknown},
                         {"app", "app", DashboardServiceState::degraded}};

    // 30 seconds after the last good probe the failure is still recent: the old figures are kept
    // and marked failed. Latency is dropped, since it describes a connection that was not made.
    const auto recent = updateDashboardConnectionState(state, web, previous, Date{1030}, "refused");
    EXPECT_EQ(recent.probeStatus, DashboardProbeStatus::failed);
    EXPECT_EQ(recent.reachability, DashboardReachabilityState::critical);
    EXPECT_EQ(recent.connectionStatus, DashboardConnectionStatus::failed);
    EXPECT_EQ(recent.cpuPercent, 88);
    EXPECT_EQ(recent.uptimeSeconds, 7);
    EXPECT_FALSE(recent.latencyMilliseconds.has_value());
    // A failure moves only the time of the attempt. Were the time of the last update moved as
    // well, repeated failures would keep the data looking young and it would never turn stale.
    EXPECT_EQ(recent.lastUpdatedAt, Date{1000});
    EXPECT_EQ(recent.lastProbeAttemptAt, Date{1030});
    EXPECT_EQ(recent.lastProbeError, "refused");
    // Services last seen running or degraded are now reported as stopped, while one whose state
    // was unknown stays unknown.
    EXPECT_EQ(recent.services[0].state, DashboardServiceState::stopped);
    EXPECT_EQ(recent.services[1].state, DashboardServiceState::unknown);
    EXPECT_EQ(recent.services[2].state, DashboardServiceState::stopped);
    auto warm = previous;
    // A failure lowers an online host to warning, but it does not lift a critical one, as the
    // check above shows.
    warm.reachability = DashboardReachabilityState::online;
    EXPECT_EQ(updateDashboardConnectionState(state, web, warm, Date{1030}, "x").reachability,
              DashboardReachabilityState::warning);

    // At 61 seconds the limit of 60 is passed. The old values no longer tell anything about the
    // host, so its services become unknown instead of stopped.
    const auto old = updateDashboardConnectionState(state, web, previous, Date{1061}, "refused");
    EXPECT_EQ(old.probeStatus, DashboardProbeStatus::stale);
    EXPECT_EQ(old.reachability, DashboardReachabilityState::stale);
    EXPECT_EQ(old.services[0].state, DashboardServiceState::unknown);

    // A host that was never probed takes the distant past as its last update, which makes it stale
    // at once. Its service list is filled from the monitored services, so they can be listed
    // before any probe succeeds.
    const auto never = updateDashboardConnectionState(state, web, std::nullopt, Date{1061}, "refused");
    EXPECT_EQ(never.probeStatus, DashboardProbeStatus::stale);
    EXPECT_EQ(never.lastUpdatedAt, dashboardDistantPast);
    EXPECT_EQ(never.cpuPercent, 0);
    EXPECT_EQ(never.services.size(), monitoredServices(state, web).size());

    // Exit status 0 is not enough: output without the markers is handled as a failed probe. The
    // previous values are 10 seconds old, so the status is failed and not stale.
    const auto unparsed = applyDashboardProbeSuccess(state, web, previous, Date{1010}, 0.1, output("no markers"));
    EXPECT_EQ(unparsed.probeStatus, DashboardProbeStatus::failed);
    ASSERT_TRUE(unparsed.lastProbeError.has_value());
    EXPECT_NE(unparsed.lastProbeError->find("Dashboard probe markers missing"), std::string::npos);
}

// By default fires when the named service is in the state "stopped". Tests that need a resource
// rule start from this one too and then change the kind and the condition.
DashboardAlertRule serviceRule(std::string metricID, std::string title, bool remediate, std::string threshold = "stopped") {
    DashboardAlertRule rule;
    rule.id = UUID::random();
    rule.metric = {std::move(metricID), std::move(title), DashboardRuleMetricKind::service};
    rule.condition = DashboardRuleCondition::equals;
    rule.thresholdValue = std::move(threshold);
    rule.severity = Severity::critical;
    rule.autoExecRemediation = remediate;
    return rule;
}

// Takes remediation through whole passes: a stopped service triggers a restart script, and the
// outcome lands in the log. The CPU rule asks for remediation as well, to show what happens to a
// metric that has nothing to restart.
TEST(DashboardRemediation, RunsOncePerAlertAndLogsItsOutcome) {
    auto web = sshHost("web-1");
    auto remediated = serviceRule("service:nginx", "nginx", true);
    // 50 is greater than 1, so this rule fires in every pass here.
    auto cpu = serviceRule("cpu", "CPU %", true, "1");
    cpu.metric.kind = DashboardRuleMetricKind::resource;
    cpu.condition = DashboardRuleCondition::greaterThan;
    int exitStatus = 0;
    FakeProbes probes({web}, {remediated, cpu}, [&](const std::string& script, const UUID&) {
        // One answer serves both kinds of script and tells them apart by the word "remediation".
        // The counts below use the same test, so a probe script must not contain that word.
        if (script.find("remediation") != std::string::npos) return output("remediation:nginx=sudo-systemctl\n", exitStatus);
        return output(block("cpu=50\nservice:nginx=stopped\n"));
    });
    probes.refresh();
    auto& state = *probes.state;
    // Waits for both conditions, because the completed remediation starts a refresh of its own;
    // stopping at the log row could leave that pass half done.
    ASSERT_TRUE(probes.runtime.runUntil([&] {
        return !probes.logRows("Auto remediation completed").empty() && !state.dashboardRefreshRunning();
    }));
    std::size_t remediations = 0;
    for (const auto& run : probes.scripts) remediations += run.script.find("remediation") != std::string::npos;
    EXPECT_EQ(remediations, 1u);
    const auto completed = probes.logRows("Auto remediation completed");
    EXPECT_EQ(completed[0]->level, LogRow::Level::ok);
    // The trailing newline is not counted: "remediation:nginx=" has 18 characters and
    // "sudo-systemctl" has 14, which makes 32 bytes on one line.
    EXPECT_EQ(completed[0]->details, "Exit 0\nOutput lines: 1\nOutput bytes: 32");
    EXPECT_EQ(probes.logRows("Auto remediation started").size(), 1u);
    // The CPU rule cannot be remediated.
    const auto skipped = probes.logRows("Auto remediation skipped");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0]->details, "Nu există o remediere automată sigură pentru CPU %.");

    // The finished remediation started another pass; the alert is still there and is not remediated again.
    probes.refresh();
    remediations = 0;
    for (const auto& run : probes.scripts) remediations += run.script.find("remediation") != std::string::npos;
    EXPECT_EQ(remediations, 1u);
    // No remediation is active any more, so it is not a running one that holds back the repeat;
    // the alert simply is not new.
    EXPECT_TRUE(probes.monitor->activeRemediationAlertIDs().empty());
}

// Hands alerts straight to the remediation step, without a pass that would filter out known ones.
// This shows which checks the step makes by itself.
TEST(DashboardRemediation, FailureLevelsAndBuiltInAlerts) {
    auto web = sshHost("web-1");
    auto rule = serviceRule("service:nginx", "nginx", true);
    bool refuse = false;
    FakeProbes probes({web}, {rule}, [&](const std::string&, const UUID&) -> SSHCommandResult {
        if (refuse) throw SSHError::socketOpenFailed("refused");
        return output("remediation:nginx=failed\n", 1);
    });
    auto& state = *probes.state;
    DashboardAlertItem item;
    item.id = "a1";
    item.hostID = web.id;
    item.hostName = web.name;
    // The alert leads back to its rule through this id, so it has to match the rule stored in the
    // state.
    item.sourceRuleID = rule.id;
    item.autoExecRemediation = true;

    probes.monitor->startAutoRemediationIfNeeded(state, item);
    // The same alert while its first run is still active: the second call is ignored, which is why
    // one failure row follows and not two.
    probes.monitor->startAutoRemediationIfNeeded(state, item);
    ASSERT_TRUE(probes.runtime.runUntil([&] { return probes.monitor->activeRemediationAlertIDs().empty(); }));
    const auto failed = probes.logRows("Auto remediation failed");
    ASSERT_EQ(failed.size(), 1u);
    // The script ran and returned status 1, so this is a warning; a script that could not be run
    // at all is logged as an error further down.
    EXPECT_EQ(failed[0]->level, LogRow::Level::warn);

    refuse = true;
    // The same alert id is accepted again once its run has ended. Running once per alert is thus
    // up to the delivery, not to this step.
    probes.monitor->startAutoRemediationIfNeeded(state, item);
    ASSERT_TRUE(probes.runtime.runUntil([&] { return probes.monitor->activeRemediationAlertIDs().empty(); }));
    const auto both = probes.logRows("Auto remediation failed");
    ASSERT_EQ(both.size(), 2u);
    // Searches by level, so the check does not depend on the order of the two rows in the log.
    const auto refused = std::find_if(both.begin(), both.end(), [](const LogRow* r) { return r->level == LogRow::Level::err; });
    ASSERT_NE(refused, both.end());
    EXPECT_EQ((*refused)->details, SSHError::socketOpenFailed("refused").description());

    // Built-in alerts and rules that no longer ask for it are left alone.
    const auto before = probes.scripts.size();
    auto builtIn = item;
    builtIn.id = "a2";
    // An alert without a source rule is a built-in one, and it must not start anything even though
    // its own remediation flag is still set.
    builtIn.sourceRuleID.reset();
    probes.monitor->startAutoRemediationIfNeeded(state, builtIn);
    auto rules = state.dashboardAlertRules();
    // Switches the flag off in the stored rule while the alert still carries true. The stored rule
    // has to win, so that a change by the user also holds for alerts raised before it.
    rules[0].autoExecRemediation = false;
    state.setDashboardAlertRules(rules);
    probes.runtime.runUntil([&] { return !state.dashboardRefreshRunning(); });
    auto late = item;
    late.id = "a3";
    probes.monitor->startAutoRemediationIfNeeded(state, late);
    ASSERT_TRUE(probes.runtime.runUntil([&] { return probes.monitor->activeRemediationAlertIDs().empty(); }));
    std::size_t remediations = 0;
    for (std::size_t i = before; i < probes.scripts.size(); ++i) {
        remediations += probes.scripts[i].script.find("remediation") != std::string::npos;
    }
    EXPECT_EQ(remediations, 0u);
}

// Builds the scripts without running them. The metric id names the target: "service:custom:worker"
// without its first part is the service "custom:worker".
TEST(DashboardRemediation, ScriptQuotesEveryUnitAndFindsTheTargetByName) {
    auto host = sshHost("box");
    auto custom = serviceRule("service:custom:worker", "Custom", true);
    // The surrounding blanks have to be trimmed before the name goes into the script; inside the
    // quotes they would become part of the unit name.
    custom.customName = "  my-worker@2.service ";
    custom.isEnabled = true;
    FakeProbes probes({host}, {custom}, [](const std::string&, const UUID&) { return SSHCommandResult{}; });
    const auto& state = *probes.state;
    const auto target = remediationTarget(state, custom, host);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->id, "custom:worker");
    const auto script = remediationScript(state, custom, host);
    ASSERT_TRUE(script.has_value());
    EXPECT_NE(script->find("\nfor __kestrix_unit in 'my-worker@2.service'; do\n"), std::string::npos);

    auto app = serviceRule("service:app", "custom app", true);
    const auto appScript = remediationScript(state, app, host);
    ASSERT_TRUE(appScript);
    // One catalogue service can stand for several unit names, and the script goes through them in
    // this order. Each is quoted by itself so that the shell takes it as one word.
    EXPECT_NE(appScript->find("\nfor __kestrix_unit in 'app' 'application' 'backend' 'api' 'web' 'worker'; do\n"),
              std::string::npos);
    // The script ends by printing a "failed" line with the rule's title and leaving with a stored
    // status, so a failure shows in both the output and the exit status.
    EXPECT_TRUE(appScript->ends_with("printf 'remediation:%s=failed\\n' 'custom app'\nexit \"$__kestrix_remediation_status\""));
    auto cpu = serviceRule("cpu", "CPU %", true);
    cpu.metric.kind = DashboardRuleMetricKind::resource;
    // No script at all for a metric that is not a service, nor for a service this host does not
    // have. The caller gets an empty optional, not an empty script.
    EXPECT_FALSE(remediationScript(state, cpu, host).has_value());
    EXPECT_FALSE(remediationScript(state, serviceRule("service:kubelet", "kubelet", true), host).has_value());
}

// A name from the editor or a file reaches systemctl, service and pgrep on every host: one no unit may carry
// is neither probed nor restarted, and every unit goes after "--".
TEST(DashboardRemediation, ServiceNamesNoUnitMayCarryNeverReachTheHost) {
    struct Case {
        std::string name;
        bool reaches;
    };
    const std::vector<Case> cases{
        {"-Hattacker.invalid", false}, {"--host=attacker.invalid", false}, {"it's", false},
        {"My Worker", false},          {"a;reboot", false},                {".hidden", false},
        {"$(id)", false},              {std::string(256, 'a'), false},     {"worker", true},
        {"getty@tty1.service", true},  {"dev-disk-by\\x2dlabel.mount", true},
    };
    auto host = sshHost("box");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto custom = serviceRule("service:custom:probe", "Probe", true);
        custom.customName = c.name;
        // Ties the rule to this host, as the preview at the end of the loop is asked for the same
        // host.
        custom.hostID = host.id;
        FakeProbes probes({host}, {custom}, [](const std::string&, const UUID&) { return SSHCommandResult{}; });
        const auto services = monitoredServices(*probes.state, host);
        const bool monitored = std::ranges::any_of(services, [](const auto& s) { return s.id == "custom:probe"; });
        EXPECT_EQ(monitored, c.reaches);
        const auto script = remediationScript(*probes.state, custom, host);
        EXPECT_EQ(script.has_value(), c.reaches);
        const auto probe = dashboardProbeScript(*probes.state, host);
        if (!c.reaches) {
            // Looks for the name in its escaped form, which is how it would stand in the script.
            // The continue below also keeps the later checks from reading a script that does not
            // exist.
            EXPECT_EQ(probe.find(shellSingleQuoteEscaped(c.name)), std::string::npos);
            continue;
        }
        // Within the script the unit is always a quoted variable after "--", so it cannot be split
        // or taken for an option.
        EXPECT_NE(script->find("systemctl restart -- \"$__kestrix_unit\""), std::string::npos);
        EXPECT_NE(script->find("sudo -n systemctl restart -- \"$__kestrix_unit\""), std::string::npos);
        // The preview lists the attempts for one unit in a fixed order: systemctl and then
        // service, each first plain and then through sudo. With -n, sudo fails instead of asking
        // for a password, which nobody could type here. The service command takes the unit before
        // the verb and so has no "--".
        EXPECT_EQ(remediationCommandPreview(*probes.state, custom.metric, c.name, host.id),
                  (std::vector<std::string>{"systemctl restart -- '" + c.name + "'", "sudo -n systemctl restart -- '" + c.name + "'",
                                            "service '" + c.name + "' restart", "sudo -n service '" + c.name + "' restart"}));
    }
}

// Without a host the preview covers all stored hosts; with one it is limited to that host's
// services.
TEST(DashboardRemediation, PreviewNamesEveryUnitTheCatalogueServiceMayRestart) {
    auto web = sshHost("web-1");
    auto generic = sshHost("box");
    FakeProbes probes({web, generic}, {}, [](const std::string&, const UUID&) { return SSHCommandResult{}; });
    const DashboardMetricOption phpFpm{"service:php-fpm", "php-fpm", DashboardRuleMetricKind::service};
    const auto lines = remediationCommandPreview(*probes.state, phpFpm, std::nullopt, std::nullopt);
    ASSERT_EQ(lines.size(), 16u) << "four commands for each of the web host's four php-fpm units";
    EXPECT_EQ(lines[0], "systemctl restart -- 'php-fpm'");
    // Four commands per unit put the last command of the fourth unit at index 3 * 4 + 3 = 15.
    EXPECT_EQ(lines[15], "sudo -n service 'php8.3-fpm' restart");
    EXPECT_TRUE(remediationCommandPreview(*probes.state, phpFpm, std::nullopt, generic.id).empty())
        << "the generic host has no php-fpm";
    const DashboardMetricOption cpu{"cpu", "CPU %", DashboardRuleMetricKind::resource};
    // A resource metric has no unit to restart, so its preview is empty on any host.
    EXPECT_TRUE(remediationCommandPreview(*probes.state, cpu, std::nullopt, std::nullopt).empty());
}

}  // namespace
}  // namespace kestrix::dashboardDeliveryTest
