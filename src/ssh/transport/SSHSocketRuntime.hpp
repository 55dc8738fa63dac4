#pragma once

#include "platform/EventLoop.hpp"

namespace kestrix {

// The serial thread the own SSH stack's sessions run on: one thread, so a session's packets never wait
// for a hand-off between threads. Destroying it stops the thread and joins it.
class SSHSocketRuntime {
public:
    SSHSocketRuntime() : loop_(1, "kestrix-ssh") {}

    boost::asio::io_context::executor_type executor() { return loop_.executor(); }
    EventLoop& loop() { return loop_; }

private:
    EventLoop loop_;
};

}  // namespace kestrix
