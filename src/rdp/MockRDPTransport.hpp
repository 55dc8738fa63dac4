#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "rdp/RDPTransporting.hpp"

namespace kestrix {

// A transport that opens nothing: after a delay it makes up the outcome from the request's words. A test
// double and the fallback of FallbackRDPTransport; the application does not create it.
class MockRDPTransport final : public RDPTransporting {
public:
    using DelayProvider = std::function<std::uint64_t(bool isReconnect)>;

    struct SimulatedOutcome {
        RDPConnectionStatus status = RDPConnectionStatus::connected;
        std::string message;
        std::optional<std::int64_t> latencyMilliseconds;
        std::int64_t cpuPercent = 0;
        std::int64_t memoryPercent = 0;
        double uptimeSeconds = 0;
    };

    MockRDPTransport(DelayProvider connectionDelayProvider, std::uint64_t testDelayNanoseconds);

    void setEventHandler(RDPTransportEventHandler handler) override { eventHandler_ = std::move(handler); }
    boost::asio::awaitable<RDPTransportConnectionOutcome> connect(RDPTransportConnectionRequest request, bool isReconnect) override;
    void disconnect(const UUID&) override {}
    boost::asio::awaitable<RDPConnectionTestResult> testConnection(std::string hostname, std::int64_t port,
                                                                   std::string username, RDPSecurityMode securityMode) override;
    boost::asio::awaitable<RDPActionResult> captureScreenshot(UUID hostID) override;
    boost::asio::awaitable<RDPActionResult> sendSpecialKey(RDPSpecialKey key, UUID hostID) override;
    void disconnectAll() override {}

    static SimulatedOutcome simulatedOutcome(const RDPTransportConnectionRequest& request);
    // h = (h * 31 + scalar) mod 10000 over the text's Unicode scalars.
    static std::int64_t stableSeed(std::string_view text);

private:
    RDPTransportEventHandler eventHandler_;
    DelayProvider connectionDelayProvider_;
    std::uint64_t testDelayNanoseconds_;
};

std::string_view qualityLabel(RDPQualityPreset quality);
std::string_view specialKeyLabel(RDPSpecialKey key);

}  // namespace kestrix
