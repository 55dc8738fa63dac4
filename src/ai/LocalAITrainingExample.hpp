#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

struct LocalAIRequestContext;
struct LocalAIResponse;

// One sanitised exchange of the local assistant, kept for similar-request hints and adapter training.
struct LocalAITrainingExample {
    // What was known about the terminal when the exchange was captured.
    struct ContextSummary {
        std::string hostCategory;
        std::optional<std::string> lastCommandFamily;
        std::optional<std::int64_t> lastExitCode;
        std::int64_t lastOutputLineCount = 0;
        bool hasErrorSignal = false;

        friend bool operator==(const ContextSummary&, const ContextSummary&) = default;
    };

    UUID id;
    std::int64_t schemaVersion = 1;
    Date createdAt;
    std::string prompt;
    std::string normalizedPrompt;
    std::string responseKind;
    std::optional<std::string> draftCommand;
    // Present exactly when draftCommand is.
    std::optional<std::string> riskLabel;
    std::string responseSummary;
    ContextSummary context;
    std::vector<std::string> adapterTags;

    // One answered request made fit to keep: texts masked and shortened, host and last command reduced
    // to categories, a kind and adapter tags. Reads the answer's action only; `responseSummary` is the
    // text shown. None when the masking rules cannot be applied, so nothing unmasked is ever kept.
    static std::optional<LocalAITrainingExample> capture(std::string_view prompt, const LocalAIResponse& answer,
                                                         std::string_view responseSummary,
                                                         const LocalAIRequestContext& context);
    // "prod", "staging", "dev", "test", "database", "web" or "unknown" by the words in a host name.
    static std::string hostCategory(std::string_view hostName);
    // The family of a command line by its program ("containers", "disk", ...), or the program itself.
    static std::string commandFamily(std::string_view command);
    // The response kind and the tool words of the prompt and draft, with the draft's risk label; sorted, once each.
    static std::vector<std::string> makeAdapterTags(std::string_view normalizedPrompt, std::string_view responseKind,
                                                    const std::optional<std::string>& draftCommand);

    friend bool operator==(const LocalAITrainingExample&, const LocalAITrainingExample&) = default;
};

// Words split at spaces, tabs and line feeds, empty ones dropped.
std::vector<std::string> splitCommandWords(std::string_view text);

}  // namespace kestrix
