/*
 * Checks that locking the screen drops the copies of secrets held in memory while the stored ones
 * stay. The fixture builds a state over one shared secret store, fills the caches, and then
 * changes the stored values so that each later read tells which source answered. A fake notifier
 * stands in for the desktop and calls the state's handler when a test locks it. The tests call
 * start() first, then usually fillCaches(), and compare answers() with the cached or purged list.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>
#include <vector>

#include "platform/InMemorySecretStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/transport/NetworkProxyCredentialStore.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace {

// Every secret copy the purge reaches, read through the stores; each is changed behind the caches after
// it is first read, so a read shows whether the cache still answers.
class AppStateScreenLock : public ::testing::Test {
protected:
    // The SSH store, the proxy store and the state all work on the same secrets object, so a value
    // changed there is what any of them finds once its cache is empty. With backgroundServices
    // false the state does not subscribe to the notifier.
    void start(bool backgroundServices) {
        secrets = std::make_shared<InMemorySecretStore>();
        sshStore = std::make_shared<SSHCredentialStore>(secrets);
        // This store is given a reference, not a shared pointer, so the fixture's own pointer has
        // to keep the secrets alive for as long as the store is used.
        proxyStore = std::make_shared<NetworkProxyCredentialStore>(*secrets);
        notifier = std::make_shared<test::FakeScreenLockNotifier>();
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
        // No test here runs io, so what they observe after a lock has happened inside the
        // notifier's call and not in work posted for later.
        dependencies.mainExecutor = io.get_executor();
        dependencies.sshCredentialStore = sshStore;
        dependencies.networkProxyCredentialStore = proxyStore;
        dependencies.secretStore = secrets;
        dependencies.screenLockNotifier = notifier;
        state = AppState::make(std::move(dependencies), backgroundServices);
    }

    // Fills every cache with "old", then changes the stored secrets to "new" behind them.
    void fillCaches() {
        sshStore->saveCredentials(SSHAuthMethod::password("old"), sshHost);
        proxyStore->savePassword("old", proxyIdentity);
        state->aiProviderCredentialStore().saveAPIKey("old", AIProviderID::openAI);
        // These two secrets live in the state itself and not in a store's cache. They get the
        // value "typed" so that a mix-up with the cached "old" would show.
        state->setNetworkProxyPassword("typed");
        state->setEphemeralSSHAuthMethod(sshHost.id, SSHAuthMethod::password("typed"));
        // These reads make sure that the caches answer "old" before the values beneath are
        // changed. A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(sshPassword(), "old");
        ASSERT_EQ(proxyStore->password(proxyIdentity), "old");
        ASSERT_EQ(state->aiProviderCredentialStore().apiKey(AIProviderID::openAI), "old");
        // Written straight to the secret store, past the caching stores. Service and account must
        // be the ones those stores use, or a read after the purge would still find "old".
        secrets->set(std::string(SSHCredentialStore::passwordService), SSHCredentialStore::accountKey(sshHost), "new");
        secrets->set(NetworkProxyCredentialStore::serviceName, proxyIdentity.account(), "new");
        secrets->set(AIProviderCredentialStore::service(AIProviderID::openAI),
                     std::string(AIProviderCredentialStore::account), "new");
    }

    // Gives nothing both when no method is known and when the method is not a password.
    std::optional<std::string> sshPassword() {
        const auto method = sshStore->authMethod(sshHost);
        if (!method || !method->asPassword()) return std::nullopt;
        return method->asPassword()->password;
    }

    std::optional<std::string> heldSSHPassword() {
        const auto held = state->ephemeralSSHAuthMethodsByHostID().find(sshHost.id);
        if (held == state->ephemeralSSHAuthMethodsByHostID().end()) return std::nullopt;
        // The method is read as a password without a check, which holds because fillCaches() puts
        // nothing but passwords in this map.
        return held->second.asPassword()->password;
    }

    // What the stores answer now: the cached "old" or, once the caches are gone, the stored "new"; the
    // secrets held by the state itself are gone then.
    std::vector<std::optional<std::string>> answers() {
        // The order is that of the cached and purged lists below: SSH, proxy, AI key, the state's
        // proxy password, the state's SSH password. A new entry belongs in all three.
        return {sshPassword(), proxyStore->password(proxyIdentity),
                state->aiProviderCredentialStore().apiKey(AIProviderID::openAI), state->networkProxyPassword(),
                heldSSHPassword()};
    }

    // The random id keys the method held by the state, while the stored password is filed under
    // the store's account key for this host.
    const SSHHost sshHost{UUID::random(), "web", "web.example", 22, "deploy", SSHAuthMethod::Kind::password,
                         std::nullopt, std::nullopt};
    const NetworkProxyCredentialIdentity proxyIdentity{NetworkProxyKind::httpConnect, "proxy.example", 3128, "me"};
    // Members are destroyed in reverse order, so the state goes first and io, whose executor it
    // was given, goes last.
    boost::asio::io_context io;
    std::shared_ptr<InMemorySecretStore> secrets;
    std::shared_ptr<SSHCredentialStore> sshStore;
    std::shared_ptr<NetworkProxyCredentialStore> proxyStore;
    std::shared_ptr<test::FakeScreenLockNotifier> notifier;
    std::shared_ptr<AppState> state;
};

const std::vector<std::optional<std::string>> cached{"old", "old", "old", "typed", "typed"};
// The three stores read "new" afresh, whereas the secrets held by the state have nothing behind
// them and come back empty or missing.
const std::vector<std::optional<std::string>> purged{"new", "new", "new", "", std::nullopt};

TEST_F(AppStateScreenLock, EveryLockForgetsTheSecretCopiesAndTheStoredOnesStay) {
    start(true);
    // The second round fills the caches again, which shows that the handler is still subscribed
    // after the first lock and that a purged store can cache anew.
    for (int lock = 0; lock < 2; ++lock) {
        SCOPED_TRACE(lock);
        fillCaches();
        notifier->lock();
        EXPECT_EQ(answers(), purged);
    }
}

TEST_F(AppStateScreenLock, ObservingAgainKeepsOneObserver) {
    start(true);
    // start(true) has already subscribed, so these calls must find that and add nothing.
    state->observeScreenLock();
    state->observeScreenLock();
    EXPECT_TRUE(state->observesScreenLock());
    EXPECT_EQ(notifier->subscriptions, 1);
    EXPECT_EQ(notifier->handlerCount(), 1u);
}

TEST_F(AppStateScreenLock, WithoutBackgroundServicesALockPurgesNothing) {
    start(false);
    EXPECT_EQ(notifier->subscriptions, 0);
    fillCaches();
    // The notifier has no subscriber, so the lock reaches nothing and the old copies still answer.
    notifier->lock();
    EXPECT_EQ(answers(), cached);
}

TEST_F(AppStateScreenLock, ALockAfterTheStateIsGoneDoesNothing) {
    start(true);
    fillCaches();
    ASSERT_EQ(notifier->handlers.size(), 1u);
    // A weak pointer shows whether resetting the fixture's pointer really ends the state. A
    // handler that owned the state would keep it alive.
    const std::weak_ptr<AppState> weak = state;
    state.reset();
    EXPECT_TRUE(weak.expired());
    // The live subscription is gone, but the fake keeps the function in its handlers list, and
    // that is what the next step calls directly.
    EXPECT_EQ(notifier->handlerCount(), 0u);
    // Even a notifier that still calls the handler it was given reaches no state.
    notifier->handlers.front()();
    // Fixture and state shared these stores, so they outlive it. The proxy password is still
    // cached, and the SSH read still gives "old" although "new" lies in the secret store.
    EXPECT_EQ(proxyStore->cachedCount(), 1u);
    EXPECT_EQ(sshPassword(), "old");
}

}  // namespace
}  // namespace kestrix
