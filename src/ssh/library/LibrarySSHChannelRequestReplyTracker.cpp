/*
 * Pairs each reply with the oldest pending id, so requests must be registered in the order they
 * are sent. A reply and the wait for it may come in either order: an early outcome is stored under
 * its id, and an early waiter is stored until an outcome takes it out. One mutex guards the queue
 * and the maps, and stored waiters are completed after it is released.
 */
#include "ssh/library/LibrarySSHChannelRequestReplyTracker.hpp"

#include <algorithm>
#include <vector>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/this_coro.hpp>

namespace kestrix {

UUID LibrarySSHChannelRequestReplyTracker::registerRequest(SSHError rejectionError) {
    const UUID id = UUID::random();
    std::lock_guard guard(lock_);
    pendingRequestIDs_.push_back(id);
    rejectionErrors_.insert_or_assign(id, std::move(rejectionError));
    return id;
}

boost::asio::awaitable<void> LibrarySSHChannelRequestReplyTracker::wait(UUID id) {
    auto completion = LibraryCompletion<>::make(co_await boost::asio::this_coro::executor);
    {
        std::lock_guard guard(lock_);
        // The outcome came before the wait. It is erased as it is taken, so it serves one wait.
        if (auto found = resolvedResults_.find(id); found != resolvedResults_.end()) {
            const Outcome outcome = found->second;
            resolvedResults_.erase(found);
            if (outcome) {
                completion->fail(outcome);
            } else {
                completion->succeed();
            }
        } else {
            waiters_[id] = completion;
        }
    }
    try {
        co_await completion->wait();
    } catch (...) {
        // A cancelled wait leaves the pending list, so a late reply goes to the next request.
        std::unique_lock guard(lock_);
        // The resolving methods remove a waiter before completing it, so an entry still here means
        // the wait was interrupted. Without this check, a delivered failure would be stored again
        // by cancel and stay in the map.
        const bool stillWaiting = waiters_.contains(id);
        // cancel locks the same non-recursive mutex, so it must be free by then.
        guard.unlock();
        if (stillWaiting) cancel(id, std::current_exception());
        throw;
    }
}

void LibrarySSHChannelRequestReplyTracker::cancel(const UUID& id, std::exception_ptr error) {
    std::shared_ptr<LibraryCompletion<>> waiter;
    {
        std::lock_guard guard(lock_);
        std::erase(pendingRequestIDs_, id);
        rejectionErrors_.erase(id);
        if (auto found = waiters_.find(id); found != waiters_.end()) {
            waiter = std::move(found->second);
            waiters_.erase(found);
        } else {
            // Nobody waits yet, so the error is kept for a later wait on this id to throw.
            resolvedResults_[id] = error;
        }
    }
    if (waiter) waiter->fail(error);
}

void LibrarySSHChannelRequestReplyTracker::resolveNext(Outcome outcome) {
    std::shared_ptr<LibraryCompletion<>> waiter;
    {
        std::lock_guard guard(lock_);
        // A reply with no pending request is ignored.
        if (pendingRequestIDs_.empty()) return;
        const UUID id = pendingRequestIDs_.front();
        pendingRequestIDs_.pop_front();
        rejectionErrors_.erase(id);
        if (auto found = waiters_.find(id); found != waiters_.end()) {
            waiter = std::move(found->second);
            waiters_.erase(found);
        } else {
            resolvedResults_[id] = outcome;
        }
    }
    if (!waiter) return;
    if (outcome) {
        waiter->fail(outcome);
    } else {
        waiter->succeed();
    }
}

void LibrarySSHChannelRequestReplyTracker::rejectNext() {
    std::exception_ptr error;
    {
        std::lock_guard guard(lock_);
        if (pendingRequestIDs_.empty()) return;
        auto found = rejectionErrors_.find(pendingRequestIDs_.front());
        error = found != rejectionErrors_.end()
                    ? std::make_exception_ptr(found->second)
                    : std::make_exception_ptr(SSHError::channelOpenFailed("Serverul a refuzat cererea canalului SSH"));
    }
    // With A and B pending, the error registered for A is used here, and resolveNext then pops A
    // and leaves B at the front.
    resolveNext(error);
}

void LibrarySSHChannelRequestReplyTracker::failAll(std::exception_ptr error) {
    std::vector<std::shared_ptr<LibraryCompletion<>>> toResume;
    {
        std::lock_guard guard(lock_);
        for (const UUID& id : pendingRequestIDs_) {
            rejectionErrors_.erase(id);
            if (auto found = waiters_.find(id); found != waiters_.end()) {
                toResume.push_back(std::move(found->second));
                waiters_.erase(found);
            } else {
                // With A waited for and B not, A is resumed with the error below while B finds it
                // here later.
                resolvedResults_[id] = error;
            }
        }
        pendingRequestIDs_.clear();
    }
    for (auto& waiter : toResume) waiter->fail(error);
}

std::size_t LibrarySSHChannelRequestReplyTracker::pendingCount() const {
    std::lock_guard guard(lock_);
    // Counts unanswered requests, not stored outcomes.
    return pendingRequestIDs_.size();
}

}  // namespace kestrix
