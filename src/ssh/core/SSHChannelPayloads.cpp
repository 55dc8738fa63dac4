/*
 * Builds the payloads of outgoing SSH channel messages and splits incoming requests and open
 * failures into structs. An encoder appends its fields in wire order to a fresh ByteBuffer, so the
 * order of the append calls is the message format. The parsers mirror this with an SSHWireReader
 * that moves through the payload field by field. The functions share no state and can be called in
 * any order.
 */
#include "ssh/core/SSHChannelPayloads.hpp"

#include <array>
#include <utility>

namespace kestrix {
namespace {

constexpr std::uint8_t channelOpenMessage = 90;
constexpr std::uint8_t channelRequestMessage = 98;

// Common layout of the requests with exactly one string after the want-reply flag, used for exec
// and subsystem. Here wantReply comes before the argument, unlike in those two callers' own
// parameter lists.
ByteBuffer channelRequestWithArgument(std::uint32_t recipient, std::string_view type, bool wantReply, std::string_view argument) {
    ByteBuffer payload;
    appendSSHByte(payload, channelRequestMessage);
    appendSSHUInt32(payload, recipient);
    appendSSHString(payload, type);
    appendSSHBoolean(payload, wantReply);
    appendSSHString(payload, argument);
    return payload;
}

}  // namespace

ByteBuffer encodeSessionChannelOpen(std::uint32_t senderChannel, std::uint32_t initialWindowSize, std::uint32_t maximumPacketSize) {
    ByteBuffer payload;
    appendSSHByte(payload, channelOpenMessage);
    appendSSHString(payload, std::string_view("session"));
    appendSSHUInt32(payload, senderChannel);
    appendSSHUInt32(payload, initialWindowSize);
    appendSSHUInt32(payload, maximumPacketSize);
    return payload;
}

ByteBuffer encodeTerminalModes() {
    static constexpr std::array<std::pair<std::uint8_t, std::uint32_t>, 27> modes{{
        {1, 3},    {2, 28},   {3, 127},  {4, 21},  {5, 4},   {8, 17},   {9, 19},   {10, 26},  {33, 0},
        {34, 0},   {35, 0},   {36, 1},   {38, 1},  {39, 0},  {40, 0},   {50, 1},   {51, 1},   {53, 1},
        {54, 1},   {55, 1},   {56, 0},   {59, 1},  {70, 1},  {72, 1},   {91, 1},   {128, 38400}, {129, 38400},
    }};
    ByteBuffer blob;
    // 27 modes of one opcode byte and a four-byte value take 135 bytes; the closing byte makes
    // 136.
    blob.reserve(modes.size() * 5 + 1);
    for (const auto& [opcode, value] : modes) {
        appendSSHByte(blob, opcode);
        appendSSHUInt32(blob, value);
    }
    // Opcode 0 ends the mode list.
    appendSSHByte(blob, 0);
    return blob;
}

ByteBuffer encodeShellRequest(std::uint32_t recipientChannel, bool wantReply) {
    ByteBuffer payload;
    appendSSHByte(payload, channelRequestMessage);
    appendSSHUInt32(payload, recipientChannel);
    appendSSHString(payload, std::string_view("shell"));
    appendSSHBoolean(payload, wantReply);
    return payload;
}

ByteBuffer encodeExecRequest(std::uint32_t recipientChannel, std::string_view command, bool wantReply) {
    return channelRequestWithArgument(recipientChannel, "exec", wantReply, command);
}

ByteBuffer encodeSubsystemRequest(std::uint32_t recipientChannel, std::string_view name, bool wantReply) {
    return channelRequestWithArgument(recipientChannel, "subsystem", wantReply, name);
}

ByteBuffer encodeWindowChangeRequest(std::uint32_t recipientChannel, std::uint32_t columns, std::uint32_t rows) {
    ByteBuffer payload;
    appendSSHByte(payload, channelRequestMessage);
    appendSSHUInt32(payload, recipientChannel);
    appendSSHString(payload, std::string_view("window-change"));
    // A window change asks for no reply, so no answer has to be matched to it.
    appendSSHBoolean(payload, false);
    appendSSHUInt32(payload, columns);
    appendSSHUInt32(payload, rows);
    // Width and height in pixels; zero leaves the size to the columns and rows.
    appendSSHUInt32(payload, 0);
    appendSSHUInt32(payload, 0);
    return payload;
}

SSHInboundChannelRequest SSHInboundChannelRequest::parse(std::span<const std::uint8_t> payload) {
    SSHWireReader reader(payload);
    // Steps over the message byte, so that the next read starts at the channel number.
    reader.readByte();
    SSHInboundChannelRequest request;
    request.recipientChannel = reader.readUInt32();
    request.requestType = reader.readText();
    request.wantReply = reader.readBoolean();
    // What follows depends on the request type, so it is kept as raw bytes for the caller to
    // decode.
    request.requestData = reader.readRemaining();
    return request;
}

SSHInboundGlobalRequest SSHInboundGlobalRequest::parse(std::span<const std::uint8_t> payload) {
    SSHWireReader reader(payload);
    // A global request names no channel: its type text comes right after the message byte.
    reader.readByte();
    SSHInboundGlobalRequest request;
    request.requestType = reader.readText();
    request.wantReply = reader.readBoolean();
    request.requestData = reader.readRemaining();
    return request;
}

SSHChannelOpenFailure parseChannelOpenFailure(std::span<const std::uint8_t> payload) {
    SSHWireReader reader(payload);
    reader.readByte();
    SSHChannelOpenFailure failure;
    failure.recipientChannel = reader.readUInt32();
    failure.reasonCode = reader.readUInt32();
    failure.description = reader.readText();
    failure.languageTag = reader.readText();
    return failure;
}

}  // namespace kestrix
