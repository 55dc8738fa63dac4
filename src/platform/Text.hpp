#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small UTF-8 text helpers shared by every layer.
namespace kestrix::text {

// Full Unicode lower-casing (root locale), with a fast path for ASCII.
std::string lowercased(std::string_view utf8);
// Full Unicode upper-casing (root locale), with a fast path for ASCII.
std::string uppercased(std::string_view utf8);
// Equal once both sides are lower-cased as above.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// Removes Unicode white space and line breaks (White_Space property) from both ends.
std::string_view trimmingWhitespaceAndNewlines(std::string_view utf8);
// The same, as a string of its own.
std::string trimmed(std::string_view utf8);

bool isValidUTF8(std::string_view bytes);

// One scalar of UTF-8 text: a maximal ill-formed subpart reads as U+FFFD (ICU's U8_NEXT_OR_FFFD).
struct UTF8Scalar {
    char32_t value;
    std::size_t length;  // bytes taken, at least 1
};
// The scalar that starts at `offset` (below utf8.size()).
UTF8Scalar decodeUTF8Scalar(std::string_view utf8, std::size_t offset);
// The text with every maximal ill-formed subpart replaced by one U+FFFD.
std::string replacingInvalidUTF8(std::string_view bytes);
// Unicode White_Space, line breaks included.
bool isWhitespace(char32_t scalar);

bool containsText(std::string_view haystack, std::string_view needle);

// The whole text a base-10 integer with an optional sign that fits 64 bits; none otherwise (no blanks taken).
std::optional<std::int64_t> integerValue(std::string_view text);

// Byte length of the line break (LF, VT, FF, CR, U+0085, U+2028, U+2029) at the front of the text, 0 if none.
std::size_t lineBreakLength(std::string_view utf8);

}  // namespace kestrix::text
