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

bool TerminalOutputAccumulator::Backlog::append(const Bytes& bytes) {
    if (bytes.empty()) return false;
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    enforceCapacity();
    if (flushScheduled_) return false;
    flushScheduled_ = true;
    return true;
}

TerminalOutputAccumulator::DrainResult TerminalOutputAccumulator::Backlog::drain(std::int64_t maximumByteCount) {
    const std::int64_t limit = std::max(maximumByteCount, minimumDrainBytes);
    const std::int64_t pending = pendingByteCount();
    const std::int64_t take = pending > 0 ? std::min(pending, limit) : 0;

    DrainResult result;
    if (droppedBytes_ > 0) {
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
    if (onlyIfPlainText &&
        containsControlBytes(std::span<const std::uint8_t>(buffer_.data() + readOffset_, buffer_.size() - readOffset_))) {
        return {0, true};
    }
    const std::int64_t excess = pending - std::max<std::int64_t>(0, keepingLast);
    readOffset_ += excess;
    droppedBytes_ += excess;
    compactIfNeeded();
    return {excess, false};
}

TerminalOutputAccumulator::Status TerminalOutputAccumulator::Backlog::status() const {
    return {pendingByteCount(), droppedBytes_, flushScheduled_};
}

void TerminalOutputAccumulator::Backlog::reset() {
    Bytes().swap(buffer_);
    readOffset_ = 0;
    droppedBytes_ = 0;
    flushScheduled_ = false;
}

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

void TerminalOutputAccumulator::Backlog::enforceCapacity() {
    const std::int64_t pending = bufferLength() - readOffset_;
    if (pending <= maximumBufferedBytes) return;
    const std::int64_t excess = pending - maximumBufferedBytes;
    readOffset_ += excess;
    droppedBytes_ += excess;
    compactIfNeeded();
}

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

TerminalOutputAccumulator::TerminalOutputAccumulator(asio::any_io_executor executor)
    : strand_(asio::make_strand(std::move(executor))), roomSignal_(strand_, asio::steady_timer::time_point::max()) {}

void TerminalOutputAccumulator::roomMade() { roomSignal_.cancel(); }

asio::awaitable<bool> TerminalOutputAccumulator::append(Bytes bytes) {
    return onStrand(strand_, [this, bytes = std::move(bytes)] { return backlog_.append(bytes); });
}

asio::awaitable<bool> TerminalOutputAccumulator::appendHolding(Bytes bytes, std::function<void()> flushRequested) {
    return asio::co_spawn(strand_, appendHoldingOnStrand(std::move(bytes), std::move(flushRequested)), asio::use_awaitable);
}

asio::awaitable<bool> TerminalOutputAccumulator::appendHoldingOnStrand(Bytes bytes, std::function<void()> flushRequested) {
    const std::uint64_t resets = resets_;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        if (resets != resets_) co_return false;
        const auto take = std::min(static_cast<std::size_t>(backlog_.room()), bytes.size() - offset);
        if (take > 0) {
            const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
            if (backlog_.append(Bytes(begin, begin + static_cast<std::ptrdiff_t>(take))) && flushRequested) flushRequested();
            offset += take;
            continue;
        }
        // Full: a drain, a discard or a reset makes room and cancels the wait.
        boost::system::error_code ignored;
        auto wait = roomSignal_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        co_await std::move(wait);
    }
    co_return true;
}

asio::awaitable<TerminalOutputAccumulator::DrainResult> TerminalOutputAccumulator::drain(std::int64_t maximumByteCount) {
    return onStrand(strand_, [this, maximumByteCount] {
        auto result = backlog_.drain(maximumByteCount);
        roomMade();
        return result;
    });
}

asio::awaitable<TerminalOutputAccumulator::DiscardResult> TerminalOutputAccumulator::discardBacklog(
    std::int64_t keepingLast, bool onlyIfPlainText) {
    return onStrand(strand_, [this, keepingLast, onlyIfPlainText] {
        auto result = backlog_.discardBacklog(keepingLast, onlyIfPlainText);
        if (result.discardedByteCount > 0) roomMade();
        return result;
    });
}

asio::awaitable<TerminalOutputAccumulator::Status> TerminalOutputAccumulator::status() {
    return onStrand(strand_, [this] { return backlog_.status(); });
}

asio::awaitable<void> TerminalOutputAccumulator::reset() {
    return onStrand(strand_, [this] {
        backlog_.reset();
        ++resets_;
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
