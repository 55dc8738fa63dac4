/*
 * Exercises AppState's recording features through its public calls: capture, export, replay,
 * deletion and switching capture off. Most tests build a RecordingsFixture, which turns capture on
 * over a scratch folder, feed it terminal events, then read back recordings, log rows, view flags
 * and files on disk. Removing a stored payload file is how the tests reach the failure paths of
 * export and replay. The tests of file names, transcripts, sizes and durations call static
 * AppState functions and need no fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "AppStateTestSupport.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace app_state_recordings_screen_test {

using Event = TerminalSessionRecordingEvent;
using LineKind = Event::RecordingEventLineKind;

// Floored to whole seconds, so no fraction enters the times computed from it, and set an hour
// back, so offsets of a few seconds still lie in the past.
const Date start{std::floor(Date::now().secondsSinceReferenceDate) - 3600};

// Offsets count from `start`, not from the event before, so a caller passes rising values to get a
// session in time order.
Event at(double seconds, Event::Kind kind) { return {start.addingSeconds(seconds), std::move(kind)}; }

// Binary mode keeps the bytes as written, which the search for "\r\n" in a transcript depends on.
// A file that cannot be opened gives an empty string, not a failure.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The mask drops the file type bits, so a regular file with mode 0100600 compares equal to 0600. A
// failed stat is reported without ending the test.
mode_t fileMode(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A state with stored recordings in a scratch folder; each session key gives one recording.
struct RecordingsFixture {
    // The recording store has to be in place before `make` takes the dependencies.
    // `setRecordingCaptureEnabled` has no argument and flips the switch: this call turns capture
    // on, and a second one turns it off again.
    RecordingsFixture() {
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
        dependencies.recordingStore = SessionRecordingStore(folder.path() / "recordings");
        state = AppState::make(std::move(dependencies), false);
        state->setRecordingCaptureEnabled();
    }

    // A finished session that ran "uname -a" (exit 0) and printed one line.
    Recording recordSession(const std::string& name, bool close = true) {
        // The new recording is found by elimination: ids listed before the events are set aside,
        // and the first one not among them is returned. The host name could not serve, since one
        // test records two sessions under the same name.
        std::set<UUID> known;
        for (const auto& recording : state->recordings()) known.insert(recording.id);
        auto host = test::savedHost(name, "127.0.9.1", "deploy", 1);
        // A fresh random id keeps this session's events apart from those of earlier calls, even
        // for a host of the same name.
        const RecordingSourceKey key{RecordingType::ssh, UUID::random()};
        keys.push_back(key);
        const std::vector<Event> events = {
            at(1, Event::SessionOpened{}),
            at(2, Event::CommandStarted{std::string("uname -a"), "typed"}),
            at(3, Event::Output{"Linux box\r\n", "Linux box\r\n"}),
            at(4, Event::CommandFinished{std::string("uname -a"), "typed", Event::RecordingCommandStatus::succeeded, 0, 1, 10}),
        };
        for (const auto& event : events) state->recordTerminalSessionEvent(event, key, host);
        // Without the closing event the capture stays active: its recording is listed as running
        // and has an empty payload path, which the tests of deletion and of switching off rely on.
        if (close) state->recordTerminalSessionEvent(at(9, Event::SessionClosed{std::string("bye"), Event::RecordingStatus::success}), key, host);
        for (const auto& recording : state->recordings()) {
            if (!known.contains(recording.id)) return recording;
        }
        // ADD_FAILURE can be used in a function that returns a value, where the ASSERT macros do
        // not compile. The empty recording just lets the caller go on.
        ADD_FAILURE() << "nothing recorded for " << name;
        return {};
    }

    // Looks the recording up afresh, because the one returned by `recordSession` is a copy that
    // later status changes do not reach. The first match wins, so the name should be unique in the
    // test.
    Recording byHost(const std::string& name) const {
        for (const auto& recording : state->recordings()) {
            if (recording.hostName == name) return recording;
        }
        ADD_FAILURE() << "no recording of " << name;
        return {};
    }

    // Newest first.
    std::vector<std::string> messages() const {
        // Other sources are filtered out so that `front()` gives the latest message of these two.
        // The list must not be empty for that; the constructor's switch already logs "Session
        // recording started".
        std::vector<std::string> result;
        for (const auto& row : state->logs()) {
            if (row.source == "Recordings" || row.source == "App") result.push_back(row.message);
        }
        return result;
    }

    // Members are destroyed in reverse order, so the fixture lets go of its state before this
    // folder object is destroyed.
    test::TemporaryDirectory folder{"state-recordings-screen"};
    std::shared_ptr<AppState> state;
    std::vector<RecordingSourceKey> keys;
};

// The chosen name decides the format. The .TXT name gives the transcript, so upper case is
// accepted, while session.log keeps its name but is filled with JSON. A name without an extension
// gets .json, and the trailing dot of "dotted." is not doubled.
TEST(AppStateRecordingsScreen, ExportWritesTheEnvelopeOrTheTranscriptForTheUserOnly) {
    struct Row {
        const char* chosen;
        const char* written;
        bool transcript;
    };
    const std::vector<Row> rows = {
        {"plain", "plain.json", false},
        {"notes.TXT", "notes.TXT", true},
        {"session.log", "session.log", false},
        {"dotted.", "dotted.json", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.chosen);
        // A fixture per row keeps the folder and the newest log row free of what earlier rows
        // left.
        RecordingsFixture fixture;
        const auto recording = fixture.recordSession("Web 01 / prod");
        std::optional<AppState::RecordingExportPanel> asked;
        // The callback takes the place of the save panel. It keeps what the state proposed and
        // answers with a path in the scratch folder, so the Desktop folder is checked as a
        // proposal but not written to.
        fixture.state->exportRecording(recording, [&](const AppState::RecordingExportPanel& panel) {
            asked = panel;
            return std::optional(fixture.folder.path() / row.chosen);
        });
        ASSERT_TRUE(asked);
        // The title is "Web 01 / prod - uname -a". It is lower-cased and a run of unsuitable
        // characters becomes one hyphen, while hyphens already there stay: " / " gives one, " - "
        // gives three and " -" gives two.
        EXPECT_EQ(asked->proposedFileName, "web-01-prod---uname--a.json");
        EXPECT_EQ(asked->startingFolder.filename(), "Desktop");
        const auto written = fixture.folder.path() / row.written;
        ASSERT_TRUE(std::filesystem::exists(written));
        // Transcripts can hold what was typed.
        EXPECT_EQ(fileMode(written), 0600u);
        const auto contents = readFile(written);
        if (row.transcript) {
            EXPECT_TRUE(contents.starts_with("Title: Web 01 / prod - uname -a\nType: SSH\n")) << contents;
            // The recorded "\r\n" stays as captured, while the transcript's own line breaks are
            // "\n".
            EXPECT_NE(contents.find("\n\nTranscript:\nLinux box\r\n"), std::string::npos) << contents;
            EXPECT_TRUE(contents.ends_with("\n\nCommands:\n1. uname -a")) << contents;
        } else {
            const auto json = nlohmann::json::parse(contents);
            // Key order is read from the raw text, because nlohmann::json sorts object keys and
            // the parsed value could not show it. A missing payload key gives npos and fails here;
            // a missing recording key makes `at` throw below.
            EXPECT_LT(contents.find("\"payload\""), contents.find("\"recording\""));
            EXPECT_EQ(json.at("recording").at("id"), recording.id.uuidString());
            EXPECT_EQ(json.at("payload").at("title"), "Web 01 / prod - uname -a");
        }
        EXPECT_EQ(fixture.messages().front(), "Recording exported");
        // The details name the file as written, not as chosen: for "plain" the path ends in
        // plain.json.
        EXPECT_EQ(fixture.state->logs().front().details, written.string());
    }
}

TEST(AppStateRecordingsScreen, ExportReplacesAnExistingFileAndKeepsItPrivate) {
    RecordingsFixture fixture;
    const auto recording = fixture.recordSession("web");
    const auto target = fixture.folder.path() / "old.json";
    { std::ofstream(target) << "old"; }
    // The block above has closed the stream, so "old" is on disk. Starting from 0644 shows that an
    // export narrows the mode of an existing file instead of taking it over.
    std::filesystem::permissions(target, std::filesystem::perms(0644));
    fixture.state->exportRecording(recording, [&](const auto&) { return std::optional(target); });
    EXPECT_EQ(fileMode(target), 0600u);
    EXPECT_NE(readFile(target), "old");
}

TEST(AppStateRecordingsScreen, ExportCancelledOrUnreadableWritesNothing) {
    RecordingsFixture fixture;
    const auto recording = fixture.recordSession("web");
    // Comparing counts shows that cancelling adds no message at all, which reading the latest
    // message could not.
    const auto before = fixture.messages().size();
    fixture.state->exportRecording(recording, [](const auto&) { return std::optional<std::filesystem::path>(); });
    EXPECT_EQ(fixture.messages().size(), before);

    // The payload is loaded before the panel is shown, so with its file gone the callback must not
    // run: nobody is asked to name an export that cannot succeed.
    std::filesystem::remove(fixture.state->recordingStore().recordingsDirectory() / Recording::payloadFileName(recording.id));
    bool asked = false;
    fixture.state->exportRecording(recording, [&](const auto&) {
        asked = true;
        return std::optional(fixture.folder.path() / "never.json");
    });
    EXPECT_FALSE(asked);
    EXPECT_FALSE(std::filesystem::exists(fixture.folder.path() / "never.json"));
    EXPECT_EQ(fixture.messages().front(), "Recording export failed");
}

TEST(AppStateRecordingsScreen, ExportBaseNames) {
    // Dots and hyphens at the ends are trimmed, and a title with nothing left falls back to
    // "recording". Non-ASCII letters count as unsuitable: "Ünïcode host" first gives
    // "-n-code-host", then loses its leading hyphen. Inner dots and underscores stay.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Web-01 - terminal session", "web-01---terminal-session"},
        {"  !! ?? ", "recording"},
        {"..hidden..", "hidden"},
        {"Ünïcode host", "n-code-host"},
        {"a_b.C", "a_b.c"},
        {"", "recording"},
    };
    for (const auto& [title, stem] : rows) EXPECT_EQ(AppState::recordingExportBaseName(title), stem) << title;
}

TEST(AppStateRecordingsScreen, TranscriptOfABareRecording) {
    // Host, user, end, duration and size are left unset, so each shows its placeholder. The status
    // `cancelled` is worded as "Stopped".
    Recording recording;
    recording.title = "batch";
    recording.type = RecordingType::multiexec;
    recording.startedAt = start;
    recording.status = RecordingStatus::cancelled;
    RecordingPayload payload;
    for (const auto& [type, text] : std::vector<std::pair<RecordingEventType, std::string>>{
             {RecordingEventType::line, "a"}, {RecordingEventType::line, "b"}, {RecordingEventType::output, "c"}}) {
        RecordingEvent event;
        event.type = type;
        event.text = text;
        payload.events.push_back(event);
    }
    // `start` differs from run to run, so its expected text comes from the recording's own
    // formatter.
    const auto expected = "Title: batch\nType: Multi-Exec\nHost: Unknown host\nUser: unknown\nStarted: " +
                          Recording::dateFormatter().string(start) +
                          "\nEnded: n/a\nDuration: 0:00\nStatus: Stopped\nCommands: 0\nSize: Zero KB\n\nTranscript:\na\nb\nc"
                          "\n\nCommands:\nn/a";
    EXPECT_EQ(AppState::recordingExportTranscript(recording, payload), expected);
}

TEST(AppStateRecordingsScreen, SizeAndDurationTexts) {
    // Units step by 1000, not 1024. Kilobytes round to whole numbers, so 1499 reads 1 KB and 1500
    // reads 2 KB. Megabytes show one decimal and gigabytes two, but 2,000,000 reads 2 MB without a
    // ".0". Zero and negative sizes share one text.
    const std::vector<std::pair<std::int64_t, std::string>> sizes = {
        {-5, "Zero KB"}, {0, "Zero KB"}, {1, "1 byte"}, {999, "999 bytes"}, {1000, "1 KB"},
        {1499, "1 KB"}, {1500, "2 KB"}, {1'234'567, "1.2 MB"}, {2'000'000, "2 MB"}, {1'234'567'890, "1.23 GB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(AppState::recordingSizeText(bytes), text) << bytes;

    struct DurationRow {
        std::optional<double> duration;
        std::optional<double> endAfter;
        std::string text;
    };
    // A stored duration wins over the end time: 59.5 rounds to 60 and reads 1:00, although the end
    // lies 10 seconds after the start. 3725.4 rounds to 3725, which is 1 h, 2 min and 5 s.
    // Negative values read 0:00. Without a duration the 61 seconds between start and end count.
    const std::vector<DurationRow> durations = {
        {3725.4, std::nullopt, "1:02:05"}, {59.5, 10.0, "1:00"}, {-3, std::nullopt, "0:00"},
        {std::nullopt, 61.0, "1:01"},      {std::nullopt, std::nullopt, "0:00"},
    };
    for (const auto& row : durations) {
        Recording recording;
        recording.startedAt = start;
        recording.duration = row.duration;
        if (row.endAfter) recording.endedAt = start.addingSeconds(*row.endAfter);
        EXPECT_EQ(AppState::recordingDurationText(recording), row.text);
    }
}

TEST(AppStateRecordingsScreen, OpeningAReplayLoadsThePayloadAndClosingForgetsIt) {
    RecordingsFixture fixture;
    const auto recording = fixture.recordSession("web");
    fixture.state->openReplay(recording);
    ASSERT_TRUE(fixture.state->replayRecording() && fixture.state->replayPayload());
    EXPECT_EQ(fixture.state->replayRecording()->id, recording.id);
    // The started and finished events of "uname -a" together make one command moment.
    EXPECT_EQ(fixture.state->replayPayload()->commandMoments().size(), 1u);
    EXPECT_TRUE(fixture.state->viewFlags().isReplayOpen);
    EXPECT_EQ(fixture.state->viewFlags().replayTitle, recording.title);

    // Closing drops the recording and its payload and clears the open flag, but the title stays in
    // the view flags.
    fixture.state->closeReplay();
    EXPECT_FALSE(fixture.state->replayRecording());
    EXPECT_FALSE(fixture.state->replayPayload());
    EXPECT_FALSE(fixture.state->viewFlags().isReplayOpen);
    EXPECT_EQ(fixture.state->viewFlags().replayTitle, recording.title);

    // A payload that cannot be read leaves the replay closed and says so.
    std::filesystem::remove(fixture.state->recordingStore().recordingsDirectory() / Recording::payloadFileName(recording.id));
    fixture.state->openReplay(recording);
    EXPECT_FALSE(fixture.state->viewFlags().isReplayOpen);
    EXPECT_FALSE(fixture.state->replayRecording());
    EXPECT_EQ(fixture.messages().front(), "Replay load failed");
}

TEST(AppStateRecordingsScreen, OpeningAnotherRecordingWithTheSameTitleIsAnnounced) {
    RecordingsFixture fixture;
    const auto first = fixture.recordSession("web");
    fixture.state->openReplay(first);
    fixture.keys.clear();
    const auto second = fixture.recordSession("web");
    ASSERT_NE(first.id, second.id);
    int announced = 0;
    // Connected only after the second session is recorded, so its changes are not counted. The
    // comparison adds 1 for `viewFlags` and 0 for other fields, and the scoped connection ends
    // before the counter it refers to goes away.
    const boost::signals2::scoped_connection watch = fixture.state->changed.connect(
        [&](AppStateField field) { announced += field == AppStateField::viewFlags; });
    // The open flag and the title are the same before and after this call. The change still has to
    // be announced, or a screen that follows `viewFlags` would not learn that another recording is
    // shown.
    fixture.state->openReplay(second);
    EXPECT_EQ(fixture.state->replayRecording()->id, second.id);
    EXPECT_EQ(announced, 1);
}

TEST(AppStateRecordingsScreen, DeletingRemovesTheRecordingAndClosesItsReplay) {
    RecordingsFixture fixture;
    const auto shown = fixture.recordSession("shown");
    const auto other = fixture.recordSession("other");
    const auto running = fixture.recordSession("running", false);
    ASSERT_TRUE(running.payloadPath.empty());
    fixture.state->openReplay(shown);

    fixture.state->deleteRecording(other);
    EXPECT_TRUE(fixture.state->viewFlags().isReplayOpen);
    // A running capture is not deleted: of three recordings one is gone already, and the count
    // stays at two.
    fixture.state->deleteRecording(running);
    EXPECT_EQ(fixture.state->recordings().size(), 2u);

    fixture.state->deleteRecording(shown);
    EXPECT_FALSE(fixture.state->viewFlags().isReplayOpen);
    EXPECT_FALSE(fixture.state->replayRecording());
    ASSERT_EQ(fixture.state->recordings().size(), 1u);
    EXPECT_EQ(fixture.state->recordings()[0].id, running.id);
    // The stored index is empty although one recording is still listed, because a running capture
    // is not in the index yet.
    EXPECT_TRUE(fixture.state->recordingStore().loadIndex().recordings.empty());
    EXPECT_FALSE(std::filesystem::exists(fixture.state->recordingStore().recordingsDirectory() /
                                         Recording::payloadFileName(shown.id)));
}

TEST(AppStateRecordingsScreen, SwitchingCaptureOffStoresRunningCapturesAsCancelled) {
    RecordingsFixture fixture;
    ASSERT_TRUE(fixture.state->viewFlags().isRecordingOn);
    EXPECT_EQ(fixture.messages().front(), "Session recording started");
    const auto running = fixture.recordSession("web", false);
    ASSERT_EQ(running.status, RecordingStatus::running);

    fixture.state->setRecordingCaptureEnabled();
    EXPECT_FALSE(fixture.state->viewFlags().isRecordingOn);
    EXPECT_EQ(fixture.state->activeRecordingCaptureCount(), 0u);
    // Looked up again, since `running` is a copy with the old status. The payload path is now set,
    // so what was captured up to the switch is stored rather than dropped.
    const auto stopped = fixture.byHost("web");
    EXPECT_EQ(stopped.status, RecordingStatus::cancelled);
    EXPECT_FALSE(stopped.payloadPath.empty());
    EXPECT_EQ(fixture.messages().front(), "Session recording stopped");
}

}  // namespace app_state_recordings_screen_test
}  // namespace kestrix
