#include "ssh/library/LibrarySSHExecCollector.hpp"

#include <boost/asio/this_coro.hpp>

namespace kestrix {

void LibrarySSHExecCollector::append(std::span<const std::uint8_t> bytes, bool isStderr) {
    std::lock_guard guard(lock_);
    if (isFinished_) return;
    appendCommandOutput(bytes, isStderr ? collected_.standardError : collected_.standardOutput, collected_.truncated);
}

void LibrarySSHExecCollector::setExitStatus(std::uint32_t status) {
    std::lock_guard guard(lock_);
    collected_.exitStatus = static_cast<std::int32_t>(status);
}

SSHCommandResult LibrarySSHExecCollector::snapshotLocked() const { return collected_; }

void LibrarySSHExecCollector::finish() {
    std::shared_ptr<LibraryCompletion<SSHCommandResult>> waiter;
    SSHCommandResult result;
    {
        std::lock_guard guard(lock_);
        if (isFinished_) return;
        isFinished_ = true;
        waiter = std::move(continuation_);
        continuation_.reset();
        if (waiter) result = snapshotLocked();
    }
    if (waiter) waiter->succeed(std::move(result));
}

void LibrarySSHExecCollector::fail(SSHError error) {
    std::shared_ptr<LibraryCompletion<SSHCommandResult>> waiter;
    {
        std::lock_guard guard(lock_);
        if (isFinished_) return;
        isFinished_ = true;
        failure_ = error;
        waiter = std::move(continuation_);
        continuation_.reset();
    }
    if (waiter) waiter->fail(error);
}

boost::asio::awaitable<SSHCommandResult> LibrarySSHExecCollector::result() {
    auto completion = LibraryCompletion<SSHCommandResult>::make(co_await boost::asio::this_coro::executor);
    {
        std::lock_guard guard(lock_);
        if (isFinished_) {
            if (failure_) throw *failure_;
            co_return snapshotLocked();
        }
        continuation_ = completion;
    }
    co_return co_await completion->wait();
}

}  // namespace kestrix
