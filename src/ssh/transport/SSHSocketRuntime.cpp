/*
 * Runs an io_context on one named thread: the work guard keeps it waiting when idle, the
 * destructor ends it.
 */
#include "ssh/transport/SSHSocketRuntime.hpp"

#include <pthread.h>

namespace kestrix {

SSHSocketRuntime::SSHSocketRuntime()
    : work_(boost::asio::make_work_guard(io_)), thread_([this] {
          pthread_setname_np(pthread_self(), "kestrix-ssh");
          io_.run();
      }) {}

SSHSocketRuntime::~SSHSocketRuntime() {
    work_.reset();
    io_.stop();
    thread_.join();
}

}  // namespace kestrix
