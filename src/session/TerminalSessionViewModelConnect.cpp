/*
 * Opens, closes and reopens the SSH connection of one terminal session. A request becomes a task
 * in connectTask_ that waits for the run or disconnect before it, resets the per-connection state,
 * connects, opens the shell and installs the output and state handlers. The end of a shell comes
 * back through stateTaskBody to handleShellTermination, which reports it and may schedule an
 * automatic reconnect as a new run. isBusy_ marks a connect or disconnect under way, while the
 * stored task handles decide whether a request is dropped, queued or replaces another. Trusting a
 * host key takes its turn in the same slot.
 */
#include <algorithm>
#include <cstdio>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <boost/asio/this_coro.hpp>

#include "platform/RuntimeLog.hpp"
#include "session/TerminalSessionOutputIntake.hpp"
#include "session/TerminalSessionTask.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "shell/ShellIntegration.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/front/SSHSessionHandle.hpp"
#include "ssh/library/LibrarySSHSession.hpp"
#include "ssh/session/SSHSession.hpp"

namespace kestrix {

namespace asio = boost::asio;
using Kind = TerminalBuffer::Line::Kind;

namespace {

// Whatever is not idle, disconnected or failed counts as active, so a state added later would hold
// back an unforced connect until it is listed here.
bool isActiveState(const SSHConnectionState& state) {
    switch (state.stateCase()) {
    case SSHConnectionState::Case::idle:
    case SSHConnectionState::Case::disconnected:
    case SSHConnectionState::Case::failed: return false;
    default: return true;
    }
}

// A missing banner gives an empty string; `2.0` and `demo` give `2.0 demo`.
std::string bannerText(const std::optional<SSHProtocolBanner>& banner) {
    if (!banner) return {};
    return banner->protocolVersion + " " + banner->softwareVersion;
}

// Writes two hex digits per byte and shortens the text for display: 16 bytes give 32 digits and
// are shown whole, while 20 bytes give 40 digits, of which the first 32 remain, followed by an
// ellipsis.
std::string hexIdentifier(const ByteBuffer& bytes) {
    std::string text;
    // Room for two digits and the terminating zero that snprintf writes.
    char digits[3];
    for (const auto byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(byte));
        text += digits;
    }
    if (text.size() > 32) text = text.substr(0, 32) + "\u2026";
    return text;
}

// Stops the running coroutine's awaits from throwing merely because it was cancelled; each step checks
// cancellation where it matters.
asio::awaitable<void> keepRunningWhenCancelled() {
    // The setting belongs to the whole chain of awaits started by one spawn, so making it in this
    // helper also holds for the caller and what the caller awaits later.
    co_await asio::this_coro::throw_if_cancelled(false);
}

}  // namespace

void TerminalSessionViewModel::connectIfNeeded() {
    // Tested apart from the state because a run is busy before its state says connecting:
    // performConnect awaits the accumulator's reset in between.
    if (isBusy_) return;
    if (isActiveState(connectionState_)) return;
    connect(false);
}

void TerminalSessionViewModel::connect(bool force) {
    // A connect asked for here is not an automatic one. The reconnect task sets the flag itself
    // and calls startConnectRun directly, since going through connect would clear it.
    automaticConnectRun_ = false;
    startConnectRun(force);
}

// Covers both phases of a reconnect: the pause before the attempt, while reconnectTask_ is set,
// and the attempt itself, while the flag is set and its connect task is unfinished.
bool TerminalSessionViewModel::isAutomaticallyReconnecting() const {
    // A finished run's handle may still be held: its coroutine starts before the handle is stored.
    return reconnectTask_ != nullptr || (automaticConnectRun_ && connectTask_ && !connectTask_->isFinished());
}

// Without force a request is dropped when a run is stored or the state is active, and queued when
// a disconnect is under way. With force it replaces the stored run.
void TerminalSessionViewModel::startConnectRun(bool force) {
    if (!force) {
        if (connectTask_) {
            logDebug("ignoring duplicate connect request for " + hostLogLabel());
            return;
        }
        // Has to be tested before the state: while a disconnect is still working the state may be
        // active, and the request would then be ignored instead of queued.
        if (disconnectTask_) {
            cancelTask(reconnectTask_, false);
            logDebug("queued connect after disconnect for " + hostLogLabel());
            // Kept in connectTask_, so a further unforced request counts as a duplicate while this
            // one waits.
            connectTask_ = spawn(connectTaskBody(weak_from_this(), nullptr, disconnectTask_, false));
            return;
        }
        if (isActiveState(connectionState_)) {
            logDebug("ignoring connect request while state is " + std::string(toString(connectionState_.stateCase())));
            return;
        }
    }
    // The replaced run is cancelled and then awaited, so two runs never overlap.
    auto previous = connectTask_;
    // The client's connect is awaited uninterruptibly, so cancelling the task would not end a wait
    // for a connection slot. The new run awaits the old one and would be held up by it.
    cancelConnectionSlotWait();
    cancelTask(connectTask_, false);
    cancelTask(reconnectTask_, false);
    connectTask_ = spawn(connectTaskBody(weak_from_this(), std::move(previous), disconnectTask_, force));
}

// Body of a connect run: waits for the replaced run, then for a running disconnect, then connects
// and gives up the slot.
asio::awaitable<void> TerminalSessionViewModel::connectTaskBody(Weak weak, TaskPointer previous, TaskPointer disconnectTask,
                                                                bool force) {
    // Comes before the other awaits: even a cancelled run must wait for its predecessor and clear
    // its entry at the end, and an exception would skip both.
    co_await keepRunningWhenCancelled();
    auto turn = co_await awaitConnectSlot(weak, std::move(previous));
    const TaskPointer self = std::move(turn.self);
    auto session = std::move(turn.session);
    if (!session) co_return;
    if (disconnectTask) {
        session->logDebug("waiting for disconnect before reconnecting");
        // Let go during the wait, so that this waiting task does not hold the session; it is
        // locked again afterwards.
        session.reset();
        auto wait = TerminalSessionTask::wait(disconnectTask);
        co_await std::move(wait);
        session = weak.lock();
        if (!session) co_return;
        // The disconnect just awaited has already taken the old connection down, so no further
        // teardown is asked for, whatever force says.
        auto run = session->performConnect(false);
        co_await std::move(run);
    } else {
        auto run = session->performConnect(force);
        co_await std::move(run);
    }
    // A newer run may have taken the slot meanwhile; only this run's own entry is cleared.
    if (session->connectTask_ == self) session->connectTask_.reset();
}

// Puts the state that belongs to a single connection back to its start and takes the busy flag.
// performConnect calls it after its checks and then clears the accumulator, decoder and pending
// text itself. The reconnect counter is left alone, so it goes on counting across attempts.
void TerminalSessionViewModel::resetPerConnectionState() {
    shellPromptMarkerSeen_ = false;
    shellOpenedAt_.reset();
    serverEndedSessionAtOnce_ = false;
    ++connectionGeneration_;
    // While this flag is set, handleShellTermination stays silent and no automatic reconnect is
    // allowed, so it must not carry over to the new shell.
    userInitiatedDisconnect_ = false;
    unsentInputSaid_ = false;
    cancelTask(reconnectTask_);
    setBusy(true);
    if (lastError_) {
        lastError_.reset();
        notify(Property::lastError);
    }
    if (pendingHostKeyState_) {
        pendingHostKeyState_.reset();
        notify(Property::pendingHostKeyState);
    }
    pendingRemoteShellStartupFailure_.reset();
    // A time left from the previous connection would otherwise count in the three-second tests
    // made for this one.
    lastCommandSentAt_.reset();
    cancelCommandTimers();
    commandAwaitingItsLine_.reset();
    commandTracker_.resetActiveCommandState();
    publishTrackingState();
    recentOutputBuffer_.clear();
    localDraftInput_.clear();
    isTrackingLocalDraftInput_ = false;
    lineEditedInShell_ = false;
    keysTypedBeforePrompt_.clear();
    lineTypedAcrossPrompt_.reset();
    bracketedPasteEnabled_ = false;
    promptDetector_.lastObservedPromptLine.reset();
    promptLearnedFromTypedRow_ = false;
    shellDrawsTypedLines_ = false;
    markerExtractor_.reset();
    terminalControlAuditor_.reset();
    terminalControlAuditor_.counters = {};
    outputFloodGate_.reset();
    outputLineFilter_.reset();
    terminalRenderFramesCoalesced_ = 0;
    updateDebugSnapshot([](DebugSnapshot& snapshot) {
        zeroOutputDiagnostics(snapshot);
    });
    // The new shell has no hook yet; a leftover true would make installShellIntegration return
    // without sending one.
    shellIntegrationInstalled_ = false;
    shellIntegrationHookPending_ = false;
    cancelTask(shellIntegrationHookTask_);
    echoExpectations_.clear();
    startupOutputBeforePrompt_.clear();
    firstPromptObserved_ = false;
    cancelTask(outputFlushTask_);
}

namespace {

// What puts an emulator showing `screen` back in its plain state and the cursor on a new line under the last
// row written, so a new shell carries on below the screen of the lost one.
std::string continuationBelowScreen(const TerminalANSIEmulator::Snapshot& screen) {
    std::string text;
    // The alternate screen is left first, so that the resets below act on the main screen.
    if (screen.alternateScreenActive) text += "\x1b[?1049l";
    // Restores the full scroll region, plain attributes, a visible cursor and normal cursor keys,
    // and turns off bracketed paste, mouse tracking and focus reports: modes that a program on the
    // lost connection may have left on.
    text += "\x1b[r\x1b[0m\x1b[?25h\x1b[?1l\x1b[?2004l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?1004l";
    // Rows count from 0 here, and -1 stands for no row found.
    std::int64_t lastRow = screen.cursor ? screen.cursor->row : -1;
    // The snapshot then shows the alternate screen and tells nothing about the rows of the main
    // one, so the bottom row is assumed.
    if (screen.alternateScreenActive) lastRow = screen.rows - 1;
    for (std::int64_t row = 0; row < screen.rows; ++row) {
        const auto index = static_cast<std::size_t>(screen.screenTopLine + row);
        if (index >= screen.lines.size()) break;
        const std::string_view line = screen.lines[index].plainText;
        // Rows made of blanks do not count, and max keeps the cursor's row when it lies below the
        // last text.
        if (line.find_first_not_of(' ') != std::string_view::npos) lastRow = std::max(lastRow, row);
    }
    // Neither text nor a cursor was found, so the new shell starts at the top left without a line
    // break.
    if (lastRow < 0) return text + "\x1b[H";
    // Terminal rows count from 1: lastRow 4 moves the cursor to row 5, and the break takes it to
    // row 6. On the bottom row the line feed scrolls the screen up by one instead.
    return text + "\x1b[" + std::to_string(lastRow + 1) + ";1H\r\n";
}

}  // namespace

// Carries out one attempt from teardown to open shell. connectAndOpenShell clears the busy flag
// when it succeeds; after an exception this method sorts cancellation from failure, handles it and
// clears the flag itself.
asio::awaitable<void> TerminalSessionViewModel::performConnect(bool replaceExisting) {
    auto keepAlive = shared_from_this();
    if (replaceExisting) {
        // While this is set, the old shell's end is merely logged. Otherwise the teardown would be
        // reported as a lost connection and could schedule a reconnect.
        suppressShellCloseSideEffects_ = true;
        auto teardown = performDisconnect(false);
        co_await std::move(teardown);
        suppressShellCloseSideEffects_ = false;
    }
    // Another run owns the busy flag: refuse without touching it, so the running one keeps its state.
    if (isBusy_) {
        logDebug("refusing connect while another connect or disconnect runs for " + hostLogLabel());
        co_return;
    }
    // Cancellation does not throw in runs that began with keepRunningWhenCancelled, so it has to
    // be asked for.
    if (co_await terminal_session::isCancelled()) {
        logDebug("connect task cancelled before starting for " + hostLogLabel());
        setBusy(false);
        co_return;
    }

    resetPerConnectionState();
    {
        auto reset = terminal_session::uninterruptible(outputAccumulator_->reset());
        co_await std::move(reset);
    }
    outputIntake_.reset();

    // The scheduled flush and the text it would draw belong to the previous connection, so both go
    // before the new shell can write.
    cancelTask(renderFlushTask_);
    pendingTerminalRenderText_.clear();
    forgetSubmittedLineCaptures();
    outputDecoder_.reset();
    if (!remoteTranscriptText_.empty()) {
        remoteTranscriptText_.clear();
        notify(Property::remoteTranscriptText);
    }
    transcriptOutputSanitizer_.pending.clear();
    // The last reported size wins. Without one the requested size is used with a lower bound: a
    // request for 10 by 5 becomes 20 by 8.
    const auto size = lastViewport_.value_or(Viewport{std::max<std::int64_t>(request_.initialColumns, 20),
                                                      std::max<std::int64_t>(request_.initialRows, 8)});
    // After a lost connection the old screen stays, and connectAndOpenShell lets the new shell go
    // on below it.
    if (!keepsScreenOfLostConnection()) {
        resetTerminalRender(size.columns, size.rows);
    }
    refreshSearchMatches(true);
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.pendingRenderCharacters = 0;
        snapshot.viewport = std::to_string(request_.initialColumns) + "x" + std::to_string(request_.initialRows);
    });

    logDebug("starting connection for " + hostLogLabel());
    setConnectionState(SSHConnectionState::Case::connecting);
    appendSessionLine(texts_.format("Conectare la %@\u2026", {hostLogLabel()}), Kind::dim);

    // A catch block may not contain co_await, so the exception is stored and handled after the
    // block.
    std::exception_ptr failure;
    try {
        auto run = connectAndOpenShell();
        co_await std::move(run);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;

    // Reached after failure and cancellation alike; a successful run has returned above.
    if (auto handle = client_->session()) handle->discardStoredSecrets();
    // Cancellation shows either as the exception itself or just in the task's state, when another
    // error was thrown first. Both count, so a cancelled run reports no failure and schedules no
    // reconnect.
    const bool cancelled = terminal_session::isCancellationError(failure) || (co_await terminal_session::isCancelled());
    if (cancelled) {
        logDebug("connect task cancelled for " + hostLogLabel());
    } else {
        auto handling = handleConnectionFailure(toSSHError(failure, &SSHError::unknown));
        co_await std::move(handling);
    }
    setBusy(false);
}

// Connects, opens the shell and wires it to the session, throwing on failure or cancellation. The
// client's calls are awaited uninterruptibly, so a cancellation check follows each of them. Once
// the channel is stored in shellChannel_, cancellation is no longer looked at and the setup runs
// through.
asio::awaitable<void> TerminalSessionViewModel::connectAndOpenShell() {
    auto resolved = request_;
    if (connectionRequestResolver_) {
        auto resolving = connectionRequestResolver_(request_);
        resolved = co_await std::move(resolving);
    }
    // The report is posted to mainExecutor_ and carries a weak reference, so the session is
    // touched there and a report that comes after its end does nothing.
    resolved.connectionSlotWait.report = [weak = weak_from_this(), executor = mainExecutor_](std::optional<ConnectionSlotWait> wait) {
        asio::post(executor, [weak, wait] {
            if (const auto session = weak.lock()) session->setConnectionSlotWait(wait);
        });
    };
    // Shared between the session and the request: cancelConnectionSlotWait can thus reach the wait
    // that the client is in.
    connectionSlotWaitCancellation_ = std::make_shared<ConnectionSlotWaitCancellation>();
    resolved.connectionSlotWait.cancellation = connectionSlotWaitCancellation_;
    // A disconnect asked for before this point found no wait to end.
    if (co_await terminal_session::isCancelled()) throw boost::system::system_error(asio::error::operation_aborted);
    std::shared_ptr<SSHSessionHandle> handle;
    {
        auto connecting = terminal_session::uninterruptible(client_->connect(resolved));
        handle = co_await std::move(connecting);
    }
    if (co_await terminal_session::isCancelled()) throw boost::system::system_error(asio::error::operation_aborted);
    if (const auto banner = handle->remoteBanner()) {
        appendSessionLine("SSH " + banner->protocolVersion + " \u00b7 " + banner->softwareVersion, Kind::dim);
    }
    if (const auto algorithms = handle->negotiatedAlgorithms()) appendSessionLine(algorithms->summary(), Kind::dim);
    {
        auto refresh = refreshTransportDiagnostics(handle);
        co_await std::move(refresh);
    }

    std::shared_ptr<SSHShellChannel> channel;
    {
        auto opening = terminal_session::uninterruptible(client_->openShell());
        channel = co_await std::move(opening);
    }
    if (co_await terminal_session::isCancelled()) throw boost::system::system_error(asio::error::operation_aborted);
    shellChannel_ = channel;
    // Before anything the new shell writes: the kept screen is left as a plain screen and the shell goes on below.
    if (keepsScreenOfLostConnection()) {
        // Inserted at the front, because text already pending must also be drawn below the kept
        // screen.
        pendingTerminalRenderText_.insert(0, continuationBelowScreen(terminalRenderSnapshot_));
        scheduleRenderFlush();
    }
    // Used up by this shell: unless another loss sets it again, the next connect starts with a
    // cleared screen.
    keepsScreenOfLostConnection_ = false;
    const Weak weak = weak_from_this();
    {
        auto accumulator = outputAccumulator_;
        // Each shell gets an intake of its own. The handler shares ownership of it and of the
        // accumulator, so both stay valid for the handler after the session drops its reference.
        auto intake = std::make_shared<TerminalSessionOutputIntake>();
        outputIntake_ = intake;
        auto executor = mainExecutor_;
        auto install = terminal_session::uninterruptible(channel->setEventHandler([weak, accumulator, intake, executor](SSHShellChannel::Event event) {
            return outputHandler(weak, accumulator, intake, executor, std::move(event));
        }));
        co_await std::move(install);
    }
    {
        auto executor = mainExecutor_;
        // The callback merely starts a task on mainExecutor_, so handleShellTermination does not
        // run inside the channel's own call.
        auto install = terminal_session::uninterruptible(channel->setStateHandler([weak, executor](const SSHShellChannel::State& state) {
            if (weak.expired()) return;
            asio::co_spawn(executor, stateTaskBody(weak, state), asio::detached);
        }));
        co_await std::move(install);
    }
    // Follows the handlers, so that the hook's echo and a close of the shell find them in place.
    installShellIntegration();

    setConnectionState(SSHConnectionState::Case::connected);
    updateDebugSnapshot([](DebugSnapshot& snapshot) { snapshot.lastError.reset(); });
    // Starts the period that shellEndedSoonAfterOpening measures; user input after this point ends
    // it early.
    shellOpenedAt_ = std::chrono::steady_clock::now();
    userInputSinceShellOpen_ = false;
    reapplyViewportAfterShellOpen();
    recordingOutputSanitizer_.pending.clear();
    transcriptOutputSanitizer_.pending.clear();
    logDebug("connected and shell open for " + hostLogLabel());
    appendSessionLine(texts_.text("Canal shell deschis cu succes."), Kind::success);
    record(TerminalSessionRecordingEvent::SessionOpened{});
    setBusy(false);
}

asio::awaitable<void> TerminalSessionViewModel::stateTaskBody(Weak weak, SSHShellChannel::State state) {
    auto session = weak.lock();
    if (!session) co_return;
    using StateKind = SSHShellChannel::State::Kind;
    if (state.kind() == StateKind::closed || state.kind() == StateKind::failed) {
        // The shell's last words (a login shell's refusal, say) are processed before its close is.
        auto accumulator = session->outputAccumulator_;
        // Drains what the shell wrote before its end and stops once the accumulator is empty. The
        // limit of 64 rounds keeps output that goes on arriving from putting off the close without
        // end.
        for (int batch = 0; batch < 64; ++batch) {
            auto pending = terminal_session::uninterruptible(accumulator->pendingByteCount());
            if (co_await std::move(pending) == 0) break;
            // This loop flushes by itself, so the flush scheduled for later is dropped first.
            cancelTask(session->outputFlushTask_);
            auto flush = session->performOutputFlush();
            co_await std::move(flush);
        }
    }
    session->handleShellTermination(state);
}

// Marks the hook as pending and sends it at once if a prompt was already seen; otherwise it waits
// for the fallback timer or an earlier trigger. Does nothing when the hook is in place or no
// channel exists.
void TerminalSessionViewModel::installShellIntegration() {
    if (!shellIntegrationEnabled_) {
        echoExpectations_.clear();
        logDebug(shellIntegrationDisabledLine(hostLogLabel()));
        return;
    }
    if (shellIntegrationInstalled_ || !shellChannel_) return;
    shellIntegrationHookPending_ = true;
    if (firstPromptObserved_) {
        sendPendingShellIntegrationHook();
        return;
    }
    restartShellIntegrationHookWait();
}

// Each call starts the one-second wait over; with no hook pending it leaves things as they are.
void TerminalSessionViewModel::restartShellIntegrationHookWait() {
    if (!shellIntegrationHookPending_) return;
    cancelTask(shellIntegrationHookTask_);
    shellIntegrationHookTask_ = spawn(shellIntegrationHookFallbackBody(weak_from_this()));
}

asio::awaitable<void> TerminalSessionViewModel::shellIntegrationHookFallbackBody(Weak weak) {
    if (!co_await terminal_session::sleepFor(std::chrono::seconds(1))) co_return;
    auto session = weak.lock();
    if (!session) co_return;
    // The handle is dropped before sending, because sendPendingShellIntegrationHook cancels the
    // stored task, which would be this one while it runs.
    session->shellIntegrationHookTask_.reset();
    session->sendPendingShellIntegrationHook();
}

// The pending flag lets one of several triggers through: whichever comes first clears it, and a
// later one returns.
void TerminalSessionViewModel::sendPendingShellIntegrationHook() {
    if (!shellIntegrationHookPending_) return;
    shellIntegrationHookPending_ = false;
    cancelTask(shellIntegrationHookTask_);
    // Sent as an input operation, so the script takes its turn among the other queued input.
    enqueueInputOperation([](std::shared_ptr<TerminalSessionViewModel> session) { return session->writeShellIntegrationHook(); });
}

asio::awaitable<void> TerminalSessionViewModel::writeShellIntegrationHook() {
    auto keepAlive = shared_from_this();
    auto channel = shellChannel_;
    // Tested again because the operation may have waited in the queue while the channel went away
    // or another hook was installed.
    if (shellIntegrationInstalled_ || !channel) co_return;
    // Registered before the write: the echo may arrive before the write completes.
    // A fresh secret for this shell: only reports that carry it make history rows.
    markerExtractor_.reportNonce = makeCommandMarkerNonce();
    const std::string script = shellIntegrationHookScript(markerExtractor_.reportNonce);
    echoExpectations_.expectHookScriptEcho(script);
    recordBytesSent(static_cast<std::int64_t>(script.size()));
    // Taken after the script was counted, so it is the total including the hook.
    bytesSentWithHook_ = totalBytesSent_;
    std::exception_ptr failure;
    try {
        auto send = terminal_session::uninterruptible(channel->send(script));
        co_await std::move(send);
    } catch (...) {
        failure = std::current_exception();
    }
    // On failure the installed flag stays false, and the session is not treated as one whose shell
    // runs the hook.
    if (failure) {
        writeLog(RuntimeLog::Level::error, "SSH",
                          shellIntegrationInstallFailedLine(hostLogLabel(),
                                                            toSSHError(failure, &SSHError::writeFailed).description()));
        co_return;
    }
    shellIntegrationInstalled_ = true;
    awaitingHookPrompt_ = true;
    droppingHookPromptStatus_ = false;
    logDebug(shellIntegrationInstalledLine(hostLogLabel()));
}

// Takes back what writeShellIntegrationHook set, including the secret for reports. The enabled
// switch is not touched, so the next connection tries the hook again.
void TerminalSessionViewModel::declineShellIntegration() {
    // The login shell runs no hook: prompts are told by their shape, as without one.
    shellIntegrationInstalled_ = false;
    awaitingHookPrompt_ = false;
    droppingHookPromptStatus_ = false;
    markerExtractor_.reportNonce.clear();
    logDebug(shellIntegrationDeclinedLine(hostLogLabel()));
}

void TerminalSessionViewModel::reapplyViewportAfterShellOpen() {
    cancelTask(resizeTask_);
    // A size reported during the connect is newer than the one applied before it: it is applied whole now.
    if (const auto pending = pendingViewport_) {
        // Runs with no delay, in contrast to a resize that waits for further changes, since the
        // shell is already open.
        resizeTask_ = spawn(resizeTaskBody(weak_from_this(), pending->columns, pending->rows, std::chrono::milliseconds(0)));
        return;
    }
    // If no size was ever applied, the shell keeps the one it was opened with.
    if (!lastViewport_) return;
    resizeTask_ = spawn(reapplyViewportTaskBody(weak_from_this(), *lastViewport_));
}

asio::awaitable<void> TerminalSessionViewModel::reapplyViewportTaskBody(Weak weak, Viewport viewport) {
    auto session = weak.lock();
    if (!session) co_return;
    auto resize = session->resizeRemoteTerminal(viewport.columns, viewport.rows);
    co_await std::move(resize);
}

// Reads the handle's details first and then fills the snapshot in a single update. Missing values
// are written as empty, so nothing from an earlier connection lingers. Called after a connect and
// again after a failure.
asio::awaitable<void> TerminalSessionViewModel::refreshTransportDiagnostics(std::shared_ptr<SSHSessionHandle> handle) {
    if (!handle) co_return;
    const auto localBanner = handle->localBanner();
    const auto identifier = handle->sessionIdentifier();
    const auto accepted = handle->authenticatedAuthMethod();
    const auto remoteBanner = handle->remoteBanner();
    const auto algorithms = handle->negotiatedAlgorithms();
    const auto hostKey = handle->receivedHostKey();
    const auto backend = handle->transportBackend();
    const auto fallback = handle->transportFallbackDescription();
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.transportBackend = backend == SSHTransportBackend::custom ? "Kestrix custom" : "Library SSH";
        snapshot.authenticatedAuthMethod = accepted;
        snapshot.transportFallback = fallback;
        snapshot.localBanner = localBanner ? std::optional(bannerText(localBanner)) : std::nullopt;
        snapshot.remoteBanner = remoteBanner ? std::optional(bannerText(remoteBanner)) : std::nullopt;
        snapshot.negotiatedAlgorithms = algorithms ? std::optional(algorithms->summary()) : std::nullopt;
        snapshot.sessionIdentifier = identifier ? std::optional(hexIdentifier(*identifier)) : std::nullopt;
        snapshot.serverHostKey = hostKey ? std::optional(hostKey->algorithm + " \u00b7 " + hostKey->fingerprint) : std::nullopt;
        snapshot.viewport = lastViewport_ ? std::optional(std::to_string(lastViewport_->columns) + "x" +
                                                          std::to_string(lastViewport_->rows))
                                          : std::nullopt;
    });
    co_return;
}

// Takes the object out before cancelling it, so a second call finds nothing and returns.
void TerminalSessionViewModel::cancelConnectionSlotWait() {
    if (const auto cancellation = std::exchange(connectionSlotWaitCancellation_, nullptr)) cancellation->cancel();
}

// Requests a teardown. The user flag is set before the duplicate test, so even a repeated request
// keeps the session from reconnecting by itself.
void TerminalSessionViewModel::disconnect() {
    automaticConnectRun_ = false;
    cancelConnectionSlotWait();
    cancelTask(connectTask_);
    cancelTask(reconnectTask_, false);
    userInitiatedDisconnect_ = true;
    if (disconnectTask_) {
        logDebug("ignoring duplicate disconnect request for " + hostLogLabel());
        return;
    }
    disconnectTask_ = spawn(disconnectTaskBody(weak_from_this()));
}

asio::awaitable<void> TerminalSessionViewModel::disconnectTaskBody(Weak weak) {
    // The teardown has to run to its end even when this task is cancelled.
    co_await keepRunningWhenCancelled();
    auto session = weak.lock();
    if (!session) co_return;
    auto teardown = session->performDisconnect(true);
    co_await std::move(teardown);
    // Cleared after the teardown, so until then startConnectRun queues an unforced connect behind
    // it.
    session->disconnectTask_.reset();
}

// Closes the channel, then the client, then clears the local state. For a user's request it also
// resets the reconnect counter and writes and records the closing; performConnect passes false,
// which leaves these out.
asio::awaitable<void> TerminalSessionViewModel::performDisconnect(bool userInitiated) {
    auto keepAlive = shared_from_this();
    setBusy(true);
    // Stopped before the first await, so that none of them sends or draws while the teardown is
    // suspended.
    cancelTask(inputTask_);
    cancelTask(outputFlushTask_);
    cancelTask(renderFlushTask_);
    cancelTask(terminalBufferPublishTask_);
    cancelTask(interruptFollowUpTask_);
    pendingTerminalBufferPublish_ = false;
    {
        auto reset = terminal_session::uninterruptible(outputAccumulator_->reset());
        co_await std::move(reset);
    }
    outputIntake_.reset();
    if (userInitiated) {
        automaticReconnectAttempts_ = 0;
        cancelTask(reconnectTask_);
    }
    // The copy keeps the channel alive through its close, even if the close is reported meanwhile
    // and handleShellTermination resets shellChannel_.
    if (auto channel = shellChannel_) {
        auto close = terminal_session::uninterruptible(channel->close());
        co_await std::move(close);
        shellChannel_.reset();
    }
    cancelTask(resizeTask_);
    // A size reported while the old session went away is the one the next shell opens with.
    if (const auto pending = pendingViewport_) applyViewport(pending->columns, pending->rows);
    {
        auto drop = terminal_session::uninterruptible(client_->disconnect());
        co_await std::move(drop);
    }
    flushPendingOutputOnClose();
    setConnectionState(SSHConnectionState::Case::disconnected);

    if (pendingHostKeyState_) {
        pendingHostKeyState_.reset();
        notify(Property::pendingHostKeyState);
    }
    pendingRemoteShellStartupFailure_.reset();
    lastCommandSentAt_.reset();
    promptDetector_.lastObservedPromptLine.reset();
    promptLearnedFromTypedRow_ = false;
    cancelCommandTimers();
    commandAwaitingItsLine_.reset();
    // The running command is reset rather than completed, so no completion is logged or recorded
    // here.
    commandTracker_.resetActiveCommandState();
    publishTrackingState();
    isTrackingLocalDraftInput_ = false;
    bracketedPasteEnabled_ = false;
    shellIntegrationInstalled_ = false;
    recentOutputBuffer_.clear();
    localDraftInput_.clear();
    markerExtractor_.reset();
    echoExpectations_.clear();
    outputLineFilter_.reset();
    flushPendingUTF8Bytes();

    if (userInitiated) {
        appendSessionLine(texts_.text("Conexiunea SSH a fost închisă."), Kind::warning);
        record(TerminalSessionRecordingEvent::SessionClosed{std::string("Disconnected by user"), std::nullopt});
    }
    updateDebugSnapshot([](DebugSnapshot& snapshot) { snapshot.shellState = "closed"; });
    logDebug("disconnected session for " + hostLogLabel());
    // Needed for a replacement as well: performConnect tests the busy flag right after this
    // teardown and would refuse to go on.
    setBusy(false);
}

void TerminalSessionViewModel::trustHostKeyAndReconnect() {
    if (pendingHostKeyState_) {
        // A repeated request for a key whose trust is already under way returns here; otherwise it
        // would cancel that run and start over.
        if (const auto* unknown = pendingHostKeyState_->asUnknown(); unknown && trustOfKeyRuns(unknown->key)) return;
    }
    auto previous = connectTask_;
    cancelConnectionSlotWait();
    cancelTask(connectTask_, false);
    // Takes the connect slot, so an unforced connect counts as a duplicate meanwhile and the trust
    // waits for the run it replaces.
    connectTask_ = spawn(trustTaskBody(weak_from_this(), std::move(previous)));
    noteTrustTask();
}

asio::awaitable<TerminalSessionViewModel::ConnectSlotTurn> TerminalSessionViewModel::awaitConnectSlot(Weak weak,
                                                                                                    TaskPointer previous) {
    ConnectSlotTurn turn;
    // Noted before the wait, because a newer run may take the slot during it; the callers compare
    // against this handle before they clear the slot.
    if (auto session = weak.lock()) turn.self = session->connectTask_;
    if (previous) {
        auto wait = TerminalSessionTask::wait(previous);
        co_await std::move(wait);
    }
    // Locked again after the wait, which itself holds no reference. An empty session tells the
    // caller to stop.
    turn.session = weak.lock();
    co_return turn;
}

// Follows the same steps as connectTaskBody, but without a separate wait for a disconnect.
asio::awaitable<void> TerminalSessionViewModel::trustTaskBody(Weak weak, TaskPointer previous) {
    co_await keepRunningWhenCancelled();
    auto turn = co_await awaitConnectSlot(weak, std::move(previous));
    const TaskPointer self = std::move(turn.self);
    auto session = std::move(turn.session);
    if (!session) co_return;
    auto body = session->performTrustAndReconnect();
    co_await std::move(body);
    if (session->connectTask_ == self) session->connectTask_.reset();
}

// Stores trust in the key the user was asked about and connects anew. It returns without effect
// when no question is open or the client has no session handle left.
asio::awaitable<void> TerminalSessionViewModel::performTrustAndReconnect() {
    auto keepAlive = shared_from_this();
    if (!pendingHostKeyState_) co_return;
    // Yields null for a changed key, so just an unknown key can be accepted this way.
    const auto* unknown = pendingHostKeyState_->asUnknown();
    if (unknown == nullptr) co_return;
    // Copied because the pending state may be reset while the trust call is suspended, which would
    // leave the pointer dangling.
    const auto key = unknown->key;
    auto handle = client_->session();
    if (!handle) co_return;

    std::exception_ptr failure;
    try {
        auto trust = terminal_session::uninterruptible(handle->trustHostKey(key));
        co_await std::move(trust);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // After a cancellation the question stays open and no error is shown.
        if (terminal_session::isCancellationError(failure)) {
            logDebug("trust-and-reconnect task cancelled for " + hostLogLabel());
            co_return;
        }
        auto handling = handleConnectionFailure(toSSHError(failure, &SSHError::unknown));
        co_await std::move(handling);
        co_return;
    }

    appendSessionLine(texts_.format("Host key trust-uită: %@", {key.fingerprint}), Kind::success);
    if (onLogEvent_) {
        AppLogEvent event;
        event.hostID = host_.id;
        event.hostName = host_.name;
        event.source = "Security";
        event.level = LogRow::Level::ok;
        event.message = "Trusted host key";
        event.category = LogRow::Category::security;
        event.details = key.algorithm + " \u00b7 " + key.fingerprint;
        onLogEvent_(event);
    }
    pendingHostKeyState_.reset();
    notify(Property::pendingHostKeyState);
    // The connection that raised the question is torn down first.
    auto reconnect = performConnect(true);
    co_await std::move(reconnect);
}

// Reports a failed attempt, ends the command state, opens a host key question if the key was the
// cause and finally tries to schedule a reconnect.
asio::awaitable<void> TerminalSessionViewModel::handleConnectionFailure(SSHError error) {
    auto keepAlive = shared_from_this();
    // Decides whether the recording is closed below. scheduleAutomaticReconnect asks again at the
    // end, when a host key question may have been added.
    const bool willReconnect = shouldAttemptAutomaticReconnect(error);
    lastError_ = error;
    notify(Property::lastError);
    shellChannel_.reset();
    setConnectionState(SSHConnectionState::failed(error));
    updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.lastError = error.description(); });
    writeLog(RuntimeLog::Level::error, "SSH", "connection failure for " + hostLogLabel() + ": " + error.description());
    appendSessionLine(texts_.sshErrorDescription(error), Kind::error);
    // A running command ends as failed and is reported as such; without one there is just leftover
    // state to clear.
    if (commandTracker_.activeCommandSummary()) {
        completeCommandTracking(CommandSummary::Status::failed);
    } else {
        abortCommandTracking();
    }
    if (auto handle = client_->session()) {
        auto refresh = refreshTransportDiagnostics(handle);
        co_await std::move(refresh);
    }
    if (error.errorCase() == SSHError::Case::hostKeyVerificationFailed) {
        if (auto handle = client_->session()) {
            if (const auto received = handle->receivedHostKey()) {
                // The error says no more than that verification failed. Asking again tells a
                // changed key from an unknown one.
                const auto verdict = handle->verifyHostKey(*received);
                AppLogEvent event;
                event.hostID = host_.id;
                event.hostName = host_.name;
                event.source = "Security";
                event.category = LogRow::Category::security;
                if (const auto* changed = verdict.asChanged()) {
                    // Storing the question also blocks automatic reconnects. A changed key cannot
                    // be accepted through performTrustAndReconnect, whereas the unknown one below
                    // can.
                    pendingHostKeyState_ = PendingHostKeyState{PendingHostKeyState::Changed{changed->record, changed->receivedKey}};
                    notify(Property::pendingHostKeyState);
                    const auto endpoint = host_.address + ":" + std::to_string(host_.port);
                    appendSessionLine(texts_.format("ATENȚIE: host key schimbată pentru %@.", {endpoint}), Kind::error);
                    appendSessionLine("Stored: " + changed->record.key.fingerprint, Kind::warning);
                    appendSessionLine("Received: " + changed->receivedKey.fingerprint, Kind::warning);
                    appendSessionLine(
                        texts_.text("Conexiunea rămâne blocată până verifici rotația și actualizezi manual host key-ul trusted."),
                        Kind::warning);
                    event.level = LogRow::Level::err;
                    event.message = "Host fingerprint mismatch";
                    event.details = "Stored: " + changed->record.key.algorithm + " \u00b7 " + changed->record.key.fingerprint +
                                    "\nReceived: " + changed->receivedKey.algorithm + " \u00b7 " + changed->receivedKey.fingerprint;
                    if (onLogEvent_) onLogEvent_(event);
                } else if (verdict.isUnknown()) {
                    pendingHostKeyState_ = PendingHostKeyState{PendingHostKeyState::Unknown{*received}};
                    notify(Property::pendingHostKeyState);
                    appendSessionLine(texts_.format("Host key necunoscută: %@. Confirmă trust-ul doar după verificare independentă.",
                                                     {received->fingerprint}),
                                      Kind::warning);
                    event.level = LogRow::Level::warn;
                    event.message = "Unknown host fingerprint";
                    event.details = received->algorithm + " \u00b7 " + received->fingerprint;
                    if (onLogEvent_) onLogEvent_(event);
                } else if (pendingHostKeyState_) {
                    // The key is neither changed nor unknown by now, so an older question no
                    // longer applies.
                    pendingHostKeyState_.reset();
                    notify(Property::pendingHostKeyState);
                }
            }
        }
    }
    if (!willReconnect) {
        record(TerminalSessionRecordingEvent::SessionClosed{error.description(),
                                                            TerminalSessionRecordingEvent::RecordingStatus::failed});
    }
    scheduleAutomaticReconnect(error);
}

// Handles each state the channel reports. For closed and failed it flushes the output, releases
// the channel, and then either stays silent for the session's own teardown or reports the end,
// completes the command and perhaps reconnects.
void TerminalSessionViewModel::handleShellTermination(const SSHShellChannel::State& state) {
    using StateKind = SSHShellChannel::State::Kind;
    const auto resetCommandRun = [this] { resetStreamingState(); };
    switch (state.kind()) {
    case StateKind::idle: return;
    case StateKind::open:
        updateDebugSnapshot([](DebugSnapshot& snapshot) { snapshot.shellState = "open"; });
        setConnectionState(SSHConnectionState::Case::connected);
        resetCommandRun();
        return;
    case StateKind::closing:
        updateDebugSnapshot([](DebugSnapshot& snapshot) { snapshot.shellState = "closing"; });
        setConnectionState(SSHConnectionState::Case::openingShell);
        return;
    case StateKind::closed: {
        // Comes before the lines about the close, so the shell's last output stands above them.
        flushPendingOutputOnClose();
        shellChannel_.reset();
        updateDebugSnapshot([](DebugSnapshot& snapshot) { snapshot.shellState = "closed"; });
        resetCommandRun();
        // Our own teardown closed it: the disconnect reports the close itself.
        if (suppressShellCloseSideEffects_ || userInitiatedDisconnect_) {
            logDebug("suppressing shell close side effects for " + hostLogLabel());
            return;
        }
        if (!pendingRemoteShellStartupFailure_) {
            // Has to precede shouldAttemptAutomaticReconnect, which tests the counter that this
            // may set back to zero.
            renewReconnectBudgetIfShellWasUsed();
            setConnectionState(SSHConnectionState::Case::disconnected);
            appendSessionLine(texts_.text("Shell-ul remote a închis canalul."), Kind::warning);
            // The shell ended on its own, most often through the very command that ran (`exit`): nothing
            // says that command failed, and its status never comes.
            completeCommandTracking(CommandSummary::Status::unknown);
            const auto error = SSHError::disconnected(std::string("Shell-ul remote a închis canalul"));
            // The recording is closed only when no further attempt follows.
            if (!shouldAttemptAutomaticReconnect(error)) {
                sayServerEndedSessionAtOnce();
                record(TerminalSessionRecordingEvent::SessionClosed{std::string("Shell-ul remote a închis canalul."), std::nullopt});
            }
            scheduleAutomaticReconnect(error);
            return;
        }
        // Copied before the field is cleared. A startup failure ends here and leads to no
        // reconnect.
        const auto failure = *pendingRemoteShellStartupFailure_;
        pendingRemoteShellStartupFailure_.reset();
        lastError_ = failure;
        notify(Property::lastError);
        updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.lastError = failure.description(); });
        setConnectionState(SSHConnectionState::failed(failure));
        writeLog(RuntimeLog::Level::error, "SSH",
                          "remote shell startup failed for " + hostLogLabel() + ": " + failure.description());
        completeCommandTracking(CommandSummary::Status::failed);
        record(TerminalSessionRecordingEvent::SessionClosed{failure.description(),
                                                            TerminalSessionRecordingEvent::RecordingStatus::failed});
        return;
    }
    case StateKind::failed: {
        const auto error = state.error().value_or(SSHError::unknown());
        // The channel already ended and the session said so: a second report of its end (the read and the
        // write side failing one after the other) neither repeats the lines nor spends another reconnect.
        if (!shellChannel_ && connectionState_.stateCase() == SSHConnectionState::Case::failed) {
            logDebug("ignoring repeated shell failure for " + hostLogLabel() + ": " + error.description());
            return;
        }
        flushPendingOutputOnClose();
        shellChannel_.reset();
        updateDebugSnapshot([](DebugSnapshot& snapshot) { snapshot.shellState = "failed"; });
        resetCommandRun();
        if (suppressShellCloseSideEffects_ || userInitiatedDisconnect_) {
            logDebug("suppressing shell failure side effects for " + hostLogLabel() + ": " + error.description());
            return;
        }
        renewReconnectBudgetIfShellWasUsed();
        updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.lastError = error.description(); });
        lastError_ = error;
        notify(Property::lastError);
        setConnectionState(SSHConnectionState::failed(error));
        appendSessionLine(texts_.sshErrorDescription(error), Kind::error);
        // Uses the same three-second limit as shouldAttemptAutomaticReconnect: a disconnect this
        // soon after a command gets the hint below and is not retried.
        if (error.errorCase() == SSHError::Case::disconnected && lastCommandSentAt_ &&
            std::chrono::steady_clock::now() - *lastCommandSentAt_ <= std::chrono::seconds(3)) {
            appendSessionLine(texts_.text("Serverul remote a închis sesiunea imediat după comandă. Verifică shell-ul utilizatorului, "
                                          "restricțiile contului sau politicile providerului de hosting."),
                              Kind::warning);
        }
        completeCommandTracking(CommandSummary::Status::failed);
        if (!shouldAttemptAutomaticReconnect(error)) {
            sayServerEndedSessionAtOnce();
            record(TerminalSessionRecordingEvent::SessionClosed{error.description(), std::nullopt});
        }
        // Set even when no automatic attempt follows, so a later manual connect finds it as well.
        keepsScreenOfLostConnection_ = true;
        scheduleAutomaticReconnect(error);
        return;
    }
    }
}

// Changes nothing, so it may be asked several times about one failure. A user's disconnect, an
// open host key question or a pending startup failure each rule a reconnect out.
bool TerminalSessionViewModel::shouldAttemptAutomaticReconnect(const SSHError& error) const {
    if (!autoReconnectEnabled_ || userInitiatedDisconnect_ || pendingHostKeyState_ || pendingRemoteShellStartupFailure_) {
        return false;
    }
    // With a maximum of 3, for example, counts 0 to 2 pass and 3 is refused.
    if (automaticReconnectAttempts_ >= maxAutomaticReconnectAttempts_) return false;
    switch (error.errorCase()) {
    case SSHError::Case::timeout:
    case SSHError::Case::readFailed:
    case SSHError::Case::writeFailed: return true;
    case SSHError::Case::disconnected:
        // A command sent 2 seconds ago gives false; one sent 5 seconds ago, or none at all, gives
        // true.
        return !(lastCommandSentAt_ && std::chrono::steady_clock::now() - *lastCommandSentAt_ <= std::chrono::seconds(3));
    // Everything not listed, such as a failed host key check, is not retried.
    default: return false;
    }
}

// Tests the conditions itself, so callers may pass any error. The attempt is counted when it is
// scheduled, so after a reset the first message already shows 1.
void TerminalSessionViewModel::scheduleAutomaticReconnect(const SSHError& error) {
    if (!shouldAttemptAutomaticReconnect(error)) return;
    keepsScreenOfLostConnection_ = true;
    automaticReconnectAttempts_ += 1;
    cancelTask(reconnectTask_);
    appendSessionLine(texts_.format("Reconectare automată în 1.5s (%d/%d)\u2026",
                                     {automaticReconnectAttempts_, maxAutomaticReconnectAttempts_}),
                      Kind::dim);
    reconnectTask_ = spawn(reconnectTaskBody(weak_from_this()));
}

// True for a shell that ended within 5 seconds without user input: an end after 2 seconds counts,
// one after 6 does not. Any input, or no shell opened at all, gives false.
bool TerminalSessionViewModel::shellEndedSoonAfterOpening() const {
    constexpr auto inUseAfter = std::chrono::seconds(5);
    return shellOpenedAt_ && !userInputSinceShellOpen_ && std::chrono::steady_clock::now() - *shellOpenedAt_ < inUseAfter;
}

// A shell that lasted or was typed into gives back the full number of attempts. One that the
// server ends at once keeps the count, so repeated reconnects run into the maximum.
void TerminalSessionViewModel::renewReconnectBudgetIfShellWasUsed() {
    if (shellOpenedAt_ && !shellEndedSoonAfterOpening()) automaticReconnectAttempts_ = 0;
}

// Called where no reconnect follows, to explain why. It stays silent when the shell had been in
// use.
void TerminalSessionViewModel::sayServerEndedSessionAtOnce() {
    if (!shellEndedSoonAfterOpening()) return;
    serverEndedSessionAtOnce_ = true;
    logDebug("server ended the session right after it opened; no automatic reconnect for " + hostLogLabel());
    appendSessionLine(texts_.text("Serverul a încheiat sesiunea imediat după deschidere; nu mai reconectez automat. "
                                  "⚡ Connect deschide o sesiune nouă."),
                      Kind::warning);
}

asio::awaitable<void> TerminalSessionViewModel::reconnectTaskBody(Weak weak) {
    if (!co_await terminal_session::sleepFor(automaticReconnectDelay)) co_return;
    auto session = weak.lock();
    if (!session) co_return;
    // The attempt runs as a connect run, so a disconnect cancels it as it cancels any other.
    session->reconnectTask_.reset();
    session->automaticConnectRun_ = true;
    // Forced, so the tests for duplicates and active states are passed over and what is left of
    // the old connection is torn down.
    session->startConnectRun(true);
}

}  // namespace kestrix
