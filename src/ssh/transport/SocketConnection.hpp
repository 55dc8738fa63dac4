#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <span>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHWireReader.hpp"

namespace kestrix {

class NetworkConnectionLimiter;
class ProxyCommandTransport;

// The byte stream under one own-stack SSH session: TCP (direct or through an HTTP CONNECT / SOCKS5
// proxy) or a ProxyJump child. Its operations run one at a time on its strand; every connection is
// tagged with a generation so that completions of a torn-down connection never touch the next one.
class SocketConnection : public std::enable_shared_from_this<SocketConnection> {
public:
    class State {
    public:
        enum class Case { failed, idle, connecting, ready, closed };
        State(Case stateCase = Case::idle) : case_(stateCase) {}  // NOLINT: implicit from a plain case
        static State failed(SSHError error) {
            State state(Case::failed);
            state.error_ = std::move(error);
            return state;
        }
        Case stateCase() const { return case_; }
        const std::optional<SSHError>& error() const { return error_; }
        friend bool operator==(const State&, const State&) = default;

    private:
        Case case_;
        std::optional<SSHError> error_;
    };

    // Connection slots come from `limiter`.
    static std::shared_ptr<SocketConnection> create(boost::asio::any_io_executor executor,
                                                    std::shared_ptr<NetworkConnectionLimiter> limiter);
    ~SocketConnection();
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    boost::asio::awaitable<void> acquireConnectionSlot(int limit, ConnectionSlotWaitReporter reporter = {});
    boost::asio::awaitable<void> connect(SSHConnectionRequest request);
    boost::asio::awaitable<void> connectViaProxyJump(SSHConnectionRequest request);
    // The last connect went to a proxy that has not yet passed the stream on.
    bool isAwaitingProxy() const { return awaitingProxy_; }
    // 1 to maximumLength bytes from the stream (never the kept handshake bytes).
    boost::asio::awaitable<ByteBuffer> receive(std::size_t maximumLength);
    // Kept handshake bytes first, otherwise one receive.
    boost::asio::awaitable<ByteBuffer> readChunk(std::size_t maximumLength);
    // readChunk into the caller's memory (at least one byte), which must outlive the read; returns the count.
    boost::asio::awaitable<std::size_t> readChunkInto(std::span<std::uint8_t> into);
    boost::asio::awaitable<void> send(ByteBuffer bytes);
    // Ends everything; never throws; safe in any state and repeatedly.
    boost::asio::awaitable<void> disconnect();

    boost::asio::awaitable<void> performHTTPConnectHandshake(NetworkProxyConfiguration proxy, SSHHost host);
    boost::asio::awaitable<void> performSOCKS5Handshake(NetworkProxyConfiguration proxy, SSHHost host);

    // Snapshots, safe from any thread.
    State currentState() const;
    bool hasAcquiredConnectionSlot() const;
    std::uint64_t generation() const;

    // Called on the strand after every state change.
    void setStateObserver(std::function<void(const State&)> observer);

private:
    SocketConnection(boost::asio::any_io_executor executor, std::shared_ptr<NetworkConnectionLimiter> limiter);

    template <typename T>
    boost::asio::awaitable<T> onStrand(boost::asio::awaitable<T> operation);

    boost::asio::awaitable<void> connectOnStrand(SSHConnectionRequest request);
    boost::asio::awaitable<void> connectViaProxyJumpOnStrand(SSHConnectionRequest request);
    boost::asio::awaitable<ByteBuffer> receiveOnStrand(std::size_t maximumLength);
    boost::asio::awaitable<ByteBuffer> readChunkOnStrand(std::size_t maximumLength);
    boost::asio::awaitable<std::size_t> readChunkIntoOnStrand(std::span<std::uint8_t> into);
    boost::asio::awaitable<std::size_t> receiveIntoOnStrand(std::span<std::uint8_t> into);
    boost::asio::awaitable<ByteBuffer> readProxyCommand(std::shared_ptr<ProxyCommandTransport> transport, std::size_t length);
    boost::asio::awaitable<void> sendOnStrand(ByteBuffer bytes);
    boost::asio::awaitable<void> disconnectOnStrand();
    boost::asio::awaitable<void> performHTTPConnectHandshakeOnStrand(NetworkProxyConfiguration proxy, SSHHost host);
    boost::asio::awaitable<void> performSOCKS5HandshakeOnStrand(NetworkProxyConfiguration proxy, SSHHost host);
    boost::asio::awaitable<void> performSOCKS5Authentication(const NetworkProxyConfiguration& proxy);
    boost::asio::awaitable<ByteBuffer> receiveExactlyForHandshake(std::size_t count);

    void setState(State state);

    boost::asio::strand<boost::asio::any_io_executor> strand_;
    const std::shared_ptr<NetworkConnectionLimiter> limiter_;
    std::optional<boost::asio::ip::tcp::socket> socket_;
    std::shared_ptr<ProxyCommandTransport> proxyCommandTransport_;
    ByteBuffer bufferedReadData_;
    std::uint64_t generation_ = 0;
    bool connectPending_ = false;
    std::atomic<bool> awaitingProxy_ = false;
    std::function<void(const State&)> stateDidChange_;

    mutable std::mutex snapshotMutex_;
    State currentState_;
    std::optional<std::uint64_t> connectionSlotTicket_;
};

}  // namespace kestrix
