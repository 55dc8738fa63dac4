/*
 * Writes the assistant's settings as compact JSON and reads them back, refusing the whole text
 * rather than filling gaps when a part of it does not fit.
 */
#include "ai/LocalAIConfiguration.hpp"

#include <nlohmann/json.hpp>

namespace kestrix {

std::string localAIConfigurationJSON(const LocalAIConfiguration& configuration) {
    nlohmann::ordered_json json;
    json["isEnabled"] = configuration.isEnabled;
    // Set to an array before the loop so that an empty command set is written as [] and not left
    // out; the reader refuses text without this array.
    json["enabledCommands"] = nlohmann::ordered_json::array();
    // The set iterates in enum order, so equal settings give the same text whatever the order in
    // which commands were switched on.
    for (const auto command : configuration.enabledCommands) json["enabledCommands"].push_back(std::string(rawValue(command)));
    json["collectTrainingExamples"] = configuration.collectTrainingExamples;
    json["responseLanguage"] = std::string(rawValue(configuration.responseLanguage));
    json["onDeviceFallbackEnabled"] = configuration.onDeviceFallbackEnabled;
    return json.dump();
}

std::optional<LocalAIConfiguration> localAIConfigurationFromJSON(std::string_view text) {
    // With exceptions switched off, malformed text becomes a discarded value. That is not an
    // object, so the next line turns it into none.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto flag = [&](const char* key) -> std::optional<bool> {
        const auto value = json.find(key);
        if (value == json.end() || !value->is_boolean()) return std::nullopt;
        return value->get<bool>();
    };
    const auto isEnabled = flag("isEnabled");
    const auto collect = flag("collectTrainingExamples");
    const auto onDevice = flag("onDeviceFallbackEnabled");
    const auto commands = json.find("enabledCommands");
    const auto language = json.find("responseLanguage");
    if (!isEnabled || !collect || !onDevice || commands == json.end() || !commands->is_array() || language == json.end() ||
        !language->is_string()) {
        return std::nullopt;
    }
    LocalAIConfiguration configuration;
    configuration.isEnabled = *isEnabled;
    configuration.collectTrainingExamples = *collect;
    configuration.onDeviceFallbackEnabled = *onDevice;
    for (const auto& item : *commands) {
        if (!item.is_string()) return std::nullopt;
        const auto command = fromRawValue<LocalAICommand>(item.get<std::string>());
        if (!command) return std::nullopt;
        // A command listed twice is kept once, since the target is a set.
        configuration.enabledCommands.insert(*command);
    }
    const auto parsedLanguage = fromRawValue<LocalAIResponseLanguage>(language->get<std::string>());
    if (!parsedLanguage) return std::nullopt;
    configuration.responseLanguage = *parsedLanguage;
    return configuration;
}

}  // namespace kestrix
