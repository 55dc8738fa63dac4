#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "model/JSONCoding.hpp"
#include "platform/Date.hpp"
#include "platform/RawValue.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

enum class PortForwardKind { local, remote, dynamic };
enum class PortForwardStatus { inactive, starting, active, failed };

// One saved SSH tunnel of a host.
struct PortForwardRule {
    UUID id;
    std::string name;
    UUID hostID;
    PortForwardKind kind = PortForwardKind::local;
    std::string localAddress;
    std::int64_t localPort = 0;
    std::string remoteAddress;
    std::int64_t remotePort = 0;
    bool autoStart = false;
    Date createdAt;

    // Trimmed; empty gives the fallback; "localhost" in any case gives "127.0.0.1"; otherwise unchanged.
    static std::string normalizedAddress(std::string_view address, std::string_view fallback);
    // Only this machine: an IPv4 address in 127.0.0.0/8, ::1, an IPv4-mapped loopback, or localhost.
    // Names are never loopback, whatever they start with.
    static bool isLoopbackAddress(std::string_view address);
    // All interfaces: 0.0.0.0 (also written 0), :: in any spelling, with or without brackets.
    static bool isWildcardAddress(std::string_view address);

    // The trimmed name, or remoteAddress:remotePort when the name is blank.
    std::string displayName() const;
    // Where a local client connects: the local address (a wildcard shown as 127.0.0.1), a colon, the port.
    std::string localEndpoint() const;

    friend bool operator==(const PortForwardRule&, const PortForwardRule&) = default;
};

// The live state of one rule; runtime only.
struct PortForwardRuntimeSnapshot {
    PortForwardStatus status = PortForwardStatus::inactive;
    std::int64_t activeConnections = 0;
    std::optional<std::string> lastErrorMessage;
    std::optional<Date> startedAt;

    // Inactive with no connections: the state of every rule without a live runtime.
    static const PortForwardRuntimeSnapshot& inactiveDefault();

    friend bool operator==(const PortForwardRuntimeSnapshot&, const PortForwardRuntimeSnapshot&) = default;
};

nlohmann::json toJSON(const PortForwardRule& rule, DateCoding dates);
template <>
PortForwardRule fromJSON<PortForwardRule>(const nlohmann::json& json, DateCoding dates);

std::size_t hashValue(const PortForwardRule& rule);
std::size_t hashValue(const PortForwardRuntimeSnapshot& snapshot);

template <>
struct RawValues<PortForwardKind> {
    static constexpr std::array table{
        std::pair{PortForwardKind::local, std::string_view("local")},
        std::pair{PortForwardKind::remote, std::string_view("remote")},
        std::pair{PortForwardKind::dynamic, std::string_view("dynamic")},
    };
};

template <>
struct RawValues<PortForwardStatus> {
    static constexpr std::array table{
        std::pair{PortForwardStatus::inactive, std::string_view("inactive")},
        std::pair{PortForwardStatus::starting, std::string_view("starting")},
        std::pair{PortForwardStatus::active, std::string_view("active")},
        std::pair{PortForwardStatus::failed, std::string_view("failed")},
    };
};

}  // namespace kestrix
