#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace boost::asio {
class io_context;
}

#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/library/LibrarySSHDelegates.hpp"
#include "ssh/library/LibrarySSHHandshakeState.hpp"

namespace kestrix {

class SSHShellChannel;
class LibraryChannelByteStream;
class LibrarySSHExecCollector;
class LibrarySSHChannelRequestReplyTracker;
class LibrarySSHConnectionCore;

// A child channel of a library connection; its handle is opaque outside the connection.
class LibraryChildChannel;

// Where a child channel's events go: exactly one data target, plus the reply tracker of its requests.
struct LibraryChildChannelTargets {
    std::shared_ptr<SSHShellChannel> shell;
    // The stream holds its channel; the channel only feeds the stream while its owner keeps it.
    std::weak_ptr<LibraryChannelByteStream> stream;
    std::shared_ptr<LibrarySSHExecCollector> exec;
    std::shared_ptr<LibrarySSHChannelRequestReplyTracker> replies;
};

struct LibraryDirectTCPIPTarget {
    std::string targetHost;
    int targetPort = 0;
    std::string originatorHost;
    int originatorPort = 0;
};

struct LibraryPseudoTerminalRequest {
    std::string terminalType;
    int columns = 80;
    int rows = 24;
};
struct LibraryShellRequest {};
struct LibrarySubsystemRequest {
    std::string name;
};
struct LibraryExecRequest {
    std::string command;
};
using LibraryChannelRequest = std::variant<LibraryPseudoTerminalRequest, LibraryShellRequest, LibrarySubsystemRequest, LibraryExecRequest>;

// One connection of the library back end: our socket (proxied when asked), a relay through a socket
// pair to libssh, the diagnostics probe on that relay, and libssh driven non-blocking on one strand of
// the shared event-loop group. Delegates and handlers run there; results leave through the
// lock-protected handshake state, the reply trackers and the channel targets.
class LibrarySSHConnection {
public:
    struct Setup {
        SSHConnectionRequest request;
        std::shared_ptr<LibrarySSHHandshakeDiagnostics> diagnostics;
        std::shared_ptr<LibrarySSHAuthenticationTracker> tracker;
        std::shared_ptr<LibrarySSHUserAuthDelegate> userAuthDelegate;
        std::shared_ptr<LibrarySSHHostKeyDelegate> hostKeyDelegate;
        boost::asio::io_context* eventLoop = nullptr;  // outlives the connection
        // Where the host-key store is asked, off the connection's loop; eventLoop when unset.
        boost::asio::io_context* checkLoop = nullptr;
    };

    explicit LibrarySSHConnection(Setup setup);
    ~LibrarySSHConnection();
    LibrarySSHConnection(const LibrarySSHConnection&) = delete;
    LibrarySSHConnection& operator=(const LibrarySSHConnection&) = delete;

    // Opens the TCP connection (to the proxy when one is configured); the proxy handshake, key exchange,
    // host-key check and authentication then run on the event loop and end in the tracker.
    boost::asio::awaitable<void> connect();
    // Closes the whole connection and waits for it; never fails.
    boost::asio::awaitable<void> close();
    // The event loop the connection's libssh work and channel callbacks run on.
    boost::asio::any_io_executor loopExecutor() const;
    // Connected to a proxy that has not yet passed the stream on.
    bool isAwaitingProxy() const;

    // Returns once the server confirmed the channel.
    boost::asio::awaitable<std::shared_ptr<LibraryChildChannel>> createChildChannel(std::optional<LibraryDirectTCPIPTarget> directTCPIP,
                                                                                     LibraryChildChannelTargets targets);

private:
    std::shared_ptr<LibrarySSHConnectionCore> core_;
};

// Sends a want-reply request; returns once it is on its way. The reply reaches the channel's tracker,
// whose identifier for it the caller registered before.
boost::asio::awaitable<void> sendChannelRequest(std::shared_ptr<LibraryChildChannel> channel, LibraryChannelRequest request);
// Writes one block as normal channel data and waits until libssh took all of it.
boost::asio::awaitable<void> writeChannelData(ByteBuffer data, std::shared_ptr<LibraryChildChannel> channel);
boost::asio::awaitable<void> sendChannelEOF(std::shared_ptr<LibraryChildChannel> channel);
boost::asio::awaitable<void> sendWindowChange(std::shared_ptr<LibraryChildChannel> channel, int columns, int rows);
// Closes the channel in both directions; never fails.
boost::asio::awaitable<void> closeChildChannel(std::shared_ptr<LibraryChildChannel> channel);

// The terminal took `byteCount` bytes of a shell channel's output; returns at once.
void reportShellOutputTaken(const std::shared_ptr<LibraryChildChannel>& channel, std::size_t byteCount);
// Hands what libssh has read for a shell channel and holds back on to the shell now; returns after that.
boost::asio::awaitable<void> releaseHeldShellOutput(std::shared_ptr<LibraryChildChannel> channel);

// Originator address of a direct-tcpip channel: a numeric address as given, otherwise 127.0.0.1.
std::pair<std::string, int> libraryOriginatorAddress(const std::string& host, int port);

}  // namespace kestrix
