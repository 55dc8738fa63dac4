#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/Host.hpp"
#include "model/JSONCoding.hpp"
#include "state/AppStatePreferences.hpp"

// The preference keys of the state's stored collections and how they are written; shared by the files of
// AppState.
namespace kestrix::appstate {

inline const std::string hostsKey = preferenceKey("hosts.saved");
inline const std::string foldersKey = preferenceKey("hosts.folders");
inline const std::string expandedFoldersKey = preferenceKey("hosts.expandedFolderIDs");
inline const std::string consoleRoutesKey = preferenceKey("hosts.preferredConsoleRoutes");
inline const std::string macrosKey = preferenceKey("macros.saved");
inline const std::string snippetsKey = preferenceKey("snippets.saved");
inline const std::string forwardRulesKey = preferenceKey("portForward.rules");
inline const std::string alertRulesKey = preferenceKey("dashboard.alertRules");

inline const std::array<std::string, 8>& collectionKeys() {
    static const std::array<std::string, 8> keys{hostsKey,  foldersKey,  expandedFoldersKey, consoleRoutesKey,
                                                 macrosKey, snippetsKey, forwardRulesKey,    alertRulesKey};
    return keys;
}

inline bool isCollectionKey(const std::string& key) {
    return std::find(collectionKeys().begin(), collectionKeys().end(), key) != collectionKeys().end();
}

// The groups of settings, by the first part of their keys' names.
inline constexpr std::array<std::string_view, 12> settingsGroups{"ai",           "appearance", "backup",     "dashboard",
                                                                 "localization", "network",    "recordings", "security",
                                                                 "shortcuts",    "ssh",        "terminal",   "updates"};

// The group of a stored key: the first part of its name ("terminal" of "app.preferences.terminal.fontSize").
inline std::string settingsGroupOfKey(std::string_view key) {
    constexpr std::string_view prefix = "app.preferences.";
    if (key.starts_with(prefix)) key.remove_prefix(prefix.size());
    return std::string(key.substr(0, key.find('.')));
}

inline constexpr DateCoding storedDates = DateCoding::secondsSinceReferenceDate;

// A host of a console opened without saving: never written to the preferences.
inline bool isTemporaryHost(const Host& host) { return host.tag && *host.tag == "TEMP"; }

inline std::vector<std::uint8_t> jsonBytes(const nlohmann::json& json) {
    const auto text = json.dump();
    return {text.begin(), text.end()};
}

}  // namespace kestrix::appstate
