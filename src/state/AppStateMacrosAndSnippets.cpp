/*
 * Applies a caller's edit to the macro or snippet list in place and then announces it; saving
 * snippets removes the key from the unreadable set only once the JSON was built and handed to the
 * preferences.
 */
#include "state/AppState.hpp"
#include "state/AppStateStorage.hpp"

namespace kestrix {

using namespace appstate;

void AppState::updateMacros(const std::function<void(std::vector<Macro>&)>& change) {
    change(macros_);
    announce(AppStateField::macros);
}

void AppState::updateSnippets(const std::function<void(std::vector<Snippet>&)>& change) {
    change(snippets_);
    announce(AppStateField::snippets);
}

void AppState::saveSnippets() {
    try {
        preferencesDefaults_->setValue(snippetsKey, jsonBytes(arrayToJSON(snippets_, storedDates)));
        unreadableKeys_.erase(snippetsKey);
    } catch (const nlohmann::json::exception&) {
        // Kept as the macro list is: the previous stored value stays.
    }
}

}  // namespace kestrix
