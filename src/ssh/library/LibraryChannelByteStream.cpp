#include "ssh/library/LibraryChannelByteStream.hpp"

#include <boost/asio/this_coro.hpp>

namespace kestrix {

namespace {
SSHError closedError() { return SSHError::disconnected("Canalul Library SSH s-a închis"); }
SSHError endedError() { return SSHError::disconnected("Canalul remote a trimis EOF"); }
}  // namespace

void LibraryChannelByteStream::append(ByteBuffer block) {
    if (block.empty()) return;
    {
        std::lock_guard guard(lock_);
        if (terminalError_ || isClosed_) return;
        queuedBytes_ += block.size();
        inboundBatches_.push_back(std::move(block));
        if (queuedBytes_ < maximumReadBytes / 2) return;
    }
    deliver();
}

ByteBuffer LibraryChannelByteStream::takeQueuedLocked() {
    // The first batch, and those after it that fit the bound, joined in one buffer sized once.
    std::size_t batches = 1;
    std::size_t total = inboundBatches_.front().size();
    while (batches < inboundBatches_.size() && total + inboundBatches_[batches].size() <= maximumReadBytes) {
        total += inboundBatches_[batches++].size();
    }
    ByteBuffer data;
    if (batches == 1) {
        data = std::move(inboundBatches_.front());
    } else {
        data.reserve(total);
        for (std::size_t i = 0; i < batches; ++i) data.insert(data.end(), inboundBatches_[i].begin(), inboundBatches_[i].end());
    }
    inboundBatches_.erase(inboundBatches_.begin(), inboundBatches_.begin() + static_cast<std::ptrdiff_t>(batches));
    queuedBytes_ -= data.size();
    return data;
}

void LibraryChannelByteStream::deliver() {
    for (;;) {
        std::shared_ptr<LibraryCompletion<ByteBuffer>> waiter;
        ByteBuffer data;
        {
            std::lock_guard guard(lock_);
            if (waiters_.empty() || inboundBatches_.empty()) return;
            waiter = std::move(waiters_.front());
            waiters_.pop_front();
            data = takeQueuedLocked();
        }
        waiter->succeed(std::move(data));
    }
}

boost::asio::awaitable<ByteBuffer> LibraryChannelByteStream::read() {
    auto completion = LibraryCompletion<ByteBuffer>::make(co_await boost::asio::this_coro::executor);
    {
        std::lock_guard guard(lock_);
        if (!inboundBatches_.empty()) co_return takeQueuedLocked();
        if (terminalError_) throw *terminalError_;
        if (isClosed_) throw closedError();
        if (remoteEnded_) throw endedError();
        waiters_.push_back(completion);
    }
    co_return co_await completion->wait();
}

// Data that came before the end still reaches the readers first.
void LibraryChannelByteStream::deliverThenFail(const SSHError& error) {
    deliver();
    std::deque<std::shared_ptr<LibraryCompletion<ByteBuffer>>> taken;
    {
        std::lock_guard guard(lock_);
        taken.swap(waiters_);
    }
    for (auto& waiter : taken) waiter->fail(error);
}

void LibraryChannelByteStream::markEnded() {
    {
        std::lock_guard guard(lock_);
        if (remoteEnded_ || isClosed_ || terminalError_) return;
        remoteEnded_ = true;
    }
    deliverThenFail(endedError());
}

void LibraryChannelByteStream::markClosed() {
    {
        std::lock_guard guard(lock_);
        isClosed_ = true;
    }
    deliverThenFail(closedError());
    wakeCloseWaiters();
}

void LibraryChannelByteStream::fail(SSHError error) {
    {
        std::lock_guard guard(lock_);
        terminalError_ = error;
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
