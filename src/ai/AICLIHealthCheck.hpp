#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/AIProviderConfiguration.hpp"
#include "platform/RawValue.hpp"

namespace kestrix {

// The shown status of one command-line AI tool.
struct AICLIHealthCheckResult {
    enum class State { missing, found, ready, failed };

    AIProviderID providerID = AIProviderID::openAI;
    State state = State::missing;
    std::optional<std::string> executablePath;
    std::optional<std::string> version;
    bool supportsNonInteractive = false;
    bool supportsStructuredOutput = false;
    std::string message;

    // Version, path and message, the empty ones left out, joined by " · ".
    std::string summaryText() const;

    friend bool operator==(const AICLIHealthCheckResult&, const AICLIHealthCheckResult&) = default;
};

template <>
struct RawValues<AICLIHealthCheckResult::State> {
    static constexpr std::array table{
        std::pair{AICLIHealthCheckResult::State::missing, std::string_view("missing")},
        std::pair{AICLIHealthCheckResult::State::found, std::string_view("found")},
        std::pair{AICLIHealthCheckResult::State::ready, std::string_view("ready")},
        std::pair{AICLIHealthCheckResult::State::failed, std::string_view("failed")},
    };
};

// Which command-line tool a check is about.
enum class AICLIToolKind { codex, claudeCode };

// The checks that run a tool. Both block on child processes and never throw; they are called off
// the main thread.
struct AICLIToolChecks {
    // Reads only the tool's version and usage text; gives a `found` result.
    std::function<AICLIHealthCheckResult(AICLIToolKind, const std::string& executablePath)> quickHealthCheck;
    // Also sends the test prompt, within the time limit; gives `ready` or `failed`.
    std::function<AICLIHealthCheckResult(AICLIToolKind, const std::string& executablePath, double timeLimitSeconds)>
        runHealthCheck;
};

}  // namespace kestrix
