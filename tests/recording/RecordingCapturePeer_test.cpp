#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "peers/SSHDPeer.hpp"
#include "recording/RecordingLibrary.hpp"
#include "session/TerminalSessionFixture.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

using K = TerminalInputEvent::Kind;

// A real session whose every event goes through the recording library, as the application routes them.
class RecordedSession : public test::TerminalPeerSession {
public:
    RecordedSession(const test::SSHDPeer& peer, RecordingLibrary& library)
        : TerminalPeerSession(peer, SSHTransportPreference::custom, {}, [&library, this](Configuration& configuration) {
              configuration.onRecordingEvent = [&library, this](const TerminalSessionRecordingEvent& event) {
                  library.handleRecordingEvent(event, key, {std::nullopt, std::string("peer"), std::string("ops")}, true, {});
              };
          }) {}

    // Types a line, waits for the shell to echo it, then presses Enter, as a person would.
    void type(const std::string& line) {
        const auto mark = output().size();
        session->sendTerminalInput(TerminalInputEvent::text(line));
        ASSERT_TRUE(runUntil([&] { return output().find(line, mark) != std::string::npos; })) << output().substr(mark);
        session->sendTerminalInput(TerminalInputEvent::key(K::enter));
    }

    // Types a line and waits for the next prompt (root's "# " or a user's "$ ").
    void typeAndWaitForPrompt(const std::string& line) {
        const auto mark = output().size();
        type(line);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(runUntil([&] {
            const auto& text = output();
            const auto end = text.find_last_not_of(' ');
            return end != std::string::npos && end >= mark + line.size() && (text[end] == '$' || text[end] == '#');
        })) << output().substr(mark);
    }

    const RecordingSourceKey key{RecordingType::ssh, UUID::random()};
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

TEST(RecordingCapturePeer, SecretsTypedOrPrintedInARealSessionStayOutOfTheSavedPayload) {
    test::SSHDPeer peer;
    test::TemporaryDirectory recordings("recordings");
    test::TemporaryDirectory work("work");
    // A real private key under a name that marks nothing as secret, so its output is recorded.
    const auto keyFile = work.path() / "notes.txt";
    std::filesystem::copy_file(peer.clientPrivateKeyPath(), keyFile);
    const auto keyText = test::readFileText(keyFile);
    const auto keyLines = lines(keyText);
    ASSERT_GE(keyLines.size(), 5u);

    RecordingLibrary library(SessionRecordingStore(recordings.path()), {});
    {
        RecordedSession fixture(peer, library);
        fixture.connectTrusting();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // Nothing may leave the machine: the typed sshpass line runs this function.
        fixture.typeAndWaitForPrompt("sshpass() { echo sshpass-ran; }");
        fixture.typeAndWaitForPrompt("sshpass -p 'hunter2' ssh x");
        fixture.typeAndWaitForPrompt("export TOKEN=abc");
        fixture.typeAndWaitForPrompt("echo token is $TOKEN");
        fixture.typeAndWaitForPrompt("cd " + work.path().string());
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_NE(fixture.output().find("sshpass-ran"), std::string::npos);
        // The key's first lines, then the rest once the test presses Enter: two chunks for certain.
        fixture.type("head -n 2 notes.txt; read x; tail -n +3 notes.txt; echo key-end");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(fixture.waitForOutput(keyLines[1])) << fixture.output();
        const auto chunksBefore = fixture.eventsOf<TerminalSessionRecordingEvent::Output>().size();
        fixture.session->sendTerminalInput(TerminalInputEvent::key(K::enter));
        // The output's own line, not the end of the echoed command.
        ASSERT_TRUE(fixture.waitForOutput("\nkey-end\r\n")) << fixture.output();
        ASSERT_GT(fixture.eventsOf<TerminalSessionRecordingEvent::Output>().size(), chunksBefore);
        fixture.shutDown();
    }

    // The first connection ends when the host key is trusted; the second one holds the commands.
    const auto found = std::find_if(library.recordings().begin(), library.recordings().end(),
                                    [](const Recording& recording) { return recording.commandCount >= 5; });
    ASSERT_NE(found, library.recordings().end());
    const auto& recording = *found;
    ASSERT_FALSE(recording.payloadPath.empty());
    const auto stored = test::readFileText(recording.payloadPath);
    for (const std::string secret : {"hunter2", "TOKEN=abc", "token is abc"}) {
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret << "\n" << stored;
    }
    for (std::size_t i = 1; i + 1 < keyLines.size(); ++i) {
        EXPECT_EQ(stored.find(keyLines[i]), std::string::npos) << keyLines[i] << "\n" << stored;
    }
    EXPECT_NE(stored.find("[PRIVATE KEY REDACTED]"), std::string::npos) << stored;
    EXPECT_NE(stored.find("key-end"), std::string::npos) << stored;
    EXPECT_NE(stored.find("[sensitive output hidden]"), std::string::npos) << stored;
}

}  // namespace
}  // namespace kestrix
