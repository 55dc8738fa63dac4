#include "ssh/session/SSHSession.hpp"

#include "platform/AwaitOn.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/RuntimeLog.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "ssh/core/SSHShellChannel.hpp"
#include "ssh/session/SSHSessionInternal.hpp"
#include "ssh/core/SSHAgentCoordinator.hpp"
#include "ssh/transport/NetworkProxyHandshake.hpp"
#include "ssh/transport/SSHTransportReader.hpp"
#include "ssh/transport/SocketConnection.hpp"

namespace kestrix {

namespace asio = boost::asio;

SSHError parseDisconnectMessage(const SSHBinaryPacket& packet) {
    SSHWireReader reader(packet.payload);
    reader.readByte();
    const std::uint32_t reason = reader.readUInt32();
    std::string description = reader.readText();
    reader.readText();
    return SSHError::disconnected("Remote disconnect (" + std::to_string(reason) + "): " + description);
}

namespace session_detail {

void logInfo(const std::string& message) { RuntimeLog::write(RuntimeLog::Level::info, "SSH", message); }
void logError(const std::string& message) { RuntimeLog::write(RuntimeLog::Level::error, "SSH", message); }

std::string endpointText(const SSHConnectionRequest& request) {
    return request.host.username + "@" + request.host.hostname + ":" + std::to_string(request.host.port);
}

}  // namespace session_detail

using namespace session_detail;

SSHSession::SSHSession(asio::any_io_executor executor, std::shared_ptr<SSHHostKeyStore> hostKeyStore,
                       std::shared_ptr<SocketConnection> socketConnection, std::shared_ptr<SSHTransportReader> transportReader,
                       std::shared_ptr<SSHAgentCoordinator> agents, asio::any_io_executor blockingExecutor)
    // The session runs on its reader's strand: a packet already buffered is read without a hand-off.
    : strand_(transportReader ? transportReader->strand() : asio::make_strand(executor)),
      hostKeyStore_(std::move(hostKeyStore)),
      socketConnection_(std::move(socketConnection)),
      transportReader_(std::move(transportReader)),
      remoteWindowWaiters_(strand_),
      rekeyWriteWaiters_(strand_),
      sendMutex_(strand_),
      writeDataMutex_(strand_),
      agents_(std::move(agents)),
      blockingExecutor_(std::move(blockingExecutor)) {}

SSHSession::~SSHSession() {
    if (temporaryAgent_) temporaryAgent_->stop();
}

void SSHSession::setRequest(std::optional<SSHConnectionRequest> request) {
    std::lock_guard lock(observedMutex_);
    request_ = std::move(request);
}

std::optional<SSHConnectionRequest> SSHSession::request() const {
    std::lock_guard lock(observedMutex_);
    return request_;
}

void SSHSession::setStateHandler(StateHandler handler) {
    std::lock_guard lock(observedMutex_);
    stateHandler_ = std::move(handler);
}

SSHConnectionState SSHSession::currentState() const {
    std::lock_guard lock(observedMutex_);
    return currentState_;
}

std::optional<SSHHostKey> SSHSession::receivedHostKey() const {
    std::lock_guard lock(observedMutex_);
    return receivedHostKey_;
}

std::optional<SSHProtocolBanner> SSHSession::localBanner() const {
    std::lock_guard lock(observedMutex_);
    return localBanner_;
}

std::optional<SSHProtocolBanner> SSHSession::remoteBanner() const {
    std::lock_guard lock(observedMutex_);
    return remoteBanner_;
}

std::optional<SSHAlgorithmSelection> SSHSession::negotiatedAlgorithms() const {
    std::lock_guard lock(observedMutex_);
    return negotiatedAlgorithms_;
}

std::optional<ByteBuffer> SSHSession::sessionIdentifier() const {
    std::lock_guard lock(observedMutex_);
    return sessionIdentifier_;
}

std::optional<std::string> SSHSession::authenticatedAuthMethod() const {
    std::lock_guard lock(observedMutex_);
    return authenticatedAuthMethod_;
}

void SSHSession::discardStoredSecrets() {
    std::lock_guard lock(observedMutex_);
    if (request_) request_ = request_->removingSecrets();
}

void SSHSession::reportState(SSHConnectionState state) {
    StateHandler handler;
    {
        std::lock_guard lock(observedMutex_);
        currentState_ = state;
        handler = stateHandler_;
    }
    if (handler) handler(state);
}

double SSHSession::operationLimitSeconds() const {
    const auto stored = request();
    double seconds = stored ? stored->operationTimeout : 15.0;
    if (!(seconds >= 1.0)) seconds = 1.0;
    // Far beyond any setting; keeps the nanosecond count representable.
    return std::min(seconds, 18'000'000'000.0);
}

template <typename T>
asio::awaitable<T> SSHSession::withOperationTimeout(std::string step, asio::awaitable<T> operation) {
    const double seconds = operationLimitSeconds();
    asio::steady_timer timer(strand_);
    timer.expires_after(std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1'000'000'000.0)));
    // The first to finish decides, an error included; the other is cancelled and awaited.
    auto [order, failure, result, timerError] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(strand_, std::move(operation), asio::deferred),
                                                         timer.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0) {
        if (failure) std::rethrow_exception(failure);
        co_return std::move(result);
    }
    if (timerError) {
        // The caller was cancelled: the timer did not fire.
        if (failure) std::rethrow_exception(failure);
        throwCancellation();
    }
    throw SSHError::timeout("Operațiunea „" + step + "” a depășit " + std::to_string(static_cast<long long>(seconds)) +
                            " secunde");
}

namespace {

template <typename Operation>
asio::awaitable<bool> asFlag(Operation operation) {
    co_await std::move(operation);
    co_return true;
}

}  // namespace

void SSHSession::cancelTask(std::shared_ptr<TaskHandle>& task) {
    if (!task) return;
    auto handle = std::exchange(task, nullptr);
    handle->cancelled = true;
    handle->signal.emit(asio::cancellation_type::terminal);
}

// MARK: connect

asio::awaitable<void> SSHSession::connect() {
    auto self = shared_from_this();
    co_await awaitOn(strand_, connectOnStrand());
}

asio::awaitable<void> SSHSession::connectOnStrand() {
    const auto stored = request();
    if (!stored) {
        auto error = SSHError::socketOpenFailed("Nu există o cerere de conectare configurată");
        reportState(SSHConnectionState::failed(error));
        throw error;
    }
    const std::string endpoint = endpointText(*stored);
    logInfo("opening socket to " + endpoint);
    reportState(SSHConnectionState::Case::connecting);

    std::exception_ptr failure;
    try {
        co_await resetSession();
        // The wait for a free connection is no step of the connect: the operation's time limit starts after it.
        co_await socketConnection_->acquireConnectionSlot(stored->maximumConcurrentConnections, stored->connectionSlotWait);
        co_await withOperationTimeout("connect", asFlag(runConnectSequence(*stored)));
        logInfo("connect sequence completed for " + endpoint);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    co_await asio::this_coro::reset_cancellation_state();
    if (isCancellationError(failure)) {
        logInfo("connect cancelled for " + endpoint);
        cancelTask(readLoopTask_);
        cancelTask(keepaliveTask_);
        co_await socketDisconnect();
        reportState(SSHConnectionState::Case::disconnected);
        std::rethrow_exception(failure);
    }
    SSHError error = toSSHError(failure, &SSHError::unknown, unknownErrorDetail);
    // Time ran out at the proxy: it is the proxy that does not answer, not the server.
    if (error.errorCase() == SSHError::Case::timeout && socketConnection_->isAwaitingProxy()) {
        error = proxyNotAnsweringError(stored->networkProxy, operationLimitSeconds());
    }
    logError("connect failed for " + endpoint + ": " + error.description());
    reportState(SSHConnectionState::failed(error));
    cancelTask(readLoopTask_);
    cancelTask(keepaliveTask_);
    co_await socketDisconnect();
    throw error;
}

asio::awaitable<SSHHostKeyRecord> SSHSession::trustHostKey(SSHHostKey key) {
    auto self = shared_from_this();
    co_return co_await awaitOn(strand_, trustHostKeyOnStrand(std::move(key)));
}

asio::awaitable<SSHHostKeyRecord> SSHSession::trustHostKeyOnStrand(SSHHostKey key) {
    const auto stored = request();
    if (!stored) throw SSHError::hostKeyVerificationFailed("Nu există host configurat pentru sesiune");
    reportState(SSHConnectionState::Case::verifyingHost);
    co_return hostKeyStore_->trust(stored->host, key);
}

// MARK: channel operations

asio::awaitable<void> SSHSession::channelPreconditions(const char* slotBusyText, bool refuseWithReadLoop) {
    if (currentState().stateCase() != SSHConnectionState::Case::connected) {
        throw SSHError::channelOpenFailed("Sesiunea SSH nu este conectată");
    }
    if (!authenticatedUser_) throw SSHError::channelOpenFailed("Utilizatorul SSH nu este autentificat");
    if (refuseWithReadLoop && readLoopTask_) throw SSHError::channelOpenFailed("Sesiunea SSH are deja un shell activ");
    if (channelRuntime_ && !(channelRuntime_->didSendClose && channelRuntime_->didReceiveClose)) {
        throw SSHError::channelOpenFailed(slotBusyText);
    }
    co_return;
}

asio::awaitable<std::shared_ptr<SSHShellChannel>> SSHSession::openShell() {
    auto self = shared_from_this();
    co_return co_await awaitOn(strand_, openShellOnStrand());
}

asio::awaitable<std::shared_ptr<SSHShellChannel>> SSHSession::openShellOnStrand() {
    if (currentState().stateCase() != SSHConnectionState::Case::connected) {
        throw SSHError::channelOpenFailed("Sesiunea SSH nu este conectată");
    }
    if (shellChannel_) {
        auto held = shellChannel_;
        const auto state = co_await held->state();
        switch (state.kind()) {
        case SSHShellChannel::State::Kind::open:
            co_return held;
        case SSHShellChannel::State::Kind::closing:
            throw SSHError::channelOpenFailed("Canalul shell este în curs de închidere");
        default:
            if (shellChannel_ == held) shellChannel_.reset();
            break;
        }
    }
    co_await channelPreconditions("Există deja un canal shell activ", false);
    reportState(SSHConnectionState::Case::openingShell);

    std::exception_ptr failure;
    try {
        co_return co_await withOperationTimeout("open-shell", startShellChannel());
    } catch (...) {
        failure = std::current_exception();
    }
    channelRuntime_.reset();
    clearWaiters();
    if (isCancellationError(failure)) {
        // The caller gave up; the connection itself is still usable.
        reportState(SSHConnectionState::Case::connected);
        std::rethrow_exception(failure);
    }
    const SSHError error = toSSHError(failure, &SSHError::channelOpenFailed, unknownErrorDetail);
    reportState(SSHConnectionState::failed(error));
    throw error;
}

// Public operations hop onto the strand through member coroutines: a capturing lambda coroutine
// would have its captures destroyed twice by GCC 12.
asio::awaitable<void> SSHSession::openSubsystem(std::string name) {
    auto self = shared_from_this();
    co_await awaitOn(strand_, openSubsystemOnStrand(std::move(name)));
}

asio::awaitable<void> SSHSession::openSubsystemOnStrand(std::string name) {
    co_await channelPreconditions("Există deja un canal activ pe sesiunea SSH", false);
    std::exception_ptr failure;
    try {
        co_await withOperationTimeout("open-subsystem:" + name, asFlag(startSubsystemChannel(name)));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    channelRuntime_.reset();
    clearWaiters();
    if (isCancellationError(failure)) std::rethrow_exception(failure);
    throw toSSHError(failure, &SSHError::channelOpenFailed, unknownErrorDetail);
}

asio::awaitable<void> SSHSession::openDirectTCPIP(std::string targetHost, int targetPort, std::string originatorHost,
                                                  int originatorPort) {
    auto self = shared_from_this();
    co_await awaitOn(strand_, openDirectTCPIPOnStrand(std::move(targetHost), targetPort, std::move(originatorHost), originatorPort));
}

asio::awaitable<void> SSHSession::openDirectTCPIPOnStrand(std::string targetHost, int targetPort,
                                                          std::string originatorHost, int originatorPort) {
    co_await channelPreconditions("Există deja un canal activ pe sesiunea SSH", false);
    std::exception_ptr failure;
    try {
        co_await withOperationTimeout(
            "open-direct-tcpip", asFlag(startDirectTCPIPChannel(targetHost, targetPort, originatorHost, originatorPort)));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    channelRuntime_.reset();
    clearWaiters();
    if (isCancellationError(failure)) std::rethrow_exception(failure);
    throw toSSHError(failure, &SSHError::channelOpenFailed, unknownErrorDetail);
}

asio::awaitable<SSHCommandResult> SSHSession::execute(std::string command) {
    auto self = shared_from_this();
    co_return co_await awaitOn(strand_, executeOnStrand(std::move(command)));
}

asio::awaitable<SSHCommandResult> SSHSession::executeOnStrand(std::string command) {
    co_await channelPreconditions("Există deja un canal activ pe sesiunea SSH", true);
    std::exception_ptr failure;
    try {
        co_return co_await withOperationTimeout("exec", startExecChannel(command));
    } catch (...) {
        failure = std::current_exception();
    }
    channelRuntime_.reset();
    clearWaiters();
    if (isCancellationError(failure)) {
        failRemoteWindowWaiters(SSHError::disconnected("Comanda SSH a fost anulată"));
        std::rethrow_exception(failure);
    }
    const SSHError error = toSSHError(failure, &SSHError::channelOpenFailed, unknownErrorDetail);
    failRemoteWindowWaiters(error);
    throw error;
}

asio::awaitable<ByteBuffer> SSHSession::readData() {
    auto self = shared_from_this();
    co_return co_await awaitOn(strand_, readDataOnStrand());
}

asio::awaitable<void> SSHSession::writeData(ByteBuffer data) {
    auto self = shared_from_this();
    co_await awaitOn(strand_, writeDataOnStrand(std::move(data)));
}

asio::awaitable<void> SSHSession::sendEOF() {
    auto self = shared_from_this();
    co_await awaitOn(strand_, sendEOFOnStrand());
}

asio::awaitable<void> SSHSession::waitForChannelClose() {
    auto self = shared_from_this();
    co_await awaitOn(strand_, waitForChannelCloseOnStrand());
}

// MARK: disconnect and reset

asio::awaitable<void> SSHSession::disconnect() {
    auto self = shared_from_this();
    co_await awaitOn(strand_, disconnectOnStrand());
}

void SSHSession::clearConnectionValues() {
    {
        std::lock_guard lock(observedMutex_);
        localBanner_.reset();
        remoteBanner_.reset();
        negotiatedAlgorithms_.reset();
        receivedHostKey_.reset();
        sessionIdentifier_.reset();
        authenticatedAuthMethod_.reset();
    }
    localKexInit_.reset();
    lastInboundPacket_.reset();
    remoteKexInit_.reset();
    keyExchangeTranscript_.reset();
    keyExchangeResult_.reset();
    transportProtection_.reset();
    authenticatedUser_ = false;
}

asio::awaitable<void> SSHSession::disconnectOnStrand() {
    const auto stored = request();
    logInfo(stored ? "disconnect requested for " + endpointText(*stored)
                   : std::string("disconnect requested for unconfigured SSH session"));
    ++connectionGeneration_;
    cancelTask(readLoopTask_);
    cancelTask(keepaliveTask_);
    if (auto shell = std::exchange(shellChannel_, nullptr)) shell->markClosed();
    clearConnectionValues();
    const auto error = std::make_exception_ptr(SSHError::disconnected("Sesiunea SSH a fost deconectată"));
    remoteWindowWaiters_.failAll(error);
    rekeyWriteWaiters_.failAll(error);
    isRekeying_ = false;
    channelRuntime_.reset();
    clearWaiters();
    nextLocalChannelID_ = 0;
    outboundSequence_ = 0;
    inboundSequence_ = 0;
    co_await socketDisconnect();
    co_await transportReader_->reset();
    if (temporaryAgent_) std::exchange(temporaryAgent_, nullptr)->stop();
    reportState(SSHConnectionState::Case::disconnected);
    logInfo("disconnected");
}

asio::awaitable<void> SSHSession::resetSession() {
    ++connectionGeneration_;
    clearConnectionValues();
    nextLocalChannelID_ = 0;
    channelRuntime_.reset();
    clearWaiters();
    outboundSequence_ = 0;
    inboundSequence_ = 0;
    const auto error = std::make_exception_ptr(SSHError::disconnected("Sesiune SSH reinițializată"));
    rekeyWriteWaiters_.failAll(error);
    remoteWindowWaiters_.failAll(error);
    isRekeying_ = false;
    cancelTask(readLoopTask_);
    cancelTask(keepaliveTask_);
    shellChannel_.reset();
    co_await socketDisconnect();
    co_await transportReader_->reset();
}

// MARK: packets

asio::awaitable<void> SSHSession::sendPacket(ByteBuffer payload, SendKind kind) {
    auto guard = co_await sendMutex_.lock();
    // Nothing but the key exchange's own messages may leave between the two KEXINITs and NEWKEYS.
    while (kind == SendKind::connection && isRekeying_) {
        guard.release();
        co_await rekeyWriteWaiters_.wait();
        guard = co_await sendMutex_.lock();
    }
    if (!transportProtection_) throw SSHError::writeFailed("Transportul criptat nu este activ");
    ByteBuffer sealed = transportProtection_->seal(payload);
    ++outboundSequence_;
    co_await socketConnection_->send(std::move(sealed));
}

asio::awaitable<SSHBinaryPacket> SSHSession::receivePacket() {
    if (!transportProtection_) throw SSHError::readFailed("Transportul criptat nu este activ");
    auto protection = *transportProtection_;
    ByteBuffer storage;
    if (!spareStreamPayloads_.empty()) {
        storage = std::move(spareStreamPayloads_.back());
        spareStreamPayloads_.pop_back();
    }
    SSHBinaryPacket packet = co_await readProtectedPacket(protection, transportReader_, socketConnection_, std::move(storage));
    ++inboundSequence_;
    co_return packet;
}

asio::awaitable<void> SSHSession::sendPlainPacket(ByteBuffer payload) {
    ByteBuffer framed = SSHBinaryPacket::frame(payload, 8);
    co_await socketConnection_->send(std::move(framed));
    ++outboundSequence_;
}

asio::awaitable<void> SSHSession::socketDisconnect() { co_await socketConnection_->disconnect(); }

}  // namespace kestrix
