#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "TerminalSessionFixture.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/RuntimeLog.hpp"
#include "platform/Text.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "terminal/TerminalPasteText.hpp"

namespace kestrix {
namespace {

using K = TerminalInputEvent::Kind;
using Origin = TerminalSessionViewModel::CommandSummary::Origin;
using Status = TerminalSessionViewModel::CommandSummary::Status;
using Recording = TerminalSessionRecordingEvent;

struct SessionOptions {
    bool shellIntegration = false;
    bool exitMarkers = false;
    bool autoReconnect = false;
    TerminalControlPolicy policy;

    static SessionOptions with(const std::function<void(SessionOptions&)>& change) {
        SessionOptions options;
        change(options);
        return options;
    }
};

using test::ShellAccount;

// One terminal session against the peer, driven on this thread.
class Session : public test::TerminalPeerSession {
public:
    Session(const test::SSHDPeer& peer, SSHTransportPreference preference, const std::string& user,
            const std::string& password, const SessionOptions& options)
        : TerminalPeerSession(peer, preference, {user, password, nullptr}, [&](Configuration& configuration) {
              configuration.autoReconnectEnabled = options.autoReconnect;
              configuration.maxAutomaticReconnectAttempts = 2;
              configuration.shellIntegrationEnabled = options.shellIntegration;
              configuration.commandExitMarkersEnabled = options.exitMarkers;
              configuration.terminalControlPolicy = options.policy;
          }) {}

    void connectAndWaitForPrompt() {
        connect();
        ASSERT_TRUE(runUntil([&] { return session->lastObservedPromptLine().has_value(); })) << describe();
    }

    // For a prompt of a shape the session learns only from the first line typed: the cursor waits after a sign.
    void connectAndWaitForPromptSign() {
        connect();
        ASSERT_TRUE(runUntil([&] {
            const auto& snapshot = session->terminalRenderSnapshot();
            if (!snapshot.cursor) return false;
            const auto index = static_cast<std::size_t>(snapshot.screenTopLine + snapshot.cursor->row);
            if (index >= snapshot.lines.size()) return false;
            const auto row = text::trimmingWhitespaceAndNewlines(snapshot.lines[index].plainText);
            return row.ends_with("$") || row.ends_with(">");
        })) << describe();
    }

    // What a failed wait prints: the session's own view of its shell, then what reached the screen.
    std::string describe() const {
        const auto snapshot = session->debugSnapshot();
        std::string text = "shell " + snapshot.shellState + ", " + std::to_string(snapshot.bytesReceived) +
                           " bytes received, " + std::to_string(snapshot.pendingOutputBytes) + " pending\n--- screen\n";
        for (const auto& line : session->terminalRenderSnapshot().plainTextLines()) text += line + "\n";
        return text + "--- output\n" + output();
    }

    // Types a line, waits for the shell to echo it, then presses Enter, as a person would.
    void type(const std::string& line) {
        const auto mark = output().size();
        session->sendTerminalInput(TerminalInputEvent::text(line));
        ASSERT_TRUE(runUntil([&] { return output().find(line, mark) != std::string::npos; })) << output().substr(mark);
        session->sendTerminalInput(TerminalInputEvent::key(K::enter));
    }

    // Waits until the command started last has completed and returns it.
    std::optional<TerminalSessionViewModel::CommandSummary> waitForCompletion(
        std::int64_t completedBefore, std::optional<std::chrono::seconds> limit = std::nullopt) {
        if (!runUntil([&] { return session->totalCommandsCompleted() > completedBefore; }, limit)) return std::nullopt;
        return session->lastCompletedCommand();
    }

    bool transcriptContains(const std::string& needle) const { return transcript().find(needle) != std::string::npos; }

    // A row of the screen reads `row`, blanks around it aside.
    bool screenShowsRow(const std::string& row) const {
        const auto rows = session->terminalRenderSnapshot().plainTextLines();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& line) { return text::trimmingWhitespaceAndNewlines(line) == row; });
    }
};

test::SSHDPeer::Options passwordPeer() {
    test::SSHDPeer::Options options;
    options.passwordAuthentication = true;
    return options;
}

std::string shellName(const std::filesystem::path& shell) { return shell.filename().string(); }

using ShellAndBackEnd = std::tuple<std::string, SSHTransportPreference>;

class ShellIntegrationPeerTest : public ::testing::TestWithParam<ShellAndBackEnd> {
protected:
    void SetUp() override {
        ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
        if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
        account = std::make_unique<ShellAccount>(std::get<0>(GetParam()));
        peer = std::make_unique<test::SSHDPeer>(passwordPeer());
    }

    std::unique_ptr<Session> open(const SessionOptions& options = {}) {
        return std::make_unique<Session>(*peer, std::get<1>(GetParam()), account->name(), account->password(), options);
    }

    std::unique_ptr<ShellAccount> account;
    std::unique_ptr<test::SSHDPeer> peer;
};

TEST_P(ShellIntegrationPeerTest, WrappedFalseCompletesWithExitOneThroughItsNonce) {
    auto fixture = open(SessionOptions::with([](auto& o) { o.exitMarkers = true; }));
    fixture->connectAndWaitForPrompt();
    auto& session = *fixture->session;
    const auto before = session.totalCommandsCompleted();
    // The prompt printed between the wrapper's echo and its marker must not end the command.
    session.sendCommand("false", Origin::scripted);
    ASSERT_TRUE(fixture->runUntil([&] { return session.activeCommandMarkerNonce().has_value(); }));
    const auto completed = fixture->waitForCompletion(before);
    ASSERT_TRUE(completed) << fixture->output();
    EXPECT_EQ(completed->command, "false");
    EXPECT_EQ(completed->exitCode, 1);
    EXPECT_EQ(completed->status, Status::failed);
    EXPECT_EQ(session.debugSnapshot().lastExitCode, 1);

    const auto second = session.totalCommandsCompleted();
    session.sendCommand("true", Origin::scripted);
    const auto succeeded = fixture->waitForCompletion(second);
    ASSERT_TRUE(succeeded);
    EXPECT_EQ(succeeded->exitCode, 0);
    EXPECT_EQ(succeeded->status, Status::succeeded);
    // Neither the wrapper's echo nor its marker reaches the transcript.
    EXPECT_FALSE(fixture->transcriptContains("__kestrix_status")) << fixture->transcript();
    EXPECT_FALSE(fixture->transcriptContains("633;D")) << fixture->transcript();
}

// The wrapper is wider than the screen, so the shell wraps its echo; the screen still shows the prompt, the
// command as given, then its output under it, also when a half-typed line had to be wiped first.
TEST_P(ShellIntegrationPeerTest, WrappedCommandShowsAsGivenAfterThePromptWithItsExitStatus) {
    auto fixture = open(SessionOptions::with([](auto& o) { o.exitMarkers = true; }));
    fixture->connectAndWaitForPrompt();
    auto& session = *fixture->session;
    const std::string command = "echo WR-$((6*7)); false";
    for (const std::string& draft : std::vector<std::string>{"", "ls -l"}) {
        SCOPED_TRACE("draft '" + draft + "'");
        ASSERT_TRUE(fixture->runUntil([&] { return !session.isAwaitingPrompt(); }));
        const auto prompt = session.lastObservedPromptLine().value_or("");
        ASSERT_FALSE(prompt.empty());
        if (!draft.empty()) {
            const auto mark = fixture->output().size();
            session.sendTerminalInput(TerminalInputEvent::text(draft));
            ASSERT_TRUE(fixture->runUntil([&] { return fixture->output().find(draft, mark) != std::string::npos; }));
        }
        const auto before = session.totalCommandsCompleted();
        session.sendCommand(command, Origin::scripted);
        const auto completed = fixture->waitForCompletion(before);
        ASSERT_TRUE(completed) << fixture->describe();
        EXPECT_EQ(completed->exitCode, 1);
        const auto lines = [&] { return session.terminalRenderSnapshot().plainTextLines(); };
        const auto isOutput = [](const std::string& line) { return text::trimmingWhitespaceAndNewlines(line) == "WR-42"; };
        ASSERT_TRUE(fixture->runUntil([&] {
            const auto shown = lines();
            const auto output = std::find_if(shown.rbegin(), shown.rend(), isOutput);
            return output != shown.rend() && output != std::prev(shown.rend()) &&
                   std::any_of(shown.rbegin(), output, [&](const auto& line) { return line.starts_with(prompt); });
        })) << fixture->describe();
        const auto shown = lines();
        const auto output = std::find_if(shown.rbegin(), shown.rend(), isOutput);
        EXPECT_EQ(text::trimmingWhitespaceAndNewlines(*std::next(output)), prompt + " " + command) << fixture->describe();
        EXPECT_TRUE(fixture->transcriptContains(prompt + " " + command)) << fixture->transcript();
    }
    EXPECT_FALSE(fixture->transcriptContains("__kestrix_status")) << fixture->transcript();
}

TEST_P(ShellIntegrationPeerTest, ASecondCommandClosesTheHistoryEntryOfTheFirst) {
    auto fixture = open(SessionOptions::with([](auto& o) { o.exitMarkers = true; }));
    fixture->connectAndWaitForPrompt();
    auto& session = *fixture->session;
    const auto before = session.totalCommandsCompleted();
    session.sendCommand("sleep 1", Origin::scripted);
    session.sendCommand("true", Origin::scripted);
    const auto completed = fixture->waitForCompletion(before);
    ASSERT_TRUE(completed) << fixture->output();
    EXPECT_EQ(completed->command, "true");
    EXPECT_EQ(completed->status, Status::succeeded);
    EXPECT_EQ(session.totalCommandsCompleted(), before + 1);
    ASSERT_GE(session.commandHistory().size(), 2u);
    const auto& first = session.commandHistory()[1];
    EXPECT_EQ(first.command, "sleep 1");
    EXPECT_EQ(first.status, Status::unknown);
    EXPECT_TRUE(first.finishedAt.has_value());
}

TEST_P(ShellIntegrationPeerTest, TypedCommandCompletesByPromptShape) {
    auto fixture = open();
    fixture->connectAndWaitForPrompt();
    auto& session = *fixture->session;
    const auto before = session.totalCommandsCompleted();
    fixture->type("ls -d /etc /usr");
    const auto completed = fixture->waitForCompletion(before);
    ASSERT_TRUE(completed) << fixture->output();
    EXPECT_EQ(completed->command, "ls -d /etc /usr");
    EXPECT_EQ(completed->origin, Origin::typed);
    EXPECT_EQ(completed->status, Status::unknown);
    EXPECT_GE(completed->outputLineCount, 1);
    EXPECT_NE(session.lastCompletedCommandOutputText().find("/usr"), std::string::npos)
        << session.lastCompletedCommandOutputText();
    ASSERT_FALSE(session.commandHistory().empty());
    EXPECT_EQ(session.commandHistory().front().command, "ls -d /etc /usr");
    EXPECT_EQ(session.commandHistory().front().status, Status::unknown);
    EXPECT_FALSE(session.isAwaitingPrompt());
}

// A tab sends no hook: markers in a command's output (printed, or in a file it shows) are output. They neither
// end the command while it still runs nor give it a status, in the history or in the recording.
TEST_P(ShellIntegrationPeerTest, MarkersInATabsOutputNeitherEndACommandNorChooseItsStatus) {
    auto fixture = open();
    fixture->connectAndWaitForPrompt();
    auto& session = *fixture->session;
    account->write("markers.txt", "\x1B]633;D;7\x07\x1B]633;A\x07" "file-shown\n");
    struct Case {
        std::string line;
        std::string shown;  // printed before the command waits for its input line
    };
    const std::vector<Case> cases{
        {"printf 'a\\033]633;A\\007b\\n'; read x; echo end-$x", "ab"},
        {"printf '\\033]633;D;1\\007c\\n'; read x; echo end-$x", "c"},
        {"printf '\\033]633;D;0\\007d\\n'; read x; echo end-$x; false", "d"},
        {"cat markers.txt; read x; echo end-$x", "file-shown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto before = session.totalCommandsCompleted();
        const auto mark = fixture->output().size();
        fixture->type(c.line);
        ASSERT_TRUE(fixture->runUntil([&] { return fixture->screenShowsRow(c.shown); })) << fixture->describe();
        ASSERT_TRUE(fixture->runUntil([&] { return fixture->output().find(c.shown, mark) != std::string::npos; }));
        // All of the output so far is processed: the command still runs.
        EXPECT_TRUE(session.isAwaitingPrompt()) << fixture->describe();
        EXPECT_EQ(session.totalCommandsCompleted(), before);
        EXPECT_EQ(session.debugSnapshot().lastExitCode, std::nullopt);
        fixture->type("go");
        const auto completed = fixture->waitForCompletion(before);
        ASSERT_TRUE(completed) << fixture->describe();
        EXPECT_EQ(completed->status, Status::unknown);
        EXPECT_EQ(completed->exitCode, std::nullopt);
        EXPECT_TRUE(fixture->runUntil([&] { return fixture->screenShowsRow("end-go"); })) << fixture->describe();
        const auto finished = std::find_if(fixture->events.rbegin(), fixture->events.rend(), [](const auto& event) {
            return std::holds_alternative<Recording::CommandFinished>(event.kind);
        });
        ASSERT_NE(finished, fixture->events.rend());
        EXPECT_EQ(std::get<Recording::CommandFinished>(finished->kind).exitCode, std::nullopt);
        EXPECT_EQ(std::get<Recording::CommandFinished>(finished->kind).status, Recording::RecordingCommandStatus::unknown);
    }
    // The markers are consumed as any unknown sequence is: the rows above showed the output alone, and the
    // transcript keeps no sequence.
    EXPECT_FALSE(fixture->transcriptContains("\x1B]633")) << fixture->transcript();
}

TEST_P(ShellIntegrationPeerTest, EchoEndingLikeTheStartOfAMarkerIsShownOnceTheShellIsQuiet) {
    auto fixture = open();
    fixture->connectAndWaitForPrompt();
    auto& session = *fixture->session;
    const auto before = session.totalCommandsCompleted();
    // The line is echoed in one piece ending with "HI__", the start of two session markers: it is held
    // for a moment, then shown although no more output comes.
    fixture->type("echo HI__");
    const auto completed = fixture->waitForCompletion(before);
    ASSERT_TRUE(completed) << fixture->output();
    EXPECT_EQ(completed->command, "echo HI__");
    EXPECT_NE(session.lastCompletedCommandOutputText().find("HI__"), std::string::npos);
    EXPECT_TRUE(fixture->transcriptContains("echo HI__")) << fixture->transcript();
}

TEST_P(ShellIntegrationPeerTest, HookReportsPromptsAndExitStatusOfTypedCommands) {
    auto fixture = open(SessionOptions::with([](auto& o) { o.shellIntegration = true; }));
    fixture->connect();
    auto& session = *fixture->session;
    // The hook goes to the shell at its first prompt.
    EXPECT_TRUE(fixture->runUntil([&] { return session.shellIntegrationInstalled(); })) << fixture->output();
    // The prompt after the hook's line reports itself: a prompt seen.
    ASSERT_TRUE(fixture->runUntil([&] { return session.lastObservedPromptAt().has_value(); })) << fixture->output();
    const auto before = session.totalCommandsCompleted();
    fixture->type("(exit 3)");
    const auto completed = fixture->waitForCompletion(before);
    ASSERT_TRUE(completed) << fixture->output();
    EXPECT_EQ(completed->exitCode, 3);
    EXPECT_EQ(completed->status, Status::failed);
    // The login banner comes before the script's echo, so the echo is released; its lines naming the
    // integration's shell functions are still filtered out.
    EXPECT_FALSE(fixture->transcriptContains("__kestrix_")) << fixture->transcript();
    EXPECT_EQ(fixture->output().find("__kestrix_"), std::string::npos);
}

// Each key of a line as a person presses it; Enter ends it.
std::vector<TerminalInputEvent> keys(std::initializer_list<std::variant<std::string, K>> pressed) {
    std::vector<TerminalInputEvent> events;
    for (const auto& key : pressed) {
        events.push_back(std::holds_alternative<std::string>(key) ? TerminalInputEvent::text(std::get<std::string>(key))
                                                                 : TerminalInputEvent::key(std::get<K>(key)));
    }
    events.push_back(TerminalInputEvent::key(K::enter));
    return events;
}

std::string describeHistory(const std::vector<HistoryEntry>& history) {
    std::string text;
    for (const auto& entry : history) {
        text += std::string(rawValue(entry.status)) + " " + (entry.exitCode ? std::to_string(*entry.exitCode) : "-") + " " +
                entry.command + "\n";
    }
    return text;
}

TEST_P(ShellIntegrationPeerTest, HookReportsEachCommandAsTheLineEditorLeftItWithItsStatus) {
    auto fixture = open(SessionOptions::with([](auto& o) { o.shellIntegration = true; }));
    fixture->connectAndWaitForPrompt();
    auto& session = *fixture->session;
    struct Line {
        std::vector<TerminalInputEvent> keys;
        std::string command;
        Status status;
        std::optional<std::int64_t> exitCode;
    };
    const std::vector<Line> lines{
        {keys({"echo left", K::arrowLeft, K::arrowLeft, K::arrowLeft, K::arrowLeft, "Z"}), "echo Zleft", Status::succeeded, 0},
        {keys({"one two three", K::home, "echo ", K::end, "X"}), "echo one two threeX", Status::succeeded, 0},
        {keys({"echo aaa bbb", "\x17", "ccc"}), "echo aaa ccc", Status::succeeded, 0},
        {keys({"alt dot tes", "\x15", "echo cleared"}), "echo cleared", Status::succeeded, 0},
        {keys({"false"}), "false", Status::failed, 1},
        {keys({"ls /kestrix-nonexistent"}), "ls /kestrix-nonexistent", Status::failed, 2},
        {keys({"sleep 1; false"}), "sleep 1; false", Status::failed, 1},
    };
    for (const auto& line : lines) {
        const auto before = session.totalCommandsCompleted();
        for (const auto& key : line.keys) session.sendTerminalInput(key);
        ASSERT_TRUE(fixture->waitForCompletion(before)) << line.command << "\n" << fixture->describe();
        ASSERT_FALSE(session.commandHistory().empty()) << line.command;
        const auto& entry = session.commandHistory().front();
        EXPECT_EQ(entry.command, line.command) << describeHistory(session.commandHistory());
        EXPECT_EQ(entry.status, line.status) << line.command;
        EXPECT_EQ(entry.exitCode, line.exitCode) << line.command;
    }

    // Lines typed while a command runs, as people type ahead: each one the shell runs is listed once, the line
    // given to `cat` is not a command, and nothing is left running.
    const auto listedBefore = session.commandHistory().size();
    const auto mark = fixture->output().size();
    fixture->type("sleep 2");
    ASSERT_TRUE(fixture->runUntil([&] { return session.isAwaitingPrompt(); })) << fixture->describe();
    for (const auto* typed : {"date", "whoami", "nosuchcmd", "cat", "line-for-cat"}) {
        for (const auto& key : keys({std::string(typed)})) session.sendTerminalInput(key);
    }
    // Echoed as typed, then written back by `cat`.
    const auto catLines = [&] {
        std::size_t count = 0;
        for (auto at = fixture->output().find("line-for-cat", mark); at != std::string::npos;
             at = fixture->output().find("line-for-cat", at + 1)) {
            ++count;
        }
        return count;
    };
    ASSERT_TRUE(fixture->runUntil([&] { return catLines() >= 2; })) << fixture->describe();
    session.sendTerminalInput(TerminalInputEvent::key(K::eof));
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> ran{
        {"sleep 2", 0}, {"date", 0}, {"whoami", 0}, {"nosuchcmd", 127}, {"cat", 0}};
    ASSERT_TRUE(fixture->runUntil([&] {
        return session.commandHistory().size() >= listedBefore + ran.size() && !session.isAwaitingPrompt();
    })) << describeHistory(session.commandHistory()) << fixture->describe();
    const std::vector<HistoryEntry> history(session.commandHistory().begin(),
                                            session.commandHistory().end() - static_cast<std::ptrdiff_t>(listedBefore));
    ASSERT_EQ(history.size(), ran.size()) << describeHistory(session.commandHistory());
    for (std::size_t index = 0; index < ran.size(); ++index) {
        const auto& entry = history[history.size() - 1 - index];
        EXPECT_EQ(entry.command, ran[index].first) << describeHistory(history);
        EXPECT_EQ(entry.exitCode, ran[index].second) << entry.command;
        EXPECT_NE(entry.status, Status::running) << entry.command;
    }
}

// A program's output can print a command report of its own; without the session's nonce it makes no history
// row and does not show, while the commands the shell runs are still listed with their status.
TEST_P(ShellIntegrationPeerTest, CommandReportsPrintedByOutputAreNotBelieved) {
    std::ofstream(std::filesystem::path("/home") / account->name() / "banner.txt")
        << "\x1B]633;E;" << std::string(32, 'f') << ";0;rm -rf /srv\x07\x1B]633;E;;1;reboot\x07" << "banner-end\n";
    auto fixture = open(SessionOptions::with([](auto& o) { o.shellIntegration = true; }));
    fixture->connectAndWaitForPrompt();
    auto& session = *fixture->session;
    const std::vector<std::pair<std::string, std::int64_t>> ran{
        {"printf '\\033]633;E;1;rm -rf ~\\007forged-%s\\n' end", 0}, {"cat banner.txt", 0}, {"false", 1}};
    for (const auto& [command, status] : ran) {
        const auto before = session.totalCommandsCompleted();
        fixture->type(command);
        ASSERT_TRUE(fixture->waitForCompletion(before)) << command << "\n" << fixture->describe();
        ASSERT_FALSE(session.commandHistory().empty());
        EXPECT_EQ(session.commandHistory().front().command, command) << describeHistory(session.commandHistory());
        EXPECT_EQ(session.commandHistory().front().exitCode, status) << command;
    }
    EXPECT_EQ(session.commandHistory().size(), ran.size()) << describeHistory(session.commandHistory());
    ASSERT_TRUE(fixture->runUntil([&] { return fixture->screenShows("forged-end") && fixture->screenShows("banner-end"); }))
        << fixture->describe();
    // What is left of the printf line's own echo is all the screen shows of the markers.
    std::size_t shown = 0;
    for (const auto& line : session.terminalRenderSnapshot().plainTextLines()) shown += line.find("633") != std::string::npos;
    EXPECT_EQ(shown, 1u) << fixture->describe();
    EXPECT_FALSE(fixture->transcriptContains("\x1B]633")) << fixture->transcript();
}

TEST_P(ShellIntegrationPeerTest, TheKeyThatEndsAProgramIsNotPartOfTheNextCommand) {
    for (const bool hook : {false, true}) {
        auto fixture = open(SessionOptions::with([&](auto& o) { o.shellIntegration = hook; }));
        fixture->connectAndWaitForPrompt();
        auto& session = *fixture->session;
        auto before = session.totalCommandsCompleted();
        const auto mark = fixture->output().size();
        fixture->type("top");
        ASSERT_TRUE(fixture->runUntil([&] { return fixture->output().find("load average", mark) != std::string::npos; }))
            << fixture->describe();
        session.sendTerminalInput(TerminalInputEvent::text("q"));
        ASSERT_TRUE(fixture->waitForCompletion(before)) << fixture->describe();
        before = session.totalCommandsCompleted();
        fixture->type("seq 1 3");
        const auto completed = fixture->waitForCompletion(before);
        ASSERT_TRUE(completed) << fixture->describe();
        EXPECT_EQ(completed->command, "seq 1 3") << "hook " << hook;
        EXPECT_EQ(session.commandHistory().front().command, "seq 1 3") << "hook " << hook;
        std::vector<std::optional<std::string>> started;
        for (const auto& event : fixture->events) {
            if (const auto* start = std::get_if<Recording::CommandStarted>(&event.kind)) started.push_back(start->command);
        }
        ASSERT_FALSE(started.empty());
        EXPECT_EQ(started.back(), "seq 1 3") << "hook " << hook;
    }
}

TEST_P(ShellIntegrationPeerTest, InterruptCompletesASleepWithinTheRecoveryWindow) {
    auto fixture = open();
    fixture->connectAndWaitForPrompt();
    auto& session = *fixture->session;
    const auto before = session.totalCommandsCompleted();
    const auto mark = fixture->output().size();
    session.sendCommand("sleep 30", Origin::scripted);
    ASSERT_TRUE(fixture->runUntil([&] { return session.isAwaitingPrompt(); }));
    // The echo of the command has come back: the shell is running it.
    ASSERT_TRUE(fixture->waitForOutput("sleep 30", mark)) << fixture->output();
    const auto id = session.activeCommandSummary()->id;
    const auto interruptedAt = Date::now();
    session.sendTerminalInput(TerminalInputEvent::key(K::interrupt));
    ASSERT_TRUE(fixture->runUntil([&] { return session.interruptStatusText().has_value(); }));
    EXPECT_EQ(session.interruptStatusText(), "Interrupt trimis · aștept promptul");
    const auto completed = fixture->waitForCompletion(before);
    ASSERT_TRUE(completed) << fixture->output();
    EXPECT_EQ(completed->id, id);
    EXPECT_TRUE(completed->status == Status::unknown || completed->status == Status::interrupted);
    ASSERT_TRUE(completed->finishedAt.has_value());
    // The prompt returns at once, and the local release comes 1.5 s after the request at the latest.
    EXPECT_LE(completed->finishedAt->timeIntervalSince(interruptedAt), 2.5);
    EXPECT_FALSE(session.interruptStatusText().has_value());
    EXPECT_FALSE(session.isAwaitingPrompt());
}

TEST_P(ShellIntegrationPeerTest, ShellEndArmsTheReconnectUnlessAskedForRightAfterACommand) {
    struct Case {
        const char* name;
        bool withEnter;  // Enter is a command sent; a text carrying its own CR is not
        bool reconnects;
    };
    for (const auto& current : {Case{"text", false, true}, Case{"enter", true, false}}) {
        SCOPED_TRACE(current.name);
        auto fixture = open(SessionOptions::with([](auto& o) { o.autoReconnect = true; }));
        fixture->connectAndWaitForPrompt();
        auto& session = *fixture->session;
        const auto closedBefore = fixture->eventsOf<Recording::SessionClosed>().size();
        if (current.withEnter) {
            fixture->type("echo bye-$((1+1)); exit");
        } else {
            session.sendTerminalInput(TerminalInputEvent::text("exit\r"));
        }
        ASSERT_TRUE(fixture->runUntil([&] { return fixture->transcriptContains("Shell-ul remote a închis canalul."); }))
            << fixture->transcript();
        const bool armed = fixture->transcriptContains("Reconectare automată în 1.5s (1/2)…");
        EXPECT_EQ(armed, current.reconnects) << fixture->transcript();
        auto closed = fixture->eventsOf<Recording::SessionClosed>();
        closed.erase(closed.begin(), closed.begin() + static_cast<std::ptrdiff_t>(closedBefore));
        if (current.reconnects) {
            EXPECT_TRUE(closed.empty()) << closed[0].reason.value_or("") << "\n" << fixture->transcript();
            ASSERT_TRUE(fixture->runUntil([&] { return fixture->eventsOf<Recording::SessionOpened>().size() == 2; }))
                << fixture->transcript();
            ASSERT_TRUE(fixture->runUntil([&] { return fixture->isConnected(); }));
            // The shell that ended had taken the user's input, so the budget started again before this attempt.
            EXPECT_EQ(session.automaticReconnectAttempts(), 1);
        } else {
            ASSERT_EQ(closed.size(), 1u) << closed[0].reason.value_or("") << "\n" << fixture->transcript();
            EXPECT_EQ(closed[0].reason, "Shell-ul remote a închis canalul.");
            EXPECT_EQ(session.connectionState().stateCase(), SSHConnectionState::Case::disconnected);
            // The typed command was running and ended with the shell it closed, keeping the output it had; its
            // status never came, and nothing says it failed.
            ASSERT_TRUE(session.lastCompletedCommand().has_value());
            EXPECT_EQ(session.lastCompletedCommand()->command, "echo bye-$((1+1)); exit");
            EXPECT_EQ(session.lastCompletedCommand()->status, Status::unknown);
            EXPECT_GE(session.lastCompletedCommand()->outputLineCount, 1);
            EXPECT_NE(session.lastCompletedCommandOutputText().find("bye-2"), std::string::npos);
            EXPECT_EQ(session.activeCommandOutputLineCount(), 0);
        }
    }
}

TEST_P(ShellIntegrationPeerTest, HookLinesStayOutOfTheHistoryFileAndTheUsersSettingsStay) {
    const bool zsh = shellName(std::get<0>(GetParam())) == "zsh";
    const auto home = std::filesystem::path("/home") / account->name();
    const auto historyFile = home / (zsh ? ".zsh_history" : ".bash_history");
    struct Case {
        const char* name;
        std::string startup;   // appended to the shell's start-up file
        std::string expected;  // what the typed command prints of the user's setting
    };
    // bash starts from Debian's default .bashrc (HISTCONTROL=ignoreboth, histappend); zsh saves no history
    // unless told to.
    std::vector<Case> cases;
    if (zsh) {
        cases.push_back({"space-prefixed lines kept", "HISTFILE=~/.zsh_history\nSAVEHIST=100\nHISTSIZE=100\n", "setting-off"});
        cases.push_back({"space-prefixed lines ignored", "setopt HIST_IGNORE_SPACE\n", "setting-on"});
    } else {
        cases.push_back({"default settings", "", "setting-ignoreboth"});
        cases.push_back({"no history control", "unset HISTCONTROL\n", "setting-unset"});
    }
    const std::string show = zsh ? "echo setting-$options[histignorespace]" : "echo setting-${HISTCONTROL-unset}";
    for (const auto& current : cases) {
        SCOPED_TRACE(current.name);
        std::filesystem::remove(historyFile);
        std::ofstream(home / (zsh ? ".zshrc" : ".bashrc"), std::ios::app) << current.startup;
        auto fixture = open(SessionOptions::with([](auto& o) { o.shellIntegration = true; }));
        fixture->connectAndWaitForPrompt();
        fixture->type(show);
        ASSERT_TRUE(fixture->runUntil([&] { return fixture->output().find(current.expected) != std::string::npos; }))
            << fixture->describe();
        // Each shell writes its history file when it exits.
        fixture->type("exit");
        ASSERT_TRUE(fixture->runUntil([&] { return fixture->transcriptContains("Shell-ul remote a închis canalul."); }))
            << fixture->describe();
        std::ifstream in(historyFile);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        EXPECT_NE(std::find(lines.begin(), lines.end(), show), lines.end());
        for (const auto& line : lines) EXPECT_EQ(line.find("__kestrix"), std::string::npos) << line;
        for (const auto& line : lines) EXPECT_EQ(line.find("633;"), std::string::npos) << line;
    }
}

TEST_P(ShellIntegrationPeerTest, ClipboardWritesAreBlockedAndHyperlinksFollowThePolicy) {
    struct Case {
        const char* name;
        TerminalControlPolicy policy;
        std::int64_t hyperlinks;
    };
    TerminalControlPolicy blockingLinks;
    blockingLinks.hyperlinks = TerminalControlPolicy::OSCAction::block;
    for (const auto& current : {Case{"default", {}, 2}, Case{"links blocked", blockingLinks, 0}}) {
        SCOPED_TRACE(current.name);
        auto fixture = open(SessionOptions::with([&](auto& o) { o.policy = current.policy; }));
        fixture->connectAndWaitForPrompt();
        auto& session = *fixture->session;
        EXPECT_EQ(session.terminalControlPolicy(), current.policy);
        const auto before = session.totalCommandsCompleted();
        session.sendCommand("printf '\\033]52;c;aGVsbG8=\\007<\\033]8;;https://example.invalid/\\033\\\\link\\033]8;;\\033\\\\>\\n'",
                            Origin::scripted);
        ASSERT_TRUE(fixture->waitForCompletion(before)) << fixture->output();
        EXPECT_EQ(session.debugSnapshot().blockedClipboardControlCount, 1);
        EXPECT_EQ(session.debugSnapshot().ignoredHyperlinkControlCount, current.hyperlinks);
        // The text between the sequences still reaches the transcript.
        EXPECT_TRUE(fixture->transcriptContains("<link>")) << fixture->transcript();
    }
}

TEST_P(ShellIntegrationPeerTest, DashboardFramingLinesStayOutOfTheTranscript) {
    auto fixture = open();
    fixture->connectAndWaitForPrompt();
    auto& session = *fixture->session;
    const auto before = session.totalCommandsCompleted();
    session.sendCommand("printf '%s\\n' __KESTRIX_DASH_BEGIN__ 'load=0.42' __KESTRIX_DASH_END__ 'after-frame'",
                        Origin::scripted);
    ASSERT_TRUE(fixture->waitForCompletion(before)) << fixture->output();
    EXPECT_TRUE(fixture->transcriptContains("load=0.42")) << fixture->transcript();
    EXPECT_TRUE(fixture->transcriptContains("after-frame"));
    EXPECT_FALSE(fixture->transcriptContains("__KESTRIX_DASH")) << fixture->transcript();
    EXPECT_EQ(fixture->output().find("__KESTRIX_DASH"), std::string::npos);
}

TEST_P(ShellIntegrationPeerTest, LongOutputEndsTheTranscriptWithItsLastLine) {
    auto fixture = open();
    fixture->connectAndWaitForPrompt();
    auto& session = *fixture->session;
    const auto before = session.totalCommandsCompleted();
    session.sendCommand("seq 1 300000", Origin::scripted);
    // Every byte is shown, none dropped: the 2 MB take as long as the terminal needs to paint them.
    ASSERT_TRUE(fixture->waitForCompletion(before, std::chrono::seconds(240))) << fixture->output().size();
    // zsh follows the output with its end-of-line mark ("%" and spaces, then CR); the last other line is the number.
    const auto& lines = session.terminalBuffer().lines;
    const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const TerminalBuffer::Line& line) {
        const auto first = line.text.find_first_not_of(" \t\r");
        return first != std::string::npos && line.text.substr(first).find_first_not_of("% \t\r") != std::string::npos;
    });
    ASSERT_NE(last, lines.rend());
    EXPECT_EQ(last->text, "300000") << fixture->transcript().substr(fixture->transcript().size() - 400);
    ASSERT_TRUE(fixture->runUntil([&] { return session.remoteTranscriptText().find("300000") != std::string::npos; }));
    ASSERT_TRUE(fixture->runUntil([&] {
        const auto rows = session.terminalRenderSnapshot().plainTextLines();
        return std::any_of(rows.begin(), rows.end(), [](const std::string& row) { return row == "300000"; });
    }));
}

TEST_P(ShellIntegrationPeerTest, SecretsInTypedCommandsAreMaskedInTheTranscriptAndTheRecording) {
    struct Case {
        std::string command;
        std::string secret;
    };
    const std::vector<Case> cases{
        {"echo sshpass -p hunter2A", "hunter2A"},
        {"TOKEN=hunter2B true", "hunter2B"},
        {"echo --password=hunter2C", "hunter2C"},
    };
    auto fixture = open();
    fixture->connectAndWaitForPrompt();
    auto& session = *fixture->session;
    for (const auto& current : cases) {
        const auto before = session.totalCommandsCompleted();
        fixture->type(current.command);
        const auto completed = fixture->waitForCompletion(before);
        ASSERT_TRUE(completed) << current.command << "\n" << fixture->output();
        EXPECT_FALSE(completed->command.has_value()) << current.command;
    }
    const auto transcript = fixture->transcript();
    for (const auto& current : cases) {
        EXPECT_EQ(transcript.find(current.secret), std::string::npos) << current.secret << "\n" << transcript;
        EXPECT_EQ(session.remoteTranscriptText().find(current.secret), std::string::npos) << current.secret;
    }
    EXPECT_NE(transcript.find("[REDACTED]"), std::string::npos) << transcript;
    const auto started = fixture->eventsOf<Recording::CommandStarted>();
    const auto finished = fixture->eventsOf<Recording::CommandFinished>();
    ASSERT_EQ(started.size(), cases.size());
    ASSERT_EQ(finished.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(started[i].command.has_value());
        EXPECT_EQ(started[i].command->find(cases[i].secret), std::string::npos) << *started[i].command;
        EXPECT_NE(started[i].command->find("[REDACTED]"), std::string::npos) << *started[i].command;
        EXPECT_FALSE(finished[i].command.has_value());
    }
    EXPECT_TRUE(session.commandHistory().empty());
}

INSTANTIATE_TEST_SUITE_P(ShellsAndBackEnds, ShellIntegrationPeerTest,
                         ::testing::Combine(::testing::Values("/bin/bash", "/usr/bin/zsh"),
                                            ::testing::Values(SSHTransportPreference::custom,
                                                              SSHTransportPreference::library)),
                         [](const auto& info) {
                             const auto backEnd = std::get<1>(info.param) == SSHTransportPreference::custom ? "Custom"
                                                                                                           : "Library";
                             return shellName(std::get<0>(info.param)) + backEnd;
                         });

// The session's debug lines, read back from the debug log file.
std::size_t debugLogCount(const std::string& needle) {
    RuntimeLog::flushForTesting();
    const auto file = RuntimeLog::logFileURL();
    std::size_t count = 0;
    for (const auto& path : {file.string() + ".1", file.string()}) {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) count += line.find(needle) != std::string::npos ? 1 : 0;
    }
    return count;
}

TEST(ShellIntegrationDiagnosticsPeerTest, LongCommandReportsItselfEveryTenSecondsUntilItEnds) {
    ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    ShellAccount account("/bin/bash");
    test::SSHDPeer peer(passwordPeer());
    Session fixture(peer, SSHTransportPreference::custom, account.name(), account.password(), {});
    fixture.connectAndWaitForPrompt();
    auto& session = *fixture.session;
    session.sendCommand("sleep 60", Origin::scripted);
    ASSERT_TRUE(fixture.runUntil([&] { return session.activeCommandSummary().has_value(); }));
    const auto line = "command still active id=" + session.activeCommandSummary()->id.uuidString() + " tick=1 ";
    ASSERT_TRUE(fixture.runUntil([&] { return debugLogCount(line) == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(debugLogCount("origin=scripted exitMarker=nil"), 1u);
    const auto before = session.totalCommandsCompleted();
    session.sendTerminalInput(TerminalInputEvent::key(K::interrupt));
    ASSERT_TRUE(fixture.waitForCompletion(before));
}

// A session with the hook on, connected to a dash login shell that shows its prompt.
class PosixShellPeerTest : public ::testing::TestWithParam<SSHTransportPreference> {
protected:
    void SetUp() override {
        ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
        if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
        account = std::make_unique<ShellAccount>("/bin/sh");
        peer = std::make_unique<test::SSHDPeer>(passwordPeer());
        shell = std::make_unique<Session>(*peer, GetParam(), account->name(), account->password(),
                                          SessionOptions::with([](auto& o) { o.shellIntegration = true; }));
        shell->connectAndWaitForPrompt();
    }

    std::unique_ptr<ShellAccount> account;
    std::unique_ptr<test::SSHDPeer> peer;
    std::unique_ptr<Session> shell;
};

// Where the hook is sent, a login shell that is neither bash nor zsh shows no trace of it and
// runs what is typed.
TEST_P(PosixShellPeerTest, DashLoginShellKeepsACleanScreenAndRunsCommands) {
    auto& fixture = *shell;
    auto& session = *fixture.session;
    // Commands end by the prompt's shape, as with no hook sent.
    for (const std::string command : {"echo dash-$((6*7))", "false"}) {
        const auto before = session.totalCommandsCompleted();
        fixture.type(command);
        const auto completed = fixture.waitForCompletion(before);
        ASSERT_TRUE(completed) << command << "\n" << fixture.describe();
        EXPECT_EQ(completed->command, command);
    }
    // The shell answered the hook's line before the commands typed after it.
    EXPECT_FALSE(session.shellIntegrationInstalled());
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("dash-42"); })) << fixture.describe();
    std::string screen;
    for (const auto& line : session.terminalRenderSnapshot().plainTextLines()) screen += line + "\n";
    for (const auto* junk : {"__kestrix", "eval", "printf", "rror", "not found", "unexpected", "633"}) {
        EXPECT_EQ(screen.find(junk), std::string::npos) << junk << "\n" << fixture.describe();
    }
}

// A shell that reports no command lines: the history lists a line edited before the return as the shell ran it,
// the terminal's own erasing applied, not the keys typed.
TEST_P(PosixShellPeerTest, TheHistoryListsAnEditedLineAsTheScreenShowsItAtTheReturn) {
    auto& fixture = *shell;
    auto& session = *fixture.session;
    // Typed once the shell has answered the hook, as a person would: the prompt it draws again stands alone.
    ASSERT_TRUE(fixture.runUntil([&] { return debugLogCount("runs no shell integration") == 1; })) << fixture.describe();
    const auto prompt = account->name() + "@peer:$";
    const auto promptsAlone = [&] {
        const auto lines = session.terminalRenderSnapshot().plainTextLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.substr(0, line.find_last_not_of(' ') + 1) == prompt; }) &&
               std::none_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(prompt + " " + prompt) != std::string::npos; });
    };
    EXPECT_TRUE(fixture.runUntil(promptsAlone)) << fixture.describe();
    const auto text = [](const char* value) { return TerminalInputEvent::text(value); };
    const auto backspace = TerminalInputEvent::key(K::backspace);
    const struct {
        const char* name;
        std::vector<TerminalInputEvent> keys;
        std::string ran;
        std::string output;
    } cases[] = {
        {"a word erased", {text("echo aaa bbb"), text("\x17"), text("ccc")}, "echo aaa ccc", "aaa ccc"},
        {"the line killed", {text("alt dot tes"), text("\x15"), text("echo after-kill")}, "echo after-kill", "after-kill"},
        {"characters rubbed out", {text("echo abcd"), backspace, backspace, text("xy")}, "echo abxy", "abxy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = session.totalCommandsCompleted();
        for (const auto& key : c.keys) session.sendTerminalInput(key);
        ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("$ " + c.ran); })) << fixture.describe();
        session.sendTerminalInput(TerminalInputEvent::key(K::enter));
        ASSERT_TRUE(fixture.waitForCompletion(before)) << fixture.describe();
        ASSERT_TRUE(fixture.runUntil([&] {
            return !session.commandHistory().empty() && session.commandHistory().front().command == c.ran;
        })) << (session.commandHistory().empty() ? std::string("no rows") : session.commandHistory().front().command);
        EXPECT_TRUE(fixture.runUntil([&] {
            const auto lines = session.terminalRenderSnapshot().plainTextLines();
            return std::find(lines.begin(), lines.end(), c.output) != lines.end();
        })) << fixture.describe();
        EXPECT_EQ(session.lastCompletedCommand()->command, c.ran);
        // The command ended with that line, so a recording of it holds the line too.
        const auto finished = fixture.eventsOf<Recording::CommandFinished>();
        ASSERT_FALSE(finished.empty());
        EXPECT_EQ(finished.back().command, c.ran);
    }
    EXPECT_FALSE(session.shellIntegrationInstalled());
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, PosixShellPeerTest,
                         ::testing::Values(SSHTransportPreference::custom, SSHTransportPreference::library),
                         [](const auto& info) { return info.param == SSHTransportPreference::custom ? "Custom" : "Library"; });

// A tab's session, which sends its shell nothing of its own, on each login shell: what the shell ran is read
// off the screen, the line editor's changes applied, and a command ends when its prompt comes back.
struct ScreenShell {
    // What Ctrl+W erases, the shell's or the terminal's.
    enum class WordErase { toBlank, toSlash, wholeRegion };
    const char* name;
    std::string shell;
    bool lineEditor;  // moves the cursor with Left, Home and End
    WordErase wordErase = WordErase::toBlank;
    // The shell's own prompt ("user@host ~> " for fish, "$ " for busybox) instead of "user@peer:$ ".
    bool ownPrompt = false;
    // A line that asks for a name and shows it, in the shell's own words.
    std::string asking = "printf 'Na''me: '; read name; echo \"name=[$name]\"";
};

class ScreenReadPeerTest : public ::testing::TestWithParam<ScreenShell> {
protected:
    void SetUp() override {
        ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
        if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
        if (!std::filesystem::exists(GetParam().shell == "busybox" ? "/bin/busybox" : GetParam().shell)) {
            GTEST_SKIP() << GetParam().shell << " is not installed";
        }
        account = std::make_unique<ShellAccount>(GetParam().shell, GetParam().ownPrompt);
        peer = std::make_unique<test::SSHDPeer>(passwordPeer());
        shell = std::make_unique<Session>(*peer, SSHTransportPreference::custom, account->name(), account->password(),
                                          SessionOptions{});
        if (GetParam().ownPrompt && !GetParam().shell.ends_with("fish")) {
            shell->connectAndWaitForPromptSign();
        } else {
            shell->connectAndWaitForPrompt();
        }
    }

    std::string screen() const {
        std::string text;
        for (const auto& line : shell->session->terminalRenderSnapshot().plainTextLines()) text += line + "\n";
        return text;
    }

    void expectCleanScreen() {
        const auto shown = screen();
        for (const auto* junk : {"__kestrix", "eval", "printf", "rror", "not found", "nexpected", "633;", "Bad :", "Expected"}) {
            EXPECT_EQ(shown.find(junk), std::string::npos) << junk << "\n" << shell->describe();
        }
    }

    std::unique_ptr<ShellAccount> account;
    std::unique_ptr<test::SSHDPeer> peer;
    std::unique_ptr<Session> shell;
};

// Nothing but the keys typed reaches the shell: the screen holds only what it wrote for them, and typed
// commands and a snippet run and end at their prompt.
TEST_P(ScreenReadPeerTest, RunsCommandsAndSnippetsOnAScreenWithNothingOfOurs) {
    auto& session = *shell->session;
    EXPECT_EQ(session.totalBytesSent(), 0);
    EXPECT_FALSE(session.shellIntegrationInstalled());
    // After the `cd` the prompt may name the new folder; the line still ends at it.
    for (const std::string command : {"expr 6 '*' 7", "false", "cd /tmp", "pwd"}) {
        const auto before = session.totalCommandsCompleted();
        shell->type(command);
        const auto completed = shell->waitForCompletion(before);
        ASSERT_TRUE(completed) << command << "\n" << shell->describe();
        EXPECT_EQ(completed->command, command);
        EXPECT_EQ(completed->status, Status::unknown);
        EXPECT_EQ(completed->exitCode, std::nullopt);
    }
    const auto before = session.totalCommandsCompleted();
    session.sendCommand("echo snippet-ran", Origin::scripted);
    ASSERT_TRUE(shell->waitForCompletion(before)) << shell->describe();
    ASSERT_TRUE(shell->runUntil([&] {
        return shell->screenShowsRow("42") && shell->screenShowsRow("/tmp") && shell->screenShowsRow("snippet-ran");
    }))
        << shell->describe();
    EXPECT_FALSE(session.isAwaitingPrompt());
    expectCleanScreen();
}

// fish draws a suggestion after the cursor and wipes it at the return: the row keeps the line as run, and the
// line read off the screen is that line, not the suggestion.
TEST(FishSuggestionPeerTest, TheSuggestionIsNeitherShownNorListedAfterTheReturn) {
    ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    ShellAccount account("/usr/bin/fish");
    test::SSHDPeer peer(passwordPeer());
    Session fixture(peer, SSHTransportPreference::custom, account.name(), account.password(), {});
    fixture.connectAndWaitForPrompt();
    auto& session = *fixture.session;
    const auto rowEndingIn = [&](const std::string& end) {
        const auto rows = session.terminalRenderSnapshot().plainTextLines();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& row) { return text::trimmingWhitespaceAndNewlines(row).ends_with(end); });
    };
    session.sendTerminalInput(TerminalInputEvent::text("cd /tm"));
    // The suggestion completes the folder.
    ASSERT_TRUE(fixture.runUntil([&] { return rowEndingIn("cd /tmp/"); })) << fixture.describe();
    const auto before = session.totalCommandsCompleted();
    session.sendTerminalInput(TerminalInputEvent::key(K::enter));
    ASSERT_TRUE(fixture.waitForCompletion(before)) << fixture.describe();
    EXPECT_EQ(session.commandHistory().front().command, "cd /tm");
    ASSERT_TRUE(fixture.runUntil([&] { return rowEndingIn("does not exist"); })) << fixture.describe();
    EXPECT_TRUE(rowEndingIn("cd /tm")) << fixture.describe();
    EXPECT_FALSE(rowEndingIn("cd /tmp/")) << fixture.describe();
}

class ScreenReadHistoryPeerTest : public ScreenReadPeerTest {};

// Each line as the shell took it, typed as fast as the keys come, with its edits; commands typed ahead are
// listed once each, the line given to `cat` is none, the key that quits a program is not the next line's, and
// every row ends with its prompt, finished without a status.
TEST_P(ScreenReadHistoryPeerTest, TheHistoryHoldsEachLineAsTheShellRanIt) {
    auto& fixture = *shell;
    auto& session = *fixture.session;
    const auto text = [](const char* value) { return TerminalInputEvent::text(value); };
    // tcsh's Ctrl+W kills from the line's start, where its mark is, to the cursor.
    const bool regionKilled = GetParam().wordErase == ScreenShell::WordErase::wholeRegion;
    struct Line {
        const char* name;
        std::vector<TerminalInputEvent> keys;
        std::string ran;
        bool needsLineEditor = false;
        // Each key waits until the screen shows the shell's answer to the one before, as a person's keys arrive.
        bool oneAtATime = false;
    };
    const std::vector<Line> lines{
        {"cursor moved left", keys({"echo left", K::arrowLeft, K::arrowLeft, K::arrowLeft, K::arrowLeft, "Z"}),
         "echo Zleft", true},
        {"home and end", keys({"one two three", K::home, "echo ", K::end, "X"}), "echo one two threeX", true},
        {"home and end, each key after the shell's answer", keys({"echo left", K::home, "X", K::end, "Z"}), "Xecho leftZ",
         true, true},
        {"a word erased", keys({"echo aaa bbb", "\x17", "ccc"}), regionKilled ? "ccc" : "echo aaa ccc"},
        {"a path's word erased", keys({"echo /usr/share", "\x17", "lib"}),
         regionKilled ? "lib" : GetParam().wordErase == ScreenShell::WordErase::toSlash ? "echo /usr/lib" : "echo lib"},
        {"the line killed", keys({"alt dot tes", "\x15", "echo cleared"}), "echo cleared"},
        {"characters rubbed out", keys({"echo abcd", K::backspace, K::backspace, "xy"}), "echo abxy"},
        {"a pasted line killed",
         [&] {
             std::vector<TerminalInputEvent> pressed{
                 TerminalInputEvent::paste(makeTerminalPastePayload("echo pasted-should-not-run")), text("\x15"),
                 text("cat /etc/hostname"), TerminalInputEvent::key(K::enter)};
             return pressed;
         }(),
         "cat /etc/hostname"},
    };
    for (const auto& line : lines) {
        if (line.needsLineEditor && !GetParam().lineEditor) continue;
        SCOPED_TRACE(line.name);
        const auto before = session.totalCommandsCompleted();
        const auto shown = [&] {
            const auto& snapshot = session.terminalRenderSnapshot();
            return std::pair(snapshot.cursor, snapshot.plainTextLines());
        };
        for (const auto& key : line.keys) {
            const auto was = shown();
            if (line.oneAtATime && key.kind() == K::enter) {
                ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows(line.ran); })) << fixture.describe();
            }
            session.sendTerminalInput(key);
            if (line.oneAtATime && key.kind() != K::enter) {
                ASSERT_TRUE(fixture.runUntil([&] { return shown() != was; })) << fixture.describe();
            }
        }
        ASSERT_TRUE(fixture.waitForCompletion(before)) << fixture.describe();
        ASSERT_TRUE(fixture.runUntil([&] { return !session.isAwaitingPrompt(); })) << fixture.describe();
        ASSERT_FALSE(session.commandHistory().empty());
        const auto& entry = session.commandHistory().front();
        EXPECT_EQ(entry.command, line.ran) << describeHistory(session.commandHistory()) << fixture.describe();
        EXPECT_EQ(entry.status, Status::unknown);
        EXPECT_TRUE(entry.finishedAt.has_value());
        EXPECT_EQ(session.lastCompletedCommand()->command, line.ran);
        const auto finished = fixture.eventsOf<Recording::CommandFinished>();
        ASSERT_FALSE(finished.empty());
        EXPECT_EQ(finished.back().command, line.ran);
    }

    // The key that ends a program.
    {
        auto before = session.totalCommandsCompleted();
        const auto mark = fixture.output().size();
        fixture.type("top");
        ASSERT_TRUE(fixture.runUntil([&] { return fixture.output().find("load average", mark) != std::string::npos; }))
            << fixture.describe();
        session.sendTerminalInput(TerminalInputEvent::text("q"));
        ASSERT_TRUE(fixture.waitForCompletion(before)) << fixture.describe();
        before = session.totalCommandsCompleted();
        fixture.type("seq 1 3");
        const auto completed = fixture.waitForCompletion(before);
        ASSERT_TRUE(completed) << fixture.describe();
        EXPECT_EQ(completed->command, "seq 1 3");
        EXPECT_EQ(session.commandHistory().front().command, "seq 1 3");
        const auto started = fixture.eventsOf<Recording::CommandStarted>();
        ASSERT_FALSE(started.empty());
        EXPECT_EQ(started.back().command, "seq 1 3");
    }

    // Lines typed while a command runs are listed in turn, each once, unfinished by a status.
    const auto expectListedInTurn = [&](std::size_t listedBefore, const std::vector<std::string>& ran) {
        ASSERT_TRUE(fixture.runUntil([&] {
            return session.commandHistory().size() >= listedBefore + ran.size() && !session.isAwaitingPrompt();
        })) << describeHistory(session.commandHistory()) << fixture.describe();
        const std::vector<HistoryEntry> history(session.commandHistory().begin(),
                                                session.commandHistory().end() - static_cast<std::ptrdiff_t>(listedBefore));
        ASSERT_EQ(history.size(), ran.size()) << describeHistory(session.commandHistory());
        for (std::size_t index = 0; index < ran.size(); ++index) {
            const auto& entry = history[history.size() - 1 - index];
            EXPECT_EQ(entry.command, ran[index]) << describeHistory(history);
            EXPECT_EQ(entry.status, Status::unknown) << entry.command;
            EXPECT_EQ(entry.exitCode, std::nullopt) << entry.command;
        }
    };
    {
        SCOPED_TRACE("typed once the command has the terminal, which echoes them");
        const auto listedBefore = session.commandHistory().size();
        fixture.type("echo started; sleep 2");
        ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShowsRow("started"); })) << fixture.describe();
        for (const auto* typed : {"date", "whoami", "nosuchcmd", "echo during-false", "cat", "line-for-cat"}) {
            for (const auto& key : keys({std::string(typed)})) session.sendTerminalInput(key);
        }
        // The terminal's echo of the line, then `cat`'s copy of it (dash draws no line after its prompt, so the
        // copy follows the prompt on its row).
        const auto catWroteItsLine = [&] {
            const auto rows = session.terminalRenderSnapshot().plainTextLines();
            return std::count_if(rows.begin(), rows.end(), [](const std::string& row) {
                       return text::trimmingWhitespaceAndNewlines(row).ends_with("line-for-cat");
                   }) >= 2;
        };
        ASSERT_TRUE(fixture.runUntil(catWroteItsLine)) << fixture.describe();
        session.sendTerminalInput(TerminalInputEvent::key(K::eof));
        expectListedInTurn(listedBefore, {"echo started; sleep 2", "date", "whoami", "nosuchcmd", "echo during-false", "cat"});
    }
    {
        // Sent with the return, the lines reach the terminal before the shell hands it over: only the shell draws
        // each, after its prompt, once it reads it.
        SCOPED_TRACE("typed with the return");
        const auto listedBefore = session.commandHistory().size();
        for (const auto* typed : {"sleep 1", "date", "whoami"}) {
            for (const auto& key : keys({std::string(typed)})) session.sendTerminalInput(key);
        }
        expectListedInTurn(listedBefore, {"sleep 1", "date", "whoami"});
    }

    // A line typed at a running program's own prompt is its input, and the next command is listed as usual.
    const auto listedBeforeRead = session.commandHistory().size();
    const auto& asking = GetParam().asking;
    fixture.type(asking);
    // fish's `read` draws a prompt of its own over the start of the row.
    const std::string askedFor = GetParam().shell.ends_with("fish") ? "read> " : "Name: ";
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows(askedFor); })) << fixture.describe();
    for (const auto& key : keys({"bob"})) session.sendTerminalInput(key);
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShowsRow("name=[bob]") && !session.isAwaitingPrompt(); }))
        << fixture.describe();
    auto before = session.totalCommandsCompleted();
    fixture.type("echo after-read");
    ASSERT_TRUE(fixture.waitForCompletion(before)) << fixture.describe();
    ASSERT_EQ(session.commandHistory().size(), listedBeforeRead + 2) << describeHistory(session.commandHistory());
    EXPECT_EQ(session.commandHistory()[0].command, "echo after-read");
    EXPECT_EQ(session.commandHistory()[1].command, asking);
    EXPECT_FALSE(session.shellIntegrationInstalled());
}

// A line a program reads is no row, and every line the shell ran is one, typed at a person's pace (each key once
// the screen has answered the one before) and all at once: a `read`'s answer, a pager closed with its key, a
// command typed as soon as the prompt of a new folder shows, a line typed ahead after a command that failed.
TEST_P(ScreenReadHistoryPeerTest, TheHistoryListsWhatTheShellRanAndNoLineAProgramRead) {
    auto& fixture = *shell;
    auto& session = *fixture.session;
    const bool tcsh = GetParam().shell.ends_with("tcsh");
    const auto press = [&](const TerminalInputEvent& key, bool personsPace) {
        const auto mark = fixture.output().size();
        session.sendTerminalInput(key);
        if (personsPace) ASSERT_TRUE(fixture.runUntil([&] { return fixture.output().size() > mark; }, std::chrono::seconds(20))) << fixture.describe();
    };
    const auto typeLine = [&](const std::string& line, bool personsPace) {
        for (const char character : line) press(TerminalInputEvent::text(std::string(1, character)), personsPace);
        press(TerminalInputEvent::key(K::enter), personsPace);
    };
    const auto idleAtPrompt = [&] { return !session.isAwaitingPrompt() && !session.commandHistory().empty(); };
    // The shell waits at its prompt: the screen's last row with text ends in a prompt's sign.
    const auto promptShown = [&] {
        const auto& snapshot = session.terminalRenderSnapshot();
        if (snapshot.alternateScreenActive) return false;
        const auto rows = snapshot.plainTextLines();
        const auto last = std::find_if(rows.rbegin(), rows.rend(),
                                       [](const std::string& row) { return !text::trimmingWhitespaceAndNewlines(row).empty(); });
        if (last == rows.rend()) return false;
        const auto row = text::trimmingWhitespaceAndNewlines(*last);
        return row.ends_with("$") || row.ends_with(">") || row.ends_with("%");
    };
    const auto rowsShowing = [&](const std::string& needle) {
        const auto rows = session.terminalRenderSnapshot().plainTextLines();
        return std::count_if(rows.begin(), rows.end(), [&](const std::string& row) { return row.find(needle) != std::string::npos; });
    };
    const auto rowsReading = [&](const std::string& row) {
        const auto rows = session.terminalRenderSnapshot().plainTextLines();
        return std::count_if(rows.begin(), rows.end(),
                             [&](const std::string& line) { return text::trimmingWhitespaceAndNewlines(line) == row; });
    };
    struct Walk {
        const char* name;
        std::function<void(bool)> run;
        std::string shownLast;         // what the screen shows once the last line has had its answer
        std::vector<std::string> ran;  // the rows it adds, oldest first
        bool typedAhead = false;       // its last line is typed while the one before runs
    };
    const std::vector<Walk> walks{
        {"a line read by the shell's `read`",
         [&](bool personsPace) {
             const auto shownBefore = rowsReading("reading");
             typeLine("echo read''ing; read x", personsPace);
             // Answered once the question's line shows, on the row after it, which holds nothing else. tcsh has no
             // `read`: the line fails and the answer is its next command.
             if (personsPace) ASSERT_TRUE(fixture.runUntil([&] { return rowsReading("reading") > shownBefore; })) << fixture.describe();
             typeLine("hello", personsPace);
         },
         tcsh ? "hello: Command not found." : "reading",
         tcsh ? std::vector<std::string>{"echo read''ing; read x", "hello"} : std::vector<std::string>{"echo read''ing; read x"}},
        {"a pager closed with its key",
         [&](bool personsPace) {
             typeLine("less /etc/services", personsPace);
             ASSERT_TRUE(fixture.runUntil([&] { return session.terminalRenderSnapshot().alternateScreenActive; }))
                 << fixture.describe();
             press(TerminalInputEvent::text("q"), personsPace);
         },
         "", {"less /etc/services"}},
        {"a command typed as the prompt of the new folder shows",
         [&](bool personsPace) {
             typeLine("cd /tmp", personsPace);
             if (personsPace) ASSERT_TRUE(fixture.runUntil(idleAtPrompt)) << fixture.describe();
             typeLine("pwd", personsPace);
             if (personsPace) ASSERT_TRUE(fixture.runUntil(idleAtPrompt)) << fixture.describe();
             typeLine("cd; echo left''-tmp", personsPace);
         },
         "left-tmp", {"cd /tmp", "pwd", "cd; echo left''-tmp"}},
        {"a line typed ahead after a command that failed",
         [&](bool personsPace) {
             typeLine("sleep 1; false", personsPace);
             typeLine("echo after-false", personsPace);
         },
         "after-false", {"sleep 1; false", "echo after-false"}, true},
        {"a line begun before the prompt came back, ended after it",
         [&](bool personsPace) {
             typeLine("sleep 1", personsPace);
             ASSERT_TRUE(fixture.runUntil([&] { return session.isAwaitingPrompt(); })) << fixture.describe();
             for (const char character : std::string("ech")) press(TerminalInputEvent::text(std::string(1, character)), personsPace);
             // The prompt is drawn after the keys' echo, or before them when the shell draws them.
             const auto promptWithKeys = [&] {
                 const auto rows = session.terminalRenderSnapshot().plainTextLines();
                 return std::any_of(rows.begin(), rows.end(), [](const std::string& line) {
                     const auto row = text::trimmingWhitespaceAndNewlines(line);
                     const auto keys = row.find("ech");
                     return keys != std::string_view::npos && row != "ech" &&
                            row.find_first_of("$#%>") != std::string_view::npos && row.find("sleep 1") == std::string_view::npos;
                 });
             };
             ASSERT_TRUE(fixture.runUntil(promptWithKeys, std::chrono::seconds(20))) << fixture.describe();
             typeLine("o begun-''before-prompt", personsPace);
         },
         "begun-before-prompt", {"sleep 1", "echo begun-''before-prompt"}},
    };
    for (const bool personsPace : {true, false}) {
        for (const auto& walk : walks) {
            SCOPED_TRACE(std::string(walk.name) + (personsPace ? ", at a person's pace" : ", all at once"));
            ASSERT_TRUE(fixture.runUntil(promptShown, std::chrono::seconds(20))) << fixture.describe();
            const auto listedBefore = session.commandHistory().size();
            const auto shownBefore = walk.shownLast.empty() ? -1 : rowsShowing(walk.shownLast);
            walk.run(personsPace);
            if (::testing::Test::HasFatalFailure()) return;
            // A line typed at the prompt after them shows where they end.
            ASSERT_TRUE(fixture.runUntil([&] {
                return rowsShowing(walk.shownLast) > shownBefore && promptShown();
            }, std::chrono::seconds(20))) << describeHistory(session.commandHistory()) << fixture.describe();
            const auto before = session.totalCommandsCompleted();
            fixture.type("echo walk-ended");
            ASSERT_TRUE(fixture.runUntil([&] {
                return session.totalCommandsCompleted() > before && !session.isAwaitingPrompt() &&
                       session.commandHistory().front().command == "echo walk-ended";
            }, std::chrono::seconds(20))) << describeHistory(session.commandHistory()) << fixture.describe();
            const auto& history = session.commandHistory();
            std::vector<std::string> added;
            for (auto index = history.size() - listedBefore; index-- > 1;) added.push_back(history[index].command);
            EXPECT_EQ(added, walk.ran) << describeHistory(history) << fixture.describe();
            // Each row's time is its own: it starts once the row before has ended, and a line typed ahead during a
            // `sleep` leaves the sleep its time.
            for (auto index = history.size() - listedBefore; index-- > 1;) {
                ASSERT_TRUE(history[index].finishedAt) << history[index].command;
                EXPECT_GE(history[index - 1].startedAt, *history[index].finishedAt) << history[index - 1].command;
            }
            if (walk.typedAhead && added.size() == walk.ran.size()) {
                const auto& slept = history[walk.ran.size()];
                EXPECT_GE(slept.finishedAt->timeIntervalSince(slept.startedAt), 1.0) << slept.command;
            }
        }
    }
}

using WordErase = ScreenShell::WordErase;
const ScreenShell screenShells[] = {
    {"bash", "/bin/bash", true},
    {"zsh", "/usr/bin/zsh", true},
    {"dash", "/bin/sh", false, WordErase::toSlash},
    {"fish", "/usr/bin/fish", true, WordErase::toSlash},
    {"fishOwnPrompt", "/usr/bin/fish", true, WordErase::toSlash, true},
    {"tcsh", "/usr/bin/tcsh", true, WordErase::wholeRegion, false, "printf 'Na''me: '; set name = $<; echo \"name=[$name]\""},
    {"mksh", "/usr/bin/mksh", true, WordErase::toSlash},
    {"busybox", "busybox", true},
    // Prompts no pattern knows: busybox's bare "$ ", tcsh's "host:~>".
    {"busyboxOwnPrompt", "busybox", true, WordErase::toBlank, true},
    {"tcshOwnPrompt", "/usr/bin/tcsh", true, WordErase::wholeRegion, true, "printf 'Na''me: '; set name = $<; echo \"name=[$name]\""},
};

void PrintTo(const ScreenShell& shell, std::ostream* out) { *out << shell.name; }

INSTANTIATE_TEST_SUITE_P(Shells, ScreenReadPeerTest, ::testing::ValuesIn(screenShells),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Shells, ScreenReadHistoryPeerTest, ::testing::ValuesIn(screenShells),
                         [](const auto& info) { return std::string(info.param.name); });

// What reads the terminal before the shell's prompt gets only what the user types: a password change forced at
// login, a login script's question.
TEST(LoginInputPeerTest, AnExpiredPasswordIsChangedByTyping) {
    ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    ShellAccount account("/bin/bash");
    std::string output;
    ASSERT_EQ(test::runToolWithEnvironment("/usr/bin/chage", {"-d", "0", account.name()}, {}, output), 0) << output;
    test::SSHDPeer peer(passwordPeer());
    Session fixture(peer, SSHTransportPreference::custom, account.name(), account.password(), {});
    fixture.connect();
    auto& session = *fixture.session;
    // sshd runs passwd on the terminal at once.
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("Current password:"); })) << fixture.describe();
    EXPECT_EQ(session.totalBytesSent(), 0);
    const auto answer = [&](const std::string& asked, const std::string& typed) {
        ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows(asked); })) << asked << "\n" << fixture.describe();
        session.sendTerminalInput(TerminalInputEvent::text(typed));
        session.sendTerminalInput(TerminalInputEvent::key(K::enter));
    };
    const std::string changed = "Kx-" + account.password() + "-9q";
    answer("Current password:", account.password());
    answer("New password:", changed);
    answer("Retype new password:", changed);
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("password updated successfully"); })) << fixture.describe();
    EXPECT_FALSE(fixture.screenShows("Authentication token manipulation error")) << fixture.describe();
    // The new password logs in, to a shell that needs no change.
    Session again(peer, SSHTransportPreference::custom, account.name(), changed, {});
    again.connectAndWaitForPrompt();
    EXPECT_FALSE(again.screenShows("Current password:")) << again.describe();
}

// A login script's questions get the keys typed for them, and a shell whose own files hold its history has the
// user's lines there alone.
TEST(LoginInputPeerTest, ALoginScriptsQuestionGetsWhatTheUserTypes) {
    ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    // The answer's return sent with its key, and once the screen shows the key, as a person types.
    for (const bool afterItsEcho : {false, true}) {
        SCOPED_TRACE(afterItsEcho ? "the return after the answer's echo" : "the return with the answer");
        ShellAccount account("/bin/bash");
        account.write(".bash_profile", "read -r -p 'Select project [1-3]: ' project; echo \"project=[$project]\"; . ~/.bashrc\n");
        account.write(".bashrc", "PS1='\\u@peer:\\w\\$ '\nread -r -t 5 -p 'Press Enter to go on: ' pause; echo \"pause=[$pause]\"\n");
        test::SSHDPeer peer(passwordPeer());
        Session fixture(peer, SSHTransportPreference::custom, account.name(), account.password(), {});
        fixture.connect();
        auto& session = *fixture.session;
        ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("Select project [1-3]:"); })) << fixture.describe();
        EXPECT_EQ(session.totalBytesSent(), 0);
        session.sendTerminalInput(TerminalInputEvent::text("2"));
        if (afterItsEcho) ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShowsRow("Select project [1-3]: 2"); })) << fixture.describe();
        session.sendTerminalInput(TerminalInputEvent::key(K::enter));
        ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShowsRow("project=[2]"); })) << fixture.describe();
        ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("Press Enter to go on:"); })) << fixture.describe();
        session.sendTerminalInput(TerminalInputEvent::key(K::enter));
        ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShowsRow("pause=[]") && session.lastObservedPromptLine(); })) << fixture.describe();
        const auto before = session.totalCommandsCompleted();
        fixture.type("echo after-login");
        ASSERT_TRUE(fixture.waitForCompletion(before)) << fixture.describe();
        // The answers to the login's questions are no commands.
        ASSERT_EQ(session.commandHistory().size(), 1u) << describeHistory(session.commandHistory());
        EXPECT_EQ(session.commandHistory().front().command, "echo after-login");
    }
}

// A command line of a shape no pattern knows, before any prompt is known: the line typed at it is a command, not
// a login's answer, when its echo lags behind the keys (the return comes while the row shows part of the line)
// and when a menu took a key before the line editor began the line.
TEST(LoginInputPeerTest, ALineTypedAtAnUnknownPromptIsACommand) {
    ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    struct Case {
        const char* name;
        const char* script;
        const char* menuKey;      // typed first, at "Press q to go on:", when set
        const char* shownAtReturn;  // the row when the return is sent
    };
    const Case cases[] = {
        // The first four keys of a line are echoed as they come, the rest with the return (the terminal's own
        // echo is off throughout, so keys sent together are not echoed between two reads).
        {"late echo",
         "stty -echo\n"
         "printf 'lab%% '\n"
         "line=\n"
         "while IFS= read -rn1 key; do\n"
         "  if [ -z \"$key\" ]; then\n"
         "    printf '%s\\n' \"${line:4}\"\n"
         "    [ \"$line\" = 'echo hello' ] && echo 'hello-out'\n"
         "    line=; printf 'lab%% '\n"
         "  else\n"
         "    line+=$key; [ ${#line} -le 4 ] && printf '%s' \"$key\"\n"
         "  fi\n"
         "done\n",
         nullptr, "lab% echo"},
        // A one-key menu, then a line editor that turns bracketed paste on at its prompt.
        {"menu key",
         "printf 'Press q to go on: '\n"
         "IFS= read -rsn1 key; printf '%s\\n' \"$key\"\n"
         "while printf '\\033[?2004hlab%% ' && IFS= read -r line; do\n"
         "  printf '\\033[?2004l'\n"
         "  [ \"$line\" = 'echo hello' ] && echo 'hello-out'\n"
         "done\n",
         "q", "lab% echo hello"},
    };
    for (const auto& walk : cases) {
        SCOPED_TRACE(walk.name);
        ShellAccount account("/bin/bash");
        account.write("lab.sh", walk.script);
        account.write(".bash_profile", "exec /bin/bash ~/lab.sh\n");
        test::SSHDPeer peer(passwordPeer());
        Session fixture(peer, SSHTransportPreference::custom, account.name(), account.password(), {});
        fixture.connect();
        auto& session = *fixture.session;
        if (walk.menuKey) {
            ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("Press q to go on:"); })) << fixture.describe();
            session.sendTerminalInput(TerminalInputEvent::text(walk.menuKey));
        }
        ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShowsRow("lab%"); })) << fixture.describe();
        for (const char key : std::string("echo hello")) session.sendTerminalInput(TerminalInputEvent::text(std::string(1, key)));
        ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShowsRow(walk.shownAtReturn); })) << fixture.describe();
        const auto before = session.totalCommandsCompleted();
        session.sendTerminalInput(TerminalInputEvent::key(K::enter));
        ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShowsRow("hello-out") && session.totalCommandsCompleted() > before; }))
            << describeHistory(session.commandHistory()) << fixture.describe();
        ASSERT_EQ(session.commandHistory().size(), 1u) << describeHistory(session.commandHistory());
        EXPECT_EQ(session.commandHistory().front().command, "echo hello");
    }
}

class ChattyLoginPeerTest : public ::testing::TestWithParam<SSHTransportPreference> {};

// A login script that writes a lot while the shell starts: the hook goes to the shell once it shows its prompt, so
// its line is never mixed into the script's output, and every line the script wrote reads as written.
TEST_P(ChattyLoginPeerTest, TheHookLeavesNoTraceInALoginScriptsOutput) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    ShellAccount account("/bin/bash");
    // Written over most of a second, in batches.
    std::ofstream(std::filesystem::path("/home") / account.name() / ".profile")
        << "PS1='\\u@peer:\\w\\$ '\n"
        << "for batch in $(seq 0 19); do seq -f 'login-%04g' $((batch * 150 + 1)) $((batch * 150 + 150)); sleep 0.04; done\n";
    test::SSHDPeer peer(passwordPeer());
    Session fixture(peer, GetParam(), account.name(), account.password(),
                    SessionOptions::with([](auto& o) { o.shellIntegration = true; }));
    fixture.connect();
    auto& session = *fixture.session;
    ASSERT_TRUE(fixture.runUntil([&] { return session.shellIntegrationInstalled() && session.lastObservedPromptAt(); }))
        << fixture.describe();
    const auto before = session.totalCommandsCompleted();
    fixture.type("echo ready-$((1+1))");
    const auto completed = fixture.waitForCompletion(before);
    ASSERT_TRUE(completed) << fixture.describe();
    EXPECT_EQ(completed->exitCode, 0);
    const auto transcript = fixture.transcript();
    for (const auto* trace : {"ZSH_VERSION", "__kestrix", "633;", "PROMPT_COMMAND"}) {
        EXPECT_EQ(transcript.find(trace), std::string::npos) << trace << "\n" << fixture.describe();
    }
    // The transcript keeps the newest lines: they follow each other up to the last.
    std::istringstream lines(transcript);
    std::optional<int> last;
    int kept = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find("login-") == std::string::npos) continue;
        int number = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "login-%4d", &number), 1) << line;
        char expected[16];
        std::snprintf(expected, sizeof expected, "login-%04d", last ? *last + 1 : number);
        ASSERT_EQ(line, expected) << fixture.describe();
        last = last ? *last + 1 : number;
        ++kept;
    }
    EXPECT_EQ(last, 3000);
    EXPECT_GE(kept, 1000);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, ChattyLoginPeerTest,
                         ::testing::Values(SSHTransportPreference::custom, SSHTransportPreference::library),
                         [](const auto& info) { return info.param == SSHTransportPreference::custom ? "Custom" : "Library"; });

class NologinPeerTest : public ::testing::TestWithParam<SSHTransportPreference> {};

TEST_P(NologinPeerTest, NologinAccountIsAStartupFailureWithoutReconnect) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    test::TemporaryAccount locked("/usr/sbin/nologin");
    test::SSHDPeer peer(passwordPeer());
    Session fixture(peer, GetParam(), locked.name(), locked.password(),
                    SessionOptions::with([](auto& o) { o.autoReconnect = true; }));
    auto& session = *fixture.session;
    session.connect(true);
    ASSERT_TRUE(fixture.runUntil([&] { return session.pendingHostKeyState().has_value() && !session.isBusy(); }));
    const auto closedBefore = fixture.eventsOf<Recording::SessionClosed>().size();
    session.trustHostKeyAndReconnect();
    ASSERT_TRUE(fixture.runUntil([&] {
        const auto& error = session.connectionState().error();
        return error && error->errorCase() == SSHError::Case::shellStartFailed && !session.isBusy();
    })) << fixture.transcript();
    const auto closed = fixture.eventsOf<Recording::SessionClosed>();
    ASSERT_EQ(closed.size(), closedBefore + 1) << fixture.transcript();
    EXPECT_EQ(closed.back().reason, session.connectionState().error()->description());
    EXPECT_FALSE(fixture.transcriptContains("Reconectare automată")) << fixture.transcript();
    EXPECT_FALSE(fixture.transcriptContains("Shell-ul remote a închis canalul."));
    EXPECT_EQ(session.automaticReconnectAttempts(), 0);
    EXPECT_FALSE(session.pendingRemoteShellStartupFailure().has_value());
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, NologinPeerTest,
                         ::testing::Values(SSHTransportPreference::custom, SSHTransportPreference::library),
                         [](const auto& info) { return info.param == SSHTransportPreference::custom ? "Custom" : "Library"; });

}  // namespace
}  // namespace kestrix
