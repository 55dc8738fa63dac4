#include "model/Host.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/Hasher.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

template <typename E>
bool contains(const std::vector<E>& values, E value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

std::vector<Host::Kind> Host::normalizedKinds(const std::vector<Kind>& kinds, std::optional<Kind> primary) {
    std::vector<Kind> result;
    if (kinds.empty()) return result;
    if (primary && contains(kinds, *primary)) result.push_back(*primary);
    for (auto kind : allCases<Kind>()) {
        if (contains(kinds, kind) && !(primary && kind == *primary)) result.push_back(kind);
    }
    return result;
}

std::vector<Host::Capability> Host::normalizedCapabilities(const std::vector<Capability>& capabilities) {
    std::vector<Capability> result;
    for (auto capability : allCases<Capability>()) {
        if (contains(capabilities, capability)) result.push_back(capability);
    }
    return result;
}

std::vector<Host::Capability> Host::inferCapabilities(bool isSSHCapable, std::string_view name, std::string_view address,
                                                      const std::optional<std::string>& tag,
                                                      const std::optional<std::string>& alertText) {
    if (!isSSHCapable) return {};
    std::string probe;
    probe.append(name).append(" ").append(address).append(" ").append(tag.value_or("")).append(" ").append(alertText.value_or(""));
    const auto text = text::lowercased(probe);
    const auto has = [&](std::string_view word) { return text.find(word) != std::string::npos; };
    std::vector<Capability> found{Capability::linux};
    if (has("docker") || has("containerd")) found.push_back(Capability::docker);
    if (has("podman")) found.push_back(Capability::podman);
    if (has("k8s") || has("kube") || has("kubernetes") || has("helm")) found.push_back(Capability::kubernetes);
    return normalizedCapabilities(found);
}

std::vector<Host::Kind> Host::effectiveKinds() const {
    std::vector<Kind> kinds{kind};
    if (supportedKinds) kinds.insert(kinds.end(), supportedKinds->begin(), supportedKinds->end());
    return normalizedKinds(kinds, kind);
}

bool Host::offersSSH() const { return contains(effectiveKinds(), Kind::ssh); }

std::vector<Host::Capability> Host::effectiveCapabilities() const {
    auto stored = normalizedCapabilities(capabilities.value_or(std::vector<Capability>{}));
    if (!stored.empty()) return stored;
    return inferCapabilities(offersSSH(), name, address, tag, alertText);
}

std::string HostFolder::normalizedName(std::string_view name) {
    const auto trimmed = text::trimmingWhitespaceAndNewlines(name);
    if (trimmed.empty()) return "Folder";
    return std::string(trimmed);
}

nlohmann::json toJSON(const Host& host, DateCoding dates) {
    JSONObjectWriter writer(dates);
    writer.set("id", host.id);
    writer.set("name", host.name);
    writer.set("address", host.address);
    writer.set("port", host.port);
    writer.set("user", host.user);
    writer.set("kind", host.kind);
    writer.set("health", host.health);
    writer.setIfPresent("tag", host.tag);
    writer.setIfPresent("alertText", host.alertText);
    writer.setIfPresent("capabilities", host.capabilities);
    if (host.rdpConfiguration) writer.set("rdpConfiguration", toJSON(*host.rdpConfiguration, dates));
    writer.setIfPresent("supportedKinds", host.supportedKinds);
    writer.setIfPresent("proxyJump", host.proxyJump);
    writer.setIfPresent("folderID", host.folderID);
    return writer.take();
}

template <>
Host fromJSON<Host>(const nlohmann::json& json, DateCoding dates) {
    JSONObjectReader reader(json, dates, "Host");
    Host host;
    host.id = reader.uuid("id");
    host.name = reader.string("name");
    host.address = reader.string("address");
    host.port = reader.integer("port");
    host.user = reader.string("user");
    host.kind = reader.enumeration<Host::Kind>("kind");
    host.health = reader.enumeration<Host::Health>("health");
    host.tag = reader.optionalString("tag");
    host.alertText = reader.optionalString("alertText");
    host.capabilities = reader.optionalEnumerationArray<Host::Capability>("capabilities");
    if (const auto* configuration = reader.optionalObject("rdpConfiguration")) {
        try {
            host.rdpConfiguration = fromJSON<RDPConfiguration>(*configuration, dates);
        } catch (const JSONDecodingError& error) {
            reader.fail("rdpConfiguration", error.what());
        }
    }
    host.supportedKinds = reader.optionalEnumerationArray<Host::Kind>("supportedKinds");
    host.proxyJump = reader.optionalString("proxyJump");
    host.folderID = reader.optionalUUID("folderID");
    return host;
}

nlohmann::json toJSON(const HostFolder& folder, DateCoding dates) {
    JSONObjectWriter writer(dates);
    writer.set("id", folder.id);
    writer.set("name", folder.name);
    writer.set("createdAt", folder.createdAt);
    writer.set("sortIndex", folder.sortIndex);
    return writer.take();
}

template <>
HostFolder fromJSON<HostFolder>(const nlohmann::json& json, DateCoding dates) {
    JSONObjectReader reader(json, dates, "HostFolder");
    HostFolder folder;
    folder.id = reader.uuid("id");
    folder.name = reader.string("name");
    folder.createdAt = reader.date("createdAt");
    folder.sortIndex = reader.integer("sortIndex");
    return folder;
}

std::size_t hashValue(const Host& host) {
    Hasher hasher;
    hasher.combine(host.id).combine(host.name).combine(host.address).combine(host.port).combine(host.user);
    hasher.combine(rawValue(host.kind)).combine(rawValue(host.health)).combine(host.tag).combine(host.alertText);
    hasher.combine(host.capabilities.has_value());
    if (host.capabilities) {
        hasher.combine(host.capabilities->size());
        for (auto capability : *host.capabilities) hasher.combine(rawValue(capability));
    }
    hasher.combine(host.rdpConfiguration);
    hasher.combine(host.supportedKinds.has_value());
    if (host.supportedKinds) {
        hasher.combine(host.supportedKinds->size());
        for (auto kind : *host.supportedKinds) hasher.combine(rawValue(kind));
    }
    hasher.combine(host.proxyJump).combine(host.folderID);
    return hasher.value();
}

std::size_t hashValue(const HostFolder& folder) {
    return Hasher().combine(folder.id).combine(folder.name).combine(folder.createdAt).combine(folder.sortIndex).value();
}

}  // namespace kestrix
