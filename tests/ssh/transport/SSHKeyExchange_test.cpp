#include "SSHTestVectors.hpp"

#include "ssh/transport/SSHKeyExchange.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace kestrix {
namespace {

SSHAlgorithmSelection selection(const std::string& kex, const std::string& hostKey = "ssh-ed25519") {
    return {kex, hostKey, "aes256-ctr", "aes256-ctr", "hmac-sha2-256", "hmac-sha2-256", "none", "none", std::nullopt,
            std::nullopt};
}

SSHKeyExchangeTranscript transcript() {
    return {SSHProtocolBanner::parse("SSH-2.0-Kestrix"), SSHProtocolBanner::parse("SSH-2.0-OpenSSH_9.2 test"),
            SSHKexInitPacket::makeClient().encode(), SSHKexInitPacket::makeClient().encode()};
}

SSHBinaryPacket reply(const ByteBuffer& hostKey, const ByteBuffer& serverPublic, const ByteBuffer& signature) {
    SSHBinaryPacket packet;
    packet.payload = {31};
    appendSSHString(packet.payload, hostKey);
    appendSSHString(packet.payload, serverPublic);
    appendSSHString(packet.payload, signature);
    return packet;
}

ByteBuffer ed25519Blob(const ByteBuffer& raw) {
    ByteBuffer blob;
    appendSSHString(blob, std::string_view("ssh-ed25519"));
    appendSSHString(blob, raw);
    return blob;
}

// The server half of an exchange, done with OpenSSL alone.
struct TestServer {
    EVPPKeyPtr hostKey{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")};
    EVPPKeyPtr ephemeral;

    explicit TestServer(bool p256)
        : ephemeral(p256 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256") : EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519")) {}

    ByteBuffer hostKeyBlob() const {
        ByteBuffer raw(32);
        std::size_t n = 32;
        EVP_PKEY_get_raw_public_key(hostKey.get(), raw.data(), &n);
        return ed25519Blob(raw);
    }

    ByteBuffer publicKey(bool p256) const {
        ByteBuffer out(p256 ? 65 : 32);
        std::size_t n = out.size();
        if (p256) {
            EVP_PKEY_get_octet_string_param(ephemeral.get(), "encoded-pub-key", out.data(), out.size(), &n);
        } else {
            EVP_PKEY_get_raw_public_key(ephemeral.get(), out.data(), &n);
        }
        return out;
    }

    ByteBuffer agree(const EVPPKeyPtr& peer) const {
        EVPPKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, ephemeral.get(), nullptr));
        std::size_t n = 0;
        EVP_PKEY_derive_init(ctx.get());
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get());
        EVP_PKEY_derive(ctx.get(), nullptr, &n);
        ByteBuffer secret(n);
        EVP_PKEY_derive(ctx.get(), secret.data(), &n);
        return secret;
    }

    ByteBuffer sign(const ByteBuffer& hash) const {
        EVPMDCtxPtr ctx(EVP_MD_CTX_new());
        ByteBuffer sig(64);
        std::size_t n = 64;
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, hostKey.get());
        EVP_DigestSign(ctx.get(), sig.data(), &n, hash.data(), hash.size());
        ByteBuffer blob;
        appendSSHString(blob, std::string_view("ssh-ed25519"));
        appendSSHString(blob, sig);
        return blob;
    }
};

TEST(SSHKeyExchangeTest, InitPayloadsCarryTheEphemeralKey) {
    const auto curve = SSHCurve25519KeyExchange().makeInitPayload();
    ASSERT_EQ(curve.size(), 37u);
    EXPECT_EQ(ByteBuffer(curve.begin(), curve.begin() + 5), (ByteBuffer{0x1E, 0, 0, 0, 0x20}));
    const auto p256 = SSHECDHNistP256KeyExchange().makeInitPayload();
    ASSERT_EQ(p256.size(), 70u);
    EXPECT_EQ(ByteBuffer(p256.begin(), p256.begin() + 6), (ByteBuffer{0x1E, 0, 0, 0, 0x41, 0x04}));
    EXPECT_NE(SSHCurve25519KeyExchange().makeInitPayload(), SSHCurve25519KeyExchange().makeInitPayload());
}

TEST(SSHKeyExchangeTest, AgreesWithAServerOnSecretAndExchangeHash) {
    for (const bool p256 : {false, true}) {
        SCOPED_TRACE(p256 ? "P-256" : "Curve25519");
        const TestServer server(p256);
        const auto t = transcript();
        const auto kex = p256 ? std::string("ecdh-sha2-nistp256") : std::string("curve25519-sha256@libssh.org");

        SSHCurve25519KeyExchange curve;
        SSHECDHNistP256KeyExchange nist;
        const auto clientPublic = p256 ? nist.publicKey() : curve.publicKey();
        EVPPKeyPtr clientKey(p256 ? makeValidatedP256PublicKey(clientPublic).release()
                                  : EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, clientPublic.data(), 32));
        const auto secret = server.agree(clientKey);
        const auto hash = computeExchangeHash(t, server.hostKeyBlob(), clientPublic, server.publicKey(p256), secret);
        const auto packet = reply(server.hostKeyBlob(), server.publicKey(p256), server.sign(hash));

        const auto result = p256 ? nist.complete(packet, t, selection(kex)) : curve.complete(packet, t, selection(kex));
        EXPECT_EQ(ByteBuffer(result.sharedSecret.begin(), result.sharedSecret.end()), secret);
        EXPECT_EQ(result.exchangeHash, hash);
        EXPECT_EQ(result.hostKey.blob, server.hostKeyBlob());

        auto otherTranscript = t;
        otherTranscript.serverKexInitPayload.push_back(0);
        test::expectSSHError([&] { p256 ? nist.complete(packet, otherTranscript, selection(kex))
                                        : curve.complete(packet, otherTranscript, selection(kex)); },
                             SSHError::hostKeyVerificationFailed("Semnătura Ed25519 a host key-ului este invalidă"));
    }
}

TEST(SSHKeyExchangeTest, ExchangeHashEncodesTheSecretAsMPInt) {
    const auto t = transcript();
    const ByteBuffer high(32, 0x80);
    ByteBuffer leadingZeros(32, 0x11);
    leadingZeros[0] = 0;
    for (const auto& secret : {high, leadingZeros}) {
        ByteBuffer input;
        for (const auto& field : {bytesOf(t.clientBanner.rawLine), bytesOf(t.serverBanner.rawLine), t.clientKexInitPayload,
                                  t.serverKexInitPayload, bytesOf("K_S"), bytesOf("Q_C"), bytesOf("Q_S")}) {
            appendSSHString(input, field);
        }
        appendSSHMPInt(input, secret);
        EXPECT_EQ(computeExchangeHash(t, bytesOf("K_S"), bytesOf("Q_C"), bytesOf("Q_S"), secret), sha256Digest(input));
    }
}

TEST(SSHKeyExchangeTest, RefusesForeignNamesShortKeysAndZeroSecrets) {
    const auto t = transcript();
    const auto hostKey = ed25519Blob(ByteBuffer(32, 9));
    const SSHBinaryPacket empty;
    test::expectSSHError([&] { SSHCurve25519KeyExchange().complete(empty, t, selection("ecdh-sha2-nistp256")); },
                         SSHError::handshakeFailed("KEX ecdh-sha2-nistp256 nu este suportat de motorul Curve25519"));
    test::expectSSHError([&] { SSHECDHNistP256KeyExchange().complete(empty, t, selection("curve25519-sha256")); },
                         SSHError::handshakeFailed("KEX curve25519-sha256 nu este suportat de motorul ECDH P-256"));
    for (const std::size_t size : {std::size_t{31}, std::size_t{33}}) {
        test::expectSSHError(
            [&] { SSHCurve25519KeyExchange().complete(reply(hostKey, ByteBuffer(size, 5), {}), t, selection("curve25519-sha256")); },
            SSHError::handshakeFailed("Cheia ephemerală Curve25519 a serverului are lungime invalidă"));
    }
    // A small-order point gives the all-zero secret.
    test::expectSSHError(
        [&] { SSHCurve25519KeyExchange().complete(reply(hostKey, ByteBuffer(32, 0), {}), t, selection("curve25519-sha256")); },
        SSHError::handshakeFailed("Shared secret Curve25519 invalid (all-zero)"));

    ByteBuffer rsa;
    appendSSHString(rsa, std::string_view("ssh-rsa"));
    appendSSHMPInt(rsa, ByteBuffer{1, 0, 1});
    appendSSHMPInt(rsa, ByteBuffer(256, 0xC5));
    test::expectSSHError(
        [&] { SSHCurve25519KeyExchange().complete(reply(rsa, ByteBuffer(32, 5), {}), t, selection("curve25519-sha256")); },
        SSHError::hostKeyVerificationFailed("Serverul a răspuns cu host key ssh-rsa, dar negocierea a ales ssh-ed25519"));
    test::expectSSHError([] { checkExchangeHashAlgorithm("diffie-hellman-group14-sha256"); },
                         SSHError::handshakeFailed("Algoritmul KEX diffie-hellman-group14-sha256 nu are hash mapat încă"));
}

TEST(SSHKeyExchangeTest, RefusesInvalidP256PeerPoints) {
    const auto t = transcript();
    const auto hostKey = ed25519Blob(ByteBuffer(32, 9));
    ByteBuffer offCurve(65, 0x07);
    offCurve[0] = 0x04;
    ByteBuffer infinity(65, 0x00);
    infinity[0] = 0x04;
    ByteBuffer primeX(65, 0x00);  // x = p, the smallest coordinate out of range
    primeX[0] = 0x04;
    const ByteBuffer p = test::fromHex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    std::copy(p.begin(), p.end(), primeX.begin() + 1);
    for (const auto& point : {offCurve, infinity, primeX, ByteBuffer(64, 4)}) {
        try {
            SSHECDHNistP256KeyExchange().complete(reply(hostKey, point, {}), t, selection("ecdh-sha2-nistp256"));
            ADD_FAILURE() << "an invalid point was accepted";
        } catch (const CryptoError& error) {
            EXPECT_EQ(error.kind(), CryptoError::Kind::invalidKey);
        }
    }
}

}  // namespace
}  // namespace kestrix
