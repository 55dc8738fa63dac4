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
#include "ui/widgets/KestrixSearchField.hpp"

namespace kestrix {
namespace {

using Case = SSHConnectionState::Case;
using Runner = test::ShellBarsState;
using test::child;

constexpr double origin = -1e9;

// The peer's account as a saved host signing in with the peer's key; recordings in a scratch folder.
struct RecordedPeer {
    explicit RecordedPeer(const test::SSHDPeer& peer)
        : fixture({peerHost(peer)}, [this](AppStateDependencies& dependencies) {
              dependencies.sshCredentialStore = credentials;
              dependencies.recordingStore = SessionRecordingStore(folder.path() / "recordings");
          }) {
        SSHHost account;
        account.hostname = host().address;
        account.port = static_cast<int>(host().port);
        account.username = host().user;
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(), account);
        fixture.state->rebuildSSHConnectionRequests();
    }

    static Host peerHost(const test::SSHDPeer& peer) {
        auto host = test::shellHost("peer-box");
        host.address = peer.host();
        host.port = peer.port();
        host.user = peer.username();
        return host;
    }
    const Host& host() const { return fixture.state->hosts().front(); }
    AppState& state() { return *fixture.state; }

    // Opens the terminal, accepts the host key, runs `command` and closes the session.
    ::testing::AssertionResult recordSession(const std::string& command) {
        state().openHost(host(), AppRoute::terminal, false);
        const auto session = state().activeTerminalSessionModel();
        if (!session) return ::testing::AssertionFailure() << "no session";
        const auto prompt = [&] {
            return session->connectionState().stateCase() == Case::connected && session->isReadyForInput() &&
                   !session->isBusy() && session->lastObservedPromptLine().has_value();
        };
        if (!Runner::runUntil([&] { return prompt() || (session->pendingHostKeyState() && !session->isBusy()); })) {
            return ::testing::AssertionFailure() << "no connection: " << session->transcriptText();
        }
        if (session->pendingHostKeyState()) session->trustHostKeyAndReconnect();
        if (!Runner::runUntil(prompt)) return ::testing::AssertionFailure() << "no prompt: " << session->transcriptText();
        const auto before = session->totalCommandsCompleted();
        session->sendCommand(command, CommandSummary::Origin::typed);
        if (!Runner::runUntil([&] { return session->totalCommandsCompleted() > before && !session->isAwaitingPrompt(); })) {
            return ::testing::AssertionFailure() << "command unfinished: " << session->transcriptText();
        }
        session->disconnect();
        if (!Runner::runUntil([&] { return state().activeRecordingCaptureCount() == 0 && !session->isBusy(); })) {
            return ::testing::AssertionFailure() << "capture still open";
        }
        return ::testing::AssertionSuccess();
    }

    test::TemporaryDirectory folder{"ui-recordings-peer"};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(secrets, folder.path() / "ssh-auth-preferences.json");
    Runner fixture;
};

std::vector<QWidget*> visibleRows(const QWidget& screen) {
    std::vector<QWidget*> rows;
    for (auto* row : screen.findChildren<QWidget*>("recordings.row")) {
        if (row->isVisibleTo(&screen)) rows.push_back(row);
    }
    return rows;
}

TEST(RecordingsPeer, ARealSessionIsListedFilteredReplayedAndExported) {
    test::SSHDPeer peer;
    RecordedPeer recorded(peer);
    std::optional<std::filesystem::path> exportTarget;
    RecordingsScreen screen(recorded.state(), nullptr,
                            [&](const AppState::RecordingExportPanel&) { return exportTarget; });
    screen.resize(1000, 700);
    screen.show();
    QTest::mouseClick(child(screen, "recordings.empty.captureButton"), Qt::LeftButton);
    ASSERT_TRUE(recorded.state().viewFlags().isRecordingOn);

    const std::string command = "echo kestrix-$((6*7))";
    ASSERT_TRUE(recorded.recordSession(command));
    Runner::settle();
    const auto& all = recorded.state().recordings();
    const auto found = std::find_if(all.begin(), all.end(), [](const Recording& recording) {
        return recording.commandCount == 1;
    });
    ASSERT_NE(found, all.end());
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
    QTest::mouseClick(child(screen, "recordings.typeChip.ssh"), Qt::LeftButton);
    rows = visibleRows(screen);
    ASSERT_EQ(rows.size(), 1u);

    // Replay: played through, the pane ends on the text a seek to the end builds.
    QTest::mouseClick(child(*rows[0], "recordings.row.replay"), Qt::LeftButton);
    ASSERT_TRUE(recorded.state().viewFlags().isReplayOpen);
    ReplayModal sheet(recorded.state(), nullptr, [&](const AppState::RecordingExportPanel&) { return exportTarget; });
    sheet.tickTimer().stop();
    sheet.show();
    Runner::settle();
    auto* pane = child<ReplayTranscriptView>(sheet, "replay.transcript");
    EXPECT_EQ(pane->toPlainText(), "Waiting for replay...");
    QTest::mouseClick(child(sheet, "replay.play"), Qt::LeftButton);
    sheet.handleTick(origin);
    for (int step = 1; sheet.playback().isPlaying() && step < 10'000; ++step) {
        sheet.handleTick(origin + step * 0.04);
        if (step % 10 == 0) Runner::settle();
    }
    Runner::settle();
    EXPECT_EQ(sheet.playback().progress(), 1.0);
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
    EXPECT_NE(text.str().find("Commands:\n1. " + command), std::string::npos) << text.str();
}

}  // namespace
}  // namespace kestrix
