#include "session/TerminalSessionOutputIntake.hpp"

#include <algorithm>
#include <string_view>

namespace kestrix {

namespace {

// The text the accumulator puts ahead of a batch after dropping `count` bytes.
std::size_t accumulatorNoticeLength(std::int64_t count) {
    return ("\r\n... [terminal output truncated: " + std::to_string(count) + " bytes dropped]\r\n").size();
}

}  // namespace

std::string TerminalSessionOutputIntake::channelDropNotice(std::int64_t byteCount) {
    return "\r\n... [terminal output truncated before UI delivery: " + std::to_string(byteCount) + " bytes dropped]\r\n";
}

void TerminalSessionOutputIntake::noteChannelDrop(std::int64_t byteCount) {
    std::lock_guard lock(mutex_);
    notices_.push_back({appendedBytes_, byteCount});
}

std::int64_t TerminalSessionOutputIntake::noteAppended(std::int64_t byteCount) {
    std::lock_guard lock(mutex_);
    const auto offset = appendedBytes_;
    appendedBytes_ += byteCount;
    return offset;
}

std::vector<std::uint8_t> TerminalSessionOutputIntake::restoreNotices(std::vector<std::uint8_t> batch, std::int64_t droppedBytes) {
    std::lock_guard lock(mutex_);
    const auto head = droppedBytes > 0 ? std::min(batch.size(), accumulatorNoticeLength(droppedBytes)) : std::size_t{0};
    consumedBytes_ += droppedBytes;
    const auto dataStart = consumedBytes_;
    const auto dataLength = static_cast<std::int64_t>(batch.size() - head);
    consumedBytes_ += dataLength;
    if (notices_.empty() || notices_.front().offset > consumedBytes_) return batch;

    std::vector<std::uint8_t> restored(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(head));
    std::size_t copied = head;
    while (!notices_.empty() && notices_.front().offset <= consumedBytes_) {
        const auto& notice = notices_.front();
        // A notice whose place the accumulator dropped goes right after the accumulator's own notice.
        const auto at = head + static_cast<std::size_t>(std::max<std::int64_t>(notice.offset - dataStart, 0));
        restored.insert(restored.end(), batch.begin() + static_cast<std::ptrdiff_t>(copied), batch.begin() + static_cast<std::ptrdiff_t>(at));
        copied = at;
        const std::string text = channelDropNotice(notice.droppedBytes);
        restored.insert(restored.end(), text.begin(), text.end());
        notices_.pop_front();
    }
    restored.insert(restored.end(), batch.begin() + static_cast<std::ptrdiff_t>(copied), batch.end());
    return restored;
}

}  // namespace kestrix
