#include "shell/CommandTracking.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "terminal/TextElement.hpp"
#include "ShellTestText.hpp"

namespace kestrix {
namespace {

using Status = CommandSummary::Status;
using Origin = CommandSummary::Origin;
using Event = TerminalSessionRecordingEvent;

const std::string kHost = "ana@10.0.0.5:22";

class CommandTrackerTest : public ::testing::Test {
protected:
    CommandTracker::Started start(std::optional<std::string> command, Origin origin = Origin::typed,
                                  double at = 0) {
        return tracker.startCommandTracking(std::move(command), origin, kStart.addingSeconds(at), kHost, switches);
    }
    std::optional<CommandTracker::Completed> complete(Status status, double at) {
        return tracker.completeCommandTracking(status, kStart.addingSeconds(at), kHost);
    }

    CommandTracker tracker;
    CommandTrackingSwitches switches;
};

TEST(CommandTrackingPreview, PreviewTable) {
    const std::string seventyTwo(72, 'a');
    const std::vector<std::pair<std::string, std::string>> cases{
        {seventyTwo, seventyTwo},
        {seventyTwo + "b", seventyTwo + "..."},
        {"  echo a\necho b\r\n", "echo a echo b"},
        {"export MY_TOKEN=\"a b\"", "export MY_TOKEN=[REDACTED] [REDACTED]"},
        {"mysql --password=Pa55 -e 'select 1' --host db1.internal.example", "mysql --password=[REDACTED] ... [REDACTED]"},
        {"git clone https://u:p@git.example/r", "git clone https://[REDACTED]:[REDACTED]@git.example/r"},
    };
    for (const auto& [command, expected] : cases) {
        EXPECT_EQ(trackedCommandPreview(command), expected) << command;
    }
}

TEST_F(CommandTrackerTest, StartAndCompleteFeedHistoryEventsAndCounters) {
    const auto started = start("ls -la\n");
    EXPECT_TRUE(tracker.isAwaitingPrompt());
    EXPECT_EQ(tracker.totalCommandsStarted(), 1);
    EXPECT_EQ(started.lastCommandPreview, "ls -la");
    EXPECT_EQ(started.recordingEvent.kind, Event::Kind(Event::CommandStarted{"ls -la\n", "typed"}));
    EXPECT_EQ(started.debugLine, "command tracking started id=" + started.summary.id.uuidString() +
                                     " origin=typed shellIntegration=false exitMarkers=false host=" + kHost +
                                     " command=ls -la");
    ASSERT_EQ(tracker.commandHistory().size(), 1u);
    EXPECT_EQ(tracker.commandHistory()[0].status, Status::running);
    EXPECT_EQ(tracker.commandHistory()[0].command, "ls -la");

    tracker.recordCommandOutput("a\r\nb\r\nc\r\n");
    tracker.appendActiveCommandOutputCapture("a\r\nb\r\nc\r\n");
    tracker.recordExitStatus(0);
    const auto completed = complete(Status::succeeded, 2.26);
    ASSERT_TRUE(completed);
    EXPECT_FALSE(tracker.isAwaitingPrompt());
    EXPECT_FALSE(tracker.activeCommandSummary());
    EXPECT_EQ(tracker.totalCommandsCompleted(), 1);
    EXPECT_EQ(tracker.lastCompletedCommandOutputText(), "a\r\nb\r\nc\r\n");
    ASSERT_EQ(tracker.commandHistory().size(), 1u);
    EXPECT_EQ(tracker.commandHistory()[0].status, Status::succeeded);
    EXPECT_EQ(tracker.commandHistory()[0].outputLineCount, 3);
    EXPECT_EQ(completed->recordingEvent.kind,
              Event::Kind(Event::CommandFinished{"ls -la\n", "typed", Event::RecordingCommandStatus::succeeded, 0, 3, 9}));
    ASSERT_TRUE(completed->logEvent);
    EXPECT_EQ(completed->logEvent->level, CommandLogEvent::Level::ok);
    EXPECT_EQ(completed->logEvent->message, "Command succeeded: ls -la");
    EXPECT_EQ(completed->logEvent->details,
              "Endpoint: " + kHost +
                  "\nCommand preview: ls -la\nCommand bytes: 6\nOrigin: typed\nExit code: 0\nOutput lines: 3\n"
                  "Output bytes: 9\nDuration: 2.3s");
    EXPECT_EQ(completed->debugLine, "command tracking completed id=" + started.summary.id.uuidString() +
                                        " status=succeeded exit=0 lines=3 bytes=9 host=" + kHost);
}

TEST_F(CommandTrackerTest, StartEventCarriesTheMaskedCommand) {
    const auto started = start("sshpass -p hunter2 ssh root@db1", Origin::scripted);
    EXPECT_EQ(started.recordingEvent.kind,
              Event::Kind(Event::CommandStarted{"sshpass -p [REDACTED] ssh root@db1", "scripted"}));
    EXPECT_EQ(started.debugLine.find("hunter2"), std::string::npos);
    const auto none = start(std::nullopt, Origin::assistant);
    EXPECT_EQ(none.recordingEvent.kind, Event::Kind(Event::CommandStarted{std::nullopt, "assistant"}));
    EXPECT_EQ(none.lastCommandPreview, std::nullopt);
}

TEST_F(CommandTrackerTest, SensitiveCommandStaysOutOfHistoryAndPublishedCopies) {
    start("export API_TOKEN=abc123 && deploy");
    EXPECT_TRUE(tracker.commandHistory().empty());
    const auto completed = complete(Status::failed, 1);
    ASSERT_TRUE(completed);
    EXPECT_TRUE(tracker.commandHistory().empty());
    EXPECT_EQ(tracker.lastCompletedCommand()->command, std::nullopt);
    EXPECT_EQ(completed->summary.command, "export API_TOKEN=abc123 && deploy");
    const auto& finished = std::get<Event::CommandFinished>(completed->recordingEvent.kind);
    EXPECT_EQ(finished.command, std::nullopt);
    ASSERT_TRUE(completed->logEvent);
    EXPECT_EQ(completed->logEvent->message, "Command failed: export API_TOKEN=[REDACTED] ... [REDACTED]");
    EXPECT_EQ(completed->logEvent->details.find("abc123"), std::string::npos);
}

TEST_F(CommandTrackerTest, SecondStartClosesTheReplacedHistoryEntry) {
    const auto first = start("tail -f /var/log/syslog");
    tracker.recordCommandOutput("line\n");
    const auto second = start("uptime", Origin::typed, 5);
    ASSERT_TRUE(second.replacedCommand);
    EXPECT_EQ(second.replacedCommand->id, first.summary.id);
    ASSERT_EQ(tracker.commandHistory().size(), 2u);
    EXPECT_EQ(tracker.commandHistory()[0].command, "uptime");
    EXPECT_EQ(tracker.commandHistory()[1].status, Status::unknown);
    EXPECT_EQ(tracker.commandHistory()[1].finishedAt, kStart.addingSeconds(5));
    EXPECT_EQ(tracker.commandHistory()[1].outputLineCount, 1);
    complete(Status::succeeded, 6);
    EXPECT_EQ(tracker.totalCommandsStarted(), 2);
    EXPECT_EQ(tracker.totalCommandsCompleted(), 1);
    EXPECT_EQ(tracker.commandHistory()[0].status, Status::succeeded);
}

// A line learnt after the command started, while it runs or after it ended, replaces the typed one in its row
// and summaries; a sensitive line takes the row out; an older row keeps its place.
TEST_F(CommandTrackerTest, ALineLearntLaterReplacesTheTypedOne) {
    const auto older = start("uptime");
    complete(Status::succeeded, 1);
    const struct {
        const char* name;
        bool ended;
        std::string line;
        std::optional<std::string> row;
    } cases[] = {
        {"while it runs", false, "echo aaa ccc", "echo aaa ccc"},
        {"after it ended", true, "  echo after-kill  ", "echo after-kill"},
        {"a sensitive line", true, "export API_TOKEN=abc123", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = start("echo aaa bbb\x17" "ccc", Origin::typed, 2);
        if (c.ended) complete(Status::succeeded, 3);
        ASSERT_TRUE(tracker.replaceCommandLine(started.summary.id, c.line));
        const auto& rows = tracker.commandHistory();
        const bool listed = !rows.empty() && rows[0].id == started.summary.id;
        EXPECT_EQ(listed ? std::optional(rows[0].command) : std::nullopt, c.row);
        EXPECT_EQ(rows.back().id, older.summary.id);
        EXPECT_EQ(rows.back().command, "uptime");
        if (c.ended) {
            EXPECT_EQ(tracker.lastCompletedCommand()->command, c.row ? std::optional(c.line) : std::nullopt);
        } else {
            EXPECT_EQ(tracker.activeCommandSummary()->command, c.line);
            complete(Status::succeeded, 3);
        }
    }
    EXPECT_FALSE(tracker.replaceCommandLine(UUID(), "ls"));
}

TEST_F(CommandTrackerTest, ShellEndReportsTheRealOutputCounters) {
    start("cat big.log");
    tracker.recordCommandOutput("one\r\ntwo\r\n");
    tracker.resetStreamingState();  // the closed and failed states zero the published counters
    EXPECT_EQ(tracker.activeCommandOutputLineCount(), 0);
    const auto completed = complete(Status::failed, 1);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->summary.outputLineCount, 2);
    EXPECT_EQ(completed->summary.outputByteCount, 10);
    EXPECT_EQ(std::get<Event::CommandFinished>(completed->recordingEvent.kind).outputByteCount, 10);
}

TEST_F(CommandTrackerTest, HistoryKeepsTheNewest120) {
    for (int i = 0; i < 121; ++i) {
        start("echo " + std::to_string(i));
        complete(Status::succeeded, 0);
    }
    ASSERT_EQ(tracker.commandHistory().size(), 120u);
    EXPECT_EQ(tracker.commandHistory().front().command, "echo 120");
    EXPECT_EQ(tracker.commandHistory().back().command, "echo 1");
}

TEST_F(CommandTrackerTest, CompletionWithoutCommandOnlyResets) {
    tracker.setInterruptStatusText("x");
    EXPECT_FALSE(complete(Status::succeeded, 0));
    EXPECT_FALSE(tracker.isAwaitingPrompt());
    EXPECT_FALSE(tracker.interruptStatusText());
    EXPECT_EQ(tracker.totalCommandsCompleted(), 0);
}

TEST_F(CommandTrackerTest, AbortKeepsSummaryAndCaptureResetDoesNot) {
    start("make");
    tracker.appendActiveCommandOutputCapture("building\n");
    tracker.setActiveCommandMarkerNonce("n");
    tracker.recordExitStatus(130);
    EXPECT_EQ(tracker.noteInterruptRequested(kStart, "x"), 1);
    EXPECT_EQ(tracker.noteInterruptRequested(kStart, "Interrupt trimis · aștept promptul"), 2);
    EXPECT_EQ(tracker.activeCommandInterruptAttemptCount(), 2);
    tracker.abortCommandTracking();
    EXPECT_FALSE(tracker.isAwaitingPrompt());
    EXPECT_TRUE(tracker.activeCommandSummary());
    EXPECT_EQ(tracker.activeCommandOutputCapture(), "building\n");
    EXPECT_EQ(tracker.interruptStatusText(), "Interrupt trimis · aștept promptul");
    EXPECT_FALSE(tracker.activeCommandMarkerNonce());
    EXPECT_FALSE(tracker.pendingCommandExitCode());
    EXPECT_FALSE(tracker.lastInterruptRequestedAt());
    EXPECT_EQ(tracker.activeCommandInterruptAttemptCount(), 0);
    tracker.resetActiveCommandState();
    EXPECT_FALSE(tracker.activeCommandSummary());
    EXPECT_TRUE(tracker.activeCommandOutputCapture().empty());
    EXPECT_FALSE(tracker.interruptStatusText());
}

TEST_F(CommandTrackerTest, LogEventDurationAndMissingExitCode) {
    start("sleep 0");
    const auto completed = complete(Status::unknown, 0.04);
    ASSERT_TRUE(completed && completed->logEvent);
    EXPECT_EQ(completed->logEvent->message, "Command finished: sleep 0");
    EXPECT_TRUE(completed->logEvent->details.ends_with("\nExit code: n/a\nOutput lines: 0\nOutput bytes: 0\nDuration: 0.0s"));
    start("   ");
    const auto blank = complete(Status::interrupted, 1);
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->logEvent);
}

TEST_F(CommandTrackerTest, PromptMayCompleteCommandTable) {
    struct Case {
        std::string name;
        std::optional<Origin> origin;
        std::optional<std::int64_t> pendingExit;
        CommandTrackingSwitches switches;
        bool expected;
    };
    const std::vector<Case> cases{
        {"markers off", Origin::scripted, std::nullopt, {false, false, false}, true},
        {"exit status already received", Origin::scripted, 0, {false, false, true}, true},
        {"no command with markers on", std::nullopt, std::nullopt, {false, false, true}, false},
        {"wrapped command waits", Origin::history, std::nullopt, {false, false, true}, false},
        {"typed command without hook", Origin::typed, std::nullopt, {true, false, true}, true},
        {"typed command with installed hook", Origin::typed, std::nullopt, {true, true, true}, false},
    };
    for (const Case& c : cases) {
        CommandTracker t;
        if (c.origin) t.startCommandTracking("x", *c.origin, kStart, kHost, c.switches);
        if (c.pendingExit) t.recordExitStatus(*c.pendingExit);
        EXPECT_EQ(t.promptMayCompleteCommand(c.switches), c.expected) << c.name;
    }
}

// A typed line the shell had not drawn when Return was pressed comes back ahead of the output, in any chunks.
TEST(CommandTrackingEcho, TheLateEchoOfATypedLineIsNotOutput) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        bool echoPending;
        std::int64_t lines;
        std::int64_t bytes;
    };
    const std::vector<Case> cases{
        {"echo then output in one chunk", {"ls\r\na\r\nb\r\n"}, true, 2, 6},
        {"echo cut before its break", {"l", "s\r", "\na\r\n"}, true, 1, 3},
        {"bare break of an echo", {"\r\n", "a\r\nb\r\nc\r\n"}, true, 3, 9},
        {"echo already on screen", {"a\r\nb\r\n"}, false, 2, 6},
    };
    for (const auto& c : cases) {
        CommandTracker tracker;
        tracker.startCommandTracking("ls", Origin::typed, kStart, kHost, {});
        if (c.echoPending) tracker.skipEchoedCommandLine();
        for (const auto& chunk : c.chunks) tracker.recordCommandOutput(chunk);
        EXPECT_EQ(tracker.activeCommandOutputLineCount(), c.lines) << c.name;
        EXPECT_EQ(tracker.activeCommandOutputByteCount(), c.bytes) << c.name;
    }
    // The next command counts from its own start.
    CommandTracker tracker;
    tracker.startCommandTracking("ls", Origin::typed, kStart, kHost, {});
    tracker.skipEchoedCommandLine();
    tracker.startCommandTracking("pwd", Origin::scripted, kStart, kHost, {});
    tracker.recordCommandOutput("/root\r\n");
    EXPECT_EQ(tracker.activeCommandOutputLineCount(), 1);
}

TEST_F(CommandTrackerTest, StillActiveLineOnlyForTheAwaitedCommand) {
    const auto started = start("sleep 30");
    tracker.recordCommandOutput("x\n");
    EXPECT_EQ(tracker.commandStillActiveLine(started.summary.id, 2, kStart.addingSeconds(20.04),
                                             kStart.addingSeconds(3), kHost),
              "command still active id=" + started.summary.id.uuidString() +
                  " tick=2 elapsedSec=20.0 origin=typed exitMarker=nil lines=1 bytes=2 lastOutputAgoSec=17.0 host=" +
                  kHost);
    EXPECT_FALSE(tracker.commandStillActiveLine(UUID::random(), 1, kStart, std::nullopt, kHost));
    complete(Status::succeeded, 1);
    EXPECT_FALSE(tracker.commandStillActiveLine(started.summary.id, 3, kStart, std::nullopt, kHost));
}

// A burst's output reaches the capture in pieces; what it keeps and what the command leaves as its output are
// the bounded text of the whole burst, however it was split.
TEST_F(CommandTrackerTest, CaptureOfABurstInPiecesIsTheCaptureOfTheWhole) {
    std::string burst;
    for (int line = 1; line <= 3'000; ++line) burst += std::string(100 - std::to_string(line).size(), '0') + std::to_string(line) + "\n";
    std::string whole = burst;
    trimActiveCommandOutputCapture(whole);
    ASSERT_LT(whole.size(), burst.size());
    for (const std::size_t piece : {std::size_t{8'192}, std::size_t{4'093}, std::size_t{101}, burst.size()}) {
        start("seq -f '%0100g' 1 3000");
        for (std::size_t at = 0; at < burst.size(); at += piece) {
            tracker.appendActiveCommandOutputCapture(std::string_view(burst).substr(at, piece));
        }
        EXPECT_EQ(tracker.activeCommandOutputCapture(), whole) << piece;
        ASSERT_TRUE(complete(Status::succeeded, 1));
        EXPECT_EQ(tracker.lastCompletedCommandOutputText(), whole) << piece;
    }
}

TEST(CommandOutputCapture, TrimCutsAfterTheFirstLoneLineFeed) {
    std::string capture(128'050, 'a');
    capture[60] = '\n';
    trimActiveCommandOutputCapture(capture);
    EXPECT_EQ(capture.size(), 127'989u);

    // Every line ends with CR LF, which is one character and no lone line feed: exactly 128,000 stay.
    std::string crlf;
    for (int i = 0; i < 32'013; ++i) crlf += "abc\r\n";  // 4 characters each
    trimActiveCommandOutputCapture(crlf);
    EXPECT_EQ(countTextElements(crlf), 128'000u);
    EXPECT_TRUE(crlf.starts_with("abc\r\n"));
}

}  // namespace
}  // namespace kestrix
