#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace kestrix {

// The bounded byte backlog between the shell channel reader and the main thread. An actor: every
// operation runs on the accumulator's own strand, so the reader and the main thread may call it at once.
// The reader's appendHolding waits while the backlog is full, so a fast server is held back through the
// channel instead of losing output; bytes skipped on purpose (discardBacklog, or overflow through the plain
// append) are reported by the next drain in-band, ahead of the data. Bytes that came through appendHolding
// carry their offset in the channel's stream, so a discard can reach bytes not handed over yet.
class TerminalOutputAccumulator {
public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::int64_t maximumBufferedBytes = 256'000;
    static constexpr std::int64_t minimumDrainBytes = 1'024;
    static constexpr std::int64_t compactionThreshold = 65'536;

    struct DrainResult {
        Bytes bytes;
        std::int64_t remainingByteCount = 0;
        std::int64_t reportedDroppedByteCount = 0;
        friend bool operator==(const DrainResult&, const DrainResult&) = default;
    };

    struct DiscardResult {
        std::int64_t discardedByteCount = 0;
        bool blockedByControlBytes = false;
        friend bool operator==(const DiscardResult&, const DiscardResult&) = default;
    };

    struct Status {
        std::int64_t pendingByteCount = 0;
        std::int64_t droppedBytes = 0;
        bool flushScheduled = false;
        friend bool operator==(const Status&, const Status&) = default;
    };

    // The accumulator's state and algorithms without the strand; not thread-safe on its own.
    class Backlog {
    public:
        bool append(const Bytes& bytes);
        // As append(Bytes), for `count` bytes at `bytes`.
        bool append(const std::uint8_t* bytes, std::size_t count);
        // Bytes skipped before they were appended count as dropped.
        void noteDropped(std::int64_t byteCount) { droppedBytes_ += byteCount; }
        // A drain with reportDrops false leaves the loss notice for a later drain.
        DrainResult drain(std::int64_t maximumByteCount, bool reportDrops = true);
        DiscardResult discardBacklog(std::int64_t keepingLast, bool onlyIfPlainText);
        Status status() const;
        void reset();
        bool finishFlush();
        std::int64_t pendingByteCount() const;
        bool pendingHoldsControlBytes() const;
        // How many more bytes fit below the capacity.
        std::int64_t room() const;

        std::int64_t bufferLength() const { return static_cast<std::int64_t>(buffer_.size()); }
        std::int64_t readOffset() const { return readOffset_; }

    private:
        void enforceCapacity();
        void compactIfNeeded();

        Bytes buffer_;
        std::int64_t readOffset_ = 0;
        std::int64_t droppedBytes_ = 0;
        bool flushScheduled_ = false;
    };

    explicit TerminalOutputAccumulator(boost::asio::any_io_executor executor);

    // True when this call requested the flush; the caller must then start exactly one. Beyond the capacity
    // the oldest bytes are dropped.
    boost::asio::awaitable<bool> append(Bytes bytes);
    // Appends all of `bytes`, a part whenever there is room, waiting while the backlog is full; drops none
    // but what a discard reached. `flushRequested` runs on the strand each time a part requested the flush:
    // the caller then starts exactly one. False when a reset discarded the backlog meanwhile: the rest went
    // with it. `streamOffset` places the bytes in the stream (right after the previous ones when absent).
    boost::asio::awaitable<bool> appendHolding(Bytes bytes, std::function<void()> flushRequested,
                                               std::optional<std::uint64_t> streamOffset = std::nullopt);
    // The oldest pending bytes, at most max(maximumByteCount, 1024), preceded by a loss notice when due. The
    // notice of a discard that reaches bytes still on their way waits until they went by, so it is one.
    boost::asio::awaitable<DrainResult> drain(std::int64_t maximumByteCount);
    // Where the stream stands beyond the accumulator: its end, and the stream offset of the first terminal
    // control byte among the bytes not handed over yet.
    struct Upstream {
        std::uint64_t streamEnd = 0;
        std::optional<std::uint64_t> firstControlByte;
    };
    // Keeps only the newest keepingLast bytes of the stream not yet drained: the pending ones, those a writer
    // waits to add and, given `upstream`, those still on their way, which are dropped as they arrive. When
    // asked, a backlog with control bytes in the accumulator, or upstream before the cut, is kept whole
    // (what arrived upstream after the cut, such as the prompt that answers an interrupt, is kept anyway).
    // The count is every byte the discard drops.
    boost::asio::awaitable<DiscardResult> discardBacklog(std::int64_t keepingLast, bool onlyIfPlainText,
                                                         std::optional<Upstream> upstream = std::nullopt);
    boost::asio::awaitable<Status> status();
    boost::asio::awaitable<void> reset();
    // True while bytes are pending; clears the flush request once the backlog is empty.
    boost::asio::awaitable<bool> finishFlush();
    boost::asio::awaitable<std::int64_t> pendingByteCount();

private:
    boost::asio::awaitable<bool> appendHoldingOnStrand(Bytes bytes, std::function<void()> flushRequested,
                                                       std::optional<std::uint64_t> streamOffset);
    // Moves waiting bytes into the room there is and wakes the writers waiting for room (strand only).
    void roomMade();
    void moveWaitingBytes();
    DiscardResult discardOnStrand(std::int64_t keepingLast, bool onlyIfPlainText, std::optional<Upstream> upstream);
    bool dropNoticeDue() const { return !discardThrough_ || streamEnd_ >= *discardThrough_; }

    boost::asio::strand<boost::asio::any_io_executor> strand_;
    Backlog backlog_;
    // Waiting writers wait on it; it never expires, a cancel wakes them.
    boost::asio::steady_timer roomSignal_;
    std::uint64_t resets_ = 0;
    // Bytes writers handed over beyond the capacity, oldest first from waitingRead_; waitingOffset_ is the
    // stream offset of the first of them (of the next one when none wait).
    Bytes waiting_;
    std::size_t waitingRead_ = 0;
    std::uint64_t waitingOffset_ = 0;
    // The stream offset after the last byte handed over.
    std::uint64_t streamEnd_ = 0;
    // Bytes before this stream offset are dropped when they arrive.
    std::optional<std::uint64_t> discardThrough_;
    std::function<void()> flushRequested_;
};

}  // namespace kestrix
