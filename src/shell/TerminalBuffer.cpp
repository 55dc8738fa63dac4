/*
 * Turns sanitized shell output into a bounded list of classified lines plus one unfinished line.
 * appendOutput walks a chunk by character, extends or edits the pending line and sends each
 * finished one to a LineRing; the lines that survive there are classified, and appendLines stores
 * them and drops the oldest beyond maximumLineCount. The pending text, its character count, its
 * cursor and the carriage return flag carry over between chunks, so they must be kept in step.
 * recentText reads the stored lines and the pending one back as a bounded tail.
 */
#include "shell/TerminalBuffer.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "shell/TerminalLogLineClassification.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace {

constexpr std::string_view truncationSuffix = " ... [output line truncated]";

// Byte offset where the text element numbered `count` starts, or the text's size when it has fewer.
std::size_t offsetAfterTextElements(TextElementWalker& walker, std::int64_t count) {
    const auto text = walker.text();
    std::size_t position = 0;
    for (std::int64_t i = 0; i < count && position < text.size(); ++i) position = walker.next(position);
    return position;
}

// The finished raw lines of one chunk; once full, each new line replaces the oldest one.
class LineRing {
public:
    LineRing() { lines_.reserve(256); }

    void push(std::string line) {
        if (lines_.size() < TerminalBuffer::maximumLinesPerChunk) {
            lines_.push_back(std::move(line));
            return;
        }
        lines_[writePosition_] = std::move(line);
        writePosition_ = (writePosition_ + 1) % TerminalBuffer::maximumLinesPerChunk;
        ++omittedCount_;
    }

    std::vector<TerminalBuffer::Line> makeLines() {
        std::vector<TerminalBuffer::Line> lines;
        lines.reserve(lines_.size() + 1);
        if (omittedCount_ > 0) {
            lines.push_back(TerminalBuffer::Line::make(
                "... [" + std::to_string(omittedCount_) + " output lines omitted]", TerminalBuffer::Line::Kind::dim));
        }
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            // Starting at writePosition_ restores the order of arrival; until the ring is full
            // that position is 0. Lines already overwritten are never cut or classified.
            lines.push_back(TerminalBuffer::makeOutputLine(lines_[(writePosition_ + i) % lines_.size()]));
        }
        return lines;
    }

private:
    std::vector<std::string> lines_;
    std::size_t writePosition_ = 0;
    std::int64_t omittedCount_ = 0;
};

}  // namespace

TerminalBuffer::Line TerminalBuffer::Line::make(std::string text, Kind kind) {
    return Line{UUID::random(), std::move(text), kind, Date::now()};
}

TerminalBuffer::TerminalBuffer(std::int64_t maximumLineCount)
    : maximumLineCount(std::max(maximumLineCount, minimumLineCapacity)) {}

TerminalBuffer::Line TerminalBuffer::makeOutputLine(std::string_view rawText) {
    std::string text;
    if (rawText.empty()) {
        text = " ";
    } else if (rawText.size() > static_cast<std::size_t>(maximumLineCharacters)) {
        // A text element takes at least one byte, so only texts longer in bytes can be too long.
        TextElementWalker walker(rawText);
        // Text of more than 16,384 bytes may still be within the limit in characters; the cut then
        // falls at its end and no suffix is added. The suffix comes on top of the limit.
        const auto cut = offsetAfterTextElements(walker, maximumLineCharacters);
        text.assign(rawText.substr(0, cut));
        if (cut < rawText.size()) text += truncationSuffix;
    } else {
        text.assign(rawText);
    }
    const auto kind = classifyLogLineKind(text);
    return Line::make(std::move(text), kind);
}

namespace {

// The pending line as characters while edits apply to it.
class EditedLine {
public:
    bool active() const { return active_; }

    void begin(std::string_view text, std::int64_t cursor) {
        characters_.clear();
        TextElementWalker walker(text);
        for (std::size_t position = 0; position < text.size();) {
            const auto end = walker.next(position);
            characters_.emplace_back(text.substr(position, end - position));
            position = end;
        }
        cursor_ = std::clamp<std::int64_t>(cursor, 0, TerminalBuffer::maximumPendingCharacters);
        active_ = true;
    }

    std::int64_t size() const { return static_cast<std::int64_t>(characters_.size()); }
    std::int64_t cursor() const { return cursor_; }

    // Overwrites at the cursor rather than inserting. A cursor past the end is first reached with
    // spaces: ab with the cursor at 4 and an x becomes ab, two spaces and x, and the cursor moves
    // to 5.
    void put(std::string_view character) {
        while (size() < cursor_) characters_.emplace_back(" ");
        if (cursor_ < size()) {
            characters_[static_cast<std::size_t>(cursor_)].assign(character);
        } else {
            characters_.emplace_back(character);
        }
        ++cursor_;
    }

    void back(std::int64_t count) { cursor_ = std::max<std::int64_t>(0, cursor_ - count); }
    // Moving past the end adds no text by itself, and the cap bounds the spaces a later put can
    // add.
    void forward(std::int64_t count) {
        cursor_ = std::min<std::int64_t>(TerminalBuffer::maximumPendingCharacters, cursor_ + count);
    }

    // CSI K: 0 erases from the cursor to the end, 1 from the start through the cursor, 2 the whole line.
    void erase(std::int64_t mode) {
        if (mode == 0) {
            if (cursor_ < size()) characters_.resize(static_cast<std::size_t>(cursor_));
        } else if (mode == 1) {
            for (std::int64_t i = 0; i <= cursor_ && i < size(); ++i) characters_[static_cast<std::size_t>(i)] = " ";
        } else if (mode == 2) {
            // Only the text goes; the cursor keeps its column, so the next character is padded out
            // to it.
            characters_.clear();
        }
    }

    void remove(std::int64_t count) {
        if (cursor_ >= size()) return;
        // The count may reach past the end. Characters behind the gap move left while the cursor
        // stays: abcd with the cursor at 1 and a count of 2 becomes ad.
        const auto last = std::min(size(), cursor_ + count);
        characters_.erase(characters_.begin() + cursor_, characters_.begin() + last);
    }

    std::string text() const {
        std::string out;
        for (const auto& character : characters_) out += character;
        return out;
    }

    void end() {
        characters_.clear();
        cursor_ = 0;
        active_ = false;
    }

private:
    std::vector<std::string> characters_;
    std::int64_t cursor_ = 0;
    bool active_ = false;
};

// The first numeric parameter of a CSI sequence, or `fallback` when it has none.
std::int64_t firstParameter(std::string_view sequence, std::int64_t fallback) {
    // Reading starts behind ESC [, so ESC [ 12 C gives 12, while ESC [ K has no digit and gives
    // the fallback. The cap after each digit keeps a long number from overflowing.
    std::int64_t value = 0;
    bool any = false;
    for (std::size_t i = 2; i < sequence.size() && sequence[i] >= '0' && sequence[i] <= '9'; ++i) {
        value = std::min<std::int64_t>(value * 10 + (sequence[i] - '0'), TerminalBuffer::maximumPendingCharacters);
        any = true;
    }
    return any ? value : fallback;
}

}  // namespace

bool TerminalBuffer::appendOutput(std::string_view text) {
    if (text.empty()) return false;

    LineRing ring;
    EditedLine edited;
    // While an edit is open, its characters are the current line and pendingOutput is out of date,
    // so they are written back before the line goes to the ring.
    auto finishPendingLine = [&] {
        if (edited.active()) {
            pendingOutput = edited.text();
            edited.end();
        }
        ring.push(std::move(pendingOutput));
        pendingOutput.clear();
        pendingOutputCharacterCount = 0;
        pendingOutputCursor = 0;
    };
    // The line is split into characters only at its first edit, which then stays open until the
    // line or the chunk ends.
    auto startEditing = [&] {
        if (!edited.active()) edited.begin(pendingOutput, pendingOutputCursor);
    };

    TextElementWalker walker(text);
    for (std::size_t position = 0; position < text.size();) {
        if (!pendingOutputEndedWithCarriageReturn && !edited.active() && pendingOutputCursor >= pendingOutputCharacterCount) {
            // Printable ASCII goes in a byte a character. The last byte before one that is not ASCII is left
            // to the walker, which knows whether a mark joins it.
            std::size_t run = position;
            while (run < text.size() && text[run] >= 0x20 && text[run] < 0x7F) ++run;
            if (run < text.size() && static_cast<unsigned char>(text[run]) >= 0x80 && run > position) --run;
            // With the line at its limit, count is 0 and the slower path below takes one more
            // character, which ends the line: it breaks at 32,769 characters, not at 32,768.
            const auto room = static_cast<std::size_t>(std::max<std::int64_t>(0, maximumPendingCharacters - pendingOutputCharacterCount));
            const auto count = std::min(run - position, room);
            if (count > 0) {
                pendingOutput.append(text.substr(position, count));
                pendingOutputCursor += static_cast<std::int64_t>(count);
                pendingOutputCharacterCount += static_cast<std::int64_t>(count);
                position += count;
                continue;
            }
        }
        auto end = walker.next(position);
        auto element = text.substr(position, end - position);

        // The carriage return has already ended the line, so a line feed opening the next chunk
        // must not add an empty one. Within a chunk the pair is a single element.
        if (pendingOutputEndedWithCarriageReturn) {
            pendingOutputEndedWithCarriageReturn = false;
            if (element == "\n") {
                position = end;
                continue;
            }
        }
        if (element == "\r") {
            finishPendingLine();
            pendingOutputEndedWithCarriageReturn = true;
        } else if (element == "\n" || element == "\r\n") {
            finishPendingLine();
        } else if (element == "\b") {
            startEditing();
            // Only the cursor moves; text changes when something is written or erased there. After
            // abc, a backspace, a space and a backspace leave ab and a space, with the cursor at
            // 2.
            edited.back(1);
        } else if (element == "\x1b" && end < text.size() && text[end] == '[') {
            // A line edit the sanitizer kept: ESC [ parameters final.
            auto last = end + 1;
            while (last < text.size() && !(text[last] >= 0x40 && text[last] <= 0x7E)) ++last;
            // Without a final byte the sequence runs to the end of the text, and its last byte
            // then matches none of the cases.
            end = std::min(last + 1, text.size());
            const auto sequence = text.substr(position, end - position);
            startEditing();
            switch (sequence.back()) {
                // A missing or zero count means one step, as for D and P. For K zero is a mode of
                // its own, so it is passed on unchanged.
                case 'C': edited.forward(std::max<std::int64_t>(firstParameter(sequence, 1), 1)); break;
                case 'D': edited.back(std::max<std::int64_t>(firstParameter(sequence, 1), 1)); break;
                case 'K': edited.erase(firstParameter(sequence, 0)); break;
                case 'P': edited.remove(std::max<std::int64_t>(firstParameter(sequence, 1), 1)); break;
                default: break;
            }
        } else if (edited.active() || pendingOutputCursor < pendingOutputCharacterCount) {
            // An earlier chunk may have left the cursor inside the line, so the edit is reopened
            // and the element overwrites what stands there.
            startEditing();
            edited.put(element);
            if (edited.size() > maximumPendingCharacters) finishPendingLine();
        } else {
            pendingOutput += element;
            ++pendingOutputCursor;
            if (++pendingOutputCharacterCount > maximumPendingCharacters) finishPendingLine();
        }
        position = end;
    }
    // The edit lives only for this call, so its text, count and cursor go back into the members
    // for the next chunk.
    if (edited.active()) {
        pendingOutput = edited.text();
        pendingOutputCharacterCount = edited.size();
        pendingOutputCursor = edited.cursor();
    }

    auto newLines = ring.makeLines();
    const bool added = !newLines.empty();
    appendLines(std::move(newLines));
    return added;
}

void TerminalBuffer::appendLines(std::vector<Line> newLines) {
    if (newLines.empty()) return;
    const auto newCount = static_cast<std::int64_t>(newLines.size());
    const auto existing = static_cast<std::int64_t>(lines.size());
    if (newCount < maximumLineCount) {
        // With room for 500, 480 lines stored and 50 new, the overflow is 30: the 30 oldest go,
        // and 450 plus 50 remain.
        const std::int64_t overflow = existing + newCount - maximumLineCount;
        if (overflow > 0) {
            const std::int64_t removed = std::min(overflow, existing);
            lines.erase(lines.begin(), lines.begin() + removed);
            droppedLineCount += removed;
        }
        lines.insert(lines.end(), std::make_move_iterator(newLines.begin()), std::make_move_iterator(newLines.end()));
        return;
    }
    // The batch alone fills the transcript, so the stored lines all go, and so does the surplus at
    // the front of the batch: 480 stored and 600 new with room for 500 add 580 to the count.
    droppedLineCount += (newCount - maximumLineCount) + existing;
    lines.assign(std::make_move_iterator(newLines.end() - maximumLineCount), std::make_move_iterator(newLines.end()));
}

void TerminalBuffer::setMaximumLineCount(std::int64_t value) {
    maximumLineCount = std::max(value, minimumLineCapacity);
    const auto surplus = static_cast<std::int64_t>(lines.size()) - maximumLineCount;
    if (surplus > 0) {
        lines.erase(lines.begin(), lines.begin() + surplus);
        droppedLineCount += surplus;
    }
}

std::string TerminalBuffer::recentText(std::int64_t lineCount, std::int64_t characterLimit) const {
    const std::int64_t limit = std::max<std::int64_t>(characterLimit, 256);
    const auto take = std::min<std::int64_t>(std::max<std::int64_t>(lineCount, 1), static_cast<std::int64_t>(lines.size()));

    // The cut keeps only the last `limit` characters, so the lines before the one it falls in are not joined:
    // a transcript of long lines would be copied and counted whole for each call.
    auto from = lines.end();
    std::size_t characters = pendingOutput.empty() ? 0 : countTextElements(pendingOutput);
    bool any = !pendingOutput.empty();
    // The extra one stands for the newline that joins two parts. The loop stops once the limit is
    // passed, so the last line taken may overshoot and is cut below.
    for (const auto oldest = lines.end() - take; from != oldest && characters <= static_cast<std::size_t>(limit);) {
        --from;
        characters += countTextElements(from->text) + (any ? 1 : 0);
        any = true;
    }
    std::string joined;
    bool first = true;
    auto add = [&](std::string_view part) {
        if (!first) joined += '\n';
        joined += part;
        first = false;
    };
    for (auto it = from; it != lines.end(); ++it) add(it->text);
    if (!pendingOutput.empty()) add(pendingOutput);
    if (first) return {};
    if (joined.size() <= static_cast<std::size_t>(limit)) return joined;

    const auto total = static_cast<std::int64_t>(countTextElements(joined));
    if (total <= limit) return joined;
    TextElementWalker walker(joined);
    std::string_view tail = std::string_view(joined).substr(offsetAfterTextElements(walker, total - limit));
    // When the cut falls inside a line, the rest of that line goes too. With a limit of 256 and
    // three lines of 100 the total is 302: 46 characters are skipped, then the first line's other
    // 54 and its newline, leaving 201. A tail without a newline is returned as cut.
    if (const auto newline = tail.find('\n'); newline != std::string_view::npos) tail.remove_prefix(newline + 1);
    return std::string(tail);
}

bool linesShareIDPrefix(const std::vector<TerminalBuffer::Line>& lhs, const std::vector<TerminalBuffer::Line>& rhs) {
    // An empty list shares a prefix with any other. Line::make gives each line a fresh id, so
    // lines of equal text still differ here.
    const auto common = std::min(lhs.size(), rhs.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (lhs[i].id != rhs[i].id) return false;
    }
    return true;
}

}  // namespace kestrix
