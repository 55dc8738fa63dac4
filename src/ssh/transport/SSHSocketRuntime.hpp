#pragma once

#include <boost/asio/io_context.hpp>

namespace kestrix {

// The serial thread the own SSH stack's sessions run on unless their caller gives an executor: one
// thread, so a session's packets never wait for a hand-off between threads. Created on first use,
// never shut down.
class SSHSocketRuntime {
public:
    static SSHSocketRuntime& shared();

    boost::asio::io_context::executor_type executor() { return io_.get_executor(); }

private:
    SSHSocketRuntime();

    // Run by one thread; the hint spares the scheduler from waking others.
    boost::asio::io_context io_{1};
};

}  // namespace kestrix
