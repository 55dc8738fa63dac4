#include "ai/SensitiveTextMasking.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ai/AICloudRedaction.hpp"
#include "ai/LocalAIRequestContext.hpp"
#include "session/TerminalSessionSecretMasking.hpp"
#include "shell/CommandTracking.hpp"

namespace kestrix {
namespace {

struct MaskingCase {
    std::string name;
    std::string input;
    std::string masked;    // after the eight rules
    std::string redacted;  // after all thirteen
};

const std::string kKeyBlock =
    "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmU=\nAAAA\n-----END OPENSSH PRIVATE KEY-----";

std::vector<MaskingCase> maskingCases() {
    return {
        {"plain text passes", "ls -la /var/log && df -h", "ls -la /var/log && df -h", "ls -la /var/log && df -h"},
        {"sshpass password", "sshpass -p x ssh root@web1", "sshpass -p [REDACTED] ssh root@web1",
         "sshpass -p [REDACTED] ssh root@web1"},
        {"sshpass quoted password, upper case", "SSHPASS  -p 'hunter 2' ssh a@b", "SSHPASS  -p [REDACTED] ssh a@b",
         "SSHPASS  -p [REDACTED] ssh a@b"},
        {"sshpass password glued to the flag", "sshpass -phunter2 ssh a@b", "sshpass -p[REDACTED] ssh a@b",
         "sshpass -p[REDACTED] ssh a@b"},
        {"token environment assignment", "export GITHUB_TOKEN=ghp_abc123 && make",
         "export GITHUB_TOKEN=[REDACTED] && make", "export GITHUB_TOKEN=[REDACTED] && make"},
        {"token assignment quoted value with a space", "export MY_TOKEN=\"a b c\" next",
         "export MY_TOKEN=[REDACTED] next", "export MY_TOKEN=[REDACTED] next"},
        {"lower-case variable name", "db_password=s3cret ./run", "db_password=[REDACTED] ./run",
         "db_password=[REDACTED] ./run"},
        {"password option with equals", "mysql --password=Pa55 -u root", "mysql --password=[REDACTED] -u root",
         "mysql --password=[REDACTED] -u root"},
        {"quoted option values", "tool --password 'a b' --token=\"c d\" x", "tool --password [REDACTED] --token=[REDACTED] x",
         "tool --password [REDACTED] --token=[REDACTED] x"},
        {"password option with space", "tool --PASSWORD Pa55", "tool --PASSWORD [REDACTED]", "tool --PASSWORD [REDACTED]"},
        {"token and api key options", "cli --token abc --api-key=xyz --secret s",
         "cli --token [REDACTED] --api-key=[REDACTED] --secret [REDACTED]",
         "cli --token [REDACTED] --api-key=[REDACTED] --secret [REDACTED]"},
        {"password key value keeps separator", "password: hunter2", "password: [REDACTED]", "password: [REDACTED]"},
        {"quoted key value loses its quotes", "token='abc def' rest", "token=[REDACTED] rest", "token=[REDACTED] rest"},
        {"bearer header", "curl -H \"Authorization: Bearer eyJhbGciOi.x-y_z\" https://api",
         "curl -H \"Authorization: Bearer [REDACTED]\" https://api",
         "curl -H \"Authorization: Bearer [REDACTED]\" https://api"},
        {"credentials in URL", "git clone https://alice:s3cr3t@git.example.com/repo.git",
         "git clone https://[REDACTED]:[REDACTED]@git.example.com/repo.git",
         "git clone https://[REDACTED]:[REDACTED]@git.example.com/repo.git"},
        {"URL without credentials", "curl https://example.com/a@b", "curl https://example.com/a@b",
         "curl https://example.com/a@b"},
        {"private key block", "before\n" + kKeyBlock + "\nafter", "before\n[PRIVATE KEY REDACTED]\nafter",
         "before\n[PRIVATE KEY REDACTED]\nafter"},
        {"two private key blocks stay apart", kKeyBlock + " mid " + kKeyBlock,
         "[PRIVATE KEY REDACTED] mid [PRIVATE KEY REDACTED]", "[PRIVATE KEY REDACTED] mid [PRIVATE KEY REDACTED]"},
        {"openai key only in the further rules", "key sk-abcdefghijklmnop1234 end", "key sk-abcdefghijklmnop1234 end",
         "key sk-[REDACTED] end"},
        {"short sk- word untouched", "sk-short", "sk-short", "sk-short"},
        {"template characters in values are literal", "password=$1\\x", "password=[REDACTED]", "password=[REDACTED]"},
        {"non-ASCII text around a secret", "parolă: token=ăîș€ gata", "parolă: token=[REDACTED] gata",
         "parolă: token=[REDACTED] gata"},
        {"our own jump host hint (en)", "The jump host jump1 refused the login. A jump host takes only a key, not a password: save it as a host with a private key or add the key to ssh-agent, then try again.", "The jump host jump1 refused the login. A jump host takes only a key, not a password: save it as a host with a private key or add the key to ssh-agent, then try again.", "The jump host jump1 refused the login. A jump host takes only a key, not a password: save it as a host with a private key or add the key to ssh-agent, then try again."},
        {"our own jump host hint (de)", "Der Jump-Host jump1 hat die Anmeldung abgelehnt. Ein Jump-Host nimmt nur einen Schlüssel, kein Passwort: speichere ihn als Host mit einem privaten Schlüssel oder füge den Schlüssel zu ssh-agent hinzu, dann versuche es erneut.", "Der Jump-Host jump1 hat die Anmeldung abgelehnt. Ein Jump-Host nimmt nur einen Schlüssel, kein Passwort: speichere ihn als Host mit einem privaten Schlüssel oder füge den Schlüssel zu ssh-agent hinzu, dann versuche es erneut.", "Der Jump-Host jump1 hat die Anmeldung abgelehnt. Ein Jump-Host nimmt nur einen Schlüssel, kein Passwort: speichere ihn als Host mit einem privaten Schlüssel oder füge den Schlüssel zu ssh-agent hinzu, dann versuche es erneut."},
        {"our own jump host hint (ro)", "Jump host-ul jump1 a refuzat autentificarea. Printr-un jump host se intră doar cu o cheie, nu cu parolă: salvează-l ca host cu o cheie privată sau adaugă cheia în ssh-agent, apoi reîncearcă.", "Jump host-ul jump1 a refuzat autentificarea. Printr-un jump host se intră doar cu o cheie, nu cu parolă: salvează-l ca host cu o cheie privată sau adaugă cheia în ssh-agent, apoi reîncearcă.", "Jump host-ul jump1 a refuzat autentificarea. Printr-un jump host se intră doar cu o cheie, nu cu parolă: salvează-l ca host cu o cheie privată sau adaugă cheia în ssh-agent, apoi reîncearcă."},
        {"a password after an article, ending the line", "here is a password: hunter2", "here is a password: [REDACTED]",
         "here is a password: [REDACTED]"},
        {"a password after an article, followed by words", "not a password: hunter2 it is", "not a password: [REDACTED] it is",
         "not a password: [REDACTED] it is"},
        {"a word value after no article", "the password: open sesame", "the password: [REDACTED] sesame",
         "the password: [REDACTED] sesame"},
        {"a token after an article, quoted", "no token: 'abc def' here", "no token: [REDACTED] here", "no token: [REDACTED] here"},
    };
}

TEST(SensitiveTextMasking, MasksAndRedactsTable) {
    for (const MaskingCase& c : maskingCases()) {
        EXPECT_EQ(applySecretMaskingRules(c.input), c.masked) << c.name;
        EXPECT_EQ(redactSensitiveText(c.input), c.redacted) << c.name;
    }
}

TEST(SensitiveTextMasking, RuleTablesHaveTheirOrder) {
    ASSERT_EQ(secretMaskingRules().size(), 8u);
    ASSERT_EQ(furtherSensitiveTextRules().size(), 5u);
    // The private-key block comes first so its body is never cut by later rules.
    EXPECT_EQ(secretMaskingRules().front().replacement, "[PRIVATE KEY REDACTED]");
    EXPECT_EQ(furtherSensitiveTextRules().back().pattern, secretMaskingRules().front().pattern);
}

TEST(SensitiveTextMasking, LaterRulesSeeEarlierResults) {
    // Rule 3 masks the option value; rule 6 must then leave "[REDACTED]" alone.
    EXPECT_EQ(applySecretMaskingRules("--password=abc"), "--password=[REDACTED]");
    // The further key-value rule sees the already-masked value and keeps it.
    EXPECT_EQ(redactSensitiveText("api_key: abc"), "api_key: [REDACTED]");
}

TEST(SensitiveTextMasking, InvalidUTF8WithoutSecretsIsKeptByteForByte) {
    const std::string bytes = std::string("ok \xC3\x28 \xFF end");
    EXPECT_EQ(applySecretMaskingRules(bytes), bytes);
}

TEST(SensitiveTextMasking, CommandContainsSecretTable) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"ls -la", false},
        {"export API_TOKEN=abc", true},
        {"MY_SECRETVALUE=1 ./x", true},
        {"sshpass -p x ssh h", true},
        {"curl -H 'Authorization: Bearer x'", true},
        {"echo $PASSWD", true},
        {"cat ~/.aws/credentials", false},
        {"Api_Key=1", true},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(commandContainsSecret(text), expected) << text;
    }
}

TEST(SensitiveTextMasking, RedactedCommandPreviewTable) {
    EXPECT_EQ(redactedCommandPreview(std::string(28, 'a')), std::string(28, 'a') + " [REDACTED]");
    EXPECT_EQ(redactedCommandPreview(std::string(29, 'a')), std::string(28, 'a') + "... [REDACTED]");
    EXPECT_EQ(redactedCommandPreview(std::string("   ")), std::nullopt);
    EXPECT_EQ(redactedCommandPreview(std::nullopt), std::nullopt);
    EXPECT_EQ(redactedCommandPreview(std::string(" a\nb\rc ")), "a b c [REDACTED]");
    // Cut by user-perceived characters: 28 two-byte letters stay whole.
    std::string letters;
    for (int i = 0; i < 29; ++i) letters += "ă";
    std::string expected;
    for (int i = 0; i < 28; ++i) expected += "ă";
    EXPECT_EQ(redactedCommandPreview(letters), expected + "... [REDACTED]");
}

// A masking table whose pattern does not compile: no caller gets the secret back.
TEST(SensitiveTextMasking, AFailingTableWithholdsTextFromEveryCaller) {
    const std::string secret = "mysql --password=hunter2 -h db";
    static constexpr std::array<SecretMaskingRule, 1> broken{{{"(?i)(--password=([^\\s]+)", "$1[REDACTED]"}}};
    {
        ScopedSecretMaskingRulesForTesting failing(broken);
        ASSERT_TRUE(secretMaskingFailure());
        EXPECT_EQ(maskSecrets(secret), std::nullopt);
        EXPECT_EQ(maskSensitiveText(secret), std::nullopt);
        EXPECT_EQ(maskSecrets("ls"), std::nullopt) << "a failing table proves no text clean";

        struct Caller {
            std::string name;
            std::function<std::string()> result;
        };
        const std::vector<Caller> callers{
            {"eight rules", [&] { return applySecretMaskingRules(secret); }},
            {"thirteen rules", [&] { return redactSensitiveText(secret); }},
            {"command preview", [&] { return trackedCommandPreview(secret); }},
            {"transcript line", [&] { return maskTranscriptSecrets("$ " + secret, {}); }},
        };
        for (const auto& caller : callers) {
            const auto shown = caller.result();
            EXPECT_EQ(shown.find("hunter2"), std::string::npos) << caller.name << ": " << shown;
        }
        EXPECT_EQ(applySecretMaskingRules(secret), maskingFailedPlaceholder);
        EXPECT_EQ(redactSensitiveText("ls"), maskingFailedPlaceholder);
        // Callers that compare the masked text with the input now treat it as sensitive.
        EXPECT_TRUE(isSensitiveTrackedCommand("ls -la"));

        LocalAIRequestContext context;
        context.prompt = secret;
        context.hostName = "db";
        EXPECT_THROW(AICloudRedactionResult::redact(context, {"ops"}), AICloudRedactionError);
        EXPECT_THROW(redactCloudText(secret, context, {"ops"}), AICloudRedactionError);
    }
    // The real table is back.
    EXPECT_FALSE(secretMaskingFailure());
    EXPECT_EQ(applySecretMaskingRules(secret), "mysql --password=[REDACTED] -h db");
    EXPECT_FALSE(isSensitiveTrackedCommand("ls -la"));
}

}  // namespace
}  // namespace kestrix
