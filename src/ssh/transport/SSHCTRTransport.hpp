#pragma once

#include "ssh/transport/SSHBinaryPacket.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "ssh/transport/SSHTransportKeys.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kestrix {

class SSHTransportReader;
class SocketConnection;

// AES-CTR with a 128-bit big-endian counter; the keystream runs on across calls.
class SSHCTRStreamCipher {
public:
    enum class Operation { encrypt, decrypt };

    SSHCTRStreamCipher(Operation operation, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv);

    ByteBuffer process(std::span<const std::uint8_t> input);
    // In place or into a buffer of the same length; no allocation.
    void process(std::span<const std::uint8_t> input, std::uint8_t* output);

private:
    EVPCipherCtxPtr cryptor_;
};

enum class SSHMACAlgorithm { sha256, sha512 };

SSHMACAlgorithm sshMACAlgorithmNamed(const std::string& name);
std::size_t sshMACTagLength(SSHMACAlgorithm algorithm);
// HMAC over the big-endian sequence number and the unencrypted packet.
ByteBuffer sshMACAuthenticationCode(SSHMACAlgorithm algorithm, std::span<const std::uint8_t> key,
                                    std::uint32_t sequenceNumber, std::span<const std::uint8_t> packet);

// Equal lengths and equal bytes, in time that depends only on the lengths.
bool constantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// A whole decrypted packet (length field included) as a packet value.
SSHBinaryPacket parseDecryptedPacket(std::span<const std::uint8_t> bytes);

struct SSHCTRDirectionState {
    SSHCTRDirectionState(SSHCTRStreamCipher::Operation operation, SSHMACAlgorithm macAlgorithm,
                         std::span<const std::uint8_t> encryptionKey, std::span<const std::uint8_t> iv,
                         std::span<const std::uint8_t> macKey, std::uint32_t sequenceNumber);

    // The MAC of one packet with the keyed context; writes tag length bytes.
    void authenticate(std::uint32_t sequence, std::span<const std::uint8_t> packet, std::uint8_t* tag);

    SSHCTRStreamCipher cipher;
    SSHMACAlgorithm macAlgorithm;
    SecretBytes macKey;
    std::uint32_t sequenceNumber;

private:
    EVPMACCtxPtr mac_;
};

// AES-CTR with HMAC-SHA2 in the packet layout of RFC 4253 section 6.
class SSHCTRTransportProtection {
public:
    SSHCTRTransportProtection(const SSHTransportKeys& keys, SSHMACAlgorithm outboundMAC, SSHMACAlgorithm inboundMAC,
                              std::uint32_t outboundSequenceNumber, std::uint32_t inboundSequenceNumber);

    ByteBuffer seal(std::span<const std::uint8_t> payload);
    void seal(std::span<const std::uint8_t> payload, ByteBuffer& out);

    // Opening in two steps, as the packet length is known only after the first block:
    // the first 16 bytes give the count of bytes still to read (rest of the packet and the MAC).
    std::size_t openFirstBlock(std::span<const std::uint8_t> firstBlock);
    void openRemainder(std::span<const std::uint8_t> remainder, SSHBinaryPacket& out);
    // Reads one packet through the session's reader: first block, then the rest and the MAC.
    boost::asio::awaitable<SSHBinaryPacket> verifyAndOpen(std::shared_ptr<SSHTransportReader> reader,
                                                          std::shared_ptr<SocketConnection> connection);
    // Both steps over one whole received packet (tests, benchmarks).
    SSHBinaryPacket open(std::span<const std::uint8_t> wire);
    void open(std::span<const std::uint8_t> wire, SSHBinaryPacket& out);

    SSHCTRDirectionState outbound;
    SSHCTRDirectionState inbound;
    const int blockSize = 16;

private:
    std::uint8_t firstBlock_[16] = {};
    std::uint32_t pendingPacketLength_ = 0;
    ByteBuffer plaintext_;
};

}  // namespace kestrix
