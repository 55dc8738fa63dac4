#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <stdexcept>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

namespace kestrix::test {

// Runs one coroutine on `io` until it finishes; a coroutine still running after `limit` is cancelled
// and the call throws std::runtime_error("timed out"). Exceptions of the coroutine pass through.
namespace detail {

// Completes normally whatever the operation does: `||` waits for the first *success*, so a failing
// operation must not look like a failure to it.
template <typename T>
boost::asio::awaitable<std::pair<std::exception_ptr, std::optional<T>>> capture(boost::asio::awaitable<T> operation) {
    try {
        co_return std::pair<std::exception_ptr, std::optional<T>>{nullptr, co_await std::move(operation)};
    } catch (...) {
        co_return std::pair<std::exception_ptr, std::optional<T>>{std::current_exception(), std::nullopt};
    }
}

inline boost::asio::awaitable<std::pair<std::exception_ptr, std::optional<bool>>> capture(boost::asio::awaitable<void> operation) {
    try {
        co_await std::move(operation);
        co_return std::pair<std::exception_ptr, std::optional<bool>>{nullptr, true};
    } catch (...) {
        co_return std::pair<std::exception_ptr, std::optional<bool>>{std::current_exception(), std::nullopt};
    }
}

}  // namespace detail

// Runs one coroutine on `io` until it finishes; a coroutine still running after `limit` is cancelled
// and the call throws std::runtime_error("timed out"). Exceptions of the coroutine pass through.
template <typename T>
T runCoroutine(boost::asio::io_context& io, boost::asio::awaitable<T> operation,
               std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto guarded = [](boost::asio::awaitable<T> op, std::chrono::steady_clock::duration limit) -> boost::asio::awaitable<T> {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
        auto result = co_await (detail::capture(std::move(op)) || timer.async_wait(boost::asio::use_awaitable));
        if (result.index() == 1) throw std::runtime_error("timed out");
        auto& [error, value] = std::get<0>(result);
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>) co_return std::move(*value);
    };
    auto future = boost::asio::co_spawn(io, guarded(std::move(operation), limit), boost::asio::use_future);
    io.restart();
    // Run only until this coroutine is done; background work (pipe readers, timers) stays queued.
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (io.run_one() == 0) io.restart();
    }
    return future.get();
}

// Notes how the loop of `io` turns while it is watched: a timer every 20 ms counts its ticks and keeps the
// longest gap between two of them.
class LoopTicks {
public:
    explicit LoopTicks(boost::asio::io_context& io) : timer_(io) { arm(); }
    ~LoopTicks() { timer_.cancel(); }
    LoopTicks(const LoopTicks&) = delete;
    LoopTicks& operator=(const LoopTicks&) = delete;

    int ticks() const { return ticks_; }
    std::chrono::steady_clock::duration longestGap() const { return longestGap_; }

private:
    void arm() {
        timer_.expires_after(std::chrono::milliseconds(20));
        timer_.async_wait([this](boost::system::error_code error) {
            if (error) return;
            const auto now = std::chrono::steady_clock::now();
            longestGap_ = std::max(longestGap_, now - last_);
            last_ = now;
            ++ticks_;
            arm();
        });
    }

    boost::asio::steady_timer timer_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longestGap_{};
    int ticks_ = 0;
};

// Turns the loop of `io` until `done` holds or `limit` has passed; true when it holds.
inline bool runLoopUntil(boost::asio::io_context& io, const std::function<bool()>& done,
                         std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    io.restart();
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (io.run_one_for(std::chrono::milliseconds(50)) == 0) io.restart();
    }
    return true;
}

// Text gathered from another thread, with bounded waits for what a test expects to see.
class TextCollector {
public:
    void append(const std::string& text) {
        std::lock_guard lock(mutex_);
        text_ += text;
        changed_.notify_all();
    }
    // Generous: a login shell in a loaded parallel suite can take many seconds to start.
    static constexpr std::chrono::seconds defaultLimit{60};

    bool waitFor(const std::function<bool(const std::string&)>& predicate, std::chrono::seconds limit = defaultLimit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return predicate(text_); });
    }
    bool waitForText(const std::string& needle, std::chrono::seconds limit = defaultLimit) {
        return waitFor([&](const std::string& text) { return text.find(needle) != std::string::npos; }, limit);
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};

}  // namespace kestrix::test
