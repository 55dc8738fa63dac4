#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ai/LocalAIRequestContext.hpp"
#include "ai/SensitiveTextMasking.hpp"

namespace kestrix {

// The stricter replacements the cloud redaction applies after the eight masking rules.
std::span<const SecretMaskingRule> cloudRedactionRules();

// Raised when a redaction pattern cannot be compiled or run: the text cannot be proven clean, so the
// request must not leave the machine.
class AICloudRedactionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request context made fit to leave the machine, with the number of values it hid.
struct AICloudRedactionResult {
    LocalAIRequestContext context;
    std::int64_t redactedFindingCount = 0;
    bool hasSensitiveSignals = false;

    // Redacts every free-text field; `knownUsers` are the session's configured user names.
    // Throws AICloudRedactionError when a pattern fails.
    static AICloudRedactionResult redact(const LocalAIRequestContext& context, const std::vector<std::string>& knownUsers);
    // The consent dialog's summary line.
    std::string summaryText() const;

    friend bool operator==(const AICloudRedactionResult&, const AICloudRedactionResult&) = default;
};

// A free text redacted like a context field, with the host terms of `context`; the count is dropped.
// Throws AICloudRedactionError when a pattern fails.
std::string redactCloudText(std::string_view text, const LocalAIRequestContext& context,
                            const std::vector<std::string>& knownUsers);

// "prod", "staging", "dev", "test", "database", "web" or "unknown" by the words in a host name.
std::string hostCategory(std::string_view hostName);
// "[REDACTED_HOST]" or "[REDACTED_HOST:<category>]".
std::string redactedHostPlaceholder(std::string_view hostName);
// Host names found in the context: the host's own name, user@host pairs and role-bearing hyphenated names.
std::vector<std::string> cloudHostTerms(const LocalAIRequestContext& context);
bool isCloudHostTerm(std::string_view term);
bool isConnectionDiagnosticLine(std::string_view line);
std::string dropConnectionDiagnosticLines(std::string_view transcript);
// The pattern of a literal term standing as a whole token (no letter, digit, '.', '_' or '-' around it).
std::string wholeTokenPattern(std::string_view term);

}  // namespace kestrix
