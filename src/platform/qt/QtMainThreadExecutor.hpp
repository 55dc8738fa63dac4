#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

class QObject;
class QThread;

namespace kestrix {

class QtMainThreadExecutor;

// The execution context of the Qt main thread's event loop. Make it on the main thread once the
// QCoreApplication exists, and keep it until every object using its executor is gone: on destruction
// the work not yet run is dropped without running.
class QtMainThreadContext final : public boost::asio::execution_context {
public:
    QtMainThreadContext();
    ~QtMainThreadContext();
    QtMainThreadContext(const QtMainThreadContext&) = delete;
    QtMainThreadContext& operator=(const QtMainThreadContext&) = delete;

    QtMainThreadExecutor get_executor() noexcept;
    // True on the thread whose event loop runs the work.
    bool runningInThisThread() const noexcept;
    // For the end of the program: drops the queued work, and from now on drops work as it is queued, so
    // what it holds is released while the objects it refers to still exist.
    void closeQueue();
    // For the end of the program, before the objects its work may hold go: ends the operations waiting in
    // its services (channel receives, timers), whose handlers and coroutines are released, then closes
    // the queue.
    void stop();

    class Work {
    public:
        virtual ~Work() = default;
        virtual void run() = 0;
    };

private:
    friend class QtMainThreadExecutor;
    void post(std::unique_ptr<Work> work);

    struct TargetDeleter {
        void operator()(QObject* target) const;
    };
    using Target = std::unique_ptr<QObject, TargetDeleter>;
    Target takeTarget();

    // Other threads post while the main thread may close the queue: the target is read and taken under
    // the lock, and deleted outside it.
    QThread* const thread_;
    mutable std::mutex mutex_;
    Target target_;
    std::atomic<bool> open_{true};
};

// An Asio executor that runs functions on the Qt main thread, from its event loop. It converts to
// any_io_executor; I/O objects and timers made with it complete their handlers there. With
// blocking.possibly (the default, as for io_context) a function submitted on the main thread runs at
// once, which is what dispatch relies on; blocking.never (post, defer) always queues.
class QtMainThreadExecutor {
public:
    explicit QtMainThreadExecutor(QtMainThreadContext& context) noexcept : context_(&context) {}

    QtMainThreadContext& query(boost::asio::execution::context_t) const noexcept { return *context_; }
    boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) const noexcept {
        return never_ ? boost::asio::execution::blocking_t(boost::asio::execution::blocking.never)
                      : boost::asio::execution::blocking_t(boost::asio::execution::blocking.possibly);
    }
    // The Qt loop runs until the application quits, whatever work is pending.
    static constexpr boost::asio::execution::outstanding_work_t query(boost::asio::execution::outstanding_work_t) noexcept {
        return boost::asio::execution::outstanding_work.untracked;
    }

    QtMainThreadExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept {
        return QtMainThreadExecutor(*context_, true);
    }
    QtMainThreadExecutor require(boost::asio::execution::blocking_t::possibly_t) const noexcept {
        return QtMainThreadExecutor(*context_, false);
    }

    template <typename Function>
    void execute(Function&& function) const {
        using Stored = std::decay_t<Function>;
        if (!never_ && context_->runningInThisThread()) {
            Stored local(std::forward<Function>(function));
            std::move(local)();
            return;
        }
        context_->post(std::make_unique<WorkFor<Stored>>(std::forward<Function>(function)));
    }

    bool runningInThisThread() const noexcept { return context_->runningInThisThread(); }

    friend bool operator==(const QtMainThreadExecutor&, const QtMainThreadExecutor&) noexcept = default;

private:
    QtMainThreadExecutor(QtMainThreadContext& context, bool never) noexcept : context_(&context), never_(never) {}

    template <typename Function>
    class WorkFor final : public QtMainThreadContext::Work {
    public:
        template <typename F>
        explicit WorkFor(F&& function) : function_(std::forward<F>(function)) {}
        void run() override { std::move(function_)(); }

    private:
        Function function_;
    };

    QtMainThreadContext* context_;
    bool never_ = false;
};

inline QtMainThreadExecutor QtMainThreadContext::get_executor() noexcept { return QtMainThreadExecutor(*this); }

static_assert(boost::asio::execution::is_executor<QtMainThreadExecutor>::value);

}  // namespace kestrix
