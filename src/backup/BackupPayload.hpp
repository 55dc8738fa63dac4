#pragma once

#include <string_view>
#include <vector>

#include "backup/ConfigurationBackup.hpp"

namespace kestrix {

class AppState;

// Whether a text carries a mark the masking left in place of a secret.
bool containsMaskedText(std::string_view text);

// Same macros and order; no last run, every step pending without times or output.
std::vector<Macro> macrosClearedOfRunState(std::vector<Macro> macros);

// Every free text a user types (names, titles, descriptions, commands, patterns, messages, scripts,
// thresholds) goes through the sensitive-text masking. Masking is best effort: it finds the secret shapes
// it knows. Identifiers, addresses, ports and flags are copied unchanged.
std::vector<Macro> redactedMacros(const std::vector<Macro>& macros);
std::vector<Snippet> redactedSnippets(const std::vector<Snippet>& snippets);
std::vector<DashboardAlertRule> redactedAlertRules(const std::vector<DashboardAlertRule>& rules);
std::vector<Host> redactedHosts(const std::vector<Host>& hosts);
std::vector<HostFolder> redactedHostFolders(const std::vector<HostFolder>& folders);
std::vector<PortForwardRule> redactedPortForwardRules(const std::vector<PortForwardRule>& rules);

// Whether a record read from a backup lost text to the masking.
bool holdsMaskedText(const Macro& macro);
bool holdsMaskedText(const Snippet& snippet);
bool holdsMaskedText(const DashboardAlertRule& rule);

// The 38 backed-up settings as the state holds them now; the optional ones always filled.
ConfigurationBackupPreferences makeBackupPreferences(const AppState& state);
// What a backup of the scope holds: temporary hosts and what hangs only on them left out, texts masked.
ConfigurationBackupPayload makeConfigurationBackupPayload(const AppState& state, AppBackupScope scope);

}  // namespace kestrix
