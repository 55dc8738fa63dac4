#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrix {

// One masking replacement: an ICU pattern and its template (`$1`, `$2` insert groups).
struct SecretMaskingRule {
    std::string_view pattern;
    std::string_view replacement;
};

// The eight ordered masking rules shared by the transcript, history, recordings, backups and the AI paths.
std::span<const SecretMaskingRule> secretMaskingRules();
// The five rules that only redactSensitiveText applies, after the eight.
std::span<const SecretMaskingRule> furtherSensitiveTextRules();

// The eight rules in order, each replacing all matches in the previous result.
std::string applySecretMaskingRules(std::string_view text);
// All thirteen rules in order: the masking entry for log exports, previews and backups.
std::string redactSensitiveText(std::string_view text);

// A command line that names a secret marker or assigns a secret-looking variable.
bool commandContainsSecret(std::string_view text);
// One-line, shortened preview of a sensitive command with " [REDACTED]" appended; none when blank.
std::optional<std::string> redactedCommandPreview(std::optional<std::string_view> text);

}  // namespace kestrix
