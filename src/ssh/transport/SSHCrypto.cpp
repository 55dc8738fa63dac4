/*
 * Wraps the OpenSSL calls shared by the SSH transport: error reporting, wiping, handle release,
 * SHA-256, P-256 key checks and random bytes. Library failures are funnelled through
 * throwCryptoError, which turns the queued OpenSSL error into a CryptoError.
 */
#include "ssh/transport/SSHCrypto.hpp"

#include "platform/Base64.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kestrix {

namespace {

// The P-256 field prime, big-endian.
constexpr std::array<std::uint8_t, 32> p256Prime = {
    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// For big-endian numbers of equal length, byte order comparison is numeric comparison, so the
// coordinate must be exactly 32 bytes. A value equal to the prime gives false.
bool lessThanPrime(std::span<const std::uint8_t> coordinate) {
    return std::lexicographical_compare(coordinate.begin(), coordinate.end(), p256Prime.begin(), p256Prime.end());
}

}  // namespace

void throwCryptoError(CryptoError::Kind kind, const char* operation) {
    std::string message = operation;
    // Takes the oldest queued error, usually the nearest to the cause. With an empty queue the
    // message is just the operation name.
    unsigned long code = ERR_get_error();
    if (code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        message += ": ";
        message += text;
    }
    // Drops the remaining entries so that a later failure on this thread does not report them as
    // its own.
    ERR_clear_error();
    throw CryptoError(kind, message);
}

void secureWipe(void* data, std::size_t size) {
    // OPENSSL_cleanse is not optimised away, as a plain memset just before a free could be.
    if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

void EVPPKeyDeleter::operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
void EVPPKeyCtxDeleter::operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
void EVPCipherCtxDeleter::operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
void EVPMDCtxDeleter::operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
void EVPMACCtxDeleter::operator()(EVP_MAC_CTX* ctx) const noexcept { EVP_MAC_CTX_free(ctx); }

std::vector<std::uint8_t> sha256Digest(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> digest(32);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32) {
        throwCryptoError(CryptoError::Kind::libraryFailure, "SHA-256");
    }
    return digest;
}

std::string sha256Fingerprint(std::span<const std::uint8_t> blob) {
    std::string encoded = encodeBase64(sha256Digest(blob));
    // 32 digest bytes encode to 44 base64 characters with one padding sign, so 43 remain after the
    // prefix.
    std::erase(encoded, '=');
    return "SHA256:" + encoded;
}

EVPPKeyPtr makeValidatedP256PublicKey(std::span<const std::uint8_t> point) {
    // One format byte, 0x04 for uncompressed, and two 32-byte coordinates make up the 65 bytes.
    // Checking this first keeps the subspans below in bounds.
    if (point.size() != 65 || point[0] != 0x04) {
        throw CryptoError(CryptoError::Kind::invalidKey, "P-256 public key: not an uncompressed 65-byte point");
    }
    if (!lessThanPrime(point.subspan(1, 32)) || !lessThanPrime(point.subspan(33, 32))) {
        throw CryptoError(CryptoError::Kind::invalidKey, "P-256 public key: coordinate out of range");
    }
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(point.data()), point.size()),
        OSSL_PARAM_construct_end()};
    EVPPKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        throwCryptoError(CryptoError::Kind::invalidKey, "P-256 public key");
    }
    // Owned before validation starts, so a failed check below also frees the key.
    EVPPKeyPtr key(raw);
    // Full check: on the curve, not the point at infinity, order n.
    EVPPKeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        throwCryptoError(CryptoError::Kind::invalidKey, "P-256 public key validation");
    }
    return key;
}

void fillRandom(std::span<std::uint8_t> out) {
    if (out.empty()) return;
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        throwCryptoError(CryptoError::Kind::libraryFailure, "RAND_bytes");
    }
}

}  // namespace kestrix
