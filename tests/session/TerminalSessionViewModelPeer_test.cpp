/*
 * Runs terminal sessions against an sshd peer and checks what the server receives, what the screen
 * and transcript show, which events are recorded and what the debug log says. PeerSession advances
 * the session on the test's own thread while a test waits, and LogCollector reads the log back for
 * steps the session does not expose otherwise. The parameterised tests run once for each transport
 * preference, and the last test uses the library one. Commands print their markers through shell
 * arithmetic such as $((6*7)), so a wait for 42 is met by the command's output and not by its
 * echo.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "TerminalSessionFixture.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/RuntimeLog.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace terminal_session_view_model_peer_test {

namespace asio = boost::asio;
using K = TerminalInputEvent::Kind;
using Origin = TerminalSessionViewModel::CommandSummary::Origin;

// Debug lines the session writes, read back from the debug log file (the platform log only gets redacted text).
class LogCollector {
public:
    // The last argument makes setenv replace a value that is already set. The test fixture
    // declares its collector before the peer, so the variable is in place before the peer or a
    // session is built.
    LogCollector() { ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1); }

    // Flushes first so that lines still buffered reach the file. The files are read from suffix .3
    // down to the live one, and tests that follow a sequence of lines depend on that order. A file
    // that does not exist gives a stream whose first getline fails, so it adds nothing.
    std::vector<std::string> lines() const {
        RuntimeLog::flushForTesting();
        const auto file = RuntimeLog::logFileURL();
        std::vector<std::string> result;
        for (const auto& path : {file.string() + ".3", file.string() + ".2", file.string() + ".1", file.string()}) {
            std::ifstream in(path);
            for (std::string line; std::getline(in, line);) result.push_back(line);
        }
        return result;
    }

    // Counts matching lines, not occurrences within a line. Each call flushes and reads all the
    // files again, which is what lets a runUntil condition poll it for a line not written yet.
    std::size_t count(const std::string& needle) const {
        const auto all = lines();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& line) {
            return line.find(needle) != std::string::npos;
        }));
    }
};

// One terminal session against the peer, driven on this thread.
class PeerSession : public test::TerminalPeerSession {
public:
    // Takes the store before the password, while the login it fills takes the password before the
    // store, so take care when adding arguments.
    PeerSession(const test::SSHDPeer& peer, SSHTransportPreference preference, std::string username = {},
                std::shared_ptr<SSHHostKeyStore> store = nullptr, std::optional<std::string> password = std::nullopt)
        : TerminalPeerSession(peer, preference, {std::move(username), std::move(password), std::move(store)}) {}

    // A running total over the recorded events: a reconnect adds one and a disconnect takes none
    // away. Tests use it to tell a new connection from the one that was already up.
    int sessionsOpened() const { return static_cast<int>(eventsOf<TerminalSessionRecordingEvent::SessionOpened>().size()); }
    // Compares whole lines of the session's transcript, not rows of the screen. A line with extra
    // text around the wanted words does not match.
    bool transcriptHas(const std::string& line) const {
        return std::any_of(session->lines().begin(), session->lines().end(), [&](const auto& l) { return l.text == line; });
    }

    // Runs a command that puts the terminal in raw mode, reads `count` bytes and prints them as hex, then
    // waits until the server is ready to read.
    void startByteCapture(std::size_t count, const std::string& tag, const std::string& before = {}) {
        // The terminal goes raw before READY is printed, so a test that waits for the marker
        // cannot have its bytes echoed or edited by the terminal driver. head ends after exactly
        // count bytes: too high a count would leave it waiting, too low a one would leave bytes
        // for the shell to read.
        session->sendCommand(before + "stty raw -echo; echo READY-" + tag + "-$((6*7)); head -c " + std::to_string(count) +
                                 " | od -An -tx1 -v; stty sane; echo DONE-" + tag + "-$((6*7))",
                             Origin::scripted);
        // A fatal failure here returns from this helper alone; the calling test goes on.
        ASSERT_TRUE(waitForOutput("READY-" + tag + "-42")) << output();
    }
    // Returns the captured bytes as lower-case hex pairs with one space between them. It takes the
    // text between the two markers and keeps tokens of exactly two hex digits, so the rows \" 61
    // c3\" and \" a9\" become \"61 c3 a9\" however od breaks its lines.
    std::string finishByteCapture(const std::string& tag) {
        const auto ready = "READY-" + tag + "-42";
        const auto done = "DONE-" + tag + "-42";
        EXPECT_TRUE(waitForOutput(done)) << output();
        const auto start = output().find(ready) + ready.size();
        const auto end = output().find(done);
        std::string hex;
        std::string token;
        // If DONE was not found, end is npos and the second bound stops the loop at the end of the
        // output. The D of DONE is itself a hex digit, but the loop ends before that token could
        // be added.
        for (auto i = start; i <= end && i < output().size(); ++i) {
            const char c = output()[i];
            if (std::isxdigit(static_cast<unsigned char>(c))) {
                token += c;
                continue;
            }
            if (token.size() == 2) hex += (hex.empty() ? "" : " ") + token;
            token.clear();
        }
        return hex;
    }
};

// An sshd that also takes passwords, for the test accounts.
test::SSHDPeer::Options passwordPeerOptions() {
    test::SSHDPeer::Options options;
    options.passwordAuthentication = true;
    return options;
}

class TerminalSessionPeerTest : public ::testing::TestWithParam<SSHTransportPreference> {
protected:
    SSHTransportBackend expectedBackend() const {
        return GetParam() == SSHTransportPreference::custom ? SSHTransportBackend::custom : SSHTransportBackend::library;
    }
    LogCollector log;
    test::SSHDPeer peer;
};

// The expected bytes are compared with what od read on the server side, so the check covers the
// key encoding, the transport and the order of the writes together.
TEST_P(TerminalSessionPeerTest, ConnectsShowsThePromptAndSendsExactKeyBytes) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    EXPECT_TRUE(fixture.transcriptHas("Canal shell deschis cu succes."));
    EXPECT_EQ(session.debugSnapshot().transportBackend, GetParam() == SSHTransportPreference::custom ? "Kestrix custom" : "Library SSH");
    EXPECT_EQ(fixture.sessionsOpened(), 1);

    struct Key {
        TerminalInputEvent event;
        std::string bytes;
    };
    // Bytes are written the way od prints them. The Alt+F literal is split in two because a hex
    // escape takes every hex digit that follows, and the letter f is one. The clear screen key
    // sends the word clear and a line feed, not a control sequence.
    const std::vector<Key> normalKeys{
        {TerminalInputEvent::text("a\xc3\xa9"), "61 c3 a9"},
        {TerminalInputEvent::key(K::tab), "09"},
        {TerminalInputEvent::key(K::shiftTab), "1b 5b 5a"},
        {TerminalInputEvent::key(K::backspace), "7f"},
        {TerminalInputEvent::key(K::deleteForward), "1b 5b 33 7e"},
        {TerminalInputEvent::key(K::insert), "1b 5b 32 7e"},
        {TerminalInputEvent::key(K::arrowUp), "1b 5b 41"},
        {TerminalInputEvent::key(K::arrowDown), "1b 5b 42"},
        {TerminalInputEvent::key(K::arrowRight), "1b 5b 43"},
        {TerminalInputEvent::key(K::arrowLeft), "1b 5b 44"},
        {TerminalInputEvent::key(K::home), "1b 5b 48"},
        {TerminalInputEvent::key(K::end), "1b 5b 46"},
        {TerminalInputEvent::key(K::pageUp), "1b 5b 35 7e"},
        {TerminalInputEvent::key(K::pageDown), "1b 5b 36 7e"},
        {TerminalInputEvent::key(K::escape), "1b"},
        {TerminalInputEvent::function(1), "1b 4f 50"},
        {TerminalInputEvent::function(5), "1b 5b 31 35 7e"},
        {TerminalInputEvent::function(12), "1b 5b 32 34 7e"},
        {TerminalInputEvent::text("\x1b" "f"), "1b 66"},  // Alt+F
        {TerminalInputEvent::text("\x01"), "01"},         // Ctrl+A
        {TerminalInputEvent::text("\x12"), "12"},         // Ctrl+R
        {TerminalInputEvent::text("\x1a"), "1a"},         // Ctrl+Z
        {TerminalInputEvent::key(K::focusIn), "1b 5b 49"},
        {TerminalInputEvent::key(K::focusOut), "1b 5b 4f"},
        {TerminalInputEvent::key(K::clearScreen), "63 6c 65 61 72 0a"},
        {TerminalInputEvent::key(K::enter), "0d"},
    };
    // With application cursor keys on, arrows, Home and End change from ESC [ to ESC O, so arrow
    // up goes from 1b 5b 41 to 1b 4f 41. Page Up is listed with the same bytes as before, to show
    // that the mode leaves it alone.
    const std::vector<Key> applicationKeys{
        {TerminalInputEvent::key(K::arrowUp), "1b 4f 41"},
        {TerminalInputEvent::key(K::arrowDown), "1b 4f 42"},
        {TerminalInputEvent::key(K::arrowRight), "1b 4f 43"},
        {TerminalInputEvent::key(K::arrowLeft), "1b 4f 44"},
        {TerminalInputEvent::key(K::home), "1b 4f 48"},
        {TerminalInputEvent::key(K::end), "1b 4f 46"},
        {TerminalInputEvent::key(K::pageUp), "1b 5b 35 7e"},
        {TerminalInputEvent::function(2), "1b 4f 51"},
    };
    const auto run = [&](const std::vector<Key>& keys, const std::string& tag, const std::string& before) {
        std::string expected;
        std::size_t count = 0;
        for (const auto& key : keys) {
            expected += (expected.empty() ? "" : " ") + key.bytes;
            // Each byte takes two digits and a space except for the last, which has no space: \"61
            // c3 a9\" has 8 characters and (8 + 1) / 3 gives 3 bytes.
            count += (key.bytes.size() + 1) / 3;
        }
        fixture.startByteCapture(count, tag, before);
        // All keys go out without a wait between them, so the joined result also proves that they
        // keep their order.
        for (const auto& key : keys) session.sendTerminalInput(key.event);
        EXPECT_EQ(fixture.finishByteCapture(tag), expected) << tag;
    };
    run(normalKeys, "normal", "printf '\\033[?1l'; ");
    ASSERT_TRUE(fixture.runUntil([&] { return !session.terminalRenderSnapshot().applicationCursorKeysEnabled; }));
    session.sendCommand("printf '\\033[?1h'", Origin::scripted);
    // The client picks the encoding when a key is sent, so the mode change has to have come back
    // from the server and been applied before the next run starts.
    ASSERT_TRUE(fixture.runUntil([&] { return session.terminalRenderSnapshot().applicationCursorKeysEnabled; }));
    run(applicationKeys, "application", "");

    // Interrupt and end-of-file are plain bytes to a raw terminal.
    fixture.startByteCapture(2, "priority");
    session.sendTerminalInput(TerminalInputEvent::key(K::interrupt));
    // The interrupt's write must be finished before the end-of-file key is sent. Otherwise the
    // expected order 03 04 would rest on timing.
    ASSERT_TRUE(fixture.runUntil([&] { return log.count("priority terminal input write completed label=interrupt") == 1; }));
    session.sendTerminalInput(TerminalInputEvent::key(K::eof));
    EXPECT_EQ(fixture.finishByteCapture("priority"), "03 04");
}

// A line submitted before or after its echo came back reads as it would in any terminal: the prompt and the
// whole command on one row, the command's output on the next.
TEST_P(TerminalSessionPeerTest, ASubmittedLineShowsWholeOnThePromptRowWhetherOrNotItsEchoCameFirst) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    // A row of nothing but spaces gives npos, and npos + 1 wraps to 0, so the whole row is erased
    // and an empty string comes back.
    const auto trimmed = [](std::string row) { return row.erase(row.find_last_not_of(' ') + 1); };
    // The first pass sends Enter straight after the text, ahead of the echo. The second waits
    // until the echo is on the screen. Both must end with the same two rows.
    for (const bool waitForEcho : {false, true}) {
        const std::string tag = waitForEcho ? "echoed" : "ahead";
        const std::string command = "echo " + tag + "-$((6*7))";
        const std::string result = tag + "-42";
        SCOPED_TRACE(tag);
        // Marks where this pass begins in the output, so the wait below cannot be met by anything
        // recorded earlier.
        const auto mark = fixture.output().size();
        session.sendTerminalInput(TerminalInputEvent::text(command));
        if (waitForEcho) {
            ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows(command); })) << fixture.output();
        }
        session.sendTerminalInput(TerminalInputEvent::key(K::enter));
        ASSERT_TRUE(fixture.waitForOutput(result + "\r\n", mark)) << fixture.output().substr(mark);
        std::vector<std::string> rows;
        ASSERT_TRUE(fixture.runUntil([&] {
            // The rows are kept from the poll that succeeded, so the checks below look at the same
            // snapshot that contained the result.
            rows = session.terminalRenderSnapshot().plainTextLines();
            return std::any_of(rows.begin(), rows.end(), [&](const std::string& row) { return trimmed(row) == result; });
        }));
        const auto shown = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) { return trimmed(row) == result; });
        // Guards the step back to the row above: a result on the first row would have no prompt
        // row before it.
        ASSERT_NE(shown, rows.begin());
        const std::string promptRow = trimmed(*(shown - 1));
        // The row must end in a space and the full command and be longer than those two together,
        // so something, the prompt, has to stand in front. A command split over two rows or drawn
        // without its prompt fails.
        EXPECT_TRUE(promptRow.ends_with(" " + command) && promptRow.size() > command.size() + 1) << promptRow;
    }
}

// Commands typed key by key at the prompt are recorded one by one as typed, each once; the answer typed at a
// command's hidden question is that command's input and never a command of its own.
TEST_P(TerminalSessionPeerTest, TypedCommandsAreRecordedAsTypedAndAHiddenAnswerIsNone) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    // The prompt counts as back when the last non-blank character of the output is $ or # and the
    // session no longer waits. Requiring that character at or after from rules out the prompt the
    // command was typed at, which lies before the mark.
    const auto promptBack = [&](std::size_t from) {
        return fixture.runUntil([&] {
            const auto& output = fixture.output();
            const auto end = output.find_last_not_of(' ');
            return end != std::string::npos && end >= from && (output[end] == '$' || output[end] == '#') && !session.isAwaitingPrompt();
        });
    };
    const auto type = [&](const std::string& text) {
        session.sendTerminalInput(TerminalInputEvent::text(text));
        session.sendTerminalInput(TerminalInputEvent::key(K::enter));
    };
    // The third command asks a hidden question and the fourth prints the length of the answer. The
    // list doubles as the expected record, so a change to its order also moves the index used for
    // the finished events below.
    const std::vector<std::string> commands = {"echo first-$((6*7))", "printf 'two\\n'", "read -s -p \"Password: \" pw",
                                               "echo after-${#pw}", "ls /"};
    for (const auto& command : commands) {
        SCOPED_TRACE(command);
        const auto mark = fixture.output().size();
        ASSERT_TRUE(fixture.runUntil([&] { return session.isReadyForInput(); }));
        type(command);
        if (command.starts_with("read")) {
            ASSERT_TRUE(fixture.waitForOutput("Password: ", mark)) << fixture.output().substr(mark);
            // The answer is held until the question is drawn, not merely received, so the session
            // has the question on its screen when the keys arrive.
            ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("Password: "); }));
            type("hunter22");
        }
        ASSERT_TRUE(promptBack(mark + 1)) << fixture.output().substr(mark);
    }
    // The answer typed above has 8 characters, so after-8 shows that the read command received it
    // whole.
    EXPECT_NE(fixture.output().find("after-8"), std::string::npos) << fixture.output();
    std::vector<std::string> started;
    for (const auto& event : fixture.eventsOf<TerminalSessionRecordingEvent::CommandStarted>()) started.push_back(event.command.value_or("<none>"));
    // Comparing the full lists checks order, exact text and number at once. If the hidden answer
    // were taken for a command, it would appear as a sixth entry.
    EXPECT_EQ(started, commands);
    // Each ends once; the end of a command that reads a secret does not repeat its text.
    std::vector<std::string> finished;
    for (const auto& event : fixture.eventsOf<TerminalSessionRecordingEvent::CommandFinished>()) finished.push_back(event.command.value_or("<none>"));
    auto ended = commands;
    // Index 2 is the read command, whose finished event is expected to carry no command text.
    ended[2] = "<none>";
    EXPECT_EQ(finished, ended);
}

// Checks a large paste by its digest, its byte count and the number of writes logged for it, first
// plain and then with the bracket markers around it.
TEST_P(TerminalSessionPeerTest, PasteArrivesWholeInThreeWritesAndIsBracketedWhenAsked) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;

    std::string text;
    for (int i = 0; text.size() < 70'000; ++i) text += "line " + std::to_string(i) + " of the pasted text\n";
    // The loop stops at the first line that reaches the limit and so overshoots. Cutting to
    // exactly 70,000 bytes keeps the expected sizes fixed.
    text.resize(70'000);
    const auto payload = test::asciiPastePayload(text);

    const auto paste = [&](const std::string& tag, const std::string& before, bool bracketed, const std::string& chunks) {
        // The markers are 6 bytes each, so the bracketed paste is 70,012 bytes against 70,000 for
        // the plain one. The server must be told the exact size, because head waits for that many
        // bytes before the digest is printed.
        const auto expected = bracketed ? "\x1b[200~" + text + "\x1b[201~" : text;
        session.sendCommand(before + "stty raw -echo; echo READY-" + tag + "-$((6*7)); head -c " +
                                std::to_string(expected.size()) + " | sha256sum; stty sane; echo DONE-" + tag + "-$((6*7))",
                            Origin::scripted);
        ASSERT_TRUE(fixture.waitForOutput("READY-" + tag + "-42"));
        // Whether a paste is bracketed depends on a mode that arrives in the output. Once the
        // marker printed after the mode sequence is on the screen, the sequence before it has been
        // handled too, and the next line can check the mode.
        ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("READY-" + tag + "-42"); }));
        ASSERT_EQ(session.bracketedPasteEnabled(), bracketed);
        // Taken after the command has gone out, so the difference below is the paste alone and
        // would show bytes sent twice or left out.
        const auto sentBefore = session.totalBytesSent();
        session.sendTerminalInput(TerminalInputEvent::paste(payload));
        ASSERT_TRUE(fixture.waitForOutput("DONE-" + tag + "-42")) << fixture.output();
        // The server prints the digest of what it read, which compares all the bytes without
        // echoing them back through the terminal.
        EXPECT_NE(fixture.output().find(test::sha256Hex(expected)), std::string::npos) << tag;
        EXPECT_EQ(session.totalBytesSent() - sentBefore, static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(log.count("paste write completed chunks=" + chunks + " bytes=" + std::to_string(expected.size())), 1u);
    };
    paste("plain", "printf '\\033[?2004l'; ", false, "3");
    paste("bracketed", "printf '\\033[?2004h'; ", true, "5");
}

// Two sizes reported with no wait between them must reach the server as one change to the last
// size.
TEST_P(TerminalSessionPeerTest, ResizeReachesTheServerAfterTheDebounce) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    session.updateViewport(90, 25);
    session.updateViewport(100, 30);
    ASSERT_TRUE(fixture.runUntil([&] { return log.count("applied terminal resize 100x30") == 1; }));
    // The first size is replaced before it is applied, so it leaves no log line, and the counter
    // below shows one request merged into another.
    EXPECT_EQ(log.count("terminal viewport updated to 90x25"), 0u);
    EXPECT_EQ(session.debugSnapshot().resizeCoalescedCount, 1);
    EXPECT_EQ(session.debugSnapshot().viewport, "100x30");
    session.sendCommand("stty size; echo SIZE-$((1+1))", Origin::scripted);
    ASSERT_TRUE(fixture.waitForOutput("SIZE-2"));
    // stty prints rows before columns, so a viewport of 100 columns by 30 rows reads \"30 100\".
    EXPECT_NE(fixture.output().find("30 100"), std::string::npos) << fixture.output();
    // The drawn screen takes its new width on its own schedule, so this is waited for and not
    // checked at once.
    ASSERT_TRUE(fixture.runUntil([&] { return session.terminalRenderSnapshot().columns == 100; }));
}

TEST_P(TerminalSessionPeerTest, ASizeReportedBeforeTheConnectIsTheShellsFirstSize) {
    PeerSession fixture(peer, GetParam());
    auto& session = *fixture.session;
    // The view reports its size as it is shown, before the tab's connect has begun.
    session.updateViewport(97, 29);
    fixture.connectTrusting();
    session.sendCommand("stty size; echo SIZE-$((2+2))", Origin::scripted);
    ASSERT_TRUE(fixture.waitForOutput("SIZE-4"));
    // Rows come first here as well: 97 columns and 29 rows read \"29 97\". The odd size makes it
    // unlikely that a default would match.
    EXPECT_NE(fixture.output().find("29 97"), std::string::npos) << fixture.output();
    EXPECT_EQ(session.debugSnapshot().viewport, "97x29");
}

// Covers both priority keys against a real foreground command: the interrupt must free the shell
// for the next command, and end-of-file at an idle prompt must close it.
TEST_P(TerminalSessionPeerTest, InterruptStopsARunningCommandAndEndOfFileEndsTheShell) {
    // A plain POSIX shell without start-up files, so nothing of the host's own shell set-up interferes.
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    test::TemporaryAccount account("/bin/sh");
    test::SSHDPeer accountPeer(passwordPeerOptions());
    PeerSession fixture(accountPeer, GetParam(), account.name(), nullptr, account.password());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    // The sleep lasts longer than the wait for the command to end, so the command cannot pass by
    // finishing normally. END would show only if the shell went on with the rest of the line after
    // the interrupt.
    session.sendCommand("echo START-$((1+1)); sleep 100; echo END-$((2+2))", Origin::scripted);
    ASSERT_TRUE(fixture.waitForOutput("START-2"));
    session.sendTerminalInput(TerminalInputEvent::key(K::interrupt));
    // Output from here on is what the later wait for AFTER-42 searches.
    const auto mark = fixture.output().size();
    ASSERT_TRUE(fixture.runUntil([&] { return log.count("priority terminal input write completed label=interrupt") >= 1; }));
    // The bare "$ " of this shell is no prompt shape: the local release ends the command.
    ASSERT_TRUE(fixture.runUntil([&] { return !session.isAwaitingPrompt(); }, std::chrono::seconds(10)));
    EXPECT_EQ(session.lastCompletedCommand()->status, TerminalSessionViewModel::CommandSummary::Status::interrupted);
    session.sendCommand("echo AFTER-$((40+2))", Origin::scripted);
    ASSERT_TRUE(fixture.waitForOutput("AFTER-42", mark, std::chrono::seconds(50))) << fixture.output();
    EXPECT_EQ(fixture.output().find("END-4"), std::string::npos);
    EXPECT_EQ(session.interruptStatusText().value_or(""), "");

    session.sendTerminalInput(TerminalInputEvent::key(K::eof));
    ASSERT_TRUE(fixture.runUntil([&] { return log.count("priority terminal input write completed label=eof") == 1; }))
        << log.count("label=eof") << " " << log.count("sending eof immediately") << " " << log.count("event=eof");
    // End-of-file makes the shell exit by itself, so the session has to report it as a close by
    // the remote side. The disconnect test below checks the opposite case.
    ASSERT_TRUE(fixture.runUntil([&] {
        return session.connectionState().stateCase() == SSHConnectionState::Case::disconnected;
    })) << fixture.transcript() << "\n---\n" << fixture.output();
    EXPECT_TRUE(fixture.transcriptHas("Shell-ul remote a închis canalul."));
    EXPECT_EQ(session.shellChannel(), nullptr);
    EXPECT_EQ(session.debugSnapshot().shellState, "closed");
}

TEST_P(TerminalSessionPeerTest, ADisconnectByTheUserIsNeitherARemoteCloseNorAFailedCommand) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    // A command still running when the user disconnects.
    session.sendCommand("echo BUSY-$((6*7)); sleep 100", Origin::scripted);
    ASSERT_TRUE(fixture.waitForOutput("BUSY-42")) << fixture.output();
    // Confirms that the command is still open before the disconnect. Without this the test could
    // pass on a session that had nothing running.
    ASSERT_TRUE(session.isAwaitingPrompt());
    // Events up to this index belong to the connect and the command's start and are left out of
    // the comparison.
    const auto before = fixture.events.size();
    session.disconnect();
    ASSERT_TRUE(fixture.runUntil([&] {
        return !session.isBusy() && session.connectionState().stateCase() == SSHConnectionState::Case::disconnected;
    })) << fixture.transcript();

    EXPECT_TRUE(fixture.transcriptHas("Conexiunea SSH a fost închisă.")) << fixture.transcript();
    EXPECT_FALSE(fixture.transcriptHas("Shell-ul remote a închis canalul.")) << fixture.transcript();
    // What the disconnect recorded: one close, the user's, and no command made a failure by it.
    std::vector<std::string> recorded;
    for (auto index = before; index < fixture.events.size(); ++index) {
        const auto& kind = fixture.events[index].kind;
        if (const auto* closed = std::get_if<TerminalSessionRecordingEvent::SessionClosed>(&kind)) {
            recorded.push_back("closed: " + closed->reason.value_or(""));
        } else if (const auto* finished = std::get_if<TerminalSessionRecordingEvent::CommandFinished>(&kind)) {
            // Any finished event adds an entry, failed or not, so the comparison below accepts
            // neither. The suffix just makes a failure message clearer.
            recorded.push_back(std::string("finished") +
                               (finished->status == TerminalSessionRecordingEvent::RecordingCommandStatus::failed ? " failed" : ""));
        }
    }
    EXPECT_EQ(recorded, std::vector<std::string>{"closed: Disconnected by user"});
}

// An unknown key ends the first connect in the failed state with the question pending. The trust
// answer then has to store the key and connect again without another call to connect.
TEST_P(TerminalSessionPeerTest, UnknownHostKeyWaitsForTrustAndReconnects) {
    PeerSession fixture(peer, GetParam());
    auto& session = *fixture.session;
    session.connect(false);
    ASSERT_TRUE(fixture.runUntil([&] { return session.pendingHostKeyState().has_value() && !session.isBusy(); }));
    const auto* unknown = session.pendingHostKeyState()->asUnknown();
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(session.connectionState().stateCase(), SSHConnectionState::Case::failed);
    EXPECT_TRUE(fixture.transcriptHas("Host key necunoscută: " + unknown->key.fingerprint +
                                      ". Confirmă trust-ul doar după verificare independentă."));
    // One event here and two after the trust: the counts make sure that neither step is logged
    // twice.
    ASSERT_EQ(fixture.logEvents.size(), 1u);
    EXPECT_EQ(fixture.logEvents[0].message, "Unknown host fingerprint");
    EXPECT_EQ(fixture.logEvents[0].level, LogRow::Level::warn);
    EXPECT_FALSE(session.isReadyForInput());

    // Copied because the trust clears the pending state that unknown points into, and the text is
    // needed again after the reconnect.
    const auto fingerprint = unknown->key.fingerprint;
    session.trustHostKeyAndReconnect();
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.isConnected(); })) << fixture.transcript();
    EXPECT_FALSE(session.pendingHostKeyState().has_value());
    EXPECT_TRUE(fixture.transcriptHas("Host key trust-uită: " + fingerprint));
    ASSERT_EQ(fixture.logEvents.size(), 2u);
    EXPECT_EQ(fixture.logEvents[1].message, "Trusted host key");
    EXPECT_EQ(fixture.logEvents[1].category, LogRow::Category::security);
}

TEST_P(TerminalSessionPeerTest, ChangedHostKeyBlocksWithoutReconnecting) {
    test::TemporaryDirectory folder("changed-key");
    auto store = std::make_shared<SSHHostKeyStore>(folder.path() / "known_hosts.json");
    SSHHost host;
    host.hostname = peer.host();
    host.port = peer.port();
    const SSHHostKey stale{"ssh-ed25519", "SHA256:c3RhbGUga2V5IHRoYXQgdGhlIHNlcnZlciBubyBsb25nZXIgaGFz"};
    // The stored key differs from the peer's, which turns the first contact into a changed key.
    // The same host and port must be used here as in the session, or the key would count as
    // unknown.
    store->trust(host, stale);

    PeerSession fixture(peer, GetParam(), {}, store);
    auto& session = *fixture.session;
    // Reconnecting is allowed in general; a changed key must still not reconnect.
    session.applyConfiguration(session.host(), session.request(), 500, true, 3);
    session.connect(true);
    ASSERT_TRUE(fixture.runUntil([&] { return session.pendingHostKeyState().has_value() && !session.isBusy(); }));
    const auto* changed = session.pendingHostKeyState()->asChanged();
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->stored.key, stale);

    const auto& lines = session.lines();
    const auto error = std::find_if(lines.begin(), lines.end(), [](const auto& line) {
        return line.kind == TerminalBuffer::Line::Kind::error;
    });
    ASSERT_NE(error, lines.end());
    const std::vector<std::string> expected{
        "ATENȚIE: host key schimbată pentru " + peer.host() + ":" + std::to_string(peer.port()) + ".",
        "Stored: " + stale.fingerprint,
        "Received: " + changed->received.fingerprint,
        "Conexiunea rămâne blocată până verifici rotația și actualizezi manual host key-ul trusted.",
    };
    std::vector<std::string> following;
    // Everything after the error line is collected, so the comparison fails on an extra line as
    // well as on a changed or reordered one.
    for (auto it = error + 1; it != lines.end(); ++it) following.push_back(it->text);
    EXPECT_EQ(following, expected);
    ASSERT_EQ(fixture.logEvents.size(), 1u);
    EXPECT_EQ(fixture.logEvents[0].message, "Host fingerprint mismatch");
    EXPECT_EQ(fixture.logEvents[0].level, LogRow::Level::err);

    // Neither an automatic reconnect nor the trust action moves it.
    session.trustHostKeyAndReconnect();
    EXPECT_TRUE(fixture.runUntil([&] { return !session.isBusy(); }));
    // Automatic reconnects were enabled above, so a count of 0 shows that the changed key itself
    // held them back.
    EXPECT_EQ(session.automaticReconnectAttempts(), 0);
    EXPECT_EQ(session.lines().size(), lines.size());
    EXPECT_EQ(session.connectionState().stateCase(), SSHConnectionState::Case::failed);
    EXPECT_NE(store->verify(host, changed->received).asChanged(), nullptr) << "the store still holds the old key";
}

// Tests both sides of the detection: an account whose login shell refuses must give that reason,
// and a working shell that merely prints the nologin path must not be taken for one.
TEST_P(TerminalSessionPeerTest, NologinAccountGivesItsReasonWhileAHealthyShellPrintingItDoesNot) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    test::SSHDPeer accountPeer(passwordPeerOptions());
    {
        test::TemporaryAccount locked("/usr/sbin/nologin");
        PeerSession fixture(accountPeer, GetParam(), locked.name(), nullptr, locked.password());
        auto& session = *fixture.session;
        // A fresh connect stops at the host key question, so the key has to be trusted before the
        // login and its refusal can happen.
        session.connect(true);
        ASSERT_TRUE(fixture.runUntil([&] { return session.pendingHostKeyState().has_value() && !session.isBusy(); }));
        session.trustHostKeyAndReconnect();
        ASSERT_TRUE(fixture.runUntil([&] {
            const auto& error = session.connectionState().error();
            // The first connect leaves a host key error behind. Excluding it makes the wait end on
            // the error of the reconnect and not on that earlier one.
            return error && error->errorCase() != SSHError::Case::hostKeyVerificationFailed && !session.isBusy();
        })) << fixture.transcript();
        const auto failure = session.connectionState().error();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->errorCase(), SSHError::Case::shellStartFailed);
        EXPECT_EQ(failure->detail(), "Contul remote nu are voie să deschidă un shell interactiv") << fixture.output();
        // The same failure must be found in the connection state, in lastError and in the debug
        // snapshot.
        EXPECT_EQ(session.lastError(), failure);
        EXPECT_EQ(session.debugSnapshot().lastError, failure->description());
    }
    {
        // bash: its user@host prompt ends the command, so the check runs over finished output.
        test::TemporaryAccount healthy("/bin/bash");
        PeerSession fixture(accountPeer, GetParam(), healthy.name(), nullptr, healthy.password());
        fixture.connectTrusting();
        auto& session = *fixture.session;
        // The output names the nologin path twice while the shell goes on working. The final
        // marker shows that the commands after the path still ran.
        session.sendCommand("grep -c root /etc/passwd; echo /sbin/nologin /usr/sbin/nologin; echo OK-$((3+4))", Origin::scripted);
        ASSERT_TRUE(fixture.waitForOutput("OK-7"));
        // Waiting for the command to complete gives the check its chance to run; without it, the
        // absence of a failure below would prove nothing.
        ASSERT_TRUE(fixture.runUntil([&] { return session.lastCompletedCommand().has_value(); }));
        EXPECT_FALSE(session.pendingRemoteShellStartupFailure().has_value());
        EXPECT_FALSE(session.lastError().has_value());
        EXPECT_TRUE(fixture.isConnected());
    }
}

TEST_P(TerminalSessionPeerTest, SecondConnectDuringARunningConnectNeverOverlapsIt) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    session.connect(true);
    // The extra requests have to arrive while a connect is in progress, so the test waits for that
    // state before sending them.
    ASSERT_TRUE(fixture.runUntil([&] { return session.connectionState().stateCase() == SSHConnectionState::Case::connecting; }));
    session.connect(true);
    session.connect(false);
    // A session was already open before, so isConnected alone would not show that a new one came
    // up. The second opened session does.
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.isConnected() && fixture.sessionsOpened() >= 2; })) << fixture.transcript();
    // Runs in progress: one from "starting connection" to its outcome; two at once would share one busy flag.
    int running = 0;
    int mostAtOnce = 0;
    for (const auto& line : log.lines()) {
        if (line.find("starting connection for ") != std::string::npos) {
            // Counts a start before its outcome, in log order. A start, its cancellation and
            // another start give a highest value of 1, while two starts in a row would give 2.
            mostAtOnce = std::max(mostAtOnce, ++running);
        } else if (line.find("connected and shell open for ") != std::string::npos ||
                   line.find("connect task cancelled for ") != std::string::npos ||
                   line.find("connection failure for ") != std::string::npos) {
            --running;
        }
    }
    // Zero means that every logged start found its outcome, so no run was left hanging.
    EXPECT_EQ(running, 0);
    EXPECT_EQ(mostAtOnce, 1);
    // Two requests came in during the run, and exactly one of them is expected to be turned away
    // as a duplicate.
    EXPECT_EQ(log.count("ignoring duplicate connect request for "), 1u);
    session.sendCommand("echo ALIVE-$((2*3))", Origin::scripted);
    EXPECT_TRUE(fixture.waitForOutput("ALIVE-6"));
}

// Floods the terminal while resizing it, then accounts for the output: numbers must follow each
// other, and wherever they do not, a drop notice has to name roughly the bytes that are gone.
TEST_P(TerminalSessionPeerTest, OutputFloodStaysResponsiveAndReportsEveryDrop) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    const auto start = fixture.output().size();
    // 2 MB: a flood no longer loses output but holds the server, so all of it is painted.
    session.sendCommand("seq 1 300000; echo FLOOD-$((5*5))", Origin::scripted);
    // Sent while the flood is running. Seeing it applied shows that the session still handles
    // other work under load.
    session.updateViewport(111, 33);
    ASSERT_TRUE(fixture.runUntil([&] { return log.count("applied terminal resize 111x33") == 1; }, std::chrono::seconds(120)));
    ASSERT_TRUE(fixture.waitForOutput("FLOOD-25", start, std::chrono::seconds(280)));
    session.sendCommand("echo CALM-$((3*3))", Origin::scripted);
    ASSERT_TRUE(fixture.waitForOutput("CALM-9", start, std::chrono::seconds(60)));

    // Every gap in the sequence lies behind a drop notice that names about as many bytes as went missing.
    const std::string& output = fixture.output();
    std::vector<std::string> lines;
    // Starts on the line after the command's echo. If the echo is not in the recording, both
    // searches give npos, and adding 1 wraps to 0, so parsing begins at the first recorded line.
    for (std::size_t pos = output.find("\n", output.find("seq 1 300000", start)) + 1; pos < output.size();) {
        const auto end = output.find('\n', pos);
        auto line = output.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // The carriage return of the line ending goes first. If it stayed, the next step would
        // take it for a rewrite and erase the whole line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // What a terminal shows of a line the shell rewrote after a carriage return.
        if (const auto cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
        lines.push_back(line);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    // Recognises both forms of the notice. stoll stops at the first character that is no digit, so
    // \"42 bytes dropped]\" gives 42; other lines give no value.
    const auto noticeBytes = [](const std::string& line) -> std::optional<std::int64_t> {
        for (const std::string prefix : {"... [terminal output truncated: ", "... [terminal output truncated before UI delivery: "}) {
            if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
        }
        return std::nullopt;
    };
    const auto isNumber = [](const std::string& line) {
        return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // The size on the wire of the numbers from up to but not including to, each with its CR LF.
    // For 9 to 11 it is 3 bytes for the 9 and 4 for the 10, so 7.
    const auto numberBytes = [](std::int64_t from, std::int64_t to) {
        std::int64_t bytes = 0;
        for (auto n = from; n < to; ++n) bytes += static_cast<std::int64_t>(std::to_string(n).size()) + 2;
        return bytes;
    };
    // Starts at 0 so that the first number due is 1. The next counter and sawNotice cover the
    // stretch since the last whole number and are cleared whenever one is accepted.
    std::int64_t previous = 0;
    std::int64_t droppedSinceNumber = 0;
    std::int64_t accumulatorNotices = 0;
    std::int64_t channelNotices = 0;
    std::int64_t noticeTextBytes = 0;  // the notices reach the session as output too
    bool sawNotice = false;
    std::size_t gaps = 0;
    for (std::size_t i = 0; i < lines.size() && lines[i].rfind("FLOOD-", 0) != 0; ++i) {
        if (const auto dropped = noticeBytes(lines[i])) {
            noticeTextBytes += static_cast<std::int64_t>(lines[i].size()) + 4;  // with its CR LF before and after
            droppedSinceNumber += *dropped;
            // The two kinds are kept apart because the session's own drop counter, checked at the
            // end, is expected to match just the first.
            if (lines[i].find("before UI delivery") == std::string::npos) {
                accumulatorNotices += *dropped;
            } else {
                channelNotices += *dropped;
            }
            sawNotice = true;
            continue;
        }
        // A number cut by a drop may stand next to a notice; only whole neighbours are checked.
        const bool nextToNotice = (i > 0 && noticeBytes(lines[i - 1])) || (i + 1 < lines.size() && noticeBytes(lines[i + 1]));
        if (!isNumber(lines[i]) || nextToNotice) continue;
        const auto value = std::stoll(lines[i]);
        if (value != previous + 1) {
            ASSERT_TRUE(sawNotice) << "gap without notice after " << previous << " at " << value << " near: "
                                   << (i >= 2 ? lines[i - 2] : "") << "|" << (i >= 1 ? lines[i - 1] : "") << "|" << lines[i] << "|"
                                   << (i + 1 < lines.size() ? lines[i + 1] : "") << "|" << (i + 2 < lines.size() ? lines[i + 2] : "");
            const auto missing = numberBytes(previous + 1, value);
            // Numbers beside a notice were skipped above and so count as missing here even when
            // they partly arrived. The tolerance of 40 bytes makes room for them.
            EXPECT_NEAR(static_cast<double>(missing), static_cast<double>(droppedSinceNumber), 40.0) << previous << " " << value;
            ++gaps;
        }
        previous = value;
        droppedSinceNumber = 0;
        sawNotice = false;
    }
    EXPECT_EQ(previous, 300'000);
    // Everything seq printed either arrived or is named by a notice (the rest is prompt and echo).
    const std::int64_t seqBytes = 2'288'896;
    // Notices are counted as received although the server did not send them, so their text is
    // taken off, and the bytes they report as dropped are added back. With no drops this is simply
    // what was received.
    const auto accounted = session.totalBytesReceived() - noticeTextBytes + accumulatorNotices + channelNotices;
    EXPECT_GE(accounted, seqBytes);
    EXPECT_LE(accounted, seqBytes + 64 * 1024);
    EXPECT_EQ(session.debugSnapshot().droppedOutputBytes, accumulatorNotices);
    std::cout << "flood: " << gaps << " gaps, " << accumulatorNotices << " bytes dropped by the accumulator, " << channelNotices << " by the channel, received "
              << session.totalBytesReceived() << ", recorded " << output.size() << ", debug dropped "
              << session.debugSnapshot().droppedOutputBytes << "\n";
    EXPECT_TRUE(fixture.isConnected());
}

// Output that comes faster than the terminal takes it holds the server back instead of being dropped: each
// line of a burst the size of `seq 1 100000` reaches the terminal once, in order, and no loss is reported.
TEST_P(TerminalSessionPeerTest, ABurstOfOutputArrivesWithEveryLine) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    const auto start = fixture.output().size();
    session.sendCommand("seq 1 100000; echo BURST-$((6*7))", Origin::scripted);
    ASSERT_TRUE(fixture.waitForOutput("BURST-42", start, std::chrono::seconds(240)));

    // The scripted command's echo is not recorded: from the first number on, every line is the next number.
    const std::string& output = fixture.output();
    EXPECT_EQ(output.find("truncated", start), std::string::npos);
    // The last line break before the marker bounds the loop. As long as pos is not past it, find
    // has a line break to return, so end is a valid position inside the loop.
    const auto last = output.rfind('\n', output.find("BURST-42", start));
    ASSERT_NE(last, std::string::npos);
    std::int64_t expected = 1;
    std::vector<std::string> unexpected;
    for (std::size_t pos = start; pos <= last;) {
        const auto end = output.find('\n', pos);
        auto line = output.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // What a terminal shows of a line rewritten after a carriage return.
        if (const auto cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
        const bool number = !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Expected moves on only when the line due is found, so after a gap every later line is a
        // mismatch. Lines that are no number are passed over until the 1 has been seen. The cap of
        // five keeps the failure message short.
        if (line == std::to_string(expected)) {
            ++expected;
        } else if ((number || expected > 1) && unexpected.size() < 5) {
            unexpected.push_back("\"" + line.substr(0, 80) + "\" where " + std::to_string(expected) + " was due");
        }
        pos = end + 1;
    }
    // Expected is the next number due, so one less is the last that arrived in order.
    EXPECT_EQ(expected - 1, 100'000) << testing::PrintToString(unexpected);
    EXPECT_TRUE(unexpected.empty()) << testing::PrintToString(unexpected);
    EXPECT_EQ(session.debugSnapshot().droppedOutputBytes, 0);
    // Everything recorded went on to the screen: the render backlog cut nothing and ends with the last lines.
    EXPECT_EQ(session.debugSnapshot().terminalRenderDroppedCharacters, 0);
    // 99999 is the line before last and is not part of 100000, so finding it shows that the end of
    // the burst was drawn.
    EXPECT_TRUE(fixture.runUntil([&] { return fixture.screenShows("99999") && fixture.screenShows("BURST-42"); }));
    session.sendCommand("echo AFTER-$((6*7))", Origin::scripted);
    EXPECT_TRUE(fixture.waitForOutput("AFTER-42", start));
}

// Ctrl+C in a flood drops the backlog the client holds anywhere: the session's accumulator and what the
// channel and the SSH library hold back. The main thread is held still until the client holds far more than
// the accumulator can, so the bytes waiting are known; after the interrupt one notice names them, the kept
// tail is the newest of them, none of the dropped numbers reaches the screen and the prompt comes back.
TEST_P(TerminalSessionPeerTest, InterruptInAFloodDropsTheBacklogHeldAnywhere) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    const auto start = fixture.output().size();
    session.sendCommand("seq 1 10000000", Origin::scripted);
    const auto received = session.totalBytesReceived();
    // The interrupt has to meet a flood in progress, so the test waits for 100,000 bytes beyond
    // those already received.
    ASSERT_TRUE(fixture.runUntil([&] { return session.totalBytesReceived() > received + 100'000; }, std::chrono::seconds(60)));

    // Main-thread work stands still from here: the server keeps sending until the client's flow control
    // holds it back. The probe runs on its own loop.
    asio::io_context probe;
    // Asks the channel for its backlog on the probe loop, so the session's own loop does not
    // advance and take the very bytes being measured. restart clears the stopped state left by the
    // previous run; without it, run would return at once.
    const auto held = [&] {
        auto backlog = asio::co_spawn(probe, session.shellChannel()->outputBacklog(), asio::use_future);
        probe.restart();
        probe.run();
        return backlog.get();
    };
    constexpr std::uint64_t wanted = 700'000;
    SSHShellChannel::OutputBacklog backlog;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        backlog = held();
        const auto consumed = static_cast<std::uint64_t>(session.totalBytesReceived());
        // The end of the stream as the client holds it, less what the session has taken, is the
        // backlog. The loop goes on until that reaches 700,000 bytes.
        if (backlog.streamEnd >= consumed + wanted) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << backlog.streamEnd << " " << consumed;
        // Pauses on the probe loop for 20 ms between two measurements. Waiting through the fixture
        // would run the session and drain the backlog.
        asio::steady_timer pause(probe, std::chrono::milliseconds(20));
        pause.async_wait([](boost::system::error_code) {});
        probe.restart();
        probe.run();
    }
    // Stream bytes the session had not taken when the interrupt came: all of them but the last 4096 go.
    const auto waiting = static_cast<std::int64_t>(backlog.streamEnd) - session.totalBytesReceived();
    EXPECT_FALSE(backlog.firstControlByte);
    const auto interruptAt = fixture.output().size();
    session.sendTerminalInput(TerminalInputEvent::key(K::interrupt));
    ASSERT_TRUE(fixture.runUntil([&] { return !session.isAwaitingPrompt(); }, std::chrono::seconds(60))) << fixture.output().substr(interruptAt, 2000);
    session.sendCommand("echo AFTER-$((6*7))", Origin::scripted);
    ASSERT_TRUE(fixture.waitForOutput("AFTER-42", interruptAt, std::chrono::seconds(60)));

    std::vector<std::string> lines;
    const std::string& output = fixture.output();
    // Collects the lines from the flood up to the follow-up command. An echo that was not recorded
    // makes the position wrap to 0 here too, and parsing then starts at the beginning of the
    // recording.
    for (std::size_t pos = output.find('\n', output.find("seq 1 10000000", start)) + 1; pos < output.size();) {
        const auto end = output.find('\n', pos);
        auto line = output.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        std::erase(line, '\r');
        if (line.rfind("AFTER-", 0) == 0 || line.find("echo AFTER") != std::string::npos) break;
        lines.push_back(line);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    const std::string prefix = "... [terminal output truncated: ";
    const auto isNumber = [](const std::string& line) {
        // The largest number, 10000000, has 8 digits. A longer run of digits must be pieces of two
        // lines joined by a cut, so it is not read as a value.
        return !line.empty() && line.size() < 9 && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::vector<std::size_t> notices;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) notices.push_back(i);
    }
    // The bytes waited in several places, yet the user must see a single notice with one total.
    ASSERT_EQ(notices.size(), 1u) << testing::PrintToString(notices);
    const auto at = notices.front();
    const auto dropped = std::stoll(lines[at].substr(prefix.size()));
    // Everything held but the kept tail; the flushes that ran before the discard took a few batches more.
    EXPECT_GE(dropped, waiting - 4'096 - 128 * 1024) << "waiting " << waiting;

    // Numbers run on one by one up to the notice and after it; the gap is the dropped bytes (the lines
    // next to the notice may be cut).
    std::int64_t before = 0;
    // Stops before the line next to the notice, which may be cut. A break in the sequence before
    // the notice would be output lost without a word.
    for (std::size_t i = 0; i + 1 < at; ++i) {
        if (!isNumber(lines[i])) continue;
        const auto value = std::stoll(lines[i]);
        ASSERT_TRUE(before == 0 || value == before + 1) << before << " then " << value;
        before = value;
    }
    std::int64_t after = 0;
    std::int64_t last = 0;
    // Starts two lines after the notice, again to skip a cut line, and ends at the first line that
    // is no number. after keeps the first value and last the most recent one.
    for (std::size_t i = at + 2; i < lines.size() && isNumber(lines[i]); ++i) {
        const auto value = std::stoll(lines[i]);
        if (after == 0) after = value;
        ASSERT_TRUE(last == 0 || value == last + 1) << last << " then " << value;
        last = value;
    }
    // Both sides need at least one whole number, or the gap computed below would have no ends.
    ASSERT_GT(before, 0);
    ASSERT_GT(after, before);
    std::int64_t gapBytes = 0;
    for (auto n = before + 1; n < after; ++n) gapBytes += static_cast<std::int64_t>(std::to_string(n).size()) + 2;
    // The sum counts whole lines strictly between the two numbers. The two skipped lines beside
    // the notice have at most 10 bytes each with their line ends, which the tolerance of 24 takes
    // in.
    EXPECT_NEAR(static_cast<double>(gapBytes), static_cast<double>(dropped), 24.0) << before << " " << after;
    // The dropped numbers are nowhere on the screen or in its history (but for the cut lines by the notice).
    const auto screen = session.terminalRenderSnapshot().plainTextLines();
    // The notice may have scrolled out of the history by now. The loop below then excuses the
    // first row in place of the notice's two neighbours.
    const auto noticeRow = std::find_if(screen.begin(), screen.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    for (auto row = screen.begin(); row != screen.end(); ++row) {
        // When what came after the interrupt pushed the notice out of the history, the first row may be cut.
        if (noticeRow == screen.end() ? row == screen.begin() : (row + 1 == noticeRow || row == noticeRow + 1)) continue;
        auto text = *row;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!isNumber(text)) continue;
        const auto value = std::stoll(text);
        // The bounds leave out before + 1 and after - 1, the lines beside the cut that may have
        // been drawn in part. Any value further inside the gap was reported as dropped and must
        // not appear.
        EXPECT_FALSE(value > before + 1 && value < after - 1) << value << " painted, dropped were " << before << " to " << after;
    }
    EXPECT_TRUE(fixture.isConnected());
}

TEST_P(TerminalSessionPeerTest, AServerPrintingTheDropNoticeTextShowsItAsTextAndCountsNoDrop) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    const auto start = fixture.output().size();
    const std::string notice = "... [terminal output truncated before UI delivery: 42 bytes dropped]";
    // The notice's exact bytes in a write of their own, with nothing before or after them until a line is
    // typed; the command line spells the text differently so that its echo never matches.
    session.sendCommand("stty -echo -opost; echo READY-$((6*7)); read -r line; "
                        "printf '\\r\\n... [terminal output truncated before UI %s: 42 bytes dropped]\\r\\n' delivery; "
                        "read -r line; stty echo opost; echo AFTER-$((6*7))",
                        Origin::scripted);
    ASSERT_TRUE(fixture.waitForOutput("READY-42", start)) << fixture.output();
    // Each Enter releases one read in the command. The first lets the notice text be printed
    // alone, and the second lets the shell restore the terminal and print the last marker.
    session.sendTerminalInput(TerminalInputEvent::key(K::enter));
    ASSERT_TRUE(fixture.waitForOutput(notice, start)) << fixture.output();
    session.sendTerminalInput(TerminalInputEvent::key(K::enter));
    ASSERT_TRUE(fixture.waitForOutput("AFTER-42", start)) << fixture.output();
    const std::string& output = fixture.output();
    const auto shown = output.find(notice, start);
    // Exactly one copy: the text must be neither swallowed as a notice of the client's own nor
    // shown a second time.
    EXPECT_EQ(output.find(notice, shown + 1), std::string::npos);
    EXPECT_LT(shown, output.find("AFTER-42", start));
    // The text names 42 bytes, so a session that trusted it as its own notice would count them
    // here.
    EXPECT_EQ(session.debugSnapshot().droppedOutputBytes, 0);
}

TEST_P(TerminalSessionPeerTest, ControlOutputInTheDebugLogIsMaskedAsTheTranscriptIs) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    const auto start = fixture.output().size();
    // The secret exists only in the output, in a chunk of its own that is mostly control sequences.
    session.sendCommand("stty -echo; echo READY-$((6*7)); read -r line; "
                        "printf '\\033[1mTOKEN=%s\\033[0m\\r\\n' \"abc$((100+23))def\"; read -r line; stty echo; "
                        "echo DONE-$((6*7))",
                        Origin::scripted);
    ASSERT_TRUE(fixture.waitForOutput("READY-42", start)) << fixture.output();
    // Enter releases the first read, and only then is the secret printed. The shell computes
    // 100+23 itself, so abc123def does not occur in the command line that was sent.
    session.sendTerminalInput(TerminalInputEvent::key(K::enter));
    ASSERT_TRUE(fixture.waitForOutput("abc123def", start)) << fixture.output();
    session.sendTerminalInput(TerminalInputEvent::key(K::enter));
    ASSERT_TRUE(fixture.waitForOutput("DONE-42", start)) << fixture.output();
    std::size_t maskedControlLines = 0;
    for (const auto& line : log.lines()) {
        // Applies to every log line, whatever part of the session wrote it.
        EXPECT_EQ(line.find("abc123def"), std::string::npos) << line;
        if (line.find("control-output ") != std::string::npos && line.find("TOKEN=[REDACTED]") != std::string::npos) {
            ++maskedControlLines;
        }
    }
    // Makes the check above meaningful: the output must have been logged in masked form, not
    // simply left out of the log.
    EXPECT_GE(maskedControlLines, 1u);
}

// A reconnect starts the screen afresh: the search finds what the screen shows, not the lines of the connection
// before, and a match it selects is a line the screen holds.
TEST_P(TerminalSessionPeerTest, AfterAReconnectTheSearchFindsOnlyWhatTheScreenShows) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    // Compares a whole row after removing the padding on its right. The echoed command contains
    // the needle text too, but with the arithmetic unexpanded, so it is not equal to the result.
    const auto screenHasLine = [&](const std::string& text) {
        const auto lines = session.terminalRenderSnapshot().plainTextLines();
        return std::any_of(lines.begin(), lines.end(), [&](std::string line) { return line.erase(line.find_last_not_of(' ') + 1) == text; });
    };
    session.sendCommand("echo needle-old-$((6*7))", Origin::typed);
    ASSERT_TRUE(fixture.runUntil([&] { return screenHasLine("needle-old-42") && fixture.transcriptHas("needle-old-42"); }))
        << fixture.output();
    // The query is in upper case and the output in lower case, so the match also depends on the
    // search ignoring case. The query stays set during the reconnect below.
    session.setTerminalSearchQuery("NEEDLE");
    ASSERT_TRUE(fixture.runUntil([&] { return session.terminalSearchMatchCount() > 0; }));

    session.connect(true);
    // The old connection could still satisfy isConnected, so the second opened session is required
    // as well.
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.sessionsOpened() == 2 && fixture.isConnected(); })) << fixture.transcript();
    ASSERT_TRUE(fixture.runUntil([&] { return session.lastObservedPromptLine().has_value() && !session.isAwaitingPrompt(); }));
    ASSERT_FALSE(screenHasLine("needle-old-42"));
    // The old line is still in the transcript but no longer on the screen. That difference is what
    // makes a match count of 0 proof that the search follows the screen.
    ASSERT_TRUE(fixture.transcriptHas("needle-old-42"));
    EXPECT_EQ(session.terminalSearchMatchCount(), 0) << session.terminalSearchMatch(0)->line;
    EXPECT_FALSE(session.selectedSearchMatch());

    session.sendCommand("echo needle-new-$((6*7))", Origin::typed);
    std::vector<std::string> found;
    const auto findsTheNewLine = [&] {
        // Cleared at each poll so that the list kept for the checks below is from the last look at
        // the matches.
        found.clear();
        for (std::int64_t i = 0; i < session.terminalSearchMatchCount(); ++i) found.push_back(session.terminalSearchMatch(i)->line);
        return std::ranges::find(found, "needle-new-42") != found.end();
    };
    // The matches follow the screen once its new rows are drawn, a turn after the rows themselves.
    ASSERT_TRUE(fixture.runUntil([&] {
        return screenHasLine("needle-new-42") && !session.isAwaitingPrompt() && findsTheNewLine();
    })) << fixture.output() << testing::PrintToString(found);
    for (const auto& line : found) {
        EXPECT_EQ(line.find("needle-old"), std::string::npos) << line;
        EXPECT_TRUE(screenHasLine(line)) << line;
    }
    ASSERT_TRUE(session.selectedSearchMatch());
    EXPECT_TRUE(screenHasLine(session.selectedSearchMatch()->line));
}

// A scroll back of 500 rows after 2,000 lines of output: the search goes through every row it holds, the oldest
// included, and nothing else. The assistant's answers to "/find" are written to the transcript only, so they
// push old lines out of it while the scroll back keeps them; a query after each answer still finds them.
TEST_P(TerminalSessionPeerTest, TheSearchCoversEveryRowTheScrollBackHolds) {
    test::TerminalPeerSession fixture(peer, GetParam(), {}, [](auto& configuration) { configuration.maximumScrollbackLines = 500; });
    fixture.connectTrusting();
    auto& session = *fixture.session;
    session.sendCommand("seq 100001 102000", Origin::typed);
    // The row count must reach the limit of 500, the last number must be drawn and the command
    // must have ended. Otherwise rows could still shift after the snapshot is taken.
    ASSERT_TRUE(fixture.runUntil([&] {
        return fixture.screenShows("102000") && !session.isAwaitingPrompt() && session.terminalRenderSnapshot().lines.size() == 500;
    })) << session.terminalRenderSnapshot().lines.size() << " rows";
    const auto rows = session.terminalRenderSnapshot().plainTextLines();
    ASSERT_NE(rows.front(), "100001") << "the scroll back did not overflow";
    // Rows may be padded with spaces, so the number is cut at the first one. If there is none,
    // substr takes the whole row.
    const auto oldest = rows.front().substr(0, rows.front().find(' '));
    // The first two queries come again at the end, after more answers have been added, so a result
    // that depends on the transcript would change between the two rounds.
    for (const auto& query : {std::string("0"), oldest, std::string("1015"), std::string("0"), oldest}) {
        // The added lines contain both 0 and the oldest number. A search that read the transcript
        // would count them and miss the expected totals.
        for (int line = 0; line < 6; ++line) session.appendSessionLine("   found 0 in " + oldest, TerminalBuffer::Line::Kind::ai);
        session.setTerminalSearchQuery(query);
        ASSERT_TRUE(fixture.runUntil([&] { return !session.isSearchingTranscript(); }));
        // The expected values are computed from the earlier snapshot, so the screen must not have
        // changed since.
        ASSERT_EQ(session.terminalRenderSnapshot().plainTextLines(), rows) << "output came in between";
        std::int64_t expected = 0;
        std::vector<std::int64_t> matchedRows;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            std::int64_t hits = 0;
            // Counts matches that do not overlap by moving on a full query length each time. For
            // the query 0, the row 101500 has three hits but is entered once in matchedRows.
            for (auto at = rows[row].find(query); at != std::string::npos; at = rows[row].find(query, at + query.size())) ++hits;
            if (hits > 0) matchedRows.push_back(static_cast<std::int64_t>(row));
            expected += hits;
        }
        EXPECT_EQ(session.terminalSearchMatchCount(), expected) << query;
        std::vector<std::int64_t> found;
        // The match count covers hits and this list covers rows, so the two are compared with
        // different expectations.
        for (const auto& line : session.terminalSearch()->matchedLines()) found.push_back(line.index);
        EXPECT_EQ(found, matchedRows) << query;
        const auto first = session.terminalSearchMatch(0);
        ASSERT_TRUE(first) << query;
        // The match's line may be shorter than the padded row, so only that many characters are
        // compared.
        EXPECT_EQ(first->line, rows[static_cast<std::size_t>(matchedRows.front())].substr(0, first->line.size())) << query;
    }
    // The oldest row is the only one with its own number.
    EXPECT_EQ(session.terminalSearchMatchCount(), 1);
    // The loop ended with the oldest row's number as the query, and that row is the first one the
    // scroll back holds, hence index 0.
    EXPECT_EQ(session.terminalSearchMatch(0)->lineIndex, 0);
}

// The name function gives the test variants readable endings. GoogleTest accepts letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, TerminalSessionPeerTest,
                         ::testing::Values(SSHTransportPreference::library, SSHTransportPreference::custom),
                         [](const auto& info) {
                             return info.param == SSHTransportPreference::custom ? std::string("Custom") : std::string("Library");
                         });


// Holds the session's input queue until the timer is cancelled.
boost::asio::awaitable<void> waitForGate(std::shared_ptr<boost::asio::steady_timer> gate) {
    // Cancelling the timer completes the wait with an error code. as_tuple returns that code as a
    // value, so the operation ends normally and does not throw. The shared pointer held by the
    // coroutine keeps the timer alive until then.
    co_await gate->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

// Commands are refused, visibly, when the shell cannot take them, and a command still queued when a connect
// starts never reaches the new shell.
TEST(TerminalSessionQueuedCommandTest, NoCommandCrossesAConnect) {
    test::SSHDPeer peer;
    PeerSession fixture(peer, SSHTransportPreference::library);
    fixture.connectTrusting();
    // A fatal failure inside connectTrusting returns from that function alone, so the test has to
    // stop itself here.
    if (HasFatalFailure()) return;
    auto& session = *fixture.session;
    test::TemporaryDirectory folder("session-queued-command");
    const auto refusals = [&] {
        return std::count_if(session.lines().begin(), session.lines().end(),
                             [](const auto& line) { return line.text == "Canalul shell nu este încă conectat."; });
    };
    // Counts the transcript lines that announce a connection attempt, which lets the test tell a
    // new attempt from the connection that is already up.
    const auto attempts = [&] {
        return std::count_if(session.lines().begin(), session.lines().end(),
                             [](const auto& line) { return line.text.rfind("Conectare la ", 0) == 0; });
    };
    // A command that runs to its end proves that everything queued before it has had its turn.
    int barriers = 0;
    // Each barrier has its own number, so its wait cannot be met by the output of an earlier one.
    const auto barrier = [&] {
        ++barriers;
        session.sendCommand("echo BARRIER-" + std::to_string(barriers) + "-$((6*7))", Origin::scripted);
        return fixture.waitForOutput("BARRIER-" + std::to_string(barriers) + "-42");
    };

    // Queued behind held input, then a reconnect runs to its end before the command's turn.
    auto gate = std::make_shared<boost::asio::steady_timer>(fixture.executor(), std::chrono::hours(1));
    session.enqueueInputOperation([gate](std::shared_ptr<TerminalSessionViewModel>) { return waitForGate(gate); });
    const auto queued = folder.path() / "queued-before-reconnect";
    // The command would create a file in the test's own folder. Whether the file exists afterwards
    // tells if the command ran, whatever the terminal shows.
    session.sendCommand("touch " + queued.string(), Origin::history);
    const auto attemptsBefore = attempts();
    session.connect(true);
    // The connection from before still counts as connected right after the call, so a new attempt
    // in the transcript is required too.
    ASSERT_TRUE(fixture.runUntil([&] { return attempts() > attemptsBefore && fixture.isConnected(); })) << fixture.transcript();
    // Read before the gate opens, so the refusal that follows is the queued command's.
    const auto refusedBefore = refusals();
    gate->cancel();
    ASSERT_TRUE(fixture.runUntil([&] { return refusals() == refusedBefore + 1; })) << fixture.transcript();
    // A file that is not there proves something only once the queue has moved past the command, so
    // the barrier has to come before the check.
    ASSERT_TRUE(barrier()) << fixture.output();
    EXPECT_FALSE(std::filesystem::exists(queued));

    // Sent while disconnected: refused at once, and the connect it starts does not run it either.
    session.disconnect();
    ASSERT_TRUE(fixture.runUntil([&] { return !session.isBusy() && !session.isReadyForInput(); }));
    const auto whileDown = folder.path() / "sent-while-disconnected";
    const auto refusedWhileDown = refusals();
    session.sendCommand("touch " + whileDown.string(), Origin::history);
    // Checked without running the loop in between, so the refusal must be written inside
    // sendCommand itself.
    EXPECT_EQ(refusals(), refusedWhileDown + 1) << "the refusal shows before the command's turn would come";
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.isConnected(); })) << fixture.transcript();
    ASSERT_TRUE(barrier()) << fixture.output();
    EXPECT_FALSE(std::filesystem::exists(whileDown));
    // Still one refusal after the reconnect: the command was turned away once and not queued to be
    // refused again on the new shell.
    EXPECT_EQ(refusals(), refusedWhileDown + 1);
}

}  // namespace terminal_session_view_model_peer_test
}  // namespace kestrix
