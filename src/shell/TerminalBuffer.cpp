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
        const auto cut = offsetAfterTextElements(walker, maximumLineCharacters);
        text.assign(rawText.substr(0, cut));
        if (cut < rawText.size()) text += truncationSuffix;
    } else {
        text.assign(rawText);
    }
    const auto kind = classifyLogLineKind(text);
    return Line::make(std::move(text), kind);
}

bool TerminalBuffer::appendOutput(std::string_view text) {
    if (text.empty()) return false;

    LineRing ring;
    auto finishPendingLine = [&] {
        ring.push(std::move(pendingOutput));
        pendingOutput.clear();
        pendingOutputCharacterCount = 0;
    };

    TextElementWalker walker(text);
    for (std::size_t position = 0; position < text.size();) {
        const auto end = walker.next(position);
        const auto element = text.substr(position, end - position);
        position = end;

        if (pendingOutputEndedWithCarriageReturn) {
            pendingOutputEndedWithCarriageReturn = false;
            if (element == "\n") continue;
        }
        if (element == "\r") {
            finishPendingLine();
            pendingOutputEndedWithCarriageReturn = true;
        } else if (element == "\n" || element == "\r\n") {
            finishPendingLine();
        } else {
            pendingOutput += element;
            if (++pendingOutputCharacterCount > maximumPendingCharacters) finishPendingLine();
        }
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
        const std::int64_t overflow = existing + newCount - maximumLineCount;
        if (overflow > 0) {
            const std::int64_t removed = std::min(overflow, existing);
            lines.erase(lines.begin(), lines.begin() + removed);
            droppedLineCount += removed;
        }
        lines.insert(lines.end(), std::make_move_iterator(newLines.begin()), std::make_move_iterator(newLines.end()));
        return;
    }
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

    std::string joined;
    bool first = true;
    auto add = [&](std::string_view part) {
        if (!first) joined += '\n';
        joined += part;
        first = false;
    };
    for (auto it = lines.end() - take; it != lines.end(); ++it) add(it->text);
    if (!pendingOutput.empty()) add(pendingOutput);
    if (first) return {};
    if (joined.size() <= static_cast<std::size_t>(limit)) return joined;

    const auto total = static_cast<std::int64_t>(countTextElements(joined));
    if (total <= limit) return joined;
    TextElementWalker walker(joined);
    std::string_view tail = std::string_view(joined).substr(offsetAfterTextElements(walker, total - limit));
    if (const auto newline = tail.find('\n'); newline != std::string_view::npos) tail.remove_prefix(newline + 1);
    return std::string(tail);
}

bool linesShareIDPrefix(const std::vector<TerminalBuffer::Line>& lhs, const std::vector<TerminalBuffer::Line>& rhs) {
    const auto common = std::min(lhs.size(), rhs.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (lhs[i].id != rhs[i].id) return false;
    }
    return true;
}

}  // namespace kestrix
