#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "automation/MacroStepOutput.hpp"
#include "shell/TerminalBuffer.hpp"

namespace kestrix {
namespace {

// Runs the line in /bin/sh with `sudo` standing for a function that drops "--" and runs the rest.
std::string shellOutput(const std::string& line) {
    const std::string script = "sudo() { [ \"$1\" = -- ] && shift; \"$@\"; }; " + line;
    std::string quoted = "'";
    for (const char c : script) quoted += c == '\'' ? std::string(R"('\'')") : std::string(1, c);
    quoted += "'";
    std::string output;
    if (FILE* pipe = ::popen(("/bin/sh -c " + quoted).c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (const auto count = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), count);
        ::pclose(pipe);
    }
    return output;
}

TEST(MacroStepOutput, SudoWrappingQuotesTheCommandSoTheShellGetsItUnchanged) {
    struct Row {
        std::string command;
        bool runAsSudo;
        std::string sent;
    };
    const std::vector<Row> rows = {
        {"  df -h \n", true, "sudo -- sh -lc 'df -h'"},
        {"echo it's", true, R"(sudo -- sh -lc 'echo it'"'"'s')"},
        {"sudo systemctl restart nginx", true, "sudo systemctl restart nginx"},
        {"SUDO ls", true, "SUDO ls"},
        {"sudo\tls", true, "sudo\tls"},
        {"sudoedit /etc/hosts", true, "sudo -- sh -lc 'sudoedit /etc/hosts'"},
        {"  echo it's \n", false, "echo it's"},
        {"", true, "sudo -- sh -lc ''"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(sudoWrappedCommand(row.command, row.runAsSudo), row.sent);
    }
    // Through a real shell: quotes, dollars and backslashes arrive as typed.
    for (const std::string command : {R"x(echo "it's" "$((1+2))" '$HOME' a\\b)x", R"x(printf '%s|' "a b" 'c'"'"'d')x"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(shellOutput(sudoWrappedCommand(command, true)), shellOutput(command));
        EXPECT_FALSE(shellOutput(command).empty());
    }
}

TEST(MacroStepOutput, CompactingKeepsTheFirstNonEmptyLinesAndCutsLongText) {
    std::string tenLines;
    for (int i = 1; i <= 10; ++i) tenLines += "line " + std::to_string(i) + "\n\n";
    EXPECT_EQ(compactMacroOutput(tenLines, 280, 6), "line 1\nline 2\nline 3\nline 4\nline 5\nline 6");
    EXPECT_EQ(compactMacroOutput(std::string(300, 'x'), 280, 6), std::string(280, 'x') + "...");
    EXPECT_EQ(compactMacroOutput(std::string(280, 'x'), 280, 6), std::string(280, 'x'));
    EXPECT_EQ(compactMacroOutput(" \r\n\t ", 280, 6), "");
    EXPECT_EQ(compactMacroOutput("  a \r\n b\rc\u2028d\u0085e", 280, 6), "a\nb\nc\nd\ne");
    EXPECT_EQ(compactMacroOutput("ăîș", 2, 6), "ăî...");
}

Macro::Step stepWith(std::optional<std::string> pattern, std::optional<std::string> successMessage = std::nullopt) {
    Macro::Step step;
    step.expectedPattern = std::move(pattern);
    step.successMessage = std::move(successMessage);
    return step;
}

TEST(MacroStepOutput, ThePatternIsFoundAnywhereInTheOutputInAnyCase) {
    std::string longOutput;
    for (int i = 1; i <= 9; ++i) longOutput += "row " + std::to_string(i) + "\n";
    longOutput += "Active: active (running)";
    struct Row {
        std::optional<std::string> pattern;
        std::string output;
        bool matches;
    };
    const std::vector<Row> rows = {
        {std::nullopt, "", true},
        {"   ", "anything", true},
        {"ACTIVE: Active", "  active: active  ", true},
        {"Active: active", longOutput, true},
        {"ERROR", "[ERROR] disk full", true},
        {"inactive", "Active: active", false},
        {"Ăla", "ăla", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pattern.value_or("<none>"));
        EXPECT_EQ(matchesExpectedPattern(stepWith(row.pattern), row.output), row.matches);
    }
}

TEST(MacroStepOutput, TheResultTextKeepsAMissingPatternVisible) {
    std::string sevenLines;
    for (int i = 1; i <= 7; ++i) sevenLines += "out " + std::to_string(i) + "\n";
    EXPECT_EQ(expectedPatternCheck(false, stepWith("ready"), false, sevenLines),
              "out 1\nout 2\nout 3\nout 4\nout 5\nPattern lipsa: ready");
    EXPECT_EQ(expectedPatternCheck(false, stepWith("ready"), false, ""), "Pattern lipsa: ready");
    const auto longLine = expectedPatternCheck(false, stepWith("ready"), false, std::string(400, 'z'));
    EXPECT_EQ(longLine, std::string(280, 'z') + "...\nPattern lipsa: ready");
    EXPECT_EQ(expectedPatternCheck(true, stepWith(std::nullopt, "Totul e bine"), true, "output"), "Totul e bine");
    EXPECT_EQ(expectedPatternCheck(true, stepWith(std::nullopt, ""), true, "output"), "output");
    EXPECT_EQ(expectedPatternCheck(false, stepWith(std::nullopt, "Totul e bine"), true, "boom"), "boom");
    EXPECT_EQ(expectedPatternCheck(false, stepWith(std::nullopt), true, ""), "Comanda a esuat fara output.");
    EXPECT_EQ(expectedPatternCheck(true, stepWith(std::nullopt), true, ""), "Comanda a rulat fara output.");
}

TEST(MacroStepOutput, TimeLimitsAreAtLeastFiveSecondsAndBoundedAndDurationsAlwaysPrint) {
    EXPECT_EQ(macroStepTimeLimitSeconds(0), 5);
    EXPECT_EQ(macroStepTimeLimitSeconds(-40), 5);
    EXPECT_EQ(macroStepTimeLimitSeconds(5), 5);
    EXPECT_EQ(macroStepTimeLimitSeconds(30), 30);
    EXPECT_EQ(macroStepTimeLimitSeconds(std::numeric_limits<std::int64_t>::max()), maximumMacroStepTimeLimitSeconds);

    struct Row {
        double seconds;
        std::string text;
    };
    const std::vector<Row> rows = {
        {0.4, "1s"},      {-3, "1s"},       {42, "42s"},          {59.4, "59s"},
        {59.5, "1m 0s"},  {125, "2m 5s"},   {3600, "1h 0m"},      {93'599, "25h 59m"},
        {std::numeric_limits<double>::quiet_NaN(), "—"},
        {std::numeric_limits<double>::infinity(), "—"},
        {-std::numeric_limits<double>::infinity(), "—"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(macroDurationText(row.seconds), row.text);
    }
    EXPECT_FALSE(macroDurationText(1e300).empty());
}

TEST(MacroStepOutput, TheOutputWindowFollowsNewLinesWhenTheTranscriptsHeadIsTrimmed) {
    TerminalBuffer buffer(500);
    const auto append = [&](const std::string& text) { buffer.appendLines({TerminalBuffer::Line::make(text, TerminalBuffer::Line::Kind::output)}); };
    for (int i = 0; i < 500; ++i) append("old " + std::to_string(i));
    const MacroStepOutputWindow window(buffer);
    EXPECT_EQ(window.text(buffer), "");
    append("new 1");
    append("new 2");
    ASSERT_GT(buffer.droppedLineCount, 0) << "the head was trimmed";
    EXPECT_EQ(window.text(buffer), "new 1\nnew 2");

    // After a clear, everything is new.
    buffer.lines.clear();
    buffer.droppedLineCount = 0;
    append("after clear");
    EXPECT_EQ(window.text(buffer), "after clear");
}

}  // namespace
}  // namespace kestrix
