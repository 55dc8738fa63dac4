/*
 * Builds the content of a backup from the live state and can tell later whether a record lost text
 * to the masking. makeConfigurationBackupPayload picks the records its scope covers and passes
 * each list through a masking function that works on a copy, so the state stays untouched. IDs
 * gathered from the kept hosts decide which folders, routes, port forwards and alert rules go with
 * them. For macros, snippets and alert rules, holdsMaskedText looks at the same fields the masking
 * rewrites, so both sides must change together.
 */
#include "backup/BackupPayload.hpp"

#include <set>

#include "ai/SensitiveTextMasking.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace {

void mask(std::string& text) { text = redactSensitiveText(text); }

// An absent text stays absent instead of becoming an empty one; a present one goes to the overload
// above.
void mask(std::optional<std::string>& text) {
    if (text) mask(*text);
}

bool masked(const std::optional<std::string>& text) { return text && containsMaskedText(*text); }

// The tag must match exactly: a host tagged "temp", or one without a tag, counts as permanent and
// is exported.
bool isTemporary(const Host& host) { return host.tag && *host.tag == "TEMP"; }

}  // namespace

bool containsMaskedText(std::string_view text) {
    // Both marks are searched because neither contains the other: in "[PRIVATE KEY REDACTED]" the
    // last word follows a space, not the opening bracket, so the first search misses it. A mark
    // typed by the user gives the same answer as one left by the masking.
    return text.find("[REDACTED]") != std::string_view::npos || text.find("[PRIVATE KEY REDACTED]") != std::string_view::npos;
}

// Works on its by-value parameter, so the caller's macros keep their run state unless they are
// moved in.
std::vector<Macro> macrosClearedOfRunState(std::vector<Macro> macros) {
    for (auto& macro : macros) {
        macro.lastRun.reset();
        for (auto& step : macro.steps) {
            step.state = Macro::Step::StepState::pending;
            step.startedAt.reset();
            step.finishedAt.reset();
            step.duration.reset();
            step.shortOutput.reset();
        }
    }
    return macros;
}

std::vector<Macro> redactedMacros(const std::vector<Macro>& macros) {
    // The run state goes first: shortOutput is not among the texts masked below, so without this
    // step it would reach the backup unmasked.
    auto result = macrosClearedOfRunState(macros);
    for (auto& macro : result) {
        mask(macro.name);
        mask(macro.description);
        for (auto& step : macro.steps) {
            mask(step.title);
            mask(step.command);
            mask(step.expectedPattern);
            mask(step.successMessage);
        }
    }
    return result;
}

std::vector<Snippet> redactedSnippets(const std::vector<Snippet>& snippets) {
    auto result = snippets;
    for (auto& snippet : result) {
        mask(snippet.title);
        mask(snippet.command);
    }
    return result;
}

std::vector<DashboardAlertRule> redactedAlertRules(const std::vector<DashboardAlertRule>& rules) {
    auto result = rules;
    for (auto& rule : result) {
        mask(rule.thresholdValue);
        mask(rule.customName);
        mask(rule.customScriptBody);
    }
    return result;
}

std::vector<Host> redactedHosts(const std::vector<Host>& hosts) {
    auto result = hosts;
    for (auto& host : result) {
        mask(host.name);
        mask(host.alertText);
    }
    return result;
}

std::vector<HostFolder> redactedHostFolders(const std::vector<HostFolder>& folders) {
    auto result = folders;
    for (auto& folder : result) mask(folder.name);
    return result;
}

std::vector<PortForwardRule> redactedPortForwardRules(const std::vector<PortForwardRule>& rules) {
    auto result = rules;
    for (auto& rule : result) mask(rule.name);
    return result;
}

// One mark in any of the six masked fields is enough, and the search stops there. A macro with a
// step whose command is "login [REDACTED]" gives true.
bool holdsMaskedText(const Macro& macro) {
    if (containsMaskedText(macro.name) || containsMaskedText(macro.description)) return true;
    for (const auto& step : macro.steps) {
        if (containsMaskedText(step.title) || containsMaskedText(step.command) || masked(step.expectedPattern) ||
            masked(step.successMessage)) {
            return true;
        }
    }
    return false;
}

bool holdsMaskedText(const Snippet& snippet) {
    return containsMaskedText(snippet.title) || containsMaskedText(snippet.command);
}

bool holdsMaskedText(const DashboardAlertRule& rule) {
    return containsMaskedText(rule.thresholdValue) || masked(rule.customName) || masked(rule.customScriptBody);
}

ConfigurationBackupPreferences makeBackupPreferences(const AppState& state) {
    const auto& s = state.preferences();
    ConfigurationBackupPreferences p;
    p.terminalFontSize = s.terminalFontSize;
    p.terminalLineHeightMultiplier = s.terminalLineHeightMultiplier;
    p.terminalScrollbackLines = s.terminalScrollbackLines;
    p.terminalSemanticColorMode = s.terminalSemanticColorMode;
    p.sshOperationTimeoutSeconds = s.sshOperationTimeoutSeconds;
    p.sshKeepaliveIntervalSeconds = s.sshKeepaliveIntervalSeconds;
    p.sshAgentEnabled = s.sshAgentEnabled;
    p.sshAgentKeyLifetimeSeconds = s.sshAgentKeyLifetimeSeconds;
    p.importedSSHPrivateKeyPaths = s.importedSSHPrivateKeyPaths;
    p.sshAutoReconnectEnabled = s.sshAutoReconnectEnabled;
    p.sshAutoReconnectAttempts = s.sshAutoReconnectAttempts;
    p.sshTransportPreference = s.sshTransportPreference;
    p.networkProxyKind = s.networkProxyKind;
    p.networkProxyHost = s.networkProxyHost;
    p.networkProxyPort = s.networkProxyPort;
    p.networkProxyAuthenticationEnabled = s.networkProxyAuthenticationEnabled;
    p.networkProxyUsername = s.networkProxyUsername;
    p.tcpNoDelayEnabled = s.tcpNoDelayEnabled;
    p.maximumConcurrentConnections = s.maximumConcurrentConnections;
    p.appearanceAccentChoice = s.appearanceAccentChoice;
    p.uiAnimationsEnabled = s.uiAnimationsEnabled;
    p.appLanguage = s.appLanguage;
    p.dateFormatPreference = s.dateFormatPreference;
    p.timeFormatPreference = s.timeFormatPreference;
    p.autoUpdateEnabled = s.autoUpdateEnabled;
    p.betaUpdatesEnabled = s.betaUpdatesEnabled;
    p.releaseNotesEnabled = s.releaseNotesEnabled;
    p.dashboardPollingIntervalSeconds = s.dashboardPollingIntervalSeconds;
    p.dashboardToastNotificationsEnabled = s.dashboardToastNotificationsEnabled;
    p.dashboardCriticalSoundEnabled = s.dashboardCriticalSoundEnabled;
    p.recordingsIncludeOutput = s.recordingsIncludeOutput;
    p.recordingsMaskSensitiveInput = s.recordingsMaskSensitiveInput;
    p.localAIEnabled = s.localAIEnabled;
    // The set's order is the commands' declaration order.
    p.localAIEnabledCommands.assign(s.localAIEnabledCommands.begin(), s.localAIEnabledCommands.end());
    p.localAITrainingCaptureEnabled = s.localAITrainingCaptureEnabled;
    // Shortcuts come from the state's own list, not from its preferences, and are cut down to the
    // three fields a backup stores.
    for (const auto& definition : state.shortcutDefinitions()) {
        p.shortcutDefinitions.push_back({definition.action, definition.keyToken, definition.modifierFlagsRawValue});
    }
    p.automaticBackupEnabled = s.automaticBackupEnabled;
    p.backupRetentionDays = s.backupRetentionDays;
    return p;
}

ConfigurationBackupPayload makeConfigurationBackupPayload(const AppState& state, AppBackupScope scope) {
    ConfigurationBackupPayload payload;
    // A macros backup fills one section; the others stay unset, which keeps them out of the file,
    // unlike an empty list.
    if (scope == AppBackupScope::macros) {
        payload.macros = redactedMacros(state.macros());
        return payload;
    }

    std::vector<Host> hosts;
    std::set<UUID> hostIDs;
    std::set<UUID> folderIDs;
    // This pass must run before the ones below, which filter by the two ID sets. With host A in
    // folder F1 and a TEMP host B in F2, only A and F1 are kept; a folder without a kept host is
    // dropped as well.
    for (const auto& host : state.hosts()) {
        if (isTemporary(host)) continue;
        hosts.push_back(host);
        hostIDs.insert(host.id);
        if (host.folderID) folderIDs.insert(*host.folderID);
    }
    std::vector<HostFolder> folders;
    for (const auto& folder : state.hostFolders()) {
        if (folderIDs.contains(folder.id)) folders.push_back(folder);
    }
    std::map<std::string, std::string> routes;
    for (const auto& [hostID, route] : state.preferredConsoleRoutesByHostID()) {
        // A preferred route other than terminal or rdp is dropped even when its host is kept.
        if (!hostIDs.contains(hostID) || (route != AppRoute::terminal && route != AppRoute::rdp)) continue;
        routes[hostID.uuidString()] = std::string(rawValue(route));
    }
    payload.hosts = redactedHosts(hosts);
    payload.hostFolders = redactedHostFolders(folders);
    payload.preferredConsoleRoutes = std::move(routes);
    if (scope == AppBackupScope::hosts) return payload;

    payload.macros = redactedMacros(state.macros());
    payload.snippets = redactedSnippets(state.snippets());
    std::vector<PortForwardRule> forwards;
    for (const auto& rule : state.forwards()) {
        if (hostIDs.contains(rule.hostID)) forwards.push_back(rule);
    }
    payload.portForwardRules = redactedPortForwardRules(forwards);
    std::vector<DashboardAlertRule> alertRules;
    for (const auto& rule : state.dashboardAlertRules()) {
        // A rule without a host ID is tied to no host and is kept; one bound to a host needs that
        // host in the backup, so that it does not point to a host left out.
        if (!rule.hostID || hostIDs.contains(*rule.hostID)) alertRules.push_back(rule);
    }
    payload.dashboardAlertRules = redactedAlertRules(alertRules);
    payload.preferences = makeBackupPreferences(state);
    return payload;
}

}  // namespace kestrix
