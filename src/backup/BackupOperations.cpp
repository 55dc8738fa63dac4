#include "backup/BackupOperations.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <system_error>

#include <sys/stat.h>

#include "backup/BackupPayload.hpp"
#include "model/JSONCoding.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/FilePicker.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "state/AppState.hpp"
#include "state/Localization.hpp"
#include "state/SSHKeyManager.hpp"

namespace kestrix {

namespace {

constexpr std::string_view automaticBackupPrefix = StorageFolderLocations::automaticBackupPrefix;

AppLogEvent backupLogEvent(LogRow::Level level, std::string message, std::optional<std::string> details) {
    AppLogEvent event;
    event.source = "Backup";
    event.level = level;
    event.category = LogRow::Category::app;
    event.message = std::move(message);
    event.details = std::move(details);
    return event;
}

std::filesystem::path desktopFolder() {
    return paths::homeDirectory().value_or(paths::temporaryDirectory()) / "Desktop";
}

std::string shownPath(const std::filesystem::path& path) { return abbreviatedHomePath(path.string()); }

// Creates the folder and any missing parent with mode 0700; an existing folder keeps its mode.
void createBackupFolder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& component : folder) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), "cannot create " + partial.string());
        }
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw std::system_error(ENOTDIR, std::generic_category(), folder.string() + " is not a folder");
    }
}

bool usesDefaultFolder(const AppState& state) {
    return !state.storageFolderLocations().backupStorageIsCustom();
}

void writeBackupFile(AppState& state, std::string_view data, const std::filesystem::path& file) {
    const auto folder = file.parent_path();
    createBackupFolder(folder);
    writeFileAtomically(file, data, 0600);
    // The default folder is ours: it stays private whatever happened to it.
    if (usesDefaultFolder(state)) ::chmod(folder.c_str(), 0700);
}

ConfigurationBackupEnvelope makeEnvelope(const AppState& state, AppBackupScope scope, const Date& createdAt) {
    ConfigurationBackupEnvelope envelope;
    envelope.createdAt = createdAt;
    envelope.scope = scope;
    envelope.payload = makeConfigurationBackupPayload(state, scope);
    return envelope;
}

// A record of the file whose text was masked gives way to the local record with the same id, which still
// holds the working text.
template <typename T>
void keepLocalOriginals(std::vector<T>& incoming, const std::vector<T>& local, AppBackupImportSummary& summary) {
    for (auto& record : incoming) {
        if (!holdsMaskedText(record)) continue;
        const auto original = std::ranges::find(local, record.id, &T::id);
        if (original != local.end()) {
            record = *original;
            ++summary.maskedItemsKeptLocal;
        } else {
            ++summary.maskedItemsImported;
        }
    }
}

int clampedInt(std::int64_t value, std::int64_t low, std::int64_t high) { return static_cast<int>(std::clamp(value, low, high)); }

int atLeast(std::int64_t value, std::int64_t low) {
    return static_cast<int>(std::clamp<std::int64_t>(value, low, std::numeric_limits<int>::max()));
}

std::string storageFolderProblemText(StorageFolderProblem problem) {
    switch (problem) {
    case StorageFolderProblem::none: break;
    case StorageFolderProblem::notAbsolute: return "the path is not absolute";
    case StorageFolderProblem::missing: return "the folder does not exist";
    case StorageFolderProblem::notAFolder: return "the path is not a folder";
    case StorageFolderProblem::notWritable: return "the folder cannot be written to";
    }
    return "the folder cannot be used";
}

bool isRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::optional<Date> modificationDate(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return Date::fromUnixSeconds(static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9);
}

}  // namespace

std::string_view backupFileNamePrefix(AppBackupScope scope) {
    switch (scope) {
    case AppBackupScope::full: return "kestrix-full-backup";
    case AppBackupScope::hosts: return "kestrix-hosts";
    case AppBackupScope::macros: return "kestrix-macros";
    }
    return "kestrix-full-backup";
}

std::string_view backupScopeTitle(AppBackupScope scope) {
    switch (scope) {
    case AppBackupScope::full: return "Full configuration";
    case AppBackupScope::hosts: return "Hosts";
    case AppBackupScope::macros: return "Macros";
    }
    return "Full configuration";
}

std::string backupFileTimestamp(const Date& date) { return Localization::backupFileTimestampFormatter().string(date); }

ConfigurationBackupEnvelope readConfigurationBackupFile(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) throw ConfigurationBackupError::unreadableFile(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw ConfigurationBackupError::notARegularFile();
    if (info.st_size > maximumBackupFileSize) throw ConfigurationBackupError::fileTooLarge(info.st_size);
    std::optional<std::string> text;
    try {
        // Bounded and non-blocking even when the file is swapped after the check.
        text = readStoreFile(file, static_cast<std::size_t>(maximumBackupFileSize));
    } catch (const UnreadableFileError& error) {
        throw ConfigurationBackupError::unreadableFile(error.what());
    }
    if (!text) throw ConfigurationBackupError::unreadableFile(std::strerror(ENOENT));
    ConfigurationBackupEnvelope envelope;
    try {
        envelope = decodeConfigurationBackup(*text);
    } catch (const JSONDecodingError& error) {
        throw ConfigurationBackupError::invalidDocument(error.what());
    }
    if (envelope.schemaVersion > ConfigurationBackupEnvelope::currentSchemaVersion) {
        throw ConfigurationBackupError::unsupportedSchema(envelope.schemaVersion);
    }
    if (envelope.includesSecrets) throw ConfigurationBackupError::secretsNotSupported();
    return envelope;
}

BackupImportPreview previewConfigurationBackup(const std::filesystem::path& file) {
    const auto envelope = readConfigurationBackupFile(file);
    const auto& payload = envelope.payload;
    const auto count = [](const auto& section) { return section ? static_cast<std::int64_t>(section->size()) : 0; };
    BackupImportPreview preview;
    preview.scope = envelope.scope;
    preview.appName = envelope.appName;
    preview.createdAt = envelope.createdAt;
    preview.hosts = count(payload.hosts);
    preview.hostFolders = count(payload.hostFolders);
    preview.macros = count(payload.macros);
    preview.snippets = count(payload.snippets);
    preview.portForwardRules = count(payload.portForwardRules);
    preview.dashboardAlertRules = count(payload.dashboardAlertRules);
    preview.hasSettings = payload.preferences.has_value();
    preview.source = file.filename().string();
    return preview;
}

void exportConfigurationBackup(AppState& state, AppBackupScope scope) {
    const auto& picker = state.filePicker();
    if (!picker) return;
    FilePickerRequest request;
    request.startFolder = desktopFolder();
    request.selectedName = std::string(backupFileNamePrefix(scope)) + "-" + backupFileTimestamp(Date::now()) + ".json";
    const auto chosen = picker->chooseSaveFile(request);
    if (!chosen || chosen->empty()) return;
    try {
        writeConfigurationBackup(state, scope, *chosen);
    } catch (const std::exception& error) {
        state.setBackupStatusMessage(std::string("Export eșuat: ") + error.what());
        state.appendLog(backupLogEvent(LogRow::Level::err, std::string(backupScopeTitle(scope)) + " backup export failed",
                                       error.what()));
    }
}

std::filesystem::path writeConfigurationBackup(AppState& state, AppBackupScope scope, std::filesystem::path file) {
    if (!file.has_extension()) file += ".json";
    const auto text = encodeConfigurationBackup(makeEnvelope(state, scope, Date::now()));
    // Created readable by the user only; a file that cannot be made so is not written.
    writeFileAtomically(file, text, 0600);
    state.setBackupStatusMessage("Export " + std::string(backupScopeTitle(scope)) + ": " + shownPath(file) +
                                 " (secretele din texte sunt mascate cât se poate; verifică fișierul)");
    state.appendLog(backupLogEvent(LogRow::Level::ok, std::string(backupScopeTitle(scope)) + " backup exported", file.string()));
    return file;
}

void chooseConfigurationBackupToImport(AppState& state, bool overwrite) {
    if (const auto chosen = chooseConfigurationBackupFile(state)) importConfigurationBackup(state, *chosen, overwrite);
}

std::optional<std::filesystem::path> chooseConfigurationBackupFile(AppState& state) {
    const auto& picker = state.filePicker();
    if (!picker) return std::nullopt;
    FilePickerRequest request;
    request.title = "Alege backup Kestrix";
    request.confirmTitle = "Importă";
    request.startFolder = desktopFolder();
    auto chosen = picker->chooseFile(request);
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen;
}

std::string backupOverwriteConfirmationText(const AppState& state, const std::filesystem::path& file) {
    const auto envelope = readConfigurationBackupFile(file);
    const auto& payload = envelope.payload;
    const auto scope = envelope.scope;
    std::vector<std::string> parts;
    const auto add = [&](bool carried, std::string_view key, std::size_t count) {
        if (carried) parts.push_back(state.localizedFormat(key, {static_cast<std::int64_t>(count)}));
    };
    // The sections an overwrite of this scope replaces: those the file carries.
    add(scope != AppBackupScope::macros && payload.hosts.has_value(), "backup.overwrite.hosts", state.hosts().size());
    add(scope != AppBackupScope::hosts && payload.macros.has_value(), "backup.overwrite.macros", state.macros().size());
    if (scope == AppBackupScope::full) {
        add(payload.snippets.has_value(), "backup.overwrite.snippets", state.snippets().size());
        add(payload.portForwardRules.has_value(), "backup.overwrite.portForwardRules", state.forwards().size());
        add(payload.dashboardAlertRules.has_value(), "backup.overwrite.alertRules", state.dashboardAlertRules().size());
        if (payload.preferences) parts.push_back(state.localizedText("backup.overwrite.settings"));
    }
    if (parts.empty()) return state.localizedFormat("backup.overwrite.nothing", {file.filename().string()});
    std::string list;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) list += ", ";
        list += parts[index];
    }
    return state.localizedFormat("backup.overwrite.message", {file.filename().string(), list});
}

std::string backupImportFailureText(const AppState& state, const std::exception& error) {
    const auto* refused = dynamic_cast<const ConfigurationBackupError*>(&error);
    if (!refused) return state.localizedText("backup.import.failed.other");
    return state.localizedFormat("backup.import.failed." + std::string(rawValue(refused->kind())), {refused->argument()});
}

bool importConfigurationBackup(AppState& state, const std::filesystem::path& file, bool overwrite) {
    try {
        const auto summary = readConfigurationBackup(state, file, overwrite);
        state.appendLog(backupLogEvent(LogRow::Level::ok, "Configuration backup imported",
                                       summary.summaryText() + "\n" + summary.source));
        return true;
    } catch (const std::exception& error) {
        // The user reads the reason in the interface language; the parser's own words stay in the log.
        state.setBackupStatusMessage(backupImportFailureText(state, error), true);
        state.appendLog(backupLogEvent(LogRow::Level::err, "Configuration backup import failed",
                                       file.string() + "\n" + error.what()));
        return false;
    }
}

AppBackupImportSummary readConfigurationBackup(AppState& state, const std::filesystem::path& file, bool overwrite) {
    const auto envelope = readConfigurationBackupFile(file);
    auto summary = applyConfigurationBackup(state, envelope.payload, envelope.scope, overwrite, file.filename().string());
    state.setBackupStatusMessage(summary.summaryText());
    return summary;
}

AppBackupImportSummary applyConfigurationBackup(AppState& state, const ConfigurationBackupPayload& payload,
                                                AppBackupScope scope, bool overwrite, std::string source) {
    AppBackupImportSummary summary;
    summary.scope = scope;
    summary.overwritten = overwrite;
    summary.source = std::move(source);

    const bool takesHosts = scope != AppBackupScope::macros;
    const bool takesMacros = scope != AppBackupScope::hosts;
    const bool takesOthers = scope == AppBackupScope::full;
    if (scope == AppBackupScope::hosts && !payload.hosts) throw ConfigurationBackupError::missingPayload(scope);
    if (scope == AppBackupScope::macros && !payload.macros) throw ConfigurationBackupError::missingPayload(scope);
    if (scope == AppBackupScope::full && !payload.hosts && !payload.macros && !payload.snippets &&
        !payload.portForwardRules && !payload.dashboardAlertRules && !payload.preferences) {
        throw ConfigurationBackupError::emptyBackup();
    }
    // A service name reaches remote command lines: a file naming one that no unit may carry is refused whole.
    if (takesOthers && payload.dashboardAlertRules) {
        if (const auto invalid = invalidCustomServiceNames(*payload.dashboardAlertRules); !invalid.empty()) {
            throw ConfigurationBackupError::invalidServiceName(invalid.front());
        }
    }

    if (takesHosts && payload.hosts) {
        summary.hosts = state.importBackupHosts(*payload.hosts, payload.hostFolders.value_or(std::vector<HostFolder>{}),
                                                payload.preferredConsoleRoutes, overwrite);
    }
    if (takesMacros && payload.macros) {
        auto macros = macrosClearedOfRunState(*payload.macros);
        keepLocalOriginals(macros, state.macros(), summary);
        state.importBackupMacros(macros, overwrite);
        summary.macros = static_cast<std::int64_t>(macros.size());
    }
    if (!takesOthers) return summary;

    if (payload.snippets) {
        auto snippets = *payload.snippets;
        keepLocalOriginals(snippets, state.snippets(), summary);
        state.importBackupSnippets(snippets, overwrite);
        summary.snippets = static_cast<std::int64_t>(snippets.size());
    }
    if (payload.portForwardRules) {
        summary.portForwardRules = state.importBackupPortForwardRules(*payload.portForwardRules, overwrite);
    }
    if (payload.dashboardAlertRules) {
        auto rules = *payload.dashboardAlertRules;
        // Code from a file never runs on its own: such rules wait for the user to switch them on.
        AppState::switchOffRulesThatRunCode(rules);
        keepLocalOriginals(rules, state.dashboardAlertRules(), summary);
        summary.dashboardAlertRules = state.importBackupDashboardAlertRules(rules, overwrite);
    }
    if (payload.preferences) {
        auto [taken, skipped] = applyBackupPreferences(state, *payload.preferences);
        summary.importedKeyPaths = std::move(taken);
        summary.skippedKeyPaths = std::move(skipped);
        summary.settingsImported = true;
    }
    return summary;
}

std::pair<std::vector<std::string>, std::vector<std::string>> applyBackupPreferences(
    AppState& state, const ConfigurationBackupPreferences& p) {
    auto next = state.preferences();
    next.terminalFontSize = std::clamp(p.terminalFontSize, 10.0, 20.0);
    next.terminalLineHeightMultiplier = std::clamp(p.terminalLineHeightMultiplier, 1.0, 2.2);
    next.terminalScrollbackLines = clampedInt(p.terminalScrollbackLines, 500, 20000);
    next.terminalSemanticColorMode = p.terminalSemanticColorMode.value_or(TerminalSemanticColorMode::rich);
    next.sshOperationTimeoutSeconds = atLeast(p.sshOperationTimeoutSeconds, 1);
    next.sshKeepaliveIntervalSeconds = atLeast(p.sshKeepaliveIntervalSeconds, 0);
    next.sshAgentEnabled = p.sshAgentEnabled;
    next.sshAgentKeyLifetimeSeconds = clampedInt(p.sshAgentKeyLifetimeSeconds, 0, 86400);
    next.sshAutoReconnectEnabled = p.sshAutoReconnectEnabled;
    next.sshAutoReconnectAttempts = clampedInt(p.sshAutoReconnectAttempts, 1, 5);
    next.sshTransportPreference = p.sshTransportPreference.value_or(SSHTransportPreference::automatic);
    next.networkProxyKind = p.networkProxyKind;
    next.networkProxyHost = text::trimmed(p.networkProxyHost);
    next.networkProxyPort = clampedInt(p.networkProxyPort, 1, 65535);
    next.networkProxyAuthenticationEnabled =
        p.networkProxyKind == NetworkProxyKind::none ? false : p.networkProxyAuthenticationEnabled;
    next.networkProxyUsername = text::trimmed(p.networkProxyUsername);
    next.tcpNoDelayEnabled = p.tcpNoDelayEnabled;
    next.maximumConcurrentConnections = clampedInt(p.maximumConcurrentConnections, 1, 100);
    next.appearanceAccentChoice = clampedInt(p.appearanceAccentChoice, 0, 5);
    next.uiAnimationsEnabled = p.uiAnimationsEnabled;
    next.appLanguage = p.appLanguage.value_or(AppLanguage::romanian);
    next.dateFormatPreference = p.dateFormatPreference.value_or(AppDateFormatPreference::dayMonthYear);
    next.timeFormatPreference = p.timeFormatPreference.value_or(AppTimeFormatPreference::twentyFourHour);
    next.autoUpdateEnabled = p.autoUpdateEnabled;
    next.betaUpdatesEnabled = p.betaUpdatesEnabled;
    next.releaseNotesEnabled = p.releaseNotesEnabled;
    next.dashboardPollingIntervalSeconds = clampedInt(p.dashboardPollingIntervalSeconds, 5, 300);
    next.dashboardToastNotificationsEnabled = p.dashboardToastNotificationsEnabled;
    next.dashboardCriticalSoundEnabled = p.dashboardCriticalSoundEnabled;
    next.recordingsIncludeOutput = p.recordingsIncludeOutput;
    next.recordingsMaskSensitiveInput = p.recordingsMaskSensitiveInput;
    next.localAIEnabled = p.localAIEnabled;
    next.localAIEnabledCommands = std::set<LocalAICommand>(p.localAIEnabledCommands.begin(), p.localAIEnabledCommands.end());
    next.localAITrainingCaptureEnabled = p.localAITrainingCaptureEnabled;
    next.automaticBackupEnabled = p.automaticBackupEnabled;
    next.backupRetentionDays = clampedInt(p.backupRetentionDays, 1, 365);

    // Key paths are read as private keys later: only files that exist as regular files are taken.
    std::vector<std::string> paths;
    std::vector<std::string> skipped;
    for (const auto& raw : p.importedSSHPrivateKeyPaths) {
        const auto trimmed = text::trimmed(raw);
        if (trimmed.empty()) continue;
        const auto expanded = paths::expandingTilde(trimmed);
        if (std::ranges::find(paths, expanded) != paths.end() || std::ranges::find(skipped, expanded) != skipped.end()) continue;
        (isRegularFile(expanded) ? paths : skipped).push_back(expanded);
    }
    std::ranges::stable_sort(paths, [](const std::string& a, const std::string& b) {
        return text::lowercased(a) < text::lowercased(b);
    });
    next.importedSSHPrivateKeyPaths = paths;

    state.applyRestoredPreferences(std::move(next), AppShortcuts::shortcutDefinitionsFromStored(p.shortcutDefinitions));

    std::vector<std::string> taken;
    for (const auto& path : paths) taken.push_back(abbreviatedHomePath(path));
    for (auto& path : skipped) path = abbreviatedHomePath(path);
    return {std::move(taken), std::move(skipped)};
}

std::filesystem::path currentBackupDirectory(const AppState& state) {
    return state.storageFolderLocations().currentBackupDirectory();
}

std::filesystem::path automaticBackupFileURL(const AppState& state, const Date& date) {
    return currentBackupDirectory(state) / (std::string(automaticBackupPrefix) + backupFileTimestamp(date) + ".json");
}

void performAutomaticBackup(AppState& state, const std::filesystem::path& file, const Date& date) {
    const auto text = encodeConfigurationBackup(makeEnvelope(state, AppBackupScope::full, date));
    writeBackupFile(state, text, file);
    state.updatePreferences([&](AppPreferences& preferences) { preferences.lastAutomaticBackupAt = date; });
    applyBackupRetention(state, date, file);
    state.appendLog(backupLogEvent(LogRow::Level::ok, "Automatic backup saved", file.string()));
}

std::function<void(AppState&)> automaticBackupHook(std::function<Date()> clock) {
    return [clock = std::move(clock)](AppState& state) {
        const auto now = clock();
        performAutomaticBackup(state, automaticBackupFileURL(state, now), now);
    };
}

void applyBackupRetention(AppState& state, const Date& now, const std::optional<std::filesystem::path>& keep) {
    // Calendar days in local time: the day component goes back, the time of day stays.
    const auto seconds = static_cast<std::time_t>(now.unixSeconds());
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return;
    local.tm_mday -= state.preferences().backupRetentionDays;
    local.tm_isdst = -1;
    const auto cutOff = std::mktime(&local);
    if (cutOff == static_cast<std::time_t>(-1)) return;
    pruneAutomaticBackups(state, Date::fromUnixSeconds(static_cast<double>(cutOff) + (now.unixSeconds() - static_cast<double>(seconds))),
                          keep);
}

void pruneAutomaticBackups(AppState& state, const Date& cutOff, const std::optional<std::filesystem::path>& keep) {
    const auto folder = currentBackupDirectory(state);
    createBackupFolder(folder);
    if (usesDefaultFolder(state)) ::chmod(folder.c_str(), 0700);
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with('.')) continue;
        entries.push_back(entry.path());
    }
    for (const auto& path : entries) {
        const auto name = path.filename().string();
        if (!name.starts_with(automaticBackupPrefix)) continue;
        if (text::lowercased(path.extension().string()) != ".json") continue;
        const auto modified = modificationDate(path);
        if (!modified || *modified >= cutOff || (keep && path.filename() == keep->filename())) continue;
        std::filesystem::remove(path);
    }
}

void runAutomaticBackupNow(AppState& state, const Date& now) {
    const auto file = automaticBackupFileURL(state, now);
    try {
        performAutomaticBackup(state, file, now);
        state.setBackupStatusMessage("Backup salvat: " + shownPath(file));
    } catch (const std::exception& error) {
        state.setBackupStatusMessage(std::string("Backup eșuat: ") + error.what());
        state.appendLog(backupLogEvent(LogRow::Level::err, "Manual automatic backup failed", error.what()));
    }
}

void chooseBackupDirectory(AppState& state) {
    const auto& picker = state.filePicker();
    if (!picker) return;
    FilePickerRequest request;
    request.title = "Alege folderul unde Kestrix salvează backup-urile automate.";
    request.confirmTitle = "Alege";
    request.startFolder = currentBackupDirectory(state);
    const auto chosen = picker->chooseFolder(request);
    if (!chosen || chosen->empty()) return;
    setBackupDirectory(state, *chosen);
}

void setBackupDirectory(AppState& state, const std::filesystem::path& folder) {
    std::optional<std::vector<std::uint8_t>> reference;
    const auto absolute = folder.is_absolute() ? folder : std::filesystem::absolute(folder);
    const auto problem = validateStorageFolder(absolute);
    if (problem == StorageFolderProblem::none) {
        reference = StorageFolderLocations::folderReferenceData(absolute);
    } else {
        state.appendLog(backupLogEvent(LogRow::Level::warn, "Backup storage bookmark failed",
                                       storageFolderProblemText(problem)));
    }
    state.storageFolderLocations().applyBackupStorage(absolute, reference);
    state.setBackupStatusMessage("Director backup: " +
                                 abbreviatedHomePath(state.storageFolderLocations().backupDirectoryPath()));
}

void resetBackupDirectory(AppState& state) {
    state.storageFolderLocations().applyBackupStorage(std::nullopt, std::nullopt);
    state.setBackupStatusMessage("Director backup resetat: " +
                                 abbreviatedHomePath(state.storageFolderLocations().backupDirectoryPath()));
}

void setAutomaticBackupEnabled(AppState& state, bool enabled, const Date& now) {
    if (state.preferences().automaticBackupEnabled == enabled) return;
    state.updatePreferences([&](AppPreferences& preferences) { preferences.automaticBackupEnabled = enabled; });
    state.restartAutomaticBackupTimer();
    if (!enabled) {
        state.setBackupStatusMessage("Backup automat dezactivat");
        return;
    }
    state.runAutomaticBackupIfDue(now);
}

void setBackupRetentionDays(AppState& state, int days, const Date& now) {
    const int value = std::clamp(days, 1, 365);
    if (state.preferences().backupRetentionDays == value) return;
    state.updatePreferences([&](AppPreferences& preferences) { preferences.backupRetentionDays = value; });
    try {
        applyBackupRetention(state, now);
    } catch (const std::exception& error) {
        state.setBackupStatusMessage(std::string("Retenție backup eșuată: ") + error.what());
    }
}

}  // namespace kestrix
