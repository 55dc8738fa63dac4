#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "backup/ConfigurationBackup.hpp"
#include "platform/Date.hpp"
#include "state/AppStateTypes.hpp"

namespace kestrix {

class AppState;

// The largest backup file an import reads.
inline constexpr std::int64_t maximumBackupFileSize = 5'000'000;

// "kestrix-full-backup", "kestrix-hosts", "kestrix-macros".
std::string_view backupFileNamePrefix(AppBackupScope scope);
// "Full configuration", "Hosts", "Macros".
std::string_view backupScopeTitle(AppBackupScope scope);
// The local time as "yyyyMMdd-HHmmss".
std::string backupFileTimestamp(const Date& date);

// What a backup file holds, read and checked without applying anything.
struct BackupImportPreview {
    AppBackupScope scope = AppBackupScope::full;
    std::string appName;
    Date createdAt;
    std::int64_t hosts = 0;
    std::int64_t hostFolders = 0;
    std::int64_t macros = 0;
    std::int64_t snippets = 0;
    std::int64_t portForwardRules = 0;
    std::int64_t dashboardAlertRules = 0;
    bool hasSettings = false;
    std::string source;

    friend bool operator==(const BackupImportPreview&, const BackupImportPreview&) = default;
};

// Reads a backup file: only a regular file (never through a symbolic link, never a FIFO or device) of at
// most maximumBackupFileSize bytes, decoded strictly, of a known version and without secrets. Throws
// ConfigurationBackupError with the user-facing text.
ConfigurationBackupEnvelope readConfigurationBackupFile(const std::filesystem::path& file);
BackupImportPreview previewConfigurationBackup(const std::filesystem::path& file);

// Export: the save panel, then the file; the outcome in the status line and the log.
void exportConfigurationBackup(AppState& state, AppBackupScope scope);
// Writes the scope's backup readable by the user only (".json" added to a name without extension); returns
// the path written. Throws on failure, which the caller reports.
std::filesystem::path writeConfigurationBackup(AppState& state, AppBackupScope scope, std::filesystem::path file);

// Import: the open panel, then importConfigurationBackup.
void chooseConfigurationBackupToImport(AppState& state, bool overwrite);
// The open panel alone: the chosen file, none when cancelled.
std::optional<std::filesystem::path> chooseConfigurationBackupFile(AppState& state);
// What an import of the file with overwrite would replace, named with the current counts, in the interface
// language; asked before such an import. Throws ConfigurationBackupError for a file an import refuses.
std::string backupOverwriteConfirmationText(const AppState& state, const std::filesystem::path& file);
// The reason a refused import shows the user, in the interface language and without the parser's words.
std::string backupImportFailureText(const AppState& state, const std::exception& error);
// Reads, checks and applies the file; true on success. A refused file changes nothing.
bool importConfigurationBackup(AppState& state, const std::filesystem::path& file, bool overwrite);
// As importConfigurationBackup without the report; throws.
AppBackupImportSummary readConfigurationBackup(AppState& state, const std::filesystem::path& file, bool overwrite);
// Applies the sections the scope covers, hosts first and settings last; refuses a payload without what the
// scope needs before changing anything. Items whose text was masked keep their local original; alert rules
// that run a script or a remediation arrive switched off.
AppBackupImportSummary applyConfigurationBackup(AppState& state, const ConfigurationBackupPayload& payload,
                                                AppBackupScope scope, bool overwrite, std::string source);
// The snapshot's settings brought into range; key files that are not existing regular files left out.
// Returns the key paths taken and left out (home folder as "~").
std::pair<std::vector<std::string>, std::vector<std::string>> applyBackupPreferences(
    AppState& state, const ConfigurationBackupPreferences& preferences);

// Automatic backups.
std::filesystem::path currentBackupDirectory(const AppState& state);
// "kestrix-auto-backup-<yyyyMMdd-HHmmss>.json" in the current backup folder.
std::filesystem::path automaticBackupFileURL(const AppState& state, const Date& date);
// Writes one full backup to the file (folders 0700, file 0600), records the date, saves the preferences,
// then applies the retention. Throws on failure.
void performAutomaticBackup(AppState& state, const std::filesystem::path& file, const Date& date);
// What the state's daily timer runs: one automatic backup at the clock's time.
std::function<void(AppState&)> automaticBackupHook(std::function<Date()> clock = &Date::now);
// Deletes the automatic backups of the current folder modified more than backupRetentionDays calendar days
// before `now`; other files, and the file named `keep` (the backup just written), stay. Throws the first
// failure.
void applyBackupRetention(AppState& state, const Date& now, const std::optional<std::filesystem::path>& keep = std::nullopt);
void pruneAutomaticBackups(AppState& state, const Date& cutOff,
                           const std::optional<std::filesystem::path>& keep = std::nullopt);
// "Acum": a full backup now, reported in the status line.
void runAutomaticBackupNow(AppState& state, const Date& now = Date::now());
// The folder panel, then setBackupDirectory.
void chooseBackupDirectory(AppState& state);
void setBackupDirectory(AppState& state, const std::filesystem::path& folder);
void resetBackupDirectory(AppState& state);
void setAutomaticBackupEnabled(AppState& state, bool enabled, const Date& now = Date::now());
void setBackupRetentionDays(AppState& state, int days, const Date& now = Date::now());

}  // namespace kestrix
