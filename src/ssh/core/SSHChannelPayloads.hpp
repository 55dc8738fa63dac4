/*
 * Declares the builders for SSH channel messages a client sends and plain structs for the ones it
 * receives. Apart from the terminal modes blob, an encoder returns a complete payload starting
 * with the message byte, and the parsers expect that same shape. Packet framing and encryption are
 * not applied here.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ssh/core/SSHWireReader.hpp"

namespace kestrix {

// A channel request sent by the server.
struct SSHInboundChannelRequest {
    std::uint32_t recipientChannel = 0;
    std::string requestType;
    bool wantReply = false;
    // Type-specific bytes after the want-reply flag, undecoded; empty when the request carries
    // none.
    ByteBuffer requestData;

    // Whole payload, message byte included (not checked).
    static SSHInboundChannelRequest parse(std::span<const std::uint8_t> payload);
    friend bool operator==(const SSHInboundChannelRequest&, const SSHInboundChannelRequest&) = default;
};

// A global request sent by the server.
struct SSHInboundGlobalRequest {
    std::string requestType;
    bool wantReply = false;
    ByteBuffer requestData;

    static SSHInboundGlobalRequest parse(std::span<const std::uint8_t> payload);
    friend bool operator==(const SSHInboundGlobalRequest&, const SSHInboundGlobalRequest&) = default;
};

// The peer's refusal of a channel open; recipientChannel is the number that was sent as
// senderChannel in encodeSessionChannelOpen.
struct SSHChannelOpenFailure {
    std::uint32_t recipientChannel = 0;
    std::uint32_t reasonCode = 0;
    std::string description;
    std::string languageTag;
    friend bool operator==(const SSHChannelOpenFailure&, const SSHChannelOpenFailure&) = default;
};

// initialWindowSize and maximumPacketSize bound what the peer may send on the channel, in bytes.
ByteBuffer encodeSessionChannelOpen(std::uint32_t senderChannel, std::uint32_t initialWindowSize, std::uint32_t maximumPacketSize);
// The fixed 136-byte terminal-modes blob of a "pty-req".
ByteBuffer encodeTerminalModes();
ByteBuffer encodeShellRequest(std::uint32_t recipientChannel, bool wantReply);
ByteBuffer encodeExecRequest(std::uint32_t recipientChannel, std::string_view command, bool wantReply);
ByteBuffer encodeSubsystemRequest(std::uint32_t recipientChannel, std::string_view name, bool wantReply);
ByteBuffer encodeWindowChangeRequest(std::uint32_t recipientChannel, std::uint32_t columns, std::uint32_t rows);

SSHChannelOpenFailure parseChannelOpenFailure(std::span<const std::uint8_t> payload);

}  // namespace kestrix
