#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FilePicker.hpp"
#include "platform/PreferencesStore.hpp"
#include "state/AppState.hpp"

namespace kestrix::test {

// Preferences in memory that count the writes, so a refused restore can be shown to store nothing.
class CountingPreferencesStore final : public PreferencesStore {
public:
    std::optional<PreferenceValue> value(const std::string& key) const override { return store_.value(key); }
    void setValue(const std::string& key, PreferenceValue value) override {
        // Counted before the store sees the call and without comparing values, so setting a key to
        // the value it already has still counts as a write.
        ++writes;
        store_.setValue(key, std::move(value));
    }
    void remove(const std::string& key) override {
        // A removal counts too, even for a key that is not there; a restore that stored nothing
        // must leave this number where it was.
        ++writes;
        store_.remove(key);
    }

    int writes = 0;

private:
    InMemoryPreferencesStore store_;
};

// Answers each dialog with the path set for its kind (none: cancelled) and keeps the requests.
class ScriptedFilePicker final : public FilePicker {
public:
    std::optional<std::filesystem::path> chooseFile(const FilePickerRequest& request) override {
        // Recorded before the answer is given, so a cancelled dialog still leaves its request
        // behind. The four dialog kinds share one list, in call order.
        requests.push_back(request);
        return openAnswer;
    }
    std::vector<std::filesystem::path> chooseFiles(const FilePickerRequest& request) override {
        requests.push_back(request);
        // The multiple choice shares `openAnswer` with chooseFile: a set path comes back as a list
        // of one, an unset one as an empty list, which stands for a cancelled dialog here.
        return openAnswer ? std::vector{*openAnswer} : std::vector<std::filesystem::path>{};
    }
    std::optional<std::filesystem::path> chooseSaveFile(const FilePickerRequest& request) override {
        requests.push_back(request);
        return saveAnswer;
    }
    std::optional<std::filesystem::path> chooseFolder(const FilePickerRequest& request) override {
        requests.push_back(request);
        return folderAnswer;
    }

    std::optional<std::filesystem::path> openAnswer;
    std::optional<std::filesystem::path> saveAnswer;
    std::optional<std::filesystem::path> folderAnswer;
    std::vector<FilePickerRequest> requests;
};

// The default initialisers run for each object, so every BackupStateParts gets its own store with
// zero writes and its own picker with no answers. Copies share both through the pointers.
struct BackupStateParts {
    std::shared_ptr<CountingPreferencesStore> store = std::make_shared<CountingPreferencesStore>();
    std::shared_ptr<ScriptedFilePicker> picker = std::make_shared<ScriptedFilePicker>();
};

// A state without background services over the parts, backing up into `backupFolder` by default.
inline std::shared_ptr<AppState> makeBackupState(const BackupStateParts& parts, const std::filesystem::path& backupFolder,
                                                 AppStateHooks hooks = {}) {
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = parts.store;
    dependencies.filePicker = parts.picker;
    dependencies.defaultBackupDirectory = backupFolder;
    dependencies.localizationTablesFolder = std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "../../share/kestrix/localization";
    // `hooks` and, below, `dependencies` are taken by value and moved on, so neither may be read
    // after its move.
    dependencies.hooks = std::move(hooks);
    return AppState::make(std::move(dependencies), false);
}

inline Host backupHost(const std::string& name, const std::string& address,
                       std::optional<UUID> folderID = std::nullopt, std::optional<std::string> tag = std::nullopt) {
    Host host;
    host.id = UUID::random();
    host.name = name;
    host.address = address;
    host.user = "deploy";
    host.folderID = folderID;
    host.tag = std::move(tag);
    return host;
}

inline HostFolder backupFolderRecord(const std::string& name, std::int64_t sortIndex) {
    // Filled by position: id, name, creation date, sort index. A field added in the middle of
    // HostFolder would shift these values.
    return {UUID::random(), name, Date::fromUnixSeconds(1'700'000'000), sortIndex};
}

inline Macro backupMacro(const std::string& name, const std::string& command) {
    Macro macro;
    macro.id = UUID::random();
    macro.name = name;
    macro.description = "routine";
    macro.icon = "bolt";
    macro.createdAt = Date::fromUnixSeconds(1'700'000'000);
    // 100 seconds later than `createdAt`, so a coder that mixed up the two dates would fail an
    // equality check after a round trip.
    macro.updatedAt = Date::fromUnixSeconds(1'700'000'100);
    Macro::Step step;
    step.id = UUID::random();
    step.title = "step";
    step.command = command;
    macro.steps.push_back(step);
    return macro;
}

inline Snippet backupSnippet(const std::string& title, const std::string& command) {
    Snippet snippet;
    snippet.id = UUID::random();
    snippet.title = title;
    snippet.command = command;
    snippet.createdAt = Date::fromUnixSeconds(1'700'000'000);
    snippet.updatedAt = Date::fromUnixSeconds(1'700'000'000);
    return snippet;
}

inline PortForwardRule backupForward(const std::string& name, const UUID& hostID, std::int64_t localPort) {
    PortForwardRule rule;
    rule.id = UUID::random();
    rule.name = name;
    rule.hostID = hostID;
    rule.localAddress = "127.0.0.1";
    rule.localPort = localPort;
    rule.remoteAddress = "10.0.0.5";
    rule.remotePort = 5432;
    rule.createdAt = Date::fromUnixSeconds(1'700'000'000);
    return rule;
}

inline DashboardAlertRule backupAlertRule(std::optional<UUID> hostID, const std::string& threshold) {
    DashboardAlertRule rule;
    rule.id = UUID::random();
    rule.hostID = hostID;
    rule.metric = {"cpu", "CPU", DashboardRuleMetricKind::resource};
    rule.thresholdValue = threshold;
    rule.createdAt = Date::fromUnixSeconds(1'700'000'000);
    return rule;
}

}  // namespace kestrix::test
