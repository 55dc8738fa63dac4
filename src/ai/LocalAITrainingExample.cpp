/*
 * Turns one answered request into an example that can be stored. capture trims, masks and shortens
 * the texts, then derives the other fields from those cleaned texts: the normalized prompt, the
 * response kind, the risk label, the last command's family and finally the tags. The order
 * matters, because the kind needs the normalized prompt and the tags need the kind and the draft.
 * The helpers keep no state apart from the masking rules, which are compiled once. A masking
 * failure in any text ends the capture without an example.
 */
#include "ai/LocalAITrainingExample.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIEngineText.hpp"
#include "ai/LocalAIRequestContext.hpp"
#include "ai/LocalAIResponse.hpp"
#include "ai/SensitiveTextMasking.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

// Applied after the shared masking rules; the first turns their private-key placeholder into this store's.
constexpr std::array<SecretMaskingRule, 11> kCaptureRules{{
    {R"(\[PRIVATE KEY REDACTED\])", "<private-key-redacted>"},
    {R"((?s)-----BEGIN [A-Z ]*PRIVATE KEY-----.*?-----END [A-Z ]*PRIVATE KEY-----)", "<private-key-redacted>"},
    {R"((?i)\b([A-Z0-9_]*(?:SECRET|TOKEN|PASSWORD|PASSWD|API[_-]?KEY|ACCESS[_-]?KEY)[A-Z0-9_]*)\s*[:=]\s*['"]?[^'"\s]+)",
     "$1=<redacted>"},
    {R"((?i)\b(bearer|token|api[_-]?key|secret|password|passwd|pwd)\s*[:=]\s*['"]?[^'"\s]+)", "$1=<redacted>"},
    {R"((?i)(--(?:password|passwd|token|api[_-]?key|secret)(?:=|\s+))['"]?[^'"\s]+)", "$1<redacted>"},
    {R"((?i)\b([a-z][a-z0-9+.-]*://)[^/@\s:]+:[^/@\s]+@)", "$1<redacted>:<redacted>@"},
    {R"((?i)\bAuthorization:\s*Bearer\s+[A-Za-z0-9._~+/=-]+)", "Authorization: Bearer <redacted>"},
    {R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)", "<ip>"},
    {R"(/Users/[^/\s]+)", "/Users/<user>"},
    {R"(/home/[^/\s]+)", "/home/<user>"},
    {R"(\b[A-Za-z0-9+/]{32,}={0,2}\b)", "<token>"},
}};

// The limits count user-perceived characters, not bytes, and the "..." comes on top: a cut prompt
// has 600 characters plus three dots.
constexpr std::size_t kPromptLimit = 600;
constexpr std::size_t kCommandLimit = 700;
constexpr std::size_t kSummaryLimit = 1200;

// Compiled on the first call and shared afterwards, since one capture applies the rules to up to
// four texts.
const CompiledMaskingRules& captureRules() {
    static const CompiledMaskingRules rules(kCaptureRules);
    return rules;
}

// The first `limit` user-perceived characters followed by "...", or the text when it is not longer.
std::string shortened(const std::string& text, std::size_t limit) {
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the cut the same whatever language the user has set.
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return engine_text::cutWithEllipsis(text, limit);
    breaks->setText(unicode);
    std::int32_t boundary = breaks->first();
    // Each step moves one character on, in UTF-16 offsets. For "hello" and limit 3 the boundary
    // stops at 3 and the result is "hel...". With limit 5 it reaches the end, and with limit 10 it
    // becomes DONE; both return the text unchanged.
    for (std::size_t count = 0; count < limit && boundary != icu::BreakIterator::DONE; ++count) boundary = breaks->next();
    if (boundary == icu::BreakIterator::DONE || boundary >= unicode.length()) return text;
    std::string prefix;
    unicode.tempSubString(0, boundary).toUTF8String(prefix);
    return prefix + "...";
}

// Trimmed, masked by the shared rules and the capture's own, shortened. None when masking failed;
// an empty text stays empty.
std::optional<std::string> sanitised(std::string_view text, std::size_t limit) {
    auto trimmedText = text::trimmed(text);
    if (trimmedText.empty()) return std::string();
    // The shared rules run first because the first capture rule looks for the placeholder they
    // leave. Shortening comes last: a key block cut before its END line would no longer match the
    // capture's key-block rule.
    auto masked = maskSecrets(trimmedText);
    if (!masked) return std::nullopt;
    masked = captureRules().apply(*masked);
    if (!masked) return std::nullopt;
    return shortened(*masked, limit);
}

std::string responseKindOf(const std::optional<LocalAIResponse::Action>& action, std::string_view normalizedPrompt) {
    using Case = LocalAIResponse::Action::Case;
    // An action outranks the slash, so a prompt starting with "/" whose answer drafts a command is
    // a "draft_command". These strings are stored, and datasetStats compares against
    // "draft_command" literally, so renaming one changes how older examples are counted.
    if (!action) return normalizedPrompt.starts_with("/") ? "slash_response" : "advice";
    switch (action->actionCase()) {
        case Case::find: return "find_transcript";
        case Case::draftCommand: return "draft_command";
        case Case::copyLastCommand: return "copy_last_command";
        case Case::copyLastCommandOutput: return "copy_last_command_output";
        case Case::rerunLastCommand: return "rerun_last_command";
        case Case::saveTranscript: return "save_transcript";
        case Case::interrupt: return "interrupt";
    }
    return "advice";
}

}  // namespace

// Quotes have no meaning here: grep "a b" gives three words, grep, "a and b".
std::vector<std::string> splitCommandWords(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!current.empty()) words.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

std::string LocalAITrainingExample::hostCategory(std::string_view hostName) {
    const auto lower = text::lowercased(hostName);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> table{{
        {"prod", "prod"}, {"stage", "staging"}, {"staging", "staging"}, {"dev", "dev"},
        {"test", "test"}, {"qa", "test"}, {"db", "database"}, {"web", "web"},
    }};
    // The first row found anywhere in the name wins, so row order is priority: "prod-db-1" is
    // "prod", not "database". "stage" and "staging" need a row each because neither contains the
    // other.
    for (const auto& [word, category] : table) {
        if (lower.find(word) != std::string::npos) return std::string(category);
    }
    return "unknown";
}

std::string LocalAITrainingExample::commandFamily(std::string_view command) {
    const auto words = splitCommandWords(command);
    if (words.empty()) return "unknown";
    // A leading sudo is skipped when a word follows it, so "sudo systemctl restart nginx" belongs
    // to "services"; sudo alone stays "sudo".
    const auto& program = words.front() == "sudo" && words.size() > 1 ? words[1] : words.front();
    const auto word = text::lowercased(program);
    static const std::array<std::pair<std::vector<std::string_view>, std::string_view>, 7> families{{
        {{"docker", "podman"}, "containers"},
        {{"kubectl", "helm"}, "kubernetes"},
        {{"journalctl", "tail", "grep", "rg", "awk", "find"}, "logs-search"},
        {{"df", "du", "lsblk"}, "disk"},
        {{"free", "vmstat", "top", "htop"}, "memory"},
        {{"systemctl", "service"}, "services"},
        {{"ss", "netstat", "ip", "ping", "dig", "resolvectl"}, "network"},
    }};
    for (const auto& [members, family] : families) {
        if (std::find(members.begin(), members.end(), word) != members.end()) return std::string(family);
    }
    // A program outside the table is its own family in lower case: "Git status" gives "git".
    return word;
}

std::vector<std::string> LocalAITrainingExample::makeAdapterTags(std::string_view normalizedPrompt,
                                                                 std::string_view responseKind,
                                                                 const std::optional<std::string>& draftCommand) {
    std::set<std::string> tags{std::string(responseKind)};
    // The joining space lets needles that begin with a space match the start of the draft: with
    // the draft "rg error" the probe contains " rg ". The spaces in that needle also keep a word
    // like "org" from matching.
    const auto probe = text::lowercased(std::string(normalizedPrompt) + " " + draftCommand.value_or(""));
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> needles{{
        {"podman", "podman"}, {"docker", "docker"}, {"kubectl", "kubernetes"}, {"find ", "find"},
        {" grep", "grep"}, {" rg ", "ripgrep"}, {"awk", "awk"}, {"free", "memory"},
        {"df ", "disk"}, {"journalctl", "logs"}, {"nginx", "nginx"},
    }};
    for (const auto& [needle, tag] : needles) {
        if (probe.find(needle) != std::string::npos) tags.emplace(tag);
    }
    if (draftCommand) tags.insert(LocalAIEngine::commandRiskLabel(*draftCommand).label);
    return {tags.begin(), tags.end()};
}

std::optional<LocalAITrainingExample> LocalAITrainingExample::capture(std::string_view prompt, const LocalAIResponse& answer,
                                                                      std::string_view responseSummary,
                                                                      const LocalAIRequestContext& context) {
    LocalAITrainingExample example;
    auto cleanPrompt = sanitised(prompt, kPromptLimit);
    auto summary = sanitised(responseSummary, kSummaryLimit);
    if (!cleanPrompt || !summary) return std::nullopt;
    example.prompt = std::move(*cleanPrompt);
    // Built from the masked and shortened prompt, so what was masked there is masked here too. The
    // store's append treats examples with an equal normalized prompt as duplicates.
    example.normalizedPrompt = text::lowercased(engine_text::foldDiacritics(example.prompt));
    example.responseKind = responseKindOf(answer.action, example.normalizedPrompt);
    if (answer.action && answer.action->actionCase() == LocalAIResponse::Action::Case::draftCommand) {
        auto command = sanitised(answer.action->text(), kCommandLimit);
        if (!command) return std::nullopt;
        // A blank draft leaves draftCommand empty, although responseKind still says
        // "draft_command".
        if (!command->empty()) example.draftCommand = std::move(*command);
    }
    // The label is computed from the stored, masked command and only when there is one, which
    // keeps the two fields present together.
    if (example.draftCommand) example.riskLabel = LocalAIEngine::commandRiskLabel(*example.draftCommand).label;
    example.responseSummary = std::move(*summary);
    example.id = UUID::random();
    example.createdAt = Date::now();
    example.schemaVersion = 1;

    example.context.hostCategory = hostCategory(context.hostName);
    if (context.lastCommand) {
        auto command = sanitised(*context.lastCommand, kCommandLimit);
        if (!command) return std::nullopt;
        // commandFamily hands back an unlisted program word as it stands, so it is given the
        // masked command, not the raw one.
        if (!command->empty()) example.context.lastCommandFamily = commandFamily(*command);
    }
    example.context.lastExitCode = context.lastExitCode;
    example.context.lastOutputLineCount = context.lastOutputLineCount;
    const bool errorText = context.lastError && !text::trimmed(*context.lastError).empty();
    // Blank error text does not count. Exit code 0 without error text gives false, 127 gives true,
    // and an unknown exit code leaves the decision to the text.
    example.context.hasErrorSignal = errorText || (context.lastExitCode && *context.lastExitCode != 0);
    example.adapterTags = makeAdapterTags(example.normalizedPrompt, example.responseKind, example.draftCommand);
    return example;
}

}  // namespace kestrix
