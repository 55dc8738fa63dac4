/*
 * Tests AES-CTR packet protection, its packet parser and its MAC check with known-answer packets
 * and round trips. Each direction carries two pieces of state: the keystream, which continues from
 * packet to packet, and the sequence number, which enters the MAC without being sent. Sender and
 * receiver must therefore start from the same keys and number and handle the same packets in
 * order. vectorProtection supplies such a start, by default at 7, the number under which packet0
 * was sealed.
 */
#include "SSHTestVectors.hpp"

#include "ssh/core/SSHWireReader.hpp"
#include "ssh/transport/SSHCTRTransport.hpp"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using test::vector;

SSHTransportKeys ctrKeys() {
    SSHTransportKeys keys;
    keys.clientToServerIV = keys.serverToClientIV = toSecretBytes(vector("ctr.iv"));
    keys.clientToServerEncryptionKey = keys.serverToClientEncryptionKey = toSecretBytes(vector("ctr.key"));
    keys.clientToServerIntegrityKey = keys.serverToClientIntegrityKey = toSecretBytes(vector("ctr.mackey"));
    return keys;
}

SSHCTRTransportProtection vectorProtection(std::uint32_t sequence = 7,
                                           SSHMACAlgorithm mac = SSHMACAlgorithm::sha512) {
    return SSHCTRTransportProtection(ctrKeys(), mac, mac, sequence, sequence);
}

TEST(SSHCTRTransportTest, OpensTheKnownAnswerPacketsOnOneKeystream) {
    auto protection = vectorProtection();
    for (const std::string p : {"ctr.packet0", "ctr.packet1"}) {
        const auto packet = protection.open(vector(p + ".wire"));
        EXPECT_EQ(packet.payload, vector(p + ".payload"));
        EXPECT_EQ(packet.padding, vector(p + ".padding"));
    }
    EXPECT_EQ(protection.inbound.sequenceNumber, 9u);
}

TEST(SSHCTRTransportTest, SealsTheKnownAnswerBytesUpToTheRandomPadding) {
    auto protection = vectorProtection();
    for (const std::string p : {"ctr.packet0", "ctr.packet1"}) {
        const auto& expected = vector(p + ".wire");
        const auto sealed = protection.seal(vector(p + ".payload"));
        ASSERT_EQ(sealed.size(), expected.size());
        // The 4 length bytes, the padding length byte and the payload. The random padding after
        // them also changes the MAC, so neither can be compared.
        const std::size_t fixed = 5 + vector(p + ".payload").size();
        EXPECT_TRUE(std::equal(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(fixed), expected.begin()));
    }
    EXPECT_EQ(protection.outbound.sequenceNumber, 9u);
}

TEST(SSHCTRTransportTest, RefusesAChangedMACOrCiphertextAndKeepsTheSequenceNumber) {
    const auto& wire = vector("ctr.packet0.wire");
    // Byte 20 lies in the second 16-byte block. The length in the first block still decrypts
    // correctly, so the MAC check is what refuses the packet.
    for (const std::size_t position : {wire.size() - 1, std::size_t{20}}) {
        SCOPED_TRACE(position);
        auto protection = vectorProtection();
        auto tampered = wire;
        tampered[position] ^= 0x80;
        test::expectSSHError([&] { protection.open(tampered); },
                             SSHError::readFailed("Verificarea HMAC pentru pachetul AES-CTR a eșuat"));
        // A refused packet does not count here: the number stays at 7, whereas a failed GCM packet
        // uses up its nonce.
        EXPECT_EQ(protection.inbound.sequenceNumber, 7u);
    }
}

TEST(SSHCTRTransportTest, TheMACCoversTheSequenceNumber) {
    auto protection = vectorProtection(8);  // the packet was sealed as number 7
    test::expectSSHError([&] { protection.open(vector("ctr.packet0.wire")); },
                         SSHError::readFailed("Verificarea HMAC pentru pachetul AES-CTR a eșuat"));
}

TEST(SSHCTRTransportTest, RoundTripsWithBothMACs) {
    for (const auto mac : {SSHMACAlgorithm::sha256, SSHMACAlgorithm::sha512}) {
        auto sender = vectorProtection(0, mac);
        auto receiver = vectorProtection(0, mac);
        const auto empty = sender.seal({});
        EXPECT_EQ(empty.size(), 16 + sshMACTagLength(mac));  // packet_length 12, 11 padding bytes
        EXPECT_TRUE(receiver.open(empty).payload.empty());
        for (const std::size_t size : {std::size_t{8}, std::size_t{11}, std::size_t{32768}}) {
            const ByteBuffer payload(size, 0x42);
            EXPECT_EQ(receiver.open(sender.seal(payload)).payload, payload);
        }
    }
}

TEST(SSHCTRTransportTest, SequenceNumbersStopBeforeTheyWrap) {
    // 2^31 - 1 is the last number allowed. After that packet both directions refuse to go on, far
    // below the 2^32 where the 32-bit number would wrap and repeat.
    auto sender = vectorProtection(2'147'483'647);
    auto receiver = vectorProtection(2'147'483'647);
    const auto sealed = sender.seal(ByteBuffer{5});
    EXPECT_EQ(receiver.open(sealed).payload, ByteBuffer{5});
    test::expectSSHError([&] { sender.seal(ByteBuffer{5}); },
                         SSHError::readFailed("Transportul SSH a depășit limita de pachete protejate pentru AES-CTR "
                                              "outbound; reconectare necesară"));
    // This packet was already opened, yet the limit is reported and not a MAC failure, so the
    // limit is checked first.
    test::expectSSHError([&] { receiver.open(sealed); },
                         SSHError::readFailed("Transportul SSH a depășit limita de pachete protejate pentru AES-CTR "
                                              "inbound; reconectare necesară"));
}

TEST(SSHCTRTransportTest, RefusesImpossiblePacketLengthsInTheFirstBlock) {
    struct Case {
        std::uint32_t length;
        std::string text;
    };
    // With 11 the encrypted part would be 4 + 11 = 15 bytes, not a whole 16-byte block; 16777217
    // is one more than 16 MiB.
    const std::vector<Case> cases = {
        {4, "Packet length-ul AES-CTR este invalid: 4"},
        {11, "Lungimea pachetului AES-CTR este inconsistentă"},
        {16'777'217, "Packet length-ul AES-CTR depășește limita acceptată: 16777217"},
    };
    for (const auto& c : cases) {
        // Encrypting with the same key and IV lets the test choose what the receiver will see
        // after decryption.
        SSHCTRStreamCipher peer(SSHCTRStreamCipher::Operation::encrypt, vector("ctr.key"), vector("ctr.iv"));
        // The filler 4 also lands in the padding length byte, where it is a valid minimum, so only
        // the length is at fault.
        ByteBuffer block(16, 4);
        storeSSHUInt32(block.data(), c.length);
        auto protection = vectorProtection();
        // The length is judged from the first block alone, before the MAC can be checked, because
        // it decides how many more bytes belong to the packet.
        test::expectSSHError([&] { protection.openFirstBlock(peer.process(block)); }, SSHError::readFailed(c.text));
    }
}

TEST(SSHCTRTransportTest, ParsesDecryptedPacketsStrictly) {
    struct Case {
        ByteBuffer bytes;
        std::string text;
    };
    // Three bytes cannot hold the length field. In the second row 8 is announced but 11 - 4 = 7
    // bytes follow. In the last two, padding 3 is under the minimum of 4, and 8 exceeds the 7
    // bytes left after the padding length byte.
    const std::vector<Case> cases = {
        {{0, 0, 0}, "Pachetul SSH este prea scurt pentru a fi parse-at"},
        {{0, 0, 0, 8, 4, 1, 2, 3, 0, 0, 0}, "Packet length-ul SSH (8) nu corespunde datelor primite (11 bytes)"},
        {{0, 0, 0, 8, 3, 1, 2, 3, 4, 5, 6, 7}, "Padding-ul pachetului SSH este invalid"},
        {{0, 0, 0, 8, 8, 1, 2, 3, 4, 5, 6, 7}, "Padding-ul pachetului SSH este invalid"},
    };
    for (const auto& c : cases) {
        test::expectSSHError([&] { parseDecryptedPacket(c.bytes); }, SSHError::readFailed(c.text));
    }
    const auto packet = parseDecryptedPacket(ByteBuffer{0, 0, 0, 8, 6, 9, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(packet.payload, ByteBuffer{9});
    EXPECT_EQ(packet.padding.size(), 6u);
}

TEST(SSHCTRTransportTest, ConstantTimeEqualsComparesLengthsFirst) {
    EXPECT_TRUE(constantTimeEquals(ByteBuffer{1, 2, 3}, ByteBuffer{1, 2, 3}));
    EXPECT_FALSE(constantTimeEquals(ByteBuffer{1, 2, 3}, ByteBuffer{1, 2, 4}));
    // Buffers of different length are unequal even when the shorter one is a prefix of the longer.
    EXPECT_FALSE(constantTimeEquals(ByteBuffer{1, 2}, ByteBuffer{1, 2, 3}));
}

TEST(SSHCTRTransportTest, RefusesBadIVsAndUnknownMACs) {
    // An IV of 12 bytes would suit GCM; CTR needs a full 16-byte block as its starting counter.
    test::expectSSHError([] { SSHCTRStreamCipher(SSHCTRStreamCipher::Operation::encrypt, ByteBuffer(32), ByteBuffer(12)); },
                         SSHError::handshakeFailed("IV-ul AES-CTR SSH trebuie să aibă 16 octeți"));
    test::expectSSHError([] { sshMACAlgorithmNamed("hmac-sha1"); },
                         SSHError::handshakeFailed("MAC-ul hmac-sha1 nu este suportat încă"));
}

}  // namespace
}  // namespace kestrix
