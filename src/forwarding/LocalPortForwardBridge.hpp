#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "model/PortForwardRule.hpp"
#include "platform/UUID.hpp"
#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHWireReader.hpp"

namespace kestrix {

class NetworkRuntime;
class SSHClient;
class SSHHostKeyStore;
class SSHSessionHandle;

// Carries one accepted local connection over a direct-tcpip channel of an SSH connection of its own.
// Runs on the executor of its socket (a strand); it writes no log lines, it reports to its runtime.
class LocalPortForwardBridge : public std::enable_shared_from_this<LocalPortForwardBridge> {
public:
    struct Callbacks {
        // Once, when the remote channel is open.
        std::function<void(const UUID&)> onActivated;
        // At most once, when the bridge has finished; a message only after a failure.
        std::function<void(const UUID&, std::optional<std::string>)> onFinished;
    };

    // Largest local read handed to the channel at once.
    static constexpr std::size_t chunkSize = 65536;
    // How long a finished connection waits for the peer to close its channel.
    static constexpr std::chrono::seconds peerCloseLimit{10};

    LocalPortForwardBridge(UUID id, boost::asio::ip::tcp::socket connection, SSHConnectionRequest request, PortForwardRule rule,
                           std::shared_ptr<SSHHostKeyStore> hostKeyStore, NetworkRuntime& network, Callbacks callbacks);
    ~LocalPortForwardBridge();
    LocalPortForwardBridge(const LocalPortForwardBridge&) = delete;
    LocalPortForwardBridge& operator=(const LocalPortForwardBridge&) = delete;

    const UUID& id() const { return id_; }
    boost::asio::any_io_executor executor() { return connection_.get_executor(); }

    // The whole life of the bridge; returns after the teardown. Run it on `executor()`.
    boost::asio::awaitable<void> start();
    // Closes the local connection, disconnects the session and reports once. Run it on `executor()`.
    boost::asio::awaitable<void> finish(std::optional<std::string> message);

private:
    std::pair<std::string, int> originator() const;
    boost::asio::awaitable<void> carryTraffic(std::shared_ptr<SSHSessionHandle> session);
    // Until the peer closes the channel, at most peerCloseLimit; a stop ends it at once.
    boost::asio::awaitable<void> awaitPeerClose(std::shared_ptr<SSHSessionHandle> session);
    // Each pump keeps the bridge alive for as long as it runs.
    boost::asio::awaitable<void> pumpLocalToRemote(std::shared_ptr<LocalPortForwardBridge> self, std::shared_ptr<SSHSessionHandle> session);
    boost::asio::awaitable<void> pumpRemoteToLocal(std::shared_ptr<LocalPortForwardBridge> self, std::shared_ptr<SSHSessionHandle> session);
    // A chunk from the channel, or why the channel ended.
    struct RemoteChunk {
        ByteBuffer data;
        std::exception_ptr failure;
    };
    static boost::asio::awaitable<RemoteChunk> readRemote(std::shared_ptr<SSHSessionHandle> session);
    // The text with every secret of the request blanked out.
    std::string withoutSecrets(std::string text) const;

    const UUID id_;
    boost::asio::ip::tcp::socket connection_;
    const SSHConnectionRequest request_;
    const PortForwardRule rule_;
    const std::shared_ptr<SSHHostKeyStore> hostKeyStore_;
    NetworkRuntime& network_;
    const Callbacks callbacks_;
    std::shared_ptr<SSHClient> client_;
    std::shared_ptr<SSHSessionHandle> session_;
    bool finishing_ = false;
    bool didFinish_ = false;
};

}  // namespace kestrix
