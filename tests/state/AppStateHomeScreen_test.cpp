/*
 * Exercises what the home screen asks of the app state: the remembered login choice, the jump host
 * of a quick connect, and the SSH and RDP connection tests. A fixture stores the given hosts,
 * builds the state on a network runtime and waits for asynchronous results by driving that
 * runtime. Its destructor disconnects open sessions and lets them settle before anything is torn
 * down. The addresses the tests connect to are loopback ones, so the attempts stay on this
 * machine.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>

#include "model/JSONCoding.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/PreferencesStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"

namespace kestrix {
namespace {

// A state with a network runtime and credentials over saved hosts.
struct HomeStateFixture {
    // The hosts are stored before the state is made, since it loads them from there. The
    // credential store is assigned after provide, so the fixture's own one is used whatever
    // provide filled in.
    explicit HomeStateFixture(const std::vector<Host>& hosts = {}) {
        auto store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue("app.preferences.hosts.saved",
                        test::jsonBytes(arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate)));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        runtime.provide(dependencies);
        dependencies.sshCredentialStore = credentials;
        state = AppState::make(std::move(dependencies), false);
    }
    // Disconnecting just starts the shutdown; the runtime must keep turning until no session is
    // busy, or work would still be pending when the state and the runtime are destroyed.
    ~HomeStateFixture() {
        for (const auto& [id, session] : state->terminalSessionsByTabID()) session->disconnect();
        runtime.runUntil([&] {
            for (const auto& [id, session] : state->terminalSessionsByTabID()) {
                if (session->isBusy()) return false;
            }
            return true;
        });
    }

    // Starts the task on the state's main executor and drives the runtime until the completion
    // handler has stored a result. A task that throws fails the test but still delivers a default
    // value, so the wait ends. T must therefore be default constructible; the same default is
    // returned when the wait gives up.
    template <typename T>
    T await(boost::asio::awaitable<T> task) {
        std::optional<T> result;
        boost::asio::co_spawn(state->mainExecutor(), std::move(task), [&](std::exception_ptr error, T value) {
            EXPECT_FALSE(error);
            result = std::move(value);
        });
        EXPECT_TRUE(runtime.runUntil([&] { return result.has_value(); }));
        return result.value_or(T{});
    }

    // Declaration order matters: the credential store's initializer reads the folder and the
    // secrets, so both come before it. The state comes last and is thus destroyed first, while the
    // runtime and stores it uses still exist.
    test::TemporaryDirectory folder{"state-home-screen"};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(secrets, folder.path() / "ssh-auth-preferences.json");
    test::TerminalSessionRuntime runtime;
    std::shared_ptr<AppState> state;
};

TEST(AppStateHomeScreen, TheRememberedChoiceOfASavedSSHHost) {
    const auto ssh = test::savedHost("alpha", "10.0.0.5", "deploy");
    const auto rdp = test::savedHost("desk", "10.0.0.9", "ops", 3389, Host::Kind::rdp);
    HomeStateFixture fixture({ssh, rdp});
    // Nothing has been saved for the account yet, so there is no choice to offer rather than a
    // default one.
    EXPECT_FALSE(fixture.state->savedSSHAuthPreference(ssh));
    fixture.credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, "~/.ssh/deploy", *sshHost(ssh));
    const auto remembered = fixture.state->savedSSHAuthPreference(ssh);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->kind, SSHAuthMethod::Kind::privateKey);
    EXPECT_EQ(remembered->privateKeyPath, "~/.ssh/deploy");
    EXPECT_FALSE(fixture.state->savedSSHAuthPreference(rdp));
}

TEST(AppStateHomeScreen, TestAndConnectTakeTheSameJumpHost) {
    auto jumped = test::savedHost("alpha", "10.0.0.5", "deploy");
    jumped.proxyJump = "ops@bastion:2200";
    HomeStateFixture fixture({jumped});
    struct Case {
        const char* name;
        std::string host;
        std::int64_t port;
        std::string user;
        std::string typed;
        std::optional<std::string> expected;
    };
    // Entries typed into the field are trimmed one by one, so " a@b , c " becomes "a@b,c". A blank
    // field looks for a saved host by trimmed address, exact port and user in any letter case:
    // DEPLOY at port 22 finds the bastion, port 2222 finds nothing.
    const std::vector<Case> cases{
        {"a typed jump host is normalised", "10.0.0.6", 22, "root", " a@b , c ", "a@b,c"},
        {"blank takes the saved host's", " 10.0.0.5 ", 22, "DEPLOY", "  ", "ops@bastion:2200"},
        {"another port is another host", "10.0.0.5", 2222, "deploy", "", std::nullopt},
        {"typed wins over the saved one", "10.0.0.5", 22, "deploy", "x@y", "x@y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixture.state->quickConnectJumpHost(c.host, c.port, c.user, c.typed), c.expected) << c.name;
    }
}

TEST(AppStateHomeScreen, QuickConnectOpensHostsThatCarryTheJumpHostFromTheirFirstRequest) {
    auto saved = test::savedHost("alpha", "127.0.0.1", "deploy", 1);
    saved.proxyJump = "ops@127.0.0.1:1";
    HomeStateFixture fixture({saved});
    // A missing request yields the text "no request", which keeps it apart from a request that
    // exists but has no jump host.
    const auto requestJump = [&](const Host& host) {
        const auto& requests = fixture.state->sshRequestsByHostID();
        const auto found = requests.find(host.id);
        return found == requests.end() ? std::optional<std::string>("no request") : found->second.host.proxyJump;
    };

    const auto fresh = fixture.state->openSSHConsoleWithJumpHost(" 127.0.0.1 ", 2, "root", SSHAuthMethod::password("pw"),
                                                                 false, " me@127.0.0.1:3 ");
    // Address and jump host are trimmed before use, and the request already carries the jump host
    // when the call returns, so the first connection goes through it.
    EXPECT_EQ(fresh.proxyJump, "me@127.0.0.1:3");
    EXPECT_EQ(fresh.tag, "TEMP");
    EXPECT_EQ(requestJump(fresh), "me@127.0.0.1:3");
    EXPECT_EQ(fixture.state->hosts().size(), 2u);

    const auto kept = fixture.state->openSSHConsoleWithJumpHost("127.0.0.1", 1, "deploy", SSHAuthMethod::password("pw"),
                                                                true, "");
    // A blank jump host means no opinion: the saved host is reused with its own jump host, not
    // cleared of it.
    EXPECT_EQ(kept.id, saved.id);
    EXPECT_EQ(kept.proxyJump, "ops@127.0.0.1:1");

    const auto same = fixture.state->openSSHConsoleWithJumpHost("127.0.0.1", 1, "deploy", SSHAuthMethod::password("pw"),
                                                                 true, " ops@127.0.0.1:1 ");
    // The same jump host with blanks around it still matches the saved one, so no second host
    // appears.
    EXPECT_EQ(same.id, saved.id);

    // Another jump host is a connection of its own, found again by the next connect with it; the saved host
    // and its request keep theirs.
    const auto other = fixture.state->openSSHConsoleWithJumpHost("127.0.0.1", 1, "deploy", SSHAuthMethod::password("pw"),
                                                                 false, "new@127.0.0.1:4");
    // The jump host is part of what makes a connection the same. Address, port and user equal the
    // saved host's, yet a third host is added next to the saved one and the first temporary one.
    EXPECT_NE(other.id, saved.id);
    EXPECT_EQ(other.proxyJump, "new@127.0.0.1:4");
    EXPECT_EQ(requestJump(other), "new@127.0.0.1:4");
    EXPECT_EQ(fixture.state->hosts().size(), 3u);
    const auto again = fixture.state->openSSHConsoleWithJumpHost("127.0.0.1", 1, "deploy", SSHAuthMethod::password("pw"),
                                                                 true, "new@127.0.0.1:4");
    EXPECT_EQ(again.id, other.id);
    EXPECT_EQ(fixture.state->hosts().size(), 3u);
    EXPECT_EQ(fixture.state->hosts().front().proxyJump, "ops@127.0.0.1:1");
    EXPECT_EQ(requestJump(fixture.state->hosts().front()), "ops@127.0.0.1:1");
}

TEST(AppStateHomeScreen, TheTestTimeoutReplacesTheSettingForThatRun) {
    // A listener that never accepts: the TCP handshake completes in the backlog and no banner ever comes.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The zeroed port lets the system pick a free one; getsockname reads it back into the same
    // structure for the call below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    HomeStateFixture fixture;
    // The setting of 300 seconds and the argument of 1 are far apart on purpose: if the argument
    // were ignored, the test would wait for minutes instead of timing out quickly.
    fixture.state->setSSHOperationTimeoutSeconds(300);
    fixture.state->setSSHTransportPreference(SSHTransportPreference::custom);
    // The listener stays open until the result is in. Closed earlier, the connection would be
    // refused or reset, and the failure would not be the timeout this test is about.
    const auto result = fixture.await(fixture.state->testSSHConnection("127.0.0.1", ntohs(address.sin_port), "root",
                                                                       SSHAuthMethod::password("pw"), std::nullopt, 1));
    ::close(listener);
    EXPECT_FALSE(result.isSuccess);
    EXPECT_EQ(result.stage, SSHConnectionTestResult::Stage::transport) << result.message;
    // The text is the timeout message, which tells this failure from other ones of the transport
    // stage.
    EXPECT_NE(result.message.find("Operațiunea SSH a depășit timpul de așteptare"), std::string::npos) << result.message;
}

TEST(AppStateHomeScreen, WithoutATransportTheRDPTestFails) {
    HomeStateFixture fixture;
    // The task must end with a failed result and a message to show. An exception instead would be
    // reported by await.
    const auto result = fixture.await(fixture.state->testRDPConnection("127.0.0.1", 3389, "ops", RDPSecurityMode::nla));
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.message.empty());
}

}  // namespace
}  // namespace kestrix
