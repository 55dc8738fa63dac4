#pragma once

#include <chrono>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "session/TerminalSessionViewModel.hpp"

namespace kestrix::terminal_session {

// Sleeps for `duration` at most: a poll that ends as soon as the session publishes one of `properties`, so
// the poller sees a change when it happens instead of at its next tick. False when the sleep was cancelled.
// Runs on the session's executor; the caller keeps the session alive.
boost::asio::awaitable<bool> sleepUntilChanged(TerminalSessionViewModel& session, std::chrono::steady_clock::duration duration,
                                               std::vector<TerminalSessionViewModel::Property> properties);

}  // namespace kestrix::terminal_session
