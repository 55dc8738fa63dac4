/*
 * Implements cancelling a wait for a connection slot, stripping secrets from a request and hashing
 * it. The cancellation object goes from open to cancelled once and stays there; its mutex guards
 * both the flag and the handler.
 */
#include "ssh/core/SSHConnectionRequest.hpp"

#include "platform/Hasher.hpp"

namespace kestrix {

void ConnectionSlotWaitCancellation::cancel() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        handler = std::move(handler_);
        handler_ = nullptr;
    }
    // Runs after the lock is released, so a handler may call isCancelled or setCancelHandler
    // without deadlocking on mutex_.
    if (handler) handler();
}

bool ConnectionSlotWaitCancellation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool ConnectionSlotWaitCancellation::setCancelHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    handler_ = std::move(handler);
    return true;
}

SSHConnectionRequest SSHConnectionRequest::removingSecrets() const {
    SSHConnectionRequest copy = *this;
    copy.authMethod = authMethod.removingSecrets();
    copy.networkProxy.password.reset();
    return copy;
}

// Requests that differ only in proxyJumpHops compare unequal yet hash alike, which a hash table
// allows; a field that equality ignores must stay out of here.
std::size_t hashValue(const SSHConnectionRequest& r) {
    std::size_t seed = 0;
    hashCombine(seed, hashValue(r.host));
    hashCombine(seed, hashValue(r.authMethod));
    hashCombine(seed, r.shouldAllocatePseudoTerminal);
    hashCombine(seed, r.terminalType);
    hashCombine(seed, r.initialColumns);
    hashCombine(seed, r.initialRows);
    hashCombine(seed, r.operationTimeout);
    hashCombine(seed, r.keepaliveInterval);
    hashCombine(seed, r.agentKeyLifetimeSeconds);
    hashCombine(seed, r.tcpNoDelay);
    hashCombine(seed, r.maximumConcurrentConnections);
    hashCombine(seed, hashValue(r.networkProxy));
    hashCombine(seed, static_cast<int>(r.transportPreference));
    return seed;
}

}  // namespace kestrix
