#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/RawValue.hpp"
#include "platform/UUID.hpp"
#include "shell/ShellIntegrationText.hpp"
#include "shell/TerminalSessionRecordingEvent.hpp"

namespace kestrix {

// One tracked command, from submission to completion.
struct CommandSummary {
    enum class Status { running, succeeded, failed, interrupted, unknown };
    enum class Origin { typed, scripted, history, assistant };

    UUID id;
    std::optional<std::string> command;  // as submitted: not trimmed, not masked
    Origin origin = Origin::typed;
    Date startedAt;
    std::optional<Date> finishedAt;
    std::optional<std::int64_t> exitCode;
    std::int64_t outputLineCount = 0;
    std::int64_t outputByteCount = 0;
    Status status = Status::running;

    friend bool operator==(const CommandSummary&, const CommandSummary&) = default;
};

template <>
struct RawValues<CommandSummary::Status> {
    static constexpr std::array table{
        std::pair{CommandSummary::Status::running, std::string_view("running")},
        std::pair{CommandSummary::Status::succeeded, std::string_view("succeeded")},
        std::pair{CommandSummary::Status::failed, std::string_view("failed")},
        std::pair{CommandSummary::Status::interrupted, std::string_view("interrupted")},
        std::pair{CommandSummary::Status::unknown, std::string_view("unknown")},
    };
};

template <>
struct RawValues<CommandSummary::Origin> {
    static constexpr std::array table{
        std::pair{CommandSummary::Origin::typed, std::string_view("typed")},
        std::pair{CommandSummary::Origin::scripted, std::string_view("scripted")},
        std::pair{CommandSummary::Origin::history, std::string_view("history")},
        std::pair{CommandSummary::Origin::assistant, std::string_view("assistant")},
    };
};

// One row of the session's command history.
struct HistoryEntry {
    UUID id;
    std::string command;  // trimmed
    CommandSummary::Origin origin = CommandSummary::Origin::typed;
    CommandSummary::Status status = CommandSummary::Status::running;
    std::optional<std::int64_t> exitCode;
    Date startedAt;
    std::optional<Date> finishedAt;
    std::int64_t outputLineCount = 0;
    std::int64_t outputByteCount = 0;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// One-line masked preview of a command for diagnostics and log events, at most 75 characters.
std::string trackedCommandPreview(std::string_view command);
// A command the history and the published summaries must not show: it names a secret or the eight
// masking rules change it. Expects the trimmed command.
bool isSensitiveTrackedCommand(std::string_view trimmedCommand);

// The application log event of a finished command; the session adds host, source "SSH" and category ssh.
struct CommandLogEvent {
    enum class Level { ok, warn, err, info };  // the log row levels of the same names
    Level level = Level::info;
    std::string message;
    std::string details;
    friend bool operator==(const CommandLogEvent&, const CommandLogEvent&) = default;
};

// None when the command is missing or blank.
std::optional<CommandLogEvent> commandLogEvent(const CommandSummary& summary, std::string_view hostLabel, Date now);

// The session's shell-integration switches, as tracking and prompt detection read them.
struct CommandTrackingSwitches {
    bool shellIntegrationEnabled = false;
    bool shellIntegrationInstalled = false;
    bool commandExitMarkersEnabled = false;
};

// The command-tracking state of one session and its transitions. Main thread only.
// The session keeps its timers, the recent-output buffer and the history filter, and clears them
// around these calls as each operation's comment says.
class CommandTracker {
public:
    static constexpr std::size_t maximumHistoryEntries = 120;
    static constexpr std::size_t maximumOutputCaptureCharacters = 128'000;
    static constexpr std::size_t maximumPreviewCharacters = 72;

    // Read-only views of the tracking state.
    const std::optional<CommandSummary>& activeCommandSummary() const { return activeCommandSummary_; }
    bool isAwaitingPrompt() const { return isAwaitingPrompt_; }
    const std::optional<Date>& activeCommandStartedAt() const { return activeCommandStartedAt_; }
    std::int64_t activeCommandOutputLineCount() const { return activeCommandOutputLineCount_; }
    std::int64_t activeCommandOutputByteCount() const { return activeCommandOutputByteCount_; }
    const std::string& activeCommandOutputCapture() const { return activeCommandOutputCapture_.text(); }
    const std::optional<std::string>& activeCommandMarkerNonce() const { return activeCommandMarkerNonce_; }
    const std::optional<std::int64_t>& pendingCommandExitCode() const { return pendingCommandExitCode_; }
    std::int64_t activeCommandInterruptAttemptCount() const { return activeCommandInterruptAttemptCount_; }
    const std::optional<Date>& lastInterruptRequestedAt() const { return lastInterruptRequestedAt_; }
    const std::optional<std::string>& interruptStatusText() const { return interruptStatusText_; }
    const std::optional<CommandSummary>& lastCompletedCommand() const { return lastCompletedCommand_; }
    const std::string& lastCompletedCommandOutputText() const { return lastCompletedCommandOutputText_; }
    std::int64_t totalCommandsStarted() const { return totalCommandsStarted_; }
    std::int64_t totalCommandsCompleted() const { return totalCommandsCompleted_; }
    const std::vector<HistoryEntry>& commandHistory() const { return commandHistory_; }  // newest first

    struct Started {
        CommandSummary summary;
        // The recorder's event; its command is masked with the eight masking rules.
        TerminalSessionRecordingEvent recordingEvent{Date{}, TerminalSessionRecordingEvent::SessionOpened{}};
        std::optional<std::string> lastCommandPreview;  // for the debug snapshot; none for a missing command
        std::string debugLine;
        // A command still tracked when this one started; its history entry was closed as unknown.
        std::optional<CommandSummary> replacedCommand;
    };

    // Opens a new tracked command. The session cancels the recovery, follow-up and diagnostics timers,
    // empties its recent output, clears its flood-diagnostic time and resets the history filter first,
    // and stores the nonce after this returns.
    Started startCommandTracking(std::optional<std::string> command, CommandSummary::Origin origin, Date now,
                                 std::string_view hostLabel, const CommandTrackingSwitches& switches);

    struct Completed {
        CommandSummary summary;    // full command text
        CommandSummary published;  // what lastCompletedCommand shows: no text for a sensitive command
        TerminalSessionRecordingEvent recordingEvent{Date{}, TerminalSessionRecordingEvent::SessionOpened{}};
        std::optional<CommandLogEvent> logEvent;
        std::string debugLine;
    };

    // Closes the tracked command and resets the state; none (after the reset) when nothing is tracked.
    // The session releases the history filter's held line before and cancels the timers after.
    // The counters come from the summary, so a shell end that zeroed the published counters first still
    // reports the command's real output.
    std::optional<Completed> completeCommandTracking(CommandSummary::Status status, Date now,
                                                     std::string_view hostLabel);

    // The last step of every completion. The session also resets the history filter and cancels the timers.
    void resetActiveCommandState();
    // Drops the tracking state without recording; the summary and capture stay. The session also clears
    // its flood-diagnostic time, the local draft and the history filter, and cancels the timers.
    void abortCommandTracking();
    // The open, closed and failed shell states: nothing awaited, counters zeroed; the summary keeps its own.
    void resetStreamingState();

    // Adds or replaces the command's history entry; sensitive or blank commands never enter it.
    void appendHistoryEntry(const std::optional<CommandSummary>& summary);

    // Counts recorded output while a command is awaited: lines by LF, bytes in UTF-8.
    void recordCommandOutput(std::string_view text);
    // The shell has yet to echo the awaited command's line: output up to its line break is not counted.
    void skipEchoedCommandLine();
    // Adds escape-free output to the capture while a command is awaited, bounded to 128,000 characters.
    void appendActiveCommandOutputCapture(std::string_view text);

    // Whether a prompt found by its shape may complete the tracked command.
    bool promptMayCompleteCommand(const CommandTrackingSwitches& switches) const;

    // The "command still active" diagnostic for a timer tick; none when that command is no longer awaited.
    std::optional<std::string> commandStillActiveLine(const UUID& commandID, std::int64_t tick, Date now,
                                                      std::optional<Date> lastOutputAt,
                                                      std::string_view hostLabel) const;

    // The nonce of the exit marker the running command was wrapped with; none for an unwrapped command.
    void setActiveCommandMarkerNonce(std::optional<std::string> nonce);
    // An exit status reported by the shell; the completion that follows reports it.
    void recordExitStatus(std::int64_t status);
    // The command line the shell reports it ran for the tracked command, with the line editor's changes
    // applied; it replaces the line taken when the command was submitted.
    void setActiveCommandLine(std::string command);
    // The line a command ran, learnt after it started, maybe after it ended: its summaries and history row take
    // it; a line that is sensitive takes the row out. False when no command of that id is known any more.
    bool replaceCommandLine(const UUID& commandID, const std::string& command);
    // Counts an interrupt of the running command and shows `statusText`; returns the attempt number.
    std::int64_t noteInterruptRequested(Date now, std::string statusText);
    void setInterruptStatusText(std::optional<std::string> text);
    // Empties the running command's output capture (the terminal was cleared).
    void clearActiveCommandOutputCapture();
    // Forgets the history and the last completed command.
    void clearCommandHistory();

private:
    std::optional<CommandSummary> activeCommandSummary_;
    bool isAwaitingPrompt_ = false;
    std::optional<Date> activeCommandStartedAt_;
    std::int64_t activeCommandOutputLineCount_ = 0;
    std::int64_t activeCommandOutputByteCount_ = 0;
    bool skippingEchoedCommandLine_ = false;
    TextBacklog activeCommandOutputCapture_;
    std::optional<std::string> activeCommandMarkerNonce_;
    std::optional<std::int64_t> pendingCommandExitCode_;
    std::int64_t activeCommandInterruptAttemptCount_ = 0;
    std::optional<Date> lastInterruptRequestedAt_;
    std::optional<std::string> interruptStatusText_;
    std::optional<CommandSummary> lastCompletedCommand_;
    std::string lastCompletedCommandOutputText_;
    std::int64_t totalCommandsStarted_ = 0;
    std::int64_t totalCommandsCompleted_ = 0;
    std::vector<HistoryEntry> commandHistory_;
};

// Bounds a command's output capture to 128,000 characters, cutting after a lone LF when there is one.
void trimActiveCommandOutputCapture(std::string& capture);

}  // namespace kestrix
