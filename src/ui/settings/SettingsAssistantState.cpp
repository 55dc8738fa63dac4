/*
 * Turns provider settings, tool health checks and training statistics into the badges and
 * sentences shown to the user. The functions keep no state: each works from its arguments, so a
 * text is only as fresh as the settings passed in. Status goes from settings to a badge value and
 * then to its text, and the tool summary and the bridge feedback are built from those two steps.
 * Sentences with arguments go through one helper, which uses the caller's formatter or, without
 * one, the Romanian template.
 */
#include "ui/settings/SettingsAssistantState.hpp"

#include <algorithm>

#include "platform/Text.hpp"

namespace kestrix {

// The views point at string literals, so callers may keep them. With no default label, a compiler
// that warns about switches can report a newly added mode; the return after the switch covers a
// value outside the enumerators.
std::string_view aiModeLabel(AIProviderMode mode) {
    switch (mode) {
        case AIProviderMode::localOnly: return "Local Only";
        case AIProviderMode::hybrid: return "Hybrid";
        case AIProviderMode::cliBridge: return "CLI Bridge";
        case AIProviderMode::cloudOnly: return "Cloud Only";
    }
    return "Local Only";
}

std::string aiModeMenuTitle(AIProviderMode mode) {
    std::string title(aiModeLabel(mode));
    // The test compares the raw string value, not the enumerator, so changing the raw value of the
    // hybrid mode would silently drop the suffix. The suffix is joined on without a lookup, so the
    // finished title is not itself a table key.
    if (rawValue(mode) == "hybrid") title += " (Recommended)";
    return title;
}

// Each sentence is also its lookup key, so rewording one here means rewording it in the
// translation tables too.
std::string_view aiModeSubtitle(AIProviderMode mode) {
    switch (mode) {
        case AIProviderMode::localOnly: return "Nu trimite context in cloud.";
        case AIProviderMode::hybrid: return "Local implicit, cloud pentru task-uri complexe.";
        case AIProviderMode::cliBridge: return "Foloseste conturile logate in Codex / Claude Code CLI.";
        case AIProviderMode::cloudOnly: return "Foloseste doar provideri cloud configurati.";
    }
    return "";
}

std::string_view aiProviderName(AIProviderID provider) {
    switch (provider) {
        case AIProviderID::openAI: return "OpenAI";
        case AIProviderID::anthropic: return "Anthropic / Claude";
        case AIProviderID::local: return "Local AI";
    }
    return "";
}

std::string_view aiProviderDescription(AIProviderID provider, AIProviderMode mode) {
    // The mode matters only for the two cloud providers, and only as bridge or not: Anthropic gets
    // the same text for hybrid, cloud-only and local-only. The local provider's text ignores the
    // mode.
    const bool bridge = mode == AIProviderMode::cliBridge;
    switch (provider) {
        case AIProviderID::openAI:
            return bridge ? "API key optional; in CLI Bridge foloseste Codex CLI logat local."
                          : "Generare comenzi, scripturi si task-uri creative. Costul ramane pe API key-ul userului.";
        case AIProviderID::anthropic:
            return bridge ? "API key optional; in CLI Bridge foloseste Claude Code CLI logat local."
                          : "Analiza, explicatii si sumarizare pe context lung. Costul ramane pe API key-ul userului.";
        case AIProviderID::local: return "Ruleaza pe device";
    }
    return "";
}

AIKeyBadge keyBadge(const AIProviderSettings& settings, AIProviderID provider) {
    using State = AIProviderSettings::APIKeyVerification::State;
    // Only the two cloud providers can have a key here, so the local provider always ends up with
    // the no-key badge.
    const bool configured = provider == AIProviderID::openAI      ? settings.openAIAPIKeyConfigured()
                            : provider == AIProviderID::anthropic ? settings.anthropicAPIKeyConfigured()
                                                                  : false;
    // Presence is tested before the verification result, so a result left over from an earlier key
    // cannot show as connected once no key is configured.
    if (!configured) return AIKeyBadge::noKey;
    switch (settings.apiKeyVerification(provider).state) {
        case State::unknown: return AIKeyBadge::notVerified;
        case State::verified: return AIKeyBadge::connected;
        case State::failed: return AIKeyBadge::keyFailed;
    }
    // A state outside the three counts as not yet tried, so it never claims a working key.
    return AIKeyBadge::notVerified;
}

std::string_view keyBadgeText(AIKeyBadge badge) {
    switch (badge) {
        case AIKeyBadge::noKey: return "NO KEY";
        case AIKeyBadge::notVerified: return "NOT VERIFIED";
        case AIKeyBadge::connected: return "CONNECTED";
        case AIKeyBadge::keyFailed: return "KEY FAILED";
    }
    return "NO KEY";
}

AICLIBadge cliBadge(const AIProviderSettings& settings, AIProviderID provider) {
    const auto& checks = settings.aiCLIHealthChecks();
    // A health entry wins over the detected path. With a Codex path set and a failed check, the
    // badge is testFailed, not found; a missing entry gives notFound even when a path is known.
    if (const auto entry = checks.find(provider); entry != checks.end()) {
        switch (entry->second.state) {
            case AICLIHealthCheckResult::State::found: return AICLIBadge::found;
            case AICLIHealthCheckResult::State::ready: return AICLIBadge::testOK;
            case AICLIHealthCheckResult::State::failed: return AICLIBadge::testFailed;
            case AICLIHealthCheckResult::State::missing: return AICLIBadge::notFound;
        }
    }
    // Reached when the provider has no health entry. All that is known then is whether a path was
    // detected, so the answer can be found or notFound but never testOK.
    const auto& availability = settings.aiCLIAvailability();
    // Only Anthropic selects the Claude path; every other provider value reads the Codex path, so
    // callers should pass one of the two providers that have a command-line tool.
    const auto& path = provider == AIProviderID::anthropic ? availability.claudePath : availability.codexPath;
    return path ? AICLIBadge::found : AICLIBadge::notFound;
}

std::string_view cliBadgeText(AICLIBadge badge) {
    switch (badge) {
        case AICLIBadge::found: return "CLI FOUND";
        case AICLIBadge::testOK: return "TEST OK";
        case AICLIBadge::testFailed: return "TEST FAILED";
        case AICLIBadge::notFound: return "NOT FOUND";
    }
    return "NOT FOUND";
}

std::string_view aiRouteLabel(AIProviderRoute route) {
    switch (route) {
        case AIProviderRoute::automatic: return "Auto";
        case AIProviderRoute::local: return "Local";
        case AIProviderRoute::openAI: return "OpenAI";
        case AIProviderRoute::anthropic: return "Claude";
    }
    return "Auto";
}

AIProviderRoute featureRoute(const AIProviderSettings& settings, AIProviderFeature feature) {
    // The iterator and end() come from separate calls, so the comparison relies on
    // aiFeatureRoutes() handing out the same map each time.
    if (const auto entry = settings.aiFeatureRoutes().find(feature); entry != settings.aiFeatureRoutes().end()) {
        return entry->second;
    }
    // Kept in a local so that the map outlives the iterator searched from it below.
    const auto defaults = AIProviderSettings::defaultFeatureRoutes();
    if (const auto entry = defaults.find(feature); entry != defaults.end()) return entry->second;
    return AIProviderRoute::automatic;
}

namespace {

// The key is used only with a formatter and the Romanian text only without one, so a table entry
// must take the same arguments in the same order as the template beside it. The emptiness test
// matters because calling an empty std::function throws.
std::string formatted(const SettingsTextFormat& format, std::string_view key, std::string_view romanian,
                      const std::vector<LocalizedArgument>& arguments) {
    return format ? format(key, arguments) : formatLocalized(romanian, arguments);
}

}  // namespace

std::optional<std::string> emptyAPIKeyFeedback(AIProviderID provider, std::string_view entry, const SettingsTextFormat& format) {
    // An entry of spaces or line breaks counts as empty: " \n" trims to nothing and gets the
    // message. No value means the save may go on; the trimmed text is not handed back.
    if (!text::trimmingWhitespaceAndNewlines(entry).empty()) return std::nullopt;
    return formatted(format, "settings.ai.feedback.emptyKey", "Introdu un API key pentru %@.",
                     {std::string(aiProviderName(provider))});
}

std::string savedAPIKeyFeedback(AIProviderID provider, bool saved, const SettingsTextFormat& format) {
    const std::vector<LocalizedArgument> name{std::string(aiProviderName(provider))};
    if (saved) {
        return formatted(format, "settings.ai.feedback.saved", "%@ conectat. Cheia este salvata in keyring-ul desktopului.", name);
    }
    return formatted(format, "settings.ai.feedback.saveFailed",
                     "Nu s-a putut salva cheia pentru %@. Verifica accesul la keyring-ul desktopului.", name);
}

std::string savedAPIKeyFeedback(AIProviderID provider, AIProviderSettings::APIKeySave outcome,
                                const SettingsTextFormat& format, const SettingsTextLookup& lookup) {
    // Only an unanswering keyring needs its own sentence. The other outcomes shrink to a bool for
    // the overload above, where anything but saved reads as a failed save.
    if (outcome != AIProviderSettings::APIKeySave::keyringNotAnswering) {
        return savedAPIKeyFeedback(provider, outcome == AIProviderSettings::APIKeySave::saved, format);
    }
    // Unlike most lookup keys here, this one is not Romanian text, so without a lookup the bare
    // key appears as the reason.
    const std::string reason = lookup ? lookup("keyring.notAnswering") : std::string("keyring.notAnswering");
    return formatted(format, "settings.ai.feedback.saveNotAnswering", "Cheia pentru %@ nu a fost salvata: %@",
                     {std::string(aiProviderName(provider)), reason});
}

std::string waitingAPIKeyFeedback(AIProviderID provider, const SettingsTextFormat& format) {
    return formatted(format, "settings.ai.feedback.waitingForKeyring",
                     "Se asteapta keyring-ul desktopului pentru cheia %@...", {std::string(aiProviderName(provider))});
}

std::string removedAPIKeyFeedback(AIProviderID provider, const std::optional<std::string>& failure,
                                  const SettingsTextFormat& format) {
    const std::string name(aiProviderName(provider));
    // The test is for presence, not content: an empty failure string still selects the failure
    // sentence. Both sentences say the provider is disconnected and differ only in what became of
    // the stored key.
    if (!failure) {
        return formatted(format, "settings.ai.feedback.removed",
                         "%@ deconectat. Cheia a fost stearsa din keyring-ul desktopului.", {name});
    }
    return formatted(format, "settings.ai.feedback.removeFailed",
                     "%@ deconectat. Cheia nu a putut fi stearsa din keyring-ul desktopului: %@", {name, *failure});
}

std::string codexGrantFeedback(bool granted, const SettingsTextFormat& format) {
    return granted ? formatted(format, "settings.ai.feedback.codexGranted",
                               "Acces la ~/.codex acordat. Ruleaza Test pentru verificare.", {})
                   : formatted(format, "settings.ai.feedback.codexChoose", "Alege folderul ~/.codex pentru Codex CLI.", {});
}

std::string cliStatusLine(const AIProviderSettings& settings, AIProviderID provider, const SettingsTextLookup& text) {
    // In this function text is the lookup parameter, hiding the namespace used for trimming above.
    // Without a lookup the key itself is shown.
    const auto shown = [&text](std::string_view key) { return text ? text(key) : std::string(key); };
    // Leaving early for the local provider lets the code below treat every provider other than
    // Anthropic as Codex.
    if (provider == AIProviderID::local) return shown("Nu este necesar pentru Local AI.");
    const auto& checks = settings.aiCLIHealthChecks();
    if (const auto entry = checks.find(provider); entry != checks.end()) {
        // Version and path as they are; the tool's message in the interface language when the tables know it.
        auto result = entry->second;
        // Only the local copy is translated. The stored check keeps its original message, which
        // must stay unchanged to work as a lookup key the next time, perhaps in another language.
        result.message = shown(result.message);
        return result.summaryText();
    }
    const auto& availability = settings.aiCLIAvailability();
    const auto& path = provider == AIProviderID::anthropic ? availability.claudePath : availability.codexPath;
    // A path is shown as it is, without a lookup, since it is data and not a table key.
    if (path) return *path;
    return shown(provider == AIProviderID::anthropic
                     ? "Claude Code CLI nu este gasit. Instaleaza Claude Code sau adauga binarul in PATH."
                     : "Codex CLI nu este gasit. Instaleaza Codex sau adauga binarul in PATH.");
}

std::string cliSummary(const AIProviderSettings& settings, const SettingsTextLookup& text) {
    const auto shown = [&text](AICLIBadge badge) {
        // The badge text doubles as the lookup key. With Codex tested and Claude Code absent, the
        // untranslated summary reads "TEST OK. NOT FOUND."
        return text ? text(cliBadgeText(badge)) : std::string(cliBadgeText(badge));
    };
    return shown(cliBadge(settings, AIProviderID::openAI)) + ". " + shown(cliBadge(settings, AIProviderID::anthropic)) + ".";
}

std::string cliBridgeOnFeedback(const AIProviderSettings& settings, const SettingsTextFormat& format,
                                const SettingsTextLookup& text) {
    // The two callbacks have separate jobs: text translates each badge, then format puts the
    // finished summary into the sentence as its single argument. Passing only one of them mixes
    // languages.
    return formatted(format, "settings.ai.feedback.bridgeOn", "CLI Bridge activ. %@", {cliSummary(settings, text)});
}

std::optional<std::string> apiKeyFailureText(const AIProviderSettings& settings, AIProviderID provider,
                                             const SettingsTextFormat& format) {
    using Outcome = AIAPIKeyCheck::Outcome;
    // Held by value for the whole function, because the detail reference taken below points into
    // it.
    const auto verification = settings.apiKeyVerification(provider);
    // A failed state without failure details yields no text, although keyBadge still reports
    // keyFailed for it, so a card can show the red state without a reason.
    if (verification.state != AIProviderSettings::APIKeyVerification::State::failed || !verification.failure) {
        return std::nullopt;
    }
    const std::string name(aiProviderName(provider));
    const auto& detail = verification.failure->detail;
    switch (verification.failure->outcome) {
        case Outcome::rejected:
            return formatted(format, "settings.ai.apiKey.rejected", "%@ a refuzat cheia API: %@", {name, detail});
        case Outcome::unreachable:
            return formatted(format, "settings.ai.apiKey.unreachable",
                             "Cheia API nu a putut fi verificata: %@ nu a putut fi contactat (%@).", {name, detail});
        case Outcome::missing:
            return formatted(format, "settings.ai.apiKey.missing",
                             "Cheia API pentru %@ lipseste din keyring-ul desktopului. Salveaz-o din nou.", {name});
        // An accepted key is no failure to explain, so it leaves the switch and ends with no text.
        case Outcome::accepted: break;
    }
    return std::nullopt;
}

std::string trainingStatsLine(const LocalAITrainingDatasetStats& stats, const SettingsTextFormat& format) {
    std::string families;
    // At most four families are listed, in the order the statistics give them: with a, b, c, d and
    // e the text is "a, b, c, d". The explicit type lets std::min compare the container's size
    // with a plain literal.
    const auto shown = std::min<std::size_t>(stats.commandFamilies.size(), 4);
    for (std::size_t index = 0; index < shown; ++index) {
        if (index > 0) families += ", ";
        families += stats.commandFamilies[index];
    }
    // The casts give both counts one fixed integer type, whatever type the statistics fields have.
    const std::vector<LocalizedArgument> counts{static_cast<std::int64_t>(stats.totalExamples),
                                                static_cast<std::int64_t>(stats.draftCommandExamples)};
    // This tests the joined text, not the list, so a list holding a single empty name also takes
    // this branch. It has its own key because its template takes two arguments instead of three.
    if (families.empty()) {
        return formatted(format, "settings.ai.trainingStats.noFamilies", "%@ total · %@ comenzi draft · fără familii încă", counts);
    }
    // Totals of 120 and 30 with families a and b give "120 total · 30 comenzi draft · a, b" from
    // the Romanian template.
    return formatted(format, "settings.ai.trainingStats", "%@ total · %@ comenzi draft · %@", {counts[0], counts[1], families});
}

// Levels 0 to 2 are matched exactly and anything else, negative numbers included, falls to the
// last text. readinessText splits the levels the same way, so a new level has to be added to both.
std::string_view readinessPillText(int level) {
    switch (level) {
        case 0: return "NO DATA";
        case 1: return "COLLECTING";
        case 2: return "READY V1";
        default: return "STRONG";
    }
}

std::string readinessText(const LocalAITrainingProgress& progress, const SettingsTextFormat& format) {
    const auto count = static_cast<std::int64_t>(progress.count);
    // The level is taken as given; minimum and recommended are only printed, never compared with
    // the count. At level 1, a count of 12 and a minimum of 50 read "12/50 exemple utile."
    switch (progress.level) {
        case 0:
            return formatted(format, "settings.ai.readiness.none", "Nu există încă exemple locale pentru adapter training.", {});
        case 1:
            return formatted(format, "settings.ai.readiness.collecting",
                             "%@/%@ exemple utile. Continuă colectarea locală înainte de training.",
                             {count, static_cast<std::int64_t>(progress.minimum)});
        case 2:
            return formatted(format, "settings.ai.readiness.ready",
                             "%@ exemple. Poți pregăti un adapter V1, dar recomandarea rămâne %@+.",
                             {count, static_cast<std::int64_t>(progress.recommended)});
        default:
            return formatted(format, "settings.ai.readiness.strong",
                             "%@ exemple. Dataset suficient pentru un adapter de domeniu mai stabil.", {count});
    }
}

}  // namespace kestrix
