// Host-key blobs, and signature blobs checked against one fixed key of each supported type.
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "ssh/transport/SSHParsedHostKey.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace kestrix;

// Each key goes through the same steps: its public parts are written as a wire blob, and
// SSHParsedHostKey::parse turns that blob into the stored key. An exception from parse would leave
// this function uncaught.
std::vector<SSHParsedHostKey> fixedKeys() {
    std::vector<SSHParsedHostKey> keys;
    EVPPKeyPtr ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    ByteBuffer raw(32);
    // Serves as an in-out length: the buffer's capacity going in, the bytes written coming out.
    std::size_t n = 32;
    EVP_PKEY_get_raw_public_key(ed.get(), raw.data(), &n);
    ByteBuffer blob;
    appendSSHString(blob, std::string_view("ssh-ed25519"));
    appendSSHString(blob, raw);
    keys.push_back(SSHParsedHostKey::parse(blob));

    EVPPKeyPtr ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    // An uncompressed P-256 point takes 65 bytes: one format byte and two 32-byte coordinates.
    ByteBuffer point(65);
    EVP_PKEY_get_octet_string_param(ec.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), 65, &n);
    blob.clear();
    appendSSHString(blob, std::string_view("ecdsa-sha2-nistp256"));
    appendSSHString(blob, std::string_view("nistp256"));
    appendSSHString(blob, point);
    keys.push_back(SSHParsedHostKey::parse(blob));

    // The RSA blob is put together by hand, since verification needs no private half. The bytes 1,
    // 0, 1 are the exponent 65537, big-endian.
    blob.clear();
    appendSSHString(blob, std::string_view("ssh-rsa"));
    appendSSHMPInt(blob, ByteBuffer{1, 0, 1});
    ByteBuffer modulus(256, 0xB7);
    // An RSA modulus is odd, so the last byte is set to 1; 256 bytes with the top bit set make
    // 2048 bits.
    modulus.back() = 0x01;
    appendSSHMPInt(blob, modulus);
    keys.push_back(SSHParsedHostKey::parse(blob));
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first call and reused, so key generation isn't paid for on every input.
    static const auto keys = fixedKeys();
    static const ByteBuffer hash(32, 0x42);
    const std::span<const std::uint8_t> input(data, size);
    try {
        const auto key = SSHParsedHostKey::parse(input);
        // An accepted key must keep the whole input as its blob; a different length traps.
        if (key.blob.size() != size) __builtin_trap();
    } catch (const SSHError&) {
    }
    for (const auto& key : keys) {
        // Every key is also tried under the other types' names, which covers mismatched pairs.
        for (const char* negotiated : {"ssh-ed25519", "ecdsa-sha2-nistp256", "rsa-sha2-256"}) {
            try {
                verifyHostKeySignature(input, hash, negotiated, key);
            } catch (const SSHError&) {
            } catch (const CryptoError&) {
            }
        }
    }
    // Called directly as well, so the converter sees the input whatever the checks above refuse
    // first.
    try {
        (void)ecdsaSignatureToDER(input);
    } catch (const SSHError&) {
    }
    return 0;
}
