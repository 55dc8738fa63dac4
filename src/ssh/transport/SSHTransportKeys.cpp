/*
 * Derives the IVs and keys of both directions from the outcome of a key exchange, and holds the
 * limit checks for protected packets. SSHTransportKeys::derive first turns the negotiated names
 * into lengths, so an unsupported name throws before any hashing, then calls deriveSSHKey once per
 * letter from A to F. No state is kept between calls.
 */
#include "ssh/transport/SSHTransportKeys.hpp"

#include "ssh/core/SSHError.hpp"
#include "ssh/transport/SSHBinaryPacket.hpp"
#include "ssh/transport/SSHWireReader.hpp"

#include <openssl/evp.h>

namespace kestrix {

namespace {

void digestUpdate(EVP_MD_CTX* ctx, std::span<const std::uint8_t> bytes) {
    if (EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) != 1) {
        throwCryptoError(CryptoError::Kind::libraryFailure, "SHA-256");
    }
}

}  // namespace

SSHKexHash kexHashFunction(const std::string& name) {
    if (name == "curve25519-sha256" || name == "curve25519-sha256@libssh.org" || name == "ecdh-sha2-nistp256") {
        return SSHKexHash::sha256;
    }
    throw SSHError::handshakeFailed("Algoritmul KEX " + name + " nu are KDF mapat încă");
}

bool isAESGCMCipher(const std::string& c) {
    return c == "aes256-gcm@openssh.com" || c == "aes128-gcm@openssh.com" || c == "AEAD_AES_256_GCM" ||
           c == "AEAD_AES_128_GCM";
}

bool isAESCTRCipher(const std::string& c) { return c == "aes256-ctr" || c == "aes128-ctr"; }

int cipherIVLength(const std::string& cipher) {
    if (isAESGCMCipher(cipher)) return 12;
    if (isAESCTRCipher(cipher)) return 16;
    throw SSHError::handshakeFailed("Cipherul " + cipher + " nu este suportat pentru derivarea IV");
}

int cipherKeyLength(const std::string& cipher) {
    if (cipher == "aes256-gcm@openssh.com" || cipher == "AEAD_AES_256_GCM" || cipher == "aes256-ctr") return 32;
    if (cipher == "aes128-gcm@openssh.com" || cipher == "AEAD_AES_128_GCM" || cipher == "aes128-ctr") return 16;
    throw SSHError::handshakeFailed("Cipherul " + cipher + " nu este suportat pentru derivarea cheii");
}

int macKeyLength(const std::string& cipher, const std::string& mac) {
    // GCM authenticates packets itself, so the MAC name is not looked at: any name gives 0 and
    // later an empty integrity key.
    if (isAESGCMCipher(cipher)) return 0;
    if (mac == "hmac-sha2-256") return 32;
    if (mac == "hmac-sha2-512") return 64;
    throw SSHError::handshakeFailed("MAC-ul " + mac + " nu este suportat pentru derivarea cheii de integritate");
}

// Builds the output from 32-byte SHA-256 blocks until `length` is covered, then cuts the excess:
// 16 keeps half of one block, 64 takes two whole blocks.
SecretBytes deriveSSHKey(std::span<const std::uint8_t> sharedSecret, std::span<const std::uint8_t> exchangeHash,
                         char letter, std::span<const std::uint8_t> sessionIdentifier, int length) {
    if (length < 0) throw SSHError::handshakeFailed("Lungime de cheie invalidă");
    SecretBytes output;
    if (length == 0) return output;
    std::vector<std::uint8_t> encodedSecret;
    // The secret is hashed in its mpint form, length prefix included; raw bytes would give keys
    // that differ from the peer's. The plain vector is wiped as soon as SecretBytes holds a copy.
    appendSSHMPInt(encodedSecret, sharedSecret);
    SecretBytes mpint(encodedSecret.begin(), encodedSecret.end());
    secureWipe(encodedSecret.data(), encodedSecret.size());

    EVPMDCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx) throwCryptoError(CryptoError::Kind::libraryFailure, "EVP_MD_CTX_new");
    std::uint8_t block[EVP_MAX_MD_SIZE];
    const auto letterByte = static_cast<std::uint8_t>(letter);
    // The last block can overshoot by at most 31 bytes, so with this room the buffer does not
    // reallocate while it holds key bytes.
    output.reserve(static_cast<std::size_t>(length) + 32);
    while (output.size() < static_cast<std::size_t>(length)) {
        if (EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
            throwCryptoError(CryptoError::Kind::libraryFailure, "SHA-256");
        }
        digestUpdate(ctx.get(), mpint);
        digestUpdate(ctx.get(), exchangeHash);
        // Only the first block mixes in the letter and session identifier. A later one hashes
        // everything produced so far instead: for 64 bytes, round two covers the secret, the hash
        // and the first 32 bytes.
        if (output.empty()) {
            digestUpdate(ctx.get(), std::span(&letterByte, 1));
            digestUpdate(ctx.get(), sessionIdentifier);
        } else {
            digestUpdate(ctx.get(), output);
        }
        unsigned int blockLength = 0;
        if (EVP_DigestFinal_ex(ctx.get(), block, &blockLength) != 1) {
            throwCryptoError(CryptoError::Kind::libraryFailure, "SHA-256");
        }
        output.insert(output.end(), block, block + blockLength);
    }
    secureWipe(block, sizeof block);
    output.resize(static_cast<std::size_t>(length));
    return output;
}

SSHTransportKeys SSHTransportKeys::derive(std::span<const std::uint8_t> sharedSecret,
                                          std::span<const std::uint8_t> exchangeHash,
                                          std::span<const std::uint8_t> sessionIdentifier,
                                          const SSHAlgorithmSelection& selection) {
    // Called only for its throw; the returned value is not needed, as deriveSSHKey uses SHA-256
    // throughout.
    kexHashFunction(selection.keyExchangeAlgorithm);
    const int ivC2S = cipherIVLength(selection.encryptionAlgorithmClientToServer);
    const int ivS2C = cipherIVLength(selection.encryptionAlgorithmServerToClient);
    const int keyC2S = cipherKeyLength(selection.encryptionAlgorithmClientToServer);
    const int keyS2C = cipherKeyLength(selection.encryptionAlgorithmServerToClient);
    const int macC2S = macKeyLength(selection.encryptionAlgorithmClientToServer, selection.macAlgorithmClientToServer);
    const int macS2C = macKeyLength(selection.encryptionAlgorithmServerToClient, selection.macAlgorithmServerToClient);
    auto part = [&](char letter, int length) {
        return deriveSSHKey(sharedSecret, exchangeHash, letter, sessionIdentifier, length);
    };
    // Filled by position: letters and lengths must stay in the member order of SSHTransportKeys,
    // since a swap would still compile.
    return {part('A', ivC2S),  part('B', ivS2C),  part('C', keyC2S),
            part('D', keyS2C), part('E', macC2S), part('F', macS2C)};
}

// The length arrives before the tag can be checked, so it is bounded before it decides how much to
// read. At least 5 is needed for the padding length byte and the minimum 4 bytes of padding; the
// 16 added is the GCM tag, so 32 gives 48.
std::uint32_t checkAESGCMPacketLength(std::uint32_t packetLength) {
    if (packetLength <= 4) {
        throw SSHError::readFailed("Packet length-ul AES-GCM este invalid: " + std::to_string(packetLength));
    }
    if (packetLength > maximumSSHPacketLength) {
        throw SSHError::readFailed("Packet length-ul AES-GCM depășește limita acceptată: " + std::to_string(packetLength));
    }
    return packetLength + 16;
}

// A count of 2,147,483,647 (2^31 - 1) still passes; the next one throws.
void checkProtectedPacketLimit(std::uint64_t count, const char* label) {
    if (count > 2'147'483'647ULL) {
        throw SSHError::readFailed(std::string("Transportul SSH a depășit limita de pachete protejate pentru ") + label +
                                   "; reconectare necesară");
    }
}

void checkProtectedSequenceLimit(std::uint32_t sequenceNumber, const char* label) {
    // The top bit marks the second half of the 32-bit range: 0x7FFFFFFF passes, 0x80000000 throws,
    // long before the number could wrap to 0.
    if (sequenceNumber & 0x80000000U) {
        throw SSHError::readFailed(std::string("Transportul SSH a depășit limita de pachete protejate pentru ") + label +
                                   "; reconectare necesară");
    }
}

}  // namespace kestrix
