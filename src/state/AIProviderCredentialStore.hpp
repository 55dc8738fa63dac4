#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "ai/AIProviderError.hpp"
#include "platform/SecretStore.hpp"

namespace kestrix {

// The secret store refused to keep a provider's API key.
class AIProviderCredentialStoreError : public std::runtime_error {
public:
    // The store's own message stands in for the platform status text.
    AIProviderCredentialStoreError(AIProviderID provider, const std::string& statusText);

    static AIProviderCredentialStoreError keychainSaveFailed(AIProviderID provider, const std::string& statusText) {
        return {provider, statusText};
    }
    AIProviderID provider() const { return provider_; }

private:
    AIProviderID provider_;
};

// The cloud providers' API keys: one secret-store item per provider, with an in-memory cache so a
// request does not ask the store each time. Nothing here reaches the store for the local provider.
// Main thread only.
class AIProviderCredentialStore {
public:
    static constexpr std::string_view account = "default";

    explicit AIProviderCredentialStore(SecretStore& secrets) : secrets_(secrets) {}

    // The secret-store service of a provider's key; empty for the local provider.
    static std::string service(AIProviderID provider);

    // The cached key, else the stored one trimmed; nothing when absent, blank or unreadable.
    std::optional<std::string> apiKey(AIProviderID provider);
    // Trims the key; a blank key deletes the item. Throws AIProviderCredentialStoreError and leaves
    // the cache as it was when the store refuses.
    void saveAPIKey(const std::string& key, AIProviderID provider);
    // Drops the cached key and the stored item. A store that refuses does not keep the key in this
    // process; its reason comes back (nothing when the item is gone).
    std::optional<std::string> deleteAPIKey(AIProviderID provider);
    // Forgets every cached key; the stored items stay.
    void clearCache() { cache_.clear(); }

    const std::map<AIProviderID, std::string>& cache() const { return cache_; }

private:
    SecretStore& secrets_;
    std::map<AIProviderID, std::string> cache_;
};

}  // namespace kestrix
