/*
 * Splits one identification line into its parts. Line breaks are trimmed from both ends first, so
 * they reach neither the fields nor the error texts; then the text after the prefix is cut at the
 * first dash, and what follows at the first space.
 */
#include "ssh/transport/SSHProtocolBanner.hpp"

#include "platform/Text.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {
namespace {

// Length of a line-break scalar (U+000A..U+000D, U+0085, U+2028, U+2029) at the back, 0 if none.
std::size_t newlineAtBack(std::string_view s) {
    if (s.empty()) return 0;
    const auto c = static_cast<unsigned char>(s.back());
    if (c >= 0x0A && c <= 0x0D) return 1;
    // In UTF-8, U+0085 is C2 85; the lead byte is checked because a lone 85 can also end another
    // character.
    if (s.size() >= 2 && c == 0x85 && static_cast<unsigned char>(s[s.size() - 2]) == 0xC2) return 2;
    if (s.size() >= 3 && (c == 0xA8 || c == 0xA9) && static_cast<unsigned char>(s[s.size() - 2]) == 0x80 &&
        static_cast<unsigned char>(s[s.size() - 3]) == 0xE2)
        return 3;
    return 0;
}

}  // namespace

SSHProtocolBanner SSHProtocolBanner::parse(std::string_view line) {
    while (auto n = text::lineBreakLength(line)) line.remove_prefix(n);
    while (auto n = newlineAtBack(line)) line.remove_suffix(n);
    const std::string raw(line);
    if (!line.starts_with("SSH-")) throw SSHError::handshakeFailed("Banner SSH invalid: " + raw);
    const auto rest = line.substr(4);
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) throw SSHError::handshakeFailed("Banner SSH incomplet: " + raw);
    SSHProtocolBanner banner;
    banner.rawLine = raw;
    banner.protocolVersion = std::string(rest.substr(0, dash));
    const auto remainder = rest.substr(dash + 1);
    // "SSH-2.0-a-b c d" gives version "2.0", software "a-b" and comments "c d"; without a space
    // `comments` stays unset, with nothing after the space it is an empty string.
    const auto space = remainder.find(' ');
    if (space == std::string_view::npos) {
        banner.softwareVersion = std::string(remainder);
    } else {
        banner.softwareVersion = std::string(remainder.substr(0, space));
        banner.comments = std::string(remainder.substr(space + 1));
    }
    if (banner.protocolVersion.empty() || banner.softwareVersion.empty()) throw SSHError::handshakeFailed("Banner SSH incomplet: " + raw);
    return banner;
}

}  // namespace kestrix
