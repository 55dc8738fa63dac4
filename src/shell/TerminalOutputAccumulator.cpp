/*
 * Holds terminal output between a producer and a consumer in two queues: the capped Backlog, and
 * waiting_ for bytes of appendHolding that do not fit yet. The public operations run their work on
 * strand_, so the members need no lock. moveWaitingBytes shifts waiting bytes into the backlog as
 * room appears; a drain, discard or reset ends in roomMade, which refills the backlog and wakes
 * the writers. The flush flag goes up with the first append and stays up until finishFlush finds
 * nothing pending, so a consumer has to repeat drain and finishFlush.
 */
#include "shell/TerminalOutputAccumulator.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "shell/TerminalLogLineClassification.hpp"

namespace asio = boost::asio;

namespace kestrix {

namespace {

// Takes body by value so that the coroutine frame owns it and its captures; a reference could
// dangle, as the coroutine starts later than the call.
template <typename Body>
asio::awaitable<std::invoke_result_t<Body&>> runBody(Body body) {
    co_return body();
}

// Runs body on the strand and resumes the caller on its own executor with the result.
template <typename Strand, typename Body>
asio::awaitable<std::invoke_result_t<Body&>> onStrand(Strand& strand, Body body) {
    return asio::co_spawn(strand, runBody(std::move(body)), asio::use_awaitable);
}

}  // namespace

bool TerminalOutputAccumulator::Backlog::append(const Bytes& bytes) { return append(bytes.data(), bytes.size()); }

// Returns true just for the append that raises flushScheduled_. Later ones return false until
// finishFlush or reset lowers it, which keeps two flushes from running at once. An empty append
// requests nothing.
bool TerminalOutputAccumulator::Backlog::append(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return false;
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    enforceCapacity();
    if (flushScheduled_) return false;
    flushScheduled_ = true;
    return true;
}

TerminalOutputAccumulator::DrainResult TerminalOutputAccumulator::Backlog::drain(std::int64_t maximumByteCount,
                                                                              bool reportDrops) {
    // The floor keeps a drain moving: a request for 0 or 100 bytes still takes up to 1,024.
    const std::int64_t limit = std::max(maximumByteCount, minimumDrainBytes);
    const std::int64_t pending = pendingByteCount();
    const std::int64_t take = pending > 0 ? std::min(pending, limit) : 0;

    DrainResult result;
    // The notice comes on top of the limit, so the result can be longer than maximumByteCount.
    // Clearing droppedBytes_ here keeps a loss from being reported twice.
    if (droppedBytes_ > 0 && reportDrops) {
        const std::string notice =
            "\r\n... [terminal output truncated: " + std::to_string(droppedBytes_) + " bytes dropped]\r\n";
        result.bytes.reserve(notice.size() + static_cast<std::size_t>(take));
        result.bytes.insert(result.bytes.end(), notice.begin(), notice.end());
        result.reportedDroppedByteCount = droppedBytes_;
        droppedBytes_ = 0;
    }
    if (take > 0) {
        const auto begin = buffer_.begin() + readOffset_;
        result.bytes.insert(result.bytes.end(), begin, begin + take);
        readOffset_ += take;
        compactIfNeeded();
    }
    result.remainingByteCount = pendingByteCount();
    return result;
}

TerminalOutputAccumulator::DiscardResult TerminalOutputAccumulator::Backlog::discardBacklog(std::int64_t keepingLast,
                                                                                            bool onlyIfPlainText) {
    const std::int64_t pending = bufferLength() - readOffset_;
    if (!(pending > 0 && pending > keepingLast)) return {0, false};
    // The check covers all pending bytes, also those that would be kept, and refuses before
    // anything has changed.
    if (onlyIfPlainText &&
        containsControlBytes(std::span<const std::uint8_t>(buffer_.data() + readOffset_, buffer_.size() - readOffset_))) {
        return {0, true};
    }
    // With 10,000 bytes pending and keepingLast 4,000, the oldest 6,000 are skipped. A negative
    // keepingLast counts as 0 and empties the backlog.
    const std::int64_t excess = pending - std::max<std::int64_t>(0, keepingLast);
    readOffset_ += excess;
    droppedBytes_ += excess;
    compactIfNeeded();
    return {excess, false};
}

bool TerminalOutputAccumulator::Backlog::pendingHoldsControlBytes() const {
    return containsControlBytes(std::span<const std::uint8_t>(buffer_.data() + readOffset_, buffer_.size() - readOffset_));
}

TerminalOutputAccumulator::Status TerminalOutputAccumulator::Backlog::status() const {
    return {pendingByteCount(), droppedBytes_, flushScheduled_};
}

void TerminalOutputAccumulator::Backlog::reset() {
    // Swapping with a fresh vector gives the memory back, while clear() would keep the capacity.
    Bytes().swap(buffer_);
    readOffset_ = 0;
    droppedBytes_ = 0;
    flushScheduled_ = false;
}

// The flag goes down in the same strand step that sees the backlog empty, so no append slips in
// between: the next one gets true and starts a new flush.
bool TerminalOutputAccumulator::Backlog::finishFlush() {
    const std::int64_t pending = bufferLength() - readOffset_;
    if (pending <= 0) flushScheduled_ = false;
    return pending > 0;
}

std::int64_t TerminalOutputAccumulator::Backlog::pendingByteCount() const {
    return std::max<std::int64_t>(0, bufferLength() - readOffset_);
}

std::int64_t TerminalOutputAccumulator::Backlog::room() const {
    return std::max<std::int64_t>(0, maximumBufferedBytes - pendingByteCount());
}

// Drops the oldest bytes by moving the read offset: 250,000 pending plus 10,000 new ones leave
// 256,000 and count 4,000 as dropped. appendHolding causes no loss here because it passes on at
// most room() bytes.
void TerminalOutputAccumulator::Backlog::enforceCapacity() {
    const std::int64_t pending = bufferLength() - readOffset_;
    if (pending <= maximumBufferedBytes) return;
    const std::int64_t excess = pending - maximumBufferedBytes;
    readOffset_ += excess;
    droppedBytes_ += excess;
    compactIfNeeded();
}

// Read bytes stay at the front of the buffer until removing them pays: at least 65,536 of them,
// making up at least half the buffer. With 70,000 read of 200,000 nothing moves; with 100,000 read
// the other 100,000 are copied. A fully read buffer is cleared at once, whatever its size.
void TerminalOutputAccumulator::Backlog::compactIfNeeded() {
    if (readOffset_ <= 0) return;
    if (readOffset_ == bufferLength()) {
        buffer_.clear();
        readOffset_ = 0;
        return;
    }
    if (readOffset_ < compactionThreshold) return;
    if (readOffset_ < bufferLength() / 2) return;
    // A fresh vector so the capacity of a large burst is given back, not kept behind the survivors.
    Bytes survivors(buffer_.begin() + readOffset_, buffer_.end());
    buffer_.swap(survivors);
    readOffset_ = 0;
}

// The timer is built from strand_, so strand_ has to stay declared before roomSignal_ in the
// class.
TerminalOutputAccumulator::TerminalOutputAccumulator(asio::any_io_executor executor)
    : strand_(asio::make_strand(std::move(executor))), roomSignal_(strand_, asio::steady_timer::time_point::max()) {}

// The cancel wakes every waiting writer, not just the one whose bytes moved; each checks in its
// own loop whether it is done.
void TerminalOutputAccumulator::roomMade() {
    moveWaitingBytes();
    roomSignal_.cancel();
}

void TerminalOutputAccumulator::moveWaitingBytes() {
    const auto waiting = waiting_.size() - waitingRead_;
    const auto take = std::min(static_cast<std::size_t>(backlog_.room()), waiting);
    if (take > 0) {
        // Taking no more than room() keeps append from dropping anything. waitingRead_ and
        // waitingOffset_ advance together, since the offset must name the first byte still
        // waiting.
        const bool requested = backlog_.append(waiting_.data() + waitingRead_, take);
        waitingRead_ += take;
        waitingOffset_ += take;
        if (requested && flushRequested_) flushRequested_();
    }
    if (waitingRead_ == waiting_.size()) {
        // Erases read bytes under the same two conditions as the backlog, so a long queue is not
        // shifted after each small move.
        waiting_.clear();
        waitingRead_ = 0;
    } else if (waitingRead_ >= static_cast<std::size_t>(compactionThreshold) && waitingRead_ >= waiting_.size() / 2) {
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(waitingRead_));
        waitingRead_ = 0;
    }
}

asio::awaitable<bool> TerminalOutputAccumulator::append(Bytes bytes) {
    return onStrand(strand_, [this, bytes = std::move(bytes)] { return backlog_.append(bytes); });
}

asio::awaitable<bool> TerminalOutputAccumulator::appendHolding(Bytes bytes, std::function<void()> flushRequested,
                                                               std::optional<std::uint64_t> streamOffset) {
    // The whole coroutine is spawned on the strand, so it also resumes there after each wait and
    // may touch the members directly.
    return asio::co_spawn(strand_, appendHoldingOnStrand(std::move(bytes), std::move(flushRequested), streamOffset),
                          asio::use_awaitable);
}

asio::awaitable<bool> TerminalOutputAccumulator::appendHoldingOnStrand(Bytes bytes, std::function<void()> flushRequested,
                                                                       std::optional<std::uint64_t> streamOffset) {
    // Remembered so that a reset during a wait is noticed even when a later writer has filled
    // waiting_ again.
    const std::uint64_t resets = resets_;
    const std::uint64_t offset = streamOffset.value_or(streamEnd_);
    const std::uint64_t end = offset + bytes.size();
    // Raised even for bytes that are skipped below, because dropNoticeDue compares it with
    // discardThrough_ to tell when the last doomed byte went by.
    streamEnd_ = std::max(streamEnd_, end);
    // What an interrupt's discard reached before it arrived is dropped on the way in.
    std::size_t skip = 0;
    if (discardThrough_ && *discardThrough_ > offset) {
        skip = static_cast<std::size_t>(std::min<std::uint64_t>(*discardThrough_ - offset, bytes.size()));
        backlog_.noteDropped(static_cast<std::int64_t>(skip));
    }
    // Also the way out for an empty chunk, which has nothing to queue or wait for.
    if (skip == bytes.size()) co_return true;
    // An empty queue takes its start offset from this chunk; otherwise the bytes join those
    // already waiting and the offset stays.
    if (waitingRead_ == waiting_.size()) waitingOffset_ = offset + skip;
    waiting_.insert(waiting_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
    // The newest callback replaces the older one and serves the bytes of all writers, whoever
    // queued them.
    if (flushRequested) flushRequested_ = std::move(flushRequested);
    moveWaitingBytes();
    // Full: a drain, a discard or a reset makes room (or drops the rest) and cancels the wait.
    while (waitingOffset_ < end && waitingRead_ < waiting_.size()) {
        if (resets != resets_) co_return false;
        // The strand is free during the wait, so a drain can run. A cancel ends the wait with an
        // error, which redirect_error stores here instead of throwing.
        boost::system::error_code ignored;
        auto wait = roomSignal_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        co_await std::move(wait);
    }
    co_return resets == resets_;
}

asio::awaitable<TerminalOutputAccumulator::DrainResult> TerminalOutputAccumulator::drain(std::int64_t maximumByteCount) {
    return onStrand(strand_, [this, maximumByteCount] {
        auto result = backlog_.drain(maximumByteCount, dropNoticeDue());
        // The stream has passed the cut, so the mark has done its work and later drains report
        // drops at once.
        if (dropNoticeDue()) discardThrough_.reset();
        roomMade();
        // roomMade may have moved waiting bytes into the backlog, so the count taken inside the
        // drain is out of date.
        result.remainingByteCount = backlog_.pendingByteCount();
        return result;
    });
}

// Turns the request into one cut offset and applies it to backlog, waiting bytes and bytes to
// come. With 256,000 pending from offset 0, 1,000 waiting, upstream end 258,000 and keepingLast
// 500, the cut is 257,500: the backlog loses 256,000, waiting_ loses 1,000 and discardThrough_
// becomes 257,500. A chunk of 1,000 arriving at 257,000 then loses its first 500 bytes.
TerminalOutputAccumulator::DiscardResult TerminalOutputAccumulator::discardOnStrand(std::int64_t keepingLast, bool onlyIfPlainText,
                                                                                    std::optional<Upstream> upstream) {
    const std::int64_t pending = backlog_.pendingByteCount();
    const auto waiting = static_cast<std::int64_t>(waiting_.size() - waitingRead_);
    // Stream offsets: the backlog's pending bytes end where the waiting ones begin (bytes added by the plain
    // append carry none and count as just before them).
    const std::int64_t waitingStart = waiting > 0 ? static_cast<std::int64_t>(waitingOffset_) : static_cast<std::int64_t>(streamEnd_);
    const std::int64_t first = waitingStart - pending;
    const std::int64_t end = std::max({static_cast<std::int64_t>(streamEnd_), waitingStart + waiting,
                                       upstream ? static_cast<std::int64_t>(upstream->streamEnd) : std::int64_t{0}});
    const std::int64_t keep = std::max<std::int64_t>(0, keepingLast);
    if (end - first <= keep) return {0, false};
    const std::int64_t cut = end - keep;
    // Tested before any queue is changed, so a refusal leaves everything as it was.
    if (onlyIfPlainText) {
        const auto waitingBytes = std::span<const std::uint8_t>(waiting_.data() + waitingRead_, static_cast<std::size_t>(waiting));
        const bool upstreamControlCut = upstream && upstream->firstControlByte &&
                                        static_cast<std::int64_t>(*upstream->firstControlByte) < cut;
        if (upstreamControlCut || containsControlBytes(waitingBytes) || backlog_.pendingHoldsControlBytes()) {
            return {0, true};
        }
    }
    const auto fromBacklog = std::min(pending, cut - first);
    // The backlog takes the number to keep, not the number to drop; the control byte test was done
    // above, hence false.
    if (fromBacklog > 0) backlog_.discardBacklog(pending - fromBacklog, false);
    if (cut > waitingStart && waiting > 0) {
        const auto fromWaiting = std::min(cut - waitingStart, waiting);
        waitingRead_ += static_cast<std::size_t>(fromWaiting);
        waitingOffset_ += static_cast<std::uint64_t>(fromWaiting);
        backlog_.noteDropped(fromWaiting);
    }
    // Bytes still on their way are dropped as they come; the notice waits for them.
    if (cut > static_cast<std::int64_t>(streamEnd_)) discardThrough_ = static_cast<std::uint64_t>(cut);
    roomMade();
    return {cut - first, false};
}

asio::awaitable<TerminalOutputAccumulator::DiscardResult> TerminalOutputAccumulator::discardBacklog(
    std::int64_t keepingLast, bool onlyIfPlainText, std::optional<Upstream> upstream) {
    return onStrand(strand_, [this, keepingLast, onlyIfPlainText, upstream] {
        return discardOnStrand(keepingLast, onlyIfPlainText, upstream);
    });
}

asio::awaitable<TerminalOutputAccumulator::Status> TerminalOutputAccumulator::status() {
    return onStrand(strand_, [this] { return backlog_.status(); });
}

asio::awaitable<void> TerminalOutputAccumulator::reset() {
    return onStrand(strand_, [this] {
        backlog_.reset();
        // Tells writers that wait through the reset that their bytes are gone, so that their
        // appendHolding returns false.
        ++resets_;
        Bytes().swap(waiting_);
        waitingRead_ = 0;
        waitingOffset_ = 0;
        streamEnd_ = 0;
        discardThrough_.reset();
        flushRequested_ = nullptr;
        // Nothing is left to move; the call is here to wake the writers, which would otherwise
        // wait on.
        roomMade();
    });
}

asio::awaitable<bool> TerminalOutputAccumulator::finishFlush() {
    return onStrand(strand_, [this] { return backlog_.finishFlush(); });
}

asio::awaitable<std::int64_t> TerminalOutputAccumulator::pendingByteCount() {
    return onStrand(strand_, [this] { return backlog_.pendingByteCount(); });
}

}  // namespace kestrix
