/*
 * Picks the packet protection from the negotiated ciphers and sends sealing and opening to it.
 * make builds one of two protections; later calls ask aesGCM() first and take ctr() when that is
 * null. Inbound GCM packets are opened through a callback of the transport reader, CTR packets by
 * the protection object itself.
 */
#include "ssh/transport/SSHTransportProtection.hpp"

#include <algorithm>
#include <array>

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/transport/SSHTransportReader.hpp"

namespace kestrix {

// Both directions must use the same cipher family; GCM one way and CTR the other throws. The
// sequence numbers and MAC names are passed on for CTR alone.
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

namespace {

// The clear length gives the size of the rest; the rest is opened straight from the reader's buffer.
class AESGCMFrameOpener final : public SSHTransportReader::FrameOpener {
public:
    explicit AESGCMFrameOpener(SSHAESGCMTransportProtection& protection) : protection_(protection) {}
    std::size_t remainingLength(std::span<const std::uint8_t> head) override {
        // Copied because `head` points into the reader's buffer, and fetching the remainder may
        // move or overwrite those bytes before open needs them.
        std::copy(head.begin(), head.end(), header_.begin());
        const std::uint32_t packetLength = loadSSHUInt32(head.data());
        // Throws on a length out of range, before the remainder is read.
        return checkAESGCMPacketLength(packetLength);
    }
    void open(std::span<const std::uint8_t> remainder) override { protection_.open(header_, remainder, packet); }

    SSHBinaryPacket packet;

private:
    SSHAESGCMTransportProtection& protection_;
    std::array<std::uint8_t, 4> header_{};
};

}  // namespace

boost::asio::awaitable<SSHBinaryPacket> readProtectedPacket(SSHTransportProtection protection,
                                                            std::shared_ptr<SSHTransportReader> reader,
                                                            std::shared_ptr<SocketConnection> connection,
                                                            ByteBuffer payloadStorage) {
    // `protection` is taken by value, so this raw pointer stays valid across the suspensions
    // below.
    if (auto* gcm = protection.aesGCM()) {
        AESGCMFrameOpener opener(*gcm);
        // open writes into `packet`, so the old storage has to be in place before the read starts;
        // the CTR path leaves `payloadStorage` unused.
        opener.packet.payload = std::move(payloadStorage);
        auto reading = reader->readFrame(4, opener, std::move(connection));
        // The reader uses `opener` by reference; awaiting here keeps it alive in this frame until
        // open has filled the packet.
        co_await std::move(reading);
        co_return std::move(opener.packet);
    }
    auto opening = protection.ctr()->verifyAndOpen(std::move(reader), std::move(connection));
    co_return co_await std::move(opening);
}

}  // namespace kestrix
