/*
 * Holds the chosen recordings and backup folders in memory and mirrors them to the preferences,
 * each as a path text and a byte reference. Loading tries the reference first, through resolve()
 * and validateStorageFolder(), and falls back to the path text. Applying sets the members, writes
 * the keys through storeFolder() and then signals. Until a backup folder is loaded or applied,
 * backupDirectoryPath() is empty, although currentBackupDirectory() already gives the default.
 */
#include "state/StorageFolderLocations.hpp"

#include <system_error>

#include <unistd.h>

#include "platform/Text.hpp"

namespace kestrix {

StorageFolderProblem validateStorageFolder(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) return StorageFolderProblem::notAbsolute;
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    // A status that cannot be read, for instance because a parent folder denies access, is
    // reported as missing as well.
    if (error || !std::filesystem::exists(status)) return StorageFolderProblem::missing;
    if (!std::filesystem::is_directory(status)) return StorageFolderProblem::notAFolder;
    // Writing a file needs write and search permission on the folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return StorageFolderProblem::notWritable;
    return StorageFolderProblem::none;
}

StorageFolderLocations::StorageFolderLocations(PreferencesStore& preferences, std::filesystem::path defaultBackupDirectory)
    : preferences_(preferences), defaultBackupDirectory_(std::move(defaultBackupDirectory)) {}

// Stores the path's bytes without a terminator; resolve() rebuilds the text from exactly these
// bytes.
std::vector<std::uint8_t> StorageFolderLocations::folderReferenceData(const std::filesystem::path& folder) {
    const auto& text = folder.native();
    return {text.begin(), text.end()};
}

std::optional<StorageFolderLocations::ResolvedFolder> StorageFolderLocations::resolve(std::string_view key) const {
    const auto data = preferences_.data(std::string(key));
    if (!data || data->empty()) return std::nullopt;
    const std::string text(data->begin(), data->end());
    // A NUL would cut the path short in system calls while the text kept the rest, so such data
    // counts as no reference, as do bytes that are not UTF-8.
    if (text.find('\0') != std::string::npos || !text::isValidUTF8(text)) return std::nullopt;
    const std::filesystem::path stored(text);
    if (validateStorageFolder(stored) != StorageFolderProblem::none) return std::nullopt;
    std::error_code error;
    auto real = std::filesystem::canonical(stored, error);
    if (error) return std::nullopt;
    // Stale means the stored text differs from the real path: "/data/link" pointing to "/mnt/rec"
    // yields "/mnt/rec" and true, and the caller then rewrites the reference.
    return ResolvedFolder{real, real.native() != text};
}

std::optional<std::string> StorageFolderLocations::storedPath(std::string_view key) const {
    const auto text = preferences_.string(std::string(key));
    if (!text) return std::nullopt;
    // Blank text counts as no path, so it cannot become an empty override.
    std::string path(text::trimmingWhitespaceAndNewlines(*text));
    if (path.empty()) return std::nullopt;
    return path;
}

void StorageFolderLocations::renew(std::string_view key, const std::filesystem::path& folder) {
    preferences_.setValue(std::string(key), folderReferenceData(folder));
}

void StorageFolderLocations::loadRecordingsStorageLocation() {
    recordingsStorageDirectoryOverrideURL_.reset();
    if (auto resolved = resolve(recordingsBookmarkKey)) {
        recordingsStorageDirectoryOverrideURL_ = resolved->folder;
        // Rewrites only the reference; the path text under its own key stays as the user's choice
        // was stored.
        if (resolved->stale) renew(recordingsBookmarkKey, resolved->folder);
        changed(Property::recordingsStorageDirectoryOverrideURL);
        return;
    }
    if (auto path = storedPath(recordingsPathKey)) {
        recordingsStorageDirectoryOverrideURL_ = std::filesystem::path(*path);
        changed(Property::recordingsStorageDirectoryOverrideURL);
    }
}

void StorageFolderLocations::loadBackupStorageLocation() {
    const auto path = storedPath(backupPathKey);
    if (auto resolved = resolve(backupBookmarkKey)) {
        backupStorageDirectoryOverrideURL_ = resolved->folder;
        // The shown path prefers the stored text even when the reference resolves. With the text
        // "/data/link" and the real folder "/mnt/rec", files go to the latter while the former is
        // displayed.
        backupDirectoryPath_ = path ? *path : resolved->folder.string();
        backupStorageIsCustom_ = true;
        if (resolved->stale) renew(backupBookmarkKey, resolved->folder);
    } else if (path) {
        backupStorageDirectoryOverrideURL_ = std::filesystem::path(*path);
        backupDirectoryPath_ = *path;
        backupStorageIsCustom_ = true;
    } else {
        backupStorageDirectoryOverrideURL_.reset();
        backupDirectoryPath_ = defaultBackupDirectory_.string();
        backupStorageIsCustom_ = false;
    }
    // Sent after all three members are set, so a listener to one property reads matching values of
    // the others.
    changed(Property::backupStorageDirectoryOverrideURL);
    changed(Property::backupDirectoryPath);
    changed(Property::backupStorageIsCustom);
}

void StorageFolderLocations::applyBackupStorage(const std::optional<std::filesystem::path>& folder,
                                                const std::optional<std::vector<std::uint8_t>>& reference) {
    backupStorageDirectoryOverrideURL_ = folder;
    // Depends on the assignment above, since currentBackupDirectory() reads the override; in the
    // other order the path would be that of the previous folder.
    backupDirectoryPath_ = currentBackupDirectory().string();
    backupStorageIsCustom_ = folder.has_value();
    // Saving precedes the signals, so a listener that reads the preferences finds the new choice.
    storeFolder(backupPathKey, backupBookmarkKey, folder, reference);
    changed(Property::backupStorageDirectoryOverrideURL);
    changed(Property::backupDirectoryPath);
    changed(Property::backupStorageIsCustom);
}

void StorageFolderLocations::applyRecordingsStorage(const std::optional<std::filesystem::path>& folder,
                                                    const std::optional<std::vector<std::uint8_t>>& reference) {
    recordingsStorageDirectoryOverrideURL_ = folder;
    storeFolder(recordingsPathKey, recordingsBookmarkKey, folder, reference);
    changed(Property::recordingsStorageDirectoryOverrideURL);
}

void StorageFolderLocations::storeFolder(std::string_view pathKey, std::string_view bookmarkKey,
                                         const std::optional<std::filesystem::path>& folder,
                                         const std::optional<std::vector<std::uint8_t>>& reference) {
    if (!folder) {
        preferences_.remove(std::string(pathKey));
        preferences_.remove(std::string(bookmarkKey));
        return;
    }
    preferences_.setValue(std::string(pathKey), folder->string());
    if (reference) {
        preferences_.setValue(std::string(bookmarkKey), *reference);
    } else {
        // An old reference must not outlive a new path: loading tries the reference first, so a
        // leftover one would bring the previous folder back at the next start.
        preferences_.remove(std::string(bookmarkKey));
    }
}

std::optional<std::filesystem::path> StorageFolderLocations::newestAutomaticBackup() const {
    std::optional<std::filesystem::path> newest;
    std::error_code error;
    // The error code keeps a missing or unreadable folder from throwing; the loop then does not
    // start and the result is none.
    for (std::filesystem::directory_iterator entry(currentBackupDirectory(), error), end; !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().string();
        if (!name.starts_with(automaticBackupPrefix) || !name.ends_with(".json") || !entry->is_regular_file(error)) continue;
        // Names are compared as text and file times are not consulted. As the prefix is the same,
        // the stamps decide, which finds the newest only while they sort as text in time order, as
        // fixed-width digits with the largest unit first do.
        if (!newest || name > newest->filename().string()) newest = entry->path();
    }
    return newest;
}

}  // namespace kestrix
