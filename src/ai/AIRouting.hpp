#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/AIProviderConfiguration.hpp"
#include "ai/LocalAIConfiguration.hpp"
#include "ai/LocalAIRequestContext.hpp"
#include "ai/LocalAIResponse.hpp"

namespace kestrix {

// "Explain logs", "Generate command", … used in routing texts and prompts.
std::string_view featureTitle(AIProviderFeature feature);

// The route of a task kind: the configured entry, else the default (autocomplete local, the rest automatic).
AIProviderRoute routeFor(const AIProviderConfiguration& configuration, AIProviderFeature feature);
// Whether a back end can serve under the configuration: flags and paths only, the key store is not read.
bool isProviderAvailable(const AIProviderConfiguration& configuration, AIProviderID provider);
// The model label of a back end; none for the local engine.
std::optional<std::string> providerModelName(const AIProviderConfiguration& configuration, AIProviderID provider);
// The trimmed command-line tool path of a back end; none when absent or blank.
std::optional<std::string> providerCLIPath(const AIProviderConfiguration& configuration, AIProviderID provider);

// One prompt on its way to a back end.
struct AIProviderRequest {
    std::string prompt;
    AIProviderFeature feature = AIProviderFeature::generateCommand;
    LocalAIRequestContext context;
    LocalAIConfiguration localConfiguration;
};

// One answer of a back end.
struct AIProviderResponse {
    std::string message;
    std::optional<LocalAIResponse::Action> action;
    AIProviderID providerID = AIProviderID::local;
    std::string providerName;
    std::optional<std::string> model;

    friend bool operator==(const AIProviderResponse&, const AIProviderResponse&) = default;
};

// The task kind of a prompt, given the local engine's action for it.
AIProviderFeature inferFeature(std::string_view prompt, const std::optional<LocalAIResponse::Action>& localAction);

// Which back end answers a prompt, or why it must not be answered at all.
struct AIRoutingDecision {
    AIProviderID providerID = AIProviderID::local;
    std::optional<std::string> blockedReason;

    friend bool operator==(const AIRoutingDecision&, const AIRoutingDecision&) = default;
};

// True when the task is too complex to stay local in hybrid mode.
bool isComplexTask(const AIProviderRequest& request);
// Pure: reads only the request and the configuration snapshot.
AIRoutingDecision decideRoute(const AIProviderRequest& request, const AIProviderConfiguration& configuration);

// The engine's action commands ("/stop", "/rerun", "/find …", "/copy-last", …) act on this session only:
// they are answered by the local engine in every mode and never leave the machine.
bool isLocalActionPrompt(std::string_view prompt);

}  // namespace kestrix
