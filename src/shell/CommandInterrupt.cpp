/*
 * Records a Ctrl+C on the CommandTracker and later answers, from the tracker's state alone,
 * whether the look at the output and the local release should still act. Nothing is stored here:
 * the caller keeps the id and attempt it got back, and passes in the time of the latest output and
 * the current time. The id ties a delayed check to the command that was interrupted. The remaining
 * functions only build log lines from values handed to them.
 */
#include "shell/CommandInterrupt.hpp"

#include <algorithm>
#include <cstdio>

namespace kestrix {

namespace {

std::string idText(const std::optional<UUID>& id) { return id ? id->uuidString() : "nil"; }

std::string attemptText(const std::optional<std::int64_t>& attempt) {
    return attempt ? std::to_string(*attempt) : "nil";
}

// Both parts are needed: abortCommandTracking ends the wait but leaves the summary, and a newer
// command is awaited under a different random id. A late timer holding the old id gets false in
// either case.
bool awaitingCommand(const CommandTracker& tracker, const UUID& commandID) {
    return tracker.isAwaitingPrompt() && tracker.activeCommandSummary() && tracker.activeCommandSummary()->id == commandID;
}

}  // namespace

InterruptRequest registerInterruptRequest(CommandTracker& tracker, Date now) {
    InterruptRequest request;
    // With no tracked command the id stays empty, yet the attempt below is still counted and
    // timed.
    if (tracker.activeCommandSummary()) request.commandID = tracker.activeCommandSummary()->id;
    request.attempt = tracker.noteInterruptRequested(now, std::string(CommandInterrupt::requestedStatusText));
    return request;
}

bool interruptRecoveryIsDue(const CommandTracker& tracker, const UUID& commandID) {
    return awaitingCommand(tracker, commandID);
}

// False when either time is missing. With the 0.15 s limit, output 0.10 s after the Ctrl+C counts
// as the terminal's answer and output 0.40 s after it as the command's.
bool interruptOutputStillArriving(const CommandTracker& tracker, const std::optional<Date>& lastOutputAt) {
    const auto& requestedAt = tracker.lastInterruptRequestedAt();
    return requestedAt && lastOutputAt &&
           lastOutputAt->timeIntervalSince(*requestedAt) > CommandInterrupt::outputAnswerSeconds;
}

double interruptRecoveryWaitSeconds(const CommandTracker& tracker, const std::optional<Date>& lastOutputAt, Date now) {
    // Quiet starts at the later of the two times. Ctrl+C at 10.0 s, output at 10.8 s and now 11.3
    // s give 0.5 s of quiet, so 1.0 s of the 1.5 s is left; at 12.4 s the result is clamped to 0.
    auto quietSince = tracker.lastInterruptRequestedAt().value_or(now);
    if (lastOutputAt && *lastOutputAt > quietSince) quietSince = *lastOutputAt;
    const double delay = static_cast<double>(CommandInterrupt::promptRecoveryDelayMilliseconds) / 1000.0;
    // A clock set back looks again after one delay.
    return std::clamp(delay - now.timeIntervalSince(quietSince), 0.0, delay);
}

// The id returned here is what interruptRecoveryIsDue compares when the timer fires.
std::optional<UUID> interruptRecoveryTarget(const CommandTracker& tracker) {
    if (!tracker.isAwaitingPrompt() || !tracker.activeCommandSummary()) return std::nullopt;
    return tracker.activeCommandSummary()->id;
}

std::string priorityInputWriteCompletedLine(const PriorityInputWrite& write, double elapsedMilliseconds) {
    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", elapsedMilliseconds);
    return "priority terminal input write completed label=" + std::string(write.label) + " host=" + write.hostLabel +
           " bytes=" + std::to_string(write.byteCount) + " commandID=" + idText(write.commandID) +
           " attempt=" + attemptText(write.attempt) + " elapsedMs=" + elapsed +
           " pendingRenderChars=" + std::to_string(write.pendingRenderCharacters) +
           " awaitingPrompt=" + (write.awaitingPrompt ? "true" : "false");
}

std::string priorityInputWriteFailedLine(const PriorityInputWrite& write, std::string_view errorDescription) {
    return "priority terminal input write failed label=" + std::string(write.label) + " host=" + write.hostLabel +
           " commandID=" + idText(write.commandID) + " attempt=" + attemptText(write.attempt) + ": " +
           std::string(errorDescription);
}

std::string interruptOutputArrivingLine(std::string_view hostLabel, const UUID& commandID, std::int64_t attempt) {
    return "interrupt follow-up output still arriving host=" + std::string(hostLabel) + " commandID=" +
           commandID.uuidString() + " attempt=" + std::to_string(attempt);
}

std::string interruptFollowUpSkippedLine(std::string_view hostLabel, const UUID& commandID, std::int64_t attempt,
                                         bool awaitingPrompt) {
    return "interrupt follow-up skipped host=" + std::string(hostLabel) + " commandID=" + commandID.uuidString() +
           " attempt=" + std::to_string(attempt) + " awaitingPrompt=" + (awaitingPrompt ? "true" : "false");
}

std::string interruptRecoveryReleasedLine(std::string_view hostLabel, const UUID& commandID, std::int64_t attempts) {
    return "interrupt recovery released streaming state for " + std::string(hostLabel) +
           " commandID=" + commandID.uuidString() + " attempts=" + std::to_string(attempts);
}

}  // namespace kestrix
