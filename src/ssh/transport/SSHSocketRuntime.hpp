#pragma once

#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace kestrix {

// The serial thread the own SSH stack's sessions run on: one thread, so a session's packets never wait
// for a hand-off between threads. Destroying it stops the thread and joins it.
class SSHSocketRuntime {
public:
    SSHSocketRuntime();
    ~SSHSocketRuntime();
    SSHSocketRuntime(const SSHSocketRuntime&) = delete;
    SSHSocketRuntime& operator=(const SSHSocketRuntime&) = delete;

    boost::asio::io_context::executor_type executor() { return io_.get_executor(); }

private:
    // Run by one thread; the hint spares the scheduler from waking others.
    boost::asio::io_context io_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread thread_;
};

}  // namespace kestrix
