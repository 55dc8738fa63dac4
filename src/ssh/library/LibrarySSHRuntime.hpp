#pragma once

#include "platform/EventLoop.hpp"

namespace kestrix {

// The event-loop group library connections run on. Destroying it stops the threads and joins them.
class LibrarySSHRuntime {
public:
    // 1 thread below 4 processors, otherwise half of them, at most 4.
    static int threadCount(int activeProcessors);
    // threadCount of the processors online.
    static int defaultThreadCount();

    explicit LibrarySSHRuntime(int threads = defaultThreadCount());

    boost::asio::io_context& eventLoopGroup() { return loop_.context(); }
    boost::asio::io_context::executor_type executor() { return loop_.executor(); }
    int size() const { return loop_.size(); }
    EventLoop& loop() { return loop_; }

private:
    EventLoop loop_;
};

}  // namespace kestrix
