// Seal + open of 32 KiB packets through each packet protection, next to the raw OpenSSL EVP work of
// the same cipher (and HMAC) on the same sizes with reused contexts. The *Ratio benchmarks alternate
// both in one loop and report raw-EVP time / protection time, which holds up on a busy machine.
#include "ssh/transport/SSHAESGCMTransport.hpp"
#include "ssh/transport/SSHCTRTransport.hpp"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

using namespace kestrix;

constexpr std::size_t payloadSize = 32 * 1024;

// Both directions get equal IVs, keys and MAC keys, so a sender and a receiver built from the same
// arguments fit together whichever direction each one reads. A macKeyLength of 0, as the GCM case
// passes, leaves the integrity keys empty because GCM makes its own tag.
SSHTransportKeys keysFor(std::size_t ivLength, std::size_t keyLength, std::size_t macKeyLength) {
    SSHTransportKeys keys;
    keys.clientToServerIV = keys.serverToClientIV = SecretBytes(ivLength, 0x11);
    keys.clientToServerEncryptionKey = keys.serverToClientEncryptionKey = SecretBytes(keyLength, 0x22);
    keys.clientToServerIntegrityKey = keys.serverToClientIntegrityKey = SecretBytes(macKeyLength, 0x33);
    return keys;
}

// The sender and the receiver are separate objects that have to stay in step, so each run opens
// exactly the packet it has just sealed. The output buffers are members and carry over from one
// round to the next.
struct GCMProtection {
    explicit GCMProtection(std::size_t keyLength) : sender(keysFor(12, keyLength, 0)), receiver(keysFor(12, keyLength, 0)) {}
    void run() {
        sender.seal(payload, wire);
        // The packet length travels unencrypted under GCM, so its 4 bytes go in apart from the
        // ciphertext and tag behind them.
        receiver.open(std::span(wire).first(4), std::span(wire).subspan(4), packet);
        benchmark::DoNotOptimize(packet.payload.data());
    }
    SSHAESGCMTransportProtection sender, receiver;
    ByteBuffer payload = ByteBuffer(payloadSize, 0x5A), wire;
    SSHBinaryPacket packet;
};

// Does by hand the cipher calls one GCM packet needs. The key is set once in the constructor; a
// run changes only the IV, so the key setup is not part of the timed work.
struct RawGCM {
    explicit RawGCM(std::size_t keyLength) {
        const EVP_CIPHER* cipher = keyLength == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
        EVP_EncryptInit_ex(enc.get(), cipher, nullptr, key, nullptr);
        EVP_DecryptInit_ex(dec.get(), cipher, nullptr, key, nullptr);
    }
    void run() {
        int n = 0;
        // Encryption and decryption below both start from this new IV value; if they used
        // different ones, the tag check would fail.
        ++iv[11];
        EVP_EncryptInit_ex(enc.get(), nullptr, nullptr, nullptr, iv);
        // A null output pointer makes these 4 bytes additional data: the tag covers them, but they
        // are not encrypted. They stand where the packet length goes.
        EVP_EncryptUpdate(enc.get(), nullptr, &n, sealed.data(), 4);
        EVP_EncryptUpdate(enc.get(), sealed.data() + 4, &n, plain.data(), static_cast<int>(length));
        EVP_EncryptFinal_ex(enc.get(), sealed.data() + 4 + n, &n);
        // The tag exists only after the final call. It is stored behind the 4 length bytes and the
        // ciphertext, which is why sealed holds 4 + length + 16 bytes.
        EVP_CIPHER_CTX_ctrl(enc.get(), EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + 4 + length);
        EVP_DecryptInit_ex(dec.get(), nullptr, nullptr, nullptr, iv);
        EVP_DecryptUpdate(dec.get(), nullptr, &n, sealed.data(), 4);
        EVP_DecryptUpdate(dec.get(), opened.data(), &n, sealed.data() + 4, static_cast<int>(length));
        // The expected tag must be set before the final call, which returns 1 only if it matches.
        EVP_CIPHER_CTX_ctrl(dec.get(), EVP_CTRL_GCM_SET_TAG, 16, sealed.data() + 4 + length);
        if (EVP_DecryptFinal_ex(dec.get(), opened.data() + n, &n) != 1) std::abort();
        benchmark::DoNotOptimize(opened.data());
    }
    // Long enough for either key size; AES-128 reads just the first 16 bytes.
    const std::uint8_t key[32] = {0x22};
    std::uint8_t iv[12] = {0x11};
    EVPCipherCtxPtr enc{EVP_CIPHER_CTX_new()}, dec{EVP_CIPHER_CTX_new()};
    // Counts the padding-length byte, the payload and the padding, but not the 4-byte length
    // field. It must stay declared above the buffers, whose initializers use it.
    std::size_t length = SSHAESGCMTransportProtection::paddingLengthFor(payloadSize) + payloadSize + 1;
    ByteBuffer plain = ByteBuffer(length, 0x5A), sealed = ByteBuffer(4 + length + 16), opened = ByteBuffer(length);
};

// The GCM pair's counterpart for CTR with HMAC. Here the length field is encrypted too, so open
// takes the whole wire buffer in one piece.
struct CTRProtection {
    CTRProtection(std::size_t keyLength, bool sha256)
        : mac(sha256 ? SSHMACAlgorithm::sha256 : SSHMACAlgorithm::sha512),
          sender(keysFor(16, keyLength, sshMACTagLength(mac)), mac, mac, 0, 0),
          receiver(keysFor(16, keyLength, sshMACTagLength(mac)), mac, mac, 0, 0) {}
    void run() {
        sender.seal(payload, wire);
        receiver.open(wire, packet);
        benchmark::DoNotOptimize(packet.payload.data());
    }
    // Must stay declared before sender and receiver: members are initialized in declaration order,
    // and both constructors read it.
    SSHMACAlgorithm mac;
    SSHCTRTransportProtection sender, receiver;
    ByteBuffer payload = ByteBuffer(payloadSize, 0x5A), wire;
    SSHBinaryPacket packet;
};

// The HMAC is taken over the sequence number and the plaintext, and the tag itself is sent
// unencrypted. The CTR contexts are never given a new IV, so their counters run on from round to
// round; they agree because each run passes the same number of bytes through both.
struct RawCTRHMAC {
    RawCTRHMAC(std::size_t keyLength, bool sha256) : tagLength(sha256 ? 32 : 64) {
        const EVP_CIPHER* cipher = keyLength == 16 ? EVP_aes_128_ctr() : EVP_aes_256_ctr();
        EVP_EncryptInit_ex(enc.get(), cipher, nullptr, key, iv);
        EVP_DecryptInit_ex(dec.get(), cipher, nullptr, key, iv);
        EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        macOut.reset(EVP_MAC_CTX_new(hmac));
        macIn.reset(EVP_MAC_CTX_new(hmac));
        // Each MAC context holds its own reference to the algorithm, so this one can be released
        // here.
        EVP_MAC_free(hmac);
        // The parameter constructor wants a writable string, hence the copy. Either name takes 7
        // bytes with its terminator, and the buffer has to outlive both init calls.
        char digest[8];
        std::strcpy(digest, sha256 ? "SHA256" : "SHA512");
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
        EVP_MAC_init(macOut.get(), macKey, tagLength, params);
        EVP_MAC_init(macIn.get(), macKey, tagLength, params);
        // Pads the whole packet, length field included, to a multiple of 16 with at least 4 bytes.
        // For 32768 bytes of payload, 32773 % 16 is 5, so the padding is 11 and the length 32784.
        std::size_t padding = 16 - ((payloadSize + 5) % 16);
        if (padding < 4) padding += 16;
        length = 4 + 1 + payloadSize + padding;
        plain.assign(length, 0x5A);
        wire.resize(length + tagLength);
        opened.resize(length);
    }
    void run() {
        int n = 0;
        std::size_t written = 0;
        // A null key restarts the HMAC with the key and digest given in the constructor.
        EVP_MAC_init(macOut.get(), nullptr, 0, nullptr);
        EVP_MAC_update(macOut.get(), sequence, 4);
        EVP_MAC_update(macOut.get(), plain.data(), length);
        // The tag goes behind the first length bytes, so the encryption that follows does not
        // overwrite it.
        EVP_MAC_final(macOut.get(), wire.data() + length, &written, tagLength);
        EVP_EncryptUpdate(enc.get(), wire.data(), &n, plain.data(), static_cast<int>(length));
        EVP_DecryptUpdate(dec.get(), opened.data(), &n, wire.data(), static_cast<int>(length));
        EVP_MAC_init(macIn.get(), nullptr, 0, nullptr);
        EVP_MAC_update(macIn.get(), sequence, 4);
        EVP_MAC_update(macIn.get(), opened.data(), length);
        EVP_MAC_final(macIn.get(), tag, &written, tagLength);
        // Stops the process if the round trip failed, since times for wrong output would mean
        // nothing.
        if (std::memcmp(tag, wire.data() + length, tagLength) != 0) std::abort();
        benchmark::DoNotOptimize(opened.data());
    }
    std::size_t tagLength;
    const std::uint8_t key[32] = {0x22};
    const std::uint8_t iv[16] = {0x11};
    const std::uint8_t macKey[64] = {0x33};
    const std::uint8_t sequence[4] = {0, 0, 0, 1};
    std::uint8_t tag[64] = {};
    EVPCipherCtxPtr enc{EVP_CIPHER_CTX_new()}, dec{EVP_CIPHER_CTX_new()};
    EVPMACCtxPtr macOut, macIn;
    std::size_t length = 0;
    ByteBuffer plain, wire, opened;
};

template <typename Work>
void runThroughput(benchmark::State& state, Work& work) {
    for (auto _ : state) work.run();
    // Counts the payload once per round, although a round both seals and opens it. Padding, length
    // field and tag are left out.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payloadSize));
}

// Alternates both and reports raw-EVP time / protection time (1.0 = as fast as raw EVP).
template <typename Ours, typename Raw>
void runRatio(benchmark::State& state, Ours& ours, Raw& raw) {
    using Clock = std::chrono::steady_clock;
    // Sums over all iterations, so a slow spell of the machine tends to fall on both sides. The
    // middle time stamp ends one measurement and starts the other.
    Clock::duration oursTime{}, rawTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours.run();
        auto t1 = Clock::now();
        raw.run();
        auto t2 = Clock::now();
        oursTime += t1 - t0;
        rawTime += t2 - t1;
    }
    // If raw EVP took 30 ms in total and the protection 40 ms, this reports 0.75.
    state.counters["ratio"] = static_cast<double>(rawTime.count()) / static_cast<double>(oursTime.count());
}

void BM_AESGCMProtection(benchmark::State& state) {
    GCMProtection work(static_cast<std::size_t>(state.range(0)));
    runThroughput(state, work);
}
void BM_RawEVPAESGCM(benchmark::State& state) {
    RawGCM work(static_cast<std::size_t>(state.range(0)));
    runThroughput(state, work);
}
void BM_AESGCMRatio(benchmark::State& state) {
    GCMProtection ours(static_cast<std::size_t>(state.range(0)));
    RawGCM raw(static_cast<std::size_t>(state.range(0)));
    runRatio(state, ours, raw);
}
// The argument is the key length in bytes: 16 selects AES-128 and 32 selects AES-256.
BENCHMARK(BM_AESGCMProtection)->Arg(16)->Arg(32);
BENCHMARK(BM_RawEVPAESGCM)->Arg(16)->Arg(32);
BENCHMARK(BM_AESGCMRatio)->Arg(16)->Arg(32);

// Args: key length, MAC (256 or 512).
void BM_CTRProtection(benchmark::State& state) {
    CTRProtection work(static_cast<std::size_t>(state.range(0)), state.range(1) == 256);
    runThroughput(state, work);
}
void BM_RawEVPCTRHMAC(benchmark::State& state) {
    RawCTRHMAC work(static_cast<std::size_t>(state.range(0)), state.range(1) == 256);
    runThroughput(state, work);
}
void BM_CTRRatio(benchmark::State& state) {
    CTRProtection ours(static_cast<std::size_t>(state.range(0)), state.range(1) == 256);
    RawCTRHMAC raw(static_cast<std::size_t>(state.range(0)), state.range(1) == 256);
    runRatio(state, ours, raw);
}
BENCHMARK(BM_CTRProtection)->Args({16, 256})->Args({32, 256})->Args({16, 512})->Args({32, 512});
BENCHMARK(BM_RawEVPCTRHMAC)->Args({16, 256})->Args({32, 256})->Args({16, 512})->Args({32, 512});
BENCHMARK(BM_CTRRatio)->Args({16, 256})->Args({32, 256})->Args({16, 512})->Args({32, 512});

}  // namespace

BENCHMARK_MAIN();
