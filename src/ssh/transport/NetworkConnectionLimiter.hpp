#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>
#include <boost/signals2/signal.hpp>

#include "ssh/core/SSHConnectionRequest.hpp"

namespace kestrix {

// Cap on simultaneous SSH connections, one for the application (its network runtime holds it); each
// caller passes its own limit (clamped to 1...100), and a change of the setting moves every waiter to the new
// limit at once. A mutex guards the count and the waiters: the limiter has no executor of its own, and each
// waiter is woken through a thread-safe channel on its caller's executor.
class NetworkConnectionLimiter {
public:
    NetworkConnectionLimiter();
    NetworkConnectionLimiter(const NetworkConnectionLimiter&) = delete;
    NetworkConnectionLimiter& operator=(const NetworkConnectionLimiter&) = delete;

    // Returns holding one slot; throws boost::system::system_error(operation_aborted) when cancelled
    // before or while waiting (then no slot is held), through the coroutine's cancellation or through
    // `reporter.cancellation`. A caller that has to wait is told so through `reporter` (slots in use and its
    // limit) before it waits, again when the limit changes, and with none once the wait is over.
    boost::asio::awaitable<void> acquire(int limit, ConnectionSlotWaitReporter reporter = {});
    // Gives one slot back and wakes every waiter the freed capacity allows, oldest first.
    void release();
    // The limit of the setting changed: every waiter waits under the new one, and those it lets in now are
    // woken, oldest first.
    void updateLimit(int limit);

    std::size_t activeConnectionCount() const;
    std::size_t waiterCount() const;

    // Emitted, on the thread of the acquiring caller, each time a caller starts waiting: whoever keeps idle
    // connections may give them back.
    boost::signals2::signal<void()> waitBegan;

    static int effectiveLimit(int limit);

private:
    struct Waiter;
    // Outlives the limiter while a cancellation hook still refers to it.
    struct Shared {
        mutable std::mutex mutex;
        std::size_t activeConnectionCount = 0;
        std::list<std::shared_ptr<Waiter>> waiters;
    };

    static void wake(const std::vector<std::shared_ptr<Waiter>>& woken);
    // Under the mutex: lets in, oldest first, every waiter whose limit is above the count.
    static void grantWaiters(Shared& shared, std::vector<std::shared_ptr<Waiter>>& woken);

    std::shared_ptr<Shared> shared_;
};

}  // namespace kestrix
