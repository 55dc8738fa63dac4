#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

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

    friend bool operator==(const LocalAITrainingExample&, const LocalAITrainingExample&) = default;
};

}  // namespace kestrix
