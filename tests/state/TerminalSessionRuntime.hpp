#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

// What a state needs to make terminal sessions: a main thread this test drives, a network runtime and an
// empty host-key store. Declare it before the state, so the state and its sessions go first.
class TerminalSessionRuntime {
    // The runtime goes before the executor, since its loops hold work posted back to it.
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
    NetworkRuntime network_;
    TemporaryDirectory folder_{"state-terminal-sessions"};

public:
    // Sessions still connecting when the test ends finish before the runtime goes.
    ~TerminalSessionRuntime() { drain(); }

    std::shared_ptr<SSHHostKeyStore> hostKeys = std::make_shared<SSHHostKeyStore>(folder_.path() / "known_hosts.json");

    void provide(AppStateDependencies& dependencies) {
        dependencies.mainExecutor = io_.get_executor();
        dependencies.network = &network_;
        dependencies.hostKeyStore = hostKeys;
    }

    // Runs queued main-thread work until `done` holds or the limit passes.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            io_.run_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Releases the context and runs it until no work is left, so that work the connections' threads still
    // post here ends before the context goes. Nothing can be run after it.
    void drain(std::chrono::seconds limit = std::chrono::seconds(20)) {
        guard_.reset();
        io_.restart();
        io_.run_for(limit);
    }

    // The main thread's loop, for a test that watches it turn.
    boost::asio::io_context& io() { return io_; }

    // Runs the main-thread work that is ready now.
    void runReady() {
        io_.restart();
        io_.poll();
    }
};

}  // namespace kestrix::test
