#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace kestrix {

// The store cannot be reached or refused the operation (for example no Secret Service is running).
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The store took longer than its answer limit; the operation was given up.
class SecretStoreNotAnswering : public SecretStoreError {
public:
    using SecretStoreError::SecretStoreError;
};

// The store has the item, or is asked to keep one, but its collection is locked: only the user can unlock it
// (awaitUnlock), and no call but that one asks.
class SecretStoreLocked : public SecretStoreError {
public:
    using SecretStoreError::SecretStoreError;
};

// Generic passwords addressed by service and account, as the platform keychain keeps them.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // These block their thread until the store answers: never call them on the main thread of a store that
    // can stall. Nothing when no item exists; throws SecretStoreError when the store itself fails, and
    // SecretStoreLocked when it is locked: none of them ever asks the user to unlock it.
    virtual std::optional<std::string> get(const std::string& service, const std::string& account) = 0;
    virtual void set(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // Removing an item that does not exist is not an error.
    virtual void remove(const std::string& service, const std::string& account) = 0;

    // The same without holding the caller's executor: a store that can stall does the work on a thread of
    // its own and gives up after its answer limit with SecretStoreNotAnswering. Cancellable.
    virtual boost::asio::awaitable<std::optional<std::string>> awaitGet(std::string service, std::string account) {
        co_return get(service, account);
    }
    virtual boost::asio::awaitable<void> awaitSet(std::string service, std::string account, std::string secret) {
        set(service, account, secret);
        co_return;
    }
    virtual boost::asio::awaitable<void> awaitRemove(std::string service, std::string account) {
        remove(service, account);
        co_return;
    }

    // Asks the user to unlock the store (the desktop's unlock dialog) and waits for the answer, for as long
    // as the user takes: no answer limit applies. True once it is unlocked; false when the user dismissed it.
    // Only for work the user asked for. Cancellable, which closes the dialog.
    virtual boost::asio::awaitable<bool> awaitUnlock() { co_return true; }

    // True when the blocking calls return at once (memory), so callers may use them anywhere.
    virtual bool answersAtOnce() const { return true; }
};

}  // namespace kestrix
