#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "peers/AsyncTestSupport.hpp"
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

// Against a Secret Service that never answers, every awaiting call ends after the store's answer limit with
// SecretStoreNotAnswering, while the caller's loop keeps turning: a tick every 20 ms is never more than
// 100 ms late. Each call is cancelled at its limit, so the next one is not stuck behind libsecret's 25 s.
TEST(LibsecretSecretStoreTest, ASilentSecretServiceNeverHoldsTheCallersLoop) {
    test::SilentSecretService silent;
    ASSERT_FALSE(silent.busAddress().empty()) << "dbus-daemon did not start";
    LibsecretSecretStore store(std::chrono::milliseconds(600));
    boost::asio::io_context io;

    using Clock = std::chrono::steady_clock;
    test::LoopTicks loop(io);

    const std::string service = "com.ostren.quaybox.Kestrix.ssh.password";
    const std::function<boost::asio::awaitable<void>()> calls[] = {
        [&]() -> boost::asio::awaitable<void> { co_await store.awaitGet(service, "a@h:22"); },
        [&]() -> boost::asio::awaitable<void> { co_await store.awaitSet(service, "a@h:22", "secret"); },
        [&]() -> boost::asio::awaitable<void> { co_await store.awaitRemove(service, "a@h:22"); },
    };
    for (const auto& call : calls) {
        const auto started = Clock::now();
        const int ticksBefore = loop.ticks();
        EXPECT_THROW(test::runCoroutine(io, call(), std::chrono::seconds(20)), SecretStoreNotAnswering);
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(10)) << "the call waited for libsecret's own time-out";
        EXPECT_GT(loop.ticks() - ticksBefore, 10) << "the loop stopped turning while the keyring was asked";
    }
    EXPECT_LT(loop.longestGap(), std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace kestrix
