#pragma once

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/transport/SSHCrypto.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrix {

// An unencrypted OpenSSH private key (ssh-ed25519 or ecdsa-sha2-nistp256) that can sign.
struct SSHPrivateKey {
    enum class Algorithm { sshEd25519, ecdsaSha2NistP256 };

    Algorithm algorithm = Algorithm::sshEd25519;
    ByteBuffer publicKeyBlob;
    SecretBytes privateKeyMaterial;  // Ed25519 seed or P-256 scalar, 32 bytes

    static std::string_view algorithmName(Algorithm algorithm);
    static std::optional<Algorithm> algorithmNamed(std::string_view name);
    std::string_view algorithmName() const { return algorithmName(algorithm); }

    // A file read less than `loadedKeyLifetime` ago and unchanged since (same inode, size, mode and time)
    // is not read again: the key, or why it was refused, comes from memory. Thread-safe.
    static SSHPrivateKey load(const std::string& path, const std::optional<std::string>& passphrase = std::nullopt);
    static constexpr std::chrono::seconds loadedKeyLifetime{20};
    // Forgets the keys kept from recent reads (at a screen lock).
    static void forgetLoadedKeys();
    static void checkFilePermissions(const std::string& expandedPath);
    static SSHPrivateKey readKeyFile(const std::string& expandedPath);
    static SSHPrivateKey parsePEM(std::string_view text);
    static SSHPrivateKey parseOpenSSHContainer(std::span<const std::uint8_t> bytes);
    static SSHPrivateKey parsePrivateSection(std::span<const std::uint8_t> section, std::span<const std::uint8_t> publicKeyBlob);
    static SSHPrivateKey parseEd25519Key(SSHWireReader& reader, std::span<const std::uint8_t> publicKeyBlob);
    static SSHPrivateKey parseECDSAP256Key(SSHWireReader& reader, std::span<const std::uint8_t> publicKeyBlob);
    static SecretBytes normalizeP256Scalar(std::span<const std::uint8_t> scalar);
    static void checkPadding(std::span<const std::uint8_t> padding);

    // The signature bytes without the algorithm name: 64 raw bytes (Ed25519) or mpint r, mpint s (P-256).
    ByteBuffer sign(std::span<const std::uint8_t> data) const;

    friend bool operator==(const SSHPrivateKey&, const SSHPrivateKey&) = default;
};

// True for the refusals that send a key to the SSH agent or the other back end.
bool isUnsupportedPrivateKeyError(const SSHError& error);

}  // namespace kestrix
