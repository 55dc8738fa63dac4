#include "ssh/library/LibrarySSHHandshakeState.hpp"

#include <boost/asio/this_coro.hpp>

#include "ssh/core/SSHError.hpp"

namespace kestrix {

void LibrarySSHReceivedHostKeyCache::store(std::optional<SSHHostKey> key) {
    std::lock_guard guard(lock_);
    hostKey_ = std::move(key);
}

std::optional<SSHHostKey> LibrarySSHReceivedHostKeyCache::hostKey() const {
    std::lock_guard guard(lock_);
    return hostKey_;
}

void LibrarySSHHandshakeDiagnostics::recordBanner(const SSHProtocolBanner& banner, LibrarySSHTransportFlow flow) {
    std::lock_guard guard(lock_);
    (flow == LibrarySSHTransportFlow::clientToServer ? localBanner_ : remoteBanner_) = banner;
}

void LibrarySSHHandshakeDiagnostics::recordKexInit(const SSHKexInitPacket& packet, LibrarySSHTransportFlow flow) {
    std::lock_guard guard(lock_);
    (flow == LibrarySSHTransportFlow::clientToServer ? clientKexInit_ : serverKexInit_) = packet;
    if (clientKexInit_ && serverKexInit_) {
        try {
            selected_ = SSHAlgorithmSelection::negotiateBetweenKexInits(*clientKexInit_, *serverKexInit_);
        } catch (...) {
            selected_.reset();
        }
    }
}

void LibrarySSHHandshakeDiagnostics::reset() {
    std::lock_guard guard(lock_);
    localBanner_.reset();
    remoteBanner_.reset();
    clientKexInit_.reset();
    serverKexInit_.reset();
    selected_.reset();
}

std::optional<SSHProtocolBanner> LibrarySSHHandshakeDiagnostics::localBanner() const {
    std::lock_guard guard(lock_);
    return localBanner_;
}
std::optional<SSHProtocolBanner> LibrarySSHHandshakeDiagnostics::remoteBanner() const {
    std::lock_guard guard(lock_);
    return remoteBanner_;
}
std::optional<SSHKexInitPacket> LibrarySSHHandshakeDiagnostics::clientKexInit() const {
    std::lock_guard guard(lock_);
    return clientKexInit_;
}
std::optional<SSHKexInitPacket> LibrarySSHHandshakeDiagnostics::serverKexInit() const {
    std::lock_guard guard(lock_);
    return serverKexInit_;
}
std::optional<SSHAlgorithmSelection> LibrarySSHHandshakeDiagnostics::selectedAlgorithms() const {
    std::lock_guard guard(lock_);
    return selected_;
}

boost::asio::awaitable<void> LibrarySSHAuthenticationTracker::waitForAuthentication() {
    auto completion = LibraryCompletion<>::make(co_await boost::asio::this_coro::executor);
    {
        std::lock_guard guard(lock_);
        if (std::holds_alternative<Succeeded>(state_)) {
            completion->succeed();
        } else if (auto* failed = std::get_if<Failed>(&state_)) {
            completion->fail(failed->error);
        } else {
            continuation_ = completion;
        }
    }
    co_await completion->wait();
}

void LibrarySSHAuthenticationTracker::resolve(std::exception_ptr failure) {
    std::shared_ptr<LibraryCompletion<>> taken;
    {
        std::lock_guard guard(lock_);
        if (std::holds_alternative<Succeeded>(state_)) return;
        if (failure) {
            state_ = Failed{failure};
        } else {
            state_ = Succeeded{};
        }
        taken = std::move(continuation_);
        continuation_.reset();
    }
    if (!taken) return;
    if (failure) {
        taken->fail(failure);
    } else {
        taken->succeed();
    }
}

void LibrarySSHAuthenticationTracker::reset() {
    std::shared_ptr<LibraryCompletion<>> taken;
    {
        std::lock_guard guard(lock_);
        lastOfferDescription_.reset();
        state_ = Pending{};
        taken = std::move(continuation_);
        continuation_.reset();
    }
    if (taken) taken->fail(SSHError::disconnected("Autentificarea Library SSH a fost resetata"));
}

std::optional<std::string> LibrarySSHAuthenticationTracker::lastOfferDescription() const {
    std::lock_guard guard(lock_);
    return lastOfferDescription_;
}

void LibrarySSHAuthenticationTracker::setLastOfferDescription(std::optional<std::string> description) {
    std::lock_guard guard(lock_);
    lastOfferDescription_ = std::move(description);
}

LibrarySSHAuthenticationTracker::AuthenticationState LibrarySSHAuthenticationTracker::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

}  // namespace kestrix
