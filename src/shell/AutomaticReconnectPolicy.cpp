#include "shell/AutomaticReconnectPolicy.hpp"

#include <cstdio>

namespace kestrix {

namespace {

bool isRetryable(ConnectionLoss loss) {
    switch (loss) {
        case ConnectionLoss::timeout:
        case ConnectionLoss::readFailed:
        case ConnectionLoss::writeFailed:
        case ConnectionLoss::disconnected:
            return true;
        case ConnectionLoss::other:
            return false;
    }
    return false;
}

}  // namespace

bool AutomaticReconnectPolicy::shouldAttemptAutomaticReconnect(ConnectionLoss loss,
                                                               const ReconnectConditions& conditions, Date now) const {
    if (!autoReconnectEnabled || conditions.userInitiatedDisconnect || conditions.hostKeyDecisionPending ||
        conditions.startupFailurePending) {
        return false;
    }
    if (isDisconnectRightAfterCommand(loss, conditions.lastCommandSentAt, now)) return false;
    if (automaticReconnectAttempts >= maxAutomaticReconnectAttempts) return false;
    return isRetryable(loss);
}

std::optional<ScheduledReconnect> AutomaticReconnectPolicy::scheduleAutomaticReconnect(
    ConnectionLoss loss, const ReconnectConditions& conditions, Date now, std::string_view hostLabel) {
    if (!shouldAttemptAutomaticReconnect(loss, conditions, now)) return std::nullopt;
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

}  // namespace kestrix
