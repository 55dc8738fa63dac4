/*
 * Runs the same end-to-end tests against each combination of back end and network route, using a
 * real sshd and, where the route asks for it, a real proxy. The fixture starts a fresh server,
 * host key store and back end for each test, and the helpers run each coroutine on the pool and
 * block until it ends. Most tests begin with connectTrusting, which goes through the refusal of
 * the unknown host key before the real login. The parameter table at the end decides which
 * combinations exist.
 */
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "BackendUnderTest.hpp"
#include "ClientBackendAdapter.hpp"
#include "HandleBackendAdapter.hpp"
#include "peers/AsyncTestSupport.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/ProxyPeers.hpp"
#include "peers/SSHDPeer.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {
namespace {

namespace asio = boost::asio;

// How the connection reaches sshd; requestFor turns it into proxy settings.
enum class Route { direct, httpProxy, socks5Proxy };

// One row of the test matrix. The name is only a label for the test; the factory decides what is
// really tested.
struct ConformanceParameter {
    std::string backendName;
    BackendFactory factory;
    Route route;
};

// Declared ahead because PrintTo uses it before its definition.
std::string routeName(Route route);

// GoogleTest finds this function by its name and argument type and uses it to show the parameter
// in messages, instead of dumping its bytes.
void PrintTo(const ConformanceParameter& parameter, std::ostream* out) { *out << parameter.backendName << "/" << routeName(parameter.route); }

std::string routeName(Route route) {
    switch (route) {
    case Route::direct:
        return "Direct";
    case Route::httpProxy:
        return "Tinyproxy";
    case Route::socks5Proxy:
        return "Microsocks";
    }
    // Reached only for a value outside the enumerators; the switch has no default.
    return "";
}

// A TCP echo server on 127.0.0.1 for direct-tcpip channels.
class EchoServer {
public:
    // Port 0 lets the system pick a free port, which port() reports. The acceptor is already
    // listening when the constructor ends, so a client can connect at once.
    EchoServer() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        // Queued before the thread starts, since run would return immediately on an io_context
        // without work.
        asio::co_spawn(io_, accept(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~EchoServer() {
        // The accept loop never ends by itself, so the join would hang without the stop.
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::awaitable<void> accept() {
        while (true) {
            auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
            // Each connection gets its own coroutine, so an open one does not keep the next from
            // being accepted.
            asio::co_spawn(io_, echo(std::move(socket)), asio::detached);
        }
    }
    static asio::awaitable<void> echo(asio::ip::tcp::socket socket) {
        std::array<char, 8192> buffer{};
        try {
            // Left only through an exception: end of file or a reset makes the read throw, and the
            // socket closes when the coroutine ends.
            while (true) {
                const std::size_t n = co_await socket.async_read_some(asio::buffer(buffer), asio::use_awaitable);
                co_await asio::async_write(socket, asio::buffer(buffer.data(), n), asio::use_awaitable);
            }
        } catch (...) {
        }
    }

    // Declared first and so destroyed last, after the acceptor that depends on it.
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

// A free coroutine with parameters by value: both are kept in its frame, so they stay valid even
// if the handler that called it is gone.
asio::awaitable<void> collect(std::shared_ptr<test::TextCollector> output, ByteBuffer bytes) {
    output->append(std::string(bytes.begin(), bytes.end()));
    co_return;
}

// Builds the peers and the back end for one test and holds the helpers that turn coroutines into
// blocking calls.
class SSHBackendConformanceTest : public ::testing::TestWithParam<ConformanceParameter> {
protected:
    void SetUp() override {
        // The store lives in a new temporary folder, so at the start of a test no host is known.
        store_ = std::make_shared<SSHHostKeyStore>(folder_.path() / "known_hosts.json");
        backend_ = GetParam().factory(store_, network_, pool_.get_executor());
    }
    // Disconnecting may throw, for example when the test already failed to connect; that must not
    // stop the rest of the cleanup. The back end goes before the join, which waits for the work
    // left on the pool.
    void TearDown() override {
        try {
            run(backend_->disconnect());
        } catch (...) {
        }
        backend_.reset();
        pool_.join();
    }

    SSHConnectionRequest requestFor(SSHAuthMethod auth) {
        SSHConnectionRequest request;
        request.host.hostname = sshd_->host();
        request.host.port = sshd_->port();
        request.host.username = sshd_->username();
        request.authMethod = std::move(auth);
        request.operationTimeout = 60;
        // The shell test relies on these two sizes: stty prints rows first, so it expects "32
        // 120".
        request.initialColumns = 120;
        request.initialRows = 32;
        switch (GetParam().route) {
        case Route::direct:
            break;
        case Route::httpProxy:
            // Started on first use and kept, so several requests in one test share a proxy and a
            // direct route starts none.
            if (!tinyproxy_) tinyproxy_ = std::make_unique<TinyproxyPeer>();
            request.networkProxy = NetworkProxyConfiguration{NetworkProxyKind::httpConnect, "127.0.0.1", tinyproxy_->port(), false, "", std::nullopt};
            break;
        case Route::socks5Proxy:
            if (!microsocks_) microsocks_ = std::make_unique<MicrosocksPeer>();
            request.networkProxy = NetworkProxyConfiguration{NetworkProxyKind::socks5, "127.0.0.1", microsocks_->port(), false, "", std::nullopt};
            break;
        }
        return request;
    }
    SSHConnectionRequest keyRequest() { return requestFor(SSHAuthMethod::privateKey(sshd_->clientPrivateKeyPath().string())); }

    template <typename T>
    T run(asio::awaitable<T> operation) {
        return runOn(pool_, std::move(operation));
    }
    template <typename T>
    SSHError errorOf(asio::awaitable<T> operation) {
        // Only an SSHError counts as the expected failure; another exception, such as the time
        // limit of runOn, passes through and fails the test.
        try {
            run(std::move(operation));
        } catch (const SSHError& error) {
            return error;
        }
        // Records the failure without ending the test; the value returned next is only there to
        // satisfy the return type.
        ADD_FAILURE() << "operation did not fail with an SSHError";
        return SSHError::unknown("no error");
    }

    // Connects, trusting the server's key on first sight as a session's owner would.
    void connectTrusting(SSHConnectionRequest request) {
        backend_->setRequest(request);
        // The first connect has to fail, because the store does not know the server yet. A failed
        // ASSERT in this helper returns from the helper only, not from the test that called it.
        const SSHError first = errorOf(backend_->connect());
        ASSERT_EQ(first.errorCase(), SSHError::Case::hostKeyVerificationFailed) << first.description();
        const auto key = backend_->receivedHostKey();
        ASSERT_TRUE(key.has_value());
        run(backend_->trustHostKey(*key));
        backend_->setRequest(request);
        run(backend_->connect());
        ASSERT_EQ(backend_->currentState(), SSHConnectionState(SSHConnectionState::Case::connected));
    }

    TemporaryDirectory folder_{"conformance"};
    // A new server for each test, since GoogleTest constructs the fixture anew every time.
    std::unique_ptr<SSHDPeer> sshd_ = std::make_unique<SSHDPeer>();
    std::unique_ptr<TinyproxyPeer> tinyproxy_;
    std::unique_ptr<MicrosocksPeer> microsocks_;
    // Declared first, gone last: the network runtime's loops hold work of the sessions' pool until they stop.
    asio::thread_pool pool_{2};
    NetworkRuntime network_;
    std::shared_ptr<SSHHostKeyStore> store_;
    // Declared last, so it would be destroyed before the runtime, the pool and the store; TearDown
    // normally resets it earlier.
    std::unique_ptr<BackendUnderTest> backend_;
};

TEST_P(SSHBackendConformanceTest, UnknownHostKeyStopsTheConnectUntilTrusted) {
    backend_->setRequest(keyRequest());
    const SSHError error = errorOf(backend_->connect());
    EXPECT_EQ(error.errorCase(), SSHError::Case::hostKeyVerificationFailed);
    const auto key = backend_->receivedHostKey();
    ASSERT_TRUE(key.has_value());
    // The detail has to carry the full fingerprint, so that a user can compare it before trusting
    // the key.
    EXPECT_EQ(error.detail().value_or(""), "Host key necunoscută pentru 127.0.0.1: " + key->fingerprint);
    EXPECT_TRUE(key->fingerprint.starts_with("SHA256:"));
    // A SHA-256 digest of 32 bytes takes 44 base64 characters, the last one being '=' padding; the
    // fingerprint must leave it out, as OpenSSH does.
    EXPECT_EQ(key->fingerprint.find('='), std::string::npos);
    EXPECT_EQ(backend_->currentState().stateCase(), SSHConnectionState::Case::failed);

    run(backend_->trustHostKey(*key));
    backend_->setRequest(keyRequest());
    run(backend_->connect());
    EXPECT_EQ(backend_->currentState(), SSHConnectionState(SSHConnectionState::Case::connected));
    // The record is looked up by host and port together, and the port is that of sshd even when
    // the route goes through a proxy.
    ASSERT_TRUE(store_->records().contains(SSHHostKeyStore::recordKey("127.0.0.1", sshd_->port())));
}

TEST_P(SSHBackendConformanceTest, ChangedHostKeyIsRefusedWithBothFingerprints) {
    SSHHost host;
    host.hostname = "127.0.0.1";
    host.port = sshd_->port();
    // Stores a fingerprint that the server's key cannot have, so the host is known but the key
    // differs. Without this entry the connect would fail as unknown rather than changed.
    store_->trust(host, SSHHostKey{"ssh-ed25519", "SHA256:storedFingerprintThatDoesNotMatch"});
    backend_->setRequest(keyRequest());
    const SSHError error = errorOf(backend_->connect());
    EXPECT_EQ(error.errorCase(), SSHError::Case::hostKeyVerificationFailed);
    const auto key = backend_->receivedHostKey();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(error.detail().value_or(""), "Host key schimbată pentru 127.0.0.1. Stored=SHA256:storedFingerprintThatDoesNotMatch Received=" +
                                               key->fingerprint);
}

TEST_P(SSHBackendConformanceTest, AuthenticationKinds) {
    // A second client key of the other supported type, authorised as well.
    const auto ecdsaKey = folder_.path() / "id_ecdsa";
    runTool("/usr/bin/ssh-keygen", {"-q", "-t", "ecdsa", "-b", "256", "-N", "", "-f", ecdsaKey.string()});
    sshd_->authorizeKey(readFileText(ecdsaKey.string() + ".pub"));
    // Generated but never authorised, so the server has to turn it down.
    const auto strayKey = folder_.path() / "id_stray";
    runTool("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", strayKey.string()});

    struct Case {
        std::string name;
        SSHAuthMethod auth;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"ed25519 key", SSHAuthMethod::privateKey(sshd_->clientPrivateKeyPath().string()), true},
        {"ecdsa key", SSHAuthMethod::privateKey(ecdsaKey.string()), true},
        {"key not authorised", SSHAuthMethod::privateKey(strayKey.string()), false},
        {"password not offered by the server", SSHAuthMethod::password("wrong"), false},
    };
    // Trusts the host first, so that each case below succeeds or fails by its authentication and
    // not by the host key.
    connectTrusting(keyRequest());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same back end is used again for every case, so it must also be able to connect after
        // an earlier login.
        backend_->setRequest(requestFor(c.auth));
        if (c.accepted) {
            run(backend_->connect());
            EXPECT_EQ(backend_->currentState(), SSHConnectionState(SSHConnectionState::Case::connected));
            // Running a command shows that the login works for the expected user, beyond the
            // reported state.
            const auto result = run(backend_->execute("whoami"));
            EXPECT_EQ(textOf(result.standardOutput), sshd_->username() + "\n");
        } else {
            const SSHError error = errorOf(backend_->connect());
            EXPECT_EQ(error.errorCase(), SSHError::Case::authenticationFailed) << error.description();
        }
    }
}

TEST_P(SSHBackendConformanceTest, ExecReportsOutputsExitCodesAndTheOutputCap) {
    connectTrusting(keyRequest());
    struct Case {
        std::string command;
        std::string stdoutText;
        std::string stderrText;
        // Empty when the command was ended by a signal, as with the kill case, where there is no
        // exit code to report.
        std::optional<int> exitStatus;
    };
    const std::vector<Case> cases{
        {"printf out; printf err >&2", "out", "err", 0},
        {"exit 3", "", "", 3},
        {"printf partial; exit 42", "partial", "", 42},
        {"kill -9 $$", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // All commands run over the one connection opened above, one after another.
        const auto result = run(backend_->execute(c.command));
        EXPECT_EQ(textOf(result.standardOutput), c.stdoutText);
        // A debugging sshd also writes its own lines to the command's stderr.
        EXPECT_TRUE(textOf(result.standardError).ends_with(c.stderrText)) << textOf(result.standardError);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_FALSE(result.truncated);
    }
    // Writes 10,000,000 bytes, more than is kept. The output must stop exactly at the limit and be
    // marked truncated, yet the text on stderr and exit code 0 must still arrive, so reaching the
    // limit may not cut the command short.
    const auto big = run(backend_->execute("head -c 10000000 /dev/zero; echo tail >&2"));
    EXPECT_EQ(big.standardOutput.size(), commandOutputLimit);
    EXPECT_TRUE(big.truncated);
    EXPECT_TRUE(textOf(big.standardError).ends_with("tail\n"));
    EXPECT_EQ(big.exitStatus, 0);
}

TEST_P(SSHBackendConformanceTest, ShellWithPseudoTerminalFollowsResize) {
    connectTrusting(keyRequest());
    auto shell = run(backend_->openShell());
    auto output = std::make_shared<test::TextCollector>();
    // Installed before anything is sent, so the output of the first command cannot be missed.
    run(shell->setOutputHandler([output](ByteBuffer bytes) { return collect(output, std::move(bytes)); }));
    // The terminal echoes the typed line, which contains the unexpanded sum. Only the shell's own
    // output contains "mark-42", so waiting for it proves that the command has run.
    run(shell->send("stty size; echo mark-$((40+2))\n"));
    ASSERT_TRUE(output->waitForText("mark-42")) << output->text();
    EXPECT_NE(output->text().find("32 120"), std::string::npos) << output->text();
    // The arguments are columns, then rows, while stty answers in the opposite order: resize(100,
    // 40) shows up as "40 100".
    run(shell->resize(100, 40));
    run(shell->send("stty size; echo mark-$((50+3))\n"));
    ASSERT_TRUE(output->waitForText("mark-53")) << output->text();
    EXPECT_NE(output->text().find("40 100"), std::string::npos) << output->text();
    // Opening a shell while one is open returns the existing channel, not a second one.
    EXPECT_EQ(run(backend_->openShell()), shell);
    run(shell->send("exit\n"));
    run(shell->close());
}

TEST_P(SSHBackendConformanceTest, SFTPSubsystemAnswersItsVersion) {
    connectTrusting(keyRequest());
    run(backend_->openSubsystem("sftp"));
    ByteBuffer init;
    // The packet length counts what follows it: 1 type byte and 4 bytes of version make 5.
    appendSSHUInt32(init, 5);
    appendSSHByte(init, 1);  // SSH_FXP_INIT
    appendSSHUInt32(init, 3);
    run(backend_->writeData(init));
    ByteBuffer reply;
    // The wanted part is 4 bytes of length, 1 of type and 4 of version, 9 in all. A read may
    // return less than that, or more when the server lists extensions.
    while (reply.size() < 9) {
        const ByteBuffer block = run(backend_->readData());
        reply.insert(reply.end(), block.begin(), block.end());
    }
    SSHWireReader reader(reply);
    // Skips the length, which varies with the extensions the server adds.
    reader.readUInt32();
    EXPECT_EQ(reader.readByte(), 2);  // SSH_FXP_VERSION
    EXPECT_EQ(reader.readUInt32(), 3u);
}

TEST_P(SSHBackendConformanceTest, DirectTCPIPCarriesAnEcho) {
    EchoServer echo;
    connectTrusting(keyRequest());
    run(backend_->openDirectTCPIP("127.0.0.1", echo.port(), "localhost", 50000));
    std::string expected;
    // Builds 5,090 bytes: 23 fixed characters in each of the 200 lines plus 490 digits. The
    // numbering makes lost or swapped data visible.
    for (int i = 0; i < 200; ++i) expected += "line " + std::to_string(i) + " of the echo test\n";
    run(backend_->writeData(bytesOf(expected)));
    std::string received;
    // The channel is a byte stream, so the echo may come back in blocks that do not match the
    // lines written; only the total size tells when it is complete.
    while (received.size() < expected.size()) {
        const ByteBuffer block = run(backend_->readData());
        received.append(block.begin(), block.end());
    }
    EXPECT_EQ(received, expected);
    run(backend_->sendEOF());
}

TEST_P(SSHBackendConformanceTest, DiagnosticsShowBothBannersAndTheAgreedAlgorithms) {
    connectTrusting(keyRequest());
    const auto local = backend_->localBanner();
    const auto remote = backend_->remoteBanner();
    ASSERT_TRUE(local.has_value());
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(local->protocolVersion, "2.0");
    EXPECT_TRUE(remote->softwareVersion.starts_with("OpenSSH")) << remote->rawLine;
    const auto algorithms = backend_->negotiatedAlgorithms();
    ASSERT_TRUE(algorithms.has_value());
    // The agreed names depend on the installed OpenSSH and on the back end, so the test asks only
    // that they are filled in.
    EXPECT_FALSE(algorithms->keyExchangeAlgorithm.empty());
    EXPECT_FALSE(algorithms->encryptionAlgorithmClientToServer.empty());
    EXPECT_NE(algorithms->summary().find("kex="), std::string::npos);
}

// Combines 5 back ends with 3 routes into 15 parameters. "Library" and "Custom" go through one
// session handle; the names beginning with "Client" go through the client facade.
std::vector<ConformanceParameter> parameters() {
    std::vector<ConformanceParameter> result;
    const std::vector<std::pair<std::string, BackendFactory>> backends{
        {"Library", &HandleBackendAdapter<SSHTransportBackend::library>::make},
        {"Custom", &HandleBackendAdapter<SSHTransportBackend::custom>::make},
        {"ClientAutomatic", &ClientBackendAdapter<SSHTransportPreference::automatic>::make},
        {"ClientLibrary", &ClientBackendAdapter<SSHTransportPreference::library>::make},
        {"ClientCustom", &ClientBackendAdapter<SSHTransportPreference::custom>::make},
    };
    for (const auto& [name, factory] : backends) {
        for (Route route : {Route::direct, Route::httpProxy, Route::socks5Proxy}) result.push_back({name, factory, route});
    }
    return result;
}

// Joins both names into the test's suffix, such as "LibraryTinyproxy". GoogleTest requires these
// suffixes to be unique and free of characters such as spaces, which also binds any name added to
// the table.
INSTANTIATE_TEST_SUITE_P(Backends, SSHBackendConformanceTest, ::testing::ValuesIn(parameters()),
                         [](const ::testing::TestParamInfo<ConformanceParameter>& info) {
                             return info.param.backendName + routeName(info.param.route);
                         });

}  // namespace
}  // namespace kestrix::test
