#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

using ByteBuffer = std::vector<std::uint8_t>;

// Read cursor over one message (RFC 4251 encoding). It views the bytes: keep them alive while reading.
// Every failure throws SSHError::handshakeFailed; a failing primitive read leaves the offset unchanged.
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
    ByteBuffer readData(long long count);
    // uint32 length, then that many bytes.
    ByteBuffer readString();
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

void appendSSHByte(ByteBuffer& buffer, std::uint8_t value);
void appendSSHBoolean(ByteBuffer& buffer, bool value);
void appendSSHUInt32(ByteBuffer& buffer, std::uint32_t value);
void appendSSHString(ByteBuffer& buffer, std::span<const std::uint8_t> bytes);
void appendSSHString(ByteBuffer& buffer, std::string_view text);
void appendSSHNameList(ByteBuffer& buffer, const std::vector<std::string>& names);
// A non-negative integer given as big-endian magnitude (leading zeros allowed).
void appendSSHMPInt(ByteBuffer& buffer, std::span<const std::uint8_t> magnitude);

}  // namespace kestrix
