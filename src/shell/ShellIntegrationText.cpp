#include "shell/ShellIntegrationText.hpp"

#include <algorithm>
#include <vector>

#include "platform/Text.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

std::size_t characterPrefixEnd(std::string_view text, std::size_t count) {
    if (count == 0) return 0;
    TextElementWalker walker(text);
    std::size_t position = 0;
    for (std::size_t taken = 0; taken < count && position < text.size(); ++taken) {
        position = walker.next(position);
    }
    return position;
}

namespace {

// The bytes characterSuffixStart walks first.
std::size_t suffixWindowBytes(std::size_t count) { return count * 4 + 64; }

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::size_t characterSuffixStart(std::string_view text, std::size_t count) {
    if (text.size() <= count) return 0;  // never more characters than bytes
    // ASCII alone: every byte is a character but CR LF, and nothing joins an ASCII character to the one
    // before it, so the cut is found by counting back. Anything else goes through the walker.
    std::size_t position = text.size();
    std::size_t counted = 0;
    while (counted < count && position > 0 && static_cast<unsigned char>(text[position - 1]) < 0x80) {
        position -= (text[position - 1] == '\n' && position >= 2 && text[position - 2] == '\r') ? 2 : 1;
        ++counted;
    }
    if (counted == count && (position == 0 || static_cast<unsigned char>(text[position - 1]) < 0x80)) return position;
    // Walk only a window at the end; widen it when its characters are too few.
    std::size_t window = suffixWindowBytes(count);
    TextElementWalker walker;
    std::vector<std::size_t> boundaries;
    while (true) {
        std::size_t start = window >= text.size() ? 0 : text.size() - window;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const std::string_view tail = text.substr(start);
        walker.reset(tail);
        boundaries.clear();
        for (std::size_t position = 0; position < tail.size(); position = walker.next(position)) {
            boundaries.push_back(start + position);
        }
        // The window's first element may start inside a cluster, so demand one spare.
        if (boundaries.size() > count) return boundaries[boundaries.size() - count];
        if (start == 0) return 0;
        window *= 4;
    }
}

std::int64_t trimTextBacklogAfterLineFeed(std::string& text, std::size_t maximumCharacters) {
    if (text.size() <= maximumCharacters) return 0;
    std::size_t cut = characterSuffixStart(text, maximumCharacters);
    if (cut == 0) return 0;
    for (std::size_t i = cut; i < text.size(); ++i) {
        // A CR LF pair is one character, not a line feed; the cut never splits one.
        if (text[i] == '\n' && !(i > cut && text[i - 1] == '\r')) {
            cut = i + 1;
            break;
        }
    }
    const auto removed = static_cast<std::int64_t>(countTextElements(std::string_view(text).substr(0, cut)));
    text.erase(0, cut);
    return removed;
}

bool TextBacklog::startsCodePoint(std::size_t position) const {
    if (position == 0) return true;
    const char byte = text_[position];
    return !isContinuationByte(byte) && !(byte == '\n' && text_[position - 1] == '\r');
}

std::size_t TextBacklog::codePointsBefore(std::size_t end) const {
    std::size_t count = 0;
    for (std::size_t position = 0; position < end; ++position) count += startsCodePoint(position) ? 1 : 0;
    return count;
}

void TextBacklog::append(std::string_view more) {
    if (more.empty()) return;
    const std::size_t from = text_.size();
    text_.append(more);
    if (unit_ == Unit::codePoint) {
        for (std::size_t position = from; position < text_.size(); ++position) characters_ += startsCodePoint(position) ? 1 : 0;
        return;
    }
    // The boundaries before the last element stand whatever follows; that element may grow.
    std::size_t position = 0;
    if (from > 0) {
        position = lastElementStart_;
        --characters_;
    }
    TextElementWalker walker(text_);
    while (position < text_.size()) {
        lastElementStart_ = position;
        ++characters_;
        position = walker.next(position);
    }
}

void TextBacklog::clear() {
    text_.clear();
    characters_ = 0;
    lastElementStart_ = 0;
    lineFeedFreeEnd_ = 0;
}

void TextBacklog::recount() {
    const std::string text = std::move(text_);
    clear();
    append(text);
}

std::int64_t TextBacklog::trimAfterLineFeed(std::size_t maximumCharacters) {
    if (text_.size() <= maximumCharacters) return 0;
    if (unit_ == Unit::textElement && text_.size() > suffixWindowBytes(maximumCharacters)) {
        // Too many bytes a character for the count to tell the cut as characterSuffixStart finds it.
        const auto removed = trimTextBacklogAfterLineFeed(text_, maximumCharacters);
        if (removed > 0) recount();
        return removed;
    }
    if (characters_ <= maximumCharacters) return 0;
    const std::size_t dropped = characters_ - maximumCharacters;
    std::size_t cut = 0;
    if (unit_ == Unit::textElement) {
        cut = characterPrefixEnd(text_, dropped);
    } else {
        for (std::size_t seen = 0;; ++cut) {
            if (startsCodePoint(cut) && seen++ == dropped) break;
        }
    }
    // The cut never splits a CR LF pair, so the text already searched need not be searched again.
    std::size_t end = cut;
    bool lineFeed = false;
    for (std::size_t i = std::max(cut, lineFeedFreeEnd_); i < text_.size(); ++i) {
        if (text_[i] == '\n' && !(i > cut && text_[i - 1] == '\r')) {
            end = i + 1;
            lineFeed = true;
            break;
        }
    }
    const std::size_t removed =
        unit_ == Unit::textElement ? countTextElements(std::string_view(text_).substr(0, end)) : codePointsBefore(end);
    // The new first byte starts a code point even when it continued one.
    const bool firstStartsAnew = unit_ == Unit::codePoint && end < text_.size() && !startsCodePoint(end);
    text_.erase(0, end);
    characters_ = characters_ - removed + (firstStartsAnew ? 1 : 0);
    if (unit_ == Unit::textElement) lastElementStart_ = text_.empty() ? 0 : lastElementStart_ - end;
    lineFeedFreeEnd_ = lineFeed ? 0 : text_.size();
    return static_cast<std::int64_t>(removed);
}

std::string takeCharacterPrefix(std::string& text, std::size_t count) {
    const std::size_t end = characterPrefixEnd(text, count);
    std::string prefix = text.substr(0, end);
    text.erase(0, end);
    return prefix;
}

std::string singleLineText(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return std::string(text::trimmingWhitespaceAndNewlines(result));
}

}  // namespace kestrix
