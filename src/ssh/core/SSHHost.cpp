/*
 * Converts the SSH view of a host to and from JSON, hashes it, and derives it from a saved Host.
 * Writing and reading agree on the member names and on absent optionals, so a written host reads
 * back equal as long as its port is within the accepted range.
 */
#include "ssh/core/SSHHost.hpp"

#include <nlohmann/json.hpp>

#include "model/Host.hpp"
#include "platform/Hasher.hpp"
#include "platform/JSONText.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {

void to_json(nlohmann::json& json, const SSHHost& host) {
    json = nlohmann::json{
        {"id", host.id.uuidString()},
        {"displayName", host.displayName},
        {"hostname", host.hostname},
        {"port", host.port},
        {"username", host.username},
        {"preferredAuthKind", std::string(toString(host.preferredAuthKind))},
    };
    // Left out rather than written as null; the reader takes a missing member and a null one
    // alike.
    if (host.environmentTag) json["environmentTag"] = *host.environmentTag;
    if (host.proxyJump) json["proxyJump"] = *host.proxyJump;
}

void from_json(const nlohmann::json& json, SSHHost& host) {
    // Decoding goes into a local that is moved out at the very end, so an exception half-way
    // leaves the caller's host as it was.
    SSHHost decoded;
    const auto idText = json.at("id").get<std::string>();
    const auto id = UUID::parse(idText);
    if (!id) throw nlohmann::json::other_error::create(501, "invalid id: " + idText, &json);
    decoded.id = *id;
    json.at("displayName").get_to(decoded.displayName);
    json.at("hostname").get_to(decoded.hostname);
    // A port such as 0 or 70000 ends the read with an exception instead of being clamped, and the
    // narrowing to int below cannot lose anything.
    const auto port = wholeNumber(json.at("port"), 1, 65535);
    if (!port) throw nlohmann::json::type_error::create(302, "port must be a whole number from 1 to 65535", &json);
    decoded.port = static_cast<int>(*port);
    json.at("username").get_to(decoded.username);
    const auto kindText = json.at("preferredAuthKind").get<std::string>();
    const auto kind = authMethodKindFromString(kindText);
    if (!kind) throw nlohmann::json::other_error::create(501, "unknown preferredAuthKind: " + kindText, &json);
    decoded.preferredAuthKind = *kind;
    // Only absence and null count as "not set"; a value of another type, such as a number, still
    // throws.
    if (auto it = json.find("environmentTag"); it != json.end() && !it->is_null()) decoded.environmentTag = it->get<std::string>();
    if (auto it = json.find("proxyJump"); it != json.end() && !it->is_null()) decoded.proxyJump = it->get<std::string>();
    host = std::move(decoded);
}

// Covers the same fields as the defaulted equality, so equal hosts hash equally.
std::size_t hashValue(const SSHHost& host) {
    std::size_t seed = 0;
    hashCombine(seed, host.id);
    hashCombine(seed, host.displayName);
    hashCombine(seed, host.hostname);
    hashCombine(seed, host.port);
    hashCombine(seed, host.username);
    hashCombine(seed, static_cast<int>(host.preferredAuthKind));
    hashCombine(seed, host.environmentTag);
    hashCombine(seed, host.proxyJump);
    return seed;
}

// The preferred kind is set to privateKey for every host here, not read from the saved host.
std::optional<SSHHost> sshHost(const Host& host) {
    if (!host.offersSSH()) return std::nullopt;
    SSHHost view;
    view.id = host.id;
    view.displayName = host.name;
    view.hostname = host.address;
    view.port = static_cast<decltype(view.port)>(host.port);
    view.username = host.user;
    view.preferredAuthKind = SSHAuthMethod::Kind::privateKey;
    view.environmentTag = host.tag;
    view.proxyJump = normalizeProxyJump(host.proxyJump);
    return view;
}

}  // namespace kestrix
