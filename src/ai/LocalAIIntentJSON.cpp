/*
 * Translates intent slots, intent matches and host profiles into nlohmann::json objects and back.
 * Encoding fills an object field by field. Decoding wraps the object in a Reader, whose one failed
 * flag gathers missing and mistyped fields while the decoder reads on, so the flag has to be
 * checked before the result is returned. A match contains slots, so the match functions call the
 * slot functions for that part. A caller gets a complete value or nothing, not a half-filled one.
 */
#include "ai/LocalAIIntentJSON.hpp"

#include <string>
#include <vector>

namespace kestrix {

namespace intent_json {

using json = nlohmann::json;

// A missing key gives an empty optional; a present one of the wrong type fails the whole decoding.
struct Reader {
    // Held by reference, so the JSON object must outlive the Reader; the decoders below create it
    // as a local over their own parameter.
    const json& object;
    bool failed = false;

    // The pointer refers into object and is null only when the key is absent. A key holding JSON
    // null is still found, so "shell": null counts as a wrong type and fails the decoding.
    const json* find(const char* key) const {
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }
    std::optional<std::string> optionalString(const char* key) {
        const auto* value = find(key);
        if (value == nullptr) return std::nullopt;
        if (!value->is_string()) return fail<std::string>();
        return value->get<std::string>();
    }
    std::optional<std::int64_t> optionalInteger(const char* key) {
        const auto* value = find(key);
        if (value == nullptr) return std::nullopt;
        // The stored type decides, not the value: 8080.0 is held as a floating-point number and is
        // refused.
        if (!value->is_number_integer()) return fail<std::int64_t>();
        return value->get<std::int64_t>();
    }
    bool requiredBool(const char* key) {
        const auto* value = find(key);
        // The comma expression sets the flag, then yields false. That false means nothing by
        // itself, which is why decoders test failed before using the field.
        if (value == nullptr || !value->is_boolean()) return (failed = true, false);
        return value->get<bool>();
    }
    std::string requiredString(const char* key) {
        const auto* value = find(key);
        if (value == nullptr || !value->is_string()) return (failed = true, std::string());
        return value->get<std::string>();
    }
    std::vector<std::string> requiredStrings(const char* key) {
        const auto* value = find(key);
        std::vector<std::string> strings;
        if (value == nullptr || !value->is_array()) return (failed = true, strings);
        for (const auto& item : *value) {
            // One item of another type discards the strings already read: ["ss", 4] gives an empty
            // vector and sets failed.
            if (!item.is_string()) return (failed = true, std::vector<std::string>());
            strings.push_back(item.get<std::string>());
        }
        return strings;
    }
    template <typename T>
    std::optional<T> fail() {
        failed = true;
        return std::nullopt;
    }
};

template <typename T>
void putOptional(json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

}  // namespace intent_json

nlohmann::json toJSON(const LocalAIIntentSlots& value) {
    using namespace intent_json;
    json object = json::object();
    // Written by hand because putOptional stores the value itself, while an enumeration must go
    // through rawValue.
    if (value.cpuView) object["cpuView"] = std::string(rawValue(*value.cpuView));
    object["wantsAvailable"] = value.wantsAvailable;
    object["wantsPercentage"] = value.wantsPercentage;
    object["wantsInodes"] = value.wantsInodes;
    object["wantsProcesses"] = value.wantsProcesses;
    object["wantsAll"] = value.wantsAll;
    putOptional(object, "port", value.port);
    putOptional(object, "serviceUnit", value.serviceUnit);
    putOptional(object, "containerRuntime", value.containerRuntime);
    return object;
}

nlohmann::json toJSON(const LocalAIIntentMatch& match) {
    // nlohmann::json turns a list of two-element entries that each begin with a string into an
    // object, so this yields four keys, not nested arrays.
    return {{"intent", std::string(rawValue(match.intent))},
            {"slots", toJSON(match.intentSlots)},
            {"matchScore", match.matchScore},
            {"matchedTerms", match.matchedTerms}};
}

nlohmann::json toJSON(const LocalAIHostProfile& profile) {
    using namespace intent_json;
    json object = json::object();
    object["operatingSystem"] = std::string(rawValue(profile.operatingSystem));
    putOptional(object, "shell", profile.shell);
    object["initSystem"] = std::string(rawValue(profile.initSystem));
    putOptional(object, "packageManager", profile.packageManager);
    object["availableTools"] = profile.availableTools;
    putOptional(object, "preferredContainerRuntime", profile.preferredContainerRuntime);
    return object;
}

std::optional<LocalAIIntentSlots> intentSlotsFromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    intent_json::Reader read{json};
    LocalAIIntentSlots decoded;
    // A cpuView of the wrong type gives an empty optional, skips this block and is caught by the
    // failed check at the end; an unknown name is refused here at once.
    if (const auto view = read.optionalString("cpuView")) {
        decoded.cpuView = cpuViewFromRawValue(*view);
        if (!decoded.cpuView) return std::nullopt;
    }
    decoded.wantsAvailable = read.requiredBool("wantsAvailable");
    decoded.wantsPercentage = read.requiredBool("wantsPercentage");
    decoded.wantsInodes = read.requiredBool("wantsInodes");
    decoded.wantsProcesses = read.requiredBool("wantsProcesses");
    decoded.wantsAll = read.requiredBool("wantsAll");
    if (const auto port = read.optionalInteger("port")) {
        // The range is tested on the 64-bit number, before the cast to int, so 65536 is refused
        // rather than narrowed.
        if (*port < 1 || *port > 65535) return std::nullopt;
        decoded.port = static_cast<int>(*port);
    }
    decoded.serviceUnit = read.optionalString("serviceUnit");
    decoded.containerRuntime = read.optionalString("containerRuntime");
    if (read.failed) return std::nullopt;
    return decoded;
}

std::optional<LocalAIIntentMatch> intentMatchFromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    intent_json::Reader read{json};
    const auto intent = intentFromRawValue(read.requiredString("intent"));
    const auto* slotsJSON = read.find("slots");
    // Missing slots and slots that do not decode both end as an empty optional, so the whole match
    // is refused in either case.
    const auto decoded = slotsJSON != nullptr ? intentSlotsFromJSON(*slotsJSON) : std::nullopt;
    const auto* score = read.find("matchScore");
    auto terms = read.requiredStrings("matchedTerms");
    if (read.failed || !intent || !decoded || score == nullptr || !score->is_number_integer()) return std::nullopt;
    const auto value = score->get<std::int64_t>();
    // The score must fit an int before the cast: 3000000000 is above 2147483647 and gives nothing.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return LocalAIIntentMatch{*intent, *decoded, static_cast<int>(value), std::move(terms)};
}

std::optional<LocalAIHostProfile> hostProfileFromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    intent_json::Reader read{json};
    LocalAIHostProfile profile;
    // A missing name reaches the lookup as an empty string, but failed is then already set, so the
    // profile is refused whatever the lookup returns.
    const auto system = hostOSFromRawValue(read.requiredString("operatingSystem"));
    const auto init = initSystemFromRawValue(read.requiredString("initSystem"));
    profile.shell = read.optionalString("shell");
    profile.packageManager = read.optionalString("packageManager");
    profile.availableTools = read.requiredStrings("availableTools");
    profile.preferredContainerRuntime = read.optionalString("preferredContainerRuntime");
    if (read.failed || !system || !init) return std::nullopt;
    profile.operatingSystem = *system;
    profile.initSystem = *init;
    return profile;
}

}  // namespace kestrix
