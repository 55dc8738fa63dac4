/*
 * Checks the SFTP wire layer on hand-built bytes: splitting a stream into frames, decoding
 * replies, reading attribute blocks, building requests and sorting listings. Small helpers turn
 * lists or appending lambdas into buffers and a thrown error into its text, so refusals can sit in
 * tables beside accepted input. Framing and decoding are separate steps: extractSFTPPacket strips
 * the four-byte length, and decodeSFTPResponse takes the remaining body, starting at the type
 * byte. Error texts are compared word for word, so rewording a message breaks these tests.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sftp/SFTPDirectoryEntry.hpp"
#include "sftp/SFTPError.hpp"
#include "sftp/SFTPPacket.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {
namespace {

// Takes ints so that a braced list can mix numbers and character literals; each value keeps just
// its low eight bits.
ByteBuffer bytesOf(std::initializer_list<int> values) {
    ByteBuffer out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

ByteBuffer body(std::function<void(ByteBuffer&)> build) {
    ByteBuffer out;
    build(out);
    return out;
}

// An action that throws nothing yields a text that no expected failure matches, so a missing
// refusal shows up as a mismatch. Exceptions of other types pass through and fail the test.
std::string failureText(const std::function<void()>& action) {
    try {
        action();
    } catch (const SFTPError& error) {
        return error.description();
    } catch (const SSHError& error) {
        return error.description();
    }
    return "no failure";
}

TEST(SFTPFraming, DeclaredLengthLimitsAndIncompleteFrames) {
    struct Case {
        const char* name;
        ByteBuffer buffered;
        std::string failure;  // empty: no failure
        bool yieldsBody;
    };
    // The limit is inclusive: 0x00400000 is 4194304 and waits for more bytes, while 0x00400001 is
    // 4194305 and is refused from the header alone. The last row declares 2 bytes but carries 3,
    // so one byte must stay for the next frame.
    const std::vector<Case> cases = {
        {"length 0 is refused", bytesOf({0, 0, 0, 0, 2}), "Răspuns SFTP invalid: Lungime SFTP invalidă", false},
        {"just above 4 MiB is refused", bytesOf({0x00, 0x40, 0x00, 0x01}),
         "Răspuns SFTP invalid: Pachet SFTP prea mare: 4194305 bytes", false},
        {"exactly 4 MiB waits for its body", bytesOf({0x00, 0x40, 0x00, 0x00, 0x65}), "", false},
        {"header without body waits", bytesOf({0, 0, 0, 5}), "", false},
        {"three bytes wait", bytesOf({0, 0, 0}), "", false},
        {"complete frame yields its body", bytesOf({0, 0, 0, 2, 2, 9, 1}), "", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SFTPInboundBuffer buffer;
        buffer.append(testCase.buffered);
        if (!testCase.failure.empty()) {
            EXPECT_EQ(failureText([&] { extractSFTPPacket(buffer); }), testCase.failure);
            // The offending header stays, so the failure repeats.
            EXPECT_EQ(ByteBuffer(buffer.bytes().begin(), buffer.bytes().end()), testCase.buffered);
            EXPECT_EQ(failureText([&] { extractSFTPPacket(buffer); }), testCase.failure);
            continue;
        }
        const auto extracted = extractSFTPPacket(buffer);
        EXPECT_EQ(extracted.has_value(), testCase.yieldsBody);
        if (testCase.yieldsBody) {
            EXPECT_EQ(*extracted, bytesOf({2, 9}));
            EXPECT_EQ(buffer.size(), 1u);
        } else {
            EXPECT_EQ(buffer.size(), testCase.buffered.size());
        }
    }
}

TEST(SFTPFraming, TwoFramesInOneReadAndOneFrameOverManyReads) {
    // The frame has 19 bytes: length 4, type 1, request id 4, code 4, then the text as length 4
    // plus 2 characters.
    const auto frame = SFTPRequestBuilder(SFTPPacketType::status, 7u).uint32(0).text("ok").take();
    SFTPInboundBuffer buffer;
    // Requests built onto one buffer one after another frame exactly as separate ones.
    ByteBuffer both{0xEE};
    SFTPRequestBuilder(both, SFTPPacketType::status, 7u).uint32(0).text("ok").finish();
    SFTPRequestBuilder(both, SFTPPacketType::status, 7u).uint32(0).text("ok").finish();
    ByteBuffer expected{0xEE};
    expected.insert(expected.end(), frame.begin(), frame.end());
    expected.insert(expected.end(), frame.begin(), frame.end());
    ASSERT_EQ(both, expected);
    // The marker is no part of a frame; left in place it would be read as the first length byte.
    both.erase(both.begin());
    buffer.append(both);
    EXPECT_TRUE(extractSFTPPacket(buffer));
    EXPECT_TRUE(extractSFTPPacket(buffer));
    EXPECT_FALSE(extractSFTPPacket(buffer));

    // Bytes 0 to 17 go in singly and none may complete the frame; byte 18 then does.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        buffer.append(std::span(frame).subspan(i, 1));
        EXPECT_FALSE(extractSFTPPacket(buffer)) << i;
    }
    buffer.append(std::span(frame).subspan(frame.size() - 1));
    const auto extracted = extractSFTPPacket(buffer);
    ASSERT_TRUE(extracted);
    const auto response = decodeSFTPResponse(*extracted);
    ASSERT_TRUE(response.as<SFTPResponse::Status>());
    EXPECT_EQ(response.as<SFTPResponse::Status>()->requestID, 7u);
}

TEST(SFTPDecoder, MalformedBodies) {
    struct Case {
        const char* name;
        ByteBuffer body;
        std::string failure;
    };
    // A NAME entry takes at least 12 bytes: two empty strings of 4 and attribute flags of 4. The
    // first NAME row supplies 16385 * 12 bytes, so only the cap of 16384 can refuse it. The second
    // claims 3 entries, which need 36 bytes, but has 35, and the message must blame the count, not
    // a short read.
    const std::vector<Case> cases = {
        {"VERSION without its number", bytesOf({2}), "Răspuns SFTP invalid: Buffer SSH insuficient pentru readUInt32"},
        {"empty body", {}, "Răspuns SFTP invalid: Buffer SSH insuficient pentru readByte"},
        {"LSTAT is no response", bytesOf({7, 0, 0, 0, 1}), "Pachet SFTP neașteptat: Tipul 7 nu este gestionat în parser"},
        {"type 200 is unknown", bytesOf({200}), "Răspuns SFTP invalid: Tip SFTP necunoscut 200"},
        {"NAME count above 16384 with bytes to spare",
         body([](ByteBuffer& b) {
             b.push_back(104);
             appendSSHUInt32(b, 1);
             appendSSHUInt32(b, 16385);
             b.resize(b.size() + 16385 * 12, 0);
         }),
         "Răspuns SFTP invalid: Răspuns SFTP NAME cu prea multe intrări: 16385"},
        {"NAME count 3 with 35 bytes",
         body([](ByteBuffer& b) {
             b.push_back(104);
             appendSSHUInt32(b, 1);
             appendSSHUInt32(b, 3);
             b.resize(b.size() + 35, 0);
         }),
         "Răspuns SFTP invalid: Răspuns SFTP NAME cu prea multe intrări: 3"},
        {"STATUS message not UTF-8",
         body([](ByteBuffer& b) {
             b.push_back(101);
             appendSSHUInt32(b, 1);
             appendSSHUInt32(b, 4);
             appendSSHString(b, bytesOf({0xFF, 0xFE}));
         }),
         "Răspuns SFTP invalid: String SSH invalid UTF-8"},
        {"DATA string cut short",
         body([](ByteBuffer& b) {
             b.push_back(103);
             appendSSHUInt32(b, 1);
             appendSSHUInt32(b, 256);
             b.resize(b.size() + 10, 0);
         }),
         "Răspuns SFTP invalid: Buffer SSH insuficient pentru readData(256)"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(failureText([&] { decodeSFTPResponse(testCase.body); }), testCase.failure);
    }
}

// viewSFTPData yields a value only for a well-formed DATA body. For the other rows it returns
// nothing instead of throwing, which leaves it to decodeSFTPResponse to report what is wrong.
// Where both accept a body, id and bytes must match.
TEST(SFTPDecoder, DataViewAgreesWithTheDecoderAndLeavesMalformedDataToIt) {
    // The declared count goes into the length field, and present + trailing bytes follow it. So
    // (6, 5, 0) is one byte short, while (3, 3, 2) leaves two bytes after the string, which both
    // readers ignore.
    const auto data = [](std::uint32_t declared, std::size_t present, std::size_t trailing) {
        return body([&](ByteBuffer& b) {
            b.push_back(103);
            appendSSHUInt32(b, 7);
            appendSSHUInt32(b, declared);
            for (std::size_t i = 0; i < present + trailing; ++i) b.push_back(static_cast<std::uint8_t>(i));
        });
    };
    struct Case {
        std::string name;
        ByteBuffer body;
        bool viewed;
    };
    const std::vector<Case> cases{
        {"whole", data(5, 5, 0), true},
        {"empty", data(0, 0, 0), true},
        {"bytes after the string", data(3, 3, 2), true},
        {"cut short", data(6, 5, 0), false},
        {"no length", body([](ByteBuffer& b) { b.push_back(103); appendSSHUInt32(b, 7); }), false},
        {"STATUS", body([](ByteBuffer& b) {
             b.push_back(101);
             appendSSHUInt32(b, 7);
             appendSSHUInt32(b, 0);
             appendSSHString(b, std::string_view("ok"));
         }),
         false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto view = viewSFTPData(testCase.body);
        ASSERT_EQ(view.has_value(), testCase.viewed);
        if (!view) continue;
        const auto decoded = decodeSFTPResponse(testCase.body);
        ASSERT_TRUE(decoded.as<SFTPResponse::Data>());
        EXPECT_EQ(view->requestID, decoded.as<SFTPResponse::Data>()->requestID);
        EXPECT_EQ(ByteBuffer(view->data.begin(), view->data.end()), decoded.as<SFTPResponse::Data>()->data);
    }
}

TEST(SFTPDecoder, ResponsesDecode) {
    // STATUS without a language tag.
    auto status = decodeSFTPResponse(body([](ByteBuffer& b) {
        b.push_back(101);
        appendSSHUInt32(b, 9);
        appendSSHUInt32(b, 2);
        appendSSHString(b, std::string_view("No such file"));
    }));
    ASSERT_TRUE(status.as<SFTPResponse::Status>());
    EXPECT_EQ(status.as<SFTPResponse::Status>()->code, 2u);
    EXPECT_EQ(status.as<SFTPResponse::Status>()->message, "No such file");
    EXPECT_EQ(status.requestID(), 9u);

    // VERSION with an extension pair.
    auto version = decodeSFTPResponse(body([](ByteBuffer& b) {
        b.push_back(2);
        appendSSHUInt32(b, 3);
        appendSSHString(b, std::string_view("posix-rename@openssh.com"));
        appendSSHString(b, std::string_view("1"));
    }));
    ASSERT_TRUE(version.as<SFTPResponse::Version>());
    EXPECT_EQ(version.as<SFTPResponse::Version>()->version, 3u);
    // The pair's value "1" is not kept; extensions lists names alone.
    EXPECT_EQ(version.as<SFTPResponse::Version>()->extensions, std::vector<std::string>{"posix-rename@openssh.com"});
    // VERSION has no request id: the number after its type byte is the protocol version.
    EXPECT_FALSE(version.requestID());

    // NAME: count 0, then entries whose names come from their paths.
    auto empty = decodeSFTPResponse(body([](ByteBuffer& b) {
        b.push_back(104);
        appendSSHUInt32(b, 1);
        appendSSHUInt32(b, 0);
    }));
    EXPECT_TRUE(empty.as<SFTPResponse::Name>()->entries.empty());

    auto names = decodeSFTPResponse(body([](ByteBuffer& b) {
        b.push_back(104);
        appendSSHUInt32(b, 1);
        appendSSHUInt32(b, 3);
        for (const char* path : {"..", "logs/", "a/b/c.txt"}) {
            appendSSHString(b, std::string_view(path));
            appendSSHString(b, std::string_view("long"));
            // Flags 0x5 announce a 64-bit size (0 and 42, high word first) and permissions. With
            // 0x8 unset no times follow, and the next entry starts straight after the mode.
            appendSSHUInt32(b, 0x5);
            appendSSHUInt32(b, 0);
            appendSSHUInt32(b, 42);
            appendSSHUInt32(b, 040755);
        }
    }));
    const auto& entries = names.as<SFTPResponse::Name>()->entries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "..");
    // The name is the last path component, and a trailing slash is left out of account, so "logs/"
    // does not give an empty name.
    EXPECT_EQ(entries[1].name, "logs");
    EXPECT_EQ(entries[2].name, "c.txt");
    EXPECT_EQ(entries[2].path, "a/b/c.txt");
    EXPECT_EQ(entries[2].attributes.size, 42u);
    EXPECT_EQ(entries[2].attributes.permissions, 040755u);
    EXPECT_FALSE(entries[2].attributes.modificationTime);
}

// Each flag bit announces a field, and the fields follow in a fixed order: 0x1 size, 0x2 uid and
// gid, 0x4 permissions, 0x8 access and modification time. An absent field takes no bytes, so
// misjudging one flag shifts the reads after it.
TEST(SFTPAttributes, FlagsSelectFieldsInOrder) {
    ByteBuffer block;
    appendSSHUInt32(block, 0x8);
    appendSSHUInt32(block, 100);
    appendSSHUInt32(block, 200);
    SSHWireReader timesOnly(block);
    const auto times = readSFTPAttributes(timesOnly);
    EXPECT_FALSE(times.size);
    EXPECT_FALSE(times.permissions);
    EXPECT_EQ(times.accessTime->time_since_epoch(), std::chrono::seconds(100));
    EXPECT_EQ(times.modificationTime->time_since_epoch(), std::chrono::seconds(200));

    ByteBuffer all;
    appendSSHUInt32(all, 0xF);
    appendSSHUInt32(all, 1);  // size high word
    appendSSHUInt32(all, 2);
    appendSSHUInt32(all, 1000);  // uid and gid are skipped
    appendSSHUInt32(all, 1000);
    appendSSHUInt32(all, 0100644);
    appendSSHUInt32(all, 5);
    appendSSHUInt32(all, 6);
    SSHWireReader reader(all);
    const auto attributes = readSFTPAttributes(reader);
    EXPECT_EQ(attributes.size, (std::uint64_t{1} << 32) + 2);
    EXPECT_EQ(attributes.permissions, 0100644u);
    // Being at the end shows that uid and gid were stepped over and both times consumed; a reader
    // left short would misread the next entry of a NAME reply.
    EXPECT_TRUE(reader.atEnd());

    ByteBuffer none;
    appendSSHUInt32(none, 0);
    SSHWireReader noneReader(none);
    EXPECT_EQ(readSFTPAttributes(noneReader), SFTPFileAttributes{});
}

TEST(SFTPAttributes, PermissionString) {
    // The top octal digits choose the first character: 04 is a directory, 012 a link, 010 a plain
    // file. The setuid bit in 0104755 leaves the text unchanged, and an absent mode gives ten
    // dashes.
    const std::vector<std::pair<std::optional<std::uint32_t>, std::string>> cases = {
        {040755, "drwxr-xr-x"}, {0120777, "lrwxrwxrwx"}, {0100644, "-rw-r--r--"},
        {0104755, "-rwxr-xr-x"}, {std::nullopt, "----------"},
    };
    for (const auto& [mode, text] : cases) {
        SFTPFileAttributes attributes;
        attributes.permissions = mode;
        EXPECT_EQ(attributes.permissionString(), text);
    }
}

TEST(SFTPRequests, BuilderFramesBodyWithLength) {
    const auto frame = SFTPRequestBuilder(SFTPPacketType::realpath, 1u).text(".").take();
    // The length counts the body only: type 1, id 4, string length 4 and one character make 10.
    EXPECT_EQ(frame, bytesOf({0, 0, 0, 10, 16, 0, 0, 0, 1, 0, 0, 0, 1, '.'}));
    const auto init = SFTPRequestBuilder(SFTPPacketType::initialize, std::nullopt).uint32(3).take();
    // Without an id the number follows the type directly, so the body is 1 + 4 = 5 bytes.
    EXPECT_EQ(init, bytesOf({0, 0, 0, 5, 1, 0, 0, 0, 3}));
    EXPECT_EQ(frameSFTPPacket(bytesOf({1, 0, 0, 0, 3})), init);
}

SFTPDirectoryEntry entry(const std::string& name, std::optional<std::uint32_t> mode) {
    SFTPDirectoryEntry result;
    result.path = name;
    result.name = name;
    result.attributes.permissions = mode;
    return result;
}

TEST(SFTPListingOrder, FoldersFirstThenNamesIgnoringCaseStable) {
    std::vector<SFTPDirectoryEntry> entries = {
        entry("b", 0100644),   entry("z", 040755),   entry("A", 0100644), entry("README", 0100644),
        entry("Y", 040755),    entry("c", 0100644),  entry("Readme", 0100644),
        entry("link", 0120777), entry("nomode", std::nullopt),
    };
    sortDirectoryEntries(entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // Y and z come first as folders; the link and the entry without a mode sort among the files.
    // README and Readme are equal when case is ignored and keep their input order, which needs a
    // stable sort.
    EXPECT_EQ(names, (std::vector<std::string>{"Y", "z", "A", "b", "c", "link", "nomode", "README", "Readme"}));
}

}  // namespace
}  // namespace kestrix
