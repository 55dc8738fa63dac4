#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace kestrix {

// A regular expression in ICU syntax, compiled once and safe to share between threads.
// Texts are UTF-8; ill-formed input is read with U+FFFD in place of the bad bytes.
class TextPattern {
public:
    // Throws std::invalid_argument when the pattern does not compile.
    explicit TextPattern(std::string_view pattern);
    ~TextPattern();
    TextPattern(TextPattern&&) noexcept;
    TextPattern& operator=(TextPattern&&) noexcept;

    // True when the pattern matches anywhere in the text.
    bool matchesAnywhere(std::string_view text) const;
    // Every non-overlapping match replaced in one pass; `$1`, `$2` insert groups, the rest is literal.
    std::string replacingAll(std::string_view text, std::string_view replacementTemplate) const;
    // Like replacingAll, but none when the engine fails on the text instead of the text as it was.
    std::optional<std::string> replacingAllChecked(std::string_view text, std::string_view replacementTemplate) const;
    // Replaces every match like replacingAll and reports how many there were. Unlike replacingAll it
    // throws std::runtime_error when the engine fails, so a caller that must hide text never gets it back.
    std::string replacingAllCounting(std::string_view text, std::string_view replacementTemplate, std::int64_t& count) const;
    // The text of capture group `group` (0: the whole match) of every non-overlapping match; throws
    // std::runtime_error when the engine fails.
    std::vector<std::string> allMatches(std::string_view text, int group = 0) const;
    // Removes every match.
    std::string removingAll(std::string_view text) const { return replacingAll(text, {}); }

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace kestrix
