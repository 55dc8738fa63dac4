/*
 * Checks how an app state turns RDP transport events into session snapshots, tab states, log lines
 * and notification items, and how it shuts down. A fake transport holds the callback that the
 * state installs and fires it from a second thread; the state queues the work on the fixture's
 * io_context, and it takes effect once the test calls poll(). Tests therefore follow one order:
 * build a fixture, seed the state, report an event, poll, then compare. One test needs no state
 * and calls the function that copies host fields into a snapshot directly.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace app_state_rdp_test {

using test::uuid;
using Status = RDPConnectionStatus;

// The saved hosts cover three cases: web1 offers SSH alone, windowsDesk RDP alone, and gateway SSH
// with RDP added. The fourth id, missing, must stay out of hostStore(), because a row below relies
// on the lookup finding no host.
const UUID web1 = uuid("A0000000-0000-4000-8000-000000000001");
const UUID windowsDesk = uuid("A0000000-0000-4000-8000-000000000003");
const UUID gateway = uuid("A0000000-0000-4000-8000-000000000004");
const UUID missing = uuid("A0000000-0000-4000-8000-0000000000FF");
// Fixed and well in the past, so a snapshot stamped with the current time compares greater, while
// a start time that was kept compares equal.
const Date connectedSince = Date::fromUnixSeconds(1700000000);

// Keeps the state's event callback and counts the ends of all sessions.
class FakeRDPTransport final : public RDPTransporting {
public:
    void setEventHandler(std::function<void(const RDPTransportEvent&)> handler) override { eventHandler = std::move(handler); }
    void disconnectAll() override {
        // The hook is optional: fixtures that leave it unset also destroy their state, and calling
        // an empty std::function would throw.
        if (disconnectedAll) disconnectedAll();
    }
    boost::asio::awaitable<RDPTransportConnectionOutcome> connect(RDPTransportConnectionRequest, bool) override {
        co_return RDPTransportConnectionOutcome{};
    }
    void disconnect(const UUID&) override {}
    boost::asio::awaitable<RDPConnectionTestResult> testConnection(std::string, std::int64_t, std::string,
                                                                   RDPSecurityMode) override {
        co_return RDPConnectionTestResult{};
    }
    boost::asio::awaitable<RDPActionResult> captureScreenshot(UUID) override { co_return RDPActionResult{}; }
    boost::asio::awaitable<RDPActionResult> sendSpecialKey(RDPSpecialKey, UUID) override { co_return RDPActionResult{}; }
    // Reports from a thread of its own, as the external client's watcher does.
    void report(const RDPTransportEvent& event) {
        // The event is copied into the thread, and join() makes the call synchronous: when
        // report() returns, the handler has finished and the test may read the state without a
        // lock. A handler must be installed first, since an exception from an empty one would end
        // the process on that thread.
        std::thread([this, event] { eventHandler(event); }).join();
    }

    std::function<void(const RDPTransportEvent&)> eventHandler;
    std::function<void()> disconnectedAll;
};

// Builds saved preferences with three hosts that share address, port and user, so tests can tell
// them apart by id, name and kinds only.
std::shared_ptr<InMemoryPreferencesStore> hostStore() {
    const auto host = [](const UUID& id, const char* name, const char* kind) {
        return nlohmann::json{{"id", id.uuidString()}, {"name", name}, {"address", "10.9.0.7"}, {"port", 3389},
                              {"user", "ana"},         {"kind", kind}, {"health", "online"}};
    };
    auto both = host(gateway, "gateway", "ssh");
    // Braces around a single string make a JSON array with one element, not a string. This entry
    // is what lets a host of kind ssh accept RDP events too.
    both["supportedKinds"] = {"rdp"};
    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setValue("app.preferences.hosts.saved",
                    test::jsonBytes(nlohmann::json::array(
                        {host(web1, "web-1", "ssh"), host(windowsDesk, "win-desk", "rdp"), both})));
    return store;
}

// Members are destroyed in reverse order, so the state goes first and the transport and io_context
// it uses are still alive while it shuts down. Keep io declared first.
struct Fixture {
    boost::asio::io_context io;
    std::shared_ptr<FakeRDPTransport> transport = std::make_shared<FakeRDPTransport>();
    std::shared_ptr<AppState> state;

    explicit Fixture(AppStateHooks hooks = {}, bool background = false,
                     std::shared_ptr<ScreenLockNotifier> notifier = nullptr) {
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = hostStore();
        // Work for the main executor waits in io until a test polls, which lets tests look at the
        // state both before and after an event is applied.
        dependencies.mainExecutor = io.get_executor();
        dependencies.rdpTransport = transport;
        dependencies.screenLockNotifier = std::move(notifier);
        dependencies.hooks = std::move(hooks);
        state = AppState::make(std::move(dependencies), background);
    }

    // Matches on host and route together, because gateway has both an RDP and a terminal tab.
    // Throwing makes the test fail at once when the tab is absent.
    const SessionTab& tab(const UUID& hostID, AppRoute route) const {
        for (const auto& tab : state->tabs()) {
            if (tab.hostID == hostID && tab.route == route) return tab;
        }
        throw std::runtime_error("no such tab");
    }
};

TEST(AppStateRDP, TransportEventsBecomeTheSnapshotTheTabsAndOneLogLine) {
    struct Row {
        const char* name;
        RDPTransportEvent event;
        // Nothing at all changes when empty.
        std::optional<Status> status;
        // An event without a latency keeps the seeded 17, while one that carries a value replaces
        // it, as 250 and 42 do below.
        std::optional<std::int64_t> latency;
        // Of the applied rows, only the connected one keeps the seeded start time; the other
        // statuses clear it.
        std::optional<Date> connectedAt;
        SessionTab::State rdpTab;
        LogRow::Level level;
    };
    const std::vector<Row> rows = {
        {"connecting", {windowsDesk, Status::connecting, "Se negociază sesiunea RDP.", std::nullopt}, Status::connecting,
         17, std::nullopt, SessionTab::State::connecting, LogRow::Level::info},
        {"timeout", {windowsDesk, Status::timeout, "client timed out after 30 s", std::nullopt}, Status::timeout, 17,
         std::nullopt, SessionTab::State::disconnected, LogRow::Level::warn},
        {"connection lost with a latency", {windowsDesk, Status::connectionLost, "socket closed", 250},
         Status::connectionLost, 250, std::nullopt, SessionTab::State::disconnected, LogRow::Level::warn},
        {"connected keeps its start", {windowsDesk, Status::connected, "session up", 42}, Status::connected, 42,
         connectedSince, SessionTab::State::connected, LogRow::Level::info},
        {"disconnected", {windowsDesk, Status::disconnected, "client exited", std::nullopt}, Status::disconnected, 17,
         std::nullopt, SessionTab::State::disconnected, LogRow::Level::info},
        {"a host with SSH and RDP", {gateway, Status::reconnecting, "retrying", std::nullopt}, Status::reconnecting,
         17, std::nullopt, SessionTab::State::connecting, LogRow::Level::info},
        {"a host that no longer exists", {missing, Status::connected, "late", std::nullopt}, std::nullopt,
         std::nullopt, std::nullopt, SessionTab::State::disconnected, LogRow::Level::info},
        {"an SSH-only host", {web1, Status::connected, "stray", std::nullopt}, std::nullopt, std::nullopt,
         std::nullopt, SessionTab::State::disconnected, LogRow::Level::info},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Outlives the state, which cancels the connection task left when it goes.
        bool cancelled = false;
        // A new fixture for each row keeps snapshots, tabs and logs of one event out of the next.
        Fixture fixture;
        auto& state = *fixture.state;
        // Both RDP hosts start out connected, so an event for one can also be checked for leaving
        // the other alone.
        for (const auto& hostID : {windowsDesk, gateway}) {
            state.openHost(*state.hostByID(hostID), AppRoute::rdp, false);
            state.ensureRDPSessionSnapshot(hostID, [](RDPSessionSnapshot& snapshot) {
                snapshot.status = Status::connected;
                snapshot.connectedAt = connectedSince;
                snapshot.latencyMilliseconds = 17;
            });
            state.applyRDPSnapshotToTabs(hostID);
        }
        // A terminal tab on the same host shows whether an RDP event leaks into another route; it
        // has to stay disconnected.
        state.openHost(*state.hostByID(gateway), AppRoute::terminal, false);
        // Registered even for the unknown and the SSH-only host, so those rows can prove that an
        // ignored event leaves the task running.
        state.setRDPConnectionTask(row.event.hostID, [&cancelled] { cancelled = true; });
        // These are copies. References would change along with the state and make the comparisons
        // below pass trivially.
        const auto snapshotsBefore = state.rdpSessionSnapshotsByHostID();
        const auto tabsBefore = state.tabs();
        const auto logCount = state.logs().size();

        fixture.transport->report(row.event);
        EXPECT_EQ(state.rdpSessionSnapshotsByHostID(), snapshotsBefore) << "applied off the main thread";
        // Runs the queued work on the test's own thread and returns without waiting for timers.
        fixture.io.poll();

        if (!row.status) {
            EXPECT_EQ(state.rdpSessionSnapshotsByHostID(), snapshotsBefore);
            EXPECT_EQ(state.tabs(), tabsBefore);
            EXPECT_EQ(state.logs().size(), logCount);
            // Must be read before the iteration ends, since destroying the fixture cancels the
            // remaining task and sets the flag.
            EXPECT_FALSE(cancelled);
            continue;
        }
        const auto& snapshot = state.rdpSessionSnapshotsByHostID().at(row.event.hostID);
        EXPECT_EQ(snapshot.status, *row.status);
        EXPECT_EQ(snapshot.message, row.event.message);
        EXPECT_EQ(snapshot.latencyMilliseconds, row.latency);
        EXPECT_EQ(snapshot.connectedAt, row.connectedAt);
        EXPECT_GT(snapshot.updatedAt, connectedSince);
        // Every applied row ends the stored task, including connecting and reconnecting.
        EXPECT_TRUE(cancelled);
        EXPECT_FALSE(state.hasRDPConnectionTask(row.event.hostID));
        EXPECT_EQ(fixture.tab(row.event.hostID, AppRoute::rdp).state, row.rdpTab);
        if (row.event.hostID == gateway) {
            EXPECT_EQ(fixture.tab(gateway, AppRoute::terminal).state, SessionTab::State::disconnected);
        } else {
            EXPECT_EQ(fixture.tab(gateway, AppRoute::rdp).state, SessionTab::State::connected);
        }

        ASSERT_EQ(state.logs().size(), logCount + 1);
        // The newest log line is at the front. It holds the status title as its message and the
        // transport's own text as details.
        const auto& line = state.logs().front();
        EXPECT_EQ(line.hostID, row.event.hostID);
        EXPECT_EQ(line.hostName, state.hostByID(row.event.hostID)->name);
        EXPECT_EQ(line.source, "RDP");
        EXPECT_EQ(line.level, row.level);
        EXPECT_EQ(line.message, title(*row.status));
        EXPECT_EQ(line.category, LogRow::Category::rdp);
        EXPECT_EQ(line.details, row.event.message);
        EXPECT_FALSE(line.sessionID);
    }
}

// Records each shutdown step in one list, so the comparison checks the order as well as the
// presence of the steps.
TEST(AppStateRDP, TeardownEndsObserverTimersTasksAndSessionsInOrder) {
    std::vector<std::string> calls;
    auto notifier = std::make_shared<test::FakeScreenLockNotifier>();
    AppStateHooks hooks;
    // Runs during teardown and notes whether the screen lock handler was already removed; if it
    // was not, the longer text makes the comparison fail.
    hooks.cancelDashboardRefresh = [&] {
        calls.push_back(notifier->handlerCount() == 0 ? "dashboard refresh"
                                                      : "dashboard refresh while observing the screen lock");
    };
    Fixture fixture(hooks, true, notifier);
    fixture.transport->disconnectedAll = [&] { calls.push_back("rdp sessions"); };
    fixture.state->setRDPConnectionTask(windowsDesk, [&] { calls.push_back("rdp task"); });
    fixture.io.poll();
    // An io_context stops when poll() finds no work left, so one that is still running proves a
    // pending timer.
    ASSERT_FALSE(fixture.io.stopped()) << "the dashboard timer waits";
    ASSERT_EQ(notifier->handlerCount(), 1u);

    // A copy of the callback stands in for a transport that reports after the state is gone.
    const auto handler = fixture.transport->eventHandler;
    // Drops the fixture's reference; the checks that follow need the state's destructor to have
    // run here.
    fixture.state.reset();
    EXPECT_EQ(calls, (std::vector<std::string>{"dashboard refresh", "rdp task", "rdp sessions"}));
    EXPECT_EQ(notifier->handlerCount(), 0u);

    // The timer was cancelled, and an event after the state is gone is dropped.
    handler(RDPTransportEvent{windowsDesk, Status::connected, "late", std::nullopt});
    fixture.io.poll();
    // The cancelled timer's handler has run and nothing else is queued, so the context is out of
    // work and stops.
    EXPECT_TRUE(fixture.io.stopped());
}

TEST(AppStateRDP, NoBackgroundWorkStartsWithServicesOffEvenWithATransport) {
    Fixture fixture;
    ASSERT_TRUE(fixture.transport->eventHandler) << "the transport's callback is installed at creation";
    // Zero handlers run and the context stops at once, so creation queued no work and left no
    // timer.
    EXPECT_EQ(fixture.io.poll(), 0u);
    EXPECT_TRUE(fixture.io.stopped());
}

// Host settings overwrite name, address, user, quality and clipboard, while status, start time and
// latency belong to the session and survive.
TEST(AppStateRDP, HostFieldsRefreshTheSnapshotButKeepItsSession) {
    Host host;
    host.id = windowsDesk;
    host.name = "win-desk";
    host.address = "10.9.0.8";
    host.user = "ana";
    host.kind = Host::Kind::rdp;
    RDPConfiguration configuration;
    // A domain is put before the user with a backslash, so CORP and ana give CORP\ana; without a
    // configuration, as checked at the end, the user stands alone.
    configuration.domain = "CORP";
    configuration.quality = RDPQualityPreset::highQuality;
    configuration.clipboardEnabled = false;
    host.rdpConfiguration = configuration;

    struct Row {
        const char* name;
        Status status;
        std::optional<std::string> message;
        // The message survives only if the session is live and has one; otherwise the status's
        // standard detail text takes its place.
        std::optional<std::string> expectedMessage;
    };
    const std::vector<Row> rows = {
        {"a live session keeps its message", Status::connected, "session up", "session up"},
        {"a live session without a message gets the detail", Status::connected, std::nullopt,
         std::string(detail(Status::connected))},
        {"a disconnected session shows the detail", Status::disconnected, "client exited",
         std::string(detail(Status::disconnected))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RDPSessionSnapshot snapshot;
        snapshot.status = row.status;
        snapshot.message = row.message;
        snapshot.connectedAt = connectedSince;
        snapshot.latencyMilliseconds = 31;
        snapshot.hostname = "old-name";
        applyRDPHostFields(snapshot, host);
        EXPECT_EQ(snapshot.hostname, "win-desk");
        EXPECT_EQ(snapshot.ipAddress, "10.9.0.8");
        EXPECT_EQ(snapshot.remoteUser, "CORP\\ana");
        EXPECT_EQ(snapshot.quality, RDPQualityPreset::highQuality);
        EXPECT_FALSE(snapshot.clipboardEnabled);
        EXPECT_EQ(snapshot.message, row.expectedMessage);
        EXPECT_EQ(snapshot.status, row.status);
        EXPECT_EQ(snapshot.connectedAt, connectedSince);
        EXPECT_EQ(snapshot.latencyMilliseconds, 31);
    }
    host.rdpConfiguration.reset();
    RDPSessionSnapshot snapshot;
    applyRDPHostFields(snapshot, host);
    EXPECT_EQ(snapshot.remoteUser, "ana");
}

TEST(AppStateRDP, TheNotificationBellSeesAConnectedRDPHost) {
    Fixture fixture;
    const auto id = "host-connected:" + windowsDesk.uuidString() + ":rdp";
    // Reads the items anew on each call, so the same check serves before and after the event.
    const auto hasItem = [&] {
        for (const auto& item : fixture.state->notificationCenter().notificationItems()) {
            if (item.id == id) return true;
        }
        return false;
    };
    EXPECT_FALSE(hasItem());
    fixture.transport->report({windowsDesk, Status::connected, "session up", std::nullopt});
    // This has to be the first poll: polling an idle context stops it, and a later poll would then
    // run nothing without a restart.
    fixture.io.poll();
    EXPECT_TRUE(hasItem());
}

}  // namespace app_state_rdp_test
}  // namespace kestrix
