#include "session/TerminalSessionChangeWait.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/signals2/connection.hpp>

#include "session/TerminalSessionTask.hpp"

namespace kestrix::terminal_session {

namespace asio = boost::asio;

asio::awaitable<bool> sleepUntilChanged(TerminalSessionViewModel& session, std::chrono::steady_clock::duration duration,
                                        std::vector<TerminalSessionViewModel::Property> properties) {
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, duration);
    const auto wake = [timer, wanted = std::move(properties)](TerminalSessionViewModel::Property property) {
        if (std::find(wanted.begin(), wanted.end(), property) != wanted.end()) timer->cancel();
    };
    boost::signals2::scoped_connection connection = session.changed.connect(wake);
    auto wait = timer->async_wait(asio::as_tuple(asio::use_awaitable));
    co_await std::move(wait);
    co_return !(co_await isCancelled());
}

}  // namespace kestrix::terminal_session
