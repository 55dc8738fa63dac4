#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>

namespace kestrix {

// One running coroutine of a terminal session: it can be cancelled and awaited by later work. Not
// thread-safe; every call happens on the executor the task runs on.
class TerminalSessionTask : public std::enable_shared_from_this<TerminalSessionTask> {
public:
    static std::shared_ptr<TerminalSessionTask> spawn(boost::asio::any_io_executor executor,
                                                      boost::asio::awaitable<void> body);

    // Takes effect on the task's executor; a task that has finished by then is left alone.
    void cancel();
    bool isFinished() const { return finished_; }
    bool isCancelled() const { return cancelled_; }

    // Returns once the task has finished, however it ended. Throws when the waiting coroutine itself is
    // cancelled first.
    static boost::asio::awaitable<void> wait(std::shared_ptr<TerminalSessionTask> task);

private:
    void finish();

    boost::asio::any_io_executor executor_;
    boost::asio::cancellation_signal signal_;
    bool finished_ = false;
    bool cancelled_ = false;
    std::vector<std::weak_ptr<boost::asio::steady_timer>> waiters_;
};

// Helpers for coroutines of the session.
namespace terminal_session {

// Runs `operation` on the caller's executor, outside the caller's cancellation and waits for its end. The session's
// collaborators run on executors of their own; Asio 1.81 cannot safely pass a cancellation into such a
// cross-executor spawn, so a cancelled caller checks for its cancellation once the operation is over.
boost::asio::awaitable<void> uninterruptible(boost::asio::awaitable<void> operation);

template <typename T>
boost::asio::awaitable<T> uninterruptible(boost::asio::awaitable<T> operation);

// True when the running coroutine has been asked to stop.
boost::asio::awaitable<bool> isCancelled();
// Sleeps; false when the sleep was cancelled.
boost::asio::awaitable<bool> sleepFor(std::chrono::steady_clock::duration duration);
// Lets other work of the executor run once.
boost::asio::awaitable<void> yield();
// True for the errors a cancelled operation ends with.
bool isCancellationError(const std::exception_ptr& error);

namespace detail {

template <typename T>
boost::asio::awaitable<void> storeResult(boost::asio::awaitable<T> operation, std::shared_ptr<std::optional<T>> result) {
    *result = co_await std::move(operation);
}

}  // namespace detail

template <typename T>
boost::asio::awaitable<T> uninterruptible(boost::asio::awaitable<T> operation) {
    auto result = std::make_shared<std::optional<T>>();
    auto stored = detail::storeResult(std::move(operation), result);
    auto run = uninterruptible(std::move(stored));
    co_await std::move(run);
    co_return std::move(**result);
}

}  // namespace terminal_session

}  // namespace kestrix
