#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <tuple>
#include <utility>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrix {

// A one-shot result handed from an event-loop thread to one waiting coroutine. The first of
// succeed/fail wins; completing never blocks and is safe from any thread.
template <typename T = std::monostate>
class LibraryCompletion {
public:
    explicit LibraryCompletion(boost::asio::any_io_executor executor) : channel_(std::move(executor), 1) {}

    static std::shared_ptr<LibraryCompletion> make(boost::asio::any_io_executor executor) {
        return std::make_shared<LibraryCompletion>(std::move(executor));
    }

    bool succeed(T value = T{}) {
        if (done_.exchange(true)) return false;
        channel_.try_send(boost::system::error_code{}, std::exception_ptr{}, std::move(value));
        return true;
    }
    bool fail(std::exception_ptr error) {
        if (done_.exchange(true)) return false;
        channel_.try_send(boost::system::error_code{}, std::move(error), T{});
        return true;
    }
    template <typename E>
    bool fail(const E& error) {
        return fail(std::make_exception_ptr(error));
    }
    bool isDone() const { return done_.load(); }

    // Cancelling the waiting coroutine ends the wait with a cancellation error.
    boost::asio::awaitable<T> wait() {
        auto [error, value] = co_await channel_.async_receive(boost::asio::use_awaitable);
        if (error) std::rethrow_exception(error);
        co_return std::move(value);
    }

private:
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::exception_ptr, T)> channel_;
    std::atomic<bool> done_{false};
};

}  // namespace kestrix
