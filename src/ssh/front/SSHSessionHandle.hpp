#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHConnectionState.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostKey.hpp"
#include "ssh/core/SSHTransportPreference.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/core/SSHCommandResult.hpp"
#include "ssh/transport/SSHAlgorithmSelection.hpp"
#include "ssh/transport/SSHProtocolBanner.hpp"

namespace kestrix {

class SSHSession;
class LibrarySSHSession;
class SSHShellChannel;

// The one SSH session object the rest of the system holds: it owns one back-end session for its whole
// life and forwards every operation to it. It also holds the rules that pick a back end for a request
// and decide when a failed library connect is retried once on the own stack.
class SSHSessionHandle {
public:
    using Backend = std::variant<std::shared_ptr<SSHSession>, std::shared_ptr<LibrarySSHSession>>;

    struct BackendChoice {
        SSHTransportBackend backend;
        std::optional<std::string> note;
        friend bool operator==(const BackendChoice&, const BackendChoice&) = default;
    };

    static BackendChoice chooseBackend(const SSHConnectionRequest& request);
    // Why the own key loader cannot take the request's private key, when that is the case.
    static std::optional<std::string> unsupportedPrivateKeyReason(const SSHConnectionRequest& request);
    static std::optional<SSHTransportBackend> fallbackBackend(const SSHError& error, const SSHConnectionRequest& request,
                                                              SSHTransportBackend failedBackend);
    static std::string fallbackDescription(SSHTransportBackend failed, SSHTransportBackend next, const std::string& reason);

    explicit SSHSessionHandle(std::shared_ptr<SSHSession> session);
    explicit SSHSessionHandle(std::shared_ptr<LibrarySSHSession> session);
    ~SSHSessionHandle();
    SSHSessionHandle(const SSHSessionHandle&) = delete;
    SSHSessionHandle& operator=(const SSHSessionHandle&) = delete;

    SSHTransportBackend transportBackend() const;
    std::optional<std::string> transportFallbackDescription() const;
    void setTransportFallbackDescription(std::optional<std::string> description);

    boost::asio::awaitable<void> connect(SSHConnectionRequest request);
    // Does not fail.
    boost::asio::awaitable<void> disconnect();
    void discardStoredSecrets();

    std::optional<SSHHostKey> receivedHostKey() const;
    SSHHostKeyVerificationResult verifyHostKey(const SSHHostKey& key) const;
    boost::asio::awaitable<SSHHostKeyRecord> trustHostKey(SSHHostKey key);

    boost::asio::awaitable<std::shared_ptr<SSHShellChannel>> openShell();
    boost::asio::awaitable<void> openSubsystem(std::string name);
    boost::asio::awaitable<SSHCommandResult> execute(std::string command);
    boost::asio::awaitable<void> openDirectTCPIP(std::string targetHost, int targetPort, std::string originatorHost,
                                                 int originatorPort);
    boost::asio::awaitable<void> writeData(ByteBuffer data);
    boost::asio::awaitable<ByteBuffer> readData();
    // Hands back a block from readData once its bytes are used: the library back end fills it again,
    // the own stack lets it go.
    void recycleData(ByteBuffer block);
    // Where the back end takes in the data channel's bytes; a reader running there waits for them
    // without a hop between threads. Ask once the data channel is open.
    boost::asio::any_io_executor dataExecutor() const;
    boost::asio::awaitable<void> sendEOF();
    // Returns once the peer has closed the data channel, or the channel or session is gone; does not fail.
    // A reader sees the peer's EOF before this returns; call it once reading and writing are done.
    boost::asio::awaitable<void> waitForChannelClose();

    SSHConnectionState connectionState() const;
    std::optional<SSHConnectionRequest> request() const;
    std::optional<SSHProtocolBanner> remoteBanner() const;
    std::optional<SSHProtocolBanner> localBanner() const;
    std::optional<SSHAlgorithmSelection> negotiatedAlgorithms() const;
    // The exchange hash of the first key exchange; the own stack's only.
    std::optional<ByteBuffer> sessionIdentifier() const;
    // How the session authenticated: the own stack's accepted method, the library back end's last offer.
    std::optional<std::string> authenticatedAuthMethod() const;

    using StateHandler = std::function<void(const SSHConnectionState&)>;
    // Called with every state change of the back end, on its thread.
    void setStateHandler(StateHandler handler);

private:
    const Backend backend_;
    mutable std::mutex mutex_;
    std::optional<std::string> transportFallbackDescription_;
};

}  // namespace kestrix
