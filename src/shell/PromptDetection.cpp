#include "shell/PromptDetection.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "ai/TextPattern.hpp"
#include "platform/Text.hpp"
#include "shell/OutputLineFilter.hpp"
#include "shell/ShellIntegrationText.hpp"
#include "terminal/TerminalControlSequenceSanitizer.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace {

constexpr std::size_t kMaximumPromptCharacters = 180;
constexpr std::size_t kPromptCandidateCharacters = 4'000;
constexpr std::size_t kPromptCandidateLines = 8;

const TextPattern& bracketedPromptPattern() {
    static const TextPattern pattern(R"(\[[^\]\r\n]+@[^\]\r\n]+[^\]]*\][#$] ?$)");
    return pattern;
}

const TextPattern& userAtHostPromptPattern() {
    static const TextPattern pattern(R"([A-Za-z0-9._-]+@[A-Za-z0-9._-]+(?::[^\r\n]*)?[#$] ?$)");
    return pattern;
}

// fish's own prompt: user@host, a blank, the folder (a branch, a failed status), then '>'.
const TextPattern& fishPromptPattern() {
    static const TextPattern pattern(R"(^[A-Za-z0-9._-]+@[A-Za-z0-9._-]+ [^<>#$\r\n]*> ?$)");
    return pattern;
}

const TextPattern& promptEndPattern() {
    static const TextPattern pattern(R"([#$] ?$)");
    return pattern;
}

const TextPattern& rememberedPromptEndPattern() {
    static const TextPattern pattern(R"([#$]$)");
    return pattern;
}

// Every prompt pattern ends in `#`, `$` or `>` (a space after it is trimmed away), so a line that ends in another
// ASCII character can only be the remembered prompt itself.
bool mayEndLikePrompt(std::string_view trimmed) {
    const auto last = static_cast<unsigned char>(trimmed.back());
    return last >= 0x80 || last == '#' || last == '$' || last == '>' || (last >= '\n' && last <= '\r');
}

bool longerThan(std::string_view text, std::size_t characters) {
    return text.size() > characters && characterPrefixEnd(text, characters) < text.size();
}

std::string_view trimmingSpacesAndTabs(std::string_view text) {
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

std::string_view firstUserPart(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('@', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) return text.substr(start, end - start);
        start = end + 1;
    }
    return {};
}

}  // namespace

std::optional<std::string> looksLikeShellPrompt(std::string_view text, std::string_view hostUser,
                                                const std::optional<std::string>& lastObservedPromptLine) {
    if (text.empty()) return std::nullopt;
    TerminalControlSequenceSanitizer sanitizer;
    std::string cleaned = sanitizer.sanitize(text);
    for (char& c : cleaned) {
        if (c == '\r') c = '\n';
    }
    std::vector<std::string_view> pieces;
    std::size_t end = cleaned.size();
    // The last 8 pieces, found from the end; empty pieces count.
    while (pieces.size() < kPromptCandidateLines) {
        const std::size_t lineFeed = end == 0 ? std::string::npos : cleaned.rfind('\n', end - 1);
        const std::size_t start = lineFeed == std::string::npos ? 0 : lineFeed + 1;
        pieces.push_back(std::string_view(cleaned).substr(start, end - start));
        if (lineFeed == std::string::npos) break;
        end = lineFeed;
    }
    const std::string userAt = std::string(hostUser) + "@";
    for (std::string_view piece : pieces) {
        const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(piece);
        if (trimmed.empty() || longerThan(trimmed, kMaximumPromptCharacters)) continue;
        if (!mayEndLikePrompt(trimmed)) {
            if (lastObservedPromptLine && matchesLastObservedPrompt(trimmed, *lastObservedPromptLine, hostUser)) {
                return std::string(trimmed);
            }
            continue;
        }
        // Ending in '>', only the host user's own fish prompt: other lines end so as well (markup, a program's prompt).
        if (trimmed.back() == '>') {
            if ((!hostUser.empty() && trimmed.starts_with(userAt) && fishPromptPattern().matchesAnywhere(trimmed)) ||
                (lastObservedPromptLine && matchesLastObservedPrompt(trimmed, *lastObservedPromptLine, hostUser))) {
                return std::string(trimmed);
            }
            continue;
        }
        if (bracketedPromptPattern().matchesAnywhere(trimmed) || userAtHostPromptPattern().matchesAnywhere(trimmed) ||
            (trimmed.find(userAt) != std::string_view::npos && promptEndPattern().matchesAnywhere(trimmed)) ||
            (lastObservedPromptLine && matchesLastObservedPrompt(trimmed, *lastObservedPromptLine, hostUser))) {
            return std::string(trimmed);
        }
    }
    return std::nullopt;
}

std::string_view hostFolderPromptStem(std::string_view prompt) {
    const auto colon = prompt.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon + 1 >= prompt.size()) return {};
    if (prompt.find('@') != std::string_view::npos) return {};
    const auto host = prompt.substr(0, colon);
    const bool hostName = std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
    const char folder = prompt[colon + 1];
    if (!hostName || (folder != '~' && folder != '/')) return {};
    return prompt.substr(0, colon + 1);
}

bool matchesLastObservedPrompt(std::string_view candidate, std::string_view lastObservedPromptLine,
                               std::string_view hostUser) {
    if (candidate.empty() || lastObservedPromptLine.empty() || longerThan(candidate, kMaximumPromptCharacters)) {
        return false;
    }
    const std::string_view current = trimmingSpacesAndTabs(candidate);
    const std::string_view last = trimmingSpacesAndTabs(lastObservedPromptLine);
    if (current == last) return true;
    if (current.empty() || !mayEndLikePrompt(current)) return false;
    if (const auto stem = hostFolderPromptStem(last); !stem.empty()) {
        return hostFolderPromptStem(current) == stem && current.back() == last.back();
    }
    // fish's own prompts end in '>' both.
    const bool bothAngled = current.back() == '>' && last.back() == '>';
    if (!bothAngled &&
        (!rememberedPromptEndPattern().matchesAnywhere(current) || !rememberedPromptEndPattern().matchesAnywhere(last))) {
        return false;
    }
    const std::string_view currentUser = firstUserPart(current);
    const std::string_view lastUser = firstUserPart(last);
    if (currentUser.empty() || lastUser.empty() || currentUser != lastUser) return false;
    return currentUser == hostUser;
}

bool endsInPromptSign(std::string_view text) {
    static constexpr std::string_view signs[] = {"$", "#", "%", ">", "\u276f", "\u279c", "\u03bb"};
    return std::any_of(std::begin(signs), std::end(signs), [&](std::string_view sign) { return text.ends_with(sign); });
}

bool isHistoryCommand(const std::optional<std::string>& command) {
    if (!command) return false;
    const std::string lowered = text::lowercased(text::trimmingWhitespaceAndNewlines(*command));
    return lowered == "history" || lowered.starts_with("history ");
}

CommandSummary::Status derivedCommandStatus(std::optional<std::int64_t> exitCode) {
    if (!exitCode) return CommandSummary::Status::unknown;
    return *exitCode == 0 ? CommandSummary::Status::succeeded : CommandSummary::Status::failed;
}

std::string promptCandidateText(std::string_view recentOutputBuffer, std::string_view heldFilterLine,
                                bool droppingHeldLine) {
    std::string candidate(recentOutputBuffer.substr(characterSuffixStart(recentOutputBuffer, kPromptCandidateCharacters)));
    if (!heldFilterLine.empty() && !droppingHeldLine && !containsSessionOutputMarker(heldFilterLine)) {
        if (!candidate.empty()) candidate.push_back('\n');
        candidate.append(heldFilterLine);
    }
    return candidate;
}

std::string ignoredPromptCandidateLine(std::string_view hostLabel, std::optional<CommandSummary::Origin> origin,
                                       bool shellIntegrationEnabled, bool shellIntegrationInstalled,
                                       bool commandExitMarkersEnabled, std::string_view promptLine) {
    return "prompt candidate ignored while waiting for exit marker host=" + std::string(hostLabel) +
           " origin=" + (origin ? std::string(rawValue(*origin)) : std::string("nil")) +
           " shellIntegration=" + (shellIntegrationEnabled ? "true" : "false") +
           " installed=" + (shellIntegrationInstalled ? "true" : "false") +
           " exitMarkers=" + (commandExitMarkersEnabled ? "true" : "false") + " prompt=" + std::string(promptLine);
}

std::optional<std::int64_t> PromptDetector::takeExitStatuses(CommandTracker& tracker,
                                                             const std::vector<std::int64_t>& exitStatuses) {
    if (exitStatuses.empty()) return std::nullopt;
    tracker.recordExitStatus(exitStatuses.back());
    return exitStatuses.back();
}

bool PromptDetector::lineEditorStarted(std::string_view chunk) {
    static constexpr std::string_view enable = "\x1b[?2004h";
    std::string text = lineEditorTail_;
    text.append(chunk);
    const bool found = text.find(enable) != std::string::npos;
    // Keeps what may be the start of the sequence for the next chunk.
    const auto keep = std::min(text.size(), enable.size() - 1);
    lineEditorTail_ = found ? std::string() : text.substr(text.size() - keep);
    return found;
}

PromptDetectionOutcome PromptDetector::handlePromptDetection(
    const CommandTracker& tracker, bool exitStatusesArrived, bool promptStarted, const PromptDetectionContext& context,
    const std::function<void(CommandSummary::Status)>& complete) {
    PromptDetectionOutcome outcome;
    if (context.switches.commandExitMarkersEnabled && exitStatusesArrived && tracker.isAwaitingPrompt()) {
        complete(derivedCommandStatus(tracker.pendingCommandExitCode()));
    }
    if (promptStarted) {
        outcome.renderNow = true;
        if (context.currentPromptLine && !context.currentPromptLine->empty()) {
            lastObservedPromptLine = context.currentPromptLine;
        }
        outcome.promptObservedAt = context.now;
        // The hook's prompt ends the command whatever the nonce says.
        if (tracker.isAwaitingPrompt()) complete(derivedCommandStatus(tracker.pendingCommandExitCode()));
    }
    const bool lineEditorReads = lineEditorStarted(context.chunk);
    outcome.lineEditorStarted = lineEditorReads;
    const auto prompt = looksLikeShellPrompt(context.promptCandidate, context.hostUser, lastObservedPromptLine);
    if (!prompt) {
        // A prompt of a shape nothing here knows: the line editor reading again says the command has ended. Where
        // the shell's prompt has a known shape, a line editor on another row is a program's (fish's `read`, a REPL).
        if (lineEditorReads && !lastObservedPromptLine && tracker.isAwaitingPrompt() &&
            tracker.promptMayCompleteCommand(context.switches)) {
            outcome.promptObservedAt = context.now;
            complete(derivedCommandStatus(tracker.pendingCommandExitCode()));
        }
        return outcome;
    }
    const bool allowed = tracker.promptMayCompleteCommand(context.switches);
    if (!tracker.isAwaitingPrompt() || allowed) lastObservedPromptLine = prompt;
    if (tracker.isAwaitingPrompt() && allowed) {
        outcome.promptObservedAt = context.now;
        complete(derivedCommandStatus(tracker.pendingCommandExitCode()));
    } else if (tracker.isAwaitingPrompt()) {
        const std::optional<CommandSummary::Origin> origin =
            tracker.activeCommandSummary() ? std::optional(tracker.activeCommandSummary()->origin) : std::nullopt;
        outcome.debugLines.push_back(ignoredPromptCandidateLine(
            context.hostLabel, origin, context.switches.shellIntegrationEnabled,
            context.switches.shellIntegrationInstalled, context.switches.commandExitMarkersEnabled, *prompt));
    }
    return outcome;
}

}  // namespace kestrix
