/*
 * Splits, parses, folds, trims, counts, shortens and joins UTF-8 text in free functions that keep
 * no state between calls. Splitting, trimming and number parsing compare single bytes, counting
 * and cutting step through decodeUTF8Scalar, and folding goes through ICU's UTF-16 strings. Bad
 * input is reported by value: parseDecimal returns an empty optional, and foldDiacritics hands
 * back its input when ICU reports an error.
 */
#include "ai/LocalAIEngineText.hpp"

#include <charconv>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/Text.hpp"

namespace kestrix::engine_text {

std::vector<std::string> splitOnBlanks(std::string_view text, std::size_t maxSplits, bool dropEmpty) {
    std::vector<std::string> pieces;
    if (text.empty()) {
        if (!dropEmpty) pieces.emplace_back();
        return pieces;
    }
    std::size_t start = 0;
    std::size_t cut = 0;
    while (true) {
        // Only stored pieces count towards maxSplits. Just one blank is skipped before the rest,
        // so "a  b c" with maxSplits 1 gives "a" and " b c", even with dropEmpty.
        if (cut == maxSplits) {
            const auto rest = text.substr(start);
            if (!(dropEmpty && rest.empty())) pieces.emplace_back(rest);
            return pieces;
        }
        const auto end = text.find_first_of(" \t", start);
        const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!(dropEmpty && piece.empty())) {
            pieces.emplace_back(piece);
            ++cut;
        }
        if (end == std::string_view::npos) return pieces;
        // After a trailing blank, start equals the text size, which substr accepts. The next pass
        // then sees one empty piece, so "a " without dropEmpty gives "a" and "".
        start = end + 1;
    }
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // The magnitude is read unsigned because the lowest signed value, -9223372036854775808, has a
    // magnitude one above the signed maximum.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr auto maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > maximum + 1) return std::nullopt;
        // That lowest value is returned directly, since its magnitude can't be cast to a positive
        // int64 and then negated.
        return magnitude == maximum + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maximum) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::string foldDiacritics(std::string_view text) {
    bool ascii = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfd = icu::Normalizer2::getNFDInstance(status);
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    const auto decomposed = nfd->normalize(input, status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString kept;
    for (std::int32_t i = 0; i < decomposed.length();) {
        // char32At joins a surrogate pair into one code point, so the index must advance by one or
        // two UTF-16 units.
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
        i += U16_LENGTH(c);
    }
    const auto recomposed = nfc->normalize(kept, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    recomposed.toUTF8String(result);
    return result;
}

std::string_view trimCharacters(std::string_view text, std::string_view set) {
    const auto first = text.find_first_not_of(set);
    if (first == std::string_view::npos) return {};
    // A character outside the set exists here, so the second search can't fail. "--a-b-" trimmed
    // of "-" has first 2 and last 4, giving the 3 bytes "a-b". The view points into the caller's
    // text.
    return text.substr(first, text.find_last_not_of(set) - first + 1);
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < text.size(); offset += text::decodeUTF8Scalar(text, offset).length) ++count;
    return count;
}

std::string cutWithEllipsis(std::string_view text, std::size_t limit) {
    std::size_t offset = 0;
    std::size_t count = 0;
    while (offset < text.size() && count < limit) {
        offset += text::decodeUTF8Scalar(text, offset).length;
        ++count;
    }
    // A text of exactly limit characters ends here uncut. "șase" with limit 2 stops at byte 3 and
    // gives "șa...", so the dots come on top of the limit.
    if (offset >= text.size()) return std::string(text);
    return std::string(text.substr(0, offset)) + "...";
}

std::string joinedText(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Empty parts keep their separators: "a", "" and "b" joined with "," give "a,,b".
        if (i > 0) result += separator;
        result += parts[i];
    }
    return result;
}

std::string trimmedText(std::string_view text) { return text::trimmed(text); }
std::string lowerText(std::string_view text) { return text::lowercased(text); }

}  // namespace kestrix::engine_text
