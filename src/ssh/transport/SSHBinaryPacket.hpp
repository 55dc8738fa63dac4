#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ssh/core/SSHWireReader.hpp"

namespace kestrix {

// Largest packet_length the transport accepts.
inline constexpr std::uint32_t maximumSSHPacketLength = 16'777'216;

struct SSHBinaryPacket {
    enum class MessageID : std::uint8_t {
        disconnect = 1,
        ignore = 2,
        unimplemented = 3,
        debug = 4,
        serviceRequest = 5,
        serviceAccept = 6,
        extInfo = 7,
        kexInit = 20,
        newKeys = 21,
        kexEcdhInit = 30,
        kexEcdhReply = 31,
        userAuthRequest = 50,
        userAuthFailure = 51,
        userAuthSuccess = 52,
        userAuthBanner = 53,
        userAuthPublicKeyOK = 60,
        globalRequest = 80,
        requestSuccess = 81,
        requestFailure = 82,
        channelOpen = 90,
        channelOpenConfirmation = 91,
        channelOpenFailure = 92,
        channelWindowAdjust = 93,
        channelData = 94,
        channelExtendedData = 95,
        channelEOF = 96,
        channelClose = 97,
        channelRequest = 98,
        channelSuccess = 99,
        channelFailure = 100,
    };

    std::uint32_t packetLength = 0;
    std::uint8_t paddingLength = 0;
    ByteBuffer payload;
    ByteBuffer padding;

    std::optional<std::uint8_t> messageIDByte() const;
    // The case name, "SSH_MSG_<n>" for an unknown number, "SSH_MSG_EMPTY" for an empty payload.
    std::string messageDescription() const;

    // One unencrypted binary packet; block sizes below 8 count as 8.
    static ByteBuffer frame(std::span<const std::uint8_t> payload, int blockSize);

    // From the first five bytes of an unencrypted packet: 4 + packet_length, after the length checks.
    static std::size_t plainPacketTotalLength(std::span<const std::uint8_t> header);
    // Splits one whole unencrypted packet (4 + packet_length bytes) into its fields.
    static SSHBinaryPacket decodePlain(std::span<const std::uint8_t> packet);

    friend bool operator==(const SSHBinaryPacket&, const SSHBinaryPacket&) = default;
};

std::optional<SSHBinaryPacket::MessageID> sshMessageID(std::uint8_t number);
std::string_view caseName(SSHBinaryPacket::MessageID id);

// Cryptographically secure bytes; a count of 0 or less gives an empty buffer.
ByteBuffer secureRandomBytes(long long count);

}  // namespace kestrix
