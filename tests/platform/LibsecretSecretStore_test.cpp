#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "peers/AsyncTestSupport.hpp"
#include "peers/SecretServicePeer.hpp"
#include "peers/XvfbDisplay.hpp"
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

// What an awaited call ended with, seen from a test that does not wait for it.
struct Ending {
    bool done = false;
    std::optional<std::string> value;
    std::exception_ptr error;
};

template <typename T>
void spawnInto(boost::asio::io_context& io, boost::asio::awaitable<T> call, std::shared_ptr<Ending> ending) {
    boost::asio::co_spawn(io, test::detail::capture(std::move(call)), [ending](std::exception_ptr, auto result) {
        ending->done = true;
        ending->error = result.first;
        if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            if (result.second) ending->value = *result.second;
        } else if constexpr (std::is_same_v<T, bool>) {
            if (result.second && *result.second) ending->value = "unlocked";
        }
    });
}

std::string describe(const Ending& ending) {
    if (!ending.error) return ending.done ? "answered" : "still waiting";
    try {
        std::rethrow_exception(ending.error);
    } catch (const std::exception& error) {
        return error.what();
    }
}

template <typename Error>
bool endedWith(const Ending& ending) {
    if (!ending.error) return false;
    try {
        std::rethrow_exception(ending.error);
    } catch (const Error&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A locked login keyring (the desktop locks it at login without its password): reading, storing and
// removing say it is locked, and none of them asks the Secret Service to unlock, which would open the
// desktop's unlock dialog. An account it has no item for still reads as nothing.
TEST(LibsecretSecretStoreTest, ALockedKeyringIsToldAndNeverOpensTheUnlockDialog) {
    ::unsetenv("DISPLAY");
    test::PrivateSecretService secretService;
    ASSERT_TRUE(secretService.isRunning()) << "gnome-keyring did not start";
    const std::string service = "com.ostren.quaybox.Kestrix.ssh.password";
    LibsecretSecretStore store(std::chrono::milliseconds(5000));
    store.set(service, "u@h:22", "secret");
    ASSERT_TRUE(secretService.lock());
    test::UnlockRequestWatch watch(secretService.busAddress());
    ASSERT_TRUE(watch.isWatching());
    boost::asio::io_context io;

    EXPECT_THROW(store.get(service, "u@h:22"), SecretStoreLocked);
    EXPECT_THROW(test::runCoroutine(io, store.awaitGet(service, "u@h:22"), std::chrono::seconds(20)), SecretStoreLocked);
    EXPECT_FALSE(test::runCoroutine(io, store.awaitGet(service, "other@h:22"), std::chrono::seconds(20)));
    EXPECT_THROW(store.set(service, "u@h:22", "new"), SecretStoreLocked);
    EXPECT_THROW(test::runCoroutine(io, store.awaitSet(service, "n@h:22", "new"), std::chrono::seconds(20)), SecretStoreLocked);
    EXPECT_EQ(watch.unlockRequests(), 0) << "a call opened the unlock dialog";
}

// Unlocking is asked for by the user and waits for the dialog as long as the user takes, well past the
// answer limit of the other calls, which meanwhile go on and say the keyring is still locked. Closing the
// dialog ends the wait with "not unlocked"; typing the keyring's password into it unlocks it.
TEST(LibsecretSecretStoreTest, AnUnlockWaitsForTheUserPastTheAnswerLimit) {
    if (!test::XvfbDisplay::available()) GTEST_SKIP() << "needs Xvfb for the unlock dialog";
    test::XvfbDisplay display;
    ::setenv("DISPLAY", display.name().c_str(), 1);
    test::PrivateSecretService secretService;
    ::unsetenv("DISPLAY");
    ASSERT_TRUE(secretService.isRunning()) << "gnome-keyring did not start";
    const std::string service = "com.ostren.quaybox.Kestrix.ssh.password";
    const auto limit = std::chrono::milliseconds(300);
    LibsecretSecretStore store(limit);
    store.set(service, "u@h:22", "secret");
    ASSERT_TRUE(secretService.lock());
    boost::asio::io_context io;

    auto unlock = std::make_shared<Ending>();
    spawnInto(io, store.awaitUnlock(), unlock);
    ASSERT_TRUE(test::runLoopUntil(io, [&] { return !secretService.unlockDialogs().empty() || unlock->done; },
                                   std::chrono::seconds(30)));
    ASSERT_FALSE(unlock->done) << "the unlock ended without the dialog: " << describe(*unlock);
    auto lookup = std::make_shared<Ending>();
    spawnInto(io, store.awaitGet(service, "u@h:22"), lookup);
    EXPECT_TRUE(test::runLoopUntil(io, [&] { return lookup->done; }, std::chrono::seconds(20)));
    EXPECT_TRUE(endedWith<SecretStoreLocked>(*lookup)) << describe(*lookup);
    // Ten answer limits with the dialog open.
    EXPECT_FALSE(test::runLoopUntil(io, [&] { return unlock->done; }, limit * 10)) << "the dialog was cut short";
    ASSERT_FALSE(secretService.unlockDialogs().empty()) << "the dialog closed by itself";

    secretService.closeUnlockDialogs();
    ASSERT_TRUE(test::runLoopUntil(io, [&] { return unlock->done; }, std::chrono::seconds(30)));
    EXPECT_FALSE(unlock->error) << "a dismissed dialog is an answer, not a failure";
    EXPECT_FALSE(unlock->value.has_value());

    // Asked again and answered with the keyring's password: unlocked, and the item reads.
    auto again = std::make_shared<Ending>();
    spawnInto(io, store.awaitUnlock(), again);
    ASSERT_TRUE(test::runLoopUntil(io, [&] { return !secretService.unlockDialogs().empty() || again->done; },
                                   std::chrono::seconds(30)));
    ASSERT_TRUE(secretService.typePasswordIntoUnlockDialog());
    ASSERT_TRUE(test::runLoopUntil(io, [&] { return again->done; }, std::chrono::seconds(30)));
    EXPECT_EQ(again->value, "unlocked") << describe(*again);
    EXPECT_EQ(test::runCoroutine(io, store.awaitGet(service, "u@h:22"), std::chrono::seconds(20)), "secret");
}

// A keyring that is slow to start: the first call waits for it past the answer limit and is given up, and
// the calls queued behind it are each given the whole limit from when they are made, on a thread that is
// not stuck in the first one, so they are answered once the keyring is up.
TEST(LibsecretSecretStoreTest, CallsQueuedBehindAStalledOneGetTheirOwnAnswerLimit) {
    test::SlowStartingSecretService slow(std::chrono::milliseconds(3000));
    ASSERT_FALSE(slow.busAddress().empty()) << "dbus-daemon did not start";
    LibsecretSecretStore store(std::chrono::milliseconds(2500));
    boost::asio::io_context io;
    const std::string service = "com.ostren.quaybox.Kestrix.ssh.password";
    std::vector<std::shared_ptr<Ending>> endings;
    for (int index = 0; index < 4; ++index) {
        endings.push_back(std::make_shared<Ending>());
        spawnInto(io, store.awaitGet(service, "u" + std::to_string(index) + "@h:22"), endings.back());
    }
    ASSERT_TRUE(test::runLoopUntil(io, [&] { return std::all_of(endings.begin(), endings.end(), [](const auto& e) { return e->done; }); },
                                   std::chrono::seconds(60)));
    EXPECT_TRUE(endedWith<SecretStoreNotAnswering>(*endings[0])) << describe(*endings[0]);
    for (std::size_t index = 1; index < endings.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(endings[index]->error) << "a call queued behind the stalled one failed: " << describe(*endings[index]);
        EXPECT_FALSE(endings[index]->value);
    }
}

}  // namespace
}  // namespace kestrix
