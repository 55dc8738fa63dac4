#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Character-counted cuts of session text. A character is a user-perceived character (CR LF is one);
// offsets are byte offsets into UTF-8 text and always fall on character boundaries.
namespace kestrix {

// End of the first `count` characters (the whole text when it is shorter).
std::size_t characterPrefixEnd(std::string_view text, std::size_t count);
// Start of the last `count` characters (0 when the text is shorter).
std::size_t characterSuffixStart(std::string_view text, std::size_t count);

// Bounds a backlog to `maximumCharacters`: the cut lies that many characters before the end and moves
// to just after the first lone LF from there on, when there is one. Returns the characters removed.
std::int64_t trimTextBacklogAfterLineFeed(std::string& text, std::size_t maximumCharacters);

// A backlog bounded like trimTextBacklogAfterLineFeed that keeps count of its characters as it grows, so that
// bounding it walks the bytes it gains and those it removes, not those it keeps. Appends end on code points.
class TextBacklog {
public:
    // What a character is: a text element, or a code point with CR LF counted once.
    enum class Unit { textElement, codePoint };

    explicit TextBacklog(Unit unit = Unit::textElement) : unit_(unit) {}

    const std::string& text() const { return text_; }
    std::size_t characterCount() const { return characters_; }
    void append(std::string_view more);
    void clear();
    // The cut of trimTextBacklogAfterLineFeed, counted in the unit; returns the characters removed.
    std::int64_t trimAfterLineFeed(std::size_t maximumCharacters);

private:
    bool startsCodePoint(std::size_t position) const;
    std::size_t codePointsBefore(std::size_t end) const;
    void recount();

    Unit unit_;
    std::string text_;
    std::size_t characters_ = 0;
    std::size_t lastElementStart_ = 0;  // text elements: where the last one starts
    std::size_t lineFeedFreeEnd_ = 0;   // the text before this holds no lone LF
};

// Removes and returns the first `count` characters.
std::string takeCharacterPrefix(std::string& text, std::size_t count);

// A single line: every CR and LF turned into a space, then trimmed.
std::string singleLineText(std::string_view text);

}  // namespace kestrix
