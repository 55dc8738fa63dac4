#include "rdp/RDPCredentialStore.hpp"

#include <stdexcept>
#include <utility>

#include "platform/Hasher.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

// Holds the secret store for as long as it is waited for; its failures are ignored.
boost::asio::awaitable<void> removeStored(std::shared_ptr<SecretStore> secrets, std::string account) {
    try {
        auto removing = secrets->awaitRemove(RDPCredentialStore::service, std::move(account));
        co_await std::move(removing);
    } catch (const SecretStoreError&) {
    }
}

}  // namespace

std::string RDPCredentialIdentity::accountName() const {
    std::string account;
    if (!domain.empty()) account = domain + "\\";
    return account + username + "@" + hostname + ":" + std::to_string(port);
}

std::size_t hashValue(const RDPCredentialIdentity& identity) {
    return Hasher().combine(identity.hostname).combine(identity.port).combine(identity.username).combine(identity.domain).value();
}

RDPCredentialStore::RDPCredentialStore(std::shared_ptr<SecretStore> secrets) : secrets_(std::move(secrets)) {
    if (!secrets_) throw std::invalid_argument("the RDP credential store needs a secret store");
}

std::optional<std::string> RDPCredentialStore::password(const RDPCredentialIdentity& identity) {
    const auto account = identity.accountName();
    if (const auto cached = cache_->find(account); cached != cache_->end()) return cached->second;
    std::optional<std::string> stored;
    try {
        stored = secrets_->get(service, account);
    } catch (const SecretStoreError&) {
        return std::nullopt;
    }
    if (!stored || !text::isValidUTF8(*stored)) return std::nullopt;
    (*cache_)[account] = *stored;
    return stored;
}

void RDPCredentialStore::setPassword(const std::string& password, const RDPCredentialIdentity& identity) {
    const std::string trimmed(text::trimmingWhitespaceAndNewlines(password));
    if (trimmed.empty()) {
        deletePassword(identity);
        return;
    }
    const auto account = identity.accountName();
    // The store replaces the item in place, so a refused write leaves the old password stored.
    secrets_->set(service, account, trimmed);
    (*cache_)[account] = trimmed;
}

void RDPCredentialStore::deletePassword(const RDPCredentialIdentity& identity) {
    const auto account = identity.accountName();
    cache_->erase(account);
    try {
        secrets_->remove(service, account);
    } catch (const SecretStoreError&) {
    }
}

boost::asio::awaitable<void> RDPCredentialStore::awaitDeletePassword(const RDPCredentialIdentity& identity) {
    auto account = identity.accountName();
    cache_->erase(account);
    return removeStored(secrets_, std::move(account));
}

}  // namespace kestrix
