#include "forwarding/LocalPortForwardBridge.hpp"

#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/front/SSHSessionHandle.hpp"

namespace kestrix {

namespace asio = boost::asio;

namespace {

bool isDisconnected(const SSHError& error) { return error.errorCase() == SSHError::Case::disconnected; }

// Raised inside the bridge when a stop has overtaken its start; ends it without a message.
struct BridgeStopped {};

}  // namespace

LocalPortForwardBridge::LocalPortForwardBridge(UUID id, asio::ip::tcp::socket connection, SSHConnectionRequest request, PortForwardRule rule,
                                               std::shared_ptr<SSHHostKeyStore> hostKeyStore, NetworkRuntime& network, Callbacks callbacks)
    : id_(std::move(id)),
      connection_(std::move(connection)),
      request_(std::move(request)),
      rule_(std::move(rule)),
      hostKeyStore_(std::move(hostKeyStore)),
      network_(network),
      callbacks_(std::move(callbacks)) {}

LocalPortForwardBridge::~LocalPortForwardBridge() = default;

std::pair<std::string, int> LocalPortForwardBridge::originator() const {
    boost::system::error_code error;
    const auto peer = connection_.remote_endpoint(error);
    if (!error) return {peer.address().to_string(), peer.port()};
    return {rule_.localAddress, static_cast<int>(rule_.localPort)};
}

std::string LocalPortForwardBridge::withoutSecrets(std::string text) const {
    std::vector<std::string> secrets;
    if (const auto* password = request_.authMethod.asPassword()) secrets.push_back(password->password);
    if (const auto* key = request_.authMethod.asPrivateKey(); key && key->passphrase) secrets.push_back(*key->passphrase);
    if (request_.networkProxy.password) secrets.push_back(*request_.networkProxy.password);
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) text.replace(at, secret.size(), "***");
    }
    return text;
}

asio::awaitable<void> LocalPortForwardBridge::start() {
    auto self = shared_from_this();
    std::optional<std::string> message;
    try {
        const auto remoteHost = validateHostField(PortForwardRule::normalizedAddress(rule_.remoteAddress, ""), "Adresa remote port forward");
        const auto [originHost, originPort] = originator();
        if (finishing_) throw BridgeStopped{};
        client_ = std::make_shared<SSHClient>(hostKeyStore_, network_);
        auto session = co_await client_->connect(request_);
        if (finishing_) {
            co_await session->disconnect();
            throw BridgeStopped{};
        }
        session_ = session;
        co_await session->openDirectTCPIP(remoteHost, static_cast<int>(rule_.remotePort), originHost, originPort);
        if (finishing_) throw BridgeStopped{};
        callbacks_.onActivated(id_);
        co_await carryTraffic(session);
        co_await awaitPeerClose(session);
    } catch (const BridgeStopped&) {
    } catch (const SSHError& error) {
        if (!finishing_) message = withoutSecrets(error.description());
    } catch (const std::exception& error) {
        if (!finishing_) message = withoutSecrets(SSHError::unknown(error.what()).description());
    }
    co_await finish(std::move(message));
}

asio::awaitable<void> LocalPortForwardBridge::carryTraffic(std::shared_ptr<SSHSessionHandle> session) {
    struct Pumps {
        explicit Pumps(const asio::any_io_executor& executor) : wake(executor, asio::steady_timer::time_point::max()) {}
        int running = 2;
        std::exception_ptr error;
        asio::steady_timer wake;
    };
    auto pumps = std::make_shared<Pumps>(executor());
    auto done = [pumps](std::exception_ptr error) {
        --pumps->running;
        if (error && !pumps->error) pumps->error = error;
        pumps->wake.cancel();
    };
    asio::co_spawn(executor(), pumpLocalToRemote(shared_from_this(), session), asio::bind_executor(executor(), done));
    asio::co_spawn(executor(), pumpRemoteToLocal(shared_from_this(), session), asio::bind_executor(executor(), done));
    // Both directions run to their end unless one fails; the teardown then ends the other.
    while (pumps->running > 0 && !pumps->error) {
        boost::system::error_code ignored;
        co_await pumps->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    if (pumps->error) std::rethrow_exception(pumps->error);
}

asio::awaitable<void> LocalPortForwardBridge::awaitPeerClose(std::shared_ptr<SSHSessionHandle> session) {
    // Both sides have sent their end; the peer closes once it has passed on what it holds. Leaving
    // before that would drop the tail of what was sent to it.
    auto limit = std::make_shared<asio::steady_timer>(executor(), peerCloseLimit);
    asio::co_spawn(executor(), session->waitForChannelClose(), asio::bind_executor(executor(), [limit](std::exception_ptr) { limit->cancel(); }));
    boost::system::error_code ignored;
    co_await limit->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<void> LocalPortForwardBridge::pumpLocalToRemote(std::shared_ptr<LocalPortForwardBridge>, std::shared_ptr<SSHSessionHandle> session) {
    std::vector<std::uint8_t> buffer(chunkSize);
    for (;;) {
        const auto [error, count] = co_await connection_.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        try {
            if (error == asio::error::eof) {
                co_await session->sendEOF();
                co_return;
            }
            if (error) {
                if (finishing_ || error == asio::error::operation_aborted) co_return;
                throw SSHError::readFailed("Citirea din socket-ul local a eșuat: " + error.message());
            }
            co_await session->writeData(ByteBuffer(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count)));
        } catch (const SSHError& failure) {
            // The channel is gone: nothing more can reach the remote end.
            if (isDisconnected(failure) || finishing_) co_return;
            throw;
        }
    }
}

asio::awaitable<LocalPortForwardBridge::RemoteChunk> LocalPortForwardBridge::readRemote(std::shared_ptr<SSHSessionHandle> session) {
    RemoteChunk chunk;
    try {
        chunk.data = co_await session->readData();
    } catch (...) {
        chunk.failure = std::current_exception();
    }
    co_return chunk;
}

asio::awaitable<void> LocalPortForwardBridge::pumpRemoteToLocal(std::shared_ptr<LocalPortForwardBridge>, std::shared_ptr<SSHSessionHandle> session) {
    // The last chunk's write to the local socket, under way while the next chunk is read.
    struct LocalWrite {
        explicit LocalWrite(const asio::any_io_executor& executor) : wake(executor, asio::steady_timer::time_point::max()) {}
        ByteBuffer data;
        bool pending = false;
        boost::system::error_code error;
        asio::steady_timer wake;
    };
    auto write = std::make_shared<LocalWrite>(executor());
    boost::system::error_code modeError;
    connection_.non_blocking(true, modeError);
    auto written = [write]() -> asio::awaitable<boost::system::error_code> {
        while (write->pending) {
            boost::system::error_code ignored;
            co_await write->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
        co_return write->error;
    };
    for (;;) {
        // The next chunk is read while the last one is written, so the channel keeps flowing during the write.
        auto next = co_await readRemote(session);
        if (const auto error = co_await written()) {
            if (finishing_) co_return;
            throw SSHError::writeFailed("Scrierea în socket-ul local a eșuat: " + error.message());
        }
        if (next.failure) {
            try {
                std::rethrow_exception(next.failure);
            } catch (const SSHError& failure) {
                if (!isDisconnected(failure) && !finishing_) throw;
            }
            boost::system::error_code ignored;
            // The remote end is done sending: pass the end on, and keep carrying what the client still sends.
            connection_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
            co_return;
        }
        if (next.data.empty()) continue;
        write->data = std::move(next.data);
        // What the socket takes at once is written here; only a remainder waits for the socket.
        const std::size_t taken = connection_.write_some(asio::buffer(write->data), write->error);
        if (write->error != asio::error::would_block && (write->error || taken == write->data.size())) continue;
        write->error = {};
        write->pending = true;
        asio::async_write(connection_, asio::buffer(write->data) + taken,
                          asio::bind_executor(executor(), [write](const boost::system::error_code& error, std::size_t) {
                              write->pending = false;
                              write->error = error;
                              write->wake.cancel();
                          }));
    }
}

asio::awaitable<void> LocalPortForwardBridge::finish(std::optional<std::string> message) {
    auto self = shared_from_this();
    finishing_ = true;
    boost::system::error_code ignored;
    connection_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    connection_.close(ignored);
    if (auto session = std::exchange(session_, nullptr)) {
        co_await session->disconnect();
    } else if (client_) {
        // A stop during the login: end the connect that is still under way.
        if (auto pending = client_->session()) co_await pending->disconnect();
    }
    if (!didFinish_) {
        didFinish_ = true;
        if (callbacks_.onFinished) callbacks_.onFinished(id_, std::move(message));
    }
}

}  // namespace kestrix
