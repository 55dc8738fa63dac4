#include "rdp/FallbackRDPTransport.hpp"

#include <stdexcept>
#include <utility>

namespace kestrix {

FallbackRDPTransport::FallbackRDPTransport(std::shared_ptr<RDPTransporting> primary, std::shared_ptr<RDPTransporting> fallback)
    : primary_(std::move(primary)), fallback_(std::move(fallback)) {
    if (!primary_) throw std::invalid_argument("the fallback transport needs a primary transport");
}

void FallbackRDPTransport::setEventHandler(RDPTransportEventHandler handler) {
    eventHandler_ = std::move(handler);
    primary_->setEventHandler(eventHandler_);
    if (fallback_) fallback_->setEventHandler(eventHandler_);
}

boost::asio::awaitable<RDPTransportConnectionOutcome> FallbackRDPTransport::connect(RDPTransportConnectionRequest request,
                                                                                    bool isReconnect) {
    auto primary = primary_;
    auto fallback = fallback_;
    auto outcome = co_await primary->connect(request, isReconnect);
    // A certificate waiting for the user's trust is the user's decision, not a missing client.
    if (outcome.status == RDPConnectionStatus::unavailable && fallback && !outcome.untrustedCertificate) {
        auto fallbackOutcome = co_await fallback->connect(request, isReconnect);
        activeBackendByHostID_[request.hostID] = Backend::fallback;
        fallbackOutcome.message = outcome.message + " Fallback activ. " + fallbackOutcome.message;
        co_return fallbackOutcome;
    }
    activeBackendByHostID_[request.hostID] = Backend::primary;
    co_return outcome;
}

RDPTransporting& FallbackRDPTransport::backendFor(const UUID& hostID) {
    const auto entry = activeBackendByHostID_.find(hostID);
    if (entry != activeBackendByHostID_.end() && entry->second == Backend::fallback && fallback_) return *fallback_;
    return *primary_;
}

void FallbackRDPTransport::disconnect(const UUID& hostID) {
    primary_->disconnect(hostID);
    if (fallback_) fallback_->disconnect(hostID);
    activeBackendByHostID_.erase(hostID);
}

boost::asio::awaitable<RDPConnectionTestResult> FallbackRDPTransport::testConnection(std::string hostname, std::int64_t port,
                                                                                     std::string username,
                                                                                     RDPSecurityMode securityMode) {
    auto primary = primary_;
    co_return co_await primary->testConnection(std::move(hostname), port, std::move(username), securityMode);
}

boost::asio::awaitable<RDPActionResult> FallbackRDPTransport::captureScreenshot(UUID hostID) {
    auto& backend = backendFor(hostID);
    co_return co_await backend.captureScreenshot(hostID);
}

boost::asio::awaitable<RDPActionResult> FallbackRDPTransport::sendSpecialKey(RDPSpecialKey key, UUID hostID) {
    auto& backend = backendFor(hostID);
    co_return co_await backend.sendSpecialKey(key, hostID);
}

void FallbackRDPTransport::disconnectAll() {
    primary_->disconnectAll();
    if (fallback_) fallback_->disconnectAll();
    activeBackendByHostID_.clear();
}

}  // namespace kestrix
