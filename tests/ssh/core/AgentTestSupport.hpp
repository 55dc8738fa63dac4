/*
 * Gives the agent tests an independent signature check and a fake agent whose replies are fixed in
 * advance. verifySSHSignature turns SSH wire blobs into an OpenSSL key and signature, and
 * publicKeyBlobFromFile supplies a key blob to compare with what an agent reports. ScriptedAgent
 * listens on a UNIX socket and serves one connection on its own thread, which its destructor stops
 * and joins. Its reply is sent byte for byte with no length added, so a test can send broken
 * frames.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ssh/core/SSHWireReader.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

// Checks an SSH signature blob over data with the public key blob, using OpenSSL only.
inline bool verifySSHSignature(const ByteBuffer& keyBlob, const ByteBuffer& signatureBlob, const ByteBuffer& data) {
    SSHWireReader key(keyBlob);
    const auto keyType = key.readText();
    // A signature blob is an algorithm name followed by the signature bytes; here the name matters
    // only for choosing the RSA digest.
    SSHWireReader signature(signatureBlob);
    const auto signatureType = signature.readText();
    auto signatureBytes = signature.readString();

    EVP_PKEY* pkey = nullptr;
    // Stays null for Ed25519, which OpenSSL verifies without a separate digest.
    const EVP_MD* digest = nullptr;
    ByteBuffer encodedSignature = signatureBytes;
    if (keyType == "ssh-ed25519") {
        const auto raw = key.readString();
        pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size());
    } else {
        OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
        const char* algorithm = nullptr;
        BIGNUM* n = nullptr;
        BIGNUM* e = nullptr;
        // Declared outside the branch because the builder keeps a pointer to these bytes until
        // OSSL_PARAM_BLD_to_param copies them.
        ByteBuffer point;
        if (keyType == "ecdsa-sha2-nistp256") {
            (void)key.readText();
            point = key.readString();
            OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
            OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
            algorithm = "EC";
            digest = EVP_sha256();
            // SSH carries an ECDSA signature as two integers, r and s, while OpenSSL expects them
            // in a DER sequence, so they are encoded again.
            SSHWireReader pair(signatureBytes);
            const auto r = pair.readMPInt();
            const auto s = pair.readMPInt();
            ECDSA_SIG* der = ECDSA_SIG_new();
            // ECDSA_SIG_set0 takes ownership of both numbers; freeing der releases them too, and a
            // separate BN_free would free them twice.
            ECDSA_SIG_set0(der, BN_bin2bn(r.data(), static_cast<int>(r.size()), nullptr),
                           BN_bin2bn(s.data(), static_cast<int>(s.size()), nullptr));
            // A null pointer makes i2d_ECDSA_SIG allocate the buffer, which then has to be
            // released with OPENSSL_free.
            unsigned char* out = nullptr;
            const int length = i2d_ECDSA_SIG(der, &out);
            encodedSignature.assign(out, out + length);
            OPENSSL_free(out);
            ECDSA_SIG_free(der);
        } else if (keyType == "ssh-rsa") {
            // The SSH blob stores the exponent before the modulus, so these two reads must keep
            // this order.
            const auto exponent = key.readMPInt();
            const auto modulus = key.readMPInt();
            e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
            n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
            OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
            OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
            algorithm = "RSA";
            // An RSA key has the type ssh-rsa whichever hash was used, so the digest has to come
            // from the signature's name.
            if (signatureType == "rsa-sha2-256") digest = EVP_sha256();
            else if (signatureType == "rsa-sha2-512") digest = EVP_sha512();
            else digest = EVP_sha1();
        } else {
            OSSL_PARAM_BLD_free(builder);
            throw std::runtime_error("unexpected key type " + keyType);
        }
        // The builder refers to n and e until this call, so they are freed only afterwards. For an
        // EC key both are null, which BN_free accepts.
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr);
        EVP_PKEY_fromdata_init(context);
        EVP_PKEY_fromdata(context, &pkey, EVP_PKEY_PUBLIC_KEY, params);
        EVP_PKEY_CTX_free(context);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(builder);
        BN_free(n);
        BN_free(e);
    }
    if (!pkey) throw std::runtime_error("cannot build the public key");
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 needs the one-shot EVP_DigestVerify. The result is compared with 1 because errors
    // can be negative, which would otherwise read as true.
    bool valid = EVP_DigestVerifyInit(context, nullptr, digest, nullptr, pkey) == 1 &&
                 EVP_DigestVerify(context, encodedSignature.data(), encodedSignature.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(pkey);
    return valid;
}

// The blob of an OpenSSH .pub file (second field, Base64).
inline ByteBuffer publicKeyBlobFromFile(const std::filesystem::path& publicKey) {
    std::ifstream input(publicKey);
    std::string type, base64;
    input >> type >> base64;
    ByteBuffer decoded(base64.size());
    const int length = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                       static_cast<int>(base64.size()));
    if (length < 0) throw std::runtime_error("bad public key file");
    // EVP_DecodeBlock counts padding as decoded zero bytes: "AAE=" reports 3 bytes though only 2
    // are data, so one is cut for each '='.
    std::size_t padding = 0;
    for (auto it = base64.rbegin(); it != base64.rend() && *it == '='; ++it) ++padding;
    decoded.resize(static_cast<std::size_t>(length) - padding);
    return decoded;
}

// A scripted agent on a UNIX socket: takes one request, sends the given bytes, then closes or keeps quiet.
class ScriptedAgent {
public:
    ScriptedAgent(ByteBuffer reply, bool holdOpen) : reply_(std::move(reply)), holdOpen_(holdOpen) {
        path_ = (folder_.path() / "s.sock").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0) {
            throw std::runtime_error("cannot listen on " + path_);
        }
        // Started last, when the socket already listens, so a client can connect as soon as the
        // constructor returns.
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedAgent() {
        // The flag must be set before the join, or the thread could go on waiting for a client.
        // The listener is closed after it because the thread still uses it.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    const std::string& path() const { return path_; }

private:
    bool waitReadable(int fd) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fd, POLLIN, 0};
            // A hangup also makes poll return a positive count, so true means that read will not
            // block, not that data has arrived.
            if (::poll(&entry, 1, 20) > 0) return true;
        }
        return false;
    }
    void serve() {
        if (!waitReadable(listener_)) return;
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        unsigned char header[4];
        std::size_t got = 0;
        while (got < 4 && waitReadable(connection)) {
            const auto count = ::read(connection, header + got, 4 - got);
            if (count <= 0) break;
            got += static_cast<std::size_t>(count);
        }
        // The length excludes its own four bytes. If the header was cut short, no body is awaited
        // and the reply is still sent.
        std::size_t left = got == 4 ? SSHWireReader(std::span<const std::uint8_t>(header, 4)).readUInt32() : 0;
        unsigned char buffer[4096];
        // Drains the request without looking at it, since closing with unread bytes can reset the
        // peer's connection on Linux. The read is capped at what is left of this request.
        while (left > 0 && waitReadable(connection)) {
            const auto count = ::read(connection, buffer, std::min(left, sizeof buffer));
            if (count <= 0) break;
            left -= static_cast<std::size_t>(count);
        }
        std::size_t sent = 0;
        while (sent < reply_.size()) {
            const auto count = ::write(connection, reply_.data() + sent, reply_.size() - sent);
            if (count <= 0) break;
            sent += static_cast<std::size_t>(count);
        }
        // Keeps the connection quiet until the client hangs up or the destructor sets stop_; a
        // wait that times out just goes round again.
        if (holdOpen_) {
            while (!stop_) {
                if (waitReadable(connection) && ::read(connection, buffer, sizeof buffer) <= 0) break;
            }
        }
        ::close(connection);
    }

    TemporaryDirectory folder_{"scripted-agent", processRuntimeFolder()};
    std::string path_;
    ByteBuffer reply_;
    bool holdOpen_;
    int listener_ = -1;
    // Atomic because the destroying thread writes it while the serving thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kestrix::test
