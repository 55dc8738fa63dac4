#pragma once

#include "ssh/transport/SSHAlgorithmSelection.hpp"
#include "ssh/transport/SSHCrypto.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace kestrix {

// Hash of the key derivation for a key-exchange name (only SHA-256 exists).
enum class SSHKexHash { sha256 };

SSHKexHash kexHashFunction(const std::string& keyExchangeAlgorithm);
int cipherIVLength(const std::string& cipher);
int cipherKeyLength(const std::string& cipher);
int macKeyLength(const std::string& cipher, const std::string& mac);
bool isAESGCMCipher(const std::string& cipher);
bool isAESCTRCipher(const std::string& cipher);

// The six outputs of the key derivation; every buffer is wiped when released.
struct SSHTransportKeys {
    SecretBytes clientToServerIV;
    SecretBytes serverToClientIV;
    SecretBytes clientToServerEncryptionKey;
    SecretBytes serverToClientEncryptionKey;
    SecretBytes clientToServerIntegrityKey;
    SecretBytes serverToClientIntegrityKey;

    static SSHTransportKeys derive(std::span<const std::uint8_t> sharedSecret, std::span<const std::uint8_t> exchangeHash,
                                   std::span<const std::uint8_t> sessionIdentifier,
                                   const SSHAlgorithmSelection& selection);

    friend bool operator==(const SSHTransportKeys&, const SSHTransportKeys&) = default;
};

// The derivation of one output (RFC 4253 section 7.2 with SHA-256).
SecretBytes deriveSSHKey(std::span<const std::uint8_t> sharedSecret, std::span<const std::uint8_t> exchangeHash,
                         char letter, std::span<const std::uint8_t> sessionIdentifier, int length);

// Number of bytes following the 4-byte length field of an AES-GCM packet (packet_length + 16).
std::uint32_t checkAESGCMPacketLength(std::uint32_t packetLength);
void checkProtectedPacketLimit(std::uint64_t count, const char* label);
void checkProtectedSequenceLimit(std::uint32_t sequenceNumber, const char* label);

}  // namespace kestrix
