/*
 * Builds and parses unencrypted SSH binary packets, names their message numbers and supplies the
 * random bytes used as padding. A reader first passes the start of a packet to the length check to
 * learn how many bytes to collect, then hands the whole packet to the decoder, which repeats that
 * check before splitting it. Framing does the reverse, padding the payload to the block size.
 */
#include "ssh/transport/SSHBinaryPacket.hpp"

#include <array>
#include <utility>

#include <openssl/rand.h>
#include "ssh/core/SSHError.hpp"
#include <sys/random.h>

namespace kestrix {
namespace {

using ID = SSHBinaryPacket::MessageID;

// Serves both lookups below, by number and by name. The size is written out, so a new message
// needs a new entry and a higher count; a count above the number of entries would leave zeroed
// ones, and number 0 would then pass as known.
constexpr std::array<std::pair<ID, std::string_view>, 30> messageNames{{
    {ID::disconnect, "disconnect"},
    {ID::ignore, "ignore"},
    {ID::unimplemented, "unimplemented"},
    {ID::debug, "debug"},
    {ID::serviceRequest, "serviceRequest"},
    {ID::serviceAccept, "serviceAccept"},
    {ID::extInfo, "extInfo"},
    {ID::kexInit, "kexInit"},
    {ID::newKeys, "newKeys"},
    {ID::kexEcdhInit, "kexEcdhInit"},
    {ID::kexEcdhReply, "kexEcdhReply"},
    {ID::userAuthRequest, "userAuthRequest"},
    {ID::userAuthFailure, "userAuthFailure"},
    {ID::userAuthSuccess, "userAuthSuccess"},
    {ID::userAuthBanner, "userAuthBanner"},
    {ID::userAuthPublicKeyOK, "userAuthPublicKeyOK"},
    {ID::globalRequest, "globalRequest"},
    {ID::requestSuccess, "requestSuccess"},
    {ID::requestFailure, "requestFailure"},
    {ID::channelOpen, "channelOpen"},
    {ID::channelOpenConfirmation, "channelOpenConfirmation"},
    {ID::channelOpenFailure, "channelOpenFailure"},
    {ID::channelWindowAdjust, "channelWindowAdjust"},
    {ID::channelData, "channelData"},
    {ID::channelExtendedData, "channelExtendedData"},
    {ID::channelEOF, "channelEOF"},
    {ID::channelClose, "channelClose"},
    {ID::channelRequest, "channelRequest"},
    {ID::channelSuccess, "channelSuccess"},
    {ID::channelFailure, "channelFailure"},
}};

}  // namespace

// Searches the table rather than casting, so a number outside it gives no value instead of an enum
// value without a name.
std::optional<SSHBinaryPacket::MessageID> sshMessageID(std::uint8_t number) {
    for (const auto& [id, name] : messageNames) {
        if (static_cast<std::uint8_t>(id) == number) return id;
    }
    return std::nullopt;
}

// The view points at a string literal and stays valid for the whole run; an id missing from the
// table gives an empty view.
std::string_view caseName(SSHBinaryPacket::MessageID id) {
    for (const auto& [known, name] : messageNames) {
        if (known == id) return name;
    }
    return {};
}

std::optional<std::uint8_t> SSHBinaryPacket::messageIDByte() const {
    if (payload.empty()) return std::nullopt;
    return payload.front();
}

std::string SSHBinaryPacket::messageDescription() const {
    if (payload.empty()) return "SSH_MSG_EMPTY";
    if (const auto id = sshMessageID(payload.front())) return std::string(caseName(*id));
    return "SSH_MSG_" + std::to_string(payload.front());
}

ByteBuffer SSHBinaryPacket::frame(std::span<const std::uint8_t> payload, int blockSize) {
    const std::size_t block = blockSize >= 9 ? static_cast<std::size_t>(blockSize) : 8;
    // The 5 counts the length field and the padding-length byte, since here the whole packet,
    // length included, must fill whole blocks. A 5-byte payload with block 8 has remainder 2 and
    // padding 6, 16 bytes in all. A 10-byte payload with block 16 would get 1 byte, below the
    // minimum of 4, so it gets 17 and the packet is 32 bytes.
    std::size_t padding = block - ((payload.size() + 5) % block);
    if (padding < 4) padding += block;
    ByteBuffer packet;
    packet.reserve(payload.size() + 5 + padding);
    // The packet length leaves out its own 4 bytes: 12 for the 16-byte packet above.
    appendSSHUInt32(packet, static_cast<std::uint32_t>(payload.size() + 1 + padding));
    packet.push_back(static_cast<std::uint8_t>(padding));
    packet.insert(packet.end(), payload.begin(), payload.end());
    const auto random = secureRandomBytes(static_cast<long long>(padding));
    packet.insert(packet.end(), random.begin(), random.end());
    return packet;
}

std::size_t SSHBinaryPacket::plainPacketTotalLength(std::span<const std::uint8_t> header) {
    if (header.size() < 5) throw SSHError::readFailed("Transportul SSH a returnat un header incomplet");
    const std::uint32_t packetLength = loadSSHUInt32(header.data());
    // The smallest packet has an empty payload: 1 padding-length byte and 4 bytes of padding.
    if (packetLength < 5) throw SSHError::handshakeFailed("Pachet SSH invalid: lungime prea mică (" + std::to_string(packetLength) + ")");
    // Bounds the peer's number before a caller can use it to decide how much to read.
    if (packetLength > maximumSSHPacketLength) {
        throw SSHError::handshakeFailed("Pachet SSH invalid: lungime prea mare (" + std::to_string(packetLength) + " > " +
                                        std::to_string(maximumSSHPacketLength) + ")");
    }
    return std::size_t{packetLength} + 4;
}

SSHBinaryPacket SSHBinaryPacket::decodePlain(std::span<const std::uint8_t> packet) {
    const auto total = plainPacketTotalLength(packet);
    // Only a short buffer is refused; bytes beyond the packet's own length are ignored.
    if (packet.size() < total) throw SSHError::readFailed("Transportul SSH a returnat un pachet incomplet");
    const auto packetLength = static_cast<std::uint32_t>(total - 4);
    const auto paddingLength = packet[4];
    // Computed as signed, so padding larger than the packet shows up as a negative value instead
    // of wrapping to a huge length. Packet length 12 with padding 6 leaves 5 payload bytes, which
    // end at index 10 of 16.
    const long long payloadLength = static_cast<long long>(packetLength) - paddingLength - 1;
    if (payloadLength < 0 || paddingLength < 4) throw SSHError::handshakeFailed("Pachet SSH invalid: payload/padding corupt");
    const auto payloadEnd = 5 + static_cast<std::size_t>(payloadLength);
    if (payloadEnd > total) throw SSHError::handshakeFailed("Pachet SSH invalid: limitele payload-ului depășesc header-ul");
    SSHBinaryPacket result;
    result.packetLength = packetLength;
    result.paddingLength = paddingLength;
    result.payload.assign(packet.begin() + 5, packet.begin() + static_cast<std::ptrdiff_t>(payloadEnd));
    result.padding.assign(packet.begin() + static_cast<std::ptrdiff_t>(payloadEnd), packet.begin() + static_cast<std::ptrdiff_t>(total));
    return result;
}

ByteBuffer secureRandomBytes(long long count) {
    if (count <= 0) return {};
    ByteBuffer bytes(static_cast<std::size_t>(count));
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1) return bytes;
    // Reached when OpenSSL's generator fails: the kernel then fills the buffer from the start.
    // getrandom may return fewer bytes than asked, so the loop continues from what is already
    // filled.
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace kestrix
