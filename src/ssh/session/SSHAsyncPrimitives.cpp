#include "ssh/session/SSHAsyncPrimitives.hpp"

#include <algorithm>
#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace kestrix {

namespace asio = boost::asio;

bool isCancellationError(const std::exception& error) {
    const auto* systemError = dynamic_cast<const boost::system::system_error*>(&error);
    return systemError && systemError->code() == asio::error::operation_aborted;
}

bool isCancellationError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isCancellationError(e);
    } catch (...) {
        return false;
    }
}

void throwCancellation() { throw boost::system::system_error(asio::error::operation_aborted); }

struct AsyncWaiterList::Entry {
    explicit Entry(const asio::any_io_executor& executor) : timer(executor, asio::steady_timer::time_point::max()) {}
    asio::steady_timer timer;
    bool resumed = false;
    std::exception_ptr error;
};

asio::awaitable<void> AsyncWaiterList::wait() {
    auto entry = std::make_shared<Entry>(executor_);
    waiters_.push_back(entry);
    co_await entry->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (!entry->resumed) {
        std::erase(waiters_, entry);
        throwCancellation();
    }
    if (entry->error) std::rethrow_exception(entry->error);
}

void AsyncWaiterList::resumeAll() {
    auto waiters = std::exchange(waiters_, {});
    for (auto& entry : waiters) {
        entry->resumed = true;
        entry->timer.cancel();
    }
}

void AsyncWaiterList::failAll(const std::exception_ptr& error) {
    auto waiters = std::exchange(waiters_, {});
    for (auto& entry : waiters) {
        entry->resumed = true;
        entry->error = error;
        entry->timer.cancel();
    }
}

std::shared_ptr<BackgroundWork> BackgroundWork::start(asio::any_io_executor strand, asio::any_io_executor blockingExecutor,
                                                     std::function<void()> work) {
    auto background = std::make_shared<BackgroundWork>(strand);
    auto guard = asio::make_work_guard(strand);
    asio::post(blockingExecutor, [background, work = std::move(work), strand, guard = std::move(guard)]() mutable {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        asio::post(strand, [background, error, guard = std::move(guard)]() mutable {
            background->error_ = error;
            background->done_ = true;
            background->waiters_.resumeAll();
            guard.reset();
        });
    });
    return background;
}

asio::awaitable<void> BackgroundWork::finish() {
    if (!done_) co_await waiters_.wait();
    if (error_) std::rethrow_exception(error_);
}

struct AsyncMutex::Entry {
    explicit Entry(const asio::any_io_executor& executor) : timer(executor, asio::steady_timer::time_point::max()) {}
    asio::steady_timer timer;
    bool granted = false;
};

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    if (!locked_) {
        locked_ = true;
        co_return Guard(this);
    }
    auto entry = std::make_shared<Entry>(executor_);
    waiters_.push_back(entry);
    co_await entry->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (!entry->granted) {
        std::erase(waiters_, entry);
        throwCancellation();
    }
    co_return Guard(this);
}

void AsyncMutex::unlock() {
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    auto next = waiters_.front();
    waiters_.pop_front();
    next->granted = true;
    next->timer.cancel();
}

}  // namespace kestrix
