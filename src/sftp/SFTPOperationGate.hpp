#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace kestrix {

// Serialises whole SFTP request/answer sequences of one client, first come first served. Not re-entrant.
class SFTPOperationGate {
public:
    SFTPOperationGate() = default;
    SFTPOperationGate(const SFTPOperationGate&) = delete;
    SFTPOperationGate& operator=(const SFTPOperationGate&) = delete;

    // Returns once the caller owns the gate; cannot fail.
    boost::asio::awaitable<void> acquire();
    // Hands the gate to the first waiter, or unlocks it.
    void release();

    bool isLocked() const;
    std::size_t waiterCount() const;

    // Releases on every exit of the scope that acquired.
    class Holder {
    public:
        explicit Holder(SFTPOperationGate& gate) : gate_(&gate) {}
        Holder(Holder&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        Holder& operator=(Holder&&) = delete;
        ~Holder() {
            if (gate_) gate_->release();
        }

    private:
        SFTPOperationGate* gate_;
    };

    // acquire() and a Holder that releases.
    boost::asio::awaitable<Holder> hold();

private:
    struct Waiter;

    mutable std::mutex mutex_;
    bool isLocked_ = false;
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace kestrix
