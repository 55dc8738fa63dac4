#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "sftp/SFTPDirectoryEntry.hpp"
#include "sftp/SFTPFileAttributes.hpp"
#include "ssh/core/SSHWireReader.hpp"

namespace kestrix {

enum class SFTPPacketType : std::uint8_t {
    initialize = 1,
    version = 2,
    open = 3,
    close = 4,
    read = 5,
    write = 6,
    lstat = 7,
    fstat = 8,
    setstat = 9,
    fsetstat = 10,
    opendir = 11,
    readdir = 12,
    remove = 13,
    mkdir = 14,
    rmdir = 15,
    realpath = 16,
    stat = 17,
    rename = 18,
    status = 101,
    handle = 102,
    data = 103,
    name = 104,
    attrs = 105,
};

// Vendor extension request and its reply (the reply carries the request id, then extension data).
inline constexpr std::uint8_t kSFTPExtendedRequestType = 200;
inline constexpr std::uint8_t kSFTPExtendedReplyType = 201;

inline constexpr std::uint32_t kSFTPMaxInboundFrameLength = 4 * 1024 * 1024;
inline constexpr std::uint32_t kSFTPMaxNameCount = 16384;
inline constexpr std::uint32_t kSFTPChunkSize = 32768;

namespace SFTPStatusCode {
inline constexpr std::uint32_t ok = 0;
inline constexpr std::uint32_t endOfFile = 1;
inline constexpr std::uint32_t noSuchFile = 2;
inline constexpr std::uint32_t permissionDenied = 3;
inline constexpr std::uint32_t failure = 4;
}  // namespace SFTPStatusCode

namespace SFTPOpenFlags {
inline constexpr std::uint32_t read = 0x01;
inline constexpr std::uint32_t write = 0x02;
inline constexpr std::uint32_t create = 0x08;
inline constexpr std::uint32_t truncate = 0x10;
inline constexpr std::uint32_t exclusive = 0x20;
}  // namespace SFTPOpenFlags

namespace SFTPAttributeFlags {
inline constexpr std::uint32_t size = 0x1;
inline constexpr std::uint32_t uidgid = 0x2;
inline constexpr std::uint32_t permissions = 0x4;
inline constexpr std::uint32_t acmodtime = 0x8;
}  // namespace SFTPAttributeFlags

// One decoded response body.
struct SFTPResponse {
    struct Version {
        std::uint32_t version = 0;
        std::vector<std::string> extensions;  // extension names announced after the version
    };
    struct Status {
        std::uint32_t requestID = 0;
        std::uint32_t code = 0;
        std::string message;
    };
    struct Handle {
        std::uint32_t requestID = 0;
        ByteBuffer handle;
    };
    struct Data {
        std::uint32_t requestID = 0;
        ByteBuffer data;
    };
    struct Name {
        std::uint32_t requestID = 0;
        std::vector<SFTPDirectoryEntry> entries;
    };
    struct Attrs {
        std::uint32_t requestID = 0;
        SFTPFileAttributes attributes;
    };
    struct ExtendedReply {
        std::uint32_t requestID = 0;
        ByteBuffer data;
    };

    std::variant<Version, Status, Handle, Data, Name, Attrs, ExtendedReply> value;

    template <typename T>
    const T* as() const { return std::get_if<T>(&value); }
    template <typename T>
    T* as() { return std::get_if<T>(&value); }
    // Nothing for VERSION, which carries no request id.
    std::optional<std::uint32_t> requestID() const;
};

// Growable bytes that are not zero-filled on resize: received data overwrites them at once.
template <typename T>
struct SFTPUninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = SFTPUninitializedAllocator<U>;
    };
    SFTPUninitializedAllocator() = default;
    template <typename U>
    SFTPUninitializedAllocator(const SFTPUninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// Bytes received and not yet decoded. Whole frames are taken from the front without moving the rest
// every time; the consumed prefix is dropped once it dominates.
class SFTPInboundBuffer {
public:
    std::span<const std::uint8_t> bytes() const { return {storage_.data() + start_, storage_.size() - start_}; }
    std::size_t size() const { return storage_.size() - start_; }
    bool empty() const { return size() == 0; }
    void append(std::span<const std::uint8_t> data);
    // Room for at least `count` more bytes; fill it and call commit with what was written.
    std::span<std::uint8_t> prepare(std::size_t count);
    void commit(std::size_t count);
    void consume(std::size_t count);
    void clear();

private:
    void compact();

    std::vector<std::uint8_t, SFTPUninitializedAllocator<std::uint8_t>> storage_;
    std::size_t start_ = 0;
    std::size_t filled_ = 0;  // end of valid bytes while a prepare() is open
};

// uint32 body length followed by the body.
ByteBuffer frameSFTPPacket(std::span<const std::uint8_t> body);

// A whole body from the front of the buffer, or nothing while the frame is incomplete. A declared
// length of 0 or above 4 MiB throws and leaves the buffer as it was.
std::optional<ByteBuffer> extractSFTPPacket(SFTPInboundBuffer& buffer);
// The same check without taking the frame: a view of the body at the front, valid until the buffer
// changes; consume 4 + its size to take it.
std::optional<std::span<const std::uint8_t>> peekSFTPPacket(const SFTPInboundBuffer& buffer);

// Throws when a NAME answer announces more entries than its remaining bytes can hold.
void checkNameCount(std::uint32_t count, std::size_t remaining);

SFTPFileAttributes readSFTPAttributes(SSHWireReader& reader);
void appendSFTPAttributes(ByteBuffer& buffer, const SFTPFileAttributes& attributes);

SFTPResponse decodeSFTPResponse(std::span<const std::uint8_t> body);

struct SFTPDataView {
    std::uint32_t requestID = 0;
    std::span<const std::uint8_t> data;  // inside the body it was read from
};
// A well-formed DATA answer seen in place; nothing for any other body, malformed DATA included (decoding
// that one reports the fault).
std::optional<SFTPDataView> viewSFTPData(std::span<const std::uint8_t> body);

// Request builders: the whole frame (length, type, id, fields) in one buffer.
class SFTPRequestBuilder {
public:
    SFTPRequestBuilder(std::uint8_t type, std::optional<std::uint32_t> requestID);
    explicit SFTPRequestBuilder(SFTPPacketType type, std::optional<std::uint32_t> requestID)
        : SFTPRequestBuilder(static_cast<std::uint8_t>(type), requestID) {}
    // Builds straight onto the end of `out` (several requests can share one write); finish() closes it.
    SFTPRequestBuilder(ByteBuffer& out, SFTPPacketType type, std::optional<std::uint32_t> requestID);
    SFTPRequestBuilder(const SFTPRequestBuilder&) = delete;
    SFTPRequestBuilder& operator=(const SFTPRequestBuilder&) = delete;

    SFTPRequestBuilder& uint32(std::uint32_t value);
    SFTPRequestBuilder& uint64(std::uint64_t value);
    SFTPRequestBuilder& string(std::span<const std::uint8_t> bytes);
    SFTPRequestBuilder& text(std::string_view text);
    SFTPRequestBuilder& attributes(const SFTPFileAttributes& attributes);
    // The finished frame of an own buffer; the builder is spent afterwards.
    ByteBuffer take();
    // Patches the length of a frame built onto another buffer.
    void finish();

private:
    void start(std::uint8_t type, std::optional<std::uint32_t> requestID);

    ByteBuffer owned_;
    ByteBuffer* frame_;          // owned_, or the buffer built onto
    std::size_t lengthAt_ = 0;  // where the frame's length goes
};

}  // namespace kestrix
