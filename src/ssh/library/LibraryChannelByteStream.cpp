#include "ssh/library/LibraryChannelByteStream.hpp"

#include <algorithm>
#include <iterator>

#include <boost/asio/this_coro.hpp>

namespace kestrix {

namespace {
SSHError closedError() { return SSHError::disconnected("Canalul Library SSH s-a închis"); }
SSHError endedError() { return SSHError::disconnected("Canalul remote a trimis EOF"); }
}  // namespace

void LibraryChannelByteStream::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    {
        std::lock_guard guard(lock_);
        if (terminalError_ || isClosed_) return;
        queuedBytes_ += bytes.size();
        ByteBuffer* tail = inboundBatches_.empty() ? nullptr : &inboundBatches_.back();
        if (tail == nullptr || tail->capacity() - tail->size() < bytes.size()) {
            // A bulk packet opens a block with room for one read, which the packets after it fill; a small
            // one gets a block of its own size.
            if (bytes.size() >= bulkPacketBytes) {
                tail = &inboundBatches_.emplace_back(bulkBlockLocked(bytes.size()));
            } else {
                tail = &inboundBatches_.emplace_back();
                tail->reserve(bytes.size());
            }
        }
        tail->insert(tail->end(), bytes.begin(), bytes.end());
        if (queuedBytes_ < maximumReadBytes / 2) return;
    }
    deliver();
}

std::vector<ByteBuffer> LibraryChannelByteStream::takeQueuedLocked() {
    std::size_t batches = 1;
    std::size_t total = inboundBatches_.front().size();
    while (batches < inboundBatches_.size() && total + inboundBatches_[batches].size() <= maximumReadBytes) {
        total += inboundBatches_[batches++].size();
    }
    std::vector<ByteBuffer> taken(std::make_move_iterator(inboundBatches_.begin()),
                                  std::make_move_iterator(inboundBatches_.begin() + static_cast<std::ptrdiff_t>(batches)));
    inboundBatches_.erase(inboundBatches_.begin(), inboundBatches_.begin() + static_cast<std::ptrdiff_t>(batches));
    queuedBytes_ -= total;
    return taken;
}

ByteBuffer LibraryChannelByteStream::joined(std::vector<ByteBuffer> blocks) {
    // One buffer sized once; a single block goes as it is.
    if (blocks.size() == 1) return std::move(blocks.front());
    std::size_t total = 0;
    for (const auto& block : blocks) total += block.size();
    ByteBuffer data;
    data.reserve(total);
    for (const auto& block : blocks) data.insert(data.end(), block.begin(), block.end());
    std::lock_guard guard(lock_);
    for (auto& block : blocks) keepSpareLocked(std::move(block));
    return data;
}

ByteBuffer LibraryChannelByteStream::bulkBlockLocked(std::size_t size) {
    const std::size_t capacity = std::max(size, maximumReadBytes);
    if (!spareBlocks_.empty() && spareBlocks_.back().capacity() >= capacity) {
        ByteBuffer block = std::move(spareBlocks_.back());
        spareBlocks_.pop_back();
        block.clear();
        return block;
    }
    ByteBuffer block;
    block.reserve(capacity);
    return block;
}

void LibraryChannelByteStream::keepSpareLocked(ByteBuffer block) {
    // Only blocks a bulk packet can start are worth keeping; nothing is kept once the stream is over.
    if (block.capacity() < maximumReadBytes || spareBlocks_.size() >= spareBlockLimit) return;
    if (terminalError_ || isClosed_ || remoteEnded_) return;
    spareBlocks_.push_back(std::move(block));
}

void LibraryChannelByteStream::recycle(ByteBuffer block) {
    std::lock_guard guard(lock_);
    keepSpareLocked(std::move(block));
}

void LibraryChannelByteStream::deliver() {
    // Readers take the blocks themselves, so the connection's thread only wakes them; with no reader
    // waiting it leaves at once.
    std::vector<std::shared_ptr<LibraryCompletion<>>> woken;
    {
        std::lock_guard guard(lock_);
        if (inboundBatches_.empty() || waiters_.empty()) return;
        woken.assign(std::make_move_iterator(waiters_.begin()), std::make_move_iterator(waiters_.end()));
        waiters_.clear();
    }
    for (auto& waiter : woken) waiter->succeed();
}

boost::asio::awaitable<ByteBuffer> LibraryChannelByteStream::read() {
    for (;;) {
        auto completion = LibraryCompletion<>::make(co_await boost::asio::this_coro::executor);
        std::vector<ByteBuffer> taken;
        {
            std::lock_guard guard(lock_);
            if (!inboundBatches_.empty()) {
                taken = takeQueuedLocked();
            } else {
                if (terminalError_) throw *terminalError_;
                if (isClosed_) throw closedError();
                if (remoteEnded_) throw endedError();
                waiters_.push_back(completion);
            }
        }
        if (!taken.empty()) co_return joined(std::move(taken));
        // Woken when blocks are queued, or failed at the end when none are.
        co_await completion->wait();
    }
}

// Data that came before the end still reaches the readers first.
void LibraryChannelByteStream::deliverThenFail(const SSHError& error) {
    deliver();
    std::deque<std::shared_ptr<LibraryCompletion<>>> taken;
    {
        std::lock_guard guard(lock_);
        taken.swap(waiters_);
    }
    for (auto& waiter : taken) waiter->fail(error);
}

void LibraryChannelByteStream::markEnded() {
    std::vector<ByteBuffer> spares;
    {
        std::lock_guard guard(lock_);
        if (remoteEnded_ || isClosed_ || terminalError_) return;
        remoteEnded_ = true;
        spares.swap(spareBlocks_);
    }
    deliverThenFail(endedError());
}

void LibraryChannelByteStream::markClosed() {
    std::vector<ByteBuffer> spares;
    {
        std::lock_guard guard(lock_);
        isClosed_ = true;
        spares.swap(spareBlocks_);
    }
    deliverThenFail(closedError());
    wakeCloseWaiters();
}

void LibraryChannelByteStream::fail(SSHError error) {
    std::vector<ByteBuffer> spares;
    {
        std::lock_guard guard(lock_);
        terminalError_ = error;
        spares.swap(spareBlocks_);
    }
    deliverThenFail(error);
    wakeCloseWaiters();
}

void LibraryChannelByteStream::wakeCloseWaiters() {
    std::deque<std::shared_ptr<LibraryCompletion<>>> taken;
    {
        std::lock_guard guard(lock_);
        taken.swap(closeWaiters_);
    }
    for (auto& waiter : taken) waiter->succeed();
}

boost::asio::awaitable<void> LibraryChannelByteStream::closed() {
    auto completion = LibraryCompletion<>::make(co_await boost::asio::this_coro::executor);
    {
        std::lock_guard guard(lock_);
        if (isClosed_ || terminalError_) co_return;
        closeWaiters_.push_back(completion);
    }
    co_await completion->wait();
}

std::shared_ptr<LibraryChildChannel> LibraryChannelByteStream::channel() const {
    std::lock_guard guard(lock_);
    return channel_;
}

void LibraryChannelByteStream::attach(std::shared_ptr<LibraryChildChannel> channel) {
    std::lock_guard guard(lock_);
    channel_ = std::move(channel);
}

}  // namespace kestrix
