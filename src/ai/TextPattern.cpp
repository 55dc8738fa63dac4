/*
 * Runs ICU regular expressions over UTF-8 text: a call converts its input to ICU's UTF-16 string,
 * makes a matcher of its own from the one compiled pattern, and converts what it found back. The
 * matcher and its status are local to the call, so the const methods share nothing but the
 * pattern. They differ in how an engine failure shows: matchesAnywhere says no match, replacingAll
 * gives back the text, replacingAllChecked gives none, and the counting and listing methods throw.
 */
#include "ai/TextPattern.hpp"

#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace kestrix {

namespace {

// A template with `$n` group references and everything else literal, in ICU's replacement syntax.
icu::UnicodeString icuReplacement(std::string_view replacementTemplate) {
    std::string escaped;
    escaped.reserve(replacementTemplate.size());
    for (std::size_t i = 0; i < replacementTemplate.size(); ++i) {
        const char c = replacementTemplate[i];
        const bool groupReference = c == '$' && i + 1 < replacementTemplate.size() &&
                                    replacementTemplate[i + 1] >= '0' && replacementTemplate[i + 1] <= '9';
        // ICU reads a backslash as an escape and rejects a dollar sign that starts no group, so
        // both are escaped to stay literal. For example, `$1 is 5$` becomes `$1 is 5\$`: the first
        // dollar has a digit after it, the last has nothing.
        if (c == '\\' || (c == '$' && !groupReference)) {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return icu::UnicodeString::fromUTF8(escaped);
}

}  // namespace

TextPattern::TextPattern(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    pattern_.reset(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size()))), 0,
        parseError, status));
    if (U_FAILURE(status) || !pattern_) {
        throw std::invalid_argument("regular expression does not compile: " + std::string(pattern));
    }
}

// Defaulted here, where RegexPattern is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it. A moved-from object holds no pattern, so it may
// only be assigned to or destroyed.
TextPattern::~TextPattern() = default;
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;

bool TextPattern::matchesAnywhere(std::string_view text) const {
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to the input string instead of copying it, so the string must be a named
    // local that outlives it.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status)) {
        return false;
    }
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

std::string TextPattern::replacingAll(std::string_view text, std::string_view replacementTemplate) const {
    return replacingAllChecked(text, replacementTemplate).value_or(std::string(text));
}

std::optional<std::string> TextPattern::replacingAllChecked(std::string_view text, std::string_view replacementTemplate) const {
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // Looking for one match first lets a text without any come back byte for byte, without the
    // trip through UTF-16 that would put U+FFFD in place of bad bytes.
    const bool found = matcher->find(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    if (!found) {
        return std::string(text);
    }
    // The search above left the matcher after the first match; the replacement begins again at the
    // start of the text.
    matcher->reset();
    const icu::UnicodeString replaced = matcher->replaceAll(icuReplacement(replacementTemplate), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    std::string result;
    replaced.toUTF8String(result);
    return result;
}

std::vector<std::string> TextPattern::allMatches(std::string_view text, int group) const {
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status)) throw std::runtime_error("regular expression matcher failed");
    std::vector<std::string> found;
    while (matcher->find(status)) {
        // A group number above the pattern's count falls back to the whole match: group 3 of
        // `(a)(b)` yields "ab". A group that took no part in a match yields an empty string, so
        // the result keeps one entry per match.
        const icu::UnicodeString piece = matcher->group(group <= matcher->groupCount() ? group : 0, status);
        if (U_FAILURE(status)) throw std::runtime_error("regular expression group failed");
        std::string utf8;
        piece.toUTF8String(utf8);
        found.push_back(std::move(utf8));
    }
    // The search returns false both at the end of the text and on failure; without this check a
    // list cut short would pass for a complete one.
    if (U_FAILURE(status)) throw std::runtime_error("regular expression search failed");
    return found;
}

std::string TextPattern::replacingAllCounting(std::string_view text, std::string_view replacementTemplate,
                                              std::int64_t& count) const {
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status)) throw std::runtime_error("regular expression matcher failed");
    std::int64_t matches = 0;
    while (matcher->find(status)) ++matches;
    if (U_FAILURE(status)) throw std::runtime_error("regular expression search failed");
    if (matches == 0) return std::string(text);
    matcher->reset();
    const icu::UnicodeString replaced = matcher->replaceAll(icuReplacement(replacementTemplate), status);
    if (U_FAILURE(status)) throw std::runtime_error("regular expression replacement failed");
    // Adds to the caller's total and does not set it: a count of 3 with 2 matches here becomes 5.
    // It comes after the last throw for an engine failure, so a failed call leaves the total
    // unchanged.
    count += matches;
    std::string result;
    replaced.toUTF8String(result);
    return result;
}

}  // namespace kestrix
