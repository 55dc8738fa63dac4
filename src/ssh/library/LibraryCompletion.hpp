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

#include "ssh/transport/ContextShutdownWatch.hpp"

namespace kestrix {

// A one-shot result handed from an event-loop thread to one waiting coroutine. The first of
// succeed/fail wins; completing never blocks and is safe from any thread. The result is sent on the
// executor the completion was made with, never from the completing thread: that executor's context may
// be shut down at the end of the program (abandoning the wait, and leaving the channel in a state in
// which a send reaches a receive that is gone) while a connection thread still completes; the send is
// then dropped.
template <typename T = std::monostate>
class LibraryCompletion : public std::enable_shared_from_this<LibraryCompletion<T>> {
public:
    explicit LibraryCompletion(boost::asio::any_io_executor executor) : watch_(executor), channel_(std::move(executor), 1) {}

    static std::shared_ptr<LibraryCompletion> make(boost::asio::any_io_executor executor) {
        return std::make_shared<LibraryCompletion>(std::move(executor));
    }

    bool succeed(T value = T{}) {
        if (done_.exchange(true)) return false;
        send(std::exception_ptr{}, std::move(value));
        return true;
    }
    bool fail(std::exception_ptr error) {
        if (done_.exchange(true)) return false;
        send(std::move(error), T{});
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
    void send(std::exception_ptr error, T value) {
        watch_.post(channel_.get_executor(), [self = this->shared_from_this(), error = std::move(error), value = std::move(value)]() mutable {
            self->channel_.try_send(boost::system::error_code{}, std::move(error), std::move(value));
        });
    }

    ContextShutdownWatch watch_;
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::exception_ptr, T)> channel_;
    std::atomic<bool> done_{false};
};

}  // namespace kestrix
