#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "ssh/core/NetworkProxyConfiguration.hpp"

namespace kestrix {

class SecretStore;

// Names one stored proxy password.
struct NetworkProxyCredentialIdentity {
    NetworkProxyKind kind = NetworkProxyKind::none;
    std::string host;
    int port = 0;
    std::string username;

    // "<kind>:<username>@<host>:<port>", no trimming or case change.
    std::string account() const;
    friend bool operator==(const NetworkProxyCredentialIdentity&, const NetworkProxyCredentialIdentity&) = default;
};

class NetworkProxyCredentialStoring {
public:
    virtual ~NetworkProxyCredentialStoring() = default;
    virtual std::optional<std::string> password(const NetworkProxyCredentialIdentity& identity) = 0;
    // The same without holding the main thread; ends with SecretStoreNotAnswering when the secret store takes
    // longer than its answer limit.
    virtual boost::asio::awaitable<std::optional<std::string>> awaitPassword(NetworkProxyCredentialIdentity identity) = 0;
    // Kept exactly as typed; an empty password deletes instead. Throws SecretStoreError when the secret store
    // fails, leaving the cache as it was.
    virtual void savePassword(const std::string& password, const NetworkProxyCredentialIdentity& identity) = 0;
    // Throws SecretStoreError when the secret store fails; the cached copy is gone either way.
    virtual void deletePassword(const NetworkProxyCredentialIdentity& identity) = 0;
    // The same two without holding the main thread; SecretStoreNotAnswering after the store's answer limit.
    virtual boost::asio::awaitable<void> awaitSavePassword(std::string password, NetworkProxyCredentialIdentity identity) = 0;
    virtual boost::asio::awaitable<void> awaitDeletePassword(NetworkProxyCredentialIdentity identity) = 0;
    // True when the blocking calls return at once, so the main thread may make them.
    virtual bool answersAtOnce() const = 0;
    virtual void clearCachedPasswords() = 0;
};

// The proxy password in the secret store under "com.ostren.quaybox.Kestrix.networkProxy.password",
// with an in-memory cache. Lives on the main thread; a store failure reads as no password, and a failed
// save or delete throws so that the caller can say so.
class NetworkProxyCredentialStore final : public NetworkProxyCredentialStoring {
public:
    static constexpr const char* serviceName = "com.ostren.quaybox.Kestrix.networkProxy.password";

    explicit NetworkProxyCredentialStore(SecretStore& secretStore) : secretStore_(secretStore) {}

    std::optional<std::string> password(const NetworkProxyCredentialIdentity& identity) override;
    boost::asio::awaitable<std::optional<std::string>> awaitPassword(NetworkProxyCredentialIdentity identity) override;
    void savePassword(const std::string& password, const NetworkProxyCredentialIdentity& identity) override;
    void deletePassword(const NetworkProxyCredentialIdentity& identity) override;
    boost::asio::awaitable<void> awaitSavePassword(std::string password, NetworkProxyCredentialIdentity identity) override;
    boost::asio::awaitable<void> awaitDeletePassword(NetworkProxyCredentialIdentity identity) override;
    bool answersAtOnce() const override;
    void clearCachedPasswords() override;

    std::size_t cachedCount() const { return cache_.size(); }

private:
    SecretStore& secretStore_;
    std::map<std::string, std::string> cache_;
};

}  // namespace kestrix
