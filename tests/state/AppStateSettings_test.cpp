/*
 * Checks what a settings change sets off: the value is limited to its range, saved, announced, and
 * passed on to live SSH sessions where it concerns them. The same value set again must do none of
 * this. The later tests follow the proxy password, which is kept in the secret store under an
 * identity made of kind, host, port and user, and so has to move or go when one of these changes.
 * Fake secret stores that refuse, stay silent or answer slowly show that failures are reported and
 * that the main loop is not held up. The recurring trick is to remove a saved key and look whether
 * it comes back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string>
#include <vector>

#include "peers/AsyncTestSupport.hpp"
#include "peers/SecretServicePeer.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/LibsecretSecretStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/transport/NetworkProxyCredentialStore.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"
#include "session/TerminalSessionViewModel.hpp"

namespace kestrix {
namespace {

// One setter call and what must follow from it. The key is written without its common prefix,
// which preferenceKey() adds. The last field has three states: empty for no refresh of the
// session, true for a refresh that keeps its authentication, false for one that resolves it again.
struct SetterCase {
    std::string name;
    std::function<void(AppState&)> set;
    std::string key;
    PreferenceValue stored;
    // Whether the change rebuilds the connection requests, and keeping each host's authentication.
    std::optional<bool> refreshKeepingAuthentication;
};

// Each case runs the setter twice on a fresh state with one open SSH session. The first call must
// save, announce once and refresh the session as listed; the second must have no effect.
TEST(AppStateSettings, SettersClampSaveCarryOnAndIgnoreAnUnchangedValue) {
    // Most numbers lie outside the range on purpose, so the stored value is the limit: a font size
    // of 30 becomes 20, a port of 70000 becomes 65535, a key lifetime of 90000 becomes 86400, a
    // keepalive of -3 becomes 0. The types matter too: sizes and multipliers are floating-point,
    // counts are 64-bit integers.
    const std::vector<SetterCase> cases = {
        {"font size above range", [](AppState& s) { s.setTerminalFontSize(30); }, "terminal.fontSize", 20.0, {}},
        {"line height below range", [](AppState& s) { s.setTerminalLineHeightMultiplier(0.2); },
         "terminal.lineHeightMultiplier", 1.0, {}},
        {"scrollback", [](AppState& s) { s.setTerminalScrollbackLines(100); }, "terminal.scrollbackLines",
         std::int64_t{500}, true},
        {"operation timeout", [](AppState& s) { s.setSSHOperationTimeoutSeconds(0); }, "ssh.operationTimeoutSeconds",
         std::int64_t{1}, true},
        {"keepalive", [](AppState& s) { s.setSSHKeepaliveIntervalSeconds(-3); }, "ssh.keepaliveIntervalSeconds",
         std::int64_t{0}, true},
        {"agent switch re-resolves authentication", [](AppState& s) { s.setSSHAgentEnabled(false); },
         "ssh.agentEnabled", false, false},
        {"agent key lifetime", [](AppState& s) { s.setSSHAgentKeyLifetimeSeconds(90000); },
         "ssh.agentKeyLifetimeSeconds", std::int64_t{86400}, true},
        {"reconnect attempts", [](AppState& s) { s.setSSHAutoReconnectAttempts(0); }, "ssh.autoReconnectAttempts",
         std::int64_t{1}, true},
        {"transport", [](AppState& s) { s.setSSHTransportPreference(SSHTransportPreference::library); },
         "ssh.transportPreference", std::string("library"), true},
        {"proxy port", [](AppState& s) { s.setNetworkProxyPort(70000); }, "network.proxy.port", std::int64_t{65535},
         true},
        {"proxy host trimmed", [](AppState& s) { s.setNetworkProxyHost("  proxy.lan\n"); }, "network.proxy.host",
         std::string("proxy.lan"), true},
        {"connections", [](AppState& s) { s.setMaximumConcurrentConnections(500); },
         "network.maximumConcurrentConnections", std::int64_t{100}, true},
        {"language by code", [](AppState& s) { s.setAppLanguage(AppLanguage::german); }, "localization.language",
         std::string("de"), {}},
        {"semantic colours", [](AppState& s) { s.setTerminalSemanticColorMode(TerminalSemanticColorMode::minimal); },
         "terminal.semanticColorMode", std::string("minimal"), {}},
        {"time format", [](AppState& s) { s.setTimeFormat(AppTimeFormatPreference::twelveHour); },
         "localization.timeFormat", std::string("twelveHour"), {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto store = std::make_shared<InMemoryPreferencesStore>();
        // The host is put in the store before the state is made, because the state takes its list
        // from there and the lookup by id below relies on finding it.
        store->setValue("app.preferences.hosts.saved",
                        test::jsonBytes(nlohmann::json::array({{{"id", "A0000000-0000-4000-8000-000000000001"},
                                                                {"name", "web-1"},
                                                                {"address", "10.9.0.1"},
                                                                {"port", 22},
                                                                {"user", "deploy"},
                                                                {"kind", "ssh"},
                                                                {"health", "online"}}})));
        // The host's account starts with a saved password; the saved choice then becomes a key, so a refresh
        // that resolves the authentication anew shows the key and one that keeps it still shows the password.
        const auto folder = std::filesystem::temp_directory_path() / ("settings-" + UUID::random().uuidString());
        auto secrets = std::make_shared<InMemorySecretStore>();
        auto credentials = std::make_shared<SSHCredentialStore>(secrets, folder / "ssh-auth-preferences.json");
        SSHHost account;
        account.hostname = "10.9.0.1";
        account.port = 22;
        account.username = "deploy";
        // Saves the choice of a password without any password. The session's method is therefore
        // an empty password, which the refresh check below compares with.
        credentials->saveAuthPreference(SSHAuthMethod::Kind::password, std::nullopt, account);
        // Declared before the state, so it is destroyed after it and what it provides stays valid
        // while the state closes its session.
        test::TerminalSessionRuntime runtime;
        AppStateDependencies dependencies;
        runtime.provide(dependencies);
        dependencies.preferencesDefaults = store;
        dependencies.sshCredentialStore = credentials;
        const auto state = AppState::make(std::move(dependencies), false);
        // The session has to be open before the setter runs, as a refresh can be seen only on a
        // live session.
        state->openHost(*state->hostByID(test::uuid("A0000000-0000-4000-8000-000000000001")), AppRoute::terminal,
                        false);
        const auto session = state->activeTerminalSessionModel();
        ASSERT_TRUE(session);
        // Each request handed on to the host's live session, and whether it kept the authentication it had;
        // the buffer is republished once the new request is in place.
        std::vector<bool> refreshes;
        // The scoped connection ends the watch before the vector it writes to is destroyed.
        const boost::signals2::scoped_connection watch = session->changed.connect([&](auto property) {
            if (property != TerminalSessionViewModel::Property::lines) return;
            // True means that the empty password from the start is still in use. After a fresh
            // resolution the request would carry the private key, and the comparison gives false.
            refreshes.push_back(session->request().authMethod == SSHAuthMethod::password(""));
        });
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, "~/.ssh/other", account);
        // Drops whatever was recorded while the session opened and the choice was saved, so that
        // the list holds the effects of the setter alone.
        refreshes.clear();
        int announced = 0;
        // Adds one for each announcement of the preferences field and zero for other fields, so a
        // setter that announced twice would be caught.
        state->changed.connect([&](AppStateField field) { announced += field == AppStateField::preferences; });

        testCase.set(*state);
        EXPECT_EQ(store->value(preferenceKey(testCase.key)), testCase.stored);
        EXPECT_EQ(announced, 1);
        if (testCase.refreshKeepingAuthentication) {
            // Compares the whole list, so exactly one refresh is allowed: a second one would fail
            // even if it treated the authentication correctly.
            EXPECT_EQ(refreshes, std::vector<bool>{*testCase.refreshKeepingAuthentication});
        } else {
            EXPECT_TRUE(refreshes.empty());
        }

        // The same value again: nothing assigned, saved or carried on.
        store->remove(preferenceKey(testCase.key));
        refreshes.clear();
        // The comparison has to be made after limiting the value. The second 30 becomes 20 again,
        // equals the current size and must count as unchanged.
        testCase.set(*state);
        EXPECT_FALSE(store->contains(preferenceKey(testCase.key)));
        EXPECT_EQ(announced, 1);
        EXPECT_TRUE(refreshes.empty());
        std::filesystem::remove_all(folder);
    }
}

// The cloud providers' settings have one keeper: a later save of any other setting must not write back
// what the state read at start-up.
TEST(AppStateSettings, AProviderChangeSurvivesALaterSaveOfAnotherSetting) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    const auto state = test::makeState(store);
    // These two changes go through the provider settings object and not through a setter of the
    // state, so the state's own copy could be left behind.
    state->aiProviderSettings().setAIProviderModel("gpt-test", AIProviderID::openAI);
    state->aiProviderSettings().setAIFeatureRoute(AIProviderFeature::securityReview, AIProviderRoute::anthropic);
    // Any ordinary setting would do here: its save is the moment at which an outdated provider
    // value could overwrite the new one.
    state->setTerminalFontSize(14);

    EXPECT_EQ(store->string(preferenceKey("ai.openai.model")), "gpt-test");
    EXPECT_EQ(state->aiProviderConfiguration().openAIModel, "gpt-test");
    EXPECT_EQ(state->aiProviderConfiguration().featureRoutes.at(AIProviderFeature::securityReview),
              AIProviderRoute::anthropic);
    // A second state over the same store knows only what was really written, so it confirms the
    // saved form of the model and of the route.
    const auto reloaded = test::makeState(store);
    EXPECT_EQ(reloaded->aiProviderSettings().openAIModel(), "gpt-test");
    EXPECT_EQ(reloaded->aiProviderSettings().aiFeatureRoutes().at(AIProviderFeature::securityReview),
              AIProviderRoute::anthropic);
}

// Collects the effects of several setters in one list of strings, so that their order is checked
// along with their number. Toasts and AI commands follow as separate checks.
TEST(AppStateSettings, SideEffectsOfAccentUpdatesToastAndCommands) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    std::vector<std::string> calls;
    AppStateHooks hooks;
    hooks.setThemeAccentIndex = [&](int index) { calls.push_back("accent " + std::to_string(index)); };
    auto installer = std::make_shared<test::FeedRecordingInstaller>();
    installer->feedSet = [&](const std::optional<std::string>& feed) {
        // "off" covers both a feed without /beta/ in its address and no feed at all.
        calls.push_back(std::string("updater beta=") + (feed && feed->find("/beta/") != std::string::npos ? "on" : "off"));
    };
    auto client = std::make_shared<test::CountingUpdateClient>();
    boost::asio::io_context io;
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = store;
    dependencies.mainExecutor = io.get_executor();
    dependencies.updates.appUpdateClient = client;
    dependencies.updates.appUpdateInstaller = installer;
    // A build with an update server; the counting client answers for it.
    dependencies.updates.appUpdateBaseURL = "https://updates.kestrix.app/";
    dependencies.updates.updateFeedBaseURL = "https://updates.kestrix.app/appcast/";
    dependencies.hooks = hooks;
    const auto state = AppState::make(std::move(dependencies), false);
    // Watches the update flow for the moment when its status falls back to not checked. Other
    // properties and other statuses are left out of the list.
    state->updateCheckFlow()->changed.connect([&](UpdateCheckFlow::Property property) {
        if (property != UpdateCheckFlow::Property::appUpdateStatus) return;
        if (state->updateCheckFlow()->appUpdateStatus().statusCase() == AppUpdateCheckStatus::Case::notChecked) {
            calls.push_back("notChecked");
        }
    });
    // Making the state may already have set an accent or a feed, so the list is emptied before the
    // steps that count.
    calls.clear();

    // The choice 9 is limited to 5, and the hook has to receive the limited value as well, as
    // "accent 5" in the list shows.
    state->setAppearanceAccentChoice(9);
    EXPECT_EQ(state->preferences().appearanceAccentChoice, 5);

    state->setAutoUpdateEnabled(false);
    state->setBetaUpdatesEnabled(true);
    state->setAutoUpdateEnabled(true);
    // Runs what is ready on the loop and returns without waiting, so the update check must be
    // asked for without a delay.
    io.poll();
    // The entry is added only if the client was asked exactly once and for the beta channel. It is
    // appended by hand after polling, so its place at the end says nothing about when the check
    // came.
    if (client->asked == std::vector<AppUpdateChannel>{AppUpdateChannel::beta}) calls.push_back("check");
    EXPECT_EQ(calls, (std::vector<std::string>{"accent 5", "updater beta=off", "notChecked", "updater beta=on",
                                               "updater beta=on", "check"}));

    DashboardAlertItem alert;
    alert.id = "cpu";
    state->setDashboardToastAlerts({alert});
    // Turning toasts off must also take away the one already showing, not just hold back later
    // ones.
    state->setDashboardToastNotificationsEnabled(false);
    EXPECT_TRUE(state->dashboardToastAlerts().empty());

    // In a fresh store the explain command is already enabled, so enabling it changes nothing and
    // the removed key must stay away.
    store->remove(preferenceKey("ai.local.enabledCommands"));
    state->setLocalAICommandEnabled(LocalAICommand::explain, true);
    EXPECT_FALSE(store->contains(preferenceKey("ai.local.enabledCommands")));
    state->setLocalAICommandEnabled(LocalAICommand::explain, false);
    EXPECT_FALSE(state->preferences().localAIEnabledCommands.contains(LocalAICommand::explain));
    // Disabling one command writes the whole set of those still enabled, which leaves seven
    // entries.
    EXPECT_EQ(test::storedJSON(*store, preferenceKey("ai.local.enabledCommands")).size(), 7u);
}

TEST(AppStateSettings, DirectAssignmentsAreSavedAndAnnouncedOnlyWhenSomethingChanged) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    const auto state = test::makeState(store);
    std::vector<AppStateField> announced;
    state->changed.connect([&](AppStateField field) { announced.push_back(field); });

    // The change is made by a function on the preferences, without a setter. The state has to find
    // out for itself whether anything differs afterwards.
    state->updatePreferences([](AppPreferences& p) { p.backupRetentionDays = 7; });
    EXPECT_EQ(store->value(preferenceKey("backup.retentionDays")), PreferenceValue(std::int64_t{7}));
    store->remove(preferenceKey("backup.retentionDays"));
    state->updatePreferences([](AppPreferences& p) { p.backupRetentionDays = 7; });
    EXPECT_FALSE(store->contains(preferenceKey("backup.retentionDays")));

    // View flags follow the same rule under a field of their own: the second, equal change is
    // silent.
    state->updateViewFlags([](AppStateViewFlags& v) { v.isSidebarCollapsed = true; });
    state->updateViewFlags([](AppStateViewFlags& v) { v.isSidebarCollapsed = true; });
    // Four updates give two announcements, one for the first change of each kind.
    EXPECT_EQ(announced, (std::vector{AppStateField::preferences, AppStateField::viewFlags}));
}

// Fixture for the proxy password and the identity it is filed under. The tests change one part of
// that identity through the state and then look in the secret store to see where the password
// went.
class AppStateProxySettings : public ::testing::Test {
protected:
    void SetUp() override { build(); }

    // A socks5 proxy with authentication, a user and a saved password, over empty stores.
    void build() {
        // The old state has to go before its secrets are replaced, because its credential store
        // refers to them by reference. This matters when a test calls build() again after SetUp().
        state.reset();
        secrets = std::make_unique<InMemorySecretStore>();
        store = std::make_shared<InMemoryPreferencesStore>();
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.networkProxyCredentialStore = std::make_shared<NetworkProxyCredentialStore>(*secrets);
        state = AppState::make(std::move(dependencies), false);
        // The kind comes first, since authentication cannot be turned on while there is no proxy.
        state->setNetworkProxyKind(NetworkProxyKind::socks5);
        state->setNetworkProxyAuthenticationEnabled(true);
        // Capitals here and blanks around the user name are deliberate: the tests look for the
        // password under "proxy.lan" and "alice".
        state->setNetworkProxyHost("Proxy.LAN");
        state->setNetworkProxyUsername(" Alice ");
        // Set last, when kind, host and user are settled, so the password is stored once under the
        // full identity and need not move during the setup.
        state->setNetworkProxyPassword("s3cret");
    }

    // Asks the secret store directly, past the credential store's cache, so the answer is what is
    // really kept. Nothing is returned for an identity without a password.
    std::optional<std::string> stored(NetworkProxyKind kind, const std::string& host, int port, const std::string& user) {
        return secrets->get(NetworkProxyCredentialStore::serviceName,
                           NetworkProxyCredentialIdentity{kind, host, port, user}.account());
    }

    // Declared first and so destroyed last, after the state whose credential store refers to it.
    std::unique_ptr<InMemorySecretStore> secrets;
    std::shared_ptr<InMemoryPreferencesStore> store;
    std::shared_ptr<AppState> state;
};

TEST_F(AppStateProxySettings, PasswordIsStoredUnderTheNormalisedIdentity) {
    EXPECT_EQ(state->networkProxyPassword(), "s3cret");
    // The port was never set in the fixture, so 3128 is the one a new state starts with.
    EXPECT_EQ(stored(NetworkProxyKind::socks5, "proxy.lan", 3128, "alice"), "s3cret");
    // The password must not reach the preferences, which are saved apart from the secrets.
    EXPECT_FALSE(store->contains(preferenceKey("network.proxy.password")));

    // Blanks belong to the password: kept as typed in memory and in the store.
    state->setNetworkProxyPassword(" pass word ");
    EXPECT_EQ(state->networkProxyPassword(), " pass word ");
    EXPECT_EQ(stored(NetworkProxyKind::socks5, "proxy.lan", 3128, "alice"), " pass word ");
    // An empty password means none: the entry is deleted rather than stored as an empty string.
    state->setNetworkProxyPassword("");
    EXPECT_EQ(secrets->count(), 0u);
}

// A secret store that refuses every write, like a locked keyring.
class RefusingSecretStore final : public SecretStore {
public:
    // Reading still works, so the failures in the test come from writing and deleting alone.
    std::optional<std::string> get(const std::string& s, const std::string& a) override { return inner.get(s, a); }
    void set(const std::string&, const std::string&, const std::string&) override { throw SecretStoreError("keyring locked"); }
    void remove(const std::string&, const std::string&) override { throw SecretStoreError("keyring locked"); }
    InMemorySecretStore inner;
};

TEST(AppStateProxyPasswordFailures, FailedWritesAndDeletesAreReportedAndLogged) {
    RefusingSecretStore secrets;
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
    dependencies.networkProxyCredentialStore = std::make_shared<NetworkProxyCredentialStore>(secrets);
    auto state = AppState::make(std::move(dependencies), false);
    state->setNetworkProxyKind(NetworkProxyKind::httpConnect);
    state->setNetworkProxyAuthenticationEnabled(true);
    state->setNetworkProxyHost("proxy.lan");
    state->setNetworkProxyUsername("alice");
    // Kind, host and user are set, but there is no password to store yet, so the refusing store
    // has not caused a failure so far.
    EXPECT_FALSE(state->networkProxyCredentialFailure());
    state->setNetworkProxyPassword("s3cret");
    // No loop is run here: the failure must be known as soon as the setter returns.
    ASSERT_TRUE(state->networkProxyCredentialFailure());
    // The text for the user may wrap the reason in a sentence of its own, so it is searched, while
    // the log row's details must be the bare reason.
    EXPECT_NE(state->networkProxyCredentialFailure()->find("keyring locked"), std::string::npos);
    ASSERT_FALSE(state->logs().empty());
    EXPECT_EQ(state->logs().front().message, "Proxy password save failed");
    EXPECT_EQ(state->logs().front().level, LogRow::Level::err);
    EXPECT_EQ(state->logs().front().details, "keyring locked");

    // Turning authentication off deletes the password, and this too is refused. The newest row is
    // at the front of the log, so it now tells of the delete.
    state->setNetworkProxyAuthenticationEnabled(false);
    EXPECT_EQ(state->logs().front().message, "Proxy password delete failed");
    EXPECT_TRUE(state->networkProxyCredentialFailure());
}

// A state on `io` whose HTTP proxy "proxy.lan" asks for alice's password, kept in `secrets`.
std::shared_ptr<AppState> stateWithAnAuthenticatedProxy(SecretStore& secrets, boost::asio::io_context& io) {
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
    dependencies.networkProxyCredentialStore = std::make_shared<NetworkProxyCredentialStore>(secrets);
    // The state works on this loop and its credential store refers to the secrets, so the caller
    // must keep both alive longer than the state it gets back.
    dependencies.mainExecutor = io.get_executor();
    auto state = AppState::make(std::move(dependencies), false);
    state->setNetworkProxyKind(NetworkProxyKind::httpConnect);
    state->setNetworkProxyAuthenticationEnabled(true);
    state->setNetworkProxyHost("proxy.lan");
    state->setNetworkProxyUsername("alice");
    return state;
}

// A desktop keyring that never answers: typing the password, turning authentication off and editing the
// address (which moves the password) each return at once, and the main loop turns on while the keyring is
// waited for; each then says on the network page that the keyring is not answering. The typed password is
// never written to the log.
TEST(AppStateProxyPasswordFailures, ASilentKeyringNeverHoldsTheMainLoop) {
    test::SilentSecretService keyring;
    ASSERT_FALSE(keyring.busAddress().empty()) << "dbus-daemon did not start";
    // The 600 milliseconds are twice what a setter may take below, so a setter that sat through
    // this wait would fail the check.
    LibsecretSecretStore secrets(std::chrono::milliseconds(600));
    boost::asio::io_context io;
    auto state = stateWithAnAuthenticatedProxy(secrets, io);
    const auto notAnswering = state->localizedText("keyring.notAnswering");
    // Builds the whole expected sentence from the translated beginning and the translated reason,
    // and compares it exactly. With no failure reported it gives false.
    const auto failureSays = [&](const char* first) {
        const auto failure = state->networkProxyCredentialFailure();
        return failure && *failure == state->localizedText(first) + notAnswering;
    };

    using Clock = std::chrono::steady_clock;
    // The order matters: the typed password gives the change of address something to move, and
    // turning authentication off something to delete. The move reports a failed save because it
    // has to write under the new address.
    const std::vector<std::pair<std::function<void()>, const char*>> steps = {
        {[&] { state->setNetworkProxyPassword("typed s3cret"); },
         "Parola proxy nu a putut fi salvată în keyring-ul desktopului: "},
        {[&] { state->setNetworkProxyHost("proxy-2.lan"); }, "Parola proxy nu a putut fi salvată în keyring-ul desktopului: "},
        {[&] { state->setNetworkProxyAuthenticationEnabled(false); },
         "Parola proxy nu a putut fi ștearsă din keyring-ul desktopului: "},
    };
    for (const auto& [step, message] : steps) {
        SCOPED_TRACE(message);
        // A plain copy for the lambda below, since structured bindings cannot be captured by
        // lambdas before C++20.
        const char* first = message;
        // The first two steps end in the same sentence, so the text alone could be left over from
        // the step before. A grown log shows that the failure belongs to this step.
        const auto logged = state->logs().size();
        test::LoopTicks loop(io);
        const auto started = Clock::now();
        step();
        // Measures the setter call alone, before the loop is run.
        EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(300)) << "the setter waited for the keyring";
        // Nothing is logged yet when the setter returns, so the result can arrive only through the
        // loop that runs next.
        EXPECT_EQ(state->logs().size(), logged);
        ASSERT_TRUE(test::runLoopUntil(io, [&] { return state->logs().size() > logged && failureSays(first); },
                                       std::chrono::seconds(20)))
            << state->networkProxyCredentialFailure().value_or("no failure") << " / " << state->logs().size();
        EXPECT_EQ(state->logs().front().details, notAnswering);
        // The ticks show that the loop kept turning during the wait, and the longest gap shows
        // that it did not stall for a good part of it and catch up later.
        EXPECT_GT(loop.ticks(), 10) << "the loop stopped turning while the keyring was asked";
        EXPECT_LT(loop.longestGap(), std::chrono::milliseconds(100));
    }
    // Looks at all rows, not just the newest, and in both the message and the optional details.
    for (const auto& row : state->logs()) {
        EXPECT_EQ(row.message.find("typed s3cret"), std::string::npos);
        EXPECT_EQ(row.details.value_or("").find("typed s3cret"), std::string::npos);
    }
}

// A keyring that answers each write after a while, counting what it was asked.
class SlowSecretStore final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& s, const std::string& a) override { return inner.get(s, a); }
    // The direct forms act at once and are not counted, so the numbers in the test come from the
    // awaited forms below.
    void set(const std::string& s, const std::string& a, const std::string& secret) override { inner.set(s, a, secret); }
    void remove(const std::string& s, const std::string& a) override { inner.remove(s, a); }
    // The strings are taken by value because the coroutine is suspended for 50 milliseconds and
    // the caller's own may be gone when it goes on.
    boost::asio::awaitable<void> awaitSet(std::string s, std::string a, std::string secret) override {
        // Counted when the write begins, while the secret appears in the inner store only after
        // the wait. In between, a reader still sees the previous value.
        ++writes;
        boost::asio::steady_timer answer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(50));
        co_await answer.async_wait(boost::asio::use_awaitable);
        inner.set(s, a, secret);
    }
    // A delete takes as long as a write and adds to the same counter, which is why the test ends
    // with three.
    boost::asio::awaitable<void> awaitRemove(std::string s, std::string a) override {
        ++writes;
        boost::asio::steady_timer answer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(50));
        co_await answer.async_wait(boost::asio::use_awaitable);
        inner.remove(s, a);
    }
    // Says that the answer takes time. The test's counts rise only if the state then uses the
    // awaited forms.
    bool answersAtOnce() const override { return false; }
    InMemorySecretStore inner;
    int writes = 0;
};

// Each key typed in the password field asks to store the password so far: with a keyring that takes its time,
// one write runs and only the newest waits behind it, so the keyring gets the first and the last, and the last
// is kept. Turning authentication off afterwards deletes it.
TEST(AppStateProxyPasswordFailures, KeysTypedWhileTheKeyringWritesWaitForItAndTheLastIsKept) {
    // Secrets and loop are declared before the state, which refers to both and so has to be
    // destroyed first.
    SlowSecretStore secrets;
    boost::asio::io_context io;
    auto state = stateWithAnAuthenticatedProxy(secrets, io);
    const auto account = NetworkProxyCredentialIdentity{NetworkProxyKind::httpConnect, "proxy.lan", 3128, "alice"}.account();
    const auto stored = [&] { return secrets.inner.get(NetworkProxyCredentialStore::serviceName, account); };
    std::string typed;
    // The setter gets "s", "s3", "s3c" and so on up to "s3cret", six calls in a row before the
    // loop has run at all.
    for (const char key : std::string("s3cret")) state->setNetworkProxyPassword(typed += key);
    std::vector<std::optional<std::string>> seen;
    // Notes the stored value whenever it differs from the last one noted, so the list gives the
    // order of contents and not the number of looks.
    const auto watch = [&] {
        if (seen.empty() || seen.back() != stored()) seen.push_back(stored());
    };
    // The condition also does the watching: it is tried again and again while the loop runs, and
    // so catches the value between the two writes.
    ASSERT_TRUE(test::runLoopUntil(io, [&] { watch(); return stored() == "s3cret"; }, std::chrono::seconds(10)))
        << secrets.writes << " writes";
    // Six requests, two writes: "s" was taken first, and each later one replaced the one waiting
    // until "s3cret" was left.
    EXPECT_EQ(secrets.writes, 2);
    const std::vector<std::optional<std::string>> expected = {std::nullopt, "s", "s3cret"};
    EXPECT_EQ(seen, expected);
    state->setNetworkProxyAuthenticationEnabled(false);
    ASSERT_TRUE(test::runLoopUntil(io, [&] { return !stored(); }, std::chrono::seconds(10)));
    // The delete is the third request the keyring was given, after the two writes.
    EXPECT_EQ(secrets.writes, 3);
    EXPECT_FALSE(state->networkProxyCredentialFailure());
}

TEST_F(AppStateProxySettings, TurningTheProxyOffForgetsItsPasswordAndSwitchingKindsMovesIt) {
    // Kind is part of the identity, so the password is stored anew under the HTTP proxy and
    // removed from the SOCKS one.
    state->setNetworkProxyKind(NetworkProxyKind::httpConnect);
    EXPECT_EQ(stored(NetworkProxyKind::httpConnect, "proxy.lan", 3128, "alice"), "s3cret");
    EXPECT_EQ(stored(NetworkProxyKind::socks5, "proxy.lan", 3128, "alice"), std::nullopt);
    // The password has moved in the secret store but is not loaded back into the state, where it
    // now reads as empty.
    EXPECT_EQ(state->networkProxyPassword(), "");

    // Going back moves the password to the SOCKS identity again, so that the next step has
    // something there to delete.
    state->setNetworkProxyKind(NetworkProxyKind::socks5);
    state->setNetworkProxyKind(NetworkProxyKind::none);
    EXPECT_EQ(stored(NetworkProxyKind::socks5, "proxy.lan", 3128, "alice"), std::nullopt);
    // Authentication is switched off together with the proxy, and the line below checks that this
    // was saved too.
    EXPECT_FALSE(state->preferences().networkProxyAuthenticationEnabled);
    EXPECT_EQ(store->value(preferenceKey("network.proxy.authenticationEnabled")), PreferenceValue(false));

    // Without a proxy kind authentication cannot be turned on, and nothing is written.
    store->remove(preferenceKey("network.proxy.authenticationEnabled"));
    state->setNetworkProxyAuthenticationEnabled(true);
    EXPECT_FALSE(state->preferences().networkProxyAuthenticationEnabled);
    EXPECT_FALSE(store->contains(preferenceKey("network.proxy.authenticationEnabled")));
}

TEST_F(AppStateProxySettings, EditingAddressPortOrUserMovesTheStoredPassword) {
    // The edit to make and the identity under which the password must be found afterwards. The
    // kind stays socks5 in all cases.
    struct Case {
        std::string name;
        std::function<void(AppState&)> edit;
        std::string host;
        int port;
        std::string user;
    };
    const std::vector<Case> cases = {
        {"address", [](AppState& s) { s.setNetworkProxyHost("proxy2.lan"); }, "proxy2.lan", 3128, "alice"},
        {"port", [](AppState& s) { s.setNetworkProxyPort(1080); }, "proxy.lan", 1080, "alice"},
        {"user", [](AppState& s) { s.setNetworkProxyUsername("bob"); }, "proxy.lan", 3128, "bob"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Starts each case from the fixture's identity. Without this the new address of the first
        // case would remain, and the port case would look under the wrong host.
        build();
        testCase.edit(*state);
        EXPECT_EQ(stored(NetworkProxyKind::socks5, testCase.host, testCase.port, testCase.user), "s3cret");
        EXPECT_EQ(stored(NetworkProxyKind::socks5, "proxy.lan", 3128, "alice"), std::nullopt);
        // One entry in all means that the password was moved and not copied.
        EXPECT_EQ(secrets->count(), 1u);
        EXPECT_EQ(state->networkProxyPassword(), "");
    }
}

TEST_F(AppStateProxySettings, APasswordAlreadyStoredForTheNewIdentityWinsAndTheOldOneGoes) {
    // Put there directly, as if this password had been saved for the second proxy earlier.
    secrets->set(NetworkProxyCredentialStore::serviceName,
                NetworkProxyCredentialIdentity{NetworkProxyKind::socks5, "proxy2.lan", 3128, "alice"}.account(), "other");
    state->setNetworkProxyHost("proxy2.lan");
    // The existing "other" is kept and "s3cret" is dropped with its old identity, rather than
    // written over it.
    EXPECT_EQ(stored(NetworkProxyKind::socks5, "proxy2.lan", 3128, "alice"), "other");
    EXPECT_EQ(stored(NetworkProxyKind::socks5, "proxy.lan", 3128, "alice"), std::nullopt);

    // Only the letter case changed: the same identity, nothing moves.
    state->setNetworkProxyHost("PROXY2.lan");
    EXPECT_EQ(secrets->count(), 1u);
}

}  // namespace
}  // namespace kestrix
