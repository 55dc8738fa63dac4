#pragma once

#include <exception>
#include <optional>
#include <string>

#include <boost/asio/cancellation_signal.hpp>

#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/session/SSHSession.hpp"

namespace kestrix {

// A background task of the session (read loop, keepalive) and the signal that cancels it.
struct SSHSession::TaskHandle {
    boost::asio::cancellation_signal signal;
    bool cancelled = false;
};

}  // namespace kestrix

// Helpers shared by the session's source files.
namespace kestrix::session_detail {

void logInfo(const std::string& message);
void logError(const std::string& message);
std::string endpointText(const SSHConnectionRequest& request);
// The detail of an error that is neither an SSHError nor a standard exception.
inline constexpr const char* unknownErrorDetail = "eroare necunoscută";

inline constexpr std::uint8_t byteOf(SSHBinaryPacket::MessageID id) { return static_cast<std::uint8_t>(id); }

// A channel message that carries only its recipient channel.
inline ByteBuffer channelMessage(SSHBinaryPacket::MessageID id, std::uint32_t recipient) {
    ByteBuffer payload{byteOf(id)};
    appendSSHUInt32(payload, recipient);
    return payload;
}

}  // namespace kestrix::session_detail
