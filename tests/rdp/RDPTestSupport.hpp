#pragma once

#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace kestrix::test {

// One operation started on `io` that the test can cancel as the application cancels a task.
template <typename T>
class PendingOperation {
public:
    PendingOperation(boost::asio::io_context& io, boost::asio::awaitable<T> operation) : io_(io) {
        boost::asio::co_spawn(io, std::move(operation),
                              boost::asio::bind_cancellation_slot(signal_.slot(), [this](std::exception_ptr error, T value) {
                                  if (error) std::rethrow_exception(error);
                                  result_ = std::move(value);
                              }));
    }

    void cancel() { signal_.emit(boost::asio::cancellation_type::terminal); }
    bool done() const { return result_.has_value(); }

    // Runs the context until the operation has answered.
    T& wait() {
        while (!result_) {
            if (io_.run_one() == 0) io_.restart();
        }
        return *result_;
    }

    // Runs the context until `ready` holds.
    template <typename Ready>
    void runUntil(Ready ready) {
        while (!ready()) {
            if (io_.run_one() == 0) io_.restart();
        }
    }

private:
    boost::asio::io_context& io_;
    boost::asio::cancellation_signal signal_;
    std::optional<T> result_;
};

}  // namespace kestrix::test
