#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/RawValue.hpp"

namespace kestrix {

// The local slash commands the settings switch on and off one by one.
enum class LocalAICommand { explain, fix, suggest, securityCheck, optimize, summarize, snippetFromThis, macroFromThis };

template <>
struct RawValues<LocalAICommand> {
    static constexpr std::array table{
        std::pair{LocalAICommand::explain, std::string_view("explain")},
        std::pair{LocalAICommand::fix, std::string_view("fix")},
        std::pair{LocalAICommand::suggest, std::string_view("suggest")},
        std::pair{LocalAICommand::securityCheck, std::string_view("securityCheck")},
        std::pair{LocalAICommand::optimize, std::string_view("optimize")},
        std::pair{LocalAICommand::summarize, std::string_view("summarize")},
        std::pair{LocalAICommand::snippetFromThis, std::string_view("snippetFromThis")},
        std::pair{LocalAICommand::macroFromThis, std::string_view("macroFromThis")},
    };
};

enum class LocalAIResponseLanguage { romanian, english, german };

template <>
struct RawValues<LocalAIResponseLanguage> {
    static constexpr std::array table{
        std::pair{LocalAIResponseLanguage::romanian, std::string_view("romanian")},
        std::pair{LocalAIResponseLanguage::english, std::string_view("english")},
        std::pair{LocalAIResponseLanguage::german, std::string_view("german")},
    };
};

// The local assistant's settings of one request.
struct LocalAIConfiguration {
    bool isEnabled = false;
    std::set<LocalAICommand> enabledCommands;
    bool collectTrainingExamples = false;
    LocalAIResponseLanguage responseLanguage = LocalAIResponseLanguage::romanian;
    bool onDeviceFallbackEnabled = false;

    friend bool operator==(const LocalAIConfiguration&, const LocalAIConfiguration&) = default;
};

// The stored form: one object with the five keys in field order, commands and language as raw values.
std::string localAIConfigurationJSON(const LocalAIConfiguration& configuration);
// None when a key is missing, a value has the wrong type or a raw value is unknown; there are no defaults.
std::optional<LocalAIConfiguration> localAIConfigurationFromJSON(std::string_view json);

}  // namespace kestrix
