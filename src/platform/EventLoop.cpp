/*
 * Runs one io_context on several threads. The work guard keeps run() from returning while nothing
 * is queued, until stop() ends it.
 */
#include "platform/EventLoop.hpp"

#include <pthread.h>

namespace kestrix {

EventLoop::EventLoop(int threads, const char* threadName) : io_(threads), work_(boost::asio::make_work_guard(io_)) {
    for (int i = 0; i < threads; ++i) {
        threads_.emplace_back([this, threadName] {
            if (threadName) pthread_setname_np(pthread_self(), threadName);
            io_.run();
        });
    }
}

EventLoop::~EventLoop() { stop(); }

void EventLoop::stop() {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_) {
        // Joined threads are skipped, so the destructor may call stop() again.
        if (thread.joinable()) thread.join();
    }
}

void EventLoop::discardPending() { io_.discardPending(); }

}  // namespace kestrix
