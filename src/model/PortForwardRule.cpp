/*
 * Classifies and normalises tunnel addresses, builds the texts shown for a rule, and handles its
 * JSON and hashing. Both address tests follow one path: normalise, strip brackets, then parse the
 * text as a numeric IPv4 or IPv6 address. No name is looked up, so the answers depend on the text
 * alone. Rules have a JSON field table, whereas the runtime snapshot is only hashed.
 */
#include "model/PortForwardRule.hpp"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <nlohmann/json.hpp>

#include "platform/Hasher.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

// The length check comes first and keeps the index valid for both views. Only A to Z are folded,
// independent of locale; other bytes must match exactly.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Turns "[::1]" into "::1" and leaves unpaired brackets alone. The result is a view into the
// argument, whose storage must outlive it.
std::string_view withoutBrackets(std::string_view address) {
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') return address.substr(1, address.size() - 2);
    return address;
}

// inet_pton needs a terminated string, which a view does not promise, hence the temporary copy. It
// returns 1 only for a full dotted address, so "127.1" gives no value.
std::optional<in_addr> parseIPv4(std::string_view text) {
    in_addr address{};
    if (::inet_pton(AF_INET, std::string(text).c_str(), &address) != 1) return std::nullopt;
    return address;
}

std::optional<in6_addr> parseIPv6(std::string_view text) {
    in6_addr address{};
    if (::inet_pton(AF_INET6, std::string(text).c_str(), &address) != 1) return std::nullopt;
    return address;
}

bool isIPv4Loopback(const unsigned char* bytes) { return bytes[0] == 127; }

}  // namespace

std::string PortForwardRule::normalizedAddress(std::string_view address, std::string_view fallback) {
    const auto trimmed = text::trimmingWhitespaceAndNewlines(address);
    // The fallback is returned exactly as given, without trimming or the localhost replacement.
    if (trimmed.empty()) return std::string(fallback);
    if (equalsIgnoringASCIICase(trimmed, "localhost")) return "127.0.0.1";
    return std::string(trimmed);
}

bool PortForwardRule::isLoopbackAddress(std::string_view address) {
    const auto normalized = normalizedAddress(address, "");
    if (normalized.empty()) return false;
    const auto bare = withoutBrackets(normalized);
    if (bare.size() == normalized.size()) {
        if (auto v4 = parseIPv4(bare)) return isIPv4Loopback(reinterpret_cast<const unsigned char*>(&v4->s_addr));
    }
    if (auto v6 = parseIPv6(bare)) {
        if (IN6_IS_ADDR_LOOPBACK(&*v6)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&*v6)) return isIPv4Loopback(v6->s6_addr + 12);
    }
    return false;
}

bool PortForwardRule::isWildcardAddress(std::string_view address) {
    const auto normalized = normalizedAddress(address, "");
    if (normalized.empty()) return false;
    const auto bare = withoutBrackets(normalized);
    if (bare.size() == normalized.size()) {
        // Tested by hand because inet_pton does not accept the short form "0".
        if (bare == "0") return true;
        if (auto v4 = parseIPv4(bare)) return v4->s_addr == INADDR_ANY;
    }
    if (auto v6 = parseIPv6(bare)) return IN6_IS_ADDR_UNSPECIFIED(&*v6);
    return false;
}

std::string PortForwardRule::displayName() const {
    const auto trimmed = text::trimmingWhitespaceAndNewlines(name);
    if (!trimmed.empty()) return std::string(trimmed);
    return remoteAddress + ":" + std::to_string(remotePort);
}

std::string PortForwardRule::localEndpoint() const {
    return (isWildcardAddress(localAddress) ? std::string("127.0.0.1") : localAddress) + ":" + std::to_string(localPort);
}

// Every caller gets the same constant object, which lives until the program ends; copy it to
// obtain a snapshot that can change.
const PortForwardRuntimeSnapshot& PortForwardRuntimeSnapshot::inactiveDefault() {
    static const PortForwardRuntimeSnapshot snapshot{};
    return snapshot;
}

namespace {

// The two ports are the only entries that also carry a value range.
const auto& portForwardRuleFields() {
    static const auto fields = std::tuple{
        jsonField("id", &PortForwardRule::id),
        jsonField("name", &PortForwardRule::name),
        jsonField("hostID", &PortForwardRule::hostID),
        jsonField("kind", &PortForwardRule::kind),
        jsonField("localAddress", &PortForwardRule::localAddress),
        jsonField("localPort", &PortForwardRule::localPort, networkPortRange),
        jsonField("remoteAddress", &PortForwardRule::remoteAddress),
        jsonField("remotePort", &PortForwardRule::remotePort, networkPortRange),
        jsonField("autoStart", &PortForwardRule::autoStart),
        jsonField("createdAt", &PortForwardRule::createdAt),
    };
    return fields;
}

}  // namespace

nlohmann::json toJSON(const PortForwardRule& rule, DateCoding dates) { return writeJSONFields(rule, dates, portForwardRuleFields()); }

template <>
PortForwardRule fromJSON<PortForwardRule>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<PortForwardRule>(json, dates, "PortForwardRule", portForwardRuleFields());
}

// Lists all members that equality compares; a member added to the rule belongs here and in the
// field table.
std::size_t hashValue(const PortForwardRule& rule) {
    return Hasher()
        .combine(rule.id)
        .combine(rule.name)
        .combine(rule.hostID)
        .combine(rawValue(rule.kind))
        .combine(rule.localAddress)
        .combine(rule.localPort)
        .combine(rule.remoteAddress)
        .combine(rule.remotePort)
        .combine(rule.autoStart)
        .combine(rule.createdAt)
        .value();
}

std::size_t hashValue(const PortForwardRuntimeSnapshot& snapshot) {
    return Hasher()
        .combine(rawValue(snapshot.status))
        .combine(snapshot.activeConnections)
        .combine(snapshot.lastErrorMessage)
        .combine(snapshot.startedAt)
        .value();
}

}  // namespace kestrix
