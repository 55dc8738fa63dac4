#pragma once

#include "ssh/transport/SSHAlgorithmSelection.hpp"
#include "ssh/transport/SSHBinaryPacket.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "ssh/transport/SSHKexInitPacket.hpp"
#include "ssh/transport/SSHParsedHostKey.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrix {

struct SSHKeyExchangeResult {
    SSHParsedHostKey hostKey;
    SecretBytes sharedSecret;  // raw K: 32 bytes, not mpint-encoded
    std::vector<std::uint8_t> exchangeHash;

    friend bool operator==(const SSHKeyExchangeResult&, const SSHKeyExchangeResult&) = default;
};

// Throws unless the key-exchange name's exchange hash is SHA-256.
void checkExchangeHashAlgorithm(const std::string& keyExchangeAlgorithm);

// SHA-256 over V_C, V_S, I_C, I_S, K_S, Q_C, Q_S (strings) and K (mpint).
std::vector<std::uint8_t> computeExchangeHash(const SSHKeyExchangeTranscript& transcript,
                                              std::span<const std::uint8_t> hostKeyBlob,
                                              std::span<const std::uint8_t> clientPublicKey,
                                              std::span<const std::uint8_t> serverPublicKey,
                                              std::span<const std::uint8_t> sharedSecret);

// One X25519 exchange with a fresh ephemeral key ("curve25519-sha256", "curve25519-sha256@libssh.org").
class SSHCurve25519KeyExchange {
public:
    SSHCurve25519KeyExchange();

    std::vector<std::uint8_t> publicKey() const;
    std::vector<std::uint8_t> makeInitPayload() const;
    SSHKeyExchangeResult complete(const SSHBinaryPacket& reply, const SSHKeyExchangeTranscript& transcript,
                                  const SSHAlgorithmSelection& selection) const;

private:
    EVPPKeyPtr clientPrivateKey_;
};

// One ECDH exchange on P-256 with a fresh ephemeral key ("ecdh-sha2-nistp256").
class SSHECDHNistP256KeyExchange {
public:
    SSHECDHNistP256KeyExchange();

    std::vector<std::uint8_t> publicKey() const;
    std::vector<std::uint8_t> makeInitPayload() const;
    SSHKeyExchangeResult complete(const SSHBinaryPacket& reply, const SSHKeyExchangeTranscript& transcript,
                                  const SSHAlgorithmSelection& selection) const;

private:
    EVPPKeyPtr clientPrivateKey_;
};

}  // namespace kestrix
