#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHConnectionState.hpp"
#include "ssh/core/SSHHostKey.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/library/LibrarySSHHandshakeState.hpp"
#include "ssh/core/SSHCommandResult.hpp"
#include "ssh/transport/SSHAlgorithmSelection.hpp"
#include "ssh/transport/SSHProtocolBanner.hpp"

namespace kestrix {

class SSHHostKeyStore;
class SSHShellChannel;
class LibrarySSHConnection;
class LibrarySSHRuntime;
class NetworkConnectionLimiter;
class LibraryChildChannel;
class LibraryChannelByteStream;
struct LibraryChildChannelTargets;
struct LibraryDirectTCPIPTarget;

// The session of the library back end (libssh on the runtime's event-loop group). Its operations run one
// at a time on its own strand and interleave only at their waits; the owner-side accessors are safe
// from any thread.
class LibrarySSHSession : public std::enable_shared_from_this<LibrarySSHSession> {
public:
    using StateHandler = std::function<void(const SSHConnectionState&)>;

    // Connections run on `runtime`'s event-loop group and take their slot from `limiter`; the session
    // runs on a strand of `executor`, or of that group when none is given. `runtime` outlives the session.
    LibrarySSHSession(std::shared_ptr<SSHHostKeyStore> hostKeyStore, LibrarySSHRuntime& runtime,
                      std::shared_ptr<NetworkConnectionLimiter> limiter,
                      std::optional<boost::asio::any_io_executor> executor = std::nullopt);
    ~LibrarySSHSession();
    LibrarySSHSession(const LibrarySSHSession&) = delete;
    LibrarySSHSession& operator=(const LibrarySSHSession&) = delete;

    void setRequest(std::optional<SSHConnectionRequest> request);
    std::optional<SSHConnectionRequest> request() const;
    void setStateHandler(StateHandler handler);
    SSHConnectionState currentState() const;
    // Sets the state and tells the state handler (the session handle's `disconnected` after a disconnect).
    void reportState(SSHConnectionState state);
    void discardStoredSecrets();

    // The key of the last handshake: the session's own copy, else the lock-protected cache.
    std::optional<SSHHostKey> receivedHostKey() const;
    // The line captured on the wire, else the one libssh announces.
    std::optional<SSHProtocolBanner> localBanner() const;
    std::optional<SSHProtocolBanner> remoteBanner() const;
    std::optional<SSHAlgorithmSelection> negotiatedAlgorithms() const;
    std::optional<std::string> lastOfferDescription() const { return authenticationTracker_->lastOfferDescription(); }
    const std::shared_ptr<SSHHostKeyStore>& hostKeyStore() const { return hostKeyStore_; }
    const std::shared_ptr<LibrarySSHHandshakeDiagnostics>& diagnostics() const { return diagnostics_; }
    std::shared_ptr<LibraryChannelByteStream> activeDataChannel() const;
    // Where received channel data arrives: the connection's event loop, else the session's executor.
    boost::asio::any_io_executor dataExecutor() const;
    bool hasAcquiredConnectionSlot() const;

    // The identification line libssh sends: "SSH-2.0-libssh_<version>".
    static SSHProtocolBanner libraryLocalBanner();

    boost::asio::awaitable<void> connect();
    boost::asio::awaitable<SSHHostKeyRecord> trustHostKey(SSHHostKey key);
    boost::asio::awaitable<std::shared_ptr<SSHShellChannel>> openShell();
    boost::asio::awaitable<void> openSubsystem(std::string name);
    boost::asio::awaitable<SSHCommandResult> execute(std::string command);
    boost::asio::awaitable<void> openDirectTCPIP(std::string targetHost, int targetPort, std::string originatorHost,
                                                 int originatorPort);
    boost::asio::awaitable<void> writeData(ByteBuffer data);
    // The next block of the data channel.
    boost::asio::awaitable<ByteBuffer> readData();
    // A block from readData whose bytes are used, for the data channel to fill again.
    void recycleData(ByteBuffer block);
    boost::asio::awaitable<void> sendEOF();
    boost::asio::awaitable<void> waitForChannelClose();
    boost::asio::awaitable<void> resizeShell(int columns, int rows);
    boost::asio::awaitable<void> closeShell();
    boost::asio::awaitable<void> disconnect(bool keepRequest = false);
    boost::asio::awaitable<void> closeRootChannel();

    // Writes to the shell's child channel (the shell channel's write handler).
    boost::asio::awaitable<void> writeShell(ByteBuffer data);

private:
    class ShellBackend;

    void setState(SSHConnectionState state);
    void recordReceivedHostKey(SSHHostKey key);
    double stepLimit() const;

    boost::asio::awaitable<void> connectOnStrand();
    boost::asio::awaitable<SSHHostKeyRecord> trustHostKeyOnStrand(SSHHostKey key);
    boost::asio::awaitable<std::shared_ptr<SSHShellChannel>> openShellOnStrand();
    boost::asio::awaitable<void> openSubsystemOnStrand(std::string name);
    boost::asio::awaitable<SSHCommandResult> executeOnStrand(std::string command);
    boost::asio::awaitable<void> openDirectTCPIPOnStrand(std::string targetHost, int targetPort, std::string originatorHost,
                                                         int originatorPort);
    // Opens a child channel on the live connection.
    boost::asio::awaitable<std::shared_ptr<LibraryChildChannel>> openChildChannel(std::optional<LibraryDirectTCPIPTarget> directTCPIP,
                                                                                  LibraryChildChannelTargets targets);
    boost::asio::awaitable<void> openDataChannelOnStrand(std::optional<LibraryDirectTCPIPTarget> directTCPIP,
                                                         std::optional<std::string> subsystem, std::string label);
    boost::asio::awaitable<void> closeShellOnStrand();
    boost::asio::awaitable<void> disconnectOnStrand(bool keepRequest);
    boost::asio::awaitable<void> closeRootChannelOnStrand();
    void requireConnected() const;

    std::shared_ptr<SSHHostKeyStore> hostKeyStore_;
    LibrarySSHRuntime& runtime_;
    const std::shared_ptr<NetworkConnectionLimiter> limiter_;
    std::shared_ptr<LibrarySSHReceivedHostKeyCache> receivedHostKeyCache_;
    std::shared_ptr<LibrarySSHHandshakeDiagnostics> diagnostics_;
    std::shared_ptr<LibrarySSHAuthenticationTracker> authenticationTracker_;
    boost::asio::any_io_executor executor_;
    boost::asio::strand<boost::asio::any_io_executor> strand_;

    mutable std::mutex observed_;
    std::optional<SSHConnectionRequest> request_;
    SSHConnectionState currentState_;
    StateHandler stateHandler_;
    std::optional<std::uint64_t> connectionSlotTicket_;
    std::shared_ptr<LibrarySSHConnection> rootChannel_;
    std::optional<SSHHostKey> receivedHostKey_;
    std::shared_ptr<SSHShellChannel> shellChannel_;
    std::shared_ptr<LibraryChildChannel> shellChildChannel_;
    std::shared_ptr<LibraryChannelByteStream> activeDataChannel_;
    std::optional<SSHProtocolBanner> localBanner_;
};

}  // namespace kestrix
