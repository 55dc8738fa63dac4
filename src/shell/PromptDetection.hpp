#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.hpp"
#include "shell/CommandTracking.hpp"
#include "shell/EchoSuppression.hpp"

namespace kestrix {

// The prompt line among the last 8 lines of the text, trimmed; none when no line has a prompt's shape.
std::optional<std::string> looksLikeShellPrompt(std::string_view text, std::string_view hostUser,
                                                const std::optional<std::string>& lastObservedPromptLine);

// The "host:" a prompt of the host:folder shape begins with, as tcsh's "vm:~>" and "vm:/tmp>"; empty for any
// other shape. The folder changes with `cd`, the host stays.
std::string_view hostFolderPromptStem(std::string_view prompt);

// A line that repeats the remembered prompt's user part (the host's user) and ends in $ or #, or the remembered
// host:folder prompt in another folder.
bool matchesLastObservedPrompt(std::string_view candidate, std::string_view lastObservedPromptLine,
                               std::string_view hostUser);

// The text ends in a sign a prompt ends in ($, #, %, >, ❯, ➜, λ).
bool endsInPromptSign(std::string_view text);

// The command is the shell's `history` builtin, with or without arguments.
bool isHistoryCommand(const std::optional<std::string>& command);

// unknown without a status, succeeded for 0, failed otherwise.
CommandSummary::Status derivedCommandStatus(std::optional<std::int64_t> exitCode);

// The text prompt recognition looks at: the last 4,000 characters of recent output, plus the line the
// output line filter holds back (when that line will be shown at all).
std::string promptCandidateText(std::string_view recentOutputBuffer, std::string_view heldFilterLine,
                                bool droppingHeldLine);

// The line written when a prompt is seen while a wrapped command still waits for its exit marker.
std::string ignoredPromptCandidateLine(std::string_view hostLabel, std::optional<CommandSummary::Origin> origin,
                                       bool shellIntegrationEnabled, bool shellIntegrationInstalled,
                                       bool commandExitMarkersEnabled, std::string_view promptLine);

// What prompt detection reads of the session for one chunk.
struct PromptDetectionContext {
    CommandTrackingSwitches switches;
    std::string hostUser;
    std::string hostLabel;
    std::optional<std::string> currentPromptLine;  // of the published render snapshot
    std::string promptCandidate;                   // promptCandidateText of the recorded output
    Date now;
    std::string_view chunk;  // the chunk as the screen receives it, control sequences kept
};

struct PromptDetectionOutcome {
    bool renderNow = false;                // a prompt-start marker: render the pending output at once
    std::optional<Date> promptObservedAt;  // for lastObservedPromptAt and the debug snapshot
    bool lineEditorStarted = false;        // the chunk turned bracketed paste on
    std::vector<std::string> debugLines;   // for the session to write (category "Terminal")
};

// Closes the tracked command from an exit marker, a prompt-start marker or a prompt's shape, and
// remembers the last prompt line.
class PromptDetector {
public:
    std::optional<std::string> lastObservedPromptLine;

    // True when the chunk turns bracketed paste on: the shell's line editor is reading a new line, so the shell
    // waits at its prompt whatever the prompt looks like. A sequence cut at the chunk's end is completed by the
    // next chunk.
    bool lineEditorStarted(std::string_view chunk);

    // Step before recording: the last status of the chunk becomes the pending exit code.
    // Returns it for the debug snapshot's last exit code.
    static std::optional<std::int64_t> takeExitStatuses(CommandTracker& tracker,
                                                        const std::vector<std::int64_t>& exitStatuses);

    // The steps after the chunk was recorded. `complete` closes the command with a status (the session's
    // completion: history filter release, tracker completion, events and timers).
    PromptDetectionOutcome handlePromptDetection(const CommandTracker& tracker, bool exitStatusesArrived,
                                                 bool promptStarted, const PromptDetectionContext& context,
                                                 const std::function<void(CommandSummary::Status)>& complete);

private:
    std::string lineEditorTail_;
};

}  // namespace kestrix
