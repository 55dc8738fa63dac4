#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "model/RDPConfiguration.hpp"
#include "platform/UUID.hpp"
#include "rdp/RDPTransportMode.hpp"

namespace kestrix {

// Everything a transport needs to open one host's session.
struct RDPTransportConnectionRequest {
    UUID hostID;
    std::string hostName;
    std::string hostname;
    std::int64_t port = 0;
    std::string username;
    std::optional<std::string> password;
    RDPConfiguration configuration;

    friend bool operator==(const RDPTransportConnectionRequest&, const RDPTransportConnectionRequest&) = default;
};

// A server certificate that is not trusted for this host and port: a new one is the user's decision, as for
// host keys; one that replaced a trusted certificate is refused.
struct RDPCertificateTrustRequest {
    std::string hostname;
    std::int64_t port = 0;
    // SHA-256 of the certificate, lower-case hex pairs joined by ":".
    std::string fingerprint;
    // The fingerprint trusted before, when the server now shows another certificate.
    std::optional<std::string> trustedFingerprint = std::nullopt;

    friend bool operator==(const RDPCertificateTrustRequest&, const RDPCertificateTrustRequest&) = default;
};

// The answer to one connect.
struct RDPTransportConnectionOutcome {
    RDPConnectionStatus status = RDPConnectionStatus::disconnected;
    std::string message;
    std::optional<std::int64_t> latencyMilliseconds;
    std::optional<std::int64_t> cpuPercent;
    std::optional<std::int64_t> memoryPercent;
    std::optional<double> uptimeSeconds;
    RDPTransportMode transportMode = RDPTransportMode::unknown;
    std::optional<std::string> transportClientName;
    // Present when the connect stopped at a server certificate that is not trusted.
    std::optional<RDPCertificateTrustRequest> untrustedCertificate;
    // For the log: what the external client itself reported (its exit code), when it ended the connect.
    std::optional<std::string> clientDiagnostics;

    // The uptime compares numerically (0.0 equals -0.0).
    friend bool operator==(const RDPTransportConnectionOutcome&, const RDPTransportConnectionOutcome&) = default;
};

// A change of a host's session that the transport reports on its own.
struct RDPTransportEvent {
    UUID hostID;
    RDPConnectionStatus status = RDPConnectionStatus::disconnected;
    std::string message;
    std::optional<std::int64_t> latencyMilliseconds;
    // For the log: what the external client itself reported when its end caused the event.
    std::optional<std::string> clientDiagnostics = std::nullopt;

    friend bool operator==(const RDPTransportEvent&, const RDPTransportEvent&) = default;
};

struct RDPConnectionTestResult {
    bool success = false;
    std::string message;
    std::optional<std::int64_t> latencyMilliseconds;

    friend bool operator==(const RDPConnectionTestResult&, const RDPConnectionTestResult&) = default;
};

// The answer to a screenshot or special-key request.
struct RDPActionResult {
    bool success = false;
    std::string message;

    friend bool operator==(const RDPActionResult&, const RDPActionResult&) = default;
};

using RDPTransportEventHandler = std::function<void(const RDPTransportEvent&)>;

std::size_t hashValue(const RDPTransportConnectionRequest& request);
std::size_t hashValue(const RDPCertificateTrustRequest& request);
std::size_t hashValue(const RDPTransportConnectionOutcome& outcome);
std::size_t hashValue(const RDPTransportEvent& event);
std::size_t hashValue(RDPTransportMode mode);

// How the application state carries RDP sessions. Operations are entered on the main thread and the
// asynchronous ones resume there; none of them throws: failures and cancellation come back as statuses
// and messages. The event handler may be called from any thread.
class RDPTransporting {
public:
    virtual ~RDPTransporting() = default;

    virtual void setEventHandler(RDPTransportEventHandler handler) = 0;
    virtual boost::asio::awaitable<RDPTransportConnectionOutcome> connect(RDPTransportConnectionRequest request,
                                                                          bool isReconnect) = 0;
    virtual void disconnect(const UUID& hostID) = 0;
    virtual boost::asio::awaitable<RDPConnectionTestResult> testConnection(std::string hostname, std::int64_t port,
                                                                           std::string username,
                                                                           RDPSecurityMode securityMode) = 0;
    virtual boost::asio::awaitable<RDPActionResult> captureScreenshot(UUID hostID) = 0;
    virtual boost::asio::awaitable<RDPActionResult> sendSpecialKey(RDPSpecialKey key, UUID hostID) = 0;
    virtual void disconnectAll() = 0;
};

// The security label shown in messages: "NLA", "TLS", "Fallback".
std::string_view securityLabel(RDPSecurityMode mode);

}  // namespace kestrix
