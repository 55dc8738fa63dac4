#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>

namespace kestrix {

// Ends the calling operation as cancelled.
[[noreturn]] inline void throwCancelled() {
    throw boost::system::system_error(boost::asio::error::operation_aborted);
}

// Runs `operation` on `executor` (usually a strand) and awaits it, passing the caller's cancellation on.
// A bare co_spawn with use_awaitable forwards cancellation through a posted call that keeps only a raw
// pointer to its signal, so a cancellation racing the operation's end can touch freed memory. Here the
// forwarded signal is shared and every emission runs on `executor` while it holds a reference.
template <typename Executor, typename T>
boost::asio::awaitable<T> awaitOn(Executor executor, boost::asio::awaitable<T> operation) {
    auto signal = std::make_shared<boost::asio::cancellation_signal>();
    auto state = co_await boost::asio::this_coro::cancellation_state;
    if (auto slot = state.slot(); slot.is_connected()) {
        slot.assign([signal, executor](boost::asio::cancellation_type type) {
            boost::asio::dispatch(executor, [signal, type] { signal->emit(type); });
        });
    }
    auto spawned = boost::asio::co_spawn(executor, std::move(operation),
                                         boost::asio::bind_cancellation_slot(signal->slot(), boost::asio::use_awaitable));
    if constexpr (std::is_void_v<T>) {
        co_await std::move(spawned);
    } else {
        co_return co_await std::move(spawned);
    }
}

// Runs `operation` to its end on a loop of the calling thread's own, blocking that thread meanwhile: for
// callers that may wait, never for the main thread.
template <typename T>
T runHere(boost::asio::awaitable<T> operation) {
    boost::asio::io_context io;
    auto future = boost::asio::co_spawn(io, std::move(operation), boost::asio::use_future);
    io.run();
    return future.get();
}

}  // namespace kestrix
