#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ssh/transport/ContextShutdownWatch.hpp"

namespace kestrix {

// A one-shot result handed from an event-loop thread to one waiting coroutine. The first of
// succeed/fail wins; completing never blocks and is safe from any thread. The result is sent on the
// executor the completion was made with, never from the completing thread: that executor's context may
// be shut down at the end of the program (abandoning the wait, and leaving the channel in a state in
// which a send reaches a receive that is gone) while a connection thread still completes; the send is
// then dropped.
//
// What belongs to the waiter's context (the channel and the watch of its shutdown) sits in a mailbox
// that the completing side hands over with the result and the waiting side takes into its wait. A
// completion that was completed and waited for holds nothing of that context any more, so whichever
// thread lets go of it last, a connection loop included, touches nothing of the waiter's executor: the
// waiter may free that executor as soon as it has its result.
template <typename T = std::monostate>
class LibraryCompletion {
public:
    explicit LibraryCompletion(boost::asio::any_io_executor executor)
        : forSender_(std::make_shared<Mailbox>(std::move(executor))), forWaiter_(forSender_) {}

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

    // Waits once. Cancelling the waiting coroutine ends the wait with a cancellation error.
    boost::asio::awaitable<T> wait() { return receive(true); }

    // Waits once, for the result only: the waiting coroutine's cancellation is left to whoever
    // completes this, which then reports it.
    boost::asio::awaitable<T> waitForResult() { return receive(false); }

private:
    struct Mailbox {
        explicit Mailbox(boost::asio::any_io_executor executor) : watch(executor), channel(std::move(executor), 1) {}
        ContextShutdownWatch watch;
        boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::exception_ptr, T)> channel;
    };

    boost::asio::awaitable<T> receive(bool cancellable) {
        auto mailbox = takeWaiterMailbox();
        std::tuple<std::exception_ptr, T> received;
        try {
            if (cancellable) {
                received = co_await mailbox->channel.async_receive(boost::asio::use_awaitable);
            } else {
                received = co_await mailbox->channel.async_receive(
                    boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable));
            }
        } catch (...) {
            // A wait that ended without its result retires the completion: completing it later sends
            // nothing to an executor its waiter may have freed by then.
            std::lock_guard guard(mailboxes_);
            forSender_.reset();
            throw;
        }
        auto& [error, value] = received;
        if (error) std::rethrow_exception(error);
        co_return std::move(value);
    }

    std::shared_ptr<Mailbox> takeWaiterMailbox() {
        std::lock_guard guard(mailboxes_);
        if (!forWaiter_) throw std::logic_error("a library completion is waited for once");
        return std::move(forWaiter_);
    }

    void send(std::exception_ptr error, T value) {
        std::shared_ptr<Mailbox> mailbox;
        {
            std::lock_guard guard(mailboxes_);
            mailbox = std::move(forSender_);
        }
        if (!mailbox) return;
        const ContextShutdownWatch watch = mailbox->watch;
        const boost::asio::any_io_executor executor = mailbox->channel.get_executor();
        // The mailbox travels with the result; nothing of it stays behind on this thread.
        watch.post(executor, [mailbox = std::move(mailbox), error = std::move(error), value = std::move(value)]() mutable {
            mailbox->channel.try_send(boost::system::error_code{}, std::move(error), std::move(value));
        });
    }

    std::mutex mailboxes_;
    std::shared_ptr<Mailbox> forSender_;
    std::shared_ptr<Mailbox> forWaiter_;
    std::atomic<bool> done_{false};
};

namespace handback {

// Completes a hand-back on the loop that ran the operation, and lets go of the completion there first.
// It also keeps the signal the operation's cancellation comes through: the spawned coroutine uses it until
// its frame is gone, just after this handler, even when the waiting caller was dropped long before.
template <typename Value, typename Executor>
struct LibraryHandBack {
    std::shared_ptr<LibraryCompletion<Value>> completion;
    std::shared_ptr<boost::asio::cancellation_signal> signal;
    Executor executor;

    void operator()(std::exception_ptr error) { deliver(std::move(error), Value{}); }
    template <typename V>
    void operator()(std::exception_ptr error, V value) {
        deliver(std::move(error), Value(std::move(value)));
    }

private:
    void deliver(std::exception_ptr error, Value value) {
        const auto taken = std::move(completion);
        if (error) {
            taken->fail(std::move(error));
        } else {
            taken->succeed(std::move(value));
        }
        boost::asio::post(executor, [kept = std::move(signal)] {});
    }
};

}  // namespace handback

// Runs `operation` on `executor` (a connection loop's strand, a session's strand) and hands its result
// back to the calling coroutine through a LibraryCompletion, passing the caller's cancellation on.
// A co_spawn that completes straight into the caller would keep the caller's executor, with its work
// counted, in a coroutine of `executor` until that coroutine is freed, which may be after the caller has
// resumed, finished and freed its executor. Here the spawned coroutine completes on `executor` itself
// and only the result crosses, in a post.
template <typename Executor, typename T>
boost::asio::awaitable<T> awaitOnLoop(Executor executor, boost::asio::awaitable<T> operation) {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    auto completion = LibraryCompletion<Value>::make(co_await boost::asio::this_coro::executor);
    // Shared, and emitted on `executor` only, as awaitOn does: a cancellation racing the end of the
    // operation never reaches a freed signal.
    auto signal = std::make_shared<boost::asio::cancellation_signal>();
    auto state = co_await boost::asio::this_coro::cancellation_state;
    if (auto slot = state.slot(); slot.is_connected()) {
        slot.assign([signal, executor](boost::asio::cancellation_type type) {
            boost::asio::dispatch(executor, [signal, type] { signal->emit(type); });
        });
    }
    auto spawnedSlot = signal->slot();
    boost::asio::co_spawn(executor, std::move(operation),
                          boost::asio::bind_cancellation_slot(spawnedSlot, handback::LibraryHandBack<Value, Executor>{completion, signal, executor}));
    if constexpr (std::is_void_v<T>) {
        co_await completion->waitForResult();
    } else {
        co_return co_await completion->waitForResult();
    }
}

}  // namespace kestrix
