#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/RecordingRedaction.hpp"

namespace kestrix {
namespace {

using Counts = std::optional<std::pair<std::int64_t, std::int64_t>>;

TEST(RecordingRedaction, OutputIsCountedInNonEmptyLinesAndUTF8Bytes) {
    struct Case {
        std::string name;
        std::optional<std::string> text;
        Counts expected;
    };
    const std::vector<Case> cases{
        {"absent", std::nullopt, std::nullopt},
        {"only spaces", "  \n \t ", std::nullopt},
        {"blank lines between", "a\n\nb\r\n\r\nc", std::pair{3, 9}},
        {"trimmed first", "\n  x  \n", std::pair{1, 1}},
        {"other line breaks", "a\vb\fc\u0085d\u2028e", std::pair{5, 12}},
        {"two-byte letter", "ă", std::pair{1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outputLineAndByteCounts(c.text), c.expected);
    }
}

TEST(RecordingRedaction, RecordedCommandsKeepNothingOfASecret) {
    struct Case {
        std::string command;
        bool mask;
        std::string expected;
        bool secret;
    };
    const std::vector<Case> cases{
        {"  ls -la\r\n", true, "ls -la", false},
        {"sshpass -p 'hunter2' ssh x", true, "[REDACTED]", true},
        {"export MY_SECRETVALUE=abc", true, "[REDACTED]", true},
        {"sshpass -p 'hunter2' ssh x", false, "sshpass -p [REDACTED] ssh x", true},
        {"git clone https://u:pw@example.test/r", true, "git clone https://[REDACTED]:[REDACTED]@example.test/r", false},
        {"   ", true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        bool secret = false;
        EXPECT_EQ(recordedCommandText(c.command, c.mask, secret), c.expected);
        EXPECT_EQ(secret, c.secret);
    }
}

TEST(RecordingRedaction, MacroDetailsListTheStepCommandAndOutput) {
    EXPECT_EQ(macroStepLogDetails("Deploy", "Build", "  ", std::nullopt), "Macro: Deploy\nStep: Build");
    EXPECT_EQ(macroStepLogDetails("Deploy", "Build", std::string(72, 'x'), "ok\nok"),
              "Macro: Deploy\nStep: Build\nCommand preview: " + std::string(72, 'x') + "\nOutput lines: 2\nOutput bytes: 5");
    EXPECT_EQ(macroStepLogDetails("D", "S", std::string(73, 'x'), std::nullopt),
              "Macro: D\nStep: S\nCommand preview: " + std::string(72, 'x') + "...");
    EXPECT_EQ(macroStepLogDetails("D", "S", "mysql --password=hunter2 -e 'select 1'", std::nullopt),
              "Macro: D\nStep: S\nCommand preview: [REDACTED]");
    EXPECT_EQ(macroStepLogDetails("D", "S", "echo a\necho b", std::nullopt), "Macro: D\nStep: S\nCommand preview: echo a echo b");
    EXPECT_EQ(macroRunLogDetails("Deploy", "done\n"), "Macro: Deploy\nOutput lines: 1\nOutput bytes: 4");
    EXPECT_EQ(macroRunLogDetails("Deploy", std::nullopt), "Macro: Deploy");
}

}  // namespace
}  // namespace kestrix
