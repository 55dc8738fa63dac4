/*
 * A first-come lock for coroutines: a caller that finds it taken suspends on its own channel
 * instead of blocking a thread. The mutex guards the flag and the queue only briefly and is never
 * held across a co_await.
 */
#include "sftp/SFTPOperationGate.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrix {

namespace asio = boost::asio;

struct SFTPOperationGate::Waiter {
    explicit Waiter(const asio::any_io_executor& executor) : wakeup(executor, 1) {}
    // Capacity 1: a release that comes before the waiter suspends is kept, not lost.
    asio::experimental::concurrent_channel<void(boost::system::error_code)> wakeup;
};

asio::awaitable<void> SFTPOperationGate::acquire() {
    const auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(mutex_);
        if (!isLocked_) {
            isLocked_ = true;
            co_return;
        }
        // Shared by the queue and this coroutine, so the channel outlives its removal from the
        // queue.
        waiter = std::make_shared<Waiter>(executor);
        waiters_.push_back(waiter);
    }
    co_await waiter->wakeup.async_receive(asio::use_awaitable);
}

void SFTPOperationGate::release() {
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            isLocked_ = false;
            return;
        }
        // isLocked_ stays true during a handover, so a newcomer cannot overtake. If A holds the
        // gate while B and C wait, A's release makes B the owner and leaves one waiter.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next->wakeup.try_send(boost::system::error_code{});
}

bool SFTPOperationGate::isLocked() const {
    std::lock_guard lock(mutex_);
    return isLocked_;
}

std::size_t SFTPOperationGate::waiterCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

asio::awaitable<SFTPOperationGate::Holder> SFTPOperationGate::hold() {
    co_await acquire();
    // The Holder is made only after acquire() finishes, so it never releases a gate it does not
    // own. It keeps a pointer, so the gate must outlive it.
    co_return Holder(*this);
}

}  // namespace kestrix
