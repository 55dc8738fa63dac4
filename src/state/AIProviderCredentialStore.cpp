#include "state/AIProviderCredentialStore.hpp"

#include "platform/Text.hpp"

namespace kestrix {

namespace {

namespace asio = boost::asio;
using Cache = AIProviderCredentialStore::Cache;

// A stored value as a key: trimmed, nothing when blank or not text.
std::optional<std::string> usableKey(const std::optional<std::string>& stored) {
    if (!stored || !text::isValidUTF8(*stored)) return std::nullopt;
    std::string key(text::trimmingWhitespaceAndNewlines(*stored));
    if (key.empty()) return std::nullopt;
    return key;
}

// The awaiting calls hold the secret store (when owned) and the cache, never the credential store itself.
asio::awaitable<std::optional<std::string>> readKey(SecretStore& secrets, [[maybe_unused]] std::shared_ptr<SecretStore> owner,
                                                    std::shared_ptr<Cache> cache, AIProviderID provider) {
    std::optional<std::string> stored;
    try {
        auto reading = secrets.awaitGet(AIProviderCredentialStore::service(provider),
                                        std::string(AIProviderCredentialStore::account));
        stored = co_await std::move(reading);
    } catch (const SecretStoreNotAnswering&) {
        throw;
    } catch (const SecretStoreError&) {
        co_return std::nullopt;
    }
    auto key = usableKey(stored);
    if (key) (*cache)[provider] = *key;
    co_return key;
}

asio::awaitable<void> writeKey(SecretStore& secrets, [[maybe_unused]] std::shared_ptr<SecretStore> owner, std::shared_ptr<Cache> cache,
                               AIProviderID provider, std::string key) {
    try {
        auto writing = secrets.awaitSet(AIProviderCredentialStore::service(provider),
                                        std::string(AIProviderCredentialStore::account), key);
        co_await std::move(writing);
    } catch (const SecretStoreNotAnswering&) {
        throw;
    } catch (const SecretStoreError& error) {
        throw AIProviderCredentialStoreError::keychainSaveFailed(provider, error.what());
    }
    (*cache)[provider] = std::move(key);
}

// A read queued before the removal answers first and caches the key: the cache forgets it again once the
// removal is done, whatever its outcome.
asio::awaitable<std::optional<std::string>> removeKey(SecretStore& secrets, [[maybe_unused]] std::shared_ptr<SecretStore> owner,
                                                      std::shared_ptr<Cache> cache, AIProviderID provider) {
    std::optional<std::string> failure;
    try {
        auto removing = secrets.awaitRemove(AIProviderCredentialStore::service(provider),
                                            std::string(AIProviderCredentialStore::account));
        co_await std::move(removing);
    } catch (const SecretStoreNotAnswering&) {
        cache->erase(provider);
        throw;
    } catch (const SecretStoreError& error) {
        failure = std::string(error.what());
    }
    cache->erase(provider);
    co_return failure;
}

asio::awaitable<std::optional<std::string>> nothing() { co_return std::nullopt; }

asio::awaitable<std::optional<std::string>> atHand(std::string key) { co_return key; }

asio::awaitable<void> done() { co_return; }

// A blank key deletes the item.
asio::awaitable<void> removeForSave(asio::awaitable<std::optional<std::string>> removal) {
    auto removing = std::move(removal);
    co_await std::move(removing);
}

}  // namespace

AIProviderCredentialStoreError::AIProviderCredentialStoreError(AIProviderID provider, const std::string& statusText)
    : std::runtime_error("Nu s-a putut salva API key-ul pentru " + std::string(displayName(provider)) +
                         " in keyring-ul desktopului: " + statusText),
      provider_(provider) {}

std::string AIProviderCredentialStore::service(AIProviderID provider) {
    switch (provider) {
        case AIProviderID::local: return {};
        case AIProviderID::openAI: return "com.ostren.quaybox.Kestrix.ai.openai.apiKey";
        case AIProviderID::anthropic: return "com.ostren.quaybox.Kestrix.ai.anthropic.apiKey";
    }
    return {};
}

std::optional<std::string> AIProviderCredentialStore::cachedAPIKey(AIProviderID provider) const {
    if (const auto cached = cache_->find(provider); cached != cache_->end()) return cached->second;
    return std::nullopt;
}

std::optional<std::string> AIProviderCredentialStore::apiKey(AIProviderID provider) {
    if (provider == AIProviderID::local) return std::nullopt;
    if (auto cached = cachedAPIKey(provider)) return cached;
    std::optional<std::string> stored;
    try {
        stored = secrets_.get(service(provider), std::string(account));
    } catch (const SecretStoreError&) {
        return std::nullopt;
    }
    auto key = usableKey(stored);
    if (key) (*cache_)[provider] = *key;
    return key;
}

void AIProviderCredentialStore::saveAPIKey(const std::string& key, AIProviderID provider) {
    if (provider == AIProviderID::local) return;
    const std::string trimmed(text::trimmingWhitespaceAndNewlines(key));
    if (trimmed.empty()) {
        (void)deleteAPIKey(provider);
        return;
    }
    try {
        secrets_.set(service(provider), std::string(account), trimmed);
    } catch (const SecretStoreError& error) {
        throw AIProviderCredentialStoreError::keychainSaveFailed(provider, error.what());
    }
    (*cache_)[provider] = trimmed;
}

std::optional<std::string> AIProviderCredentialStore::deleteAPIKey(AIProviderID provider) {
    if (provider == AIProviderID::local) return std::nullopt;
    cache_->erase(provider);
    try {
        secrets_.remove(service(provider), std::string(account));
    } catch (const SecretStoreError& error) {
        // A key that cannot be removed now is still gone from this process.
        return std::string(error.what());
    }
    return std::nullopt;
}

asio::awaitable<std::optional<std::string>> AIProviderCredentialStore::awaitAPIKey(AIProviderID provider) {
    if (provider == AIProviderID::local) return nothing();
    if (auto cached = cachedAPIKey(provider)) {
        return atHand(std::move(*cached));
    }
    return readKey(secrets_, owner_, cache_, provider);
}

asio::awaitable<void> AIProviderCredentialStore::awaitSaveAPIKey(std::string key, AIProviderID provider) {
    if (provider == AIProviderID::local) return done();
    std::string trimmed(text::trimmingWhitespaceAndNewlines(key));
    if (trimmed.empty()) return removeForSave(awaitDeleteAPIKey(provider));
    return writeKey(secrets_, owner_, cache_, provider, std::move(trimmed));
}

asio::awaitable<std::optional<std::string>> AIProviderCredentialStore::awaitDeleteAPIKey(AIProviderID provider) {
    if (provider == AIProviderID::local) return nothing();
    cache_->erase(provider);
    return removeKey(secrets_, owner_, cache_, provider);
}

}  // namespace kestrix
