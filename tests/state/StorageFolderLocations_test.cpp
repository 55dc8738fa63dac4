/*
 * Tests how a storage folder is validated and how the recordings and backup folders are restored
 * from preferences. Each location has two stored values, an encoded folder reference and a plain
 * path. A usable reference decides the folder, the trimmed path is the fallback, and with neither
 * the default applies. The tests write preferences first, then construct the locations object and
 * call both load methods before reading results. The fixture builds a small real folder tree,
 * since validation and link resolution look at the file system.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "state/StorageFolderLocations.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

class StorageFolderLocationsTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root() / "chosen");
        fs::create_directories(root() / "locked");
        // Readable and searchable but not writable, so the folder passes the existence and type
        // checks and fails only on writing.
        fs::permissions(root() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        std::ofstream(root() / "file.txt") << "x";
        fs::create_directory_symlink(root() / "chosen", root() / "link");
    }
    // Runs before the fixture's members are destroyed, so folder_ gets its subfolder back with
    // full permissions when it cleans up.
    void TearDown() override { fs::permissions(root() / "locked", fs::perms::owner_all); }

    fs::path root() const { return folder_.path(); }
    // Encodes the folder with the class's own function, so the tests do not depend on the byte
    // format.
    void storeReference(std::string_view key, const fs::path& folder) {
        preferences_.setValue(std::string(key), StorageFolderLocations::folderReferenceData(folder));
    }

    test::TemporaryDirectory folder_{"storage"};
    InMemoryPreferencesStore preferences_;
    // Only compared as a path; the tests never create it.
    fs::path defaultBackups_ = "/defaults/Kestrix/Backups";
};

TEST_F(StorageFolderLocationsTest, ValidatesFolders) {
    struct Case {
        std::string name;
        fs::path folder;
        StorageFolderProblem expected;
    };
    // The order of the checks shows in the results. "chosen" is refused as relative although a
    // folder of that name exists under root(), and a path below a regular file counts as missing,
    // not as an error of its own.
    const std::vector<Case> cases{
        {"writable folder", root() / "chosen", StorageFolderProblem::none},
        {"link to a folder", root() / "link", StorageFolderProblem::none},
        {"relative path", "chosen", StorageFolderProblem::notAbsolute},
        {"missing", root() / "gone", StorageFolderProblem::missing},
        {"below a file", root() / "file.txt" / "x", StorageFolderProblem::missing},
        {"a file", root() / "file.txt", StorageFolderProblem::notAFolder},
        {"read-only folder", root() / "locked", StorageFolderProblem::notWritable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Permission bits do not stop the superuser.
        if (c.expected == StorageFolderProblem::notWritable && ::geteuid() == 0) continue;
        EXPECT_EQ(validateStorageFolder(c.folder), c.expected);
    }
}

// The two locations treat a differing path differently in what can be seen here. Recordings ignore
// "other" in favour of "chosen". Backups also use "chosen" as the folder, yet
// backupDirectoryPath() still returns the stored "/shown/elsewhere".
TEST_F(StorageFolderLocationsTest, AUsableReferenceWinsAndTheStoredPathIsShown) {
    storeReference(StorageFolderLocations::recordingsBookmarkKey, root() / "chosen");
    preferences_.setValue(std::string(StorageFolderLocations::recordingsPathKey), (root() / "other").string());
    storeReference(StorageFolderLocations::backupBookmarkKey, root() / "chosen");
    preferences_.setValue(std::string(StorageFolderLocations::backupPathKey), std::string("/shown/elsewhere"));
    StorageFolderLocations locations(preferences_, defaultBackups_);
    locations.loadRecordingsStorageLocation();
    locations.loadBackupStorageLocation();
    // The expected value is canonical because the temporary folder may itself lie behind a link,
    // in which case the plain path would not match.
    EXPECT_EQ(locations.recordingsStorageDirectoryOverrideURL(), fs::canonical(root() / "chosen"));
    EXPECT_EQ(locations.backupStorageDirectoryOverrideURL(), fs::canonical(root() / "chosen"));
    EXPECT_EQ(locations.backupDirectoryPath(), "/shown/elsewhere");
    EXPECT_TRUE(locations.backupStorageIsCustom());
}

TEST_F(StorageFolderLocationsTest, AnUnusableReferenceFallsBackToTheTrimmedPath) {
    // Three references are well formed but point to something unusable, and the last is raw bytes.
    // All must be passed over without an error reaching the caller.
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> references{
        {"missing folder", StorageFolderLocations::folderReferenceData(root() / "gone")},
        {"a file", StorageFolderLocations::folderReferenceData(root() / "file.txt")},
        {"relative", StorageFolderLocations::folderReferenceData("chosen")},
        {"damaged", {0xff, 0xfe, 0x00, 0x2f}},
    };
    for (const auto& [name, data] : references) {
        SCOPED_TRACE(name);
        preferences_.setValue(std::string(StorageFolderLocations::recordingsBookmarkKey), data);
        // Whitespace on both ends is removed, including tabs and newlines: " /rec/path \n" becomes
        // "/rec/path". The test creates neither folder, so the fallback does not depend on the
        // folder being there.
        preferences_.setValue(std::string(StorageFolderLocations::recordingsPathKey), std::string(" /rec/path \n"));
        preferences_.setValue(std::string(StorageFolderLocations::backupBookmarkKey), data);
        preferences_.setValue(std::string(StorageFolderLocations::backupPathKey), std::string("\t/backup/path\n"));
        StorageFolderLocations locations(preferences_, defaultBackups_);
        locations.loadRecordingsStorageLocation();
        locations.loadBackupStorageLocation();
        EXPECT_EQ(locations.recordingsStorageDirectoryOverrideURL(), fs::path("/rec/path"));
        EXPECT_EQ(locations.backupStorageDirectoryOverrideURL(), fs::path("/backup/path"));
        EXPECT_EQ(locations.backupDirectoryPath(), "/backup/path");
        EXPECT_TRUE(locations.backupStorageIsCustom());
        // Only a usable reference is ever rewritten.
        EXPECT_EQ(preferences_.data(std::string(StorageFolderLocations::backupBookmarkKey)), data);
    }
}

TEST_F(StorageFolderLocationsTest, NothingStoredMeansTheDefaults) {
    // A path of whitespace only is trimmed to nothing and counts as not stored. Recordings then
    // have no override at all, while the backup path shows the default and is not marked custom.
    preferences_.setValue(std::string(StorageFolderLocations::recordingsPathKey), std::string("   "));
    preferences_.setValue(std::string(StorageFolderLocations::backupPathKey), std::string(" \n "));
    StorageFolderLocations locations(preferences_, defaultBackups_);
    locations.loadRecordingsStorageLocation();
    locations.loadBackupStorageLocation();
    EXPECT_EQ(locations.recordingsStorageDirectoryOverrideURL(), std::nullopt);
    EXPECT_EQ(locations.backupStorageDirectoryOverrideURL(), std::nullopt);
    EXPECT_EQ(locations.backupDirectoryPath(), defaultBackups_.string());
    EXPECT_FALSE(locations.backupStorageIsCustom());
}

TEST_F(StorageFolderLocationsTest, AReferenceThroughALinkIsRenewedToTheRealFolder) {
    storeReference(StorageFolderLocations::recordingsBookmarkKey, root() / "link");
    storeReference(StorageFolderLocations::backupBookmarkKey, root() / "link");
    StorageFolderLocations locations(preferences_, defaultBackups_);
    locations.loadRecordingsStorageLocation();
    locations.loadBackupStorageLocation();
    // The link and "chosen" lead to the same folder, so this is the value both locations must
    // arrive at.
    const auto real = fs::canonical(root() / "chosen");
    EXPECT_EQ(locations.recordingsStorageDirectoryOverrideURL(), real);
    EXPECT_EQ(locations.backupDirectoryPath(), real.string());
    for (auto key : {StorageFolderLocations::recordingsBookmarkKey, StorageFolderLocations::backupBookmarkKey}) {
        // Loading writes to the preferences: the reference to the link is replaced by one to the
        // real folder, so later loads no longer depend on the link.
        EXPECT_EQ(preferences_.data(std::string(key)), StorageFolderLocations::folderReferenceData(real));
    }
    // Renewal touches the reference only. No path entry is created, so the path shown above came
    // from the resolved folder.
    EXPECT_FALSE(preferences_.contains(std::string(StorageFolderLocations::backupPathKey)));
}

}  // namespace
}  // namespace kestrix
