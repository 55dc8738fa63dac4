#include "ssh/core/SSHHostValidation.hpp"

#include "ssh/core/SSHError.hpp"

namespace kestrix {
namespace {

struct Scalar {
    char32_t value;
    std::size_t begin;
    std::size_t end;
};

// Decodes UTF-8; an invalid byte becomes U+FFFD spanning that byte.
std::vector<Scalar> decodeScalars(std::string_view text) {
    std::vector<Scalar> result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            value = (value << 6) | (next & 0x3F);
        }
        if (valid) {
            static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            if (value < minimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) valid = false;
        }
        if (!valid) {
            result.push_back({0xFFFD, i, i + 1});
            i += 1;
        } else {
            result.push_back({value, i, i + length});
            i += length;
        }
    }
    return result;
}

std::vector<std::string> splitAtCommas(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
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
    return std::string(hop.substr(0, scalars[64].begin)) + "...";
}

}  // namespace

bool isWhitespaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    const auto scalars = decodeScalars(text);
    std::size_t first = 0;
    while (first < scalars.size() && isWhitespaceOrNewline(scalars[first].value)) ++first;
    std::size_t last = scalars.size();
    while (last > first && isWhitespaceOrNewline(scalars[last - 1].value)) --last;
    if (first == last) return {};
    return std::string(text.substr(scalars[first].begin, scalars[last - 1].end - scalars[first].begin));
}

bool isValidUTF8(std::string_view text) {
    for (const auto& scalar : decodeScalars(text)) {
        if (scalar.value == 0xFFFD && scalar.end - scalar.begin == 1 && static_cast<unsigned char>(text[scalar.begin]) >= 0x80) return false;
    }
    return true;
}

bool containsControlCharacter(std::string_view text) {
    for (const auto& scalar : decodeScalars(text)) {
        if (scalar.value < 32 || scalar.value == 127) return true;
    }
    return false;
}

std::string validateHostField(std::string_view value, std::string_view fieldName, HostFieldOptions options) {
    const std::string field(fieldName);
    auto trimmed = trimmingWhitespaceAndNewlines(value);
    if (trimmed.empty()) throw SSHError::socketOpenFailed(field + " nu poate fi gol");
    if (containsControlCharacter(trimmed)) throw SSHError::socketOpenFailed(field + " conține caractere de control nepermise");
    if (!options.allowsWhitespace) {
        for (const auto& scalar : decodeScalars(trimmed)) {
            if (isWhitespaceOrNewline(scalar.value)) throw SSHError::socketOpenFailed(field + " conține spații nepermise");
        }
    }
    if (options.refusesLeadingHyphen && trimmed.front() == '-') throw SSHError::socketOpenFailed(field + " nu poate începe cu \"-\"");
    return trimmed;
}

std::uint16_t validatePort(long long port, std::string_view fieldName) {
    if (port < 1 || port > 65535) {
        throw SSHError::socketOpenFailed(std::string(fieldName) + " invalid: " + std::to_string(port) +
                                         ". Portul trebuie sa fie intre 1 si 65535.");
    }
    return static_cast<std::uint16_t>(port);
}

std::vector<std::string> parseProxyJumpHops(const std::optional<std::string>& value) {
    std::vector<std::string> hops;
    for (const auto& piece : splitAtCommas(value.value_or(""))) {
        auto hop = trimmingWhitespaceAndNewlines(piece);
        if (!hop.empty()) hops.push_back(std::move(hop));
    }
    if (hops.empty()) throw SSHError::socketOpenFailed("ProxyJump nu conține niciun hop valid");
    for (const auto& hop : hops) {
        bool bad = hop.front() == '-' || containsControlCharacter(hop);
        for (const auto& scalar : decodeScalars(hop)) {
            if (isWhitespaceOrNewline(scalar.value)) bad = true;
        }
        if (bad) throw SSHError::socketOpenFailed("ProxyJump invalid: " + quotedHop(hop));
    }
    return hops;
}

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
