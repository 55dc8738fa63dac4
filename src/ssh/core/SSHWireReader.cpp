/*
 * Reads and writes the SSH wire encoding. Each primitive read checks the remaining bytes before it
 * moves the cursor, and strings, texts, name lists and mpints are built on those reads, so they
 * inherit the bounds checks. The append functions grow the caller's buffer at its end and leave
 * earlier bytes alone. For a length known only afterwards, call reserveSSHLength, append the
 * content, then call patchSSHLength with the returned position.
 */
#include "ssh/core/SSHWireReader.hpp"

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {

std::uint8_t SSHWireReader::readByte() {
    if (remaining() < 1) throw SSHWireFormatError("Buffer SSH insuficient pentru readByte");
    return data_[static_cast<std::size_t>(offset_++)];
}

std::uint32_t SSHWireReader::readUInt32() {
    if (remaining() < 4) throw SSHWireFormatError("Buffer SSH insuficient pentru readUInt32");
    const auto value = loadSSHUInt32(data_.data() + offset_);
    offset_ += 4;
    return value;
}

std::uint64_t SSHWireReader::readUInt64() {
    if (remaining() < 8) throw SSHWireFormatError("Buffer SSH insuficient pentru readUInt64");
    const auto value = loadSSHUInt64(data_.data() + offset_);
    offset_ += 8;
    return value;
}

std::uint32_t SSHWireReader::peekUInt32() const {
    if (remaining() < 4) throw SSHWireFormatError("Buffer SSH insuficient pentru peekUInt32");
    return loadSSHUInt32(data_.data() + offset_);
}

ByteBuffer SSHWireReader::readData(long long count) {
    // The sign is tested first, because a negative count cast to unsigned would become a huge
    // number and be reported as one.
    if (count < 0 || static_cast<unsigned long long>(count) > remaining()) {
        throw SSHWireFormatError("Buffer SSH insuficient pentru readData(" + std::to_string(count) + ")");
    }
    const auto begin = data_.begin() + offset_;
    offset_ += static_cast<std::ptrdiff_t>(count);
    return ByteBuffer(begin, begin + static_cast<std::ptrdiff_t>(count));
}

// The length is consumed before the body is checked, so a truncated body throws with the cursor
// already 4 bytes further on. Widening to long long keeps lengths above 2147483647 positive.
ByteBuffer SSHWireReader::readString() {
    const auto length = readUInt32();
    return readData(static_cast<long long>(length));
}

std::span<const std::uint8_t> SSHWireReader::readStringView() {
    const auto length = peekUInt32();
    // peekUInt32 has proved that 4 bytes remain, so the subtraction cannot wrap, while length + 4
    // could in 32 bits. The cursor has not moved yet, so a failure here leaves it before the
    // length.
    if (length > remaining() - 4) {
        throw SSHWireFormatError("Buffer SSH insuficient pentru readData(" + std::to_string(length) + ")");
    }
    const auto view = data_.subspan(static_cast<std::size_t>(offset_) + 4, length);
    offset_ += static_cast<std::ptrdiff_t>(length) + 4;
    return view;
}

std::string SSHWireReader::readText() {
    const auto bytes = readString();
    std::string text(bytes.begin(), bytes.end());
    // Checked after the read, so a text that fails has already been passed by the cursor.
    if (!isValidUTF8(text)) throw SSHWireFormatError("String SSH invalid UTF-8");
    return text;
}

std::vector<std::string> SSHWireReader::readNameList() {
    const auto bytes = readString();
    std::vector<std::string> names;
    if (bytes.empty()) return names;
    const std::string text(bytes.begin(), bytes.end());
    if (!isValidUTF8(text)) throw SSHWireFormatError("Name-list SSH invalid UTF-8");
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string::npos ? text.size() : comma;
        // Empty names are skipped: "a,,b" finds commas at 1 and 2, the second piece has start and
        // end both 2, and the result is "a" and "b". A trailing comma likewise adds nothing.
        if (end > start) names.push_back(text.substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

ByteBuffer SSHWireReader::readMPInt() {
    auto bytes = readString();
    if (bytes.empty()) return bytes;
    // Leading zeros go, including the sign byte: 00 00 7F gives skip 1, then 2, leaving 7F. A lone
    // 00 is removed too, so zero comes back empty whether it was sent as no bytes or as one zero
    // byte.
    std::size_t skip = bytes.front() == 0 ? 1 : 0;
    while (bytes.size() - skip > 1 && bytes[skip] == 0) ++skip;
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(skip));
    return bytes;
}

ByteBuffer SSHWireReader::readRemaining() {
    return readData(static_cast<long long>(remaining()));
}

void appendSSHByte(ByteBuffer& buffer, std::uint8_t value) {
    buffer.push_back(value);
}

void appendSSHBoolean(ByteBuffer& buffer, bool value) {
    buffer.push_back(value ? 1 : 0);
}

void appendSSHUInt32(ByteBuffer& buffer, std::uint32_t value) {
    // The position is kept as an index because resize may move the storage; the pointer is taken
    // only afterwards.
    const auto at = buffer.size();
    buffer.resize(at + 4);
    storeSSHUInt32(buffer.data() + at, value);
}

void appendSSHUInt64(ByteBuffer& buffer, std::uint64_t value) {
    const auto at = buffer.size();
    buffer.resize(at + 8);
    storeSSHUInt64(buffer.data() + at, value);
}

void appendNetworkUInt16(ByteBuffer& buffer, std::uint16_t value) {
    buffer.push_back(static_cast<std::uint8_t>(value >> 8));
    buffer.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

std::size_t reserveSSHLength(ByteBuffer& buffer) {
    const auto at = buffer.size();
    buffer.resize(at + 4);
    return at;
}

void patchSSHLength(ByteBuffer& buffer, std::size_t position) {
    // The count leaves out the placeholder itself: reserved at 10 with 20 bytes appended, the size
    // is 34 and 34 - 10 - 4 = 20 is stored. The position must come from reserveSSHLength on this
    // same buffer.
    storeSSHUInt32(buffer.data() + position, static_cast<std::uint32_t>(buffer.size() - position - 4));
}

// The bytes must not lie inside the buffer itself, since writing the length can reallocate it and
// leave the span dangling.
void appendSSHString(ByteBuffer& buffer, std::span<const std::uint8_t> bytes) {
    appendSSHUInt32(buffer, static_cast<std::uint32_t>(bytes.size()));
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

void appendSSHString(ByteBuffer& buffer, std::string_view text) {
    appendSSHString(buffer, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void appendSSHNameList(ByteBuffer& buffer, const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty()) joined += ',';
        joined += name;
    }
    // An empty list still writes a string, of length 0, which readNameList turns back into an
    // empty list.
    appendSSHString(buffer, std::string_view(joined));
}

void appendSSHMPInt(ByteBuffer& buffer, std::span<const std::uint8_t> magnitude) {
    std::size_t first = 0;
    while (first < magnitude.size() && magnitude[first] == 0) ++first;
    const auto significant = magnitude.subspan(first);
    if (significant.empty()) {
        appendSSHUInt32(buffer, 0);
        return;
    }
    // A set top bit would make the number negative on the wire, so a zero byte goes in front and
    // is counted: 80 is written as length 2 and 00 80, while 7F is length 1 and 7F.
    const bool needsSignByte = (significant.front() & 0x80) != 0;
    appendSSHUInt32(buffer, static_cast<std::uint32_t>(significant.size() + (needsSignByte ? 1 : 0)));
    if (needsSignByte) buffer.push_back(0);
    buffer.insert(buffer.end(), significant.begin(), significant.end());
}

}  // namespace kestrix
