/*
 * Turns size reports from the view into resizes of the session. A report waits a short while in a
 * task, and a newer one replaces it, so dragging a window does not resize at every step. When the
 * wait is over, pending output is flushed, the size is recorded, and then the remote terminal and
 * the local render are resized in that order.
 */
#include <algorithm>

#include "platform/RuntimeLog.hpp"
#include "session/TerminalSessionTask.hpp"
#include "session/TerminalSessionViewModel.hpp"

namespace kestrix {

namespace asio = boost::asio;

void TerminalSessionViewModel::updateViewport(std::int64_t columns, std::int64_t rows) {
    columns = std::max<std::int64_t>(columns, 20);
    rows = std::max<std::int64_t>(rows, 8);
    Viewport reference{std::max<std::int64_t>(request_.initialColumns, 20), std::max<std::int64_t>(request_.initialRows, 8)};
    // A repeat of the size already waiting is ignored, so it does not start the wait anew.
    if (pendingViewport_ && pendingViewport_->columns == columns && pendingViewport_->rows == rows) return;
    if (lastViewport_) {
        // Back to the size in force while a resize to another is on its way: this one goes after it, so the
        // last size reported is the one that stays.
        if (lastViewport_->columns == columns && lastViewport_->rows == rows && !pendingViewport_) return;
        reference = *lastViewport_;
    }
    // One smaller dimension is enough to count as shrinking: from 100x30, a report of 120x25 waits
    // for shrinkResizeDelay.
    const auto wait = columns < reference.columns || rows < reference.rows ? shrinkResizeDelay : growResizeDelay;
    if (resizeTask_) {
        updateDebugSnapshot([](DebugSnapshot& snapshot) { snapshot.resizeCoalescedCount += 1; });
        resizeTask_->cancel();
    }
    pendingViewport_ = Viewport{columns, rows};
    resizeTask_ = spawn(resizeTaskBody(weak_from_this(), columns, rows, wait));
}

asio::awaitable<void> TerminalSessionViewModel::resizeTaskBody(Weak weak, std::int64_t columns, std::int64_t rows,
                                                               std::chrono::milliseconds wait) {
    if (!co_await terminal_session::sleepFor(wait)) co_return;
    auto session = weak.lock();
    if (!session) co_return;
    // Past the wait a newer report no longer stops this resize.
    co_await asio::this_coro::throw_if_cancelled(false);
    {
        // Output that came in under the old size is rendered before the size changes.
        auto flush = session->flushRenderNow();
        co_await std::move(flush);
    }
    // Clears the pending size before the waits below, so a report arriving during them is compared
    // with this size.
    session->applyViewport(columns, rows);
    if (session->isReadyForInput()) {
        auto remote = session->resizeRemoteTerminal(columns, rows);
        co_await std::move(remote);
    }
    auto render = session->resizeTerminalRender(columns, rows);
    co_await std::move(render);
}

void TerminalSessionViewModel::applyViewport(std::int64_t columns, std::int64_t rows) {
    lastViewport_ = Viewport{columns, rows};
    pendingViewport_.reset();
    request_.initialColumns = static_cast<int>(columns);
    request_.initialRows = static_cast<int>(rows);
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.viewport = std::to_string(columns) + "x" + std::to_string(rows);
    });
    logDebug("terminal viewport updated to " + std::to_string(columns) + "x" + std::to_string(rows) + " for " +
             hostLogLabel());
}

// A failure is logged and goes no further, so the local render is resized even when the remote
// side refuses.
asio::awaitable<void> TerminalSessionViewModel::resizeRemoteTerminal(std::int64_t columns, std::int64_t rows) {
    auto keepAlive = shared_from_this();
    if (!isReadyForInput()) co_return;
    // A copy keeps the channel in use here even if the member changes during the wait.
    auto channel = shellChannel_;
    std::string failure;
    try {
        auto resize = terminal_session::uninterruptible(channel->resize(static_cast<int>(columns), static_cast<int>(rows)));
        co_await std::move(resize);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure.empty()) {
        logDebug("applied terminal resize " + std::to_string(columns) + "x" + std::to_string(rows) + " for " + hostLogLabel());
    } else {
        writeLog(RuntimeLog::Level::error, "SSH", "terminal resize failed for " + hostLogLabel() + ": " + failure);
    }
}

asio::awaitable<void> TerminalSessionViewModel::resizeTerminalRender(std::int64_t columns, std::int64_t rows) {
    auto keepAlive = shared_from_this();
    // Marks this resize as the newest. If another raises the epoch to 8 while number 7 waits for
    // the worker, the snapshot of 7 is discarded below and cannot replace the later one.
    const auto epoch = terminalRenderEpoch_ + 1;
    terminalRenderEpoch_ = epoch;
    auto worker = terminalRenderWorker_;
    TerminalANSIEmulator::Snapshot snapshot;
    {
        auto resize = terminal_session::uninterruptible(worker->resize(columns, rows));
        snapshot = co_await std::move(resize);
    }
    if (terminalRenderEpoch_ != epoch) co_return;
    applyRenderSnapshot(std::move(snapshot));
    // Raised after the snapshot is in place, so views that react to it read the new rows.
    terminalRenderVersion_ += 1;
    notify(Property::terminalRenderVersion);
}

}  // namespace kestrix
