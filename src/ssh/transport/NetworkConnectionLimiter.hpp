#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/signals2/signal.hpp>

#include "ssh/core/SSHConnectionRequest.hpp"

namespace kestrix {

// Cap on simultaneous SSH connections, one for the application (its network runtime holds it); each
// caller passes its own limit (clamped to 1...100), and a change of the setting moves every waiter to the new
// limit at once. A mutex guards the count and the waiters: the limiter has no executor of its own, and each
// waiter is woken through a thread-safe channel on its caller's executor.
// The user's work comes first: a freed slot goes to the oldest waiter of the user's, and to background work
// only when none of the user's waits; a user's connect that has to wait asks a background holder (one for
// each such waiter) to give its slot back.
class NetworkConnectionLimiter {
public:
    NetworkConnectionLimiter();
    NetworkConnectionLimiter(const NetworkConnectionLimiter&) = delete;
    NetworkConnectionLimiter& operator=(const NetworkConnectionLimiter&) = delete;

    // Returns holding one slot, with the ticket that gives it back; throws
    // boost::system::system_error(operation_aborted) when cancelled before or while waiting (then no slot is
    // held), through the coroutine's cancellation or through `reporter.cancellation`. A caller that has to
    // wait is told so through `reporter` (slots in use and its limit) before it waits, again when the limit
    // changes, and with none once the wait is over.
    boost::asio::awaitable<std::uint64_t> acquire(int limit, ConnectionSlotWaitReporter reporter = {});
    // Gives one slot back and wakes every waiter the freed capacity allows, the user's first, oldest first.
    void release(std::uint64_t ticket = 0);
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
    // A slot held by background work that may be asked to give it back.
    struct YieldingHolder {
        std::function<void()> yield;
        bool asked = false;
    };
    struct Shared {
        mutable std::mutex mutex;
        std::size_t activeConnectionCount = 0;
        std::list<std::shared_ptr<Waiter>> waiters;
        std::uint64_t nextTicket = 1;
        // By ticket, oldest first.
        std::map<std::uint64_t, YieldingHolder> yieldingHolders;
    };

    static void wake(const std::vector<std::shared_ptr<Waiter>>& woken);
    // Under the mutex: counts one more slot held and hands out its ticket.
    static std::uint64_t take(Shared& shared, const ConnectionSlotWaitReporter& reporter);
    static bool userWaits(const Shared& shared);
    // Under the mutex: lets in, oldest first, every waiter of the user's whose limit is above the count, then,
    // when none of the user's is left waiting, the background waiters the same way.
    static void grantWaiters(Shared& shared, std::vector<std::shared_ptr<Waiter>>& woken);
    // Under the mutex: the newest background holder not asked yet, marked asked; none when every one was.
    static std::function<void()> holderToAsk(Shared& shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace kestrix
