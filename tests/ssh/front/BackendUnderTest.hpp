/*
 * Defines the interface through which one test suite drives different SSH back ends, and the
 * helper that runs their coroutines from a plain test thread. A test calls setRequest, then
 * connect, and on an unknown host key passes receivedHostKey to trustHostKey and connects again.
 * Network operations return awaitables that do nothing until run, while the state queries answer
 * at once.
 */
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHConnectionState.hpp"
#include "ssh/core/SSHHostKey.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/core/SSHShellChannel.hpp"
#include "ssh/core/SSHCommandResult.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/transport/SSHAlgorithmSelection.hpp"
#include "ssh/transport/SSHProtocolBanner.hpp"

namespace kestrix::test {

// What the end-to-end suite needs of an SSH back end, so each back end plugs in through a small adapter.
class BackendUnderTest {
public:
    // Tests own an adapter through a pointer to this base, so the destructor has to be virtual.
    virtual ~BackendUnderTest() = default;
    virtual std::string name() const = 0;
    // Must come before connect, which takes no argument of its own.
    virtual void setRequest(SSHConnectionRequest request) = 0;
    virtual boost::asio::awaitable<void> connect() = 0;
    virtual boost::asio::awaitable<SSHHostKeyRecord> trustHostKey(SSHHostKey key) = 0;
    virtual std::optional<SSHHostKey> receivedHostKey() = 0;
    virtual SSHConnectionState currentState() = 0;
    virtual std::optional<SSHProtocolBanner> localBanner() = 0;
    virtual std::optional<SSHProtocolBanner> remoteBanner() = 0;
    virtual std::optional<SSHAlgorithmSelection> negotiatedAlgorithms() = 0;
    virtual boost::asio::awaitable<SSHCommandResult> execute(std::string command) = 0;
    virtual boost::asio::awaitable<std::shared_ptr<SSHShellChannel>> openShell() = 0;
    virtual boost::asio::awaitable<void> openSubsystem(std::string name) = 0;
    virtual boost::asio::awaitable<void> openDirectTCPIP(std::string host, int port, std::string originatorHost, int originatorPort) = 0;
    virtual boost::asio::awaitable<void> writeData(ByteBuffer data) = 0;
    virtual boost::asio::awaitable<ByteBuffer> readData() = 0;
    virtual boost::asio::awaitable<void> sendEOF() = 0;
    virtual boost::asio::awaitable<void> disconnect() = 0;
};

using BackendFactory = std::unique_ptr<BackendUnderTest> (*)(std::shared_ptr<SSHHostKeyStore> store, NetworkRuntime& network,
                                                             boost::asio::any_io_executor executor);

// Runs an operation on a pool; a test never waits longer than the limit.
template <typename T>
T runOn(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation,
        std::chrono::seconds limit = std::chrono::seconds(120)) {
    // With use_future, an exception thrown in the coroutine is stored in the future and thrown
    // again by get, so tests can catch an SSHError on their own thread.
    auto future = boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future);
    // Giving up does not cancel the coroutine: it may still be running on the pool, so whatever it
    // refers to must outlive it.
    if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("operation did not finish in time");
    return future.get();
}

}  // namespace kestrix::test
