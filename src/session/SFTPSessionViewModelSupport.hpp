#pragma once

#include <functional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "session/TerminalSessionTask.hpp"
#include "sftp/SFTPDirectoryEntry.hpp"

// Helpers of the SFTP browser's coroutines.
namespace kestrix::sftp_session {

// Awaits a client operation (it runs on the client's strand) outside the caller's cancellation: the
// client does not observe cancellation, the caller checks for it afterwards.
template <typename T>
boost::asio::awaitable<T> onClient(boost::asio::awaitable<T> operation) {
    return terminal_session::uninterruptible(std::move(operation));
}

// Runs `work` on the main executor and returns once it has run; a progress report of the client waits
// here, so the row is updated before the next chunk moves.
inline boost::asio::awaitable<void> onMain(boost::asio::any_io_executor main, std::function<void()> work) {
    auto body = [](std::function<void()> run) -> boost::asio::awaitable<void> {
        run();
        co_return;
    };
    auto running = boost::asio::co_spawn(main, body(std::move(work)), boost::asio::use_awaitable);
    co_await std::move(running);
}

// "." and ".." of a listing: never shown, never deleted.
inline bool isSpecial(const SFTPDirectoryEntry& entry) {
    return entry.name == "." || entry.name == ".." || entry.path == "." || entry.path == "..";
}

}  // namespace kestrix::sftp_session
