#pragma once

#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/UUID.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/library/LibraryCompletion.hpp"

namespace kestrix {

// Matches the bare success/failure replies of one child channel to its want-reply requests, in order.
class LibrarySSHChannelRequestReplyTracker {
public:
    // An absent error is a success.
    using Outcome = std::exception_ptr;

    UUID registerRequest(SSHError rejectionError);
    boost::asio::awaitable<void> wait(UUID id);
    void cancel(const UUID& id, std::exception_ptr error);
    void resolveNext(Outcome outcome);
    void rejectNext();
    void failAll(std::exception_ptr error);

    std::size_t pendingCount() const;

private:
    mutable std::mutex lock_;
    std::deque<UUID> pendingRequestIDs_;
    std::map<UUID, SSHError> rejectionErrors_;
    std::map<UUID, Outcome> resolvedResults_;
    std::map<UUID, std::shared_ptr<LibraryCompletion<>>> waiters_;
};

}  // namespace kestrix
