/*
 * Keeps the port forward rules, the displayed state of each and the runtimes that carry them out.
 * Saving checks a rule completely before changing anything, then stores it and updates or restarts
 * its runtime. Starting, stopping and updating are spawned as coroutines, so these calls return
 * before the work is done, and results come back as snapshots posted to the main executor.
 * Runtimes reach the application state through weak pointers, because the state itself owns them.
 * A rule may have a displayed state without a runtime, and a restart replaces the runtime with a
 * new one.
 */
#include <algorithm>
#include <functional>
#include <iterator>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "forwarding/LocalPortForwardRuntime.hpp"
#include "platform/Clipboard.hpp"
#include "platform/Text.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "state/AppState.hpp"
#include "state/AppStateStorage.hpp"

namespace kestrix {

using namespace appstate;
namespace asio = boost::asio;

namespace {

const char* const localAddressField = "Adresa locală port forward";
const char* const remoteAddressField = "Adresa remote port forward";

PortForwardRuntimeSnapshot startingSnapshot() { return {PortForwardStatus::starting, 0, std::nullopt, std::nullopt}; }

// "127.0.0.1:15432 -> 10.0.0.5:5432"
std::string endpointSummary(std::string_view localAddress, std::int64_t localPort, std::string_view remoteAddress,
                            std::int64_t remotePort) {
    return std::string(localAddress) + ":" + std::to_string(localPort) + " -> " + std::string(remoteAddress) + ":" +
           std::to_string(remotePort);
}

// Port 0 is refused, so a rule cannot ask the system for whichever port is free.
bool validPort(std::int64_t port) { return port >= 1 && port <= 65535; }

// Starting counts as running, so an edit made during the start also leads to a restart.
bool runs(PortForwardStatus status) { return status == PortForwardStatus::active || status == PortForwardStatus::starting; }

// Failures are the runtime's to report: it has published its failed snapshot and logged them.
asio::awaitable<void> startRuntime(std::shared_ptr<LocalPortForwardRuntime> runtime) {
    try {
        co_await runtime->start();
    } catch (...) {
    }
}

// The pointer is taken by value: stopPortForward has already dropped its entry from the map, and
// the coroutine's copy keeps the runtime alive until the stop is finished.
asio::awaitable<void> stopRuntime(std::shared_ptr<LocalPortForwardRuntime> runtime) { co_await runtime->stop(true); }

asio::awaitable<void> stopThenStart(std::shared_ptr<LocalPortForwardRuntime> runtime, std::weak_ptr<AppState> weak,
                                    asio::any_io_executor main, UUID ruleID) {
    co_await runtime->stop(true);
    // The start waits until the old runtime has stopped, because both may want the same local
    // port. It is posted to the main executor, where the rule maps are used, and is dropped if the
    // application state is gone by then.
    asio::post(main, [weak = std::move(weak), ruleID] {
        if (const auto state = weak.lock()) state->startPortForward(ruleID);
    });
}

// The arguments are values, not references: the coroutine outlives the call that spawned it and
// must own what it works with.
asio::awaitable<void> updateRuntime(std::shared_ptr<LocalPortForwardRuntime> runtime, PortForwardRule rule,
                                    SSHConnectionRequest request, UUID hostID, std::string hostName) {
    co_await runtime->updateConfiguration(std::move(rule), std::move(request), hostID, std::move(hostName));
}

// Reads the runtime's snapshot on its strand and hands it to `apply` back on the main thread.
asio::awaitable<void> refreshFromRuntime(std::shared_ptr<LocalPortForwardRuntime> runtime,
                                         std::function<void(PortForwardRuntimeSnapshot)> apply) {
    apply(co_await runtime->snapshot());
}

}  // namespace

PortForwardRuntimeSnapshot AppState::portForwardRuntimeSnapshot(const UUID& ruleID) const {
    const auto found = portForwardStatesByRuleID_.find(ruleID);
    // A rule without an entry reads as inactive, so callers need not tell a rule that was never
    // started from one that is stopped.
    return found == portForwardStatesByRuleID_.end() ? PortForwardRuntimeSnapshot::inactiveDefault() : found->second;
}

std::vector<PortForwardRule> AppState::filteredPortForwardRules(std::optional<PortForwardStatus> status) const {
    // Ordered first and filtered afterwards, so a filtered list keeps the order of the full one.
    // Without a status the whole list is returned.
    auto ordered = listOrders_.portForwardRulesOrdered(forwards_);
    if (!status) return ordered;
    std::vector<PortForwardRule> matching;
    std::copy_if(ordered.begin(), ordered.end(), std::back_inserter(matching),
                 [&](const PortForwardRule& rule) { return portForwardRuntimeSnapshot(rule.id).status == *status; });
    return matching;
}

std::optional<Date> AppState::portForwardRuleCreatedAt(const UUID& ruleID) const {
    const auto found = std::find_if(forwards_.begin(), forwards_.end(), [&](const auto& rule) { return rule.id == ruleID; });
    if (found == forwards_.end()) return std::nullopt;
    return found->createdAt;
}

void AppState::savePortForwardRules() {
    try {
        preferencesDefaults_->setValue(forwardRulesKey, jsonBytes(arrayToJSON(forwards_, storedDates)));
    } catch (const nlohmann::json::exception&) {
        // When the list cannot be turned into JSON, the stored value and the key's unreadable mark
        // both stay.
        return;
    }
    unreadableKeys_.erase(forwardRulesKey);
}

void AppState::logPortForward(LogRow::Level level, std::string message, const std::optional<UUID>& hostID,
                              std::optional<std::string> hostName, std::string details) {
    appendLog(AppLogEvent{hostID, std::move(hostName), "Port Forward", level, std::move(message), LogRow::Category::ssh,
                          std::move(details), std::nullopt});
}

void AppState::setPortForwardState(const UUID& ruleID, const PortForwardRuntimeSnapshot& snapshot) {
    portForwardStatesByRuleID_[ruleID] = snapshot;
    announce(AppStateField::forwards);
}

// Creates a rule, or replaces the one named by editingRuleID, and returns its id. All checks come
// before the first change, so a refused save leaves the list, the states and the consents
// untouched. An invalid or exposed endpoint is logged; an unknown host, a bad port and a taken
// endpoint give only the empty result.
std::optional<UUID> AppState::savePortForwardRule(const std::optional<UUID>& editingRuleID, const UUID& hostID,
                                                  std::string_view name, std::string_view localAddress,
                                                  std::int64_t localPort, std::string_view remoteAddress,
                                                  std::int64_t remotePort, bool autoStart, bool allowExternalConnections) {
    const auto host = hostByID(hostID);
    if (!host || !host->offersSSH()) return std::nullopt;
    if (!validPort(localPort) || !validPort(remotePort)) return std::nullopt;

    // A blank local address becomes 127.0.0.1. The remote address has no such default, and both
    // are checked in their normalized form, which is also what gets stored.
    const auto local = PortForwardRule::normalizedAddress(localAddress, "127.0.0.1");
    const auto remote = PortForwardRule::normalizedAddress(remoteAddress, "");
    try {
        validateHostField(local, localAddressField);
        validateHostField(remote, remoteAddressField);
    } catch (const SSHError& error) {
        logPortForward(LogRow::Level::warn, "Blocked invalid port forward endpoint", host->id, host->name, error.description());
        return std::nullopt;
    }
    // Listening beyond this machine needs the caller's explicit consent for this save; a loopback
    // address needs none.
    if (!PortForwardRule::isLoopbackAddress(local) && !allowExternalConnections) {
        logPortForward(LogRow::Level::warn, "Blocked exposed port forward rule", host->id, host->name,
                       endpointSummary(local, localPort, remote, remotePort));
        return std::nullopt;
    }
    // The rule being edited is skipped, or saving it with an unchanged port would collide with
    // itself.
    if (portForwardEndpointTaken(forwards_, editingRuleID, local, localPort)) return std::nullopt;

    auto ruleName = trimmingWhitespaceAndNewlines(name);
    if (ruleName.empty()) ruleName = remote + ":" + std::to_string(remotePort);
    // Read before the state is overwritten further down; afterwards the old status would be lost.
    const bool wasRunning = editingRuleID && runs(portForwardRuntimeSnapshot(*editingRuleID).status);

    PortForwardRule rule;
    rule.id = editingRuleID.value_or(UUID::random());
    rule.name = std::move(ruleName);
    rule.hostID = host->id;
    rule.kind = PortForwardKind::local;
    rule.localAddress = local;
    rule.localPort = localPort;
    rule.remoteAddress = remote;
    rule.remotePort = remotePort;
    rule.autoStart = autoStart;
    // An edit keeps the original creation date. A new rule, or an id that is no longer in the
    // list, gets the current time.
    rule.createdAt = (editingRuleID ? portForwardRuleCreatedAt(*editingRuleID) : std::nullopt).value_or(Date::now());

    const auto stored = std::find_if(forwards_.begin(), forwards_.end(), [&](const auto& r) { return r.id == rule.id; });
    if (editingRuleID && stored != forwards_.end()) {
        *stored = rule;
    } else {
        forwards_.push_back(rule);
    }
    // The consent belongs to this save: a later save without it takes it back.
    if (allowExternalConnections && !PortForwardRule::isLoopbackAddress(local)) {
        portForwardExternalConsentRuleIDs_.insert(rule.id);
    } else {
        portForwardExternalConsentRuleIDs_.erase(rule.id);
    }
    // Written directly, so that one announcement covers both the list and the state. A running
    // rule goes straight to starting because the restart follows below.
    portForwardStatesByRuleID_[rule.id] = wasRunning ? startingSnapshot() : PortForwardRuntimeSnapshot::inactiveDefault();
    announce(AppStateField::forwards);
    savePortForwardRules();
    updatePortForwardRuntime(rule, *host);
    logPortForward(LogRow::Level::info, editingRuleID ? "Updated port forward rule" : "Saved port forward rule", host->id,
                   host->name, LocalPortForwardRuntime::endpointText(rule));

    // A running rule is restarted, whatever was changed. Otherwise automatic start applies right
    // away only if the host is already connected; without a connection the rule is saved and left
    // inactive.
    if (wasRunning) {
        restartPortForward(rule.id);
    } else if (autoStart) {
        const auto state = sshConnectionStatesByHostID_.find(host->id);
        if (state != sshConnectionStatesByHostID_.end() && state->second.stateCase() == SSHConnectionState::Case::connected) {
            startPortForward(rule.id);
        }
    }
    return rule.id;
}

bool AppState::portForwardEndpointTaken(const std::vector<PortForwardRule>& rules, const std::optional<UUID>& skipping,
                                        std::string_view localAddress, std::int64_t localPort) {
    const auto local = PortForwardRule::normalizedAddress(localAddress, "127.0.0.1");
    const auto localLowercased = text::lowercased(local);
    for (const auto& other : rules) {
        if (skipping && other.id == *skipping) continue;
        if (other.kind != PortForwardKind::local || other.localPort != localPort) continue;
        // A blank stored address listens on the default, as the runtime binds it.
        const auto otherAddress = PortForwardRule::normalizedAddress(other.localAddress, "127.0.0.1");
        if (text::lowercased(otherAddress) == localLowercased || PortForwardRule::isWildcardAddress(otherAddress) ||
            PortForwardRule::isWildcardAddress(local)) {
            return true;
        }
    }
    return false;
}

void AppState::deletePortForwardRule(const UUID& ruleID) {
    const auto found = std::find_if(forwards_.begin(), forwards_.end(), [&](const auto& rule) { return rule.id == ruleID; });
    if (found == forwards_.end()) return;
    // Copied because the log entry at the end still needs the rule after it has left the list.
    const auto removed = *found;
    // Stopping comes before the state is erased: with no runtime held, stopPortForward writes an
    // inactive state, which would otherwise remain as an entry for a deleted rule.
    stopPortForward(ruleID);
    std::erase_if(forwards_, [&](const PortForwardRule& rule) { return rule.id == ruleID; });
    portForwardStatesByRuleID_.erase(ruleID);
    portForwardExternalConsentRuleIDs_.erase(ruleID);
    announce(AppStateField::forwards);
    savePortForwardRules();
    const auto host = hostByID(removed.hostID);
    logPortForward(LogRow::Level::warn, "Deleted port forward rule", removed.hostID,
                   host ? std::optional<std::string>(host->name) : std::nullopt, LocalPortForwardRuntime::endpointText(removed));
}

void AppState::copyPortForwardLocalEndpoint(const UUID& ruleID) {
    const auto found = std::find_if(forwards_.begin(), forwards_.end(), [&](const auto& rule) { return rule.id == ruleID; });
    if (found == forwards_.end()) return;
    const auto endpoint = found->localEndpoint();
    if (clipboard_) clipboard_->setText(endpoint);
    const auto host = hostByID(found->hostID);
    logPortForward(LogRow::Level::info, "Copied local endpoint", found->hostID,
                   host ? std::optional<std::string>(host->name) : std::nullopt, endpoint);
}

std::shared_ptr<LocalPortForwardRuntime> AppState::makePortForwardRuntime(const PortForwardRule& rule, const Host& host,
                                                                          const SSHConnectionRequest& request) {
    // Without a network or a host key store there is no runtime, and startPortForward then returns
    // without changing the rule's state.
    if (!network_ || !hostKeyStore_) return nullptr;
    LocalPortForwardRuntime::Configuration configuration;
    configuration.rule = rule;
    configuration.hostID = host.id;
    configuration.hostName = host.name;
    configuration.request = request;
    configuration.hostKeyStore = hostKeyStore_;
    configuration.mainExecutor = mainExecutor_;
    configuration.allowExternalConnections = portForwardExternalConsentRuleIDs_.contains(rule.id);
    // The runtime may publish from its own strand, so the snapshot is posted to the main executor
    // before state is touched. The weak pointer avoids a cycle, since the state owns the runtime
    // that owns this handler.
    configuration.snapshotHandler = [weak = weak_from_this(), main = mainExecutor_, ruleID = rule.id](
                                        const PortForwardRuntimeSnapshot& snapshot) {
        asio::post(main, [weak, ruleID, snapshot] {
            const auto state = weak.lock();
            if (!state) return;
            const auto& rules = state->forwards_;
            // A snapshot can still arrive after its rule was deleted. It is dropped here, because
            // setPortForwardState would create the entry again. Log events below have no such
            // check, so the last messages of a deleted rule are kept.
            if (std::none_of(rules.begin(), rules.end(), [&](const auto& r) { return r.id == ruleID; })) return;
            state->setPortForwardState(ruleID, snapshot);
        });
    };
    configuration.logHandler = [weak = weak_from_this(), main = mainExecutor_](const AppLogEvent& event) {
        asio::post(main, [weak, event] {
            if (const auto state = weak.lock()) state->appendLog(event);
        });
    };
    // Resolved anew at every start and bridge, so edits of the host or the rule reach a held runtime.
    configuration.requestResolver = [weak = weak_from_this(), ruleID = rule.id, hostID = host.id] {
        return resolveForRule(weak, ruleID, hostID);
    };
    return LocalPortForwardRuntime::make(*network_, std::move(configuration));
}

boost::asio::awaitable<SSHConnectionRequest> AppState::resolveForRule(std::weak_ptr<AppState> weak, UUID ruleID,
                                                                     UUID boundHostID) {
    auto state = weak.lock();
    if (!state) throw SSHError::authenticationFailed("Contextul aplicației nu mai este disponibil.");
    const auto& forwards = state->forwards_;
    const auto rule = std::find_if(forwards.begin(), forwards.end(), [&](const auto& r) { return r.id == ruleID; });
    // The rule's present host wins, so a rule moved to another host connects there. The host the
    // runtime was made for is used only when the rule is no longer in the list.
    const auto host = state->hostByID(rule != forwards.end() ? rule->hostID : boundHostID);
    const auto request = host ? state->sshConnectionRequest(*host) : std::nullopt;
    // Covers both a host that no longer exists and one for which no request can be made.
    if (!request) throw SSHError::unknown("Nu există cerere de conexiune pentru host");
    // Not held while the secret store is asked: the resolve checks after it that the state is still there.
    auto resolving = state->awaitResolvedSSHConnectionRequest(*request, host->id);
    state.reset();
    co_return co_await std::move(resolving);
}

// Returns without a message if the rule, its host, the connection request or the runtime cannot be
// had. A runtime already held is used again; otherwise one is made and kept for later stops and
// updates.
void AppState::startPortForward(const UUID& ruleID) {
    const auto rule = std::find_if(forwards_.begin(), forwards_.end(), [&](const auto& r) { return r.id == ruleID; });
    if (rule == forwards_.end() || rule->kind != PortForwardKind::local) return;
    const auto host = hostByID(rule->hostID);
    if (!host) return;
    const auto request = sshConnectionRequest(*host);
    if (!request) return;
    std::shared_ptr<LocalPortForwardRuntime> runtime;
    if (const auto held = portForwardRuntimesByRuleID_.find(ruleID); held != portForwardRuntimesByRuleID_.end()) runtime = held->second;
    if (!runtime) runtime = makePortForwardRuntime(*rule, *host, *request);
    if (!runtime) return;
    portForwardRuntimesByRuleID_[ruleID] = runtime;
    // Set before the coroutine is spawned, so that the snapshots published by the runtime come
    // later and replace it, not the other way round.
    setPortForwardState(ruleID, startingSnapshot());
    asio::co_spawn(mainExecutor_, startRuntime(std::move(runtime)), asio::detached);
}

void AppState::restartPortForward(const UUID& ruleID) {
    const auto held = portForwardRuntimesByRuleID_.find(ruleID);
    if (held == portForwardRuntimesByRuleID_.end()) {
        startPortForward(ruleID);
        return;
    }
    // Taken out of the map before the stop, so the startPortForward that follows finds none and
    // builds a new runtime. The rule shows as starting during the whole change. Without a held
    // runtime there is nothing to wait for and the start is immediate.
    auto runtime = std::move(held->second);
    portForwardRuntimesByRuleID_.erase(held);
    setPortForwardState(ruleID, startingSnapshot());
    asio::co_spawn(mainExecutor_, stopThenStart(std::move(runtime), weak_from_this(), mainExecutor_, ruleID), asio::detached);
}

// Without a runtime the inactive state is written here. With one, the state is left to the
// snapshots the runtime publishes, so the rule may still show as active right after this call.
void AppState::stopPortForward(const UUID& ruleID) {
    const auto held = portForwardRuntimesByRuleID_.find(ruleID);
    if (held == portForwardRuntimesByRuleID_.end()) {
        setPortForwardState(ruleID, PortForwardRuntimeSnapshot::inactiveDefault());
        return;
    }
    auto runtime = std::move(held->second);
    portForwardRuntimesByRuleID_.erase(held);
    asio::co_spawn(mainExecutor_, stopRuntime(std::move(runtime)), asio::detached);
}

void AppState::stopPortForwardsOfHost(const UUID& hostID) {
    // The ids are gathered first, so the rule list is not being walked while stops change the
    // runtimes and announce states. Rules without a runtime are not touched.
    std::vector<UUID> ruleIDs;
    for (const auto& rule : forwards_) {
        if (rule.hostID == hostID && portForwardRuntimesByRuleID_.contains(rule.id)) ruleIDs.push_back(rule.id);
    }
    for (const auto& ruleID : ruleIDs) stopPortForward(ruleID);
}

// Passes an edited rule to a runtime that is already held and does nothing when there is none; it
// does not make or start one.
void AppState::updatePortForwardRuntime(const PortForwardRule& rule, const Host& host) {
    const auto held = portForwardRuntimesByRuleID_.find(rule.id);
    if (held == portForwardRuntimesByRuleID_.end()) return;
    const auto request = sshConnectionRequest(host);
    if (!request) return;
    asio::co_spawn(mainExecutor_, updateRuntime(held->second, rule, *request, host.id, host.name), asio::detached);
}

// The same update for all rules of an edited host, with the request the caller has already built.
void AppState::updatePortForwardRuntimesOfHost(const Host& host, const SSHConnectionRequest& request) {
    for (const auto& rule : forwards_) {
        if (rule.hostID != host.id) continue;
        const auto held = portForwardRuntimesByRuleID_.find(rule.id);
        if (held == portForwardRuntimesByRuleID_.end()) continue;
        asio::co_spawn(mainExecutor_, updateRuntime(held->second, rule, request, host.id, host.name), asio::detached);
    }
}

void AppState::autoStartPortForwards(const UUID& hostID) {
    const auto host = hostByID(hostID);
    if (!host || !host->offersSSH()) return;
    std::vector<UUID> ruleIDs;
    for (const auto& rule : forwards_) {
        if (rule.hostID != hostID || !rule.autoStart) continue;
        const auto status = portForwardRuntimeSnapshot(rule.id).status;
        // Rules that are active or starting are left alone, so a repeated call does not start them
        // twice, while a failed rule gets another try. The starts run after the loop because each
        // one announces a change.
        if (status == PortForwardStatus::inactive || status == PortForwardStatus::failed) ruleIDs.push_back(rule.id);
    }
    for (const auto& ruleID : ruleIDs) startPortForward(ruleID);
}

// Works in two parts: held runtimes are asked for their snapshot, which arrives after this call
// has returned, and rules without a runtime get an inactive entry if they have none.
void AppState::refreshPortForwardStates() {
    for (const auto& [ruleID, runtime] : portForwardRuntimesByRuleID_) {
        if (!runtime) continue;
        auto apply = [weak = weak_from_this(), main = mainExecutor_, ruleID = ruleID](PortForwardRuntimeSnapshot snapshot) {
            const auto state = weak.lock();
            if (!state) return;
            asio::post(main, [state, ruleID, snapshot = std::move(snapshot)] { state->setPortForwardState(ruleID, snapshot); });
        };
        asio::co_spawn(mainExecutor_, refreshFromRuntime(runtime, std::move(apply)), asio::detached);
    }
    bool wrote = false;
    for (const auto& rule : forwards_) {
        if (portForwardRuntimesByRuleID_.contains(rule.id)) continue;
        // try_emplace leaves an existing entry alone, so a rule that shows another status keeps
        // it. The announcement below is made only if an entry was really added.
        if (portForwardStatesByRuleID_.try_emplace(rule.id, PortForwardRuntimeSnapshot::inactiveDefault()).second) wrote = true;
    }
    if (wrote) announce(AppStateField::forwards);
}

}  // namespace kestrix
