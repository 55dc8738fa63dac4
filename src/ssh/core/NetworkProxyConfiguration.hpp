#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kestrix {

enum class NetworkProxyKind { none, httpConnect, socks5 };
inline constexpr std::array<NetworkProxyKind, 3> allNetworkProxyKinds{NetworkProxyKind::none, NetworkProxyKind::httpConnect,
                                                                      NetworkProxyKind::socks5};

std::string_view toString(NetworkProxyKind kind);
std::optional<NetworkProxyKind> networkProxyKindFromString(std::string_view raw);

// The application's proxy settings; the password is filled in from the secret store for one connection only.
struct NetworkProxyConfiguration {
    NetworkProxyKind kind = NetworkProxyKind::none;
    std::string host;
    int port = 0;
    bool authenticationEnabled = false;
    std::string username;
    std::optional<std::string> password;

    // A kind other than none and a host that is not blank.
    bool isConfigured() const;
    // Credentials the handshakes may send: authentication on, a user name and a password (possibly empty).
    bool hasUsableCredentials() const;

    friend bool operator==(const NetworkProxyConfiguration&, const NetworkProxyConfiguration&) = default;
};

// The JSON form never carries the password: it lives only in the secret store.
void to_json(nlohmann::json& json, const NetworkProxyConfiguration& configuration);
// Reads the five settings keys strictly; a "password" key in old data is ignored.
void from_json(const nlohmann::json& json, NetworkProxyConfiguration& configuration);

std::size_t hashValue(const NetworkProxyConfiguration& configuration);

}  // namespace kestrix
