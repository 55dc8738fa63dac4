#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/UUID.hpp"
#include "ssh/core/SSHAuthMethod.hpp"

namespace kestrix {

// The SSH view of a saved host.
struct SSHHost {
    UUID id;
    std::string displayName;
    std::string hostname;
    int port = 22;
    std::string username;
    SSHAuthMethod::Kind preferredAuthKind = SSHAuthMethod::Kind::privateKey;
    std::optional<std::string> environmentTag;
    std::optional<std::string> proxyJump;

    friend bool operator==(const SSHHost&, const SSHHost&) = default;
};

// Optional fields are left out when absent; reading is strict (throws nlohmann::json::exception).
void to_json(nlohmann::json& json, const SSHHost& host);
void from_json(const nlohmann::json& json, SSHHost& host);

std::size_t hashValue(const SSHHost& host);

struct Host;
// The SSH view of a saved host; nothing when it offers no SSH.
std::optional<SSHHost> sshHost(const Host& host);

}  // namespace kestrix
