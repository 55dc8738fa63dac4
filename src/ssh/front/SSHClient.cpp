/*
 * Opens SSH sessions and forwards shell, command and write calls to the current one. connect picks
 * a back end, tries it, and after an SSHError may try once more with the back end that
 * SSHSessionHandle names as fallback. The current session is shared state behind a mutex that is
 * held only to read or replace the pointer, not while a coroutine waits. Callers therefore work on
 * their own shared_ptr, which stays valid when another call replaces the session.
 */
#include "ssh/front/SSHClient.hpp"

#include <exception>
#include <string>

#include "platform/RuntimeLog.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/core/SSHShellChannel.hpp"
#include "ssh/front/SSHSessionHandle.hpp"
#include "ssh/library/LibrarySSHSession.hpp"
#include "ssh/session/SSHSession.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/transport/SSHTransportReader.hpp"
#include "ssh/transport/SocketConnection.hpp"

namespace kestrix {

namespace {

constexpr const char* noActiveSession = "Nu există o sesiune SSH activă";

void logInfo(const std::string& message) { RuntimeLog::write(RuntimeLog::Level::info, "SSH", message); }

std::string endpoint(const SSHConnectionRequest& request) {
    return request.host.username + "@" + request.host.hostname + ":" + std::to_string(request.host.port);
}

}  // namespace

// The executor matters only to sessions of the custom back end; library sessions are built from
// network.library() instead. NetworkRuntime cannot be copied, so the client refers to the caller's
// object, which has to outlive it.
SSHClient::SSHClient(std::shared_ptr<SSHHostKeyStore> hostKeyStore, NetworkRuntime& network,
                     std::optional<boost::asio::any_io_executor> executor)
    : hostKeyStore_(std::move(hostKeyStore)), network_(network), executor_(executor ? *executor : network.socketExecutor()) {}

SSHClient::~SSHClient() = default;

std::shared_ptr<SSHSessionHandle> SSHClient::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

void SSHClient::setSession(std::shared_ptr<SSHSessionHandle> session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

// Builds a new handle on each call, with its own socket connection and reader for the custom back
// end, so a retry inherits nothing from the failed attempt. Both kinds share the network's
// connection limiter.
std::shared_ptr<SSHSessionHandle> SSHClient::makeSessionHandle(SSHTransportBackend backend) const {
    if (backend == SSHTransportBackend::custom) {
        return std::make_shared<SSHSessionHandle>(
            std::make_shared<SSHSession>(executor_, hostKeyStore_, SocketConnection::create(executor_, network_.limiter()),
                                         SSHTransportReader::create(executor_), network_.agents(),
                                         network_.blockingExecutor()));
    }
    return std::make_shared<SSHSessionHandle>(
        std::make_shared<LibrarySSHSession>(hostKeyStore_, network_.library(), network_.limiter()));
}

boost::asio::awaitable<std::shared_ptr<SSHSessionHandle>> SSHClient::connect(SSHConnectionRequest request) {
    const auto choice = SSHSessionHandle::chooseBackend(request);
    const auto label = endpoint(request);
    logInfo("selected SSH transport " + std::string(displayName(choice.backend)) + " for " + label);
    auto handle = makeSessionHandle(choice.backend);
    if (choice.note) {
        handle->setTransportFallbackDescription(choice.note);
        logInfo("using SSH compatibility fallback for " + label + ": " + *choice.note);
    }
    // Published before connecting, so that disconnect() can reach a session that is still being
    // set up. It also stays current if the attempt fails without a fallback.
    setSession(handle);

    // The error is carried out of the handler because co_await is not allowed inside a catch
    // block, and the fallback path has to await the disconnect.
    std::optional<SSHError> failure;
    try {
        // The request is not moved here, since the fallback choice and the retry still need it.
        co_await handle->connect(request);
    } catch (const SSHError& error) {
        failure = error;
    } catch (...) {
        // Cancellation and other non-SSH errors pass unchanged, without a fallback; no secret stays behind.
        handle->discardStoredSecrets();
        throw;
    }
    handle->discardStoredSecrets();
    if (!failure) {
        co_return handle;
    }

    const auto fallback = SSHSessionHandle::fallbackBackend(*failure, request, choice.backend);
    if (!fallback) {
        // Without a fallback the caller gets the first attempt's error as it was.
        throw *failure;
    }
    logInfo("falling back SSH transport from " + std::string(displayName(choice.backend)) + " to " +
            std::string(displayName(*fallback)) + " for " + label + ": " + failure->description());
    // The first session is shut down before the second starts; if this throws, connect ends here
    // without a retry.
    co_await handle->disconnect();

    auto retry = makeSessionHandle(*fallback);
    retry->setTransportFallbackDescription(
        SSHSessionHandle::fallbackDescription(choice.backend, *fallback, failure->description()));
    setSession(retry);
    try {
        // This is the last attempt, so the request can be moved, and an error from it reaches the
        // caller without another fallback.
        co_await retry->connect(std::move(request));
    } catch (...) {
        retry->discardStoredSecrets();
        throw;
    }
    retry->discardStoredSecrets();
    co_return retry;
}

// The caller supplies the error for a missing session, so writeData reports a failed write while
// openShell and execute report a failed channel open.
std::shared_ptr<SSHSessionHandle> SSHClient::requireSession(const SSHError& missing) const {
    auto current = session();
    if (!current) {
        throw missing;
    }
    return current;
}

boost::asio::awaitable<std::shared_ptr<SSHShellChannel>> SSHClient::openShell() {
    // The local pointer keeps the session alive across the await, even if disconnect or a new
    // connect drops it from the client meanwhile.
    const auto current = requireSession(SSHError::channelOpenFailed(noActiveSession));
    co_return co_await current->openShell();
}

boost::asio::awaitable<SSHCommandResult> SSHClient::execute(std::string command) {
    const auto current = requireSession(SSHError::channelOpenFailed(noActiveSession));
    co_return co_await current->execute(std::move(command));
}

boost::asio::awaitable<void> SSHClient::writeData(ByteBuffer data) {
    const auto current = requireSession(SSHError::writeFailed(noActiveSession));
    co_await current->writeData(std::move(data));
}

boost::asio::awaitable<void> SSHClient::disconnect() {
    const auto current = session();
    if (!current) {
        co_return;
    }
    co_await current->disconnect();
    std::lock_guard lock(mutex_);
    // A connect may have installed another session during the await; comparing first keeps that
    // one in place.
    if (session_ == current) {
        session_.reset();
    }
}

}  // namespace kestrix
