#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers shared by the engine's files; plain byte tests on UTF-8 unless a helper says otherwise.
namespace kestrix::engine_text {

inline bool hasPart(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

inline bool hasAnyOf(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (const auto part : parts) {
        if (hasPart(text, part)) return true;
    }
    return false;
}

inline bool startsWithAnyOf(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (const auto prefix : prefixes) {
        if (text.starts_with(prefix)) return true;
    }
    return false;
}

inline bool isAmong(std::string_view word, std::initializer_list<std::string_view> set) {
    for (const auto member : set) {
        if (word == member) return true;
    }
    return false;
}

// Pieces cut at spaces and tabs; after maxSplits pieces the rest of the text is one final piece.
std::vector<std::string> splitOnBlanks(std::string_view text, std::size_t maxSplits = std::numeric_limits<std::size_t>::max(),
                                       bool dropEmpty = true);

// An optional sign and decimal digits, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parseDecimal(std::string_view text);

// Removes combining marks after canonical decomposition (ă -> a, ș -> s) and recomposes the rest.
std::string foldDiacritics(std::string_view text);

// Removes the characters of the set from both ends (ASCII set).
std::string_view trimCharacters(std::string_view text, std::string_view set);

// Number of Unicode scalars.
std::size_t characterCount(std::string_view text);
// The first `limit` characters followed by "..." when the text is longer; the text itself otherwise.
std::string cutWithEllipsis(std::string_view text, std::size_t limit);

std::string joinedText(const std::vector<std::string>& parts, std::string_view separator);

std::string trimmedText(std::string_view text);
std::string lowerText(std::string_view text);

}  // namespace kestrix::engine_text
