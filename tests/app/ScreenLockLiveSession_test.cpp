/*
 * Logs in to a local SSH peer with a saved host's password, then raises a lock signal over D-Bus
 * and checks which copies of that password survive. The state shares its credential store, secret
 * store and observer with the test, which can therefore change a stored password behind the cache
 * and read the result directly. The login has to be live and the cache filled before the signal is
 * sent, or the checks after it would prove nothing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <QCoreApplication>

#include "platform/PreferencesStore.hpp"
#include "platform/qt/DBusTestPeers.hpp"
#include "platform/qt/ScreenLockObserver.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/front/SSHSessionHandle.hpp"
#include "state/AppState.hpp"
#include "state/AppStateTestSupport.hpp"
#include "state/PasswordLoginPeer.hpp"
#include "state/TerminalSessionRuntime.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

using Case = SSHConnectionState::Case;

// Being connected is not enough: a session that takes no input yet or still has work running does
// not count, so waits on this end only once the login has settled.
bool isLive(const TerminalSessionViewModel& session) {
    return session.connectionState().stateCase() == Case::connected && session.isReadyForInput() && !session.isBusy();
}

// The screen saver's lock notice, sent on a private session bus to the desktop's observer, reaches the state
// while a password session is live: the secrets the state and the credential cache hold are gone, the stored
// password answers again, and the session stays connected.
TEST(ScreenLockLiveSession, ALockOnTheSessionBusPurgesTheSecretsAndKeepsTheLiveSessionConnected) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create a login account";
    // QCoreApplication keeps references to these, so they are declared first and outlive it.
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    test::BusPeer screenSaver(bus.address(), std::nullopt, std::nullopt);
    ASSERT_TRUE(screenSaver.connected());
    auto observer = std::make_shared<ScreenLockObserver>(bus.address().toStdString(), std::nullopt);
    ASSERT_TRUE(observer->listensToScreenSaver());

    test::PasswordLoginPeer server("app-screen-lock");
    // The names bind to the peer's members by declaration order, not by name.
    auto& [account, peer, folder, secrets, credentials, login] = server;

    const auto hostID = UUID::random();
    test::TerminalSessionRuntime runtime;
    auto store = std::make_shared<InMemoryPreferencesStore>();
    // Saved before the state is made, because the host is later looked up by this ID and
    // dereferenced unchecked.
    store->setValue("app.preferences.hosts.saved",
                    test::jsonBytes(nlohmann::json::array(
                        {test::hostJSON(hostID, "peer", "ssh", peer.host(), peer.port(), account.name())})));
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = store;
    runtime.provide(dependencies);
    dependencies.sshCredentialStore = credentials;
    dependencies.secretStore = secrets;
    dependencies.screenLockNotifier = observer;
    auto state = AppState::make(std::move(dependencies), true);

    state->openHost(*state->hostByID(hostID), AppRoute::terminal, false);
    const auto session = state->activeTerminalSessionModel();
    ASSERT_TRUE(session);
    session->connect(true);
    // Ends either live or stopped at the host key question; only the second case needs the trust
    // step below.
    ASSERT_TRUE(runtime.runUntil([&] { return isLive(*session) || (session->pendingHostKeyState() && !session->isBusy()); }))
        << session->transcriptText();
    if (session->pendingHostKeyState()) session->trustHostKeyAndReconnect();
    ASSERT_TRUE(runtime.runUntil([&] { return isLive(*session); })) << session->transcriptText();

    // Copies held before the lock: a typed password in the state, and the cached stored one, which the secret
    // store then changes behind the cache.
    state->setEphemeralSSHAuthMethod(hostID, SSHAuthMethod::password("typed"));
    ASSERT_EQ(credentials->authMethod(login), SSHAuthMethod::password(account.password()));
    // Store and cache now differ: the account's password means the cache answered, "changed" means
    // the store was read again.
    secrets->set(std::string(SSHCredentialStore::passwordService), SSHCredentialStore::accountKey(login), "changed");
    ASSERT_EQ(credentials->authMethod(login), SSHAuthMethod::password(account.password())) << "answered from the cache";

    screenSaver.screenSaver(QStringLiteral("/org/freedesktop/ScreenSaver"), true);
    // The expectations below do not wait, so the purge must be finished when this returns.
    runtime.runReady();
    EXPECT_FALSE(state->ephemeralSSHAuthMethodsByHostID().contains(hostID));
    EXPECT_EQ(credentials->authMethod(login), SSHAuthMethod::password("changed")) << "the cache is gone";
    if (const auto handle = session->client().session()) {
        if (const auto request = handle->request()) {
            EXPECT_EQ(request->authMethod, request->authMethod.removingSecrets()) << "the held request keeps no secret";
        }
    }
    EXPECT_TRUE(isLive(*session)) << "the live session stays connected";

    session->disconnect();
    runtime.runUntil([&] { return !session->isBusy(); });
    state.reset();
    runtime.drain();
}

}  // namespace
}  // namespace kestrix
