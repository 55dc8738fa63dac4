#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>

#include "AutomationTestSupport.hpp"
#include "automation/MacroRunEngine.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"

namespace kestrix::test {

// sudo is not installed here, and a test may not change the machine's sudoers: the account gets a stand-in
// on its PATH that, like a NOPASSWD rule for `sh -lc` alone, runs that one form after "--" (writing the
// command it was given to ~/sudo-commands) and refuses every other command as a password prompt would.
inline constexpr std::string_view sudoStandIn = R"(#!/bin/sh
[ "$1" = "--" ] && shift
if [ "$1" = sh ] && [ "$2" = -lc ] && [ "$#" -eq 3 ]; then
    printf '%s\n' "$3" >> "$HOME/sudo-commands"
    exec "$@"
fi
echo "sudo: a password is required" >&2
exit 1
)";

// An sshd whose client key logs in as the host's account, a state with that one SSH host saved, and a
// macro engine over the state. With a shell (a path, or "busybox" for busybox's sh), the account is a new
// local one with that login shell, a user@host prompt and the sudo stand-in; without, the account running
// the tests.
struct MacroPeer {
    explicit MacroPeer(std::optional<std::filesystem::path> shell = std::nullopt, std::vector<std::string> extraConfig = {},
                       std::shared_ptr<PreferencesStore> preferences = nullptr)
        : account(shell ? std::make_unique<TemporaryAccount>(*shell == "busybox" ? busybox.emplace().path() : *shell) : nullptr),
          peer(options(std::move(extraConfig))) {
        if (preferences) store = std::move(preferences);
        user = account ? account->name() : peer.username();
        if (account) prepareAccountHome();
        store->setValue("app.preferences.hosts.saved",
                        jsonBytes(nlohmann::json::array({sshHostJSON(hostID, "peer-host", peer.host(), peer.port(), user)})));
        makeState();
    }

    static SSHDPeer::Options options(std::vector<std::string> extraConfig) {
        SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        options.extraConfigLines = std::move(extraConfig);
        // A new account logs in with its password: sshd reads the client key's folder as that account.
        options.passwordAuthentication = true;
        return options;
    }

    void makeState() {
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        // The shipped tables, so the log titles read as the window writes them.
        dependencies.localizationTablesFolder =
            std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
        runtime.provide(dependencies);
        dependencies.sshCredentialStore = credentials;
        state = AppState::make(std::move(dependencies), false);
        SSHHost login;
        login.hostname = peer.host();
        login.port = peer.port();
        login.username = user;
        if (account) {
            credentials->saveCredentials(SSHAuthMethod::password(account->password()), login);
        } else {
            credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(), login);
        }
        state->rebuildSSHConnectionRequests();
        engine = MacroRunEngine::make(state);
    }

    std::filesystem::path accountHome() const {
        const auto* entry = ::getpwnam(user.c_str());
        return entry ? std::filesystem::path(entry->pw_dir) : std::filesystem::path();
    }

    void prepareAccountHome() {
        const auto home = accountHome();
        std::filesystem::create_directories(home / "bin");
        {
            std::ofstream sudo(home / "bin" / "sudo");
            sudo << sudoStandIn;
        }
        std::filesystem::permissions(home / "bin" / "sudo", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                                std::filesystem::perms::others_exec);
        std::ofstream(home / ".profile") << "PATH=\"$HOME/bin:$PATH\"\n[ -n \"$BASH_VERSION\" ] && . \"$HOME/.bashrc\"\n";
        std::ofstream(home / ".bashrc") << "PS1='\\u@\\h:\\w\\$ '\n";
        std::ofstream(home / ".zshrc") << "path=($HOME/bin $path)\nPROMPT='%n@%m:%~%# '\n";
        std::string output;
        runToolWithEnvironment("/bin/chown", {"-R", user + ":", home.string()}, {}, output);
    }

    Host host() const { return *state->hostByID(hostID); }

    std::shared_ptr<TerminalSessionViewModel> macroSession() const {
        return state->hostScopedTerminalSessions().object(hostID, HostScopedSessionPurpose::macro);
    }

    // Connects the host's pooled macro session, trusting the server's key on the way.
    void connectTrusted() {
        auto session = state->hostScopedTerminalSession(host(), HostScopedSessionPurpose::macro, true);
        ASSERT_TRUE(session);
        const auto live = [&] { return session->isReadyForInput() && !session->isBusy(); };
        const auto askingForTrust = [&] { return session->pendingHostKeyState() && !session->isBusy(); };
        if (!askingForTrust()) {
            session->connect(true);
            ASSERT_TRUE(runtime.runUntil([&] { return live() || askingForTrust(); })) << session->transcriptText();
        }
        if (session->pendingHostKeyState()) session->trustHostKeyAndReconnect();
        ASSERT_TRUE(runtime.runUntil(live)) << session->transcriptText();
    }

    static Macro::Step step(std::string title, std::string command, std::optional<std::string> pattern = std::nullopt,
                            std::int64_t timeout = 20, bool continueOnFailure = false) {
        Macro::Step step;
        step.id = UUID::random();
        step.title = std::move(title);
        step.command = std::move(command);
        step.expectedPattern = std::move(pattern);
        step.timeout = timeout;
        step.continueOnFailure = continueOnFailure;
        return step;
    }

    // A single-host macro on the peer's host, added to the state.
    UUID addMacro(std::string name, std::vector<Macro::Step> steps, bool stopOnError = true, bool runAsSudo = false) {
        Macro macro;
        macro.id = UUID::random();
        macro.name = std::move(name);
        macro.targetType = Macro::TargetType::singleHost;
        macro.targetHostIDs = {hostID};
        macro.steps = std::move(steps);
        macro.stopOnError = stopOnError;
        macro.runAsSudo = runAsSudo;
        state->updateMacros([&](std::vector<Macro>& macros) { macros.push_back(macro); });
        return macro.id;
    }

    const Macro& macro(const UUID& id) const {
        for (const auto& macro : state->macros()) {
            if (macro.id == id) return macro;
        }
        throw std::runtime_error("no such macro");
    }

    bool runToEnd(const UUID& id, std::chrono::seconds limit = std::chrono::seconds(60)) {
        engine->runMacro(macro(id));
        return waitForEnd(id, limit);
    }

    bool waitForEnd(const UUID& id, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return runtime.runUntil([&] { return !engine->hasLiveRun(id); }, limit);
    }

    std::vector<std::string> sudoCommands() const {
        std::ifstream file(accountHome() / "sudo-commands");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    void disconnect() {
        if (const auto session = macroSession()) {
            session->disconnect();
            runtime.runUntil([&] { return !session->isBusy() && !session->isReadyForInput(); }, std::chrono::seconds(20));
        }
        runtime.runReady();
    }

    const UUID hostID = UUID::random();
    std::optional<BusyboxShellLink> busybox;
    std::unique_ptr<TemporaryAccount> account;
    SSHDPeer peer;
    std::string user;
    TemporaryDirectory folder{"automation-macro-peer"};
    std::shared_ptr<PreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    TerminalSessionRuntime runtime;
    std::shared_ptr<AppState> state;
    std::shared_ptr<MacroRunEngine> engine;
};

}  // namespace kestrix::test
