#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace kestrix {

// True for the error a cancelled asynchronous operation ends with.
bool isCancellationError(const std::exception& error);
bool isCancellationError(const std::exception_ptr& error);
[[noreturn]] void throwCancellation();

// Suspended callers resumed all at once, normally or with an error. Used only on one strand.
class AsyncWaiterList {
public:
    explicit AsyncWaiterList(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

    // Returns when resumed; throws the error it was resumed with, or the cancellation error.
    boost::asio::awaitable<void> wait();
    // The list is emptied before any waiter runs again.
    void resumeAll();
    void failAll(const std::exception_ptr& error);
    bool empty() const { return waiters_.empty(); }

private:
    struct Entry;
    boost::asio::any_io_executor executor_;
    std::deque<std::shared_ptr<Entry>> waiters_;
};

// Blocking work (a file write with fsync) that runs on `blockingExecutor` (a thread that runs no network
// work) while its starter goes on. `finish` waits for it on the starter's strand and throws what the work
// threw. The starter's executor counts the work as outstanding until its result is handed back.
class BackgroundWork {
public:
    static std::shared_ptr<BackgroundWork> start(boost::asio::any_io_executor strand,
                                                 boost::asio::any_io_executor blockingExecutor, std::function<void()> work);

    // Strand only. Returns at once when the work is done; a cancelled wait leaves the work running.
    boost::asio::awaitable<void> finish();

    explicit BackgroundWork(boost::asio::any_io_executor strand) : waiters_(std::move(strand)) {}

private:
    bool done_ = false;
    std::exception_ptr error_;
    AsyncWaiterList waiters_;
};

// A first-come first-served lock for coroutines of one strand; it is handed over, never raced for.
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                mutex_ = std::exchange(other.mutex_, nullptr);
            }
            return *this;
        }
        ~Guard() { release(); }
        void release() {
            if (mutex_) std::exchange(mutex_, nullptr)->unlock();
        }

    private:
        AsyncMutex* mutex_ = nullptr;
    };

    explicit AsyncMutex(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}
    boost::asio::awaitable<Guard> lock();

private:
    struct Entry;
    void unlock();
    boost::asio::any_io_executor executor_;
    bool locked_ = false;
    std::deque<std::shared_ptr<Entry>> waiters_;
};

}  // namespace kestrix
