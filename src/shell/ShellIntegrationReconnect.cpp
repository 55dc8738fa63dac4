/*
 * Decides whether a lost shell is reconnected automatically, counts the attempts, and words the
 * status and log lines for it. scheduleAutomaticReconnect asks shouldAttemptAutomaticReconnect
 * first and spends one attempt only on a yes. It starts no timer and opens no connection; it
 * returns what the session should show and log. The count falls back to zero only through
 * resetAttempts, unless the public field is set directly.
 */
#include "shell/ShellIntegrationReconnect.hpp"

#include <cstdio>

#include "shell/ShellIntegrationText.hpp"

namespace kestrix {

namespace {

constexpr std::size_t kMaximumStatusCharacters = 16'384;

// An allow-list: an error case added later is not retried until it is named here.
bool isRetryable(SSHError::Case error) {
    switch (error) {
        case SSHError::Case::timeout:
        case SSHError::Case::readFailed:
        case SSHError::Case::writeFailed:
        case SSHError::Case::disconnected:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The cut falls on a character boundary, so no UTF-8 sequence is split. The marker is added after
// the cut, so a shortened line is longer than the limit by the marker's length.
TerminalBuffer::Line makeShellStatusLine(std::string_view text, TerminalBuffer::Line::Kind kind) {
    const std::size_t end = characterPrefixEnd(text, kMaximumStatusCharacters);
    std::string lineText(text.substr(0, end));
    if (end < text.size()) lineText += " ... [output line truncated]";
    return TerminalBuffer::Line::make(std::move(lineText), kind);
}

// The window includes its end, so exactly 3.0 seconds still counts. Without a sent command the
// answer is false, and the optional is tested before it is read.
bool isDisconnectRightAfterCommand(SSHError::Case error, std::optional<Date> lastCommandSentAt, Date now) {
    return error == SSHError::Case::disconnected && lastCommandSentAt &&
           now.timeIntervalSince(*lastCommandSentAt) <= ShellEndTexts::commandCloseWindowSeconds;
}

bool AutomaticReconnectPolicy::shouldAttemptAutomaticReconnect(SSHError::Case error,
                                                               const ReconnectConditions& conditions, Date now) const {
    if (!autoReconnectEnabled || conditions.userInitiatedDisconnect || conditions.hostKeyDecisionPending ||
        conditions.startupFailurePending) {
        return false;
    }
    // Has to come before the final test, because disconnected is itself retryable: a shell that
    // closes on every command would otherwise be reopened.
    if (isDisconnectRightAfterCommand(error, conditions.lastCommandSentAt, now)) return false;
    // With the default maximum of 1, one scheduled attempt makes this 1 >= 1 and refuses the next.
    // A maximum of 0 refuses them all.
    if (automaticReconnectAttempts >= maxAutomaticReconnectAttempts) return false;
    return isRetryable(error);
}

std::optional<ScheduledReconnect> AutomaticReconnectPolicy::scheduleAutomaticReconnect(
    SSHError::Case error, const ReconnectConditions& conditions, Date now, std::string_view hostLabel) {
    if (!shouldAttemptAutomaticReconnect(error, conditions, now)) return std::nullopt;
    // Counted at scheduling time, so an attempt that is later cancelled still uses up budget. With
    // the defaults the first line reads "1.5s (1/1)".
    const std::int64_t attempt = ++automaticReconnectAttempts;
    char delay[32];
    std::snprintf(delay, sizeof delay, "%.1f", automaticReconnectDelay);
    const std::string budget = std::to_string(attempt) + "/" + std::to_string(maxAutomaticReconnectAttempts);
    return ScheduledReconnect{
        attempt,
        makeShellStatusLine("Reconectare automată în " + std::string(delay) + "s (" + budget + ")…",
                            TerminalBuffer::Line::Kind::dim),
        "scheduled reconnect " + budget + " for " + std::string(hostLabel),
    };
}

std::string suppressingShellCloseLine(std::string_view hostLabel) {
    return "suppressing shell close side effects for " + std::string(hostLabel);
}

std::string suppressingShellFailureLine(std::string_view hostLabel, std::string_view errorDescription) {
    return "suppressing shell failure side effects for " + std::string(hostLabel) + ": " + std::string(errorDescription);
}

std::string remoteShellStartupFailedLine(std::string_view hostLabel, std::string_view errorDescription) {
    return "remote shell startup failed for " + std::string(hostLabel) + ": " + std::string(errorDescription);
}

}  // namespace kestrix
