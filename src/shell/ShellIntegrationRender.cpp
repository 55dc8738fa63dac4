/*
 * Holds terminal text waiting to be rendered, bounds it, hands it out in slices, and decides when
 * a rendered frame or the transcript is published. Output enters through append, which trims at
 * once, and leaves through takeRenderSlice; publishRenderVersion then merges frames while more
 * text is pending. Times are passed in by the caller, so no function here reads a clock.
 */
#include "shell/ShellIntegrationRender.hpp"

#include <algorithm>
#include <cstdio>

#include "shell/ShellIntegrationText.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

std::optional<std::string> RenderBacklog::append(std::string_view text, std::string_view hostLabel) {
    pendingTerminalRenderText.append(text);
    auto line = trimRenderBacklog(hostLabel);
    // The count is taken after the trim, but the trim has already recorded the size before it, and
    // max never lowers that. A backlog that reached 130,000 characters keeps 130,000 as its peak
    // even though less remains.
    maximumPendingRenderCharactersObserved =
        std::max(maximumPendingRenderCharactersObserved, static_cast<std::int64_t>(pendingCharacterCount()));
    return line;
}

std::optional<std::string> RenderBacklog::trimRenderBacklog(std::string_view hostLabel) {
    // Cheap test first: bytes are never fewer than characters, so the full count runs only for
    // large text. The second test is still needed: 70,000 two-byte letters are 140,000 bytes but
    // within the limit.
    if (pendingTerminalRenderText.size() <= ShellRenderLimits::maximumPendingRenderCharacters) return std::nullopt;
    const std::size_t before = countTextElements(pendingTerminalRenderText);
    if (before <= ShellRenderLimits::maximumPendingRenderCharacters) return std::nullopt;
    const std::int64_t removed =
        trimTextBacklogAfterLineFeed(pendingTerminalRenderText, ShellRenderLimits::maximumPendingRenderCharacters);
    terminalRenderDroppedCharacters += removed;
    maximumPendingRenderCharactersObserved =
        std::max(maximumPendingRenderCharactersObserved, static_cast<std::int64_t>(before));
    // Cutting after a line feed can remove more than the excess, so afterChars may be well below
    // 128,000.
    return "terminal render backlog trimmed host=" + std::string(hostLabel) + " beforeChars=" +
           std::to_string(before) + " afterChars=" + std::to_string(before - static_cast<std::size_t>(removed));
}

std::string RenderBacklog::takeRenderSlice() {
    return takeCharacterPrefix(pendingTerminalRenderText, ShellRenderLimits::renderSliceCharacters);
}

std::size_t RenderBacklog::pendingCharacterCount() const { return countTextElements(pendingTerminalRenderText); }

// Text still pending means another slice will follow, so a frame may be skipped; with none left, a
// change is published however recent the last one was.
bool RenderVersionPublisher::publishRenderVersion(bool changed, bool pendingTextLeft, Date now) {
    if (!changed) return false;
    if (pendingTextLeft && lastTerminalRenderPublishAt &&
        now.timeIntervalSince(*lastTerminalRenderPublishAt) < ShellRenderLimits::versionCoalescingSeconds) {
        // The publish time stays untouched here, so the window runs from the last published frame
        // and a long burst still shows progress. After a publication at 0 s, frames at 0.03 and
        // 0.06 are merged and one at 0.09 is published.
        ++terminalRenderFramesCoalesced;
        return false;
    }
    lastTerminalRenderPublishAt = now;
    return true;
}

void RenderVersionPublisher::reset() {
    lastTerminalRenderPublishAt.reset();
    terminalRenderFramesCoalesced = 0;
}

// Clamped in 64 bits before narrowing, so a huge setting cannot wrap: 0 gives 500 and
// 5,000,000,000 gives 20,000.
int scrollbackRowsForRenderWorker(std::int64_t maximumScrollbackLines) {
    return static_cast<int>(std::clamp<std::int64_t>(maximumScrollbackLines, ShellRenderLimits::minimumScrollbackRows,
                                                     ShellRenderLimits::maximumScrollbackRows));
}

// Both limits are inclusive; a full slice still waiting is enough, however fast the flush was.
bool shouldLogRenderFlush(double elapsedMilliseconds, std::size_t pendingRenderCharacters) {
    return elapsedMilliseconds >= ShellRenderLimits::slowRenderMilliseconds ||
           pendingRenderCharacters >= ShellRenderLimits::renderSliceCharacters;
}

std::string renderFlushLine(std::string_view hostLabel, std::int64_t consumedCharacters, double elapsedMilliseconds,
                            std::size_t pendingRenderCharacters, std::int64_t coalescedFrames) {
    char milliseconds[64];
    std::snprintf(milliseconds, sizeof milliseconds, "%.2f", elapsedMilliseconds);
    return "terminal render flush host=" + std::string(hostLabel) + " chars=" + std::to_string(consumedCharacters) +
           " elapsedMs=" + milliseconds + " pendingRenderChars=" + std::to_string(pendingRenderCharacters) +
           " coalescedFrames=" + std::to_string(coalescedFrames);
}

std::string bracketedPasteLine(bool enabled, std::string_view hostLabel) {
    return std::string("bracketed paste ") + (enabled ? "enabled" : "disabled") + " for " + std::string(hostLabel);
}

// Only answers; the caller has to record the publication time itself, or later calls keep
// measuring from the old one.
bool shouldPublishTranscriptNow(std::optional<Date> lastTerminalBufferPublishAt, Date now) {
    return !lastTerminalBufferPublishAt ||
           now.timeIntervalSince(*lastTerminalBufferPublishAt) >= ShellRenderLimits::transcriptPublishDebounceSeconds;
}

// Integer division, then bounds: 500 rows give 80 lines, 1,000 give 100, and 2,400 or more give
// 240.
std::int64_t closingTranscriptLineLimit(std::int64_t maximumScrollbackLines) {
    return std::clamp<std::int64_t>(maximumScrollbackLines / 10, 80, 240);
}

// 24 characters per row within bounds: 500 rows give 12,000, and the ceiling is reached at 1,000
// rows.
std::int64_t closingTranscriptCharacterLimit(std::int64_t maximumScrollbackLines) {
    return std::clamp<std::int64_t>(maximumScrollbackLines * 24, 8'000, 24'000);
}

}  // namespace kestrix
