/*
 * Stores RDP passwords under an account name built from the identity and answers repeated reads
 * from a cache in memory. The blocking calls and the awaiting ones follow the same rules: a read
 * fills the cache, a write reaches the cache only after the secret store took it, and a deletion
 * clears the cache first. The awaiting methods are plain functions that do their cache work at
 * once and hand copies to the coroutines above them, which do the slow part.
 */
#include "rdp/RDPCredentialStore.hpp"

#include <stdexcept>
#include <utility>

#include "platform/Hasher.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

// Holds the secret store for as long as it is waited for; its failures are ignored. A read queued before
// the removal answers first and caches the password: the cache forgets it again once the removal is done.
boost::asio::awaitable<void> removeStored(std::shared_ptr<SecretStore> secrets, std::shared_ptr<RDPCredentialStore::Cache> cache,
                                          std::string account) {
    try {
        auto removing = secrets->awaitRemove(RDPCredentialStore::service, account);
        co_await std::move(removing);
    } catch (const SecretStoreError&) {
    }
    cache->erase(account);
}

// The calls hold the secret store and the cache for as long as they wait, not the credential store.
boost::asio::awaitable<std::optional<std::string>> readStored(std::shared_ptr<SecretStore> secrets,
                                                              std::shared_ptr<RDPCredentialStore::Cache> cache,
                                                              std::string account) {
    std::optional<std::string> stored;
    try {
        auto reading = secrets->awaitGet(RDPCredentialStore::service, account);
        // Caught ahead of SecretStoreError so that a missing answer reaches the caller as an
        // exception and is not taken for an absent password.
        stored = co_await std::move(reading);
    } catch (const SecretStoreNotAnswering&) {
        throw;
    } catch (const SecretStoreError&) {
        co_return std::nullopt;
    }
    // Bytes that are not valid UTF-8 count as no password and stay out of the cache.
    if (!stored || !text::isValidUTF8(*stored)) co_return std::nullopt;
    (*cache)[account] = *stored;
    co_return stored;
}

boost::asio::awaitable<void> writeStored(std::shared_ptr<SecretStore> secrets, std::shared_ptr<RDPCredentialStore::Cache> cache,
                                         std::string account, std::string password) {
    // If the write throws, the cache line below is not reached and the earlier value stays.
    auto writing = secrets->awaitSet(RDPCredentialStore::service, account, password);
    co_await std::move(writing);
    (*cache)[account] = std::move(password);
}

// Wraps a value already known as an awaitable. The parameter is a copy, since the coroutine runs
// only once it is awaited.
boost::asio::awaitable<std::optional<std::string>> atHand(std::string password) { co_return password; }

}  // namespace

// This text is the key in both the secret store and the cache; with another format, passwords
// stored earlier would no longer be found.
std::string RDPCredentialIdentity::accountName() const {
    std::string account;
    if (!domain.empty()) account = domain + "\\";
    return account + username + "@" + hostname + ":" + std::to_string(port);
}

// Combines the same four fields that operator== compares, so equal identities get equal hashes.
std::size_t hashValue(const RDPCredentialIdentity& identity) {
    return Hasher().combine(identity.hostname).combine(identity.port).combine(identity.username).combine(identity.domain).value();
}

RDPCredentialStore::RDPCredentialStore(std::shared_ptr<SecretStore> secrets) : secrets_(std::move(secrets)) {
    // The other methods use the pointer without a check.
    if (!secrets_) throw std::invalid_argument("the RDP credential store needs a secret store");
}

std::optional<std::string> RDPCredentialStore::password(const RDPCredentialIdentity& identity) {
    const auto account = identity.accountName();
    // A cached value is returned without asking the secret store, so a change made there by others
    // stays unseen until the entry is dropped or replaced.
    if (const auto cached = cache_->find(account); cached != cache_->end()) return cached->second;
    std::optional<std::string> stored;
    try {
        stored = secrets_->get(service, account);
    } catch (const SecretStoreError&) {
        // A failed read looks like an absent password, but it is not cached, so the next call asks
        // again.
        return std::nullopt;
    }
    if (!stored || !text::isValidUTF8(*stored)) return std::nullopt;
    (*cache_)[account] = *stored;
    return stored;
}

void RDPCredentialStore::setPassword(const std::string& password, const RDPCredentialIdentity& identity) {
    // Surrounding whitespace is never stored: " abc" followed by a newline is kept as "abc".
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
    // Dropped before the removal, so the cache no longer answers even when the secret store fails
    // to remove the item.
    cache_->erase(account);
    try {
        secrets_->remove(service, account);
    } catch (const SecretStoreError&) {
    }
}

// Not a coroutine: the cache entry goes when this is called, while the stored item is removed only
// once the result is awaited. The identity has to live just for the call, as the account name is
// passed on by value.
boost::asio::awaitable<void> RDPCredentialStore::awaitDeletePassword(const RDPCredentialIdentity& identity) {
    auto account = identity.accountName();
    cache_->erase(account);
    return removeStored(secrets_, cache_, std::move(account));
}

std::optional<std::string> RDPCredentialStore::cachedPassword(const RDPCredentialIdentity& identity) const {
    if (const auto cached = cache_->find(identity.accountName()); cached != cache_->end()) return cached->second;
    return std::nullopt;
}

// The cache is looked up at the call, not at the await, so a password found then is delivered even
// if the cache is cleared in between.
boost::asio::awaitable<std::optional<std::string>> RDPCredentialStore::awaitPassword(const RDPCredentialIdentity& identity) {
    if (auto cached = cachedPassword(identity)) return atHand(std::move(*cached));
    return readStored(secrets_, cache_, identity.accountName());
}

boost::asio::awaitable<void> RDPCredentialStore::awaitSetPassword(const std::string& password,
                                                                  const RDPCredentialIdentity& identity) {
    std::string trimmed(text::trimmingWhitespaceAndNewlines(password));
    if (trimmed.empty()) return awaitDeletePassword(identity);
    return writeStored(secrets_, cache_, identity.accountName(), std::move(trimmed));
}

}  // namespace kestrix
