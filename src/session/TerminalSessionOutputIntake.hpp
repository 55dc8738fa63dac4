#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrix {

// Places the shell channel's drop reports in the output. The channel side records each report at its place
// in the byte stream, outside the output accumulator, so a report is never among the oldest bytes the
// accumulator drops itself; the main thread writes the notice when it drains bytes from that place on, or
// at the head of the batch when the accumulator dropped the place.
class TerminalSessionOutputIntake {
public:
    // The line shown where the channel dropped `byteCount` bytes.
    static std::string channelDropNotice(std::int64_t byteCount);

    // Channel side, one call per event in stream order.
    void noteChannelDrop(std::int64_t byteCount);
    // Returns where the bytes begin in the channel's stream.
    std::int64_t noteAppended(std::int64_t byteCount);

    // Main side, one call per drained batch: the accumulator's own notice (if any), then the data bytes it
    // took from the stream after skipping `droppedBytes`. Returns the batch with channel notices put back.
    std::vector<std::uint8_t> restoreNotices(std::vector<std::uint8_t> batch, std::int64_t droppedBytes);

private:
    struct Notice {
        std::int64_t offset;
        std::int64_t droppedBytes;
    };

    std::mutex mutex_;
    std::int64_t appendedBytes_ = 0;
    std::deque<Notice> notices_;
    std::int64_t consumedBytes_ = 0;
};

}  // namespace kestrix
