#include "shell/CommandTracking.hpp"

#include <algorithm>
#include <cstdio>

#include "ai/SensitiveTextMasking.hpp"
#include "platform/Text.hpp"
#include "shell/ShellIntegrationText.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace {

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
    return Recording::unknown;
}

}  // namespace

std::string trackedCommandPreview(std::string_view command) {
    const std::string masked = applySecretMaskingRules(command);
    if (commandContainsSecret(command)) {
        return redactedCommandPreview(masked).value_or("[REDACTED]");
    }
    std::string line = singleLineText(masked);
    const std::size_t end = characterPrefixEnd(line, CommandTracker::maximumPreviewCharacters);
    if (end < line.size()) {
        line.resize(end);
        line += "...";
    }
    return line;
}

bool isSensitiveTrackedCommand(std::string_view trimmedCommand) {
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
    if (activeCommandSummary) {
        // The replaced command never completes; its history row must not stay "running".
        CommandSummary closed = *activeCommandSummary;
        closed.finishedAt = now;
        closed.exitCode = pendingCommandExitCode;
        closed.status = CommandSummary::Status::unknown;
        appendHistoryEntry(closed);
        started.replacedCommand = std::move(closed);
    }

    activeCommandOutputCapture.clear();
    isAwaitingPrompt = true;
    activeCommandStartedAt = now;
    activeCommandOutputLineCount = 0;
    activeCommandOutputByteCount = 0;
    activeCommandMarkerNonce.reset();
    pendingCommandExitCode.reset();
    activeCommandInterruptAttemptCount = 0;
    lastInterruptRequestedAt.reset();

    CommandSummary summary;
    summary.id = UUID::random();
    summary.command = command;
    summary.origin = origin;
    summary.startedAt = now;
    activeCommandSummary = summary;
    ++totalCommandsStarted;

    started.lastCommandPreview = command ? std::optional(trackedCommandPreview(*command)) : std::nullopt;
    std::optional<std::string> recordedCommand;
    if (command) recordedCommand = applySecretMaskingRules(*command);
    started.recordingEvent = {now, TerminalSessionRecordingEvent::CommandStarted{std::move(recordedCommand),
                                                                                 std::string(rawValue(origin))}};
    started.debugLine = "command tracking started id=" + summary.id.uuidString() + " origin=" +
                        std::string(rawValue(origin)) +
                        " shellIntegration=" + (switches.shellIntegrationEnabled ? "true" : "false") +
                        " exitMarkers=" + (switches.commandExitMarkersEnabled ? "true" : "false") +
                        " host=" + std::string(hostLabel) + " command=" + trackedCommandPreview(command.value_or(""));
    appendHistoryEntry(summary);
    started.summary = std::move(summary);
    return started;
}

std::optional<CommandTracker::Completed> CommandTracker::completeCommandTracking(CommandSummary::Status status,
                                                                                 Date now,
                                                                                 std::string_view hostLabel) {
    if (!activeCommandSummary) {
        resetActiveCommandState();
        return std::nullopt;
    }
    Completed completed;
    CommandSummary summary = *activeCommandSummary;
    summary.finishedAt = now;
    summary.exitCode = pendingCommandExitCode;
    summary.status = status;

    lastCompletedCommandOutputText = activeCommandOutputCapture;

    CommandSummary published = summary;
    if (summary.command) {
        const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(*summary.command);
        if (!trimmed.empty() && isSensitiveTrackedCommand(trimmed)) published.command.reset();
    }
    lastCompletedCommand = published;

    completed.debugLine = "command tracking completed id=" + summary.id.uuidString() + " status=" +
                          std::string(rawValue(status)) + " exit=" + optionalText(summary.exitCode) +
                          " lines=" + std::to_string(summary.outputLineCount) +
                          " bytes=" + std::to_string(summary.outputByteCount) + " host=" + std::string(hostLabel);
    appendHistoryEntry(summary);
    ++totalCommandsCompleted;
    completed.recordingEvent = {
        now, TerminalSessionRecordingEvent::CommandFinished{published.command, std::string(rawValue(summary.origin)),
                                                            recordingStatus(status), summary.exitCode,
                                                            summary.outputLineCount, summary.outputByteCount}};
    completed.logEvent = commandLogEvent(summary, hostLabel, now);
    completed.summary = std::move(summary);
    completed.published = std::move(published);
    resetActiveCommandState();
    return completed;
}

void CommandTracker::resetActiveCommandState() {
    abortCommandTracking();
    activeCommandOutputCapture.clear();
    interruptStatusText.reset();
    activeCommandSummary.reset();
}

void CommandTracker::abortCommandTracking() {
    resetStreamingState();
    activeCommandMarkerNonce.reset();
    pendingCommandExitCode.reset();
    activeCommandInterruptAttemptCount = 0;
    lastInterruptRequestedAt.reset();
}

void CommandTracker::resetStreamingState() {
    isAwaitingPrompt = false;
    activeCommandStartedAt.reset();
    activeCommandOutputLineCount = 0;
    activeCommandOutputByteCount = 0;
}

void CommandTracker::appendHistoryEntry(const std::optional<CommandSummary>& summary) {
    if (!summary || !summary->command) return;
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(*summary->command);
    if (trimmed.empty() || isSensitiveTrackedCommand(trimmed)) return;
    HistoryEntry entry{summary->id,         std::string(trimmed), summary->origin,          summary->status,
                       summary->exitCode,   summary->startedAt,   summary->finishedAt,      summary->outputLineCount,
                       summary->outputByteCount};
    const auto existing = std::find_if(commandHistory.begin(), commandHistory.end(),
                                       [&](const HistoryEntry& row) { return row.id == entry.id; });
    if (existing != commandHistory.end()) {
        *existing = std::move(entry);
        return;
    }
    commandHistory.insert(commandHistory.begin(), std::move(entry));
    if (commandHistory.size() > maximumHistoryEntries) commandHistory.resize(maximumHistoryEntries);
}

void CommandTracker::recordCommandOutput(std::string_view text) {
    if (!isAwaitingPrompt) return;
    activeCommandOutputLineCount += std::count(text.begin(), text.end(), '\n');
    activeCommandOutputByteCount += static_cast<std::int64_t>(text.size());
    if (activeCommandSummary) {
        activeCommandSummary->outputLineCount = activeCommandOutputLineCount;
        activeCommandSummary->outputByteCount = activeCommandOutputByteCount;
    }
}

void CommandTracker::appendActiveCommandOutputCapture(std::string_view text) {
    if (!isAwaitingPrompt || text.empty()) return;
    activeCommandOutputCapture.append(text);
    trimActiveCommandOutputCapture(activeCommandOutputCapture);
}

bool CommandTracker::promptMayCompleteCommand(const CommandTrackingSwitches& switches) const {
    if (pendingCommandExitCode) return true;
    if (!switches.commandExitMarkersEnabled) return true;
    if (!activeCommandSummary) return false;
    if (activeCommandSummary->origin != CommandSummary::Origin::typed) return false;
    return !(switches.shellIntegrationEnabled && switches.shellIntegrationInstalled);
}

std::optional<std::string> CommandTracker::commandStillActiveLine(const UUID& commandID, std::int64_t tick, Date now,
                                                                  std::optional<Date> lastOutputAt,
                                                                  std::string_view hostLabel) const {
    if (!isAwaitingPrompt || !activeCommandSummary || activeCommandSummary->id != commandID) return std::nullopt;
    return "command still active id=" + commandID.uuidString() + " tick=" + std::to_string(tick) +
           " elapsedSec=" + formatted("%.1f", now.timeIntervalSince(activeCommandSummary->startedAt)) +
           " origin=" + std::string(rawValue(activeCommandSummary->origin)) +
           " exitMarker=" + optionalText(pendingCommandExitCode) +
           " lines=" + std::to_string(activeCommandOutputLineCount) +
           " bytes=" + std::to_string(activeCommandOutputByteCount) + " lastOutputAgoSec=" +
           (lastOutputAt ? formatted("%.1f", now.timeIntervalSince(*lastOutputAt)) : std::string("nil")) +
           " host=" + std::string(hostLabel);
}

void trimActiveCommandOutputCapture(std::string& capture) {
    trimTextBacklogAfterLineFeed(capture, CommandTracker::maximumOutputCaptureCharacters);
}

}  // namespace kestrix
