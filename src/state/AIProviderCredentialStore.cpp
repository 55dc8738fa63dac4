#include "state/AIProviderCredentialStore.hpp"

#include "platform/Text.hpp"

namespace kestrix {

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

std::optional<std::string> AIProviderCredentialStore::apiKey(AIProviderID provider) {
    if (provider == AIProviderID::local) return std::nullopt;
    if (const auto cached = cache_.find(provider); cached != cache_.end()) return cached->second;
    std::optional<std::string> stored;
    try {
        stored = secrets_.get(service(provider), std::string(account));
    } catch (const SecretStoreError&) {
        return std::nullopt;
    }
    if (!stored || !text::isValidUTF8(*stored)) return std::nullopt;
    std::string key(text::trimmingWhitespaceAndNewlines(*stored));
    if (key.empty()) return std::nullopt;
    cache_[provider] = key;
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
    cache_[provider] = trimmed;
}

std::optional<std::string> AIProviderCredentialStore::deleteAPIKey(AIProviderID provider) {
    if (provider == AIProviderID::local) return std::nullopt;
    cache_.erase(provider);
    try {
        secrets_.remove(service(provider), std::string(account));
    } catch (const SecretStoreError& error) {
        // A key that cannot be removed now is still gone from this process.
        return std::string(error.what());
    }
    return std::nullopt;
}

}  // namespace kestrix
