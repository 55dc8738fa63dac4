/*
 * Keeps the state of the one command a session is waiting for and turns its start, output and end
 * into history rows, recording events, log events and debug lines. Starting a command resets the
 * per-command state and adds a running row; output then feeds the counters and the capture while
 * the prompt is awaited; completion takes its values from the summary, the pending exit code and
 * the capture before clearing them. The command's id links the active summary, the last completed
 * command and the history row, so a later update finds the same row. The summary holds the full
 * command text, and masking or dropping is done on each copy that leaves for previews, history,
 * recording or publication.
 */
#include "shell/CommandTracking.hpp"

#include <algorithm>
#include <cstdio>

#include "ai/SensitiveTextMasking.hpp"
#include "platform/Text.hpp"
#include "shell/ShellIntegrationText.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace {

// The format must take exactly one double. Text beyond 63 characters is cut by snprintf.
std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string optionalText(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : "nil";
}

TerminalSessionRecordingEvent::RecordingCommandStatus recordingStatus(CommandSummary::Status status) {
    using Recording = TerminalSessionRecordingEvent::RecordingCommandStatus;
    switch (status) {
        case CommandSummary::Status::running: return Recording::running;
        case CommandSummary::Status::succeeded: return Recording::succeeded;
        case CommandSummary::Status::failed: return Recording::failed;
        case CommandSummary::Status::interrupted: return Recording::interrupted;
        case CommandSummary::Status::unknown: return Recording::unknown;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new status is not handled.
    return Recording::unknown;
}

}  // namespace

std::string trackedCommandPreview(std::string_view command) {
    const std::string masked = applySecretMaskingRules(command);
    // The test reads the unmasked command, since masking may already have removed what it looks
    // for. Such a command gets the redacted preview, or a fixed word when there is none.
    if (commandContainsSecret(command)) {
        return redactedCommandPreview(masked).value_or("[REDACTED]");
    }
    std::string line = singleLineText(masked);
    // The cut is a byte offset found by counting characters, so the limit is not applied to raw
    // bytes. A line of 100 characters keeps 72 and gains three dots, which makes 75.
    const std::size_t end = characterPrefixEnd(line, CommandTracker::maximumPreviewCharacters);
    if (end < line.size()) {
        line.resize(end);
        line += "...";
    }
    return line;
}

bool isSensitiveTrackedCommand(std::string_view trimmedCommand) {
    // The second test catches what the first does not name: if masking changes the text at all,
    // something in it was worth hiding.
    return commandContainsSecret(trimmedCommand) || applySecretMaskingRules(trimmedCommand) != trimmedCommand;
}

std::optional<CommandLogEvent> commandLogEvent(const CommandSummary& summary, std::string_view hostLabel, Date now) {
    if (!summary.command) return std::nullopt;
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(*summary.command);
    if (trimmed.empty()) return std::nullopt;
    const std::string preview = trackedCommandPreview(trimmed);

    CommandLogEvent event;
    std::string_view title;
    switch (summary.status) {
        case CommandSummary::Status::running: title = "Command still running"; event.level = CommandLogEvent::Level::info; break;
        case CommandSummary::Status::succeeded: title = "Command succeeded"; event.level = CommandLogEvent::Level::ok; break;
        case CommandSummary::Status::failed: title = "Command failed"; event.level = CommandLogEvent::Level::err; break;
        case CommandSummary::Status::interrupted: title = "Command interrupted"; event.level = CommandLogEvent::Level::warn; break;
        case CommandSummary::Status::unknown: title = "Command finished"; event.level = CommandLogEvent::Level::info; break;
    }
    event.message = std::string(title) + ": " + preview;
    // A command still running is measured up to now. The floor of 0 covers a clock set back
    // between start and finish.
    const double duration = std::max(0.0, summary.finishedAt.value_or(now).timeIntervalSince(summary.startedAt));
    event.details = "Endpoint: " + std::string(hostLabel) + "\nCommand preview: " + preview +
                    "\nCommand bytes: " + std::to_string(trimmed.size()) + "\nOrigin: " +
                    std::string(rawValue(summary.origin)) + "\nExit code: " +
                    (summary.exitCode ? std::to_string(*summary.exitCode) : std::string("n/a")) +
                    "\nOutput lines: " + std::to_string(summary.outputLineCount) +
                    "\nOutput bytes: " + std::to_string(summary.outputByteCount) + "\nDuration: " +
                    formatted("%.1fs", duration);
    return event;
}

CommandTracker::Started CommandTracker::startCommandTracking(std::optional<std::string> command,
                                                             CommandSummary::Origin origin, Date now,
                                                             std::string_view hostLabel,
                                                             const CommandTrackingSwitches& switches) {
    Started started;
    if (activeCommandSummary_) {
        // The replaced command never completes; its history row must not stay "running".
        CommandSummary closed = *activeCommandSummary_;
        closed.finishedAt = now;
        // Must be read before the resets below, which clear the pending code for the new command.
        closed.exitCode = pendingCommandExitCode_;
        closed.status = CommandSummary::Status::unknown;
        // The row is found by id and overwritten in place. The completed counter and the last
        // completed command are left alone, as this command did not complete.
        appendHistoryEntry(closed);
        started.replacedCommand = std::move(closed);
    }

    activeCommandOutputCapture_.clear();
    isAwaitingPrompt_ = true;
    activeCommandStartedAt_ = now;
    activeCommandOutputLineCount_ = 0;
    activeCommandOutputByteCount_ = 0;
    // skipEchoedCommandLine must therefore be called after this method, or its request is lost
    // here. The same holds for setActiveCommandMarkerNonce.
    skippingEchoedCommandLine_ = false;
    activeCommandMarkerNonce_.reset();
    pendingCommandExitCode_.reset();
    activeCommandInterruptAttemptCount_ = 0;
    lastInterruptRequestedAt_.reset();

    CommandSummary summary;
    summary.id = UUID::random();
    summary.command = command;
    summary.origin = origin;
    summary.startedAt = now;
    // The tracker keeps its own copy; the one returned to the caller does not follow later output
    // counts.
    activeCommandSummary_ = summary;
    ++totalCommandsStarted_;

    started.lastCommandPreview = command ? std::optional(trackedCommandPreview(*command)) : std::nullopt;
    std::optional<std::string> recordedCommand;
    // The recording gets masked text, while the summary keeps the command as submitted.
    if (command) recordedCommand = applySecretMaskingRules(*command);
    started.recordingEvent = {now, TerminalSessionRecordingEvent::CommandStarted{std::move(recordedCommand),
                                                                                 std::string(rawValue(origin))}};
    started.debugLine = "command tracking started id=" + summary.id.uuidString() + " origin=" +
                        std::string(rawValue(origin)) +
                        " shellIntegration=" + (switches.shellIntegrationEnabled ? "true" : "false") +
                        " exitMarkers=" + (switches.commandExitMarkersEnabled ? "true" : "false") +
                        " host=" + std::string(hostLabel) + " command=" + trackedCommandPreview(command.value_or(""));
    // Enters the history as running, so the row is visible before the command ends; completion
    // updates it through the same id.
    appendHistoryEntry(summary);
    started.summary = std::move(summary);
    return started;
}

std::optional<CommandTracker::Completed> CommandTracker::completeCommandTracking(CommandSummary::Status status,
                                                                                 Date now,
                                                                                 std::string_view hostLabel) {
    if (!activeCommandSummary_) {
        // Even with no summary the awaiting flag, the capture or an interrupt text may be left
        // over, so the state is cleared all the same.
        resetActiveCommandState();
        return std::nullopt;
    }
    Completed completed;
    CommandSummary summary = *activeCommandSummary_;
    summary.finishedAt = now;
    // Empty when no exit status was recorded; the status passed in is not checked against it.
    summary.exitCode = pendingCommandExitCode_;
    summary.status = status;

    // Copied now because the reset at the end empties the capture.
    lastCompletedCommandOutputText_ = activeCommandOutputCapture_.text();

    // Two versions go on from here: the published one loses the text of a sensitive command and
    // also feeds the recording event, the other stays whole for the caller.
    CommandSummary published = summary;
    if (summary.command) {
        const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(*summary.command);
        if (!trimmed.empty() && isSensitiveTrackedCommand(trimmed)) published.command.reset();
    }
    lastCompletedCommand_ = published;

    completed.debugLine = "command tracking completed id=" + summary.id.uuidString() + " status=" +
                          std::string(rawValue(status)) + " exit=" + optionalText(summary.exitCode) +
                          " lines=" + std::to_string(summary.outputLineCount) +
                          " bytes=" + std::to_string(summary.outputByteCount) + " host=" + std::string(hostLabel);
    appendHistoryEntry(summary);
    ++totalCommandsCompleted_;
    completed.recordingEvent = {
        now, TerminalSessionRecordingEvent::CommandFinished{published.command, std::string(rawValue(summary.origin)),
                                                            recordingStatus(status), summary.exitCode,
                                                            summary.outputLineCount, summary.outputByteCount}};
    completed.logEvent = commandLogEvent(summary, hostLabel, now);
    completed.summary = std::move(summary);
    completed.published = std::move(published);
    // Has to come last: it clears the summary, the pending exit code and the capture used above.
    resetActiveCommandState();
    return completed;
}

// The three resets are nested. resetStreamingState clears the wait and the counters,
// abortCommandTracking adds the nonce, the exit code and the interrupt count, and this one adds
// the capture, the status text and the summary.
void CommandTracker::resetActiveCommandState() {
    abortCommandTracking();
    activeCommandOutputCapture_.clear();
    interruptStatusText_.reset();
    activeCommandSummary_.reset();
}

void CommandTracker::abortCommandTracking() {
    resetStreamingState();
    activeCommandMarkerNonce_.reset();
    pendingCommandExitCode_.reset();
    activeCommandInterruptAttemptCount_ = 0;
    lastInterruptRequestedAt_.reset();
}

void CommandTracker::resetStreamingState() {
    // From here on, output is neither counted nor captured until the next start sets the flag
    // again.
    isAwaitingPrompt_ = false;
    activeCommandStartedAt_.reset();
    activeCommandOutputLineCount_ = 0;
    activeCommandOutputByteCount_ = 0;
    skippingEchoedCommandLine_ = false;
}

void CommandTracker::appendHistoryEntry(const std::optional<CommandSummary>& summary) {
    // A command whose text is unknown has no row; it can get one later through replaceCommandLine.
    if (!summary || !summary->command) return;
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(*summary->command);
    if (trimmed.empty() || isSensitiveTrackedCommand(trimmed)) return;
    HistoryEntry entry{summary->id,         std::string(trimmed), summary->origin,          summary->status,
                       summary->exitCode,   summary->startedAt,   summary->finishedAt,      summary->outputLineCount,
                       summary->outputByteCount};
    const auto existing = std::find_if(commandHistory_.begin(), commandHistory_.end(),
                                       [&](const HistoryEntry& row) { return row.id == entry.id; });
    // An update keeps the row's place, so a completion does not move an older command to the
    // front.
    if (existing != commandHistory_.end()) {
        *existing = std::move(entry);
        return;
    }
    commandHistory_.insert(commandHistory_.begin(), std::move(entry));
    // New rows go in at the front, so the resize drops the oldest: the 121st row pushes out the
    // first one.
    if (commandHistory_.size() > maximumHistoryEntries) commandHistory_.resize(maximumHistoryEntries);
}

void CommandTracker::skipEchoedCommandLine() {
    // Ignored when nothing is awaited, so the flag cannot linger and swallow the first line of a
    // later command.
    if (isAwaitingPrompt_) skippingEchoedCommandLine_ = true;
}

void CommandTracker::recordCommandOutput(std::string_view text) {
    if (!isAwaitingPrompt_) return;
    if (skippingEchoedCommandLine_) {
        const auto end = text.find('\n');
        // The echo may arrive in pieces: a piece without a line break is dropped whole and the
        // flag stays set for the next one.
        if (end == std::string_view::npos) return;
        skippingEchoedCommandLine_ = false;
        // Counting resumes after the break. For "ls\r\nfile\n" only "file\n" is left, which adds 1
        // line and 5 bytes.
        text.remove_prefix(end + 1);
    }
    activeCommandOutputLineCount_ += std::count(text.begin(), text.end(), '\n');
    activeCommandOutputByteCount_ += static_cast<std::int64_t>(text.size());
    // The summary carries its own totals because resetStreamingState zeroes the tracker's
    // counters, possibly before completion reports them.
    if (activeCommandSummary_) {
        activeCommandSummary_->outputLineCount = activeCommandOutputLineCount_;
        activeCommandSummary_->outputByteCount = activeCommandOutputByteCount_;
    }
}

void CommandTracker::appendActiveCommandOutputCapture(std::string_view text) {
    // Unlike the counters, the capture does not look at the echo flag, so an echoed command line
    // is kept in it.
    if (!isAwaitingPrompt_ || text.empty()) return;
    activeCommandOutputCapture_.append(text);
    // Trimmed after each append, so the capture does not grow with the length of the command's
    // output.
    activeCommandOutputCapture_.trimAfterLineFeed(maximumOutputCaptureCharacters);
}

bool CommandTracker::promptMayCompleteCommand(const CommandTrackingSwitches& switches) const {
    // The shell has already reported the end, so the next prompt may close the command whatever
    // the switches say.
    if (pendingCommandExitCode_) return true;
    // With the hook installed the shell's own report ends the command, not a line shaped like a prompt.
    if (!switches.commandExitMarkersEnabled) return !(switches.shellIntegrationEnabled && switches.shellIntegrationInstalled);
    if (!activeCommandSummary_) return false;
    // With exit markers on, a scripted, history or assistant command is not closed by a prompt's
    // shape alone; it needs a recorded exit status. A typed command may be, unless the hook is
    // both enabled and installed.
    if (activeCommandSummary_->origin != CommandSummary::Origin::typed) return false;
    return !(switches.shellIntegrationEnabled && switches.shellIntegrationInstalled);
}

std::optional<std::string> CommandTracker::commandStillActiveLine(const UUID& commandID, std::int64_t tick, Date now,
                                                                  std::optional<Date> lastOutputAt,
                                                                  std::string_view hostLabel) const {
    // The id check stops a timer started for an earlier command from reporting on the current one.
    if (!isAwaitingPrompt_ || !activeCommandSummary_ || activeCommandSummary_->id != commandID) return std::nullopt;
    return "command still active id=" + commandID.uuidString() + " tick=" + std::to_string(tick) +
           " elapsedSec=" + formatted("%.1f", now.timeIntervalSince(activeCommandSummary_->startedAt)) +
           " origin=" + std::string(rawValue(activeCommandSummary_->origin)) +
           " exitMarker=" + optionalText(pendingCommandExitCode_) +
           " lines=" + std::to_string(activeCommandOutputLineCount_) +
           " bytes=" + std::to_string(activeCommandOutputByteCount_) + " lastOutputAgoSec=" +
           (lastOutputAt ? formatted("%.1f", now.timeIntervalSince(*lastOutputAt)) : std::string("nil")) +
           " host=" + std::string(hostLabel);
}

void CommandTracker::setActiveCommandMarkerNonce(std::optional<std::string> nonce) {
    activeCommandMarkerNonce_ = std::move(nonce);
}

// Only stores the code: the command stays active until completeCommandTracking reads it, and
// promptMayCompleteCommand returns true from now on.
void CommandTracker::recordExitStatus(std::int64_t status) { pendingCommandExitCode_ = status; }

void CommandTracker::setActiveCommandLine(std::string command) {
    // The history row keeps its old text until appendHistoryEntry accepts the changed summary;
    // replaceCommandLine changes the row at once.
    if (activeCommandSummary_) activeCommandSummary_->command = std::move(command);
}

// The id may match the active command, the last completed one, a history row or several of them,
// so each place is tried in turn. A command replaced by a newer one may be known only by its row.
bool CommandTracker::replaceCommandLine(const UUID& commandID, const std::string& command) {
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(command);
    const bool sensitive = !trimmed.empty() && isSensitiveTrackedCommand(trimmed);
    bool known = false;
    if (activeCommandSummary_ && activeCommandSummary_->id == commandID) {
        // The active summary takes even a sensitive line in full; completion removes it from the
        // published copy.
        activeCommandSummary_->command = command;
        known = true;
    }
    if (lastCompletedCommand_ && lastCompletedCommand_->id == commandID) {
        if (sensitive) {
            lastCompletedCommand_->command.reset();
        } else {
            lastCompletedCommand_->command = command;
        }
        known = true;
    }
    const auto row = std::find_if(commandHistory_.begin(), commandHistory_.end(),
                                  [&](const HistoryEntry& entry) { return entry.id == commandID; });
    if (row != commandHistory_.end()) {
        if (trimmed.empty() || sensitive) {
            // A row must not hold blank or sensitive text, so it goes away instead of being
            // changed.
            commandHistory_.erase(row);
        } else {
            row->command = std::string(trimmed);
        }
        known = true;
    } else if (known && activeCommandSummary_ && activeCommandSummary_->id == commandID) {
        // The active command can lack a row, for example when its first line was blank or
        // sensitive. It gets one now if the new line allows it; a completed command without a row
        // is not added again.
        appendHistoryEntry(activeCommandSummary_);
    }
    return known;
}

std::int64_t CommandTracker::noteInterruptRequested(Date now, std::string statusText) {
    lastInterruptRequestedAt_ = now;
    interruptStatusText_ = std::move(statusText);
    // Returns the count after this press, so the first Ctrl+C of a command is attempt 1; each
    // start sets the count back to 0.
    return ++activeCommandInterruptAttemptCount_;
}

void CommandTracker::setInterruptStatusText(std::optional<std::string> text) { interruptStatusText_ = std::move(text); }

void CommandTracker::clearActiveCommandOutputCapture() { activeCommandOutputCapture_.clear(); }

// The active command is untouched, so its completion can put a new row into the emptied history.
void CommandTracker::clearCommandHistory() {
    commandHistory_.clear();
    lastCompletedCommand_.reset();
}

// Applies the tracker's own capture limit to a plain string, for text held outside the tracker.
void trimActiveCommandOutputCapture(std::string& capture) {
    trimTextBacklogAfterLineFeed(capture, CommandTracker::maximumOutputCaptureCharacters);
}

}  // namespace kestrix
