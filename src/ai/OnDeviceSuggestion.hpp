#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/LocalAIConfiguration.hpp"
#include "ai/LocalAIRequestContext.hpp"
#include "ai/LocalAIResponse.hpp"
#include "ai/LocalAITrainingExample.hpp"

namespace kestrix {

// The structured answer asked of the on-device model.
struct OnDeviceTerminalSuggestion {
    std::string command;
    std::string explanation;

    // The JSON schema given to the model: an object with the two string properties, in this order.
    static std::string generationSchema();
    // From and to the model's generated content (a JSON object keyed by the property names).
    // Throws std::invalid_argument when a property is missing or not a string.
    static OnDeviceTerminalSuggestion fromGeneratedContent(std::string_view json);
    std::string generatedContent() const;

    friend bool operator==(const OnDeviceTerminalSuggestion&, const OnDeviceTerminalSuggestion&) = default;
};

// The platform's on-device language model.
class OnDeviceLanguageModel {
public:
    enum class Availability { available, deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, unavailable };

    virtual ~OnDeviceLanguageModel() = default;
    virtual Availability availability() const = 0;
    // One request in a fresh session made with the instructions and no tools; the schema is part of the
    // prompt and the generation options are the defaults. Returns the generated content; throws on failure.
    virtual std::string generate(std::string_view instructions, std::string_view prompt, std::string_view schema) = 0;
};

// This platform has no on-device model: it always reports the device as not eligible.
class UnavailableOnDeviceLanguageModel final : public OnDeviceLanguageModel {
public:
    Availability availability() const override { return Availability::deviceNotEligible; }
    std::string generate(std::string_view, std::string_view, std::string_view) override;
};

// None when the model can be used, otherwise the user text of the reason.
std::optional<std::string> onDeviceModelUnavailableReason(const OnDeviceLanguageModel& model);

std::string onDeviceInstructions(LocalAIResponseLanguage language);
std::string onDevicePrompt(const LocalAIRequestContext& context, const std::vector<std::string>& exampleLines);

// "prompt → command" lines of the stored examples that share the most words with the prompt.
std::vector<std::string> similarTrainingExamples(const std::vector<LocalAITrainingExample>& examples, std::string_view prompt,
                                                 std::size_t limit);

// Never throws: nothing comes back when the model is unavailable or the generation fails.
std::optional<LocalAIResponse> onDeviceSuggestion(OnDeviceLanguageModel& model, const LocalAIRequestContext& context,
                                                  LocalAIResponseLanguage language, const std::vector<std::string>& exampleLines);
LocalAIResponse makeOnDeviceResponse(std::string_view command, std::string_view explanation);

// Maximal runs of Unicode letters and numbers (combining marks stay with their letter).
std::vector<std::string> splitIntoWords(std::string_view text);
// Lower-cased words of at least three characters.
std::set<std::string> similarityWordSet(std::string_view text);

}  // namespace kestrix
