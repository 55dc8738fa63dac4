#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "shell/CommandTracking.hpp"

namespace kestrix {

// Ctrl+C and Ctrl+D around the input queue, the single follow-up and the local release.
struct CommandInterrupt {
    static constexpr std::uint8_t interruptByte = 0x03;
    static constexpr std::uint8_t endOfInputByte = 0x04;
    static constexpr std::string_view interruptLabel = "interrupt";
    static constexpr std::string_view followUpLabel = "interrupt-follow-up";
    static constexpr std::string_view endOfInputLabel = "eof";
    static constexpr std::int64_t followUpDelayMilliseconds = 350;
    static constexpr std::int64_t promptRecoveryDelayMilliseconds = 1'500;
    static constexpr std::string_view requestedStatusText = "Interrupt trimis · aștept promptul";
    static constexpr std::string_view followUpStatusText = "Încă primesc output · retrimit Ctrl+C";
};

// What a Ctrl+C is aimed at.
struct InterruptRequest {
    std::optional<UUID> commandID;
    std::int64_t attempt = 0;
};

// Records one Ctrl+C on the tracker: the attempt count rises, the time and the status text are set.
InterruptRequest registerInterruptRequest(CommandTracker& tracker, Date now);

// The follow-up sends Ctrl+C again only while the same command is awaited and a shell channel exists.
bool interruptFollowUpIsDue(const CommandTracker& tracker, const UUID& commandID, bool hasShellChannel);
// The release completes the same command as interrupted when no prompt came back.
bool interruptRecoveryIsDue(const CommandTracker& tracker, const UUID& commandID);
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
std::string interruptFollowUpSendingLine(std::string_view hostLabel, const UUID& commandID, std::int64_t attempt);
std::string interruptFollowUpSkippedLine(std::string_view hostLabel, const UUID& commandID, std::int64_t attempt,
                                         bool awaitingPrompt);
std::string interruptRecoveryReleasedLine(std::string_view hostLabel, const UUID& commandID, std::int64_t attempts);

}  // namespace kestrix
