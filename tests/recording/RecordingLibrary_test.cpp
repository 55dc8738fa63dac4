#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordingTestSupport.hpp"
#include "recording/RecordingLibrary.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

using Event = TerminalSessionRecordingEvent;

const Date kRecentStart = Date::now().addingSeconds(-60);

class RecordingLibraryTest : public ::testing::Test {
protected:
    test::TemporaryDirectory folder{"library"};
    std::vector<AppLogEvent> logs;
    RecordingLibrary library{SessionRecordingStore(folder.path()), [this](const AppLogEvent& event) { logs.push_back(event); }};
    const ActiveRecordingCapture::Source host{UUID::random(), std::string("web"), std::string("ops")};

    RecordingSourceKey key() const { return {RecordingType::ssh, UUID::random()}; }

    void feed(const RecordingSourceKey& source, double seconds, Event::Kind kind, bool on = true) {
        library.handleRecordingEvent({kRecentStart.addingSeconds(seconds), std::move(kind)}, source, host, on, {});
    }

    std::size_t indexSize() const {
        return nlohmann::json::parse(test::readFileText(folder.path() / "index.json")).size();
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        for (const auto& event : logs) found.push_back(event.message);
        return found;
    }
};

TEST_F(RecordingLibraryTest, ASessionIsRecordedWhileRecordingIsOnAndStoredWhenItCloses) {
    const auto off = key();
    feed(off, 0, Event::Output{"x\n", "x\n"}, false);
    EXPECT_TRUE(library.recordings().empty());

    const auto source = key();
    feed(source, 0, Event::Line{"Terminal pregătit pentru web", Event::RecordingEventLineKind::dim});
    EXPECT_TRUE(library.recordings().empty());
    feed(source, 1, Event::SessionOpened{});
    feed(source, 2, Event::CommandStarted{"uptime", "typed"});
    ASSERT_EQ(library.recordings().size(), 1u);
    EXPECT_EQ(library.recordings()[0].status, RecordingStatus::running);
    EXPECT_TRUE(library.recordings()[0].payloadPath.empty());
    feed(source, 3, Event::SessionClosed{std::string("bye"), std::nullopt});

    ASSERT_EQ(library.recordings().size(), 1u);
    const auto stored = library.recordings()[0];
    EXPECT_EQ(stored.status, RecordingStatus::success);
    EXPECT_EQ(stored.title, "web - uptime");
    EXPECT_EQ(stored.payloadPath, (folder.path() / Recording::payloadFileName(stored.id)).string());
    EXPECT_EQ(stored.sizeBytes, static_cast<std::int64_t>(std::filesystem::file_size(stored.payloadPath)));
    EXPECT_EQ(library.activeCaptureCount(), 0u);
    EXPECT_EQ(indexSize(), 1u);
    const auto payload = library.loadPayload(stored);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->events.back().text, "bye");
}

// A tab closed while recording is switched on brings only its closing line and its end: nothing of the
// session was recorded and no recording is kept. Anything the session did keeps it.
TEST_F(RecordingLibraryTest, ACaptureThatRecordedNothingIsNotKept) {
    struct Case {
        const char* name;
        std::vector<Event::Kind> events;
        bool kept;
    };
    const auto closing = Event::Line{"Conexiunea SSH a fost închisă.", Event::RecordingEventLineKind::warning};
    const auto closed = Event::SessionClosed{std::string("Disconnected by user"), std::nullopt};
    const std::vector<Case> cases = {
        {"closed tab", {closing, closed}, false},
        {"the close alone", {closed}, false},
        {"output", {Event::Output{"x\r\n", "x\r\n"}, closing, closed}, true},
        {"a command", {Event::CommandStarted{"uptime", "typed"}, closed}, true},
        {"an opened session", {Event::SessionOpened{}, closed}, true},
        {"an error line", {Event::Line{"Autentificare eșuată", Event::RecordingEventLineKind::error}, closed}, true},
    };
    std::size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = key();
        double at = 0;
        for (const auto& event : c.events) feed(source, at += 1, event);
        if (c.kept) ++expected;
        EXPECT_EQ(library.activeCaptureCount(), 0u);
        EXPECT_EQ(library.recordings().size(), expected);
        if (expected > 0) {
            EXPECT_EQ(indexSize(), expected);
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              static_cast<std::ptrdiff_t>(expected + 1));
}

TEST_F(RecordingLibraryTest, AFailedSaveKeepsTheRecordingUnsavedUntilTheNextSave) {
    const auto first = key();
    feed(first, 0, Event::CommandStarted{"uptime", "typed"});
    {
        test::FileSizeLimit limit(64);
        feed(first, 1, Event::SessionClosed{std::nullopt, std::nullopt});
    }
    ASSERT_EQ(library.recordings().size(), 1u);
    const auto unsaved = library.recordings()[0];
    EXPECT_TRUE(library.isUnsaved(unsaved.id));
    EXPECT_EQ(messages(), std::vector<std::string>{"Recording save failed"});
    EXPECT_FALSE(std::filesystem::exists(folder.path() / Recording::payloadFileName(unsaved.id)));
    EXPECT_TRUE(library.loadPayload(unsaved)) << "still replayable from memory";

    const auto second = key();
    feed(second, 2, Event::CommandStarted{"df -h", "typed"});
    feed(second, 3, Event::SessionClosed{std::nullopt, std::nullopt});
    EXPECT_EQ(library.recordings().size(), 2u);
    EXPECT_FALSE(library.isUnsaved(unsaved.id));
    EXPECT_EQ(indexSize(), 2u);

    RecordingLibrary reopened(SessionRecordingStore(folder.path()), {});
    reopened.load(Date::now());
    ASSERT_EQ(reopened.recordings().size(), 2u);
    EXPECT_TRUE(reopened.loadPayload(reopened.recordings()[1]));
}

// A recording that does not fit on the disk is listed as failed with the disk's error, whatever its
// session's outcome, until a save with room stores it with that outcome.
TEST_F(RecordingLibraryTest, ARecordingThatDidNotFitIsListedAsFailedUntilItIsStored) {
    test::FullFolder full(folder.path());
    if (!full.unavailable().empty()) GTEST_SKIP() << "no full file system to write to: " << full.unavailable();
    const auto first = key();
    feed(first, 0, Event::CommandStarted{"uptime", "typed"});
    feed(first, 1, Event::SessionClosed{std::nullopt, std::nullopt});

    ASSERT_EQ(library.recordings().size(), 1u);
    const auto unsaved = library.recordings()[0];
    EXPECT_EQ(unsaved.status, RecordingStatus::success) << "the session's own outcome is kept";
    EXPECT_EQ(library.listedRecordings()[0].status, RecordingStatus::failed);
    const auto failure = library.saveFailure(unsaved.id);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->systemError, std::errc::no_space_on_device) << failure->description;
    EXPECT_EQ(messages(), std::vector<std::string>{"Recording save failed"});
    EXPECT_FALSE(std::filesystem::exists(folder.path() / Recording::payloadFileName(unsaved.id)));

    full.makeRoom();
    const auto second = key();
    feed(second, 2, Event::CommandStarted{"df -h", "typed"});
    feed(second, 3, Event::SessionClosed{std::nullopt, std::nullopt});
    EXPECT_FALSE(library.saveFailure(unsaved.id).has_value());
    const auto listed = library.listedRecordings();
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& recording : listed) EXPECT_EQ(recording.status, RecordingStatus::success) << recording.title;
    EXPECT_EQ(indexSize(), 2u);
}

TEST_F(RecordingLibraryTest, AFailedIndexWriteKeepsTheStoredRecordingListedAndWritesItNextTime) {
    // Enough earlier recordings that the index outgrows a small payload.
    SessionRecordingStore store(folder.path());
    std::vector<Recording> earlier;
    for (int i = 0; i < 20; ++i) {
        auto recording = test::finishedRecording("earlier " + std::to_string(i), kRecentStart.unixSeconds() - 3600, kRecentStart.unixSeconds() - 3000);
        recording.payloadPath = store.savePayload(test::payloadOf(recording)).file.string();
        earlier.push_back(recording);
    }
    store.saveIndex(earlier);
    library.load(Date::now());
    const auto indexBefore = test::readFileText(folder.path() / "index.json");

    const auto source = key();
    feed(source, 0, Event::CommandStarted{"id", "typed"});
    {
        test::FileSizeLimit limit(4096);
        feed(source, 1, Event::SessionClosed{std::nullopt, std::nullopt});
    }
    ASSERT_EQ(library.recordings().size(), 21u);
    const auto latest = library.recordings()[0];
    EXPECT_EQ(latest.title, "web - id");
    EXPECT_TRUE(library.isUnsaved(latest.id));
    EXPECT_TRUE(std::filesystem::exists(latest.payloadPath)) << "the payload was written";
    EXPECT_EQ(test::readFileText(folder.path() / "index.json"), indexBefore);
    EXPECT_EQ(messages(), std::vector<std::string>{"Recording save failed"});

    library.saveRecordingsIndex();
    EXPECT_FALSE(library.isUnsaved(latest.id));
    EXPECT_EQ(indexSize(), 21u);
}

TEST_F(RecordingLibraryTest, SwitchingOffStoresEveryCaptureAsCancelled) {
    const auto a = key();
    const auto b = key();
    feed(a, 0, Event::CommandStarted{"top", "typed"});
    feed(b, 0, Event::CommandFinished{"ls", "typed", Event::RecordingCommandStatus::interrupted, std::nullopt, 0, 0});
    library.cancelActiveCaptures(kRecentStart.addingSeconds(5));
    ASSERT_EQ(library.recordings().size(), 2u);
    for (const auto& recording : library.recordings()) EXPECT_EQ(recording.status, RecordingStatus::cancelled);
    EXPECT_EQ(indexSize(), 2u);
}

// A stored file that no longer reads is named for what is wrong with it, from the list on or from the first
// attempt to replay it, and can still be deleted.
TEST_F(RecordingLibraryTest, AFileThatCannotBeReadSaysWhyAndCanBeDeleted) {
    using Kind = RecordingFileProblem::Kind;
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&, std::uintmax_t)> damage;
        std::optional<Kind> listed;  // found when the list is read
        Kind replayed;               // found when the replay reads the file
        bool sizeShown;
    };
    const std::vector<Case> cases{
        {"cut short", [](const std::filesystem::path& file, std::uintmax_t size) { std::filesystem::resize_file(file, size / 2); },
         Kind::truncated, Kind::truncated, true},
        {"same size, not JSON",
         [](const std::filesystem::path& file, std::uintmax_t size) { std::ofstream(file, std::ios::trunc) << std::string(size, 'x'); },
         std::nullopt, Kind::damaged, false},
    };
    for (const auto& c : cases) {
        const auto source = key();
        feed(source, 1, Event::SessionOpened{});
        feed(source, 2, Event::CommandStarted{"uptime", "typed"});
        feed(source, 3, Event::SessionClosed{std::string("bye"), std::nullopt});
        const auto stored = library.recordings().front();
        const auto file = folder.path() / Recording::payloadFileName(stored.id);
        ASSERT_TRUE(library.loadPayload(stored)) << c.name;
        EXPECT_EQ(library.fileProblem(stored.id), std::nullopt) << c.name;
        c.damage(file, std::filesystem::file_size(file));

        library.load(Date::now());
        const auto listed = library.fileProblem(stored.id);
        EXPECT_EQ(listed.has_value(), c.listed.has_value()) << c.name;
        if (listed && c.listed) EXPECT_EQ(listed->kind, *c.listed) << c.name;

        logs.clear();
        EXPECT_FALSE(library.loadPayload(stored)) << c.name;
        const auto replayed = library.fileProblem(stored.id);
        ASSERT_TRUE(replayed) << c.name;
        EXPECT_EQ(replayed->kind, c.replayed) << c.name;
        EXPECT_EQ(replayed->fileSize.has_value(), c.sizeShown) << c.name;
        if (c.sizeShown) EXPECT_EQ(*replayed->fileSize, static_cast<std::int64_t>(std::filesystem::file_size(file))) << c.name;
        EXPECT_EQ(messages(), std::vector<std::string>{"Replay load failed"}) << c.name;

        library.deleteRecording(stored);
        EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
        EXPECT_TRUE(std::none_of(library.recordings().begin(), library.recordings().end(),
                                 [&](const Recording& entry) { return entry.id == stored.id; }))
            << c.name;
        EXPECT_EQ(library.fileProblem(stored.id), std::nullopt) << c.name;
    }
}

TEST_F(RecordingLibraryTest, RetentionAndDeletionRemoveFilesAndEntries) {
    SessionRecordingStore store(folder.path());
    auto old = test::finishedRecording("old", kRecentStart.unixSeconds() - 100 * 86'400, kRecentStart.unixSeconds() - 95 * 86'400);
    auto recent = test::finishedRecording("recent", kRecentStart.unixSeconds(), kRecentStart.unixSeconds() + 10);
    for (auto* recording : {&old, &recent}) recording->payloadPath = store.savePayload(test::payloadOf(*recording)).file.string();
    store.saveIndex({old, recent});

    library.load(Date::now());
    ASSERT_EQ(library.recordings().size(), 1u);
    EXPECT_EQ(library.recordings()[0].id, recent.id);
    EXPECT_FALSE(std::filesystem::exists(old.payloadPath));
    EXPECT_EQ(messages(), std::vector<std::string>{"Recording retention applied"});
    EXPECT_EQ(logs[0].details, "Deleted 1 recordings older than 90 days");

    library.deleteRecording(recent);
    EXPECT_TRUE(library.recordings().empty());
    EXPECT_FALSE(std::filesystem::exists(recent.payloadPath));
    EXPECT_EQ(indexSize(), 0u);
    EXPECT_EQ(logs.back().message, "Recording deleted");
    EXPECT_EQ(logs.back().details, "recent");
}

}  // namespace
}  // namespace kestrix
