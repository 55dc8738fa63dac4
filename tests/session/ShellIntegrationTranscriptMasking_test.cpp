/*
 * Table-driven checks of two functions: one lists the secret values found in a command line, the
 * other replaces secrets in transcript text with a marker. The second is also handed a list of
 * known values, so its cases cover text where no option stands next to the secret.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/TerminalSessionSecretMasking.hpp"

namespace kestrix {
namespace {

TEST(TranscriptMasking, SecretValuesOfACommandLine) {
    struct Case {
        const char* name;
        std::string command;
        // Compared as a whole vector, so an empty list asserts that nothing is reported.
        std::vector<std::string> values;
    };
    const std::vector<Case> cases{
        {"sshpass", "sshpass -p hunter2 ssh web1", {"hunter2"}},
        {"assignment", "TOKEN=abc123def make deploy", {"abc123def"}},
        {"option with equals", "mysql --password=s3cret -h db", {"s3cret"}},
        {"quoted option value", "tool --password 'pa ss'", {}},  // split by the space: nothing safe to hide
        {"short value kept", "sshpass -p abc ssh web1", {}},
        {"plain command", "ls -la /etc", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maskedSecretValues(c.command), c.values) << c.name;
    }
}

TEST(TranscriptMasking, HidesRuleMatchesAndKnownValuesWherever) {
    // The first case's pw123 is absent here, so only a rule can hide it; the output case has no
    // option, so only this list can.
    const std::vector<std::string> known{"hunter2A"};
    struct Case {
        const char* name;
        std::string text;
        std::string masked;
    };
    const std::vector<Case> cases{
        {"rule match", "ana@web1:~$ sshpass -p pw123 ssh x", "ana@web1:~$ sshpass -p [REDACTED] ssh x"},
        {"line-editor redraw leaves the value apart from its option",
         "ana@web1:~$ eecho sshpass -p hunter2A -p hunter2A", "ana@web1:~$ eecho sshpass -p [REDACTED] -p [REDACTED]"},
        {"known value in later output", "hunter2A\r\nhunter2Ahunter2A", "[REDACTED]\r\n[REDACTED][REDACTED]"},
        {"ordinary output untouched", "300000", "300000"},
    };
    for (const auto& c : cases) {
        // A non-fatal check: a failing row prints its name and the remaining rows still run.
        EXPECT_EQ(maskTranscriptSecrets(c.text, known), c.masked) << c.name;
    }
}

}  // namespace
}  // namespace kestrix
