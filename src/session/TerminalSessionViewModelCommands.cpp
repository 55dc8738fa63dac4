/*
 * Follows a shell command from its submission to its end and keeps the published counters,
 * recording, log and timers in step with it. Starting a command closes what the previous one left,
 * then arms a periodic diagnostics task; completing or aborting it cancels the command timers
 * again. After an interrupt, one task reports that output still arrives, while another waits for
 * quiet and then ends the command itself. These tasks hold the session weakly and look it up again
 * after each sleep. The rest sends urgent input past the input queue and shortens a backlog of
 * output that has not been drawn yet.
 */
#include <algorithm>
#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "platform/RuntimeLog.hpp"
#include "platform/Text.hpp"
#include "session/TerminalSessionSecretMasking.hpp"
#include "session/TerminalSessionTask.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "shell/CommandInterrupt.hpp"
#include "shell/ShellIntegrationOutput.hpp"

namespace kestrix {

namespace asio = boost::asio;

namespace {

// The pause between two looks at a running command: tick 3 comes about 30 seconds after its
// tracking began.
constexpr auto commandDiagnosticsInterval = std::chrono::seconds(10);
// Bounds the list of remembered secret values; a 65th value pushes out the oldest.
constexpr std::size_t maximumKnownSecretValues = 64;

// The info case leaves the switch by break, so the final return also covers a value outside the
// enumeration.
LogRow::Level logLevel(CommandLogEvent::Level level) {
    switch (level) {
    case CommandLogEvent::Level::ok: return LogRow::Level::ok;
    case CommandLogEvent::Level::warn: return LogRow::Level::warn;
    case CommandLogEvent::Level::err: return LogRow::Level::err;
    case CommandLogEvent::Level::info: break;
    }
    return LogRow::Level::info;
}

}  // namespace

// Built afresh on each call, so a command is started with the flags as they stand at that moment.
CommandTrackingSwitches TerminalSessionViewModel::trackingSwitches() const {
    return CommandTrackingSwitches{shellIntegrationEnabled_, shellIntegrationInstalled_, commandExitMarkersEnabled_};
}

// Notifies for each listed property whether or not it changed, so callers need not work out what a
// tracker call touched. Call it after the tracker was updated, so that an observer reading during
// the notification finds the new state.
void TerminalSessionViewModel::publishTrackingState() {
    for (const auto property : {Property::isAwaitingPrompt, Property::activeCommandStartedAt,
                                Property::activeCommandOutputLineCount, Property::activeCommandOutputByteCount,
                                Property::interruptStatusText, Property::lastCompletedCommand,
                                Property::lastCompletedCommandOutputText, Property::totalCommandsStarted,
                                Property::totalCommandsCompleted, Property::commandHistory}) {
        notify(property);
    }
}

void TerminalSessionViewModel::cancelCommandTimers() {
    cancelTask(interruptPromptRecoveryTask_);
    cancelTask(interruptFollowUpTask_);
    cancelTask(commandDiagnosticsTask_);
}

// Begins tracking one command run. The text is optional: without it no secrets are gathered, but
// the run is still counted, recorded and watched.
void TerminalSessionViewModel::startCommandTracking(std::optional<std::string> command, CommandSummary::Origin origin) {
    // A completion names no command and applies to whichever one the tracker holds, so a pending
    // one is settled before the new command takes its place.
    completeCommandAwaitingItsLine();
    shellPromptMarkerSeen_ = false;
    if (command) {
        // The text has to be read here, before it is moved into the tracker further down. A value
        // already known is skipped and keeps its place, so repeating a secret does not push older
        // ones out.
        for (auto& value : maskedSecretValues(*command)) {
            if (std::find(knownSecretValues_.begin(), knownSecretValues_.end(), value) != knownSecretValues_.end()) continue;
            knownSecretValues_.push_back(std::move(value));
            // Values are added one at a time, so removing a single element from the front is
            // enough to hold the limit.
            if (knownSecretValues_.size() > maximumKnownSecretValues) knownSecretValues_.erase(knownSecretValues_.begin());
        }
    }
    cancelCommandTimers();
    deferredPromptStart_ = false;
    recentOutputBuffer_.clear();
    // What the command's run writes begins on the row its line was typed on, after its prompt.
    recentOutputStartsOnPromptRow_ = true;
    outputFloodGate_.reset();
    outputLineFilter_.reset();
    // The command text is moved away here; the steps below rely on what the tracker returned
    // instead.
    auto started = commandTracker_.startCommandTracking(std::move(command), origin, Date::now(), hostLogLabel(),
                                                        trackingSwitches());
    // An earlier command's interrupt notice does not belong to this one.
    commandTracker_.setInterruptStatusText(std::nullopt);
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.commandsStarted = commandTracker_.totalCommandsStarted();
        snapshot.lastCommand = started.lastCommandPreview;
    });
    if (onRecordingEvent_) onRecordingEvent_(started.recordingEvent);
    logDebug(started.debugLine);
    publishTrackingState();
    // Scheduled after cancelCommandTimers above, which would otherwise stop the new task at once.
    scheduleCommandDiagnostics(started.summary.id);
}

void TerminalSessionViewModel::leaveKeysTypedWhileCommandRan() {
    // They were its input (the `q` that quits a pager) or the start of the next line the shell reads: that line is
    // what the screen shows after the prompt, not the keys.
    if (isTrackingLocalDraftInput_ && !localDraftInput_.empty()) {
        // A draft such as `ls` that passes localDraftIsPlain is remembered as text. Any other
        // draft leaves an empty string, yet the line is marked as edited in the shell in both
        // cases. The copy has to be taken before clearTrackedInput runs.
        keysTypedBeforePrompt_ = localDraftIsPlain() ? localDraftInput_ : std::string();
        lineEditedInShell_ = true;
    }
    clearTrackedInput();
}

// Ends the active command with the given status and reports it. If the tracker returns no result,
// the timers and the line filter are still reset and the properties published, but nothing is
// logged or recorded and the completed count in the snapshot stays.
void TerminalSessionViewModel::completeCommandTracking(CommandSummary::Status status, bool clearsTypedLine) {
    commandAwaitingItsLine_.reset();
    // Runs while the tracker still holds the command, so the flush falls within its run.
    flushRemoteHistoryFilterLine();
    auto completed = commandTracker_.completeCommandTracking(status, Date::now(), hostLogLabel());
    if (completed && clearsTypedLine) leaveKeysTypedWhileCommandRan();
    cancelCommandTimers();
    deferredPromptStart_ = false;
    outputLineFilter_.reset();
    if (completed) {
        logDebug(completed->debugLine);
        const auto exitCode = completed->summary.exitCode;
        updateDebugSnapshot([&](DebugSnapshot& snapshot) {
            snapshot.commandsCompleted = commandTracker_.totalCommandsCompleted();
            snapshot.lastExitCode = exitCode;
        });
        if (onRecordingEvent_) onRecordingEvent_(completed->recordingEvent);
        // The tracker decides whether a completion deserves a log entry; without an entry or a
        // listener the app log gets nothing.
        if (completed->logEvent && onLogEvent_) {
            AppLogEvent event;
            event.hostID = host_.id;
            event.hostName = host_.name;
            event.source = "SSH";
            event.level = logLevel(completed->logEvent->level);
            event.message = completed->logEvent->message;
            event.category = LogRow::Category::ssh;
            event.details = completed->logEvent->details;
            onLogEvent_(event);
        }
    }
    publishTrackingState();
}

// Drops the run without a result: unlike completeCommandTracking it emits no recording event, log
// entry or counter update here. It also forgets lines typed ahead and closes the flood gate's
// state for the run.
void TerminalSessionViewModel::abortCommandTracking() {
    commandAwaitingItsLine_.reset();
    forgetTypedAheadLines();
    commandTracker_.abortCommandTracking();
    cancelCommandTimers();
    outputFloodGate_.reset();
    clearTrackedInput();
    outputLineFilter_.reset();
    publishTrackingState();
}

// Announces just the four live properties of a running command, not the totals, the history or the
// last completed command that publishTrackingState includes.
void TerminalSessionViewModel::resetStreamingState() {
    commandTracker_.resetStreamingState();
    for (const auto property : {Property::isAwaitingPrompt, Property::activeCommandStartedAt,
                                Property::activeCommandOutputLineCount, Property::activeCommandOutputByteCount}) {
        notify(property);
    }
}

// The old task is cancelled before its handle is overwritten; afterwards nothing here could reach
// it.
void TerminalSessionViewModel::scheduleCommandDiagnostics(const UUID& commandID) {
    cancelTask(commandDiagnosticsTask_);
    commandDiagnosticsTask_ = spawn(commandDiagnosticsTaskBody(weak_from_this(), commandID));
}

// Loops until the sleep returns false or the session is gone. It does not leave the loop when the
// command ends, so completing or aborting a command has to cancel it.
asio::awaitable<void> TerminalSessionViewModel::commandDiagnosticsTaskBody(Weak weak, UUID commandID) {
    for (std::int64_t tick = 1;; ++tick) {
        if (!co_await terminal_session::sleepFor(commandDiagnosticsInterval)) co_return;
        // Locked anew for each tick and released at the end of the round, so the sleeping task
        // does not keep the session alive.
        auto session = weak.lock();
        if (!session) co_return;
        if (auto line = session->commandTracker_.commandStillActiveLine(commandID, tick, Date::now(), session->lastOutputAt_,
                                                                        session->hostLogLabel())) {
            session->logDebug(*line);
        }
    }
}

void TerminalSessionViewModel::expectShellIntegrationEcho(const std::string& text, bool preserveLineBreaks,
                                                          bool dropBlankLineBreaks, bool shown,
                                                          std::string_view shownInPlace) {
    echoExpectations_.expectShellIntegrationEcho(text, preserveLineBreaks, dropBlankLineBreaks, shown, shownInPlace);
}

void TerminalSessionViewModel::showEchoedCommandLine(const std::string& line) {
    if (line.empty()) return;
    // A line naming the session's own output markers stays off the screen, as in the output.
    const auto echo = outputLineFilter_.sanitizedTranscriptText(line, false);
    if (echo.empty()) return;
    // The transcript replays the shell's line edits, so a line the shell wiped before the echo is gone there too.
    presentOutputText(echo);
}

// Adds the break only for a line with visible content: `ls` gets one, while a missing line, an
// empty one or one made of blanks returns at once.
void TerminalSessionViewModel::appendSubmittedLineBreak(const std::optional<std::string>& line) {
    if (!line || text::trimmingWhitespaceAndNewlines(*line).empty()) return;
    pendingTerminalRenderText_ += "\r\n";
    // The recording keeps the break the terminal shows: the shell's own is taken for the echo and hidden.
    record(TerminalSessionRecordingEvent::Output{recordingOutputSanitizer_.sanitize("\r\n"), "\r\n"});
    // Trimming follows the append so that the new break counts towards the backlog, and the flush
    // then draws what is left.
    trimRenderBacklog();
    scheduleRenderFlush();
}

// Sends bytes ahead of queued input. They are taken by value and moved into the task, so the
// caller's buffer need not outlive the call.
void TerminalSessionViewModel::writePriorityInput(std::string bytes, std::string_view label, std::optional<UUID> commandID,
                                                  std::optional<std::int64_t> attempt) {
    if (bytes.empty()) return;
    // Filled before the write starts, so the log line describes the backlog and prompt state at
    // the time of the request. The size has to be read before the bytes are moved away.
    PriorityInputWrite write;
    write.label = label;
    write.hostLabel = hostLogLabel();
    write.byteCount = static_cast<std::int64_t>(bytes.size());
    write.commandID = commandID;
    write.attempt = attempt;
    write.pendingRenderCharacters = pendingTerminalRenderText_.size();
    write.awaitingPrompt = commandTracker_.isAwaitingPrompt();
    // Counted on handing over, before the outcome is known: a write that fails stays in the total.
    recordBytesSent(write.byteCount);
    // Straight to the shell channel on a task of its own: it overtakes everything still waiting in the
    // input queue, whichever back end carries the channel.
    asio::co_spawn(mainExecutor_, priorityWriteTaskBody(weak_from_this(), shellChannel_, std::move(bytes), std::move(write)),
                   asio::detached);
}

// The channel is held by shared pointer, so a reconnect that replaces shellChannel_ meanwhile
// neither redirects this write nor destroys its channel. The session is held weakly and looked up
// once the write is over.
asio::awaitable<void> TerminalSessionViewModel::priorityWriteTaskBody(Weak weak, std::shared_ptr<SSHShellChannel> channel,
                                                                      std::string bytes, PriorityInputWrite write) {
    const auto start = std::chrono::steady_clock::now();
    std::optional<SSHError> failure;
    if (!channel) {
        failure = SSHError::writeFailed(std::string("Nu există o sesiune SSH activă"));
    } else {
        // The task is detached and nobody receives an exception from it, so a failed write becomes
        // a value that is reported below.
        try {
            auto send = terminal_session::uninterruptible(channel->write(bytesOf(bytes)));
            co_await std::move(send);
        } catch (...) {
            failure = toSSHError(std::current_exception(), &SSHError::writeFailed);
        }
    }
    auto session = weak.lock();
    if (!failure) {
        const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (session) session->logDebug(priorityInputWriteCompletedLine(write, elapsed));
        co_return;
    }
    if (!session) {
        // Without a session there is no snapshot left to update, but the failure still reaches the
        // runtime log.
        RuntimeLog::write(RuntimeLog::Level::error, "SSH", priorityInputWriteFailedLine(write, failure->description()));
        co_return;
    }
    session->updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.lastError = failure->description(); });
    session->writeLog(RuntimeLog::Level::error, "SSH", priorityInputWriteFailedLine(write, failure->description()));
}

// After a Ctrl+C the tab only looks: a command still printing is said to be so, and nothing is sent.
void TerminalSessionViewModel::scheduleInterruptFollowUp(std::optional<UUID> commandID, std::int64_t attempt) {
    if (interruptFollowUpTask_) interruptFollowUpTask_->cancel();
    // The earlier follow-up is already cancelled at this point, so an interrupt without a tracked
    // command leaves none waiting.
    if (!commandID) return;
    interruptFollowUpTask_ = spawn(interruptFollowUpTaskBody(weak_from_this(), *commandID, attempt));
}

asio::awaitable<void> TerminalSessionViewModel::interruptFollowUpTaskBody(Weak weak, UUID commandID, std::int64_t attempt) {
    if (!co_await terminal_session::sleepFor(std::chrono::milliseconds(CommandInterrupt::followUpDelayMilliseconds))) {
        co_return;
    }
    auto session = weak.lock();
    if (!session) co_return;
    auto& tracker = session->commandTracker_;
    // The command may have ended or been followed by another during the sleep, so the tracker is
    // checked against the id this task was started for.
    if (!interruptRecoveryIsDue(tracker, commandID)) {
        session->logDebug(interruptFollowUpSkippedLine(session->hostLogLabel(), commandID, attempt, tracker.isAwaitingPrompt()));
        co_return;
    }
    session->showInterruptOutputArriving(commandID, attempt);
}

// Called by the follow-up and by the recovery loop. Once the notice is set, a further call finds
// the same text and returns, so a loop that goes round several times adds no more log lines or
// notifications.
void TerminalSessionViewModel::showInterruptOutputArriving(const UUID& commandID, std::int64_t attempt) {
    auto& tracker = commandTracker_;
    if (!interruptOutputStillArriving(tracker, lastOutputAt_)) return;
    if (tracker.interruptStatusText() == CommandInterrupt::outputArrivingStatusText) return;
    logDebug(interruptOutputArrivingLine(hostLogLabel(), commandID, attempt));
    tracker.setInterruptStatusText(std::string(CommandInterrupt::outputArrivingStatusText));
    notify(Property::interruptStatusText);
}

// Without a target the method returns before the cancel, so a recovery already waiting goes on.
// With one, the wait starts over in a new task.
void TerminalSessionViewModel::scheduleInterruptPromptRecovery() {
    const auto target = interruptRecoveryTarget(commandTracker_);
    if (!target) return;
    cancelTask(interruptPromptRecoveryTask_);
    interruptPromptRecoveryTask_ = spawn(interruptRecoveryTaskBody(weak_from_this(), *target));
}

// The release never ends a command that still prints: it comes once the output has been quiet as long as the
// delay, counted from the latest Ctrl+C, unless the prompt ends the command first.
asio::awaitable<void> TerminalSessionViewModel::interruptRecoveryTaskBody(Weak weak, UUID commandID) {
    // The first sleep lasts the full delay; later rounds sleep just for the rest that is still
    // missing.
    std::chrono::steady_clock::duration wait = std::chrono::milliseconds(CommandInterrupt::promptRecoveryDelayMilliseconds);
    for (;;) {
        if (!co_await terminal_session::sleepFor(wait)) co_return;
        auto session = weak.lock();
        if (!session || !interruptRecoveryIsDue(session->commandTracker_, commandID)) co_return;
        auto& tracker = session->commandTracker_;
        const double left = interruptRecoveryWaitSeconds(tracker, session->lastOutputAt_, Date::now());
        if (left <= 0) {
            session->logDebug(interruptRecoveryReleasedLine(session->hostLogLabel(), commandID,
                                                            tracker.activeCommandInterruptAttemptCount()));
            // This cancels the very task that is running, through cancelCommandTimers, so the
            // coroutine returns directly afterwards without another await.
            session->completeCommandTracking(CommandSummary::Status::interrupted);
            co_return;
        }
        session->showInterruptOutputArriving(commandID, tracker.activeCommandInterruptAttemptCount());
        // With 0.35 seconds left the next sleep is 351 milliseconds. The cast cuts off fractions
        // of a clock tick, and the extra millisecond avoids waking just short of the goal and
        // going round again for a tiny remainder.
        wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(left)) +
               std::chrono::milliseconds(1);
    }
}

// Shortens waiting output at three levels: text queued for drawing, bytes in the accumulator and
// bytes the channel still holds back. Where control characters forbid a cut, the output is drawn
// instead. The sizes before and after are collected in one report, logged at the end.
asio::awaitable<void> TerminalSessionViewModel::trimTerminalBacklog(std::string reason) {
    auto keepAlive = shared_from_this();
    cancelTask(renderFlushTask_);
    TerminalBacklogCheckReport report;
    report.reason = std::move(reason);
    report.renderCharsInitial = pendingTerminalRenderText_.size();
    if (containsTerminalControlCharacter(pendingTerminalRenderText_)) {
        // Escape sequences must not be cut: what piled up is rendered now, up to 16 slices.
        const auto epoch = terminalRenderEpoch_;
        // A flush suspends, and the terminal may move to another epoch meanwhile; the text then
        // pending is no longer what this loop set out to drain, so it stops.
        for (int pass = 0; pass < 16 && !pendingTerminalRenderText_.empty() && epoch == terminalRenderEpoch_; ++pass) {
            auto flush = runRenderFlush(false);
            co_await std::move(flush);
            ++report.renderFramesDrained;
        }
    }
    report.renderCharsBeforeTrim = pendingTerminalRenderText_.size();
    // The trim is attempted only above the limit. If it refuses, the text stays whole and goes to
    // an ordinary flush.
    if (report.renderCharsBeforeTrim > ShellOutputLimits::backlogKeptCharacters &&
        !trimPlainRenderBacklogAfterInterrupt(pendingTerminalRenderText_)) {
        scheduleRenderFlush();
        report.renderTrimSkippedForControls = true;
    }
    resumeOutputAfterRender();
    TerminalOutputAccumulator::Status before;
    {
        auto status = terminal_session::uninterruptible(outputAccumulator_->status());
        before = co_await std::move(status);
    }
    report.accumulatorBefore = before.pendingByteCount;
    // The backlog reaches past the accumulator: what the channel and the SSH library hold back is dropped as
    // it arrives, so the kept tail is the stream's newest bytes.
    std::optional<TerminalOutputAccumulator::Upstream> upstream;
    // The local copy keeps the channel alive while the await is suspended, even if a close resets
    // shellChannel_. Without a channel, upstream stays empty and the discard covers the
    // accumulator alone.
    if (auto channel = shellChannel_) {
        SSHShellChannel::OutputBacklog held;
        {
            auto read = terminal_session::uninterruptible(channel->outputBacklog());
            held = co_await std::move(read);
        }
        upstream = TerminalOutputAccumulator::Upstream{held.streamEnd, held.firstControlByte};
    }
    TerminalOutputAccumulator::DiscardResult discarded;
    {
        auto discard = terminal_session::uninterruptible(
            outputAccumulator_->discardBacklog(ShellOutputLimits::backlogKeptBytes, true, upstream));
        discarded = co_await std::move(discard);
    }
    report.accumulatorDroppedNow = discarded.discardedByteCount;
    report.accumulatorTrimSkippedForControls = discarded.blockedByControlBytes;
    // Control bytes blocked the cut, so the bytes have to be drawn: the pending flush is replaced
    // by a newly scheduled one.
    if (discarded.blockedByControlBytes) {
        cancelTask(outputFlushTask_);
        scheduleOutputFlush(true);
    }
    // Asked again rather than worked out from the earlier figures, because output may have arrived
    // during the awaits.
    TerminalOutputAccumulator::Status after;
    {
        auto status = terminal_session::uninterruptible(outputAccumulator_->status());
        after = co_await std::move(status);
    }
    report.accumulatorAfter = after.pendingByteCount;
    report.accumulatorDroppedTotal = after.droppedBytes;
    report.flushScheduled = after.flushScheduled;
    report.renderCharsAfter = pendingTerminalRenderText_.size();
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.pendingRenderCharacters = static_cast<std::int64_t>(pendingTerminalRenderText_.size());
    });
    logDebug(terminalBacklogLine(hostLogLabel(), report));
}

}  // namespace kestrix
