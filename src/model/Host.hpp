/*
 * Defines the saved host and the folder that groups hosts, with their JSON, hashing and raw-value
 * declarations. A host keeps its kinds and capabilities as stored, possibly absent or repeated, so
 * code that needs to know what a host offers should ask offers, effectiveKinds or
 * effectiveCapabilities instead of reading the optional lists. Both types are plain values
 * compared member by member.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/JSONCoding.hpp"
#include "model/RDPConfiguration.hpp"
#include "platform/Date.hpp"
#include "platform/RawValue.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// One saved remote machine of the catalogue.
struct Host {
    enum class Kind { ssh, rdp };
    enum class Health { online, offline, warn, crit };
    enum class Capability { linux, docker, podman, kubernetes };

    UUID id;
    std::string name;
    std::string address;
    // The default is the standard SSH port, matching the default kind. Setting kind to rdp does
    // not change it, so the port must then be set as well.
    std::int64_t port = 22;
    std::string user;
    Kind kind = Kind::ssh;
    Health health = Health::online;
    std::optional<std::string> tag;
    std::optional<std::string> alertText;
    // Absent or empty means that effectiveCapabilities infers them from the host's texts.
    std::optional<std::vector<Capability>> capabilities;
    std::optional<RDPConfiguration> rdpConfiguration;
    // Adds to `kind` and need not repeat it; an absent list leaves `kind` as the only one offered.
    std::optional<std::vector<Kind>> supportedKinds;
    std::optional<std::string> proxyJump;
    std::optional<UUID> folderID;

    // Connection kinds the host offers, `kind` first, never empty.
    std::vector<Kind> effectiveKinds() const;
    bool offers(Kind connectionKind) const;
    bool offersSSH() const { return offers(Kind::ssh); }
    // Stored capabilities when there are any, else the ones inferred from the host's texts.
    std::vector<Capability> effectiveCapabilities() const;

    // Distinct kinds, the primary first when present, then the rest in canonical order.
    static std::vector<Kind> normalizedKinds(const std::vector<Kind>& kinds, std::optional<Kind> primary);
    // Distinct capabilities in canonical order.
    static std::vector<Capability> normalizedCapabilities(const std::vector<Capability>& capabilities);
    static std::vector<Capability> inferCapabilities(bool isSSHCapable, std::string_view name, std::string_view address,
                                                     const std::optional<std::string>& tag,
                                                     const std::optional<std::string>& alertText);

    // Compares the stored members, so two hosts with the same effective kinds are unequal if their
    // lists differ in order or duplicates.
    friend bool operator==(const Host&, const Host&) = default;
};

// A named folder of hosts in the sidebar.
struct HostFolder {
    UUID id;
    std::string name;
    Date createdAt;
    std::int64_t sortIndex = 0;

    // Trimmed name; "Folder" when nothing is left.
    static std::string normalizedName(std::string_view name);

    friend bool operator==(const HostFolder&, const HostFolder&) = default;
};

nlohmann::json toJSON(const Host& host, DateCoding dates);
// Declared here so that other source files use the specialization defined in the source file and
// do not instantiate the general template.
template <>
Host fromJSON<Host>(const nlohmann::json& json, DateCoding dates);
nlohmann::json toJSON(const HostFolder& folder, DateCoding dates);
template <>
HostFolder fromJSON<HostFolder>(const nlohmann::json& json, DateCoding dates);

std::size_t hashValue(const Host& host);
std::size_t hashValue(const HostFolder& folder);

template <>
struct RawValues<Host::Kind> {
    static constexpr std::array table{
        std::pair{Host::Kind::ssh, std::string_view("ssh")},
        std::pair{Host::Kind::rdp, std::string_view("rdp")},
    };
};

template <>
struct RawValues<Host::Health> {
    static constexpr std::array table{
        std::pair{Host::Health::online, std::string_view("online")},
        std::pair{Host::Health::offline, std::string_view("offline")},
        std::pair{Host::Health::warn, std::string_view("warn")},
        std::pair{Host::Health::crit, std::string_view("crit")},
    };
};

template <>
struct RawValues<Host::Capability> {
    // These strings are upper case, and kubernetes is "K8S", so they cannot be derived from the
    // enumerator names. Matching text has to use exactly this spelling.
    static constexpr std::array table{
        std::pair{Host::Capability::linux, std::string_view("LINUX")},
        std::pair{Host::Capability::docker, std::string_view("DOCKER")},
        std::pair{Host::Capability::podman, std::string_view("PODMAN")},
        std::pair{Host::Capability::kubernetes, std::string_view("K8S")},
    };
};

}  // namespace kestrix
