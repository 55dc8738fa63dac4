/*
 * Replaces secrets in text through two ordered tables of patterns, and withholds the text when a
 * rule cannot be compiled or applied. maskSecrets runs the eight-rule table, and maskSensitiveText
 * passes its result on to the five-rule table; the string-returning wrappers put a placeholder
 * where either failed. The eight-rule table sits behind an atomic shared pointer so that a test
 * can swap it while readers keep the one they loaded. commandContainsSecret and
 * redactedCommandPreview work without these tables.
 */
#include "ai/SensitiveTextMasking.hpp"

#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "ai/TextPattern.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

// (?s) lets the dot cross line breaks, so the whole key body matches. The lazy .*? stops at the
// first END line, so text between two keys survives.
constexpr std::string_view kPrivateKeyBlock =
    R"((?s)-----BEGIN [A-Z ]*PRIVATE KEY-----.*?-----END [A-Z ]*PRIVATE KEY-----)";
// Needs a name, a colon and a password before the @, so a URL with only a user name is left alone.
// Group 1 keeps the scheme for the replacement.
constexpr std::string_view kCredentialsInURL = R"((?i)\b([a-z][a-z0-9+.-]*://)[^/@\s:]+:[^/@\s]+@)";

// A "password: value" pair is a secret unless the word is a noun of prose: after "a", "an", "no", "not" or
// "any" and followed by a word and more words ("not a password: save it as a host"), it is a sentence.
constexpr std::array<SecretMaskingRule, 8> kMaskingRules{{
    {kPrivateKeyBlock, "[PRIVATE KEY REDACTED]"},
    {R"((?i)(authorization:\s*bearer\s+)([^\s"']+))", "$1[REDACTED]"},
    {R"((?i)(--password(?:=|\s+))("[^"]*"|'[^']*'|[^\s"']+))", "$1[REDACTED]"},
    {R"((?i)(--(?:passwd|passphrase|token|api[_-]?key|secret)(?:=|\s+))("[^"]*"|'[^']*'|[^\s"']+))", "$1[REDACTED]"},
    {R"((?i)(sshpass\s+-p\s*)("[^"]*"|'[^']*'|[^\s"']+))", "$1[REDACTED]"},
    {R"((?i)\b(password|passwd|pwd|passphrase|token|secret|api[_-]?key|access[_-]?key)\b(\s*[:=]\s*))"
     R"((?!(?<=\b(?:a|an|no|not|any)\s{1,2}(?:password|passwd|pwd|passphrase|token|secret|api[_-]?key|access[_-]?key)\s{0,3}[:=]\s{0,3}))"
     R"(\p{L}+\s+\p{L}))"
     R"((\"[^\"]*\"|'[^']*'|[^\s"']+))",
     "$1$2[REDACTED]"},
    {R"((?i)\b([A-Z0-9_]*(?:TOKEN|SECRET|PASSWORD|PASSWD|PASSPHRASE|API[_-]?KEY|ACCESS[_-]?KEY)[A-Z0-9_]*)=(\"[^\"]*\"|'[^']*'|[^\s]+))",
     "$1=[REDACTED]"},
    {kCredentialsInURL, "$1[REDACTED]:[REDACTED]@"},
}};

// Runs on text the first table has already masked. The sk- rule goes by shape and needs no key
// word: the prefix must be followed by at least 16 letters, digits, underscores or hyphens.
constexpr std::array<SecretMaskingRule, 5> kFurtherRules{{
    {R"((?i)(authorization:\s*bearer\s+)[A-Za-z0-9._~+/=-]+)", "$1[REDACTED]"},
    {kCredentialsInURL, "$1[REDACTED]:[REDACTED]@"},
    {R"((?i)((?:api[_-]?key|token|secret|password|passwd|pwd|passphrase)\s*[:=]\s*))"
     R"((?!(?<=\b(?:a|an|no|not|any)\s{1,2}(?:api[_-]?key|token|secret|password|passwd|pwd|passphrase)\s{0,3}[:=]\s{0,3}))"
     R"(\p{L}+\s+\p{L}))"
     R"([^\s'"`]+)",
     "$1[REDACTED]"},
    {R"(\b(sk-)[A-Za-z0-9_-]{16,}\b)", "$1[REDACTED]"},
    {kPrivateKeyBlock, "[PRIVATE KEY REDACTED]"},
}};

// Entries must be lower case, because commandContainsSecret searches a lower-cased copy of the
// command.
constexpr std::array<std::string_view, 13> kSecretMarkers{
    "access_key", "password",    "passphrase", "token",   "secret",
    "authorization:", "bearer ", "api_key",    "apikey",  "private_key",
    "aws_secret_access_key", "sshpass -p", "passwd",
};

// The tables in use; the test seam swaps the eight-rule one.
std::atomic<std::shared_ptr<const CompiledMaskingRules>>& maskingTable() {
    // Compiled once, on first use. A pattern that fails to compile is recorded in the object and
    // not thrown, so the static is still initialised.
    static std::atomic<std::shared_ptr<const CompiledMaskingRules>> table{std::make_shared<const CompiledMaskingRules>(kMaskingRules)};
    return table;
}

const std::shared_ptr<const CompiledMaskingRules>& furtherTable() {
    static const auto table = std::make_shared<const CompiledMaskingRules>(kFurtherRules);
    return table;
}

std::string withheldUnlessMasked(std::optional<std::string> masked) {
    // An empty optional means that masking failed, not that the text was empty; the placeholder
    // goes out in place of the unmasked text.
    return masked ? std::move(*masked) : std::string(maskingFailedPlaceholder);
}

std::string oneLine(std::string_view text) {
    std::string result(text);
    // Each CR and LF becomes one space, so a CR LF pair leaves two. Trimming comes afterwards and
    // so also removes breaks at the ends.
    for (char& c : result) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return std::string(text::trimmingWhitespaceAndNewlines(result));
}

// The first `limit` user-perceived characters, and whether the text had more.
std::string prefixOfCharacters(std::string_view text, int limit, bool& truncated) {
    truncated = false;
    // ICU reports boundaries as UTF-16 offsets. The cut is therefore made in this converted string
    // and turned back into UTF-8; the same offset in the original bytes could fall elsewhere.
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    breaks->setText(unicode);
    std::int32_t boundary = breaks->first();
    for (int count = 0; count < limit && boundary != icu::BreakIterator::DONE; ++count) {
        boundary = breaks->next();
    }
    // With a limit of 28, a text of exactly 28 characters ends on its own length and is not
    // truncated; with 29 the boundary lies before the end.
    if (boundary == icu::BreakIterator::DONE || boundary >= unicode.length()) {
        return std::string(text);
    }
    truncated = true;
    std::string prefix;
    unicode.tempSubString(0, boundary).toUTF8String(prefix);
    return prefix;
}

}  // namespace

std::span<const SecretMaskingRule> secretMaskingRules() { return kMaskingRules; }
std::span<const SecretMaskingRule> furtherSensitiveTextRules() { return kFurtherRules; }

// patterns_ and replacements_ run in parallel, one index per rule. The first pattern that fails
// clears both and records the reason, so a table is either complete or refuses all work in apply.
CompiledMaskingRules::CompiledMaskingRules(std::span<const SecretMaskingRule> rules) {
    replacements_.reserve(rules.size());
    patterns_.reserve(rules.size());
    for (const SecretMaskingRule& rule : rules) {
        try {
            patterns_.emplace_back(rule.pattern);
        } catch (const std::exception& error) {
            failure_ = error.what();
            patterns_.clear();
            replacements_.clear();
            return;
        }
        replacements_.emplace_back(rule.replacement);
    }
}

std::optional<std::string> CompiledMaskingRules::apply(std::string_view text) const {
    if (failure_) {
        return std::nullopt;
    }
    std::string result(text);
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        // Each rule works on the output of the one before, so table order matters. If one fails,
        // the partly masked result is dropped as a whole.
        auto replaced = patterns_[i].replacingAllChecked(result, replacements_[i]);
        if (!replaced) {
            return std::nullopt;
        }
        result = std::move(*replaced);
    }
    return result;
}

// The caller gets its own shared pointer, which keeps the table alive even if a test swaps it
// meanwhile.
std::shared_ptr<const CompiledMaskingRules> compiledSecretMaskingRules() { return maskingTable().load(); }
std::shared_ptr<const CompiledMaskingRules> compiledFurtherSensitiveTextRules() { return furtherTable(); }

std::optional<std::string> secretMaskingFailure() {
    // When both tables have failed, the reason of the eight-rule one is reported.
    if (auto failure = compiledSecretMaskingRules()->failure()) {
        return failure;
    }
    return furtherTable()->failure();
}

std::optional<std::string> maskSecrets(std::string_view text) { return compiledSecretMaskingRules()->apply(text); }

std::optional<std::string> maskSensitiveText(std::string_view text) {
    auto masked = maskSecrets(text);
    if (!masked) {
        return std::nullopt;
    }
    return furtherTable()->apply(*masked);
}

std::string applySecretMaskingRules(std::string_view text) { return withheldUnlessMasked(maskSecrets(text)); }

std::string redactSensitiveText(std::string_view text) { return withheldUnlessMasked(maskSensitiveText(text)); }

// exchange installs the new table and fetches the old one in a single atomic step. The destructor
// puts the old one back, so nested scopes must end in reverse order. A broken pattern does not
// throw here; it makes masking fail while the scope lasts.
ScopedSecretMaskingRulesForTesting::ScopedSecretMaskingRulesForTesting(std::span<const SecretMaskingRule> rules)
    : previous_(maskingTable().exchange(std::make_shared<const CompiledMaskingRules>(rules))) {}

ScopedSecretMaskingRulesForTesting::~ScopedSecretMaskingRulesForTesting() { maskingTable().store(previous_); }

bool commandContainsSecret(std::string_view text) {
    // Markers match anywhere and in any case: "export MY_TOKEN=x" is found through "token".
    const std::string lowered = text::lowercased(text);
    for (std::string_view marker : kSecretMarkers) {
        if (lowered.find(marker) != std::string::npos) {
            return true;
        }
    }
    static const TextPattern assignment(R"((?i)\b([A-Z0-9_]*(?:TOKEN|SECRET|PASSWORD|PASSPHRASE|API_KEY)[A-Z0-9_]*)=)");
    return assignment.matchesAnywhere(lowered);
}

std::optional<std::string> redactedCommandPreview(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    std::string preview = oneLine(*text);
    bool truncated = false;
    // A command of 40 characters yields its first 28, then "..." and " [REDACTED]".
    preview = prefixOfCharacters(preview, 28, truncated);
    if (truncated) {
        preview += "...";
    }
    // Text that oneLine trims to nothing gives no preview instead of a bare " [REDACTED]".
    if (preview.empty()) {
        return std::nullopt;
    }
    return preview + " [REDACTED]";
}

}  // namespace kestrix
