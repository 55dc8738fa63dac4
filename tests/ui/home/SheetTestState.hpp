/*
 * Builds an AppState on stores and a file dialog that the test itself also holds, so it can seed
 * them before the code under test runs and inspect them afterwards. The constructor gives the
 * shell fixture a callback that puts these shared objects into the dependencies. Both credential
 * stores sit on the same secret store, so a secret saved through one lands in the store the other
 * uses.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "../shell/ShellBarsTestState.hpp"
#include "platform/FilePicker.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "rdp/RDPCredentialStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"

namespace kestrix::test {

// Answers the key-file dialog with a set path, or as cancelled.
struct ScriptedFilePicker : FilePicker {
    std::optional<std::filesystem::path> answer;
    std::vector<FilePickerRequest> requests;
    std::optional<std::filesystem::path> chooseFile(const FilePickerRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    // Ignores `answer`: the multi-file, save and folder dialogs record the request and then act as
    // cancelled.
    std::vector<std::filesystem::path> chooseFiles(const FilePickerRequest& request) override {
        requests.push_back(request);
        return {};
    }
    std::optional<std::filesystem::path> chooseSaveFile(const FilePickerRequest& request) override {
        requests.push_back(request);
        return std::nullopt;
    }
    std::optional<std::filesystem::path> chooseFolder(const FilePickerRequest& request) override {
        requests.push_back(request);
        return std::nullopt;
    }
};

// A state for the connection sheet: saved hosts, credential stores over an in-memory secret store, a
// scripted file dialog, the Qt loop as main thread and a network runtime for the tests.
struct SheetState {
    explicit SheetState(const std::vector<Host>& hosts = {},
                        const std::function<void(AppStateDependencies&)>& adjust = {})
        : fixture(hosts, [this, adjust](AppStateDependencies& dependencies) {
              dependencies.sshCredentialStore = credentials;
              dependencies.secretStore = secrets;
              dependencies.rdpCredentialStore = rdpCredentials;
              dependencies.filePicker = picker;
              // Runs last, so a test can replace what was just set. The empty default must be
              // skipped, because calling an empty std::function throws.
              if (adjust) adjust(dependencies);
          }) {}

    AppState& state() { return *fixture.state; }

    // Records the account's authentication choice as a connect would.
    void savePreference(const Host& host, SSHAuthMethod::Kind kind, std::optional<std::string> keyPath = std::nullopt) {
        // The result of sshHost is dereferenced unchecked, so pass a host for which it yields a
        // value.
        credentials->saveAuthPreference(kind, std::move(keyPath), *sshHost(host));
    }

    TemporaryDirectory folder{"ui-home-sheet"};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(secrets, folder.path() / "ssh-auth-preferences.json");
    std::shared_ptr<RDPCredentialStore> rdpCredentials = std::make_shared<RDPCredentialStore>(secrets);
    std::shared_ptr<ScriptedFilePicker> picker = std::make_shared<ScriptedFilePicker>();
    // Must stay the last member: members are built in declaration order, so the callback passed in
    // here finds the stores and picker ready. Destruction runs in reverse, so the fixture goes
    // before the folder.
    ShellBarsState fixture;
};

inline Host sheetHost(const std::string& name, const std::string& address, std::int64_t port, const std::string& user,
                      Host::Kind kind = Host::Kind::ssh) {
    Host host;
    // Two calls with equal arguments still give different hosts, so keep the returned one to refer
    // to it later.
    host.id = UUID::random();
    host.name = name;
    host.address = address;
    host.port = port;
    host.user = user;
    host.kind = kind;
    return host;
}

}  // namespace kestrix::test
