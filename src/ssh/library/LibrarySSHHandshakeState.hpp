#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "ssh/core/SSHHostKey.hpp"
#include "ssh/library/LibraryCompletion.hpp"
#include "ssh/transport/SSHAlgorithmSelection.hpp"
#include "ssh/transport/SSHKexInitPacket.hpp"
#include "ssh/transport/SSHProtocolBanner.hpp"

namespace kestrix {

enum class LibrarySSHTransportFlow { clientToServer, serverToClient };

// The server host key of the current handshake; each access is one locked copy.
class LibrarySSHReceivedHostKeyCache {
public:
    void store(std::optional<SSHHostKey> key);
    std::optional<SSHHostKey> hostKey() const;

private:
    mutable std::mutex lock_;
    std::optional<SSHHostKey> hostKey_;
};

// Identification lines and KEXINIT proposals seen on the wire, and the algorithms they agree on.
class LibrarySSHHandshakeDiagnostics {
public:
    void recordBanner(const SSHProtocolBanner& banner, LibrarySSHTransportFlow flow);
    void recordKexInit(const SSHKexInitPacket& packet, LibrarySSHTransportFlow flow);
    void reset();

    std::optional<SSHProtocolBanner> localBanner() const;
    std::optional<SSHProtocolBanner> remoteBanner() const;
    std::optional<SSHKexInitPacket> clientKexInit() const;
    std::optional<SSHKexInitPacket> serverKexInit() const;
    std::optional<SSHAlgorithmSelection> selectedAlgorithms() const;

private:
    mutable std::mutex lock_;
    std::optional<SSHProtocolBanner> localBanner_;
    std::optional<SSHProtocolBanner> remoteBanner_;
    std::optional<SSHKexInitPacket> clientKexInit_;
    std::optional<SSHKexInitPacket> serverKexInit_;
    std::optional<SSHAlgorithmSelection> selected_;
};

// Outcome of user authentication and the one connect waiting for it.
class LibrarySSHAuthenticationTracker {
public:
    struct Pending {};
    struct Succeeded {};
    struct Failed {
        std::exception_ptr error;
    };
    using AuthenticationState = std::variant<Pending, Succeeded, Failed>;

    // Returns once authentication succeeded; throws the failure's error.
    boost::asio::awaitable<void> waitForAuthentication();
    // An absent error means success; a success is final until the next reset.
    void resolve(std::exception_ptr failure);
    void resolveSuccess() { resolve(nullptr); }
    // Forgets everything; a waiter is released with `disconnected`.
    void reset();

    std::optional<std::string> lastOfferDescription() const;
    void setLastOfferDescription(std::optional<std::string> description);
    AuthenticationState state() const;

private:
    mutable std::mutex lock_;
    std::optional<std::string> lastOfferDescription_;
    AuthenticationState state_ = Pending{};
    std::shared_ptr<LibraryCompletion<>> continuation_;
};

}  // namespace kestrix
