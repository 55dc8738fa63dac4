#pragma once

#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace kestrix {

// The one event-loop group every library connection runs on; created on first use, never shut down.
class LibrarySSHRuntime {
public:
    static LibrarySSHRuntime& shared();

    // 1 thread below 4 processors, otherwise half of them, at most 4.
    static int threadCount(int activeProcessors);

    boost::asio::io_context& eventLoopGroup() { return io_; }
    boost::asio::io_context::executor_type executor() { return io_.get_executor(); }
    int size() const { return static_cast<int>(threads_.size()); }

private:
    explicit LibrarySSHRuntime(int threads);

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

}  // namespace kestrix
