/*
 * Serves a local TCP port by pairing accepted sockets with SSH bridges, and keeps the published
 * status in step with both. Public calls hop onto one strand, where the state is read and changed
 * without locks; bridges run on strands of their own and post their reports back. A co_await can
 * let other work onto the strand, so long operations carry a generation number and compare it
 * again after waiting. A start opens the listener, begins accepting, proves the login and only
 * then lets traffic through; a stop undoes this and moves the generation on.
 */
#include "forwarding/LocalPortForwardRuntime.hpp"

#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "forwarding/LocalPortForwardBridge.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/front/SSHSessionHandle.hpp"

namespace kestrix {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

const char* const stoppedDetail = "Listener-ul local a fost oprit";

SSHError asSSHError(const std::exception_ptr& error) { return toSSHError(error, &SSHError::unknown); }

// The timer lives in the coroutine frame and uses the executor of whoever awaits it. A cancelled
// wait throws operation_aborted, which the restart task takes as its signal to end.
LocalPortForwardRuntime::Sleeper timerSleeper() {
    return [](std::chrono::nanoseconds delay) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, delay);
        co_await timer.async_wait(asio::use_awaitable);
    };
}

// The bridge stays alive for as long as its coroutine runs.
asio::awaitable<void> runBridge(std::shared_ptr<LocalPortForwardBridge> bridge) { co_await bridge->start(); }
asio::awaitable<void> finishBridge(std::shared_ptr<LocalPortForwardBridge> bridge) { co_await bridge->finish(std::nullopt); }

// Takes the resolver by value so that the function object, with whatever it captured, lives in
// this frame until its coroutine has finished on the other executor.
asio::awaitable<SSHConnectionRequest> callResolver(LocalPortForwardRuntime::RequestResolver resolver) {
    co_return co_await resolver();
}

}  // namespace

// Shared by the runtime, which emits, and the restart task, whose slot is bound to the signal. A
// cancellation_signal cannot be copied and is not thread-safe, so it sits behind a shared_ptr and
// is emitted only on the strand.
struct LocalPortForwardRuntimeRestart {
    asio::cancellation_signal signal;
};

// The constructor is private, so make_shared cannot reach it. Ownership by a shared_ptr is
// required: the public calls use shared_from_this.
std::shared_ptr<LocalPortForwardRuntime> LocalPortForwardRuntime::make(NetworkRuntime& network, Configuration configuration) {
    return std::shared_ptr<LocalPortForwardRuntime>(new LocalPortForwardRuntime(network, std::move(configuration)));
}

LocalPortForwardRuntime::LocalPortForwardRuntime(NetworkRuntime& network, Configuration configuration)
    : network_(network), strand_(asio::make_strand(network.groupExecutor())), configuration_(std::move(configuration)) {
    if (!configuration_.addressResolver) configuration_.addressResolver = systemAddressResolver();
    if (!configuration_.sleeper) configuration_.sleeper = timerSleeper();
}

// The last owner may let go on any thread, so the listener and the restart signal are touched on
// the strand, not here. The posted handlers capture those objects themselves and never this, which
// is gone by the time they run.
LocalPortForwardRuntime::~LocalPortForwardRuntime() {
    if (listener_) asio::post(strand_, [listener = listener_] {
            boost::system::error_code ignored;
            listener->close(ignored);
        });
    if (restartCancel_) asio::post(strand_, [restart = restartCancel_] { restart->signal.emit(asio::cancellation_type::terminal); });
}

asio::awaitable<void> LocalPortForwardRuntime::start() {
    // Held in this frame, self keeps the runtime alive until the work on the strand has ended,
    // even if the caller drops its own pointer meanwhile. An exception thrown there comes back
    // through the co_await.
    auto self = shared_from_this();
    co_await asio::co_spawn(strand_, self->startOnStrand(), asio::use_awaitable);
}

asio::awaitable<void> LocalPortForwardRuntime::stop(bool reportStop) {
    auto self = shared_from_this();
    co_await asio::co_spawn(strand_, self->stopOnStrand(reportStop), asio::use_awaitable);
}

asio::awaitable<void> LocalPortForwardRuntime::updateConfiguration(PortForwardRule rule, SSHConnectionRequest request, UUID hostID,
                                                                   std::string hostName) {
    auto self = shared_from_this();
    co_await asio::co_spawn(strand_, self->updateOnStrand(std::move(rule), std::move(request), hostID, std::move(hostName)),
                            asio::use_awaitable);
}

asio::awaitable<void> LocalPortForwardRuntime::updateOnStrand(PortForwardRule rule, SSHConnectionRequest request, UUID hostID,
                                                              std::string hostName) {
    configuration_.rule = std::move(rule);
    configuration_.request = std::move(request);
    configuration_.hostID = hostID;
    configuration_.hostName = std::move(hostName);
    co_return;
}

asio::awaitable<PortForwardRuntimeSnapshot> LocalPortForwardRuntime::snapshot() {
    auto self = shared_from_this();
    co_return co_await asio::co_spawn(strand_, self->snapshotOnStrand(), asio::use_awaitable);
}

asio::awaitable<PortForwardRuntimeSnapshot> LocalPortForwardRuntime::snapshotOnStrand() { co_return snapshot_; }

std::string LocalPortForwardRuntime::endpointText(const PortForwardRule& rule) {
    return rule.localAddress + ":" + std::to_string(rule.localPort) + " -> " + rule.remoteAddress + ":" + std::to_string(rule.remotePort);
}

// Call this after each wait inside a start. For example, a start holding generation 5 is
// suspended, a stop moves generation_ to 6, and the resumed start throws here instead of opening
// or publishing anything more.
void LocalPortForwardRuntime::checkNotOvertaken(std::uint64_t generation) const {
    if (isStopping_ || generation != generation_) throw SSHError::disconnected(stoppedDetail);
}

asio::awaitable<void> LocalPortForwardRuntime::startOnStrand() {
    const auto& rule = configuration_.rule;
    if (rule.kind != PortForwardKind::local) {
        const auto error = SSHError::channelOpenFailed("Doar Local Forward este disponibil în versiunea curentă");
        publishSnapshot({PortForwardStatus::failed, static_cast<std::int64_t>(activeBridgeIDs_.size()), error.description(), std::nullopt});
        throw error;
    }
    // A second start returns at once, without waiting for the first to finish.
    if (snapshot_.status == PortForwardStatus::starting || snapshot_.status == PortForwardStatus::active) co_return;
    // A failed status can come with an open listener, when connections could not reach their
    // destination. Starting again then tears down that listener and its bridges first, so that the
    // port is free to bind.
    if (listener_) co_await stopOnStrand(false);

    isStopping_ = false;
    isReadyForTraffic_ = false;
    connectionFailing_ = false;
    deferredRestartReason_.reset();
    const auto generation = ++generation_;
    publishSnapshot({PortForwardStatus::starting, 0, std::nullopt, std::nullopt});

    // C++ forbids co_await inside a catch handler, so the error is kept here and the teardown is
    // awaited after the block.
    std::exception_ptr failure;
    try {
        auto listener = co_await makeListener(generation);
        checkNotOvertaken(generation);
        // Must be set before the accept loop runs: the loop leaves as soon as listener_ is not the
        // acceptor it was given.
        listener_ = listener;
        // Accepting begins before the login is proved, so a listener error shows up during the
        // login too. Connections that arrive in this window are closed by acceptConnection,
        // because isReadyForTraffic_ is still false.
        runAcceptLoop(listener, generation);
        co_await preflightSSHConnection(generation);
        checkNotOvertaken(generation);
        // The listener may have failed while the login was proved.
        if (listener_ != listener) throw SSHError::disconnected("Listener-ul local a fost anulat");
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        isReadyForTraffic_ = true;
        restartAttempts_ = 0;
        publishSnapshot({PortForwardStatus::active, static_cast<std::int64_t>(activeBridgeIDs_.size()), std::nullopt, Date::now()});
        log(LogRow::Level::ok, "Port forward started", endpointText(configuration_.rule));
        co_return;
    }
    // A stop or a newer start has reported already; this start only leaves.
    if (isStopping_ || generation != generation_) throw SSHError::disconnected(stoppedDetail);
    const auto error = asSSHError(failure);
    // The stop publishes the inactive default, so the failed snapshot has to follow it; the other
    // way round the error would vanish from the status. The error itself was converted beforehand.
    co_await stopOnStrand(false);
    publishSnapshot({PortForwardStatus::failed, 0, error.description(), std::nullopt});
    log(LogRow::Level::err, "Port forward failed", error.description());
    throw error;
}

asio::awaitable<void> LocalPortForwardRuntime::stopOnStrand(bool reportStop) {
    // Read before anything below changes it: the final log line is written only if the forward was
    // starting or active, so stopping one that had already failed stays silent.
    const auto previous = snapshot_.status;
    isStopping_ = true;
    isReadyForTraffic_ = false;
    // Moving both numbers on makes a suspended start, a connection waiting for its request and a
    // restart that has already woken see that they are out of date.
    ++generation_;
    ++restartGeneration_;
    deferredRestartReason_.reset();
    if (restartCancel_) std::exchange(restartCancel_, nullptr)->signal.emit(asio::cancellation_type::terminal);
    closeListener();
    // The map is emptied before the first wait. Reports that bridges post while they are being
    // finished then find no entry and are ignored, and the loop walks a local map that nothing
    // else can change while it is suspended.
    auto bridges = std::exchange(bridges_, {});
    activeBridgeIDs_.clear();
    for (auto& [id, bridge] : bridges) {
        // Each bridge must be finished on its own strand. They are awaited one after another, so
        // the inactive snapshot comes only after the last has closed.
        co_await asio::co_spawn(bridge->executor(), finishBridge(bridge), asio::use_awaitable);
    }
    publishSnapshot(PortForwardRuntimeSnapshot::inactiveDefault());
    if (reportStop && (previous == PortForwardStatus::active || previous == PortForwardStatus::starting)) {
        log(LogRow::Level::warn, "Port forward stopped", endpointText(configuration_.rule));
    }
}

asio::awaitable<SSHConnectionRequest> LocalPortForwardRuntime::resolveRequest() {
    // The local copy keeps the resolver's captures alive while its coroutine runs. Without a main
    // executor it is awaited directly on the strand.
    auto resolver = configuration_.requestResolver;
    if (!resolver) throw SSHError::unknown("Nu există cerere de conexiune pentru host");
    if (!configuration_.mainExecutor) co_return co_await resolver();
    co_return co_await asio::co_spawn(configuration_.mainExecutor, callResolver(std::move(resolver)), asio::use_awaitable);
}

// Logs in once with a client of its own and disconnects again; no session is kept for later
// traffic, since bridges open their own. It runs while the listener is already open, and a throw
// from here makes the start fail.
asio::awaitable<void> LocalPortForwardRuntime::preflightSSHConnection(std::uint64_t generation) {
    auto client = std::make_shared<SSHClient>(configuration_.hostKeyStore, network_);
    auto request = co_await resolveRequest();
    // Resolving may take long; a start that was stopped meanwhile must not go on to log in.
    checkNotOvertaken(generation);
    std::shared_ptr<SSHSessionHandle> session;
    std::exception_ptr failure;
    try {
        session = co_await client->connect(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failed connect can leave a session behind in the client. It is disconnected before the
        // error travels on to the start.
        if (auto pending = client->session()) co_await pending->disconnect();
        std::rethrow_exception(failure);
    }
    co_await session->disconnect();
}

asio::awaitable<std::shared_ptr<tcp::acceptor>> LocalPortForwardRuntime::makeListener(std::uint64_t generation) {
    // A copy, because updateConfiguration may replace the stored rule while the address is being
    // resolved.
    const auto rule = configuration_.rule;
    // Checked before the narrowing cast, which would otherwise turn 70000 into port 4464.
    if (rule.localPort < 0 || rule.localPort > 65535) throw SSHError::socketOpenFailed("Port local invalid: " + std::to_string(rule.localPort));
    const auto port = static_cast<std::uint16_t>(rule.localPort);
    const auto bind = co_await LocalBindAddress::resolve(rule, configuration_.addressResolver);
    checkNotOvertaken(generation);
    // Decided on the resolved address and before a socket is opened, so without consent an exposed
    // address never listens, even for a moment.
    if (bind.exposed && !configuration_.allowExternalConnections) {
        throw SSHError::socketOpenFailed("Bind-ul pe " + bind.text +
                                         " nu este loopback, iar regula nu are acordul pentru conexiuni din rețea");
    }
    const tcp::endpoint endpoint(bind.address, port);
    auto listener = std::make_shared<tcp::acceptor>(strand_);
    try {
        listener->open(endpoint.protocol());
        // On POSIX systems this lets a restart bind the port while closed connections of the
        // previous listener linger in TIME_WAIT.
        listener->set_option(tcp::acceptor::reuse_address(true));
    } catch (const boost::system::system_error& error) {
        throw SSHError::socketOpenFailed("Nu s-a putut deschide listener-ul pe " + rule.localAddress + ":" + std::to_string(port) + ": " +
                                         error.code().message());
    }
    try {
        listener->bind(endpoint);
        listener->listen();
    } catch (const boost::system::system_error& error) {
        // The listener exists but cannot serve: the same course as one that fails before it is ready.
        const auto description = error.code().message();
        // listener_ is not set yet and traffic is not ready, so this publishes and logs the
        // failure but schedules no restart. The throw below then takes the start through its own
        // failure path.
        handleListenerFailure(description);
        throw SSHError::socketOpenFailed(description);
    }
    co_return listener;
}

// The loop is a lambda without captures: its arguments are copied into the coroutine frame,
// whereas captures would die with the lambda object when this function returns. It holds the
// runtime weakly, locking it only after an accept completes, so an idle listener does not keep the
// runtime alive.
void LocalPortForwardRuntime::runAcceptLoop(std::shared_ptr<tcp::acceptor> listener, std::uint64_t generation) {
    auto loop = [](std::weak_ptr<LocalPortForwardRuntime> weak, std::shared_ptr<tcp::acceptor> listener, std::uint64_t generation,
                   asio::any_io_executor connectionExecutor) -> asio::awaitable<void> {
        for (;;) {
            // The accepted socket gets a new strand as its executor, and the bridge later runs
            // there. Connections thus proceed independently of one another and of the runtime's
            // strand.
            auto [error, connection] =
                co_await listener->async_accept(asio::make_strand(connectionExecutor), asio::as_tuple(asio::use_awaitable));
            auto self = weak.lock();
            if (!self || self->listener_ != listener) co_return;
            if (error) {
                if (error != asio::error::operation_aborted) self->handleListenerFailure(error.message());
                co_return;
            }
            // Spawned rather than awaited, so that a slow request resolution does not hold up the
            // next accept.
            asio::co_spawn(self->strand_, self->acceptConnection(self, std::move(connection), generation), asio::detached);
        }
    };
    asio::co_spawn(strand_, loop(weak_from_this(), std::move(listener), generation, network_.groupExecutor()), asio::detached);
}

void LocalPortForwardRuntime::closeListener() {
    // listener_ is cleared before the close, so the accept loop woken by it finds a different
    // listener and leaves without reporting a failure. Calling this with no listener does nothing.
    if (auto listener = std::exchange(listener_, nullptr)) {
        boost::system::error_code ignored;
        listener->close(ignored);
    }
}

void LocalPortForwardRuntime::handleListenerFailure(const std::string& description) {
    // A forward that reports its server unreachable still serves on its listener.
    const bool wasServing = (snapshot_.status == PortForwardStatus::active || connectionFailing_) && isReadyForTraffic_;
    closeListener();
    isReadyForTraffic_ = false;
    connectionFailing_ = false;
    if (isStopping_) return;
    const auto text = SSHError::socketOpenFailed(description).description();
    publishSnapshot({PortForwardStatus::failed, static_cast<std::int64_t>(activeBridgeIDs_.size()), text, std::nullopt});
    log(LogRow::Level::err, "Port forward listener failed", text);
    if (wasServing) scheduleRestart(text);
}

void LocalPortForwardRuntime::scheduleRestart(const std::string& reason) {
    const auto& policy = configuration_.recoveryPolicy;
    if (restartAttempts_ >= policy.maximumRestartAttempts) {
        log(LogRow::Level::err, "Port forward restart limit reached", reason);
        return;
    }
    // The port may still be needed by the connections it carries; retry once the last one has ended.
    if (!bridges_.empty()) {
        deferredRestartReason_ = reason;
        return;
    }
    // The delay uses the count before it is raised. With the default policy and a count of 0 the
    // wait is 1 second, and the log reads "Attempt 1/3 after 1.0s".
    const auto delay = policy.backoffNanoseconds(restartAttempts_);
    const int attempt = ++restartAttempts_;
    if (restartCancel_) restartCancel_->signal.emit(asio::cancellation_type::terminal);
    restartCancel_ = std::make_shared<LocalPortForwardRuntimeRestart>();
    log(LogRow::Level::warn, "Port forward restart scheduled",
        "Attempt " + std::to_string(attempt) + "/" + std::to_string(policy.maximumRestartAttempts) + " after " + secondsText(delay) + "s\n" +
            reason);
    // Cancelling cannot recall a sleep that has already completed, so the task also carries this
    // number, and performScheduledRestart drops it if a stop or a newer restart has moved the
    // counter on.
    const auto restartGeneration = ++restartGeneration_;
    // The task keeps its cancellation signal alive: it stays bound to the signal's slot until it ends.
    auto task = [](std::weak_ptr<LocalPortForwardRuntime> weak, Sleeper sleeper, std::chrono::nanoseconds delay,
                   std::uint64_t restartGeneration, std::shared_ptr<LocalPortForwardRuntimeRestart>) -> asio::awaitable<void> {
        try {
            co_await sleeper(delay);
        } catch (...) {
            co_return;
        }
        if (auto self = weak.lock()) co_await self->performScheduledRestart(restartGeneration);
    };
    asio::co_spawn(strand_, task(weak_from_this(), configuration_.sleeper, std::chrono::nanoseconds(delay), restartGeneration, restartCancel_),
                   asio::bind_cancellation_slot(restartCancel_->signal.slot(), asio::detached));
}

asio::awaitable<void> LocalPortForwardRuntime::performScheduledRestart(std::uint64_t restartGeneration) {
    // An open listener means another start got there first, and this restart is no longer needed.
    if (restartGeneration != restartGeneration_ || isStopping_ || listener_) co_return;
    // From here the restart is a plain start: a stop must not cancel the task it runs in.
    restartCancel_.reset();
    try {
        co_await startOnStrand();
    } catch (const std::exception& error) {
        log(LogRow::Level::err, "Port forward restart failed", error.what());
    }
}

// Runs on the runtime's strand, between the accept and the launch of the bridge. Readiness and
// generation are checked before and after the request is resolved; from the second check to the
// entry in bridges_ there is no wait, so a stop cannot slip in between and miss the new bridge.
asio::awaitable<void> LocalPortForwardRuntime::acceptConnection(std::shared_ptr<LocalPortForwardRuntime>, tcp::socket connection,
                                                                std::uint64_t generation) {
    boost::system::error_code ignored;
    if (!isReadyForTraffic_ || generation != generation_) {
        connection.close(ignored);
        co_return;
    }
    SSHConnectionRequest request;
    try {
        request = co_await resolveRequest();
    } catch (...) {
        connection.close(ignored);
        log(LogRow::Level::err, "Port forward credential resolution failed", asSSHError(std::current_exception()).description());
        co_return;
    }
    // The forward may have stopped or failed while the request was resolved.
    if (!isReadyForTraffic_ || generation != generation_) {
        connection.close(ignored);
        co_return;
    }
    const auto id = UUID::random();
    LocalPortForwardBridge::Callbacks callbacks;
    // The bridge calls this from its own strand, so the report is posted to the runtime's strand.
    // Holding the runtime weakly avoids a cycle, since the runtime owns the bridge and the bridge
    // owns its callbacks.
    callbacks.onActivated = [weak = weak_from_this()](const UUID& id) {
        if (auto self = weak.lock()) asio::post(self->strand_, [weak, id] {
                if (auto runtime = weak.lock()) runtime->bridgeDidActivate(id);
            });
    };
    callbacks.onFinished = [weak = weak_from_this()](const UUID& id, std::optional<std::string> message) {
        if (auto self = weak.lock()) asio::post(self->strand_, [weak, id, message = std::move(message)] {
                if (auto runtime = weak.lock()) runtime->bridgeDidFinish(id, message);
            });
    };
    auto bridge = std::make_shared<LocalPortForwardBridge>(id, std::move(connection), std::move(request), configuration_.rule,
                                                           configuration_.hostKeyStore, network_, std::move(callbacks));
    // The map lets a stop find the bridge; the coroutine holds a pointer of its own, so erasing
    // the entry does not destroy a running bridge.
    bridges_.emplace(id, bridge);
    asio::co_spawn(bridge->executor(), runBridge(bridge), asio::detached);
}

void LocalPortForwardRuntime::bridgeDidActivate(const UUID& id) {
    // The report was posted and may arrive after a stop has emptied the map; counting it then
    // would revive a stopped forward.
    if (!bridges_.contains(id)) return;
    activeBridgeIDs_.insert(id);
    if (connectionFailing_ && isReadyForTraffic_) {
        // A connection got through again: the server is back.
        connectionFailing_ = false;
        publishSnapshot({PortForwardStatus::active, static_cast<std::int64_t>(activeBridgeIDs_.size()), std::nullopt,
                         snapshot_.startedAt ? snapshot_.startedAt : Date::now()});
        log(LogRow::Level::ok, "Port forward connection restored", endpointText(configuration_.rule));
        return;
    }
    // A bridge may become active after the listener has failed. The status and its error then
    // stay, and only the count of active bridges changes.
    const bool failed = snapshot_.status == PortForwardStatus::failed;
    publishSnapshot({failed ? PortForwardStatus::failed : PortForwardStatus::active, static_cast<std::int64_t>(activeBridgeIDs_.size()),
                     failed ? snapshot_.lastErrorMessage : std::nullopt, snapshot_.startedAt ? snapshot_.startedAt : Date::now()});
}

void LocalPortForwardRuntime::bridgeDidFinish(const UUID& id, const std::optional<std::string>& message) {
    // A bridge taken by a stop has nothing left to report.
    if (bridges_.erase(id) == 0) return;
    // Being in the active set means the remote channel had opened. A bridge that ends with an
    // error after that is logged, but does not mark the forward as failed.
    const bool carriedTraffic = activeBridgeIDs_.erase(id) > 0;
    auto status = snapshot_.status;
    if (status != PortForwardStatus::active && status != PortForwardStatus::failed) return;
    // A connection that never reached the destination (the server down, the login or the channel refused)
    // fails the forward on its card; the listener keeps serving, and the next connection that gets through
    // brings it back.
    if (!carriedTraffic && message && !message->empty() && isReadyForTraffic_ &&
        (status == PortForwardStatus::active || connectionFailing_)) {
        connectionFailing_ = true;
        status = PortForwardStatus::failed;
        publishSnapshot({status, static_cast<std::int64_t>(activeBridgeIDs_.size()), *message, snapshot_.startedAt});
    } else {
        const bool failed = status == PortForwardStatus::failed;
        publishSnapshot({status, static_cast<std::int64_t>(activeBridgeIDs_.size()), failed ? snapshot_.lastErrorMessage : std::nullopt,
                         snapshot_.startedAt});
    }
    const bool failed = status == PortForwardStatus::failed;
    if (message && !message->empty()) log(LogRow::Level::warn, "Port forward connection closed", *message);
    // The bridge was erased above, so the map is empty exactly when the last one has ended. That
    // releases the restart which scheduleRestart had put off; the exchange makes sure it is taken
    // up once.
    if (failed && bridges_.empty() && !listener_ && !isStopping_ && deferredRestartReason_) {
        scheduleRestart(*std::exchange(deferredRestartReason_, std::nullopt));
    }
}

void LocalPortForwardRuntime::log(LogRow::Level level, std::string message, std::string details) {
    if (!configuration_.logHandler) return;
    configuration_.logHandler(AppLogEvent{configuration_.hostID, configuration_.hostName, "Port Forward", level, std::move(message),
                                          LogRow::Category::ssh, std::move(details), std::nullopt});
}

// Called on the strand, so a slow handler delays the runtime's other work. The handler receives a
// reference to the stored snapshot, which the next publish overwrites; it must copy what it wants
// to keep.
void LocalPortForwardRuntime::publishSnapshot(PortForwardRuntimeSnapshot snapshot) {
    snapshot_ = std::move(snapshot);
    if (configuration_.snapshotHandler) configuration_.snapshotHandler(snapshot_);
}

}  // namespace kestrix
