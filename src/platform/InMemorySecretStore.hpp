#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "platform/SecretStore.hpp"

namespace kestrix {

// Secrets kept in process memory only; for tests and for running without a Secret Service in tests.
class InMemorySecretStore final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& service, const std::string& account) override;
    void set(const std::string& service, const std::string& account, const std::string& secret) override;
    void remove(const std::string& service, const std::string& account) override;

    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

}  // namespace kestrix
