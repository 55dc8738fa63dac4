#include "ai/AICloudRedaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrix {
namespace {

struct FieldCase {
    std::string name;
    std::string input;
    std::string expected;
    std::int64_t findings;
};

// Each input stands as the prompt of a context whose host name has no term of its own.
TEST(AICloudRedactionTest, FieldRedactionAndCounting) {
    const std::vector<FieldCase> cases{
        {"plain text", "ls -la /var/log", "ls -la /var/log", 0},
        {"password key and value", "password: hunter2", "password: [REDACTED]", 2},
        {"passphrase only masked once", "passphrase=abc", "passphrase=[REDACTED]", 1},
        {"bearer header", "Authorization: Bearer abc.def", "Authorization: Bearer [REDACTED]", 1},
        {"credentials in URL", "git clone https://bob:pw@example/x", "git clone https://[REDACTED]:[REDACTED]@example/x", 2},
        {"PGPASSWORD assignment", "PGPASSWORD=s3cret psql", "PGPASSWORD=[REDACTED] psql", 3},
        {"user at IP with port", "ssh deploy@10.0.0.5:2222", "ssh [REDACTED_USER]@[REDACTED_HOST]:[REDACTED_PORT]", 3},
        {"ssh -p is left alone", "ssh -p 2222 box", "ssh -p 2222 box", 0},
        {"port assignments", "port=2222 Port: 2222", "port=[REDACTED_PORT] Port: [REDACTED_PORT]", 2},
        {"home path takes the semicolon", "/home/carol; whoami", "/home/[REDACTED_USER] whoami", 1},
        {"mac home path", "/Users/bob/projects", "/Users/[REDACTED_USER]/projects", 1},
        {"32-character token", std::string(32, 'A'), "[REDACTED_TOKEN]", 1},
        {"31 characters stay", std::string(31, 'A'), std::string(31, 'A'), 0},
        {"padding stays behind the token", std::string(40, 'b') + "==", "[REDACTED_TOKEN]==", 1},
    };
    for (const auto& c : cases) {
        LocalAIRequestContext context;
        context.prompt = c.input;
        context.hostName = "alpha";
        const auto result = AICloudRedactionResult::redact(context, {});
        EXPECT_EQ(result.context.prompt, c.expected) << c.name;
        EXPECT_EQ(result.redactedFindingCount, c.findings) << c.name;
        EXPECT_EQ(result.hasSensitiveSignals, c.findings > 0) << c.name;
    }
}

TEST(AICloudRedactionTest, HostAndUserTermsAcrossFields) {
    LocalAIRequestContext context;
    context.hostName = "db-prod-1";
    context.prompt = "why is web-prod-3 slow for alice?";
    context.lastCommand = "ssh alice@build-box uptime";
    context.lastError = "DB-PROD-1 refused alice";
    context.transcriptTail = "Terminal pregătit pentru db-prod-1\nSSH 2.0 banner\nkex=curve25519\r\nalice logged in on web-prod-3";
    const auto result = AICloudRedactionResult::redact(context, {"alice", "root", "ab"});
    EXPECT_EQ(result.context.hostName, "[REDACTED_HOST:prod]");
    EXPECT_EQ(result.context.prompt, "why is [REDACTED_HOST] slow for [REDACTED_USER]?");
    EXPECT_EQ(result.context.lastCommand, "ssh [REDACTED_USER]@[REDACTED_HOST] uptime");
    EXPECT_EQ(result.context.lastError, "[REDACTED_HOST] refused [REDACTED_USER]");
    // The diagnostic lines go; the CR LF pair leaves an empty line that stays.
    EXPECT_EQ(result.context.transcriptTail, "\n[REDACTED_USER] logged in on [REDACTED_HOST]");
    for (const auto& field : {result.context.prompt, *result.context.lastCommand, *result.context.lastError,
                              result.context.transcriptTail}) {
        EXPECT_EQ(field.find("alice"), std::string::npos);
        EXPECT_EQ(field.find("prod-"), std::string::npos);
        EXPECT_EQ(field.find("build-box"), std::string::npos);
    }
    EXPECT_EQ(result.summaryText(), std::to_string(result.redactedFindingCount) +
                                        " valori sensibile au fost mascate inainte de cloud.");
}

TEST(AICloudRedactionTest, HostTermAndPlaceholderRules) {
    struct Case {
        std::string term;
        bool accepted;
    };
    for (const auto& c : std::vector<Case>{{"localhost", false}, {"prod", false}, {"db", false}, {"alpha", false},
                                           {"alpha7", true}, {"build-box", true}, {"buildhost", true},
                                           {"[REDACTED_HOST]", false}, {"", false}}) {
        EXPECT_EQ(isCloudHostTerm(c.term), c.accepted) << c.term;
    }
    EXPECT_EQ(redactedHostPlaceholder("db-prod-1"), "[REDACTED_HOST:prod]");
    EXPECT_EQ(redactedHostPlaceholder("build01"), "[REDACTED_HOST]");
    EXPECT_EQ(redactedHostPlaceholder("  "), "[REDACTED_HOST]");
    EXPECT_EQ(redactedHostPlaceholder("qa-box"), "[REDACTED_HOST:test]");

    LocalAIRequestContext plain;
    plain.hostName = "alpha";
    plain.prompt = "alpha is down";
    const auto result = AICloudRedactionResult::redact(plain, {"ec2-user"});
    EXPECT_EQ(result.context.prompt, "alpha is down");
    EXPECT_EQ(result.summaryText(), "Nu am detectat secrete evidente in contextul selectat.");
}

TEST(AICloudRedactionTest, TermsWithPatternCharactersAreLiteral) {
    LocalAIRequestContext context;
    context.hostName = "a+b.c(1)";
    context.prompt = "reach a+b.c(1) or aab.c1";
    const auto redacted = redactCloudText("talk to a+b.c(1) now", context, {"x.y*z"});
    EXPECT_EQ(redacted, "talk to [REDACTED_HOST] now");
    EXPECT_EQ(redactCloudText("user x.y*z and xxyyz", context, {"x.y*z"}), "user [REDACTED_USER] and xxyyz");
}

TEST(AICloudRedactionTest, DiagnosticLines) {
    for (const auto* line : {"Conectare la host", "Canal shell deschis cu succes", "  SSH 2.0-OpenSSH", "hostkey=ssh-ed25519",
                             "Terminal pregătit pentru x"}) {
        EXPECT_TRUE(isConnectionDiagnosticLine(line)) << line;
    }
    EXPECT_FALSE(isConnectionDiagnosticLine("   "));
    EXPECT_FALSE(isConnectionDiagnosticLine("ls -la"));
    EXPECT_EQ(dropConnectionDiagnosticLines("a\nkex=x\n\nb"), "a\n\nb");
}

}  // namespace
}  // namespace kestrix
