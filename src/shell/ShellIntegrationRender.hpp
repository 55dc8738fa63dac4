#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.hpp"

namespace kestrix {

// Limits of render flushing and transcript publishing.
struct ShellRenderLimits {
    static constexpr std::size_t maximumPendingRenderCharacters = 128'000;
    static constexpr std::size_t renderSliceCharacters = 16'384;
    static constexpr std::int64_t renderFlushDelayMilliseconds = 24;
    static constexpr double versionCoalescingSeconds = 0.08;
    static constexpr int maximumDrainPasses = 16;
    static constexpr double slowRenderMilliseconds = 8;
    static constexpr int minimumScrollbackRows = 500;
    static constexpr int maximumScrollbackRows = 20'000;
    static constexpr double transcriptPublishDebounceSeconds = 0.15;
};

// The pending render text and its counters; the session owns the worker, the epoch and the timers.
class RenderBacklog {
public:
    std::string pendingTerminalRenderText;
    std::int64_t maximumPendingRenderCharactersObserved = 0;
    std::int64_t terminalRenderDroppedCharacters = 0;

    // Appends output and bounds the backlog; the trim's debug line, if one is due.
    std::optional<std::string> append(std::string_view text, std::string_view hostLabel);
    // Bounds the backlog to 128,000 characters, cutting after a lone LF when one follows the cut.
    std::optional<std::string> trimRenderBacklog(std::string_view hostLabel);
    // Removes and returns the next slice of at most 16,384 characters; empty when nothing is pending.
    std::string takeRenderSlice();
    std::size_t pendingCharacterCount() const;
    void clear() { pendingTerminalRenderText.clear(); }
};

// Version bumps while a burst is still rendering are coalesced; the last slice always publishes.
class RenderVersionPublisher {
public:
    std::optional<Date> lastTerminalRenderPublishAt;
    std::int64_t terminalRenderFramesCoalesced = 0;

    // True when the view should be told (and the time is recorded); false when the frame is coalesced.
    bool publishRenderVersion(bool changed, bool pendingTextLeft, Date now);
    void reset();
};

// Scrollback rows handed to the render worker for the scrollback preference.
int scrollbackRowsForRenderWorker(std::int64_t maximumScrollbackLines);

bool shouldLogRenderFlush(double elapsedMilliseconds, std::size_t pendingRenderCharacters);
std::string renderFlushLine(std::string_view hostLabel, std::int64_t consumedCharacters, double elapsedMilliseconds,
                            std::size_t pendingRenderCharacters, std::int64_t coalescedFrames);
std::string bracketedPasteLine(bool enabled, std::string_view hostLabel);

// The transcript publishes at once unless the last publication is under 150 ms old.
bool shouldPublishTranscriptNow(std::optional<Date> lastTerminalBufferPublishAt, Date now);

// Limits of the transcript text refreshed when the shell ends.
std::int64_t closingTranscriptLineLimit(std::int64_t maximumScrollbackLines);
std::int64_t closingTranscriptCharacterLimit(std::int64_t maximumScrollbackLines);

}  // namespace kestrix
