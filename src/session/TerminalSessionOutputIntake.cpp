#include "session/TerminalSessionOutputIntake.hpp"

#include <algorithm>
#include <string_view>

#include "ssh/core/SSHShellChannel.hpp"

namespace kestrix {

namespace {

// The text the accumulator puts ahead of a batch after dropping `count` bytes.
std::size_t accumulatorNoticeLength(std::int64_t count) {
    return ("\r\n... [terminal output truncated: " + std::to_string(count) + " bytes dropped]\r\n").size();
}

}  // namespace

std::optional<std::int64_t> TerminalSessionOutputIntake::channelNoticeDroppedBytes(const std::vector<std::uint8_t>& chunk) {
    static const std::string sample = SSHShellChannel::dropNotice(7);
    static const std::string head = sample.substr(0, sample.find('7'));
    static const std::string tail = sample.substr(sample.find('7') + 1);
    const std::string_view text(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    if (text.size() <= head.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail)) return std::nullopt;
    const auto digits = text.substr(head.size(), text.size() - head.size() - tail.size());
    if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoll(std::string(digits));
}

void TerminalSessionOutputIntake::noteChannelNotice(std::string notice) {
    std::lock_guard lock(mutex_);
    notices_.push_back({appendedBytes_, std::move(notice)});
}

void TerminalSessionOutputIntake::noteAppended(std::int64_t byteCount) {
    std::lock_guard lock(mutex_);
    appendedBytes_ += byteCount;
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
        restored.insert(restored.end(), notice.text.begin(), notice.text.end());
        notices_.pop_front();
    }
    restored.insert(restored.end(), batch.begin() + static_cast<std::ptrdiff_t>(copied), batch.end());
    return restored;
}

}  // namespace kestrix
