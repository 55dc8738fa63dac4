/*
 * Checks and tidies the text a user gives for a connection: host fields, ports and ProxyJump
 * chains. Refusals are thrown as SSHError::socketOpenFailed, while portFromText and
 * normalizeProxyJump answer none instead. A chain is cut at commas and screened by
 * parseProxyJumpHops, and parseProxyJumpTarget then splits one hop into destination and port;
 * validateProxyJump runs both for their errors alone. The functions share no state.
 */
#include "ssh/core/SSHHostValidation.hpp"

#include "platform/Text.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {
namespace {

// One decoded code point with its half-open byte range in the source text, so a cut can fall
// between characters.
struct Scalar {
    char32_t value;
    std::size_t begin;
    std::size_t end;
};

std::vector<Scalar> decodeScalars(std::string_view text) {
    std::vector<Scalar> result;
    // A scalar takes at least one byte, so the byte count is an upper bound.
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto scalar = text::decodeUTF8Scalar(text, i);
        result.push_back({scalar.value, i, i + scalar.length});
        i += scalar.length;
    }
    return result;
}

std::vector<std::string> splitAtCommas(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The "<=" lets a trailing comma yield a last empty piece: "a," gives "a" and "", and an empty
    // text gives one empty piece. Callers drop the empties.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string_view::npos ? text.size() : comma;
        pieces.emplace_back(text.substr(start, end - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pieces;
}

std::string quotedHop(std::string_view hop) {
    const auto scalars = decodeScalars(hop);
    if (scalars.size() <= 64) return std::string(hop);
    // Cuts at the first byte of the 65th scalar, so a multi-byte character is not split in the
    // message.
    return std::string(hop.substr(0, scalars[64].begin)) + "...";
}

std::uint16_t requirePort(const std::string& text) {
    if (auto port = portFromText(text)) return *port;
    throw SSHError::socketOpenFailed("Port ProxyJump invalid: " + text);
}

}  // namespace

bool containsControlCharacter(std::string_view text) {
    for (const auto& scalar : decodeScalars(text)) {
        if (scalar.value < 32 || scalar.value == 127) return true;
    }
    return false;
}

// Trimming comes first, so a line break around a pasted value is removed, while one inside it is
// refused.
std::string validateHostField(std::string_view value, std::string_view fieldName, HostFieldOptions options) {
    const std::string field(fieldName);
    auto trimmed = trimmingWhitespaceAndNewlines(value);
    if (trimmed.empty()) throw SSHError::socketOpenFailed(field + " nu poate fi gol");
    // Applies even with allowsWhitespace: a tab or line feed inside the value is below 32 and
    // fails here, a plain space does not.
    if (containsControlCharacter(trimmed)) throw SSHError::socketOpenFailed(field + " conține caractere de control nepermise");
    if (!options.allowsWhitespace) {
        for (const auto& scalar : decodeScalars(trimmed)) {
            if (text::isWhitespace(scalar.value)) throw SSHError::socketOpenFailed(field + " conține spații nepermise");
        }
    }
    // front() is valid because an empty value has already thrown.
    if (options.refusesLeadingHyphen && trimmed.front() == '-') throw SSHError::socketOpenFailed(field + " nu poate începe cu \"-\"");
    return trimmed;
}

std::uint16_t validatePort(long long port, std::string_view fieldName) {
    // Checked at full width before narrowing; cast directly, 65537 would become port 1.
    if (port < 1 || port > 65535) {
        throw SSHError::socketOpenFailed(std::string(fieldName) + " invalid: " + std::to_string(port) +
                                         ". Portul trebuie sa fie intre 1 si 65535.");
    }
    return static_cast<std::uint16_t>(port);
}

std::optional<std::uint16_t> portFromText(std::string_view text) {
    const auto value = text::integerValue(text);
    if (!value || *value < 1 || *value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// "bob@[::1]:2222" gives the prefix "bob@", the inner text "::1" and the port 2222, returned as
// "bob@::1" and 2222.
ProxyJumpTarget parseProxyJumpTarget(const std::string& rawHop) {
    const auto hop = trimmingWhitespaceAndNewlines(rawHop);
    if (hop.empty()) throw SSHError::socketOpenFailed("ProxyJump nu conține hop final valid");
    std::string userPrefix;
    std::string hostPart = hop;
    // The last "@" separates the user, so a user name may itself contain one: "a@b@host" has the
    // prefix "a@b@".
    if (const auto at = hop.rfind('@'); at != std::string::npos) {
        userPrefix = hop.substr(0, at + 1);
        hostPart = hop.substr(at + 1);
    }
    if (hostPart.starts_with('[')) {
        if (const auto close = hostPart.find(']'); close != std::string::npos) {
            const auto inner = hostPart.substr(1, close - 1);
            const auto after = hostPart.substr(close + 1);
            if (after.starts_with(':')) return {userPrefix + inner, requirePort(after.substr(1))};
        }
    }
    const auto colon = hostPart.find(':');
    // Exactly one colon marks a port. With two or more, as in "fe80::1" or "[::1]", the hop is
    // returned whole, brackets included, without a port.
    if (colon != std::string::npos && hostPart.find(':', colon + 1) == std::string::npos) {
        return {userPrefix + hostPart.substr(0, colon), requirePort(hostPart.substr(colon + 1))};
    }
    return {hop, std::nullopt};
}

void validateProxyJump(const std::optional<std::string>& value) {
    for (const auto& hop : parseProxyJumpHops(value)) parseProxyJumpTarget(hop);
}

std::vector<std::string> parseProxyJumpHops(const std::optional<std::string>& value) {
    std::vector<std::string> hops;
    for (const auto& piece : splitAtCommas(value.value_or(""))) {
        auto hop = trimmingWhitespaceAndNewlines(piece);
        if (!hop.empty()) hops.push_back(std::move(hop));
    }
    // Reached for an absent value as well as for one of blanks and commas, so a caller with an
    // optional jump must test for it first.
    if (hops.empty()) throw SSHError::socketOpenFailed("ProxyJump nu conține niciun hop valid");
    for (const auto& hop : hops) {
        bool bad = hop.front() == '-' || containsControlCharacter(hop);
        for (const auto& scalar : decodeScalars(hop)) {
            if (text::isWhitespace(scalar.value)) bad = true;
        }
        if (bad) throw SSHError::socketOpenFailed("ProxyJump invalid: " + quotedHop(hop));
    }
    return hops;
}

// Rejects nothing: " a , ,b " becomes "a,b", and none is returned when no hop is left. Bad hops
// surface later, in parseProxyJumpHops.
std::optional<std::string> normalizeProxyJump(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string joined;
    for (const auto& piece : splitAtCommas(*value)) {
        auto hop = trimmingWhitespaceAndNewlines(piece);
        if (hop.empty()) continue;
        if (!joined.empty()) joined += ',';
        joined += hop;
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

}  // namespace kestrix
