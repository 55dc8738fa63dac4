#pragma once

#include "ssh/transport/SSHBinaryPacket.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "ssh/transport/SSHTransportKeys.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace kestrix {

// AES-GCM packet protection (aes{128,256}-gcm@openssh.com, AEAD_AES_{128,256}_GCM): clear length as
// additional data, encrypted rest, 16-byte tag. One cipher context per direction, reused per packet.
class SSHAESGCMTransportProtection {
public:
    using Nonce = std::array<std::uint8_t, 12>;

    class CipherDirectionState {
    public:
        CipherDirectionState(std::span<const std::uint8_t> iv, std::span<const std::uint8_t> key, bool encrypt);

        // Uses up the next nonce; throws at the packet limit or when the counter would wrap.
        Nonce nextNonce();

        const std::array<std::uint8_t, 4>& fixedIV() const { return fixedIV_; }
        std::uint64_t invocationCounter() const { return invocationCounter_; }
        std::uint64_t protectedPacketCount() const { return protectedPacketCount_; }
        EVP_CIPHER_CTX* context() const { return context_.get(); }

        // Test hooks for the limits.
        void setInvocationCounterForTesting(std::uint64_t value) { invocationCounter_ = value; }
        void setProtectedPacketCountForTesting(std::uint64_t value) { protectedPacketCount_ = value; }

    private:
        std::array<std::uint8_t, 4> fixedIV_{};
        std::uint64_t invocationCounter_ = 0;
        std::uint64_t protectedPacketCount_ = 0;
        EVPCipherCtxPtr context_;
    };

    explicit SSHAESGCMTransportProtection(const SSHTransportKeys& keys);

    // Returns the bytes to write: length, ciphertext, tag.
    ByteBuffer seal(std::span<const std::uint8_t> payload);
    // The same into a caller-owned buffer whose capacity is reused across packets.
    void seal(std::span<const std::uint8_t> payload, ByteBuffer& out);

    // header: the 4 clear length bytes; body: encrypted part and tag.
    SSHBinaryPacket open(std::span<const std::uint8_t> header, std::span<const std::uint8_t> body);
    // The same into a caller-owned packet whose buffers are reused across packets.
    void open(std::span<const std::uint8_t> header, std::span<const std::uint8_t> body, SSHBinaryPacket& out);

    // packet_length and the plaintext (padding-length byte, payload, random padding).
    static std::pair<std::uint32_t, ByteBuffer> framePlaintext(std::span<const std::uint8_t> payload);
    static SSHBinaryPacket makePacket(std::uint32_t packetLength, std::span<const std::uint8_t> plaintext);
    static std::uint8_t paddingLengthFor(std::size_t payloadSize);

    CipherDirectionState outbound;
    CipherDirectionState inbound;

private:
    // Random padding drawn from the CSPRNG in batches rather than once per packet.
    void fillPadding(std::span<std::uint8_t> out);

    std::array<std::uint8_t, 512> paddingPool_{};
    std::size_t paddingPoolOffset_ = 512;
};

}  // namespace kestrix
