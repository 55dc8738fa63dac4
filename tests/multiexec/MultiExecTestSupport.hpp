#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "multiexec/MultiExecViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"
#include "state/AppStateTestSupport.hpp"
#include "state/TerminalSessionRuntime.hpp"

namespace kestrix::test {

// A stored host; `kinds` lists what it offers, the first being its kind.
inline nlohmann::json storedHost(const UUID& id, const std::string& name, std::vector<std::string> kinds, int port = 1,
                                 const std::string& user = "deploy") {
    auto json = hostJSON(id, name, kinds.front().c_str(), "127.0.0.1", port, user);
    json["supportedKinds"] = kinds;
    return json;
}

// An app state whose stored hosts are `hosts`, on a session runtime of its own, and a model attached to it.
struct MultiExecState {
    explicit MultiExecState(const nlohmann::json& hosts, std::shared_ptr<FilePicker> picker = nullptr,
                            std::shared_ptr<SSHCredentialStore> credentials = nullptr) {
        store->setValue("app.preferences.hosts.saved", jsonBytes(hosts));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.filePicker = std::move(picker);
        // The shipped texts, so results and log lines read as a person sees them.
        dependencies.localizationTablesFolder =
            std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
        if (credentials) dependencies.sshCredentialStore = std::move(credentials);
        runtime.provide(dependencies);
        state = AppState::make(std::move(dependencies), false);
    }

    std::vector<LogRow> logRows() const {
        std::vector<LogRow> rows;
        for (auto row = state->logs().rbegin(); row != state->logs().rend(); ++row) {
            if (row->source == MultiExecViewModel::logSource) rows.push_back(*row);
        }
        return rows;
    }

    std::vector<std::string> logMessages() const {
        std::vector<std::string> messages;
        for (const auto& row : logRows()) messages.push_back(row.message);
        return messages;
    }

    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    TerminalSessionRuntime runtime;
    std::shared_ptr<AppState> state;
    std::shared_ptr<MultiExecViewModel> model = MultiExecViewModel::make();
};

}  // namespace kestrix::test
