#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

#include "backup/BackupOperations.hpp"
#include "state/SSHKeyManager.hpp"
#include "support/TestEnvironment.hpp"
#include "BackupTestSupport.hpp"

namespace kestrix {
namespace {

// Noon of the given local calendar day, so no time zone moves it to another day.
Date localNoon(int year, int month, int day) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return Date::fromUnixSeconds(static_cast<double>(std::mktime(&local)));
}

std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

void setModificationTime(const std::filesystem::path& path, const Date& date) {
    const utimbuf times{static_cast<std::time_t>(date.unixSeconds()), static_cast<std::time_t>(date.unixSeconds())};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

struct ClockedState {
    test::TemporaryDirectory home{"auto-backup"};
    std::filesystem::path folder = home.path() / "data" / "Kestrix" / "Backups";
    test::BackupStateParts parts;
    Date now = localNoon(2025, 3, 10);
    std::shared_ptr<AppState> state;

    ClockedState() {
        AppStateHooks hooks;
        hooks.performAutomaticBackup = automaticBackupHook([this] { return now; });
        state = test::makeBackupState(parts, folder, hooks);
        state->upsertHosts({test::backupHost("web", "10.0.0.2")});
        state->saveHosts();
    }
};

TEST(AutomaticBackup, RunsOncePerCalendarDayIntoAPrivateFolder) {
    ClockedState clocked;
    clocked.state->runAutomaticBackupIfDue(clocked.now);
    ASSERT_EQ(folderNames(clocked.folder), std::vector<std::string>{"kestrix-auto-backup-20250310-120000.json"});
    EXPECT_EQ(modeOf(clocked.folder), 0700);
    EXPECT_EQ(modeOf(clocked.folder.parent_path()), 0700) << "missing parents are private too";
    const auto file = clocked.folder / "kestrix-auto-backup-20250310-120000.json";
    EXPECT_EQ(modeOf(file), 0600);
    const auto envelope = readConfigurationBackupFile(file);
    EXPECT_EQ(envelope.scope, AppBackupScope::full);
    ASSERT_TRUE(envelope.payload.hosts);
    EXPECT_EQ(envelope.payload.hosts->size(), 1u);
    EXPECT_EQ(clocked.state->preferences().lastAutomaticBackupAt, clocked.now);
    EXPECT_EQ(clocked.state->logs().front().message, "Automatic backup saved");
    EXPECT_TRUE(clocked.state->backupStatusMessage().empty()) << "a scheduled success says nothing";

    clocked.now = clocked.now.addingSeconds(5 * 3600);
    clocked.state->runAutomaticBackupIfDue(clocked.now);
    EXPECT_EQ(folderNames(clocked.folder).size(), 1u) << "later the same day: nothing";

    clocked.now = localNoon(2025, 3, 11);
    clocked.state->runAutomaticBackupIfDue(clocked.now);
    EXPECT_EQ(folderNames(clocked.folder).size(), 2u);

    // The recorded time survives a restart and keeps the day's backup from repeating.
    AppStateHooks hooks;
    hooks.performAutomaticBackup = automaticBackupHook([&] { return clocked.now; });
    auto restarted = test::makeBackupState(clocked.parts, clocked.folder, hooks);
    restarted->runAutomaticBackupIfDue(clocked.now);
    EXPECT_EQ(folderNames(clocked.folder).size(), 2u);
}

TEST(AutomaticBackup, RetentionDeletesOnlyOldAutomaticBackups) {
    ClockedState clocked;
    clocked.now = Date::now();
    std::filesystem::create_directories(clocked.folder);
    const auto old = clocked.now.addingSeconds(-40 * 86400.0);
    const std::vector<std::pair<std::string, bool>> files = {
        {"kestrix-auto-backup-20200101-000000.json", false},
        {"kestrix-auto-backup-20200102-000000.JSON", false},
        {"KESTRIX-AUTO-BACKUP-20200101-000000.json", true},
        {"kestrix-full-backup-20200101-000000.json", true},
        {"kestrix-auto-backup-20200101-000000.txt", true},
        {"notes.txt", true},
    };
    for (const auto& [name, kept] : files) {
        test::writeFileText(clocked.folder / name, "{}");
        setModificationTime(clocked.folder / name, old);
    }
    test::writeFileText(clocked.folder / "kestrix-auto-backup-recent.json", "{}");
    setModificationTime(clocked.folder / "kestrix-auto-backup-recent.json", clocked.now.addingSeconds(-20 * 86400.0));

    runAutomaticBackupNow(*clocked.state, clocked.now);

    const auto names = folderNames(clocked.folder);
    for (const auto& [name, kept] : files) {
        EXPECT_EQ(std::ranges::find(names, name) != names.end(), kept) << name;
    }
    EXPECT_NE(std::ranges::find(names, "kestrix-auto-backup-recent.json"), names.end());
    EXPECT_EQ(clocked.state->backupStatusMessage().rfind("Backup salvat: ", 0), 0u);

    // A shorter retention prunes at once.
    setBackupRetentionDays(*clocked.state, 10, clocked.now);
    const auto pruned = folderNames(clocked.folder);
    EXPECT_EQ(std::ranges::find(pruned, "kestrix-auto-backup-recent.json"), pruned.end());
}

TEST(AutomaticBackup, RetentionSettingIsClampedAndSaved) {
    ClockedState clocked;
    setBackupRetentionDays(*clocked.state, 0, clocked.now);
    EXPECT_EQ(clocked.state->preferences().backupRetentionDays, 1);
    setBackupRetentionDays(*clocked.state, 400, clocked.now);
    EXPECT_EQ(clocked.state->preferences().backupRetentionDays, 365);
    EXPECT_EQ(modeOf(clocked.folder), 0700) << "the pruning made the folder";
    auto restarted = test::makeBackupState(clocked.parts, clocked.folder);
    EXPECT_EQ(restarted->preferences().backupRetentionDays, 365);
}

TEST(AutomaticBackup, AFailedWriteIsReportedAndLeavesTheDayOpen) {
    ClockedState clocked;
    std::filesystem::create_directories(clocked.folder.parent_path());
    test::writeFileText(clocked.folder, "a file where the folder should be");

    runAutomaticBackupNow(*clocked.state, clocked.now);
    EXPECT_EQ(clocked.state->backupStatusMessage().rfind("Backup eșuat: ", 0), 0u);
    EXPECT_EQ(clocked.state->logs().front().message, "Manual automatic backup failed");
    EXPECT_FALSE(clocked.state->preferences().lastAutomaticBackupAt);

    clocked.state->runAutomaticBackupIfDue(clocked.now);
    EXPECT_EQ(clocked.state->backupStatusMessage().rfind("Backup automat eșuat: ", 0), 0u);
    EXPECT_EQ(clocked.state->logs().front().message, "Automatic backup failed");
}

TEST(AutomaticBackup, SwitchAndFolderChoiceFollowTheSettingsPage) {
    ClockedState clocked;
    setAutomaticBackupEnabled(*clocked.state, false, clocked.now);
    EXPECT_EQ(clocked.state->backupStatusMessage(), "Backup automat dezactivat");
    clocked.state->runAutomaticBackupIfDue(clocked.now);
    EXPECT_FALSE(std::filesystem::exists(clocked.folder)) << "switched off: no backup";

    setAutomaticBackupEnabled(*clocked.state, true, clocked.now);
    EXPECT_EQ(folderNames(clocked.folder).size(), 1u) << "switching on makes the day's backup";

    const auto chosen = clocked.home.path() / "chosen";
    std::filesystem::create_directories(chosen);
    clocked.parts.picker->folderAnswer = chosen;
    chooseBackupDirectory(*clocked.state);
    EXPECT_EQ(clocked.parts.picker->requests.back().startFolder, clocked.folder);
    EXPECT_TRUE(clocked.state->storageFolderLocations().backupStorageIsCustom());
    EXPECT_EQ(clocked.state->backupStatusMessage(), "Director backup: " + abbreviatedHomePath(chosen.string()));
    runAutomaticBackupNow(*clocked.state, localNoon(2025, 3, 12));
    EXPECT_EQ(folderNames(chosen).size(), 1u);

    auto restarted = test::makeBackupState(clocked.parts, clocked.folder);
    EXPECT_EQ(currentBackupDirectory(*restarted), chosen) << "the choice survives a restart";

    resetBackupDirectory(*clocked.state);
    EXPECT_FALSE(clocked.state->storageFolderLocations().backupStorageIsCustom());
    EXPECT_EQ(currentBackupDirectory(*clocked.state), clocked.folder);
    EXPECT_FALSE(clocked.parts.store->value(std::string(StorageFolderLocations::backupPathKey)));
    EXPECT_FALSE(clocked.parts.store->value(std::string(StorageFolderLocations::backupBookmarkKey)));
}

}  // namespace
}  // namespace kestrix
