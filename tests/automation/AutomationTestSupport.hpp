#pragma once

#include <filesystem>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <nlohmann/json.hpp>

#include "state/AppState.hpp"
#include "state/AppStateTestSupport.hpp"
#include "state/TerminalSessionRuntime.hpp"

namespace kestrix::test {

// A stored host that offers SSH; `capabilities` as raw values, none stored when empty.
inline nlohmann::json sshHostJSON(const UUID& id, const std::string& name, const std::string& address, int port,
                                  const std::string& user, const std::vector<std::string>& capabilities = {}) {
    auto json = hostJSON(id, name, "ssh", address, port, user);
    if (!capabilities.empty()) json["capabilities"] = capabilities;
    return json;
}

// An app state whose stored hosts are `hosts`, on a session runtime of its own.
struct SavedHostsState {
    explicit SavedHostsState(const nlohmann::json& hosts) {
        store->setValue("app.preferences.hosts.saved", jsonBytes(hosts));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.localizationTablesFolder =
            std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
        runtime.provide(dependencies);
        state = AppState::make(std::move(dependencies), false);
    }

    Host host(const UUID& id) const { return *state->hostByID(id); }

    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    TerminalSessionRuntime runtime;
    std::shared_ptr<AppState> state;
};

// Runs the coroutine on the state's main thread until it returns, driving the runtime.
template <typename T>
std::optional<T> runToEnd(TerminalSessionRuntime& runtime, AppState& state, boost::asio::awaitable<T> work,
                          std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto result = std::make_shared<std::optional<T>>();
    boost::asio::co_spawn(state.mainExecutor(), std::move(work), [result](std::exception_ptr, T value) { *result = std::move(value); });
    runtime.runUntil([&] { return result->has_value(); }, limit);
    return *result;
}

// The log rows of one source, oldest first.
inline std::vector<LogRow> logRowsOf(const AppState& state, const std::string& source) {
    std::vector<LogRow> rows;
    for (auto row = state.logs().rbegin(); row != state.logs().rend(); ++row) {
        if (row->source == source) rows.push_back(*row);
    }
    return rows;
}

inline std::vector<std::string> messagesOf(const std::vector<LogRow>& rows) {
    std::vector<std::string> messages;
    for (const auto& row : rows) messages.push_back(row.message);
    return messages;
}

}  // namespace kestrix::test
