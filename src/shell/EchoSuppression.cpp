#include "shell/EchoSuppression.hpp"

#include <algorithm>

#include "platform/Text.hpp"
#include "shell/ShellIntegration.hpp"
#include "terminal/TerminalControlSequenceSanitizer.hpp"

namespace kestrix {

std::string normalizedShellEchoLine(std::string_view line) {
    TerminalControlSequenceSanitizer sanitizer;
    std::string cleaned = sanitizer.sanitize(line);
    std::erase_if(cleaned, [](char c) { return c == '\r' || c == '\n'; });
    // A backspace steps back over the character before it, which the next one overwrites (fish at the margin).
    std::string drawn;
    for (const char c : cleaned) {
        if (c != '\b') {
            drawn.push_back(c);
        } else if (!drawn.empty()) {
            drawn.pop_back();
        }
    }
    return std::string(text::trimmingWhitespaceAndNewlines(drawn));
}

void ShellIntegrationEchoExpectations::expectShellIntegrationEcho(std::string_view line, bool preserveLineBreaks,
                                                                  bool dropBlankLineBreaks, bool shown,
                                                                  std::string_view shownInPlace) {
    std::string normalized = normalizedShellEchoLine(line);
    if (normalized.empty()) return;
    if (pendingShellIntegrationEchoLines.empty()) pendingShellIntegrationEchoRawBuffer.clear();
    pendingShellIntegrationEchoLines.push_back(std::move(normalized));
    pendingShellIntegrationEchoPreserveLineBreaks.push_back(preserveLineBreaks);
    pendingShellIntegrationEchoDropBlankLineBreaks.push_back(dropBlankLineBreaks);
    pendingShellIntegrationEchoShown.push_back(shown);
    pendingShellIntegrationEchoShownInPlace.emplace_back(shownInPlace);
}

void ShellIntegrationEchoExpectations::expectHookScriptEcho(std::string_view script) {
    pendingShellIntegrationEchoLines = shellIntegrationHookScriptEchoLines(script);
    pendingShellIntegrationEchoPreserveLineBreaks.assign(pendingShellIntegrationEchoLines.size(), false);
    pendingShellIntegrationEchoDropBlankLineBreaks.assign(pendingShellIntegrationEchoLines.size(), false);
    pendingShellIntegrationEchoShown.assign(pendingShellIntegrationEchoLines.size(), false);
    pendingShellIntegrationEchoShownInPlace.assign(pendingShellIntegrationEchoLines.size(), std::string());
    pendingShellIntegrationEchoRawBuffer.clear();
}

void ShellIntegrationEchoExpectations::removeFirstExpectation() {
    if (pendingShellIntegrationEchoLines.empty()) return;
    pendingShellIntegrationEchoLines.erase(pendingShellIntegrationEchoLines.begin());
    pendingShellIntegrationEchoPreserveLineBreaks.erase(pendingShellIntegrationEchoPreserveLineBreaks.begin());
    pendingShellIntegrationEchoDropBlankLineBreaks.erase(pendingShellIntegrationEchoDropBlankLineBreaks.begin());
    pendingShellIntegrationEchoShown.erase(pendingShellIntegrationEchoShown.begin());
    pendingShellIntegrationEchoShownInPlace.erase(pendingShellIntegrationEchoShownInPlace.begin());
}

void ShellIntegrationEchoExpectations::removeAllExpectations() {
    pendingShellIntegrationEchoLines.clear();
    pendingShellIntegrationEchoPreserveLineBreaks.clear();
    pendingShellIntegrationEchoDropBlankLineBreaks.clear();
    pendingShellIntegrationEchoShown.clear();
    pendingShellIntegrationEchoShownInPlace.clear();
}

void ShellIntegrationEchoExpectations::clear() {
    removeAllExpectations();
    pendingShellIntegrationEchoRawBuffer.clear();
    echoDrawnAgain.clear();
}

namespace {

// A line without its blanks and its characters as a greedy in-order match of `expected` leaves them: how
// many of `expected` it matched and how many of its own it passed over.
struct EchoMatch {
    std::size_t matched = 0;
    std::size_t passedOver = 0;
};

EchoMatch matchInOrder(std::string_view line, std::string_view expected) {
    EchoMatch match;
    for (const char c : line) {
        if (c == ' ' || c == '\t') continue;
        while (match.matched < expected.size() && (expected[match.matched] == ' ' || expected[match.matched] == '\t')) {
            ++match.matched;
        }
        if (match.matched < expected.size() && expected[match.matched] == c) {
            ++match.matched;
        } else {
            ++match.passedOver;
        }
    }
    while (match.matched < expected.size() && (expected[match.matched] == ' ' || expected[match.matched] == '\t')) {
        ++match.matched;
    }
    return match;
}

// A shell that wraps a long input line in a narrow terminal redraws around each wrap: bash writes a blank
// past the margin, zsh writes a blank, goes back and writes the row's first character twice. Its echo is
// then every character of the line in order, with a few more between them and blanks anywhere.
bool isWrappedEcho(std::string_view normalized, std::string_view expected) {
    const auto match = matchInOrder(normalized, expected);
    return match.matched == expected.size() && match.passedOver <= expected.size() / 4 + 16;
}

// The start of such an echo: a row's first character written twice at most once per eight characters.
bool mayBecomeWrappedEcho(std::string_view normalized, std::string_view expected) {
    const auto match = matchInOrder(normalized, expected);
    return match.matched > 0 && match.passedOver <= 2 + match.matched / 8;
}

// What the shell drew on the echo's line before the echo itself: the raw line up to the first `first`
// outside an escape sequence.
std::string_view drawnAheadOfEcho(std::string_view line, char first) {
    constexpr char escape = '\x1b';
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == first) return line.substr(0, at);
        if (line[at] != escape || at + 1 >= line.size()) continue;
        const char kind = line[++at];
        if (kind == '[') {
            while (at + 1 < line.size() && (line[at + 1] < '@' || line[at + 1] > '~')) ++at;
            ++at;
        } else if (kind == ']') {
            while (at + 1 < line.size() && line[at + 1] != '\a' && !(line[at] == escape && line[at + 1] == '\\')) ++at;
            ++at;
        }
    }
    return {};
}

// A shell that breaks a long input line with line breaks of its own (busybox writes CR CR LF at the margin,
// fish draws it word by word, moving up and down and drawing a word at the margin again): the lines so far
// end with the first part of the echo, from its first 16 characters on, as a wrapped echo begins.
bool endsWithEchoStart(std::string_view normalized, std::string_view expected) {
    const auto opening = expected.substr(0, std::min<std::size_t>(16, expected.size()));
    if (opening.size() == expected.size()) return false;
    const auto start = normalized.rfind(opening);
    if (start == std::string_view::npos) return false;
    const auto match = matchInOrder(normalized.substr(start), expected);
    return match.matched < expected.size() && match.passedOver <= 2 + match.matched / 8;
}

}  // namespace

EchoSuppressionResult suppressEchoedInput(std::string_view chunk, ShellIntegrationEchoExpectations& expectations) {
    EchoSuppressionResult result;
    std::string& buffer = expectations.pendingShellIntegrationEchoRawBuffer;
    std::string& again = expectations.echoDrawnAgain;
    if (chunk.empty() || (!expectations.isExpectingEcho() && again.empty() && buffer.empty())) {
        result.text.assign(chunk);
        return result;
    }
    buffer.append(chunk);

    std::size_t consumed = 0;
    std::size_t searchFrom = 0;
    for (std::size_t lineFeed = buffer.find('\n'); lineFeed != std::string::npos;
         lineFeed = buffer.find('\n', searchFrom)) {
        const std::string_view line = std::string_view(buffer).substr(consumed, lineFeed + 1 - consumed);
        searchFrom = lineFeed + 1;
        if (!expectations.isExpectingEcho()) {
            if (!again.empty()) {
                const std::string normalized = normalizedShellEchoLine(line);
                if (!normalized.empty() && !normalized.ends_with(again) && endsWithEchoStart(normalized, again)) continue;
                consumed = searchFrom;
                // The rows between the two drawings, and the second one.
                if (normalized.empty()) continue;
                const bool drawnAgain = normalized.ends_with(again);
                again.clear();
                if (drawnAgain) continue;
            }
            consumed = searchFrom;
            result.text.append(line);
            continue;
        }
        const std::string normalized = normalizedShellEchoLine(line);
        const std::string& expected = expectations.pendingShellIntegrationEchoLines.front();
        const bool whole = normalized.ends_with(expected) || isWrappedEcho(normalized, expected);
        // The echo goes on past the shell's own line break: the line is judged with the rest of it.
        if (!whole && endsWithEchoStart(normalized, expected)) continue;
        consumed = searchFrom;
        if (whole) {
            if (line.find("\x1b[A\r") != std::string_view::npos) again = expected;
            const bool preserve = expectations.pendingShellIntegrationEchoPreserveLineBreaks.front();
            const bool shown = expectations.pendingShellIntegrationEchoShown.front();
            const std::string inPlace = std::move(expectations.pendingShellIntegrationEchoShownInPlace.front());
            const char first = expected.front();
            expectations.removeFirstExpectation();
            if (shown) {
                // The shell's own drawing of the line, redraw of its input line included.
                result.shownEcho += result.text;
                result.shownEcho.append(line);
                result.text.clear();
            } else if (!inPlace.empty()) {
                result.shownEcho += result.text;
                result.shownEcho.append(drawnAheadOfEcho(line, first));
                result.shownEcho += inPlace + "\r\n";
                result.text.clear();
            } else if (preserve) {
                result.text.append("\r\n");
            }
        } else if (normalized.empty() && expectations.pendingShellIntegrationEchoDropBlankLineBreaks.front()) {
            expectations.removeFirstExpectation();
        } else {
            expectations.removeAllExpectations();
            result.text.append(line);
            result.diverged = true;
        }
    }
    buffer.erase(0, consumed);

    if (!buffer.empty()) {
        if (!expectations.isExpectingEcho()) {
            const std::string normalized = normalizedShellEchoLine(buffer);
            if (!again.empty() && (normalized.empty() || again.starts_with(normalized) || endsWithEchoStart(normalized, again))) {
                return result;
            }
            again.clear();
            result.text.append(buffer);
            buffer.clear();
        } else {
            const std::string normalized = normalizedShellEchoLine(buffer);
            const std::string& expected = expectations.pendingShellIntegrationEchoLines.front();
            const bool mayBecomeEcho =
                normalized.empty() || expected.starts_with(normalized) || normalized.ends_with(expected) ||
                mayBecomeWrappedEcho(normalized, expected) || endsWithEchoStart(normalized, expected);
            if (!mayBecomeEcho) {
                result.text.append(buffer);
                buffer.clear();
                expectations.removeAllExpectations();
                result.partiallyDiverged = true;
            }
        }
    }
    return result;
}

std::string echoDivergedLine(std::string_view hostLabel) {
    return "shell integration echo diverged for " + std::string(hostLabel) + "; releasing buffered terminal output";
}

std::string partialEchoDivergedLine(std::string_view hostLabel) {
    return "shell integration partial echo diverged for " + std::string(hostLabel) +
           "; releasing pending prompt/output";
}

}  // namespace kestrix
