#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "MultiExecTestSupport.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

using Status = MultiExecHostResult::Status;
using namespace std::chrono_literals;

test::SSHDPeer::Options peerOptions() {
    test::SSHDPeer::Options options;
    options.hostKeyTypes = {"ed25519"};
    return options;
}

// Three sshd listeners on loopback, each a host of the catalogue that logs in with its client key; the host
// keys of the first two are trusted, the third one's is not.
struct ThreeHosts {
    ThreeHosts() : fixture(hostsJSON(), nullptr, credentials) {
        for (std::size_t index = 0; index < peers.size(); ++index) {
            SSHHost login;
            login.hostname = peers[index].host();
            login.port = peers[index].port();
            login.username = peers[index].username();
            credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peers[index].clientPrivateKeyPath().string(), login);
            if (index < 2) {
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
    std::int64_t logCount(const std::string& message) {
        const auto messages = fixture.logMessages();
        return std::count(messages.begin(), messages.end(), message);
    }

    std::array<test::SSHDPeer, 3> peers{test::SSHDPeer(peerOptions()), test::SSHDPeer(peerOptions()), test::SSHDPeer(peerOptions())};
    std::array<UUID, 3> ids{UUID::random(), UUID::random(), UUID::random()};
    test::TemporaryDirectory folder{"multiexec-peer"};
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    test::MultiExecState fixture;
};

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

}  // namespace
}  // namespace kestrix
