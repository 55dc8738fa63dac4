#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.hpp"
#include "ssh/core/SSHError.hpp"
#include "shell/TerminalBuffer.hpp"

namespace kestrix {

// Status texts a session writes when its shell ends.
struct ShellEndTexts {
    static constexpr std::string_view shellClosed = "Shell-ul remote a închis canalul.";
    // Detail of the disconnected error the reconnect decision is asked with (no final full stop).
    static constexpr std::string_view shellClosedErrorDetail = "Shell-ul remote a închis canalul";
    static constexpr std::string_view closedRightAfterCommand =
        "Serverul remote a închis sesiunea imediat după comandă. Verifică shell-ul utilizatorului, restricțiile "
        "contului sau politicile providerului de hosting.";
    static constexpr std::string_view accountCannotStartShell =
        "Contul remote nu poate porni un shell interactiv. Verifică shell-ul utilizatorului pe server.";
    static constexpr double commandCloseWindowSeconds = 3.0;
};

// A status line for the transcript: a fresh line, its text cut to 16,384 characters and marked.
TerminalBuffer::Line makeShellStatusLine(std::string_view text, TerminalBuffer::Line::Kind kind);

// A disconnect reported within 3 seconds of the last command sent.
bool isDisconnectRightAfterCommand(SSHError::Case error, std::optional<Date> lastCommandSentAt, Date now);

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

    bool shouldAttemptAutomaticReconnect(SSHError::Case error, const ReconnectConditions& conditions, Date now) const;
    // Counts an attempt when allowed; the session then cancels its old reconnect task, shows the line and
    // arms a new one.
    std::optional<ScheduledReconnect> scheduleAutomaticReconnect(SSHError::Case error,
                                                                 const ReconnectConditions& conditions, Date now,
                                                                 std::string_view hostLabel);
    // A shell reached the open state: the budget starts again.
    void resetAttempts() { automaticReconnectAttempts = 0; }
};

std::string suppressingShellCloseLine(std::string_view hostLabel);
std::string suppressingShellFailureLine(std::string_view hostLabel, std::string_view errorDescription);
std::string remoteShellStartupFailedLine(std::string_view hostLabel, std::string_view errorDescription);

}  // namespace kestrix
