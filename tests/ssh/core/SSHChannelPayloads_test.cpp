/*
 * Compares SSH connection-protocol payloads with buffers spelled out by hand: the encoders must
 * give the same bytes, and the parsers must give the expected fields or error. bytesOf() writes
 * message numbers, channels and length prefixes, and appendText() adds the raw text after them.
 * The lengths are typed in, not computed, so a wrong prefix from an encoder cannot be repeated in
 * the expected value.
 */
#include <gtest/gtest.h>

#include "ssh/core/SSHChannelPayloads.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {
namespace {

// Takes ints so that callers need no casts; a value outside 0 to 255 would be cut to its low byte.
ByteBuffer bytesOf(std::initializer_list<int> values) {
    ByteBuffer b;
    for (int v : values) b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

void appendText(ByteBuffer& b, std::string_view text) {
    b.insert(b.end(), text.begin(), text.end());
}

TEST(SSHChannelPayloadsTest, TerminalModesBlob) {
    const auto blob = encodeTerminalModes();
    // 27 modes of five bytes each, an opcode and a 32-bit value, plus the closing zero: 27 * 5 + 1
    // = 136.
    ASSERT_EQ(blob.size(), 136u);
    const std::vector<std::pair<int, std::uint32_t>> modes{
        {1, 3},   {2, 28},  {3, 127}, {4, 21},  {5, 4},  {8, 17},  {9, 19},  {10, 26}, {33, 0},  {34, 0},  {35, 0},  {36, 1},   {38, 1},   {39, 0},
        {40, 0},  {50, 1},  {51, 1},  {53, 1},  {54, 1}, {55, 1},  {56, 0},  {59, 1},  {70, 1},  {72, 1},  {91, 1},  {128, 38400}, {129, 38400},
    };
    ByteBuffer expected;
    for (const auto& [opcode, value] : modes) {
        expected.push_back(static_cast<std::uint8_t>(opcode));
        appendSSHUInt32(expected, value);
    }
    expected.push_back(0);
    EXPECT_EQ(blob, expected);
    EXPECT_EQ(encodeTerminalModes(), blob);
}

TEST(SSHChannelPayloadsTest, EncodersByteForByte) {
    ByteBuffer shell = bytesOf({98, 0, 0, 0, 0, 0, 0, 0, 5});
    appendText(shell, "shell");
    shell.push_back(1);
    EXPECT_EQ(encodeShellRequest(0, true), shell);

    ByteBuffer open = bytesOf({90, 0, 0, 0, 7});
    appendText(open, "session");
    // Three big-endian numbers: channel 3, a window of 0x200000 = 2,097,152 and a maximum packet
    // of 0x8000 = 32,768.
    for (int v : {0, 0, 0, 3, 0, 0x20, 0, 0, 0, 0, 0x80, 0}) open.push_back(static_cast<std::uint8_t>(v));
    EXPECT_EQ(encodeSessionChannelOpen(3, 2'097'152, 32'768), open);

    ByteBuffer exec = bytesOf({98, 0, 0, 0, 9, 0, 0, 0, 4});
    appendText(exec, "exec");
    exec.push_back(0);
    for (int v : {0, 0, 0, 5}) exec.push_back(static_cast<std::uint8_t>(v));
    appendText(exec, "ls -l");
    EXPECT_EQ(encodeExecRequest(9, "ls -l", false), exec);

    // Channel 256 must appear as 0, 0, 1, 0, which shows the byte order where a small number would
    // not show a carry.
    ByteBuffer subsystem = bytesOf({98, 0, 0, 1, 0, 0, 0, 0, 9});
    appendText(subsystem, "subsystem");
    subsystem.push_back(1);
    for (int v : {0, 0, 0, 4}) subsystem.push_back(static_cast<std::uint8_t>(v));
    appendText(subsystem, "sftp");
    EXPECT_EQ(encodeSubsystemRequest(256, "sftp", true), subsystem);

    const auto resize = encodeWindowChangeRequest(7, 120, 32);
    ByteBuffer head = bytesOf({98, 0, 0, 0, 7, 0, 0, 0, 13});
    appendText(head, "window-change");
    head.push_back(0);
    // Ends the test on a wrong size, because the two comparisons that follow read that many bytes
    // from resize.
    ASSERT_EQ(resize.size(), head.size() + 16);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), resize.begin()));
    // 120 columns and 32 rows, then the width and height in pixels, both sent as 0.
    EXPECT_EQ(ByteBuffer(resize.end() - 16, resize.end()), bytesOf({0, 0, 0, 120, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SSHChannelPayloadsTest, InboundChannelRequests) {
    ByteBuffer exitStatus = bytesOf({98, 0, 0, 0, 2, 0, 0, 0, 11});
    appendText(exitStatus, "exit-status");
    exitStatus.push_back(2);  // any non-zero byte is true
    for (int v : {0, 0, 0, 42}) exitStatus.push_back(static_cast<std::uint8_t>(v));
    const auto parsed = SSHInboundChannelRequest::parse(exitStatus);
    EXPECT_EQ(parsed, (SSHInboundChannelRequest{2, "exit-status", true, bytesOf({0, 0, 0, 42})}));

    ByteBuffer bare = bytesOf({98, 0, 0, 0, 1, 0, 0, 0, 3});
    appendText(bare, "eow");
    bare.push_back(0);
    EXPECT_TRUE(SSHInboundChannelRequest::parse(bare).requestData.empty());

    // A global request has no channel number, so the length of its name follows the message number
    // directly.
    ByteBuffer global = bytesOf({80, 0, 0, 0, 5});
    appendText(global, "hello");
    global.push_back(1);
    global.push_back(9);
    EXPECT_EQ(SSHInboundGlobalRequest::parse(global), (SSHInboundGlobalRequest{"hello", true, bytesOf({9})}));

    // 0xC3 opens a two-byte UTF-8 character, but 0x28 is not a continuation byte.
    ByteBuffer badText = bytesOf({98, 0, 0, 0, 1, 0, 0, 0, 2, 0xC3, 0x28, 1});
    try {
        SSHInboundChannelRequest::parse(badText);
        FAIL();
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::handshakeFailed("String SSH invalid UTF-8"));
    }
    try {
        // Two bytes remain after the message number, where the channel number needs four.
        SSHInboundChannelRequest::parse(bytesOf({98, 0, 0}));
        FAIL();
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::handshakeFailed("Buffer SSH insuficient pentru readUInt32"));
    }
}

TEST(SSHChannelPayloadsTest, ChannelOpenFailure) {
    ByteBuffer payload = bytesOf({92, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 7});  // "refuză" is 7 UTF-8 bytes
    appendText(payload, "refuză");
    for (int v : {0, 0, 0, 2}) payload.push_back(static_cast<std::uint8_t>(v));
    appendText(payload, "ro");
    payload.push_back(0xAA);  // trailing bytes are ignored
    EXPECT_EQ(parseChannelOpenFailure(payload), (SSHChannelOpenFailure{4, 2, "refuză", "ro"}));
}

}  // namespace
}  // namespace kestrix
