#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

#include "ssh/core/SSHConnectionRequest.hpp"

namespace kestrix {

// Cap on simultaneous SSH connections, one for the application (its network runtime holds it); each
// caller passes its own limit (clamped to 1...100). A mutex guards the count and the waiters: the limiter
// has no executor of its own, and each waiter is woken through a thread-safe channel on its caller's executor.
class NetworkConnectionLimiter {
public:
    NetworkConnectionLimiter() = default;
    NetworkConnectionLimiter(const NetworkConnectionLimiter&) = delete;
    NetworkConnectionLimiter& operator=(const NetworkConnectionLimiter&) = delete;

    // Returns holding one slot; throws boost::system::system_error(operation_aborted) when cancelled
    // before or while waiting (then no slot is held). A caller that has to wait is told so through
    // `reporter` (slots in use and its limit) before it waits, and with none once the wait is over.
    boost::asio::awaitable<void> acquire(int limit, ConnectionSlotWaitReporter reporter = {});
    // Gives one slot back and wakes every waiter the freed capacity allows, oldest first.
    void release();

    std::size_t activeConnectionCount() const;
    std::size_t waiterCount() const;

    static int effectiveLimit(int limit);

private:
    struct Waiter;

    mutable std::mutex mutex_;
    std::size_t activeConnectionCount_ = 0;
    std::list<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace kestrix
