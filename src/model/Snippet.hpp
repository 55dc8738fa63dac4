/*
 * Describes a saved shell command as a plain value that other code can compare, hash, turn into
 * JSON and label by risk. The struct itself enforces nothing: its fields are public, and the rules
 * about host kinds and risk are static functions that callers invoke with the values they need.
 * The RawValues specializations pair each enumerator with its text, so an enumerator added to one
 * of these enums needs a row in the matching table as well.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/JSONCoding.hpp"
#include "platform/Date.hpp"
#include "platform/RawValue.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// A forward declaration is enough here, because the host is only taken by reference; code that
// reads its members needs the full definition.
struct Host;

enum class SnippetRiskLevel { safe, risky, destructive };

// A saved shell command.
struct Snippet {
    enum class Category { system, services, logs, docker, podman, network, security, kubernetes, database, custom };
    enum class HostKind { linux, docker, podman, kubernetes };

    UUID id;
    std::string title;
    std::string command;
    Category category = Category::custom;
    bool isFavorite = false;
    bool requiresConfirmation = false;
    bool requiresSudo = false;
    std::vector<HostKind> supportedHostKinds;  // empty: no requirement
    Date createdAt;
    Date updatedAt;

    // Distinct kinds in canonical order.
    static std::vector<HostKind> normalizedHostKinds(const std::vector<HostKind>& kinds);
    // Whether the host's effective capabilities include the kind.
    static bool isSupported(HostKind kind, const Host& host);
    static bool isUnsupported(HostKind kind, const Host& host) { return !isSupported(kind, host); }
    // The command's risk label; the flag turns an otherwise safe command into a risky one.
    static SnippetRiskLevel classifyRisk(std::string_view command, bool requiresConfirmation);

    // Memberwise over every field, dates and id included: two snippets with the same command but a
    // different updatedAt are not equal.
    friend bool operator==(const Snippet&, const Snippet&) = default;
};

nlohmann::json toJSON(const Snippet& snippet, DateCoding dates);
template <>
Snippet fromJSON<Snippet>(const nlohmann::json& json, DateCoding dates);

std::size_t hashValue(const Snippet& snippet);

template <>
struct RawValues<SnippetRiskLevel> {
    static constexpr std::array table{
        std::pair{SnippetRiskLevel::safe, std::string_view("safe")},
        std::pair{SnippetRiskLevel::risky, std::string_view("risky")},
        std::pair{SnippetRiskLevel::destructive, std::string_view("destructive")},
    };
};

template <>
struct RawValues<Snippet::Category> {
    static constexpr std::array table{
        std::pair{Snippet::Category::system, std::string_view("System")},
        std::pair{Snippet::Category::services, std::string_view("Services")},
        std::pair{Snippet::Category::logs, std::string_view("Logs")},
        std::pair{Snippet::Category::docker, std::string_view("Docker")},
        std::pair{Snippet::Category::podman, std::string_view("Podman")},
        std::pair{Snippet::Category::network, std::string_view("Network")},
        std::pair{Snippet::Category::security, std::string_view("Security")},
        std::pair{Snippet::Category::kubernetes, std::string_view("Kubernetes")},
        std::pair{Snippet::Category::database, std::string_view("Database")},
        std::pair{Snippet::Category::custom, std::string_view("Custom")},
    };
};

// These strings are not the enumerator names, as K8S for kubernetes shows, so text must go through
// the table and not be built from the enumerator's name.
template <>
struct RawValues<Snippet::HostKind> {
    static constexpr std::array table{
        std::pair{Snippet::HostKind::linux, std::string_view("LINUX")},
        std::pair{Snippet::HostKind::docker, std::string_view("DOCKER")},
        std::pair{Snippet::HostKind::podman, std::string_view("PODMAN")},
        std::pair{Snippet::HostKind::kubernetes, std::string_view("K8S")},
    };
};

}  // namespace kestrix
