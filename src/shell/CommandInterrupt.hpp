#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "shell/CommandTracking.hpp"

namespace kestrix {

// Ctrl+C and Ctrl+D around the input queue, the look at the output after a Ctrl+C and the local release.
// One press sends one 0x03: nothing here sends it again.
struct CommandInterrupt {
    static constexpr std::uint8_t interruptByte = 0x03;
    static constexpr std::uint8_t endOfInputByte = 0x04;
    static constexpr std::string_view interruptLabel = "interrupt";
    static constexpr std::string_view endOfInputLabel = "eof";
    static constexpr std::int64_t followUpDelayMilliseconds = 350;
    // The release waits for this much quiet after the latest Ctrl+C and after the latest output.
    static constexpr std::int64_t promptRecoveryDelayMilliseconds = 1'500;
    // The echoed ^C and a shell's prompt come at once; output later than this is the command's.
    static constexpr double outputAnswerSeconds = 0.15;
    static constexpr std::string_view requestedStatusText = "Interrupt trimis · aștept promptul";
    static constexpr std::string_view outputArrivingStatusText = "Încă primesc output · Ctrl+C din nou trimite încă unul";
};

// What a Ctrl+C is aimed at.
struct InterruptRequest {
    std::optional<UUID> commandID;
    std::int64_t attempt = 0;
};

// Records one Ctrl+C on the tracker: the attempt count rises, the time and the status text are set.
InterruptRequest registerInterruptRequest(CommandTracker& tracker, Date now);

// The look after a Ctrl+C and the release act only while the same command is awaited.
bool interruptRecoveryIsDue(const CommandTracker& tracker, const UUID& commandID);
// The command still prints after the latest Ctrl+C: output came later than the terminal's own answer to it.
bool interruptOutputStillArriving(const CommandTracker& tracker, const std::optional<Date>& lastOutputAt);
// Seconds the release still waits for quiet, counted from the latest Ctrl+C and the latest output; 0 when due.
double interruptRecoveryWaitSeconds(const CommandTracker& tracker, const std::optional<Date>& lastOutputAt, Date now);
// The prompt recovery is armed only for an awaited, tracked command.
std::optional<UUID> interruptRecoveryTarget(const CommandTracker& tracker);

struct PriorityInputWrite {
    std::string_view label;
    std::string hostLabel;
    std::int64_t byteCount = 0;
    std::optional<UUID> commandID;
    std::optional<std::int64_t> attempt;
    std::size_t pendingRenderCharacters = 0;  // when the write was started
    bool awaitingPrompt = false;              // when the write was started
};

std::string priorityInputWriteCompletedLine(const PriorityInputWrite& write, double elapsedMilliseconds);
std::string priorityInputWriteFailedLine(const PriorityInputWrite& write, std::string_view errorDescription);
std::string interruptOutputArrivingLine(std::string_view hostLabel, const UUID& commandID, std::int64_t attempt);
std::string interruptFollowUpSkippedLine(std::string_view hostLabel, const UUID& commandID, std::int64_t attempt,
                                         bool awaitingPrompt);
std::string interruptRecoveryReleasedLine(std::string_view hostLabel, const UUID& commandID, std::int64_t attempts);

}  // namespace kestrix
