/*
 * Checks what AppState makes of its preferences store when it is built. Most tests put raw bytes
 * into an in-memory store, build the state over it, and compare both the collections it exposes
 * and the bytes left behind. The stored side matters because loading also writes: it drops records
 * and clears references, yet must leave a value alone when nothing changed or no copy could be
 * kept. One test polls an io_context by hand to fix the order of the background services, and the
 * last two cover dashboard refresh ticks and the executor the services need.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

#include "model/JSONCoding.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace app_state_startup_test {

using test::fixtureBytes;
using test::jsonBytes;
using test::makeState;
using test::uuid;

// The tests write under these keys before the state is built and read them back afterwards, so
// they must match the keys AppState uses; otherwise the state would load as if nothing were
// stored.
const std::string hostsKey = "app.preferences.hosts.saved";
const std::string foldersKey = "app.preferences.hosts.folders";
const std::string routesKey = "app.preferences.hosts.preferredConsoleRoutes";

// The expectations name the hosts of hosts.json by these identifiers, so the fixture and this list
// have to change together.
const UUID web1 = uuid("A0000000-0000-4000-8000-000000000001");
const UUID sampleAPI = uuid("A0000000-0000-4000-8000-000000000002");
const UUID namesake = uuid("A0000000-0000-4000-8000-000000000003");
const UUID sameAddress = uuid("A0000000-0000-4000-8000-000000000004");
const UUID lab = uuid("A0000000-0000-4000-8000-000000000006");
const UUID windowsDesk = uuid("A0000000-0000-4000-8000-000000000007");
const UUID folderID = uuid("F0000000-0000-4000-8000-000000000001");

// Keeps the order of the list, so comparing the result checks the order of the hosts as well as
// which ones are there.
std::vector<UUID> ids(const std::vector<Host>& hosts) {
    std::vector<UUID> result;
    for (const auto& host : hosts) result.push_back(host.id);
    return result;
}

// The id text doubles as the name, and addresses and ports are the same throughout, so the rules
// differ only in identity and in the host they belong to, which is what loading filters on.
PortForwardRule rule(const char* id, const UUID& hostID) {
    PortForwardRule rule;
    rule.id = uuid(id);
    rule.name = id;
    rule.hostID = hostID;
    rule.localAddress = "127.0.0.1";
    rule.localPort = 8080;
    rule.remoteAddress = "127.0.0.1";
    rule.remotePort = 80;
    return rule;
}

// The hosts fixture with its folder, console routes, forwarding rules and a macro saved mid-run.
std::shared_ptr<InMemoryPreferencesStore> fixtureStore() {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setValue(hostsKey, fixtureBytes("hosts.json"));
    HostFolder folder{folderID, "Web", Date::fromUnixSeconds(1700000000), 0};
    store->setValue(foldersKey, jsonBytes(arrayToJSON(std::vector{folder}, DateCoding::secondsSinceReferenceDate)));
    // Of the three entries only the middle one should survive: the first does not parse as a UUID,
    // and the last is well formed but belongs to no saved folder.
    store->setValue("app.preferences.hosts.expandedFolderIDs",
                    jsonBytes({"not-a-uuid", folderID.uuidString(), "F0000000-0000-4000-8000-000000000009"}));
    // Two of the four routes should be kept, terminal for web1 and rdp for windowsDesk. The sftp
    // entry is expected to go although its host stays, and the last entry goes with its host.
    store->setValue(routesKey, jsonBytes({{web1.uuidString(), "terminal"},
                                          {windowsDesk.uuidString(), "rdp"},
                                          {namesake.uuidString(), "sftp"},
                                          {sampleAPI.uuidString(), "terminal"}}));
    // The rules differ in the fate of their host: the first stays, the second is reached over RDP
    // only, and the third is dropped at load. Only the first rule should end up in forwards().
    const std::vector rules{rule("B0000000-0000-4000-8000-000000000001", web1),
                            rule("B0000000-0000-4000-8000-000000000002", windowsDesk),
                            rule("B0000000-0000-4000-8000-000000000003", sampleAPI)};
    store->setValue("app.preferences.portForward.rules",
                    jsonBytes(arrayToJSON(rules, DateCoding::secondsSinceReferenceDate)));

    Macro macro;
    macro.id = uuid("C0000000-0000-4000-8000-000000000001");
    macro.name = "Restart";
    macro.steps.resize(2);
    macro.steps[0].state = Macro::Step::StepState::success;
    // A step cannot still be running after a restart, so loading has to settle this one. It
    // carries a start time because the skipped step is expected to get a duration; step 0 is
    // already finished and must come through unchanged.
    macro.steps[1].state = Macro::Step::StepState::running;
    macro.steps[1].startedAt = Date::fromUnixSeconds(1700000000);
    macro.lastRun = Macro::RunRecord{};
    macro.lastRun->status = Macro::RunStatus::running;
    store->setValue("app.preferences.macros.saved",
                    jsonBytes(arrayToJSON(std::vector{macro}, DateCoding::secondsSinceReferenceDate)));
    return store;
}

TEST(AppStateStartup, LoadsTheFixtureCollectionsAndOpensOneHomeTab) {
    auto store = fixtureStore();
    const auto state = makeState(store);

    // The sample machine goes only when name and address both match; TEMP goes only in upper case.
    EXPECT_EQ(ids(state->hosts()), (std::vector{web1, namesake, sameAddress, lab, windowsDesk}));
    EXPECT_EQ(state->hosts()[0].folderID, folderID);
    // The host itself stays; only its folder reference is cleared.
    EXPECT_EQ(state->hostByID(lab)->folderID, std::nullopt);
    EXPECT_EQ(state->expandedHostFolderIDs(), std::set<UUID>{folderID});
    EXPECT_EQ(state->preferredConsoleRoutesByHostID(),
              (std::map<UUID, AppRoute>{{web1, AppRoute::terminal}, {windowsDesk, AppRoute::rdp}}));

    ASSERT_EQ(state->tabs().size(), 1u);
    const auto& home = state->tabs().front();
    EXPECT_EQ(home.title, "Home");
    EXPECT_EQ(home.route, AppRoute::home);
    EXPECT_EQ(home.state, SessionTab::State::connected);
    EXPECT_EQ(home.hostID, std::nullopt);
    EXPECT_EQ(state->activeTabID(), home.id);
    EXPECT_EQ(state->route(), AppRoute::home);

    // Rules of a deleted host or an RDP-only host are left out and get no runtime snapshot.
    ASSERT_EQ(state->forwards().size(), 1u);
    EXPECT_EQ(state->forwards()[0].hostID, web1);
    EXPECT_EQ(state->portForwardStatesByRuleID(),
              (std::map<UUID, PortForwardRuntimeSnapshot>{{state->forwards()[0].id, PortForwardRuntimeSnapshot{}}}));
    EXPECT_EQ(state->rdpSessionSnapshotsByHostID().size(), 1u);
    EXPECT_TRUE(state->rdpSessionSnapshotsByHostID().contains(windowsDesk));

    ASSERT_EQ(state->macros().size(), 1u);
    const auto& macro = state->macros()[0];
    EXPECT_EQ(macro.lastRun->status, Macro::RunStatus::cancelled);
    EXPECT_TRUE(macro.lastRun->finishedAt.has_value());
    EXPECT_EQ(macro.steps[0].state, Macro::Step::StepState::success);
    EXPECT_EQ(macro.steps[1].state, Macro::Step::StepState::skipped);
    EXPECT_GT(*macro.steps[1].duration, 0.0);

    // The dropped hosts and the cleared folder reference are gone from storage; the rules stay stored.
    const auto stored = arrayFromJSON<Host>(test::storedJSON(*store, hostsKey), DateCoding::secondsSinceReferenceDate);
    EXPECT_EQ(stored, state->hosts());
    EXPECT_EQ(test::storedJSON(*store, routesKey),
              nlohmann::json({{web1.uuidString(), "terminal"}, {windowsDesk.uuidString(), "rdp"}}));
    EXPECT_EQ(test::storedJSON(*store, "app.preferences.portForward.rules").size(), 3u);
}

// The state works with the one host it could read but may not save that shortened list, since this
// would overwrite the only remaining form of the damaged bytes.
TEST(AppStateStartup, ADamagedHostListKeepsItsReadableHostsAndWithoutACopyStaysAsItWas) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    // The second host's port is text, and the list is cut short after it.
    const auto damaged = fixtureBytes("hosts-damaged.json");
    store->setValue(hostsKey, damaged);
    const auto routes = jsonBytes({{web1.uuidString(), "terminal"}});
    store->setValue(routesKey, routes);

    const auto state = makeState(store);
    const auto& logged = state->logs();

    EXPECT_EQ(ids(state->hosts()), std::vector{web1});
    // A store without a file keeps no copy: nothing is written over the value.
    EXPECT_EQ(store->data(hostsKey), damaged);
    EXPECT_EQ(store->data(routesKey), routes);
    // One row covers the whole value, and its details carry the key and the number of records
    // read, so the log tells which list was hit and how much was saved.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, LogRow::Level::warn);
    EXPECT_EQ(logged[0].category, LogRow::Category::app);
    ASSERT_TRUE(logged[0].details.has_value());
    EXPECT_NE(logged[0].details->find(hostsKey), std::string::npos);
    EXPECT_NE(logged[0].details->find("1 records read"), std::string::npos) << *logged[0].details;
    const auto notice = state->storedDataNotificationItem();
    ASSERT_TRUE(notice.has_value());
    EXPECT_NE(notice->message.find("storage.notice.noCopy"), std::string::npos) << notice->message;
}

TEST(AppStateStartup, StoredValuesAreRewrittenOnlyWhenLoadingChangedThem) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> hosts;
        bool rewritten;
    };
    const std::vector<Case> cases = {
        {"nothing dropped", fixtureBytes("hosts-kept.json"), false},
        {"a sample machine dropped", fixtureBytes("hosts.json"), true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue(hostsKey, testCase.hosts);
        // The returned state is dropped at once: building it has already done the loading and any
        // writing, and the store lives on through the pointer held here.
        makeState(store);
        // The comparison is of bytes, so saving the same hosts in another formatting would count
        // as a rewrite too, while saving identical bytes would go unnoticed.
        EXPECT_EQ(store->data(hostsKey) != testCase.hosts, testCase.rewritten);
    }
}

TEST(AppStateStartup, UnreadableFoldersLeaveTheHostsInTheirFolders) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setValue(hostsKey, fixtureBytes("hosts-kept.json"));
    auto hosts = test::storedJSON(*store, hostsKey);
    hosts[0]["folderID"] = folderID.uuidString();
    // The edited list is encoded again and exactly these bytes are kept, so that the check below
    // can tell a rewrite by the state from the edit made here.
    const auto storedHosts = jsonBytes(hosts);
    store->setValue(hostsKey, storedHosts);
    // The list breaks off inside its first record, so no folder can be read from it.
    const std::vector<std::uint8_t> damagedFolders{'[', '{'};
    store->setValue(foldersKey, damagedFolders);

    const auto state = makeState(store);
    EXPECT_TRUE(state->hostFolders().empty());
    // Unreadable must not be treated as empty. If the folders were taken as an empty list, this
    // reference would point nowhere and be cleared, and the grouping would be lost even if the
    // folders were recovered later.
    EXPECT_EQ(state->hosts()[0].folderID, folderID);
    EXPECT_EQ(store->data(hostsKey), storedHosts);
    EXPECT_EQ(store->data(foldersKey), damagedFolders);
}

TEST(AppStateStartup, FirstLaunchHasDefaultsAndWritesNoCollection) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    AppStateHooks hooks;
    hooks.defaultMacroCatalogue = [] {
        Macro macro;
        macro.name = "Disk usage";
        return std::vector{macro};
    };
    hooks.defaultSnippetCatalogue = [] { return std::vector<Snippet>(2); };
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = store;
    dependencies.defaultUpdateChannelIsBeta = true;
    dependencies.hooks = hooks;
    const auto state = AppState::make(std::move(dependencies), false);

    EXPECT_TRUE(state->hosts().empty());
    EXPECT_TRUE(state->hostFolders().empty());
    EXPECT_TRUE(state->forwards().empty());
    EXPECT_TRUE(state->dashboardAlertRules().empty());
    EXPECT_EQ(state->macros().size(), 1u);
    EXPECT_EQ(state->snippets().size(), 2u);
    EXPECT_EQ(state->tabs().size(), 1u);
    EXPECT_TRUE(state->preferences().betaUpdatesEnabled);
    EXPECT_EQ(state->aiProviderSettings().aiFeatureRoutes(), defaultAIFeatureRoutes());
    // Empty lists in memory must not turn into stored empty lists, so both keys have to stay
    // absent.
    EXPECT_FALSE(store->contains(hostsKey));
    EXPECT_FALSE(store->contains(routesKey));
}

TEST(AppStateStartup, BackgroundServicesStartOnlyWhenSwitchedOnAndInOrder) {
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        std::vector<std::string> calls;
        // The connection requests of the two saved hosts are made before any service starts.
        const auto record = [&calls](std::string name) {
            return [&calls, name](AppState& s) {
                calls.push_back(name + " after " + std::to_string(s.sshRequestsByHostID().size()) + " requests");
            };
        };
        AppStateHooks hooks;
        // The agent probe is a task on the main thread.
        hooks.probeSSHAgent = [&calls]() -> boost::asio::awaitable<SSHAgentRuntimeStatus> {
            // A coroutine lambda reads its captures through the closure, so the closure must still
            // exist when the task is run by the poll below.
            calls.push_back("agent");
            co_return SSHAgentRuntimeStatus{};
        };
        hooks.startDashboardRefreshLoop = record("dashboard");
        // Never backed up: the start-up makes the day's automatic backup at once.
        hooks.performAutomaticBackup = record("backup");
        auto notifier = std::make_shared<test::FakeScreenLockNotifier>();
        notifier->subscribed = [&calls] { calls.push_back("screenLock"); };
        auto client = std::make_shared<test::CountingUpdateClient>();

        // Declared before the state so that it is destroyed after it, since the state is given an
        // executor of this context and may have timers on it.
        boost::asio::io_context io;
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
        dependencies.preferencesDefaults->setValue(hostsKey, fixtureBytes("hosts-kept.json"));
        dependencies.mainExecutor = io.get_executor();
        dependencies.screenLockNotifier = notifier;
        dependencies.updates.appUpdateClient = client;
        // A build with an update server; the counting client answers for it.
        dependencies.updates.appUpdateBaseURL = "https://updates.kestrix.app/";
        dependencies.hooks = hooks;
        const auto state = AppState::make(std::move(dependencies), enabled);
        // The update check is a task on the main thread; the ready work runs, the refresh timers stay.
        const auto ran = io.poll();
        // The client only collects what it was asked, so this entry is added after the poll. Its
        // last place in the list follows from that and does not show whether the check ran before
        // or after the agent probe.
        if (!client->asked.empty()) calls.push_back("updates");
        // The fixture holds two hosts, so a service started before both requests were made would
        // note 0 or 1 instead of 2.
        const std::vector<std::string> expected =
            enabled ? std::vector<std::string>{"screenLock", "dashboard after 2 requests", "backup after 2 requests",
                                               "agent", "updates"}
                    : std::vector<std::string>{};
        EXPECT_EQ(calls, expected);
        ASSERT_EQ(state->sshRequestsByHostID().size(), 2u);
        for (const auto& [hostID, request] : state->sshRequestsByHostID()) {
            EXPECT_EQ(request.authMethod, SSHAuthMethod::privateKey(std::string(AppState::defaultSSHKeyPath)));
        }
        EXPECT_EQ(state->automaticBackupTimerRunning(), enabled);
        // Nothing was left pending on the main thread: no timer, no task.
        if (!enabled) {
            // poll() stops a context that has no work left, so a count of 0 together with
            // stopped() means that nothing was queued and nothing is still waiting.
            EXPECT_EQ(ran, 0u);
            EXPECT_TRUE(io.stopped());
        }
    }
}

}  // namespace app_state_startup_test
}  // namespace kestrix

namespace kestrix {
namespace app_state_startup_test {

// The hook only counts and reports no end, so the refresh stays running until
// dashboardRefreshFinished() is called. The first tick starts it, the second finds it running and
// is skipped, and the third, after the end, brings the count to 2.
TEST(AppStateDashboardRefresh, TicksNeverOverlapARunningRefresh) {
    int started = 0;
    AppStateHooks hooks;
    hooks.startDashboardRefresh = [&](AppState&) { ++started; };
    const auto state = test::makeState(std::make_shared<InMemoryPreferencesStore>(), hooks);

    state->dashboardRefreshTick();
    state->dashboardRefreshTick();
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(state->dashboardRefreshRunning());
    state->dashboardRefreshFinished();
    state->dashboardRefreshTick();
    EXPECT_EQ(started, 2);
}

// No mainExecutor is set. With the services off this is accepted, as the first-launch test shows,
// but with them on make() must throw instead of starting tasks that have nowhere to run.
TEST(AppStateDashboardRefresh, BackgroundServicesNeedTheMainThreadExecutor) {
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
    EXPECT_THROW(AppState::make(std::move(dependencies), true), std::invalid_argument);
}

}  // namespace app_state_startup_test
}  // namespace kestrix
