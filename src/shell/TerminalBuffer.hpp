#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// The session's plain-text transcript: classified finished lines plus the unterminated last line.
// Counts and limits are in text elements (user-perceived characters). Main thread only.
struct TerminalBuffer {
    struct Line {
        enum class Kind { prompt, output, input, success, error, warning, dim, ai };

        UUID id;
        std::string text;
        Kind kind = Kind::output;
        Date timestamp;

        // A line with a fresh id, stamped now.
        static Line make(std::string text, Kind kind);

        friend bool operator==(const Line&, const Line&) = default;
    };

    static constexpr std::int64_t minimumLineCapacity = 500;
    static constexpr std::int64_t maximumLineCharacters = 16'384;
    static constexpr std::int64_t maximumPendingCharacters = 32'768;
    static constexpr std::size_t maximumLinesPerChunk = 5'000;

    // A deque: the oldest lines leave from the front on every batch once the transcript is full.
    std::deque<Line> lines;
    std::int64_t maximumLineCount = minimumLineCapacity;
    std::int64_t droppedLineCount = 0;
    std::string pendingOutput;
    std::int64_t pendingOutputCharacterCount = 0;
    bool pendingOutputEndedWithCarriageReturn = false;
    // Where the next character of the pending line lands, in characters: its end, unless a backspace or a
    // cursor move went back into it.
    std::int64_t pendingOutputCursor = 0;

    TerminalBuffer() = default;
    explicit TerminalBuffer(std::int64_t maximumLineCount);

    // An output line from raw text: blank becomes " ", overlong text is cut and marked, kind by keywords.
    static Line makeOutputLine(std::string_view rawText);

    // Adds the sanitized text of one output chunk; true when at least one line was added. Backspaces and line
    // edits the sanitizer kept are replayed on the pending line as a terminal does, so erased input is gone.
    bool appendOutput(std::string_view text);
    void appendLines(std::vector<Line> newLines);
    void setMaximumLineCount(std::int64_t value);
    // The tail of the transcript (pending line included), starting at a line boundary when cut.
    std::string recentText(std::int64_t lineCount, std::int64_t characterLimit) const;

    friend bool operator==(const TerminalBuffer&, const TerminalBuffer&) = default;
};

// True when the shorter list equals the start of the longer one by id.
bool linesShareIDPrefix(const std::vector<TerminalBuffer::Line>& lhs, const std::vector<TerminalBuffer::Line>& rhs);

}  // namespace kestrix
