/*
 * Checks how the store keeps recordings in a folder: an index.json that lists them and a payload
 * file for each. The fixture's saved() writes a payload and returns the recording with its path
 * and size; a test then writes the index, through saveIndex or by hand, and looks at what
 * loadIndex returns and what it leaves on disk. Entries and problems are checked apart, since one
 * load can return good entries and still report trouble. The later tests turn to damaged indexes,
 * a rewrite that fails and removal by date.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "RecordingTestSupport.hpp"
#include "recording/SessionRecordingStore.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

// Unix seconds. The tests place their recordings relative to this, so order and cutoffs do not
// depend on the clock.
constexpr double kStartSeconds = 1'760'000'000;

class RecordingStoreTest : public ::testing::Test {
protected:
    test::TemporaryDirectory folder{"recordings"};
    test::TemporaryDirectory elsewhere{"elsewhere"};
    // Members are initialised in the order of declaration, so folder has to stand above the store
    // that uses its path.
    SessionRecordingStore store{folder.path()};

    // In the order of the saved() calls: payloads[1] belongs to the second recording saved.
    std::vector<RecordingPayload> payloads;

    // Path and size are known only once the payload is written, so they are set on the returned
    // recording afterwards. The recording is in no index until the test writes one.
    Recording saved(const std::string& title, double start, std::optional<double> end = std::nullopt) {
        auto recording = test::finishedRecording(title, start, end);
        payloads.push_back(test::payloadOf(recording));
        const auto file = store.savePayload(payloads.back());
        recording.payloadPath = file.file.string();
        recording.sizeBytes = file.sizeBytes;
        return recording;
    }

    // Replaces the index without going through the store, so a test can put any bytes there.
    void writeIndex(const std::string& text) const { std::ofstream(folder.path() / "index.json") << text; }

    // Directory order is unspecified, so callers check that there is exactly one file before they
    // use the first.
    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            if (entry.path().filename().string().starts_with("index.json.unreadable-")) found.push_back(entry.path());
        }
        return found;
    }
};

// Beta and alpha start at the same second, so a tie-break decides. Comparing titles byte by byte
// would put Beta first, since 'B' (66) is below 'a' (97); the expected order is alpha first.
TEST_F(RecordingStoreTest, SavedRecordingsLoadBackNewestFirstWithTheirPayloads) {
    const auto older = saved("older", kStartSeconds, kStartSeconds + 60);
    const auto beta = saved("Beta", kStartSeconds + 100, kStartSeconds + 160);
    const auto alpha = saved("alpha", kStartSeconds + 100, kStartSeconds + 130);
    store.saveIndex({older, beta, alpha});

    const auto index = test::readFileText(folder.path() / "index.json");
    EXPECT_NE(index.find("\\/"), std::string::npos) << "slashes are written escaped";
    const auto loaded = store.loadIndex();
    EXPECT_TRUE(loaded.problems.empty());
    ASSERT_EQ(loaded.recordings.size(), 3u);
    EXPECT_EQ(loaded.recordings[0], alpha);
    EXPECT_EQ(loaded.recordings[1], beta);
    EXPECT_EQ(loaded.recordings[2], older);
    EXPECT_EQ(store.loadPayload(beta), payloads[1]);
}

TEST_F(RecordingStoreTest, AFirstLoadMakesTheFolderAndNoIndex) {
    // Neither "new" nor "Recordings" exists yet, so the load has to create both levels.
    SessionRecordingStore fresh(folder.path() / "new" / "Recordings");
    EXPECT_TRUE(fresh.loadIndex().recordings.empty());
    EXPECT_TRUE(fs::is_directory(folder.path() / "new" / "Recordings"));
    EXPECT_FALSE(fs::exists(fresh.indexFile()));
}

TEST_F(RecordingStoreTest, AnEntryWhosePayloadWasRemovedIsDroppedFromTheIndex) {
    const auto kept = saved("kept", kStartSeconds);
    const auto gone = saved("gone", kStartSeconds + 1);
    store.saveIndex({kept, gone});
    fs::remove(gone.payloadPath);
    const auto loaded = store.loadIndex();
    ASSERT_EQ(loaded.recordings.size(), 1u);
    EXPECT_EQ(loaded.recordings[0].id, kept.id);
    // Read from disk: nothing has called saveIndex since the removal, so the load itself rewrote
    // the index.
    EXPECT_EQ(nlohmann::json::parse(test::readFileText(store.indexFile())).size(), 1u);
    EXPECT_TRUE(asideFiles().empty()) << "a readable index is rewritten in place";
}

// An index is a file anybody may edit: the paths in it must never choose what is read or removed.
TEST_F(RecordingStoreTest, PayloadPathsOfTheIndexNeverReachFilesOutsideTheFolder) {
    const auto victim = elsewhere.path() / "victim.txt";
    std::ofstream(victim) << "private";
    struct Case {
        std::string name;
        std::string payloadPath;
        bool linkNamedPayload;  // <ID>.json in the folder is a symbolic link to the victim
    };
    const std::vector<Case> cases{
        {"absolute path elsewhere", victim.string(), false},
        {"system file", "/etc/passwd", false},
        {"climbing out", (folder.path() / ".." / elsewhere.path().filename() / "victim.txt").string(), false},
        {"payload name is a link", "ignored", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dated 400 days before the cutoff used below, so retention does pick this recording and
        // would remove the victim if it followed the path.
        auto recording = test::finishedRecording("edited", kStartSeconds - 400 * 86'400, kStartSeconds - 400 * 86'400, c.payloadPath);
        const auto named = folder.path() / Recording::payloadFileName(recording.id);
        if (c.linkNamedPayload) fs::create_symlink(victim, named);
        writeIndex(nlohmann::json::array({toJSON(recording, DateCoding::iso8601)}).dump());

        EXPECT_TRUE(store.loadIndex().recordings.empty());
        EXPECT_THROW(store.loadPayload(recording), RecordingStoreError);
        store.deletePayload(recording);
        // The recording leaves the list although no file was removed for it.
        EXPECT_TRUE(store.removeRecordings({recording}, Date::fromUnixSeconds(kStartSeconds)).empty());
        EXPECT_EQ(test::readFileText(victim), "private");
        EXPECT_TRUE(fs::exists("/etc/passwd"));
        if (c.linkNamedPayload) {
            EXPECT_TRUE(fs::is_symlink(named)) << "what is not a regular file is left alone";
            fs::remove(named);
        }
    }
}

TEST_F(RecordingStoreTest, ADamagedEntryCostsOnlyItselfAndTheOldIndexIsKeptAside) {
    const auto first = saved("first", kStartSeconds);
    const auto second = saved("second", kStartSeconds + 10);
    // Its payload is on disk, so the missing status is the only reason to drop this entry.
    auto broken = toJSON(saved("broken", kStartSeconds + 20), DateCoding::iso8601);
    broken.erase("status");
    const auto text = nlohmann::json::array({toJSON(first, DateCoding::iso8601), broken, "not a record",
                                             toJSON(second, DateCoding::iso8601)})
                          .dump();
    writeIndex(text);

    const auto loaded = store.loadIndex();
    ASSERT_EQ(loaded.recordings.size(), 2u);
    EXPECT_EQ(loaded.recordings[0].id, second.id);
    EXPECT_EQ(loaded.recordings[1].id, first.id);
    EXPECT_EQ(loaded.problems.size(), 2u);
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    // The old text is kept byte for byte, with the damaged entries, while index.json now holds the
    // two good ones.
    EXPECT_EQ(test::readFileText(aside[0]), text);
    EXPECT_EQ(nlohmann::json::parse(test::readFileText(store.indexFile())).size(), 2u);
}

TEST_F(RecordingStoreTest, AnUnreadableIndexLoadsEmptyAndIsMovedAsideBeforeTheNextWrite) {
    const auto recording = saved("kept", kStartSeconds);
    // Broken syntax, valid JSON that is not an array, and a NUL byte inside the text. The last
    // needs its length of 7, because a string built from the bare literal would end at the NUL.
    const std::vector<std::string> damaged{"{not json", "{\"an\": \"object\"}", std::string("[1,\0 2]", 7)};
    for (const auto& text : damaged) {
        // Clears what the previous round set aside, so the count of one below belongs to this
        // round.
        for (const auto& file : asideFiles()) fs::remove(file);
        writeIndex(text);
        const auto loaded = store.loadIndex();
        EXPECT_TRUE(loaded.recordings.empty());
        EXPECT_FALSE(loaded.problems.empty());
        EXPECT_EQ(test::readFileText(store.indexFile()), text) << "left as it was";

        // Loading alone left the damaged file in place; this write is what moves it aside.
        store.saveIndex({recording});
        const auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(test::readFileText(aside[0]), text);
        EXPECT_EQ(store.loadIndex().recordings.size(), 1u);
    }
}

TEST_F(RecordingStoreTest, AFailedRewriteKeepsTheLoadedList) {
    const auto kept = saved("kept", kStartSeconds);
    const auto gone = saved("gone", kStartSeconds + 1);
    store.saveIndex({kept, gone});
    fs::remove(gone.payloadPath);
    const auto before = test::readFileText(store.indexFile());
    SessionRecordingStore::LoadedIndex loaded;
    {
        // The missing payload makes the load rewrite the index, and the limit makes that write
        // fail. The block ends the limit before anything else is written.
        test::FileSizeLimit limit(16);
        loaded = store.loadIndex();
    }
    ASSERT_EQ(loaded.recordings.size(), 1u);
    EXPECT_EQ(loaded.recordings[0].id, kept.id);
    EXPECT_FALSE(loaded.problems.empty());
    // A failed rewrite must not cut short or replace the index already on disk.
    EXPECT_EQ(test::readFileText(store.indexFile()), before);
}

// The end date decides, or the start date if there is no end, and the cutoff itself still counts
// as kept: an end at cutoff - 1 is removed, one at cutoff stays.
TEST_F(RecordingStoreTest, RetentionDeletesPayloadsThatEndedBeforeTheCutoff) {
    const double cutoff = kStartSeconds;
    struct Case {
        std::string name;
        double start;
        std::optional<double> end;
        bool stored;
        bool kept;
    };
    const std::vector<Case> cases{
        {"ended at the cutoff", cutoff - 100, cutoff, true, true},
        {"ended a second earlier", cutoff - 100, cutoff - 1, true, false},
        {"no end, started earlier", cutoff - 1, std::nullopt, true, false},
        {"no end, started at the cutoff", cutoff, std::nullopt, true, true},
        {"never stored", cutoff - 1e6, cutoff - 1e6, false, true},
    };
    std::vector<Recording> recordings;
    for (const auto& c : cases) {
        // A recording that was never stored has an empty payload path and stays listed however old
        // it is.
        recordings.push_back(c.stored ? saved(c.name, c.start, c.end) : test::finishedRecording(c.name, c.start, c.end, ""));
    }
    const auto kept = store.removeRecordings(recordings, Date::fromUnixSeconds(cutoff));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const bool listed = std::any_of(kept.begin(), kept.end(), [&](const Recording& r) { return r.id == recordings[i].id; });
        EXPECT_EQ(listed, cases[i].kept);
        if (cases[i].stored) {
            // The list and the disk have to agree: a payload exists exactly when its recording is
            // still listed.
            EXPECT_EQ(fs::exists(recordings[i].payloadPath), cases[i].kept);
        }
    }
}

}  // namespace
}  // namespace kestrix
