/*
 * Sorts a prompt into a task kind and picks the back end that may answer it, working only on its
 * arguments. `inferFeature` works out the kind; `decideRoute` takes it from the request and
 * applies the local-only rules, the manual route and then the automatic candidates, stopping at
 * the first that settles the matter. A decision with a blocked reason still names a back end, so a
 * caller has to look at the reason before sending anything.
 */
#include "ai/AIRouting.hpp"

#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

#include "ai/AIProviderError.hpp"
#include "ai/LocalAIEngineText.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

using engine_text::hasAnyOf;

// An absent value and one of only whitespace count the same, so a CLI path of spaces does not make
// a back end available.
bool isBlank(const std::optional<std::string>& value) { return !value || text::trimmed(*value).empty(); }

// The keyword lists in `inferFeature` are lower case and without diacritics, so the prompt is
// brought to that form before matching.
std::string normalisedPrompt(std::string_view prompt) {
    return text::lowercased(engine_text::foldDiacritics(text::trimmed(prompt)));
}

// The order is the preference: `decideRoute` takes the first available entry. With both remote
// back ends available, `explainLogs` goes to Anthropic and `generateCommand` to OpenAI.
std::vector<AIProviderID> autoRouteCandidates(AIProviderFeature feature) {
    using enum AIProviderFeature;
    switch (feature) {
        case explainLogs:
        case summarizeSession:
        case securityReview: return {AIProviderID::anthropic, AIProviderID::openAI};
        case generateCommand:
        case improveSnippet:
        case scriptComplex: return {AIProviderID::openAI, AIProviderID::anthropic};
        case autocomplete: return {AIProviderID::local};
    }
    return {AIProviderID::local};
}

std::string routedName(AIProviderID provider) {
    return provider == AIProviderID::anthropic ? "Anthropic / Claude" : "OpenAI";
}

AIRoutingDecision local() { return {AIProviderID::local, std::nullopt}; }

// A manual choice is never swapped for the other remote back end. If it is unavailable, cloud-only
// and CLI modes return it with a blocked reason, while hybrid mode falls back to the local engine
// without one.
AIRoutingDecision manualRoute(AIProviderID provider, const AIProviderConfiguration& configuration) {
    if (provider == AIProviderID::local) return local();
    if (isProviderAvailable(configuration, provider)) return {provider, std::nullopt};
    switch (configuration.mode) {
        case AIProviderMode::cloudOnly:
            return {provider, routedName(provider) + " nu are API key sau este dezactivat."};
        case AIProviderMode::cliBridge:
            return {provider, routedName(provider) + " nu are CLI detectat sau este dezactivat."};
        case AIProviderMode::hybrid:
        case AIProviderMode::localOnly: break;
    }
    return local();
}

}  // namespace

std::string_view featureTitle(AIProviderFeature feature) {
    using enum AIProviderFeature;
    switch (feature) {
        case explainLogs: return "Explain logs";
        case generateCommand: return "Generate command";
        case summarizeSession: return "Summarize output";
        case improveSnippet: return "Improve snippet";
        case autocomplete: return "Autocomplete";
        case scriptComplex: return "Script complex";
        case securityReview: return "Security review";
    }
    return {};
}

AIProviderRoute routeFor(const AIProviderConfiguration& configuration, AIProviderFeature feature) {
    if (const auto found = configuration.featureRoutes.find(feature); found != configuration.featureRoutes.end()) {
        return found->second;
    }
    return feature == AIProviderFeature::autocomplete ? AIProviderRoute::local : AIProviderRoute::automatic;
}

bool isProviderAvailable(const AIProviderConfiguration& configuration, AIProviderID provider) {
    switch (provider) {
        case AIProviderID::local: return true;
        case AIProviderID::openAI:
            // In CLI mode the tool path takes the place of the API key, so a configured key does
            // not help there; the other modes look at the key flag and ignore the path.
            if (configuration.mode == AIProviderMode::cliBridge) {
                return configuration.openAIEnabled && !isBlank(configuration.codexCLIPath);
            }
            return configuration.openAIEnabled && configuration.openAIAPIKeyConfigured;
        case AIProviderID::anthropic:
            if (configuration.mode == AIProviderMode::cliBridge) {
                return configuration.anthropicEnabled && !isBlank(configuration.claudeCLIPath);
            }
            return configuration.anthropicEnabled && configuration.anthropicAPIKeyConfigured;
    }
    return false;
}

std::optional<std::string> providerModelName(const AIProviderConfiguration& configuration, AIProviderID provider) {
    if (provider == AIProviderID::local) return std::nullopt;
    const bool openAI = provider == AIProviderID::openAI;
    if (configuration.mode == AIProviderMode::cliBridge) return openAI ? "codex-cli" : "claude-code-cli";
    const auto& configured = openAI ? configuration.openAIModel : configuration.anthropicModel;
    // Trimming only tests for a blank name; a configured one is returned as stored, with any
    // spaces around it.
    if (!text::trimmed(configured).empty()) return configured;
    return openAI ? "gpt-5.2" : "claude-sonnet-4-20250514";
}

std::optional<std::string> providerCLIPath(const AIProviderConfiguration& configuration, AIProviderID provider) {
    // Stays null for the local engine, which has no tool path.
    const std::optional<std::string>* path = nullptr;
    if (provider == AIProviderID::openAI) path = &configuration.codexCLIPath;
    if (provider == AIProviderID::anthropic) path = &configuration.claudeCLIPath;
    if (path == nullptr || !*path) return std::nullopt;
    auto trimmedPath = text::trimmed(**path);
    if (trimmedPath.empty()) return std::nullopt;
    return trimmedPath;
}

AIProviderFeature inferFeature(std::string_view prompt, const std::optional<LocalAIResponse::Action>& localAction) {
    using enum AIProviderFeature;
    const auto normalised = normalisedPrompt(prompt);
    // Slash commands win over the local action and the keywords. The test is on the prefix, so
    // arguments may follow, as in "/fix nginx".
    static constexpr std::array<std::pair<std::string_view, AIProviderFeature>, 8> slashPrefixes{{
        {"/summarize", summarizeSession},
        {"/snippet-from-this", improveSnippet},
        {"/macro-from-this", scriptComplex},
        {"/security-check", securityReview},
        {"/optimize", improveSnippet},
        {"/suggest", generateCommand},
        {"/fix", explainLogs},
        {"/explain", explainLogs},
    }};
    for (const auto& [prefix, feature] : slashPrefixes) {
        if (normalised.starts_with(prefix)) return feature;
    }
    // A command drafted by the local engine leaves two kinds to choose from: "explain this
    // command" with such an action becomes `generateCommand`, not `explainLogs`.
    if (localAction && localAction->actionCase() == LocalAIResponse::Action::Case::draftCommand) {
        return hasAnyOf(normalised, {"script", "bash", "workflow"}) ? scriptComplex : generateCommand;
    }
    // The first matching list wins, so the order of these tests is their priority: "explain this
    // bash script" is `scriptComplex`, because the script words are tried before "explain".
    if (hasAnyOf(normalised, {"script", "bash", "cron"})) return scriptComplex;
    if (hasAnyOf(normalised, {"snippet", "imbunatat", "optimiz"})) return improveSnippet;
    if (hasAnyOf(normalised, {"sumar", "rezuma", "summarize"})) return summarizeSession;
    if (hasAnyOf(normalised, {"risc", "security", "sigur"})) return securityReview;
    if (hasAnyOf(normalised, {"log", "eroare", "explain", "explica"})) return explainLogs;
    return generateCommand;
}

bool isComplexTask(const AIProviderRequest& request) {
    const auto& context = request.context;
    const bool errorSignal = !isBlank(context.lastError) || (context.lastExitCode && *context.lastExitCode != 0);
    const auto tailLength = engine_text::characterCount(context.transcriptTail);
    using enum AIProviderFeature;
    switch (request.feature) {
        // One signal is enough. Without an error, 11 lines and a tail of 1499 characters stay
        // simple; a twelfth line makes the task complex.
        case explainLogs: return errorSignal || context.lastOutputLineCount >= 12 || tailLength >= 1500;
        case generateCommand:
            // Reads the context's prompt, not the request's. "/suggest list files" is a short
            // slash command and stays simple; without the slash, or from 80 characters on, it is
            // complex.
            return !(context.prompt.starts_with("/") && engine_text::characterCount(context.prompt) < 80);
        case summarizeSession: return context.lastOutputLineCount >= 8 || tailLength >= 1000;
        case autocomplete: return false;
        case improveSnippet:
        case scriptComplex:
        case securityReview: return true;
    }
    return true;
}

bool isLocalActionPrompt(std::string_view prompt) {
    const auto lower = text::lowercased(text::trimmed(prompt));
    // These must match the whole trimmed prompt, so "/stop now" is not a local action.
    for (const std::string_view command : {"/copy-last", "/copy-output", "/rerun", "/save-transcript", "/stop", "/find"}) {
        if (lower == command) return true;
    }
    // A search term needs a space or tab before it, which keeps "/findings" out; a bare "/find"
    // has matched above.
    return lower.starts_with("/find ") || lower.starts_with("/find\t");
}

AIRoutingDecision decideRoute(const AIProviderRequest& request, const AIProviderConfiguration& configuration) {
    // These three checks come before the route is read, so neither a manual route nor cloud-only
    // mode can send such a prompt out.
    if (isLocalActionPrompt(request.prompt)) return local();
    if (configuration.mode == AIProviderMode::localOnly) return local();
    if (configuration.sensitiveModeEnabled) return local();
    // A manual route skips the complexity test below: in hybrid mode a simple task routed to
    // OpenAI still goes there if OpenAI is available.
    switch (routeFor(configuration, request.feature)) {
        case AIProviderRoute::local: return local();
        case AIProviderRoute::openAI: return manualRoute(AIProviderID::openAI, configuration);
        case AIProviderRoute::anthropic: return manualRoute(AIProviderID::anthropic, configuration);
        case AIProviderRoute::automatic: break;
    }
    if (configuration.mode == AIProviderMode::hybrid && !isComplexTask(request)) return local();
    const auto candidates = autoRouteCandidates(request.feature);
    std::optional<AIProviderID> firstRemote;
    for (const auto candidate : candidates) {
        if (candidate == AIProviderID::local) continue;
        if (!firstRemote) firstRemote = candidate;
        if (isProviderAvailable(configuration, candidate)) return {candidate, std::nullopt};
    }
    // Names the preferred remote back end in a blocked decision. Autocomplete set to automatic has
    // only the local candidate, so nothing was remembered and OpenAI is named.
    const auto blockedProvider = firstRemote.value_or(AIProviderID::openAI);
    const std::string title(featureTitle(request.feature));
    switch (configuration.mode) {
        case AIProviderMode::cloudOnly:
            return {blockedProvider, "Cloud Only este activ, dar providerul pentru " + title + " nu are API key sau este dezactivat."};
        case AIProviderMode::cliBridge:
            return {blockedProvider,
                    "CLI Bridge este activ, dar CLI-ul pentru " + title + " nu este gasit sau providerul este dezactivat."};
        case AIProviderMode::hybrid:
        case AIProviderMode::localOnly: break;
    }
    return local();
}

}  // namespace kestrix
