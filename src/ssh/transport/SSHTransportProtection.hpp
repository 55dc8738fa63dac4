#pragma once

#include "ssh/transport/SSHAESGCMTransport.hpp"
#include "ssh/transport/SSHAlgorithmSelection.hpp"
#include "ssh/transport/SSHCTRTransport.hpp"
#include "ssh/transport/SSHTransportKeys.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <variant>

namespace kestrix {

// The active packet protection; copies share one protection object and its counters.
class SSHTransportProtection {
public:
    using AESGCM = std::shared_ptr<SSHAESGCMTransportProtection>;
    using CTR = std::shared_ptr<SSHCTRTransportProtection>;

    static SSHTransportProtection make(const SSHTransportKeys& keys, const SSHAlgorithmSelection& selection,
                                       std::uint32_t outboundSequenceNumber, std::uint32_t inboundSequenceNumber);

    SSHAESGCMTransportProtection* aesGCM() const;
    SSHCTRTransportProtection* ctr() const;

    ByteBuffer seal(std::span<const std::uint8_t> payload) const;
    void seal(std::span<const std::uint8_t> payload, ByteBuffer& out) const;

    friend bool operator==(const SSHTransportProtection&, const SSHTransportProtection&) = default;

private:
    explicit SSHTransportProtection(std::variant<AESGCM, CTR> value) : value_(std::move(value)) {}
    std::variant<AESGCM, CTR> value_;
};

// Reads and opens exactly one protected packet, whichever protection is active. AES-GCM decrypts the payload
// into `payloadStorage`, whose bytes are overwritten and never read: storage of a payload already handed on
// saves clearing a new one.
boost::asio::awaitable<SSHBinaryPacket> readProtectedPacket(SSHTransportProtection protection,
                                                            std::shared_ptr<SSHTransportReader> reader,
                                                            std::shared_ptr<SocketConnection> connection,
                                                            ByteBuffer payloadStorage = {});

}  // namespace kestrix
