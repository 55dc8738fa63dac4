#include "platform/LibsecretSecretStore.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <pthread.h>

#include <libsecret/secret.h>

#include "platform/AwaitOn.hpp"

namespace kestrix {
namespace asio = boost::asio;

// One libsecret call: its cancellable, and whether its caller still waits for it.
struct LibsecretSecretStore::Call {
    GCancellable* cancellable = g_cancellable_new();
    std::atomic<bool> abandoned{false};

    Call() = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() { g_object_unref(cancellable); }

    void cancel() {
        abandoned = true;
        g_cancellable_cancel(cancellable);
    }
};

// The store's thread's loop and the call it is in, so that the store's end can cancel it.
struct LibsecretSecretStore::Calls {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::mutex mutex;
    std::shared_ptr<Call> running;
    bool closing = false;
};

namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {
        "com.kestrix.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

[[noreturn]] void fail(const char* operation, GError* error) {
    std::string text = std::string("Secret Service unavailable (") + operation + "): " + (error && error->message ? error->message : "unknown error");
    if (error) g_error_free(error);
    throw SecretStoreError(text);
}

std::optional<std::string> lookup(const std::string& service, const std::string& account, GCancellable* cancellable) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), cancellable, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error) fail("lookup", error);
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
}

void store(const std::string& service, const std::string& account, const std::string& secret, GCancellable* cancellable) {
    GError* error = nullptr;
    const std::string label = service + " (" + account + ")";
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), cancellable, &error,
                                                       "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error) fail("store", error);
    if (!stored) throw SecretStoreError("Secret Service refused to store the item");
}

void clear(const std::string& service, const std::string& account, GCancellable* cancellable) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), cancellable, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error) fail("clear", error);
}

// The state of threads left in a call when their store ended, kept until the process ends.
std::mutex& leftMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::shared_ptr<LibsecretSecretStore::Calls>>& leftCalls() {
    // Never destroyed: such a thread may still run while the process ends.
    static auto* calls = new std::vector<std::shared_ptr<LibsecretSecretStore::Calls>>();
    return *calls;
}

// What the store's thread hands back to the waiting caller.
struct Outcome {
    bool done = false;
    std::optional<std::string> value;
    std::exception_ptr error;
};

}  // namespace

LibsecretSecretStore::LibsecretSecretStore(std::chrono::milliseconds answerLimit)
    : answerLimit_(answerLimit), calls_(std::make_shared<Calls>()) {
    worker_ = std::thread([calls = calls_] {
        pthread_setname_np(pthread_self(), "keyring");
        calls->io.run();
    });
}

LibsecretSecretStore::~LibsecretSecretStore() {
    bool stuck = false;
    {
        std::lock_guard lock(calls_->mutex);
        calls_->closing = true;
        if (calls_->running) {
            calls_->running->cancel();
            stuck = true;
        }
    }
    calls_->work.reset();
    calls_->io.stop();
    // libsecret does not pass every cancellation on to the bus (a service being activated waits out the
    // bus's 25 s): a thread still in such a call is left to end by itself. It holds only the shared calls
    // state, and a call given up on hands nothing back.
    if (stuck) {
        worker_.detach();
        const std::lock_guard lock(leftMutex());
        leftCalls().push_back(calls_);
    } else {
        worker_.join();
    }
}

std::optional<std::string> LibsecretSecretStore::get(const std::string& service, const std::string& account) {
    return lookup(service, account, nullptr);
}

void LibsecretSecretStore::set(const std::string& service, const std::string& account, const std::string& secret) {
    store(service, account, secret, nullptr);
}

void LibsecretSecretStore::remove(const std::string& service, const std::string& account) { clear(service, account, nullptr); }

// Each call's work is a named local: GCC 12 destroys a lambda temporary inside a co_await expression twice.
asio::awaitable<std::optional<std::string>> LibsecretSecretStore::awaitGet(std::string service, std::string account) {
    Work work = [service = std::move(service), account = std::move(account)](Call& call) {
        return lookup(service, account, call.cancellable);
    };
    auto found = co_await onWorker("lookup", std::move(work));
    co_return found;
}

asio::awaitable<void> LibsecretSecretStore::awaitSet(std::string service, std::string account, std::string secret) {
    Work work = [service = std::move(service), account = std::move(account), secret = std::move(secret)](Call& call) {
        store(service, account, secret, call.cancellable);
        return std::optional<std::string>();
    };
    co_await onWorker("store", std::move(work));
}

asio::awaitable<void> LibsecretSecretStore::awaitRemove(std::string service, std::string account) {
    Work work = [service = std::move(service), account = std::move(account)](Call& call) {
        clear(service, account, call.cancellable);
        return std::optional<std::string>();
    };
    co_await onWorker("clear", std::move(work));
}

asio::awaitable<std::optional<std::string>> LibsecretSecretStore::onWorker(const char* operation, Work work) {
    const auto executor = co_await asio::this_coro::executor;
    auto call = std::make_shared<Call>();
    auto outcome = std::make_shared<Outcome>();
    auto timer = std::make_shared<asio::steady_timer>(executor, answerLimit_);
    asio::post(calls_->io, [calls = calls_, call, work = std::move(work), executor,
                                    weakOutcome = std::weak_ptr(outcome), weakTimer = std::weak_ptr(timer)] {
        {
            std::lock_guard lock(calls->mutex);
            // A call its caller gave up on before it started is not made.
            if (call->abandoned || calls->closing) return;
            calls->running = call;
        }
        Outcome result;
        try {
            result.value = work(*call);
        } catch (...) {
            result.error = std::current_exception();
        }
        {
            std::lock_guard lock(calls->mutex);
            calls->running.reset();
        }
        if (call->abandoned) return;
        asio::post(executor, [weakOutcome, weakTimer, result = std::move(result)]() mutable {
            const auto outcome = weakOutcome.lock();
            const auto timer = weakTimer.lock();
            if (!outcome || !timer) return;
            *outcome = std::move(result);
            outcome->done = true;
            timer->cancel();
        });
    });
    boost::system::error_code waited;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, waited));
    if (!outcome->done) {
        call->cancel();
        if (waited == asio::error::operation_aborted) throwCancelled();
        throw SecretStoreNotAnswering(std::string("Secret Service not answering (") + operation + ") within " +
                                      std::to_string(answerLimit_.count()) + " ms");
    }
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(outcome->value);
}

}  // namespace kestrix
