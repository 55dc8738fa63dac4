#pragma once

#include <cstdint>
#include <string>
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

inline constexpr DateCoding storedDates = DateCoding::secondsSinceReferenceDate;

// A host of a console opened without saving: never written to the preferences.
inline bool isTemporaryHost(const Host& host) { return host.tag && *host.tag == "TEMP"; }

inline std::vector<std::uint8_t> jsonBytes(const nlohmann::json& json) {
    const auto text = json.dump();
    return {text.begin(), text.end()};
}

}  // namespace kestrix::appstate
