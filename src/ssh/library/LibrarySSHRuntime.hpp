#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/EventLoop.hpp"

namespace kestrix {

// The event-loop group library connections run on. Each connection drives its socket, its relay and
// libssh on one single-threaded loop of its own set, so the bytes of one transfer stay on one thread
// instead of waking a different thread of the group at every hand-off. Destroying the runtime stops
// the threads and joins them.
class LibrarySSHRuntime {
public:
    // 1 thread below 4 processors, otherwise half of them, at most 4.
    static int threadCount(int activeProcessors);
    // threadCount of the processors online.
    static int defaultThreadCount();

    explicit LibrarySSHRuntime(int threads = defaultThreadCount());
    ~LibrarySSHRuntime();
    LibrarySSHRuntime(const LibrarySSHRuntime&) = delete;
    LibrarySSHRuntime& operator=(const LibrarySSHRuntime&) = delete;

    boost::asio::io_context& eventLoopGroup() { return loop_.context(); }
    boost::asio::io_context::executor_type executor() { return loop_.executor(); }
    int size() const { return loop_.size(); }
    EventLoop& loop() { return loop_; }
    // The loop a new connection runs on: the single-threaded loops in turn.
    boost::asio::io_context& connectionLoop();

    // Stops every loop of the runtime and joins its threads; queued handlers stay.
    void stop();
    // Destroys what every loop still holds. Call after stop().
    void discardPending();

private:
    EventLoop loop_;
    std::vector<std::unique_ptr<EventLoop>> connectionLoops_;
    std::atomic<std::size_t> nextConnectionLoop_{0};
};

}  // namespace kestrix
