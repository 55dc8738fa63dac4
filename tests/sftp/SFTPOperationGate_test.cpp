/*
 * Drives the gate on a single-threaded io_context in two scenarios. In the first, three coroutines
 * take the gate and do not give it back, so it moves on only when the test calls release(). In the
 * second, an exception unwinds a scoped holder, and the gate must end up free.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "sftp/SFTPOperationGate.hpp"

namespace kestrix {
namespace {

TEST(SFTPOperationGate, WaitersAreServedInArrivalOrderAndTheGateIsHandedOn) {
    boost::asio::io_context io;
    SFTPOperationGate gate;
    std::vector<int> order;
    const auto worker = [&](int id) -> boost::asio::awaitable<void> {
        co_await gate.acquire();
        order.push_back(id);
    };
    // Waiters keep the context busy, so it is polled rather than run to completion.
    const auto settle = [&io] {
        // A context that ran out of work counts as stopped, and poll() would then return 0 at
        // once.
        io.restart();
        while (io.poll() > 0) {
        }
    };
    for (int id = 1; id <= 3; ++id) boost::asio::co_spawn(io, worker(id), boost::asio::detached);
    settle();
    // The first took the free gate; the others queue behind it.
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(gate.waiterCount(), 2u);

    gate.release();
    settle();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(gate.isLocked());

    gate.release();
    settle();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    gate.release();
    EXPECT_FALSE(gate.isLocked());
}

TEST(SFTPOperationGate, HolderReleasesOnFailure) {
    boost::asio::io_context io;
    SFTPOperationGate gate;
    bool failed = false;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            // The holder needs a name: an unnamed result would be destroyed, and the gate
            // released, before the throw.
            const auto holder = co_await gate.hold();
            throw std::runtime_error("operation failed");
        },
        [&](std::exception_ptr failure) { failed = failure != nullptr; });
    io.run();
    EXPECT_TRUE(failed);
    EXPECT_FALSE(gate.isLocked());
}

}  // namespace
}  // namespace kestrix
