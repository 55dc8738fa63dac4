/*
 * Converts proxy settings to and from JSON, tells whether they are complete enough to use, and
 * hashes them. The kind travels as text: toString writes it, and networkProxyKindFromString reads
 * it back by comparing against toString, so the two directions cannot drift apart.
 */
#include "ssh/core/NetworkProxyConfiguration.hpp"

#include <nlohmann/json.hpp>

#include "platform/Hasher.hpp"
#include "platform/JSONText.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {

// These strings are the stored form of the kind, so changing one makes settings saved earlier
// unreadable.
std::string_view toString(NetworkProxyKind kind) {
    switch (kind) {
    case NetworkProxyKind::none: return "none";
    case NetworkProxyKind::httpConnect: return "httpConnect";
    case NetworkProxyKind::socks5: return "socks5";
    }
    return "none";
}

// Matching is exact: "socks5" is found, while "SOCKS5" gives nullopt. A new kind must be added
// both to allNetworkProxyKinds and to the switch, or its text cannot be read back.
std::optional<NetworkProxyKind> networkProxyKindFromString(std::string_view raw) {
    for (auto kind : allNetworkProxyKinds) {
        if (toString(kind) == raw) return kind;
    }
    return std::nullopt;
}

bool NetworkProxyConfiguration::isConfigured() const {
    return kind != NetworkProxyKind::none && !trimmingWhitespaceAndNewlines(host).empty();
}

bool NetworkProxyConfiguration::hasUsableCredentials() const {
    return authenticationEnabled && !username.empty() && password.has_value();
}

void to_json(nlohmann::json& json, const NetworkProxyConfiguration& configuration) {
    json = nlohmann::json{
        {"kind", std::string(toString(configuration.kind))},
        {"host", configuration.host},
        {"port", configuration.port},
        {"authenticationEnabled", configuration.authenticationEnabled},
        {"username", configuration.username},
    };
}

void from_json(const nlohmann::json& json, NetworkProxyConfiguration& configuration) {
    // Decoding into a local leaves the caller's object untouched when a key is missing or invalid.
    // On success the object is replaced whole, which also clears a password it held.
    NetworkProxyConfiguration decoded;
    const auto kindText = json.at("kind").get<std::string>();
    const auto kind = networkProxyKindFromString(kindText);
    if (!kind) throw nlohmann::json::other_error::create(501, "unknown proxy kind: " + kindText, &json);
    decoded.kind = *kind;
    json.at("host").get_to(decoded.host);
    // 0 is the port of a proxy that was never set up.
    const auto port = wholeNumber(json.at("port"), 0, 65535);
    if (!port) throw nlohmann::json::type_error::create(302, "port must be a whole number from 0 to 65535", &json);
    decoded.port = static_cast<int>(*port);
    json.at("authenticationEnabled").get_to(decoded.authenticationEnabled);
    json.at("username").get_to(decoded.username);
    configuration = std::move(decoded);
}

// Covers the same fields as the defaulted equality, password included; a field hashed here but not
// compared there would let equal values hash differently.
std::size_t hashValue(const NetworkProxyConfiguration& configuration) {
    std::size_t seed = 0;
    hashCombine(seed, static_cast<int>(configuration.kind));
    hashCombine(seed, configuration.host);
    hashCombine(seed, configuration.port);
    hashCombine(seed, configuration.authenticationEnabled);
    hashCombine(seed, configuration.username);
    hashCombine(seed, configuration.password);
    return seed;
}

}  // namespace kestrix
