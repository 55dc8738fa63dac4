#include "shell/PromptDetection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShellTestText.hpp"

namespace kestrix {
namespace {

TEST(PromptDetection, LooksLikeShellPromptTable) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> lastPrompt;
        std::optional<std::string> expected;
    };
    const std::string longLine = std::string(180, 'x') + "$";
    const std::vector<Case> cases{
        {"user@host with path", "out\r\nroot@web1:/var/log# ", std::nullopt, "root@web1:/var/log#"},
        {"bracketed prompt", "x\n[ana@db-2 tmp]$ ", std::nullopt, "[ana@db-2 tmp]$"},
        {"coloured prompt", "\r\n" + ESC + "[01;32mana@web1" + ESC + "[00m:~$ ", std::nullopt, "ana@web1:~$"},
        {"host user before other text", "ana@10.0.0.1 (prod) $ ", std::nullopt, "ana@10.0.0.1 (prod) $"},
        {"bare dollar is no prompt", "output\n$ ", std::nullopt, std::nullopt},
        {"line of 181 characters", longLine, std::nullopt, std::nullopt},
        {"prompt older than the last 8 lines", "ana@web1:~$ \n1\n2\n3\n4\n5\n6\n7\n8", std::nullopt, std::nullopt},
        {"prompt within the last 8 lines", "ana@web1:~$ \n1\n2\n3\n4\n5\n6\n", std::nullopt, "ana@web1:~$"},
        {"remembered prompt repeated", "done\nweb1 %", "web1 %", "web1 %"},
        {"remembered prompt kept with its space", "done\n  web1 % ", "web1 % ", "web1 %"},
        {"remembered prompt of other characters", "done\nweb1 \xE2\x9D\xAF ", "web1 \xE2\x9D\xAF", "web1 \xE2\x9D\xAF"},
        {"host user in a line that ends otherwise", "ana@web1 has 3", std::nullopt, std::nullopt},
        {"fish's own prompt", "out\r\nana@web1 ~> ", std::nullopt, "ana@web1 ~>"},
        {"fish's own prompt after a failure, in a branch", "ana@web1 /srv/app (main) [127]> ", std::nullopt,
         "ana@web1 /srv/app (main) [127]>"},
        {"another user's fish prompt", "bob@web1 ~> ", std::nullopt, std::nullopt},
        {"markup with the host user ends in '>'", "<mail>ana@web1 x</mail>", std::nullopt, std::nullopt},
        {"a program's own prompt", "device> ", std::nullopt, std::nullopt},
        {"another line than the remembered prompt", "done\nweb2 %", "web1 %", std::nullopt},
        {"empty text", "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(looksLikeShellPrompt(c.text, "ana", c.lastPrompt), c.expected) << c.name;
    }
}

TEST(PromptDetection, MatchesLastObservedPromptTable) {
    struct Case {
        std::string candidate;
        std::string last;
        bool expected;
    };
    const std::vector<Case> cases{
        {"  ana web1 $\t", "ana web1 $", true},   // equal after trimming spaces and tabs
        {"ana@other box #", "ana@web1 $", true},  // same user part, the host's user
        {"@@ana@x:~$", "ana@y:/tmp#", true},     // empty pieces are skipped
        {"bob@other $", "bob@web1 $", false},    // same user part, not the host's user
        {"ana@other $", "bob@web1 $", false},    // different user parts
        {"ana@other >", "ana@web1 $", false},    // no $ or # at the end
        {"ana@web1 /tmp>", "ana@web1 ~>", true}, // fish's own prompt in another folder
        {"bob@web1 /tmp>", "bob@web1 ~>", false},
        {"vm:/tmp>", "vm:~>", true},             // tcsh's own host:folder prompt after a `cd`
        {"vm:~/src>", "vm:/tmp>", true},
        {"db1:/tmp>", "vm:~>", false},           // another host
        {"vm:/tmp#", "vm:~>", false},            // another sign
        {"vm: /tmp>", "vm:~>", false},           // no folder after the host
        {"vm:/tmp>", "device>", false},
        {"", "ana web1 $", false},
        {std::string(181, 'a') + "$", "ana web1 $", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesLastObservedPrompt(c.candidate, c.last, "ana"), c.expected) << c.candidate;
    }
}

TEST(PromptDetection, HistoryCommandAndDerivedStatus) {
    EXPECT_TRUE(isHistoryCommand(std::string("  History \n")));
    EXPECT_TRUE(isHistoryCommand(std::string("history 20")));
    EXPECT_FALSE(isHistoryCommand(std::string("historyx")));
    EXPECT_FALSE(isHistoryCommand(std::nullopt));
    EXPECT_EQ(derivedCommandStatus(std::nullopt), CommandSummary::Status::unknown);
    EXPECT_EQ(derivedCommandStatus(0), CommandSummary::Status::succeeded);
    EXPECT_EQ(derivedCommandStatus(130), CommandSummary::Status::failed);
}

TEST(PromptDetection, CandidateTextTakesTheTailAndTheHeldLine) {
    const std::string recent = std::string(5'000, 'a') + "\n";
    const std::string candidate = promptCandidateText(recent, "ana@web1:~$ ", false);
    EXPECT_EQ(candidate, std::string(3'999, 'a') + "\n\nana@web1:~$ ");
    EXPECT_EQ(promptCandidateText("out", "ana@web1:~$ ", true), "out");
    EXPECT_EQ(promptCandidateText("out", "__kestrix_status", false), "out");
    EXPECT_EQ(promptCandidateText("", "ana@web1:~$ ", false), "ana@web1:~$ ");
    // The prompt on the held line is recognised.
    EXPECT_EQ(looksLikeShellPrompt(promptCandidateText("out\r\n", "ana@web1:~$ ", false), "ana", std::nullopt),
              "ana@web1:~$");
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

class PromptDetectorTest : public ::testing::Test {
protected:
    // One chunk after recording: statuses, prompt-start flag and the recorded output so far.
    PromptDetectionOutcome chunk(const std::vector<std::int64_t>& statuses, bool promptStarted, std::string recorded,
                                 std::string_view terminalText = {}) {
        recent += recorded;
        PromptDetector::takeExitStatuses(tracker, statuses);
        PromptDetectionContext context{switches, "ana", "ana@web1:22", snapshotPrompt,
                                       promptCandidateText(recent, "", false), Date::fromUnixSeconds(1'700'000'100),
                                       terminalText};
        return detector.handlePromptDetection(tracker, !statuses.empty(), promptStarted, context,
                                              [this](CommandSummary::Status status) {
                                                  completions.push_back(status);
                                                  tracker.completeCommandTracking(status, Date{}, "h");
                                              });
    }
    void start(CommandSummary::Origin origin) {
        tracker.startCommandTracking("uptime", origin, Date{}, "h", switches);
        recent.clear();
    }

    CommandTracker tracker;
    PromptDetector detector;
    CommandTrackingSwitches switches;
    std::optional<std::string> snapshotPrompt;
    std::string recent;
    std::vector<CommandSummary::Status> completions;
};

TEST_F(PromptDetectorTest, ScriptedCommandWaitsForItsExitMarker) {
    switches.commandExitMarkersEnabled = true;
    start(CommandSummary::Origin::scripted);
    tracker.setActiveCommandMarkerNonce("n");
    const auto ignored = chunk({}, false, "up 3 days\r\nana@web1:~$ ");
    EXPECT_TRUE(completions.empty());
    ASSERT_EQ(ignored.debugLines.size(), 1u);
    EXPECT_EQ(ignored.debugLines[0],
              "prompt candidate ignored while waiting for exit marker host=ana@web1:22 origin=scripted "
              "shellIntegration=false installed=false exitMarkers=true prompt=ana@web1:~$");
    EXPECT_FALSE(detector.lastObservedPromptLine);
    chunk({1}, false, "");
    EXPECT_EQ(completions, std::vector<CommandSummary::Status>{CommandSummary::Status::failed});
    EXPECT_EQ(tracker.lastCompletedCommand()->exitCode, 1);
}

// A prompt of a shape nothing recognises ("##$ "): the shell's line editor turning bracketed paste on again
// says the shell waits for the next line, also when the sequence is cut between two chunks. Output that only
// turns it off, or a chunk without it, leaves the command running.
TEST_F(PromptDetectorTest, TheLineEditorReadingAgainEndsACommandAtAnUnknownPrompt) {
    struct Row {
        const char* name;
        std::vector<std::string> chunks;
        bool completes;
    };
    const std::vector<Row> rows = {
        {"in one chunk", {"\x1b[?2004l\rup 3 days\r\n", "\x1b[?2004h##$ "}, true},
        {"cut between chunks", {"up 3 days\r\n\x1b[?20", "04h##$ "}, true},
        {"turned off only", {"\x1b[?2004l\rup 3 days\r\n##$ "}, false},
        {"no sequence", {"up 3 days\r\n##$ "}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        detector = PromptDetector();
        completions.clear();
        start(CommandSummary::Origin::typed);
        for (const auto& text : row.chunks) chunk({}, false, text, text);
        EXPECT_EQ(completions.size(), row.completes ? 1u : 0u);
        EXPECT_EQ(tracker.isAwaitingPrompt(), !row.completes);
    }
    // Where the shell's prompt is known, a line editor reading on another row is a program's own (fish's `read`).
    detector = PromptDetector();
    detector.lastObservedPromptLine = "ana@web1:~$";
    completions.clear();
    start(CommandSummary::Origin::typed);
    chunk({}, false, "\x1b[?2004hread> ", "\x1b[?2004hread> ");
    EXPECT_TRUE(completions.empty());
    EXPECT_TRUE(tracker.isAwaitingPrompt());
    // With exit markers on, a typed command waits for its marker as it does at a known prompt.
    switches.commandExitMarkersEnabled = true;
    switches.shellIntegrationEnabled = true;
    switches.shellIntegrationInstalled = true;
    detector = PromptDetector();
    completions.clear();
    start(CommandSummary::Origin::typed);
    chunk({}, false, "\x1b[?2004h##$ ", "\x1b[?2004h##$ ");
    EXPECT_TRUE(completions.empty());
}

TEST_F(PromptDetectorTest, PromptStartMarkerCompletesEvenWithANonce) {
    switches.commandExitMarkersEnabled = true;
    start(CommandSummary::Origin::scripted);
    tracker.setActiveCommandMarkerNonce("n");
    snapshotPrompt = "ana@web1:~$";
    const auto outcome = chunk({}, true, "");
    EXPECT_TRUE(outcome.renderNow);
    EXPECT_TRUE(outcome.promptObservedAt);
    EXPECT_EQ(completions, std::vector<CommandSummary::Status>{CommandSummary::Status::unknown});
    EXPECT_EQ(detector.lastObservedPromptLine, "ana@web1:~$");
}

TEST_F(PromptDetectorTest, TypedCommandInATabCompletesByShape) {
    start(CommandSummary::Origin::typed);
    chunk({}, false, "10:00 up 3 days\r\n");
    EXPECT_TRUE(completions.empty());
    const auto outcome = chunk({}, false, "root@web1:/var/log# ");
    EXPECT_EQ(completions, std::vector<CommandSummary::Status>{CommandSummary::Status::unknown});
    EXPECT_TRUE(outcome.promptObservedAt);
    EXPECT_EQ(detector.lastObservedPromptLine, "root@web1:/var/log#");
    // At an idle prompt a new prompt is only remembered.
    chunk({}, false, "\r\n[ana@web1 tmp]$ ");
    EXPECT_EQ(completions.size(), 1u);
    EXPECT_EQ(detector.lastObservedPromptLine, "[ana@web1 tmp]$");
}

TEST_F(PromptDetectorTest, ExitMarkersOffIgnoreStatusesForCompletionButKeepThem) {
    start(CommandSummary::Origin::typed);
    chunk({0}, false, "still running\r\n");
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(tracker.pendingCommandExitCode(), 0);
    chunk({}, false, "ana@web1:~$ ");
    EXPECT_EQ(completions, std::vector<CommandSummary::Status>{CommandSummary::Status::succeeded});
}

}  // namespace
}  // namespace kestrix
