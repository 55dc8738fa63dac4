#include <memory>
#include <utility>

#include <boost/asio/post.hpp>

#include "session/TerminalSessionViewModel.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/transport/ContextShutdownWatch.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace {

// The kept sessions that belong to a run and may be let go between runs; a split pane's session is on screen.
bool isRunSession(HostScopedSessionPurpose purpose) {
    return purpose == HostScopedSessionPurpose::macro || purpose == HostScopedSessionPurpose::multiExec;
}

}  // namespace

void AppState::observeConnectionLimit() {
    if (!network_ || !network_->limiter() || !mainExecutor_) return;
    applyConnectionLimit();
    // Told on the thread of the connect that waits; handled on the main thread.
    connectionWaitObserver_ = network_->limiter()->waitBegan.connect(
        [weak = weak_from_this(), main = mainExecutor_, watch = ContextShutdownWatch(mainExecutor_)] {
            watch.post(main, [weak] {
                if (const auto state = weak.lock()) state->releaseUnusedHostScopedTerminalSessions();
            });
        });
}

void AppState::applyConnectionLimit() {
    if (const auto limiter = network_ ? network_->limiter() : nullptr) limiter->updateLimit(preferences_.maximumConcurrentConnections);
}

std::shared_ptr<void> AppState::useHostScopedTerminalSession(const UUID& hostID, HostScopedSessionPurpose purpose) {
    ++hostScopedSessionUses_[{hostID, purpose}];
    return std::shared_ptr<void>(nullptr, [weak = weak_from_this(), hostID, purpose](void*) {
        if (const auto state = weak.lock()) state->hostScopedTerminalSessionUseEnded(hostID, purpose);
    });
}

bool AppState::isHostScopedTerminalSessionInUse(const UUID& hostID, HostScopedSessionPurpose purpose) const {
    return hostScopedSessionUses_.contains({hostID, purpose});
}

void AppState::hostScopedTerminalSessionUseEnded(const UUID& hostID, HostScopedSessionPurpose purpose) {
    const auto found = hostScopedSessionUses_.find({hostID, purpose});
    if (found == hostScopedSessionUses_.end() || --found->second > 0) return;
    hostScopedSessionUses_.erase(found);
    const auto session = hostScopedTerminalSessions_.object(hostID, purpose);
    if (!session || !isRunSession(purpose)) return;
    // The network runtime lets its limiter go first when it shuts down, while runs may still end.
    const auto limiter = network_ ? network_->limiter() : nullptr;
    const bool othersWait = limiter && limiter->waiterCount() > 0;
    // A connect nobody waits for any more must not take a connection when one comes free.
    const bool waitsItself = session->connectionSlotWait().has_value();
    if (!othersWait && !waitsItself) return;
    disconnectReleasedSession(hostScopedTerminalSessions_.remove(hostID, purpose));
}

void AppState::releaseUnusedHostScopedTerminalSessions() {
    for (const auto purpose : allHostScopedSessionPurposes) {
        if (!isRunSession(purpose)) continue;
        for (const auto& host : hosts_) {
            if (isHostScopedTerminalSessionInUse(host.id, purpose)) continue;
            if (auto session = hostScopedTerminalSessions_.remove(host.id, purpose)) disconnectReleasedSession(std::move(session));
        }
    }
}

}  // namespace kestrix
