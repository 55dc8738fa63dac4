#include "ssh/transport/NetworkProxyCredentialStore.hpp"

#include "platform/AwaitOn.hpp"
#include "platform/SecretStore.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {

std::string NetworkProxyCredentialIdentity::account() const {
    return std::string(toString(kind)) + ":" + username + "@" + host + ":" + std::to_string(port);
}

std::optional<std::string> NetworkProxyCredentialStore::password(const NetworkProxyCredentialIdentity& identity) {
    try {
        return runHere(awaitPassword(identity));
    } catch (const SecretStoreNotAnswering&) {
        return std::nullopt;
    }
}

boost::asio::awaitable<std::optional<std::string>> NetworkProxyCredentialStore::awaitPassword(
    NetworkProxyCredentialIdentity identity) {
    const auto account = identity.account();
    if (auto it = cache_.find(account); it != cache_.end()) co_return it->second;
    try {
        auto stored = co_await secretStore_.awaitGet(serviceName, account);
        if (stored && isValidUTF8(*stored)) {
            cache_[account] = *stored;
            co_return stored;
        }
    } catch (const SecretStoreNotAnswering&) {
        throw;
    } catch (const SecretStoreError&) {
    }
    co_return std::nullopt;
}

void NetworkProxyCredentialStore::savePassword(const std::string& password, const NetworkProxyCredentialIdentity& identity) {
    runHere(awaitSavePassword(password, identity));
}

void NetworkProxyCredentialStore::deletePassword(const NetworkProxyCredentialIdentity& identity) {
    runHere(awaitDeletePassword(identity));
}

boost::asio::awaitable<void> NetworkProxyCredentialStore::awaitSavePassword(std::string password,
                                                                            NetworkProxyCredentialIdentity identity) {
    // Blanks are part of a password: it is stored as typed.
    if (password.empty()) {
        co_await awaitDeletePassword(std::move(identity));
        co_return;
    }
    const auto account = identity.account();
    co_await secretStore_.awaitSet(serviceName, account, password);
    cache_[account] = std::move(password);
}

boost::asio::awaitable<void> NetworkProxyCredentialStore::awaitDeletePassword(NetworkProxyCredentialIdentity identity) {
    const auto account = identity.account();
    cache_.erase(account);
    // A read queued before the removal answers first and caches the password: it is forgotten again once
    // the removal is done, whatever its outcome.
    try {
        co_await secretStore_.awaitRemove(serviceName, account);
    } catch (...) {
        cache_.erase(account);
        throw;
    }
    cache_.erase(account);
}

bool NetworkProxyCredentialStore::answersAtOnce() const {
    return secretStore_.answersAtOnce();
}

void NetworkProxyCredentialStore::clearCachedPasswords() {
    cache_.clear();
}

}  // namespace kestrix
