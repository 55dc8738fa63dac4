#include "ssh/transport/NetworkProxyCredentialStore.hpp"

#include "platform/SecretStore.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {

std::string NetworkProxyCredentialIdentity::account() const {
    return std::string(toString(kind)) + ":" + username + "@" + host + ":" + std::to_string(port);
}

std::optional<std::string> NetworkProxyCredentialStore::password(const NetworkProxyCredentialIdentity& identity) {
    const auto account = identity.account();
    if (auto it = cache_.find(account); it != cache_.end()) return it->second;
    try {
        auto stored = secretStore_.get(serviceName, account);
        if (stored && isValidUTF8(*stored)) {
            cache_[account] = *stored;
            return stored;
        }
    } catch (const SecretStoreError&) {
    }
    return std::nullopt;
}

void NetworkProxyCredentialStore::savePassword(const std::string& password, const NetworkProxyCredentialIdentity& identity) {
    const auto trimmed = trimmingWhitespaceAndNewlines(password);
    if (trimmed.empty()) {
        deletePassword(identity);
        return;
    }
    const auto account = identity.account();
    try {
        secretStore_.set(serviceName, account, trimmed);
    } catch (const SecretStoreError&) {
        return;
    }
    cache_[account] = trimmed;
}

void NetworkProxyCredentialStore::deletePassword(const NetworkProxyCredentialIdentity& identity) {
    const auto account = identity.account();
    cache_.erase(account);
    try {
        secretStore_.remove(serviceName, account);
    } catch (const SecretStoreError&) {
    }
}

void NetworkProxyCredentialStore::clearCachedPasswords() {
    cache_.clear();
}

}  // namespace kestrix
