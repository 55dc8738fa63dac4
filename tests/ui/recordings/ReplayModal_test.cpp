/*
 * Drives the replay sheet through real clicks, slider moves and hand-fed clock ticks, and checks
 * what its labels, transcript and playback then show. The fixture records a short session, opens
 * it in the app state and builds the sheet over that state. Its tick timer is stopped, so time
 * moves only when a test passes a moment to handleTick; one test starts the timer again to see it
 * work alone. State flows both ways: opening or closing a replay in the state changes the sheet,
 * and the sheet's buttons change the state's flags.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QMenu>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>

#include "RecordingsTestState.hpp"
#include "ui/recordings/ReplayModal.hpp"
#include "ui/recordings/ReplayTranscriptView.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixPill.hpp"

namespace kestrix {
namespace replay_modal_test {

using Runner = test::ShellBarsState;
using Event = TerminalSessionRecordingEvent;
using test::child;
using test::labelText;

// Far below any time the sheet's own clock gives: a firing there only sets the reference.
constexpr double origin = -1e9;

struct SheetFixture {
    // The recording is opened in the state before any sheet exists, so a sheet built by open()
    // finds its replay already there. Three commands give three moments to seek to.
    SheetFixture() {
        recording = recordings.record("web-01", {"uname -a", "uptime", "df -h"}, 1);
        recordings.state().openReplay(recording);
    }

    ReplayModal& open() {
        // The export callback reads exportTarget when it is called, not when the sheet is built,
        // so a test may set the target after open().
        sheet = std::make_unique<ReplayModal>(recordings.state(), nullptr, [this](const AppState::RecordingExportPanel&) {
            return exportTarget;
        });
        sheet->show();
        // The tests fire the ticks themselves, at times of their choosing.
        sheet->tickTimer().stop();
        Runner::settle();
        return *sheet;
    }

    QString transcriptText() const { return sheet->findChild<ReplayTranscriptView*>("replay.transcript")->toPlainText(); }

    test::RecordingsState recordings;
    Recording recording;
    std::optional<std::filesystem::path> exportTarget;
    // Declared last and so destroyed first: the sheet works on the state that recordings holds and
    // must not outlive it.
    std::unique_ptr<ReplayModal> sheet;
};

TEST(ReplayModal, PlaysFromThePlaceholderToTheEnd) {
    SheetFixture f;
    auto& sheet = f.open();
    EXPECT_EQ(labelText(sheet, "replay.title"), "web-01 - uname -a");
    EXPECT_EQ(labelText(sheet, "replay.kind"), "SSH");
    EXPECT_EQ(labelText(sheet, "replay.host"), "deploy@web-01");
    EXPECT_EQ(child<KestrixPill>(sheet, "replay.status")->text(), "SUCCESS");
    EXPECT_EQ(labelText(sheet, "replay.momentCount"), "3");
    EXPECT_EQ(labelText(sheet, "replay.time"), "0:00 / 0:07");
    EXPECT_EQ(labelText(sheet, "replay.stat.commands"), "3");
    EXPECT_EQ(labelText(sheet, "replay.stat.storage"),
              QString::fromStdString(f.recordings.state().recordingStore().recordingsDirectory().string()));
    EXPECT_EQ(f.transcriptText(), "Waiting for replay...");
    EXPECT_TRUE(sheet.findChild<ReplayTranscriptView*>("replay.transcript")->isShowingPlaceholder());

    auto* play = child(sheet, "replay.play");
    EXPECT_EQ(play->text(), "▶ Play");
    QTest::mouseClick(play, Qt::LeftButton);
    Runner::settle();
    EXPECT_TRUE(sheet.playback().isPlaying());
    EXPECT_EQ(play->text(), "⏸ Pause");
    // The first tick after Play has nothing to measure from and adds no time. The second lies 3.2
    // s later and plays 3200 ms, which the time label cuts down to 0:03.
    sheet.handleTick(origin);
    sheet.handleTick(origin + 3.2);
    Runner::settle();
    EXPECT_EQ(sheet.playback().elapsedMilliseconds(), 3200);
    EXPECT_EQ(labelText(sheet, "replay.time"), "0:03 / 0:07");
    EXPECT_TRUE(f.transcriptText().contains("out of uname -a"));
    EXPECT_FALSE(f.transcriptText().contains("out of df -h"));
    // The view appends text as it plays, so it is compared with the controller's whole transcript
    // to catch a lost or doubled piece.
    EXPECT_EQ(f.transcriptText(), QString::fromStdString(sheet.playback().transcript()));
    test::saveScreenshot(sheet, "replay-sheet-playing");

    // A tick far past the end must stop at the total length: the label stays at 0:07, the scrubber
    // reaches its last step and playback switches itself off.
    sheet.handleTick(origin + 60);
    Runner::settle();
    EXPECT_FALSE(sheet.playback().isPlaying());
    EXPECT_EQ(play->text(), "▶ Play");
    EXPECT_EQ(labelText(sheet, "replay.time"), "0:07 / 0:07");
    EXPECT_EQ(child<QSlider>(sheet, "replay.scrubber")->value(), ReplayModal::scrubberSteps);
    // Playing through gives the text a seek to the end builds at once.
    ReplayPlaybackController reference;
    // A second controller, independent of the sheet, loads the same payload and jumps straight to
    // the end.
    reference.load(f.recording.id, f.recordings.state().replayPayload());
    reference.seek(reference.totalMilliseconds(), true);
    EXPECT_EQ(f.transcriptText().toStdString(), reference.transcript());
    EXPECT_TRUE(f.transcriptText().endsWith("out of df -h\n$ "));
    test::saveScreenshot(sheet, "replay-sheet-end");
}

TEST(ReplayModal, ItsTimerPlaysWhilePlaying) {
    SheetFixture f;
    auto& sheet = f.open();
    EXPECT_EQ(sheet.tickTimer().interval(), ReplayModal::tickMilliseconds);
    // open() stopped this timer, so it is started again here; no tick is fed by hand in this test.
    sheet.tickTimer().start();
    QTest::mouseClick(child(sheet, "replay.play"), Qt::LeftButton);
    EXPECT_TRUE(Runner::runUntil([&] { return sheet.playback().elapsedMilliseconds() > 0; }));
    EXPECT_TRUE(Runner::runUntil([&] { return !f.transcriptText().startsWith("Waiting"); }));
    // Hidden, the sheet stops playback.
    sheet.hide();
    EXPECT_FALSE(sheet.playback().isPlaying());
}

TEST(ReplayModal, PausedTimeIsNotPlayedAndSpeedScalesTicks) {
    SheetFixture f;
    auto& sheet = f.open();
    sheet.handleTick(origin);
    sheet.handleTick(origin + 30);  // paused: nothing plays
    EXPECT_EQ(sheet.playback().elapsedMilliseconds(), 0);

    auto* menu = child<QMenu>(sheet, "replay.speedMenu");
    // The menu entries are picked by index below, so their number is checked first to keep a
    // changed menu from being read out of range.
    ASSERT_EQ(menu->actions().size(), 4);
    menu->actions()[2]->trigger();
    Runner::settle();
    EXPECT_EQ(sheet.playback().speed(), 2.0);
    EXPECT_EQ(child(sheet, "replay.speed")->text(), "2x");
    QTest::mouseClick(child(sheet, "replay.play"), Qt::LeftButton);
    // This tick comes ten seconds after the last paused one, yet only sets the reference. The
    // next, one second on, plays 1000 ms at double speed, so exactly 2000 shows that the pause was
    // not counted.
    sheet.handleTick(origin + 40);
    sheet.handleTick(origin + 41);
    EXPECT_EQ(sheet.playback().elapsedMilliseconds(), 2000);
    // The first entry is half speed. Changed in mid-play it keeps the reference: the second up to
    // origin + 42 adds 500 ms to the 2000 already played.
    menu->actions()[0]->trigger();
    sheet.handleTick(origin + 42);
    EXPECT_EQ(sheet.playback().elapsedMilliseconds(), 2500);
}

TEST(ReplayModal, ScrubberAndMomentsSeekAndPause) {
    SheetFixture f;
    auto& sheet = f.open();
    QTest::mouseClick(child(sheet, "replay.play"), Qt::LeftButton);
    ASSERT_TRUE(sheet.playback().isPlaying());
    // Setting the value from code is enough to seek, as a drag would. The seek must also pause, or
    // the next tick would carry playback away from the chosen place.
    child<QSlider>(sheet, "replay.scrubber")->setValue(ReplayModal::scrubberSteps / 2);
    EXPECT_FALSE(sheet.playback().isPlaying());
    EXPECT_EQ(sheet.playback().elapsedMilliseconds(), sheet.playback().totalMilliseconds() / 2);

    // Playback is started again so that the pause seen below comes from the moment's click and not
    // from the scrubber.
    QTest::mouseClick(child(sheet, "replay.play"), Qt::LeftButton);
    const auto moments = sheet.findChildren<QAbstractButton*>("replay.moment");
    ASSERT_EQ(moments.size(), 3);
    EXPECT_EQ(moments[2]->text(), "df -h");
    // The expected offset is read from the payload, so the check holds whatever spacing the
    // recorded commands have.
    const auto offset = f.recordings.state().replayPayload()->commandMoments()[2].offsetMilliseconds;
    QTest::mouseClick(moments[2], Qt::LeftButton);
    Runner::settle();
    EXPECT_FALSE(sheet.playback().isPlaying());
    EXPECT_EQ(sheet.playback().elapsedMilliseconds(), offset);
    // At the moment of the third command the second one's output is already there, while the
    // third's own output is still to come.
    EXPECT_TRUE(f.transcriptText().contains("out of uptime"));
    EXPECT_FALSE(f.transcriptText().contains("out of df -h"));
}

TEST(ReplayModal, AnotherRecordingReloadsAndWithoutOneTheSheetIsUnavailable) {
    SheetFixture f;
    auto& sheet = f.open();
    // Moved to the end first, so that a reload, which starts again at zero, can be told from no
    // reload.
    sheet.seekToFraction(1);
    Runner::settle();
    EXPECT_TRUE(f.transcriptText().contains("out of df -h"));

    // The same recording opened again is not loaded again, though the header shows it as it is now.
    auto renamed = f.recording;
    // Only the title of the copy changes; its id stays that of the loaded recording.
    renamed.title = "web-01 renamed";
    f.recordings.state().openReplay(renamed);
    Runner::settle();
    EXPECT_EQ(sheet.playback().progress(), 1.0);
    EXPECT_EQ(labelText(sheet, "replay.title"), "web-01 renamed");

    // A recording without commands: the title falls back to "terminal session", the moment list
    // gives way to its empty notice, and the cancelled status reads STOPPED.
    const auto quiet = f.recordings.record("db-primary", {}, 2, Event::RecordingStatus::cancelled);
    f.recordings.state().openReplay(quiet);
    Runner::settle();
    EXPECT_EQ(labelText(sheet, "replay.title"), "db-primary - terminal session");
    EXPECT_EQ(child<KestrixPill>(sheet, "replay.status")->text(), "STOPPED");
    EXPECT_EQ(sheet.playback().elapsedMilliseconds(), 0);
    EXPECT_EQ(f.transcriptText(), "Waiting for replay...");
    EXPECT_EQ(labelText(sheet, "replay.momentCount"), "0");
    EXPECT_TRUE(child<QWidget>(sheet, "replay.noMoments")->isVisibleTo(&sheet));

    f.recordings.state().closeReplay();
    Runner::settle();
    EXPECT_TRUE(child<QWidget>(sheet, "replay.unavailable")->isVisibleTo(&sheet));
    // The flag is raised by hand so that the click on the unavailable page's own close button has
    // something to lower.
    f.recordings.state().updateViewFlags([](AppStateViewFlags& flags) { flags.isReplayOpen = true; });
    QTest::mouseClick(child(sheet, "replay.unavailable.close"), Qt::LeftButton);
    EXPECT_FALSE(f.recordings.state().viewFlags().isReplayOpen);
}

TEST(ReplayModal, CloseAndExportButtons) {
    SheetFixture f;
    auto& sheet = f.open();
    // The target has no extension; the file checked below is replay.json, so the export adds it.
    f.exportTarget = f.recordings.folder.path() / "replay";
    QTest::mouseClick(child(sheet, "replay.export"), Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(f.recordings.folder.path() / "replay.json"));
    QTest::mouseClick(child(sheet, "replay.close"), Qt::LeftButton);
    EXPECT_FALSE(f.recordings.state().viewFlags().isReplayOpen);
    // Closing must drop the recording as well as lower the flag.
    EXPECT_FALSE(f.recordings.state().replayRecording());
}

}  // namespace replay_modal_test
}  // namespace kestrix
