/*
 * Checks the limiter that caps how many SSH connections are open at once: who gets a slot, in what
 * order, and what waiting callers are told. Most tests run coroutines on a private io_context that
 * is polled by hand, so each step finishes before the next and the outcome doesn't depend on
 * timing. A caller either gets its slot from acquire() or ends with an aborted error, and a
 * release passes the slot on to a waiter. The last test puts real sockets and a thread pool under
 * load instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "peers/AsyncTestSupport.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "ssh/transport/SocketConnection.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;
using test::runCoroutine;

// Starts acquire(limit) as its own task; `granted` flips when it returns, `cancelled` when it throws.
struct PendingAcquire {
    bool granted = false;
    bool cancelled = false;
    // The running coroutine's cancellation slot belongs to this signal, so the struct must stay at
    // its address until the coroutine ends. The signal can't be copied or moved either.
    asio::cancellation_signal signal;
};

// Only queues the coroutine; nothing happens until the loop is drained. The limiter and the
// pending record are held by reference and must outlive it.
void startAcquire(asio::io_context& io, NetworkConnectionLimiter& limiter, int limit, PendingAcquire& pending) {
    asio::co_spawn(
        io,
        [&limiter, limit, &pending]() -> asio::awaitable<void> {
            try {
                co_await limiter.acquire(limit);
                pending.granted = true;
            } catch (const boost::system::system_error& error) {
                // Any other error leaves both flags false, which shows up in the test as neither
                // granted nor cancelled.
                pending.cancelled = error.code() == asio::error::operation_aborted;
            }
        },
        asio::bind_cancellation_slot(pending.signal.slot(), asio::detached));
}

void drain(asio::io_context& io) {
    // An io_context that ran out of work stays stopped, and poll() would then do nothing;
    // restart() makes repeated drains work. poll() never blocks, so callers still waiting for a
    // slot simply stay suspended.
    io.restart();
    io.poll();
}

// At the end of the program the loop a waiter runs on may be shut down, abandoning its wait, while a
// session on another thread gives its slot back: the release then reaches no one.
TEST(NetworkConnectionLimiterTest, AReleaseAfterTheWaitersLoopWasShutDownReachesNoOne) {
    // shutdown() is protected in the base class, and the subclass makes it callable while the
    // context object still exists.
    class ShutDownContext : public asio::io_context {
    public:
        void shutDown() { shutdown(); }
    };
    ShutDownContext io;
    NetworkConnectionLimiter limiter;
    PendingAcquire first;
    PendingAcquire second;
    startAcquire(io, limiter, 1, first);
    startAcquire(io, limiter, 1, second);
    drain(io);
    ASSERT_TRUE(first.granted);
    ASSERT_EQ(limiter.waiterCount(), 1u);
    // Destroys the suspended waiter without resuming it, while the limiter may still have a record
    // of it.
    io.shutDown();
    // Joined at once, so the release comes from another thread but is complete before the checks.
    std::thread([&] { limiter.release(); }).join();
    drain(io);
    EXPECT_FALSE(second.granted);
}

// Limits are forced into the range 1 to 100, both in the helper and in acquire(): of 101 callers
// asking for 250, the last one has to wait.
TEST(NetworkConnectionLimiterTest, LimitsAreClamped) {
    EXPECT_EQ(NetworkConnectionLimiter::effectiveLimit(0), 1);
    EXPECT_EQ(NetworkConnectionLimiter::effectiveLimit(-5), 1);
    EXPECT_EQ(NetworkConnectionLimiter::effectiveLimit(250), 100);
    EXPECT_EQ(NetworkConnectionLimiter::effectiveLimit(100), 100);

    asio::io_context io;
    NetworkConnectionLimiter limiter;
    // Sized once and never grown, because the coroutines keep references to its elements.
    std::vector<PendingAcquire> pending(101);
    for (auto& p : pending) startAcquire(io, limiter, 250, p);
    drain(io);
    EXPECT_EQ(limiter.activeConnectionCount(), 100u);
    EXPECT_FALSE(pending.back().granted);
    EXPECT_EQ(limiter.waiterCount(), 1u);
    limiter.release();
    drain(io);
    EXPECT_TRUE(pending.back().granted);
    // The freed slot went straight to the waiter: 100 down to 99 and up again.
    EXPECT_EQ(limiter.activeConnectionCount(), 100u);
}

TEST(NetworkConnectionLimiterTest, WakeOrderTable) {
    struct Step {
        enum Kind { acquire, release, cancel } kind;
        // The limit for an acquire, the position among the acquires for a cancel, and unused for a
        // release.
        int limitOrIndex;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // One entry for each acquire, in the order of the steps, as it stands after the last step.
        std::vector<bool> grantedAfter;
        std::size_t countAfter;
    };
    using S = Step;
    // A caller gets in while the count is below its own limit. In the second row three slots are
    // held and the limits 2 and 3 wait; the release leaves two, which is not below 2 but is below
    // 3, so the later caller goes first. In the third row the limits 1, 2 and 3 admit each caller
    // at once, and the release lowers the count from 3 to 2. The last row keeps the count from
    // falling below zero.
    const std::vector<Case> cases{
        {"limit 2: third waits, one release wakes it",
         {{S::acquire, 2}, {S::acquire, 2}, {S::acquire, 2}, {S::release, 0}},
         {true, true, true},
         2},
        {"larger limit served before an older smaller one",
         {{S::acquire, 3}, {S::acquire, 3}, {S::acquire, 3}, {S::acquire, 2}, {S::acquire, 3}, {S::release, 0}},
         {true, true, true, false, true},
         3},
        {"several woken by one release, oldest first",
         {{S::acquire, 1}, {S::acquire, 2}, {S::acquire, 3}, {S::release, 0}},
         {true, true, true},
         2},
        {"limit 0 behaves as 1", {{S::acquire, 0}, {S::acquire, -5}}, {true, false}, 1},
        {"cancelled waiter leaves the count alone", {{S::acquire, 1}, {S::acquire, 1}, {S::cancel, 1}}, {true, false}, 1},
        {"release with nothing held", {{S::release, 0}}, {}, 0},
    };
    for (const auto& c : cases) {
        asio::io_context io;
        NetworkConnectionLimiter limiter;
        // Held by pointer so that growing the vector doesn't move records the coroutines refer to.
        std::vector<std::unique_ptr<PendingAcquire>> pending;
        for (const auto& step : c.steps) {
            if (step.kind == S::acquire) {
                pending.push_back(std::make_unique<PendingAcquire>());
                startAcquire(io, limiter, step.limitOrIndex, *pending.back());
            } else if (step.kind == S::release) {
                limiter.release();
            } else {
                pending[static_cast<std::size_t>(step.limitOrIndex)]->signal.emit(asio::cancellation_type::terminal);
            }
            // Draining after each step fixes the order in which callers start to wait, which the
            // expected results depend on.
            drain(io);
        }
        for (std::size_t i = 0; i < c.grantedAfter.size(); ++i) EXPECT_EQ(pending[i]->granted, c.grantedAfter[i]) << c.name << " #" << i;
        EXPECT_EQ(limiter.activeConnectionCount(), c.countAfter) << c.name;
        // The extra checks are chosen by the row's name, so renaming that row would silently drop
        // them.
        if (std::string(c.name).starts_with("cancelled")) {
            EXPECT_TRUE(pending[1]->cancelled);
            EXPECT_EQ(limiter.waiterCount(), 0u);
        }
    }
}

// A cancellation that arrived earlier must count as well: the slot is free, yet the cancelled task
// must not take it.
TEST(NetworkConnectionLimiterTest, CancelledBeforeAcquireGetsNoSlot) {
    asio::io_context io;
    NetworkConnectionLimiter limiter;
    asio::cancellation_signal signal;
    bool cancelled = false;
    bool granted = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            // The task is cancelled while it waits for something else, then asks for a slot.
            asio::steady_timer other(co_await asio::this_coro::executor, std::chrono::hours(1));
            boost::system::error_code ignored;
            // The redirect turns the aborted wait into an error code, so the coroutine goes on to
            // the acquire with its cancellation already requested.
            co_await other.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            try {
                // With nothing held, a limit of 5 would grant the slot at once, so only the
                // cancellation can stop it.
                co_await limiter.acquire(5);
                granted = true;
            } catch (const boost::system::system_error& error) {
                cancelled = error.code() == asio::error::operation_aborted;
            }
        },
        asio::bind_cancellation_slot(signal.slot(), asio::detached));
    // Brings the coroutine to its timer before the signal is emitted, so the cancel hits that
    // wait.
    drain(io);
    signal.emit(asio::cancellation_type::terminal);
    drain(io);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(granted);
    EXPECT_EQ(limiter.activeConnectionCount(), 0u);
}

// The user's connects come before background work: a freed slot goes to the user's waiter even when a
// background one waited longer, background work never passes a waiting user's connect, and each user's
// connect that has to wait asks one background holder (the newest not asked yet) to give its slot back.
TEST(NetworkConnectionLimiterTest, TheUsersConnectsComeBeforeBackgroundWork) {
    asio::io_context io;
    NetworkConnectionLimiter limiter;
    struct Caller {
        bool granted = false;
        // What acquire() returned; passing it to release() tells the limiter which holder gave up
        // its slot, and thus whom it may still ask to yield.
        std::uint64_t ticket = 0;
        int yieldRequests = 0;
    };
    std::vector<std::unique_ptr<Caller>> callers;
    // Starts a caller with a limit of 2 and drains, so it is either granted or waiting on return.
    // The reference stays valid while the vector grows, because the callers live on the heap.
    const auto acquire = [&](ConnectionSlotPriority priority) -> Caller& {
        callers.push_back(std::make_unique<Caller>());
        auto& caller = *callers.back();
        ConnectionSlotWaitReporter reporter;
        reporter.priority = priority;
        // Only background callers can be asked to yield; the request just counts, and the test
        // decides when the slot is really given back.
        if (priority == ConnectionSlotPriority::background) reporter.yield = [&caller] { ++caller.yieldRequests; };
        asio::co_spawn(
            io,
            [&limiter, &caller, reporter]() -> asio::awaitable<void> {
                caller.ticket = co_await limiter.acquire(2, reporter);
                caller.granted = true;
            },
            asio::detached);
        drain(io);
        return caller;
    };
    using P = ConnectionSlotPriority;
    auto& probeA = acquire(P::background);
    auto& probeB = acquire(P::background);
    ASSERT_TRUE(probeA.granted && probeB.granted);
    auto& tab = acquire(P::user);
    EXPECT_FALSE(tab.granted);
    // Both probes hold a slot, and the newer one is asked first.
    EXPECT_EQ(probeB.yieldRequests, 1);
    EXPECT_EQ(probeA.yieldRequests, 0);
    auto& laterProbe = acquire(P::background);
    EXPECT_FALSE(laterProbe.granted);
    EXPECT_EQ(probeA.yieldRequests, 0) << "a background waiter asks no one to yield";

    // Leaves one slot free with a user and a background caller waiting; the user's gets it.
    limiter.release(probeB.ticket);
    drain(io);
    EXPECT_TRUE(tab.granted);
    EXPECT_FALSE(laterProbe.granted);

    // The holders are now probeA and the first tab, so probeA is the only one left to ask.
    auto& secondTab = acquire(P::user);
    EXPECT_EQ(probeA.yieldRequests, 1);
    EXPECT_EQ(probeB.yieldRequests, 1) << "a holder that gave its slot back is not asked again";
    limiter.release(probeA.ticket);
    drain(io);
    EXPECT_TRUE(secondTab.granted);
    EXPECT_FALSE(laterProbe.granted);

    // Only user holders are left: a third tab waits, and asks no one.
    auto& thirdTab = acquire(P::user);
    EXPECT_FALSE(thirdTab.granted);
    limiter.release(tab.ticket);
    drain(io);
    // The waiting probe asked before this tab did, so waiting time decides only among callers of
    // equal priority.
    EXPECT_TRUE(thirdTab.granted) << "the younger user's connect goes before the older probe";
    EXPECT_FALSE(laterProbe.granted);
    limiter.release(secondTab.ticket);
    drain(io);
    // The probe gets in at last because no user is waiting any more.
    EXPECT_TRUE(laterProbe.granted);
    EXPECT_EQ(laterProbe.yieldRequests, 0);
    EXPECT_EQ(limiter.activeConnectionCount(), 2u);
    limiter.release(thirdTab.ticket);
    limiter.release(laterProbe.ticket);
    EXPECT_EQ(limiter.activeConnectionCount(), 0u);
}

// A caller that has to wait is told how many slots are in use under its limit before it waits, and once
// more (with none) when the wait ends, granted or cancelled; a caller served at once hears nothing.
TEST(NetworkConnectionLimiterTest, AWaitingCallerIsToldOfTheWaitAndOfItsEnd) {
    asio::io_context io;
    NetworkConnectionLimiter limiter;
    std::vector<std::optional<ConnectionSlotWait>> firstHeard, waiterHeard, cancelledHeard;
    const auto recorder = [](std::vector<std::optional<ConnectionSlotWait>>& heard) {
        // Only the report callback is set; with no cancellation object the wait ends by a grant or
        // through the coroutine's own signal.
        return ConnectionSlotWaitReporter{[&heard](std::optional<ConnectionSlotWait> wait) { heard.push_back(wait); }, nullptr, {}, {}};
    };
    PendingAcquire first, second, waiter, cancelled;
    const auto acquire = [&](int limit, PendingAcquire& pending, ConnectionSlotWaitReporter reporter) {
        asio::co_spawn(
            io,
            [&limiter, limit, &pending, reporter]() -> asio::awaitable<void> {
                try {
                    co_await limiter.acquire(limit, reporter);
                    pending.granted = true;
                } catch (const boost::system::system_error& error) {
                    pending.cancelled = error.code() == asio::error::operation_aborted;
                }
            },
            asio::bind_cancellation_slot(pending.signal.slot(), asio::detached));
    };
    acquire(2, first, recorder(firstHeard));
    // Takes the second slot without a reporter, so the two callers after it have to wait.
    startAcquire(io, limiter, 2, second);
    acquire(2, waiter, recorder(waiterHeard));
    acquire(2, cancelled, recorder(cancelledHeard));
    drain(io);
    ASSERT_TRUE(first.granted);
    EXPECT_TRUE(firstHeard.empty());
    ASSERT_FALSE(waiter.granted);
    // One report so far: two slots in use under a limit of two.
    EXPECT_EQ(waiterHeard, (std::vector<std::optional<ConnectionSlotWait>>{ConnectionSlotWait{2, 2}}));
    EXPECT_EQ(cancelledHeard, (std::vector<std::optional<ConnectionSlotWait>>{ConnectionSlotWait{2, 2}}));

    cancelled.signal.emit(asio::cancellation_type::terminal);
    drain(io);
    EXPECT_TRUE(cancelled.cancelled);
    // The empty value marks the end of the wait; it doesn't say whether the caller was granted or
    // cancelled.
    EXPECT_EQ(cancelledHeard, (std::vector<std::optional<ConnectionSlotWait>>{ConnectionSlotWait{2, 2}, std::nullopt}));

    limiter.release();
    drain(io);
    EXPECT_TRUE(waiter.granted);
    EXPECT_EQ(waiterHeard, (std::vector<std::optional<ConnectionSlotWait>>{ConnectionSlotWait{2, 2}, std::nullopt}));
    EXPECT_EQ(limiter.activeConnectionCount(), 2u);
}

// A changed limit moves every waiter to it at once: a raised one lets in what it can, oldest first, and those
// still waiting hear the new numbers; a lowered one keeps them waiting until the count is below it.
TEST(NetworkConnectionLimiterTest, AChangedLimitAppliesToTheWaitersAtOnce) {
    asio::io_context io;
    NetworkConnectionLimiter limiter;
    std::vector<std::unique_ptr<PendingAcquire>> held;
    for (int index = 0; index < 2; ++index) {
        held.push_back(std::make_unique<PendingAcquire>());
        startAcquire(io, limiter, 2, *held.back());
    }
    // One list for each waiter, filled by callbacks that captured their index by value, since the
    // loop variable is gone by the time they run.
    std::vector<std::optional<ConnectionSlotWait>> heard[3];
    PendingAcquire waiters[3];
    for (int index = 0; index < 3; ++index) {
        ConnectionSlotWaitReporter reporter{[&heard, index](std::optional<ConnectionSlotWait> wait) { heard[index].push_back(wait); }, nullptr, {}, {}};
        asio::co_spawn(
            io,
            [&limiter, &waiters, index, reporter]() -> asio::awaitable<void> {
                co_await limiter.acquire(2, reporter);
                waiters[index].granted = true;
            },
            asio::detached);
    }
    drain(io);
    ASSERT_EQ(limiter.waiterCount(), 3u);

    // Two slots are taken, so a limit of 4 admits the first two of the three waiters. That brings
    // the count to 4, and the third hears 4 of 4.
    limiter.updateLimit(4);
    drain(io);
    EXPECT_TRUE(waiters[0].granted);
    EXPECT_TRUE(waiters[1].granted);
    EXPECT_FALSE(waiters[2].granted);
    EXPECT_EQ(limiter.activeConnectionCount(), 4u);
    EXPECT_EQ(heard[0], (std::vector<std::optional<ConnectionSlotWait>>{ConnectionSlotWait{2, 2}, std::nullopt}));
    EXPECT_EQ(heard[2], (std::vector<std::optional<ConnectionSlotWait>>{ConnectionSlotWait{2, 2}, ConnectionSlotWait{4, 4}}));

    // Four slots are in use under the new limit of 2, and nobody is thrown out. Two releases bring
    // the count to 2, which is still not below the limit; the third brings it to 1 and lets the
    // waiter in.
    limiter.updateLimit(2);
    limiter.release();
    limiter.release();
    drain(io);
    EXPECT_FALSE(waiters[2].granted) << "two of a limit of two are still in use";
    limiter.release();
    drain(io);
    EXPECT_TRUE(waiters[2].granted);
    EXPECT_EQ(limiter.activeConnectionCount(), 2u);
}

// The owner of a connect that cannot be interrupted ends its wait through the request's cancellation, from
// any thread; a cancel that comes first means no wait at all, and a cancel after the grant changes nothing.
TEST(NetworkConnectionLimiterTest, TheOwnersCancellationEndsTheWait) {
    struct Row {
        const char* name;
        bool cancelBefore;
        bool grantFirst;
    };
    for (const auto& row : {Row{"while waiting", false, false}, Row{"before the acquire", true, false}, Row{"after the grant", false, true}}) {
        SCOPED_TRACE(row.name);
        asio::io_context io;
        NetworkConnectionLimiter limiter;
        PendingAcquire holder;
        startAcquire(io, limiter, 1, holder);
        // Shared between the test and the reporter, so the owner can cancel without touching the
        // coroutine or its loop.
        auto cancellation = std::make_shared<ConnectionSlotWaitCancellation>();
        if (row.cancelBefore) cancellation->cancel();
        std::vector<std::optional<ConnectionSlotWait>> heard;
        ConnectionSlotWaitReporter reporter{[&heard](std::optional<ConnectionSlotWait> wait) { heard.push_back(wait); }, cancellation, {}, {}};
        PendingAcquire owned;
        asio::co_spawn(
            io,
            [&limiter, &owned, reporter]() -> asio::awaitable<void> {
                try {
                    co_await limiter.acquire(1, reporter);
                    owned.granted = true;
                } catch (const boost::system::system_error& error) {
                    owned.cancelled = error.code() == asio::error::operation_aborted;
                }
            },
            asio::detached);
        // In the row that cancels first, the acquire has already ended here, without waiting.
        drain(io);
        if (row.grantFirst) {
            limiter.release();
            drain(io);
            ASSERT_TRUE(owned.granted);
        }
        // In that same row this is a second cancel, which must change nothing. The other thread
        // shows that the caller needn't be on the limiter's loop.
        std::thread([&] { cancellation->cancel(); }).join();
        drain(io);
        EXPECT_EQ(owned.granted, row.grantFirst);
        EXPECT_EQ(owned.cancelled, !row.grantFirst);
        EXPECT_EQ(limiter.waiterCount(), 0u);
        // One slot is in use in every row: the holder's where the wait was cancelled, the owned
        // caller's where the holder released first.
        EXPECT_EQ(limiter.activeConnectionCount(), 1u);
        // Only the row that really waits and is then cancelled has its exact reports checked.
        if (!row.cancelBefore && !row.grantFirst) {
            EXPECT_EQ(heard, (std::vector<std::optional<ConnectionSlotWait>>{ConnectionSlotWait{1, 1}, std::nullopt}));
        }
    }
}

// Each caller that starts waiting is announced, so idle connections can be given back; one served at once is not.
TEST(NetworkConnectionLimiterTest, AWaitThatBeginsIsAnnounced) {
    asio::io_context io;
    NetworkConnectionLimiter limiter;
    int announced = 0;
    // Declared after the counter and the limiter, so the subscription ends before either is gone.
    boost::signals2::scoped_connection watch = limiter.waitBegan.connect([&] { ++announced; });
    PendingAcquire first, second, third;
    startAcquire(io, limiter, 1, first);
    drain(io);
    EXPECT_EQ(announced, 0);
    startAcquire(io, limiter, 1, second);
    startAcquire(io, limiter, 1, third);
    drain(io);
    EXPECT_EQ(announced, 2);
}

// 100 concurrent connects through one limiter never hold more than N sockets at once.
TEST(NetworkConnectionLimiterTest, HundredConcurrentConnectsNeverHoldMoreThanTheLimit) {
    constexpr int limit = 7;
    asio::io_context serverIo;
    asio::ip::tcp::acceptor acceptor(serverIo, {asio::ip::make_address("127.0.0.1"), 0});
    const int port = acceptor.local_endpoint().port();
    std::atomic<bool> serving{true};
    // Keeps the server's ends open for the whole test, so that no connection is closed from that
    // side. Only the server's thread adds to it.
    std::vector<std::shared_ptr<asio::ip::tcp::socket>> accepted;
    std::function<void()> acceptNext = [&] {
        // The handler holds a copy of the pointer, which keeps the socket alive while the accept
        // is pending.
        auto socket = std::make_shared<asio::ip::tcp::socket>(serverIo);
        acceptor.async_accept(*socket, [&, socket](boost::system::error_code ec) {
            if (ec) return;
            accepted.push_back(socket);
            acceptNext();
        });
    };
    // Queued before the thread starts, because run() returns at once when there is no work.
    acceptNext();
    std::thread server([&] { serverIo.run(); });

    const auto limiter = std::make_shared<NetworkConnectionLimiter>();
    asio::thread_pool pool(4);
    std::atomic<int> open{0};
    std::atomic<int> maximum{0};
    std::atomic<int> done{0};
    // The coroutines refer to this lambda and to the counters by reference, so all of them must
    // finish before the function returns; the waits and the pool's join see to that.
    auto one = [&]() -> asio::awaitable<void> {
        auto connection = SocketConnection::create(co_await asio::this_coro::executor, limiter);
        SSHConnectionRequest request;
        request.host.hostname = "127.0.0.1";
        request.host.port = port;
        co_await connection->acquireConnectionSlot(limit);
        // Counted only once the slot is held, so the number never includes callers still waiting.
        const int now = ++open;
        int seen = maximum.load();
        // Raises the maximum without a lock. A failed exchange loads the current value into seen,
        // so the loop ends either when this thread has stored its number or when another has
        // stored one at least as large.
        while (now > seen && !maximum.compare_exchange_weak(seen, now)) {
        }
        co_await connection->connect(request);
        // Holding the connection for a moment makes the callers overlap, which the check that the
        // limit was reached needs.
        asio::steady_timer hold(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
        co_await hold.async_wait(asio::use_awaitable);
        // Must come before disconnect(), which gives the slot back. The other way round the next
        // caller could count itself first, and the maximum could read 8 with only 7 slots held.
        --open;
        co_await connection->disconnect();
        ++done;
    };
    std::vector<std::future<void>> futures;
    for (int i = 0; i < 100; ++i) futures.push_back(asio::co_spawn(pool, one(), asio::use_future));
    for (auto& f : futures) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        // Passes on any exception from the connection, so a failed connect fails the test.
        f.get();
    }
    pool.join();
    serving = false;
    asio::post(serverIo, [&] { acceptor.close(); });
    serverIo.stop();
    server.join();
    EXPECT_EQ(done.load(), 100);
    EXPECT_LE(maximum.load(), limit);
    EXPECT_EQ(maximum.load(), limit);  // the limit was actually reached
    // Each of the hundred slots came back through disconnect().
    EXPECT_EQ(limiter->activeConnectionCount(), 0u);
}

}  // namespace
}  // namespace kestrix
