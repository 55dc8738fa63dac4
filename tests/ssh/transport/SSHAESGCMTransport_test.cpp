/*
 * Drives SSHAESGCMTransportProtection with known-answer packets, round trips, damaged frames and
 * packets sealed directly through OpenSSL. gcmKeys gives both directions the same key and IV, so
 * one protection can open what another sealed. The nonce starts at the IV and moves on by one per
 * packet, so packet0 must be handled before packet1, and tests that repeat a packet build a new
 * protection. split cuts a wire packet into the 4-byte header and the body that open takes.
 */
#include "SSHTestVectors.hpp"

#include "ssh/core/SSHWireReader.hpp"
#include "ssh/transport/SSHAESGCMTransport.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace kestrix {
namespace {

using test::vector;

SSHTransportKeys gcmKeys(const ByteBuffer& iv, const ByteBuffer& key) {
    SSHTransportKeys keys;
    keys.clientToServerIV = keys.serverToClientIV = toSecretBytes(iv);
    keys.clientToServerEncryptionKey = keys.serverToClientEncryptionKey = toSecretBytes(key);
    return keys;
}

SSHTransportKeys vectorKeys() { return gcmKeys(vector("gcm.iv"), vector("gcm.key")); }

std::pair<ByteBuffer, ByteBuffer> split(const ByteBuffer& wire) {
    return {ByteBuffer(wire.begin(), wire.begin() + 4), ByteBuffer(wire.begin() + 4, wire.end())};
}

// A packet sealed by hand with any plaintext, as a misbehaving peer would.
ByteBuffer sealRaw(const ByteBuffer& key, const ByteBuffer& nonce, const ByteBuffer& plaintext) {
    ByteBuffer out(4 + plaintext.size() + 16);
    const auto length = static_cast<std::uint32_t>(plaintext.size());
    // The length field counts the plaintext alone, so 20 plaintext bytes are announced as 20
    // although 36 bytes follow the header.
    storeSSHUInt32(out.data(), length);
    EVPCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()), 1);
    // A null output pointer makes OpenSSL take these 4 bytes as additional authenticated data: the
    // tag covers them, but they stay readable. This has to come before the plaintext.
    EVP_EncryptUpdate(ctx.get(), nullptr, &n, out.data(), 4);
    EVP_EncryptUpdate(ctx.get(), out.data() + 4, &n, plaintext.data(), static_cast<int>(plaintext.size()));
    // GCM adds no bytes here, but this call completes the tag, so the tag can be fetched only
    // afterwards.
    EVP_EncryptFinal_ex(ctx.get(), out.data() + 4 + n, &n);
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + 4 + plaintext.size());
    return out;
}

TEST(SSHAESGCMTransportTest, OpensTheKnownAnswerPacketsInOrder) {
    SSHAESGCMTransportProtection protection(vectorKeys());
    for (const std::string p : {"gcm.packet0", "gcm.packet1"}) {
        const auto [header, body] = split(vector(p + ".wire"));
        const auto packet = protection.open(header, body);
        EXPECT_EQ(packet.payload, vector(p + ".payload"));
        EXPECT_EQ(packet.padding, vector(p + ".padding"));
        EXPECT_EQ(packet.packetLength, body.size() - 16);
    }
    // The stored IV starts the counter at 5, and two opened packets bring it to 7.
    EXPECT_EQ(protection.inbound.invocationCounter(), 7u);
}

// A payload buffer handed back for reuse may be shorter or longer than the next payload; none of its old bytes
// may show in the packet opened into it.
TEST(SSHAESGCMTransportTest, OpensIntoReusedPayloadStorageWithoutItsOldBytes) {
    for (const std::size_t storageSize : {std::size_t{0}, std::size_t{3}, std::size_t{17}, std::size_t{64 * 1024}}) {
        SCOPED_TRACE(storageSize);
        SSHAESGCMTransportProtection protection(vectorKeys());
        for (const std::string p : {"gcm.packet0", "gcm.packet1"}) {
            const auto [header, body] = split(vector(p + ".wire"));
            SSHBinaryPacket packet;
            // With 0xEE filler, a payload that was not cut or overwritten to its exact length
            // fails the comparison below.
            packet.payload.assign(storageSize, 0xEE);
            protection.open(header, body, packet);
            EXPECT_EQ(packet.payload, vector(p + ".payload"));
            EXPECT_EQ(packet.padding, vector(p + ".padding"));
        }
    }
}

TEST(SSHAESGCMTransportTest, SealsTheKnownAnswerBytesUpToTheRandomPadding) {
    SSHAESGCMTransportProtection protection(vectorKeys());
    for (const std::string p : {"gcm.packet0", "gcm.packet1"}) {
        const auto& expected = vector(p + ".wire");
        const auto sealed = protection.seal(vector(p + ".payload"));
        ASSERT_EQ(sealed.size(), expected.size());
        // GCM encrypts by XOR with a keystream, so these bytes depend only on key, nonce and
        // plaintext. The random padding changes the rest, including the tag.
        const std::size_t fixed = 5 + vector(p + ".payload").size();  // length, padding length, payload
        EXPECT_TRUE(std::equal(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(fixed), expected.begin()));
    }
}

TEST(SSHAESGCMTransportTest, SealedSizesFollowTheFraming) {
    SSHAESGCMTransportProtection sender(vectorKeys());
    SSHAESGCMTransportProtection receiver(vectorKeys());
    // The padding length byte, payload and padding fill whole 16-byte blocks, with at least 4
    // padding bytes. For 11 bytes, 1 + 11 + 4 = 16, and the length and tag make it 36. For 12,
    // only 3 bytes would be left, so padding grows to 19 and the wire to 4 + 32 + 16 = 52.
    for (const auto& [payloadSize, wireSize] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 36}, {11, 36}, {12, 52}, {15, 52}}) {
        const ByteBuffer payload(payloadSize, 0x5A);
        const auto sealed = sender.seal(payload);
        EXPECT_EQ(sealed.size(), wireSize);
        const auto [header, body] = split(sealed);
        EXPECT_EQ(receiver.open(header, body).payload, payload);
    }
}

TEST(SSHAESGCMTransportTest, RefusesTamperedPacketsAndMovesTheCounterOn) {
    const auto& wire = vector("gcm.packet0.wire");
    for (const std::size_t position : {std::size_t{2}, std::size_t{10}, wire.size() - 1}) {  // length, ciphertext, tag
        SCOPED_TRACE(position);
        SSHAESGCMTransportProtection protection(vectorKeys());
        auto tampered = wire;
        // At position 2 this changes the length by 256, so it no longer fits the body, yet the
        // error expected is still the authentication failure.
        tampered[position] ^= 0x01;
        const auto [header, body] = split(tampered);
        try {
            protection.open(header, body);
            ADD_FAILURE() << "a tampered packet was opened";
        } catch (const CryptoError& error) {
            EXPECT_EQ(error.kind(), CryptoError::Kind::authenticationFailure);
        }
        // The failed packet used up nonce 5, so the next packet opens with nonce 6.
        const auto [goodHeader, goodBody] = split(vector("gcm.packet1.wire"));
        EXPECT_EQ(protection.open(goodHeader, goodBody).payload, vector("gcm.packet1.payload"));
    }
}

TEST(SSHAESGCMTransportTest, MalformedFramesFailBeforeTheNonceIsTaken) {
    SSHAESGCMTransportProtection protection(vectorKeys());
    const auto [header, body] = split(vector("gcm.packet0.wire"));
    // Before C++20 a lambda cannot capture a structured binding, so the init-capture makes a plain
    // reference to it.
    test::expectSSHError([&, &body = body] { protection.open(ByteBuffer(3, 0), body); },
                         SSHError::readFailed("Header-ul AES-GCM SSH trebuie să aibă 4 octeți"));
    test::expectSSHError([&, &header = header] { protection.open(header, ByteBuffer(15, 0)); },
                         SSHError::readFailed("Pachetul AES-GCM SSH nu conține tag-ul complet"));
    // packet0 needs the first nonce, so opening it here proves that neither refusal above used it
    // up.
    EXPECT_EQ(protection.open(header, body).payload, vector("gcm.packet0.payload"));
}

TEST(SSHAESGCMTransportTest, ChecksThePaddingLengthAfterAuthentication) {
    const auto& key = vector("gcm.key");
    struct Case {
        std::uint8_t paddingLength;
        bool accepted;
    };
    // One of the 20 plaintext bytes is the padding length, leaving 19. Padding of 20 cannot fit,
    // 19 gives an empty payload, 4 is the minimum and leaves 15 payload bytes, and 3 is too
    // little.
    for (const auto& c : {Case{3, false}, Case{20, false}, Case{19, true}, Case{4, true}}) {
        SCOPED_TRACE(int(c.paddingLength));
        SSHAESGCMTransportProtection protection(vectorKeys());
        ByteBuffer plaintext(20, 0x11);  // packet_length 20: not block aligned, still accepted
        plaintext[0] = c.paddingLength;
        // The tag is genuine, so a refusal can only come from the padding check.
        const auto [header, body] = split(sealRaw(key, vector("gcm.iv"), plaintext));
        if (c.accepted) {
            const auto packet = protection.open(header, body);
            EXPECT_EQ(packet.payload.size(), 19u - c.paddingLength);
        } else {
            test::expectSSHError([&, &header = header, &body = body] { protection.open(header, body); },
                                 SSHError::readFailed("Padding AES-GCM invalid"));
        }
    }
}

TEST(SSHAESGCMTransportTest, NonceCounterAndPacketLimitsEndTheDirection) {
    auto iv = vector("gcm.iv");
    // Bytes 4 to 11 of the IV are the big-endian counter, here 2^64 - 2. One seal uses it; the
    // counter then stands at its maximum, and that value is refused.
    std::fill(iv.begin() + 4, iv.end(), 0xFF);
    iv.back() = 0xFE;
    SSHAESGCMTransportProtection protection(gcmKeys(iv, vector("gcm.key")));
    EXPECT_NO_THROW(protection.seal(ByteBuffer{1}));
    test::expectSSHError([&] { protection.seal(ByteBuffer{1}); },
                         SSHError::readFailed("Contorul nonce AES-GCM SSH a atins limita maximă"));

    SSHAESGCMTransportProtection limited(vectorKeys());
    // This count is separate from the nonce, which here is still at its start. From 2^31 - 1 one
    // more packet is let through, and at 2^31 sealing stops.
    limited.outbound.setProtectedPacketCountForTesting(2'147'483'647);
    EXPECT_NO_THROW(limited.seal(ByteBuffer{1}));
    test::expectSSHError([&] { limited.seal(ByteBuffer{1}); },
                         SSHError::readFailed("Transportul SSH a depășit limita de pachete protejate pentru AES-GCM; "
                                              "reconectare necesară"));
}

TEST(SSHAESGCMTransportTest, RefusesAnIVThatIsNotTwelveBytes) {
    test::expectSSHError([] { SSHAESGCMTransportProtection(gcmKeys(ByteBuffer(16, 1), ByteBuffer(32, 2))); },
                         SSHError::handshakeFailed("IV-ul AES-GCM SSH trebuie să aibă 12 octeți"));
}

}  // namespace
}  // namespace kestrix
