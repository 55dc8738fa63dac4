#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/TextPattern.hpp"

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

// A masking table compiled once. A table with a pattern that does not compile keeps the reason and masks
// nothing: `failure()` tells every caller, and `apply` answers none rather than the text unmasked.
class CompiledMaskingRules {
public:
    explicit CompiledMaskingRules(std::span<const SecretMaskingRule> rules);

    // Why the table cannot mask (a pattern that does not compile); none when every pattern compiled.
    const std::optional<std::string>& failure() const { return failure_; }
    // The rules in order, each replacing every match in the previous result. None when the table failed
    // or the engine failed on this text: the caller must then not pass the text on.
    std::optional<std::string> apply(std::string_view text) const;

private:
    std::vector<std::string> replacements_;
    std::vector<TextPattern> patterns_;
    std::optional<std::string> failure_;
};

// The compiled tables in use: the eight rules and the five further ones.
std::shared_ptr<const CompiledMaskingRules> compiledSecretMaskingRules();
std::shared_ptr<const CompiledMaskingRules> compiledFurtherSensitiveTextRules();
// Why masking cannot be trusted now (a table that did not compile); none when both tables compiled.
std::optional<std::string> secretMaskingFailure();

// Checked forms: the eight rules, or all thirteen; none when a rule could not be applied.
std::optional<std::string> maskSecrets(std::string_view text);
std::optional<std::string> maskSensitiveText(std::string_view text);

// What the unchecked forms give in place of a text they could not mask: the whole text is withheld.
inline constexpr std::string_view maskingFailedPlaceholder = "[REDACTED: masking failed]";

// The eight rules in order, each replacing all matches in the previous result; maskingFailedPlaceholder
// when they cannot be applied.
std::string applySecretMaskingRules(std::string_view text);
// All thirteen rules in order: the masking entry for log exports, previews and backups;
// maskingFailedPlaceholder when they cannot be applied.
std::string redactSensitiveText(std::string_view text);

// Tests only: while alive, the eight-rule table is compiled from `rules` instead (the further rules stay),
// so a test can make masking fail. Not thread-safe against another instance.
class ScopedSecretMaskingRulesForTesting {
public:
    explicit ScopedSecretMaskingRulesForTesting(std::span<const SecretMaskingRule> rules);
    ~ScopedSecretMaskingRulesForTesting();
    ScopedSecretMaskingRulesForTesting(const ScopedSecretMaskingRulesForTesting&) = delete;
    ScopedSecretMaskingRulesForTesting& operator=(const ScopedSecretMaskingRulesForTesting&) = delete;

private:
    std::shared_ptr<const CompiledMaskingRules> previous_;
};

// A command line that names a secret marker or assigns a secret-looking variable.
bool commandContainsSecret(std::string_view text);
// One-line, shortened preview of a sensitive command with " [REDACTED]" appended; none when blank.
std::optional<std::string> redactedCommandPreview(std::optional<std::string_view> text);

}  // namespace kestrix
