#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/RawValue.hpp"

namespace kestrix {

// The back end that answers a prompt.
enum class AIProviderID { local, openAI, anthropic };

template <>
struct RawValues<AIProviderID> {
    static constexpr std::array table{
        std::pair{AIProviderID::local, std::string_view("local")},
        std::pair{AIProviderID::openAI, std::string_view("openAI")},
        std::pair{AIProviderID::anthropic, std::string_view("anthropic")},
    };
};

enum class AIProviderMode { localOnly, hybrid, cliBridge, cloudOnly };

template <>
struct RawValues<AIProviderMode> {
    static constexpr std::array table{
        std::pair{AIProviderMode::localOnly, std::string_view("localOnly")},
        std::pair{AIProviderMode::hybrid, std::string_view("hybrid")},
        std::pair{AIProviderMode::cliBridge, std::string_view("cliBridge")},
        std::pair{AIProviderMode::cloudOnly, std::string_view("cloudOnly")},
    };
};

// The kind of task a prompt is sorted into.
enum class AIProviderFeature {
    explainLogs, generateCommand, summarizeSession, improveSnippet, autocomplete, scriptComplex, securityReview
};

template <>
struct RawValues<AIProviderFeature> {
    static constexpr std::array table{
        std::pair{AIProviderFeature::explainLogs, std::string_view("explainLogs")},
        std::pair{AIProviderFeature::generateCommand, std::string_view("generateCommand")},
        std::pair{AIProviderFeature::summarizeSession, std::string_view("summarizeSession")},
        std::pair{AIProviderFeature::improveSnippet, std::string_view("improveSnippet")},
        std::pair{AIProviderFeature::autocomplete, std::string_view("autocomplete")},
        std::pair{AIProviderFeature::scriptComplex, std::string_view("scriptComplex")},
        std::pair{AIProviderFeature::securityReview, std::string_view("securityReview")},
    };
};

// The manual route of one task kind.
enum class AIProviderRoute { automatic, local, openAI, anthropic };

template <>
struct RawValues<AIProviderRoute> {
    // `auto` is a C++ keyword; the stored raw value keeps its name.
    static constexpr std::array table{
        std::pair{AIProviderRoute::automatic, std::string_view("auto")},
        std::pair{AIProviderRoute::local, std::string_view("local")},
        std::pair{AIProviderRoute::openAI, std::string_view("openAI")},
        std::pair{AIProviderRoute::anthropic, std::string_view("anthropic")},
    };
};

// The AI routing settings as one snapshot, taken from the application state for each request.
struct AIProviderConfiguration {
    AIProviderMode mode = AIProviderMode::localOnly;
    bool sensitiveModeEnabled = false;
    bool openAIEnabled = false;
    bool anthropicEnabled = false;
    std::string openAIModel;
    std::string anthropicModel;
    // A task kind that is missing here takes its default route.
    std::map<AIProviderFeature, AIProviderRoute> featureRoutes;
    bool openAIAPIKeyConfigured = false;
    bool anthropicAPIKeyConfigured = false;
    std::optional<std::string> codexCLIPath;
    std::optional<std::string> claudeCLIPath;

    friend bool operator==(const AIProviderConfiguration&, const AIProviderConfiguration&) = default;
};

}  // namespace kestrix
