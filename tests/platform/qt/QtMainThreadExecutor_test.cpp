/*
 * Checks that Asio work handed to a QtMainThreadContext runs on the thread of the
 * QCoreApplication, whichever thread hands it over. The tests build a context, give its executor
 * timers, posts and coroutines, then turn the Qt event loop by hand, so queued work runs at points
 * the test chooses. The later tests cover the end of the program: closing the queue, stopping the
 * context or destroying it has to release pending work without running it. They see the release
 * through weak pointers to objects that the pending work alone still owns.
 */
#include "platform/qt/QtMainThreadExecutor.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include "QtTestApplication.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Needs a live QCoreApplication, since instance() is dereferenced; the test environment makes one
// before the first test.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// One coroutine goes from the main thread to a timer, to a pool thread and back, and each stop
// notes which kind of thread it ran on.
TEST(QtMainThreadExecutorTest, CoroutineCrossesThreadsAndEndsOnTheMainThread) {
    QtMainThreadContext context;
    const asio::any_io_executor main = context.get_executor();
    asio::thread_pool pool(1);
    asio::steady_timer plainTimer(main, 1ms);

    std::vector<std::pair<std::string, bool>> steps;  // step, ran on the main thread
    bool finished = false;
    auto record = [&](std::string step) { steps.emplace_back(std::move(step), onMainThread()); };

    auto onPool = [&]() -> asio::awaitable<int> {
        record("pool coroutine");
        // Posted from the pool thread to the main executor, so it has to show up as a main thread
        // step although its sender is not on that thread.
        asio::post(main, [&] { record("posted from the pool"); });
        co_return 7;
    };
    auto body = [&]() -> asio::awaitable<int> {
        record("start");
        asio::steady_timer timer(co_await asio::this_coro::executor, 5ms);
        co_await timer.async_wait(asio::use_awaitable);
        record("after timer");
        // The body is suspended while onPool runs on the pool, then resumes through its own
        // executor, which is the main one. The 7 from the pool becomes 7 * 6 = 42 in the final
        // step's name.
        const int value = co_await asio::co_spawn(pool, onPool(), asio::use_awaitable);
        record("after pool");
        co_return value * 6;
    };

    // Started from another thread, as network code would.
    std::thread starter([&] {
        // The timer was made on the main thread but its wait begins here, on another thread; the
        // handler still has to run through the timer's main executor.
        plainTimer.async_wait([&](boost::system::error_code error) { record(error ? "timer failed" : "plain timer"); });
        asio::co_spawn(main, body(), [&](std::exception_ptr error, int value) {
            record(error ? "failed" : "result " + std::to_string(value));
            finished = true;
        });
    });
    starter.join();
    // The event loop has not turned since the starter ran, so a step found here would mean that
    // work ran directly on the starter thread.
    EXPECT_TRUE(steps.empty());

    // Seven steps are start, plain timer, after timer, pool coroutine, posted from the pool, after
    // pool and result 42. Waiting for finished alone could miss a step that lands after the
    // result.
    ASSERT_TRUE(test::processEventsUntil([&] { return finished && steps.size() == 7; }));
    // Looks a step up by name because the order of the independent steps is not fixed. An empty
    // result means the step did not happen, which keeps it apart from false, a step that ran off
    // the main thread.
    auto find = [&](const std::string& step) {
        for (const auto& [name, main] : steps) {
            if (name == step) return std::optional<bool>(main);
        }
        return std::optional<bool>();
    };
    EXPECT_EQ(find("start"), true);
    EXPECT_EQ(find("plain timer"), true);
    EXPECT_EQ(find("after timer"), true);
    EXPECT_EQ(find("pool coroutine"), false);
    EXPECT_EQ(find("posted from the pool"), true);
    EXPECT_EQ(find("after pool"), true);
    EXPECT_EQ(find("result 42"), true);
}

TEST(QtMainThreadExecutorTest, DispatchRunsAtOnceOnTheMainThreadAndPostQueues) {
    QtMainThreadContext context;
    const asio::any_io_executor executor = context.get_executor();
    std::vector<std::string> order;
    // Queued first, yet it runs after "dispatch" and "after", because a post does not run inside
    // the call that makes it.
    asio::post(executor, [&] { order.push_back("post"); });
    asio::dispatch(executor, [&] { order.push_back("dispatch"); });
    asio::defer(executor, [&] { order.push_back("defer"); });
    order.push_back("after");
    bool threadDispatchOnMain = false;
    std::thread([&] {
        // Off the main thread a dispatch cannot run in place, so it joins the queue. The join
        // comes before the loop turns, which puts it behind "post" and "defer" and makes it the
        // last of the five.
        asio::dispatch(executor, [&] {
            order.push_back("dispatch from a thread");
            threadDispatchOnMain = onMainThread();
        });
    }).join();
    ASSERT_TRUE(test::processEventsUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<std::string>{"dispatch", "after", "post", "defer", "dispatch from a thread"}));
    EXPECT_TRUE(threadDispatchOnMain);
}

TEST(QtMainThreadExecutorTest, AnswersTheExecutorQueries) {
    QtMainThreadContext context;
    QtMainThreadContext other;
    const QtMainThreadExecutor executor = context.get_executor();
    EXPECT_EQ(executor, context.get_executor());
    EXPECT_NE(executor, other.get_executor());
    EXPECT_EQ(&asio::query(executor, asio::execution::context), &context);
    // Possibly blocking is what lets a dispatch on the main thread run its function before
    // returning.
    EXPECT_EQ(asio::query(executor, asio::execution::blocking), asio::execution::blocking.possibly);
    // Requiring a property gives a new executor and leaves the old one as it was. The two compare
    // unequal because the blocking setting counts in the comparison, even with the same context
    // behind both.
    const auto never = asio::require(executor, asio::execution::blocking.never);
    EXPECT_EQ(asio::query(never, asio::execution::blocking), asio::execution::blocking.never);
    EXPECT_NE(never, executor);
    EXPECT_EQ(asio::query(executor, asio::execution::outstanding_work), asio::execution::outstanding_work.untracked);

    // The same checks through the type-erased wrapper, which is what timers and coroutines in the
    // first test hold.
    const asio::any_io_executor any = executor;
    EXPECT_EQ(any, asio::any_io_executor(context.get_executor()));
    EXPECT_NE(any, asio::any_io_executor(other.get_executor()));
    EXPECT_EQ(&asio::query(any, asio::execution::context), static_cast<asio::execution_context*>(&context));
    // Stops the test on null, since the next line dereferences the target.
    ASSERT_NE(any.target<QtMainThreadExecutor>(), nullptr);
    EXPECT_TRUE(any.target<QtMainThreadExecutor>()->runningInThisThread());
    // Starts as true so that the expected false has to come from the call on the other thread.
    bool otherThread = true;
    std::thread([&] { otherThread = executor.runningInThisThread(); }).join();
    EXPECT_FALSE(otherThread);
}

// A closed queue releases what its work holds at once, the work queued so far and the work queued later
// (here while the earlier work is released), and runs none of it.
TEST(QtMainThreadExecutorTest, AClosedQueueReleasesItsWorkAtOnceAndRunsNone) {
    QtMainThreadContext context;
    const auto executor = context.get_executor();
    auto held = std::make_shared<int>(0);
    auto heldLater = std::make_shared<int>(0);
    // Expires once the last shared owner is gone. The owner is moved into the posted function, so
    // expiry shows that the function itself was destroyed.
    const std::weak_ptr<int> heldWatch = held;
    const std::weak_ptr<int> heldLaterWatch = heldLater;
    bool ran = false;
    // Its release queues more work, as a coroutine frame's destructor may.
    struct PostsOnRelease {
        QtMainThreadExecutor executor;
        bool* ran;
        ~PostsOnRelease() {
            // Copies the pointer instead of capturing this, because the object is gone by the time
            // the posted function could run.
            asio::post(executor, [ran = ran] { *ran = true; });
        }
    };
    // The temporary is copied into the shared object and destroyed at the end of this statement,
    // so its destructor already posts one function while the queue is open. Closing has to drop
    // that one too.
    auto releaser = std::make_shared<PostsOnRelease>(PostsOnRelease{executor, &ran});
    asio::post(executor, [&ran, held = std::move(held), releaser = std::move(releaser)] { ran = true; });
    // Destroying the queued function drops the last owner of the releaser, whose destructor posts
    // to this same queue in the middle of the closing.
    context.closeQueue();
    EXPECT_TRUE(heldWatch.expired());
    // On a closed queue the function is released by the time post returns, with no turn of the
    // event loop.
    asio::post(executor, [&ran, heldLater = std::move(heldLater)] { ran = true; });
    EXPECT_TRUE(heldLaterWatch.expired());
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

// Timers of other threads keep handing work over while the main thread closes the queue, as at the end
// of the program: each hand-over sees the queue open or closed, never a half-closed one.
TEST(QtMainThreadExecutorTest, OtherThreadsHandOverWorkWhileTheQueueCloses) {
    QtMainThreadContext context;
    const auto executor = context.get_executor();
    std::atomic<bool> stop = false;
    std::atomic<int> handed = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // Each thread loops until told to stop; handed counts rounds of one dispatch and one post,
        // so 2000 rounds are 4000 functions.
        threads.emplace_back([&] {
            while (!stop) {
                asio::dispatch(executor, [] {});
                asio::post(executor, [] {});
                ++handed;
            }
        });
    }
    while (handed < 2000) std::this_thread::yield();
    context.closeQueue();
    // Read after the closing has returned, so the next 2000 rounds are counted against a closed
    // queue. With 2150 here, the wait lasts until 4150.
    const int atClose = handed;
    while (handed < atClose + 2000) std::this_thread::yield();
    stop = true;
    // The threads use the executor and the counters by reference, so they have to end before those
    // go out of scope.
    for (auto& thread : threads) thread.join();
    // This is the main thread, yet the answer is false: a closed queue no longer counts it as its
    // own.
    EXPECT_FALSE(executor.runningInThisThread());
    QCoreApplication::processEvents();
}

// A coroutine waiting on the main thread for a channel or a timer holds what it reads from (a network
// connection at the end of the program): stopping the context releases it while the context still exists,
// so its owner can go first.
TEST(QtMainThreadExecutorTest, StoppingReleasesCoroutinesWaitingInItsServices) {
    QtMainThreadContext context;
    using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, int)>;
    // Nothing is sent on this channel, so the reader stays suspended in its receive.
    Channel channel(context.get_executor(), 1);
    auto readerHeld = std::make_shared<int>(0);
    auto sleeperHeld = std::make_shared<int>(0);
    const std::weak_ptr<int> readerWatch = readerHeld;
    const std::weak_ptr<int> sleeperWatch = sleeperHeld;
    // The pointer is a by-value parameter and so lives in the coroutine frame; when its watch
    // expires, the frame has been destroyed.
    auto reader = [](Channel& from, std::shared_ptr<int> held) -> asio::awaitable<void> {
        *held = co_await from.async_receive(asio::use_awaitable);
    };
    auto sleeper = [](std::shared_ptr<int> held) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
        co_await timer.async_wait(asio::use_awaitable);
        ++*held;
    };
    asio::co_spawn(context.get_executor(), reader(channel, std::move(readerHeld)), asio::detached);
    asio::co_spawn(context.get_executor(), sleeper(std::move(sleeperHeld)), asio::detached);
    // Lets both coroutines reach their waits. The two assertions after it make sure they are still
    // alive, so that a later expiry is the work of stop().
    QCoreApplication::processEvents();
    ASSERT_FALSE(readerWatch.expired());
    ASSERT_FALSE(sleeperWatch.expired());

    // The channel still exists at this point, so the reader's frame goes while the channel it
    // refers to is valid.
    context.stop();
    EXPECT_TRUE(readerWatch.expired());
    EXPECT_TRUE(sleeperWatch.expired());
    EXPECT_FALSE(context.get_executor().runningInThisThread());
}

TEST(QtMainThreadExecutorTest, WorkNotYetRunIsReleasedWithTheContext) {
    auto posted = std::make_shared<int>(0);
    auto waiting = std::make_shared<int>(0);
    auto queuedHeld = std::make_shared<int>(0);
    const std::weak_ptr<int> queuedWatch = queuedHeld;
    const std::weak_ptr<int> postedWatch = posted;
    const std::weak_ptr<int> waitingWatch = waiting;
    // Declared outside the inner scope, as are the watches, because they are read after the
    // context has been destroyed.
    bool ran = false;
    {
        QtMainThreadContext context;
        auto longWait = [](std::shared_ptr<int> held) -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
            co_await timer.async_wait(asio::use_awaitable);
            ++*held;
        };
        asio::co_spawn(context.get_executor(), longWait(std::move(waiting)), asio::detached);
        // Suspended in the Qt queue, not in a service, with a timer in its frame.
        auto queued = [](std::shared_ptr<int> held) -> asio::awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            asio::steady_timer timer(executor, 1h);
            // Each resumption posts the next one, so between turns of the loop this frame is held
            // by a queued function while its timer belongs to the context's services. Destroying
            // the context has to cope with both.
            for (;;) co_await asio::post(executor, asio::use_awaitable);
            ++*held;
        };
        asio::co_spawn(context.get_executor(), queued(std::move(queuedHeld)), asio::detached);
        // Lets the coroutine reach its timer.
        QCoreApplication::processEvents();
        // Comes after the last turn of the loop inside the scope, so it is still queued when the
        // context is destroyed.
        asio::post(context.get_executor(), [&ran, posted = std::move(posted)] { ran = true; });
    }
    EXPECT_TRUE(postedWatch.expired());
    EXPECT_TRUE(waitingWatch.expired());
    EXPECT_TRUE(queuedWatch.expired());
    // Turns the loop once more without the context, to show that no leftover event still runs the
    // posted function.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kestrix
