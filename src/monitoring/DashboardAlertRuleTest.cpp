/*
 * Runs one monitor's check on one host and returns the state it reports. It builds either a single
 * service definition or a single temporary custom-check rule, sends the script made from it to the
 * host, and picks from the parsed output the status that answers for the metric. Input is checked
 * before the script runs, so a bad name or an empty script body fails without a run. The same two
 * lists go to the script builder and to the parser, which must agree on what was asked.
 */
#include "monitoring/DashboardAlertRuleTest.hpp"

#include <algorithm>
#include <chrono>

#include "monitoring/DashboardProbe.hpp"
#include "monitoring/DashboardStateAccess.hpp"
#include "monitoring/SSHScriptRun.hpp"
#include "platform/RawValue.hpp"
#include "platform/Text.hpp"
#include "ssh/core/SSHError.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace {

std::string withoutServicePrefix(const std::string& id) {
    constexpr std::string_view prefix = "service:";
    return id.starts_with(prefix) ? id.substr(prefix.size()) : id;
}

}  // namespace

// The coroutine is suspended while the script runs, so its inputs are taken by value; only state
// is a reference and must outlive the run.
boost::asio::awaitable<DashboardAlertRuleTestResult> testDashboardAlertRule(
    AppState& state, UUID hostID, DashboardMetricOption metric, std::optional<std::string> customName,
    std::optional<DashboardCustomCheckLanguage> customScriptLanguage, std::optional<std::string> customScriptBody) {
    const auto found = std::find_if(state.hosts().begin(), state.hosts().end(), [&](const Host& host) {
        return host.id == hostID && host.offersSSH();
    });
    if (found == state.hosts().end()) throw SSHError::unknown("Hostul selectat nu suportă testare prin SSH");
    // Copied before the wait, because the host list may change meanwhile and leave the iterator
    // dangling.
    const Host host = *found;

    std::vector<DashboardServiceDefinition> services;
    std::vector<DashboardAlertRule> checks;
    // A custom service is described by the draft name and not looked up among the monitored ones.
    // The cleaned name serves as display name, as the source of the process pattern and as the
    // only unit candidate. The id loses just its prefix, so "service:custom-1" is answered under
    // "custom-1".
    if (metric.kind == DashboardRuleMetricKind::service && metric.id.starts_with("service:custom")) {
        const auto name = sanitizedCustomName(customName.value_or(""));
        if (name.empty()) throw SSHError::unknown("Introdu numele serviciului custom înainte de test");
        if (!isValidServiceUnitName(name)) throw SSHError::unknown(std::string(invalidServiceNameMessage));
        services.push_back({withoutServicePrefix(metric.id), name, literalProcessPattern(name), {name}});
    } else if (metric.kind == DashboardRuleMetricKind::service) {
        const auto key = withoutServicePrefix(metric.id);
        const auto monitored = monitoredServices(state, host);
        const auto service = std::find_if(monitored.begin(), monitored.end(), [&](const DashboardServiceDefinition& d) {
            return d.id == key || text::equalIgnoringCase(d.displayName, metric.title);
        });
        if (service == monitored.end()) throw SSHError::unknown("Serviciul selectat nu a putut fi pregătit pentru test");
        services.push_back(*service);
    } else if (metric.kind == DashboardRuleMetricKind::customCheck) {
        const std::string body = text::trimmed(customScriptBody.value_or(""));
        if (body.empty()) throw SSHError::unknown("Scriptul custom este gol");
        // A rule for this run alone, not added to the state. No alert evaluation follows here, so
        // the threshold, severity and notice settings only complete the object.
        DashboardAlertRule rule;
        rule.id = UUID::random();
        rule.hostID = host.id;
        rule.metric = metric;
        rule.condition = DashboardRuleCondition::equals;
        rule.thresholdValue = "running";
        rule.severity = DashboardAlertItem::Severity::warning;
        rule.notifyInApp = false;
        rule.autoExecRemediation = false;
        const auto name = sanitizedCustomName(customName.value_or(""));
        rule.customName = name.empty() ? metric.title : name;
        // Anything but python, an unset language included, becomes bash.
        rule.customScriptLanguage = customScriptLanguage == DashboardCustomCheckLanguage::python
                                        ? DashboardCustomCheckLanguage::python
                                        : DashboardCustomCheckLanguage::bash;
        rule.customScriptBody = body;
        rule.isEnabled = true;
        rule.createdAt = Date::now();
        checks.push_back(std::move(rule));
    } else {
        throw SSHError::unknown("Testarea instant este disponibilă doar pentru servicii și scripturi custom");
    }

    const auto script = dashboardProbeScript(services, checks);
    // A steady clock, so a change of the system time cannot distort the duration, which covers the
    // whole of runSSHScript.
    const auto started = std::chrono::steady_clock::now();
    const auto result = co_await runSSHScript(state, script, host.id, HostScopedSessionPurpose::dashboardAlertRuleTest);
    const auto output = combinedOutput(result);
    const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto telemetry = parseDashboardProbeOutput(output, services, checks, Date::now(), duration);

    // Points into telemetry, which must stay alive and unchanged until the result is filled.
    const DashboardServiceStatus* answer = nullptr;
    if (metric.kind == DashboardRuleMetricKind::customCheck) {
        const auto entry = std::find_if(telemetry.customChecks.begin(), telemetry.customChecks.end(),
                                        [&](const auto& status) { return status.id == metric.id; });
        if (entry != telemetry.customChecks.end()) answer = &*entry;
    } else {
        const auto key = withoutServicePrefix(metric.id);
        const auto entry = std::find_if(telemetry.services.begin(), telemetry.services.end(), [&](const auto& status) {
            return status.id == key || text::equalIgnoringCase(status.name, metric.title);
        });
        if (entry != telemetry.services.end()) answer = &*entry;
    }
    // Here the script ran and its output was parsed, but no entry belongs to the metric, which is
    // reported as an error and not as a stopped service.
    if (!answer) throw SSHError::unknown("Proba s-a executat, dar nu a întors un rezultat pentru monitorul selectat");

    DashboardAlertRuleTestResult testResult;
    testResult.id = UUID::random();
    testResult.hostID = host.id;
    testResult.hostName = host.name;
    testResult.metricTitle = answer->name;
    testResult.state = answer->state;
    testResult.message = answer->name + " este " + std::string(rawValue(answer->state));
    // When the parser gives no latency, 1 is reported instead.
    testResult.latencyMilliseconds = telemetry.latencyMilliseconds.value_or(1);
    co_return testResult;
}

}  // namespace kestrix
