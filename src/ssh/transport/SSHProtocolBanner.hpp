#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrix {

// An SSH identification line: SSH-<protoversion>-<softwareversion>[ <comments>].
struct SSHProtocolBanner {
    std::string rawLine;
    std::string protocolVersion;
    std::string softwareVersion;
    std::optional<std::string> comments;

    // Throws SSHError::handshakeFailed ("Banner SSH invalid: …" / "Banner SSH incomplet: …").
    static SSHProtocolBanner parse(std::string_view line);

    friend bool operator==(const SSHProtocolBanner&, const SSHProtocolBanner&) = default;
};

}  // namespace kestrix
