/*
 * Tests that probing an SSH agent gives the right state, socket path and identity count, first
 * through the probe alone and then through the application state. Agents are found through
 * SSH_AUTH_SOCK, which a scoped object sets for one test, or through a socket path passed in by
 * the caller. The probe is a coroutine, so each test must run an io_context before it reads a
 * result. The fixture supplies a temporary folder for key files and socket paths.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "peers/SSHAgentPeer.hpp"
#include "platform/PreferencesStore.hpp"
#include "ssh/core/SSHAgentCoordinator.hpp"
#include "state/AppState.hpp"
#include "state/SSHAgentStatusProbe.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace ssh_agent_status_probe_test {

namespace fs = std::filesystem;
using State = SSHAgentRuntimeStatus::State;

// SSH_AUTH_SOCK for one test, unset again afterwards.
class AgentSocketVariable {
public:
    // The last argument replaces a value that is already set. setenv copies the text, so the
    // string passed in may be a temporary.
    explicit AgentSocketVariable(const std::string& value) { ::setenv("SSH_AUTH_SOCK", value.c_str(), 1); }
    ~AgentSocketVariable() { ::unsetenv("SSH_AUTH_SOCK"); }
};

// Drives one probe to its end on a private loop and the calling thread. An exception from the
// coroutine comes out of get().
SSHAgentRuntimeStatus probe(std::optional<std::string> temporaryAgentSocket = std::nullopt) {
    boost::asio::io_context io;
    auto result = boost::asio::co_spawn(io, probeSSHAgent(std::move(temporaryAgentSocket)), boost::asio::use_future);
    // Must come before get(): no other thread runs this loop, so waiting on the future first would
    // block forever.
    io.run();
    return result.get();
}

class SSHAgentStatusProbeTest : public testing::Test {
protected:
    fs::path key(const std::string& name) {
        const auto path = folder.path() / name;
        test::SSHAgentPeer::generateKey(path, "ed25519");
        return path;
    }
    test::TemporaryDirectory folder{"agent-status"};
};

TEST_F(SSHAgentStatusProbeTest, WithoutAnAgentSocketTheAgentIsUnavailable) {
    // Relies on SSH_AUTH_SOCK being unset on entry. The second probe names a socket file that does
    // not exist and must give the same state, without a path.
    EXPECT_EQ(probe().state, State::unavailable);
    AgentSocketVariable missing((folder.path() / "gone.sock").string());
    const auto status = probe();
    EXPECT_EQ(status.state, State::unavailable);
    EXPECT_EQ(status.socketPath, std::nullopt);
    EXPECT_EQ(status.loadedIdentityCount, 0);
}

TEST_F(SSHAgentStatusProbeTest, ARunningAgentReportsItsIdentities) {
    test::SSHAgentPeer agent;
    AgentSocketVariable variable(agent.socketPath());
    // An agent with no keys is still running: a count of 0 alone does not mean that the agent is
    // unavailable.
    EXPECT_EQ(probe().state, State::running);
    EXPECT_EQ(probe().loadedIdentityCount, 0);
    for (const auto* name : {"one", "two", "three"}) agent.addKey(key(name));
    const auto status = probe();
    EXPECT_EQ(status.state, State::running);
    EXPECT_EQ(status.loadedIdentityCount, 3);
    EXPECT_EQ(status.socketPath, agent.socketPath());
    EXPECT_EQ(status.message, std::nullopt);
}

TEST_F(SSHAgentStatusProbeTest, ASocketWithoutAnAgentFails) {
    const auto path = (folder.path() / "dead.sock").string();
    {
        // Closing the acceptor leaves its socket file behind. The path therefore exists, but
        // connecting to it is refused, which must give failed with the path kept, not unavailable.
        boost::asio::io_context io;
        boost::asio::local::stream_protocol::acceptor listener(io, boost::asio::local::stream_protocol::endpoint(path));
    }
    ASSERT_TRUE(fs::exists(path));
    AgentSocketVariable variable(path);
    const auto status = probe();
    EXPECT_EQ(status.state, State::failed);
    EXPECT_EQ(status.socketPath, path);
    EXPECT_EQ(status.loadedIdentityCount, 0);
    ASSERT_TRUE(status.message.has_value());
    EXPECT_FALSE(status.message->empty());
}

TEST_F(SSHAgentStatusProbeTest, WithoutSSHAuthSockTheTemporaryAgentIsAsked) {
    boost::asio::thread_pool pool{1};
    auto agents = SSHAgentCoordinator::create(pool.get_executor());
    // The pool thread runs the coroutine, so blocking here is fine. The wait ensures that the key
    // is loaded before the socket path is read.
    boost::asio::co_spawn(pool, agents->loadIdentity(key("loaded").string(), std::nullopt, std::nullopt), boost::asio::use_future).get();
    const auto socket = agents->ephemeralAgentSocketPath();
    ASSERT_TRUE(socket.has_value());
    const auto status = probe(socket);
    EXPECT_EQ(status.state, State::running);
    EXPECT_EQ(status.socketPath, socket);
    EXPECT_EQ(status.loadedIdentityCount, 1);

    // The state finds that socket through the coordinator it was given.
    boost::asio::io_context io;
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
    dependencies.mainExecutor = io.get_executor();
    dependencies.sshAgents = agents;
    const auto state = AppState::make(std::move(dependencies), false);
    state->refreshSSHAgentStatus();
    // The state uses this loop as its main executor, so the refresh completes here. run() returns
    // once no work is left.
    io.run();
    EXPECT_EQ(state->sshAgentStatus().socketPath, socket);
    EXPECT_EQ(state->sshAgentStatus().loadedIdentityCount, 1);
    agents.reset();
    pool.join();
}

TEST_F(SSHAgentStatusProbeTest, TheStatePublishesTheProbeUnlessTheAgentIsSwitchedOff) {
    test::SSHAgentPeer agent;
    agent.addKey(key("only"));
    AgentSocketVariable variable(agent.socketPath());
    boost::asio::io_context io;
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
    dependencies.mainExecutor = io.get_executor();
    const auto state = AppState::make(std::move(dependencies), false);
    state->refreshSSHAgentStatus();
    io.run();
    EXPECT_EQ(state->sshAgentStatus().state, State::running);
    EXPECT_EQ(state->sshAgentStatus().loadedIdentityCount, 1);

    state->setSSHAgentEnabled(false);
    state->refreshSSHAgentStatus();
    // Read without running the loop again, so the switched-off state must be in place when the
    // calls return.
    EXPECT_EQ(state->sshAgentStatus().state, State::notChecked);
}

}  // namespace ssh_agent_status_probe_test
}  // namespace kestrix
