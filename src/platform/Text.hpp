#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small UTF-8 text helpers shared by every layer.
namespace kestrix::text {

// Full Unicode lower-casing (root locale), with a fast path for ASCII.
std::string lowercased(std::string_view utf8);

// Removes Unicode white space and line breaks (White_Space property) from both ends.
std::string_view trimmingWhitespaceAndNewlines(std::string_view utf8);

bool isValidUTF8(std::string_view bytes);

bool containsText(std::string_view haystack, std::string_view needle);

// Byte length of the line break (LF, VT, FF, CR, U+0085, U+2028, U+2029) at the front of the text, 0 if none.
std::size_t lineBreakLength(std::string_view utf8);

}  // namespace kestrix::text
