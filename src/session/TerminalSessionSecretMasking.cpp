#include "session/TerminalSessionSecretMasking.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "ai/SensitiveTextMasking.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

// Every masking rule needs one of these words (in any letter case) to match.
constexpr std::array<std::string_view, 9> kHints{"pass", "pwd", "token", "secret", "api", "access", "bearer",
                                                 "private key", "://"};
constexpr std::size_t kShortestSecretValue = 4;
constexpr std::string_view kRedacted = "[REDACTED]";

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    std::string current;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!current.empty()) result.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

}  // namespace

std::vector<std::string> maskedSecretValues(std::string_view command) {
    const auto masked = applySecretMaskingRules(command);
    if (masked == command) return {};
    const auto maskedWords = words(masked);
    const std::set<std::string> kept(maskedWords.begin(), maskedWords.end());
    std::vector<std::string> values;
    for (auto word : words(command)) {
        if (kept.contains(word)) continue;
        // The value is what follows an assignment or option sign, without its quotes.
        const auto sign = word.find_last_of("=:");
        if (sign != std::string::npos) word.erase(0, sign + 1);
        if (word.size() >= 2 && (word.front() == '\'' || word.front() == '"') && word.back() == word.front()) {
            word = word.substr(1, word.size() - 2);
        }
        if (word.size() >= kShortestSecretValue && word.find(kRedacted) == std::string::npos) values.push_back(word);
    }
    return values;
}

std::string maskTranscriptSecrets(std::string_view text, std::span<const std::string> knownSecretValues) {
    std::string result(text);
    for (const auto& value : knownSecretValues) {
        for (auto at = result.find(value); at != std::string::npos; at = result.find(value, at + kRedacted.size())) {
            result.replace(at, value.size(), kRedacted);
        }
    }
    const auto lower = text::lowercased(result);
    const bool hinted = std::any_of(kHints.begin(), kHints.end(),
                                    [&](std::string_view hint) { return lower.find(hint) != std::string::npos; });
    if (!hinted) return result;
    return applySecretMaskingRules(result);
}

}  // namespace kestrix
