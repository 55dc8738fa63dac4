#include "ssh/transport/NetworkConnectionLimiter.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "ssh/transport/ContextShutdownWatch.hpp"

namespace kestrix {

namespace asio = boost::asio;

struct NetworkConnectionLimiter::Waiter {
    Waiter(asio::any_io_executor executor, int limit, ConnectionSlotWaitReporter reporter)
        : limit(limit), reporter(std::move(reporter)), watch(executor), wake(std::move(executor), 1) {}
    int limit;
    ConnectionSlotWaitReporter reporter;
    ContextShutdownWatch watch;
    bool granted = false;
    std::uint64_t ticket = 0;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;
};

NetworkConnectionLimiter::NetworkConnectionLimiter() : shared_(std::make_shared<Shared>()) {}

int NetworkConnectionLimiter::effectiveLimit(int limit) {
    return std::clamp(limit, 1, 100);
}

void NetworkConnectionLimiter::wake(const std::vector<std::shared_ptr<Waiter>>& woken) {
    // Sent on the waiter's executor: its context may be shut down (the end of the program, abandoning the
    // wait) while this thread wakes it, and a send from here would reach a receive that is gone.
    for (const auto& waiter : woken) {
        waiter->watch.post(waiter->wake.get_executor(), [waiter] { waiter->wake.try_send(boost::system::error_code{}); });
    }
}

std::uint64_t NetworkConnectionLimiter::take(Shared& shared, const ConnectionSlotWaitReporter& reporter) {
    ++shared.activeConnectionCount;
    const auto ticket = shared.nextTicket++;
    if (reporter.priority == ConnectionSlotPriority::background && reporter.yield) {
        shared.yieldingHolders.emplace(ticket, YieldingHolder{reporter.yield});
    }
    return ticket;
}

bool NetworkConnectionLimiter::userWaits(const Shared& shared) {
    return std::any_of(shared.waiters.begin(), shared.waiters.end(), [](const std::shared_ptr<Waiter>& waiter) {
        return waiter->reporter.priority == ConnectionSlotPriority::user;
    });
}

void NetworkConnectionLimiter::grantWaiters(Shared& shared, std::vector<std::shared_ptr<Waiter>>& woken) {
    for (const auto priority : {ConnectionSlotPriority::user, ConnectionSlotPriority::background}) {
        if (priority == ConnectionSlotPriority::background && userWaits(shared)) return;
        for (auto it = shared.waiters.begin(); it != shared.waiters.end();) {
            const auto& waiter = *it;
            if (waiter->reporter.priority == priority &&
                static_cast<std::size_t>(waiter->limit) > shared.activeConnectionCount) {
                waiter->granted = true;
                waiter->ticket = take(shared, waiter->reporter);
                woken.push_back(waiter);
                it = shared.waiters.erase(it);
            } else {
                ++it;
            }
        }
    }
}

std::function<void()> NetworkConnectionLimiter::holderToAsk(Shared& shared) {
    for (auto it = shared.yieldingHolders.rbegin(); it != shared.yieldingHolders.rend(); ++it) {
        if (it->second.asked) continue;
        it->second.asked = true;
        return it->second.yield;
    }
    return nullptr;
}

asio::awaitable<std::uint64_t> NetworkConnectionLimiter::acquire(int limit, ConnectionSlotWaitReporter reporter) {
    const auto effective = static_cast<std::size_t>(effectiveLimit(limit));
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    const auto owned = reporter.cancellation;
    if (cancellation.cancelled() != asio::cancellation_type::none || (owned && owned->isCancelled())) {
        throw boost::system::system_error(asio::error::operation_aborted);
    }
    const auto executor = co_await asio::this_coro::executor;
    const bool background = reporter.priority == ConnectionSlotPriority::background;
    std::shared_ptr<Waiter> waiter;
    ConnectionSlotWait wait;
    std::function<void()> askHolder;
    {
        std::lock_guard lock(shared_->mutex);
        // Background work never passes a waiting user's connect.
        if (shared_->activeConnectionCount < effective && !(background && userWaits(*shared_))) {
            co_return take(*shared_, reporter);
        }
        waiter = std::make_shared<Waiter>(executor, static_cast<int>(effective), reporter);
        if (owned) {
            // The owner's cancel takes the waiter out of the queue and wakes it empty-handed.
            const std::weak_ptr<Shared> weakShared = shared_;
            const std::weak_ptr<Waiter> weakWaiter = waiter;
            const bool hooked = owned->setCancelHandler([weakShared, weakWaiter] {
                const auto shared = weakShared.lock();
                const auto cancelled = weakWaiter.lock();
                if (!shared || !cancelled) return;
                {
                    std::lock_guard lock(shared->mutex);
                    if (cancelled->granted) return;
                    const auto found = std::find(shared->waiters.begin(), shared->waiters.end(), cancelled);
                    if (found == shared->waiters.end()) return;
                    shared->waiters.erase(found);
                }
                wake({cancelled});
            });
            if (!hooked) throw boost::system::system_error(asio::error::operation_aborted);
        }
        shared_->waiters.push_back(waiter);
        wait = ConnectionSlotWait{static_cast<int>(shared_->activeConnectionCount), static_cast<int>(effective)};
        if (!background) askHolder = holderToAsk(*shared_);
    }
    if (askHolder) askHolder();
    reporter(wait);
    waitBegan();
    boost::system::error_code ec;
    co_await waiter->wake.async_receive(asio::redirect_error(asio::use_awaitable, ec));
    bool granted = false;
    {
        std::lock_guard lock(shared_->mutex);
        // A grant that raced the cancellation wins: the slot is already counted for us.
        granted = waiter->granted;
        if (!granted) shared_->waiters.remove(waiter);
    }
    if (owned) owned->setCancelHandler(nullptr);
    reporter(std::nullopt);
    if (granted) co_return waiter->ticket;
    throw boost::system::system_error(asio::error::operation_aborted);
}

void NetworkConnectionLimiter::release(std::uint64_t ticket) {
    std::vector<std::shared_ptr<Waiter>> woken;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->activeConnectionCount > 0) --shared_->activeConnectionCount;
        shared_->yieldingHolders.erase(ticket);
        grantWaiters(*shared_, woken);
    }
    wake(woken);
}

void NetworkConnectionLimiter::updateLimit(int limit) {
    const int effective = effectiveLimit(limit);
    std::vector<std::shared_ptr<Waiter>> woken;
    std::vector<std::pair<std::shared_ptr<Waiter>, ConnectionSlotWait>> told;
    {
        std::lock_guard lock(shared_->mutex);
        for (const auto& waiter : shared_->waiters) waiter->limit = effective;
        grantWaiters(*shared_, woken);
        const ConnectionSlotWait wait{static_cast<int>(shared_->activeConnectionCount), effective};
        for (const auto& waiter : shared_->waiters) told.emplace_back(waiter, wait);
    }
    wake(woken);
    // Told on the waiter's executor, and only while it still waits: the news never follows the wait's end.
    const std::weak_ptr<Shared> weakShared = shared_;
    for (auto& [waiter, wait] : told) {
        waiter->watch.post(waiter->wake.get_executor(), [weakShared, waiter = waiter, wait = wait] {
            const auto shared = weakShared.lock();
            if (!shared) return;
            {
                std::lock_guard lock(shared->mutex);
                if (std::find(shared->waiters.begin(), shared->waiters.end(), waiter) == shared->waiters.end()) return;
            }
            waiter->reporter(wait);
        });
    }
}

std::size_t NetworkConnectionLimiter::activeConnectionCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->activeConnectionCount;
}

std::size_t NetworkConnectionLimiter::waiterCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->waiters.size();
}

}  // namespace kestrix
