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

struct ShapeCase {
    std::string name;
    std::string secret;
    std::string text;      // holds `secret`
    std::string redacted;  // the text as it may leave the machine
};

// Credential shapes known by their form alone, in the prompt and in the transcript; none reaches the
// redacted context, and the consent preview shows the masked form.
TEST(AICloudRedactionTest, WellKnownCredentialShapesAreMaskedWhereverTheyStand) {
    const std::string openSSHKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n"
                                   "-----END OPENSSH PRIVATE KEY-----";
    const std::string pgpKey = "-----BEGIN PGP PRIVATE KEY BLOCK-----\nlQOYBGX4kq8BCADk\n-----END PGP PRIVATE KEY BLOCK-----";
    const std::vector<ShapeCase> cases{
        {"AWS access key id", "AKIAIOSFODNN7EXAMPLE", "aws configure set aws_access_key_id AKIAIOSFODNN7EXAMPLE",
         "aws configure set aws_access_key_id [REDACTED]"},
        {"AWS temporary key id", "ASIAY34FZKBOKMUTVV7A", "key ASIAY34FZKBOKMUTVV7A in use", "key [REDACTED] in use"},
        {"OpenAI project key", "T3BlbkFJx9Qm2vLr8Kd", "curl api -u sk-proj-T3BlbkFJx9Qm2vLr8Kd", "curl api -u sk-proj-[REDACTED]"},
        {"Anthropic key", "api03-Xk9vQ2mLr8Tz4Wq", "echo sk-ant-api03-Xk9vQ2mLr8Tz4Wq", "echo sk-ant-[REDACTED]"},
        {"Google API key", "AIzaSyDdI0hCZtE6vySjMm-WEfRq3CPzqKqqsHI", "maps AIzaSyDdI0hCZtE6vySjMm-WEfRq3CPzqKqqsHI ok",
         "maps [REDACTED] ok"},
        {"GitHub token", "ghp_16C7e42F292c6912E7710c838347Ae178B4a", "git push ghp_16C7e42F292c6912E7710c838347Ae178B4a",
         "git push [REDACTED]"},
        {"GitLab token", "glpat-x3Zq8Lm2Vr9Tk4Wp7Yb1", "CI glpat-x3Zq8Lm2Vr9Tk4Wp7Yb1", "CI [REDACTED]"},
        {"Slack token", "xoxb-2048-1234567890-Abc", "slack xoxb-2048-1234567890-Abc", "slack [REDACTED]"},
        {"Stripe key", "sk_live_4eC39HqLyjWDarjtT1zdp7dc", "stripe sk_live_4eC39HqLyjWDarjtT1zdp7dc", "stripe [REDACTED]"},
        {"bearer token without a header name", "eyJhbGciOi.J9x", "curl -H 'X-Auth: Bearer eyJhbGciOi.J9x' api",
         "curl -H 'X-Auth: Bearer [REDACTED]' api"},
        {"OpenSSH private key", "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ", "cat id\n" + openSSHKey + "\ndone",
         "cat id\n[PRIVATE KEY REDACTED]\ndone"},
        {"PGP private key", "lQOYBGX4kq8BCADk", "gpg --export-secret-keys\n" + pgpKey, "gpg --export-secret-keys\n[REDACTED]"},
    };
    for (const auto& c : cases) {
        LocalAIRequestContext context;
        context.hostName = "alpha";
        context.prompt = c.text;
        context.lastCommand = c.text;
        context.transcriptTail = c.text;
        const auto result = AICloudRedactionResult::redact(context, {});
        EXPECT_EQ(result.context.prompt, c.redacted) << c.name;
        EXPECT_EQ(result.context.lastCommand, c.redacted) << c.name;
        EXPECT_EQ(result.context.transcriptTail, c.redacted) << c.name;
        EXPECT_TRUE(result.hasSensitiveSignals) << c.name;
        EXPECT_EQ(redactCloudText(c.text, context, {}), c.redacted) << c.name;
    }
    // Words that only look like the start of a shape stay.
    LocalAIRequestContext plain;
    plain.hostName = "alpha";
    plain.prompt = "Bearer authentication uses AKIA keys; ask-me later";
    EXPECT_EQ(AICloudRedactionResult::redact(plain, {}).context.prompt, plain.prompt);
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
