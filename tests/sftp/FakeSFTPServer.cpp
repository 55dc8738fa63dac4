// A scripted SFTP server for the client's failure paths; speaks over stdin and stdout.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FakeServerFile.hpp"
#include "sftp/SFTPPacket.hpp"
#include "ssh/core/SSHWireReader.hpp"

using namespace kestrix;

namespace {

// Loops because a read from a pipe may bring fewer bytes than asked. End of input and errors both
// give false, even after part of the bytes came; a count of zero gives true without reading.
bool readExactly(std::uint8_t* into, std::size_t count) {
    while (count > 0) {
        const auto got = ::read(0, into, count);
        if (got <= 0) return false;
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// Goes on after a partial write from where it stopped. When a write fails the client can't be
// answered, so the process ends at once with status 1.
void writeAll(const ByteBuffer& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto put = ::write(1, bytes.data() + done, bytes.size() - done);
        if (put <= 0) std::_Exit(1);
        done += static_cast<std::size_t>(put);
    }
}

// One object serves the whole run: nextRequest refills it, but offset and length change with a
// READ alone, so they are stale in other requests.
struct Request {
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    std::string firstString;  // the path of most requests
    std::uint64_t offset = 0;  // of a READ
    std::uint32_t length = 0;
};

// Stays null unless main gets a second argument.
FILE* requestLog = nullptr;

// Takes one frame: a big-endian length of four bytes, then that many bytes of body. False means
// the input ended or failed, which ends the loops that call this.
bool nextRequest(Request& request) {
    std::uint8_t header[4];
    if (!readExactly(header, 4)) return false;
    const std::uint32_t length = loadSSHUInt32(header);
    ByteBuffer body(length);
    if (!readExactly(body.data(), length)) return false;
    SSHWireReader reader(body);
    request.type = reader.readByte();
    // INIT carries a version where other requests have their id, so parsing stops here; it also
    // stays out of the log, which begins with the first request after the handshake.
    if (request.type == static_cast<std::uint8_t>(SFTPPacketType::initialize)) return true;
    request.id = reader.readUInt32();
    request.firstString.clear();
    // Four bytes are the length prefix of a string; with fewer left the request has none and
    // firstString stays empty.
    if (reader.remaining() >= 4) {
        const auto text = reader.readString();
        request.firstString.assign(text.begin(), text.end());
    }
    // After its handle a READ holds an offset of 8 bytes and a length of 4, hence 12.
    if (request.type == static_cast<std::uint8_t>(SFTPPacketType::read) && reader.remaining() >= 12) {
        request.offset = reader.readUInt64();
        request.length = reader.readUInt32();
    }
    if (requestLog) {
        // One type byte for each request, flushed at once so that the log is complete even when
        // the process is killed or leaves through _Exit.
        std::fputc(request.type, requestLog);
        std::fflush(requestLog);
    }
    return true;
}

void sendStatus(std::uint32_t id, std::uint32_t code, std::string_view message) {
    writeAll(SFTPRequestBuilder(SFTPPacketType::status, id).uint32(code).text(message).text("en").take());
}

// VERSION has no request id, hence the nullopt.
void sendVersion(std::uint32_t version) {
    writeAll(SFTPRequestBuilder(SFTPPacketType::version, std::nullopt).uint32(version).take());
}

// Each entry is the name, the long name (here the same text) and attribute flags of 0, meaning
// that no attributes follow.
void sendName(std::uint32_t id, const std::vector<std::string>& names) {
    SFTPRequestBuilder builder(SFTPPacketType::name, id);
    builder.uint32(static_cast<std::uint32_t>(names.size()));
    for (const auto& name : names) builder.text(name).text(name).uint32(0);
    writeAll(builder.take());
}

// A time-out of 0 makes poll return at once. A closed input counts as waiting too, since poll
// reports a hang-up unasked.
bool moreInputWaiting() {
    pollfd input{0, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0;
}

// Answers a READ of the served file; `shorten` gives 1,000 bytes less than asked where that leaves some.
void sendRead(const Request& request, std::uint32_t extra, bool shorten) {
    // A READ that starts at or past the end gets a status in place of empty data.
    if (request.offset >= test::kFakeServerFileSize) {
        sendStatus(request.id, SFTPStatusCode::endOfFile, "End of file");
        return;
    }
    // The smaller value is taken in 64 bits and is at most request.length, so the cast loses
    // nothing. At offset 294,912 a READ of 32,768 bytes gets the last 5,095.
    auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(request.length, test::kFakeServerFileSize - request.offset));
    // A READ of 32,768 bytes at 0 gets 31,768; asking again for the missing 1,000 at 31,768 gets
    // them whole, so the client can finish.
    if (shorten && length > 1000) length -= 1000;
    ByteBuffer bytes(length + extra);
    // The extra bytes continue the file's pattern, so their values alone don't give them away.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = test::fakeServerFileByte(request.offset + i);
    writeAll(SFTPRequestBuilder(SFTPPacketType::data, request.id).string(bytes).take());
}

// Answers a STAT or OPEN of the served file; false for any other request.
bool answerServedFile(const Request& request) {
    switch (static_cast<SFTPPacketType>(request.type)) {
    case SFTPPacketType::stat:
        // Flags 0x5 announce a size (0x1) and permissions (0x4), which follow in that order;
        // 0100644 is a regular file.
        writeAll(SFTPRequestBuilder(SFTPPacketType::attrs, request.id).uint32(0x5).uint64(test::kFakeServerFileSize).uint32(0100644).take());
        return true;
    case SFTPPacketType::open:
        // The path is not looked at: whatever name is opened leads to the same file.
        writeAll(SFTPRequestBuilder(SFTPPacketType::handle, request.id).text("h1").take());
        return true;
    default:
        return false;
    }
}

// Holds the connection open without answering until the client goes away.
void drain() {
    Request request;
    while (nextRequest(request)) {
    }
}

}  // namespace

// Takes the mode and, if wanted, a log path. Exit status 2 means a missing or unknown mode, 1 that
// no first frame came or a write failed, 0 that the input ended.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (argc > 2) requestLog = std::fopen(argv[2], "wb");
    Request request;
    if (!nextRequest(request)) return 1;

    if (mode == "version4") {
        sendVersion(4);
        drain();
        return 0;
    }
    if (mode == "status-for-init") {
        sendStatus(0, SFTPStatusCode::failure, "no");
        drain();
        return 0;
    }
    if (mode == "held-reads") {
        // Extensions follow the version number as pairs of name and value; this one invites the
        // client to ask for the limits answered below.
        writeAll(SFTPRequestBuilder(SFTPPacketType::version, std::nullopt).uint32(3).text("limits@openssh.com").text("1").take());
    } else {
        sendVersion(3);
    }

    while (nextRequest(request)) {
        const auto type = static_cast<SFTPPacketType>(request.type);
        if (mode == "oversize-frame") {
            // A length just above the limit, then a few body bytes that must never be gathered.
            writeAll(ByteBuffer{0x00, 0x40, 0x00, 0x01, 0x65, 0x00, 0x00, 0x00});
        } else if (mode == "name-count-overflow") {
            // Claims a million entries, while the three zero words after the count make up just
            // one: two empty strings and no attributes.
            ByteBuffer frame = SFTPRequestBuilder(SFTPPacketType::name, request.id).uint32(1000000).uint32(0).uint32(0).uint32(0).take();
            writeAll(frame);
        } else if (mode == "silent") {
            continue;
        } else if (mode == "close-fails") {
            // Writes succeed and the failure shows at CLOSE, so a client that ignores that answer
            // would take the upload for complete.
            switch (type) {
            case SFTPPacketType::lstat: sendStatus(request.id, SFTPStatusCode::noSuchFile, "No such file"); break;
            case SFTPPacketType::open:
                writeAll(SFTPRequestBuilder(SFTPPacketType::handle, request.id).text("h1").take());
                break;
            case SFTPPacketType::write: sendStatus(request.id, SFTPStatusCode::ok, "Success"); break;
            case SFTPPacketType::close: sendStatus(request.id, SFTPStatusCode::failure, "late write failure"); break;
            case SFTPPacketType::remove: sendStatus(request.id, SFTPStatusCode::ok, "Success"); break;
            default: sendStatus(request.id, 8, "Operation unsupported"); break;
            }
        } else if (mode == "temp-refused" || mode == "plain-rename") {
            // Static, because the count must outlast one turn of the loop: the first RENAME fails
            // and later ones succeed.
            static int renames = 0;
            switch (type) {
            case SFTPPacketType::lstat:
                writeAll(SFTPRequestBuilder(SFTPPacketType::attrs, request.id).uint32(0x4).uint32(0100644).take());
                break;
            case SFTPPacketType::stat:  // the old file, three bytes long
                writeAll(SFTPRequestBuilder(SFTPPacketType::attrs, request.id).uint32(0x5).uint64(3).uint32(0100644).take());
                break;
            case SFTPPacketType::open:
                // Refuses names that contain ".part" and opens others, so the client can still
                // write to the target itself.
                if (mode == "temp-refused" && request.firstString.find(".part") != std::string::npos) {
                    sendStatus(request.id, SFTPStatusCode::permissionDenied, "Permission denied");
                } else {
                    writeAll(SFTPRequestBuilder(SFTPPacketType::handle, request.id).text("h1").take());
                }
                break;
            case SFTPPacketType::rename:
                sendStatus(request.id, renames++ == 0 ? SFTPStatusCode::failure : SFTPStatusCode::ok, "Failure");
                break;
            default: sendStatus(request.id, SFTPStatusCode::ok, "Success"); break;
            }
        } else if (mode == "scrambled-reads" || mode == "overlong-read") {
            // Every other 32 KiB range comes short; while more requests wait, READs are answered in swapped
            // pairs. "overlong-read" gives one byte more than asked.
            static std::optional<Request> held;
            // STAT and OPEN are answered here, so the switch below sees READs and the remaining
            // requests.
            if (answerServedFile(request)) continue;
            switch (type) {
            case SFTPPacketType::read:
                if (mode == "overlong-read") {
                    sendRead(request, 1, false);
                } else if (held) {
                    // The newer READ is answered before the held one. Ranges 0, 2, 4 and so on
                    // come short: offset 65,536 gives 2 and is cut, 32,768 gives 1 and is not.
                    sendRead(request, 0, (request.offset / 32768) % 2 == 0);
                    sendRead(*held, 0, (held->offset / 32768) % 2 == 0);
                    held.reset();
                } else if (moreInputWaiting()) {
                    // Held back just when more input waits; otherwise a client waiting for this
                    // very answer would hang.
                    held = request;
                } else {
                    sendRead(request, 0, (request.offset / 32768) % 2 == 0);
                }
                break;
            default:
                // Another request ends the pairing, so the held READ is answered first, and in
                // full.
                if (held) sendRead(*held, 0, false);
                held.reset();
                sendStatus(request.id, SFTPStatusCode::ok, "Success");
                break;
            }
        } else if (mode == "held-reads") {
            // Takes 256 KiB READs, then answers none until 64 of them wait; a client that keeps fewer on
            // the wire waits for ever.
            static std::vector<Request> held;
            static bool released = false;
            if (request.type == kSFTPExtendedRequestType) {
                // The limits in order: packet length, READ length, WRITE length (262,144 is 256
                // KiB) and open handles.
                writeAll(SFTPRequestBuilder(kSFTPExtendedReplyType, request.id).uint64(270'000).uint64(262'144).uint64(262'144).uint64(64).take());
                continue;
            }
            if (answerServedFile(request)) continue;
            switch (type) {
            case SFTPPacketType::read:
                if (released) {
                    sendRead(request, 0, false);
                    break;
                }
                held.push_back(request);
                if (held.size() < 64) break;
                released = true;
                // Answered in order of arrival. For consecutive 256 KiB ranges from 0, the first
                // two start inside the file and the others get end of file.
                for (const auto& waiting : held) sendRead(waiting, 0, false);
                break;
            default: sendStatus(request.id, SFTPStatusCode::ok, "Success"); break;
            }
        } else if (mode == "strays") {
            switch (type) {
            case SFTPPacketType::realpath:
                // An answer to an id that was not asked, a second VERSION, and then the real
                // answer with two names where REALPATH calls for one.
                sendStatus(request.id + 1000, SFTPStatusCode::failure, "stray");
                sendVersion(3);
                sendName(request.id, {"/first", "/second"});
                break;
            case SFTPPacketType::rename:
                // The id is right but the type is wrong: RENAME, REMOVE and RMDIR are answered
                // with a STATUS by a regular server.
                writeAll(SFTPRequestBuilder(SFTPPacketType::handle, request.id).text("h").take());
                break;
            case SFTPPacketType::remove:
            case SFTPPacketType::rmdir:
                writeAll(SFTPRequestBuilder(SFTPPacketType::data, request.id).text("x").take());
                break;
            default: sendStatus(request.id, 8, "Operation unsupported"); break;
            }
        } else {
            return 2;
        }
    }
    return 0;
}
