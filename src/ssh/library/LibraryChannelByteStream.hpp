#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/library/LibraryCompletion.hpp"

namespace kestrix {

class LibraryChildChannel;

// Bytes received on a subsystem or direct-tcpip channel, handed to readers in order. Bytes queue up
// while the connection works through its input, bulk data packed into blocks of one read's size; a
// waiting reader is woken once half a read's worth is queued, or at deliver(), and joins any small
// blocks on its own thread, off the connection's.
class LibraryChannelByteStream {
public:
    // Bytes one read hands out at most (a single larger block goes whole).
    static constexpr std::size_t maximumReadBytes = 256 * 1024;

    // Copies the bytes in; they go to the last queued block while it has room for them within one read.
    void append(std::span<const std::uint8_t> bytes);
    // Takes back a block read() handed out once its bytes are used: a bulk one is filled again by later
    // packets, so bulk data lands in memory already mapped instead of fresh pages each time.
    void recycle(ByteBuffer block);
    // Wakes a waiting reader with what is queued.
    void deliver();
    // What is queued (joined, up to maximumReadBytes); after the queue drains, the failure or the close.
    boost::asio::awaitable<ByteBuffer> read();
    // The peer sends no more: reads past the queue end, writes go on until the close.
    void markEnded();
    void markClosed();
    void fail(SSHError error);
    // Returns at the close or the failure; does not fail.
    boost::asio::awaitable<void> closed();

    std::shared_ptr<LibraryChildChannel> channel() const;
    void attach(std::shared_ptr<LibraryChildChannel> channel);

private:
    // A packet at least this large starts a block with room for the ones after it.
    static constexpr std::size_t bulkPacketBytes = 8 * 1024;
    // Spare bulk blocks kept for reuse; enough for the data a reader has in hand and in flight.
    static constexpr std::size_t spareBlockLimit = 16;

    // The first block and those after it that fit one read, taken off the queue.
    std::vector<ByteBuffer> takeQueuedLocked();
    // One buffer of the blocks in order; the blocks it copied from are kept as spares.
    ByteBuffer joined(std::vector<ByteBuffer> blocks);
    // A block for a bulk packet of `size` bytes: a spare when there is one.
    ByteBuffer bulkBlockLocked(std::size_t size);
    void keepSpareLocked(ByteBuffer block);
    void deliverThenFail(const SSHError& error);
    void wakeCloseWaiters();

    mutable std::mutex lock_;
    std::shared_ptr<LibraryChildChannel> channel_;
    std::deque<ByteBuffer> inboundBatches_;
    std::size_t queuedBytes_ = 0;
    std::vector<ByteBuffer> spareBlocks_;
    std::deque<std::shared_ptr<LibraryCompletion<>>> waiters_;
    std::deque<std::shared_ptr<LibraryCompletion<>>> closeWaiters_;
    std::optional<SSHError> terminalError_;
    bool isClosed_ = false;
    bool remoteEnded_ = false;
};

}  // namespace kestrix
