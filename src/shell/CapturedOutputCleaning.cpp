#include "shell/CapturedOutputCleaning.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "ai/TextPattern.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

// Escape sequences and their remains, removed from every line in this order. The last one takes a "["
// remnant only with parameters, or as a lone letter that no word or closing bracket follows, so text like
// "[ERROR]" or "[INFO] done" keeps its brackets.
const std::array<TextPattern, 6>& escapePatterns() {
    static const std::array<TextPattern, 6> patterns{
        TextPattern(R"(\x{1B}\][^\x{07}\x{1B}]*(?:\x{07}|\x{1B}\\))"),
        TextPattern(R"(\x{1B}\[[0-9;?]*[ -/]*[@-~])"),
        TextPattern(R"(\x{1B}[PX^_].*?(?:\x{1B}\\))"),
        TextPattern(R"(\x{1B}[@-_])"),
        TextPattern(R"(\](?:0|633);[^\x{07}\n\r]*(?:\x{07}|\\))"),
        TextPattern(R"(\[(?:\?[0-9;]*|[0-9;]+)[A-Za-z]|\[[A-Za-z](?![A-Za-z0-9\]]))"),
    };
    return patterns;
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

// How much of the command a cut echo must show before it is taken for one.
constexpr std::size_t minimumCutEchoLength = 16;
// The longest prompt the echoed command that opens a capture may follow.
constexpr std::size_t maximumEchoPromptLength = 120;

std::string cleanCapturedOutput(std::string_view captured, std::string_view command, HookEcho hookEcho, CaptureStart start) {
    const auto escapedCommand = escapedForPattern(command);
    const TextPattern echoedWrapper(R"(\{\s*)" + escapedCommand + R"(\s*;\s*\};.*__kestrix_status.*)");
    const TextPattern promptAndCommand(std::string(promptAlternatives) + R"(\s*)" + escapedCommand + R"(\s*$)");
    static const TextPattern barePrompt(std::string(promptAlternatives) + R"(\s*$)");
    // With its echo held back, a command's first output line follows the prompt on the prompt's line.
    static const TextPattern promptPrefix(
        R"(^(?:\[[^\n]*?\][#$%]|[A-Za-z0-9._-]+@[A-Za-z0-9._-]+(?::[^\n]*?)?[#$%])\s+)");

    const auto normalized = normalizingLineEnds(hookEcho == HookEcho::removed ? withoutHookEcho(captured) : std::string(captured));
    std::vector<std::string> lines;
    for (const auto rawLine : splitAt(normalized, '\n')) {
        std::string line(rawLine);
        for (const auto& pattern : escapePatterns()) line = pattern.removingAll(line);
        std::erase(line, '\a');
        auto kept = text::trimmingWhitespaceAndNewlines(line);
        if (kept.empty()) continue;
        if (echoedWrapper.matchesAnywhere(kept) || promptAndCommand.matchesAnywhere(kept) || barePrompt.matchesAnywhere(kept)) {
            continue;
        }
        const auto withoutPrompt = promptPrefix.removingAll(kept);
        const bool followsPrompt = withoutPrompt.size() != kept.size();
        if (followsPrompt) {
            line = withoutPrompt;
            kept = text::trimmingWhitespaceAndNewlines(line);
            if (kept.empty()) continue;
        }
        // The wrapper's echo cut short where the line editor redrew its wrapped row; the first output line
        // may follow on the same line. Right after a prompt the echo's opening brace is enough to tell it,
        // however little of the command it still shows; elsewhere it takes a good part of the command.
        if (kept.starts_with("{ ")) {
            const std::string_view echoed = std::string_view(kept).substr(2);
            std::size_t shared = 0;
            while (shared < echoed.size() && shared < command.size() && echoed[shared] == command[shared]) ++shared;
            if (followsPrompt || shared >= minimumCutEchoLength) {
                std::string_view rest = echoed.substr(shared);
                // The whole command shown: the echo may go on into the wrapper's tail, cut at the row's end
                // wherever that falls, even right after its semicolon.
                if (shared == command.size()) {
                    static constexpr std::string_view wrapperTail = "; }; __kestrix_status=$?; printf ";
                    std::size_t tail = 0;
                    while (tail < rest.size() && tail < wrapperTail.size() && rest[tail] == wrapperTail[tail]) ++tail;
                    rest.remove_prefix(tail);
                }
                line = std::string(rest);
                kept = text::trimmingWhitespaceAndNewlines(line);
                if (kept.empty()) continue;
            }
        }
        // zsh's and fish's marks of a last line without a line feed.
        if (kept == "%" || kept == "#" || kept == "⏎") continue;
        if (kept.starts_with("633;") || kept.starts_with("?2004") || kept.starts_with("[?2004") ||
            kept.starts_with("]0;") || kept.starts_with("0;")) {
            continue;
        }
        if (text::containsText(kept, "__kestrix_status") || text::containsText(kept, "__kestrix_prompt") ||
            text::containsText(kept, "__kestrix_precmd_wrapper")) {
            continue;
        }
        lines.emplace_back(kept);
    }
    // The echoed command opens the capture after a prompt of any shape ("$ ", "vm:~> "); the prompt the shell
    // drew once it was done may close it, fish's "user@host ~>", tcsh's "host:~>" and a bare "$" included.
    if (!lines.empty() && !command.empty() && lines.front().ends_with(command) &&
        lines.front().size() - command.size() <= maximumEchoPromptLength) {
        const auto prompt = text::trimmingWhitespaceAndNewlines(
            std::string_view(lines.front()).substr(0, lines.front().size() - command.size()));
        if ((prompt.empty() && start == CaptureStart::atTheCommand) ||
            (!prompt.empty() && std::string_view("$#%>").find(prompt.back()) != std::string_view::npos)) {
            lines.erase(lines.begin());
        }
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
