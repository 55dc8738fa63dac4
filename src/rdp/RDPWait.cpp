/*
 * Suspends a coroutine on a timer and turns cancellation into a false result instead of an
 * exception.
 */
#include "rdp/RDPWait.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrix {

namespace asio = boost::asio;

asio::awaitable<bool> waitUnlessCancelled(std::chrono::nanoseconds duration) {
    co_await asio::this_coro::throw_if_cancelled(false);
    // A cancellation that came before the timer existed would not abort it, so it is checked
    // first.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return false;
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return !ec;
}

}  // namespace kestrix
