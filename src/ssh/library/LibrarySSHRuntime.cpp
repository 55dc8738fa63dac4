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

LibrarySSHRuntime::LibrarySSHRuntime(int threads) : io_(threads), work_(boost::asio::make_work_guard(io_)) {
    // libssh's own global state, once per process.
    static std::once_flag initialised;
    std::call_once(initialised, [] { ssh_init(); });
    for (int i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { io_.run(); });
    }
}

LibrarySSHRuntime::~LibrarySSHRuntime() {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_) thread.join();
}

}  // namespace kestrix
