#include "ssh/core/NetworkProxyConfiguration.hpp"

#include <nlohmann/json.hpp>

#include "platform/Hasher.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {

std::string_view toString(NetworkProxyKind kind) {
    switch (kind) {
    case NetworkProxyKind::none: return "none";
    case NetworkProxyKind::httpConnect: return "httpConnect";
    case NetworkProxyKind::socks5: return "socks5";
    }
    return "none";
}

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
    NetworkProxyConfiguration decoded;
    const auto kindText = json.at("kind").get<std::string>();
    const auto kind = networkProxyKindFromString(kindText);
    if (!kind) throw nlohmann::json::other_error::create(501, "unknown proxy kind: " + kindText, &json);
    decoded.kind = *kind;
    json.at("host").get_to(decoded.host);
    json.at("port").get_to(decoded.port);
    json.at("authenticationEnabled").get_to(decoded.authenticationEnabled);
    json.at("username").get_to(decoded.username);
    configuration = std::move(decoded);
}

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
