/*
 * Checks how a prompt is given a feature and how that feature, together with the user's
 * configuration, selects a provider or a blocked decision. inferFeature looks at the prompt and
 * any draft action, and decideRoute then weighs mode, manual routes, enabled providers, keys and
 * tool paths. The two small builders below supply a fully configured web setup and a request, so
 * that each case only states what differs. Expected blocked reasons are compared word for word, in
 * Romanian.
 */
#include "ai/AIRouting.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrix {
namespace {

using Action = LocalAIResponse::Action;

// The rows fix the precedence between rules as much as the rules themselves, since several prompts
// match more than one. "rezumă erorile" asks for a summary and also mentions errors, and the
// summary has to win.
TEST(AIRoutingTest, FeatureInference) {
    struct Case {
        std::string name;
        std::string prompt;
        std::optional<Action> action;
        AIProviderFeature expected;
    };
    // Keywords match inside words, which is why "login" counts as a log question. A draft action
    // changes the outcome for some words only: "crontab" alone is a script but becomes a command
    // once a draft exists, while "bash" with a draft remains a script. "/snippet" is not one of
    // the full slash commands and reaches improveSnippet through the keyword instead.
    const std::vector<Case> cases{
        {"slash explain with blanks and capital", "   /Explain why", std::nullopt, AIProviderFeature::explainLogs},
        {"slash fix", "/fix", std::nullopt, AIProviderFeature::explainLogs},
        {"snippet without suffix falls to keyword", "/snippet", std::nullopt, AIProviderFeature::improveSnippet},
        {"snippet-from-this", "/snippet-from-this", std::nullopt, AIProviderFeature::improveSnippet},
        {"macro-from-this", "/macro-from-this", std::nullopt, AIProviderFeature::scriptComplex},
        {"security check", "/security-check rm -rf /", std::nullopt, AIProviderFeature::securityReview},
        {"summarise in Romanian with diacritics before error keyword", "rezumă erorile", std::nullopt,
         AIProviderFeature::summarizeSession},
        {"crontab is a script", "edit my crontab", std::nullopt, AIProviderFeature::scriptComplex},
        {"crontab with a draft is a command", "edit my crontab", Action::draftCommand("crontab -l"),
         AIProviderFeature::generateCommand},
        {"draft with bash word is a script", "bash loop", Action::draftCommand("for i in 1; do :; done"),
         AIProviderFeature::scriptComplex},
        {"login contains log", "why does login hang", std::nullopt, AIProviderFeature::explainLogs},
        {"local tool is a command", "/disk", std::nullopt, AIProviderFeature::generateCommand},
        {"nothing matches", "show me the ports", std::nullopt, AIProviderFeature::generateCommand},
        {"risk keyword", "este sigur?", std::nullopt, AIProviderFeature::securityReview},
    };
    for (const auto& c : cases) EXPECT_EQ(inferFeature(c.prompt, c.action), c.expected) << c.name;
}

// Both providers are enabled and have a key, so in the web modes a local result has to come from a
// routing rule and not from a missing credential. No manual route and no tool path is set; tests
// that need them add them afterwards.
AIProviderConfiguration bothWebAPIs(AIProviderMode mode) {
    AIProviderConfiguration configuration;
    configuration.mode = mode;
    configuration.openAIEnabled = configuration.anthropicEnabled = true;
    configuration.openAIAPIKeyConfigured = configuration.anthropicAPIKeyConfigured = true;
    return configuration;
}

AIProviderRequest request(std::string prompt, AIProviderFeature feature, LocalAIRequestContext context = {}) {
    // The prompt is stored twice, in the request and in its context. This copy has to happen
    // before the move below, which leaves the parameter without a dependable value. It also
    // overwrites any prompt already present in the context passed in.
    context.prompt = prompt;
    return {std::move(prompt), feature, std::move(context), {}};
}

// In hybrid mode a simple explanation stays local and a complex one goes to Anthropic. The rows
// sit on both sides of each limit: 11 lines against 12, and 1499 characters against 1500.
TEST(AIRoutingTest, ExplanationComplexityThresholds) {
    struct Case {
        std::string name;
        std::int64_t lines;
        std::size_t tail;
        std::optional<std::int64_t> exit;
        std::optional<std::string> error;
        AIProviderID expected;
    };
    // One signal is enough to leave the local provider: the error row has a single line and 10
    // characters, yet "boom" sends it to Anthropic. An error made only of blanks does not count,
    // and neither does a missing exit code, as the last row shows.
    const std::vector<Case> cases{
        {"simple stays local", 11, 1499, 0, std::nullopt, AIProviderID::local},
        {"one more line", 12, 1499, 0, std::nullopt, AIProviderID::anthropic},
        {"one more character", 11, 1500, 0, std::nullopt, AIProviderID::anthropic},
        {"non-zero exit", 11, 10, 1, std::nullopt, AIProviderID::anthropic},
        {"error text", 1, 10, std::nullopt, "boom", AIProviderID::anthropic},
        {"blank error text", 1, 10, std::nullopt, "   ", AIProviderID::local},
    };
    for (const auto& c : cases) {
        LocalAIRequestContext context;
        context.lastOutputLineCount = c.lines;
        context.transcriptTail = std::string(c.tail, 'x');
        context.lastExitCode = c.exit;
        context.lastError = c.error;
        const auto decision =
            decideRoute(request("explain", AIProviderFeature::explainLogs, context), bothWebAPIs(AIProviderMode::hybrid));
        EXPECT_EQ(decision.providerID, c.expected) << c.name;
        // Falling back to local in hybrid mode is a normal decision, so no reason may be attached
        // to it.
        EXPECT_FALSE(decision.blockedReason) << c.name;
    }
}

TEST(AIRoutingTest, DecisionTable) {
    // Only OpenAI is enabled, and without a key. For Explain logs the blocked decision still names
    // Anthropic, because the first candidate for the feature is reported and not the provider that
    // happens to be enabled.
    auto cloudOnlyOpenAINoKey = AIProviderConfiguration{};
    cloudOnlyOpenAINoKey.mode = AIProviderMode::cloudOnly;
    cloudOnlyOpenAINoKey.openAIEnabled = true;

    // Each provider meets just one half of the condition: Codex has a path but is not enabled,
    // while Claude is enabled but its path is blank. Both halves must hold for the same provider,
    // so the decision is blocked.
    auto cliCodexDisabled = AIProviderConfiguration{};
    cliCodexDisabled.mode = AIProviderMode::cliBridge;
    cliCodexDisabled.codexCLIPath = "/usr/bin/codex";
    cliCodexDisabled.anthropicEnabled = true;
    cliCodexDisabled.claudeCLIPath = "   ";

    // The counterpart that succeeds. A path surrounded by blanks is accepted, and the absent key
    // does not matter, because CLI bridge mode asks for a tool path.
    auto cliReady = AIProviderConfiguration{};
    cliReady.mode = AIProviderMode::cliBridge;
    cliReady.openAIEnabled = true;
    cliReady.codexCLIPath = " /opt/codex ";
    cliReady.openAIAPIKeyConfigured = false;

    auto manualOpenAILocalOnly = bothWebAPIs(AIProviderMode::localOnly);
    manualOpenAILocalOnly.featureRoutes[AIProviderFeature::generateCommand] = AIProviderRoute::openAI;
    auto sensitive = bothWebAPIs(AIProviderMode::cloudOnly);
    sensitive.sensitiveModeEnabled = true;

    // One manual route to Anthropic with nothing to back it, copied below into two other modes.
    // Hybrid quietly falls back to local, while cloud-only and CLI bridge block, one mentioning
    // the API key and the other the CLI.
    auto hybridNoKeys = AIProviderConfiguration{};
    hybridNoKeys.mode = AIProviderMode::hybrid;
    hybridNoKeys.featureRoutes[AIProviderFeature::explainLogs] = AIProviderRoute::anthropic;
    auto cloudNoKeysManual = hybridNoKeys;
    cloudNoKeysManual.mode = AIProviderMode::cloudOnly;
    auto cliManual = hybridNoKeys;
    cliManual.mode = AIProviderMode::cliBridge;

    // Autocomplete is local unless configured otherwise. Without this explicit entry the case
    // would end there and not reach the automatic choice in cloud-only mode.
    auto autocompleteAuto = bothWebAPIs(AIProviderMode::cloudOnly);
    autocompleteAuto.featureRoutes[AIProviderFeature::autocomplete] = AIProviderRoute::automatic;

    // The expected value is a whole decision, so provider and reason are checked together. A
    // blocked decision still carries a provider ID, which means callers must look at the reason
    // before using it.
    struct Case {
        std::string name;
        AIProviderRequest request;
        AIProviderConfiguration configuration;
        AIRoutingDecision expected;
    };
    // Some rows form pairs that isolate one rule. "/suggest list big files" stays local in hybrid
    // mode, while the same words without the slash go to OpenAI. The manual route in local-only
    // mode and the sensitive flag in cloud-only mode both have working keys, which shows that
    // these two settings outrank the rest.
    const std::vector<Case> cases{
        {"local only ignores a manual route", request("list files", AIProviderFeature::generateCommand),
         manualOpenAILocalOnly, {AIProviderID::local, std::nullopt}},
        {"sensitive mode stays local", request("list files", AIProviderFeature::generateCommand), sensitive,
         {AIProviderID::local, std::nullopt}},
        {"short slash command stays local in hybrid", request("/suggest list big files", AIProviderFeature::generateCommand),
         bothWebAPIs(AIProviderMode::hybrid), {AIProviderID::local, std::nullopt}},
        {"same words without slash go to OpenAI", request("suggest list big files", AIProviderFeature::generateCommand),
         bothWebAPIs(AIProviderMode::hybrid), {AIProviderID::openAI, std::nullopt}},
        {"cloud only without key blocks on first candidate", request("why", AIProviderFeature::explainLogs),
         cloudOnlyOpenAINoKey,
         {AIProviderID::anthropic,
          "Cloud Only este activ, dar providerul pentru Explain logs nu are API key sau este dezactivat."}},
        {"cli bridge with disabled codex and blank claude path blocks", request("make a cron", AIProviderFeature::scriptComplex),
         cliCodexDisabled,
         {AIProviderID::openAI,
          "CLI Bridge este activ, dar CLI-ul pentru Script complex nu este gasit sau providerul este dezactivat."}},
        {"cli bridge uses a tool path, not a key", request("make a cron", AIProviderFeature::scriptComplex), cliReady,
         {AIProviderID::openAI, std::nullopt}},
        {"manual route without key in hybrid is local", request("why", AIProviderFeature::explainLogs), hybridNoKeys,
         {AIProviderID::local, std::nullopt}},
        {"manual route without key in cloud only is blocked", request("why", AIProviderFeature::explainLogs),
         cloudNoKeysManual, {AIProviderID::anthropic, "Anthropic / Claude nu are API key sau este dezactivat."}},
        {"manual route without tool in cli bridge is blocked", request("why", AIProviderFeature::explainLogs), cliManual,
         {AIProviderID::anthropic, "Anthropic / Claude nu are CLI detectat sau este dezactivat."}},
        {"autocomplete default route is local", request("ls", AIProviderFeature::autocomplete),
         bothWebAPIs(AIProviderMode::cloudOnly), {AIProviderID::local, std::nullopt}},
        {"autocomplete routed auto in cloud only is blocked on OpenAI", request("ls", AIProviderFeature::autocomplete),
         autocompleteAuto,
         {AIProviderID::openAI, "Cloud Only este activ, dar providerul pentru Autocomplete nu are API key sau este dezactivat."}},
        {"security review prefers Anthropic", request("/security-check ls", AIProviderFeature::securityReview),
         bothWebAPIs(AIProviderMode::cloudOnly), {AIProviderID::anthropic, std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(decideRoute(c.request, c.configuration), c.expected) << c.name;
}

// Gives each mode everything it needs to leave the local provider: keys, tool paths and a manual
// route. If one of these words still resolves to local, the action word itself is the cause.
// Local-only mode is left out because it would prove nothing.
TEST(AIRoutingTest, ActionCommandsStayLocalInEveryMode) {
    // The variants cover surrounding blanks, capitals and a trailing argument, so the first word
    // has to be trimmed and lowercased before it is compared.
    const std::vector<std::string> prompts{"/stop", " /RERUN ", "/find nginx", "/copy-last", "/copy-output", "/save-transcript"};
    for (const auto mode : {AIProviderMode::hybrid, AIProviderMode::cloudOnly, AIProviderMode::cliBridge}) {
        auto configuration = bothWebAPIs(mode);
        configuration.codexCLIPath = "/usr/bin/codex";
        configuration.claudeCLIPath = "/usr/bin/claude";
        configuration.featureRoutes[AIProviderFeature::generateCommand] = AIProviderRoute::openAI;
        for (const auto& prompt : prompts) {
            // The feature is inferred from the prompt as it would be for real input, not fixed by
            // hand. The manual route above covers generateCommand only, and prompts inferred as
            // something else must stay local as well.
            const auto decision = decideRoute(request(prompt, inferFeature(prompt, std::nullopt)), configuration);
            // The extra parentheses are required: the preprocessor does not treat braces as
            // grouping, so the comma inside the initializer would split the macro argument.
            EXPECT_EQ(decision, (AIRoutingDecision{AIProviderID::local, std::nullopt})) << prompt;
        }
        // Only the exact action words are kept back: a longer slash prompt is routed as usual.
        if (mode != AIProviderMode::hybrid) {
            // "/stopwatch" begins with "/stop", so a plain prefix comparison would wrongly hold it
            // back. Hybrid mode is skipped because a short slash prompt can stay local there for
            // another reason, as "/suggest" does in the decision table.
            EXPECT_NE(decideRoute(request("/stopwatch install", AIProviderFeature::generateCommand), configuration).providerID,
                      AIProviderID::local);
        }
    }
}

TEST(AIRoutingTest, ConfigurationHelpers) {
    AIProviderConfiguration configuration;
    // With no entry in featureRoutes, autocomplete resolves to local and explainLogs to automatic.
    // An explicit entry replaces that default, even when it says automatic.
    EXPECT_EQ(routeFor(configuration, AIProviderFeature::autocomplete), AIProviderRoute::local);
    EXPECT_EQ(routeFor(configuration, AIProviderFeature::explainLogs), AIProviderRoute::automatic);
    configuration.featureRoutes[AIProviderFeature::autocomplete] = AIProviderRoute::automatic;
    EXPECT_EQ(routeFor(configuration, AIProviderFeature::autocomplete), AIProviderRoute::automatic);

    EXPECT_TRUE(isProviderAvailable(configuration, AIProviderID::local));
    // A model name of only blanks counts as unset and gives the built-in default, while a real
    // name is returned exactly as typed, outer blanks included.
    configuration.openAIModel = "  ";
    configuration.anthropicModel = " claude-x ";
    EXPECT_EQ(providerModelName(configuration, AIProviderID::openAI), "gpt-5.2");
    EXPECT_EQ(providerModelName(configuration, AIProviderID::anthropic), " claude-x ");
    EXPECT_EQ(providerModelName(configuration, AIProviderID::local), std::nullopt);
    // In CLI bridge mode the configured model is ignored and a fixed tool name is reported, so
    // "gpt-x" must not show up.
    configuration.mode = AIProviderMode::cliBridge;
    configuration.openAIModel = "gpt-x";
    EXPECT_EQ(providerModelName(configuration, AIProviderID::openAI), "codex-cli");
    EXPECT_EQ(providerModelName(configuration, AIProviderID::anthropic), "claude-code-cli");

    // Paths are handled differently from model names: outer blanks are trimmed off, and a blank
    // path becomes no path at all. The local provider has no path in any case.
    configuration.codexCLIPath = " /opt/codex ";
    configuration.claudeCLIPath = "   ";
    EXPECT_EQ(providerCLIPath(configuration, AIProviderID::openAI), "/opt/codex");
    EXPECT_EQ(providerCLIPath(configuration, AIProviderID::anthropic), std::nullopt);
    EXPECT_EQ(providerCLIPath(configuration, AIProviderID::local), std::nullopt);
}

}  // namespace
}  // namespace kestrix
