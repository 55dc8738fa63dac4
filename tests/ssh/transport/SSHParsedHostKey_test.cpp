#include "SSHTestVectors.hpp"

#include "ssh/transport/SSHCrypto.hpp"
#include "ssh/transport/SSHParsedHostKey.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

namespace kestrix {
namespace {

ByteBuffer blobOf(std::initializer_list<ByteBuffer> strings) {
    ByteBuffer blob;
    for (const auto& s : strings) appendSSHString(blob, s);
    return blob;
}

// A host key made with OpenSSL, able to sign like a server.
struct TestHostKey {
    std::string type;
    EVPPKeyPtr key;

    explicit TestHostKey(std::string t) : type(std::move(t)) {
        if (type == "ssh-ed25519") key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
        if (type == "ecdsa-sha2-nistp256") key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        if (type == "ssh-rsa") key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048}));
    }

    ByteBuffer blob() const {
        if (type == "ssh-ed25519") {
            ByteBuffer raw(32);
            std::size_t n = 32;
            EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &n);
            return blobOf({bytesOf(type), raw});
        }
        if (type == "ecdsa-sha2-nistp256") {
            ByteBuffer point(65);
            std::size_t n = 0;
            EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), 65, &n);
            return blobOf({bytesOf(type), bytesOf("nistp256"), point});
        }
        ByteBuffer blob;
        appendSSHString(blob, std::string_view("ssh-rsa"));
        for (const char* name : {OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_N}) {
            BIGNUM* bn = nullptr;
            EVP_PKEY_get_bn_param(key.get(), name, &bn);
            ByteBuffer magnitude(static_cast<std::size_t>(BN_num_bytes(bn)));
            BN_bn2bin(bn, magnitude.data());
            BN_free(bn);
            appendSSHMPInt(blob, magnitude);
        }
        return blob;
    }

    ByteBuffer signature(const ByteBuffer& message, const std::string& algorithm) const {
        const EVP_MD* md = type == "ssh-ed25519" ? nullptr : algorithm == "rsa-sha2-512" ? EVP_sha512() : EVP_sha256();
        EVPMDCtxPtr ctx(EVP_MD_CTX_new());
        std::size_t n = 0;
        EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key.get());
        EVP_DigestSign(ctx.get(), nullptr, &n, message.data(), message.size());
        ByteBuffer sig(n);
        EVP_DigestSign(ctx.get(), sig.data(), &n, message.data(), message.size());
        sig.resize(n);
        if (type == "ecdsa-sha2-nistp256") {
            const unsigned char* cursor = sig.data();
            ECDSA_SIG* ecdsa = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(sig.size()));
            ByteBuffer r(32), s(32);
            BN_bn2binpad(ECDSA_SIG_get0_r(ecdsa), r.data(), 32);
            BN_bn2binpad(ECDSA_SIG_get0_s(ecdsa), s.data(), 32);
            ECDSA_SIG_free(ecdsa);
            sig.clear();
            appendSSHMPInt(sig, r);
            appendSSHMPInt(sig, s);
        }
        return blobOf({bytesOf(algorithm), sig});
    }
};

const ByteBuffer exchangeHash(32, 0x3C);

TEST(SSHParsedHostKeyTest, VerifiesSignaturesOfEveryKeyTypeAndRefusesOthers) {
    struct Case {
        std::string keyType;
        std::string negotiated;
        std::string signatureAlgorithm;
        std::string invalidText;
    };
    const std::vector<Case> cases = {
        {"ssh-ed25519", "ssh-ed25519", "ssh-ed25519", "Semnătura Ed25519 a host key-ului este invalidă"},
        {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256", "Semnătura ECDSA a host key-ului este invalidă"},
        {"ssh-rsa", "rsa-sha2-512", "rsa-sha2-512", "Semnătura RSA a host key-ului este invalidă"},
        {"ssh-rsa", "rsa-sha2-512", "rsa-sha2-256", "Semnătura RSA a host key-ului este invalidă"},  // may sign with the other
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyType + " " + c.signatureAlgorithm);
        const TestHostKey server(c.keyType);
        const auto parsed = SSHParsedHostKey::parse(server.blob());
        EXPECT_EQ(parsed.algorithm, c.keyType);
        EXPECT_EQ(parsed.blob, server.blob());
        const auto signature = server.signature(exchangeHash, c.signatureAlgorithm);
        EXPECT_NO_THROW(verifyHostKeySignature(signature, exchangeHash, c.negotiated, parsed));
        auto otherHash = exchangeHash;
        otherHash[0] ^= 1;
        test::expectSSHError([&] { verifyHostKeySignature(signature, otherHash, c.negotiated, parsed); },
                             SSHError::hostKeyVerificationFailed(c.invalidText));
        const TestHostKey impostor(c.keyType);
        test::expectSSHError(
            [&] { verifyHostKeySignature(impostor.signature(exchangeHash, c.signatureAlgorithm), exchangeHash, c.negotiated, parsed); },
            SSHError::hostKeyVerificationFailed(c.invalidText));
    }
}

TEST(SSHParsedHostKeyTest, RefusesMismatchedSignatureLabels) {
    const TestHostKey ed("ssh-ed25519");
    const TestHostKey rsa("ssh-rsa");
    const auto edKey = SSHParsedHostKey::parse(ed.blob());
    const auto rsaKey = SSHParsedHostKey::parse(rsa.blob());
    struct Case {
        ByteBuffer signature;
        std::string negotiated;
        const SSHParsedHostKey* key;
        std::string text;
    };
    const std::vector<Case> cases = {
        {blobOf({bytesOf("ecdsa-sha2-nistp256"), ByteBuffer(64)}), "ssh-ed25519", &edKey,
         "Semnătura host key folosește ecdsa-sha2-nistp256, dar cheia este ssh-ed25519"},
        {blobOf({bytesOf("ssh-rsa"), ByteBuffer(256)}), "rsa-sha2-256", &rsaKey,
         "Semnătura RSA folosește algoritmul nesuportat ssh-rsa"},
        {blobOf({bytesOf("ssh-ed25519"), ByteBuffer(64)}), "ecdsa-sha2-nistp256", &edKey,
         "Host key ssh-ed25519 nu este compatibilă cu algoritmul negociat ecdsa-sha2-nistp256"},
        {[] { auto b = blobOf({bytesOf("ssh-ed25519"), ByteBuffer(64)}); b.push_back(0); return b; }(), "ssh-ed25519",
         &edKey, "Blob-ul semnăturii host key conține date suplimentare"},
        {blobOf({ByteBuffer{}, ByteBuffer(64)}), "ssh-ed25519", &edKey, "Algoritmul semnăturii host key nu poate fi decodat"},
    };
    for (const auto& c : cases) {
        test::expectSSHError([&] { verifyHostKeySignature(c.signature, exchangeHash, c.negotiated, *c.key); },
                             SSHError::hostKeyVerificationFailed(c.text));
    }
}

TEST(SSHParsedHostKeyTest, ParsingRefusesMalformedAndUnsupportedBlobs) {
    auto ed = blobOf({bytesOf("ssh-ed25519"), ByteBuffer(32, 1)});
    ed.push_back(0);
    ByteBuffer rsa1024;
    appendSSHString(rsa1024, std::string_view("ssh-rsa"));
    appendSSHMPInt(rsa1024, ByteBuffer{1, 0, 1});
    appendSSHMPInt(rsa1024, ByteBuffer(128, 0xC1));
    struct Case {
        ByteBuffer blob;
        SSHError error;
    };
    const std::vector<Case> cases = {
        {ed, SSHError::hostKeyVerificationFailed("Blob-ul host key conține date suplimentare")},
        {blobOf({bytesOf("ssh-ed25519"), ByteBuffer(31, 1)}),
         SSHError::hostKeyVerificationFailed("Cheia publică Ed25519 are lungime invalidă")},
        {blobOf({bytesOf("ssh-dss"), ByteBuffer(20)}),
         SSHError::hostKeyVerificationFailed("Algoritmul host key ssh-dss nu este suportat încă")},
        {blobOf({bytesOf("ecdsa-sha2-nistp256"), bytesOf("nistp384"), ByteBuffer(97, 4)}),
         SSHError::hostKeyVerificationFailed("Curba ECDSA nistp384 nu este suportată")},
        {blobOf({bytesOf("ecdsa-sha2-nistp256"), bytesOf("nistp256"), ByteBuffer{}}),
         SSHError::hostKeyVerificationFailed("Cheia publică ECDSA P-256 este goală")},
        {blobOf({bytesOf("ecdsa-sha2-nistp256"), ByteBuffer{0xFF, 0xFE}, ByteBuffer(65, 4)}),
         SSHError::handshakeFailed("String SSH invalid UTF-8")},
        {blobOf({bytesOf("ssh-rsa"), ByteBuffer{1, 0, 1}, ByteBuffer{}}),
         SSHError::hostKeyVerificationFailed("Cheia publică RSA este incompletă")},
        {rsa1024, SSHError::hostKeyVerificationFailed("Cheia RSA a host-ului are ~1024 biți, sub minimul de 2048. Serverul "
                                                      "ar trebui să ofere ed25519/ecdsa sau o cheie RSA ≥2048 biți.")},
        {blobOf({ByteBuffer{}}), SSHError::hostKeyVerificationFailed("Algoritmul host key nu poate fi decodat")},
        {blobOf({bytesOf("ssh-ed25519")}), SSHError::handshakeFailed("Buffer SSH insuficient pentru readUInt32")},
    };
    for (const auto& c : cases) test::expectSSHError([&] { SSHParsedHostKey::parse(c.blob); }, c.error);

    // 2048 bits with the sign byte, and 2047 bits (256 bytes), both pass the floor.
    for (const auto first : {std::uint8_t{0x80}, std::uint8_t{0x40}}) {
        ByteBuffer modulus(256, 0x33);
        modulus[0] = first;
        ByteBuffer blob;
        appendSSHString(blob, std::string_view("ssh-rsa"));
        appendSSHMPInt(blob, ByteBuffer{1, 0, 1});
        appendSSHMPInt(blob, modulus);
        EXPECT_EQ(std::get<SSHParsedHostKey::RSA>(SSHParsedHostKey::parse(blob).keyMaterial).modulus, modulus);
    }
}

TEST(SSHParsedHostKeyTest, RefusesInvalidP256PointsBeforeVerifying) {
    ByteBuffer offCurve(65, 0x01);
    offCurve[0] = 0x04;
    ByteBuffer outOfRange(65, 0xFF);  // coordinates above the field prime
    outOfRange[0] = 0x04;
    ByteBuffer compressed(33, 0x02);
    for (const auto& point : {offCurve, outOfRange, compressed}) {
        const auto key = SSHParsedHostKey::parse(blobOf({bytesOf("ecdsa-sha2-nistp256"), bytesOf("nistp256"), point}));
        try {
            verifyHostKeySignature(blobOf({bytesOf("ecdsa-sha2-nistp256"), ByteBuffer(8, 0)}), exchangeHash,
                                   "ecdsa-sha2-nistp256", key);
            ADD_FAILURE() << "an invalid point was used";
        } catch (const SSHError& error) {
            EXPECT_EQ(error.errorCase(), SSHError::Case::hostKeyVerificationFailed);
            EXPECT_TRUE(error.detail()->starts_with("Cheia publică ECDSA nu a putut fi creată: ")) << error.what();
        }
    }
}

TEST(SSHParsedHostKeyTest, DERHelpersFollowX690) {
    EXPECT_EQ(derEncodeLength(127), ByteBuffer{127});
    EXPECT_EQ(derEncodeLength(128), (ByteBuffer{0x81, 0x80}));
    EXPECT_EQ(derEncodeLength(300), (ByteBuffer{0x82, 0x01, 0x2C}));
    EXPECT_EQ(derEncodeInteger(ByteBuffer{0, 0, 0x80}), (ByteBuffer{0x02, 0x02, 0x00, 0x80}));
    EXPECT_EQ(derEncodeInteger(ByteBuffer{}), (ByteBuffer{0x02, 0x01, 0x00}));
    EXPECT_EQ(derEncodeBitString(ByteBuffer{0xAB}), (ByteBuffer{0x03, 0x02, 0x00, 0xAB}));
    ByteBuffer signature;
    appendSSHMPInt(signature, ByteBuffer{0x81});
    appendSSHMPInt(signature, ByteBuffer{0x01});
    EXPECT_EQ(ecdsaSignatureToDER(signature), (ByteBuffer{0x30, 0x07, 0x02, 0x02, 0x00, 0x81, 0x02, 0x01, 0x01}));
    signature.push_back(0);
    test::expectSSHError([&] { ecdsaSignatureToDER(signature); },
                         SSHError::hostKeyVerificationFailed("Semnătura ECDSA conține date suplimentare"));
}

}  // namespace
}  // namespace kestrix
