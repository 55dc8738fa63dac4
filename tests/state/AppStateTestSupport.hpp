#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/PreferencesStore.hpp"
#include "state/AppState.hpp"

namespace kestrix::test {

inline std::vector<std::uint8_t> fixtureBytes(const std::string& name) {
    std::ifstream file(std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "fixtures" / name, std::ios::binary);
    if (!file) throw std::runtime_error("fixture missing: " + name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> jsonBytes(const nlohmann::json& json) {
    const auto text = json.dump();
    return {text.begin(), text.end()};
}

inline nlohmann::json storedJSON(const PreferencesStore& store, const std::string& key) {
    const auto data = store.data(key);
    if (!data) return nullptr;
    return nlohmann::json::parse(data->begin(), data->end());
}

inline UUID uuid(const char* text) { return *UUID::parse(text); }

// A state with background services off over the given store.
inline std::shared_ptr<AppState> makeState(std::shared_ptr<PreferencesStore> store, AppStateHooks hooks = {}) {
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::move(store);
    dependencies.hooks = std::move(hooks);
    return AppState::make(std::move(dependencies), false);
}

}  // namespace kestrix::test
