#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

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
    // The same without holding the main thread. A read or write the secret store does not answer in time ends
    // with SecretStoreNotAnswering; otherwise they fail as the blocking calls do. The deletion drops the
    // cached password at once, the stored one when the secret store answers (its failures ignored as above).
    virtual boost::asio::awaitable<std::optional<std::string>> awaitPassword(const RDPCredentialIdentity& identity) = 0;
    virtual boost::asio::awaitable<void> awaitSetPassword(const std::string& password,
                                                          const RDPCredentialIdentity& identity) = 0;
    virtual boost::asio::awaitable<void> awaitDeletePassword(const RDPCredentialIdentity& identity) = 0;
    // The password in memory only; the secret store is not asked.
    virtual std::optional<std::string> cachedPassword(const RDPCredentialIdentity& identity) const = 0;
    // True when the blocking calls return at once, so the main thread may make them.
    virtual bool answersAtOnce() const = 0;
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
    boost::asio::awaitable<std::optional<std::string>> awaitPassword(const RDPCredentialIdentity& identity) override;
    boost::asio::awaitable<void> awaitSetPassword(const std::string& password, const RDPCredentialIdentity& identity) override;
    boost::asio::awaitable<void> awaitDeletePassword(const RDPCredentialIdentity& identity) override;
    std::optional<std::string> cachedPassword(const RDPCredentialIdentity& identity) const override;
    bool answersAtOnce() const override { return secrets_->answersAtOnce(); }
    void clearCache() override { cache_->clear(); }

    using Cache = std::map<std::string, std::string>;

private:
    std::shared_ptr<SecretStore> secrets_;
    // Shared with the awaiting calls, which may end after the store.
    std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
};

}  // namespace kestrix
