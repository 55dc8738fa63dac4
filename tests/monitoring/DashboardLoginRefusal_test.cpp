#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "MonitoringPeer.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/TemporaryAccount.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"

namespace kestrix::dashboardLoginRefusalTest {
namespace {

// The failed logins of `user` the peer logged, of one method ("password", "publickey").
std::size_t failedLogins(const test::SSHDPeer& sshd, const std::string& method, const std::string& user) {
    const auto log = sshd.logText();
    const auto needle = "Failed " + method + " for " + user + " ";
    std::size_t count = 0;
    for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
    return count;
}

// A key pair of `type` the peer does not authorize.
std::filesystem::path strayKey(const std::filesystem::path& folder, const std::string& type) {
    const auto path = folder / ("stray_" + type);
    std::vector<std::string> arguments{"-q", "-t", type, "-N", "", "-C", "stray", "-f", path.string()};
    if (type == "rsa") arguments.insert(arguments.begin() + 3, {"-b", "2048"});
    test::runTool("/usr/bin/ssh-keygen", arguments);
    return path;
}

SSHHost accountOf(const Host& host) {
    SSHHost account;
    account.hostname = host.address;
    account.port = host.port;
    account.username = host.user;
    return account;
}

bool tabConnected(const AppState& state) {
    const auto& sessions = state.terminalSessionsByTabID();
    return std::ranges::any_of(sessions, [](const auto& entry) {
        return entry.second->connectionState().stateCase() == SSHConnectionState::Case::connected;
    });
}

// The peer's one host logs in as the account with `saved` as its password.
std::function<void(test::MonitoringPeer&)> passwordHost(const test::TemporaryAccount& account, std::string saved, Host& web) {
    return [&account, saved = std::move(saved), &web](test::MonitoringPeer& p) {
        web = test::peerHost(p.sshd, "web-peer", account.name());
        p.hosts = {web};
        p.passwords = {{account.name(), saved}};
    };
}

struct Case {
    std::string name;
    SSHTransportPreference transport;
    // "password", or the type of a key the server does not know.
    std::string credential;
};

class DashboardLoginRefusal : public ::testing::TestWithParam<Case> {};

// A login the server refuses is tried once: over several passes the peer logs one failed login, and the card
// says the login was refused, with no alert. The same credentials stay untried while the server would take
// them now; a connect of the user's that goes through, or changed credentials, let probes in again.
TEST_P(DashboardLoginRefusal, ARefusedLoginIsNotRepeatedByProbes) {
    const auto& c = GetParam();
    const bool password = c.credential == "password";
    if (password && !test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create an account";
    std::optional<test::TemporaryAccount> account;
    if (password) account.emplace();
    Host web;
    test::MonitoringPeer peer([&](test::MonitoringPeer& p) {
        web = test::peerHost(p.sshd, "web-peer", password ? account->name() : p.sshd.username());
        p.hosts = {web};
        if (password) p.passwords = {{account->name(), "expired-" + account->password()}};
    });
    const auto method = password ? "password" : "publickey";
    std::filesystem::path key;
    if (!password) {
        key = strayKey(peer.folder.path(), c.credential);
        peer.credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, key.string(), accountOf(web));
    }
    peer.state->setSSHTransportPreference(c.transport);
    peer.state->rebuildSSHConnectionRequests();

    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(peer.refresh());
        const auto& telemetry = peer.state->dashboardTelemetryByHostID().at(web.id);
        EXPECT_TRUE(telemetry.loginRefused) << "pass " << pass << ": " << telemetry.lastProbeError.value_or("");
        EXPECT_EQ(telemetry.connectionStatus, DashboardConnectionStatus::unavailable);
        EXPECT_EQ(telemetry.probeStatus, DashboardProbeStatus::pending);
        EXPECT_TRUE(peer.state->dashboardActiveAlerts().empty()) << peer.state->dashboardActiveAlerts().front().message;
    }
    EXPECT_EQ(failedLogins(peer.sshd, method, web.user), 1u) << peer.sshd.logText();

    if (password) {
        // The password changed: the next pass logs in with it.
        peer.credentials->saveCredentials(SSHAuthMethod::password(account->password()), accountOf(web));
    } else {
        // The server takes the key now, but nothing of the host's changed: no probe tries it.
        std::string line;
        std::ifstream publicKey(key.string() + ".pub");
        std::getline(publicKey, line);
        peer.sshd.authorizeKey(line);
        ASSERT_TRUE(peer.refresh());
        EXPECT_TRUE(peer.state->dashboardTelemetryByHostID().at(web.id).loginRefused);
        EXPECT_EQ(peer.sshd.logText().find("Accepted publickey for " + web.user), std::string::npos);
        // The user connects: that login goes through, and probes are let in again.
        peer.state->openAdditionalTab(web, AppRoute::terminal, false);
        ASSERT_TRUE(peer.runtime.runUntil([&] { return tabConnected(*peer.state); }));
    }
    ASSERT_TRUE(peer.refresh());
    const auto& fresh = peer.state->dashboardTelemetryByHostID().at(web.id);
    EXPECT_EQ(fresh.probeStatus, DashboardProbeStatus::fresh) << fresh.lastProbeError.value_or("");
    EXPECT_FALSE(fresh.loginRefused);
    EXPECT_EQ(failedLogins(peer.sshd, method, web.user), 1u) << peer.sshd.logText();

    EXPECT_TRUE(peer.closeTerminalTabs());
}

// A tab's password the server refused is not sent again: the tab's Connect opens the host's form to ask for
// the password, the peer sees no second login, and probes leave those credentials alone too. A changed
// password connects.
TEST(DashboardLoginRefusal, TheTabsConnectAfterARefusalAsksForThePassword) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create an account";
    test::TemporaryAccount account;
    Host web;
    test::MonitoringPeer peer(passwordHost(account, "expired-" + account.password(), web));
    peer.state->openAdditionalTab(web, AppRoute::terminal, false);
    const auto session = [&] { return peer.state->terminalSessionsByTabID().begin()->second; };
    const auto failed = [&] {
        return !peer.state->terminalSessionsByTabID().empty() && !session()->isBusy() &&
               session()->connectionState().stateCase() == SSHConnectionState::Case::failed;
    };
    ASSERT_TRUE(peer.runtime.runUntil(failed));
    ASSERT_EQ(failedLogins(peer.sshd, "password", account.name()), 1u);
    EXPECT_FALSE(peer.state->viewFlags().isNewConsoleOpen);

    session()->connect(true);
    ASSERT_TRUE(peer.runtime.runUntil([&] { return failed() && peer.state->viewFlags().isNewConsoleOpen; }));
    EXPECT_EQ(peer.state->editingHostID(), web.id);
    ASSERT_TRUE(session()->lastError());
    EXPECT_NE(session()->lastError()->description().find("Serverul a refuzat parola salvată"), std::string::npos)
        << session()->lastError()->description();
    ASSERT_TRUE(peer.refresh());
    EXPECT_TRUE(peer.state->dashboardTelemetryByHostID().at(web.id).loginRefused);
    EXPECT_EQ(failedLogins(peer.sshd, "password", account.name()), 1u) << peer.sshd.logText();

    peer.credentials->saveCredentials(SSHAuthMethod::password(account.password()), accountOf(web));
    session()->connect(true);
    ASSERT_TRUE(peer.runtime.runUntil([&] { return tabConnected(*peer.state); }));
    EXPECT_EQ(failedLogins(peer.sshd, "password", account.name()), 1u);
    EXPECT_TRUE(peer.closeTerminalTabs());
}

// A tab's automatic reconnect after a drop does not send a password the server refused meanwhile, and opens
// nothing by itself: the tab fails, saying that its Connect asks for the password.
TEST(DashboardLoginRefusal, AnAutomaticReconnectSendsNoRefusedPasswordAndOpensNoForm) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create an account";
    test::TemporaryAccount account;
    Host web;
    test::MonitoringPeer peer(passwordHost(account, account.password(), web));
    peer.state->updatePreferences([](AppPreferences& preferences) { preferences.sshAutoReconnectEnabled = true; });
    peer.state->openAdditionalTab(web, AppRoute::terminal, false);
    ASSERT_TRUE(peer.runtime.runUntil([&] { return tabConnected(*peer.state); }));
    const auto session = peer.state->terminalSessionsByTabID().begin()->second;

    // The account's password changes on the server ("changed-pass-1"); the next probe is refused.
    test::runTool("/usr/sbin/usermod",
                  {"-p", "$6$kestrixsalt$HCY5ZDbhXaUkUYmrJgSzG9agU9iGv7hog/Xo1tKSLXPTMopt0GGTAJAKvGB3W9uD/yvJkdbeIOJrowwfXMCCf.",
                   account.name()});
    ASSERT_TRUE(peer.refresh());
    ASSERT_TRUE(peer.state->dashboardTelemetryByHostID().at(web.id).loginRefused);
    ASSERT_EQ(failedLogins(peer.sshd, "password", account.name()), 1u);

    peer.sshd.stop();
    peer.sshd.restart();
    const auto said = peer.state->localizedText("ssh.loginRefused.connectAsks");
    ASSERT_TRUE(peer.runtime.runUntil([&] {
        return !session->isBusy() && !session->isAutomaticallyReconnecting() && session->lastError() &&
               session->lastError()->description().find(said) != std::string::npos;
    })) << (session->lastError() ? session->lastError()->description() : std::string("no error"));
    EXPECT_FALSE(peer.state->viewFlags().isNewConsoleOpen);
    EXPECT_EQ(failedLogins(peer.sshd, "password", account.name()), 1u) << peer.sshd.logText();

    EXPECT_TRUE(peer.closeTerminalTabs());
}

INSTANTIATE_TEST_SUITE_P(
    BackEndsAndCredentials, DashboardLoginRefusal,
    ::testing::Values(Case{"LibraryPassword", SSHTransportPreference::library, "password"},
                      Case{"CustomPassword", SSHTransportPreference::custom, "password"},
                      Case{"LibraryEd25519Key", SSHTransportPreference::library, "ed25519"},
                      Case{"CustomEd25519Key", SSHTransportPreference::custom, "ed25519"},
                      Case{"LibraryRSAKey", SSHTransportPreference::library, "rsa"},
                      Case{"CustomRSAKey", SSHTransportPreference::custom, "rsa"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestrix::dashboardLoginRefusalTest
