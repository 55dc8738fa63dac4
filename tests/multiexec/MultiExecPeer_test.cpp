#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "MultiExecTestSupport.hpp"
#include "automation/MacroRunEngine.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

using Status = MultiExecHostResult::Status;
using namespace std::chrono_literals;

test::SSHDPeer::Options peerOptions() {
    test::SSHDPeer::Options options;
    options.hostKeyTypes = {"ed25519"};
    // Ten terminal tabs and a run log in at once.
    options.extraConfigLines = {"MaxStartups 100"};
    return options;
}

// Sshd listeners on loopback, each a host of the catalogue that logs in with its client key; of three hosts
// the third one's host key is not trusted, of any other number every host key is.
template <std::size_t Count>
struct PeerHosts {
    PeerHosts() : fixture(hostsJSON(), nullptr, credentials) {
        for (std::size_t index = 0; index < peers.size(); ++index) {
            SSHHost login;
            login.hostname = peers[index].host();
            login.port = peers[index].port();
            login.username = peers[index].username();
            credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peers[index].clientPrivateKeyPath().string(), login);
            if (Count != 3 || index != 2) {
                std::istringstream line(test::readFileText(peers[index].hostPublicKeyPath("ed25519")));
                std::string type, base64;
                line >> type >> base64;
                fixture.runtime.hostKeys->trust(login, SSHHostKey{type, sha256Fingerprint(*decodeBase64(base64))});
            }
        }
        fixture.state->rebuildSSHConnectionRequests();
        model().attach(fixture.state);
    }

    nlohmann::json hostsJSON() {
        auto hosts = nlohmann::json::array();
        for (std::size_t index = 0; index < peers.size(); ++index) {
            hosts.push_back(test::storedHost(ids[index], "host-" + std::to_string(index + 1), {"ssh"}, peers[index].port(),
                                             peers[index].username()));
        }
        return hosts;
    }

    MultiExecViewModel& model() { return *fixture.model; }
    // The results and transcripts, for a failure's message.
    std::string describe() {
        std::string text;
        for (std::size_t index = 0; index < ids.size(); ++index) {
            const auto found = model().resultsByHostID().find(ids[index]);
            if (found != model().resultsByHostID().end()) {
                text += "host-" + std::to_string(index + 1) + " " + std::string(multiExecStatusWord(found->second.status)) + ": " +
                        found->second.output + "\n";
            }
            if (const auto pooled = session(index)) text += pooled->transcriptText() + "\n";
        }
        return text;
    }
    const MultiExecHostResult& result(std::size_t index) { return model().resultsByHostID().at(ids[index]); }
    std::shared_ptr<TerminalSessionViewModel> session(std::size_t index) {
        return fixture.state->hostScopedTerminalSessions().object(ids[index], HostScopedSessionPurpose::multiExec);
    }
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) { return fixture.runtime.runUntil(done, limit); }
    void select(std::initializer_list<std::size_t> indexes) {
        std::set<UUID> chosen;
        for (const auto index : indexes) chosen.insert(ids[index]);
        model().setSelectedHosts(chosen);
    }
    // Opens `count` terminal tabs on the first host and waits until each holds its connection.
    bool openTerminalTabs(int count) {
        const auto host = fixture.state->hosts().front();
        for (int index = 0; index < count; ++index) fixture.state->openAdditionalTab(host, AppRoute::terminal, false);
        return runUntil([&] {
            const auto& sessions = fixture.state->terminalSessionsByTabID();
            return static_cast<int>(sessions.size()) == count && std::ranges::all_of(sessions, [](const auto& entry) {
                       return entry.second->connectionState().stateCase() == SSHConnectionState::Case::connected;
                   });
        });
    }
    void closeTerminalTab() {
        const auto tabs = fixture.state->tabs();
        for (const auto& tab : tabs) {
            if (tab.route == AppRoute::terminal) {
                fixture.state->closeTab(tab.id);
                return;
            }
        }
    }
    std::int64_t logCount(const std::string& message) {
        const auto messages = fixture.logMessages();
        return std::count(messages.begin(), messages.end(), message);
    }

    // Waiting connects of every kind, in the whole runtime.
    std::size_t waitingConnects() const { return fixture.state->networkRuntime()->limiter()->waiterCount(); }

    std::array<test::SSHDPeer, Count> peers = makePeers(std::make_index_sequence<Count>());
    std::array<UUID, Count> ids = makeIDs(std::make_index_sequence<Count>());
    test::TemporaryDirectory folder{"multiexec-peer"};
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    test::MultiExecState fixture;

private:
    template <std::size_t... Index>
    static std::array<test::SSHDPeer, Count> makePeers(std::index_sequence<Index...>) {
        return {((void)Index, test::SSHDPeer(peerOptions()))...};
    }
    template <std::size_t... Index>
    static std::array<UUID, Count> makeIDs(std::index_sequence<Index...>) {
        return {((void)Index, UUID::random())...};
    }
};

using ThreeHosts = PeerHosts<3>;
using FourHosts = PeerHosts<4>;

std::string thisHostName() {
    std::array<char, 256> name{};
    ::gethostname(name.data(), name.size() - 1);
    return name.data();
}

TEST(MultiExecPeer, ACommandRunsOnThreeHostsAndTheUntrustedOneRunsAfterTrust) {
    ThreeHosts three;
    three.model().setCommand("hostname; id -u");
    three.model().run();
    ASSERT_TRUE(three.runUntil([&] {
        const auto pending = three.session(2);
        return pending && pending->pendingHostKeyState() && !pending->isBusy();
    })) << three.describe();
    EXPECT_EQ(three.result(2).status, Status::connecting);
    three.session(2)->trustHostKeyAndReconnect();
    ASSERT_TRUE(three.runUntil([&] { return !three.model().isRunning(); }));

    const auto expected = thisHostName() + "\n" + std::to_string(::getuid());
    for (std::size_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(three.result(index).status, Status::success) << three.result(index).output;
        EXPECT_EQ(three.result(index).exitCode, 0);
        EXPECT_EQ(three.result(index).output, expected);
    }
    EXPECT_EQ(three.model().summary(), (MultiExecSummary{MultiExecSummary::Counts{3, 0, 0, 0, 0}}));
    EXPECT_EQ(three.logCount("Multi-exec host succeeded: host-3"), 1);
    EXPECT_EQ(three.logCount("Multi-exec finished"), 1);
}

TEST(MultiExecPeer, AStopCancelsAllAndTheNextRunIsLeftAlone) {
    ThreeHosts three;
    three.select({0, 1});
    three.model().setCommand("sleep 30");
    three.model().run();
    ASSERT_TRUE(three.runUntil([&] { return three.result(0).status == Status::running && three.result(1).status == Status::running; }));
    three.model().stop(true);
    EXPECT_FALSE(three.model().isRunning());
    EXPECT_EQ(three.result(0).status, Status::cancelled);
    EXPECT_EQ(three.result(1).status, Status::cancelled);
    EXPECT_EQ(three.logCount("Stopped multi-exec run"), 1);

    // At once, before the stopped jobs have woken: their ends must not reach this run.
    three.model().setCommand("echo second");
    three.model().run();
    ASSERT_TRUE(three.runUntil([&] { return !three.model().isRunning(); }));
    for (const std::size_t index : {0U, 1U}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(three.result(index).status, Status::success) << three.result(index).output;
        EXPECT_EQ(three.result(index).output, "second");
        EXPECT_EQ(three.result(index).command, "echo second");
    }
    EXPECT_EQ(three.model().runningCommand(), "echo second");
    EXPECT_EQ(three.logCount("Multi-exec host succeeded: host-1"), 1);
    EXPECT_EQ(three.logCount("Multi-exec host cancelled: host-1"), 0);
    // A stop with no job alive logs nothing.
    three.model().stop(true);
    EXPECT_EQ(three.logCount("Stopped multi-exec run"), 1);
}

TEST(MultiExecPeer, AFailedHostStopsTheOthersWhenStopOnErrorIsOn) {
    ThreeHosts three;
    three.select({0, 1});
    // Only the first listener's connection exits with an error at once; the other one sleeps.
    three.model().setCommand("case \"$SSH_CONNECTION\" in *\" " + std::to_string(three.peers[0].port()) +
                             "\") (exit 3);; *) sleep 30;; esac");
    three.model().run();
    ASSERT_TRUE(three.runUntil([&] { return !three.model().isRunning(); }));
    EXPECT_EQ(three.result(0).status, Status::failed);
    EXPECT_EQ(three.result(0).exitCode, 3);
    EXPECT_EQ(three.result(1).status, Status::cancelled);
    EXPECT_EQ(three.logCount("Stopped multi-exec run"), 1);
    ASSERT_TRUE(three.runUntil([&] { return three.logCount("Multi-exec host cancelled: host-2") == 1; }));
    EXPECT_EQ(three.result(1).output, "");
}

TEST(MultiExecPeer, ATimeoutInterruptsAndADisconnectWithoutAnErrorFails) {
    ThreeHosts three;
    three.model().setStopOnError(false);
    three.select({0, 1});
    three.model().setTimeout("1");
    three.model().setCommand("echo started; sleep 30");
    three.model().run();
    // The second host's session goes away under the command; no error is left behind by a disconnect.
    ASSERT_TRUE(three.runUntil([&] { return three.result(1).status == Status::running && three.result(1).output == "started"; }));
    three.session(1)->disconnect();
    ASSERT_TRUE(three.runUntil([&] { return !three.model().isRunning(); }, 30s));
    const auto timeoutText = three.fixture.state->localizedText("multiExec.error.timeoutConfigured");
    EXPECT_EQ(three.result(0).status, Status::timeout);
    EXPECT_EQ(three.result(0).output, "started\n" + timeoutText);
    EXPECT_EQ(three.result(1).status, Status::failed);
    // The session's own closing line may stand between the output and the reason.
    EXPECT_TRUE(three.result(1).output.starts_with("started\n")) << three.result(1).output;
    EXPECT_TRUE(three.result(1).output.ends_with("\n" + three.fixture.state->localizedText("multiExec.error.disconnected")));
    // Five seconds at least, however small the typed value.
    const auto seconds = three.result(0).finishedAt->timeIntervalSince(*three.result(0).startedAt);
    EXPECT_GE(seconds, 5.0);
}

TEST(MultiExecPeer, MoreHostsThanTheConnectionLimitAllRun) {
    ThreeHosts three;
    three.fixture.state->setMaximumConcurrentConnections(1);
    three.select({0, 1});
    three.model().setCommand("echo ran");
    three.model().run();
    ASSERT_TRUE(three.runUntil([&] { return !three.model().isRunning(); })) << three.describe();
    for (std::size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(three.result(index).status, Status::success) << three.result(index).output;
        EXPECT_EQ(three.result(index).output, "ran");
    }
}

// With the default limit of ten connections held by ten terminal tabs, a run waits for a free connection and
// says so on the host's result and once in the log; its readiness limit starts only once it has one.
TEST(MultiExecPeer, ARunBehindTenTerminalTabsWaitsForAFreeConnectionAndSaysSo) {
    ThreeHosts three;
    ASSERT_EQ(three.fixture.state->preferences().maximumConcurrentConnections, 10);
    ASSERT_TRUE(three.openTerminalTabs(10)) << three.describe();
    three.select({1});
    three.model().setTimeout("5");
    three.model().setCommand("echo after-wait");
    three.model().run();
    const std::string waiting = "Se așteaptă o conexiune liberă: 10 din 10 în uz · limita se schimbă în Setări → Rețea & Proxy";
    ASSERT_TRUE(three.runUntil([&] { return three.result(1).waitNote == waiting; })) << three.describe();
    EXPECT_EQ(three.result(1).status, Status::connecting);
    EXPECT_EQ(three.logCount("Multi-exec așteaptă o conexiune liberă: host-2"), 1);
    const auto rows = three.fixture.logRows();
    const auto row = std::ranges::find(rows, std::string("Multi-exec așteaptă o conexiune liberă: host-2"), &LogRow::message);
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->details, waiting);
    EXPECT_EQ(row->level, LogRow::Level::warn);

    // Longer than the readiness limit of five seconds: the host still waits, it does not time out.
    const auto start = std::chrono::steady_clock::now();
    three.runUntil([&] { return three.result(1).isFinished(); }, 7s);
    EXPECT_EQ(three.result(1).status, Status::connecting) << three.describe();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 6s);

    three.closeTerminalTab();
    ASSERT_TRUE(three.runUntil([&] { return !three.model().isRunning(); })) << three.describe();
    EXPECT_EQ(three.result(1).status, Status::success) << three.describe();
    EXPECT_EQ(three.result(1).output, "after-wait");
    EXPECT_EQ(three.result(1).waitNote, "");
    EXPECT_EQ(three.logCount("Multi-exec așteaptă o conexiune liberă: host-2"), 1);
}

// Ten terminal tabs hold every connection of the default limit and a run on four hosts waits. One closed tab
// carries the whole run, host after host: a host that finished gives its connection to the hosts still
// waiting. The last host's kept session in turn gives way to a macro that waits for a connection.
TEST(MultiExecPeer, ARunOnFourHostsBehindTenTabsFinishesOnceOneTabCloses) {
    FourHosts four;
    ASSERT_TRUE(four.openTerminalTabs(10)) << four.describe();
    four.select({0, 1, 2, 3});
    four.model().setCommand("echo done");
    four.model().run();
    ASSERT_TRUE(four.runUntil([&] { return four.waitingConnects() == 4; })) << four.describe();
    four.closeTerminalTab();
    ASSERT_TRUE(four.runUntil([&] { return !four.model().isRunning(); }, 90s)) << four.describe();
    for (std::size_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(four.result(index).status, Status::success) << four.describe();
        EXPECT_EQ(four.result(index).output, "done");
    }
    const auto limiter = four.fixture.state->networkRuntime()->limiter();
    ASSERT_TRUE(four.runUntil([&] { return limiter->activeConnectionCount() == 10; })) << four.describe();

    // Nine tabs and one kept session fill the limit; a macro's connect takes the kept session's place.
    auto engine = MacroRunEngine::make(four.fixture.state);
    Macro macro;
    macro.id = UUID::random();
    macro.name = "After the run";
    macro.targetType = Macro::TargetType::singleHost;
    macro.targetHostIDs = {four.ids[3]};
    Macro::Step step;
    step.id = UUID::random();
    step.title = "Echo";
    step.command = "echo macro";
    step.timeout = 20;
    macro.steps = {step};
    four.fixture.state->updateMacros([&](std::vector<Macro>& macros) { macros.push_back(macro); });
    engine->runMacro(macro);
    ASSERT_TRUE(four.runUntil([&] { return !engine->hasLiveRun(macro.id); }, 60s)) << four.describe();
    const auto& ran = four.fixture.state->macros().back();
    EXPECT_EQ(ran.lastRun->status, Macro::RunStatus::success) << ran.lastRun->shortOutput.value_or("");
    EXPECT_EQ(limiter->waiterCount(), 0u);
}

// On the own SSH stack too the wait for a free connection is no step of the connect: a wait longer than the
// operation's time limit ends in a connection, not in a time-out.
TEST(MultiExecPeer, OnTheOwnStackAWaitLongerThanTheOperationLimitStillConnects) {
    ThreeHosts three;
    three.fixture.state->setSSHTransportPreference(SSHTransportPreference::custom);
    three.fixture.state->setSSHOperationTimeoutSeconds(1);
    three.fixture.state->setMaximumConcurrentConnections(1);
    ASSERT_TRUE(three.openTerminalTabs(1)) << three.describe();
    three.select({1});
    three.model().setCommand("echo own-stack");
    three.model().run();
    ASSERT_TRUE(three.runUntil([&] { return three.result(1).connectionWait.has_value(); })) << three.describe();
    three.runUntil([&] { return three.result(1).isFinished(); }, 3s);
    EXPECT_EQ(three.result(1).status, Status::connecting) << three.describe();
    three.closeTerminalTab();
    ASSERT_TRUE(three.runUntil([&] { return !three.model().isRunning(); })) << three.describe();
    EXPECT_EQ(three.result(1).status, Status::success) << three.describe();
    EXPECT_EQ(three.result(1).output, "own-stack");
    // A session of the own stack is closed before the runtime goes, as the application does.
    three.session(1)->disconnect();
    const auto limiter = three.fixture.state->networkRuntime()->limiter();
    EXPECT_TRUE(three.runUntil([&] { return limiter->activeConnectionCount() == 0; }, 20s));
}

// A stop ends the connects its hosts still wait with: none of them takes a connection that comes free later.
TEST(MultiExecPeer, AStopEndsTheConnectsItsHostsWaitWith) {
    ThreeHosts three;
    ASSERT_TRUE(three.openTerminalTabs(10)) << three.describe();
    three.select({0, 1});
    three.model().setCommand("echo never");
    three.model().run();
    ASSERT_TRUE(three.runUntil([&] { return three.waitingConnects() == 2; })) << three.describe();
    three.model().stop(true);
    EXPECT_TRUE(three.runUntil([&] { return three.waitingConnects() == 0; }, 10s)) << three.describe();
    three.closeTerminalTab();
    const auto limiter = three.fixture.state->networkRuntime()->limiter();
    EXPECT_TRUE(three.runUntil([&] { return limiter->activeConnectionCount() == 9; }, 10s));
    // Nothing the stopped run left behind connects afterwards.
    three.runUntil([] { return false; }, 2s);
    EXPECT_EQ(limiter->activeConnectionCount(), 9u);
    for (const std::size_t index : {0U, 1U}) {
        const auto kept = three.session(index);
        EXPECT_TRUE(!kept || kept->connectionState().stateCase() != SSHConnectionState::Case::connected) << index;
    }
}

// A command, the status and exit code its host ends with, and its output.
struct StatusCase {
    std::string command;
    Status status;
    int exitCode;
    std::string output;
};

// The command runs in a subshell of the session's shell: an `exit` ends the command with its status, not
// the session, and a trailing comment does not swallow what closes it. Ten terminal tabs stay open on a
// raised limit.
TEST(MultiExecPeer, ExitAndCommentsReportTheCommandsOwnStatus) {
    ThreeHosts three;
    three.fixture.state->setMaximumConcurrentConnections(20);
    ASSERT_TRUE(three.openTerminalTabs(10)) << three.describe();
    three.model().setStopOnError(false);
    three.select({0});
    const std::vector<StatusCase> cases{
        {"exit 0", Status::success, 0, ""},
        {"echo kept; exit 0", Status::success, 0, "kept"},
        {"echo failing; exit 4", Status::failed, 4, "failing"},
        {"echo a != b # a comment", Status::success, 0, "a != b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        three.model().setCommand(c.command);
        three.model().run();
        ASSERT_TRUE(three.runUntil([&] { return !three.model().isRunning(); })) << three.describe();
        EXPECT_EQ(three.result(0).status, c.status) << three.describe();
        EXPECT_EQ(three.result(0).exitCode, c.exitCode);
        EXPECT_EQ(three.result(0).output, c.output);
        EXPECT_EQ(three.result(0).command, c.command);
    }
}

// A stand-in for sudo on an account without passwordless sudo: `-n` refuses at once as sudo does, anything
// else asks for a password on the terminal and waits for it.
constexpr std::string_view sudoAsksForAPassword = R"sh(#!/bin/sh
if [ "$1" = -n ]; then
    echo "sudo: a password is required" >&2
    exit 1
fi
printf '[sudo] password for %s: ' "$(id -un)"
read -r answer
exit 1
)sh";

// One host of the catalogue on a new local account with that login shell (a path, or "busybox"), logging in
// with its password, its host key trusted; `home` is written before the state is made.
struct AccountHost {
    explicit AccountHost(const std::filesystem::path& shell, const std::function<void(const std::filesystem::path&)>& home = {})
        : account(shell == "busybox" ? busybox.emplace().path() : shell), peer(passwordOptions()) {
        const auto* entry = ::getpwnam(account.name().c_str());
        if (entry && home) {
            home(entry->pw_dir);
            std::string chownOutput;
            test::runToolWithEnvironment("/bin/chown", {"-R", account.name() + ":", entry->pw_dir}, {}, chownOutput);
        }
        auto hosts = nlohmann::json::array({test::storedHost(id, "account-host", {"ssh"}, peer.port(), account.name())});
        fixture = std::make_unique<test::MultiExecState>(hosts, nullptr, credentials);
        SSHHost login;
        login.hostname = peer.host();
        login.port = peer.port();
        login.username = account.name();
        credentials->saveCredentials(SSHAuthMethod::password(account.password()), login);
        std::istringstream line(test::readFileText(peer.hostPublicKeyPath("ed25519")));
        std::string type, base64;
        line >> type >> base64;
        fixture->runtime.hostKeys->trust(login, SSHHostKey{type, sha256Fingerprint(*decodeBase64(base64))});
        fixture->state->rebuildSSHConnectionRequests();
        fixture->model->attach(fixture->state);
        fixture->model->setSelectedHosts({id});
    }

    static test::SSHDPeer::Options passwordOptions() {
        auto options = peerOptions();
        // A new account logs in with its password: sshd reads the client key's folder as that account.
        options.passwordAuthentication = true;
        return options;
    }

    const MultiExecHostResult& result() const { return fixture->model->resultsByHostID().at(id); }
    std::string transcript() const {
        const auto session = fixture->state->hostScopedTerminalSessions().object(id, HostScopedSessionPurpose::multiExec);
        return session ? session->transcriptText() : "<no session>";
    }
    bool runToEnd(const std::string& command) {
        fixture->model->setCommand(command);
        fixture->model->run();
        return fixture->runtime.runUntil([&] { return !fixture->model->isRunning(); }, 40s);
    }

    const UUID id = UUID::random();
    std::optional<test::BusyboxShellLink> busybox;
    test::TemporaryAccount account;
    test::SSHDPeer peer;
    test::TemporaryDirectory folder{"multiexec-account"};
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    std::unique_ptr<test::MultiExecState> fixture;
};

// "Sudo auto" never waits on a password prompt nobody sees: on an account whose sudo wants a password the
// host fails at once with sudo's own reason.
TEST(MultiExecPeer, SudoAutoFailsAtOnceWhereSudoWantsAPassword) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "creating an account needs root";
    AccountHost host("/bin/bash", [](const std::filesystem::path& home) {
        std::filesystem::create_directories(home / "bin");
        std::ofstream(home / "bin" / "sudo") << sudoAsksForAPassword;
        std::filesystem::permissions(home / "bin" / "sudo",
                                     std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
        std::ofstream(home / ".profile") << "PATH=\"$HOME/bin:$PATH\"\n";
    });
    auto& model = *host.fixture->model;
    model.setSudoAuto(true);
    model.setTimeout("60");
    model.setCommand("id -u");
    model.run();
    EXPECT_EQ(model.runningCommand(), "sudo -n id -u");
    ASSERT_TRUE(host.fixture->runtime.runUntil([&] { return !model.isRunning(); }, 40s));
    EXPECT_EQ(host.result().status, Status::failed) << host.result().output;
    EXPECT_EQ(host.result().exitCode, 1);
    EXPECT_NE(host.result().output.find("sudo: a password is required"), std::string::npos) << host.result().output;
}

// Every shell runs the command in its own syntax, a subshell of its own included (an `exit` ends only it), and
// reports its status; the output holds nothing of what the command was wrapped in.
TEST(MultiExecPeer, ACommandRunsOnEveryShellWithItsOwnStatusAndCleanOutput) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "creating an account needs root";
    for (const std::filesystem::path shell : {"/usr/bin/fish", "/usr/bin/tcsh", "/usr/bin/mksh", "busybox"}) {
        SCOPED_TRACE(shell.string());
        if (!std::filesystem::exists(shell == "busybox" ? "/bin/busybox" : shell)) continue;
        AccountHost host(shell);
        host.fixture->model->setStopOnError(false);
        const std::vector<StatusCase> cases{
            {"cd /tmp && pwd", Status::success, 0, "/tmp"},
            {"echo it\\'s; exit 4", Status::failed, 4, "it's"},
            {"echo still-here", Status::success, 0, "still-here"},
            // Backslashes, quotes and an OSC-looking part in the echoed line.
            {"printf 'a\\033]633;A\\007b\\n'; echo \"it's the end\"", Status::success, 0, "ab\nit's the end"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.command);
            ASSERT_TRUE(host.runToEnd(c.command)) << host.transcript();
            EXPECT_EQ(host.result().status, c.status) << host.transcript();
            EXPECT_EQ(host.result().exitCode, c.exitCode);
            EXPECT_EQ(host.result().output, c.output) << host.transcript();
        }
    }
}

// Markers in the command's output are output: the command keeps running while it reads its input and ends
// with its own status once it has.
TEST(MultiExecPeer, MarkersInTheOutputLeaveTheCommandRunning) {
    ThreeHosts three;
    three.select({0});
    three.model().setCommand("printf 'a\\033]633;A\\007b\\n'; printf '\\033]633;D;1\\007'; read line; echo got-$line");
    three.model().run();
    ASSERT_TRUE(three.runUntil([&] { return three.result(0).output.find("ab") != std::string::npos; })) << three.describe();
    const auto session = three.session(0);
    EXPECT_EQ(three.result(0).status, Status::running) << three.describe();
    // While it runs, the output shows nothing of the command's echo or its wrapper.
    EXPECT_EQ(three.result(0).output, "ab") << three.describe();
    EXPECT_TRUE(session->isAwaitingPrompt());
    session->sendTerminalInput(TerminalInputEvent::text("typed"));
    session->sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::enter));
    ASSERT_TRUE(three.runUntil([&] { return !three.model().isRunning(); })) << three.describe();
    EXPECT_EQ(three.result(0).status, Status::success) << three.describe();
    EXPECT_EQ(three.result(0).exitCode, 0);
    EXPECT_NE(three.result(0).output.find("got-typed"), std::string::npos) << three.describe();
}

}  // namespace
}  // namespace kestrix
