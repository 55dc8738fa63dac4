/*
 * Runs an SSH client against a local sshd and checks which of two back ends carries the session,
 * how a change of back end is explained, and what stays behind after success, failure,
 * cancellation and disconnect. The fixture owns the server, the thread pool, the host key store
 * and the client, and trusts the server's key before a test body runs. Tests build a request, run
 * the client's coroutines on the pool, then compare the returned handle, the client's current
 * session and the transport lines in the debug log. Log entries arrive through a sink that points
 * back into the fixture, so teardown has to follow a fixed order.
 */
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "BackendUnderTest.hpp"
#include "model/Host.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/RuntimeLog.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/front/SSHConfigImporter.hpp"
#include "ssh/front/SSHSessionHandle.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// Compared by exact equality inside fallback notes and log lines, so a change to the client's
// wording has to be repeated here letter for letter.
const std::string loaderPrefix =
    "Autentificarea SSH a eșuat: Parserul local acceptă doar chei OpenSSH ed25519 sau ecdsa-sha2-nistp256 necriptate; ";
// Built from loaderPrefix at start-up. Within one source file such constants are initialised in
// the order they are written, so loaderPrefix has to stay above both reasons.
const std::string rsaReason = loaderPrefix + "algoritmul ssh-rsa trebuie încărcat prin ssh-agent.";
const std::string passphraseReason = loaderPrefix + "cheile cu passphrase se încarcă prin ssh-agent.";
// Used in opposite ways: after a disconnect the client must answer with exactly this text, while a
// session that failed must answer with something else.
constexpr const char* noSession = "Nu există o sesiune SSH activă";

// Hands out real handles, replacing the key file just before a library handle is made: the library
// back end then meets a key that the choice before it had accepted.
class KeySwappingClient final : public SSHClient {
public:
    // keyPath is the file the connection request names; replacement is copied over it later, so
    // both files must exist by the time a library handle is made.
    KeySwappingClient(std::shared_ptr<SSHHostKeyStore> store, NetworkRuntime& network, asio::any_io_executor executor, fs::path keyPath,
                      fs::path replacement)
        : SSHClient(std::move(store), network, executor), keyPath_(std::move(keyPath)), replacement_(std::move(replacement)) {}

    // The swap happens inside the factory because that call comes after the client has looked at
    // the key and picked the library, but before the library back end loads it. A request for the
    // custom back end leaves the file alone, so the retry meets the same replaced key.
    std::shared_ptr<SSHSessionHandle> makeSessionHandle(SSHTransportBackend backend) const override {
        if (backend == SSHTransportBackend::library) {
            // The target already exists, and without overwrite_existing copy_file would throw
            // instead of replacing it.
            fs::copy_file(replacement_, keyPath_, fs::copy_options::overwrite_existing);
        }
        auto handle = SSHClient::makeSessionHandle(backend);
        // Handles are made on pool threads while the test reads the list from its own thread.
        std::lock_guard lock(mutex_);
        made_.push_back(handle);
        return handle;
    }

    // Returns a copy taken under the lock, so the caller can index it without holding the mutex.
    std::vector<std::shared_ptr<SSHSessionHandle>> made() const {
        std::lock_guard lock(mutex_);
        return made_;
    }

private:
    fs::path keyPath_;
    fs::path replacement_;
    // Mutable, like the list below, because makeSessionHandle is const and still has to record
    // what it made.
    mutable std::mutex mutex_;
    // In order of creation, so index 0 is the first attempt. The shared pointers keep a handle
    // alive for inspection after the client has let go of it.
    mutable std::vector<std::shared_ptr<SSHSessionHandle>> made_;
};

struct CancelOutcome {
    // Null when the connect returned a handle; otherwise the exception that ended it.
    std::exception_ptr connectError;
    // Position in the parallel group: 0 for the connect, 1 for the accept.
    std::size_t firstFinished = 0;
};

// Takes the connection and reads the client's identification line, then stays silent.
asio::awaitable<void> acceptAndHold(std::shared_ptr<asio::ip::tcp::acceptor> acceptor,
                                    std::shared_ptr<std::vector<asio::ip::tcp::socket>> held) {
    // The acceptor and the list come in as shared pointers by value, so the coroutine frame keeps
    // them alive across each suspension.
    auto socket = co_await acceptor->async_accept(asio::use_awaitable);
    std::string banner;
    // Waiting for the newline makes sure the client is already in the SSH exchange, so the
    // cancellation strikes a running handshake and not the TCP connect. The buffer refers to
    // banner, which lives in this frame until the read is done.
    auto reading = asio::async_read_until(socket, asio::dynamic_buffer(banner), '\n', asio::use_awaitable);
    co_await std::move(reading);
    // Keeps the connection open after this coroutine ends. A socket destroyed here would close,
    // and the client would see the end of the stream instead of a cancellation.
    held->push_back(std::move(socket));
}

// Connects and, once the silent server has the client's first line, cancels the connect.
asio::awaitable<CancelOutcome> connectUntilAccepted(std::shared_ptr<SSHClient> client, SSHConnectionRequest request,
                                                    std::shared_ptr<asio::ip::tcp::acceptor> acceptor,
                                                    std::shared_ptr<std::vector<asio::ip::tcp::socket>> held) {
    const auto executor = co_await asio::this_coro::executor;
    // With deferred nothing starts yet; both operations are launched together when the group is
    // awaited.
    auto connect = asio::co_spawn(executor, client->connect(std::move(request)), asio::deferred);
    auto accept = asio::co_spawn(executor, acceptAndHold(acceptor, held), asio::deferred);
    // The argument order fixes the indices reported later: connect is 0, accept is 1.
    auto group = asio::experimental::make_parallel_group(std::move(connect), std::move(accept));
    // wait_for_one cancels the other operation as soon as one finishes, but the group completes
    // only when both have ended. The connect's own result is therefore final when the next line
    // reads it.
    auto waiting = group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    // The group yields the finishing order first, then the results of each operation in argument
    // order: exception and handle from the connect, exception alone from the accept.
    auto [order, connectError, handle, acceptError] = co_await std::move(waiting);
    (void)handle;
    (void)acceptError;
    co_return CancelOutcome{connectError, order[0]};
}

class SSHClientTest : public ::testing::Test {
protected:
    // The members are built before this runs, so the server already has its port and key files
    // when they are read here.
    void SetUp() override {
        setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
        // The sink captures this fixture and may be called from whichever thread logs, hence the
        // lock here and the removal in TearDown. The message text is dropped; priority and
        // category are enough for the check.
        RuntimeLog::setPlatformLogSinkForTesting([this](int priority, std::string_view category, std::string_view) {
            std::lock_guard lock(sinkMutex_);
            platformEntries_.emplace_back(priority, std::string(category));
        });
        // One host key type, so that both back ends meet the key trusted here.
        std::istringstream line(readFileText(sshd_->hostPublicKeyPath("ed25519")));
        // The public key file holds the type, the base64 blob and possibly a comment; extraction
        // stops at blanks, so a comment stays unread.
        std::string type, base64;
        line >> type >> base64;
        const auto blob = decodeBase64(base64);
        // A fatal failure in SetUp keeps the test body from running, while TearDown still does its
        // work.
        ASSERT_TRUE(blob.has_value());
        SSHHost server;
        server.hostname = "127.0.0.1";
        server.port = sshd_->port();
        // Trust is recorded for this address and port, so a request must name the same pair to
        // find it. The fingerprint is taken over the decoded blob, not over its base64 text.
        store_->trust(server, SSHHostKey{type, sha256Fingerprint(*blob)});
    }

    // Disconnecting needs a running pool, so it comes first. The join then waits for the pool's
    // remaining work, and only after that is the sink that points into this fixture removed.
    void TearDown() override {
        if (client_) {
            try {
                // A test may leave a failed or cancelled session behind, and an error from closing
                // it must not turn into a test failure.
                runOn(pool_, client_->disconnect());
            } catch (...) {
            }
        }
        client_.reset();
        pool_.join();
        RuntimeLog::setPlatformLogSinkForTesting({});
        unsetenv("KESTRIX_DEBUG_LOGGING");
    }

    // Has to match the way the client names a server in its log lines, since the expected lines
    // are put together from it.
    std::string label() const { return sshd_->username() + "@127.0.0.1:" + std::to_string(sshd_->port()); }

    SSHConnectionRequest requestFor(SSHAuthMethod auth, SSHTransportPreference preference) {
        SSHConnectionRequest request;
        request.host.hostname = "127.0.0.1";
        request.host.port = sshd_->port();
        request.host.username = sshd_->username();
        request.authMethod = std::move(auth);
        request.transportPreference = preference;
        request.operationTimeout = 30;
        // Not configured, so never used, yet a secret the request must lose after the connect.
        request.networkProxy.password = "proxy-secret";
        return request;
    }

    // A new authorised key pair of `type` (OpenSSH format), optionally encrypted.
    fs::path authorizedKey(const std::string& name, const std::string& type, const std::string& passphrase = "") {
        // Use each name once per test: ssh-keygen asks before it overwrites an existing file.
        const auto path = folder_.path() / name;
        // An empty argument after -N means an unencrypted key, and giving it at all keeps
        // ssh-keygen from prompting.
        std::vector<std::string> arguments{"-q", "-t", type, "-N", passphrase, "-f", path.string()};
        if (type == "rsa") arguments.insert(arguments.end(), {"-b", "2048"});
        runTool("/usr/bin/ssh-keygen", arguments);
        // ssh-keygen puts the public half beside the private one under the added .pub suffix; this
        // is the half the server must know before a login can succeed.
        sshd_->authorizeKey(readFileText(path.string() + ".pub"));
        return path;
    }

    // The transport decisions written to the debug log file, in order.
    std::vector<std::string> transportLogLines() {
        // Entries may still be queued in the logger, so they are flushed before the file is
        // opened. EXPECT is used because ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(RuntimeLog::flushForTesting());
        std::vector<std::string> lines;
        std::ifstream file(RuntimeLog::logFileURL());
        // Whatever stands before the marker, such as a time, is ignored; the message is the text
        // right after it. Lines of another level or category are passed over.
        const std::string marker = "] [INFO] [SSH] ";
        for (std::string line; std::getline(file, line);) {
            const auto at = line.find(marker);
            if (at == std::string::npos) continue;
            const std::string message = line.substr(at + marker.size());
            // No prefix begins another, so a message is collected at most once. Tests compare the
            // whole list, so an extra transport decision fails them as surely as a lacking one.
            for (const char* prefix : {"selected SSH transport ", "using SSH compatibility fallback ", "falling back SSH transport "}) {
                if (message.starts_with(prefix)) lines.push_back(message);
            }
        }
        return lines;
    }

    bool platformLogSawInfoSSH() {
        std::lock_guard lock(sinkMutex_);
        bool sawInfo = false;
        for (const auto& [priority, category] : platformEntries_) {
            if (priority == LOG_INFO && category == "SSH") sawInfo = true;
        }
        return sawInfo;
    }

    // A disconnected library handle keeps no request at all, which is as good.
    static void expectNoSecrets(const SSHSessionHandle& handle) {
        // Comparing the stored request with its own stripped copy shows a leftover secret without
        // naming each field: the two are equal only when there was nothing left to remove.
        if (const auto stored = handle.request()) {
            EXPECT_EQ(*stored, stored->removingSecrets());
        }
    }

    // Destroyed after the members below it, so the folder outlives the store and the client that
    // work with files inside it.
    TemporaryDirectory folder_{"client"};
    static SSHDPeer::Options ed25519HostKeyOnly() {
        SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        return options;
    }

    std::unique_ptr<SSHDPeer> sshd_ = std::make_unique<SSHDPeer>(ed25519HostKeyOnly());
    // Declared first, gone last: the network runtime's loops hold work of the sessions' pool until they stop.
    asio::thread_pool pool_{2};
    // The client takes this by reference, so it has to be declared before client_ and destroyed
    // after it.
    NetworkRuntime network_;
    std::shared_ptr<SSHHostKeyStore> store_ = std::make_shared<SSHHostKeyStore>(folder_.path() / "known_hosts.json");
    // A test may put a subclass here; the helpers and TearDown then work on that one.
    std::shared_ptr<SSHClient> client_ = std::make_shared<SSHClient>(store_, network_, pool_.get_executor());
    // Guards platformEntries_, which the sink fills from other threads.
    std::mutex sinkMutex_;
    std::vector<std::pair<int, std::string>> platformEntries_;
};

// The key is judged before any connection is tried, so the log opens with the custom transport and
// never mentions a library attempt. The RSA case asks for the library outright, which shows that
// an unsuitable key overrides even an explicit preference.
TEST_F(SSHClientTest, KeyTheLibraryCannotLoadGoesToTheOwnStackWithItsNote) {
    struct Case {
        std::string name;
        SSHAuthMethod auth;
        SSHTransportPreference preference;
        std::string reason;
    };
    // Both keys are authorised on the server, so the change of back end can only come from what
    // the local loader accepts.
    const std::vector<Case> cases{
        {"RSA key", SSHAuthMethod::privateKey(authorizedKey("id_rsa", "rsa").string()), SSHTransportPreference::library,
         rsaReason},
        {"encrypted key with its passphrase",
         SSHAuthMethod::privateKey(authorizedKey("id_locked", "ed25519", "open sesame").string(), "open sesame"),
         SSHTransportPreference::automatic, passphraseReason},
    };
    std::vector<std::string> expectedLines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = requestFor(c.auth, c.preference);
        const auto handle = runOn(pool_, client_->connect(request));
        EXPECT_EQ(client_->session(), handle);
        EXPECT_EQ(handle->transportBackend(), SSHTransportBackend::custom);
        const std::string note = "Library SSH -> Kestrix custom: " + c.reason;
        EXPECT_EQ(handle->transportFallbackDescription(), note);
        // Running a command proves that the session works and belongs to the requested user;
        // whoami ends its output with a newline.
        EXPECT_EQ(textOf(runOn(pool_, client_->execute("whoami")).standardOutput), sshd_->username() + "\n");
        // The request carries a proxy password and, in the second case, a passphrase; the handle
        // must hold neither once connected.
        EXPECT_EQ(handle->request(), request.removingSecrets());
        // Each connect adds two lines in this order, so the two cases end with four.
        expectedLines.push_back("selected SSH transport Kestrix custom for " + label());
        expectedLines.push_back("using SSH compatibility fallback for " + label() + ": " + note);
    }
    EXPECT_EQ(transportLogLines(), expectedLines);
    EXPECT_TRUE(platformLogSawInfoSSH());
}

TEST_F(SSHClientTest, ProxyJumpHostIsCarriedOnlyByTheOwnStack) {
    // One hop through the same server: ssh -W back to itself, with the jump's own identity and known hosts.
    setenv("KESTRIX_SSH_PROXYJUMP_IDENTITY_FILE", sshd_->clientPrivateKeyPath().c_str(), 1);
    setenv("KESTRIX_SSH_PROXYJUMP_KNOWN_HOSTS_FILE", sshd_->knownHostsPath().c_str(), 1);
    setenv("KESTRIX_SSH_PROXYJUMP_STRICT_HOST_KEY_CHECKING", "yes", 1);
    // The library is asked for explicitly, so the result shows that a jump host outweighs the
    // preference.
    auto request = requestFor(SSHAuthMethod::privateKey(sshd_->clientPrivateKeyPath().string()),
                              SSHTransportPreference::library);
    request.host.proxyJump = sshd_->username() + "@127.0.0.1:" + std::to_string(sshd_->port());

    const auto handle = runOn(pool_, client_->connect(request));

    const std::string note = "Library SSH -> Kestrix custom: ProxyJump folosește transportul custom pentru jump hosts.";
    EXPECT_EQ(handle->transportBackend(), SSHTransportBackend::custom);
    EXPECT_EQ(handle->transportFallbackDescription(), note);
    EXPECT_EQ(textOf(runOn(pool_, client_->execute("whoami")).standardOutput), sshd_->username() + "\n");
    EXPECT_EQ(transportLogLines(), (std::vector<std::string>{"selected SSH transport Kestrix custom for " + label(),
                                                             "using SSH compatibility fallback for " + label() + ": " + note}));
    // Environment variables belong to the whole process, and later tests would inherit them.
    for (const char* name : {"KESTRIX_SSH_PROXYJUMP_IDENTITY_FILE", "KESTRIX_SSH_PROXYJUMP_KNOWN_HOSTS_FILE",
                             "KESTRIX_SSH_PROXYJUMP_STRICT_HOST_KEY_CHECKING"}) {
        unsetenv(name);
    }
}

// The client first sees an ed25519 key and selects the library. Making that handle swaps in the
// RSA key, the library fails to load it, and the client makes a second handle on its own stack.
TEST_F(SSHClientTest, LibraryFailureWithAnUnsupportedKeyIsRetriedOnceOnTheOwnStack) {
    const auto plain = authorizedKey("id_plain", "ed25519");
    // Authorised as well, because the second attempt logs in with this key.
    const auto rsa = authorizedKey("id_rsa", "rsa");
    const auto keyPath = folder_.path() / "id_current";
    fs::copy_file(plain, keyPath);
    // Kept under its own type because made() cannot be reached through client_, and also stored
    // there so that TearDown disconnects it.
    auto client = std::make_shared<KeySwappingClient>(store_, network_, pool_.get_executor(), keyPath, rsa);
    client_ = client;

    const auto handle = runOn(pool_, client_->connect(requestFor(SSHAuthMethod::privateKey(keyPath.string()),
                                                                 SSHTransportPreference::automatic)));

    const auto made = client->made();
    // Exactly two handles mean one retry and no more. The check is fatal because the next lines
    // index the list.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->transportBackend(), SSHTransportBackend::library);
    // The abandoned handle ends as disconnected, not failed, and carries no note; the explanation
    // belongs to the handle that took over.
    EXPECT_EQ(made[0]->connectionState(), SSHConnectionState(SSHConnectionState::Case::disconnected));
    EXPECT_FALSE(made[0]->transportFallbackDescription().has_value());
    EXPECT_EQ(made[1], handle);
    EXPECT_EQ(client_->session(), handle);
    EXPECT_EQ(handle->transportBackend(), SSHTransportBackend::custom);
    EXPECT_EQ(handle->transportFallbackDescription(), "Library SSH -> Kestrix custom: " + rsaReason);
    for (const auto& each : made) expectNoSecrets(*each);
    // expectNoSecrets also passes for a handle without a request, so this makes sure the final
    // handle was really compared.
    EXPECT_TRUE(handle->request().has_value());
    EXPECT_EQ(textOf(runOn(pool_, client_->execute("whoami")).standardOutput), sshd_->username() + "\n");
    // The second line reads differently from a choice made beforehand, because here the library
    // had already been selected and tried.
    EXPECT_EQ(transportLogLines(),
              (std::vector<std::string>{"selected SSH transport Library SSH for " + label(),
                                        "falling back SSH transport from Library SSH to Kestrix custom for " + label() +
                                            ": " + rsaReason}));
}

TEST_F(SSHClientTest, EveryAttemptLeavesNoSecretAndAFailedHandleStays) {
    const auto key = authorizedKey("id_key", "ed25519");
    using P = SSHTransportPreference;
    struct Case {
        std::string name;
        SSHAuthMethod auth;
        P preference;
        SSHTransportBackend backend;
        // False stands for an attempt that must end in authenticationFailed.
        bool succeeds;
    };
    // A wrong password on the library stays on the library: only a reason such as an unsupported
    // key moves a connection to the other back end.
    const std::vector<Case> cases{
        {"wrong password on the library", SSHAuthMethod::password("wrong"), P::library, SSHTransportBackend::library, false},
        {"wrong password on the own stack", SSHAuthMethod::password("wrong"), P::custom, SSHTransportBackend::custom, false},
        {"key on the library", SSHAuthMethod::privateKey(key.string()), P::automatic, SSHTransportBackend::library, true},
        {"key on the own stack", SSHAuthMethod::privateKey(key.string()), P::custom, SSHTransportBackend::custom, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the session of the previous case, so that session() below can only return this
        // attempt's handle. In the first case there is none to clear.
        runOn(pool_, client_->disconnect());
        const auto request = requestFor(c.auth, c.preference);
        if (c.succeeds) {
            const auto handle = runOn(pool_, client_->connect(request));
            EXPECT_EQ(handle->transportBackend(), c.backend);
            EXPECT_EQ(handle->request(), request.removingSecrets());
            continue;
        }
        try {
            runOn(pool_, client_->connect(request));
            ADD_FAILURE() << "the connect succeeded";
        } catch (const SSHError& error) {
            EXPECT_EQ(error.errorCase(), SSHError::Case::authenticationFailed) << error.description();
        }
        const auto failed = client_->session();
        // A failed connect throws, yet its handle must remain as the client's session; the lines
        // below dereference it.
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->transportBackend(), c.backend);
        EXPECT_EQ(failed->connectionState().stateCase(), SSHConnectionState::Case::failed);
        EXPECT_EQ(failed->request(), request.removingSecrets());
        // The shell is asked of the failed handle, whose back end refuses it in its own words.
        try {
            runOn(pool_, client_->openShell());
            ADD_FAILURE() << "a shell opened on a failed session";
        } catch (const SSHError& error) {
            // This text would mean the client answered by itself, as it does without a session. An
            // error without a detail counts as different too.
            EXPECT_NE(error.detail().value_or(""), noSession) << error.description();
        }
    }
}

TEST_F(SSHClientTest, CancelledConnectIsNotRetried) {
    const auto key = authorizedKey("id_key", "ed25519");
    // A server that takes the TCP connection and never says a word.
    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(
        pool_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto held = std::make_shared<std::vector<asio::ip::tcp::socket>>();
    auto request = requestFor(SSHAuthMethod::privateKey(key.string()), SSHTransportPreference::automatic);
    // The acceptor was bound to port 0, which lets the system pick a free port; the real number
    // has to be read back.
    request.host.port = acceptor->local_endpoint().port();
    // label() would name sshd's port, and this connection goes to the silent server.
    const std::string silentLabel = sshd_->username() + "@127.0.0.1:" + std::to_string(request.host.port);

    const auto outcome = runOn(pool_, connectUntilAccepted(client_, request, acceptor, held), std::chrono::seconds(20));

    // 1 means the accept finished first, so the connect was still under way when it was cancelled
    // and had not failed by itself.
    EXPECT_EQ(outcome.firstFinished, 1u);
    ASSERT_TRUE(outcome.connectError);
    try {
        // An exception pointer can only be examined by rethrowing it. Cancellation must surface as
        // operation_aborted; wrapped as an SSHError it would look like an ordinary failure.
        std::rethrow_exception(outcome.connectError);
    } catch (const SSHError& error) {
        ADD_FAILURE() << "the cancellation became an SSH error: " << error.description();
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), asio::error::operation_aborted) << error.what();
    }
    const auto handle = client_->session();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->transportBackend(), SSHTransportBackend::library);
    EXPECT_EQ(handle->request(), request.removingSecrets());
    EXPECT_EQ(transportLogLines(), std::vector<std::string>{"selected SSH transport Library SSH for " + silentLabel});
    // No second attempt reached the server.
    acceptor->non_blocking(true);
    // A second connection would be waiting in the acceptor's queue. In non-blocking mode an empty
    // queue gives would_block at once, where a blocking accept would hang.
    boost::system::error_code error;
    acceptor->accept(error);
    EXPECT_EQ(error, asio::error::would_block);
    acceptor->close();
    held->clear();
}

TEST_F(SSHClientTest, DisconnectClearsTheSessionAndASecondOneDoesNothing) {
    const auto key = authorizedKey("id_key", "ed25519");
    for (const auto preference : {SSHTransportPreference::library, SSHTransportPreference::custom}) {
        SCOPED_TRACE(std::string(toString(preference)));
        const auto handle = runOn(pool_, client_->connect(requestFor(SSHAuthMethod::privateKey(key.string()), preference)));
        runOn(pool_, client_->disconnect());
        EXPECT_EQ(client_->session(), nullptr);
        // The test's own shared pointer keeps the handle readable after the client has dropped it.
        EXPECT_EQ(handle->connectionState(), SSHConnectionState(SSHConnectionState::Case::disconnected));
        // With no session left, the second call must neither throw nor change the state of the old
        // handle.
        runOn(pool_, client_->disconnect());
        EXPECT_EQ(client_->session(), nullptr);
        EXPECT_EQ(handle->connectionState(), SSHConnectionState(SSHConnectionState::Case::disconnected));
        try {
            runOn(pool_, client_->openShell());
            ADD_FAILURE() << "a shell opened without a session";
        } catch (const SSHError& error) {
            // Comparing the whole error checks both its kind and its text: here the client itself
            // answers, because there is no handle to ask.
            EXPECT_EQ(error, SSHError::channelOpenFailed(noSession));
        }
        try {
            runOn(pool_, client_->writeData(ByteBuffer{'x'}));
            ADD_FAILURE() << "data written without a session";
        } catch (const SSHError& error) {
            EXPECT_EQ(error, SSHError::writeFailed(noSession));
        }
    }
}

// A key path from an imported config that starts with "-" must reach ssh-add as a path, not an option.
TEST_F(SSHClientTest, ImportedKeyPathThatLooksLikeAnOptionStillAuthenticates) {
    // An RSA key sends the connection to the custom stack, where the key goes through the agent.
    const auto rsa = authorizedKey("id_rsa", "rsa");
    // ssh-add takes a bare -D as the order to delete all identities, so this name shows clearly
    // whether the path was read as an option.
    fs::copy_file(rsa, folder_.path() / "-D");
    const fs::path config = folder_.path() / "config";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the import reads it.
    std::ofstream(config) << "Host box\n  HostName 127.0.0.1\n  Port " << sshd_->port() << "\n  User " << sshd_->username()
                          << "\n  IdentityFile -D\n";
    std::vector<Host> hosts;
    SSHCredentialStore credentials(std::make_shared<InMemorySecretStore>(), folder_.path() / "prefs.json");
    ASSERT_EQ(SSHConfigImporter::mergeIntoCatalogue(config, hosts, credentials).imported, 1);
    const auto view = sshHost(hosts.at(0));
    ASSERT_TRUE(view.has_value());
    const auto auth = credentials.authMethod(*view);
    // The path has to come through exactly as written, not made absolute. The comparison also
    // fails for an empty optional, which makes the later *auth valid.
    ASSERT_EQ(auth, SSHAuthMethod::privateKey("-D"));

    const auto previous = fs::current_path();
    // The relative path -D only leads to the key from inside this folder. The working directory is
    // shared by the whole process, so it is put back at the end.
    fs::current_path(folder_.path());
    SSHConnectionRequest request = requestFor(*auth, SSHTransportPreference::automatic);
    request.host = *view;
    // Catching the SSH error here lets a failed connect still reach the line that restores the
    // working directory.
    try {
        const auto handle = runOn(pool_, client_->connect(request));
        EXPECT_EQ(handle->transportBackend(), SSHTransportBackend::custom);
        EXPECT_EQ(textOf(runOn(pool_, client_->execute("whoami")).standardOutput), sshd_->username() + "\n");
    } catch (const SSHError& error) {
        ADD_FAILURE() << error.description();
    }
    fs::current_path(previous);
}

}  // namespace
}  // namespace kestrix::test
