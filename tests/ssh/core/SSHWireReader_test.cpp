#include <gtest/gtest.h>

#include <functional>

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHWireReader.hpp"

namespace kestrix {
namespace {

std::string handshakeDetail(const std::function<void()>& action) {
    try {
        action();
    } catch (const SSHWireFormatError& error) {
        // Its own type, and the handshake failure the SSH layers report.
        EXPECT_EQ(error.errorCase(), SSHError::Case::handshakeFailed);
        return error.detail().value_or("");
    }
    return "<no error>";
}

TEST(SSHWireReaderTest, PrimitiveReadsFailWithoutMovingTheCursor) {
    const ByteBuffer bytes{0x01, 0x00, 0x00, 0x01};
    SSHWireReader reader(bytes);
    EXPECT_EQ(reader.readByte(), 0x01);
    EXPECT_EQ(handshakeDetail([&] { reader.readUInt32(); }), "Buffer SSH insuficient pentru readUInt32");
    EXPECT_EQ(reader.offset(), 1);
    EXPECT_EQ(reader.readData(0), ByteBuffer{});
    EXPECT_EQ(handshakeDetail([&] { reader.readData(-1); }), "Buffer SSH insuficient pentru readData(-1)");
    EXPECT_EQ(reader.readData(3), (ByteBuffer{0, 0, 1}));
    EXPECT_EQ(reader.readData(0), ByteBuffer{});
    EXPECT_EQ(handshakeDetail([&] { reader.readByte(); }), "Buffer SSH insuficient pentru readByte");
    EXPECT_EQ(reader.offset(), 4);
}

TEST(SSHWireReaderTest, WideIntegersPeeksAndViewsLeaveTheCursorRight) {
    const ByteBuffer bytes{0x80, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 2, 'h', 'i', 0, 0, 0, 9, 'x'};
    SSHWireReader reader(bytes);
    EXPECT_EQ(reader.peekUInt32(), 0x80000000u);
    EXPECT_EQ(reader.offset(), 0);
    EXPECT_EQ(reader.readUInt64(), 0x8000000000000001ull);
    EXPECT_EQ(reader.peekUInt32(), 2u);
    const auto view = reader.readStringView();
    EXPECT_EQ(std::string(view.begin(), view.end()), "hi");
    EXPECT_EQ(view.data(), bytes.data() + 12) << "a view, not a copy";
    EXPECT_EQ(handshakeDetail([&] { reader.readStringView(); }), "Buffer SSH insuficient pentru readData(9)");
    EXPECT_EQ(reader.offset(), 14);
    EXPECT_EQ(handshakeDetail([&] { reader.readUInt64(); }), "Buffer SSH insuficient pentru readUInt64");
    reader.readData(4);
    EXPECT_EQ(handshakeDetail([&] { reader.peekUInt32(); }), "Buffer SSH insuficient pentru peekUInt32");
    EXPECT_EQ(reader.offset(), 18);

    std::uint8_t fixed[8] = {};
    storeSSHUInt64(fixed, 0xFEDCBA9876543210ull);
    EXPECT_EQ(loadSSHUInt64(fixed), 0xFEDCBA9876543210ull);
    EXPECT_EQ(loadSSHUInt32(fixed + 4), 0x76543210u);
    storeSSHUInt32(fixed, 0x01020304u);
    EXPECT_EQ(fixed[0], 1);
    EXPECT_EQ(fixed[3], 4);
}

TEST(SSHWireReaderTest, StringLengthBeyondDataShowsTheCount) {
    ByteBuffer bytes{0x00, 0x00, 0x01, 0x00};
    bytes.resize(14, 'x');
    SSHWireReader reader(bytes);
    EXPECT_EQ(handshakeDetail([&] { reader.readString(); }), "Buffer SSH insuficient pentru readData(256)");
    EXPECT_EQ(reader.offset(), 4);
    const ByteBuffer huge{0xFF, 0xFF, 0xFF, 0xFF, 'a'};
    SSHWireReader hugeReader(huge);
    EXPECT_EQ(handshakeDetail([&] { hugeReader.readString(); }), "Buffer SSH insuficient pentru readData(4294967295)");
}

TEST(SSHWireReaderTest, NameLists) {
    struct Case {
        const char* name;
        ByteBuffer bytes;
        std::vector<std::string> expected;
    };
    auto nameList = [](std::string text) {
        ByteBuffer b;
        appendSSHString(b, std::string_view(text));
        return b;
    };
    const std::vector<Case> cases{
        {"empty", {0, 0, 0, 0}, {}},
        {"doubled and trailing comma", nameList("a,,b,"), {"a", "b"}},
        {"lone comma", nameList(","), {}},
        {"spaces stay", nameList(" a,b "), {" a", "b "}},
    };
    for (const auto& c : cases) {
        SSHWireReader reader(c.bytes);
        EXPECT_EQ(reader.readNameList(), c.expected) << c.name;
    }
    const ByteBuffer invalid{0, 0, 0, 2, 0xFF, 0xFE};
    SSHWireReader reader(invalid);
    EXPECT_EQ(handshakeDetail([&] { reader.readNameList(); }), "Name-list SSH invalid UTF-8");
    EXPECT_EQ(reader.offset(), 6);
}

TEST(SSHWireReaderTest, MPIntReadTable) {
    struct Case {
        ByteBuffer wire;
        ByteBuffer magnitude;
    };
    const std::vector<Case> cases{
        {{0, 0, 0, 2, 0x00, 0x80}, {0x80}},
        {{0, 0, 0, 0}, {}},
        {{0, 0, 0, 1, 0x00}, {}},
        {{0, 0, 0, 2, 0x00, 0x00}, {0x00}},
        {{0, 0, 0, 3, 0x00, 0x00, 0x05}, {0x05}},
        {{0, 0, 0, 2, 0x01, 0x00}, {0x01, 0x00}},
        {{0, 0, 0, 1, 0x80}, {0x80}},  // a "negative" value stays as it is
    };
    for (const auto& c : cases) {
        SSHWireReader reader(c.wire);
        EXPECT_EQ(reader.readMPInt(), c.magnitude);
        EXPECT_TRUE(reader.atEnd());
    }
}

TEST(SSHWireWriterTest, WriterTable) {
    struct Case {
        const char* name;
        std::function<void(ByteBuffer&)> write;
        ByteBuffer expected;
    };
    const std::vector<Case> cases{
        {"uint32", [](ByteBuffer& b) { appendSSHUInt32(b, 1'048'576); }, {0x00, 0x10, 0x00, 0x00}},
        {"empty string", [](ByteBuffer& b) { appendSSHString(b, ByteBuffer{}); }, {0, 0, 0, 0}},
        {"text", [](ByteBuffer& b) { appendSSHString(b, "ă"); }, {0, 0, 0, 2, 0xC4, 0x83}},
        {"name-list", [](ByteBuffer& b) { appendSSHNameList(b, {"a", "bc"}); }, {0, 0, 0, 4, 'a', ',', 'b', 'c'}},
        {"mpint zero", [](ByteBuffer& b) { appendSSHMPInt(b, ByteBuffer{0, 0}); }, {0, 0, 0, 0}},
        {"mpint empty", [](ByteBuffer& b) { appendSSHMPInt(b, ByteBuffer{}); }, {0, 0, 0, 0}},
        {"mpint 7F", [](ByteBuffer& b) { appendSSHMPInt(b, ByteBuffer{0x7F}); }, {0, 0, 0, 1, 0x7F}},
        {"mpint 80", [](ByteBuffer& b) { appendSSHMPInt(b, ByteBuffer{0x80}); }, {0, 0, 0, 2, 0x00, 0x80}},
        {"mpint 00 01 00", [](ByteBuffer& b) { appendSSHMPInt(b, ByteBuffer{0, 1, 0}); }, {0, 0, 0, 2, 0x01, 0x00}},
        {"mpint 00 00 80 01", [](ByteBuffer& b) { appendSSHMPInt(b, ByteBuffer{0, 0, 0x80, 0x01}); }, {0, 0, 0, 3, 0x00, 0x80, 0x01}},
        {"boolean", [](ByteBuffer& b) { appendSSHBoolean(b, true); appendSSHBoolean(b, false); }, {1, 0}},
        {"uint64", [](ByteBuffer& b) { appendSSHUInt64(b, 0x0102030405060708ull); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"network uint16", [](ByteBuffer& b) { appendNetworkUInt16(b, 0x1F90); }, {0x1F, 0x90}},
        {"patched length after a prefix",
         [](ByteBuffer& b) {
             appendSSHByte(b, 9);
             const auto at = reserveSSHLength(b);
             appendSSHByte(b, 7);
             appendSSHString(b, "ab");
             patchSSHLength(b, at);
         },
         {9, 0, 0, 0, 7, 7, 0, 0, 0, 2, 'a', 'b'}},
        {"patched empty length", [](ByteBuffer& b) { patchSSHLength(b, reserveSSHLength(b)); }, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        ByteBuffer buffer;
        c.write(buffer);
        EXPECT_EQ(buffer, c.expected) << c.name;
    }
}

TEST(SSHWireWriterTest, MPIntRoundTripsThroughTheReader) {
    for (const ByteBuffer& magnitude : {ByteBuffer{0x01}, ByteBuffer{0xFF, 0x00}, ByteBuffer{0x7F, 0xFF, 0xFF}}) {
        ByteBuffer wire;
        appendSSHMPInt(wire, magnitude);
        SSHWireReader reader(wire);
        EXPECT_EQ(reader.readMPInt(), magnitude);
    }
}

}  // namespace
}  // namespace kestrix
