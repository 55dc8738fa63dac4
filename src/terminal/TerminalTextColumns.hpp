#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// Column arithmetic over a line's characters (text elements). A character covers the cells from the running
// width before it up to, not including, the running width after it; a zero-width one covers none.
using TerminalCharacters = std::vector<std::string_view>;

// The characters of a UTF-8 line; the views point into `text`.
TerminalCharacters terminalCharacters(std::string_view text);

// Sum of terminalCellWidth over the text's characters.
int stringCellWidth(std::string_view text);
// Width of the first n characters: 0 when n <= 0, all of them when n exceeds the count.
int prefixCellWidth(std::int64_t count, const TerminalCharacters& characters);

// The character under column c: the first that ends after c, or a zero-width one that starts at c; the last
// one at or beyond the total width; none for no characters.
std::optional<std::size_t> characterIndexAtColumn(std::int64_t column, const TerminalCharacters& characters);
// Start of a column range: as above, but the character count at or beyond the total width.
std::size_t characterStartIndex(std::int64_t column, const TerminalCharacters& characters);
// End (exclusive) of a column range: a character cut by the column is included.
std::size_t characterEndIndex(std::int64_t column, const TerminalCharacters& characters);

// Every scalar is one of 0-9 a-f; true for the empty text.
bool isLowercaseHexString(std::string_view text);

// The characters that end a word for the log-level rules: ":", ",", ";", "!", "?", ")".
bool isTokenTerminator(char16_t character);

// UTF-16 length of UTF-8 text.
std::int64_t utf16Length(std::string_view text);
std::u16string toUTF16(std::string_view text);
std::string toUTF8(std::u16string_view text);

}  // namespace kestrix
