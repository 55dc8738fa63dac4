/*
 * Drives a real RecordingsScreen with mouse clicks and key strokes over an AppState that was fed
 * terminal session events, then checks rows, pills, texts, notifications and files on disk. A test
 * records its sessions, lets the Qt loop settle, and looks widgets up by object name; rows are
 * told apart by their "recordingID" property. State changes reach the screen after settling, while
 * filter clicks are checked straight away. Each test builds its own state in a scratch folder, so
 * none depends on another. Texts are expected in Romanian unless a test switches the language.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QRawFont>
#include <QStackedWidget>
#include <QTest>
#include <sys/stat.h>

#include "RecordingsTestState.hpp"
#include "ui/recordings/RecordingsScreen.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

namespace kestrix {
namespace {

using Runner = test::ShellBarsState;
using Event = TerminalSessionRecordingEvent;
using test::child;
using test::labelText;

// The identifiers of the listed rows, top to bottom.
std::vector<QString> listedRows(const RecordingsScreen& screen) {
    // The y position comes first in the pair so that sorting puts the rows in the order seen on
    // screen.
    std::vector<std::pair<int, QString>> rows;
    // findChildren walks the object tree, whose order need not match the layout, hence the sort
    // below.
    for (auto* row : screen.findChildren<QWidget*>("recordings.row")) {
        // Rows hidden by a filter are left out. isVisibleTo asks about visibility relative to the
        // screen, and mapTo brings rows in nested containers to the same coordinates, so their y
        // values can be compared.
        if (row->isVisibleTo(&screen)) rows.emplace_back(row->mapTo(&screen, QPoint(0, 0)).y(), row->property("recordingID").toString());
    }
    // Pairs compare by y, then by identifier: {120, "b"} and {0, "a"} come out as a, b. The result
    // is therefore an order of places, not of identifiers.
    std::sort(rows.begin(), rows.end());
    std::vector<QString> ids;
    for (const auto& [y, id] : rows) ids.push_back(id);
    return ids;
}

// The text form has to equal the one a row keeps in "recordingID", because rowOf and the list
// comparisons match plain strings.
QString id(const Recording& recording) { return QString::fromStdString(recording.id.uuidString()); }

// Finds hidden rows too, unlike listedRows. ADD_FAILURE does not end the test, so a caller gets
// null and must check it with ASSERT_TRUE before going on, or accept a crash after the message
// where it dereferences at once.
QWidget* rowOf(const RecordingsScreen& screen, const Recording& recording) {
    for (auto* row : screen.findChildren<QWidget*>("recordings.row")) {
        if (row->property("recordingID").toString() == id(recording)) return row;
    }
    ADD_FAILURE() << "no row for " << recording.title;
    return nullptr;
}

// The empty-state widget has to exist even while rows are shown, since the lookup is dereferenced
// without a check; what changes is its visibility.
bool showsEmptyState(const RecordingsScreen& screen) {
    return screen.findChild<QWidget*>("recordings.empty")->isVisibleTo(&screen);
}

// The screen built anew in English, as the window builds its screens for a language, checked and pictured;
// the state is back in Romanian afterwards.
void inEnglish(AppState& state, const std::string& picture, const std::function<void(const RecordingsScreen&)>& check) {
    // The language is set before the screen is built, because the texts are checked on a screen
    // made for that language.
    state.setAppLanguage(AppLanguage::english);
    Runner::settle();
    {
        // The inner scope destroys this screen before the language goes back, so it does not live
        // through the second switch. A fatal assertion inside check leaves just that callback; the
        // picture is still taken and the language still restored.
        RecordingsScreen english(state);
        english.resize(1000, 760);
        english.show();
        Runner::settle();
        check(english);
        test::saveScreenshot(english, picture);
    }
    // Callers keep using their own screen on the same state afterwards and compare it with
    // Romanian texts, so this step must run after the check.
    state.setAppLanguage(AppLanguage::romanian);
    Runner::settle();
}

// A shown screen over its own recordings, with the export panel replaced by a callback that notes
// each request and answers with a path chosen by the test.
struct ScreenFixture {
    ScreenFixture() : screen(recordings.state(), nullptr, [this](const AppState::RecordingExportPanel& panel) {
        panels.push_back(panel);
        return exportTarget;
    }) {
        // A fixed size keeps the layout, and with it the row positions and pictures, the same from
        // test to test.
        screen.resize(1000, 760);
        screen.show();
        Runner::settle();
    }

    test::RecordingsState recordings;
    std::vector<AppState::RecordingExportPanel> panels;
    // Read by the callback at the moment of the export, so a test can set it long after the screen
    // was built. Until then the panel answers with no path.
    std::optional<std::filesystem::path> exportTarget;
    // Must stay the last member: it is built from the state and holds a callback into panels and
    // exportTarget, so these have to exist before it and outlive it.
    RecordingsScreen screen;
};

// Covers a finished, a cancelled and a still running session side by side, then stops the running
// one and deletes another. The later checks depend on the state the earlier ones left.
TEST(RecordingsScreen, ListsEveryRecordingWithItsValuesAndActions) {
    ScreenFixture f;
    const auto web = f.recordings.record("web-01", {"uname -a", "uptime", "df -h"}, 1);
    const auto db = f.recordings.record("db-primary", {"psql -c 'select 1'"}, 2, Event::RecordingStatus::cancelled, "postgres");
    // Without a status no closing event is sent and record() leaves capture on. The armed pill and
    // the stop button checked further down rely on that, so this session is recorded last.
    const auto live = f.recordings.record("cache", {"redis-cli ping"}, 0.5, std::nullopt);
    Runner::settle();
    // The newest start comes first: 0.5, 1 and 2 hours ago, although they were recorded in the
    // order 1, 2, 0.5.
    EXPECT_EQ(listedRows(f.screen), (std::vector<QString>{id(live), id(web), id(db)}));
    EXPECT_EQ(child<KestrixPill>(f.screen, "recordings.itemsPill")->text(), "3 ITEMS");

    auto* webRow = rowOf(f.screen, web);
    ASSERT_TRUE(webRow);
    // The title joins the host and the first of the three commands.
    EXPECT_EQ(labelText(*webRow, "recordings.row.title"), "web-01 - uname -a");
    EXPECT_EQ(child<KestrixPill>(*webRow, "recordings.row.status")->text(), "SUCCESS");
    EXPECT_EQ(child<KestrixPill>(*webRow, "recordings.row.type")->text(), "SSH");
    EXPECT_EQ(labelText(*webRow, "recordings.row.host"), "web-01");
    EXPECT_EQ(labelText(*webRow, "recordings.row.user"), "deploy");
    // Formatted from the recording's own start with the same formatter, so the expectation holds
    // whatever the time of the run.
    EXPECT_EQ(labelText(*webRow, "recordings.row.date"), QString::fromStdString(Recording::dateFormatter().string(web.startedAt)));
    // record() opens at second 0, starts the three commands at 1, 3 and 5, and closes at 7, which
    // gives 0:07.
    EXPECT_EQ(labelText(*webRow, "recordings.row.duration"), "0:07");
    EXPECT_EQ(labelText(*webRow, "recordings.row.commands"), "3");
    // A cancelled session is worded STOPPED, the same word a running one gets when capture is
    // switched off below.
    EXPECT_EQ(child<KestrixPill>(*rowOf(f.screen, db), "recordings.row.status")->text(), "STOPPED");

    // A capture still running can be neither replayed, exported nor deleted.
    auto* liveRow = rowOf(f.screen, live);
    ASSERT_TRUE(liveRow);
    EXPECT_EQ(child<KestrixPill>(*liveRow, "recordings.row.status")->text(), "RUNNING");
    // Each button is also checked on the finished row, so a button that is disabled everywhere
    // would not pass as the effect of a running capture.
    for (const auto* name : {"recordings.row.replay", "recordings.row.export", "recordings.row.delete"}) {
        EXPECT_FALSE(child(*liveRow, name)->isEnabled()) << name;
        EXPECT_TRUE(child(*webRow, name)->isEnabled()) << name;
    }
    test::saveScreenshot(f.screen, "recordings-list");

    // Capture is on while the session runs; switching it off stops the running one.
    auto* capture = child<KestrixSmallButton>(f.screen, "recordings.captureButton");
    EXPECT_TRUE(child<KestrixPill>(f.screen, "recordings.armedPill")->isVisibleTo(&f.screen));
    EXPECT_EQ(capture->text(), "■ Opreste capturile");
    EXPECT_EQ(capture->style(), KestrixSmallButton::Style::danger);
    QTest::mouseClick(capture, Qt::LeftButton);
    Runner::settle();
    // The flag in the state is checked besides the widgets, since the button's text alone would
    // not prove that capture went off.
    EXPECT_FALSE(f.recordings.state().viewFlags().isRecordingOn);
    EXPECT_FALSE(child<KestrixPill>(f.screen, "recordings.armedPill")->isVisibleTo(&f.screen));
    EXPECT_EQ(capture->text(), "⏺ Porneste capturi SSH");
    EXPECT_EQ(capture->style(), KestrixSmallButton::Style::amber);
    // The row is looked up again instead of reusing the earlier pointer, so the test does not
    // depend on row widgets surviving an update of the list.
    liveRow = rowOf(f.screen, live);
    EXPECT_EQ(child<KestrixPill>(*liveRow, "recordings.row.status")->text(), "STOPPED");
    EXPECT_TRUE(child(*liveRow, "recordings.row.replay")->isEnabled());

    // Delete acts at once.
    QTest::mouseClick(child(*rowOf(f.screen, db), "recordings.row.delete"), Qt::LeftButton);
    Runner::settle();
    EXPECT_EQ(listedRows(f.screen), (std::vector<QString>{id(live), id(web)}));
    EXPECT_EQ(child<KestrixPill>(f.screen, "recordings.itemsPill")->text(), "2 ITEMS");
}

// A row shows the words of the interface language for what the recording stores in its own: the pills, a
// missing host or user and the words a capture put in the title; switching back restores the Romanian ones
// and the stored recording never changes.
// A recording's title carries its command as typed: `->` and `!=` are never drawn as one sign.
TEST(RecordingsScreen, OperatorsInATitleAreDrawnAsTyped) {
    // The sample command holds both operators inside quotes, which also shows that the title keeps
    // quotes and spaces as typed.
    ScreenFixture f;
    const auto typed = f.recordings.record("web-01", {"echo 'a->b != c'"}, 1);
    Runner::settle();
    auto* row = rowOf(f.screen, typed);
    ASSERT_TRUE(row);
    auto* title = child<QLabel>(*row, "recordings.row.title");
    // Fatal, because the glyph comparison below says nothing if the label holds another text.
    ASSERT_EQ(title->text(), "web-01 - echo 'a->b != c'");
    // glyphIndexesForString maps characters to glyphs without shaping, while the left side is the
    // shaped text. A ligature for `->` or `!=` would replace glyphs and make the two lists differ.
    EXPECT_EQ(test::shapedGlyphs(title->font(), title->text()), QRawFont::fromFont(title->font()).glyphIndexesForString(title->text()));
}

// Both recordings are made once, then a fresh screen is checked per language. German in the middle
// and Romanian at both ends show that the words change and come back.
TEST(RecordingsScreen, RowWordsFollowTheLanguageWhileTheStoredRecordingKeepsItsOwn) {
    // No ScreenFixture here, as each pass of the loop builds its own screen over this one state.
    test::RecordingsState recordings;
    // An empty host and an empty user make the capture fall back to "Unknown host" and "unknown",
    // the words whose translation is tested.
    const auto nameless = recordings.record("", {"ls -la"}, 1, Event::RecordingStatus::success, "");
    // With no commands the title has no command to carry and ends in "terminal session" instead.
    const auto untitled = recordings.record("web-01", {}, 2, Event::RecordingStatus::cancelled);
    // The stored titles are pinned first: the rows below are translations of exactly these words,
    // so another title would make every later failure misleading.
    ASSERT_EQ(nameless.title, "Unknown host - ls -la");
    ASSERT_EQ(untitled.title, "web-01 - terminal session");
    struct Row {
        AppLanguage language;
        QString namelessTitle;
        QString host;
        QString user;
        QString success;
        QString untitledTitle;
        QString stopped;
    };
    // Romanian and English expect the same words for these labels, so German is the pass that
    // reveals a missing translation.
    const std::vector<Row> rows{
        {AppLanguage::romanian, "Unknown host - ls -la", "Unknown host", "unknown", "SUCCESS", "web-01 - terminal session", "STOPPED"},
        {AppLanguage::english, "Unknown host - ls -la", "Unknown host", "unknown", "SUCCESS", "web-01 - terminal session", "STOPPED"},
        {AppLanguage::german, "Unbekannter Host - ls -la", "Unbekannter Host", "unbekannt", "ERFOLGREICH",
         "web-01 - Terminalsitzung", "GESTOPPT"},
        {AppLanguage::romanian, "Unknown host - ls -la", "Unknown host", "unknown", "SUCCESS", "web-01 - terminal session", "STOPPED"},
    };
    for (const auto& row : rows) {
        // Added to each message, because the same expectations run four times and a failure would
        // not tell the language.
        const std::string code(rawValue(row.language));
        recordings.state().setAppLanguage(row.language);
        Runner::settle();
        // The window builds its screens anew for a language; so does the test.
        RecordingsScreen screen(recordings.state());
        screen.resize(1000, 760);
        screen.show();
        Runner::settle();
        auto* first = rowOf(screen, nameless);
        auto* second = rowOf(screen, untitled);
        ASSERT_TRUE(first && second) << code;
        EXPECT_EQ(labelText(*first, "recordings.row.title"), row.namelessTitle) << code;
        EXPECT_EQ(labelText(*first, "recordings.row.host"), row.host) << code;
        EXPECT_EQ(labelText(*first, "recordings.row.user"), row.user) << code;
        EXPECT_EQ(child<KestrixPill>(*first, "recordings.row.status")->text(), row.success) << code;
        EXPECT_EQ(labelText(*second, "recordings.row.title"), row.untitledTitle) << code;
        EXPECT_EQ(child<KestrixPill>(*second, "recordings.row.status")->text(), row.stopped) << code;
        if (row.language == AppLanguage::german) test::saveScreenshot(screen, "recordings-list-german");
    }
    // The copies returned by record() date from before the first language switch, so equality over
    // the whole value shows that showing other words did not write them back.
    for (const auto& stored : recordings.state().recordings()) {
        if (stored.id == nameless.id) {
            EXPECT_EQ(stored, nameless);
        } else if (stored.id == untitled.id) {
            EXPECT_EQ(stored, untitled);
        }
    }
    // The label is built from the stored user and host, joined by an @, fallback words included.
    EXPECT_EQ(nameless.hostLabel(), "unknown@Unknown host");
}

// Three sessions that differ in status, host and command, so each filter singles out a different
// row. No settling after the clicks: the list has to be narrowed by the time the click returns.
TEST(RecordingsScreen, ChipsSearchAndResetNarrowTheList) {
    ScreenFixture f;
    const auto web = f.recordings.record("web-01", {"uname -a"}, 1);
    const auto db = f.recordings.record("db-primary", {"psql"}, 2, Event::RecordingStatus::cancelled, "postgres");
    const auto batch = f.recordings.record("batch", {"uptime"}, 3, Event::RecordingStatus::failed);
    Runner::settle();
    auto* reset = child<KestrixSmallButton>(f.screen, "recordings.reset");
    // Reset has nothing to clear yet, so it is hidden; it shows up with the first filter.
    EXPECT_FALSE(reset->isVisibleTo(&f.screen));

    QTest::mouseClick(child(f.screen, "recordings.statusChip.cancelled"), Qt::LeftButton);
    EXPECT_EQ(listedRows(f.screen), (std::vector<QString>{id(db)}));
    EXPECT_TRUE(reset->isVisibleTo(&f.screen));
    // The selected chip again clears its filter.
    QTest::mouseClick(child(f.screen, "recordings.statusChip.cancelled"), Qt::LeftButton);
    EXPECT_EQ(listedRows(f.screen), (std::vector<QString>{id(web), id(db), id(batch)}));
    EXPECT_FALSE(f.screen.filter().status);

    auto* search = child<KestrixSearchField>(f.screen, "recordings.search");
    // Spaces around the query and its case must not matter: "  UPTIME " finds the batch session,
    // whose command is "uptime".
    QTest::keyClicks(search->lineEdit(), "  UPTIME ");
    EXPECT_EQ(listedRows(f.screen), (std::vector<QString>{id(batch)}));
    // The type chip narrows the search result further. The one match is an SSH session, so asking
    // for RDP leaves nothing.
    QTest::mouseClick(child(f.screen, "recordings.typeChip.rdp"), Qt::LeftButton);
    EXPECT_TRUE(listedRows(f.screen).empty());
    EXPECT_TRUE(showsEmptyState(f.screen));
    // Recordings exist but are filtered out, so the text advises changing the filters, and the
    // capture button offered for a truly empty list stays hidden.
    EXPECT_EQ(labelText(f.screen, "recordings.empty.explanation"), "Schimba query-ul sau filtrele pentru a vedea alte sesiuni.");
    EXPECT_FALSE(child(f.screen, "recordings.empty.captureButton")->isVisibleTo(&f.screen));
    QTest::mouseClick(child(f.screen, "recordings.typeChip.all"), Qt::LeftButton);
    // The "all" chip drops the type filter alone; the search text still applies, hence one row and
    // not three.
    EXPECT_EQ(listedRows(f.screen), (std::vector<QString>{id(batch)}));
    test::saveScreenshot(f.screen, "recordings-filtered");

    QTest::mouseClick(reset, Qt::LeftButton);
    // The filter is compared as a whole with a default one, and the field's text separately, since
    // the two could drift apart.
    EXPECT_EQ(f.screen.filter(), RecordingsFilter{});
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_FALSE(reset->isVisibleTo(&f.screen));
    EXPECT_EQ(listedRows(f.screen).size(), 3u);
}

// Follows the empty state from no recordings, through capture switched on, to a recording that
// comes and goes.
TEST(RecordingsScreen, EmptyStateOffersCaptureOnlyWithoutRecordings) {
    ScreenFixture f;
    EXPECT_TRUE(showsEmptyState(f.screen));
    EXPECT_EQ(child<KestrixPill>(f.screen, "recordings.itemsPill")->text(), "0 ITEMS");
    EXPECT_EQ(labelText(f.screen, "recordings.empty.explanation"),
              "Porneste capturarea si deschide o sesiune SSH. Recording-ul salveaza evenimente, comenzi si output "
              "mascat, nu video.");
    auto* button = child<KestrixSmallButton>(f.screen, "recordings.empty.captureButton");
    EXPECT_TRUE(button->isVisibleTo(&f.screen));
    EXPECT_EQ(button->text(), "⏺ Porneste capturi SSH");
    // The button here is primary while capture is off, whereas the one in the screen's header is
    // amber with the same text.
    EXPECT_EQ(button->style(), KestrixSmallButton::Style::primary);
    test::saveScreenshot(f.screen, "recordings-empty");

    QTest::mouseClick(button, Qt::LeftButton);
    Runner::settle();
    EXPECT_TRUE(f.recordings.state().viewFlags().isRecordingOn);
    // The same widget is read again after settling: it turns from an offer into a sign that
    // capture is on.
    EXPECT_EQ(button->text(), "REC activ");
    EXPECT_EQ(button->style(), KestrixSmallButton::Style::danger);
    // Pressing it while capture is on leaves capture on.
    QTest::mouseClick(button, Qt::LeftButton);
    Runner::settle();
    // This differs from the header button, where a second press stops capture.
    EXPECT_TRUE(f.recordings.state().viewFlags().isRecordingOn);

    // The last recording deleted brings the empty state back.
    const auto only = f.recordings.record("web-01", {"ls"}, 1);
    // Capture was already on, so record() neither switches it on nor off again; the session is
    // simply added.
    Runner::settle();
    EXPECT_FALSE(showsEmptyState(f.screen));
    QTest::mouseClick(child(*rowOf(f.screen, only), "recordings.row.delete"), Qt::LeftButton);
    Runner::settle();
    EXPECT_TRUE(showsEmptyState(f.screen));
}

// Replay is checked through the state's flag and recording, and export through both the panel
// request and the file that lands on disk.
TEST(RecordingsScreen, ReplayOpensTheSheetAndExportWritesThroughThePanel) {
    ScreenFixture f;
    const auto web = f.recordings.record("web-01", {"uname -a"}, 1);
    Runner::settle();
    QTest::mouseClick(child(*rowOf(f.screen, web), "recordings.row.replay"), Qt::LeftButton);
    EXPECT_TRUE(f.recordings.state().viewFlags().isReplayOpen);
    // Fatal, since the next line dereferences the optional.
    ASSERT_TRUE(f.recordings.state().replayRecording());
    EXPECT_EQ(f.recordings.state().replayRecording()->id, web.id);

    f.exportTarget = f.recordings.folder.path() / "web.txt";
    QTest::mouseClick(child(*rowOf(f.screen, web), "recordings.row.export"), Qt::LeftButton);
    // Exactly one request, which also makes the index 0 below valid.
    ASSERT_EQ(f.panels.size(), 1u);
    // Each space of the title "web-01 - uname -a" becomes a dash, so " - " turns into three and "
    // -" into two. The name is a proposal: the file goes to the path the panel returned, web.txt.
    EXPECT_EQ(f.panels[0].proposedFileName, "web-01---uname--a.json");
    ASSERT_TRUE(std::filesystem::exists(*f.exportTarget));
    struct stat info {};
    ASSERT_EQ(::stat(f.exportTarget->c_str(), &info), 0);
    // The mask drops the file type and keeps the permission and special bits, so the file must be
    // readable and writable by its owner and carry no other bit.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A recording whose file was cut short says so from the list, with the size the file has now; one whose file
// no longer decodes says so once Replay has tried it; both can be deleted, and a good one still replays.
TEST(RecordingsScreen, ARecordingThatCannotBeReadSaysSoAndCanBeDeleted) {
    // Two ways to break a file: cut has a wrong length, damaged has the right length but unusable
    // content. The first shows after loading, the second needs a replay attempt.
    ScreenFixture f;
    auto& state = f.recordings.state();
    const auto good = f.recordings.record("web-01", {"uname -a"}, 3);
    const auto cut = f.recordings.record("db-01", {"df -h"}, 2);
    const auto damaged = f.recordings.record("cache-01", {"free -m"}, 1);
    const auto fileOf = [&](const Recording& recording) {
        return state.recordingStore().recordingsDirectory() / Recording::payloadFileName(recording.id);
    };
    // 40 bytes is not the length that was written, so the mismatch can be noticed without
    // decoding.
    std::filesystem::resize_file(fileOf(cut), 40);
    // Taken before the stream below opens the file, because opening with trunc empties it and the
    // length would be lost.
    const auto damagedSize = std::filesystem::file_size(fileOf(damaged));
    // Same length, all braces: a comparison of sizes passes and decoding fails. The temporary
    // stream is closed at the end of this statement, so the bytes are in the file before the list
    // is loaded.
    std::ofstream(fileOf(damaged), std::ios::trunc) << std::string(damagedSize, '{');
    state.loadRecordings();
    Runner::settle();

    // The problem label exists on each row and is hidden while there is nothing to tell, so its
    // visibility is tested rather than its presence.
    const auto problemShown = [&](const Recording& recording) {
        return child<QLabel>(*rowOf(f.screen, recording), "recordings.row.problem")->isVisibleTo(&f.screen);
    };
    EXPECT_FALSE(problemShown(good));
    ASSERT_TRUE(problemShown(cut));
    EXPECT_EQ(labelText(*rowOf(f.screen, cut), "recordings.row.problem"), "Fișierul înregistrării e trunchiat sau modificat.");
    // The size shown is the 40 bytes now on disk, not the one noted when the session was stored.
    EXPECT_EQ(labelText(*rowOf(f.screen, cut), "recordings.row.size"), QString::fromStdString(AppState::recordingSizeText(40)));
    EXPECT_FALSE(problemShown(damaged)) << "its size is the one written";

    // Replay of a file that does not read opens nothing and names the problem on the row.
    QTest::mouseClick(child(*rowOf(f.screen, damaged), "recordings.row.replay"), Qt::LeftButton);
    Runner::settle();
    EXPECT_FALSE(state.viewFlags().isReplayOpen);
    ASSERT_TRUE(problemShown(damaged));
    EXPECT_EQ(labelText(*rowOf(f.screen, damaged), "recordings.row.problem"), "Fișierul înregistrării e deteriorat.");
    QTest::mouseClick(child(*rowOf(f.screen, cut), "recordings.row.replay"), Qt::LeftButton);
    Runner::settle();
    EXPECT_FALSE(state.viewFlags().isReplayOpen);
    test::saveScreenshot(f.screen, "recordings-unreadable");
    // What the replay found stays known.
    inEnglish(state, "recordings-unreadable-english", [&](const RecordingsScreen& english) {
        // This screen was built after the replay attempt, so the finding must come from the state
        // and not from the widget that was clicked.
        EXPECT_EQ(labelText(*rowOf(english, damaged), "recordings.row.problem"), "The recording file is damaged.");
        EXPECT_EQ(labelText(*rowOf(english, cut), "recordings.row.problem"), "The recording file is truncated or changed.");
    });

    // Deleting must remove the file as well as the row, even though its content could not be read.
    for (const auto* broken : {&cut, &damaged}) {
        QTest::mouseClick(child(*rowOf(f.screen, *broken), "recordings.row.delete"), Qt::LeftButton);
        Runner::settle();
        EXPECT_FALSE(std::filesystem::exists(fileOf(*broken)));
    }
    EXPECT_EQ(listedRows(f.screen), std::vector<QString>{id(good)});
    QTest::mouseClick(child(*rowOf(f.screen, good), "recordings.row.replay"), Qt::LeftButton);
    // The intact recording still opens, so the refusals above were due to the files themselves.
    EXPECT_TRUE(state.viewFlags().isReplayOpen);
}

// A session recorded while the recordings folder's disk is full is listed as failed, with the reason on its
// row and in the notifications, whose row saves again: nothing while the disk is still full; once there is room
// that row, or the end of another recording, stores it as it ended.
TEST(RecordingsScreen, ARecordingThatDidNotFitIsShownAsFailedWithItsReasonUntilASaveFindsRoom) {
    // Both ways out of the failure start from the same full disk, each with its own fixture so
    // that the first pass leaves nothing behind.
    for (const bool fromTheBell : {true, false}) {
        SCOPED_TRACE(fromTheBell ? "the bell's row" : "another recording");
        ScreenFixture f;
        auto& state = f.recordings.state();
        // Set up before the session is recorded, so that storing it is what runs out of space.
        test::FullFolder full(state.recordingStore().recordingsDirectory());
        // GTEST_SKIP returns from the whole test where no full file system can be had, and gives
        // the reason.
        if (!full.unavailable().empty()) GTEST_SKIP() << "no full file system to write to: " << full.unavailable();
        // record() finds the session in the state's list even though it was not stored, so the
        // test still gets its identifier.
        const auto lost = f.recordings.record("web-01", {"uname -a"}, 1);
        Runner::settle();

        auto* row = rowOf(f.screen, lost);
        ASSERT_TRUE(row);
        // The session itself ended with success; FAILED here speaks of the saving and gives way to
        // SUCCESS once a save works.
        EXPECT_EQ(child<KestrixPill>(*row, "recordings.row.status")->text(), "FAILED");
        EXPECT_TRUE(child<QLabel>(*row, "recordings.row.problem")->isVisibleTo(&f.screen));
        EXPECT_EQ(labelText(*row, "recordings.row.problem"),
                  "Înregistrarea nu a fost salvată: nu mai e loc pe discul folderului de înregistrări.");
        // A dash takes the place of the size, as there is no stored file to measure.
        EXPECT_EQ(labelText(*row, "recordings.row.size"), "\u2014");
        EXPECT_FALSE(child(*row, "recordings.row.replay")->isEnabled());
        // Fetches the list anew at each call and returns a copy, so it stays valid when
        // notifications change. An empty list gives nullopt, as front() on it would be undefined.
        const auto bellRow = [&]() -> std::optional<AppNotificationItem> {
            const auto items = state.notificationCenter().notificationItems();
            if (items.empty()) return std::nullopt;
            return items.front();
        };
        ASSERT_TRUE(bellRow());
        EXPECT_EQ(bellRow()->message,
                  "Înregistrarea „web-01 - uname -a” nu a fost salvată: nu mai e loc pe discul folderului de "
                  "înregistrări. Apasă aici pentru a salva din nou.");
        EXPECT_TRUE(bellRow()->retriesSaves);
        // One lost recording raises one unseen notification.
        EXPECT_EQ(state.notificationCenter().unseenNotificationCount(), 1u);
        EXPECT_EQ(state.unsavedChanges(), std::vector<std::string>{"înregistrarea „web-01 - uname -a”: nu mai e loc pe "
                                                                   "discul folderului de înregistrări"});
        // The retry on a still full disk is tried in one pass; the other goes straight to making
        // room.
        if (fromTheBell) {
            test::saveScreenshot(f.screen, "recordings-not-saved");
            inEnglish(state, "recordings-not-saved-english", [&](const RecordingsScreen& english) {
                EXPECT_EQ(labelText(*rowOf(english, lost), "recordings.row.problem"),
                          "The recording was not saved: there is no space left on the disk of the recordings folder.");
            });
            // What the row does when clicked.
            state.retryFailedSaves();
            Runner::settle();
            EXPECT_EQ(child<KestrixPill>(*rowOf(f.screen, lost), "recordings.row.status")->text(), "FAILED");
            // A retry that fails must leave the notification in place, or the user would lose the
            // way to try again.
            EXPECT_TRUE(bellRow().has_value());
        }

        full.makeRoom();
        std::vector<const Recording*> stored{&lost};
        // Declared outside the branch because stored keeps a pointer to its value, which has to
        // live until the loop below is done.
        std::optional<Recording> next;
        if (fromTheBell) {
            state.retryFailedSaves();
        } else {
            // Ending another session must store the earlier one too, so both are checked in the
            // loop.
            next = f.recordings.record("db-01", {"df -h"}, 0.5);
            stored.push_back(&*next);
        }
        Runner::settle();
        for (const auto* recording : stored) {
            auto* shown = rowOf(f.screen, *recording);
            ASSERT_TRUE(shown);
            EXPECT_EQ(child<KestrixPill>(*shown, "recordings.row.status")->text(), "SUCCESS");
            EXPECT_FALSE(child<QLabel>(*shown, "recordings.row.problem")->isVisibleTo(&f.screen));
            EXPECT_TRUE(child(*shown, "recordings.row.replay")->isEnabled());
        }
        // With everything stored, the notification and the list of unsaved changes both have to be
        // empty.
        EXPECT_TRUE(state.notificationCenter().notificationItems().empty());
        EXPECT_TRUE(state.unsavedChanges().empty());
        // In the index as on the screen.
        state.loadRecordings();
        // Taken after the reload, so the lost recording is found in what was read back and not in
        // what memory still held.
        const auto& listed = state.recordings();
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const Recording& each) { return each.id == lost.id; }));
    }
}

}  // namespace
}  // namespace kestrix
