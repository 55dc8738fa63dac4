/*
 * Changes the case of UTF-8 text, and trims, validates, repairs and scans it. The functions share
 * no state. Case mapping goes through ICU unless the text is pure ASCII, while trimming,
 * validation and repair step over the bytes one scalar at a time with ICU's macros. Those report
 * ill-formed bytes as a negative value, or as U+FFFD in the _OR_FFFD form. Repair validates first
 * and decodes piece by piece just when that fails.
 */
#include "platform/Text.hpp"

#include <limits>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unicode/locid.h>

namespace kestrix::text {

namespace {

bool isASCII(std::string_view text) {
    // Read as unsigned, since a plain char may be signed and would then hold bytes from 0x80 up as
    // negative numbers.
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string lowercased(std::string_view utf8) {
    if (isASCII(utf8)) {
        std::string result(utf8);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return result;
    }
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The root locale keeps the result independent of the user's language: "I" becomes "i" even on
    // a Turkish system.
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string uppercased(std::string_view utf8) {
    if (isASCII(utf8)) {
        std::string result(utf8);
        for (char& c : result) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return result;
    }
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // Full mapping can change the length, so this cannot be done in place: "ß" becomes "SS".
    unicode.toUpper(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// Lower-casing is not case folding: "ß" and "SS" stay different, as the second becomes "ss".
bool equalIgnoringCase(std::string_view a, std::string_view b) { return lowercased(a) == lowercased(b); }

// The result points into the caller's bytes and lasts no longer than they do. Text of nothing but
// white space gives an empty view.
std::string_view trimmingWhitespaceAndNewlines(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // An ill-formed sequence counts as content and ends the trimming, so damaged bytes are
        // kept.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        // Steps back from the end but not past start, so the two ends cannot cross.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string trimmed(std::string_view utf8) { return std::string(trimmingWhitespaceAndNewlines(utf8)); }

bool isValidUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(data, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

UTF8Scalar decodeUTF8Scalar(std::string_view utf8, std::size_t offset) {
    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    auto index = static_cast<int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(data, index, length, c);
    // The macro has moved index past the scalar, so the difference is the number of bytes it took.
    return {static_cast<char32_t>(c), static_cast<std::size_t>(index) - offset};
}

std::string replacingInvalidUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + 8);
    for (std::size_t offset = 0; offset < bytes.size();) {
        const auto scalar = decodeUTF8Scalar(bytes, offset);
        const auto piece = bytes.substr(offset, scalar.length);
        // A U+FFFD that stands for bad bytes differs from the bytes themselves.
        if (scalar.value == 0xFFFD && piece != "\xEF\xBF\xBD") {
            text += "\xEF\xBF\xBD";
        } else {
            text += piece;
        }
        // At least one byte is taken each time, so the loop ends even on damaged text: "a", 0xFF,
        // "b" gives "a", U+FFFD, "b".
        offset += scalar.length;
    }
    return text;
}

bool isWhitespace(char32_t scalar) { return u_isUWhiteSpace(static_cast<UChar32>(scalar)); }

bool containsText(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// CR LF gives 1, for the CR alone; the LF is a break of its own at the next position.
std::size_t lineBreakLength(std::string_view s) {
    if (s.empty()) return 0;
    const auto c = static_cast<unsigned char>(s[0]);
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (s.size() >= 2 && c == 0xC2 && static_cast<unsigned char>(s[1]) == 0x85) return 2;
    if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80 &&
        (static_cast<unsigned char>(s[2]) == 0xA8 || static_cast<unsigned char>(s[2]) == 0xA9))
        return 3;
    return 0;
}

std::optional<std::int64_t> integerValue(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number so the lowest 64-bit value reads too.
    std::int64_t value = 0;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Checked before the multiplication, as signed overflow is undefined. With
        // -922337203685477580 so far, a digit 8 passes and gives exactly the lowest value, while
        // for a 9 the limit is -922337203685477579 and the text is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The lowest value has no positive counterpart, so 9223372036854775808 without a minus sign
    // does not fit.
    if (value == lowest) return std::nullopt;
    return -value;
}

}  // namespace kestrix::text
