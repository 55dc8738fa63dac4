#include "shell/CapturedOutputCleaning.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "ai/TextPattern.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

// Escape sequences, removed from every line in this order.
const std::array<TextPattern, 4>& escapePatterns() {
    static const std::array<TextPattern, 4> patterns{
        TextPattern(R"(\x{1B}\][^\x{07}\x{1B}]*(?:\x{07}|\x{1B}\\))"),
        TextPattern(R"(\x{1B}\[[0-9;?]*[ -/]*[@-~])"),
        TextPattern(R"(\x{1B}[PX^_].*?(?:\x{1B}\\))"),
        TextPattern(R"(\x{1B}[@-_])"),
    };
    return patterns;
}

// The remains of escape sequences whose ESC was lost, removed after them. They look like text a command
// may hold ("\033]633;A\007" typed in a printf), so an echoed command is recognised before they go. The
// last one takes a "[" remnant only with parameters, or as a lone letter that no word or closing bracket
// follows, so text like "[ERROR]" or "[INFO] done" keeps its brackets.
const std::array<TextPattern, 2>& remnantPatterns() {
    static const std::array<TextPattern, 2> patterns{
        TextPattern(R"(\](?:0|633);[^\x{07}\n\r]*(?:\x{07}|\\))"),
        TextPattern(R"(\[(?:\?[0-9;]*|[0-9;]+)[A-Za-z]|\[[A-Za-z](?![A-Za-z0-9\]]))"),
    };
    return patterns;
}

bool namesTheWrapper(std::string_view line) {
    return text::containsText(line, "__kestrix_status") || text::containsText(line, "__kestrix_prompt") ||
           text::containsText(line, "__kestrix_precmd_wrapper");
}

constexpr std::string_view promptAlternatives =
    R"(^(?:\[[^\n]*?\][#$%]|[A-Za-z0-9._-]+@[A-Za-z0-9._-]+(?::[^\n]*)?[#$%]))";

std::string escapedForPattern(std::string_view text) {
    static constexpr std::string_view metacharacters = R"(\^$.|?*+()[]{}/-#&~)";
    std::string escaped;
    escaped.reserve(text.size() * 2);
    for (const char c : text) {
        if (metacharacters.find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

std::string withoutHookEcho(std::string_view text) {
    static const TextPattern hookBlock(R"((?s)if \[ -n "\$\{BASH_VERSION:-\}" \]; then.*?fi)");
    static const TextPattern hookPrints(R"((?m)^printf '\\033\]633;[AD];?.*?$)");
    return hookPrints.removingAll(hookBlock.removingAll(text));
}

// How much of the command a cut echo must show before it is taken for one.
constexpr std::size_t minimumCutEchoLength = 16;
// The longest prompt the echoed command that opens a capture may follow.
constexpr std::size_t maximumEchoPromptLength = 120;

// What follows the wrapper's echo cut short where the line editor redrew its wrapped row (the first output
// line may follow on the same line), or nothing when the line is no such echo. Right after a prompt the
// echo's opening is enough to tell it, however little of the command it still shows; elsewhere it takes a
// good part of the command.
std::optional<std::string> afterCutWrapperEcho(std::string_view line, std::string_view command, const TextPattern& promptPrefix) {
    struct Wrapper {
        std::string_view opening;
        std::string_view tail;
    };
    static constexpr std::array<Wrapper, 2> wrappers{
        Wrapper{"{ ", "; }; __kestrix_status=$?; printf "},
        Wrapper{"begin; ", "; end; set __kestrix_status $status; printf "},
    };
    const auto withoutPrompt = promptPrefix.removingAll(line);
    const bool followsPrompt = withoutPrompt.size() != line.size();
    const std::string_view shown = followsPrompt ? text::trimmingWhitespaceAndNewlines(withoutPrompt) : line;
    for (const auto& wrapper : wrappers) {
        if (!shown.starts_with(wrapper.opening)) continue;
        const std::string_view echoed = shown.substr(wrapper.opening.size());
        std::size_t shared = 0;
        while (shared < echoed.size() && shared < command.size() && echoed[shared] == command[shared]) ++shared;
        if (!followsPrompt && shared < minimumCutEchoLength) continue;
        std::string_view rest = echoed.substr(shared);
        // The whole command shown: the echo may go on into the wrapper's tail, cut at the row's end wherever
        // that falls, even right after its semicolon.
        if (shared == command.size()) {
            std::size_t tail = 0;
            while (tail < rest.size() && tail < wrapper.tail.size() && rest[tail] == wrapper.tail[tail]) ++tail;
            rest.remove_prefix(tail);
        }
        return std::string(rest);
    }
    return std::nullopt;
}

}  // namespace

std::string normalizingLineEnds(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            result += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

std::string cleanCapturedOutput(std::string_view captured, std::string_view command, HookEcho hookEcho, CaptureStart start) {
    const auto escapedCommand = escapedForPattern(command);
    const TextPattern echoedWrapper(R"(\{\s*)" + escapedCommand + R"(\s*;\s*\};.*__kestrix_status.*)");
    const TextPattern promptAndCommand(std::string(promptAlternatives) + R"(\s*)" + escapedCommand + R"(\s*$)");
    static const TextPattern barePrompt(std::string(promptAlternatives) + R"(\s*$)");
    // With its echo held back, a command's first output line follows the prompt on the prompt's line.
    static const TextPattern promptPrefix(
        R"(^(?:\[[^\n]*?\][#$%]|[A-Za-z0-9._-]+@[A-Za-z0-9._-]+(?::[^\n]*?)?[#$%])\s+)");

    const auto normalized = normalizingLineEnds(hookEcho == HookEcho::removed ? withoutHookEcho(captured) : std::string(captured));
    const auto isEchoOrPrompt = [&](std::string_view text) {
        return echoedWrapper.matchesAnywhere(text) || promptAndCommand.matchesAnywhere(text) || barePrompt.matchesAnywhere(text);
    };
    std::vector<std::string> lines;
    // Each kept line as it was before the remnants went, for the echo that opens the capture.
    std::vector<std::string> unstrippedLines;
    for (const auto rawLine : splitAt(normalized, '\n')) {
        std::string line(rawLine);
        for (const auto& pattern : escapePatterns()) line = pattern.removingAll(line);
        std::string withoutBells = line;
        std::erase(withoutBells, '\a');
        std::string unstripped(text::trimmingWhitespaceAndNewlines(withoutBells));
        if (isEchoOrPrompt(unstripped) || namesTheWrapper(unstripped)) continue;
        for (const auto& pattern : remnantPatterns()) line = pattern.removingAll(line);
        std::erase(line, '\a');
        auto kept = text::trimmingWhitespaceAndNewlines(line);
        if (kept.empty()) continue;
        if (isEchoOrPrompt(kept)) continue;
        // The wrapper's echo is told apart as typed first, then with the remnants gone.
        if (auto rest = afterCutWrapperEcho(unstripped, command, promptPrefix)) {
            line = *rest;
            for (const auto& pattern : remnantPatterns()) line = pattern.removingAll(line);
            std::erase(line, '\a');
            kept = text::trimmingWhitespaceAndNewlines(line);
            if (kept.empty()) continue;
        } else {
            auto restAfterEcho = afterCutWrapperEcho(kept, command, promptPrefix);
            line = restAfterEcho ? std::move(*restAfterEcho) : promptPrefix.removingAll(kept);
            kept = text::trimmingWhitespaceAndNewlines(line);
            if (kept.empty()) continue;
        }
        // zsh's and fish's marks of a last line without a line feed.
        if (kept == "%" || kept == "#" || kept == "⏎") continue;
        if (kept.starts_with("633;") || kept.starts_with("?2004") || kept.starts_with("[?2004") ||
            kept.starts_with("]0;") || kept.starts_with("0;")) {
            continue;
        }
        if (namesTheWrapper(kept)) continue;
        lines.emplace_back(kept);
        unstrippedLines.push_back(std::move(unstripped));
    }
    // The echoed command opens the capture after a prompt of any shape ("$ ", "vm:~> "); the prompt the shell
    // drew once it was done may close it, fish's "user@host ~>", tcsh's "host:~>" and a bare "$" included.
    const auto opensWithTheEcho = [&](std::string_view first) {
        if (command.empty() || !first.ends_with(command) || first.size() - command.size() > maximumEchoPromptLength) return false;
        const auto prompt = text::trimmingWhitespaceAndNewlines(first.substr(0, first.size() - command.size()));
        return (prompt.empty() && start == CaptureStart::atTheCommand) ||
               (!prompt.empty() && std::string_view("$#%>").find(prompt.back()) != std::string_view::npos);
    };
    if (!lines.empty() && (opensWithTheEcho(lines.front()) || opensWithTheEcho(unstrippedLines.front()))) {
        lines.erase(lines.begin());
    }
    static const TextPattern closingPrompt(R"(^(?:[A-Za-z0-9._-]+@[A-Za-z0-9._-]+ \S*|[A-Za-z0-9._-]+:\S*)[>#]$|^[$#%>]$)");
    if (!lines.empty() && closingPrompt.matchesAnywhere(lines.back())) lines.pop_back();
    std::string cleaned;
    for (const auto& line : lines) {
        if (!cleaned.empty()) cleaned += '\n';
        cleaned += line;
    }
    return cleaned;
}

}  // namespace kestrix
