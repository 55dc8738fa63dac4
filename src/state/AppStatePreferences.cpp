/*
 * Moves the settings in AppPreferences to and from a PreferencesStore. When loading, Loader looks
 * up each name under the shared prefix and clamps or parses what it finds before assigning the
 * field, so most missing or unusable entries leave the value the struct already held. When saving,
 * numbers, enums and the command set are turned back into the stored forms that Loader expects.
 * The key strings are spelled out separately in load and save and must stay identical, or a
 * setting is written under a name that load does not look up.
 */
#include "state/AppStatePreferences.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "platform/JSONText.hpp"
#include "platform/Paths.hpp"
#include "platform/PreferencesStore.hpp"
#include "platform/RawValue.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {


// A stored number clamped into [low, high] before it is narrowed.
int clampedInteger(std::int64_t value, std::int64_t low, std::int64_t high) {
    // Clamping at 64 bits first matters: a stored 5000000000 with a high of INT32_MAX gives
    // 2147483647, while narrowing first would wrap it to 705032704. low must not exceed high,
    // which std::clamp requires.
    return static_cast<int>(std::clamp(value, low, high));
}

// Each reader takes the target by reference and assigns it only when it has a usable value, so the
// target's prior content serves as the fallback. The store is held by reference and must outlive
// the Loader.
class Loader {
public:
    explicit Loader(PreferencesStore& store) : store_(store) {}

    bool has(std::string_view name) const { return store_.contains(preferenceKey(name)); }

    void integer(std::string_view name, int& target, std::int64_t low, std::int64_t high) const {
        if (has(name)) target = clampedInteger(store_.integer(preferenceKey(name)), low, high);
    }
    void number(std::string_view name, double& target, double low, double high) const {
        if (has(name)) target = std::clamp(store_.number(preferenceKey(name)), low, high);
    }
    void boolean(std::string_view name, bool& target) const {
        if (has(name)) target = store_.boolean(preferenceKey(name));
    }
    // Two lookups must succeed: the key holds text, and that text is a raw value of E. Text that
    // matches no enumerator, such as one written for a choice that has since been removed, leaves
    // the target alone.
    template <RawRepresentable E>
    void enumeration(std::string_view name, E& target) const {
        if (auto text = store_.string(preferenceKey(name))) {
            if (auto value = fromRawValue<E>(*text)) target = *value;
        }
    }
    // Text that is blank after trimming still replaces the target with an empty string, so a host
    // or username the user cleared stays cleared.
    void trimmedText(std::string_view name, std::string& target) const {
        if (auto text = store_.string(preferenceKey(name))) target = text::trimmed(*text);
    }
    void date(std::string_view name, std::optional<Date>& target) const {
        if (!has(name)) return;
        const double seconds = store_.number(preferenceKey(name));
        // Zero and negative seconds count as "no date" and leave the target unchanged; save relies
        // on this when it writes 0 for an update check that has not happened.
        if (seconds > 0) target = Date::fromUnixSeconds(seconds);
    }
    // Returns nothing both for an absent key and for bytes that do not parse, so callers handle
    // the two alike and keep their current value.
    std::optional<nlohmann::json> json(std::string_view name) const {
        auto data = store_.data(preferenceKey(name));
        if (!data) return std::nullopt;
        try {
            // The view borrows the buffer of data, which stays alive until the parse has returned.
            return parseWholeJSONText(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
    }

private:
    PreferencesStore& store_;
};

// Produces the form importedSSHPrivateKeyPaths promises. Blank entries are dropped before tilde
// expansion, so they cannot turn into paths.
std::vector<std::string> cleanedKeyPaths(const std::vector<std::string>& stored) {
    std::vector<std::string> paths;
    for (const auto& entry : stored) {
        auto path = text::trimmed(entry);
        if (path.empty()) continue;
        path = paths::expandingTilde(path);
        // Duplicates are compared after expansion, so "~/.ssh/id" and the same file written with
        // the full home directory collapse into one entry. The linear search is needed because the
        // list is not sorted until the end.
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A whole set of command names, or nothing when any element is not one.
std::optional<std::set<LocalAICommand>> decodedCommands(const nlohmann::json& json) {
    // An empty array is valid and yields an empty set, meaning that no command is enabled. That
    // differs from nullopt, which makes load keep the current set.
    if (!json.is_array()) return std::nullopt;
    std::set<LocalAICommand> commands;
    for (const auto& element : json) {
        if (!element.is_string()) return std::nullopt;
        auto command = fromRawValue<LocalAICommand>(element.get<std::string>());
        // One unknown name rejects the whole list instead of shrinking it, so a partly understored
        // selection is not applied.
        if (!command) return std::nullopt;
        commands.insert(*command);
    }
    return commands;
}


// Counterpart of Loader::json: the compact JSON text is stored as raw bytes, since that reader
// fetches the key as data and not as a string.
std::vector<std::uint8_t> bytes(const nlohmann::json& json) {
    const auto text = json.dump();
    return {text.begin(), text.end()};
}

}  // namespace

// Also the default for localAIEnabledCommands, so a command added to the enum starts out enabled
// wherever no stored list replaces that default.
std::set<LocalAICommand> allLocalAICommands() {
    const auto cases = allCases<LocalAICommand>();
    return {cases.begin(), cases.end()};
}

// Every key in load and save passes through here; changing the prefix would make existing stored
// settings look absent.
std::string preferenceKey(std::string_view name) { return "app.preferences." + std::string(name); }

// The store is not const because loading can write one key back. Fields are assigned one by one,
// so calling this on a struct already in use mixes stored values with the current ones.
void AppPreferences::load(PreferencesStore& store) {
    const Loader read(store);
    read.integer("ssh.operationTimeoutSeconds", sshOperationTimeoutSeconds, 1, INT32_MAX);
    read.integer("ssh.keepaliveIntervalSeconds", sshKeepaliveIntervalSeconds, 0, INT32_MAX);
    read.boolean("ssh.agentEnabled", sshAgentEnabled);
    read.integer("ssh.agentKeyLifetimeSeconds", sshAgentKeyLifetimeSeconds, 0, 86400);
    // Unlike the readers above, this assignment is unconditional: when the key is absent the list
    // becomes empty instead of keeping its current paths.
    importedSSHPrivateKeyPaths = cleanedKeyPaths(store.strings(preferenceKey("ssh.importedPrivateKeyPaths"))
                                                     .value_or(std::vector<std::string>{}));
    read.boolean("ssh.autoReconnectEnabled", sshAutoReconnectEnabled);
    read.integer("ssh.autoReconnectAttempts", sshAutoReconnectAttempts, 1, 5);
    if (auto text = store.string(preferenceKey("ssh.transportPreference"))) {
        if (auto preference = sshTransportPreferenceFromString(*text)) sshTransportPreference = *preference;
    }

    if (auto text = store.string(preferenceKey("network.proxy.kind"))) {
        if (auto kind = networkProxyKindFromString(*text)) networkProxyKind = *kind;
    }
    read.trimmedText("network.proxy.host", networkProxyHost);
    read.integer("network.proxy.port", networkProxyPort, 1, 65535);
    read.boolean("network.proxy.authenticationEnabled", networkProxyAuthenticationEnabled);
    read.trimmedText("network.proxy.username", networkProxyUsername);
    // Runs after both the kind and the flag have been read, because either may have come from the
    // store. A stored kind of none with authentication set to true loads as false, while host,
    // port and username are kept.
    if (networkProxyKind == NetworkProxyKind::none) networkProxyAuthenticationEnabled = false;
    read.boolean("network.tcpNoDelayEnabled", tcpNoDelayEnabled);
    read.integer("network.maximumConcurrentConnections", maximumConcurrentConnections, 1, 100);

    // Out-of-range values move to the nearest bound instead of being rejected: a stored font size
    // of 25 loads as 20, and 100 scrollback lines load as 500.
    read.number("terminal.fontSize", terminalFontSize, 10.0, 20.0);
    read.number("terminal.lineHeightMultiplier", terminalLineHeightMultiplier, 1.0, 2.2);
    read.integer("terminal.scrollbackLines", terminalScrollbackLines, 500, 20000);
    read.enumeration("terminal.semanticColorMode", terminalSemanticColorMode);

    read.integer("appearance.accentChoice", appearanceAccentChoice, 0, 5);
    read.boolean("appearance.animationsEnabled", uiAnimationsEnabled);

    read.enumeration("localization.language", appLanguage);
    read.enumeration("localization.dateFormat", dateFormatPreference);
    read.enumeration("localization.timeFormat", timeFormatPreference);

    biometricSessionUnlockEnabled = false;
    // The key is rewritten only if it exists, so loading from an empty store does not create it.
    if (read.has("security.biometricSessionUnlock")) store.setValue(preferenceKey("security.biometricSessionUnlock"), false);

    read.boolean("updates.autoUpdateEnabled", autoUpdateEnabled);
    read.boolean("updates.betaEnabled", betaUpdatesEnabled);
    read.boolean("updates.releaseNotesEnabled", releaseNotesEnabled);

    read.integer("dashboard.pollingIntervalSeconds", dashboardPollingIntervalSeconds, 5, 300);
    read.boolean("dashboard.toastNotificationsEnabled", dashboardToastNotificationsEnabled);
    read.boolean("dashboard.criticalSoundEnabled", dashboardCriticalSoundEnabled);

    read.boolean("recordings.includeOutput", recordingsIncludeOutput);
    read.boolean("recordings.maskSensitiveInput", recordingsMaskSensitiveInput);

    read.boolean("ai.local.enabled", localAIEnabled);
    // Both the parse and the decoding must succeed before the set is replaced; otherwise the
    // current commands remain.
    if (auto json = read.json("ai.local.enabledCommands")) {
        if (auto commands = decodedCommands(*json)) localAIEnabledCommands = std::move(*commands);
    }
    read.boolean("ai.local.trainingCaptureEnabled", localAITrainingCaptureEnabled);
    read.boolean("ai.local.onDeviceModelEnabled", onDeviceAIEnabled);

    read.boolean("ai.sensitiveMode.enabled", aiSensitiveModeEnabled);

    read.date("updates.lastCheckTimestamp", lastUpdateCheckAt);

    read.boolean("backup.automaticEnabled", automaticBackupEnabled);
    read.integer("backup.retentionDays", backupRetentionDays, 1, 365);
    read.date("backup.lastAutomaticTimestamp", lastAutomaticBackupAt);
}

void AppPreferences::save(PreferencesStore& store) const {
    // One write of the file for the whole set.
    store.batch([this, &store] {
        const auto put = [&store](std::string_view name, PreferenceValue value) {
            store.setValue(preferenceKey(name), std::move(value));
        };
        // Widens to the 64-bit type that clampedInteger receives on the way back in.
        const auto integer = [](int value) { return static_cast<std::int64_t>(value); };
        // Writes an enum as its raw value, which Loader::enumeration maps back. The transport
        // preference and proxy kind use toString instead, matching the FromString functions in
        // load.
        const auto text = [](auto value) { return std::string(rawValue(value)); };

        put("terminal.fontSize", terminalFontSize);
        put("terminal.lineHeightMultiplier", terminalLineHeightMultiplier);
        put("terminal.scrollbackLines", integer(terminalScrollbackLines));
        put("terminal.semanticColorMode", text(terminalSemanticColorMode));

        put("ssh.operationTimeoutSeconds", integer(sshOperationTimeoutSeconds));
        put("ssh.keepaliveIntervalSeconds", integer(sshKeepaliveIntervalSeconds));
        put("ssh.agentEnabled", sshAgentEnabled);
        put("ssh.agentKeyLifetimeSeconds", integer(sshAgentKeyLifetimeSeconds));
        put("ssh.importedPrivateKeyPaths", importedSSHPrivateKeyPaths);
        put("ssh.autoReconnectEnabled", sshAutoReconnectEnabled);
        put("ssh.autoReconnectAttempts", integer(sshAutoReconnectAttempts));
        put("ssh.transportPreference", std::string(toString(sshTransportPreference)));

        put("network.proxy.kind", std::string(toString(networkProxyKind)));
        put("network.proxy.host", networkProxyHost);
        put("network.proxy.port", integer(networkProxyPort));
        put("network.proxy.authenticationEnabled", networkProxyAuthenticationEnabled);
        put("network.proxy.username", networkProxyUsername);
        put("network.tcpNoDelayEnabled", tcpNoDelayEnabled);
        put("network.maximumConcurrentConnections", integer(maximumConcurrentConnections));

        put("appearance.accentChoice", integer(appearanceAccentChoice));
        put("appearance.animationsEnabled", uiAnimationsEnabled);

        put("localization.language", text(appLanguage));
        put("localization.dateFormat", text(dateFormatPreference));
        put("localization.timeFormat", text(timeFormatPreference));

        put("security.biometricSessionUnlock", biometricSessionUnlockEnabled);

        put("updates.autoUpdateEnabled", autoUpdateEnabled);
        put("updates.betaEnabled", betaUpdatesEnabled);
        put("updates.releaseNotesEnabled", releaseNotesEnabled);

        put("dashboard.pollingIntervalSeconds", integer(dashboardPollingIntervalSeconds));
        put("dashboard.toastNotificationsEnabled", dashboardToastNotificationsEnabled);
        put("dashboard.criticalSoundEnabled", dashboardCriticalSoundEnabled);

        put("recordings.includeOutput", recordingsIncludeOutput);
        put("recordings.maskSensitiveInput", recordingsMaskSensitiveInput);

        put("ai.local.enabled", localAIEnabled);
        // An empty set is written as [], so a user who turned every command off gets that state
        // back rather than the default of all.
        auto commands = nlohmann::json::array();
        for (auto command : localAIEnabledCommands) commands.push_back(std::string(rawValue(command)));
        put("ai.local.enabledCommands", bytes(commands));
        put("ai.local.trainingCaptureEnabled", localAITrainingCaptureEnabled);
        put("ai.local.onDeviceModelEnabled", onDeviceAIEnabled);

        put("ai.sensitiveMode.enabled", aiSensitiveModeEnabled);

        if (lastUpdateCheckAt) {
            put("updates.lastCheckTimestamp", lastUpdateCheckAt->unixSeconds());
        } else {
            // Overwriting with 0 replaces any earlier timestamp, which would otherwise return on
            // the next load.
            put("updates.lastCheckTimestamp", std::int64_t{0});
        }

        put("backup.automaticEnabled", automaticBackupEnabled);
        put("backup.retentionDays", integer(backupRetentionDays));
        if (lastAutomaticBackupAt) {
            put("backup.lastAutomaticTimestamp", lastAutomaticBackupAt->unixSeconds());
        } else {
            // Here the unset state is an absent key, which Loader::date skips through its has
            // check.
            store.remove(preferenceKey("backup.lastAutomaticTimestamp"));
        }
    });
}

}  // namespace kestrix
