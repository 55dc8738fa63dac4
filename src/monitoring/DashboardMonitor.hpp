#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "model/DashboardAlertRule.hpp"
#include "model/Host.hpp"
#include "monitoring/DashboardServiceCatalogue.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "ssh/core/SSHCommandResult.hpp"
#include "state/HostScopedObjectPool.hpp"

namespace kestrix {

class AppState;
struct AppStateHooks;

// The dashboard's refresh passes, alert delivery and automatic remediation. Made once by the composition
// root before the state and handed to it through the state's hooks; everything runs on the main thread.
class DashboardMonitor : public std::enable_shared_from_this<DashboardMonitor> {
public:
    using ScriptRunner = std::function<boost::asio::awaitable<SSHCommandResult>(
        AppState&, std::string script, UUID hostID, HostScopedSessionPurpose purpose,
        std::optional<std::chrono::steady_clock::duration> deadline)>;

    struct Options {
        // Plays a named system sound; false when no sound of that name can be loaded. None: silent.
        std::function<bool(std::string_view name)> playSound;
        // The one-shot run; runSSHScript when none is given.
        ScriptRunner runScript;
        // A probe still running after the smaller of this and the polling interval fails.
        std::chrono::steady_clock::duration longestProbe = std::chrono::seconds(30);
    };

    static std::shared_ptr<DashboardMonitor> make(Options options);
    explicit DashboardMonitor(Options options);

    // Fills startDashboardRefreshLoop, startDashboardRefresh and cancelDashboardRefresh.
    void installHooks(AppStateHooks& hooks);

    // One pass in a main-thread task holding the state weakly; ends with AppState::dashboardRefreshFinished.
    void startRefresh(AppState& state);
    // Teardown: a pass in flight publishes nothing.
    void cancel();

    // One whole pass: probe every host in parallel, publish telemetry, alerts and time, deliver.
    boost::asio::awaitable<void> refreshDashboardAlertState(AppState& state);
    // Never fails: a failed probe becomes the telemetry of a failed probe.
    boost::asio::awaitable<DashboardHostTelemetry> probeDashboardHost(AppState& state, Host host,
                                                                      std::optional<DashboardHostTelemetry> previous,
                                                                      Date now);
    std::chrono::steady_clock::duration probeDeadline(const AppState& state) const;

    // Toast, sound, log entry and remediation for the alerts not yet delivered.
    void deliverDashboardAlerts(AppState& state, const std::vector<DashboardAlertItem>& alerts);
    void startAutoRemediationIfNeeded(AppState& state, const DashboardAlertItem& alert);
    boost::asio::awaitable<void> runAutoRemediation(AppState& state, DashboardAlertItem alert, UUID ruleID);

    const std::set<std::string>& deliveredAlertIDs() const { return deliveredAlertIDs_; }
    const std::set<std::string>& activeRemediationAlertIDs() const { return activeRemediationAlertIDs_; }

private:
    Options options_;
    std::set<std::string> deliveredAlertIDs_;
    std::set<std::string> activeRemediationAlertIDs_;
    // A cancelled pass sees a newer generation and publishes nothing.
    std::uint64_t passGeneration_ = 0;
};

// The telemetry of a probe that ran: parsed with the host's current lists, or a failed probe when the
// output does not parse.
DashboardHostTelemetry applyDashboardProbeSuccess(const AppState& state, const Host& host,
                                                  const std::optional<DashboardHostTelemetry>& previous, Date now,
                                                  double durationSeconds, const SSHCommandResult& result);
// The telemetry of a probe that never got a connection under the limit: previous values kept, probe pending
// with the wait, connecting; no alert comes of it.
DashboardHostTelemetry dashboardProbeWaitingForConnection(const AppState& state, const Host& host,
                                                          const std::optional<DashboardHostTelemetry>& previous, Date now,
                                                          DashboardConnectionWait wait);
// A probe that never ran because the secret store did not hand over the host's password in time: pending,
// with `notice` (which says so) as its error.
DashboardHostTelemetry dashboardProbeWithoutKeyring(const AppState& state, const Host& host,
                                                    const std::optional<DashboardHostTelemetry>& previous, Date now,
                                                    const std::string& notice);
// A login the server refused, now or before with the same credentials: previous values kept, probe pending,
// SSH unavailable, `refusal` as its error; no alert comes of it (the host's card says what to do).
DashboardHostTelemetry dashboardProbeLoginRefused(const AppState& state, const Host& host,
                                                 const std::optional<DashboardHostTelemetry>& previous, Date now,
                                                 const std::string& refusal);
// The telemetry of a host with nothing to log in with: no connection tried, probe pending, SSH unavailable.
DashboardHostTelemetry dashboardProbeWithoutCredentials(const AppState& state, const Host& host,
                                                        const std::optional<DashboardHostTelemetry>& previous, Date now);
// The telemetry of a failed probe: previous values kept, probe failed within 60 s of the last success,
// stale after.
DashboardHostTelemetry updateDashboardConnectionState(const AppState& state, const Host& host,
                                                      const std::optional<DashboardHostTelemetry>& previous,
                                                      Date now, const std::string& errorDescription);

// The monitored service a rule restarts, and the script that restarts its first restartable unit.
std::optional<DashboardServiceDefinition> remediationTarget(const AppState& state, const DashboardAlertRule& rule,
                                                            const Host& host);
std::optional<std::string> remediationScript(const AppState& state, const DashboardAlertRule& rule, const Host& host);
// The service's trimmed unit names that may reach a command line, in order.
std::vector<std::string> remediationUnits(const DashboardServiceDefinition& service);
// The commands the remediation tries for each unit, in the order it tries them, as a shell reads them.
std::vector<std::string> remediationCommandLines(const std::vector<std::string>& units);
// What a rule of the metric would run to remediate on the host, or on any SSH host when none is given: the
// command lines of every unit it may restart, without repeats. Empty when the metric has no remediation.
std::vector<std::string> remediationCommandPreview(const AppState& state, const DashboardMetricOption& metric,
                                                   const std::optional<std::string>& customName,
                                                   const std::optional<UUID>& hostID);

}  // namespace kestrix
