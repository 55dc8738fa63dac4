#include "state/AppStateRDP.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <boost/asio/post.hpp>

#include "model/Host.hpp"
#include "state/AppState.hpp"

namespace kestrix {

bool isRDPFailureStatus(RDPConnectionStatus status) {
    switch (status) {
        case RDPConnectionStatus::connected:
        case RDPConnectionStatus::connecting:
        case RDPConnectionStatus::reconnecting:
        case RDPConnectionStatus::disconnected: return false;
        case RDPConnectionStatus::authenticationFailed:
        case RDPConnectionStatus::hostUnreachable:
        case RDPConnectionStatus::timeout:
        case RDPConnectionStatus::unavailable:
        case RDPConnectionStatus::sessionExpired:
        case RDPConnectionStatus::connectionLost: return true;
    }
    return true;
}

SessionTab::State rdpTabState(std::optional<RDPConnectionStatus> status) {
    if (status == RDPConnectionStatus::connected) return SessionTab::State::connected;
    if (status == RDPConnectionStatus::connecting || status == RDPConnectionStatus::reconnecting) {
        return SessionTab::State::connecting;
    }
    return SessionTab::State::disconnected;
}

void applyRDPHostFields(RDPSessionSnapshot& snapshot, const Host& host) {
    snapshot.takeHostFields(host);
    if (!snapshot.message || snapshot.status == RDPConnectionStatus::disconnected) {
        snapshot.message = std::string(detail(snapshot.status));
    }
}

void applyRDPTransportEvent(RDPSessionSnapshot& snapshot, const RDPTransportEvent& event, Date now) {
    snapshot.status = event.status;
    snapshot.updatedAt = now;
    snapshot.message = event.message;
    if (event.latencyMilliseconds) snapshot.latencyMilliseconds = event.latencyMilliseconds;
    if (event.status != RDPConnectionStatus::connected) snapshot.connectedAt.reset();
}

void AppState::installRDPTransportEventHandler() {
    if (!rdpTransport_) return;
    if (!mainExecutor_) throw std::invalid_argument("the RDP transport needs the main-thread executor");
    rdpTransport_->setEventHandler(rdpTransportEventHandler());
}

std::function<void(const RDPTransportEvent&)> AppState::rdpTransportEventHandler() {
    return [weak = weak_from_this(), executor = mainExecutor_](const RDPTransportEvent& event) {
        boost::asio::post(executor, [weak, event] {
            if (const auto state = weak.lock()) state->handleRDPTransportEvent(event);
        });
    };
}

void AppState::handleRDPTransportEvent(const RDPTransportEvent& event) {
    const auto host = hostByID(event.hostID);
    if (!host || !host->offers(Host::Kind::rdp)) return;
    if (const auto task = rdpConnectionTasksByHostID_.find(host->id); task != rdpConnectionTasksByHostID_.end()) {
        const auto cancel = std::move(task->second);
        rdpConnectionTasksByHostID_.erase(task);
        if (cancel) cancel();
    }
    const auto now = Date::now();
    ensureRDPSessionSnapshot(host->id, [&](RDPSessionSnapshot& snapshot) { applyRDPTransportEvent(snapshot, event, now); });
    applyRDPSnapshotToTabs(host->id);

    AppLogEvent entry;
    entry.hostID = host->id;
    entry.hostName = host->name;
    entry.source = "RDP";
    entry.level = isRDPFailureStatus(event.status) ? LogRow::Level::warn : LogRow::Level::info;
    entry.message = std::string(title(event.status));
    entry.category = LogRow::Category::rdp;
    entry.details = event.message;
    appendLog(entry);
}

void AppState::ensureRDPSessionSnapshot(const UUID& hostID, const std::function<void(RDPSessionSnapshot&)>& change) {
    const auto host = hostByID(hostID);
    if (!host || !host->offers(Host::Kind::rdp)) return;
    const auto existing = rdpSessionSnapshotsByHostID_.find(hostID);
    auto snapshot = existing != rdpSessionSnapshotsByHostID_.end() ? existing->second : RDPSessionSnapshot::placeholder(*host);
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
        if (tab.route != AppRoute::rdp || tab.hostID != hostID || tab.state == state) continue;
        tab.state = state;
        changed = true;
    }
    if (changed) announce(AppStateField::navigation);
}

void AppState::setRDPConnectionTask(const UUID& hostID, std::function<void()> cancel) {
    rdpConnectionTasksByHostID_[hostID] = std::move(cancel);
}

}  // namespace kestrix
