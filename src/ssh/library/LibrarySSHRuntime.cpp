#include "ssh/library/LibrarySSHRuntime.hpp"

#include <algorithm>

#include <libssh/libssh.h>
#include <unistd.h>

namespace kestrix {

int LibrarySSHRuntime::threadCount(int activeProcessors) {
    if (activeProcessors < 4) return 1;
    return std::min(activeProcessors / 2, 4);
}

LibrarySSHRuntime& LibrarySSHRuntime::shared() {
    // Leaked on purpose: the threads run until the process ends.
    static LibrarySSHRuntime* runtime = [] {
        ssh_init();
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        return new LibrarySSHRuntime(threadCount(online > 0 ? static_cast<int>(online) : 1));
    }();
    return *runtime;
}

LibrarySSHRuntime::LibrarySSHRuntime(int threads) : io_(threads), work_(boost::asio::make_work_guard(io_)) {
    for (int i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { io_.run(); });
    }
    for (auto& thread : threads_) thread.detach();
}

}  // namespace kestrix
