#include "ai/AICloudRedaction.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>

#include "ai/LocalAIEngineText.hpp"
#include "ai/LocalAITrainingExample.hpp"
#include "ai/TextPattern.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

constexpr std::array<SecretMaskingRule, 27> kCloudRules{{
    {R"((?i)(authorization:\s*bearer\s+)[A-Za-z0-9._~+/=-]+)", "$1[REDACTED]"},
    {R"((?i)((?:api[_-]?key|token|secret|password|passwd|pwd)\s*[:=]\s*)[^\s'"`]+)", "$1[REDACTED]"},
    {R"((?i)(AWS_SECRET_ACCESS_KEY\s*=\s*)[^\s]+)", "$1[REDACTED]"},
    {R"((?i)(AWS_ACCESS_KEY_ID\s*=\s*)[^\s]+)", "$1[REDACTED]"},
    {R"((?i)(AWS_SESSION_TOKEN\s*=\s*)[^\s]+)", "$1[REDACTED]"},
    {R"((?i)(PGPASSWORD\s*=\s*)[^\s]+)", "$1[REDACTED]"},
    {R"((?i)(OPENAI_API_KEY\s*=\s*)[^\s]+)", "$1[REDACTED]"},
    {R"((?i)(ANTHROPIC_API_KEY\s*=\s*)[^\s]+)", "$1[REDACTED]"},
    {R"((?i)\b([a-z][a-z0-9+.-]*://)[^/@\s:]+:[^/@\s]+@)", "$1[REDACTED]:[REDACTED]@"},
    {R"(-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?-----END [A-Z ]*PRIVATE KEY-----)", "[REDACTED]"},
    // Well-known credential shapes, wherever they stand: they are too short or too varied for the token rule.
    {R"(-----BEGIN PGP PRIVATE KEY BLOCK-----[\s\S]*?-----END PGP PRIVATE KEY BLOCK-----)", "[REDACTED]"},
    {R"(\b(?:AKIA|ASIA|ABIA|ACCA|AGPA|AIDA|AIPA|ANPA|ANVA|APKA|AROA|ASCA)[A-Z0-9]{16}\b)", "[REDACTED]"},
    {R"(\b(sk-(?:ant-|proj-)?)[A-Za-z0-9_-]{16,})", "$1[REDACTED]"},
    {R"(\bAIza[0-9A-Za-z_-]{35}(?![0-9A-Za-z_-]))", "[REDACTED]"},
    {R"(\b(?:gh[pousr]_[A-Za-z0-9]{36,}|github_pat_[A-Za-z0-9_]{22,}))", "[REDACTED]"},
    {R"(\bglpat-[A-Za-z0-9_-]{20,})", "[REDACTED]"},
    {R"(\bxox[abposr]-[A-Za-z0-9-]{10,})", "[REDACTED]"},
    {R"(\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,})", "[REDACTED]"},
    // A bearer token holds a digit or a symbol, which keeps "Bearer authentication" as it is.
    {R"((?i)\b(bearer\s+)(?=[A-Za-z._~+/=-]*[0-9_~+/=-])[A-Za-z0-9._~+/=-]{8,})", "$1[REDACTED]"},
    {R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)", "[REDACTED_IP]"},
    {R"((?i)\b(port\s*[:=]\s*)\d{2,5}\b)", "$1[REDACTED_PORT]"},
    {R"(/Users/[^/\s]+)", "/Users/[REDACTED_USER]"},
    {R"(/home/[^/\s]+)", "/home/[REDACTED_USER]"},
    {R"(\b[A-Za-z0-9+/]{32,}={0,2}\b)", "[REDACTED_TOKEN]"},
    {R"((?<![A-Za-z0-9._-])[A-Za-z_][A-Za-z0-9._-]{0,63}@(?:\[REDACTED_IP\]|\[REDACTED_HOST(?::[A-Za-z0-9_-]+)?\]|[A-Za-z0-9][A-Za-z0-9._-]{1,253})(?![A-Za-z0-9._-]))",
     "[REDACTED_USER]@[REDACTED_HOST]"},
    {R"((?i)(\[REDACTED_HOST(?::[A-Za-z0-9_-]+)?\]):\d{2,5}\b)", "$1:[REDACTED_PORT]"},
    {R"((?i)(\[REDACTED_USER\]@\[REDACTED_HOST(?::[A-Za-z0-9_-]+)?\]):\d{2,5}\b)", "$1:[REDACTED_PORT]"},
}};

constexpr std::array<std::string_view, 2> kHostTermPatterns{
    R"((?<![A-Za-z0-9._-])[A-Za-z_][A-Za-z0-9._-]{0,63}@([A-Za-z0-9][A-Za-z0-9._-]{1,253})(?![A-Za-z0-9._-]))",
    R"((?i)(?<![A-Za-z0-9._-])(?:[a-z0-9]+-)+(?:[a-z0-9]*)(?:prod|stage|staging|dev|test|qa|db|web|srv|server|node)[a-z0-9-]*(?![A-Za-z0-9._-]))",
};

constexpr std::array<std::string_view, 13> kHostStopWords{"localhost", "host", "server", "prod", "production", "stage", "staging",
                                                          "dev", "test", "qa", "web", "db", "database"};
constexpr std::array<std::string_view, 16> kUserStopWords{"root", "admin", "user", "users", "ubuntu", "ec2-user",
                                                          "guest", "pi", "www-data", "nobody", "daemon", "git",
                                                          "deploy", "postgres", "mysql", "redis"};

TextPattern compile(std::string_view pattern) {
    try {
        return TextPattern(pattern);
    } catch (const std::exception& error) {
        throw AICloudRedactionError(error.what());
    }
}

// Fixed tables compiled once; a table that does not compile fails every redaction. The masking rules
// are the shared compiled table (secretMaskingFailure tells when it failed).
struct CompiledRules {
    std::vector<TextPattern> cloud;
    std::vector<TextPattern> hostTerms;
};

const CompiledRules& compiledRules() {
    static const std::shared_ptr<const CompiledRules> rules = []() -> std::shared_ptr<const CompiledRules> {
        try {
            auto built = std::make_shared<CompiledRules>();
            for (const auto& rule : kCloudRules) built->cloud.emplace_back(rule.pattern);
            for (const auto pattern : kHostTermPatterns) built->hostTerms.emplace_back(pattern);
            return built;
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    if (!rules) throw AICloudRedactionError("a redaction pattern does not compile");
    return *rules;
}

std::string replaceCounting(const TextPattern& pattern, std::string_view text, std::string_view replacement,
                            std::int64_t& counter) {
    try {
        return pattern.replacingAllCounting(text, replacement, counter);
    } catch (const std::exception& error) {
        throw AICloudRedactionError(error.what());
    }
}

std::vector<std::string> longestFirst(std::vector<std::string> terms) {
    std::stable_sort(terms.begin(), terms.end(), [](const std::string& a, const std::string& b) {
        return engine_text::characterCount(a) > engine_text::characterCount(b);
    });
    return terms;
}

std::vector<std::string> userTerms(const std::vector<std::string>& knownUsers) {
    std::vector<std::string> terms;
    for (const auto& user : knownUsers) {
        const auto lower = text::lowercased(text::trimmed(user));
        if (engine_text::characterCount(lower) < 3) continue;
        if (std::find(kUserStopWords.begin(), kUserStopWords.end(), lower) != kUserStopWords.end()) continue;
        terms.push_back(user);
    }
    return terms;
}

std::string redactField(std::string_view field, const std::vector<std::string>& hostTerms,
                        const std::vector<std::string>& users, std::int64_t& counter) {
    const auto& rules = compiledRules();
    auto masked = compiledSecretMaskingRules()->apply(field);
    // Unmasked text must not leave the machine: a masking table that failed blocks the request.
    if (!masked) throw AICloudRedactionError(secretMaskingFailure().value_or("secret masking failed"));
    std::string current = std::move(*masked);
    if (current != field) counter += 1;
    for (std::size_t index = 0; index < kCloudRules.size(); ++index) {
        current = replaceCounting(rules.cloud[index], current, kCloudRules[index].replacement, counter);
    }
    for (const auto& term : longestFirst(hostTerms)) {
        current = replaceCounting(compile(wholeTokenPattern(term)), current, "[REDACTED_HOST]", counter);
    }
    for (const auto& term : longestFirst(users)) {
        current = replaceCounting(compile(wholeTokenPattern(term)), current, "[REDACTED_USER]", counter);
    }
    // The two port rules behind the placeholders close the table.
    for (std::size_t index = kCloudRules.size() - 2; index < kCloudRules.size(); ++index) {
        current = replaceCounting(rules.cloud[index], current, kCloudRules[index].replacement, counter);
    }
    return current;
}

std::vector<std::string> redactionLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto breakLength = text::lineBreakLength(text.substr(offset));
        if (breakLength > 0) {
            lines.push_back(std::move(current));
            current.clear();
            offset += breakLength;
            continue;
        }
        current.push_back(text[offset]);
        ++offset;
    }
    lines.push_back(std::move(current));
    return lines;
}

}  // namespace

std::span<const SecretMaskingRule> cloudRedactionRules() { return kCloudRules; }

std::string wholeTokenPattern(std::string_view term) {
    std::string pattern = "(?i)(?<![A-Za-z0-9._-])";
    for (const char c : term) {
        if (std::string_view(R"(\^$.|?*+()[]{}-/#&~=<>!:,'"`%@;)").find(c) != std::string_view::npos) pattern.push_back('\\');
        if (c == ' ') {
            pattern += "\\x{20}";
            continue;
        }
        pattern.push_back(c);
    }
    pattern += "(?![A-Za-z0-9._-])";
    return pattern;
}

std::string redactedHostPlaceholder(std::string_view hostName) {
    const auto trimmedName = text::trimmed(hostName);
    if (trimmedName.empty()) return "[REDACTED_HOST]";
    const auto category = LocalAITrainingExample::hostCategory(trimmedName);
    if (category == "unknown") return "[REDACTED_HOST]";
    return "[REDACTED_HOST:" + category + "]";
}

bool isCloudHostTerm(std::string_view term) {
    if (term.empty()) return false;
    const auto lower = text::lowercased(term);
    if (std::find(kHostStopWords.begin(), kHostStopWords.end(), lower) != kHostStopWords.end()) return false;
    if (lower.starts_with("[redacted")) return false;
    const bool hasSeparator = std::any_of(term.begin(), term.end(), [](char c) {
        return c == '.' || c == '-' || c == '_' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
    const bool hasDigit = std::any_of(term.begin(), term.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!hasSeparator && !hasDigit && engine_text::characterCount(term) < 8) return false;
    return std::any_of(term.begin(), term.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

std::vector<std::string> cloudHostTerms(const LocalAIRequestContext& context) {
    const auto& rules = compiledRules();
    std::map<std::string, std::string> terms;
    const auto enter = [&](std::string term) {
        if (isCloudHostTerm(term)) terms[text::lowercased(term)] = std::move(term);
    };
    enter(text::trimmed(context.hostName));
    const std::string joined = context.prompt + "\n" + context.hostName + "\n" + context.lastCommand.value_or("") + "\n" +
                               context.currentDraftCommand.value_or("") + "\n" + context.lastError.value_or("") + "\n" +
                               context.transcriptTail;
    for (const auto& pattern : rules.hostTerms) {
        std::vector<std::string> found;
        try {
            found = pattern.allMatches(joined, 1);
        } catch (const std::exception& error) {
            throw AICloudRedactionError(error.what());
        }
        for (const auto& match : found) {
            auto term = text::trimmed(match);
            if (!term.empty()) enter(std::move(term));
        }
    }
    std::vector<std::string> result;
    for (auto& [key, term] : terms) result.push_back(std::move(term));
    return result;
}

bool isConnectionDiagnosticLine(std::string_view line) {
    const auto trimmedLine = text::trimmed(line);
    if (trimmedLine.empty()) return false;
    const auto folded = text::lowercased(engine_text::foldDiacritics(trimmedLine));
    // The session's own lines, in whichever language they were written.
    for (const std::string_view prefix : {"terminal pregatit pentru", "conectare la", "canal shell deschis cu succes", "ssh 2.0",
                                          "terminal ready for ", "terminal bereit fur ", "shell channel opened successfully",
                                          "shell-kanal erfolgreich geoffnet"}) {
        if (folded.starts_with(prefix)) return true;
    }
    for (const std::string_view prefix : {"connecting to ", "verbinde mit "}) {
        if (folded.starts_with(prefix) && folded.ends_with("\u2026")) return true;
    }
    for (const std::string_view fragment : {"kex=", "hostkey=", "enc(c2s)=", "enc(s2c)=", "mac(c2s)=", "mac(s2c)=",
                                            "cmp(c2s)=", "cmp(s2c)="}) {
        if (folded.find(fragment) != std::string::npos) return true;
    }
    return false;
}

std::string dropConnectionDiagnosticLines(std::string_view transcript) {
    std::vector<std::string> kept;
    for (auto& line : redactionLines(transcript)) {
        if (!isConnectionDiagnosticLine(line)) kept.push_back(std::move(line));
    }
    return engine_text::joinedText(kept, "\n");
}

AICloudRedactionResult AICloudRedactionResult::redact(const LocalAIRequestContext& context,
                                                      const std::vector<std::string>& knownUsers) {
    const auto hosts = cloudHostTerms(context);
    const auto users = userTerms(knownUsers);
    std::int64_t counter = 0;
    AICloudRedactionResult result;
    result.context = context;
    auto& redacted = result.context;
    redacted.prompt = redactField(context.prompt, hosts, users, counter);
    if (context.lastCommand) redacted.lastCommand = redactField(*context.lastCommand, hosts, users, counter);
    if (context.currentDraftCommand) {
        redacted.currentDraftCommand = redactField(*context.currentDraftCommand, hosts, users, counter);
    }
    if (context.lastError) redacted.lastError = redactField(*context.lastError, hosts, users, counter);
    redacted.transcriptTail = redactField(dropConnectionDiagnosticLines(context.transcriptTail), hosts, users, counter);
    redacted.hostName = redactedHostPlaceholder(context.hostName);
    result.redactedFindingCount = counter;
    result.hasSensitiveSignals = counter > 0;
    return result;
}

std::string AICloudRedactionResult::summaryText() const {
    if (redactedFindingCount == 0) return "Nu am detectat secrete evidente in contextul selectat.";
    return std::to_string(redactedFindingCount) + " valori sensibile au fost mascate inainte de cloud.";
}

std::string redactCloudText(std::string_view text, const LocalAIRequestContext& context,
                            const std::vector<std::string>& knownUsers) {
    std::int64_t discarded = 0;
    return redactField(text, cloudHostTerms(context), userTerms(knownUsers), discarded);
}

}  // namespace kestrix
