/*
 * Gives session tests a blocking way to drive an asynchronous SSH session. Small builders make the
 * connection request, and a harness owns the session together with the thread pool, key store,
 * limiter and agent coordinator it needs. Each operation is spawned on the pool while the test's
 * thread waits for its result or its exception. On destruction the harness disconnects first and
 * then joins the pool, so no work is left when its members go.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "peers/AsyncTestSupport.hpp"
#include "peers/SSHDPeer.hpp"
#include "ssh/core/SSHAgentCoordinator.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/session/SSHSession.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "ssh/transport/SSHTransportReader.hpp"
#include "ssh/transport/SocketConnection.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

inline SSHConnectionRequest requestFor(const std::string& host, std::uint16_t port, const std::string& username,
                                       SSHAuthMethod auth) {
    SSHConnectionRequest request;
    request.host.hostname = host;
    request.host.port = port;
    request.host.username = username;
    request.authMethod = std::move(auth);
    // Tests that want to fail sooner lower this on the returned request.
    request.operationTimeout = 60;
    return request;
}

inline SSHConnectionRequest requestFor(const SSHDPeer& peer, SSHAuthMethod auth) {
    return requestFor(peer.host(), peer.port(), peer.username(), std::move(auth));
}

inline SSHConnectionRequest keyRequestFor(const SSHDPeer& peer) {
    return requestFor(peer, SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string()));
}

// One session on its own small thread pool, with a private host-key store.
class SessionHarness {
public:
    // The members are built in the order of their declaration, not of this list: folder, pool,
    // limiter and agents exist before the store and the session that use them.
    explicit SessionHarness(SSHConnectionRequest request)
        : store_(std::make_shared<SSHHostKeyStore>(folder_.path() / "known_hosts.json")),
          session_(std::make_shared<SSHSession>(pool_.get_executor(), store_, SocketConnection::create(pool_.get_executor(), limiter_),
                                                SSHTransportReader::create(pool_.get_executor()), agents_,
                                                pool_.get_executor())) {
        session_->setRequest(std::move(request));
    }
    ~SessionHarness() {
        try {
            // Ends whatever the session still has running, so that the join below can return. A
            // failure here is swallowed because a destructor must not throw.
            run(session_->disconnect());
        } catch (...) {
        }
        pool_.join();
    }

    SSHSession& session() { return *session_; }
    const std::shared_ptr<SSHSession>& sessionPointer() const { return session_; }
    SSHHostKeyStore& store() { return *store_; }
    boost::asio::any_io_executor executor() { return pool_.get_executor(); }

    // Runs an operation to its end; a test never waits longer than the limit.
    template <typename T>
    T run(boost::asio::awaitable<T> operation, std::chrono::seconds limit = std::chrono::seconds(120)) {
        // Call this from the test's thread. From a pool thread it would block one of the only two
        // threads the operation can run on.
        auto future = boost::asio::co_spawn(pool_, std::move(operation), boost::asio::use_future);
        if (future.wait_for(limit) != std::future_status::ready) {
            // The operation is not cancelled and goes on in the pool, so anything it refers to
            // must live until the harness is destroyed.
            throw std::runtime_error("operation did not finish in time");
        }
        // Rethrows in the test's thread whatever the operation threw; errorOf() and
        // connectTrusting() rely on this.
        return future.get();
    }

    // Connects, trusting the server's host key on first sight as the owner of a session would.
    void connectTrusting() {
        // The first attempt is expected to fail on the unknown key, which the session keeps for
        // inspection. Trusting it lets the second attempt through, while a key already trusted
        // needs only the first.
        try {
            run(session_->connect());
            return;
        } catch (const SSHError& error) {
            if (error.errorCase() != SSHError::Case::hostKeyVerificationFailed) throw;
        }
        const auto key = session_->receivedHostKey();
        if (!key) throw std::runtime_error("no host key received");
        run(session_->trustHostKey(*key));
        run(session_->connect());
    }

    // The SSHError an operation fails with; fails the test when it succeeds or throws something else.
    template <typename T>
    SSHError errorOf(boost::asio::awaitable<T> operation) {
        // An exception of another type passes through to the test framework, which reports it as a
        // failure.
        try {
            run(std::move(operation));
        } catch (const SSHError& error) {
            return error;
        }
        ADD_FAILURE() << "operation did not fail with an SSHError";
        return SSHError::unknown("no error");
    }

private:
    TemporaryDirectory folder_{"session"};
    // Declared before the objects that take its executor, so it is also destroyed after them.
    boost::asio::thread_pool pool_{2};
    std::shared_ptr<NetworkConnectionLimiter> limiter_ = std::make_shared<NetworkConnectionLimiter>();
    std::shared_ptr<SSHAgentCoordinator> agents_ = SSHAgentCoordinator::create(pool_.get_executor());
    std::shared_ptr<SSHHostKeyStore> store_;
    std::shared_ptr<SSHSession> session_;
};

}  // namespace kestrix::test
