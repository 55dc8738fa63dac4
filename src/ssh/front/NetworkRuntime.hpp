#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

namespace kestrix {

class EventLoop;
class LibrarySSHRuntime;
class NetworkConnectionLimiter;
class SSHAgentCoordinator;
class SSHSocketRuntime;

// Everything the SSH stack runs on, made once by the composition root (and by each test fixture) and
// handed down: the own stack's serial socket thread, the event-loop group of library connections, the cap
// on simultaneous connections and the agent service. It outlives every session made with it; destroying
// it stops and joins its threads.
class NetworkRuntime {
public:
    NetworkRuntime();
    ~NetworkRuntime();
    NetworkRuntime(const NetworkRuntime&) = delete;
    NetworkRuntime& operator=(const NetworkRuntime&) = delete;

    // Own-stack sessions run here unless their owner gives an executor.
    boost::asio::any_io_executor socketExecutor() const;
    // The event-loop group: library connections, and work that may run on any of its threads.
    boost::asio::any_io_executor groupExecutor() const;
    // One thread for file work that waits for the disk, so it never holds up a network thread.
    boost::asio::any_io_executor blockingExecutor() const;

    LibrarySSHRuntime& library() const { return *library_; }
    const std::shared_ptr<NetworkConnectionLimiter>& limiter() const { return limiter_; }
    const std::shared_ptr<SSHAgentCoordinator>& agents() const { return agents_; }

private:
    std::unique_ptr<EventLoop> blocking_;
    std::unique_ptr<SSHSocketRuntime> sockets_;
    std::unique_ptr<LibrarySSHRuntime> library_;
    std::shared_ptr<NetworkConnectionLimiter> limiter_;
    std::shared_ptr<SSHAgentCoordinator> agents_;
};

}  // namespace kestrix
