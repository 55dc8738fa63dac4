/*
 * Works out which connection kinds and capabilities a host offers, and converts and hashes hosts
 * and folders. The stored lists may be absent, unordered or hold duplicates; the normalizing
 * functions reduce them to distinct values in a fixed order. The effective functions apply that on
 * each call and leave the host unchanged, falling back to guesses from its texts when no
 * capability is stored. One field table per type serves both JSON directions.
 */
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
    // A primary that is not among the kinds is ignored, not added: {ssh} with primary rdp stays
    // {ssh}.
    if (primary && contains(kinds, *primary)) result.push_back(*primary);
    // Walking all cases instead of the input removes duplicates and fixes the order. For {rdp,
    // ssh, rdp} with primary rdp, rdp is already in front and is skipped here, giving {rdp, ssh};
    // without a primary the result is {ssh, rdp}.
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
    // The spaces keep a word from forming across two fields: a name ending in "do" and an address
    // starting with "cker" do not make "docker".
    probe.append(name).append(" ").append(address).append(" ").append(tag.value_or("")).append(" ").append(alertText.value_or(""));
    const auto text = text::lowercased(probe);
    const auto has = [&](std::string_view word) { return text.find(word) != std::string::npos; };
    // Linux is assumed for every SSH-capable host, so the result is empty only for the others. The
    // words match anywhere in the text, in any case: the name "K8s node" with the tag "Podman"
    // gives linux, podman and kubernetes.
    std::vector<Capability> found{Capability::linux};
    if (has("docker") || has("containerd")) found.push_back(Capability::docker);
    if (has("podman")) found.push_back(Capability::podman);
    if (has("k8s") || has("kube") || has("kubernetes") || has("helm")) found.push_back(Capability::kubernetes);
    return normalizedCapabilities(found);
}

std::vector<Host::Kind> Host::effectiveKinds() const {
    // Putting the host's own kind in first guarantees a non-empty list in which the primary is
    // found. For an ssh host supporting {rdp, ssh}, {ssh, rdp, ssh} is reduced to {ssh, rdp}.
    std::vector<Kind> kinds{kind};
    if (supportedKinds) kinds.insert(kinds.end(), supportedKinds->begin(), supportedKinds->end());
    return normalizedKinds(kinds, kind);
}

// The same answer as searching `effectiveKinds()`, without building it.
bool Host::offers(Kind connectionKind) const {
    return kind == connectionKind || (supportedKinds && contains(*supportedKinds, connectionKind));
}

std::vector<Host::Capability> Host::effectiveCapabilities() const {
    // An absent list and an empty one are treated alike, and both lead to inference. Since nothing
    // is saved, editing the name or tag can change the answer on the next call. A host that offers
    // only rdp and stores nothing gets an empty list.
    auto stored = normalizedCapabilities(capabilities.value_or(std::vector<Capability>{}));
    if (!stored.empty()) return stored;
    return inferCapabilities(offersSSH(), name, address, tag, alertText);
}

std::string HostFolder::normalizedName(std::string_view name) {
    const auto trimmed = text::trimmingWhitespaceAndNewlines(name);
    if (trimmed.empty()) return "Folder";
    return std::string(trimmed);
}

namespace {

// All of Host's members are listed, and a new one reaches the JSON only when it is added here. The
// port entry alone also passes a permitted range.
const auto& hostFields() {
    static const auto fields = std::tuple{
        jsonField("id", &Host::id),
        jsonField("name", &Host::name),
        jsonField("address", &Host::address),
        jsonField("port", &Host::port, networkPortRange),
        jsonField("user", &Host::user),
        jsonField("kind", &Host::kind),
        jsonField("health", &Host::health),
        jsonField("tag", &Host::tag),
        jsonField("alertText", &Host::alertText),
        jsonField("capabilities", &Host::capabilities),
        jsonField("rdpConfiguration", &Host::rdpConfiguration),
        jsonField("supportedKinds", &Host::supportedKinds),
        jsonField("proxyJump", &Host::proxyJump),
        jsonField("folderID", &Host::folderID),
    };
    return fields;
}

const auto& hostFolderFields() {
    static const auto fields = std::tuple{
        jsonField("id", &HostFolder::id),
        jsonField("name", &HostFolder::name),
        jsonField("createdAt", &HostFolder::createdAt),
        jsonField("sortIndex", &HostFolder::sortIndex),
    };
    return fields;
}

}  // namespace

nlohmann::json toJSON(const Host& host, DateCoding dates) { return writeJSONFields(host, dates, hostFields()); }

template <>
Host fromJSON<Host>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<Host>(json, dates, "Host", hostFields());
}

nlohmann::json toJSON(const HostFolder& folder, DateCoding dates) { return writeJSONFields(folder, dates, hostFolderFields()); }

template <>
HostFolder fromJSON<HostFolder>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<HostFolder>(json, dates, "HostFolder", hostFolderFields());
}

std::size_t hashValue(const Host& host) {
    Hasher hasher;
    hasher.combine(host.id).combine(host.name).combine(host.address).combine(host.port).combine(host.user);
    hasher.combine(rawValue(host.kind)).combine(rawValue(host.health)).combine(host.tag).combine(host.alertText);
    // Equality tells an absent list from an empty one, so presence is mixed in first. The size
    // then marks where the list ends, keeping its elements distinct from the fields that follow.
    // Elements go in stored order, as the comparison is order-sensitive as well.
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
