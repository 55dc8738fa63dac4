/*
 * Records real shell sessions against an SSH server peer and checks what the recordings list, the
 * replay sheet and the export make of them. Recording is switched on from the empty list, a
 * terminal is opened, driven and closed, and the stored recording is then picked from the list and
 * opened in a replay sheet that the test builds on the same state. The sheet's own timer is
 * stopped, so playback moves only by the tick times the test passes in. One test checks search,
 * seeking, speed and export; the other compares the replayed text with the terminal's lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include "RecordingsTestState.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "shell/CommandTracking.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ui/recordings/RecordingsScreen.hpp"
#include "ui/recordings/ReplayModal.hpp"
#include "ui/recordings/ReplayTranscriptView.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixSearchField.hpp"

namespace kestrix {
namespace {

using Case = SSHConnectionState::Case;
using Runner = test::ShellBarsState;
using test::child;

// Base of the made-up tick times, in seconds. Near 1e9 a double still resolves about a
// ten-millionth of a second, so steps of 0.04 keep their size closely and 0.25 is added exactly.
constexpr double origin = -1e9;

// The peer's account as a saved host signing in with the peer's key; recordings in a scratch folder.
struct RecordedPeer {
    explicit RecordedPeer(const test::SSHDPeer& peer)
        : fixture({peerHost(peer)}, [this](AppStateDependencies& dependencies) {
              dependencies.sshCredentialStore = credentials;
              dependencies.recordingStore = SessionRecordingStore(folder.path() / "recordings");
          }) {
        // The sign-in preference is saved for an account, so this one repeats the address, port
        // and user of the saved host; a difference in one of them would describe another account.
        SSHHost account;
        account.hostname = host().address;
        account.port = static_cast<int>(host().port);
        account.username = host().user;
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(), account);
        // The fixture's state already exists when the preference is saved, so its connection
        // requests are built again afterwards.
        fixture.state->rebuildSSHConnectionRequests();
    }

    static Host peerHost(const test::SSHDPeer& peer) {
        auto host = test::shellHost("peer-box");
        host.address = peer.host();
        host.port = peer.port();
        host.user = peer.username();
        return host;
    }
    // The fixture is given a single host, which is why the first one is the peer.
    const Host& host() const { return fixture.state->hosts().front(); }
    AppState& state() { return *fixture.state; }

    // Opens the terminal, accepts the host key and waits for the shell's prompt.
    ::testing::AssertionResult openTerminal() {
        state().openHost(host(), AppRoute::terminal, false);
        session = state().activeTerminalSessionModel();
        if (!session) return ::testing::AssertionFailure() << "no session";
        // Being connected is not enough: the session must also accept input, be idle and have seen
        // a prompt line, or a command could be sent before the shell is there to read it.
        const auto prompt = [&] {
            return session->connectionState().stateCase() == Case::connected && session->isReadyForInput() &&
                   !session->isBusy() && session->lastObservedPromptLine().has_value();
        };
        // The first wait ends in one of two ways, at the prompt or at the question about an
        // unknown host key. Waiting for the prompt alone would run out, as the key has to be
        // accepted before the shell starts.
        if (!Runner::runUntil([&] { return prompt() || (session->pendingHostKeyState() && !session->isBusy()); })) {
            return ::testing::AssertionFailure() << "no connection: " << session->transcriptText();
        }
        if (session->pendingHostKeyState()) session->trustHostKeyAndReconnect();
        // After an accepted key this waits for the new connection; if the prompt was already
        // there, the condition holds at once.
        if (!Runner::runUntil(prompt)) return ::testing::AssertionFailure() << "no prompt: " << session->transcriptText();
        return ::testing::AssertionSuccess();
    }

    // Closes the session and waits until its recording is stored.
    ::testing::AssertionResult closeTerminal() {
        // Needs a session from openTerminal, since the pointer is used unchecked. The wait covers
        // both the open captures and the session's own work, so callers can look for the recording
        // right after it.
        session->disconnect();
        if (!Runner::runUntil([&] { return state().activeRecordingCaptureCount() == 0 && !session->isBusy(); })) {
            return ::testing::AssertionFailure() << "capture still open";
        }
        return ::testing::AssertionSuccess();
    }

    // Opens the terminal, runs `command` and closes the session.
    ::testing::AssertionResult recordSession(const std::string& command) {
        if (auto opened = openTerminal(); !opened) return opened;
        // Read before the command is sent, so a command that finishes quickly still raises the
        // count above it. The wait also asks for the next prompt, which keeps the session from
        // being closed while output is still arriving.
        const auto before = session->totalCommandsCompleted();
        session->sendCommand(command, CommandSummary::Origin::typed);
        if (!Runner::runUntil([&] { return session->totalCommandsCompleted() > before && !session->isAwaitingPrompt(); })) {
            return ::testing::AssertionFailure() << "command unfinished: " << session->transcriptText();
        }
        return closeTerminal();
    }

    // The order of these members matters. The credential store is built from the folder and the
    // secrets, and the fixture's setup uses the folder and the credentials, so those three must
    // come before the fixture. Destruction runs the other way, and the scratch folder goes last.
    test::TemporaryDirectory folder{"ui-recordings-peer"};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(secrets, folder.path() / "ssh-auth-preferences.json");
    Runner fixture;
    std::shared_ptr<TerminalSessionViewModel> session;  // the last opened; goes before the fixture's executor
};

// Presses Play and drives the sheet's ticks 40 ms apart until the playback stops.
void playToTheEnd(ReplayModal& sheet) {
    QTest::mouseClick(child(sheet, "replay.play"), Qt::LeftButton);
    // The first tick only sets the starting time; playback advances by the distance between later
    // ticks.
    sheet.handleTick(origin);
    // The cap stops a playback that never ends after just under 400 seconds of tick time (9,999
    // steps of 0.04). Nothing is reported here, so the callers check that progress reached 1.0.
    for (int step = 1; sheet.playback().isPlaying() && step < 10'000; ++step) {
        sheet.handleTick(origin + step * 0.04);
        if (step % 10 == 0) Runner::settle();
    }
    Runner::settle();
}

std::vector<QWidget*> visibleRows(const QWidget& screen) {
    std::vector<QWidget*> rows;
    for (auto* row : screen.findChildren<QWidget*>("recordings.row")) {
        // Asks whether the row would show if the screen did, so rows hidden by a filter are left
        // out without depending on the screen's own visibility.
        if (row->isVisibleTo(&screen)) rows.push_back(row);
    }
    return rows;
}

TEST(RecordingsPeer, ARealSessionIsListedFilteredReplayedAndExported) {
    test::SSHDPeer peer;
    RecordedPeer recorded(peer);
    // Both export callbacks hold this by reference and read it when called. It stays empty until
    // the export step gives it a path.
    std::optional<std::filesystem::path> exportTarget;
    RecordingsScreen screen(recorded.state(), nullptr,
                            [&](const AppState::RecordingExportPanel&) { return exportTarget; });
    screen.resize(1000, 700);
    screen.show();
    QTest::mouseClick(child(screen, "recordings.empty.captureButton"), Qt::LeftButton);
    ASSERT_TRUE(recorded.state().viewFlags().isRecordingOn);

    // The shell works out 6*7, so the typed text holds $((6*7)) and only the output holds
    // kestrix-42. Finding kestrix-42 later therefore proves that output was recorded, not just the
    // command.
    const std::string command = "echo kestrix-$((6*7))";
    ASSERT_TRUE(recorded.recordSession(command));
    Runner::settle();
    const auto& all = recorded.state().recordings();
    const auto found = std::find_if(all.begin(), all.end(), [](const Recording& recording) {
        return recording.commandCount == 1;
    });
    ASSERT_NE(found, all.end());
    // Copied because the iterator points into the state's own list, which need not stay unchanged
    // through the steps below.
    const Recording recording = *found;
    EXPECT_NE(recording.status, RecordingStatus::running);
    EXPECT_EQ(visibleRows(screen).size(), all.size());

    // The search finds it by its command; a type it is not hides it.
    QTest::keyClicks(child<KestrixSearchField>(screen, "recordings.search")->lineEdit(), "KESTRIX-$");
    auto rows = visibleRows(screen);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->property("recordingID").toString().toStdString(), recording.id.uuidString());
    QTest::mouseClick(child(screen, "recordings.typeChip.rdp"), Qt::LeftButton);
    EXPECT_TRUE(visibleRows(screen).empty());
    // Pressing this chip replaces the RDP choice, so the row comes back without clearing the
    // filter first. The typed query stays in force throughout.
    QTest::mouseClick(child(screen, "recordings.typeChip.ssh"), Qt::LeftButton);
    rows = visibleRows(screen);
    ASSERT_EQ(rows.size(), 1u);

    // Replay: played through, the pane ends on the text a seek to the end builds.
    QTest::mouseClick(child(*rows[0], "recordings.row.replay"), Qt::LeftButton);
    ASSERT_TRUE(recorded.state().viewFlags().isReplayOpen);
    ReplayModal sheet(recorded.state(), nullptr, [&](const AppState::RecordingExportPanel&) { return exportTarget; });
    // With the timer running, real time would mix with the made-up ticks and the elapsed values
    // below could not be predicted.
    sheet.tickTimer().stop();
    sheet.show();
    Runner::settle();
    auto* pane = child<ReplayTranscriptView>(sheet, "replay.transcript");
    EXPECT_EQ(pane->toPlainText(), "Waiting for replay...");
    playToTheEnd(sheet);
    EXPECT_EQ(sheet.playback().progress(), 1.0);
    // A second controller loads the same payload and jumps straight to the end, which gives the
    // expected text without playing. Text that is lost or doubled between ticks would make the two
    // differ.
    ReplayPlaybackController reference;
    reference.load(recording.id, recorded.state().replayPayload());
    reference.seek(reference.totalMilliseconds(), true);
    EXPECT_EQ(pane->toPlainText().toStdString(), reference.transcript());
    EXPECT_TRUE(pane->toPlainText().contains("kestrix-42")) << pane->toPlainText().toStdString();

    // The command's moment seeks to where it was typed, before its answer.
    const auto moments = sheet.findChildren<QAbstractButton*>("replay.moment");
    ASSERT_EQ(moments.size(), 1);
    EXPECT_EQ(moments[0]->text().toStdString(), command);
    QTest::mouseClick(moments[0], Qt::LeftButton);
    Runner::settle();
    // The payload's own offset is the expected position, so the check does not depend on how fast
    // the peer answered.
    EXPECT_EQ(sheet.playback().elapsedMilliseconds(), recorded.state().replayPayload()->commandMoments()[0].offsetMilliseconds);
    EXPECT_FALSE(pane->toPlainText().contains("kestrix-42"));

    // At 4x a quarter second plays one second.
    child<QMenu>(sheet, "replay.speedMenu")->actions()[3]->trigger();
    const auto before = sheet.playback().elapsedMilliseconds();
    QTest::mouseClick(child(sheet, "replay.play"), Qt::LeftButton);
    sheet.handleTick(origin);
    sheet.handleTick(origin + 0.25);
    EXPECT_EQ(sheet.playback().elapsedMilliseconds(),
              std::min(before + 1000, sheet.playback().totalMilliseconds()));

    // Export writes the transcript.
    exportTarget = recorded.folder.path() / "session.txt";
    QTest::mouseClick(child(sheet, "replay.export"), Qt::LeftButton);
    std::ifstream in(*exportTarget);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("kestrix-42"), std::string::npos) << text.str();
    // The export also lists the commands as typed, numbered from 1, so the unevaluated $((6*7))
    // must appear here.
    EXPECT_NE(text.str().find("Commands:\n1. " + command), std::string::npos) << text.str();
}

// Lines of a text, each without its trailing blanks.
std::vector<std::string> trimmedLines(const std::vector<std::string>& lines) {
    std::vector<std::string> trimmed;
    for (const auto& line : lines) {
        // Gives npos for an empty line or one of blanks only, which becomes an empty string. For
        // "ab  " it gives 1, and the first two characters are kept. Tabs are not trimmed.
        const auto end = line.find_last_not_of(' ');
        trimmed.push_back(end == std::string::npos ? std::string() : line.substr(0, end + 1));
    }
    return trimmed;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, while empty lines in between are kept: "a\n\nb\n" gives
    // "a", "" and "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// A session typed key by key: a command after typing erased with Backspace, a program asking for a password
// it does not echo, and the output after it. Played through in the sheet, the transcript holds the lines the
// terminal showed, none joined, dropped or spaced out, and neither the erased word nor the answer.
TEST(RecordingsPeer, TheReplayShowsATypedSessionAsTheTerminalShowedIt) {
    test::SSHDPeer peer;
    RecordedPeer recorded(peer);
    // The script prints the length of the answer, so "got 8" shows that the eight letters of
    // hunter22 arrived without showing them. The temporary stream closes at the end of this
    // statement, so the file is complete before bash reads it.
    std::ofstream(recorded.folder.path() / "ask.sh") << "read -s -p 'Password: ' answer; echo; echo \"got ${#answer}\"\n";
    RecordingsScreen screen(recorded.state(), nullptr, [](const AppState::RecordingExportPanel&) {
        return std::optional<std::filesystem::path>();
    });
    screen.resize(1000, 700);
    screen.show();
    QTest::mouseClick(child(screen, "recordings.empty.captureButton"), Qt::LeftButton);
    ASSERT_TRUE(recorded.state().viewFlags().isRecordingOn);
    ASSERT_TRUE(recorded.openTerminal());
    auto& session = *recorded.session;
    // The terminal's lines, a soft-wrapped row joined to the one before as the transcript joins it.
    const auto live = [&] {
        std::vector<std::string> lines;
        for (const auto& line : session.terminalRenderSnapshot().lines) {
            std::string text(static_cast<std::string_view>(line.plainText));
            // A first row marked as wrapped has no line before it to join, so it starts one of its
            // own.
            if (line.isSoftWrappedFromPrevious && !lines.empty()) {
                lines.back() += text;
            } else {
                lines.push_back(std::move(text));
            }
        }
        return trimmedLines(lines);
    };
    const auto shows = [&](const std::string& text) {
        return Runner::runUntil([&] {
            const auto lines = live();
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
        });
    };
    const auto type = [&](const std::string& text) {
        // Sends one event per byte, which fits the plain ASCII typed in this test; a longer UTF-8
        // character would be split.
        for (const char c : text) session.sendTerminalInput(TerminalInputEvent::text(std::string(1, c)));
    };
    const auto enter = [&] { session.sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::enter)); };

    type("echo first-$((6*7))");
    enter();
    // Waits for the evaluated 42, which the typed command does not contain, so the echo of the
    // keys cannot satisfy it.
    ASSERT_TRUE(shows("first-42")) << joinedLines(live());
    type("ERASEDWORDXYZ");
    ASSERT_TRUE(shows("ERASEDWORDXYZ")) << joinedLines(live());
    // Thirteen presses, one for each letter of ERASEDWORDXYZ.
    for (int i = 0; i < 13; ++i) session.sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::backspace));
    type("echo after-erase");
    // The leading blank is the one that ends the prompt. If letters of the erased word were left,
    // they would stand directly before "echo" and the text would not match.
    ASSERT_TRUE(shows(" echo after-erase")) << joinedLines(live());
    enter();
    ASSERT_TRUE(Runner::runUntil([&] {
        const auto lines = live();
        // Compares whole lines, because the line with the typed command contains "after-erase" as
        // well.
        return std::find(lines.begin(), lines.end(), "after-erase") != lines.end();
    })) << joinedLines(live());
    type("bash " + (recorded.folder.path() / "ask.sh").string());
    enter();
    // The answer is typed only once the script asks, so that it goes to the script and not to the
    // shell as a command.
    ASSERT_TRUE(shows("Password:")) << joinedLines(live());
    type("hunter22");
    enter();
    ASSERT_TRUE(shows("got 8")) << joinedLines(live());
    type("echo last-$((6*7))");
    enter();
    // The terminal once the next prompt is drawn under the last output.
    std::vector<std::string> shown;
    ASSERT_TRUE(Runner::runUntil([&] {
        // Assigned inside the condition, so the lines from the last poll remain for the comparison
        // below. With empty lines dropped from the end, the prompt is last and "last-42" stands
        // just above it.
        shown = live();
        while (!shown.empty() && shown.back().empty()) shown.pop_back();
        return shown.size() >= 2 && shown[shown.size() - 2] == "last-42" && !session.isAwaitingPrompt();
    })) << joinedLines(live());
    // Closed after the terminal's lines were taken, so anything the disconnect adds is not among
    // the expected lines.
    ASSERT_TRUE(recorded.closeTerminal());
    Runner::settle();

    const auto& all = recorded.state().recordings();
    // Four commands were entered: the two echoes, the script and the last echo.
    const auto found = std::find_if(all.begin(), all.end(), [](const Recording& recording) { return recording.commandCount >= 4; });
    ASSERT_NE(found, all.end());
    const auto rows = visibleRows(screen);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](QWidget* widget) {
        return widget->property("recordingID").toString().toStdString() == found->id.uuidString();
    });
    ASSERT_NE(row, rows.end());
    QTest::mouseClick(child(**row, "recordings.row.replay"), Qt::LeftButton);
    ASSERT_TRUE(recorded.state().viewFlags().isReplayOpen);
    ReplayModal sheet(recorded.state(), nullptr, [](const AppState::RecordingExportPanel&) {
        return std::optional<std::filesystem::path>();
    });
    sheet.tickTimer().stop();
    sheet.resize(1100, 760);
    sheet.show();
    Runner::settle();
    playToTheEnd(sheet);
    ASSERT_EQ(sheet.playback().progress(), 1.0);
    auto* pane = child<ReplayTranscriptView>(sheet, "replay.transcript");
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    Runner::settle();
    test::saveScreenshot(sheet, "replay-sheet-typed-session");

    const auto transcript = pane->toPlainText().toStdString();
    const auto replayed = trimmedLines(splitLines(transcript));
    // Both texts are compared from the first typed command on, which leaves out whatever the login
    // printed before it.
    const auto startsAt = [](const std::vector<std::string>& lines) {
        return std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.ends_with(" echo first-$((6*7))"); });
    };
    const auto liveStart = startsAt(shown);
    const auto replayStart = startsAt(replayed);
    ASSERT_NE(liveStart, shown.end()) << joinedLines(shown);
    ASSERT_NE(replayStart, replayed.end()) << transcript;
    const std::vector<std::string> expected(liveStart, shown.cend());
    // The replay may go on after the last live line, and that rest is ignored. If it is shorter,
    // the minimum keeps the range inside the vector and the comparison fails on the missing lines:
    // 5 available against 8 expected gives 5 played.
    const auto available = static_cast<std::size_t>(replayed.end() - replayStart);
    const std::vector<std::string> played(replayStart, replayStart + static_cast<std::ptrdiff_t>(std::min(available, expected.size())));
    EXPECT_EQ(played, expected) << "replayed:\n" << transcript << "\nlive:\n" << joinedLines(shown);
    // These two searches cover the whole transcript, including the parts outside the compared
    // range.
    EXPECT_EQ(transcript.find("ERASEDWORDXYZ"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("hunter22"), std::string::npos) << transcript;
}

}  // namespace
}  // namespace kestrix
