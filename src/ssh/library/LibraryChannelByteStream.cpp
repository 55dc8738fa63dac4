#include "ssh/library/LibraryChannelByteStream.hpp"

#include <boost/asio/this_coro.hpp>

namespace kestrix {

namespace {
SSHError closedError() { return SSHError::disconnected("Canalul Library SSH s-a închis"); }
}  // namespace

void LibraryChannelByteStream::append(ByteBuffer block) {
    if (block.empty()) return;
    std::shared_ptr<LibraryCompletion<ByteBuffer>> waiter;
    {
        std::lock_guard guard(lock_);
        if (terminalError_ || isClosed_) return;
        if (waiters_.empty()) {
            inboundBatches_.push_back(std::move(block));
            return;
        }
        waiter = std::move(waiters_.front());
        waiters_.pop_front();
    }
    waiter->succeed(std::move(block));
}

boost::asio::awaitable<ByteBuffer> LibraryChannelByteStream::read() {
    auto completion = LibraryCompletion<ByteBuffer>::make(co_await boost::asio::this_coro::executor);
    {
        std::lock_guard guard(lock_);
        if (!inboundBatches_.empty()) {
            ByteBuffer block = std::move(inboundBatches_.front());
            inboundBatches_.pop_front();
            co_return block;
        }
        if (terminalError_) throw *terminalError_;
        if (isClosed_) throw closedError();
        waiters_.push_back(completion);
    }
    co_return co_await completion->wait();
}

void LibraryChannelByteStream::markClosed() {
    std::deque<std::shared_ptr<LibraryCompletion<ByteBuffer>>> taken;
    {
        std::lock_guard guard(lock_);
        isClosed_ = true;
        taken.swap(waiters_);
    }
    for (auto& waiter : taken) waiter->fail(closedError());
}

void LibraryChannelByteStream::fail(SSHError error) {
    std::deque<std::shared_ptr<LibraryCompletion<ByteBuffer>>> taken;
    {
        std::lock_guard guard(lock_);
        terminalError_ = error;
        taken.swap(waiters_);
    }
    for (auto& waiter : taken) waiter->fail(error);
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
