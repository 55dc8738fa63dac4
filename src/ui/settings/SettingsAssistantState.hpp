#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/AICLIHealthCheck.hpp"
#include "ai/AIProviderConfiguration.hpp"
#include "ai/LocalAIConfiguration.hpp"
#include "ai/LocalAITrainingStore.hpp"
#include "state/AIProviderSettings.hpp"
#include "state/LocalAITrainingCapture.hpp"
#include "state/Localization.hpp"

namespace kestrix {

// The AI Assistant page's texts, built from the state.

// "Local Only", "Hybrid", "CLI Bridge", "Cloud Only".
std::string_view aiModeLabel(AIProviderMode mode);
// A menu item: the name, with " (Recommended)" for the hybrid mode.
std::string aiModeMenuTitle(AIProviderMode mode);
// The routing row's subtitle (a localisation key).
std::string_view aiModeSubtitle(AIProviderMode mode);

// "OpenAI", "Anthropic / Claude", "Local AI".
std::string_view aiProviderName(AIProviderID provider);
// A provider card's description (a localisation key); cards tell how they work in the bridge mode.
std::string_view aiProviderDescription(AIProviderID provider, AIProviderMode mode);

// A provider card's key pill: no key saved, saved and not yet tried, a request with it succeeded, or one failed.
enum class AIKeyBadge { noKey, notVerified, connected, keyFailed };
AIKeyBadge keyBadge(const AIProviderSettings& settings, AIProviderID provider);
std::string_view keyBadgeText(AIKeyBadge badge);

// How a command-line tool stands: its health entry when there is one, else found by path or missing.
enum class AICLIBadge { found, testOK, testFailed, notFound };
AICLIBadge cliBadge(const AIProviderSettings& settings, AIProviderID provider);
std::string_view cliBadgeText(AICLIBadge badge);
// "Auto", "Local", "OpenAI", "Claude".
std::string_view aiRouteLabel(AIProviderRoute route);
// The feature's route, else its default, else auto.
AIProviderRoute featureRoute(const AIProviderSettings& settings, AIProviderFeature feature);

// Formats a table key with its arguments in the interface language; without one the Romanian text is used.
using SettingsTextFormat = std::function<std::string(std::string_view key, const std::vector<LocalizedArgument>&)>;

// The text of a table key in the interface language; without one the key itself, which is the Romanian text.
using SettingsTextLookup = std::function<std::string(std::string_view key)>;

// The feedback line's texts. Save, before the key is stored: the text for an empty entry, or none.
std::optional<std::string> emptyAPIKeyFeedback(AIProviderID provider, std::string_view entry, const SettingsTextFormat& format = {});
std::string savedAPIKeyFeedback(AIProviderID provider, bool saved, const SettingsTextFormat& format = {});
// After an awaited save: the same, or that the keyring did not answer (its text by `lookup`).
std::string savedAPIKeyFeedback(AIProviderID provider, AIProviderSettings::APIKeySave outcome,
                                const SettingsTextFormat& format, const SettingsTextLookup& lookup);
// While a save or removal waits for the keyring.
std::string waitingAPIKeyFeedback(AIProviderID provider, const SettingsTextFormat& format = {});
// Remove: the secret store's refusal, when there was one, is told after the usual line.
std::string removedAPIKeyFeedback(AIProviderID provider, const std::optional<std::string>& failure,
                                  const SettingsTextFormat& format = {});
// Grant: access to the Codex account folder was given, or the folder is still to be chosen.
std::string codexGrantFeedback(bool granted, const SettingsTextFormat& format = {});
// "CLI Bridge activ. " and the tools' summary.
std::string cliBridgeOnFeedback(const AIProviderSettings& settings, const SettingsTextFormat& format = {},
                                const SettingsTextLookup& text = {});

// A tool row's subtitle: the entry's summary, else the path, else how to install the tool.
std::string cliStatusLine(const AIProviderSettings& settings, AIProviderID provider, const SettingsTextLookup& text = {});
// "CLI FOUND. NOT FOUND." and the like: Codex, then Claude Code.
std::string cliSummary(const AIProviderSettings& settings, const SettingsTextLookup& text = {});

// Why the provider's key failed, for its card; none unless it failed.
std::optional<std::string> apiKeyFailureText(const AIProviderSettings& settings, AIProviderID provider,
                                             const SettingsTextFormat& format = {});

// "<total> total · <draft> comenzi draft · <first four families>".
std::string trainingStatsLine(const LocalAITrainingDatasetStats& stats, const SettingsTextFormat& format = {});
// The pill text of a readiness level: "NO DATA", "COLLECTING", "READY V1", "STRONG".
std::string_view readinessPillText(int level);
// The readiness subtitle of a level, count and thresholds.
std::string readinessText(const LocalAITrainingProgress& progress, const SettingsTextFormat& format = {});

}  // namespace kestrix
