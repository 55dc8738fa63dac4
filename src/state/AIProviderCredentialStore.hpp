#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/awaitable.hpp>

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
    using Cache = std::map<AIProviderID, std::string>;

    // The caller keeps `secrets` alive for as long as the store and its awaiting calls.
    explicit AIProviderCredentialStore(SecretStore& secrets) : secrets_(secrets) {}
    // The awaiting calls hold `secrets` themselves, so they may end after the store.
    explicit AIProviderCredentialStore(std::shared_ptr<SecretStore> secrets) : secrets_(*secrets), owner_(std::move(secrets)) {}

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
    void clearCache() { cache_->clear(); }

    // The same three without holding the caller's thread on a store that can stall. Each ends with
    // SecretStoreNotAnswering when the store does not answer in time; the save then leaves the cache as it
    // was, the deletion has dropped the cached key already (it is gone as soon as the call is made).
    boost::asio::awaitable<std::optional<std::string>> awaitAPIKey(AIProviderID provider);
    boost::asio::awaitable<void> awaitSaveAPIKey(std::string key, AIProviderID provider);
    boost::asio::awaitable<std::optional<std::string>> awaitDeleteAPIKey(AIProviderID provider);
    // True when the blocking calls return at once, so the main thread may make them.
    bool answersAtOnce() const { return secrets_.answersAtOnce(); }
    // The key in the cache only; the store is not asked.
    std::optional<std::string> cachedAPIKey(AIProviderID provider) const;

    const Cache& cache() const { return *cache_; }

private:
    SecretStore& secrets_;
    std::shared_ptr<SecretStore> owner_;
    // Shared with the awaiting calls.
    std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
};

}  // namespace kestrix
