#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>

#include "ssh/front/BackendUnderTest.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/ProxyPeers.hpp"
#include "peers/SSHDPeer.hpp"
#include "ssh/library/LibrarySSHRuntime.hpp"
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
    LibrarySSHRuntime runtime_;
    std::shared_ptr<NetworkConnectionLimiter> limiter_ = std::make_shared<NetworkConnectionLimiter>();
    asio::thread_pool pool_{2};
    std::shared_ptr<SSHHostKeyStore> store_ = std::make_shared<SSHHostKeyStore>(folder_.path() / "known_hosts.json");
    std::shared_ptr<LibrarySSHSession> session_ = std::make_shared<LibrarySSHSession>(store_, runtime_, limiter_);
};

TEST_F(LibrarySSHSessionTest, ConnectWithoutRequestFails) {
    EXPECT_EQ(connectError(), SSHError::socketOpenFailed("Nu există o cerere de conectare configurată"));
    EXPECT_EQ(session_->currentState().stateCase(), SSHConnectionState::Case::failed);
    EXPECT_FALSE(session_->hasAcquiredConnectionSlot());
}

// A refused TCP connect is a socket failure, as on the own stack, and gives the slot back.
TEST_F(LibrarySSHSessionTest, AClosedPortFailsAsASocketFailure) {
    auto request = keyRequest();
    request.host.port = freeLocalPort();
    session_->setRequest(request);
    EXPECT_EQ(connectError(), SSHError::socketOpenFailed("Connection refused"));
    EXPECT_EQ(session_->currentState(), SSHConnectionState::failed(SSHError::socketOpenFailed("Connection refused")));
    EXPECT_FALSE(session_->hasAcquiredConnectionSlot());
}

// A request refused by the preflight leaves the live connection as it was; a key that cannot be loaded
// ends the attempt after the earlier connection is gone, so the state says why. The next good request connects.
TEST_F(LibrarySSHSessionTest, EarlyConnectFailuresLeaveATruthfulStateAndTheNextConnectWorks) {
    const auto writeKeyFile = [&](const std::string& name, const std::string& content, std::filesystem::perms perms) {
        const auto path = folder_.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        std::filesystem::permissions(path, perms);
        return path.string();
    };
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    const std::string missing = (folder_.path() / "absent_key").string();
    const std::string text = writeKeyFile("text_key", "this is not a key\n", ownerOnly);
    const std::string corrupt = writeKeyFile(
        "corrupt_key", "-----BEGIN OPENSSH PRIVATE KEY-----\nbm90IGEga2V5\n-----END OPENSSH PRIVATE KEY-----\n", ownerOnly);
    const std::string binary = writeKeyFile("binary_key", std::string("\xff\xfe\x00key", 6), ownerOnly);
    const std::string shared = writeKeyFile("shared_key", readFileText(sshd_.clientPrivateKeyPath().string()),
                                            ownerOnly | std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    const std::string onlyUnencrypted = "Parserul local acceptă doar chei OpenSSH ed25519 sau ecdsa-sha2-nistp256 necriptate; ";

    struct Case {
        std::string name;
        std::function<void(SSHConnectionRequest&)> change;
        SSHError expected;
        bool refusedByPreflight = false;
    };
    const std::vector<Case> cases{
        {"empty host name", [](SSHConnectionRequest& r) { r.host.hostname = "  "; },
         SSHError::socketOpenFailed("Hostname SSH nu poate fi gol"), true},
        {"host name with a space", [](SSHConnectionRequest& r) { r.host.hostname = "127.0.0.1 evil"; },
         SSHError::socketOpenFailed("Hostname SSH conține spații nepermise"), true},
        {"port 0", [](SSHConnectionRequest& r) { r.host.port = 0; },
         SSHError::socketOpenFailed("Port SSH invalid: 0. Portul trebuie sa fie intre 1 si 65535."), true},
        {"proxy port 0",
         [](SSHConnectionRequest& r) {
             r.networkProxy = NetworkProxyConfiguration{NetworkProxyKind::socks5, "127.0.0.1", 0, false, "", std::nullopt};
         },
         SSHError::socketOpenFailed("Port proxy invalid: 0. Portul trebuie sa fie intre 1 si 65535."), true},
        {"ProxyJump", [](SSHConnectionRequest& r) { r.host.proxyJump = "bastion"; },
         SSHError::socketOpenFailed("ProxyJump rămâne pe transportul SSH custom până la integrarea Library SSH pentru jump hosts."), true},
        {"agent", [](SSHConnectionRequest& r) { r.authMethod = SSHAuthMethod::agent(); },
         SSHError::authenticationFailed("ssh-agent rămâne pe transportul SSH custom până la integrarea Library SSH."), true},
        {"missing key file", [&](SSHConnectionRequest& r) { r.authMethod = SSHAuthMethod::privateKey(missing); },
         SSHError::authenticationFailed("Fișierul cheii private nu există: " + missing)},
        {"key file of plain text", [&](SSHConnectionRequest& r) { r.authMethod = SSHAuthMethod::privateKey(text); },
         SSHError::authenticationFailed(onlyUnencrypted + "pentru RSA, alte curbe ECDSA sau chei criptate folosește ssh-agent.")},
        {"corrupt OpenSSH key", [&](SSHConnectionRequest& r) { r.authMethod = SSHAuthMethod::privateKey(corrupt); },
         SSHError::authenticationFailed("Header-ul openssh-key-v1 lipsește sau este invalid")},
        {"binary key file", [&](SSHConnectionRequest& r) { r.authMethod = SSHAuthMethod::privateKey(binary); },
         SSHError::unknown("Library SSH connect: The private key file is not UTF-8 text: " + binary)},
        {"key file readable by others", [&](SSHConnectionRequest& r) { r.authMethod = SSHAuthMethod::privateKey(shared); },
         SSHError::authenticationFailed("Fișierul cheii private " + shared + " are permisiuni prea permisive (0644) și este accesibil altor " +
                                        "utilizatori. Rulează `chmod 600 " + shared + "`.")},
    };

    std::vector<SSHConnectionState> states;
    std::mutex mutex;
    session_->setStateHandler([&](const SSHConnectionState& state) {
        std::lock_guard lock(mutex);
        states.push_back(state);
    });
    const auto slotsBefore = limiter_->activeConnectionCount();
    session_->setRequest(keyRequest());
    ASSERT_EQ(connectError().errorCase(), SSHError::Case::hostKeyVerificationFailed);
    const auto key = session_->receivedHostKey();
    ASSERT_TRUE(key.has_value());
    runOn(pool_, session_->trustHostKey(*key));
    runOn(pool_, session_->connect());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(session_->currentState(), SSHConnectionState(SSHConnectionState::Case::connected));
        ASSERT_EQ(limiter_->activeConnectionCount(), slotsBefore + 1);
        auto bad = keyRequest();
        c.change(bad);
        session_->setRequest(bad);
        {
            std::lock_guard lock(mutex);
            states.clear();
        }
        EXPECT_EQ(connectError(), c.expected);
        if (c.refusedByPreflight) {
            EXPECT_EQ(session_->currentState(), SSHConnectionState(SSHConnectionState::Case::connected));
            {
                std::lock_guard lock(mutex);
                EXPECT_TRUE(states.empty());
            }
            EXPECT_TRUE(session_->hasAcquiredConnectionSlot());
            const auto stillThere = runOn(pool_, session_->execute("true"));
            EXPECT_EQ(stillThere.exitStatus, 0);
        } else {
            EXPECT_EQ(session_->currentState(), SSHConnectionState::failed(c.expected));
            {
                std::lock_guard lock(mutex);
                EXPECT_EQ(states, std::vector<SSHConnectionState>{SSHConnectionState::failed(c.expected)});
            }
            EXPECT_FALSE(session_->hasAcquiredConnectionSlot());
            EXPECT_EQ(limiter_->activeConnectionCount(), slotsBefore);
        }

        session_->setRequest(keyRequest());
        runOn(pool_, session_->connect());
        const auto whoami = runOn(pool_, session_->execute("whoami"));
        EXPECT_EQ(std::string(whoami.standardOutput.begin(), whoami.standardOutput.end()), sshd_.username() + "\n");
    }
}

TEST_F(LibrarySSHSessionTest, HostKeyRefusalPassesVerifyingHostAndReleasesTheSlot) {
    std::vector<SSHConnectionState::Case> states;
    std::mutex mutex;
    session_->setStateHandler([&](const SSHConnectionState& state) {
        std::lock_guard lock(mutex);
        states.push_back(state.stateCase());
    });
    const auto before = limiter_->activeConnectionCount();
    session_->setRequest(keyRequest());
    EXPECT_EQ(connectError().errorCase(), SSHError::Case::hostKeyVerificationFailed);
    EXPECT_EQ(limiter_->activeConnectionCount(), before);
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
    EXPECT_EQ(limiter_->activeConnectionCount(), before + 1);
    EXPECT_EQ(session_->lastOfferDescription(), "private key (" + sshd_.clientPrivateKeyPath().filename().string() + ", ssh-ed25519)");

    // Reconnecting tears the old connection down first and keeps one slot.
    runOn(pool_, session_->connect());
    EXPECT_EQ(limiter_->activeConnectionCount(), before + 1);
    session_->discardStoredSecrets();
    runOn(pool_, session_->disconnect(false));
    EXPECT_EQ(limiter_->activeConnectionCount(), before);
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

// A TCP source on 127.0.0.1 that sends `bytes` to its first connection, then its end.
class BulkSource {
public:
    explicit BulkSource(ByteBuffer bytes) : bytes_(std::move(bytes)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] {
            asio::ip::tcp::socket peer(io_);
            boost::system::error_code error;
            acceptor_.accept(peer, error);
            if (!error) asio::write(peer, asio::buffer(bytes_), error);
            peer.shutdown(asio::ip::tcp::socket::shutdown_send, error);
            // Waits for the other side's end, so the close cannot reset bytes still on their way.
            char sink[256];
            while (!error) peer.read_some(asio::buffer(sink), error);
        });
    }
    ~BulkSource() { thread_.join(); }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    ByteBuffer bytes_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

// Many windows' worth of bytes reach the reader whole and in order, whether the connection goes straight
// to the server or through a proxy whose handshake leaves bytes behind for the relay.
TEST_F(LibrarySSHSessionTest, ADataStreamCarriesManyWindowsOfBytesIntact) {
    MicrosocksPeer microsocks;
    struct Case {
        std::string name;
        NetworkProxyConfiguration proxy;
    };
    const std::vector<Case> cases{
        {"direct", NetworkProxyConfiguration{}},
        {"SOCKS5", NetworkProxyConfiguration{NetworkProxyKind::socks5, "127.0.0.1", microsocks.port(), false, "", std::nullopt}},
    };
    ByteBuffer expected(12 * 1024 * 1024 + 12345);
    std::mt19937 engine(7);
    for (auto& byte : expected) byte = static_cast<std::uint8_t>(engine());

    session_->setRequest(keyRequest());
    ASSERT_EQ(connectError().errorCase(), SSHError::Case::hostKeyVerificationFailed);
    const auto key = session_->receivedHostKey();
    ASSERT_TRUE(key.has_value());
    runOn(pool_, session_->trustHostKey(*key));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BulkSource source(expected);
        auto request = keyRequest();
        request.networkProxy = c.proxy;
        session_->setRequest(request);
        runOn(pool_, session_->connect());
        runOn(pool_, session_->openDirectTCPIP("127.0.0.1", source.port(), "127.0.0.1", 50000));
        ByteBuffer received;
        try {
            while (true) {
                const ByteBuffer block = runOn(pool_, session_->readData());
                received.insert(received.end(), block.begin(), block.end());
            }
        } catch (const SSHError& end) {
            EXPECT_EQ(end.errorCase(), SSHError::Case::disconnected) << end.description();
        }
        ASSERT_EQ(received.size(), expected.size());
        EXPECT_TRUE(received == expected);
        runOn(pool_, session_->sendEOF());
        runOn(pool_, session_->disconnect(true));
    }
}

}  // namespace
}  // namespace kestrix::test
