/*
 * Opens, reads, writes and tears down one SSH byte stream that runs over a TCP socket or a
 * ProxyJump child. The public connect, read, send, handshake and disconnect calls wrap an OnStrand
 * coroutine in onStrand, while the OnStrand coroutines call one another directly because they are
 * already there. A proxy handshake leaves its surplus bytes in bufferedReadData_, which readChunk
 * and readChunkInto drain before they turn to the network. Socket operations note generation_
 * before they wait and compare it afterwards, since disconnect raises it in between. What other
 * threads may query is written under snapshotMutex_.
 */
#include "ssh/transport/SocketConnection.hpp"

#include "platform/AwaitOn.hpp"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "platform/RuntimeLog.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "ssh/transport/NetworkProxyHandshake.hpp"
#include "ssh/transport/ProxyCommandTransport.hpp"
#include "ssh/transport/TCPAcknowledgement.hpp"
#include "ssh/transport/TCPEndpoints.hpp"

namespace kestrix {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

void logInfo(const std::string& message) {
    RuntimeLog::write(RuntimeLog::Level::info, "SSH", message);
}

void logError(const std::string& message) {
    RuntimeLog::write(RuntimeLog::Level::error, "SSH", message);
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it. Ownership by shared_ptr is
// required, because onStrand and setStateObserver call shared_from_this.
std::shared_ptr<SocketConnection> SocketConnection::create(asio::any_io_executor executor,
                                                           std::shared_ptr<NetworkConnectionLimiter> limiter) {
    return std::shared_ptr<SocketConnection>(new SocketConnection(std::move(executor), std::move(limiter)));
}

SocketConnection::SocketConnection(asio::any_io_executor executor, std::shared_ptr<NetworkConnectionLimiter> limiter)
    : strand_(asio::make_strand(executor)), limiter_(std::move(limiter)) {}

// The stream is ended before the slot goes back, so the limiter does not hand the slot on while
// this connection is still open. After a disconnect there is no ticket left and nothing is
// released.
SocketConnection::~SocketConnection() {
    socket_.reset();
    proxyCommandTransport_.reset();  // its destructor ends the child
    if (connectionSlotTicket_) limiter_->release(*connectionSlotTicket_);
}

template <typename T>
asio::awaitable<T> SocketConnection::onStrand(asio::awaitable<T> operation) {
    // Held in the coroutine frame, this keeps the object alive until the operation ends, even if
    // the caller drops its last reference meanwhile. Asio coroutines start suspended, so the
    // reference is taken only when the result is first awaited; the object must live until then.
    auto self = shared_from_this();
    if constexpr (std::is_void_v<T>) {
        co_await awaitOn(strand_, std::move(operation));
    } else {
        co_return co_await awaitOn(strand_, std::move(operation));
    }
}

SocketConnection::State SocketConnection::currentState() const {
    // The state is copied under the lock because it may carry an error object, which a concurrent
    // setState could be replacing.
    std::lock_guard lock(snapshotMutex_);
    return currentState_;
}

bool SocketConnection::hasAcquiredConnectionSlot() const {
    std::lock_guard lock(snapshotMutex_);
    return connectionSlotTicket_.has_value();
}

std::uint64_t SocketConnection::generation() const {
    std::lock_guard lock(snapshotMutex_);
    return generation_;
}

void SocketConnection::setStateObserver(std::function<void(const State&)> observer) {
    // Posting keeps stateDidChange_ confined to the strand, so setState can read it without a
    // lock. The observer takes effect only once the posted handler runs; earlier state changes do
    // not reach it.
    asio::post(strand_, [self = shared_from_this(), observer = std::move(observer)]() mutable { self->stateDidChange_ = std::move(observer); });
}

// Runs on the strand. The lock covers only the assignment and is gone before the observer is
// called, so an observer may call currentState() without deadlocking on the non-recursive mutex.
void SocketConnection::setState(State state) {
    {
        std::lock_guard lock(snapshotMutex_);
        currentState_ = state;
    }
    if (stateDidChange_) stateDidChange_(state);
}

asio::awaitable<void> SocketConnection::acquireConnectionSlot(int limit, ConnectionSlotWaitReporter reporter) {
    const auto ticket = co_await limiter_->acquire(limit, std::move(reporter));
    // No capturing lambda coroutine here: GCC 12 destroys its captures twice.
    [this, ticket] {
        std::lock_guard lock(snapshotMutex_);
        connectionSlotTicket_ = ticket;
    }();
}

// The request travels by value into the coroutine frame, so the references that connectOnStrand
// takes into it stay valid across its waits.
asio::awaitable<void> SocketConnection::connect(SSHConnectionRequest request) {
    return onStrand(connectOnStrand(std::move(request)));
}

asio::awaitable<void> SocketConnection::connectOnStrand(SSHConnectionRequest request) {
    const auto& proxy = request.networkProxy;
    // With a proxy, the TCP connection goes to the proxy's own host and port, and request.host is
    // used only later, in the handshake.
    const bool viaProxy = proxy.isConfigured();
    const auto& rawHost = viaProxy ? proxy.host : request.host.hostname;
    const int port = viaProxy ? proxy.port : request.host.port;
    // Ports 1 and 65535 pass, 0 and 65536 fail. This check and the host check come before the
    // generation is raised and the socket replaced, so a rejected request changes nothing but the
    // state.
    if (port < 1 || port > 65535) {
        auto error = SSHError::socketOpenFailed("Port invalid: " + std::to_string(port));
        setState(State::failed(error));
        throw error;
    }
    std::string host;
    try {
        host = validateHostField(rawHost, viaProxy ? "Hostname proxy" : "Hostname SSH");
    } catch (const SSHError& error) {
        setState(State::failed(error));
        throw;
    }
    logInfo("socket connect requested to " + host + ":" + std::to_string(port));

    // Raised under the lock for the sake of generation(), which other threads may call. Code on
    // the strand reads the field without the lock, since it is written only there.
    const auto generation = [this] {
        std::lock_guard lock(snapshotMutex_);
        return ++generation_;
    }();
    // Replacing the optional's content destroys a former socket, which closes it and cancels its
    // pending operations.
    socket_.emplace(strand_);
    awaitingProxy_ = viaProxy;
    setState(State::Case::connecting);
    connectPending_ = true;
    // Example: this connect got generation 5 and a disconnect during name resolution makes it 6,
    // so the attempt is stale although no error was reported.
    auto stillCurrent = [this, generation] { return generation_ == generation; };
    // Called for an error as well as for a stale attempt with no error. Staleness is tested first,
    // so that an outdated attempt does not write a failed state over that of its successor.
    // Cancellation is also passed on without marking the connection failed.
    auto failConnect = [&](const error_code& ec) {
        connectPending_ = false;
        if (!stillCurrent()) throw SSHError::disconnected("Conexiunea a fost închisă înainte de finalizarea connect");
        if (ec == asio::error::operation_aborted) throwCancelled();
        auto error = viaProxy ? proxyUnreachableError(proxy, ec.message()) : SSHError::socketOpenFailed(ec.message());
        logError("socket failure: " + ec.message());
        setState(State::failed(error));
        throw error;
    };

    auto resolved = co_await resolveTCPEndpoints(host, port);
    error_code ec = resolved.error;
    // The staleness test is needed even when resolution succeeded: a disconnect during the wait
    // has emptied socket_, which the next step dereferences.
    if (ec || !stillCurrent()) failConnect(ec);
    co_await asio::async_connect(*socket_, resolved.endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !stillCurrent()) failConnect(ec);
    // An error from setting the option lands in ec, which is not read again, so it does not fail
    // the connect.
    socket_->set_option(asio::ip::tcp::no_delay(request.tcpNoDelay), ec);
    connectPending_ = false;
    logInfo("socket ready");
    // Ready means that the TCP connection stands. With a proxy the handshake still has to run, and
    // if it throws, awaitingProxy_ stays true, which lets a caller tell a proxy failure from a
    // later one.
    setState(State::Case::ready);

    if (viaProxy) {
        if (proxy.kind == NetworkProxyKind::httpConnect) {
            co_await performHTTPConnectHandshakeOnStrand(proxy, request.host);
        } else {
            // Every configured kind other than httpConnect is handled as SOCKS5.
            co_await performSOCKS5HandshakeOnStrand(proxy, request.host);
        }
        awaitingProxy_ = false;
    }
}

asio::awaitable<void> SocketConnection::connectViaProxyJump(SSHConnectionRequest request) {
    return onStrand(connectViaProxyJumpOnStrand(std::move(request)));
}

// Unlike connect, this publishes no connecting state: the state changes once, to ready or failed.
// The handlers only record the failure, so that state and exception are produced in one place
// below.
asio::awaitable<void> SocketConnection::connectViaProxyJumpOnStrand(SSHConnectionRequest request) {
    const auto& host = request.host;
    logInfo("proxyjump connect requested to " + host.hostname + ":" + std::to_string(host.port) + " via " + host.proxyJump.value_or(""));
    std::shared_ptr<ProxyCommandTransport> transport;
    std::optional<SSHError> failure;
    try {
        transport = ProxyCommandTransport::create(strand_, host, request.proxyJumpHops);
        co_await transport->start();
    } catch (const SSHError& error) {
        // The order of the handlers matters: system_error is itself a std::exception, so it must
        // be caught before the general handler for a cancellation to pass through without a failed
        // state.
        failure = error;
    } catch (const boost::system::system_error& error) {
        if (error.code() == asio::error::operation_aborted) throw;
        failure = SSHError::socketOpenFailed(std::string("ProxyJump nu a pornit: ") + error.what());
    } catch (const std::exception& error) {
        failure = SSHError::socketOpenFailed(std::string("ProxyJump nu a pornit: ") + error.what());
    }
    if (failure) {
        setState(State::failed(*failure));
        throw *failure;
    }
    {
        std::lock_guard lock(snapshotMutex_);
        ++generation_;
    }
    // From here on reads and writes go to the child, because they test this pointer before
    // socket_.
    proxyCommandTransport_ = std::move(transport);
    setState(State::Case::ready);
}

asio::awaitable<ByteBuffer> SocketConnection::receive(std::size_t maximumLength) {
    return onStrand(receiveOnStrand(maximumLength));
}

asio::awaitable<ByteBuffer> SocketConnection::receiveOnStrand(std::size_t maximumLength) {
    // A request for 0 bytes is raised to 1, since an empty read would complete with no data and be
    // reported as a read failure.
    const auto length = std::max<std::size_t>(maximumLength, 1);
    // The local copy keeps the child's transport alive through the wait, even if a disconnect
    // takes it out of the member.
    if (auto transport = proxyCommandTransport_) co_return co_await readProxyCommand(transport, length);
    ByteBuffer bytes(length);
    const auto n = co_await receiveIntoOnStrand(bytes);
    // Cuts the buffer to what arrived: a request for 1024 bytes that receives 300 returns 300.
    bytes.resize(n);
    co_return bytes;
}

asio::awaitable<ByteBuffer> SocketConnection::readProxyCommand(std::shared_ptr<ProxyCommandTransport> transport,
                                                              std::size_t length) {
    std::optional<SSHError> failure;
    try {
        co_return co_await transport->read(length);
    } catch (const SSHError& error) {
        failure = error;
    } catch (const boost::system::system_error& error) {
        if (error.code() == asio::error::operation_aborted) throw;
        failure = SSHError::readFailed(error.what());
    }
    // A disconnect empties the member before it stops the child, so a read that fails because of
    // it finds a different pointer and leaves the state alone.
    if (proxyCommandTransport_ == transport) setState(State::failed(*failure));
    throw *failure;
}

asio::awaitable<std::size_t> SocketConnection::receiveIntoOnStrand(std::span<std::uint8_t> into) {
    if (auto transport = proxyCommandTransport_) {
        const auto bytes = co_await readProxyCommand(transport, into.size());
        const auto n = std::min(bytes.size(), into.size());
        std::copy_n(bytes.begin(), n, into.begin());
        co_return n;
    }
    if (socket_) {
        const auto generation = generation_;
        error_code ec;
        const auto n = co_await socket_->async_read_some(asio::buffer(into.data(), into.size()),
                                                         asio::redirect_error(asio::use_awaitable, ec));
        // Comes before any look at ec, because after a teardown the result belongs to the old
        // connection and must not alter the present state.
        if (generation != generation_) throw SSHError::disconnected("Socket-ul nu mai este disponibil");
        if (n > 0) {
            acknowledgeReceivedPromptly(*socket_);
            co_return n;
        }
        // An orderly end by the peer gives closed rather than failed, though the reader still gets
        // an exception; zero bytes are never returned as a sign of the end.
        if (ec == asio::error::eof) {
            logInfo("socket remote closure");
            setState(State::Case::closed);
            throw SSHError::disconnected("Socket-ul a fost închis de host-ul remote");
        }
        if (ec == asio::error::operation_aborted) throwCancelled();
        if (ec) {
            auto error = SSHError::readFailed(ec.message());
            setState(State::failed(error));
            throw error;
        }
        throw SSHError::readFailed("Socket-ul nu a returnat date");
    }
    // Reached when neither a child nor a socket is set, as before the first connect or after a
    // disconnect.
    throw SSHError::disconnected("Nu există o conexiune socket activă");
}

asio::awaitable<ByteBuffer> SocketConnection::readChunk(std::size_t maximumLength) {
    return onStrand(readChunkOnStrand(maximumLength));
}

asio::awaitable<ByteBuffer> SocketConnection::readChunkOnStrand(std::size_t maximumLength) {
    // Kept bytes precede anything still on the network, so they must be handed out first. They are
    // returned without topping up: with 5 kept and 1024 requested, the caller gets 5 at once and
    // the next call reads the network.
    if (!bufferedReadData_.empty()) {
        const auto count = std::min(bufferedReadData_.size(), std::max<std::size_t>(maximumLength, 1));
        ByteBuffer bytes(bufferedReadData_.begin(), bufferedReadData_.begin() + static_cast<std::ptrdiff_t>(count));
        bufferedReadData_.erase(bufferedReadData_.begin(), bufferedReadData_.begin() + static_cast<std::ptrdiff_t>(count));
        co_return bytes;
    }
    co_return co_await receiveOnStrand(maximumLength);
}

asio::awaitable<std::size_t> SocketConnection::readChunkInto(std::span<std::uint8_t> into) {
    return onStrand(readChunkIntoOnStrand(into));
}

asio::awaitable<std::size_t> SocketConnection::readChunkIntoOnStrand(std::span<std::uint8_t> into) {
    // An empty span is refused, where readChunk would raise the request to 1, because the caller's
    // memory has no room for even one byte.
    if (into.empty()) throw SSHError::readFailed("Număr invalid de octeți cerut din transport");
    if (!bufferedReadData_.empty()) {
        const auto count = std::min(bufferedReadData_.size(), into.size());
        std::copy_n(bufferedReadData_.begin(), count, into.begin());
        bufferedReadData_.erase(bufferedReadData_.begin(), bufferedReadData_.begin() + static_cast<std::ptrdiff_t>(count));
        co_return count;
    }
    co_return co_await receiveIntoOnStrand(into);
}

asio::awaitable<void> SocketConnection::send(ByteBuffer bytes) {
    return onStrand(sendOnStrand(std::move(bytes)));
}

// The bytes are taken by value so that they live in this coroutine's frame; asio::buffer only
// refers to them, and async_write needs them until the last one is written.
asio::awaitable<void> SocketConnection::sendOnStrand(ByteBuffer bytes) {
    if (auto transport = proxyCommandTransport_) {
        co_await transport->writeInput(std::move(bytes));
        co_return;
    }
    if (socket_) {
        const auto generation = generation_;
        error_code ec;
        co_await asio::async_write(*socket_, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
        if (generation != generation_) throw SSHError::disconnected("Socket-ul nu mai este disponibil");
        if (ec == asio::error::operation_aborted) throwCancelled();
        if (ec) {
            auto error = SSHError::writeFailed(ec.message());
            setState(State::failed(error));
            throw error;
        }
        co_return;
    }
    throw SSHError::disconnected("Nu există o conexiune socket activă");
}

asio::awaitable<void> SocketConnection::disconnect() {
    return onStrand(disconnectOnStrand());
}

asio::awaitable<void> SocketConnection::disconnectOnStrand() {
    {
        // Raised before the socket is closed, so that reads and writes woken by the close see a
        // changed generation and report a lost connection without touching the state.
        std::lock_guard lock(snapshotMutex_);
        ++generation_;
    }
    if (socket_) {
        logInfo("socket disconnect");
        error_code ignored;
        socket_->close(ignored);
        socket_.reset();
    }
    // The transport leaves the member before the wait for stop(), so other operations resumed on
    // the strand meanwhile no longer find it.
    if (auto transport = std::move(proxyCommandTransport_)) {
        proxyCommandTransport_.reset();
        co_await transport->stop();
    }
    bufferedReadData_.clear();
    connectPending_ = false;
    std::optional<std::uint64_t> release;
    {
        std::lock_guard lock(snapshotMutex_);
        // Taking the ticket out under the lock means it is released once, however often disconnect
        // runs. The limiter is then called with the mutex free.
        release = std::exchange(connectionSlotTicket_, std::nullopt);
    }
    if (release) limiter_->release(*release);
    const auto state = currentState().stateCase();
    // An idle connection stays idle and a closed one is not announced again. A failed one becomes
    // closed, which drops its stored error, so whoever needs the error must read it before
    // disconnecting.
    if (state != State::Case::closed && state != State::Case::idle) setState(State::Case::closed);
}

asio::awaitable<void> SocketConnection::performHTTPConnectHandshake(NetworkProxyConfiguration proxy, SSHHost host) {
    return onStrand(performHTTPConnectHandshakeOnStrand(std::move(proxy), std::move(host)));
}

asio::awaitable<void> SocketConnection::performSOCKS5Handshake(NetworkProxyConfiguration proxy, SSHHost host) {
    return onStrand(performSOCKS5HandshakeOnStrand(std::move(proxy), std::move(host)));
}

asio::awaitable<void> SocketConnection::performHTTPConnectHandshakeOnStrand(NetworkProxyConfiguration proxy, SSHHost host) {
    co_await sendOnStrand(makeHTTPConnectRequest(proxy, host));
    ByteBuffer buffer;
    // The reply may arrive in pieces, so the whole accumulated buffer is parsed again after each
    // chunk until the parser returns a value. An empty remainder also ends the loop; a filled one
    // holds bytes that came along with the reply and is kept for readChunk.
    for (;;) {
        const auto chunk = co_await receiveOnStrand(1024);
        buffer.insert(buffer.end(), chunk.begin(), chunk.end());
        if (auto remainder = parseHTTPConnectResponse(buffer)) {
            bufferedReadData_.insert(bufferedReadData_.end(), remainder->begin(), remainder->end());
            co_return;
        }
    }
}

// Asks only for what is missing, so that it does not request bytes of the next message: with count
// 2 and a first chunk of 1 byte, the second request is for 1. A count of 0 returns empty without
// reading.
asio::awaitable<ByteBuffer> SocketConnection::receiveExactlyForHandshake(std::size_t count) {
    ByteBuffer buffer;
    while (buffer.size() < count) {
        const auto chunk = co_await receiveOnStrand(count - buffer.size());
        buffer.insert(buffer.end(), chunk.begin(), chunk.end());
    }
    co_return buffer;
}

// The order is fixed by the protocol: greeting, method selection, authentication if the proxy
// chose it, then the connect request. Each step waits for its reply before the next is sent.
asio::awaitable<void> SocketConnection::performSOCKS5HandshakeOnStrand(NetworkProxyConfiguration proxy, SSHHost host) {
    co_await sendOnStrand(makeSOCKS5Greeting(proxy));
    auto selection = co_await receiveExactlyForHandshake(2);
    const auto wantsAuthentication = parseSOCKS5MethodSelection(selection);
    if (!wantsAuthentication) throw SSHError::socketOpenFailed("Proxy SOCKS5 a returnat o selectie incompleta");
    if (*wantsAuthentication) co_await performSOCKS5Authentication(proxy);
    co_await sendOnStrand(makeSOCKS5ConnectRequest(host));
    ByteBuffer buffer;
    for (;;) {
        // Unlike the two-byte replies, the length of this one is not known beforehand, so a chunk
        // may reach past its end; the surplus is kept as in the HTTP handshake.
        const auto chunk = co_await receiveOnStrand(262);
        buffer.insert(buffer.end(), chunk.begin(), chunk.end());
        if (auto remainder = parseSOCKS5ConnectReply(buffer)) {
            bufferedReadData_.insert(bufferedReadData_.end(), remainder->begin(), remainder->end());
            co_return;
        }
    }
}

// The reference is to the parameter in the awaiting handshake's frame, which stays alive until
// this coroutine finishes.
asio::awaitable<void> SocketConnection::performSOCKS5Authentication(const NetworkProxyConfiguration& proxy) {
    co_await sendOnStrand(makeSOCKS5AuthenticationRequest(proxy));
    auto reply = co_await receiveExactlyForHandshake(2);
    if (!parseSOCKS5AuthenticationReply(reply)) throw SSHError::socketOpenFailed("Proxy SOCKS5 a returnat un raspuns de autentificare incomplet");
}

}  // namespace kestrix
