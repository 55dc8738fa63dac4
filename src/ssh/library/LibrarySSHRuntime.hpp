#pragma once

#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace kestrix {

// The event-loop group library connections run on. Destroying it stops the threads and joins them.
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

    boost::asio::io_context& eventLoopGroup() { return io_; }
    boost::asio::io_context::executor_type executor() { return io_.get_executor(); }
    int size() const { return static_cast<int>(threads_.size()); }

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

}  // namespace kestrix
