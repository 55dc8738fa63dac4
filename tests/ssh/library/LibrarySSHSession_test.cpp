#include <chrono>

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include "ssh/front/BackendUnderTest.hpp"
#include "peers/ProxyPeers.hpp"
#include "peers/SSHDPeer.hpp"
#include "ssh/library/LibrarySSHSession.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {
namespace {

namespace asio = boost::asio;

class LibrarySSHSessionTest : public ::testing::Test {
protected:
    void TearDown() override {
        try {
            runOn(pool_, session_->disconnect(false));
        } catch (...) {
        }
        pool_.join();
    }

    SSHConnectionRequest keyRequest() {
        SSHConnectionRequest request;
        request.host.hostname = sshd_.host();
        request.host.port = sshd_.port();
        request.host.username = sshd_.username();
        request.authMethod = SSHAuthMethod::privateKey(sshd_.clientPrivateKeyPath().string());
        request.operationTimeout = 60;
        return request;
    }

    SSHError connectError() {
        try {
            runOn(pool_, session_->connect());
        } catch (const SSHError& error) {
            return error;
        }
        ADD_FAILURE() << "connect did not fail with an SSHError";
        return SSHError::unknown("no error");
    }

    TemporaryDirectory folder_{"library"};
    SSHDPeer sshd_;
    asio::thread_pool pool_{2};
    std::shared_ptr<SSHHostKeyStore> store_ = std::make_shared<SSHHostKeyStore>(folder_.path() / "known_hosts.json");
    std::shared_ptr<LibrarySSHSession> session_ = std::make_shared<LibrarySSHSession>(store_);
};

TEST_F(LibrarySSHSessionTest, ConnectWithoutRequestFailsAndPreflightLeavesTheState) {
    EXPECT_EQ(connectError(), SSHError::socketOpenFailed("Nu există o cerere de conectare configurată"));
    EXPECT_EQ(session_->currentState().stateCase(), SSHConnectionState::Case::failed);

    session_->reportState(SSHConnectionState::Case::idle);
    auto jump = keyRequest();
    jump.host.proxyJump = "bastion";
    session_->setRequest(jump);
    EXPECT_EQ(connectError().errorCase(), SSHError::Case::socketOpenFailed);
    EXPECT_EQ(session_->currentState(), SSHConnectionState(SSHConnectionState::Case::idle));
    EXPECT_FALSE(session_->hasAcquiredConnectionSlot());
}

TEST_F(LibrarySSHSessionTest, HostKeyRefusalPassesVerifyingHostAndReleasesTheSlot) {
    std::vector<SSHConnectionState::Case> states;
    std::mutex mutex;
    session_->setStateHandler([&](const SSHConnectionState& state) {
        std::lock_guard lock(mutex);
        states.push_back(state.stateCase());
    });
    const auto before = NetworkConnectionLimiter::shared().activeConnectionCount();
    session_->setRequest(keyRequest());
    EXPECT_EQ(connectError().errorCase(), SSHError::Case::hostKeyVerificationFailed);
    EXPECT_EQ(NetworkConnectionLimiter::shared().activeConnectionCount(), before);
    {
        std::lock_guard lock(mutex);
        ASSERT_GE(states.size(), 2u);
        EXPECT_EQ(states.front(), SSHConnectionState::Case::connecting);
        EXPECT_EQ(states.back(), SSHConnectionState::Case::failed);
    }
    const auto key = session_->receivedHostKey();
    ASSERT_TRUE(key.has_value());
    runOn(pool_, session_->trustHostKey(*key));
    EXPECT_EQ(session_->currentState(), SSHConnectionState(SSHConnectionState::Case::verifyingHost));
    runOn(pool_, session_->connect());
    EXPECT_EQ(NetworkConnectionLimiter::shared().activeConnectionCount(), before + 1);
    EXPECT_EQ(session_->lastOfferDescription(), "private key (" + sshd_.clientPrivateKeyPath().filename().string() + ", ssh-ed25519)");

    // Reconnecting tears the old connection down first and keeps one slot.
    runOn(pool_, session_->connect());
    EXPECT_EQ(NetworkConnectionLimiter::shared().activeConnectionCount(), before + 1);
    session_->discardStoredSecrets();
    runOn(pool_, session_->disconnect(false));
    EXPECT_EQ(NetworkConnectionLimiter::shared().activeConnectionCount(), before);
    EXPECT_FALSE(session_->request().has_value());
}

TEST_F(LibrarySSHSessionTest, TrustWithoutRequestFails) {
    try {
        runOn(pool_, session_->trustHostKey(SSHHostKey{"ssh-ed25519", "SHA256:x"}));
        ADD_FAILURE() << "trust should fail";
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::hostKeyVerificationFailed("Nu există host configurat pentru sesiune"));
    }
}

TEST_F(LibrarySSHSessionTest, ChannelOperationsNeedAConnectedSession) {
    EXPECT_THROW(runOn(pool_, session_->execute("true")), SSHError);
    try {
        runOn(pool_, session_->writeData(ByteBuffer{1}));
        ADD_FAILURE() << "write should fail";
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::writeFailed("Nu există un canal de date Library SSH activ"));
    }
}

// A refusing proxy ends the connect at once with the proxy's own answer, not with the step's timeout.
TEST_F(LibrarySSHSessionTest, ProxyRefusalFailsTheConnectAtOnceWithTheProxyText) {
    TinyproxyPeer tinyproxy(ProxyCredentials{"user", "right"});
    MicrosocksPeer microsocks(ProxyCredentials{"user", "right"});
    struct Case {
        std::string name;
        NetworkProxyConfiguration proxy;
        std::string expectedPrefix;
    };
    const std::vector<Case> cases{
        {"HTTP CONNECT with a wrong password",
         NetworkProxyConfiguration{NetworkProxyKind::httpConnect, "127.0.0.1", tinyproxy.port(), true, "user", "wrong"},
         "Proxy HTTP a refuzat CONNECT: HTTP/1."},
        {"SOCKS5 with a wrong password",
         NetworkProxyConfiguration{NetworkProxyKind::socks5, "127.0.0.1", microsocks.port(), true, "user", "wrong"},
         "Autentificarea SOCKS5 a esuat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = keyRequest();
        request.operationTimeout = 60;
        request.networkProxy = c.proxy;
        session_->setRequest(request);
        const auto started = std::chrono::steady_clock::now();
        const SSHError error = connectError();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(error.errorCase(), SSHError::Case::socketOpenFailed) << error.description();
        EXPECT_TRUE(error.detail().value_or("").starts_with(c.expectedPrefix)) << error.description();
        EXPECT_EQ(session_->currentState(), SSHConnectionState::failed(error));
    }
}

}  // namespace
}  // namespace kestrix::test
