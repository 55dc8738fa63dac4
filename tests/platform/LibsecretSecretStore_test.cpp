#include <gtest/gtest.h>

#include <cstdlib>

#include "peers/SecretServicePeer.hpp"
#include "platform/LibsecretSecretStore.hpp"

namespace kestrix {
namespace {

TEST(LibsecretSecretStoreTest, StoresReadsAndDeletesAgainstGnomeKeyring) {
    test::PrivateSecretService secretService;
    ASSERT_FALSE(secretService.busAddress().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(secretService.isRunning()) << "gnome-keyring did not start";

    LibsecretSecretStore store;
    const std::string service = "com.ostren.quaybox.Kestrix.networkProxy.password";
    EXPECT_FALSE(store.get(service, "socks5:u@proxy:1080"));
    store.set(service, "socks5:u@proxy:1080", "pa55 word ă");
    store.set(service, "socks5:U@proxy:1080", "other");
    EXPECT_EQ(store.get(service, "socks5:u@proxy:1080"), "pa55 word ă");
    store.set(service, "socks5:u@proxy:1080", "replaced");
    EXPECT_EQ(store.get(service, "socks5:u@proxy:1080"), "replaced");
    store.remove(service, "socks5:u@proxy:1080");
    EXPECT_FALSE(store.get(service, "socks5:u@proxy:1080"));
    EXPECT_EQ(store.get(service, "socks5:U@proxy:1080"), "other");
    store.remove(service, "never-stored");
}

TEST(LibsecretSecretStoreTest, FailsClearlyWithoutSecretService) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrix-test-bus", 1);
    LibsecretSecretStore store;
    try {
        store.set("com.ostren.quaybox.Kestrix.ssh.password", "a", "secret");
        FAIL() << "stored without a Secret Service";
    } catch (const SecretStoreError& error) {
        EXPECT_NE(std::string(error.what()).find("Secret Service unavailable"), std::string::npos) << error.what();
    }
    EXPECT_THROW(store.get("com.ostren.quaybox.Kestrix.ssh.password", "a"), SecretStoreError);
}

}  // namespace
}  // namespace kestrix
