#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.hpp"

namespace kestrix {

using text::isValidUTF8;
// The platform's trim, as an owned string.
inline std::string trimmingWhitespaceAndNewlines(std::string_view utf8) {
    return std::string(text::trimmingWhitespaceAndNewlines(utf8));
}

// True when any scalar is below 32 or equal to 127.
bool containsControlCharacter(std::string_view text);

struct HostFieldOptions {
    bool allowsWhitespace = false;
    // For values that reach a child process's arguments or a proxy request line.
    bool refusesLeadingHyphen = false;
};

// Throws SSHError::socketOpenFailed naming the field; returns the trimmed value, the one callers must use.
std::string validateHostField(std::string_view value, std::string_view fieldName, HostFieldOptions options = {});
std::uint16_t validatePort(long long port, std::string_view fieldName);
// A port as typed: the whole text a base-10 number, with an optional sign, from 1 to 65535; none otherwise.
std::optional<std::uint16_t> portFromText(std::string_view text);

// The last hop of a ProxyJump chain: destination (user prefix kept) and optional port.
struct ProxyJumpTarget {
    std::string destination;
    std::optional<std::uint16_t> port;
    friend bool operator==(const ProxyJumpTarget&, const ProxyJumpTarget&) = default;
};
// Throws SSHError::socketOpenFailed when the hop names a port that is not one.
ProxyJumpTarget parseProxyJumpTarget(const std::string& hop);
// Every hop of the chain as a connect would take it; throws SSHError::socketOpenFailed naming the fault.
void validateProxyJump(const std::optional<std::string>& value);

std::vector<std::string> parseProxyJumpHops(const std::optional<std::string>& value);
std::optional<std::string> normalizeProxyJump(const std::optional<std::string>& value);

}  // namespace kestrix
