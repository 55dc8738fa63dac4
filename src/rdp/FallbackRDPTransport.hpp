#pragma once

#include <map>
#include <memory>

#include "rdp/RDPTransporting.hpp"

namespace kestrix {

// Tries the primary transport and, when it answers `unavailable`, the fallback; screenshots and special
// keys of a host go to whichever answered its last connect.
class FallbackRDPTransport final : public RDPTransporting {
public:
    FallbackRDPTransport(std::shared_ptr<RDPTransporting> primary, std::shared_ptr<RDPTransporting> fallback);

    // Passed on, unwrapped, to both transports.
    void setEventHandler(RDPTransportEventHandler handler) override;
    boost::asio::awaitable<RDPTransportConnectionOutcome> connect(RDPTransportConnectionRequest request, bool isReconnect) override;
    void disconnect(const UUID& hostID) override;
    boost::asio::awaitable<RDPConnectionTestResult> testConnection(std::string hostname, std::int64_t port,
                                                                   std::string username, RDPSecurityMode securityMode) override;
    boost::asio::awaitable<RDPActionResult> captureScreenshot(UUID hostID) override;
    boost::asio::awaitable<RDPActionResult> sendSpecialKey(RDPSpecialKey key, UUID hostID) override;
    void disconnectAll() override;

private:
    enum class Backend { primary, fallback };
    RDPTransporting& backendFor(const UUID& hostID);

    RDPTransportEventHandler eventHandler_;
    std::shared_ptr<RDPTransporting> primary_;
    std::shared_ptr<RDPTransporting> fallback_;
    std::map<UUID, Backend> activeBackendByHostID_;
};

}  // namespace kestrix
