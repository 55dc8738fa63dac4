#include "ssh/transport/SSHTransportProtection.hpp"

#include "ssh/client/SSHError.hpp"
#include "ssh/transport/SSHTransportReader.hpp"

namespace kestrix {

SSHTransportProtection SSHTransportProtection::make(const SSHTransportKeys& keys, const SSHAlgorithmSelection& selection,
                                                    std::uint32_t outboundSequenceNumber,
                                                    std::uint32_t inboundSequenceNumber) {
    const auto& c2s = selection.encryptionAlgorithmClientToServer;
    const auto& s2c = selection.encryptionAlgorithmServerToClient;
    if (isAESGCMCipher(c2s) && isAESGCMCipher(s2c)) {
        return SSHTransportProtection(std::make_shared<SSHAESGCMTransportProtection>(keys));
    }
    if (isAESCTRCipher(c2s) && isAESCTRCipher(s2c)) {
        const auto outboundMAC = sshMACAlgorithmNamed(selection.macAlgorithmClientToServer);
        const auto inboundMAC = sshMACAlgorithmNamed(selection.macAlgorithmServerToClient);
        return SSHTransportProtection(std::make_shared<SSHCTRTransportProtection>(
            keys, outboundMAC, inboundMAC, outboundSequenceNumber, inboundSequenceNumber));
    }
    throw SSHError::handshakeFailed("Combinația de ciphers negociată nu este suportată încă: c2s=" + c2s + ", s2c=" + s2c);
}

SSHAESGCMTransportProtection* SSHTransportProtection::aesGCM() const {
    const auto* p = std::get_if<AESGCM>(&value_);
    return p ? p->get() : nullptr;
}

SSHCTRTransportProtection* SSHTransportProtection::ctr() const {
    const auto* p = std::get_if<CTR>(&value_);
    return p ? p->get() : nullptr;
}

ByteBuffer SSHTransportProtection::seal(std::span<const std::uint8_t> payload) const {
    ByteBuffer out;
    seal(payload, out);
    return out;
}

void SSHTransportProtection::seal(std::span<const std::uint8_t> payload, ByteBuffer& out) const {
    if (auto* gcm = aesGCM()) {
        gcm->seal(payload, out);
    } else {
        ctr()->seal(payload, out);
    }
}

boost::asio::awaitable<SSHBinaryPacket> readProtectedPacket(SSHTransportProtection protection,
                                                            std::shared_ptr<SSHTransportReader> reader,
                                                            std::shared_ptr<SocketConnection> connection) {
    if (auto* gcm = protection.aesGCM()) {
        const ByteBuffer header = co_await reader->readExactly(4, connection);
        const std::uint32_t packetLength = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                                           (std::uint32_t{header[2]} << 8) | header[3];
        const auto remaining = checkAESGCMPacketLength(packetLength);
        const ByteBuffer body = co_await reader->readExactly(remaining, connection);
        co_return gcm->open(header, body);
    }
    co_return co_await protection.ctr()->verifyAndOpen(std::move(reader), std::move(connection));
}

}  // namespace kestrix
