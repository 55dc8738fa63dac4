#include "ssh/transport/SSHSocketRuntime.hpp"

#include <pthread.h>

#include <thread>

#include <boost/asio/executor_work_guard.hpp>

namespace kestrix {

SSHSocketRuntime& SSHSocketRuntime::shared() {
    // Leaked on purpose: the thread runs until the process ends.
    static SSHSocketRuntime* runtime = new SSHSocketRuntime;
    return *runtime;
}

SSHSocketRuntime::SSHSocketRuntime() {
    std::thread([this] {
        pthread_setname_np(pthread_self(), "kestrix-ssh");
        auto work = boost::asio::make_work_guard(io_);
        io_.run();
    }).detach();
}

}  // namespace kestrix
