#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace kestrix {

// The store cannot be reached or refused the operation (for example no Secret Service is running).
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Generic passwords addressed by service and account, as the platform keychain keeps them.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Nothing when no item exists; throws SecretStoreError when the store itself fails.
    virtual std::optional<std::string> get(const std::string& service, const std::string& account) = 0;
    virtual void set(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // Removing an item that does not exist is not an error.
    virtual void remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace kestrix
