#pragma once

#include <atomic>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

namespace kestrix {

// Tells whether an executor's context has shut its services down (an io_context being discarded, the main
// thread's context at the end of the program). Made while the context is live, before it may shut down.
class ContextShutdownWatch {
public:
    explicit ContextShutdownWatch(const boost::asio::any_io_executor& executor)
        : flag_(&boost::asio::use_service<Flag>(boost::asio::query(executor, boost::asio::execution::context))) {}

    bool isShutDown() const { return flag_->shutDown.load(); }

    // Runs `function` on `executor` (the watched one), unless its context has shut down: work posted then
    // would wait in a queue that is never run, until the context's destruction destroys it after the
    // context's other services are gone.
    template <typename Function>
    bool post(const boost::asio::any_io_executor& executor, Function&& function) const {
        if (isShutDown()) return false;
        boost::asio::post(executor, std::forward<Function>(function));
        return true;
    }

private:
    struct Flag : boost::asio::execution_context::service {
        using key_type = Flag;
        static inline boost::asio::execution_context::id id;
        explicit Flag(boost::asio::execution_context& context) : service(context) {}
        void shutdown() override { shutDown.store(true); }
        std::atomic<bool> shutDown{false};
    };

    Flag* flag_;
};

}  // namespace kestrix
