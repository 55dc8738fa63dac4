#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kestrix {

// A server host key as received during key exchange.
struct SSHParsedHostKey {
    struct Ed25519 {
        std::vector<std::uint8_t> rawPublicKey;
        friend bool operator==(const Ed25519&, const Ed25519&) = default;
    };
    struct ECDSAP256 {
        std::vector<std::uint8_t> x963PublicKey;
        friend bool operator==(const ECDSAP256&, const ECDSAP256&) = default;
    };
    struct RSA {
        std::vector<std::uint8_t> modulus;
        std::vector<std::uint8_t> exponent;
        friend bool operator==(const RSA&, const RSA&) = default;
    };
    using KeyMaterial = std::variant<Ed25519, ECDSAP256, RSA>;

    std::string algorithm;
    std::vector<std::uint8_t> blob;
    KeyMaterial keyMaterial;

    static SSHParsedHostKey parse(std::span<const std::uint8_t> blob);

    friend bool operator==(const SSHParsedHostKey&, const SSHParsedHostKey&) = default;
};

// Estimated modulus size in bits (8 x byte count); refuses keys below 2048 bits.
int checkRSAHostKeySize(std::span<const std::uint8_t> modulus);

// Verifies the server's signature blob over the exchange hash; throws on any refusal.
void verifyHostKeySignature(std::span<const std::uint8_t> signatureBlob, std::span<const std::uint8_t> exchangeHash,
                            const std::string& negotiatedAlgorithm, const SSHParsedHostKey& hostKey);

std::vector<std::uint8_t> derEncodeLength(std::size_t length);
std::vector<std::uint8_t> derEncodeInteger(std::span<const std::uint8_t> magnitude);
std::vector<std::uint8_t> derEncodeSequence(std::span<const std::uint8_t> content);
std::vector<std::uint8_t> derEncodeObjectIdentifier(std::span<const std::uint8_t> encodedIdentifier);
std::vector<std::uint8_t> derEncodeBitString(std::span<const std::uint8_t> content);
// mpint r, mpint s -> X9.62 DER SEQUENCE { INTEGER r, INTEGER s }.
std::vector<std::uint8_t> ecdsaSignatureToDER(std::span<const std::uint8_t> signature);

}  // namespace kestrix
