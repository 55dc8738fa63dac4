#pragma once

#include <chrono>
#include <cstdint>

#include <boost/asio/awaitable.hpp>

namespace kestrix {

// Waits on the caller's executor; false when the caller's task was cancelled during the wait.
boost::asio::awaitable<bool> waitUnlessCancelled(std::chrono::nanoseconds duration);

}  // namespace kestrix
