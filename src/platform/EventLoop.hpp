#pragma once

#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace kestrix {

// An io_context run by its own threads. Owners that share handlers across several loops stop them all
// first, then discard what each still holds, and only then destroy them: a handler queued on one loop
// may hold work or objects of another.
class EventLoop {
public:
    EventLoop(int threads, const char* threadName);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    boost::asio::io_context& context() { return io_; }
    boost::asio::io_context::executor_type executor() { return io_.get_executor(); }
    int size() const { return static_cast<int>(threads_.size()); }

    // Stops the threads and joins them; queued handlers stay.
    void stop();
    // Destroys every queued handler and pending operation. Call after stop().
    void discardPending();

private:
    class Context : public boost::asio::io_context {
    public:
        using io_context::io_context;
        void discardPending() { shutdown(); }
    };

    Context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

}  // namespace kestrix
