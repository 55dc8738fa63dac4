/*
 * These tests check which items the notification center lists for host warnings, live connections
 * and an available update, and how marking them seen and clearing them changes that list. The
 * fixture writes hosts into an in-memory preferences store, builds a state from it, pushes
 * connection changes in through its report helpers and reads the list back. Its state is null
 * until start has run, so start comes before the report helpers and items. The update test builds
 * a state of its own around a stub release client and drives the check on a local io_context.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "model/JSONCoding.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"

namespace kestrix {
namespace app_state_notification_items_test {

// Address, user and port are the same for each host built here, so hosts differ only in id, name,
// kind and alert text.
Host host(const std::string& name, Host::Kind kind, std::optional<std::string> alertText = std::nullopt) {
    auto value = test::savedHost(name, "10.7.0.1", "ops", 22, kind);
    value.alertText = std::move(alertText);
    return value;
}

// The given kind stays the host's own kind while both kinds are offered, which lets a test tell
// the preferred console from the merely available one.
Host dualHost(const std::string& name, Host::Kind kind) {
    auto value = host(name, kind);
    value.supportedKinds = std::vector{Host::Kind::ssh, Host::Kind::rdp};
    return value;
}

std::vector<std::string> idsOf(const std::vector<AppNotificationItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

// A state over saved hosts whose terminal tabs get real, unconnected sessions.
class AppStateNotificationItems : public ::testing::Test {
protected:
    // May be called again within one test: each call replaces the state with one built from a new
    // store, so nothing reported to the earlier state remains.
    void start(const std::vector<Host>& hosts) {
        AppStateDependencies dependencies;
        runtime.provide(dependencies);
        // Assigned after provide, so the state reads the store seeded here whatever provide has
        // filled in.
        dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
        dependencies.preferencesDefaults->setValue(
            "app.preferences.hosts.saved", test::jsonBytes(arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate)));
        state = AppState::make(std::move(dependencies), false);
    }

    // Opens the host's terminal tab and reports the state from its session.
    void reportSSH(const Host& subject, SSHConnectionState connection) {
        // Opening comes first because it makes this host's session the active one, which the next
        // step fetches.
        state->openHost(subject, AppRoute::terminal, false);
        const auto session = state->activeTerminalSessionModel();
        // A fatal assertion leaves only this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(session);
        session->setConnectionState(connection);
    }

    // No tab is opened here: the event carries the host's id and goes straight to the state.
    void reportRDP(const Host& subject, RDPConnectionStatus status) {
        state->handleRDPTransportEvent(RDPTransportEvent{subject.id, status, "", std::nullopt});
    }

    std::vector<AppNotificationItem> items() const { return state->notificationCenter().notificationItems(); }

    // Declared before the state and therefore destroyed after it, so the runtime outlasts the
    // sessions that the state holds.
    test::TerminalSessionRuntime runtime;
    std::shared_ptr<AppState> state;
};

// Both hosts share name and alert text, so only the host id inside the item id keeps their two
// warnings apart.
TEST_F(AppStateNotificationItems, HostsWithTheSameNameKeepTheirOwnItems) {
    const auto first = host("web", Host::Kind::ssh, "disk full");
    const auto second = host("web", Host::Kind::ssh, "disk full");
    start({first, second});
    reportSSH(first, SSHConnectionState::Case::connected);

    const auto listed = items();
    // The order matters here: warnings in the order of the saved hosts, then the connection.
    EXPECT_EQ(idsOf(listed), (std::vector<std::string>{
                                 "host-warning:" + first.id.uuidString() + ":disk full",
                                 "host-warning:" + second.id.uuidString() + ":disk full",
                                 "host-connected:" + first.id.uuidString() + ":ssh",
                             }));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].hostID, first.id);
    EXPECT_EQ(listed[1].hostID, second.id);

    // Clearing the first host's notices hides nothing of the second one.
    state->notificationCenter().clearNotifications();
    // The second host's warning was cleared along with the rest and stays hidden. Its later
    // connection has an id that was never cleared, so exactly that one item is listed and unseen.
    EXPECT_TRUE(items().empty());
    reportSSH(second, SSHConnectionState::Case::connected);
    EXPECT_EQ(idsOf(items()), std::vector<std::string>{"host-connected:" + second.id.uuidString() + ":ssh"});
    EXPECT_EQ(state->notificationCenter().unseenNotificationCount(), 1u);
}

// An item needs the state connected, not connecting or reconnecting. A host offering both kinds
// gets one for RDP but none for SSH alone.
TEST_F(AppStateNotificationItems, LiveConnectionItemsFollowTheKindTheHostOffers) {
    using Case = SSHConnectionState::Case;
    const auto sshOnly = host("ssh-only", Host::Kind::ssh);
    const auto both = dualHost("both", Host::Kind::ssh);
    const auto desk = host("desk", Host::Kind::rdp);
    struct Row {
        const char* name;
        // Refers to one of the three hosts above, which outlive the table.
        const Host& subject;
        std::optional<SSHConnectionState> ssh;
        std::optional<RDPConnectionStatus> rdp;
        std::optional<std::string> suffix;  // none: no item
        AppRoute route;
        std::string icon;
    };
    const std::vector<Row> rows = {
        {"SSH host connecting", sshOnly, Case::connecting, std::nullopt, std::nullopt, AppRoute::terminal, ""},
        {"SSH host connected", sshOnly, Case::connected, std::nullopt, ":ssh", AppRoute::terminal, "\u2705"},
        {"SSH and RDP host connected over SSH only", both, Case::connected, std::nullopt, std::nullopt,
         AppRoute::terminal, ""},
        {"SSH and RDP host with a connected RDP session", both, std::nullopt, RDPConnectionStatus::connected, ":rdp",
         AppRoute::rdp, "\U0001F5A5"},
        {"RDP host reconnecting", desk, std::nullopt, RDPConnectionStatus::reconnecting, std::nullopt, AppRoute::rdp,
         ""},
        {"RDP host connected", desk, std::nullopt, RDPConnectionStatus::connected, ":rdp", AppRoute::rdp,
         "\U0001F5A5"},
    };
    // Each row starts from a fresh state, so a connection reported for one row cannot show up in
    // the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        start({sshOnly, both, desk});
        if (row.ssh) reportSSH(row.subject, *row.ssh);
        if (row.rdp) reportRDP(row.subject, *row.rdp);
        const auto item = state->activeConnectionNotificationItems(*state->hostByID(row.subject.id));
        ASSERT_EQ(item.has_value(), row.suffix.has_value());
        // None of the three hosts has an alert text, so the whole list must be this one item or
        // empty.
        EXPECT_EQ(idsOf(items()), item ? std::vector{item->id} : std::vector<std::string>{});
        if (!item) continue;
        EXPECT_EQ(item->id, "host-connected:" + row.subject.id.uuidString() + *row.suffix);
        EXPECT_EQ(item->route, row.route);
        EXPECT_EQ(item->icon, row.icon);
        EXPECT_EQ(item->hostID, row.subject.id);
        EXPECT_EQ(item->time, "notification.now") << "a missing translation shows the key";
    }
}

// The warning first follows the host's own kind, RDP, and later the console in which the host was
// last opened.
TEST_F(AppStateNotificationItems, AWarningOpensTheHostInItsPreferredConsoleRoute) {
    auto desk = dualHost("desk", Host::Kind::rdp);
    desk.alertText = "CPU 97%";
    desk.health = Host::Health::crit;
    start({desk});

    auto item = state->hostWarningNotificationItems(desk);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->route, AppRoute::rdp);
    EXPECT_EQ(item->icon, "\U0001F534");
    EXPECT_EQ(item->message, "desk \u2014 CPU 97%");
    EXPECT_EQ(item->time, "notification.recent");

    state->openHost(desk, AppRoute::terminal, false);
    // The same unchanged local copy is passed again, so the new route can only come from what the
    // state remembered when the host was opened.
    item = state->hostWarningNotificationItems(desk);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->route, AppRoute::terminal);
    EXPECT_EQ(item->id, "host-warning:" + desk.id.uuidString() + ":CPU 97%") << "the route is not part of the id";
}

// The list is capped at eight and clearing covers only what is listed. With ten warnings, 0 to 7
// show first; once they are cleared, 8 and 9 move up.
TEST_F(AppStateNotificationItems, TenWarningsListTheFirstEightAndClearingShowsTheRest) {
    std::vector<Host> hosts;
    for (int index = 0; index < 10; ++index) {
        hosts.push_back(host("h" + std::to_string(index), Host::Kind::ssh, "warning " + std::to_string(index)));
    }
    start(hosts);
    auto& bell = state->notificationCenter();
    // The range is half open: from 8 to 10 expects the hosts at 8 and 9, in that order and with
    // nothing else listed.
    const auto expectHosts = [&](std::size_t from, std::size_t to) {
        std::vector<std::optional<UUID>> expected;
        for (auto index = from; index < to; ++index) expected.push_back(hosts[index].id);
        std::vector<std::optional<UUID>> listed;
        for (const auto& item : items()) listed.push_back(item.hostID);
        EXPECT_EQ(listed, expected);
    };
    expectHosts(0, 8);

    // Marking reaches only the eight listed items, which is why the two that move up later still
    // count as unseen.
    bell.markNotificationsSeen();
    EXPECT_EQ(bell.unseenNotificationCount(), 0u);
    bell.clearNotifications();
    expectHosts(8, 10);
    EXPECT_EQ(bell.unseenNotificationCount(), 2u);

    bell.clearNotifications();
    EXPECT_TRUE(items().empty());
    const auto seen = bell.seenNotificationIDs();
    const auto cleared = bell.clearedNotificationIDs();
    EXPECT_EQ(cleared.size(), 10u);
    int announced = 0;
    // Connected only now, so the two earlier clears are not counted. A true comparison adds 1, so
    // the total stays 0 if clearing an empty list announces nothing.
    state->changed.connect([&](AppStateField field) { announced += field == AppStateField::notifications; });
    bell.clearNotifications();
    EXPECT_EQ(bell.seenNotificationIDs(), seen);
    EXPECT_EQ(bell.clearedNotificationIDs(), cleared);
    EXPECT_EQ(announced, 0);
}

// Answers every check with one release, newer than the running 2.3.0.
class AvailableReleaseClient final : public AppUpdateChecking {
public:
    explicit AvailableReleaseClient(std::optional<std::string> build) : build_(std::move(build)) {}
    // The response repeats the requested channel, so the stable or beta in the item id shows which
    // channel the state asked for.
    boost::asio::awaitable<AppUpdateLatestResponse> fetchLatestRelease(AppUpdateChannel channel, std::string) override {
        AppUpdateLatestResponse response;
        response.channel = channel;
        response.latest = AppUpdateRelease{.version = "2.4.0", .build = build_};
        co_return response;
    }

private:
    std::optional<std::string> build_;
};

// The item id is built from channel, version and build; a release without a build gets 0 in the
// last place, as in app-update:stable:2.4.0:0.
TEST(AppStateUpdateNotificationItem, AnAvailableUpdateIsANoticeOnlyWithReleaseNotesOn) {
    struct Case {
        const char* name;
        bool releaseNotes;
        bool beta;
        std::optional<std::string> build;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases = {
        {"stable without a build", true, false, std::nullopt, "app-update:stable:2.4.0:0"},
        {"beta with a build", true, true, "17", "app-update:beta:2.4.0:17"},
        {"release notes off", false, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost::asio::io_context io;
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
        // The check runs on this io_context, so its result is there only after run has returned.
        dependencies.mainExecutor = io.get_executor();
        dependencies.updates.appUpdateClient = std::make_shared<AvailableReleaseClient>(c.build);
        dependencies.updates.appUpdateBaseURL = "https://updates.kestrix.app/";
        dependencies.updates.currentAppVersionProvider = [] { return std::string("2.3.0"); };
        const auto state = AppState::make(std::move(dependencies), false);
        // Set before the check starts, because the beta preference decides which channel is asked.
        state->updatePreferences([&](AppPreferences& preferences) {
            preferences.releaseNotesEnabled = c.releaseNotes;
            preferences.betaUpdatesEnabled = c.beta;
        });
        state->updateCheckFlow()->checkForAppUpdates();
        io.run();
        // Holds with release notes off too: the update is still found, and only the notice is left
        // out.
        ASSERT_EQ(state->updateCheckFlow()->appUpdateStatus().statusCase(),
                  AppUpdateCheckStatus::Case::updateAvailable);

        const auto item = state->updateNotificationItem();
        // Fatal on purpose: past this point an item exists exactly when the row expects one.
        ASSERT_EQ(item ? std::optional(item->id) : std::nullopt, c.id);
        const auto listed = state->notificationCenter().notificationItems();
        if (!item) {
            EXPECT_TRUE(listed.empty());
            continue;
        }
        EXPECT_EQ(item->route, AppRoute::settings);
        EXPECT_EQ(item->hostID, std::nullopt);
        EXPECT_EQ(item->icon, "\u2B06\uFE0F");
        EXPECT_NE(item->time, "notification.now") << "the check date is known";
        ASSERT_FALSE(listed.empty());
        // The update is listed at the front and is the same item that the direct query gave.
        EXPECT_EQ(listed.front(), *item);
    }
}

}  // namespace app_state_notification_items_test
}  // namespace kestrix
