/*
 * Converts between SFTP frames and typed values in both directions. Received bytes collect in
 * SFTPInboundBuffer, peekSFTPPacket() finds a complete frame at its front, and
 * decodeSFTPResponse() turns the body into an SFTPResponse; viewSFTPData() reads DATA bodies
 * without copying them. Outgoing requests are appended field by field by SFTPRequestBuilder, whose
 * length field is filled in last. Lengths and counts sent by the server are checked before they
 * are used to slice or to reserve memory.
 */
#include "sftp/SFTPPacket.hpp"

#include <algorithm>
#include <cstring>

#include "sftp/SFTPError.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {

namespace {

SFTPFileAttributes::TimePoint timeFromSeconds(std::uint32_t seconds) {
    return SFTPFileAttributes::TimePoint(std::chrono::seconds(seconds));
}

// Request types pass this test too; the decoder's switch then rejects them as unexpected, while a
// number outside these ranges is an invalid response.
bool isKnownType(std::uint8_t type) {
    return (type >= 1 && type <= 18) || (type >= 101 && type <= 105) || type == kSFTPExtendedReplyType;
}

}  // namespace

std::optional<std::uint32_t> SFTPResponse::requestID() const {
    return std::visit(
        [](const auto& response) -> std::optional<std::uint32_t> {
            // The branch must be if constexpr: Version has no requestID member, so the other
            // branch would not compile for it.
            if constexpr (std::is_same_v<std::decay_t<decltype(response)>, Version>) {
                return std::nullopt;
            } else {
                return response.requestID;
            }
        },
        value);
}

void SFTPInboundBuffer::append(std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    auto room = prepare(data.size());
    std::memcpy(room.data(), data.data(), data.size());
    commit(data.size());
}

std::span<std::uint8_t> SFTPInboundBuffer::prepare(std::size_t count) {
    // Compacting only when the consumed prefix is at least half of the storage keeps moves cheap:
    // with 100 bytes stored and 60 consumed, 40 are moved to drop 60.
    if (start_ > 0 && start_ >= storage_.size() / 2) compact();
    // Taken after compact(), which shifts the end of the valid bytes. Until commit() trims the
    // storage, size() and bytes() also cover the unfilled room, so nothing should be decoded in
    // between.
    filled_ = storage_.size();
    storage_.resize(filled_ + count);
    return {storage_.data() + filled_, count};
}

void SFTPInboundBuffer::commit(std::size_t count) {
    // A clear() while the read was pending leaves nothing to commit to.
    if (filled_ + count > storage_.size()) return;
    // Cuts off the room that was not filled: with 100 valid bytes, prepare(32768) grows the
    // storage to 32868 and commit(500) leaves 600.
    storage_.resize(filled_ + count);
}

void SFTPInboundBuffer::consume(std::size_t count) {
    start_ += std::min(count, size());
    // Once everything is consumed, the storage restarts at the front with nothing to move; a
    // cleared vector keeps its capacity for the next read.
    if (start_ == storage_.size()) {
        storage_.clear();
        start_ = 0;
    }
}

void SFTPInboundBuffer::clear() {
    storage_.clear();
    start_ = 0;
    filled_ = 0;
}

void SFTPInboundBuffer::compact() {
    storage_.erase(storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
}

ByteBuffer frameSFTPPacket(std::span<const std::uint8_t> body) {
    ByteBuffer frame;
    frame.reserve(body.size() + 4);
    // An SSH string is also a uint32 length followed by its bytes, so it doubles as the SFTP
    // frame: a 3-byte body gives 7 bytes.
    appendSSHString(frame, body);
    return frame;
}

std::optional<ByteBuffer> extractSFTPPacket(SFTPInboundBuffer& buffer) {
    const auto body = peekSFTPPacket(buffer);
    if (!body) return std::nullopt;
    // Copied before consume(), because the view points into the buffer and consuming may clear it.
    ByteBuffer copy(body->begin(), body->end());
    buffer.consume(body->size() + 4);
    return copy;
}

std::optional<std::span<const std::uint8_t>> peekSFTPPacket(const SFTPInboundBuffer& buffer) {
    const auto bytes = buffer.bytes();
    if (bytes.size() < 4) return std::nullopt;
    const std::uint32_t length = loadSSHUInt32(bytes.data());
    // The length is judged as soon as its four bytes are there, so a bad one fails at once rather
    // than after waiting for a body that size.
    if (length == 0) throw SFTPError::invalidResponse("Lungime SFTP invalidă");
    if (length > kSFTPMaxInboundFrameLength) {
        throw SFTPError::invalidResponse("Pachet SFTP prea mare: " + std::to_string(length) + " bytes");
    }
    const std::size_t frameSize = std::size_t{length} + 4;
    // A declared length of 5 needs 9 buffered bytes; with 8 the caller gets nothing and tries
    // again after more data.
    if (bytes.size() < frameSize) return std::nullopt;
    return bytes.subspan(4, length);
}

void checkNameCount(std::uint32_t count, std::size_t remaining) {
    // An entry takes at least 12 bytes: two empty strings with 4-byte lengths, and 4 bytes of
    // attribute flags. With 120 bytes remaining, a count of 11 is refused.
    if (count > kSFTPMaxNameCount || count > remaining / 12) {
        throw SFTPError::invalidResponse("Răspuns SFTP NAME cu prea multe intrări: " + std::to_string(count));
    }
}

SFTPFileAttributes readSFTPAttributes(SSHWireReader& reader) {
    SFTPFileAttributes attributes;
    const auto flags = reader.readUInt32();
    if (flags & SFTPAttributeFlags::size) attributes.size = reader.readUInt64();
    // The ids are not kept, but their 8 bytes must be read to reach the fields after them. The
    // order of these tests is the order on the wire.
    if (flags & SFTPAttributeFlags::uidgid) {
        reader.readUInt32();
        reader.readUInt32();
    }
    if (flags & SFTPAttributeFlags::permissions) attributes.permissions = reader.readUInt32();
    if (flags & SFTPAttributeFlags::acmodtime) {
        const auto accessed = reader.readUInt32();
        const auto modified = reader.readUInt32();
        attributes.accessTime = timeFromSeconds(accessed);
        attributes.modificationTime = timeFromSeconds(modified);
    }
    return attributes;
}

void appendSFTPAttributes(ByteBuffer& buffer, const SFTPFileAttributes& attributes) {
    std::uint32_t flags = 0;
    if (attributes.size) flags |= SFTPAttributeFlags::size;
    if (attributes.permissions) flags |= SFTPAttributeFlags::permissions;
    // One flag covers both times, so they are sent together or not at all; a lone access or
    // modification time is left out.
    if (attributes.accessTime && attributes.modificationTime) flags |= SFTPAttributeFlags::acmodtime;
    // The flags go first because the reader relies on them to know which fields follow. Size and
    // permissions alone give flags 0x5 and a block of 4 + 8 + 4 = 16 bytes.
    appendSSHUInt32(buffer, flags);
    if (attributes.size) {
        appendSSHUInt64(buffer, *attributes.size);
    }
    if (attributes.permissions) appendSSHUInt32(buffer, *attributes.permissions);
    if (flags & SFTPAttributeFlags::acmodtime) {
        const auto seconds = [](SFTPFileAttributes::TimePoint time) {
            return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
        };
        appendSSHUInt32(buffer, seconds(*attributes.accessTime));
        appendSSHUInt32(buffer, seconds(*attributes.modificationTime));
    }
}

namespace {

SFTPResponse decodeResponseBody(std::span<const std::uint8_t> body) {
    SSHWireReader reader(body);
    const auto type = reader.readByte();
    if (!isKnownType(type)) throw SFTPError::invalidResponse("Tip SFTP necunoscut " + std::to_string(type));
    // Handled ahead of the switch because this type is not an enumerator of SFTPPacketType.
    if (type == kSFTPExtendedReplyType) {
        SFTPResponse::ExtendedReply reply;
        reply.requestID = reader.readUInt32();
        reply.data = reader.readRemaining();
        return {std::move(reply)};
    }
    switch (static_cast<SFTPPacketType>(type)) {
    case SFTPPacketType::version: {
        SFTPResponse::Version version{reader.readUInt32(), {}};
        // Extension pairs are optional extras: a malformed tail only ends the list.
        try {
            while (!reader.atEnd()) {
                const auto name = reader.readString();
                // The value is read only to move on to the next pair. A name is stored after its
                // value has been read, so a pair cut short adds nothing.
                reader.readString();
                version.extensions.emplace_back(name.begin(), name.end());
            }
        } catch (const SSHError&) {
        }
        return {version};
    }
    case SFTPPacketType::status: {
        SFTPResponse::Status status;
        status.requestID = reader.readUInt32();
        status.code = reader.readUInt32();
        status.message = reader.readText();
        // The text after the message is read and dropped; an answer that ends before it still
        // counts as a valid status.
        try {
            reader.readText();
        } catch (const SSHError&) {
        }
        return {std::move(status)};
    }
    case SFTPPacketType::handle: {
        SFTPResponse::Handle handle;
        handle.requestID = reader.readUInt32();
        handle.handle = reader.readString();
        return {std::move(handle)};
    }
    case SFTPPacketType::data: {
        SFTPResponse::Data data;
        data.requestID = reader.readUInt32();
        data.data = reader.readString();
        return {std::move(data)};
    }
    case SFTPPacketType::attrs: {
        SFTPResponse::Attrs attrs;
        attrs.requestID = reader.readUInt32();
        attrs.attributes = readSFTPAttributes(reader);
        return {std::move(attrs)};
    }
    case SFTPPacketType::name: {
        SFTPResponse::Name name;
        name.requestID = reader.readUInt32();
        const auto count = reader.readUInt32();
        // Checked before reserve(), so that an inflated count cannot cause a huge allocation.
        checkNameCount(count, reader.remaining());
        name.entries.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            SFTPDirectoryEntry entry;
            entry.path = reader.readText();
            entry.longName = reader.readText();
            entry.attributes = readSFTPAttributes(reader);
            // The display name is derived locally; path keeps the server's form.
            entry.name = sftpDisplayName(entry.path);
            name.entries.push_back(std::move(entry));
        }
        return {std::move(name)};
    }
    default:
        throw SFTPError::unexpectedPacket("Tipul " + std::to_string(type) + " nu este gestionat în parser");
    }
}

}  // namespace

// A body that breaks the wire encoding is an invalid SFTP answer, not an SSH failure.
SFTPResponse decodeSFTPResponse(std::span<const std::uint8_t> body) {
    try {
        return decodeResponseBody(body);
    } catch (const SSHWireFormatError& error) {
        // Only wire format errors are translated here; an SFTPError thrown by the decoder passes
        // through unchanged.
        throw SFTPError::invalidResponse(error.detail().value_or(""));
    }
}

std::optional<SFTPDataView> viewSFTPData(std::span<const std::uint8_t> body) {
    // type, request id, data length, data
    if (body.size() < 9 || body[0] != static_cast<std::uint8_t>(SFTPPacketType::data)) return std::nullopt;
    const std::uint32_t length = loadSSHUInt32(body.data() + 5);
    if (length > body.size() - 9) return std::nullopt;
    return SFTPDataView{loadSSHUInt32(body.data() + 1), body.subspan(9, length)};
}

// frame_ points at this object's own member, so a copied builder would write into the original's
// buffer; copying is deleted in the class.
SFTPRequestBuilder::SFTPRequestBuilder(std::uint8_t type, std::optional<std::uint32_t> requestID) : frame_(&owned_) {
    owned_.reserve(64);
    start(type, requestID);
}

// Bytes already in out stay in place and the new frame follows them. The builder keeps only a
// pointer, so out must outlive it.
SFTPRequestBuilder::SFTPRequestBuilder(ByteBuffer& out, SFTPPacketType type, std::optional<std::uint32_t> requestID)
    : frame_(&out) {
    start(static_cast<std::uint8_t>(type), requestID);
}

void SFTPRequestBuilder::start(std::uint8_t type, std::optional<std::uint32_t> requestID) {
    // The length is unknown until the fields are in, so its place is held open. It is remembered
    // as an offset, which stays valid when the buffer reallocates; a pointer would not.
    lengthAt_ = reserveSSHLength(*frame_);
    appendSSHByte(*frame_, type);
    // INIT is the request without an id: its version number directly follows the type.
    if (requestID) appendSSHUInt32(*frame_, *requestID);
}

SFTPRequestBuilder& SFTPRequestBuilder::uint32(std::uint32_t value) {
    appendSSHUInt32(*frame_, value);
    return *this;
}

SFTPRequestBuilder& SFTPRequestBuilder::uint64(std::uint64_t value) {
    appendSSHUInt64(*frame_, value);
    return *this;
}

SFTPRequestBuilder& SFTPRequestBuilder::string(std::span<const std::uint8_t> bytes) {
    appendSSHString(*frame_, bytes);
    return *this;
}

SFTPRequestBuilder& SFTPRequestBuilder::text(std::string_view text) {
    appendSSHString(*frame_, text);
    return *this;
}

SFTPRequestBuilder& SFTPRequestBuilder::attributes(const SFTPFileAttributes& attributes) {
    appendSFTPAttributes(*frame_, attributes);
    return *this;
}

// Call it after the last field and before starting another frame on the same buffer, since the
// patch is given only where the frame begins.
void SFTPRequestBuilder::finish() { patchSSHLength(*frame_, lengthAt_); }

ByteBuffer SFTPRequestBuilder::take() {
    finish();
    // Meant for the constructors that use owned_; a builder working on another buffer has nothing
    // in it and ends with finish() instead.
    return std::move(owned_);
}

}  // namespace kestrix
