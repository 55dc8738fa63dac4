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

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

TEST(ReplayScreenPeer, ARecordingOfVimReplaysToTheScreenOfTheLiveSession) {
    test::SSHDPeer peer;
    test::TemporaryDirectory recordings("recordings");
    test::TemporaryDirectory work("work");
    std::ofstream(work.path() / "notes.txt") << "first line\n[INFO] ok\na[i] = [\"x\"]\n\tindented\n";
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
    const std::string command = "cd " + work.path().string() + " && vim -u NONE -N notes.txt";
    session.sendTerminalInput(TerminalInputEvent::text(command));
    ASSERT_TRUE(fixture.waitForOutput(command)) << fixture.output();
    session.sendTerminalInput(TerminalInputEvent::key(K::enter));
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("\"notes.txt\"") && fixture.screenShows("[INFO] ok"); }))
        << joined(session.terminalRenderSnapshot().plainTextLines());
    // Move about and change the text, so that the screen holds more than one full redraw.
    session.sendTerminalInput(TerminalInputEvent::text("jjA edited"));
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("= [\"x\"] edited"); }))
        << joined(session.terminalRenderSnapshot().plainTextLines());
    library.cancelActiveCaptures(Date::now());

    const auto found = std::find_if(library.recordings().begin(), library.recordings().end(),
                                    [](const Recording& recording) { return recording.commandCount >= 1; });
    ASSERT_NE(found, library.recordings().end());
    const auto payload = library.loadPayload(*found);
    ASSERT_TRUE(payload);
    const auto replayed = replayTerminalScreen(*payload, 120, 32).plainTextLines();
    // The live screen settles once the last output is drawn; it must settle on the replayed one.
    const bool same = fixture.runUntil([&] { return session.terminalRenderSnapshot().plainTextLines() == replayed; },
                                       std::chrono::seconds(10));
    EXPECT_TRUE(same) << "live:\n" << joined(session.terminalRenderSnapshot().plainTextLines()) << "replayed:\n" << joined(replayed);

    // The transcript of the same recording keeps the file's brackets.
    ReplayPlaybackController controller;
    controller.load(payload->recordingID, payload);
    controller.seek(controller.totalMilliseconds(), true);
    EXPECT_NE(controller.transcript().find("[INFO] ok"), std::string::npos) << controller.transcript();
    EXPECT_NE(controller.transcript().find("a[i] = [\"x\"]"), std::string::npos) << controller.transcript();
    fixture.shutDown();
}

}  // namespace
}  // namespace kestrix
