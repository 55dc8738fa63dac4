#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "platform/PreferencesStore.hpp"

namespace kestrix {

// Why a stored folder cannot be used as a storage folder.
enum class StorageFolderProblem { none, notAbsolute, missing, notAFolder, notWritable };

// Checks that the path is absolute, exists (links followed), is a folder and can be written to.
StorageFolderProblem validateStorageFolder(const std::filesystem::path& folder);

// Restores the user-chosen recordings and backup folders at start-up. A folder reference is kept as the
// folder's absolute path (UTF-8 bytes) under the "storageBookmark" key; it resolves only when the folder
// passes validateStorageFolder, and one that no longer names the folder's real path is renewed. When it
// does not resolve, the plain path text under the "storagePath" key is used as it is.
class StorageFolderLocations {
public:
    enum class Property { recordingsStorageDirectoryOverrideURL, backupStorageDirectoryOverrideURL, backupDirectoryPath,
                          backupStorageIsCustom };

    static constexpr std::string_view recordingsBookmarkKey = "app.preferences.recordings.storageBookmark";
    static constexpr std::string_view recordingsPathKey = "app.preferences.recordings.storagePath";
    static constexpr std::string_view backupBookmarkKey = "app.preferences.backup.storageBookmark";
    static constexpr std::string_view backupPathKey = "app.preferences.backup.storagePath";

    StorageFolderLocations(PreferencesStore& preferences, std::filesystem::path defaultBackupDirectory);

    boost::signals2::signal<void(Property)> changed;

    void loadRecordingsStorageLocation();
    void loadBackupStorageLocation();

    // The folder the recording store should use instead of its default; none for the default.
    const std::optional<std::filesystem::path>& recordingsStorageDirectoryOverrideURL() const {
        return recordingsStorageDirectoryOverrideURL_;
    }
    // A chosen recordings folder with its reference, or none for the default folder (both keys removed).
    void applyRecordingsStorage(const std::optional<std::filesystem::path>& folder,
                                const std::optional<std::vector<std::uint8_t>>& reference);
    const std::optional<std::filesystem::path>& backupStorageDirectoryOverrideURL() const {
        return backupStorageDirectoryOverrideURL_;
    }
    const std::string& backupDirectoryPath() const { return backupDirectoryPath_; }
    const std::filesystem::path& defaultBackupDirectory() const { return defaultBackupDirectory_; }
    // The override in force (the default folder when none), or none.
    std::filesystem::path currentBackupDirectory() const {
        return backupStorageDirectoryOverrideURL_.value_or(defaultBackupDirectory_);
    }
    // A chosen folder with its reference (stored under the two keys; no reference removes its key), or none
    // to go back to the default folder (both keys removed).
    void applyBackupStorage(const std::optional<std::filesystem::path>& folder,
                            const std::optional<std::vector<std::uint8_t>>& reference);
    bool backupStorageIsCustom() const { return backupStorageIsCustom_; }

    // How the names of automatic backups begin; a time stamp and ".json" follow.
    static constexpr std::string_view automaticBackupPrefix = "kestrix-auto-backup-";
    // The newest automatic backup of the current folder by the time stamp in its name, or none.
    std::optional<std::filesystem::path> newestAutomaticBackup() const;

    // The stored form of a folder reference.
    static std::vector<std::uint8_t> folderReferenceData(const std::filesystem::path& folder);

private:
    struct ResolvedFolder {
        std::filesystem::path folder;
        bool stale = false;
    };
    std::optional<ResolvedFolder> resolve(std::string_view key) const;
    std::optional<std::string> storedPath(std::string_view key) const;
    void renew(std::string_view key, const std::filesystem::path& folder);
    void storeFolder(std::string_view pathKey, std::string_view bookmarkKey, const std::optional<std::filesystem::path>& folder,
                     const std::optional<std::vector<std::uint8_t>>& reference);

    PreferencesStore& preferences_;
    std::filesystem::path defaultBackupDirectory_;
    std::optional<std::filesystem::path> recordingsStorageDirectoryOverrideURL_;
    std::optional<std::filesystem::path> backupStorageDirectoryOverrideURL_;
    std::string backupDirectoryPath_;
    bool backupStorageIsCustom_ = false;
};

}  // namespace kestrix
