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

// Removes and returns the first `count` characters.
std::string takeCharacterPrefix(std::string& text, std::size_t count);

// A single line: every CR and LF turned into a space, then trimmed.
std::string singleLineText(std::string_view text);

}  // namespace kestrix
