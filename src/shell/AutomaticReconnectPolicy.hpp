#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.hpp"
#include "shell/ShellEnd.hpp"
#include "shell/TerminalBuffer.hpp"

namespace kestrix {

// What the reconnect decision reads of the session besides the budget.
struct ReconnectConditions {
    bool userInitiatedDisconnect = false;
    bool hostKeyDecisionPending = false;
    bool startupFailurePending = false;
    std::optional<Date> lastCommandSentAt;
};

struct ScheduledReconnect {
    std::int64_t attempt = 0;
    TerminalBuffer::Line statusLine;  // dim
    std::string debugLine;
};

// The automatic reconnect budget and decision. The session owns the task that waits and reconnects.
class AutomaticReconnectPolicy {
public:
    bool autoReconnectEnabled = false;
    std::int64_t maxAutomaticReconnectAttempts = 1;
    std::int64_t automaticReconnectAttempts = 0;
    double automaticReconnectDelay = 1.5;  // seconds

    bool shouldAttemptAutomaticReconnect(ConnectionLoss loss, const ReconnectConditions& conditions, Date now) const;
    // Counts an attempt when allowed; the session then cancels its old reconnect task, shows the line and
    // arms a new one.
    std::optional<ScheduledReconnect> scheduleAutomaticReconnect(ConnectionLoss loss,
                                                                 const ReconnectConditions& conditions, Date now,
                                                                 std::string_view hostLabel);
    // A shell reached the open state: the budget starts again.
    void resetAttempts() { automaticReconnectAttempts = 0; }
};

}  // namespace kestrix
