/*
 * Decides which shell output deserves a diagnostic line, builds those lines, and trims the render
 * text left after an interrupt. escapedControlBytes spells raw bytes out first, and
 * shouldLogControlOutput judges that spelled-out form, so its literals and patterns look for a
 * backslash followed by a letter, not for a real ESC. The yes/no tests are separate from the line
 * builders, so a caller can ask before it pays for formatting. Thresholds come from
 * ShellOutputLimits, and nothing is kept between calls except a pattern table built once.
 */
#include "shell/ShellIntegrationOutput.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "ai/TextPattern.hpp"
#include "platform/Text.hpp"
#include "shell/ShellIntegrationText.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace {

// Counts bytes of the spelled-out text, not of the input: 60 bytes written as \xNN already fill
// it.
constexpr std::size_t kEscapedLimit = 240;

// DEL and bytes from 0x80 up do not count as control bytes, so the lead and continuation bytes of
// UTF-8 text pass as plain.
bool isControlByte(std::uint8_t byte) { return byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D; }

// Two decimals, so 12.345678 reads 12.35. snprintf is bounded by the buffer, so an enormous value
// is cut short instead of overrunning it.
std::string formattedMilliseconds(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

bool containsTerminalControlBytes(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        if (isControlByte(byte)) return true;
    }
    return false;
}

// Scanning byte by byte is enough for UTF-8, because no byte of a multi-byte character is below
// 0x20. Empty text gives false.
bool containsTerminalControlCharacter(std::string_view text) {
    for (char c : text) {
        if (isControlByte(static_cast<std::uint8_t>(c))) return true;
    }
    return false;
}

// One input byte becomes one, two or four characters: "A" stays "A", ESC becomes \e, and 0x07
// becomes \x07 with upper-case hex digits. A literal backslash is not doubled, so the result is
// for reading and cannot be turned back into bytes reliably.
std::string escapedControlBytes(std::span<const std::uint8_t> bytes) {
    std::string escaped;
    escaped.reserve(std::min<std::size_t>(bytes.size() * 2, kEscapedLimit + 8));
    for (std::uint8_t byte : bytes) {
        switch (byte) {
            case 0x09: escaped += "\\t"; break;
            case 0x0A: escaped += "\\n"; break;
            case 0x0D: escaped += "\\r"; break;
            case 0x1B: escaped += "\\e"; break;
            default:
                if (byte >= 0x20 && byte <= 0x7E) {
                    escaped.push_back(static_cast<char>(byte));
                } else {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
                    escaped += buffer;
                }
        }
        // The loop stops once the text passes 244 bytes; as a single step adds at most 4, it never
        // exceeds 248, which is the most reserved above. A huge chunk therefore costs no more than
        // its first few hundred bytes.
        if (escaped.size() > kEscapedLimit + 4) break;  // enough to know it will be cut
    }
    if (escaped.size() > kEscapedLimit) {
        escaped.resize(kEscapedLimit);
        escaped += "…";
    }
    return escaped;
}

// Filters in stages: expected echo and blank text, then routine prompt and title sequences, then
// the hook's own script text, and last a count of the readable characters left once the sequences
// are removed.
bool shouldLogControlOutput(std::string_view escaped, bool echoExpected) {
    if (escaped.empty() || echoExpected) return false;
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(escaped);
    // The bracketed-paste switches and the prompt-start marker must be the whole trimmed chunk to
    // be dropped here, while a title or a command-done marker drops the chunk by its beginning
    // alone, whatever follows.
    if (trimmed.empty() || trimmed.starts_with("\\e]0;") || trimmed == "\\e[?2004h" || trimmed == "\\e[?2004l\\r" ||
        trimmed == "\\e[?2004l" || trimmed == "\\e]633;A\\x07" || trimmed.starts_with("\\e]633;D;")) {
        return false;
    }
    for (std::string_view fragment : {"__kestrix_", "PROMPT_COMMAND", "precmd_functions", "add-zsh-hook"}) {
        if (trimmed.find(fragment) != std::string_view::npos) return false;
    }
    // Order matters: whole OSC strings go first, then CSI sequences, then two-character escapes,
    // then leftover hex bytes. The third pattern also matches the opening of an OSC or a CSI, so
    // running it earlier would strip only that opening and leave a title's text or a colour's
    // digits to be counted as readable.
    static const std::array<TextPattern, 4> sequences{
        TextPattern(R"(\\e\][^\\]*(?:\\x07|\\e\\))"),
        TextPattern(R"(\\e\[[0-9;?]*[ -/]*[@-~])"),
        TextPattern(R"(\\e[@-_])"),
        TextPattern(R"(\\x[0-9A-F]{2})"),
    };
    std::string rest(trimmed);
    for (const TextPattern& pattern : sequences) rest = pattern.removingAll(rest);
    const std::string_view left = text::trimmingWhitespaceAndNewlines(rest);
    std::size_t alphanumerics = 0;
    for (char c : left) {
        // The escaped form is ASCII: other bytes are spelled as \xNN.
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ++alphanumerics;
    }
    // Example: \e[31mok\e[0m shrinks to "ok", two alphanumerics, so it is logged. With 24 or more
    // the chunk counts as ordinary text and is not.
    return alphanumerics < 24;
}

// The time limit is inclusive and the byte limit is not: 50 ms is logged, but exactly 8,192
// remaining bytes are not.
bool shouldLogOutputBatch(std::int64_t droppedBytes, double elapsedMilliseconds, std::int64_t remainingBytes) {
    return droppedBytes > 0 || elapsedMilliseconds >= ShellOutputLimits::slowProcessingMilliseconds ||
           remainingBytes > ShellOutputLimits::batchBytes;
}

// The comparison is strict, so with the limit at 63,999 a chunk of 64,000 bytes is the first one
// logged for its size.
bool shouldLogProcessedChunk(std::int64_t chunkBytes, double elapsedMilliseconds) {
    return chunkBytes > ShellOutputLimits::largeChunkBytes ||
           elapsedMilliseconds >= ShellOutputLimits::slowProcessingMilliseconds;
}

// Does no escaping itself: pass text that is already spelled out, or raw control bytes end up in
// the line.
std::string controlOutputLine(std::string_view hostLabel, std::string_view escapedControlText) {
    return "control-output " + std::string(hostLabel) + ": " + std::string(escapedControlText);
}

std::string outputBatchLine(std::string_view hostLabel, std::int64_t batchBytes, std::int64_t remainingBytes,
                            std::int64_t droppedBytes, double elapsedMilliseconds) {
    return "shell output batch host=" + std::string(hostLabel) + " bytes=" + std::to_string(batchBytes) +
           " remainingBytes=" + std::to_string(remainingBytes) + " droppedBytes=" + std::to_string(droppedBytes) +
           " elapsedMs=" + formattedMilliseconds(elapsedMilliseconds);
}

std::string outputChunkProcessedLine(std::string_view hostLabel, const OutputChunkMetrics& metrics) {
    return "output chunk processed host=" + std::string(hostLabel) + " bytes=" + std::to_string(metrics.chunkBytes) +
           " decodedChars=" + std::to_string(metrics.decodedCharacters) +
           " visibleChars=" + std::to_string(metrics.visibleCharacters) +
           " elapsedMs=" + formattedMilliseconds(metrics.elapsedMilliseconds) +
           " pendingRenderChars=" + std::to_string(metrics.pendingRenderCharacters) +
           " bufferLines=" + std::to_string(metrics.bufferLines) + " awaitingPrompt=" + flag(metrics.awaitingPrompt) +
           " coalescedFrames=" + std::to_string(metrics.coalescedFrames);
}

// True means the backlog needs no further care, which includes short text that holds control
// characters, since those are looked for only when something must be cut.
bool trimPlainRenderBacklogAfterInterrupt(std::string& pendingRenderText) {
    // A character takes at least one byte, so a byte size within the limit settles the matter
    // without walking the characters.
    if (pendingRenderText.size() <= ShellOutputLimits::backlogKeptCharacters) return true;
    const std::size_t start = characterSuffixStart(pendingRenderText, ShellOutputLimits::backlogKeptCharacters);
    if (start == 0) return true;
    // Cutting here could split an escape sequence or drop one that later text depends on, so a
    // control character anywhere, even in the part that would be kept, blocks the trim.
    if (containsTerminalControlCharacter(pendingRenderText)) return false;
    // For 5,000 ASCII letters the start is 904, and the last 4,096 stay.
    pendingRenderText.erase(0, start);
    return true;
}

std::string terminalBacklogLine(std::string_view hostLabel, const TerminalBacklogCheckReport& r) {
    // A trim that was skipped because of control characters also selects the long form, so
    // "trimmed" in the line does not prove that text was removed; the two skipped flags and the
    // before and after counts tell.
    const bool trimmed = r.renderTrimSkippedForControls || r.accumulatorDroppedNow > 0 ||
                         r.renderCharsBeforeTrim > ShellOutputLimits::backlogKeptCharacters ||
                         r.renderFramesDrained > 0 || r.accumulatorTrimSkippedForControls;
    if (!trimmed) {
        return "terminal backlog checked reason=" + r.reason + " host=" + std::string(hostLabel) +
               " renderChars=" + std::to_string(r.renderCharsAfter) +
               " accumulatorBuffered=" + std::to_string(r.accumulatorAfter) +
               " accumulatorDroppedTotal=" + std::to_string(r.accumulatorDroppedTotal) +
               " flushScheduled=" + flag(r.flushScheduled);
    }
    return "terminal backlog trimmed reason=" + r.reason + " host=" + std::string(hostLabel) +
           " renderCharsInitial=" + std::to_string(r.renderCharsInitial) +
           " renderCharsBeforeTrim=" + std::to_string(r.renderCharsBeforeTrim) +
           " renderCharsAfter=" + std::to_string(r.renderCharsAfter) +
           " renderFramesDrained=" + std::to_string(r.renderFramesDrained) +
           " renderTrimSkippedForControls=" + flag(r.renderTrimSkippedForControls) +
           " accumulatorBefore=" + std::to_string(r.accumulatorBefore) +
           " accumulatorAfter=" + std::to_string(r.accumulatorAfter) +
           " accumulatorDroppedNow=" + std::to_string(r.accumulatorDroppedNow) +
           " accumulatorTrimSkippedForControls=" + flag(r.accumulatorTrimSkippedForControls) +
           " accumulatorDroppedTotal=" + std::to_string(r.accumulatorDroppedTotal) +
           " flushScheduled=" + flag(r.flushScheduled);
}

}  // namespace kestrix
