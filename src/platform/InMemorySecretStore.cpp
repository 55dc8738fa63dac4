/*
 * Keeps secrets in a map keyed by the (service, account) pair, with one mutex held for the whole
 * of each method, so calls from several threads take turns.
 */
#include "platform/InMemorySecretStore.hpp"

namespace kestrix {

std::optional<std::string> InMemorySecretStore::get(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    if (auto it = items_.find({service, account}); it != items_.end()) return it->second;
    return std::nullopt;
}

void InMemorySecretStore::set(const std::string& service, const std::string& account, const std::string& secret) {
    std::lock_guard lock(mutex_);
    // A second set for the same pair replaces the earlier secret.
    items_[{service, account}] = secret;
}

void InMemorySecretStore::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    items_.erase({service, account});
}

std::size_t InMemorySecretStore::count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace kestrix
