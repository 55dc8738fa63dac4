#include <gtest/gtest.h>

#include "platform/InMemorySecretStore.hpp"
#include "ssh/transport/NetworkProxyCredentialStore.hpp"

namespace kestrix {
namespace {

// Counts reads and can be switched to fail like an unreachable Secret Service.
class CountingSecretStore : public SecretStore {
public:
    std::optional<std::string> get(const std::string& s, const std::string& a) override {
        ++reads;
        if (failing) throw SecretStoreError("down");
        return inner.get(s, a);
    }
    void set(const std::string& s, const std::string& a, const std::string& v) override {
        if (failing) throw SecretStoreError("down");
        inner.set(s, a, v);
    }
    void remove(const std::string& s, const std::string& a) override {
        if (failing) throw SecretStoreError("down");
        inner.remove(s, a);
    }
    InMemorySecretStore inner;
    int reads = 0;
    bool failing = false;
};

const NetworkProxyCredentialIdentity identity{NetworkProxyKind::socks5, "Proxy.Example", 1080, "alice"};

TEST(NetworkProxyCredentialStoreTest, AccountTextAndCaseSensitivity) {
    EXPECT_EQ(identity.account(), "socks5:alice@Proxy.Example:1080");
    auto lower = identity;
    lower.host = "proxy.example";
    EXPECT_NE(lower.account(), identity.account());
}

TEST(NetworkProxyCredentialStoreTest, SaveKeepsBlanksEmptyDeletesAndCacheRefills) {
    CountingSecretStore secrets;
    NetworkProxyCredentialStore store(secrets);
    store.savePassword("  pw  ", identity);
    EXPECT_EQ(secrets.inner.get(NetworkProxyCredentialStore::serviceName, identity.account()), "  pw  ");
    EXPECT_EQ(store.password(identity), "  pw  ");
    EXPECT_EQ(secrets.reads, 0);

    store.clearCachedPasswords();
    EXPECT_EQ(store.password(identity), "  pw  ");
    EXPECT_EQ(secrets.reads, 1);
    EXPECT_EQ(store.password(identity), "  pw  ");
    EXPECT_EQ(secrets.reads, 1);

    store.savePassword("", identity);
    EXPECT_FALSE(secrets.inner.get(NetworkProxyCredentialStore::serviceName, identity.account()));
    EXPECT_FALSE(store.password(identity));
    EXPECT_FALSE(store.password(identity));
    EXPECT_EQ(secrets.reads, 3);  // a missing password is not remembered
}

TEST(NetworkProxyCredentialStoreTest, StoreFailuresReadAsMissingThrowOnWritesAndLeaveEverythingAsItWas) {
    CountingSecretStore secrets;
    NetworkProxyCredentialStore store(secrets);
    store.savePassword("old", identity);
    store.clearCachedPasswords();
    secrets.failing = true;
    EXPECT_FALSE(store.password(identity));
    EXPECT_THROW(store.savePassword("new", identity), SecretStoreError);
    EXPECT_THROW(store.deletePassword(identity), SecretStoreError);
    EXPECT_EQ(store.cachedCount(), 0u);
    secrets.failing = false;
    EXPECT_EQ(store.password(identity), "old");
}

}  // namespace
}  // namespace kestrix
