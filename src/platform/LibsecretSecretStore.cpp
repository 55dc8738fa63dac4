#include "platform/LibsecretSecretStore.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <pthread.h>

#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "platform/AwaitOn.hpp"

namespace kestrix {
namespace asio = boost::asio;

// One libsecret call: its cancellable, and whether its caller still waits for it.
struct LibsecretSecretStore::Call {
    GCancellable* cancellable = g_cancellable_new();
    std::atomic<bool> abandoned{false};
    // Set once the waiting caller's frame is gone: its executor may be gone with it, so nothing is posted to it.
    std::mutex delivery;
    bool callerGone = false;

    Call() = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() { g_object_unref(cancellable); }

    void cancel() {
        abandoned = true;
        g_cancellable_cancel(cancellable);
    }
};

// The queue of calls, the worker that takes them and the call it is in. A worker left in a call its caller
// gave up on is no longer `current`: it ends once libsecret returns, and a new one takes the queue.
struct LibsecretSecretStore::Calls {
    // Runs the call (true), or tells its caller that the store closed before it was made (false).
    using Task = std::function<void(bool made)>;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> queue;
    std::uint64_t current = 0;
    std::thread worker;
    std::shared_ptr<Call> running;
    std::vector<std::shared_ptr<Call>> unlocking;
    bool closing = false;
};

namespace {

using Calls = LibsecretSecretStore::Calls;
using Call = LibsecretSecretStore::Call;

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

[[noreturn]] void failLocked(const char* operation) {
    throw SecretStoreLocked(std::string("Secret Service locked (") + operation + "): the keyring is locked");
}

// Releases the service proxy libsecret hands over.
struct ServiceRef {
    SecretService* value = nullptr;
    ServiceRef() = default;
    ServiceRef(const ServiceRef&) = delete;
    ServiceRef& operator=(const ServiceRef&) = delete;
    ~ServiceRef() {
        if (value) g_object_unref(value);
    }
};

SecretService* connectedService(GCancellable* cancellable, ServiceRef& holder) {
    GError* error = nullptr;
    holder.value = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    if (error) fail("connect", error);
    if (!holder.value) throw SecretStoreError("Secret Service unavailable (connect)");
    // The shared session bus ends the process when it closes; a keyring's bus that goes (one started for
    // an X display that ended, say) must not end the application.
    g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(holder.value)), FALSE);
    return holder.value;
}

// The items of the account as the service sees them now: the unlocked ones and the locked ones.
struct Found {
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    Found() = default;
    Found(const Found&) = delete;
    Found& operator=(const Found&) = delete;
    ~Found() {
        g_strfreev(unlocked);
        g_strfreev(locked);
    }
};

void search(SecretService* service, const std::string& serviceName, const std::string& account, GCancellable* cancellable,
            Found& found, const char* operation) {
    GHashTable* attributes = secret_attributes_build(schema(), "service", serviceName.c_str(), "account", account.c_str(), nullptr);
    GError* error = nullptr;
    secret_service_search_for_dbus_paths_sync(service, schema(), attributes, cancellable, &found.unlocked, &found.locked, &error);
    g_hash_table_unref(attributes);
    if (error) fail(operation, error);
}

bool hasAny(gchar** paths) { return paths && paths[0]; }

// Asked of the service each time: a proxy's cached property can be stale on a thread that runs no main loop.
bool collectionLocked(SecretService* service, const gchar* path, GCancellable* cancellable) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), g_dbus_proxy_get_name(G_DBUS_PROXY(service)), path,
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &error);
    if (error) fail("collection", error);
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool locked = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return locked;
}

// The path of the collection new items go to; none when the service has no default one.
std::optional<std::string> defaultCollection(SecretService* service, GCancellable* cancellable) {
    GError* error = nullptr;
    gchar* path = secret_service_read_alias_dbus_path_sync(service, SECRET_COLLECTION_DEFAULT, cancellable, &error);
    if (error) fail("collection", error);
    std::optional<std::string> found;
    if (path && std::string_view(path) != "/") found = std::string(path);
    g_free(path);
    return found;
}

std::optional<std::string> lookup(const std::string& serviceName, const std::string& account, GCancellable* cancellable) {
    ServiceRef holder;
    auto* service = connectedService(cancellable, holder);
    Found found;
    search(service, serviceName, account, cancellable, found, "lookup");
    if (hasAny(found.unlocked)) {
        GError* error = nullptr;
        SecretValue* value = secret_service_get_secret_for_dbus_path_sync(service, found.unlocked[0], cancellable, &error);
        if (error) fail("lookup", error);
        if (value) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            std::string secret(bytes, length);
            secret_value_unref(value);
            return secret;
        }
    }
    if (hasAny(found.locked)) failLocked("lookup");
    return std::nullopt;
}

void store(const std::string& serviceName, const std::string& account, const std::string& secret, GCancellable* cancellable) {
    {
        // A store into a locked collection would ask the user to unlock it first.
        ServiceRef holder;
        auto* service = connectedService(cancellable, holder);
        if (const auto collection = defaultCollection(service, cancellable);
            collection && collectionLocked(service, collection->c_str(), cancellable)) {
            failLocked("store");
        }
    }
    GError* error = nullptr;
    const std::string label = serviceName + " (" + account + ")";
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), cancellable, &error,
                                                       "service", serviceName.c_str(), "account", account.c_str(), nullptr);
    if (error) fail("store", error);
    if (!stored) throw SecretStoreError("Secret Service refused to store the item");
}

void clear(const std::string& serviceName, const std::string& account, GCancellable* cancellable) {
    ServiceRef holder;
    auto* service = connectedService(cancellable, holder);
    Found found;
    search(service, serviceName, account, cancellable, found, "clear");
    for (auto* paths : {found.unlocked, found.locked}) {
        for (auto** path = paths; path && *path; ++path) {
            GError* error = nullptr;
            secret_service_delete_item_dbus_path_sync(service, *path, cancellable, &error);
            if (error) fail("clear", error);
        }
    }
}

// Unlocks the default collection, which opens the desktop's unlock dialog; true once it is unlocked.
bool unlockDefault(GCancellable* cancellable) {
    ServiceRef holder;
    auto* service = connectedService(cancellable, holder);
    const auto collection = defaultCollection(service, cancellable);
    if (!collection || !collectionLocked(service, collection->c_str(), cancellable)) return true;
    const gchar* paths[] = {collection->c_str(), nullptr};
    GError* error = nullptr;
    gchar** unlocked = nullptr;
    const gint count = secret_service_unlock_dbus_paths_sync(service, paths, cancellable, &unlocked, &error);
    g_strfreev(unlocked);
    if (error) fail("unlock", error);
    return count > 0;
}

// The state of threads left in a call when their store ended or moved on, kept until the process ends.
std::mutex& leftMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::shared_ptr<Calls>>& leftCalls() {
    // Never destroyed: such a thread may still run while the process ends.
    static auto* calls = new std::vector<std::shared_ptr<Calls>>();
    return *calls;
}

void keepForLeftThread(const std::shared_ptr<Calls>& calls) {
    const std::lock_guard lock(leftMutex());
    if (std::find(leftCalls().begin(), leftCalls().end(), calls) == leftCalls().end()) leftCalls().push_back(calls);
}

void runWorker(const std::shared_ptr<Calls>& calls, std::uint64_t self) {
    pthread_setname_np(pthread_self(), "keyring");
    std::unique_lock lock(calls->mutex);
    for (;;) {
        calls->wake.wait(lock, [&] { return calls->current != self || calls->closing || !calls->queue.empty(); });
        if (calls->current != self || calls->closing) return;
        auto task = std::move(calls->queue.front());
        calls->queue.pop_front();
        lock.unlock();
        task(true);
        lock.lock();
    }
}

// Called with the mutex held.
void startWorker(const std::shared_ptr<Calls>& calls) {
    const auto self = ++calls->current;
    calls->worker = std::thread([calls, self] { runWorker(calls, self); });
}

// What a call hands back to the waiting caller.
struct Outcome {
    bool started = false;
    bool done = false;
    std::optional<std::string> value;
    std::exception_ptr error;
};

// Posts `handler` to the caller's executor while the caller's frame, and so its executor, is still there.
template <typename Executor, typename Handler>
void postToCaller(const Executor& executor, Call& call, Handler&& handler) {
    const std::lock_guard lock(call.delivery);
    if (call.callerGone) return;
    asio::post(executor, std::forward<Handler>(handler));
}

// Marks the call's caller gone when the waiting frame ends, also when its executor destroys it unfinished.
struct CallerFrame {
    std::shared_ptr<Call> call;
    explicit CallerFrame(std::shared_ptr<Call> waited) : call(std::move(waited)) {}
    CallerFrame(const CallerFrame&) = delete;
    CallerFrame& operator=(const CallerFrame&) = delete;
    ~CallerFrame() {
        const std::lock_guard lock(call->delivery);
        call->callerGone = true;
    }
};

// Hands `result` to the caller on its executor, unless it stopped waiting.
template <typename Executor>
void deliver(const Executor& executor, const std::shared_ptr<Call>& call, std::weak_ptr<Outcome> weakOutcome,
             std::weak_ptr<asio::steady_timer> weakTimer, Outcome result) {
    if (call->abandoned) return;
    postToCaller(executor, *call, [weakOutcome = std::move(weakOutcome), weakTimer = std::move(weakTimer), result = std::move(result)]() mutable {
        const auto outcome = weakOutcome.lock();
        const auto timer = weakTimer.lock();
        if (!outcome || !timer) return;
        *outcome = std::move(result);
        outcome->done = true;
        timer->cancel();
    });
}

Outcome outcomeOf(const std::function<std::optional<std::string>(Call&)>& work, Call& call) {
    Outcome result;
    try {
        result.value = work(call);
    } catch (...) {
        result.error = std::current_exception();
    }
    return result;
}

}  // namespace

LibsecretSecretStore::LibsecretSecretStore(std::chrono::milliseconds answerLimit)
    : answerLimit_(answerLimit), calls_(std::make_shared<Calls>()) {
    const std::lock_guard lock(calls_->mutex);
    startWorker(calls_);
}

LibsecretSecretStore::~LibsecretSecretStore() {
    bool stuck = false;
    std::deque<Calls::Task> dropped;
    std::thread worker;
    {
        std::lock_guard lock(calls_->mutex);
        calls_->closing = true;
        if (calls_->running) {
            calls_->running->cancel();
            stuck = true;
        }
        for (const auto& call : calls_->unlocking) call->cancel();
        dropped.swap(calls_->queue);
        worker = std::move(calls_->worker);
    }
    calls_->wake.notify_all();
    for (auto& task : dropped) task(false);
    // libsecret does not pass every cancellation on to the bus (a service being activated waits out the
    // bus's 25 s): a thread still in such a call is left to end by itself. It holds only the shared calls
    // state, and a call given up on hands nothing back.
    if (stuck) {
        worker.detach();
        keepForLeftThread(calls_);
    } else if (worker.joinable()) {
        worker.join();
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
    const auto calls = calls_;
    const auto limit = answerLimit_;
    auto call = std::make_shared<Call>();
    const CallerFrame frame{call};
    auto outcome = std::make_shared<Outcome>();
    // No limit while the call waits its turn: it runs from when the call is made.
    auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    {
        const std::lock_guard lock(calls->mutex);
        if (calls->closing) throw SecretStoreError(std::string("Secret Service store closed (") + operation + ")");
        calls->queue.push_back([calls, call, work = std::move(work), executor, weakOutcome = std::weak_ptr(outcome),
                                weakTimer = std::weak_ptr(timer)](bool made) {
            if (!made) {
                Outcome closed;
                closed.error = std::make_exception_ptr(SecretStoreError("Secret Service store closed"));
                deliver(executor, call, weakOutcome, weakTimer, std::move(closed));
                return;
            }
            {
                const std::lock_guard lock(calls->mutex);
                // A call its caller gave up on before it started is not made.
                if (call->abandoned || calls->closing) return;
                calls->running = call;
            }
            postToCaller(executor, *call, [weakOutcome, weakTimer] {
                const auto outcome = weakOutcome.lock();
                const auto timer = weakTimer.lock();
                if (!outcome || !timer) return;
                outcome->started = true;
                timer->cancel();
            });
            auto result = outcomeOf(work, *call);
            {
                const std::lock_guard lock(calls->mutex);
                if (calls->running == call) calls->running.reset();
            }
            deliver(executor, call, weakOutcome, weakTimer, std::move(result));
        });
    }
    calls->wake.notify_all();

    const auto abandon = [&] {
        call->cancel();
        const std::lock_guard lock(calls->mutex);
        if (calls->running != call || calls->closing) return;
        // Still in libsecret, which may not take the cancellation: the calls behind it go on without it.
        calls->running.reset();
        calls->worker.detach();
        keepForLeftThread(calls);
        startWorker(calls);
        calls->wake.notify_all();
    };
    bool limited = false;
    while (!outcome->done) {
        if (outcome->started && !limited) {
            limited = true;
            timer->expires_after(limit);
        }
        boost::system::error_code waited;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, waited));
        if (outcome->done) break;
        const auto cancellation = co_await asio::this_coro::cancellation_state;
        if (cancellation.cancelled() != asio::cancellation_type::none) {
            abandon();
            throwCancelled();
        }
        if (waited != asio::error::operation_aborted) {
            abandon();
            throw SecretStoreNotAnswering(std::string("Secret Service not answering (") + operation + ") within " +
                                          std::to_string(limit.count()) + " ms");
        }
    }
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(outcome->value);
}

asio::awaitable<bool> LibsecretSecretStore::awaitUnlock() {
    const auto executor = co_await asio::this_coro::executor;
    const auto calls = calls_;
    auto call = std::make_shared<Call>();
    const CallerFrame frame{call};
    auto outcome = std::make_shared<Outcome>();
    auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    {
        const std::lock_guard lock(calls->mutex);
        if (calls->closing) throw SecretStoreError("Secret Service store closed (unlock)");
        calls->unlocking.push_back(call);
    }
    // The user may take minutes: its own thread, so that the other calls go on meanwhile.
    std::thread([calls, call, executor, weakOutcome = std::weak_ptr(outcome), weakTimer = std::weak_ptr(timer)] {
        pthread_setname_np(pthread_self(), "keyring-unlock");
        auto result = outcomeOf([](Call& unlocking) -> std::optional<std::string> {
            if (unlockDefault(unlocking.cancellable)) return std::string("unlocked");
            return std::nullopt;
        }, *call);
        {
            const std::lock_guard lock(calls->mutex);
            std::erase(calls->unlocking, call);
        }
        deliver(executor, call, weakOutcome, weakTimer, std::move(result));
    }).detach();

    while (!outcome->done) {
        boost::system::error_code waited;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, waited));
        if (outcome->done) break;
        const auto cancellation = co_await asio::this_coro::cancellation_state;
        if (cancellation.cancelled() != asio::cancellation_type::none) {
            call->cancel();
            throwCancelled();
        }
    }
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return outcome->value.has_value();
}

}  // namespace kestrix
