#include "session/TerminalSessionTask.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace kestrix {

namespace asio = boost::asio;

namespace {

struct TaskCompletion {
    std::shared_ptr<TerminalSessionTask> task;
    void (TerminalSessionTask::*finish)();
    void operator()(const std::exception_ptr&) const { ((*task).*finish)(); }
};

}  // namespace

std::shared_ptr<TerminalSessionTask> TerminalSessionTask::spawn(asio::any_io_executor executor, asio::awaitable<void> body) {
    auto task = std::make_shared<TerminalSessionTask>();
    task->executor_ = executor;
    auto slot = task->signal_.slot();
    asio::co_spawn(executor, std::move(body),
                   asio::bind_cancellation_slot(slot, TaskCompletion{task, &TerminalSessionTask::finish}));
    return task;
}

void TerminalSessionTask::cancel() {
    if (finished_ || cancelled_) return;
    cancelled_ = true;
    // Emitted from inside the executor, where the coroutine's own cancellation runs at once instead of being
    // queued behind a handler that may outlive it.
    asio::post(executor_, [self = shared_from_this()] {
        if (!self->finished_) self->signal_.emit(asio::cancellation_type::terminal);
    });
}

void TerminalSessionTask::finish() {
    finished_ = true;
    signal_.slot().clear();
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (const auto& weak : waiters) {
        if (auto timer = weak.lock()) timer->cancel();
    }
}

asio::awaitable<void> TerminalSessionTask::wait(std::shared_ptr<TerminalSessionTask> task) {
    if (!task) co_return;
    while (!task->finished_) {
        auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                          asio::steady_timer::time_point::max());
        task->waiters_.push_back(timer);
        auto wait = timer->async_wait(asio::as_tuple(asio::use_awaitable));
        co_await std::move(wait);
        if (task->finished_) break;
        if (co_await terminal_session::isCancelled()) {
            throw boost::system::system_error(asio::error::operation_aborted);
        }
    }
}

namespace terminal_session {

namespace {

struct DetachedRun {
    explicit DetachedRun(asio::any_io_executor executor) : timer(std::move(executor), asio::steady_timer::time_point::max()) {}
    asio::steady_timer timer;
    bool done = false;
    std::exception_ptr error;
};

}  // namespace

asio::awaitable<void> uninterruptible(asio::awaitable<void> operation) {
    co_await asio::this_coro::throw_if_cancelled(false);
    auto executor = co_await asio::this_coro::executor;
    auto run = std::make_shared<DetachedRun>(executor);
    asio::co_spawn(executor, std::move(operation), [run](std::exception_ptr error) {
        asio::post(run->timer.get_executor(), [run, error] {
            run->error = error;
            run->done = true;
            run->timer.cancel();
        });
    });
    while (!run->done) {
        auto wait = run->timer.async_wait(asio::as_tuple(asio::use_awaitable));
        co_await std::move(wait);
    }
    if (run->error) std::rethrow_exception(run->error);
}

asio::awaitable<bool> isCancelled() {
    const auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

asio::awaitable<bool> sleepFor(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    auto wait = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    auto [error] = co_await std::move(wait);
    if (error) co_return false;
    co_return !(co_await isCancelled());
}

asio::awaitable<void> yield() {
    auto executor = co_await asio::this_coro::executor;
    auto posted = asio::post(executor, asio::use_awaitable);
    co_await std::move(posted);
}

bool isCancellationError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& failure) {
        return failure.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

}  // namespace terminal_session

}  // namespace kestrix
