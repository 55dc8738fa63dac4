#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/SecretStore.hpp"

namespace kestrix {

// One remote account; texts are used exactly as given.
struct RDPCredentialIdentity {
    std::string hostname;
    std::int64_t port = 0;
    std::string username;
    std::string domain;

    // "domain\user@host:port", or "user@host:port" with an empty domain.
    std::string accountName() const;

    friend bool operator==(const RDPCredentialIdentity&, const RDPCredentialIdentity&) = default;
};

std::size_t hashValue(const RDPCredentialIdentity& identity);

class RDPCredentialStoring {
public:
    virtual ~RDPCredentialStoring() = default;
    virtual std::optional<std::string> password(const RDPCredentialIdentity& identity) = 0;
    // A blank password deletes the account. Throws SecretStoreError when the store refuses the write; the
    // stored password and the cache are then as they were.
    virtual void setPassword(const std::string& password, const RDPCredentialIdentity& identity) = 0;
    virtual void deletePassword(const RDPCredentialIdentity& identity) = 0;
    // Forgets the passwords held in memory; the stored ones stay.
    virtual void clearCache() = 0;
};

// RDP passwords in the secret store (one item per account) with an in-memory cache of those seen in this
// run. Used on the main thread only.
class RDPCredentialStore final : public RDPCredentialStoring {
public:
    static constexpr const char* service = "com.ostren.quaybox.Kestrix.rdp.password";

    explicit RDPCredentialStore(std::shared_ptr<SecretStore> secrets);

    // The cached value, else the stored one (then cached); nothing when absent or the store fails.
    std::optional<std::string> password(const RDPCredentialIdentity& identity) override;
    void setPassword(const std::string& password, const RDPCredentialIdentity& identity) override;
    // Statuses are ignored, that of a missing item included.
    void deletePassword(const RDPCredentialIdentity& identity) override;
    void clearCache() override { cache_.clear(); }

private:
    std::shared_ptr<SecretStore> secrets_;
    std::map<std::string, std::string> cache_;
};

}  // namespace kestrix
