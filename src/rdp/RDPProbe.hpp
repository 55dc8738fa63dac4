#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace kestrix {

struct RDPReachability {
    bool isReachable = false;
    // Present exactly when reachable; at least 1.
    std::optional<std::int64_t> latencyMilliseconds;
};

// Opens a plain TCP connection (name resolution included) on the caller's executor and closes it again.
// The port is clamped into 0...65535; nothing settled within the time-out counts as unreachable.
boost::asio::awaitable<RDPReachability> tcpReachability(std::string hostname, std::int64_t port, double timeoutSeconds);

struct RDPServerCertificate {
    // `refused`: the host answered and turned the connection away (nothing listens on the port).
    enum class Result { fingerprint, unreachable, refused, noTLS };
    Result result = Result::unreachable;
    // SHA-256 of the certificate, lower-case hex pairs joined by ":".
    std::string fingerprint;
};

// Asks the server for TLS in the RDP connection request, completes a TLS handshake that trusts nothing
// and returns the fingerprint of the certificate it showed. No credentials are sent.
boost::asio::awaitable<RDPServerCertificate> fetchRDPServerCertificate(std::string hostname, std::int64_t port,
                                                                       double timeoutSeconds);

}  // namespace kestrix
