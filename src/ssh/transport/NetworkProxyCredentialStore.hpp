#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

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
    // An empty or blank password deletes instead.
    virtual void savePassword(const std::string& password, const NetworkProxyCredentialIdentity& identity) = 0;
    virtual void deletePassword(const NetworkProxyCredentialIdentity& identity) = 0;
    virtual void clearCachedPasswords() = 0;
};

// The proxy password in the secret store under "com.ostren.quaybox.Kestrix.networkProxy.password",
// with an in-memory cache. Lives on the main thread; never throws: a store failure reads as no password
// and leaves a save without effect.
class NetworkProxyCredentialStore final : public NetworkProxyCredentialStoring {
public:
    static constexpr const char* serviceName = "com.ostren.quaybox.Kestrix.networkProxy.password";

    explicit NetworkProxyCredentialStore(SecretStore& secretStore) : secretStore_(secretStore) {}

    std::optional<std::string> password(const NetworkProxyCredentialIdentity& identity) override;
    void savePassword(const std::string& password, const NetworkProxyCredentialIdentity& identity) override;
    void deletePassword(const NetworkProxyCredentialIdentity& identity) override;
    void clearCachedPasswords() override;

    std::size_t cachedCount() const { return cache_.size(); }

private:
    SecretStore& secretStore_;
    std::map<std::string, std::string> cache_;
};

}  // namespace kestrix
