/*
 * Runs the client side of an SSH elliptic-curve key exchange, over X25519 or over P-256. A
 * constructor makes the ephemeral key, makeInitPayload packs its public half for sending, and
 * complete turns the server's reply into a result. On that path complete refuses an algorithm name
 * its curve does not serve, parseReply decodes the reply and its host key, derive computes the
 * shared secret, and finish hashes the exchange and checks the server's signature over it. The
 * same object must serve both steps, because complete hashes the public half of the key it holds.
 */
#include "ssh/transport/SSHKeyExchange.hpp"

#include "ssh/core/SSHError.hpp"
#include "ssh/transport/SSHWireReader.hpp"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>

namespace kestrix {

namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Asks OpenSSL twice: the first call, with a null buffer, gives the size and the second writes the
// secret. Setup problems throw, but a failure of the second call comes back as an empty secret,
// which allZero reports as true, so callers reject it with the same test.
SecretBytes derive(EVP_PKEY* own, EVP_PKEY* peer, const char* operation) {
    EVPPKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
    std::size_t length = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer) != 1 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1) {
        throwCryptoError(CryptoError::Kind::invalidKey, operation);
    }
    SecretBytes secret(length);
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1) return {};
    // The size from the first call may be an upper bound, so the buffer is cut to the length
    // really written.
    secret.resize(length);
    return secret;
}

// ORs the bytes together without an early exit, so the loop does not stop at the first nonzero
// byte. An empty secret also gives true, and complete relies on that after a failed derivation.
bool allZero(const SecretBytes& secret) {
    std::uint8_t accumulator = 0;
    for (auto byte : secret) accumulator |= byte;
    return accumulator == 0;
}

void checkHostKeyType(const SSHParsedHostKey& key, const SSHAlgorithmSelection& selection) {
    const auto& negotiated = selection.serverHostKeyAlgorithm;
    // An RSA key blob keeps the name ssh-rsa whichever SHA-2 signature was negotiated: ssh-rsa
    // with rsa-sha2-512 passes, ssh-ed25519 with rsa-sha2-512 throws.
    bool matches = key.algorithm == negotiated ||
                   (key.algorithm == "ssh-rsa" && (negotiated == "rsa-sha2-256" || negotiated == "rsa-sha2-512"));
    if (!matches) {
        throw SSHError::hostKeyVerificationFailed("Serverul a răspuns cu host key " + key.algorithm +
                                                  ", dar negocierea a ales " + negotiated);
    }
}

// The payload is the byte 30 and then the key as a length-prefixed string: 1 + 4 + 32 = 37 bytes
// for X25519, 1 + 4 + 65 = 70 for P-256.
std::vector<std::uint8_t> initPayload(const std::vector<std::uint8_t>& publicKey) {
    std::vector<std::uint8_t> payload{30};
    appendSSHString(payload, publicKey);
    return payload;
}

// The raw reply stays beside the decoded key because finish hashes the host key blob exactly as it
// was received.
struct ParsedReply {
    SSHKexEcdhReply reply;
    SSHParsedHostKey hostKey;
};

ParsedReply parseReply(const SSHBinaryPacket& packet, const SSHAlgorithmSelection& selection) {
    auto reply = SSHKexEcdhReply::parse(packet);
    auto hostKey = SSHParsedHostKey::parse(reply.hostKeyBlob);
    checkHostKeyType(hostKey, selection);
    return {std::move(reply), std::move(hostKey)};
}

// Hashes first and verifies second, since the signature covers the exchange hash. The secret is
// returned only if verifyHostKeySignature comes back without throwing.
SSHKeyExchangeResult finish(ParsedReply parsed, SecretBytes secret, const std::vector<std::uint8_t>& clientPublicKey,
                            const SSHKeyExchangeTranscript& transcript, const SSHAlgorithmSelection& selection) {
    checkExchangeHashAlgorithm(selection.keyExchangeAlgorithm);
    auto hash = computeExchangeHash(transcript, parsed.reply.hostKeyBlob, clientPublicKey,
                                    parsed.reply.serverEphemeralPublicKey, secret);
    verifyHostKeySignature(parsed.reply.signatureBlob, hash, selection.serverHostKeyAlgorithm, parsed.hostKey);
    // The moves come last because the hashing and the verification above still read these objects.
    return {std::move(parsed.hostKey), std::move(secret), std::move(hash)};
}

}  // namespace

void checkExchangeHashAlgorithm(const std::string& name) {
    // A name added here must also use SHA-256, because computeExchangeHash has no other digest.
    if (name == "curve25519-sha256" || name == "curve25519-sha256@libssh.org" || name == "ecdh-sha2-nistp256") return;
    throw SSHError::handshakeFailed("Algoritmul KEX " + name + " nu are hash mapat încă");
}

std::vector<std::uint8_t> computeExchangeHash(const SSHKeyExchangeTranscript& transcript,
                                              std::span<const std::uint8_t> hostKeyBlob,
                                              std::span<const std::uint8_t> clientPublicKey,
                                              std::span<const std::uint8_t> serverPublicKey,
                                              std::span<const std::uint8_t> sharedSecret) {
    SecretBytes input;
    std::vector<std::uint8_t> scratch;
    // Puts a length in front of each field, so the borders between fields are part of the hash.
    // The scratch buffer is reused and carries public fields; the secret takes its own path below.
    auto add = [&](std::span<const std::uint8_t> bytes) {
        scratch.clear();
        appendSSHString(scratch, bytes);
        input.insert(input.end(), scratch.begin(), scratch.end());
    };
    // The protocol fixes this order. Both sides must hash the same bytes, so swapping two fields
    // would make the server's signature fail.
    add(bytesOf(transcript.clientBanner.rawLine));
    add(bytesOf(transcript.serverBanner.rawLine));
    add(transcript.clientKexInitPayload);
    add(transcript.serverKexInitPayload);
    add(hostKeyBlob);
    add(clientPublicKey);
    add(serverPublicKey);
    {
        // An mpint is signed, so a 32-byte secret whose first byte is 0x80 or more gains a zero
        // byte in front and takes 4 + 33 = 37 bytes. This vector is wiped by hand once its content
        // is copied.
        std::vector<std::uint8_t> encoded;
        appendSSHMPInt(encoded, sharedSecret);
        input.insert(input.end(), encoded.begin(), encoded.end());
        secureWipe(encoded.data(), encoded.size());
    }
    return sha256Digest(input);
}

SSHCurve25519KeyExchange::SSHCurve25519KeyExchange() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    if (key == nullptr) throwCryptoError(CryptoError::Kind::libraryFailure, "X25519 key generation");
    clientPrivateKey_.reset(key);
}

std::vector<std::uint8_t> SSHCurve25519KeyExchange::publicKey() const {
    std::vector<std::uint8_t> raw(32);
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(clientPrivateKey_.get(), raw.data(), &length) != 1 || length != 32) {
        throwCryptoError(CryptoError::Kind::libraryFailure, "X25519 public key");
    }
    return raw;
}

std::vector<std::uint8_t> SSHCurve25519KeyExchange::makeInitPayload() const { return initPayload(publicKey()); }

SSHKeyExchangeResult SSHCurve25519KeyExchange::complete(const SSHBinaryPacket& packet,
                                                        const SSHKeyExchangeTranscript& transcript,
                                                        const SSHAlgorithmSelection& selection) const {
    const auto& name = selection.keyExchangeAlgorithm;
    if (name != "curve25519-sha256" && name != "curve25519-sha256@libssh.org") {
        throw SSHError::handshakeFailed("KEX " + name + " nu este suportat de motorul Curve25519");
    }
    auto parsed = parseReply(packet, selection);
    const auto& serverKey = parsed.reply.serverEphemeralPublicKey;
    if (serverKey.size() != 32) {
        throw SSHError::handshakeFailed("Cheia ephemerală Curve25519 a serverului are lungime invalidă");
    }
    EVPPKeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, serverKey.data(), serverKey.size()));
    if (!peer) throwCryptoError(CryptoError::Kind::invalidKey, "X25519 peer key");
    // The library refuses to hand out an all-zero X25519 result, so a failed derivation is that case.
    auto secret = derive(clientPrivateKey_.get(), peer.get(), "X25519 key agreement");
    // A failed derivation leaves entries in OpenSSL's per-thread error queue. Clearing them keeps
    // later code that reads the queue, such as libraryReason, from reporting them as its own.
    ERR_clear_error();
    if (allZero(secret)) throw SSHError::handshakeFailed("Shared secret Curve25519 invalid (all-zero)");
    // The key pair does not change after construction, so publicKey() gives the same bytes that
    // makeInitPayload packed, as the hash requires.
    return finish(std::move(parsed), std::move(secret), publicKey(), transcript, selection);
}

SSHECDHNistP256KeyExchange::SSHECDHNistP256KeyExchange() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (key == nullptr) throwCryptoError(CryptoError::Kind::libraryFailure, "P-256 key generation");
    clientPrivateKey_.reset(key);
}

std::vector<std::uint8_t> SSHECDHNistP256KeyExchange::publicKey() const {
    // An uncompressed P-256 point is a format byte and two 32-byte coordinates, 65 bytes in all;
    // another length throws.
    std::vector<std::uint8_t> point(65);
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(clientPrivateKey_.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(),
                                        point.size(), &length) != 1 ||
        length != 65) {
        throwCryptoError(CryptoError::Kind::libraryFailure, "P-256 public key");
    }
    return point;
}

std::vector<std::uint8_t> SSHECDHNistP256KeyExchange::makeInitPayload() const { return initPayload(publicKey()); }

SSHKeyExchangeResult SSHECDHNistP256KeyExchange::complete(const SSHBinaryPacket& packet,
                                                          const SSHKeyExchangeTranscript& transcript,
                                                          const SSHAlgorithmSelection& selection) const {
    const auto& name = selection.keyExchangeAlgorithm;
    if (name != "ecdh-sha2-nistp256") {
        throw SSHError::handshakeFailed("KEX " + name + " nu este suportat de motorul ECDH P-256");
    }
    auto parsed = parseReply(packet, selection);
    // A CryptoError from this call reaches the caller as it is, whereas makeECDSAP256PublicKey
    // turns the same error into a host key refusal.
    auto peer = makeValidatedP256PublicKey(parsed.reply.serverEphemeralPublicKey);
    auto secret = derive(clientPrivateKey_.get(), peer.get(), "P-256 key agreement");
    ERR_clear_error();
    if (allZero(secret)) throw SSHError::handshakeFailed("Shared secret ECDH P-256 invalid (all-zero)");
    return finish(std::move(parsed), std::move(secret), publicKey(), transcript, selection);
}

}  // namespace kestrix
