#include "ssh/transport/NetworkConnectionLimiter.hpp"

#include <algorithm>

#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "ssh/transport/ContextShutdownWatch.hpp"

namespace kestrix {

namespace asio = boost::asio;

struct NetworkConnectionLimiter::Waiter {
    Waiter(asio::any_io_executor executor, int limit) : limit(limit), watch(executor), wake(std::move(executor), 1) {}
    int limit;
    ContextShutdownWatch watch;
    bool granted = false;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;
};

int NetworkConnectionLimiter::effectiveLimit(int limit) {
    return std::clamp(limit, 1, 100);
}

asio::awaitable<void> NetworkConnectionLimiter::acquire(int limit, ConnectionSlotWaitReporter reporter) {
    const auto effective = static_cast<std::size_t>(effectiveLimit(limit));
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) {
        throw boost::system::system_error(asio::error::operation_aborted);
    }
    std::shared_ptr<Waiter> waiter;
    ConnectionSlotWait wait;
    {
        std::lock_guard lock(mutex_);
        if (activeConnectionCount_ < effective) {
            ++activeConnectionCount_;
            co_return;
        }
        waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor, static_cast<int>(effective));
        waiters_.push_back(waiter);
        wait = ConnectionSlotWait{static_cast<int>(activeConnectionCount_), static_cast<int>(effective)};
    }
    reporter(wait);
    boost::system::error_code ec;
    co_await waiter->wake.async_receive(asio::redirect_error(asio::use_awaitable, ec));
    bool granted = false;
    {
        std::lock_guard lock(mutex_);
        // A grant that raced the cancellation wins: the slot is already counted for us.
        granted = waiter->granted;
        if (!granted) waiters_.remove(waiter);
    }
    reporter(std::nullopt);
    if (granted) co_return;
    throw boost::system::system_error(asio::error::operation_aborted);
}

void NetworkConnectionLimiter::release() {
    std::vector<std::shared_ptr<Waiter>> woken;
    {
        std::lock_guard lock(mutex_);
        if (activeConnectionCount_ > 0) --activeConnectionCount_;
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            if (static_cast<std::size_t>((*it)->limit) > activeConnectionCount_) {
                (*it)->granted = true;
                ++activeConnectionCount_;
                woken.push_back(*it);
                waiters_.erase(it);
                it = waiters_.begin();
            } else {
                ++it;
            }
        }
    }
    // Sent on the waiter's executor: its context may be shut down (the end of the program, abandoning the
    // wait) while this thread releases, and a send from here would reach a receive that is gone.
    for (const auto& waiter : woken) {
        waiter->watch.post(waiter->wake.get_executor(), [waiter] { waiter->wake.try_send(boost::system::error_code{}); });
    }
}

std::size_t NetworkConnectionLimiter::activeConnectionCount() const {
    std::lock_guard lock(mutex_);
    return activeConnectionCount_;
}

std::size_t NetworkConnectionLimiter::waiterCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace kestrix
