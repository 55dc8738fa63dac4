/*
 * Refreshes all hosts at once, publishes their telemetry and alerts to the AppState, and acts on
 * alerts that the previous delivery did not contain. Requests come in through the hooks:
 * startRefresh spawns a pass on the state's main executor, the pass starts one coroutine per host,
 * waits for the last of them, then evaluates and delivers. Free functions turn each probe outcome,
 * from success to a refused login, into telemetry. passGeneration_, deliveredAlertIDs_ and
 * activeRemediationAlertIDs_ carry what must be remembered between passes; they are used without a
 * lock.
 */
#include "monitoring/DashboardMonitor.hpp"

#include <algorithm>
#include <exception>
#include <map>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "automation/CommandPreview.hpp"
#include "monitoring/DashboardAlertEvaluation.hpp"
#include "monitoring/DashboardProbe.hpp"
#include "monitoring/DashboardStateAccess.hpp"
#include "monitoring/SSHScriptRun.hpp"
#include "platform/RuntimeLog.hpp"
#include "platform/Text.hpp"
#include "ssh/core/SSHError.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace {

using Severity = DashboardAlertItem::Severity;

// Needs a non-null error, as rethrowing is how its type is found. An SSHError gives its own
// description; other exceptions are wrapped in an unknown SSHError first, so that logs and
// telemetry get the same kind of text.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SSHError& sshError) {
        return sshError.description();
    } catch (const std::exception& other) {
        return SSHError::unknown(std::string(other.what())).description();
    } catch (...) {
        return SSHError::unknown().description();
    }
}

std::string hostLabel(const Host& host) { return host.user + "@" + host.address + ":" + std::to_string(host.port); }

LogRow::Level logLevel(Severity severity) {
    switch (severity) {
        case Severity::warning: return LogRow::Level::warn;
        case Severity::critical:
        case Severity::offline: return LogRow::Level::err;
        case Severity::stale: return LogRow::Level::info;
    }
    return LogRow::Level::info;
}

// Host id and name come from the alert, not from the state, so a row can still be written for a
// host deleted in the meantime.
void appendMonitoringLog(AppState& state, const DashboardAlertItem& alert, LogRow::Level level, std::string message,
                         std::string details) {
    AppLogEvent event;
    event.hostID = alert.hostID;
    event.hostName = alert.hostName;
    event.source = "Monitoring";
    event.level = level;
    event.message = std::move(message);
    event.category = LogRow::Category::monitoring;
    event.details = std::move(details);
    state.appendLog(event);
}

// The results of one pass as its probes finish; each finished probe cancels the pass's timer.
struct PassResults {
    std::map<UUID, DashboardHostTelemetry> results;
    std::size_t remaining = 0;
};

}  // namespace

// The monitor has to be owned by a shared_ptr, because its methods call shared_from_this and
// weak_from_this.
std::shared_ptr<DashboardMonitor> DashboardMonitor::make(Options options) {
    return std::make_shared<DashboardMonitor>(std::move(options));
}

DashboardMonitor::DashboardMonitor(Options options) : options_(std::move(options)) {
    if (!options_.runScript) {
        options_.runScript = [](AppState& state, std::string script, UUID hostID, HostScopedSessionPurpose purpose,
                                std::optional<std::chrono::steady_clock::duration> deadline) {
            return runSSHScript(state, std::move(script), hostID, purpose, deadline);
        };
    }
}

// The hooks keep only a weak reference, so they do not extend the monitor's life. If it is gone, a
// refresh request is answered at once with dashboardRefreshFinished, since no pass would be there
// to report the end.
void DashboardMonitor::installHooks(AppStateHooks& hooks) {
    std::weak_ptr<DashboardMonitor> weak = weak_from_this();
    hooks.startDashboardRefreshLoop = [](AppState& state) { state.startDashboardRefreshLoop(); };
    hooks.localizedDashboardAlertMessage = localizedDashboardAlertMessage;
    hooks.startDashboardRefresh = [weak](AppState& state) {
        if (const auto monitor = weak.lock()) {
            monitor->startRefresh(state);
        } else {
            state.dashboardRefreshFinished();
        }
    };
    hooks.cancelDashboardRefresh = [weak] {
        if (const auto monitor = weak.lock()) monitor->cancel();
    };
}

// Returns without waiting for the pass, which runs in a detached coroutine that keeps the monitor
// alive through self. dashboardRefreshFinished follows a full pass, a cancelled one and one ended
// by a std::exception, provided the state still exists. The exception is caught inside, because a
// detached coroutine has no caller to receive it.
void DashboardMonitor::startRefresh(AppState& state) {
    std::weak_ptr<AppState> weakState = state.weak_from_this();
    auto self = shared_from_this();
    boost::asio::co_spawn(
        state.mainExecutor(),
        [weakState, self]() -> boost::asio::awaitable<void> {
            if (auto current = weakState.lock()) {
                // Held weakly while the pass waits: the pass reads the state only up to its first wait.
                auto& held = *current;
                current.reset();
                try {
                    co_await self->refreshDashboardAlertState(held);
                } catch (const std::exception& error) {
                    RuntimeLog::write(RuntimeLog::Level::error, "Monitoring",
                                      std::string("dashboard refresh ended early: ") + error.what());
                }
            }
            if (auto current = weakState.lock()) current->dashboardRefreshFinished();
        },
        boost::asio::detached);
}

// Running probes are not stopped. A pass remembers the number it started with and, once its probes
// finish, drops the results if the number has moved on; a pass begun afterwards takes the new
// number and is not affected.
void DashboardMonitor::cancel() { ++passGeneration_; }

std::chrono::steady_clock::duration DashboardMonitor::probeDeadline(const AppState& state) const {
    // A setting of 0 or below counts as one second, so the deadline is not over before the probe
    // begins. The shorter of this interval and longestProbe is used, which limits how long one
    // silent host can hold up the pass.
    const std::chrono::steady_clock::duration interval =
        std::chrono::seconds(std::max(1, state.preferences().dashboardPollingIntervalSeconds));
    return std::min(interval, options_.longestProbe);
}

boost::asio::awaitable<void> DashboardMonitor::refreshDashboardAlertState(AppState& startState) {
    // The generation, the host list and the earlier telemetry are copied before the first wait.
    // All probes share the same now, so one pass has one timestamp however long its hosts take.
    const auto generation = passGeneration_;
    std::weak_ptr<AppState> weakState = startState.weak_from_this();
    const Date now = Date::now();
    const auto hosts = startState.hosts();
    const auto previous = startState.dashboardTelemetryByHostID();

    auto pass = std::make_shared<PassResults>();
    pass->remaining = hosts.size();
    const auto executor = co_await boost::asio::this_coro::executor;
    // Used as a signal, not as a clock: set to the latest possible time, it completes only when
    // cancelled.
    auto timer = std::make_shared<boost::asio::steady_timer>(executor, std::chrono::steady_clock::time_point::max());
    for (const auto& host : hosts) {
        std::optional<DashboardHostTelemetry> previousTelemetry;
        if (const auto found = previous.find(host.id); found != previous.end()) previousTelemetry = found->second;
        auto probe = [self = shared_from_this(), weakState, host, previousTelemetry,
                      now]() -> boost::asio::awaitable<DashboardHostTelemetry> {
            auto current = weakState.lock();
            if (!current) co_return DashboardHostTelemetry{};
            auto& held = *current;
            current.reset();
            co_return co_await self->probeDashboardHost(held, host, previousTelemetry, now);
        };
        boost::asio::co_spawn(executor, std::move(probe),
                              [pass, timer, hostID = host.id](std::exception_ptr error, DashboardHostTelemetry telemetry) {
                                  // Runs once per host, on success or failure; a count not lowered
                                  // on failure would leave the pass waiting forever. It goes down
                                  // before the cancel, so the pass sees the new value when it
                                  // wakes. A host whose probe threw gets no entry, so it loses its
                                  // earlier telemetry when the table is replaced and has no alerts
                                  // in this pass.
                                  if (!error) pass->results[hostID] = std::move(telemetry);
                                  --pass->remaining;
                                  timer->cancel();
                              });
    }
    // Each cancel ends the wait with an error, which is redirected because it would otherwise be
    // thrown. With three hosts the loop may wake three times, or fewer if probes finish close
    // together, and it leaves only at 0; with no hosts it does not wait at all.
    while (pass->remaining > 0) {
        boost::system::error_code ignored;
        co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    }

    const auto state = weakState.lock();
    // After the waits the state may be gone or the pass cancelled; in both cases nothing is
    // published, not even part of the results.
    if (!state || generation != passGeneration_) co_return;
    state->setDashboardTelemetryByHostID(pass->results);
    // Hosts and rules are read anew, so edits made during the probes count. A host added meanwhile
    // has no telemetry in this pass and is skipped.
    auto alerts = evaluateDashboardAlerts(state->hosts(), state->dashboardAlertRules(), pass->results, now);
    state->setDashboardActiveAlerts(alerts);
    state->setDashboardLastRefreshAt(now);
    deliverDashboardAlerts(*state, alerts);
}

// Gives the telemetry of one host and turns failures of the script into telemetry as well, so that
// the host keeps its place in the table. The host is taken by value because the coroutine goes on
// using it after the wait.
boost::asio::awaitable<DashboardHostTelemetry> DashboardMonitor::probeDashboardHost(
    AppState& state, Host host, std::optional<DashboardHostTelemetry> previous, Date now) {
    // No script is run for such a host; its reachability follows the health already recorded, and
    // anything but offline counts as online.
    if (!host.offersSSH()) {
        auto telemetry = dashboardTelemetry(state, host);
        telemetry.lastProbeAttemptAt = now;
        telemetry.reachability =
            host.health == Host::Health::offline ? DashboardReachabilityState::offline : DashboardReachabilityState::online;
        co_return telemetry;
    }
    std::weak_ptr<AppState> weakState = state.weak_from_this();
    const auto started = std::chrono::steady_clock::now();
    const auto script = dashboardProbeScript(state, host);
    std::exception_ptr failure;
    std::optional<DashboardConnectionWait> waited;
    std::optional<std::string> keyringSilent;
    SSHCommandResult result;
    // The named exceptions are told apart from other failures, which the last handler catches. The
    // distinction decides the alerts: the named ones leave the probe pending, while the rest make
    // it failed or stale through updateDashboardConnectionState.
    try {
        result = co_await options_.runScript(state, script, host.id, HostScopedSessionPurpose::dashboard,
                                             probeDeadline(state));
    } catch (const SSHScriptConnectionWait& wait) {
        waited = DashboardConnectionWait{wait.inUse, wait.limit};
    } catch (const SSHScriptNoCredentials&) {
        const auto current = weakState.lock();
        if (!current) co_return DashboardHostTelemetry{};
        co_return dashboardProbeWithoutCredentials(*current, host, previous, now);
    } catch (const SSHScriptLoginRefused& refused) {
        const auto current = weakState.lock();
        if (!current) co_return DashboardHostTelemetry{};
        RuntimeLog::write(RuntimeLog::Level::debug, "Terminal",
                          "dashboard probe login refused for " + hostLabel(host) + ": " + refused.refusal);
        co_return dashboardProbeLoginRefused(*current, host, previous, now, refused.refusal);
    } catch (const SSHKeyringNotAnswering& silent) {
        keyringSilent = silent.notice();
    } catch (...) {
        failure = std::current_exception();
    }
    const auto current = weakState.lock();
    // Once the state is gone the pass publishes nothing either, so this empty value does not reach
    // the dashboard.
    if (!current) co_return DashboardHostTelemetry{};
    if (keyringSilent) co_return dashboardProbeWithoutKeyring(*current, host, previous, now, *keyringSilent);
    if (waited) {
        RuntimeLog::write(RuntimeLog::Level::debug, "Terminal",
                          "dashboard probe waits for a free connection for " + hostLabel(host));
        co_return dashboardProbeWaitingForConnection(*current, host, previous, now, *waited);
    }
    if (failure) {
        const auto description = describe(failure);
        RuntimeLog::write(RuntimeLog::Level::debug, "Terminal",
                          "dashboard probe failed for " + hostLabel(host) + ": " + description);
        co_return updateDashboardConnectionState(*current, host, previous, now, description);
    }
    const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    co_return applyDashboardProbeSuccess(*current, host, previous, now, duration, result);
}

// Output that the parser rejects with an SSHError is treated like a failed connection, with the
// parser's description as the error. A nonzero exit status is not: it is only logged, as -1 when
// missing, and the telemetry still counts as fresh.
DashboardHostTelemetry applyDashboardProbeSuccess(const AppState& state, const Host& host,
                                                  const std::optional<DashboardHostTelemetry>& previous, Date now,
                                                  double durationSeconds, const SSHCommandResult& result) {
    DashboardHostTelemetry telemetry;
    try {
        telemetry = parseDashboardProbeOutput(combinedOutput(result), monitoredServices(state, host),
                                              customCheckRules(state, host), now, durationSeconds);
    } catch (const SSHError& error) {
        RuntimeLog::write(RuntimeLog::Level::debug, "Terminal",
                          "dashboard probe failed for " + hostLabel(host) + ": " + error.description());
        return updateDashboardConnectionState(state, host, previous, now, error.description());
    }
    telemetry.connectionStatus = DashboardConnectionStatus::connected;
    telemetry.probeStatus = DashboardProbeStatus::fresh;
    telemetry.lastProbeAttemptAt = now;
    telemetry.lastProbeError.reset();
    RuntimeLog::write(RuntimeLog::Level::debug, "Terminal",
                      "dashboard probe ok for " + hostLabel(host) + " exit=" + std::to_string(result.exitStatus.value_or(-1)));
    return telemetry;
}

namespace {

// A probe that never reached the host: what the host showed stays, and the probe is pending, not failed.
DashboardHostTelemetry probeThatNeverRan(const AppState& state, const Host& host,
                                         const std::optional<DashboardHostTelemetry>& previous, Date now) {
    // The previous telemetry is kept whole, lastUpdatedAt included, so its age goes on growing and
    // a freshness rule can still fire. The pending status keeps service and resource rules from
    // judging these old figures and raises no probe alert. Callers set their own fields
    // afterwards, since this resets the error and loginRefused.
    auto telemetry = previous ? *previous : dashboardTelemetry(state, host);
    telemetry.lastProbeAttemptAt = now;
    telemetry.lastProbeError.reset();
    telemetry.latencyMilliseconds.reset();
    telemetry.probeStatus = DashboardProbeStatus::pending;
    telemetry.loginRefused = false;
    return telemetry;
}

}  // namespace

DashboardHostTelemetry dashboardProbeWaitingForConnection(const AppState& state, const Host& host,
                                                          const std::optional<DashboardHostTelemetry>& previous, Date now,
                                                          DashboardConnectionWait wait) {
    auto telemetry = probeThatNeverRan(state, host, previous, now);
    // connecting is neither failed nor disconnected, so waiting for a free connection raises no
    // ssh alert.
    telemetry.connectionStatus = DashboardConnectionStatus::connecting;
    telemetry.connectionWait = wait;
    telemetry.lacksCredentials = false;
    return telemetry;
}

DashboardHostTelemetry dashboardProbeWithoutCredentials(const AppState& state, const Host& host,
                                                        const std::optional<DashboardHostTelemetry>& previous, Date now) {
    auto telemetry = probeThatNeverRan(state, host, previous, now);
    // unavailable stays out of the ssh alerts too. lacksCredentials tells this case from a refused
    // login, which has the same connection status.
    telemetry.connectionStatus = DashboardConnectionStatus::unavailable;
    telemetry.connectionWait.reset();
    telemetry.lacksCredentials = true;
    return telemetry;
}

DashboardHostTelemetry dashboardProbeLoginRefused(const AppState& state, const Host& host,
                                                 const std::optional<DashboardHostTelemetry>& previous, Date now,
                                                 const std::string& refusal) {
    auto telemetry = probeThatNeverRan(state, host, previous, now);
    telemetry.connectionStatus = DashboardConnectionStatus::unavailable;
    telemetry.connectionWait.reset();
    telemetry.lacksCredentials = false;
    // This and the error text must follow probeThatNeverRan, which clears both. The refusal is
    // kept for display although the probe counts as pending, so it raises no failed-probe alert.
    telemetry.loginRefused = true;
    telemetry.lastProbeError = refusal;
    return telemetry;
}

DashboardHostTelemetry dashboardProbeWithoutKeyring(const AppState& state, const Host& host,
                                                    const std::optional<DashboardHostTelemetry>& previous, Date now,
                                                    const std::string& notice) {
    // The connection status is left as it was, unlike in the functions above: a keyring that does
    // not answer says nothing about the host.
    auto telemetry = probeThatNeverRan(state, host, previous, now);
    telemetry.connectionWait.reset();
    telemetry.lacksCredentials = false;
    telemetry.lastProbeError = notice;
    return telemetry;
}

// Builds the telemetry after a failed run or unreadable output. The previous figures are copied
// one by one into a new object, so fields not listed, such as lacksCredentials and connectionWait,
// start from their defaults. Without previous telemetry, the monitored services and checks are
// entered as unknown, so they are not missing from the table.
DashboardHostTelemetry updateDashboardConnectionState(const AppState& state, const Host& host,
                                                      const std::optional<DashboardHostTelemetry>& previous,
                                                      Date now, const std::string& errorDescription) {
    DashboardHostTelemetry telemetry;
    if (previous) {
        telemetry.cpuPercent = previous->cpuPercent;
        telemetry.ramPercent = previous->ramPercent;
        telemetry.diskPercent = previous->diskPercent;
        telemetry.uptimeSeconds = previous->uptimeSeconds;
        telemetry.lastUpdatedAt = previous->lastUpdatedAt;
        telemetry.services = previous->services;
        telemetry.customChecks = previous->customChecks;
    } else {
        telemetry.lastUpdatedAt = dashboardDistantPast;
        for (const auto& service : monitoredServices(state, host)) {
            telemetry.services.push_back({service.id, service.displayName, DashboardServiceState::unknown});
        }
        for (const auto& rule : customCheckRules(state, host)) {
            telemetry.customChecks.push_back({rule.metric.id, rule.customName.value_or(rule.metric.title),
                                              DashboardServiceState::unknown});
        }
    }
    telemetry.latencyMilliseconds.reset();
    telemetry.lastProbeAttemptAt = now;
    telemetry.lastProbeError = errorDescription;
    telemetry.connectionStatus = DashboardConnectionStatus::failed;
    // No previous telemetry means no age, which counts as too old. An update 45 seconds ago gives
    // a failed probe and turns running services into stopped ones; one 61 seconds ago gives stale
    // and unknown services. At exactly 60 the probe is still failed.
    const std::optional<double> age = previous ? std::optional(now.timeIntervalSince(previous->lastUpdatedAt)) : std::nullopt;
    auto rewrite = [&](DashboardServiceState (*change)(DashboardServiceState)) {
        for (auto& status : telemetry.services) status.state = change(status.state);
        for (auto& status : telemetry.customChecks) status.state = change(status.state);
    };
    if (!age || *age > 60.0) {
        telemetry.probeStatus = DashboardProbeStatus::stale;
        telemetry.reachability = DashboardReachabilityState::stale;
        rewrite([](DashboardServiceState) { return DashboardServiceState::unknown; });
    } else {
        telemetry.probeStatus = DashboardProbeStatus::failed;
        // previous is set on this path, because age has a value only then. An earlier critical
        // state is not softened to warning by a failed probe.
        telemetry.reachability = previous->reachability == DashboardReachabilityState::critical
                                     ? DashboardReachabilityState::critical
                                     : DashboardReachabilityState::warning;
        rewrite([](DashboardServiceState state) {
            return state == DashboardServiceState::unknown ? DashboardServiceState::unknown : DashboardServiceState::stopped;
        });
    }
    return telemetry;
}

// Splits the alerts of a pass into new and continuing ones by id, then handles toasts, sound, log
// rows and remediation. Only the last delivery is remembered, so an alert that clears and returns
// later is delivered again. An alert without notifyInApp still gets its log row and may start
// remediation, but brings no toast or sound.
void DashboardMonitor::deliverDashboardAlerts(AppState& state, const std::vector<DashboardAlertItem>& alerts) {
    std::set<std::string> current;
    std::vector<DashboardAlertItem> fresh;
    std::vector<DashboardAlertItem> freshNotice;
    for (const auto& alert : alerts) {
        current.insert(alert.id);
        if (deliveredAlertIDs_.contains(alert.id)) continue;
        fresh.push_back(alert);
        if (alert.notifyInApp) freshNotice.push_back(alert);
    }

    // Every new alert that asks for notice gets its own toast, newest first, beside the toasts whose alerts
    // are still current; of one pass, the user's rules come before the built-in alerts, so that the few
    // toasts on view at once show them. The window's toast layer is the navigation's, not the alerts'.
    std::vector<DashboardAlertItem> toasts;
    // With toasts switched off the list stays empty, and the comparison below then clears those
    // still showing.
    if (state.preferences().dashboardToastNotificationsEnabled) {
        toasts = freshNotice;
        // The alerts arrive sorted by severity, and the stable partition keeps that order within
        // each of the two groups.
        std::stable_partition(toasts.begin(), toasts.end(),
                              [](const DashboardAlertItem& alert) { return alert.sourceRuleID.has_value(); });
        // A toast that stays shows its alert as this pass found it.
        for (const auto& showing : state.dashboardToastAlerts()) {
            const auto current = std::find_if(alerts.begin(), alerts.end(), [&](const DashboardAlertItem& alert) {
                return alert.id == showing.id && alert.notifyInApp;
            });
            if (current != alerts.end()) toasts.push_back(*current);
        }
    }
    if (toasts != state.dashboardToastAlerts()) state.setDashboardToastAlerts(std::move(toasts));

    if (state.preferences().dashboardCriticalSoundEnabled && options_.playSound) {
        // However many alerts are new, they share one sound. Funk is tried only if playing Basso
        // reports false.
        const bool loud = std::any_of(freshNotice.begin(), freshNotice.end(), [](const DashboardAlertItem& alert) {
            return alert.severity == Severity::critical || alert.severity == Severity::offline;
        });
        if (loud && !options_.playSound("Basso")) options_.playSound("Funk");
    }

    for (const auto& alert : fresh) {
        // The stored alert keeps its source text; its log row takes the language of the moment.
        appendMonitoringLog(state, alert, logLevel(alert.severity),
                            localizedDashboardAlertMessage(alert.message,
                                                           [&state](std::string_view key) { return state.localizedText(key); }),
                            "Metric: " + alert.metric + "\nThreshold: " + alert.threshold);
        startAutoRemediationIfNeeded(state, alert);
    }
    // Replaced, not extended, so that ended alerts are forgotten. It comes last, so an exception
    // above leaves the old set and the new alerts count as new again next time.
    deliveredAlertIDs_ = std::move(current);
}

void DashboardMonitor::startAutoRemediationIfNeeded(AppState& state, const DashboardAlertItem& alert) {
    // Built-in alerts have no source rule and stop here. The id is entered before the coroutine is
    // spawned and removed when it ends, so one rule cannot run two remediations on the same host
    // at once, even if its alert clears and returns while a script is still running.
    if (!alert.autoExecRemediation || !alert.sourceRuleID || activeRemediationAlertIDs_.contains(alert.id)) return;
    activeRemediationAlertIDs_.insert(alert.id);
    std::weak_ptr<AppState> weakState = state.weak_from_this();
    auto self = shared_from_this();
    boost::asio::co_spawn(
        state.mainExecutor(),
        [weakState, self, alert]() -> boost::asio::awaitable<void> {
            if (auto current = weakState.lock()) {
                auto& held = *current;
                current.reset();
                try {
                    co_await self->runAutoRemediation(held, alert, *alert.sourceRuleID);
                } catch (const std::exception& error) {
                    RuntimeLog::write(RuntimeLog::Level::error, "Monitoring",
                                      std::string("auto remediation ended early: ") + error.what());
                }
            }
            self->activeRemediationAlertIDs_.erase(alert.id);
        },
        boost::asio::detached);
}

boost::asio::awaitable<void> DashboardMonitor::runAutoRemediation(AppState& state, DashboardAlertItem alert, UUID ruleID) {
    // The rule is looked up again, because it may have been deleted, disabled or had its
    // remediation switched off since the alert was made. Rule and host are then copied, as
    // iterators into the state's lists might not survive a change during the wait.
    const auto rule = std::find_if(state.dashboardAlertRules().begin(), state.dashboardAlertRules().end(),
                                   [&](const DashboardAlertRule& candidate) {
                                       return candidate.id == ruleID && candidate.isEnabled && candidate.autoExecRemediation;
                                   });
    if (rule == state.dashboardAlertRules().end()) co_return;
    const DashboardAlertRule chosen = *rule;
    const auto host = std::find_if(state.hosts().begin(), state.hosts().end(),
                                   [&](const Host& candidate) { return candidate.id == alert.hostID; });
    if (host == state.hosts().end()) co_return;
    const Host target = *host;
    const auto script = remediationScript(state, chosen, target);
    if (!script) {
        appendMonitoringLog(state, alert, LogRow::Level::warn, "Auto remediation skipped",
                            "Nu există o remediere automată sigură pentru " + chosen.metric.title + ".");
        co_return;
    }
    appendMonitoringLog(state, alert, LogRow::Level::info, "Auto remediation started",
                        commandPreviewDetails(chosen.metric.title, *script));

    std::weak_ptr<AppState> weakState = state.weak_from_this();
    std::exception_ptr failure;
    SSHCommandResult result;
    try {
        // No deadline is passed, unlike for a probe: restarting a service can take longer than a
        // polling interval.
        result = co_await options_.runScript(state, *script, target.id, HostScopedSessionPurpose::dashboard, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    const auto current = weakState.lock();
    if (!current) co_return;
    if (failure) {
        appendMonitoringLog(*current, alert, LogRow::Level::err, "Auto remediation failed", describe(failure));
        co_return;
    }
    // A missing exit status becomes -1 and is thus reported as failed. The refresh loop is started
    // after a failed restart too, but not when running the script threw.
    const auto exitStatus = result.exitStatus.value_or(-1);
    const auto output = text::trimmed(combinedOutput(result));
    appendMonitoringLog(*current, alert, exitStatus == 0 ? LogRow::Level::ok : LogRow::Level::warn,
                        exitStatus == 0 ? "Auto remediation completed" : "Auto remediation failed",
                        commandResultSummary(exitStatus, output));
    current->startDashboardRefreshLoop();
}

std::optional<DashboardServiceDefinition> remediationTarget(const AppState& state, const DashboardAlertRule& rule,
                                                            const Host& host) {
    const auto key = serviceName(rule);
    // The custom name is compared only when it is not blank, since an empty one would match a
    // service with an empty display name.
    const auto customName = rule.customName ? text::trimmed(*rule.customName) : std::string();
    const auto services = monitoredServices(state, host);
    // The service of the rule's own id first; a name only when no service has that id.
    for (const auto& service : services) {
        if (service.id == key) return service;
    }
    for (const auto& service : services) {
        if (text::equalIgnoringCase(service.displayName, rule.metric.title) ||
            (!customName.empty() && text::equalIgnoringCase(service.displayName, customName))) {
            return service;
        }
    }
    return std::nullopt;
}

std::vector<std::string> remediationUnits(const DashboardServiceDefinition& service) {
    std::vector<std::string> units;
    for (const auto& unit : service.unitCandidates) {
        // Trimmed before the check, so surrounding blanks do not disqualify a unit. Names that
        // fail are dropped without notice and the list may end up empty; the preview then has no
        // lines and the script no value.
        auto trimmedUnit = text::trimmed(unit);
        if (isValidServiceUnitName(trimmedUnit)) units.push_back(std::move(trimmedUnit));
    }
    return units;
}

std::vector<std::string> remediationCommandLines(const std::vector<std::string>& units) {
    std::vector<std::string> lines;
    for (const auto& unit : units) {
        // The four attempts follow the order in which remediationScript makes them. For nginx the
        // first is systemctl restart -- 'nginx', where -- keeps a name that starts with a dash
        // from being read as an option. With -n, sudo fails instead of asking for a password.
        const auto quoted = "'" + shellSingleQuoteEscaped(unit) + "'";
        lines.push_back("systemctl restart -- " + quoted);
        lines.push_back("sudo -n systemctl restart -- " + quoted);
        lines.push_back("service " + quoted + " restart");
        lines.push_back("sudo -n service " + quoted + " restart");
    }
    return lines;
}

std::vector<std::string> remediationCommandPreview(const AppState& state, const DashboardMetricOption& metric,
                                                   const std::optional<std::string>& customName,
                                                   const std::optional<UUID>& hostID) {
    if (metric.kind != DashboardRuleMetricKind::service) return {};
    DashboardAlertRule rule;
    rule.metric = metric;
    rule.customName = customName;
    rule.hostID = hostID;
    std::vector<std::string> units;
    if (isCustomServiceRule(rule)) {
        // A rule not saved yet is not among the monitored services: its name is its unit.
        const auto name = sanitizedCustomName(customName.value_or(""));
        if (isValidServiceUnitName(name)) units.push_back(name);
    } else {
        // A rule without a host covers every SSH host, and several hosts may share a unit; each
        // unit is listed once, at its first appearance.
        for (const auto& host : state.hosts()) {
            if (!host.offersSSH() || !appliesToHost(rule, host.id)) continue;
            const auto target = remediationTarget(state, rule, host);
            if (!target) continue;
            for (auto& unit : remediationUnits(*target)) {
                if (std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(std::move(unit));
            }
        }
    }
    return remediationCommandLines(units);
}

// Gives one shell script that tries the target's units until one restarts, or no value when the
// rule is not about a service, no service matches or no unit name is valid.
std::optional<std::string> remediationScript(const AppState& state, const DashboardAlertRule& rule, const Host& host) {
    if (rule.metric.kind != DashboardRuleMetricKind::service) return std::nullopt;
    const auto target = remediationTarget(state, rule, host);
    if (!target) return std::nullopt;
    std::string unitList;
    for (const auto& unit : remediationUnits(*target)) {
        if (!unitList.empty()) unitList += " ";
        unitList += "'" + shellSingleQuoteEscaped(unit) + "'";
    }
    if (unitList.empty()) return std::nullopt;
    // For each unit the script tries systemctl, sudo systemctl, service and sudo service, skipping
    // tools that are not installed. The first success prints a line such as
    // remediation:nginx=sudo-systemctl and exits 0, so later units are not touched. If all
    // attempts fail, it prints the failed line with the metric's title and exits 1, which
    // runAutoRemediation logs as a failure.
    const std::vector<std::string> lines{
        ":",
        "__kestrix_remediation_status=1",
        "for __kestrix_unit in " + unitList + "; do",
        "  if command -v systemctl >/dev/null 2>&1; then",
        "    if systemctl restart -- \"$__kestrix_unit\" >/dev/null 2>&1; then",
        "      printf 'remediation:%s=systemctl\\n' \"$__kestrix_unit\"",
        "      exit 0",
        "    fi",
        "    if command -v sudo >/dev/null 2>&1 && sudo -n systemctl restart -- \"$__kestrix_unit\" >/dev/null 2>&1; then",
        "      printf 'remediation:%s=sudo-systemctl\\n' \"$__kestrix_unit\"",
        "      exit 0",
        "    fi",
        "  fi",
        "",
        "  if command -v service >/dev/null 2>&1; then",
        "    if service \"$__kestrix_unit\" restart >/dev/null 2>&1; then",
        "      printf 'remediation:%s=service\\n' \"$__kestrix_unit\"",
        "      exit 0",
        "    fi",
        "    if command -v sudo >/dev/null 2>&1 && sudo -n service \"$__kestrix_unit\" restart >/dev/null 2>&1; then",
        "      printf 'remediation:%s=sudo-service\\n' \"$__kestrix_unit\"",
        "      exit 0",
        "    fi",
        "  fi",
        "done",
        "printf 'remediation:%s=failed\\n' '" + shellSingleQuoteEscaped(rule.metric.title) + "'",
        "exit \"$__kestrix_remediation_status\""};
    std::string script;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) script += "\n";
        script += lines[index];
    }
    return script;
}

}  // namespace kestrix
