#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrix {

// What the assistant sees of a terminal session for one request.
struct LocalAIRequestContext {
    std::string prompt;
    std::string hostName;
    std::optional<std::string> lastCommand;
    // The command line being edited at the shell prompt; none when there is none or it is one of the engine's own commands.
    std::optional<std::string> currentDraftCommand;
    std::optional<std::int64_t> lastExitCode;
    std::int64_t lastOutputLineCount = 0;
    std::optional<std::string> lastError;
    std::string transcriptTail;

    friend bool operator==(const LocalAIRequestContext&, const LocalAIRequestContext&) = default;
};

}  // namespace kestrix
