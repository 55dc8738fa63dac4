#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "model/JSONCoding.hpp"

#include "platform/PreferencesStore.hpp"
#include "platform/qt/QtMainThreadExecutor.hpp"
#include "state/AppState.hpp"

namespace kestrix::test {

// A state without background services over an in-memory store, running its work in the Qt loop and
// reading the program's localisation tables.
struct ShellAppState {
    explicit ShellAppState(const std::vector<Host>& hosts = {}) {
        if (!hosts.empty()) {
            const auto text = arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate).dump();
            preferences->setValue("app.preferences.hosts.saved", std::vector<std::uint8_t>(text.begin(), text.end()));
        }
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = preferences;
        dependencies.mainExecutor = mainThread.get_executor();
        dependencies.localizationTablesFolder =
            std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / ".." / "share" / "kestrix" / "localization";
        state = AppState::make(std::move(dependencies), false);
    }

    QtMainThreadContext mainThread;
    std::shared_ptr<InMemoryPreferencesStore> preferences = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<AppState> state;
};

}  // namespace kestrix::test
