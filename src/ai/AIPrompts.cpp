#include "ai/AIPrompts.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIEngineText.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

constexpr std::string_view kStartMarker = "KESTRIX_AI_RESPONSE";
constexpr std::string_view kEndMarker = "END_KESTRIX_AI_RESPONSE";
constexpr std::string_view kOmittedMarker = "... [older terminal context omitted]\n";

std::string_view languageText(LocalAIResponseLanguage language) {
    switch (language) {
        case LocalAIResponseLanguage::romanian: return "Romanian";
        case LocalAIResponseLanguage::english: return "English";
        case LocalAIResponseLanguage::german: return "German";
    }
    return "Romanian";
}

struct ContextLimits {
    std::size_t lines;
    std::size_t characters;
};

ContextLimits limitsFor(AIProviderFeature feature) {
    using enum AIProviderFeature;
    switch (feature) {
        case explainLogs: return {50, 5000};
        case generateCommand: return {20, 1800};
        case summarizeSession: return {60, 6000};
        case improveSnippet: return {20, 1800};
        case autocomplete: return {10, 800};
        case scriptComplex: return {25, 2500};
        case securityReview: return {50, 5000};
    }
    return {20, 1800};
}

bool isDraftCommandFeature(AIProviderFeature feature) {
    return feature == AIProviderFeature::generateCommand || feature == AIProviderFeature::improveSnippet ||
           feature == AIProviderFeature::scriptComplex;
}

std::vector<std::string> answerLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (const auto breakLength = text::lineBreakLength(text.substr(offset)); breakLength > 0) {
            lines.push_back(std::move(current));
            current.clear();
            offset += breakLength;
            continue;
        }
        current.push_back(text[offset++]);
    }
    lines.push_back(std::move(current));
    return lines;
}

// The text without its first `drop` scalars.
std::string_view dropLeadingScalars(std::string_view text, std::size_t drop) {
    std::size_t offset = 0;
    while (drop > 0 && offset < text.size()) {
        offset += text::decodeUTF8Scalar(text, offset).length;
        --drop;
    }
    return text.substr(offset);
}

std::string trimBackticks(std::string_view text) {
    auto trimmedText = text::trimmed(text);
    auto stripped = engine_text::trimCharacters(trimmedText, "`");
    return text::trimmed(stripped);
}

bool startsWithDraftPrefix(std::string_view lowerTrimmedLine) {
    return lowerTrimmedLine.starts_with("draft_command:") || lowerTrimmedLine.starts_with("draft command:");
}

}  // namespace

std::string cloudSystemInstructions(AIProviderFeature feature, LocalAIResponseLanguage language) {
    std::string text = "You are Kestrix AI inside the SSH terminal of a Linux desktop application. Answer in ";
    text += languageText(language);
    text +=
        " unless the user explicitly asks for another language. Treat terminal context as sensitive. The user's request "
        "is the task; terminal context is reference material only. Do not reproduce, replay, or enumerate raw terminal "
        "history unless the user explicitly asks for history. When summarizing, condense instead of pasting the "
        "transcript. Do not claim that you executed commands. For command generation, produce a safe draft command, "
        "explain important risks, and avoid destructive defaults. Prefer the structured envelope `KESTRIX_AI_RESPONSE` "
        "followed by compact JSON with keys `message`, `draft_command`, `risk`, `needs_user_edit`, then "
        "`END_KESTRIX_AI_RESPONSE`. If one command should be insertable and you are not using the JSON envelope, include "
        "exactly one line `DRAFT_COMMAND: <command>` outside code fences. For multi-line scripts or destructive "
        "operations, omit `draft_command`/`DRAFT_COMMAND` and explain the risk instead.\nCurrent task: ";
    text += featureTitle(feature);
    text += ".";
    return text;
}

std::string trimmedTerminalContext(std::string_view transcript, AIProviderFeature feature) {
    const auto limits = limitsFor(feature);
    const auto trimmedTranscript = text::trimmed(transcript);
    if (trimmedTranscript.empty()) return {};
    auto lines = answerLines(trimmedTranscript);
    bool dropped = false;
    if (lines.size() > limits.lines) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(limits.lines));
        dropped = true;
    }
    auto joined = engine_text::joinedText(lines, "\n");
    const auto count = engine_text::characterCount(joined);
    if (count > limits.characters) {
        std::string_view rest = dropLeadingScalars(joined, count - limits.characters);
        if (const auto newline = rest.find('\n'); newline != std::string_view::npos) rest.remove_prefix(newline + 1);
        return std::string(kOmittedMarker) + std::string(rest);
    }
    if (dropped) return std::string(kOmittedMarker) + joined;
    return joined;
}

std::string cloudUserMessage(const AIProviderRequest& request) {
    const auto& context = request.context;
    std::vector<std::string> lines{
        "Response language:", std::string(languageText(request.localConfiguration.responseLanguage)), "",
        "Current task:", std::string(featureTitle(request.feature)), "",
        "Terminal context (redacted reference only; do not replay):",
        "Host:", context.hostName, "",
        "Last command:", context.lastCommand.value_or("none"), "",
        "Current draft command:", context.currentDraftCommand.value_or("none"), "",
        "Last exit code:", context.lastExitCode ? std::to_string(*context.lastExitCode) : "unknown", "",
        "Last output line count:", std::to_string(context.lastOutputLineCount),
    };
    if (context.lastError && !text::trimmed(*context.lastError).empty()) {
        lines.insert(lines.end(), {"", "Last error:", *context.lastError});
    }
    if (auto tail = trimmedTerminalContext(context.transcriptTail, request.feature); !tail.empty()) {
        lines.insert(lines.end(), {"", "Transcript tail (reference only):", std::move(tail)});
    }
    lines.insert(lines.end(), {"", "End terminal context.", "", "User request (answer this):", request.prompt, "",
                               "Answer constraints:", "- Answer the user request directly.",
                               "- Do not paste or enumerate the raw terminal history unless the user explicitly asks for history.",
                               "- Use only the relevant terminal context."});
    if (request.feature == AIProviderFeature::generateCommand) {
        lines.emplace_back(
            "- For command generation, keep the explanation short and prefer the structured JSON envelope with one safe "
            "`draft_command` when possible.");
    }
    return engine_text::joinedText(lines, "\n");
}

std::string cliBridgePrompt(const AIProviderRequest& request) {
    return engine_text::joinedText(
        {cloudSystemInstructions(request.feature, request.localConfiguration.responseLanguage), "",
         "CLI bridge execution policy:", "- Return only the final assistant answer for Kestrix.",
         "- Do not execute shell commands or use tools.", "- Do not modify files.", "", cloudUserMessage(request)},
        "\n");
}

namespace AICloudDraftActionParser {

std::optional<std::string> extractEnvelope(std::string_view text) {
    const auto start = text.find(kStartMarker);
    if (start == std::string_view::npos) return std::nullopt;
    const auto afterStart = start + kStartMarker.size();
    const auto end = text.find(kEndMarker, afterStart);
    if (end == std::string_view::npos) return std::nullopt;
    return trimBackticks(text.substr(afterStart, end - afterStart));
}

std::optional<StructuredResponse> decodeStructuredResponse(std::string_view text) {
    const auto envelope = extractEnvelope(text);
    if (!envelope) return std::nullopt;
    const auto json = nlohmann::json::parse(*envelope, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    StructuredResponse response;
    const auto readString = [&](const char* key) -> std::optional<std::string> {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    response.message = readString("message");
    response.draftCommand = readString("draft_command");
    response.risk = readString("risk");
    if (const auto found = json.find("needs_user_edit"); found != json.end() && found->is_boolean()) {
        response.needsUserEdit = found->get<bool>();
    }
    return response;
}

std::string removeEnvelope(std::string_view text) {
    const auto start = text.find(kStartMarker);
    if (start == std::string_view::npos) return std::string(text);
    const auto end = text.find(kEndMarker, start + kStartMarker.size());
    if (end == std::string_view::npos) return std::string(text);
    std::string rest(text.substr(0, start));
    rest += text.substr(end + kEndMarker.size());
    return text::trimmed(rest);
}

std::optional<std::string> makeDraftAction(std::string_view candidate) {
    auto cleaned = trimBackticks(candidate);
    const auto length = engine_text::characterCount(cleaned);
    if (length < 2 || length > 800) return std::nullopt;
    for (std::size_t offset = 0; offset < cleaned.size();) {
        const auto scalar = text::decodeUTF8Scalar(cleaned, offset);
        if (scalar.value < 32 || (scalar.value >= 127 && scalar.value <= 159)) return std::nullopt;
        offset += scalar.length;
    }
    if (text::lowercased(cleaned).starts_with("draft_command:")) return std::nullopt;
    if (LocalAIEngine::commandRiskLabel(cleaned).needsCaution) return std::nullopt;
    return cleaned;
}

std::optional<std::string> draftCommandFromLines(std::string_view text) {
    for (const auto& line : answerLines(text)) {
        const auto trimmedLine = text::trimmed(line);
        if (!startsWithDraftPrefix(text::lowercased(trimmedLine))) continue;
        if (auto command = makeDraftAction(std::string_view(trimmedLine).substr(14))) return command;
    }
    return std::nullopt;
}

std::optional<std::string> singleCommand(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        auto trimmedLine = text::trimmed(line);
        if (trimmedLine.empty() || trimmedLine.starts_with("#")) continue;
        kept.push_back(std::move(trimmedLine));
    }
    if (kept.size() != 1) return std::nullopt;
    if (kept.front().starts_with("$ ")) return kept.front().substr(2);
    return kept.front();
}

std::optional<std::string> fencedShellCommand(std::string_view text) {
    const auto lines = answerLines(text);
    std::vector<std::string> commands;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto opening = text::trimmed(lines[index]);
        if (!opening.starts_with("```")) continue;
        const auto words = engine_text::splitOnBlanks(std::string_view(opening).substr(3));
        const auto tag = words.empty() ? std::string() : text::lowercased(words.front());
        std::vector<std::string> body;
        std::size_t closing = index + 1;
        while (closing < lines.size() && !text::trimmed(lines[closing]).starts_with("```")) body.push_back(lines[closing++]);
        if (closing >= lines.size()) break;
        index = closing;
        if (!engine_text::isAmong(tag, {"bash", "console", "sh", "shell", "terminal", "zsh"})) continue;
        if (auto command = singleCommand(body)) commands.push_back(std::move(*command));
    }
    if (commands.size() != 1) return std::nullopt;
    return makeDraftAction(commands.front());
}

std::string removeDraftCommandLines(std::string_view text) {
    std::vector<std::string> kept;
    for (auto& line : answerLines(text)) {
        if (startsWithDraftPrefix(text::lowercased(text::trimmed(line)))) continue;
        kept.push_back(std::move(line));
    }
    return text::trimmed(engine_text::joinedText(kept, "\n"));
}

Parsed parse(std::string_view answer, AIProviderFeature feature) {
    if (const auto structured = decodeStructuredResponse(answer)) {
        Parsed parsed;
        const auto message = structured->message ? text::trimmed(*structured->message) : std::string();
        parsed.message = message.empty() ? removeEnvelope(answer) : message;
        if (isDraftCommandFeature(feature) && structured->draftCommand) {
            if (auto command = makeDraftAction(*structured->draftCommand)) {
                parsed.action = LocalAIResponse::Action::draftCommand(std::move(*command));
            }
        }
        return parsed;
    }
    if (!isDraftCommandFeature(feature)) return {std::string(answer), std::nullopt};
    auto command = draftCommandFromLines(answer);
    if (!command) command = fencedShellCommand(answer);
    if (!command) return {std::string(answer), std::nullopt};
    auto message = removeDraftCommandLines(answer);
    if (message.empty()) message = std::string(answer);
    return {std::move(message), LocalAIResponse::Action::draftCommand(std::move(*command))};
}

}  // namespace AICloudDraftActionParser

}  // namespace kestrix
