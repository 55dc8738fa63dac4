#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/core/SSHError.hpp"

namespace kestrix {

using ByteBuffer = std::vector<std::uint8_t>;

// The bytes of a text, as they are.
inline ByteBuffer bytesOf(std::string_view text) { return ByteBuffer(text.begin(), text.end()); }
// The text of some bytes, as they are.
inline std::string textOf(const ByteBuffer& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Bytes that break the wire encoding. To the SSH layers it is the handshake failure with its detail;
// a layer with errors of its own (SFTP, the agent) catches this type and reports its own.
class SSHWireFormatError : public SSHError {
public:
    explicit SSHWireFormatError(std::string detail) : SSHError(Case::handshakeFailed, std::move(detail)) {}
};

// Read cursor over one message (RFC 4251 encoding). It views the bytes: keep them alive while reading.
// Every failure throws SSHWireFormatError; a failing primitive read leaves the offset unchanged.
class SSHWireReader {
public:
    explicit SSHWireReader(std::span<const std::uint8_t> data) : data_(data) {}
    explicit SSHWireReader(const ByteBuffer&& data) = delete;

    std::span<const std::uint8_t> data() const { return data_; }
    std::ptrdiff_t offset() const { return offset_; }
    std::size_t remaining() const { return data_.size() - static_cast<std::size_t>(offset_); }
    bool atEnd() const { return remaining() == 0; }

    std::uint8_t readByte();
    bool readBoolean() { return readByte() != 0; }
    std::uint32_t readUInt32();
    std::uint64_t readUInt64();
    // The next uint32 without moving the cursor.
    std::uint32_t peekUInt32() const;
    ByteBuffer readData(long long count);
    // uint32 length, then that many bytes.
    ByteBuffer readString();
    // A string viewed in place (valid while the bytes are).
    std::span<const std::uint8_t> readStringView();
    // A string that must be UTF-8 ("String SSH invalid UTF-8").
    std::string readText();
    std::vector<std::string> readNameList();
    // The magnitude of an mpint, without sign byte and redundant leading zeros.
    ByteBuffer readMPInt();
    // Everything not read yet (possibly empty).
    ByteBuffer readRemaining();

private:
    std::span<const std::uint8_t> data_;
    std::ptrdiff_t offset_ = 0;
};

// Fixed-position big-endian integers, for frames built or opened in place.
constexpr std::uint32_t loadSSHUInt32(const std::uint8_t* in) {
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]};
}
constexpr std::uint64_t loadSSHUInt64(const std::uint8_t* in) {
    return (std::uint64_t{loadSSHUInt32(in)} << 32) | loadSSHUInt32(in + 4);
}
constexpr void storeSSHUInt32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}
constexpr void storeSSHUInt64(std::uint8_t* out, std::uint64_t value) {
    storeSSHUInt32(out, static_cast<std::uint32_t>(value >> 32));
    storeSSHUInt32(out + 4, static_cast<std::uint32_t>(value));
}

void appendSSHByte(ByteBuffer& buffer, std::uint8_t value);
void appendSSHBoolean(ByteBuffer& buffer, bool value);
void appendSSHUInt32(ByteBuffer& buffer, std::uint32_t value);
void appendSSHUInt64(ByteBuffer& buffer, std::uint64_t value);
// Network byte order, for the two-byte ports of proxy handshakes.
void appendNetworkUInt16(ByteBuffer& buffer, std::uint16_t value);
// Appends a uint32 placeholder and returns where it is; patchSSHLength later writes there the number of
// bytes that follow it.
std::size_t reserveSSHLength(ByteBuffer& buffer);
void patchSSHLength(ByteBuffer& buffer, std::size_t position);
void appendSSHString(ByteBuffer& buffer, std::span<const std::uint8_t> bytes);
void appendSSHString(ByteBuffer& buffer, std::string_view text);
void appendSSHNameList(ByteBuffer& buffer, const std::vector<std::string>& names);
// A non-negative integer given as big-endian magnitude (leading zeros allowed).
void appendSSHMPInt(ByteBuffer& buffer, std::span<const std::uint8_t> magnitude);

}  // namespace kestrix
