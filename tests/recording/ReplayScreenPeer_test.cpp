/*
 * Runs shell sessions against an SSH peer, records them through a RecordingLibrary and checks that
 * a recording plays back to what the live terminal shows. Both tests pass the session's recording
 * events to the library, type input, wait for its effect on the screen, end the capture and load
 * the payload of the recording found. The first compares the whole replayed screen of a vim
 * session, the second the last lines of the playback transcript. Input goes out in steps with
 * waits between them, because the session runs asynchronously and later steps build on what is
 * already drawn.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "peers/SSHDPeer.hpp"
#include "recording/RecordingLibrary.hpp"
#include "recording/ReplayPlaybackController.hpp"
#include "recording/ReplayScreen.hpp"
#include "session/TerminalSessionFixture.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

using K = TerminalInputEvent::Kind;

// Ends every line with a newline, the last one too: {"a", "b"} gives "a\nb\n", and no lines give
// an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

TEST(ReplayScreenPeer, ARecordingOfVimReplaysToTheScreenOfTheLiveSession) {
    test::SSHDPeer peer;
    test::TemporaryDirectory recordings("recordings");
    test::TemporaryDirectory work("work");
    // The temporary stream closes at the end of this statement, so the file is complete before vim
    // opens it. The brackets matter because terminal control sequences use them as well.
    std::ofstream(work.path() / "notes.txt") << "first line\n[INFO] ok\na[i] = [\"x\"]\n\tindented\n";
    // Declared before the fixture, whose event callback holds the library and the key by
    // reference; locals are destroyed in reverse order, so both outlive it.
    RecordingLibrary library(SessionRecordingStore(recordings.path()), {});
    const RecordingSourceKey key{RecordingType::ssh, UUID::random()};

    test::TerminalPeerSession fixture(peer, SSHTransportPreference::custom, {}, [&](auto& configuration) {
        configuration.onRecordingEvent = [&](const TerminalSessionRecordingEvent& event) {
            library.handleRecordingEvent(event, key, {std::nullopt, std::string("peer"), std::nullopt}, true, {});
        };
    });
    fixture.connectTrusting();
    // A fatal assertion inside a helper only returns from that helper, so the test has to stop
    // itself here.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto& session = *fixture.session;
    const std::string command = "cd " + work.path().string() + " && vim -u NONE -N notes.txt";
    session.sendTerminalInput(TerminalInputEvent::text(command));
    ASSERT_TRUE(fixture.waitForOutput(command)) << fixture.output();
    session.sendTerminalInput(TerminalInputEvent::key(K::enter));
    // The quoted file name comes from vim's message line; the typed command has the name without
    // quotes and cannot satisfy this.
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("\"notes.txt\"") && fixture.screenShows("[INFO] ok"); }))
        << joined(session.terminalRenderSnapshot().plainTextLines());
    // Move about and change the text, so that the screen holds more than one full redraw.
    session.sendTerminalInput(TerminalInputEvent::text("jjA edited"));
    // From the first line, jj goes down to the third and A appends at its end, so a[i] = ["x"]
    // becomes a[i] = ["x"] edited.
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("= [\"x\"] edited"); }))
        << joined(session.terminalRenderSnapshot().plainTextLines());
    // Vim is still open when the capture ends, so the replay's last screen is the editor's and not
    // a shell prompt.
    library.cancelActiveCaptures(Date::now());

    const auto found = std::find_if(library.recordings().begin(), library.recordings().end(),
                                    [](const Recording& recording) { return recording.commandCount >= 1; });
    ASSERT_NE(found, library.recordings().end());
    const auto payload = library.loadPayload(*found);
    ASSERT_TRUE(payload);
    // The size has to equal that of the live terminal: vim lays out its rows for it, and another
    // size would move or wrap them.
    const auto replayed = replayTerminalScreen(*payload, 120, 32).plainTextLines();
    // The live screen settles once the last output is drawn; it must settle on the replayed one.
    const bool same = fixture.runUntil([&] { return session.terminalRenderSnapshot().plainTextLines() == replayed; },
                                       std::chrono::seconds(10));
    EXPECT_TRUE(same) << "live:\n" << joined(session.terminalRenderSnapshot().plainTextLines()) << "replayed:\n" << joined(replayed);

    // The transcript of the same recording keeps the file's brackets.
    ReplayPlaybackController controller;
    controller.load(payload->recordingID, payload);
    // Seeking to the total length makes the transcript cover the recording up to its end.
    controller.seek(controller.totalMilliseconds(), true);
    EXPECT_NE(controller.transcript().find("[INFO] ok"), std::string::npos) << controller.transcript();
    EXPECT_NE(controller.transcript().find("a[i] = [\"x\"]"), std::string::npos) << controller.transcript();
    fixture.shutDown();
}

// Typing erased before Enter, a prompt whose answer is not echoed and the output after it: the replay's last
// lines are the lines the live terminal shows, neither joined nor dropped nor spaced out.
TEST(ReplayScreenPeer, TheTranscriptEndsOnTheLinesTheLiveTerminalShows) {
    test::SSHDPeer peer;
    test::TemporaryDirectory recordings("recordings");
    test::TemporaryDirectory work("work");
    // read -s takes the answer without echo, the bare echo ends the prompt's line, and ${#answer}
    // prints only the answer's length.
    std::ofstream(work.path() / "ask.sh") << "read -s -p 'Password: ' answer; echo; echo \"got ${#answer}\"\n";
    RecordingLibrary library(SessionRecordingStore(recordings.path()), {});
    const RecordingSourceKey key{RecordingType::ssh, UUID::random()};
    test::TerminalPeerSession fixture(peer, SSHTransportPreference::custom, {}, [&](auto& configuration) {
        configuration.onRecordingEvent = [&](const TerminalSessionRecordingEvent& event) {
            library.handleRecordingEvent(event, key, {std::nullopt, std::string("peer"), std::nullopt}, true, {});
        };
    });
    fixture.connectTrusting();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto& session = *fixture.session;
    // Does not wait for the echo; callers wait for the effect of the line instead.
    const auto typeLine = [&](const std::string& text) {
        session.sendTerminalInput(TerminalInputEvent::text(text));
        session.sendTerminalInput(TerminalInputEvent::key(K::enter));
    };
    const auto shows = [&](const std::string& text) {
        return fixture.runUntil([&] { return fixture.screenShows(text); }) ;
    };
    // The shell works out the sum, so "first-42" occurs only in the output and the echoed command
    // cannot end the wait early.
    typeLine("echo first-$((6*7))");
    ASSERT_TRUE(shows("first-42")) << joined(session.terminalRenderSnapshot().plainTextLines());
    session.sendTerminalInput(TerminalInputEvent::text("ERASEDWORDXYZ"));
    // The word has to be echoed before it is erased, or the recording might not hold it at all.
    ASSERT_TRUE(shows("ERASEDWORDXYZ"));
    // One backspace for each of the 13 letters of ERASEDWORDXYZ.
    for (int i = 0; i < 13; ++i) session.sendTerminalInput(TerminalInputEvent::key(K::backspace));
    typeLine("echo after-erase");
    // Compares whole lines, because the typed command contains "after-erase" too.
    ASSERT_TRUE(fixture.runUntil([&] {
        const auto lines = session.terminalRenderSnapshot().plainTextLines();
        return std::find(lines.begin(), lines.end(), "after-erase") != lines.end();
    })) << joined(session.terminalRenderSnapshot().plainTextLines());
    // A program asking for a password; the command that starts it names no secret, so nothing is masked.
    typeLine("bash " + (work.path() / "ask.sh").string());
    // Typing before read has turned the echo off could put the answer on the screen.
    ASSERT_TRUE(shows("Password: "));
    // Eight characters, hence "got 8" below.
    typeLine("hunter22");
    ASSERT_TRUE(shows("got 8"));
    typeLine("echo last-$((6*7))");
    ASSERT_TRUE(shows("last-42"));
    // The live screen once the next prompt is drawn under the output.
    std::vector<std::string> live;
    // Each poll refills live, so after success it holds the very screen that met the condition:
    // blank rows cut off, the new prompt last and "last-42" right above it.
    ASSERT_TRUE(fixture.runUntil([&] {
        live = session.terminalRenderSnapshot().plainTextLines();
        while (!live.empty() && live.back().empty()) live.pop_back();
        // The size is tested before the index, since size() - 2 would wrap around for a single
        // line.
        return !live.empty() && live.back() != "last-42" && live.size() >= 2 && live[live.size() - 2] == "last-42";
    })) << joined(session.terminalRenderSnapshot().plainTextLines());
    library.cancelActiveCaptures(Date::now());

    const auto found = std::find_if(library.recordings().begin(), library.recordings().end(),
                                    [](const Recording& recording) { return recording.commandCount >= 1; });
    ASSERT_NE(found, library.recordings().end());
    const auto payload = library.loadPayload(*found);
    ASSERT_TRUE(payload);
    ReplayPlaybackController controller;
    controller.load(payload->recordingID, payload);
    controller.seek(controller.totalMilliseconds(), true);
    // Trailing newlines and blanks are cut here and from the expected text, so the two may differ
    // in how they end.
    auto transcript = controller.transcript();
    while (!transcript.empty() && (transcript.back() == '\n' || transcript.back() == ' ')) transcript.pop_back();
    // From the first command's line on, both hold the same lines.
    const auto first = std::find_if(live.begin(), live.end(), [](const std::string& line) { return line.find("echo first-") != std::string::npos; });
    ASSERT_NE(first, live.end()) << joined(live);
    auto expected = joined(std::vector<std::string>(first, live.end()));
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == ' ')) expected.pop_back();
    // Finds the last echo of the first command, then goes back to the start of its line to take in
    // the prompt. In "x\n$ echo first-" the match is at 4, the newline at 1, and the text starts
    // at 2; without a newline it starts at 0.
    auto from = transcript.rfind("echo first-");
    ASSERT_NE(from, std::string::npos) << transcript;
    from = transcript.rfind('\n', from);
    from = from == std::string::npos ? 0 : from + 1;
    EXPECT_EQ(transcript.substr(from), expected) << "transcript:\n" << transcript;
    // Searches the whole transcript, not just the tail compared above.
    EXPECT_EQ(transcript.find("ERASEDWORDXYZ"), std::string::npos);
    EXPECT_EQ(transcript.find("hunter22"), std::string::npos);
    fixture.shutDown();
}

}  // namespace
}  // namespace kestrix
