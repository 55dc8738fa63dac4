// A scripted SFTP server for the client's failure paths; speaks over stdin and stdout.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "sftp/SFTPPacket.hpp"
#include "ssh/core/SSHWireReader.hpp"

using namespace kestrix;

namespace {

bool readExactly(std::uint8_t* into, std::size_t count) {
    while (count > 0) {
        const auto got = ::read(0, into, count);
        if (got <= 0) return false;
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

void writeAll(const ByteBuffer& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto put = ::write(1, bytes.data() + done, bytes.size() - done);
        if (put <= 0) std::_Exit(1);
        done += static_cast<std::size_t>(put);
    }
}

struct Request {
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    std::string firstString;  // the path of most requests
};

FILE* requestLog = nullptr;

bool nextRequest(Request& request) {
    std::uint8_t header[4];
    if (!readExactly(header, 4)) return false;
    const std::uint32_t length = loadSSHUInt32(header);
    ByteBuffer body(length);
    if (!readExactly(body.data(), length)) return false;
    SSHWireReader reader(body);
    request.type = reader.readByte();
    if (request.type == static_cast<std::uint8_t>(SFTPPacketType::initialize)) return true;
    request.id = reader.readUInt32();
    request.firstString.clear();
    if (reader.remaining() >= 4) {
        const auto text = reader.readString();
        request.firstString.assign(text.begin(), text.end());
    }
    if (requestLog) {
        std::fputc(request.type, requestLog);
        std::fflush(requestLog);
    }
    return true;
}

void sendStatus(std::uint32_t id, std::uint32_t code, std::string_view message) {
    writeAll(SFTPRequestBuilder(SFTPPacketType::status, id).uint32(code).text(message).text("en").take());
}

void sendVersion(std::uint32_t version) {
    writeAll(SFTPRequestBuilder(SFTPPacketType::version, std::nullopt).uint32(version).take());
}

void sendName(std::uint32_t id, const std::vector<std::string>& names) {
    SFTPRequestBuilder builder(SFTPPacketType::name, id);
    builder.uint32(static_cast<std::uint32_t>(names.size()));
    for (const auto& name : names) builder.text(name).text(name).uint32(0);
    writeAll(builder.take());
}

// Holds the connection open without answering until the client goes away.
void drain() {
    Request request;
    while (nextRequest(request)) {
    }
}

}  // namespace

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
    sendVersion(3);

    while (nextRequest(request)) {
        const auto type = static_cast<SFTPPacketType>(request.type);
        if (mode == "oversize-frame") {
            // A length just above the limit, then a few body bytes that must never be gathered.
            writeAll(ByteBuffer{0x00, 0x40, 0x00, 0x01, 0x65, 0x00, 0x00, 0x00});
        } else if (mode == "name-count-overflow") {
            ByteBuffer frame = SFTPRequestBuilder(SFTPPacketType::name, request.id).uint32(1000000).uint32(0).uint32(0).uint32(0).take();
            writeAll(frame);
        } else if (mode == "silent") {
            continue;
        } else if (mode == "close-fails") {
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
            static int renames = 0;
            switch (type) {
            case SFTPPacketType::lstat:
                writeAll(SFTPRequestBuilder(SFTPPacketType::attrs, request.id).uint32(0x4).uint32(0100644).take());
                break;
            case SFTPPacketType::stat:  // the old file, three bytes long
                writeAll(SFTPRequestBuilder(SFTPPacketType::attrs, request.id).uint32(0x5).uint64(3).uint32(0100644).take());
                break;
            case SFTPPacketType::open:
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
        } else if (mode == "strays") {
            switch (type) {
            case SFTPPacketType::realpath:
                sendStatus(request.id + 1000, SFTPStatusCode::failure, "stray");
                sendVersion(3);
                sendName(request.id, {"/first", "/second"});
                break;
            case SFTPPacketType::rename:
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
