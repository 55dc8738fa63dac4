#include "ssh/library/LibrarySSHSession.hpp"

#include <libssh/libssh_version.h>

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/core/SSHShellChannel.hpp"
#include "ssh/library/LibraryChannelByteStream.hpp"
#include "ssh/library/LibraryCompletion.hpp"
#include "ssh/library/LibrarySSHChannelRequestReplyTracker.hpp"
#include "ssh/library/LibrarySSHConnection.hpp"
#include "ssh/library/LibrarySSHDelegates.hpp"
#include "ssh/library/LibrarySSHExecCollector.hpp"
#include "ssh/library/LibrarySSHRuntime.hpp"
#include "ssh/library/LibrarySSHSupport.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "ssh/transport/NetworkProxyHandshake.hpp"

namespace kestrix {

namespace asio = boost::asio;

namespace {

SSHError notConnected() { return SSHError::channelOpenFailed("Sesiunea SSH nu este conectată"); }
SSHError noRootChannel() { return SSHError::channelOpenFailed("Canalul root Library SSH nu este conectat"); }
SSHError noDataChannel() { return SSHError::writeFailed("Nu există un canal de date Library SSH activ"); }
SSHError sessionGone() { return SSHError::writeFailed("Sesiunea Library SSH nu mai este disponibilă"); }

// Sends a want-reply request and waits for its reply within the step's limit.
asio::awaitable<void> requestAndWait(std::shared_ptr<LibraryChildChannel> child, std::shared_ptr<LibrarySSHChannelRequestReplyTracker> replies,
                                     LibraryChannelRequest request, SSHError rejection, std::string step, double limit) {
    const UUID id = replies->registerRequest(std::move(rejection));
    std::exception_ptr error;
    try {
        co_await sendChannelRequest(child, std::move(request));
        // Arguments of a co_await'ed call are named first: GCC 12 may destroy such temporaries twice.
        std::function<asio::awaitable<void>()> wait = [replies, id] { return replies->wait(id); };
        co_await withLibraryStepTimeout(limit, step, std::move(wait));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        replies->cancel(id, error);
        std::rethrow_exception(error);
    }
}

// Runs one of the session's own operations with the session held: the caller waiting for it may be
// dropped while it runs on the strand.
template <typename T>
asio::awaitable<T> holding(std::shared_ptr<LibrarySSHSession> session, asio::awaitable<T> operation) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(operation);
        session.reset();
    } else {
        T result = co_await std::move(operation);
        session.reset();
        co_return result;
    }
}

}  // namespace

class LibrarySSHSession::ShellBackend : public SSHShellChannelBackend {
public:
    explicit ShellBackend(std::weak_ptr<LibrarySSHSession> session) : session_(std::move(session)) {}

    asio::awaitable<void> write(ByteBuffer data) override {
        auto session = session_.lock();
        if (!session) throw sessionGone();
        co_await session->writeShell(std::move(data));
    }
    asio::awaitable<void> resize(int columns, int rows) override {
        auto session = session_.lock();
        if (!session) throw SSHError::ptyRequestFailed("Sesiunea Library SSH nu mai este disponibilă");
        co_await session->resizeShell(columns, rows);
    }
    asio::awaitable<void> close() override {
        if (auto session = session_.lock()) co_await session->closeShell();
    }
    void outputTaken(std::size_t byteCount) override {
        std::shared_ptr<LibraryChildChannel> child;
        {
            std::lock_guard guard(childMutex_);
            child = child_.lock();
        }
        reportShellOutputTaken(child, byteCount);
    }
    asio::awaitable<void> releaseHeldOutput() override {
        std::shared_ptr<LibraryChildChannel> child;
        {
            std::lock_guard guard(childMutex_);
            child = child_.lock();
        }
        if (!child) co_return;
        auto release = releaseHeldShellOutput(std::move(child));
        co_await std::move(release);
    }

    // The libssh channel this shell's output comes from, once it is open.
    void attach(const std::shared_ptr<LibraryChildChannel>& child) {
        std::lock_guard guard(childMutex_);
        child_ = child;
    }

private:
    std::weak_ptr<LibrarySSHSession> session_;
    std::mutex childMutex_;
    std::weak_ptr<LibraryChildChannel> child_;
};

LibrarySSHSession::LibrarySSHSession(std::shared_ptr<SSHHostKeyStore> hostKeyStore, LibrarySSHRuntime& runtime,
                                     std::shared_ptr<NetworkConnectionLimiter> limiter, std::optional<asio::any_io_executor> executor)
    : hostKeyStore_(std::move(hostKeyStore)),
      runtime_(runtime),
      limiter_(std::move(limiter)),
      receivedHostKeyCache_(std::make_shared<LibrarySSHReceivedHostKeyCache>()),
      diagnostics_(std::make_shared<LibrarySSHHandshakeDiagnostics>()),
      authenticationTracker_(std::make_shared<LibrarySSHAuthenticationTracker>()),
      executor_(executor ? *executor : asio::any_io_executor(runtime_.executor())),
      strand_(asio::make_strand(executor_)) {}

LibrarySSHSession::~LibrarySSHSession() {
    // A session dropped while connected still closes its connection and gives its slot back.
    if (rootChannel_) rootChannel_.reset();
    if (connectionSlotTicket_) limiter_->release(*connectionSlotTicket_);
}

void LibrarySSHSession::setRequest(std::optional<SSHConnectionRequest> request) {
    std::lock_guard guard(observed_);
    request_ = std::move(request);
}

std::optional<SSHConnectionRequest> LibrarySSHSession::request() const {
    std::lock_guard guard(observed_);
    return request_;
}

void LibrarySSHSession::setStateHandler(StateHandler handler) {
    std::lock_guard guard(observed_);
    stateHandler_ = std::move(handler);
}

SSHConnectionState LibrarySSHSession::currentState() const {
    std::lock_guard guard(observed_);
    return currentState_;
}

void LibrarySSHSession::setState(SSHConnectionState state) {
    StateHandler handler;
    {
        std::lock_guard guard(observed_);
        currentState_ = state;
        handler = stateHandler_;
    }
    if (handler) handler(state);
}

void LibrarySSHSession::reportState(SSHConnectionState state) { setState(std::move(state)); }

void LibrarySSHSession::discardStoredSecrets() {
    std::lock_guard guard(observed_);
    if (request_) request_ = request_->removingSecrets();
}

std::optional<SSHHostKey> LibrarySSHSession::receivedHostKey() const {
    {
        std::lock_guard guard(observed_);
        if (receivedHostKey_) return receivedHostKey_;
    }
    return receivedHostKeyCache_->hostKey();
}

std::optional<SSHProtocolBanner> LibrarySSHSession::localBanner() const {
    if (auto captured = diagnostics_->localBanner()) return captured;
    std::lock_guard guard(observed_);
    return localBanner_;
}

std::optional<SSHProtocolBanner> LibrarySSHSession::remoteBanner() const { return diagnostics_->remoteBanner(); }

std::optional<SSHAlgorithmSelection> LibrarySSHSession::negotiatedAlgorithms() const { return diagnostics_->selectedAlgorithms(); }

std::shared_ptr<LibraryChannelByteStream> LibrarySSHSession::activeDataChannel() const {
    std::lock_guard guard(observed_);
    return activeDataChannel_;
}

bool LibrarySSHSession::hasAcquiredConnectionSlot() const {
    std::lock_guard guard(observed_);
    return connectionSlotTicket_.has_value();
}

SSHProtocolBanner LibrarySSHSession::libraryLocalBanner() {
    const std::string software = "libssh_" + std::to_string(LIBSSH_VERSION_MAJOR) + "." + std::to_string(LIBSSH_VERSION_MINOR) +
                                 "." + std::to_string(LIBSSH_VERSION_MICRO);
    return SSHProtocolBanner{"SSH-2.0-" + software, "2.0", software, std::nullopt};
}

double LibrarySSHSession::stepLimit() const { return libraryStepLimit(request()); }

void LibrarySSHSession::recordReceivedHostKey(SSHHostKey key) {
    receivedHostKeyCache_->store(key);
    {
        std::lock_guard guard(observed_);
        receivedHostKey_ = key;
    }
    setState(SSHConnectionState::Case::verifyingHost);
}

void LibrarySSHSession::requireConnected() const {
    if (currentState().stateCase() != SSHConnectionState::Case::connected) throw notConnected();
}

asio::awaitable<void> LibrarySSHSession::connect() {
    co_await awaitOnLoop(strand_, holding(shared_from_this(), connectOnStrand()));
}

asio::awaitable<void> LibrarySSHSession::connectOnStrand() {
    auto self = shared_from_this();
    const auto stored = request();
    if (!stored) {
        const auto error = SSHError::socketOpenFailed("Nu există o cerere de conectare configurată");
        setState(SSHConnectionState::failed(error));
        throw error;
    }
    // A refused request changes nothing; past this point the earlier connection is gone, so every
    // failure below must leave a state that says so.
    preflightLibraryRequest(*stored);
    co_await disconnectOnStrand(true);

    std::exception_ptr failure;
    std::shared_ptr<LibrarySSHConnection> connection;
    try {
        diagnostics_->reset();
        authenticationTracker_->reset();
        {
            std::lock_guard guard(observed_);
            localBanner_ = libraryLocalBanner();
        }
        auto userAuth = std::make_shared<LibrarySSHUserAuthDelegate>(*stored, authenticationTracker_);
        std::weak_ptr<LibrarySSHSession> weak = self;
        auto hostKeyDelegate = std::make_shared<LibrarySSHHostKeyDelegate>(
            stored->host, hostKeyStore_, receivedHostKeyCache_, [weak](const SSHHostKey& key) {
                if (auto session = weak.lock()) {
                    asio::post(session->strand_, [weak, key] {
                        if (auto alive = weak.lock()) alive->recordReceivedHostKey(key);
                    });
                }
            });

        const auto ticket = co_await limiter_->acquire(stored->maximumConcurrentConnections, stored->connectionSlotWait);
        {
            std::lock_guard guard(observed_);
            connectionSlotTicket_ = ticket;
        }

        connection = std::make_shared<LibrarySSHConnection>(
            LibrarySSHConnection::Setup{*stored, diagnostics_, authenticationTracker_, userAuth, hostKeyDelegate,
                                        &runtime_.connectionLoop(), &runtime_.eventLoopGroup()});
        setState(SSHConnectionState::Case::connecting);
        {
            // Held from here, so a connection that completes after its step failed is still closed.
            std::lock_guard guard(observed_);
            rootChannel_ = connection;
        }
        std::function<asio::awaitable<void>()> open = [connection] { return connection->connect(); };
        std::string connectStep = "library-connect";
        co_await withLibraryStepTimeout(stepLimit(), std::move(connectStep), std::move(open));
        auto tracker = authenticationTracker_;
        std::function<asio::awaitable<void>()> authenticate = [tracker] { return tracker->waitForAuthentication(); };
        std::string authenticateStep = "library-authenticate";
        co_await withLibraryStepTimeout(stepLimit(), std::move(authenticateStep), std::move(authenticate));
        setState(SSHConnectionState::Case::connected);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    bool isSSHError = false;
    try {
        std::rethrow_exception(failure);
    } catch (const SSHError&) {
        isSSHError = true;
    } catch (...) {
    }
    if (!isSSHError && isCancellationError(failure)) {
        co_await disconnectOnStrand(false);
        setState(SSHConnectionState::Case::disconnected);
        std::rethrow_exception(failure);
    }
    SSHError mapped = mapLibraryChannelError(failure, "connect");
    // Time ran out at the proxy: it is the proxy that does not answer, not the server.
    if (mapped.errorCase() == SSHError::Case::timeout && connection && connection->isAwaitingProxy()) {
        mapped = proxyNotAnsweringError(stored->networkProxy, stepLimit());
    }
    setState(SSHConnectionState::failed(mapped));
    co_await closeRootChannelOnStrand();
    throw mapped;
}

asio::awaitable<SSHHostKeyRecord> LibrarySSHSession::trustHostKey(SSHHostKey key) {
    co_return co_await awaitOnLoop(strand_, holding(shared_from_this(), trustHostKeyOnStrand(std::move(key))));
}

asio::awaitable<SSHHostKeyRecord> LibrarySSHSession::trustHostKeyOnStrand(SSHHostKey key) {
    auto self = shared_from_this();
    const auto stored = request();
    if (!stored) throw SSHError::hostKeyVerificationFailed("Nu există host configurat pentru sesiune");
    setState(SSHConnectionState::Case::verifyingHost);
    co_return hostKeyStore_->trust(stored->host, key);
}

asio::awaitable<std::shared_ptr<SSHShellChannel>> LibrarySSHSession::openShell() {
    co_return co_await awaitOnLoop(strand_, holding(shared_from_this(), openShellOnStrand()));
}

asio::awaitable<std::shared_ptr<SSHShellChannel>> LibrarySSHSession::openShellOnStrand() {
    auto self = shared_from_this();
    requireConnected();
    std::shared_ptr<SSHShellChannel> existing;
    {
        std::lock_guard guard(observed_);
        existing = shellChannel_;
    }
    if (existing) {
        const auto state = co_await existing->state();
        if (state.kind() == SSHShellChannel::State::Kind::open) co_return existing;
        if (state.kind() == SSHShellChannel::State::Kind::closing) {
            throw SSHError::channelOpenFailed("Canalul shell este în curs de închidere");
        }
        std::lock_guard guard(observed_);
        shellChannel_.reset();
        shellChildChannel_.reset();
    }
    const auto stored = request();
    if (!stored) throw SSHError::channelOpenFailed("Cererea SSH lipsește");
    setState(SSHConnectionState::Case::openingShell);

    auto backend = std::make_shared<ShellBackend>(self);
    auto shell = SSHShellChannel::create(executor_, backend);
    std::exception_ptr failure;
    try {
        auto replies = std::make_shared<LibrarySSHChannelRequestReplyTracker>();
        LibraryChildChannelTargets targets{shell, {}, nullptr, replies};
        auto child = co_await openChildChannel(std::nullopt, std::move(targets));
        backend->attach(child);
        if (stored->shouldAllocatePseudoTerminal) {
            LibraryChannelRequest pty = LibraryPseudoTerminalRequest{stored->terminalType, std::max(stored->initialColumns, 1),
                                                                     std::max(stored->initialRows, 1)};
            SSHError refused = SSHError::ptyRequestFailed("Serverul a refuzat alocarea pseudo-terminalului");
            std::string step = "pty-request";
            co_await requestAndWait(child, replies, std::move(pty), std::move(refused), std::move(step), stepLimit());
        }
        LibraryChannelRequest shellRequest = LibraryShellRequest{};
        SSHError refused = SSHError::shellStartFailed("Serverul a refuzat pornirea shell-ului");
        std::string step = "shell-request";
        co_await requestAndWait(child, replies, std::move(shellRequest), std::move(refused), std::move(step), stepLimit());
        {
            std::lock_guard guard(observed_);
            shellChildChannel_ = child;
            shellChannel_ = shell;
        }
        shell->markOpen();
        setState(SSHConnectionState::Case::connected);
        co_return shell;
    } catch (...) {
        failure = std::current_exception();
    }
    const SSHError mapped = mapLibraryChannelError(failure, "open-shell");
    {
        std::lock_guard guard(observed_);
        shellChannel_.reset();
        shellChildChannel_.reset();
    }
    setState(SSHConnectionState::failed(mapped));
    throw mapped;
}

asio::awaitable<void> LibrarySSHSession::openSubsystem(std::string name) {
    co_await awaitOnLoop(strand_, holding(shared_from_this(), openSubsystemOnStrand(std::move(name))));
}

asio::awaitable<void> LibrarySSHSession::openSubsystemOnStrand(std::string name) {
    std::string label = "open-subsystem:" + name;
    co_await openDataChannelOnStrand(std::nullopt, std::move(name), std::move(label));
}

asio::awaitable<std::shared_ptr<LibraryChildChannel>> LibrarySSHSession::openChildChannel(std::optional<LibraryDirectTCPIPTarget> directTCPIP,
                                                                                          LibraryChildChannelTargets targets) {
    std::shared_ptr<LibrarySSHConnection> root;
    {
        std::lock_guard guard(observed_);
        root = rootChannel_;
    }
    if (!root) throw noRootChannel();
    co_return co_await root->createChildChannel(std::move(directTCPIP), std::move(targets));
}

// The data channel is a subsystem channel (with its request) or a direct-tcpip channel (none needed).
asio::awaitable<void> LibrarySSHSession::openDataChannelOnStrand(std::optional<LibraryDirectTCPIPTarget> directTCPIP,
                                                                 std::optional<std::string> subsystem, std::string label) {
    requireConnected();
    auto stream = std::make_shared<LibraryChannelByteStream>();
    auto replies = subsystem ? std::make_shared<LibrarySSHChannelRequestReplyTracker>() : nullptr;
    std::exception_ptr failure;
    try {
        LibraryChildChannelTargets targets{nullptr, stream, nullptr, replies};
        auto child = co_await openChildChannel(std::move(directTCPIP), std::move(targets));
        stream->attach(child);
        if (subsystem) {
            LibraryChannelRequest request = LibrarySubsystemRequest{*subsystem};
            SSHError refused = SSHError::channelOpenFailed("Serverul a refuzat subsystem-ul „" + *subsystem + "”");
            std::string step = "subsystem-" + *subsystem;
            co_await requestAndWait(child, replies, std::move(request), std::move(refused), std::move(step), stepLimit());
        }
        std::lock_guard guard(observed_);
        activeDataChannel_ = stream;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard guard(observed_);
        activeDataChannel_.reset();
    }
    throw mapLibraryChannelError(failure, label);
}

asio::awaitable<SSHCommandResult> LibrarySSHSession::execute(std::string command) {
    co_return co_await awaitOnLoop(strand_, holding(shared_from_this(), executeOnStrand(std::move(command))));
}

asio::awaitable<SSHCommandResult> LibrarySSHSession::executeOnStrand(std::string command) {
    requireConnected();
    auto collector = std::make_shared<LibrarySSHExecCollector>();
    auto replies = std::make_shared<LibrarySSHChannelRequestReplyTracker>();
    std::exception_ptr failure;
    try {
        LibraryChildChannelTargets targets{nullptr, {}, collector, replies};
        auto child = co_await openChildChannel(std::nullopt, std::move(targets));
        LibraryChannelRequest exec = LibraryExecRequest{command};
        SSHError refused = SSHError::channelOpenFailed("Serverul a refuzat execuția comenzii");
        std::string step = "exec-request";
        co_await requestAndWait(child, replies, std::move(exec), std::move(refused), std::move(step), stepLimit());
        co_await sendChannelEOF(child);
        co_return co_await collector->result();
    } catch (...) {
        failure = std::current_exception();
    }
    const SSHError mapped = mapLibraryChannelError(failure, "exec");
    collector->fail(mapped);
    throw mapped;
}

asio::awaitable<void> LibrarySSHSession::openDirectTCPIP(std::string targetHost, int targetPort, std::string originatorHost,
                                                         int originatorPort) {
    co_await awaitOnLoop(strand_, holding(shared_from_this(), openDirectTCPIPOnStrand(std::move(targetHost), targetPort, std::move(originatorHost), originatorPort)));
}

asio::awaitable<void> LibrarySSHSession::openDirectTCPIPOnStrand(std::string targetHost, int targetPort, std::string originatorHost,
                                                                 int originatorPort) {
    const auto [originAddress, originPort] = libraryOriginatorAddress(originatorHost, originatorPort);
    std::optional<LibraryDirectTCPIPTarget> target = LibraryDirectTCPIPTarget{std::move(targetHost), targetPort, originAddress, originPort};
    std::string label = "open-direct-tcpip";
    co_await openDataChannelOnStrand(std::move(target), std::nullopt, std::move(label));
}

asio::awaitable<void> LibrarySSHSession::writeData(ByteBuffer data) {
    auto stream = activeDataChannel();
    if (!stream) throw noDataChannel();
    auto child = stream->channel();
    if (!child) throw SSHError::writeFailed("Canalul Library SSH nu este atașat");
    co_await writeChannelData(std::move(data), child);
}

asio::any_io_executor LibrarySSHSession::dataExecutor() const {
    std::lock_guard guard(observed_);
    return rootChannel_ ? rootChannel_->loopExecutor() : executor_;
}

asio::awaitable<ByteBuffer> LibrarySSHSession::readData() {
    auto stream = activeDataChannel();
    if (!stream) throw SSHError::readFailed("Nu există un canal de date Library SSH activ");
    co_return co_await stream->read();
}

void LibrarySSHSession::recycleData(ByteBuffer block) {
    if (auto stream = activeDataChannel()) stream->recycle(std::move(block));
}

asio::awaitable<void> LibrarySSHSession::sendEOF() {
    auto stream = activeDataChannel();
    if (!stream) throw noDataChannel();
    auto child = stream->channel();
    if (!child) co_return;
    co_await sendChannelEOF(child);
}

asio::awaitable<void> LibrarySSHSession::waitForChannelClose() {
    auto stream = activeDataChannel();
    if (!stream) co_return;
    co_await stream->closed();
}

asio::awaitable<void> LibrarySSHSession::writeShell(ByteBuffer data) {
    std::shared_ptr<LibraryChildChannel> child;
    {
        std::lock_guard guard(observed_);
        child = shellChildChannel_;
    }
    if (!child) throw SSHError::writeFailed("Nu există un canal shell Library SSH activ");
    co_await writeChannelData(std::move(data), child);
}

asio::awaitable<void> LibrarySSHSession::resizeShell(int columns, int rows) {
    std::shared_ptr<LibraryChildChannel> child;
    {
        std::lock_guard guard(observed_);
        child = shellChildChannel_;
    }
    if (!child) throw SSHError::ptyRequestFailed("Nu există un canal shell Library SSH activ");
    co_await sendWindowChange(child, std::max(columns, 1), std::max(rows, 1));
}

asio::awaitable<void> LibrarySSHSession::closeShell() {
    co_await awaitOnLoop(strand_, holding(shared_from_this(), closeShellOnStrand()));
}

asio::awaitable<void> LibrarySSHSession::closeShellOnStrand() {
    std::shared_ptr<LibraryChildChannel> child;
    {
        std::lock_guard guard(observed_);
        child = shellChildChannel_;
    }
    if (!child) co_return;
    co_await closeChildChannel(child);
    std::shared_ptr<SSHShellChannel> shell;
    {
        std::lock_guard guard(observed_);
        shellChildChannel_.reset();
        shell = std::move(shellChannel_);
        shellChannel_.reset();
    }
    if (shell) shell->markClosed();
}

asio::awaitable<void> LibrarySSHSession::disconnect(bool keepRequest) {
    co_await awaitOnLoop(strand_, holding(shared_from_this(), disconnectOnStrand(keepRequest)));
}

asio::awaitable<void> LibrarySSHSession::disconnectOnStrand(bool keepRequest) {
    std::shared_ptr<SSHShellChannel> shell;
    std::shared_ptr<LibraryChannelByteStream> stream;
    {
        std::lock_guard guard(observed_);
        if (!keepRequest) request_.reset();
        receivedHostKey_.reset();
        localBanner_.reset();
        shell = std::move(shellChannel_);
        shellChannel_.reset();
        shellChildChannel_.reset();
        stream = std::move(activeDataChannel_);
        activeDataChannel_.reset();
    }
    receivedHostKeyCache_->store(std::nullopt);
    diagnostics_->reset();
    authenticationTracker_->reset();
    if (shell) shell->markClosed();
    if (stream) stream->markClosed();
    co_await closeRootChannelOnStrand();
}

asio::awaitable<void> LibrarySSHSession::closeRootChannel() {
    co_await awaitOnLoop(strand_, holding(shared_from_this(), closeRootChannelOnStrand()));
}

asio::awaitable<void> LibrarySSHSession::closeRootChannelOnStrand() {
    std::shared_ptr<LibrarySSHConnection> root;
    std::optional<std::uint64_t> releaseSlot;
    {
        std::lock_guard guard(observed_);
        root = std::move(rootChannel_);
        rootChannel_.reset();
    }
    if (root) co_await root->close();
    {
        std::lock_guard guard(observed_);
        releaseSlot = std::exchange(connectionSlotTicket_, std::nullopt);
    }
    if (releaseSlot) limiter_->release(*releaseSlot);
}

}  // namespace kestrix
