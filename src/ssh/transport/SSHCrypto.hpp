#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace kestrix {

// A failure of the cryptographic library itself (invalid key, refused key agreement, a tag that does
// not match). It is not an SSHError: callers let it pass unchanged.
class CryptoError : public std::runtime_error {
public:
    enum class Kind { authenticationFailure, invalidKey, libraryFailure };

    CryptoError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Throws CryptoError with the operation name and the library's queued error text.
[[noreturn]] void throwCryptoError(CryptoError::Kind kind, const char* operation);

void secureWipe(void* data, std::size_t size);

// Wipes every buffer it hands back, so secrets never linger in freed memory.
template <typename T>
struct SecureAllocator {
    using value_type = T;
    SecureAllocator() noexcept = default;
    template <typename U>
    SecureAllocator(const SecureAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        secureWipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <typename U>
    friend bool operator==(const SecureAllocator&, const SecureAllocator<U>&) noexcept { return true; }
};

using SecretBytes = std::vector<std::uint8_t, SecureAllocator<std::uint8_t>>;

inline SecretBytes toSecretBytes(std::span<const std::uint8_t> bytes) { return SecretBytes(bytes.begin(), bytes.end()); }

struct EVPPKeyDeleter { void operator()(EVP_PKEY* key) const noexcept; };
struct EVPPKeyCtxDeleter { void operator()(EVP_PKEY_CTX* ctx) const noexcept; };
struct EVPCipherCtxDeleter { void operator()(EVP_CIPHER_CTX* ctx) const noexcept; };
struct EVPMDCtxDeleter { void operator()(EVP_MD_CTX* ctx) const noexcept; };
struct EVPMACCtxDeleter { void operator()(EVP_MAC_CTX* ctx) const noexcept; };

using EVPPKeyPtr = std::unique_ptr<EVP_PKEY, EVPPKeyDeleter>;
using EVPPKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, EVPPKeyCtxDeleter>;
using EVPCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, EVPCipherCtxDeleter>;
using EVPMDCtxPtr = std::unique_ptr<EVP_MD_CTX, EVPMDCtxDeleter>;
using EVPMACCtxPtr = std::unique_ptr<EVP_MAC_CTX, EVPMACCtxDeleter>;

std::vector<std::uint8_t> sha256Digest(std::span<const std::uint8_t> data);

// "SHA256:" and the unpadded base64 of the digest, as OpenSSH prints host-key fingerprints.
std::string sha256Fingerprint(std::span<const std::uint8_t> blob);

// Builds a P-256 public key from the 65-byte uncompressed point after checking the encoding, the
// coordinate range, the curve equation and the group order; throws CryptoError(invalidKey) otherwise.
EVPPKeyPtr makeValidatedP256PublicKey(std::span<const std::uint8_t> point);

// Fills the buffer from the library's CSPRNG; throws CryptoError when it cannot.
void fillRandom(std::span<std::uint8_t> out);

}  // namespace kestrix
