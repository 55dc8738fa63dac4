/*
 * Runs macros through the real engine over SSH against a local sshd and judges them by step
 * states, short outputs, log rows and files left in the account's home. A test builds a MacroPeer,
 * usually connects its pooled macro session with `connectTrusted`, adds a macro and starts it by
 * identifier. Time passes in the runtime's waits, so a test that acts in the middle of a run first
 * waits for a visible sign, such as a session awaiting its prompt. The engine and the test share
 * the macro list of the state, where results are read back after the run. Later tests fill the
 * connection limit, time steps out or stop runs to see what is left of the session.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MacroPeerFixture.hpp"
#include "automation/MacroSessionWaits.hpp"
#include "platform/Text.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"

namespace kestrix {
namespace {

using StepState = Macro::Step::StepState;
using Status = Macro::RunStatus;
using test::MacroPeer;

// Copies the states in step order, so one comparison covers the number of steps as well as the
// state of each.
std::vector<StepState> statesOf(const Macro& macro) {
    std::vector<StepState> states;
    for (const auto& step : macro.steps) states.push_back(step.state);
    return states;
}

// Mostly the message of a failed check. The pool may hold no macro session, for instance after a
// shell was given up, so that case gets a text of its own instead of a null dereference.
std::string transcriptOf(const MacroPeer& fixture) {
    const auto session = fixture.macroSession();
    return session ? session->transcriptText() : "<no session>";
}

// The messages come oldest first, so a test can compare a whole run with a literal sequence as
// well as count single rows.
std::vector<std::string> macroLog(const AppState& state) { return test::messagesOf(test::logRowsOf(state, "Macros")); }

TEST(MacroRunEnginePeer, AThreeStepSudoMacroWithPatternsRunsOnBashAndZshAndStopsAtItsFirstFailure) {
    // The shells are tried as login shells of new accounts, which only root can create; without
    // that right the test is skipped, not failed.
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "creating an account needs root";
    for (const std::filesystem::path shell : {"/bin/bash", "/bin/zsh"}) {
        SCOPED_TRACE(shell.string());
        MacroPeer fixture(shell);
        fixture.connectTrusted();
        auto& state = *fixture.state;

        // Run as sudo: every step reaches the stand-in wrapped, its quote intact; the second step's pattern
        // is printed after eight lines and in another case; the third's is inside brackets.
        const auto ok = fixture.addMacro(
            "Three steps",
            {MacroPeer::step("Quote", "echo \"it's $((6*7))\"", "IT'S 42"),
             MacroPeer::step("Long", "printf 'line %s\\n' 1 2 3 4 5 6 7 8; echo ready-mark", "READY-MARK"),
             MacroPeer::step("Bracket", "echo '[ERROR] disk full' | tr -d x", "ERROR")},
            true, true);
        ASSERT_TRUE(fixture.runToEnd(ok)) << transcriptOf(fixture);
        // The reference points into the state's macro list. `addMacro` appends to that list, so
        // each later macro is looked up anew by its identifier instead of reusing an older
        // reference.
        const auto& done = fixture.macro(ok);
        ASSERT_TRUE(done.lastRun);
        EXPECT_EQ(done.lastRun->status, Status::success) << transcriptOf(fixture);
        EXPECT_EQ(statesOf(done), std::vector<StepState>(3, StepState::success));
        EXPECT_EQ(done.steps[0].shortOutput, "it's 42");
        // The step prints nine lines and the short output keeps the first six. "ready-mark" is the
        // ninth, so the pattern must have been matched against more than the text that is kept.
        EXPECT_EQ(done.steps[1].shortOutput, "line 1\nline 2\nline 3\nline 4\nline 5\nline 6") << transcriptOf(fixture);
        EXPECT_EQ(done.steps[2].shortOutput, "[ERROR] disk full") << transcriptOf(fixture);
        // The run takes over the short output of its last step.
        EXPECT_EQ(done.lastRun->shortOutput, "[ERROR] disk full");
        EXPECT_EQ(done.lastRun->hostName, "peer-host");
        EXPECT_FALSE(done.lastRun->triggeredBy.value_or("").empty());
        // A step without a duration counts as -1 and fails, so this also checks that a duration
        // was recorded.
        for (const auto& step : done.steps) EXPECT_GE(step.duration.value_or(-1), 0.0);
        EXPECT_EQ(fixture.sudoCommands(),
                  (std::vector<std::string>{"echo \"it's $((6*7))\"",
                                            "printf 'line %s\\n' 1 2 3 4 5 6 7 8; echo ready-mark",
                                            "echo '[ERROR] disk full' | tr -d x"}));

        // Stop on error: a missing pattern fails the second step, the third is skipped and nothing of it runs.
        const auto failing = fixture.addMacro(
            "Stops", {MacroPeer::step("First", "echo first"), MacroPeer::step("Missing", "printf 'a\\nb\\n'", "absent"),
                      MacroPeer::step("Never", "touch never-ran")});
        ASSERT_TRUE(fixture.runToEnd(failing)) << transcriptOf(fixture);
        const auto& failed = fixture.macro(failing);
        EXPECT_EQ(failed.lastRun->status, Status::failed);
        EXPECT_EQ(statesOf(failed), (std::vector<StepState>{StepState::success, StepState::failed, StepState::skipped}));
        // The failure text is added on a line of its own below what the step printed, so the real
        // output stays readable. The run shows the same text, not that of the skipped step after
        // it.
        EXPECT_EQ(failed.steps[1].shortOutput, "a\nb\nPattern lipsa: absent");
        EXPECT_EQ(failed.lastRun->shortOutput, "a\nb\nPattern lipsa: absent");
        // A skipped step gets a finish time too, although it never ran.
        EXPECT_TRUE(failed.steps[2].finishedAt);
        // The command would have created the file in the login folder, so its absence shows that
        // the shell never received the third step.
        EXPECT_FALSE(std::filesystem::exists(fixture.accountHome() / "never-ran"));

        // A non-zero exit fails the step, and a command sudo refuses fails through its exit status.
        const auto exits = fixture.addMacro("Exit", {MacroPeer::step("Refused", "sudo reboot")}, true, true);
        ASSERT_TRUE(fixture.runToEnd(exits)) << transcriptOf(fixture);
        EXPECT_EQ(fixture.macro(exits).steps[0].state, StepState::failed);
        EXPECT_EQ(fixture.macro(exits).steps[0].shortOutput, "sudo: a password is required");

        const auto log = macroLog(state);
        EXPECT_EQ(std::count(log.begin(), log.end(), "Macro completed"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "Macro failed"), 2);
        // Three successes come from the first macro and one from "First" in the second. The two
        // failures are "Missing" and "Refused"; the skipped step counts as neither.
        EXPECT_EQ(std::count(log.begin(), log.end(), "Macro step succeeded"), 4);
        EXPECT_EQ(std::count(log.begin(), log.end(), "Macro step failed"), 2);
        fixture.disconnect();
    }
}

// Each shell runs a macro's steps in its own syntax: every step ends when it ends, with its own status, and its
// output holds nothing of what the step was wrapped in.
TEST(MacroRunEnginePeer, ATwoStepMacroRunsOnEveryShellWithCleanStepOutput) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "creating an account needs root";
    for (const std::filesystem::path shell : {"/usr/bin/fish", "/usr/bin/tcsh", "/usr/bin/mksh", "busybox", "/bin/dash"}) {
        SCOPED_TRACE(shell.string());
        // "busybox" is a name the fixture understands and not a path, so the check looks at the
        // program behind it. A shell that is not installed is passed over.
        if (!std::filesystem::exists(shell == "busybox" ? "/bin/busybox" : shell)) continue;
        MacroPeer fixture(shell);
        fixture.connectTrusted();
        const auto id = fixture.addMacro("Two steps", {MacroPeer::step("Where", "cd /tmp && pwd", "/tmp"),
                                                      MacroPeer::step("Count", "echo one; echo two | wc -l")});
        ASSERT_TRUE(fixture.runToEnd(id)) << transcriptOf(fixture);
        const auto& done = fixture.macro(id);
        EXPECT_EQ(done.lastRun->status, Status::success) << transcriptOf(fixture);
        EXPECT_EQ(statesOf(done), std::vector<StepState>(2, StepState::success));
        EXPECT_EQ(done.steps[0].shortOutput, "/tmp") << transcriptOf(fixture);
        // The pipe binds tighter than the semicolon: `wc` counts only the line "two" and prints 1,
        // while "one" goes straight to the output.
        EXPECT_EQ(text::trimmingWhitespaceAndNewlines(done.steps[1].shortOutput.value_or("")), "one\n1")
            << transcriptOf(fixture);

        // A step fails by its own status, and the run stops there.
        const auto failing = fixture.addMacro("Fails", {MacroPeer::step("Missing", "test -d /nowhere"),
                                                        MacroPeer::step("Never", "touch never-ran")});
        ASSERT_TRUE(fixture.runToEnd(failing)) << transcriptOf(fixture);
        EXPECT_EQ(statesOf(fixture.macro(failing)), (std::vector<StepState>{StepState::failed, StepState::skipped}))
            << transcriptOf(fixture);
        // Checked in the account's home, where the skipped command would have left its file.
        EXPECT_FALSE(std::filesystem::exists(fixture.accountHome() / "never-ran"));
        const auto transcript = transcriptOf(fixture);
        // Neither macro uses printf or prints an error, so a hit would come from the wrapping
        // around the steps or from a shell rejecting it. Fragments such as "rror" leave out the
        // first letter to match both spellings, "Error" and "error".
        for (const auto* junk : {"__kestrix", "tus\"", "printf", "633;", "nsupported", "rror", "not found"}) {
            EXPECT_EQ(transcript.find(junk), std::string::npos) << junk << "\n" << transcript;
        }
        fixture.disconnect();
    }
}

// Markers in a step's output are output: the step that prints them keeps running while it reads its input,
// whether the macro goes on after a failure or stops at one, and the next step reaches the shell only once it
// has ended.
TEST(MacroRunEnginePeer, MarkersInAStepsOutputLeaveItRunningAndTheNextStepWaitsForIt) {
    MacroPeer fixture;
    fixture.connectTrusted();
    const auto session = fixture.macroSession();
    for (const bool stopOnError : {false, true}) {
        SCOPED_TRACE(stopOnError ? "stop on error" : "continue on error");
        // The first marker stands between "a" and "b" and is not visible text, so the screen shows
        // "ab". The closing `read` keeps the step alive after both markers until the test types a
        // line.
        const auto id = fixture.addMacro(
            "Forged", {MacroPeer::step("Read", "printf 'a\\033]633;A\\007b\\n'; printf '\\033]633;D;1\\007'; read line; echo got-$line",
                                       std::nullopt, 30, !stopOnError),
                       MacroPeer::step("Second", "echo second-step")},
            stopOnError);
        // The session is shared by both rounds, and in the second its transcript already holds
        // "second-step" from the first. Searching from this position looks only at what the
        // current run added.
        const auto mark = transcriptOf(fixture).size();
        fixture.engine->runMacro(fixture.macro(id));
        // The short output is filled while the step still runs, which lets the test wait for the
        // text around the marker before it looks at the states.
        ASSERT_TRUE(fixture.runtime.runUntil([&] {
            const auto& steps = fixture.macro(id).steps;
            return steps[0].shortOutput && text::containsText(*steps[0].shortOutput, "ab");
        })) << transcriptOf(fixture);
        ASSERT_TRUE(fixture.runtime.runUntil([&] { return session->lastOutputAt().has_value(); }));
        // Everything the step printed so far is in: it still runs, and nothing of the second step was sent.
        EXPECT_EQ(statesOf(fixture.macro(id)), (std::vector<StepState>{StepState::running, StepState::pending}));
        // The session has to regard the command as unfinished, despite the markers that it
        // printed.
        EXPECT_TRUE(session->isAwaitingPrompt());
        EXPECT_EQ(transcriptOf(fixture).find("second-step", mark), std::string::npos) << transcriptOf(fixture);
        // The text goes to the `read` of the running step, which returns only after Enter. The
        // step then prints "got-typed", proof that the input reached it and not the next command.
        session->sendTerminalInput(TerminalInputEvent::text("typed"));
        session->sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::enter));
        ASSERT_TRUE(fixture.waitForEnd(id)) << transcriptOf(fixture);
        const auto& done = fixture.macro(id);
        EXPECT_EQ(statesOf(done), std::vector<StepState>(2, StepState::success)) << transcriptOf(fixture);
        EXPECT_TRUE(text::containsText(done.steps[0].shortOutput.value_or(""), "got-typed")) << transcriptOf(fixture);
        EXPECT_EQ(done.steps[1].shortOutput, "second-step") << transcriptOf(fixture);
    }
    fixture.disconnect();
}

TEST(MacroRunEnginePeer, StoppingARunInterruptsItsCommandAndKeepsTheSession) {
    MacroPeer fixture;
    fixture.connectTrusted();
    auto& state = *fixture.state;
    // The step may take 60 seconds and sleeps for 30, while the wait after the stop lasts 20 at
    // most. Neither the timeout nor the natural end of the sleep can therefore finish the run in
    // time.
    const auto id = fixture.addMacro("Long", {MacroPeer::step("Sleep", "sleep 30", std::nullopt, 60),
                                              MacroPeer::step("After", "echo after")});
    fixture.engine->runMacro(fixture.macro(id));
    const auto session = fixture.macroSession();
    // The stop has to hit a command that is already in the shell; without this wait it could
    // arrive while the run is still being prepared.
    ASSERT_TRUE(fixture.runtime.runUntil([&] { return session->isAwaitingPrompt(); })) << session->transcriptText();
    fixture.engine->runMacro(fixture.macro(id));  // ignored while running
    fixture.engine->stopMacro(fixture.macro(id));
    ASSERT_TRUE(fixture.waitForEnd(id, std::chrono::seconds(20)));
    const auto& macro = fixture.macro(id);
    EXPECT_EQ(macro.lastRun->status, Status::cancelled);
    EXPECT_EQ(macro.lastRun->shortOutput, "Executia macro-ului a fost oprita.");
    // The interrupted step counts as failed and the one not yet started as skipped, while the run
    // as a whole is cancelled.
    EXPECT_EQ(statesOf(macro), (std::vector<StepState>{StepState::failed, StepState::skipped}));
    EXPECT_EQ(macro.steps[0].shortOutput, "Executia macro-ului a fost oprita.");
    // The interrupt ended the sleep: the shell takes the next command at once.
    EXPECT_TRUE(fixture.runtime.runUntil([&] { return !session->isAwaitingPrompt(); }, std::chrono::seconds(10)));
    // The interrupt worked, so the pool keeps the very same session for the next run.
    EXPECT_EQ(fixture.macroSession(), session);
    EXPECT_TRUE(session->isReadyForInput());
    const auto log = macroLog(state);
    // The full sequence is compared: the interrupted step adds no failure row of its own, and the
    // ignored second start leaves no trace.
    const std::vector<std::string> expected = {"Macro started", "Macro step started", "Macro stop requested", "Macro stopped"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Macro started"), 1) << "the second start was ignored";

    // Stopping a macro without a run does nothing.
    fixture.engine->stopMacro(fixture.macro(id));
    // An unchanged number of rows shows that not even a stop request was logged.
    EXPECT_EQ(macroLog(state).size(), expected.size());
    fixture.disconnect();
}

// With the default limit of ten connections held by ten terminal tabs, a macro waits for a free connection
// and says so on its card and once in the log; its preparation limit starts only once it has one.
TEST(MacroRunEnginePeer, AMacroBehindTenTerminalTabsWaitsForAFreeConnectionAndSaysSo) {
    // Ten tabs connect at nearly the same time. sshd may drop connections that have not logged in
    // yet once there are too many, so its MaxStartups limit is raised well above ten.
    MacroPeer fixture(std::nullopt, {"MaxStartups 100"});
    // Connecting once stores the trust in the server's key, so the tabs do not stop to ask for it.
    // Disconnecting again leaves all ten places free for them.
    fixture.connectTrusted();
    fixture.disconnect();
    auto& state = *fixture.state;
    // Five seconds is short enough for the test to outlast the preparation limit with its
    // seven-second wait further down.
    state.setSSHOperationTimeoutSeconds(5);
    // The test depends on the default: with a higher limit, ten tabs would leave a place free and
    // the macro would not have to wait.
    ASSERT_EQ(state.preferences().maximumConcurrentConnections, 10);
    for (int index = 0; index < 10; ++index) state.openAdditionalTab(fixture.host(), AppRoute::terminal, false);
    // The size is compared as well, because `all_of` is true for an empty map and would end the
    // wait before a tab had opened.
    ASSERT_TRUE(fixture.runtime.runUntil([&] {
        const auto& sessions = state.terminalSessionsByTabID();
        return sessions.size() == 10 && std::ranges::all_of(sessions, [](const auto& entry) {
                   return entry.second->connectionState().stateCase() == SSHConnectionState::Case::connected;
               });
    }));
    const auto id = fixture.addMacro("Behind tabs", {MacroPeer::step("Echo", "echo through", std::string("through"))});
    fixture.engine->runMacro(fixture.macro(id));
    const auto waiting = state.localizedFormat("connectionLimit.waiting", {std::int64_t{10}, std::int64_t{10}});
    ASSERT_TRUE(fixture.runtime.runUntil([&] { return fixture.macro(id).lastRun->shortOutput == waiting; }));
    EXPECT_EQ(fixture.macro(id).lastRun->status, Status::running);
    // Reads the log afresh on each call, so the same check can be repeated after the run to show
    // that the row was written just once.
    const auto waits = [&] {
        const auto log = macroLog(state);
        return std::count(log.begin(), log.end(), "Macro-ul așteaptă o conexiune liberă");
    };
    EXPECT_EQ(waits(), 1);

    // Longer than the five seconds of preparation: the macro still waits instead of failing.
    const auto start = std::chrono::steady_clock::now();
    // This wait is meant to run out, so its result is ignored. The two checks after it show that
    // more than the five seconds went by and that the run is still alive.
    fixture.runtime.runUntil([&] { return !fixture.engine->hasLiveRun(id); }, std::chrono::seconds(7));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    ASSERT_TRUE(fixture.engine->hasLiveRun(id)) << fixture.macro(id).lastRun->shortOutput.value_or("");

    // Takes the first terminal tab; closing it frees the one connection the macro needs.
    const auto tab = std::ranges::find(state.tabs(), AppRoute::terminal, &SessionTab::route);
    ASSERT_NE(tab, state.tabs().end());
    state.closeTab(tab->id);
    ASSERT_TRUE(fixture.waitForEnd(id));
    EXPECT_EQ(fixture.macro(id).lastRun->status, Status::success) << fixture.macro(id).lastRun->shortOutput.value_or("");
    EXPECT_EQ(waits(), 1);
    fixture.disconnect();
}

// Ten terminal tabs hold every connection; a macro on the same host waits behind them.
struct MacroBehindTenTabs {
    MacroBehindTenTabs() {
        fixture.connectTrusted();
        fixture.disconnect();
        for (int index = 0; index < 10; ++index) state().openAdditionalTab(fixture.host(), AppRoute::terminal, false);
        // An ASSERT cannot be used in a constructor, since it returns from the function. The
        // outcome is kept in a field, which each test asserts before it goes on.
        tabsConnected = fixture.runtime.runUntil([&] {
            const auto& sessions = state().terminalSessionsByTabID();
            return sessions.size() == 10 && std::ranges::all_of(sessions, [](const auto& entry) {
                       return entry.second->connectionState().stateCase() == SSHConnectionState::Case::connected;
                   });
        });
        id = fixture.addMacro("Behind tabs", {MacroPeer::step("Echo", "echo through", std::string("through"))});
    }

    AppState& state() { return *fixture.state; }
    // Counts the connects queued in the limiter itself, independent of what the macro's card says.
    std::size_t waitingConnects() { return state().networkRuntime()->limiter()->waiterCount(); }
    // Runs the macro and waits until it says that it waits for a free connection.
    bool runUntilWaiting() {
        fixture.engine->runMacro(fixture.macro(id));
        const auto waiting = state().localizedFormat("connectionLimit.waiting", {std::int64_t{10}, std::int64_t{10}});
        // Both signs are needed: the text shows what the user sees, and the count of exactly one
        // shows that this run is queued and that no connect of an earlier run is queued beside it.
        return fixture.runtime.runUntil([&] { return fixture.macro(id).lastRun->shortOutput == waiting && waitingConnects() == 1; });
    }

    MacroPeer fixture{std::nullopt, {"MaxStartups 100"}};
    bool tabsConnected = false;
    UUID id;
};

// A limit raised in the settings lets a waiting connect in at once, with the ten tabs still open.
TEST(MacroRunEnginePeer, ARaisedLimitLetsAWaitingMacroRunAtOnce) {
    MacroBehindTenTabs behind;
    ASSERT_TRUE(behind.tabsConnected);
    ASSERT_TRUE(behind.runUntilWaiting()) << behind.fixture.macro(behind.id).lastRun->shortOutput.value_or("");
    behind.state().setMaximumConcurrentConnections(40);
    ASSERT_TRUE(behind.fixture.waitForEnd(behind.id, std::chrono::seconds(20)));
    EXPECT_EQ(behind.fixture.macro(behind.id).lastRun->status, Status::success)
        << behind.fixture.macro(behind.id).lastRun->shortOutput.value_or("");
    // The ten sessions are still there, so the macro got in through the raised limit and not
    // through a tab that had closed.
    EXPECT_EQ(behind.state().terminalSessionsByTabID().size(), 10u);
    EXPECT_EQ(behind.waitingConnects(), 0u);
    behind.fixture.disconnect();
}

// Stop ends the connect the run waits with; the next run waits with a connect of its own, under the limit
// of that moment, and runs as soon as that limit lets it in.
TEST(MacroRunEnginePeer, StopEndsAWaitingConnectAndTheNextRunWaitsAnew) {
    MacroBehindTenTabs behind;
    ASSERT_TRUE(behind.tabsConnected);
    ASSERT_TRUE(behind.runUntilWaiting());
    // The shared pointer keeps the first session alive after the pool has let it go, so its state
    // can still be examined at the end of the test.
    const auto stopped = behind.fixture.macroSession();
    behind.fixture.engine->stopMacro(behind.fixture.macro(behind.id));
    ASSERT_TRUE(behind.fixture.waitForEnd(behind.id, std::chrono::seconds(10)));
    EXPECT_EQ(behind.fixture.macro(behind.id).lastRun->status, Status::cancelled);
    // The run can end before its connect has left the queue, so the count gets time to fall to
    // zero.
    EXPECT_TRUE(behind.fixture.runtime.runUntil([&] { return behind.waitingConnects() == 0; }, std::chrono::seconds(10)));
    // The cancelled connect and the disconnect that follows it each end on their own turn.
    EXPECT_TRUE(behind.fixture.runtime.runUntil(
        [&] { return !stopped->isBusy() && stopped->connectionState().stateCase() != SSHConnectionState::Case::connecting; },
        std::chrono::seconds(10)))
        << "still connecting";

    ASSERT_TRUE(behind.runUntilWaiting());
    // The second run waits with a session of its own and does not revive the stopped one.
    EXPECT_NE(behind.fixture.macroSession(), stopped);
    const auto tab = std::ranges::find(behind.state().tabs(), AppRoute::terminal, &SessionTab::route);
    ASSERT_NE(tab, behind.state().tabs().end());
    // Exactly one place becomes free. If the connect of the stopped run were still queued, it
    // could take that place and the second run would go on waiting.
    behind.state().closeTab(tab->id);
    ASSERT_TRUE(behind.fixture.waitForEnd(behind.id, std::chrono::seconds(30)));
    EXPECT_EQ(behind.fixture.macro(behind.id).lastRun->status, Status::success)
        << behind.fixture.macro(behind.id).lastRun->shortOutput.value_or("");
    // The stopped run's connect never came back for the freed connection.
    EXPECT_NE(stopped->connectionState().stateCase(), SSHConnectionState::Case::connected);
    behind.fixture.disconnect();
}

TEST(MacroRunEnginePeer, ATimedOutStepIsInterruptedAndTheRunGoesOn) {
    MacroPeer fixture;
    fixture.connectTrusted();
    // The limit of 1 second is raised to 5, as the text "Timeout dupa 5s." confirms. The macro
    // stops on errors by default, but this step's own `continueOnFailure` lets the next one run.
    const auto id = fixture.addMacro("Timeout", {MacroPeer::step("Hang", "sleep 60", std::nullopt, 1, true),
                                                 MacroPeer::step("Next", "echo next")});
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(fixture.runToEnd(id)) << transcriptOf(fixture);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the limit is never below 5 s";
    const auto& macro = fixture.macro(id);
    // One failed step makes the whole run failed, even though the last step succeeded and supplies
    // the run's short output.
    EXPECT_EQ(macro.lastRun->status, Status::failed);
    EXPECT_EQ(statesOf(macro), (std::vector<StepState>{StepState::failed, StepState::success}));
    EXPECT_EQ(macro.steps[0].shortOutput, "Timeout dupa 5s.");
    EXPECT_EQ(macro.steps[1].shortOutput, "next");
    EXPECT_EQ(macro.lastRun->shortOutput, "next");
    const auto log = macroLog(*fixture.state);
    EXPECT_NE(std::find(log.begin(), log.end(), "Macro step timed out"), log.end());
    fixture.disconnect();
}

TEST(MacroRunEnginePeer, AShellThatIgnoresTheInterruptIsGivenUpAndTheRunEnds) {
    MacroPeer fixture;
    fixture.connectTrusted();
    // Fetched before the run, because the pool no longer returns this session once the engine has
    // given it up.
    const auto session = fixture.macroSession();
    // The interactive shell itself ignores SIGINT from here on, and so does its sleep.
    const auto id = fixture.addMacro("Deaf", {MacroPeer::step("Ignore", "trap '' INT; sleep 60", std::nullopt, 5, true),
                                              MacroPeer::step("Next", "echo next", std::nullopt, 20, true)},
                                     false);
    // The 40 seconds stay below the 60 of the sleep, so the run has to end by giving up and not
    // because the command finished.
    ASSERT_TRUE(fixture.runToEnd(id, std::chrono::seconds(40))) << transcriptOf(fixture);
    const auto& macro = fixture.macro(id);
    EXPECT_EQ(macro.lastRun->status, Status::failed);
    // Both the step and the macro allow going on after a failure, yet the second step is skipped:
    // without a prompt there is no shell ready to take it.
    EXPECT_EQ(statesOf(macro), (std::vector<StepState>{StepState::failed, StepState::skipped}));
    EXPECT_EQ(macro.steps[0].shortOutput, "Timeout dupa 5s. Sesiunea nu a revenit la prompt dupa interrupt.");
    EXPECT_EQ(macro.lastRun->shortOutput, macro.steps[0].shortOutput);
    // The session left the pool and closed; the next run gets a new one.
    EXPECT_FALSE(fixture.macroSession());
    // Leaving the pool does not close the session at once, so the test waits until it is neither
    // busy nor ready for input.
    EXPECT_TRUE(fixture.runtime.runUntil([&] { return !session->isBusy() && !session->isReadyForInput(); },
                                         std::chrono::seconds(20)));
    const auto again = fixture.addMacro("Again", {MacroPeer::step("Echo", "echo again")});
    ASSERT_TRUE(fixture.runToEnd(again)) << transcriptOf(fixture);
    EXPECT_EQ(fixture.macro(again).lastRun->status, Status::success);
    // The run opened its session by itself, with the trust in the server's key stored by the
    // earlier connect.
    EXPECT_NE(fixture.macroSession(), session);
    fixture.disconnect();
}

TEST(MacroRunEnginePeer, TwoMacrosOnOneHostTakeTurnsAndStoppingTheWaitingOneLeavesTheOtherAlone) {
    MacroPeer fixture;
    fixture.connectTrusted();
    const auto first = fixture.addMacro("First", {MacroPeer::step("Slow", "sleep 2; echo first-done")});
    const auto second = fixture.addMacro("Second", {MacroPeer::step("Quick", "echo second-done")});
    fixture.engine->runMacro(fixture.macro(first));
    fixture.engine->runMacro(fixture.macro(second));
    // A run that waits for its turn already counts as running, although no step of it has started.
    EXPECT_EQ(fixture.macro(second).lastRun->status, Status::running);
    // The waits run one after the other, and the second is tried only if the first succeeded. That
    // suits the order in which the macros take the session.
    ASSERT_TRUE(fixture.waitForEnd(first) && fixture.waitForEnd(second)) << transcriptOf(fixture);
    const auto& a = fixture.macro(first);
    const auto& b = fixture.macro(second);
    EXPECT_EQ(a.lastRun->status, Status::success);
    EXPECT_EQ(b.lastRun->status, Status::success);
    EXPECT_EQ(a.steps[0].shortOutput, "first-done") << transcriptOf(fixture);
    EXPECT_EQ(b.steps[0].shortOutput, "second-done");
    ASSERT_TRUE(a.steps[0].finishedAt && b.steps[0].startedAt);
    // The second macro's step may start at the earliest when the first one's has finished. Equal
    // times are accepted, as the turn can pass on within one tick of the clock.
    EXPECT_GE(b.steps[0].startedAt->secondsSinceReferenceDate, a.steps[0].finishedAt->secondsSinceReferenceDate);

    // The waiting run stops without touching the command of the one in the session.
    const auto third = fixture.addMacro("Third", {MacroPeer::step("Never", "echo never")});
    fixture.engine->runMacro(fixture.macro(first));
    fixture.engine->runMacro(fixture.macro(third));
    const auto session = fixture.macroSession();
    // Waits until the first macro's command is in the shell, so that a wrongly sent interrupt
    // would have something to hit.
    ASSERT_TRUE(fixture.runtime.runUntil([&] { return session->isAwaitingPrompt(); }));
    fixture.engine->stopMacro(fixture.macro(third));
    ASSERT_TRUE(fixture.waitForEnd(third));
    EXPECT_EQ(fixture.macro(third).lastRun->status, Status::cancelled);
    // This run never reached the session, so its step is skipped. A step stopped while running
    // would be failed.
    EXPECT_EQ(statesOf(fixture.macro(third)), std::vector<StepState>{StepState::skipped});
    ASSERT_TRUE(fixture.waitForEnd(first));
    EXPECT_EQ(fixture.macro(first).lastRun->status, Status::success);
    // The text is printed after the two-second sleep, so its presence shows that the command was
    // not interrupted.
    EXPECT_EQ(fixture.macro(first).steps[0].shortOutput, "first-done");
    const auto log = macroLog(*fixture.state);
    // That row is written when a running command has to be interrupted, as in the stop test above;
    // a run that is only waiting ends without it.
    EXPECT_EQ(std::find(log.begin(), log.end(), "Macro stop requested"), log.end());
    fixture.disconnect();
}

TEST(MacroRunEnginePeer, PreparationReportsThisAttemptsErrorAndAPendingHostKey) {
    // The fixture is deliberately left unconnected, so the server's key is still unknown when the
    // second attempt reaches it.
    MacroPeer fixture;
    auto& state = *fixture.state;
    const auto id = fixture.addMacro("Prepare", {MacroPeer::step("Echo", "echo prepared"), MacroPeer::step("Two", "true")});

    // Nothing listens on port 1.
    const auto host = fixture.host();
    // Only the port differs from the stored host, so the failure comes from the refused connection
    // and not from the login.
    ASSERT_TRUE(state.saveSSHCredentials(host.id, host.name, host.address, 1, host.user, std::nullopt, std::nullopt,
                                         std::nullopt, false));
    ASSERT_TRUE(fixture.runToEnd(id));
    EXPECT_EQ(fixture.macro(id).lastRun->status, Status::failed);
    // A run that fails in preparation marks its steps as skipped, since none of them was tried.
    EXPECT_EQ(statesOf(fixture.macro(id)), std::vector<StepState>(2, StepState::skipped));
    const auto refused = fixture.macro(id).lastRun->shortOutput.value_or("");
    EXPECT_FALSE(refused.empty());
    // This is the condition for the next attempt: an old error must really be present, or the test
    // could not show that it is disregarded.
    ASSERT_TRUE(fixture.macroSession()->lastError()) << "the failed attempt's error stays on the session";

    // Back on the server: the earlier error no longer counts, and the unknown key is reported as such.
    ASSERT_TRUE(state.saveSSHCredentials(host.id, host.name, host.address, fixture.peer.port(), host.user, std::nullopt,
                                         std::nullopt, std::nullopt, false));
    ASSERT_TRUE(fixture.runToEnd(id));
    EXPECT_EQ(fixture.macro(id).lastRun->status, Status::failed);
    // The text has to name the pending key. A run that read the stale error of the first attempt
    // would report the refused connection instead.
    EXPECT_EQ(fixture.macro(id).lastRun->shortOutput, std::string(macroHostKeyPendingText)) << transcriptOf(fixture);

    // Accepts the key, whether the session is still asking about it or has to connect again first.
    fixture.connectTrusted();
    ASSERT_TRUE(fixture.runToEnd(id));
    EXPECT_EQ(fixture.macro(id).lastRun->status, Status::success) << transcriptOf(fixture);
    EXPECT_EQ(fixture.macro(id).steps[0].shortOutput, "prepared");
    // `true` prints nothing, and a successful step without output gets this fixed sentence instead
    // of an empty text.
    EXPECT_EQ(fixture.macro(id).steps[1].shortOutput, "Comanda a rulat fara output.");

    const auto empty = fixture.addMacro("Empty", {});
    ASSERT_TRUE(fixture.runToEnd(empty));
    EXPECT_EQ(fixture.macro(empty).lastRun->status, Status::success);
    // The short output is present but empty: an optional without a value would not equal "".
    EXPECT_EQ(fixture.macro(empty).lastRun->shortOutput, "");
    fixture.disconnect();
}

TEST(MacroRunEnginePeer, StepOutputOfEnvIsSavedMaskedInTheSettingsFile) {
    test::TemporaryDirectory settings("automation-settings");
    const auto file = settings.path() / "Kestrix.conf";
    // A store backed by a real file, so the test can read what is written to disk and not just
    // what the state holds in memory.
    auto preferences = std::make_shared<QSettingsPreferencesStore>(file);
    MacroPeer fixture(std::nullopt, {}, preferences);
    // The file must exist before the connect, because the login shell reads it once at its start.
    // The names begin with AAA and AAB so that `sort` puts them near the top, within the few lines
    // a short output keeps.
    std::ofstream(fixture.peer.directory() / "home" / ".bash_profile")
        << "export AAA_API_TOKEN=tok-7f3a9c21\nexport AAB_DB_PASSWORD=pw-91be44d0\n";
    fixture.connectTrusted();
    const auto id = fixture.addMacro("Env", {MacroPeer::step("Environment", "env | sort")});
    ASSERT_TRUE(fixture.runToEnd(id)) << transcriptOf(fixture);
    const auto& macro = fixture.macro(id);
    ASSERT_EQ(macro.lastRun->status, Status::success) << transcriptOf(fixture);
    ASSERT_TRUE(macro.steps[0].shortOutput);
    // The name of the variable survives and only its value is replaced, so the output remains
    // useful.
    EXPECT_NE(macro.steps[0].shortOutput->find("AAA_API_TOKEN=[REDACTED]"), std::string::npos) << *macro.steps[0].shortOutput;

    std::ifstream stored(file);
    const std::string text{std::istreambuf_iterator<char>(stored), std::istreambuf_iterator<char>()};
    // The name must be in the file before the missing values mean anything: in an empty file, the
    // two checks below would pass as well.
    ASSERT_NE(text.find("AAA_API_TOKEN"), std::string::npos) << "the output reached the file";
    EXPECT_EQ(text.find("tok-7f3a9c21"), std::string::npos);
    EXPECT_EQ(text.find("pw-91be44d0"), std::string::npos);
    // The log is a second way out for step output, so the details of its rows are searched too; a
    // row without details counts as empty text.
    for (const auto& row : fixture.state->logs()) {
        EXPECT_EQ(row.details.value_or("").find("tok-7f3a9c21"), std::string::npos);
    }
    fixture.disconnect();
}

}  // namespace
}  // namespace kestrix
