/*
 * Checks unencrypted packet framing, message names, random bytes and the parsing of the protocol
 * banner, mostly from tables in which each row pairs an input with its expected result. The tests
 * share no state, so a new case is usually just a new row.
 */
#include <gtest/gtest.h>

#include "ssh/core/SSHError.hpp"
#include "ssh/transport/SSHBinaryPacket.hpp"
#include "ssh/transport/SSHProtocolBanner.hpp"

namespace kestrix {
namespace {

TEST(SSHBinaryPacketTest, FrameTable) {
    struct Case {
        std::size_t payloadSize;
        int block;
        std::uint32_t packetLength;
        std::size_t padding;
    };
    // The whole frame fills blocks of at least 8 bytes with 4 or more padding bytes. For payload
    // 10 and block 16, 4 + 1 + 10 = 15 leaves 1 byte, too few, so padding is 17 and the length 32
    // - 4 = 28. Blocks 4 and 0 count as 8.
    const std::vector<Case> cases{
        {0, 8, 12, 11}, {3, 8, 12, 8}, {10, 16, 28, 17}, {3, 4, 12, 8}, {3, 0, 12, 8}, {4, 8, 12, 7}, {7, 8, 12, 4},
    };
    for (const auto& c : cases) {
        const ByteBuffer payload(c.payloadSize, 0x42);
        const auto framed = SSHBinaryPacket::frame(payload, c.block);
        SSHWireReader reader(framed);
        EXPECT_EQ(reader.readUInt32(), c.packetLength) << c.payloadSize << "/" << c.block;
        EXPECT_EQ(reader.readByte(), c.padding);
        EXPECT_EQ(framed.size(), 4 + c.packetLength);
        EXPECT_EQ(framed.size() % static_cast<std::size_t>(std::max(c.block, 8)), 0u);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), framed.begin() + 5));
    }
}

TEST(SSHBinaryPacketTest, MessageDescription) {
    EXPECT_EQ(SSHBinaryPacket{}.messageDescription(), "SSH_MSG_EMPTY");
    EXPECT_EQ((SSHBinaryPacket{0, 4, {94}, {}}).messageDescription(), "channelData");
    EXPECT_EQ((SSHBinaryPacket{0, 4, {20, 1}, {}}).messageDescription(), "kexInit");
    EXPECT_EQ((SSHBinaryPacket{0, 4, {60}, {}}).messageDescription(), "userAuthPublicKeyOK");
    EXPECT_EQ((SSHBinaryPacket{0, 4, {0}, {}}).messageDescription(), "SSH_MSG_0");
    EXPECT_EQ((SSHBinaryPacket{0, 4, {200}, {}}).messageDescription(), "SSH_MSG_200");
    EXPECT_FALSE(sshMessageID(8));
    int known = 0;
    // The counter is an int, since a std::uint8_t would wrap after 255 and never end the loop.
    // Adding or removing a message number changes the total below.
    for (int n = 0; n < 256; ++n) known += sshMessageID(static_cast<std::uint8_t>(n)).has_value();
    EXPECT_EQ(known, 30);
}

TEST(SSHBinaryPacketTest, SecureRandomBytes) {
    EXPECT_TRUE(secureRandomBytes(0).empty());
    // A negative count yields nothing rather than turning into a huge unsigned size.
    EXPECT_TRUE(secureRandomBytes(-5).empty());
    EXPECT_EQ(secureRandomBytes(16).size(), 16u);
    EXPECT_NE(secureRandomBytes(32), secureRandomBytes(32));
}

TEST(SSHProtocolBannerTest, ParseTable) {
    struct Case {
        std::string line;
        std::optional<SSHProtocolBanner> expected;
        std::string error;
    };
    // The line ending is dropped. Only the first two dashes and the first space separate fields,
    // so a-b and y z stay whole; a trailing space gives an empty comment, not a missing one. An
    // empty version or software name is incomplete, while a lower-case prefix is invalid.
    const std::vector<Case> cases{
        {"SSH-2.0-x y z\r\n", SSHProtocolBanner{"SSH-2.0-x y z", "2.0", "x", "y z"}, ""},
        {"SSH-1.99-OpenSSH_9.6", SSHProtocolBanner{"SSH-1.99-OpenSSH_9.6", "1.99", "OpenSSH_9.6", std::nullopt}, ""},
        {"SSH-2.0-a-b c-d", SSHProtocolBanner{"SSH-2.0-a-b c-d", "2.0", "a-b", "c-d"}, ""},
        {"SSH-2.0-x ", SSHProtocolBanner{"SSH-2.0-x ", "2.0", "x", ""}, ""},
        {"SSH-2.0", std::nullopt, "Banner SSH incomplet: SSH-2.0"},
        {"SSH--x", std::nullopt, "Banner SSH incomplet: SSH--x"},
        {"SSH-2.0-", std::nullopt, "Banner SSH incomplet: SSH-2.0-"},
        {"ssh-2.0-x", std::nullopt, "Banner SSH invalid: ssh-2.0-x"},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(SSHProtocolBanner::parse(c.line), *c.expected) << c.line;
        } else {
            try {
                SSHProtocolBanner::parse(c.line);
                // Without this, a banner wrongly accepted would pass unnoticed.
                ADD_FAILURE() << c.line;
            } catch (const SSHError& error) {
                EXPECT_EQ(error, SSHError::handshakeFailed(c.error));
            }
        }
    }
}

}  // namespace
}  // namespace kestrix
