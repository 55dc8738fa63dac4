#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrix {

// Keeps the shell channel's own drop notices out of the output accumulator, so that a notice is never
// among the oldest bytes the accumulator drops itself. The channel side records each notice at its place
// in the byte stream; the main thread puts the notice back when it drains bytes from that place on, or at
// the head of the batch when the accumulator dropped the place.
class TerminalSessionOutputIntake {
public:
    // The dropped count when `chunk` is exactly a channel drop notice.
    static std::optional<std::int64_t> channelNoticeDroppedBytes(const std::vector<std::uint8_t>& chunk);

    // Channel side, one call per chunk in stream order.
    void noteChannelNotice(std::string notice);
    void noteAppended(std::int64_t byteCount);

    // Main side, one call per drained batch: the accumulator's own notice (if any), then the data bytes it
    // took from the stream after skipping `droppedBytes`. Returns the batch with channel notices put back.
    std::vector<std::uint8_t> restoreNotices(std::vector<std::uint8_t> batch, std::int64_t droppedBytes);

private:
    struct Notice {
        std::int64_t offset;
        std::string text;
    };

    std::mutex mutex_;
    std::int64_t appendedBytes_ = 0;
    std::deque<Notice> notices_;
    std::int64_t consumedBytes_ = 0;
};

}  // namespace kestrix
