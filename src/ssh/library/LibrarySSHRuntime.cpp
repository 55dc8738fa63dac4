#include "ssh/library/LibrarySSHRuntime.hpp"

#include <algorithm>
#include <mutex>

#include <libssh/libssh.h>
#include <unistd.h>

namespace kestrix {

int LibrarySSHRuntime::threadCount(int activeProcessors) {
    if (activeProcessors < 4) return 1;
    return std::min(activeProcessors / 2, 4);
}

int LibrarySSHRuntime::defaultThreadCount() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return threadCount(online > 0 ? static_cast<int>(online) : 1);
}

namespace {

// libssh's own global state, once per process, before any loop thread runs.
int afterLibraryInitialised(int threads) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { ssh_init(); });
    return threads;
}

}  // namespace

LibrarySSHRuntime::LibrarySSHRuntime(int threads) : loop_(afterLibraryInitialised(threads), "kestrix-libssh") {
    for (int i = 0; i < threads; ++i) connectionLoops_.push_back(std::make_unique<EventLoop>(1, "kestrix-libssh"));
}

// A handler queued on one loop may hold objects of another: all stop before any is emptied.
LibrarySSHRuntime::~LibrarySSHRuntime() {
    stop();
    discardPending();
}

boost::asio::io_context& LibrarySSHRuntime::connectionLoop() {
    if (connectionLoops_.empty()) return loop_.context();
    return connectionLoops_[nextConnectionLoop_.fetch_add(1) % connectionLoops_.size()]->context();
}

void LibrarySSHRuntime::stop() {
    loop_.stop();
    for (auto& loop : connectionLoops_) loop->stop();
}

void LibrarySSHRuntime::discardPending() {
    loop_.discardPending();
    for (auto& loop : connectionLoops_) loop->discardPending();
}

}  // namespace kestrix
