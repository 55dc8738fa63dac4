#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include "forwarding/LocalBindAddress.hpp"
#include "forwarding/PortForwardRecoveryPolicy.hpp"
#include "model/LogRow.hpp"
#include "model/PortForwardRule.hpp"
#include "platform/UUID.hpp"
#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {

class LocalPortForwardBridge;
struct LocalPortForwardRuntimeRestart;
class NetworkRuntime;
class SSHHostKeyStore;

// Runs one local forward: listens on the rule's local address and port, proves an SSH login before it
// reports active, carries every accepted connection through a bridge of its own, restarts a listener that
// fails while serving, and reports snapshots and log events through its owner's handlers. It serialises
// its own operations on a strand; every handler it gives away holds it weakly.
class LocalPortForwardRuntime : public std::enable_shared_from_this<LocalPortForwardRuntime> {
public:
    using SnapshotHandler = std::function<void(const PortForwardRuntimeSnapshot&)>;
    using LogHandler = std::function<void(const AppLogEvent&)>;
    // The host's request with its credentials; awaited on `mainExecutor`.
    using RequestResolver = std::function<boost::asio::awaitable<SSHConnectionRequest>()>;
    // Waits for the delay; a cancellation ends it early.
    using Sleeper = std::function<boost::asio::awaitable<void>(std::chrono::nanoseconds)>;

    struct Configuration {
        PortForwardRule rule;
        UUID hostID;
        std::string hostName;
        SSHConnectionRequest request;
        std::shared_ptr<SSHHostKeyStore> hostKeyStore;
        SnapshotHandler snapshotHandler;
        LogHandler logHandler;
        RequestResolver requestResolver;
        boost::asio::any_io_executor mainExecutor;
        PortForwardRecoveryPolicy recoveryPolicy;
        // The user's consent that this rule listens beyond the loopback interface.
        bool allowExternalConnections = false;
        // Empty: the system resolver.
        AddressResolver addressResolver;
        // Empty: a steady timer.
        Sleeper sleeper;
    };

    static std::shared_ptr<LocalPortForwardRuntime> make(NetworkRuntime& network, Configuration configuration);
    ~LocalPortForwardRuntime();
    LocalPortForwardRuntime(const LocalPortForwardRuntime&) = delete;
    LocalPortForwardRuntime& operator=(const LocalPortForwardRuntime&) = delete;

    // Returns with the final snapshot published; does nothing while starting or active.
    boost::asio::awaitable<void> start();
    // Ends the listener, every bridge and a pending restart; always ends inactive.
    boost::asio::awaitable<void> stop(bool reportStop);
    // Used by connections accepted afterwards; an open listener and running bridges keep what they have.
    boost::asio::awaitable<void> updateConfiguration(PortForwardRule rule, SSHConnectionRequest request, UUID hostID,
                                                     std::string hostName);
    boost::asio::awaitable<PortForwardRuntimeSnapshot> snapshot();

    // "127.0.0.1:8080 -> 10.0.0.5:5432", from the rule as stored.
    static std::string endpointText(const PortForwardRule& rule);

private:
    LocalPortForwardRuntime(NetworkRuntime& network, Configuration configuration);

    boost::asio::awaitable<void> startOnStrand();
    boost::asio::awaitable<void> stopOnStrand(bool reportStop);
    boost::asio::awaitable<void> updateOnStrand(PortForwardRule rule, SSHConnectionRequest request, UUID hostID, std::string hostName);
    boost::asio::awaitable<PortForwardRuntimeSnapshot> snapshotOnStrand();
    boost::asio::awaitable<void> preflightSSHConnection(std::uint64_t generation);
    boost::asio::awaitable<SSHConnectionRequest> resolveRequest();
    void handleListenerFailure(const std::string& description);
    void scheduleRestart(const std::string& reason);
    boost::asio::awaitable<void> performScheduledRestart(std::uint64_t restartGeneration);
    // `self` keeps the runtime alive while the connection is handed over.
    boost::asio::awaitable<void> acceptConnection(std::shared_ptr<LocalPortForwardRuntime> self, boost::asio::ip::tcp::socket connection,
                                                  std::uint64_t generation);
    void bridgeDidActivate(const UUID& id);
    void bridgeDidFinish(const UUID& id, const std::optional<std::string>& message);
    boost::asio::awaitable<std::shared_ptr<boost::asio::ip::tcp::acceptor>> makeListener(std::uint64_t generation);
    void runAcceptLoop(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, std::uint64_t generation);
    void closeListener();
    // Throws when a stop or a newer start has overtaken the start of `generation`.
    void checkNotOvertaken(std::uint64_t generation) const;
    void log(LogRow::Level level, std::string message, std::string details);
    void publishSnapshot(PortForwardRuntimeSnapshot snapshot);

    NetworkRuntime& network_;
    boost::asio::strand<boost::asio::any_io_executor> strand_;
    Configuration configuration_;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> listener_;
    std::map<UUID, std::shared_ptr<LocalPortForwardBridge>> bridges_;
    std::set<UUID> activeBridgeIDs_;
    PortForwardRuntimeSnapshot snapshot_;
    bool isStopping_ = false;
    bool isReadyForTraffic_ = false;
    // Failed because a connection could not reach the destination, while the listener still serves.
    bool connectionFailing_ = false;
    int restartAttempts_ = 0;
    // A restart held back while bridges of the failed listener still run.
    std::optional<std::string> deferredRestartReason_;
    // Every start and stop moves it on, so a start's later steps see when they were overtaken.
    std::uint64_t generation_ = 0;
    std::uint64_t restartGeneration_ = 0;
    std::shared_ptr<LocalPortForwardRuntimeRestart> restartCancel_;
};

}  // namespace kestrix
