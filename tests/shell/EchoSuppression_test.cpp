#include "shell/EchoSuppression.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/ShellIntegration.hpp"
#include "ShellTestText.hpp"

namespace kestrix {
namespace {

struct EchoRun {
    std::string shownEcho;
    std::string text;
    int diverged = 0;
    int partiallyDiverged = 0;
};

class EchoSuppression : public ::testing::Test {
protected:
    EchoRun feed(const std::vector<std::string>& chunks) {
        EchoRun run;
        for (const std::string& chunk : chunks) {
            const EchoSuppressionResult result = suppressEchoedInput(chunk, expectations);
            run.shownEcho += result.shownEcho;
            run.text += result.text;
            run.diverged += result.diverged;
            run.partiallyDiverged += result.partiallyDiverged;
        }
        return run;
    }

    ShellIntegrationEchoExpectations expectations;
    const std::string wrapper = wrapCommandWithExitMarker("uptime", "0123456789abcdef0123456789abcdef");
};

TEST_F(EchoSuppression, WrappedCommandEchoBecomesALineBreak) {
    expectations.expectShellIntegrationEcho(wrapper, true, false);
    const std::string echoed = wrapper.substr(0, wrapper.size() - 1);
    // With a prompt in front, in one piece.
    EchoRun run = feed({"ana@web1:~$ " + echoed + "\r\n 10:00 up 3 days\r\n"});
    EXPECT_EQ(run.text, "\r\n 10:00 up 3 days\r\n");
    EXPECT_EQ(run.diverged + run.partiallyDiverged, 0);
    EXPECT_FALSE(expectations.isExpectingEcho());
    EXPECT_TRUE(expectations.pendingShellIntegrationEchoRawBuffer.empty());
    // Without a prompt, split inside the line: the start is held until the rest arrives.
    expectations.expectShellIntegrationEcho(wrapper, true, false);
    run = feed({echoed.substr(0, 20), echoed.substr(20) + "\r\nup\r\n"});
    EXPECT_EQ(run.text, "\r\nup\r\n");
    EXPECT_EQ(run.diverged + run.partiallyDiverged, 0);
}

// A terminal narrower than the wrapped command: bash and zsh redraw around each wrap (a blank past the margin,
// the row's first character written again), in one piece or in small ones; the echo still gives way to one
// line break and the output follows on its own row.
TEST_F(EchoSuppression, WrappedCommandEchoDrawnAcrossNarrowRowsBecomesALineBreak) {
    const std::string echoed = wrapper.substr(0, wrapper.size() - 1);
    std::string bash = echoed.substr(0, echoed.size() - 1) + " \r\x1b[A";
    for (int column = 0; column < 39; ++column) bash += "\x1b[C";
    bash += "\x1b[K\"\r\n";
    const std::string zsh =
        "{\b{ uptime; }; __kestrix_sta \r\x1b[Kt\rtus=$?; printf '\\033]633;D;%s; \r\x1b[K%\r%s\\007' "
        "'0123456789abcdef01234 \r\x1b[K5\r56789abcdef' \"$__kestrix_statu \r\x1b[Ks\rs\"\x1b[?2004l\r\r\n";
    for (const auto& [shell, drawing] : std::vector<std::pair<std::string, std::string>>{{"bash", bash}, {"zsh", zsh}}) {
        for (const std::size_t piece : {drawing.size(), std::size_t{7}}) {
            SCOPED_TRACE(shell + " in pieces of " + std::to_string(piece));
            expectations.expectShellIntegrationEcho(wrapper, true, false);
            std::vector<std::string> chunks;
            for (std::size_t at = 0; at < drawing.size(); at += piece) chunks.push_back(drawing.substr(at, piece));
            chunks.push_back(" 10:00 up 3 days\r\n");
            const EchoRun run = feed(chunks);
            EXPECT_EQ(run.text, "\r\n 10:00 up 3 days\r\n");
            EXPECT_EQ(run.diverged + run.partiallyDiverged, 0);
            EXPECT_FALSE(expectations.isExpectingEcho());
        }
    }
}

// A wrapped command given the command to show in its place: the screen gets what the shell drew ahead of the
// wrapper (a prompt in the same chunk, the wipe of a half-typed "ls"), then the command and a line break, and
// none of the wrapper, whether the shell drew it on one row or wrapped it across narrow ones.
TEST_F(EchoSuppression, WrappedCommandEchoShowsTheCommandInItsPlace) {
    const std::string echoed = wrapper.substr(0, wrapper.size() - 1);
    std::string bashNarrow = echoed.substr(0, echoed.size() - 1) + " \r\x1b[A";
    for (int column = 0; column < 39; ++column) bashNarrow += "\x1b[C";
    bashNarrow += "\x1b[K\"\r\n";
    const std::string zshNarrow =
        "{\b{ uptime; }; __kestrix_sta \r\x1b[Kt\rtus=$?; printf '\\033]633;D;%s; \r\x1b[K%\r%s\\007' "
        "'0123456789abcdef01234 \r\x1b[K5\r56789abcdef' \"$__kestrix_statu \r\x1b[Ks\rs\"\x1b[?2004l\r\r\n";
    const std::string bashWipe = "\b\b\x1b[K\a";
    const std::string zshWipe = "\b\b  \b\b";
    struct Case {
        std::string name;
        std::string drawing;
        std::string ahead;
        bool inPieces = true;  // a prompt is held only in the chunk that brings the echo's start with it
    };
    const std::vector<Case> cases{
        {"prompt in front", "ana@web1:~$ " + echoed + "\r\n", "ana@web1:~$ ", false},
        {"bash narrow", bashNarrow, ""},
        {"zsh narrow", zshNarrow, ""},
        {"bash wipe", bashWipe + echoed + "\r\n", bashWipe},
        {"zsh wipe", zshWipe + "{\b" + echoed + "\x1b[?2004l\r\r\n", zshWipe},
        {"title ahead", "\x1b]0;ana@web1: {x}\a" + echoed + "\r\n", "\x1b]0;ana@web1: {x}\a"},
    };
    for (const auto& current : cases) {
        for (const std::size_t piece : {current.drawing.size(), current.inPieces ? std::size_t{7} : current.drawing.size()}) {
            SCOPED_TRACE(current.name + " in pieces of " + std::to_string(piece));
            expectations.expectShellIntegrationEcho(wrapper, true, false, false, "uptime");
            std::vector<std::string> chunks;
            for (std::size_t at = 0; at < current.drawing.size(); at += piece) chunks.push_back(current.drawing.substr(at, piece));
            chunks.push_back(" 10:00 up 3 days\r\n");
            const EchoRun run = feed(chunks);
            EXPECT_EQ(run.shownEcho, current.ahead + "uptime\r\n");
            EXPECT_EQ(run.text, " 10:00 up 3 days\r\n");
            EXPECT_EQ(run.diverged + run.partiallyDiverged, 0);
            EXPECT_FALSE(expectations.isExpectingEcho());
            EXPECT_TRUE(expectations.pendingShellIntegrationEchoShownInPlace.empty());
        }
    }
}

// A command sent as it is: its echo, with the line editor's wipe of a half-typed line in front, reaches the
// screen as drawn and is kept apart from the output after it, also when it comes in pieces.
TEST_F(EchoSuppression, ShownCommandEchoKeepsTheShellsDrawingApartFromTheOutput) {
    const std::string wipe = "\b\b\b\b\b\x1b[K\a";
    for (const auto& chunks : std::vector<std::vector<std::string>>{
             {wipe + "echo hi\r\nhi\r\n"}, {wipe, "echo", " hi\r", "\nhi\r\n"}}) {
        expectations.expectShellIntegrationEcho("echo hi\r", true, false, true);
        const EchoRun run = feed(chunks);
        EXPECT_EQ(run.shownEcho, wipe + "echo hi\r\n");
        EXPECT_EQ(run.text, "hi\r\n");
        EXPECT_EQ(run.diverged + run.partiallyDiverged, 0);
        EXPECT_FALSE(expectations.isExpectingEcho());
    }
    // Behind the echo of a wrapped command, which gives way to its line break, the order stays as it came.
    expectations.expectShellIntegrationEcho(wrapper, true, false);
    expectations.expectShellIntegrationEcho("ls\r", true, false, true);
    const EchoRun run = feed({wrapper.substr(0, wrapper.size() - 1) + "\r\n$ ls\r\nfile\r\n"});
    EXPECT_EQ(run.shownEcho, "\r\n$ ls\r\n");
    EXPECT_EQ(run.text, "file\r\n");
}

TEST_F(EchoSuppression, HookScriptEchoBehindThePromptIsSwallowedAcrossChunks) {
    const std::string script = shellIntegrationHookScript(makeCommandMarkerNonce());
    expectations.expectHookScriptEcho(script);
    const auto lines = shellIntegrationHookScriptEchoLines(script);
    ASSERT_EQ(lines.size(), 1u);
    const std::string echo = "$ " + lines.front() + "\r\n";
    const std::size_t split = echo.size() / 2;
    const EchoRun run = feed({echo.substr(0, split), echo.substr(split)});
    EXPECT_EQ(run.text, "");
    EXPECT_EQ(run.diverged + run.partiallyDiverged, 0);
    EXPECT_FALSE(expectations.isExpectingEcho());
}

TEST_F(EchoSuppression, BannerFirstReleasesEverything) {
    expectations.expectShellIntegrationEcho("ls", true, false);
    expectations.expectShellIntegrationEcho("pwd", true, false);
    const EchoRun run = feed({"Welcome to web1\r\nls\r\n", "pwd\r\n"});
    EXPECT_EQ(run.text, "Welcome to web1\r\nls\r\npwd\r\n");
    EXPECT_EQ(run.diverged, 1);
    EXPECT_FALSE(expectations.isExpectingEcho());
}

TEST_F(EchoSuppression, IncompleteLinesAreHeldOnlyWhileTheyMayBecomeTheEcho) {
    expectations.expectShellIntegrationEcho(wrapper, true, false);
    EchoRun run = feed({"{ upti"});
    EXPECT_EQ(run.text, "");
    EXPECT_EQ(expectations.pendingShellIntegrationEchoRawBuffer, "{ upti");

    run = feed({"\r\nana@web1:~$ { upti"});
    // The blank line diverges; a prompt before a partial wrapper is a partial divergence only without LF.
    EXPECT_EQ(run.diverged, 1);
    EXPECT_EQ(run.text, "{ upti\r\nana@web1:~$ { upti");

    ShellIntegrationEchoExpectations fresh;
    fresh.expectShellIntegrationEcho(wrapper, true, false);
    const EchoSuppressionResult partial = suppressEchoedInput("ana@web1:~$ { upti", fresh);
    EXPECT_TRUE(partial.partiallyDiverged);
    EXPECT_EQ(partial.text, "ana@web1:~$ { upti");
    EXPECT_FALSE(fresh.isExpectingEcho());
}

TEST_F(EchoSuppression, TypedDraftBareLineBreakIsDropped) {
    expectations.expectShellIntegrationEcho("ls -la", false, true);
    EchoRun run = feed({"\r\n", "total 0\r\n"});
    EXPECT_EQ(run.text, "total 0\r\n");
    EXPECT_EQ(run.diverged, 0);

    expectations.expectShellIntegrationEcho("ls -la", false, true);
    run = feed({"ls -lb\r\n"});
    EXPECT_EQ(run.text, "ls -lb\r\n");
    EXPECT_EQ(run.diverged, 1);
}

TEST_F(EchoSuppression, NothingExpectedPassesUntouched) {
    const EchoRun run = feed({"a", "b\r\n", "c"});
    EXPECT_EQ(run.text, "ab\r\nc");
    EXPECT_TRUE(expectations.pendingShellIntegrationEchoRawBuffer.empty());
}

// Shells that break a long wrapped line with line breaks of their own: busybox writes CR CR LF at the margin;
// fish draws the line word by word, moving up a row before each break, then draws it whole once more. Either
// drawing, in one piece or in small ones, gives way to the command and its output, with nothing of the wrapper.
TEST_F(EchoSuppression, WrappedCommandEchoBrokenByTheShellsOwnLineBreaksShowsTheCommand) {
    const std::string nonce = "0123456789abcdef0123456789abcdef";
    const std::string busyboxCommand = "cd /tmp && pwd";
    const std::string busyboxWrapper = wrapCommandWithExitMarker(busyboxCommand, nonce);
    const std::string busybox =
        "{ cd /tmp && pwd; }; __kestrix_status=$?; printf '\\033]633;D;%s;%s\\007' '01234\r\r\n"
        "56789abcdef0123456789abcdef' \"$__kestrix_status\"\r\n/tmp\r\n";
    const std::string fishCommand = "echo one; echo two | wc -l";
    const std::string fishWrapper = wrapCommandWithExitMarker(fishCommand, nonce, ShellSyntax::fish);
    const std::string fish =
        "begin;\r\x1b[24C \r\x1b[25Cecho \r\x1b[30Cone;\r\x1b[34C \r\x1b[35Cecho \r\x1b[40Ctwo \r\x1b[44C|\r\x1b[45C "
        "\r\x1b[46Cwc \r\x1b[49C-l;\r\x1b[52C \r\x1b[53Cend;\r\x1b[57C \r\x1b[58Cset \r\x1b[62C__kestrix_status "
        "\r\x1b[79C\x08 $status;\x1b[A\r\r\n\x1b[7C \x1b[A\r\r\n\x1b[8Cprintf \x1b[A\r\r\n\x1b[15C'\\033]633;\x1b[A\r\r\n"
        "\x1b[25CD;\x1b[A\r\r\n\x1b[27C%s;\x1b[A\r\r\n\x1b[30C%s\\007' \x1b[A\r\r\n\x1b[38C'" + nonce +
        "' \x1b[A\r\r\n\x1b[73C\"$__kestrix_status\"\x1b[A\x1b[A\r\r\n\r\n\x1b[12C\x1b[A\x1b[A\x1b[6C" +
        fishWrapper.substr(0, fishWrapper.size() - 1) +
        "\x1b[A\x1b[A\r\r\n\r\n\x1b[12C\r\n\x1b[30m\x1b(B\x1b[m\x1b]0;begin; echo one; ech /tmp\x07\x1b[30m\x1b(B\x1b[m\rone\r\n1\r\n";
    // At 120 columns fish breaks the line right after a word that ends at the margin, and draws that word's end
    // again on the row it goes back to.
    const std::string fishAtTheMargin =
        "begin;\r\x1b[26C \r\x1b[27Cecho \r\x1b[32Cone;\r\x1b[36C \r\x1b[37Cecho \r\x1b[42Ctwo \r\x1b[46C|\r\x1b[47C "
        "\r\x1b[48Cwc \r\x1b[51C-l;\r\x1b[54C \r\x1b[55Cend;\r\x1b[59C \r\x1b[60Cset \r\x1b[64C__kestrix_status "
        "\r\x1b[81C$status;\r\x1b[89C \r\x1b[90Cprintf \r\x1b[97C'\\033]633;\r\x1b[107CD;\r\x1b[109C%s;\r\x1b[112C%s\\007' "
        "\r\r\n\x1b[A\x1b[118C' '" + nonce + "' \x1b[A\r\r\n\x1b[35C\"$__kestrix_status\"\x1b[A\r\r\n\x1b[54C\x1b[A\x1b[34D" +
        fishWrapper.substr(0, fishWrapper.size() - 1) +
        "\x1b[A\r\r\n\x1b[54C\x1b[30m\x1b(B\x1b[m\r\n\x1b[30m\x1b(B\x1b[m\x1b[?2004l\x1b]0;[vm] begin; echo one; ech /tmp\x07"
        "\x1b[30m\x1b(B\x1b[m\rone\r\n1\r\n";
    struct Case {
        const char* name;
        std::string wrapper;
        std::string command;
        std::string drawing;
        std::string output;
    };
    for (const auto& c : std::vector<Case>{{"busybox", busyboxWrapper, busyboxCommand, busybox, "/tmp"},
                                           {"fish", fishWrapper, fishCommand, fish, "one\r\n1"},
                                           {"fish at the margin", fishWrapper, fishCommand, fishAtTheMargin, "one\r\n1"}}) {
        for (const std::size_t piece : {c.drawing.size(), std::size_t{9}}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            expectations.expectShellIntegrationEcho(c.wrapper, true, false, false, c.command);
            std::vector<std::string> chunks;
            for (std::size_t at = 0; at < c.drawing.size(); at += piece) chunks.push_back(c.drawing.substr(at, piece));
            const EchoRun run = feed(chunks);
            EXPECT_EQ(run.shownEcho, c.command + "\r\n");
            EXPECT_EQ(run.diverged + run.partiallyDiverged, 0);
            EXPECT_NE(run.text.find(c.output), std::string::npos) << run.text;
            for (const auto* junk : {"__kestrix", "printf", nonce.c_str(), "%s", "$status"}) {
                EXPECT_EQ(run.text.find(junk), std::string::npos) << junk << ": " << run.text;
            }
            EXPECT_FALSE(expectations.isExpectingEcho());
        }
    }
}

}  // namespace
}  // namespace kestrix
