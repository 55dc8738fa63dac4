/*
 * Keeps the per-host RDP session snapshots in step with what the transport reports, and derives
 * tab states and log rows from them. Transport events are posted to the main executor, where
 * handleRDPTransportEvent updates the host's snapshot through ensureRDPSessionSnapshot, then
 * refreshes the tabs from it and logs the change. The free functions hold the rules for merging an
 * event or a connection outcome into a snapshot and touch no AppState members.
 */
#include "state/AppStateRDP.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <boost/asio/post.hpp>

#include "model/Host.hpp"
#include "rdp/XFreeRDPTransport.hpp"
#include "state/AppState.hpp"

namespace kestrix {

// Decides whether measurements are dropped and whether an event is logged as a warning. A pending
// certificate counts as a failure, while a plain disconnect does not.
bool isRDPFailureStatus(RDPConnectionStatus status) {
    switch (status) {
        case RDPConnectionStatus::connected:
        case RDPConnectionStatus::connecting:
        case RDPConnectionStatus::reconnecting:
        case RDPConnectionStatus::disconnected: return false;
        case RDPConnectionStatus::authenticationFailed:
        case RDPConnectionStatus::hostUnreachable:
        case RDPConnectionStatus::connectionRefused:
        case RDPConnectionStatus::timeout:
        case RDPConnectionStatus::unavailable:
        case RDPConnectionStatus::certificatePending:
        case RDPConnectionStatus::sessionExpired:
        case RDPConnectionStatus::connectionLost: return true;
    }
    // Reached only by a value outside the named enumerators, which is treated as a failure.
    // Leaving out a default case lets compilers warn when a new status is not listed.
    return true;
}

// A tab has fewer states than a session, so every failure, like a missing snapshot, shows as
// disconnected; the exact status remains in the snapshot.
SessionTab::State rdpTabState(std::optional<RDPConnectionStatus> status) {
    if (status == RDPConnectionStatus::connected) return SessionTab::State::connected;
    if (status == RDPConnectionStatus::connecting || status == RDPConnectionStatus::reconnecting) {
        return SessionTab::State::connecting;
    }
    return SessionTab::State::disconnected;
}

void applyRDPHostFields(RDPSessionSnapshot& snapshot, const Host& host) {
    snapshot.takeHostFields(host);
    // A message left by a failure survives a host edit; only a missing message or a disconnected
    // session gets the standard text for its status.
    if (!snapshot.message || snapshot.status == RDPConnectionStatus::disconnected) {
        snapshot.message = std::string(detail(snapshot.status));
    }
}

void applyRDPTransportEvent(RDPSessionSnapshot& snapshot, const RDPTransportEvent& event, Date now) {
    snapshot.status = event.status;
    snapshot.updatedAt = now;
    snapshot.message = event.message;
    // An event without a latency keeps the last known one. An event can clear connectedAt but does
    // not set it; applyRDPOutcome does that.
    if (event.latencyMilliseconds) snapshot.latencyMilliseconds = event.latencyMilliseconds;
    if (event.status != RDPConnectionStatus::connected) snapshot.connectedAt.reset();
    if (isRDPFailureStatus(event.status)) clearRDPMeasurements(snapshot);
}

void applyRDPOutcome(RDPSessionSnapshot& snapshot, const RDPTransportConnectionOutcome& outcome, Date now) {
    snapshot.status = outcome.status;
    snapshot.updatedAt = now;
    snapshot.message = outcome.message;
    snapshot.transportMode = outcome.transportMode;
    snapshot.transportClientName = outcome.transportClientName;
    if (outcome.status == RDPConnectionStatus::connected) {
        // A repeated connected outcome keeps the original start time, so the session's duration
        // does not restart.
        if (!snapshot.connectedAt) snapshot.connectedAt = now;
        if (outcome.latencyMilliseconds) snapshot.latencyMilliseconds = outcome.latencyMilliseconds;
        if (outcome.cpuPercent) snapshot.cpuPercent = outcome.cpuPercent;
        if (outcome.memoryPercent) snapshot.memoryPercent = outcome.memoryPercent;
        if (outcome.uptimeSeconds) snapshot.uptimeSeconds = outcome.uptimeSeconds;
        return;
    }
    snapshot.connectedAt.reset();
    // Assigned even when empty, so an attempt that did not connect discards the old latency,
    // unlike the connected branch above.
    snapshot.latencyMilliseconds = outcome.latencyMilliseconds;
    if (isRDPFailureStatus(outcome.status)) clearRDPMeasurements(snapshot);
}

// Leaves latency alone, since the callers apply their own rules to it.
void clearRDPMeasurements(RDPSessionSnapshot& snapshot) {
    snapshot.uptimeSeconds.reset();
    snapshot.cpuPercent.reset();
    snapshot.memoryPercent.reset();
    snapshot.operatingSystem.clear();
}

std::shared_ptr<RDPCertificateTrusting> rdpCertificateTrustOrDefault(std::shared_ptr<RDPCertificateTrusting> trust) {
    return trust ? std::move(trust) : std::make_shared<RDPCertificateTrustStore>();
}

std::shared_ptr<RDPTransporting> rdpTransportOrDefault(std::shared_ptr<RDPTransporting> transport,
                                                       const boost::asio::any_io_executor& mainExecutor,
                                                       std::shared_ptr<RDPCertificateTrusting> trust) {
    // A supplied transport is returned as is and trust goes unused. Without an executor the result
    // is null, which installRDPTransportEventHandler accepts as having no RDP transport.
    if (transport || !mainExecutor) return transport;
    return XFreeRDPTransport::create(mainExecutor, defaultRDPStartupDelayNanoseconds,
                                     [] { return XFreeRDPTransport::locateClient(); }, std::move(trust));
}

void AppState::installRDPTransportEventHandler() {
    if (!rdpTransport_) return;
    if (!mainExecutor_) throw std::invalid_argument("the RDP transport needs the main-thread executor");
    rdpTransport_->setEventHandler(rdpTransportEventHandler());
}

// The AppState must already be owned by a shared_ptr when this runs; otherwise the weak pointer is
// empty and every event is dropped.
std::function<void(const RDPTransportEvent&)> AppState::rdpTransportEventHandler() {
    return [weak = weak_from_this(), executor = mainExecutor_](const RDPTransportEvent& event) {
        // The event is copied because the reference may not outlive the call. The weak pointer
        // keeps the handler from extending the AppState's life, and it is locked only once the
        // posted work runs.
        boost::asio::post(executor, [weak, event] {
            if (const auto state = weak.lock()) state->handleRDPTransportEvent(event);
        });
    };
}

void AppState::handleRDPTransportEvent(const RDPTransportEvent& event) {
    const auto host = hostByID(event.hostID);
    if (!host || !host->offers(Host::Kind::rdp)) return;
    // Pending work for the host is settled before the snapshot changes, and the snapshot changes
    // before the tabs, because applyRDPSnapshotToTabs reads the stored status.
    cancelRDPConnectionTask(host->id);
    rdpCertificateDecisionsByHostID_.erase(host->id);
    settlePendingRDPPassword(host->id, event.status);
    const auto now = Date::now();
    ensureRDPSessionSnapshot(host->id, [&](RDPSessionSnapshot& snapshot) { applyRDPTransportEvent(snapshot, event, now); });
    applyRDPSnapshotToTabs(host->id);
    auto details = event.message;
    if (event.clientDiagnostics) details += " (" + *event.clientDiagnostics + ")";
    appendRDPLog(*host, isRDPFailureStatus(event.status) ? LogRow::Level::warn : LogRow::Level::info,
                 std::string(title(event.status)), std::move(details));
}

void AppState::ensureRDPSessionSnapshot(const UUID& hostID, const std::function<void(RDPSessionSnapshot&)>& change) {
    const auto host = hostByID(hostID);
    if (!host || !host->offers(Host::Kind::rdp)) return;
    const auto existing = rdpSessionSnapshotsByHostID_.find(hostID);
    auto snapshot = existing != rdpSessionSnapshotsByHostID_.end() ? existing->second : RDPSessionSnapshot::placeholder(*host);
    // The change works on a copy, so if it throws, the stored snapshot is untouched. Observers are
    // told only after the new one is in the map.
    change(snapshot);
    rdpSessionSnapshotsByHostID_[hostID] = std::move(snapshot);
    announce(AppStateField::rdpSessionSnapshots);
}

void AppState::applyRDPSnapshotToTabs(const UUID& hostID) {
    const auto snapshot = rdpSessionSnapshotsByHostID_.find(hostID);
    const auto state = rdpTabState(snapshot != rdpSessionSnapshotsByHostID_.end()
                                       ? std::optional(snapshot->second.status)
                                       : std::nullopt);
    bool changed = false;
    for (auto& tab : tabs_) {
        // Tabs already in the right state are skipped, so navigation is announced only when
        // something visible changed.
        if (tab.route != AppRoute::rdp || tab.hostID != hostID || tab.state == state) continue;
        tab.state = state;
        changed = true;
    }
    if (changed) announce(AppStateField::navigation);
}

// Replaces any entry already held for the host without calling it.
void AppState::setRDPConnectionTask(const UUID& hostID, std::function<void()> cancel) {
    rdpConnectionTasksByHostID_[hostID] = std::move(cancel);
}

}  // namespace kestrix
